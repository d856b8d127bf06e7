#include "backend/functions/marine_ports.h"
#include "backend/gateway/city_mentions.h"
#include "backend/gateway/functions_service.h"
#include "backend/gateway/gazetteer.h"
#include "backend/gateway/options.h"
#include "backend/gateway/photo_metadata.h"
#include "backend/gateway/postgres.h"
#include "core/ids.h"
#include "core/json.h"
#include "core/text.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QStringList>
#include <cmath>
#include <optional>

namespace orvanta::backend {

namespace {

HttpResponse refusal(int status, const char* code, const QString& message)
{
    return HttpResponse::json(status, Json { { "error", toJson(message) }, { "code", code } });
}

// Offline there is no AI service to ask, so place information is put together from what the
// request itself says: no phone number, website or opening hours are invented, and only the time
// of the answer (`checked_at`) changes between answers to the same request.
HttpResponse placeInformation(const Json& body)
{
    const auto text = [&body](const char* key) {
        const auto it = body.find(key);
        return it != body.end() && it->is_string() ? trimText(toQString(*it)) : QString();
    };
    const QString name = text("name");
    if (name.isEmpty())
        return refusal(400, "invalid_request", QStringLiteral("A place name is required"));
    const auto language = body.find("language");
    if (language != body.end() && !language->is_string())
        return refusal(400, "invalid_request", QStringLiteral("The language must be text"));
    const QString address = text("address");
    Json result = Json::object();
    result["description"] = toJson(address.isEmpty() ? name : name + QStringLiteral(", ") + address);
    result["sources"] = Json::array();
    result["checked_at"] = toJson(formatIso8601(QDateTime::currentDateTimeUtc()));
    return HttpResponse::json(200, Json { { "result", result } });
}

constexpr qsizetype kMaxPhotoBytes = 10 * 1024 * 1024;
constexpr double kRecognitionRadiusMetres = 25'000;

// An image the photo action takes: PNG or JPEG bytes, 1 byte to 10 MiB.
struct PhotoImage {
    bool jpeg = false;
    QByteArray bytes;
};

// "data:image/png;base64,…" or "data:image/jpeg;base64,…" in the standard Base64 alphabet; none for
// anything else.
std::optional<PhotoImage> readPhotoImage(const QByteArray& uri)
{
    const qsizetype comma = uri.indexOf(',');
    if (comma < 0)
        return std::nullopt;
    const QByteArray header = uri.left(comma).toLower();
    PhotoImage photo;
    if (header == "data:image/jpeg;base64")
        photo.jpeg = true;
    else if (header != "data:image/png;base64")
        return std::nullopt;
    const QByteArrayView payload = QByteArrayView(uri).sliced(comma + 1);
    // A text this long cannot decode to an allowed size: refused before it is decoded.
    if (payload.isEmpty() || payload.size() > (kMaxPhotoBytes + 2) / 3 * 4)
        return std::nullopt;
    auto decoded
        = QByteArray::fromBase64Encoding(payload.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty() || decoded.decoded.size() > kMaxPhotoBytes)
        return std::nullopt;
    photo.bytes = std::move(decoded.decoded);
    return photo;
}

// Offline there is nothing that could look at a picture, so the stand-in recognises only what a
// photo says of itself: the GPS point of a JPEG's EXIF data, named after the nearest city of the
// gazetteer within 25 km. Everything it answers comes from the gazetteer; it invents no sources.
HttpResponse photoRecognition(const Json& body)
{
    const auto image = body.find("image");
    if (image == body.end() || !image->is_string())
        return refusal(400, "invalid_request", QStringLiteral("The image must be a data URI"));
    const std::optional<PhotoImage> photo
        = readPhotoImage(QByteArray::fromStdString(image->get<std::string>()));
    if (!photo)
        return refusal(400, "invalid_request",
            QStringLiteral("The image must be a PNG or JPEG data URI in Base64 of 1 byte to 10 MiB"));
    const auto unrecognised = [] {
        return HttpResponse::json(422, Json { { "error", "The place could not be recognised" } });
    };
    if (!photo->jpeg)
        return unrecognised();
    const std::optional<PhotoGpsPoint> point = photoGpsPoint(photo->bytes);
    if (!point)
        return unrecognised();
    const std::optional<GazetteerCity> city
        = Gazetteer::geonames().nearest(point->latitude, point->longitude, kRecognitionRadiusMetres);
    if (!city)
        return unrecognised();
    QStringList where;
    for (const QString& part : { city->state, city->countryName })
        if (!part.isEmpty())
            where << part;
    Json result = Json::object();
    result["name"] = toJson(city->name);
    result["description"] = toJson(where.join(QStringLiteral(", ")));
    result["sources"] = Json::array();
    return HttpResponse::json(200, Json { { "result", result } });
}

constexpr std::size_t kMaxGalleryNearby = 12;

bool isCoordinate(const Json& value, double limit)
{
    return value.is_number() && std::isfinite(value.get<double>()) && std::abs(value.get<double>()) <= limit;
}

// Offline there is nothing that could look at a picture: the stand-in answers the locations the
// development fixture holds for the image's SHA-256 (the same table the recognition job reads), and
// an empty list for every other image. No place is made up.
HttpResponse galleryPhoto(const FunctionCall& call)
{
    const Json& body = call.body;
    const auto image = body.find("image");
    if (image == body.end() || !image->is_string())
        return refusal(400, "invalid_request", QStringLiteral("The image must be a data URI"));
    const std::optional<PhotoImage> photo
        = readPhotoImage(QByteArray::fromStdString(image->get<std::string>()));
    if (!photo || !photo->jpeg)
        return refusal(400, "invalid_request",
            QStringLiteral("The image must be a JPEG data URI in Base64 of 1 byte to 10 MiB"));
    const auto language = body.find("language");
    if (language != body.end() && !language->is_string())
        return refusal(400, "invalid_request", QStringLiteral("The language must be text"));
    if (const auto point = body.find("point"); point != body.end()) {
        if (!point->is_object() || !isCoordinate(point->value("latitude", Json()), 90)
            || !isCoordinate(point->value("longitude", Json()), 180))
            return refusal(
                400, "invalid_request", QStringLiteral("The point needs a numeric latitude and longitude"));
    }
    const auto nearby = body.find("nearby");
    if (nearby != body.end() && (!nearby->is_array() || nearby->size() > kMaxGalleryNearby))
        return refusal(400, "invalid_request", QStringLiteral("At most 12 nearby places are allowed"));
    if (nearby != body.end()) {
        for (const Json& place : *nearby) {
            if (!place.is_object())
                return refusal(400, "invalid_request", QStringLiteral("Nearby places must be objects"));
        }
    }
    Json locations = Json::array();
    if (call.services.pool) {
        PgConnection& db = call.services.pool->local();
        const SqlResult found
            = db.exec(QStringLiteral("SELECT locations::text FROM dev.gallery_fixtures WHERE digest = $1"),
                { sha256Hex(photo->bytes).toUtf8() });
        if (found.rows() == 1 && !found.isNull(0, 0)) {
            const Json stored = Json::parse(found.bytes(0, 0).toStdString(), nullptr, false);
            if (stored.is_array())
                locations = stored;
        }
    }
    return HttpResponse::json(200, Json { { "result", Json { { "locations", std::move(locations) } } } });
}

// The longest shared text the action reads: the link dialog counts up to 16,384 characters but lets
// more through.
constexpr qsizetype kMaxSharedTextLength = 65'536;
constexpr int kMaxSharedPlaceSuggestions = 10;

// Offline there is no model to read a shared text, so the stand-in suggests the gazetteer's cities
// that the text names in whole words; a text that names none gets an empty list, not a refusal.
HttpResponse sharedPlace(const Json& body)
{
    const auto text = body.find("text");
    if (text == body.end() || !text->is_string())
        return refusal(400, "invalid_request", QStringLiteral("The text must be text"));
    const auto language = body.find("language");
    if (language != body.end() && !language->is_string())
        return refusal(400, "invalid_request", QStringLiteral("The language must be text"));
    const QString shared = toQString(*text);
    if (shared.size() > kMaxSharedTextLength)
        return refusal(413, "invalid_request", QStringLiteral("The text is too long"));
    const std::vector<GazetteerCity>& cities = Gazetteer::geonames().cities();
    Json suggestions = Json::array();
    for (const int index : CityMentions::geonames().citiesIn(shared, kMaxSharedPlaceSuggestions)) {
        const GazetteerCity& city = cities[size_t(index)];
        Json suggestion = Json::object();
        suggestion["name"] = toJson(city.name);
        suggestion["reason"] = "Named in the shared text";
        suggestion["search_query"] = toJson(city.name + QStringLiteral(", ") + city.countryCode);
        suggestions.push_back(std::move(suggestion));
    }
    return HttpResponse::json(200, Json { { "result", Json { { "suggestions", std::move(suggestions) } } } });
}

// A travel place of a research request: a name and a valid point.
bool validResearchPlace(const Json& place)
{
    if (!place.is_object())
        return false;
    const auto name = place.find("name");
    const auto latitude = place.find("latitude");
    const auto longitude = place.find("longitude");
    if (name == place.end() || !name->is_string() || trimText(toQString(*name)).isEmpty())
        return false;
    if (latitude == place.end() || longitude == place.end() || !latitude->is_number()
        || !longitude->is_number())
        return false;
    const double lat = latitude->get<double>();
    const double lon = longitude->get<double>();
    return std::isfinite(lat) && std::isfinite(lon) && lat >= -90 && lat <= 90 && lon >= -180 && lon <= 180;
}

// Offline there is no schedule source, so a research is honestly empty unless the development file
// named by the "connection_fixtures" setting scripts an answer for exactly this mode, date and pair of
// names: [{"mode", "date", "from", "to", "result"}, ...].
HttpResponse connectionInformation(const Json& body, const BackendOptions* options)
{
    const auto text = [&body](const char* key) -> std::optional<QString> {
        const auto it = body.find(key);
        if (it == body.end() || !it->is_string())
            return std::nullopt;
        return toQString(*it);
    };
    const std::optional<QString> mode = text("mode");
    if (!mode || (*mode != QLatin1String("flight") && *mode != QLatin1String("boat")))
        return refusal(400, "invalid_request", QStringLiteral("The mode must be flight or boat"));
    const std::optional<QString> date = text("date");
    if (!date || date->size() != 10 || !QDate::fromString(*date, Qt::ISODate).isValid())
        return refusal(400, "invalid_request", QStringLiteral("The date must be YYYY-MM-DD"));
    if (!validResearchPlace(body.value("from", Json())) || !validResearchPlace(body.value("to", Json())))
        return refusal(400, "invalid_request", QStringLiteral("Both places need a name and a valid point"));
    const std::optional<QString> language = text("language");
    if (!language || language->isEmpty())
        return refusal(400, "invalid_request", QStringLiteral("The language must be text"));
    const QString from = toQString(body["from"]["name"]);
    const QString to = toQString(body["to"]["name"]);

    if (options && !options->connectionFixtures.isEmpty()) {
        QFile file(QDir(options->dataDir).absoluteFilePath(options->connectionFixtures));
        if (file.open(QIODevice::ReadOnly)) {
            const Json fixtures = Json::parse(file.readAll().toStdString(), nullptr, false);
            if (fixtures.is_array())
                for (const Json& entry : fixtures) {
                    if (!entry.is_object() || !entry.contains("result"))
                        continue;
                    const auto field = [&entry](const char* key) {
                        const auto it = entry.find(key);
                        return it != entry.end() && it->is_string() ? toQString(*it) : QString();
                    };
                    if (field("mode") == *mode && field("date") == *date && field("from") == from
                        && field("to") == to)
                        return HttpResponse::json(200, Json { { "result", entry["result"] } });
                }
        }
    }
    Json result = Json::object();
    result["summary"] = "";
    result["sources"] = Json::array();
    result["checked_at"] = toJson(formatIso8601(QDateTime::currentDateTimeUtc()));
    result["flights"] = Json::array();
    return HttpResponse::json(200, Json { { "result", std::move(result) } });
}

// An interest as the user saw it when choosing it: the program's own catalogue name in the
// request's language (English when the language has none), or the text itself when the
// catalogue does not know it. The catalogues ship with the stand-in for this.
QString interestName(const QString& interest, const QString& language)
{
    static const QHash<QString, const char*> keys { { QStringLiteral("museums"), "tourInterestMuseums" },
        { QStringLiteral("parks"), "tourInterestParks" }, { QStringLiteral("food"), "tourInterestFood" } };
    const auto key = keys.constFind(interest);
    if (key == keys.constEnd())
        return interest;
    // Requests are answered on several worker threads; the catalogues are read once, under a lock.
    static QMutex guard;
    static QHash<QString, Json> catalogues;
    const QMutexLocker locked(&guard);
    const auto catalogue = [](const QString& code) -> const Json& {
        auto it = catalogues.find(code);
        if (it == catalogues.end()) {
            Json read = Json::object();
            QFile file(QStringLiteral(":/catalogues/%1.json").arg(code));
            if (file.open(QIODevice::ReadOnly)) {
                try {
                    read = parseJson(file.readAll());
                } catch (const std::exception&) { }
            }
            it = catalogues.insert(code, read);
        }
        return *it;
    };
    // Only plain language codes name a file: "he", "zh_Hans".
    static const QRegularExpression plainCode(QStringLiteral("^[a-z]{2,3}(_[A-Za-z]{2,4})?$"));
    for (const QString& code : { language, language.section(QLatin1Char('_'), 0, 0), QStringLiteral("en") }) {
        if (!plainCode.match(code).hasMatch())
            continue;
        const Json& texts = catalogue(code);
        const auto name = texts.find(key.value());
        if (name != texts.end() && name->is_string())
            return toQString(*name);
    }
    return interest;
}

constexpr int kMaxComposeDays = 3650;
constexpr int kMaxComposePlaces = 200;
constexpr int kMaxComposeSuggestions = 40;

// A composition put together from the request alone, so that it is the same every time and names
// no venue that nobody asked for: the tour's places spread evenly over its days, in their order;
// unless the tour is planned from saved places only, the destination itself on day 1 and one
// search per interest on the days after. "stand_in" tells the program that nothing was researched.
HttpResponse tourComposition(const Json& body)
{
    const auto days = body.find("days");
    if (days == body.end() || !days->is_number_integer() || days->get<qint64>() < 1
        || days->get<qint64>() > kMaxComposeDays)
        return refusal(400, "invalid_request", QStringLiteral("days must be a whole number from 1 to 3650"));
    const int dayCount = int(days->get<qint64>());
    const auto places = body.find("places");
    if (places == body.end() || !places->is_array() || places->size() > kMaxComposePlaces)
        return refusal(400, "invalid_request", QStringLiteral("places must be a list of at most 200 places"));
    for (const Json& place : *places) {
        const bool valid = place.is_object() && place.contains("key") && place["key"].is_string()
            && !place["key"].get<std::string>().empty() && place.contains("name") && place["name"].is_string()
            && place.contains("latitude") && place["latitude"].is_number() && place.contains("longitude")
            && place["longitude"].is_number() && std::isfinite(place["latitude"].get<double>())
            && std::isfinite(place["longitude"].get<double>())
            && std::abs(place["latitude"].get<double>()) <= 90
            && std::abs(place["longitude"].get<double>()) <= 180;
        if (!valid)
            return refusal(
                400, "invalid_request", QStringLiteral("Each place needs a key, a name and a valid point"));
    }
    const auto text = [&body](const char* key) {
        const auto it = body.find(key);
        return it != body.end() && it->is_string() ? trimText(toQString(*it)) : QString();
    };
    const QString destination = text("destination");
    Json stops = Json::array();
    const qsizetype count = qsizetype(places->size());
    for (qsizetype i = 0; i < count; ++i)
        stops.push_back(
            Json { { "day", 1 + (i * dayCount) / count }, { "selected_key", (*places)[i]["key"] } });
    if (text("source") != QLatin1String("saved") && destination.size() >= 3) {
        int suggested = 0;
        stops.push_back(
            Json { { "day", 1 }, { "name", toJson(destination) }, { "search_query", toJson(destination) } });
        ++suggested;
        const auto interests = body.find("interests");
        if (interests != body.end() && interests->is_array()) {
            int day = 2;
            for (const Json& interest : *interests) {
                if (!interest.is_string() || suggested >= kMaxComposeSuggestions)
                    continue;
                const QString topic = interestName(trimText(toQString(interest)), text("language"));
                if (topic.isEmpty())
                    continue;
                stops.push_back(Json { { "day", std::min(day, dayCount) },
                    { "name", toJson(topic + QStringLiteral(" – ") + destination) },
                    { "search_query", toJson(topic + QLatin1Char(' ') + destination) } });
                ++suggested;
                ++day;
            }
        }
    }
    if (stops.empty())
        return refusal(
            400, "invalid_request", QStringLiteral("Nothing to compose: no places and no destination"));
    return HttpResponse::json(200,
        Json { { "result",
            Json { { "days", dayCount }, { "stops", std::move(stops) }, { "stand_in", true } } } });
}

// Counts the caller's composition against the limits of config.json; none when it may go on.
std::optional<HttpResponse> compositionLimit(const FunctionCall& call)
{
    const FunctionServices& services = call.services;
    if (!services.pool || !services.options)
        return std::nullopt;
    QString verdict;
    try {
        PgConnection& db = services.pool->local();
        const SqlResult result = db.exec(
            QStringLiteral("SELECT public.claim_ai_composition($1::uuid, $2::integer, $3::integer)"),
            { call.caller.userId.toUtf8(), QByteArray::number(services.options->aiDailyLimit),
                QByteArray::number(services.options->aiRequestsPerMinute) });
        verdict = result.rows() == 1 ? result.text(0, 0) : QString();
    } catch (const SqlError&) {
        return refusal(503, "unavailable", QStringLiteral("The composition could not be counted"));
    }
    if (verdict == QLatin1String("daily"))
        return HttpResponse::json(403, Json { { "error", "AI_DAILY_LIMIT" } });
    if (verdict == QLatin1String("rate"))
        return refusal(429, "rate_limited", QStringLiteral("Too many compositions; wait a minute"));
    return std::nullopt;
}

} // namespace

// The AI function behind every AI feature. Only signed-in users reach it; each action answers
// {"result": {...}}.
void registerOrvantaAi(FunctionRegistry& registry)
{
    registry.add(QStringLiteral("orvanta-ai"), FunctionAccess::SignedIn, [](const FunctionCall& call) {
        const Json& body = call.body;
        if (!body.is_object())
            return refusal(400, "invalid_request", QStringLiteral("The request must be a JSON object"));
        const auto action = body.find("action");
        if (action == body.end() || !action->is_string())
            return refusal(400, "invalid_request", QStringLiteral("The request needs an action"));
        const QString name = toQString(*action);
        if (name == QLatin1String("place_info"))
            return placeInformation(body);
        if (name == QLatin1String("photo"))
            return photoRecognition(body);
        if (name == QLatin1String("gallery_photo"))
            return galleryPhoto(call);
        if (name == QLatin1String("shared_place"))
            return sharedPlace(body);
        if (name == QLatin1String("marine_ports"))
            return marinePortsAnswer();
        if (name == QLatin1String("marine_route"))
            return marineRouteAnswer(body);
        if (name == QLatin1String("connection_info"))
            return connectionInformation(body, call.services.options);
        if (name == QLatin1String("tour_compose")) {
            HttpResponse composed = tourComposition(body);
            if (composed.status != 200)
                return composed;
            // Only a composition that can be made counts against the limits.
            if (std::optional<HttpResponse> refused = compositionLimit(call))
                return *refused;
            return composed;
        }
        return refusal(400, "unsupported_action", QStringLiteral("The action %1 is not available").arg(name));
    });
}

} // namespace orvanta::backend
