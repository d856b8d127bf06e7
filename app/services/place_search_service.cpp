/*
 * Sends place searches, nearby look-ups and identifier resolutions to the map page and turns its
 * answers into saved places. All of them go through one request function: the one given to the
 * service, or else a forwarder that looks up the installed channel at each call. Input is checked
 * before anything is sent, and parsing is left to the map page protocol functions.
 */
#include "services/place_search_service.h"

#include "core/errors.h"
#include "core/text.h"
#include "services/map_page_protocol.h"

#include <QChar>
#include <QRegularExpression>
#include <QStringView>

namespace orvanta {

namespace {

MapRequest& installedMapRequest()
{
    static MapRequest installed;
    return installed;
}

} // namespace

void installDesktopMapRequest(MapRequest request)
{
    // Replaces the channel for the whole process; installing an empty function makes later
    // requests fail with StateError again.
    installedMapRequest() = std::move(request);
}

MapRequest desktopMapRequest()
{
    // Looked up per call, so a service made before the map started still reaches it.
    return [](QString method, Json args) -> QCoro::Task<std::optional<Json>> {
        // A copy, because a new channel may be installed while this request is suspended, which
        // would destroy the callable it still runs in.
        const MapRequest installed = installedMapRequest();
        if (!installed)
            throw StateError(QStringLiteral("Desktop maps unavailable"));
        co_return co_await installed(std::move(method), std::move(args));
    };
}

namespace {

bool writesSyllablesOrWords(char32_t codePoint)
{
    switch (QChar::script(codePoint)) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Hangul:
        return true;
    default:
        return false;
    }
}

Json pointArguments(const PlacePoint& point)
{
    Json args = Json::object();
    args["latitude"] = point.latitude;
    args["longitude"] = point.longitude;
    return args;
}

} // namespace

bool searchableQuery(const QString& query)
{
    const QString trimmed = trimText(query);
    // Units and code points differ outside the basic plane: a single emoji is 2 units but 1 code
    // point and fails both tests, while two rare Han characters are 4 units and pass here. "ab"
    // reaches the loop and is refused, 東京 is accepted.
    if (utf16Length(trimmed) >= 3)
        return true;
    if (codePointCount(trimmed) != 2)
        return false;
    for (const char32_t codePoint : trimmed.toUcs4())
        if (writesSyllablesOrWords(codePoint))
            return true;
    return false;
}

PlaceSearchService::PlaceSearchService(MapRequest request)
    : m_request(request ? std::move(request) : desktopMapRequest())
{ }

bool PlaceSearchService::isAppleIdentifier(const QString& identifier)
{
    // `\z` matches at the very end only, where `$` would also let a trailing line break through.
    static const QRegularExpression pattern(QStringLiteral("\\AI[0-9A-F]{1,16}\\z"));
    return pattern.match(identifier).hasMatch();
}

QCoro::Task<QList<SavedPlace>> PlaceSearchService::search(
    QString query, QString language, bool pointsOfInterestOnly) const
{
    const QString trimmed = trimText(query);
    if (!searchableQuery(trimmed))
        co_return QList<SavedPlace>();
    Json args = Json::object();
    args["query"] = toJson(trimmed);
    args["language"] = toJson(language);
    args["pointsOfInterestOnly"] = pointsOfInterestOnly;
    // Copied into the coroutine frame, so that the callable and whatever it captured last until
    // the answer is in.
    const MapRequest request = m_request;
    const std::optional<Json> answer = co_await request(QStringLiteral("search"), std::move(args));
    // No value is passed on as JSON null, leaving its meaning to the parser.
    co_return placesFromMapAnswer(answer.value_or(Json()));
}

QCoro::Task<QList<SavedPlace>> PlaceSearchService::nearby(PlacePoint point) const
{
    if (!point.isValid())
        throw FormatError(QStringLiteral("Invalid point"));
    const MapRequest request = m_request;
    const std::optional<Json> answer = co_await request(QStringLiteral("nearby"), pointArguments(point));
    co_return placesFromMapAnswer(answer.value_or(Json()));
}

QCoro::Task<std::optional<SavedPlace>> PlaceSearchService::resolveApplePlace(QString identifier) const
{
    if (!isAppleIdentifier(identifier))
        throw FormatError(QStringLiteral("Invalid Apple identifier"));
    Json args = Json::object();
    args["identifier"] = toJson(identifier);
    const MapRequest request = m_request;
    const std::optional<Json> answer = co_await request(QStringLiteral("resolve"), std::move(args));
    co_return placeFromMapAnswer(answer.value_or(Json()));
}

QCoro::Task<void> PlaceSearchService::cancelAppleResolution() const
{
    const MapRequest request = m_request;
    co_await request(QStringLiteral("cancelResolve"), Json::object());
}

} // namespace orvanta
