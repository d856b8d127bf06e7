#pragma once

#include "core/clock.h"
#include "core/errors.h"
#include "models/place_point.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace orvanta {

// How reading an Apple Maps link failed.
enum class AppleRouteError {
    invalidLink, // no usable link, two candidates, a malformed link or payload, a refused redirect
    notRoute, // a map link that is neither directions nor a guide (a single place, say)
    tooLarge, // text or link over 16,384 characters, more than 50 route points
    unavailable, // a short link could not be resolved
};

// The one failure of reading or parsing a link.
class AppleRouteException : public Error {
public:
    explicit AppleRouteException(AppleRouteError error);
    AppleRouteError error;
};

// One point of a route (start, waypoint, destination) or one place of a guide.
struct AppleRoutePoint {
    QString label; // the route's text (address, name or coordinate pair), or the guide place's name
    std::optional<PlacePoint> point; // a coordinate pair, or a guide place given by coordinates
    std::optional<QString> appleId; // guide places given by identifier only
    bool needsReview = false; // guide places only
};

// What one link holds: a route's points with its transport mode, or a guide's places.
struct AppleRouteDraft {
    QList<AppleRoutePoint> points;
    std::optional<QString> mode; // "driving", "walking" or "transit"; none for a guide
    bool fromCurrentLocation = false; // a route without a start
    std::optional<QString> guideName;
    bool isGuide = false;
};

// What a short-link request answers: the status and the "location" header (empty when absent).
struct AppleLinkAnswer {
    int status = 0;
    QString location;
};

// The HTTP client of one reading: single GET requests without a body, without headers of its own
// and without following redirects; the answer's body is never read. Any failure throws.
class AppleLinkClient {
public:
    virtual ~AppleLinkClient() = default;
    virtual QCoro::Task<AppleLinkAnswer> get(QUrl url) = 0;
    // Stops the request under way (the reading's time-out).
    virtual void abort() = 0;
    // Ends the client; the reading calls it however it ends.
    virtual void close() = 0;
};

// Finding, reading and parsing the Apple Maps links of a text. The static operations need no
// network; `read` resolves short links through a client that each reading makes and closes.
class AppleMapsRouteImport {
public:
    static constexpr qsizetype kMaxTextLength = 16384;
    static constexpr qsizetype kMaxLinkLength = 16384;
    static constexpr int kMaxPoints = 50;
    static constexpr int kMaxHops = 5;
    static constexpr qint64 kRequestTimeoutMs = 10000;

    using ClientFactory = std::function<std::unique_ptr<AppleLinkClient>()>;

    explicit AppleMapsRouteImport(ClientFactory clients, Clock& clock = Clock::system());

    // Whether the text holds a link that looks like a route or a guide.
    static bool canReceive(const QString& text);
    // The first accepted link of the text, route or not.
    static std::optional<QUrl> linkInText(const QString& text);
    // The draft of one accepted link, without the network; AppleRouteException only.
    static AppleRouteDraft parse(const QUrl& link);

    // The draft of the one route or guide link of `text`, following a short link's redirects.
    // AppleRouteException only.
    QCoro::Task<AppleRouteDraft> read(QString text);

private:
    friend struct AppleMapsLinksProbe; // tests

    // Calls `visit` with each accepted link of the text in order, until it answers false.
    static void forEachLink(const QString& text, const std::function<bool(const QUrl&)>& visit);
    static QList<QUrl> links(const QString& text);
    static bool allowed(const QUrl& link);
    static bool routeCandidate(const QUrl& link);
    static AppleRouteDraft parseImpl(const QUrl& link);
    static bool directlyParsed(const QUrl& link);

    QCoro::Task<AppleRouteDraft> resolveShortLink(QUrl link, std::shared_ptr<AppleLinkClient> client);

    ClientFactory m_clients;
    Clock* m_clock;
};

} // namespace orvanta
