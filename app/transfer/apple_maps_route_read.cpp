// Reading a text's one Apple Maps link, following a short link's redirects over the network.
#include "core/async.h"
#include "transfer/apple_maps_route_import.h"

#include <QSet>

namespace orvanta {

namespace {

// Other 3xx answers, such as 304, leave the short link unresolved.
bool appleRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Closes the reading's client however the reading ends.
struct AppleClientCloser {
    AppleLinkClient* client;
    ~AppleClientCloser() { client->close(); }
};

} // namespace

// The clock is kept by address and must outlive this object and its readings.
AppleMapsRouteImport::AppleMapsRouteImport(ClientFactory clients, Clock& clock)
    : m_clients(std::move(clients))
    , m_clock(&clock)
{ }

QCoro::Task<AppleRouteDraft> AppleMapsRouteImport::read(QString text)
{
    if (text.size() > kMaxTextLength)
        throw AppleRouteException(AppleRouteError::tooLarge);
    const QList<QUrl> found = links(text);
    QList<QUrl> candidates;
    for (const QUrl& link : found)
        if (routeCandidate(link))
            candidates.append(link);
    // With no candidate, all accepted links count: a lone place link then reaches `parse` and
    // answers notRoute rather than invalidLink.
    if (candidates.isEmpty())
        candidates = found;
    if (candidates.size() != 1)
        throw AppleRouteException(AppleRouteError::invalidLink);
    const QUrl link = candidates.front();
    if (directlyParsed(link))
        co_return parse(link);

    std::shared_ptr<AppleLinkClient> client = m_clients ? m_clients() : nullptr;
    if (!client)
        throw AppleRouteException(AppleRouteError::unavailable);
    // Declared after `client`, so it is destroyed first and closes a client that still exists.
    const AppleClientCloser closer { client.get() };
    co_return co_await resolveShortLink(link, client);
}

QCoro::Task<AppleRouteDraft> AppleMapsRouteImport::resolveShortLink(
    QUrl link, std::shared_ptr<AppleLinkClient> client)
{
    int hops = 0;
    QSet<QString> visited;
    QUrl current = std::move(link);
    while (true) {
        // At most five requests: a fifth redirect to yet another short link ends here, but one to
        // a map link is still parsed.
        if (hops >= kMaxHops)
            throw AppleRouteException(AppleRouteError::unavailable);
        const QString form = current.toString(QUrl::FullyEncoded);
        // A link seen before means the redirects go in a circle.
        if (!allowed(current) || form.size() > kMaxLinkLength || visited.contains(form))
            throw AppleRouteException(AppleRouteError::invalidLink);
        visited.insert(form);

        AppleLinkAnswer answer;
        try {
            // The time-out settles the reading first and aborts afterwards, when the client may be gone.
            std::weak_ptr<AppleLinkClient> target = client;
            std::function<void()> abort = [target] {
                if (const auto alive = target.lock())
                    alive->abort();
            };
            // The limit holds for each request, not for the whole chain: five hops may take up to
            // 50 seconds.
            answer = co_await withTimeout(client->get(current), kRequestTimeoutMs, abort, *m_clock);
        } catch (const AppleRouteException&) {
            throw;
        } catch (...) {
            throw AppleRouteException(AppleRouteError::unavailable);
        }
        if (!appleRedirectStatus(answer.status) || answer.location.isEmpty())
            throw AppleRouteException(AppleRouteError::unavailable);
        // Relative locations are allowed; an "http" one is refused here, not upgraded.
        const QUrl next = current.resolved(QUrl(answer.location, QUrl::TolerantMode));
        // Must precede directlyParsed, which looks at the host alone and would let a wrong scheme
        // or port through.
        if (!allowed(next))
            throw AppleRouteException(AppleRouteError::invalidLink);
        // The target is parsed from its address and never requested.
        if (directlyParsed(next))
            co_return parse(next);
        ++hops;
        current = next;
    }
}

} // namespace orvanta
