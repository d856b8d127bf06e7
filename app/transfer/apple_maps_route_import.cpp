// Finding and parsing Apple Maps links; no coroutines here, so the fuzz target can compile this file
// alone (reading over the network is apple_maps_route_read.cpp).
#include "transfer/apple_maps_route_import.h"

#include "transfer/apple_maps_guide.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>
#include <map>

namespace orvanta {

namespace {

// The Apple Maps web hosts, as Apple publishes its Maps link forms:
//   maps.apple.com     the map-link host: directions and guide links are parsed; other links on it
//                      (a single place, a search) are accepted but are no route;
//   guides.apple.com   the guides host: always a guide, parsed directly;
//   maps.apple         the short-link domain ("maps.apple/p/…"), with any subdomain of it: resolved
//                      by following its redirects.
const QString kMapLinkHost = QStringLiteral("maps.apple.com");
const QString kGuidesHost = QStringLiteral("guides.apple.com");
const QString kShortLinkDomain = QStringLiteral("maps.apple");

// The dot before the domain makes the suffix match whole labels: "a.maps.apple" passes and
// "xmaps.apple" does not. "maps.apple.com" fails both tests, so a map link is never taken for a
// short link.
bool appleShortLinkHost(const QString& host)
{
    return host == kShortLinkDomain || host.endsWith(u'.' + kShortLinkDomain);
}

// Compares the whole path, case-sensitively and with at most one trailing slash: for "guides",
// "/guides" and "/guides/" match while "/guides/x" and "/Guides" do not.
bool appleLinkPathIs(const QString& path, const char* name)
{
    const QString bare = QLatin1Char('/') + QLatin1String(name);
    return path == bare || path == bare + u'/';
}

// Takes everything from the scheme to the next space, quote, angle bracket or control character.
// Punctuation after a link is therefore caught too, and trimAppleCandidate cuts it off.
const QRegularExpression& appleUrlRun()
{
    static const QRegularExpression pattern(QStringLiteral(R"((?i:https?)://[^\s<>"\x{0}-\x{1F}]+)"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// Group 1 is the link's target. forEachLink puts it in place of the whole construct, since a label
// that is itself a link would otherwise run on through "](" into the target as one string.
const QRegularExpression& appleMarkdownLink()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(\[[^\]\r\n]*\]\(((?i:https?)://[^\s<>"\x{0}-\x{1F}\[\]]+)\))"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// The link as written, without what ends the sentence or closes brackets opened before it.
QString trimAppleCandidate(QString text)
{
    // Sentence marks go before brackets, because the bracket test looks at the last character
    // only: "…/p/x)." first loses its dot, then the unmatched ")".
    qsizetype end = text.size();
    while (end > 0 && (text[end - 1] == u'.' || text[end - 1] == u',' || text[end - 1] == u';'))
        --end;
    text.truncate(end);
    for (const auto& [open, close] :
        { std::pair { u'(', u')' }, std::pair { u'[', u']' }, std::pair { u'{', u'}' } }) {
        // A closing bracket goes only while it outnumbers its opening one: "a(b)" stays whole and
        // "a(b))" loses one.
        while (text.endsWith(close) && text.count(close) > text.count(open))
            text.chop(1);
    }
    return text;
}

// Query parameters as the link's own form encoding writes them: split on "&" and the first "=",
// "+" read as a space, percent-escapes as UTF-8. QUrlQuery does not form-decode.
std::map<QString, QStringList> appleQueryParameters(const QUrl& link)
{
    // The fully encoded query is plain ASCII, so Latin-1 loses nothing. Splitting before decoding
    // keeps an escaped "%26" inside its value.
    const QByteArray raw = link.query(QUrl::FullyEncoded).toLatin1();
    std::map<QString, QStringList> parameters;
    const auto decode = [](QByteArray part) {
        // Must come before the percent-decoding: afterwards a "+" written as "%2B" would turn into
        // a space as well.
        part.replace('+', ' ');
        const QByteArray bytes = QByteArray::fromPercentEncoding(part);
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = utf8.decode(bytes);
        // Bytes that are not UTF-8 fail the link, even in a parameter nobody reads, so no
        // replacement characters end up in a label.
        if (utf8.hasError())
            throw AppleRouteException(AppleRouteError::invalidLink);
        return text;
    };
    for (const QByteArray& piece : raw.split('&')) {
        if (piece.isEmpty())
            continue;
        const qsizetype equals = piece.indexOf('=');
        const QString name = decode(equals < 0 ? piece : piece.left(equals));
        const QString value = equals < 0 ? QString() : decode(piece.mid(equals + 1));
        // Repeated names collect their values in link order. Waypoints keep their sequence this
        // way, and appleSingleValue can tell a duplicate.
        parameters[name].append(value);
    }
    return parameters;
}

// A parameter that may appear at most once, with a text that is not blank.
std::optional<QString> appleSingleValue(const std::map<QString, QStringList>& parameters, const char* name)
{
    const auto found = parameters.find(QString::fromLatin1(name));
    if (found == parameters.end())
        return std::nullopt;
    // Repeated or blank counts as malformed, not as absent: an empty "saddr=" fails the link
    // instead of becoming a route from the current location.
    if (found->second.size() != 1 || found->second.front().trimmed().isEmpty())
        throw AppleRouteException(AppleRouteError::invalidLink);
    return found->second.front().trimmed();
}

// The result refers into `parameters` (or to a shared empty list), so the map must outlive it.
const QStringList& appleParameterValues(const std::map<QString, QStringList>& parameters, const char* name)
{
    static const QStringList none;
    const auto found = parameters.find(QString::fromLatin1(name));
    return found == parameters.end() ? none : found->second;
}

// Asks for the name alone: "ug" without a value counts as present.
bool appleHasParameter(const std::map<QString, QStringList>& parameters, const char* name)
{
    return parameters.count(QString::fromLatin1(name)) > 0;
}

// The trimmed text becomes the label, and a text that is wholly a number pair gives a point as
// well: "48.2, 16.37" has both, "Main St 5, Vienna" only a label.
AppleRoutePoint appleRoutePoint(const QString& text)
{
    static const QRegularExpression pair(
        QStringLiteral(R"(^([+-]?[0-9]+(?:\.[0-9]+)?)\s*,\s*([+-]?[0-9]+(?:\.[0-9]+)?)$)"),
        QRegularExpression::UseUnicodePropertiesOption);
    AppleRoutePoint point;
    point.label = text.trimmed();
    if (point.label.isEmpty() || point.label.size() > 1000)
        throw AppleRouteException(AppleRouteError::invalidLink);
    // The ends are trimmed already, so this refuses tabs and line breaks inside the text, such as
    // a decoded "%0A".
    for (const QChar c : point.label)
        if (c.unicode() < 0x20)
            throw AppleRouteException(AppleRouteError::invalidLink);
    const QRegularExpressionMatch match = pair.match(point.label);
    if (match.hasMatch()) {
        const PlacePoint coordinates { match.captured(1).toDouble(), match.captured(2).toDouble() };
        // A pair that PlacePoint does not accept fails the link; it does not fall back to being a
        // plain label.
        if (!coordinates.isValid())
            throw AppleRouteException(AppleRouteError::invalidLink);
        point.point = coordinates;
    }
    return point;
}

AppleRouteDraft appleGuideDraft(const std::map<QString, QStringList>& parameters)
{
    const bool user = appleHasParameter(parameters, "user");
    if (user && appleHasParameter(parameters, "ug"))
        throw AppleRouteException(AppleRouteError::invalidLink);
    const QStringList& values = appleParameterValues(parameters, user ? "user" : "ug");
    // Also the case of a guides link with neither parameter, where the list is empty.
    if (values.size() != 1)
        throw AppleRouteException(AppleRouteError::invalidLink);
    // Form decoding turned the payload's "+" into spaces.
    QString payload = values.front();
    payload.replace(u' ', u'+');
    const AppleGuide guide = decodeAppleGuide(payload);
    AppleRouteDraft draft;
    draft.isGuide = true;
    draft.guideName = guide.name;
    draft.points.reserve(guide.places.size());
    for (const AppleGuidePlace& place : guide.places)
        draft.points.append(AppleRoutePoint { place.name, place.point, place.appleId, place.needsReview });
    return draft;
}

// Reads two notations: the path "/directions" with source, destination and mode, or any other path
// with saddr, daddr and dirflg. Both share "waypoint", and the points come out as start,
// waypoints, destination.
AppleRouteDraft appleDirectionsDraft(const QUrl& link, const std::map<QString, QStringList>& parameters)
{
    const bool current = appleLinkPathIs(link.path(), "directions");
    // Neither notation, for instance a single place. Past this line the link counts as directions,
    // so what is lacking makes it invalid rather than no route.
    if (!current && !appleHasParameter(parameters, "daddr"))
        throw AppleRouteException(AppleRouteError::notRoute);
    const std::optional<QString> start = appleSingleValue(parameters, current ? "source" : "saddr");
    const std::optional<QString> destination
        = appleSingleValue(parameters, current ? "destination" : "daddr");
    if (!destination)
        throw AppleRouteException(AppleRouteError::invalidLink);
    const QStringList& waypoints = appleParameterValues(parameters, "waypoint");
    if (current) {
        // Place identifiers are only checked against their texts and do not enter the draft; one
        // without its text would leave a point with no label.
        if (appleHasParameter(parameters, "source-place-id") && !start)
            throw AppleRouteException(AppleRouteError::invalidLink);
        if (appleParameterValues(parameters, "waypoint-place-id").size() > waypoints.size())
            throw AppleRouteException(AppleRouteError::invalidLink);
    } else {
        // The legacy notation of several destinations ("A to:B") is not read.
        static const QRegularExpression more(
            QStringLiteral(R"(\s(?i:to):)"), QRegularExpression::UseUnicodePropertiesOption);
        // The query is decoded by now, so "Vienna+to:Graz" arrives as "Vienna to:Graz" and is
        // refused here.
        if (destination->contains(more))
            throw AppleRouteException(AppleRouteError::invalidLink);
    }
    // Counts both ends: with a start, 48 waypoints make 50 points and pass, while 49 make 51 and
    // are too large.
    const qsizetype count = (start ? 1 : 0) + waypoints.size() + 1;
    if (count > AppleMapsRouteImport::kMaxPoints)
        throw AppleRouteException(AppleRouteError::tooLarge);

    AppleRouteDraft draft;
    draft.points.reserve(count);
    if (start)
        draft.points.append(appleRoutePoint(*start));
    for (const QString& waypoint : waypoints)
        draft.points.append(appleRoutePoint(waypoint));
    draft.points.append(appleRoutePoint(*destination));

    std::optional<QString> mode = appleSingleValue(parameters, current ? "mode" : "dirflg");
    if (mode && !current) {
        // Unknown flags become an empty text that matches no mode below, so the route is kept
        // without a mode. A blank or repeated flag has already failed in appleSingleValue.
        mode = *mode == u"d" ? QStringLiteral("driving")
            : *mode == u"w"  ? QStringLiteral("walking")
            : *mode == u"r"  ? QStringLiteral("transit")
                             : QString();
    }
    if (mode && (*mode == u"driving" || *mode == u"walking" || *mode == u"transit"))
        draft.mode = mode;
    draft.fromCurrentLocation = !start;
    return draft;
}

} // namespace

// The message carries only the enum's number (notRoute gives "Apple route 1"); callers tell
// failures apart by `error`.
AppleRouteException::AppleRouteException(AppleRouteError kind)
    : Error(QStringLiteral("Apple route %1").arg(int(kind)))
    , error(kind)
{ }

void AppleMapsRouteImport::forEachLink(const QString& text, const std::function<bool(const QUrl&)>& visit)
{
    QString unwrapped = text;
    unwrapped.replace(appleMarkdownLink(), QStringLiteral("\\1"));
    QRegularExpressionMatchIterator runs = appleUrlRun().globalMatch(unwrapped);
    while (runs.hasNext()) {
        const QString candidate = trimAppleCandidate(runs.next().captured(0));
        QUrl link(candidate, QUrl::TolerantMode);
        if (!link.isValid())
            continue;
        if (link.scheme() == u"http") {
            // 80 was the old scheme's default port; any other explicit port stays.
            if (link.port() == 80)
                link.setPort(-1);
            link.setScheme(QStringLiteral("https"));
        }
        if (allowed(link) && !visit(link))
            return;
    }
}

// Keeps duplicates: a route link written twice gives two entries, which `read` refuses as
// ambiguous.
QList<QUrl> AppleMapsRouteImport::links(const QString& text)
{
    QList<QUrl> found;
    forEachLink(text, [&found](const QUrl& link) {
        found.append(link);
        return true;
    });
    return found;
}

bool AppleMapsRouteImport::allowed(const QUrl& link)
{
    // port(443) answers 443 when the link names no port, so both an absent and an explicit 443
    // pass.
    if (!link.isValid() || link.scheme() != u"https" || !link.userInfo().isEmpty() || link.port(443) != 443)
        return false;
    const QString host = link.host();
    return host == kMapLinkHost || host == kGuidesHost || appleShortLinkHost(host);
}

// Expects an accepted link, since any host but the map-link host answers true: where a short link
// leads is unknown until it is resolved.
bool AppleMapsRouteImport::routeCandidate(const QUrl& link)
{
    if (link.host() != kMapLinkHost)
        return true;
    // Matches whole names in the encoded query: "ug" and "ug=" count, "slug=" does not. Nothing is
    // decoded, so a candidate may still fail in `parse`.
    static const QRegularExpression guide(QStringLiteral("(^|&)ug(?:=|&|$)"));
    static const QRegularExpression directions(QStringLiteral("(^|&)daddr(?:=|&|$)"));
    const QString query = link.query(QUrl::FullyEncoded);
    return appleLinkPathIs(link.path(), "guides") || query.contains(guide)
        || appleLinkPathIs(link.path(), "directions") || query.contains(directions);
}

bool AppleMapsRouteImport::directlyParsed(const QUrl& link)
{
    return link.host() == kMapLinkHost || link.host() == kGuidesHost;
}

// Passes over accepted links that are no route and stops at the first candidate. Neither length
// nor contents are checked, so `read` can still fail.
bool AppleMapsRouteImport::canReceive(const QString& text)
{
    bool found = false;
    forEachLink(text, [&found](const QUrl& link) {
        found = routeCandidate(link);
        return !found;
    });
    return found;
}

std::optional<QUrl> AppleMapsRouteImport::linkInText(const QString& text)
{
    std::optional<QUrl> first;
    forEachLink(text, [&first](const QUrl& link) {
        first = link;
        return false;
    });
    return first;
}

AppleRouteDraft AppleMapsRouteImport::parse(const QUrl& link)
{
    try {
        return parseImpl(link);
    } catch (const AppleRouteException&) {
        // Without this clause the one below would turn tooLarge and notRoute into invalidLink.
        throw;
    } catch (...) {
        throw AppleRouteException(AppleRouteError::invalidLink);
    }
}

AppleRouteDraft AppleMapsRouteImport::parseImpl(const QUrl& link)
{
    if (!allowed(link))
        throw AppleRouteException(AppleRouteError::invalidLink);
    // The encoded form is measured, where "ü" counts as the six characters "%C3%BC".
    if (link.toString(QUrl::FullyEncoded).size() > kMaxLinkLength)
        throw AppleRouteException(AppleRouteError::tooLarge);
    const std::map<QString, QStringList> parameters = appleQueryParameters(link);
    // Guides are tested first, so a link with both "ug" and "daddr" is read as a guide.
    if (appleLinkPathIs(link.path(), "guides") || link.host() == kGuidesHost
        || appleHasParameter(parameters, "ug"))
        return appleGuideDraft(parameters);
    return appleDirectionsDraft(link, parameters);
}

} // namespace orvanta
