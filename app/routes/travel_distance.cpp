/*
 * Measures and routes the way between tour stops. airportEstimate is plain arithmetic on a sphere,
 * while routeLeg asks the hidden map page for one leg and routeChain asks an edge function for a
 * whole chain. Both static coroutines check their input first, then wait for the answer, then turn
 * it into TravelRoute values or throw. They work on their own copy of TravelServices, and the
 * member functions detailedRoute and androidRoutes only hand them that copy. The raw pointers
 * inside the services are not owned, so the client, store and clock must outlive running work.
 */
#include "routes/travel_distance.h"

#include "core/async.h"
#include "core/clock.h"
#include "core/errors.h"
#include "services/map_page_protocol.h"
#include "services/places_store.h"
#include "supabase/auth.h"
#include "supabase/client.h"
#include "supabase/functions.h"

#include <chrono>
#include <cmath>
#include <numbers>

namespace orvanta {

namespace {

// Twice the mean Earth radius of 6,371,008.8 m.
constexpr double kEarthDiameterMetres = 12742017.6;
// Both limits reject a leg rather than shorten it: 20 warnings pass and 21 fail it. The length
// counts UTF-16 units, as QString does.
constexpr int kMaxWarnings = 20;
constexpr qsizetype kMaxWarningLength = 4000;

const QString& routeUnavailable()
{
    static const QString text = QStringLiteral("Route unavailable");
    return text;
}

// Transit passes here so that callers can treat it apart from an unknown mode: routeLeg throws
// UnsupportedError for it, and routeChain takes it for exactly two points.
bool routableMode(const QString& mode)
{
    return mode == QLatin1String("walking") || mode == QLatin1String("driving")
        || mode == QLatin1String("transit");
}

Json pointJson(const PlacePoint& point)
{
    Json json = Json::object();
    json["latitude"] = point.latitude;
    json["longitude"] = point.longitude;
    return json;
}

// Gives none for a missing key, a value that is not a number, or one that is negative or not
// finite. Zero passes, so a leg of 0 metres is valid.
std::optional<double> finiteNonNegative(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return std::nullopt;
    const double value = it->get<double>();
    if (!std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

// True only when the answer repeats the expected text exactly; a missing key or another type
// counts as a mismatch.
bool echoes(const Json& object, const char* key, const QString& expected)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() && toQString(*it) == expected;
}

Clock& clockOf(const TravelServices& services)
{
    return services.clock ? *services.clock : Clock::system();
}

// A leg of the edge function's answer, or none when any of its checks fails.
std::optional<TravelRoute> chainLeg(const Json& leg, const QString& mode)
{
    if (!leg.is_object() || !echoes(leg, "mode", mode) || !echoes(leg, "provider", QStringLiteral("google")))
        return std::nullopt;
    const std::optional<double> meters = finiteNonNegative(leg, "meters");
    const std::optional<double> seconds = finiteNonNegative(leg, "seconds");
    if (!meters || !seconds)
        return std::nullopt;
    // A missing path becomes JSON null, which parses to the empty list and fails the size test.
    // Unlike a leg from the map page, a chain leg must therefore have its path.
    const auto pathValue = leg.find("path");
    QList<PlacePoint> path = TravelRoute::parsePath(pathValue == leg.end() ? Json() : *pathValue);
    if (path.size() < 2)
        return std::nullopt;
    QStringList warnings;
    const auto warningsValue = leg.find("warnings");
    // Warnings may be absent or null, which leaves the list empty. Once present they must be well
    // formed, since one bad entry fails the leg and with it the chain.
    if (warningsValue != leg.end() && !warningsValue->is_null()) {
        if (!warningsValue->is_array() || warningsValue->size() > size_t(kMaxWarnings))
            return std::nullopt;
        for (const Json& warning : *warningsValue) {
            if (!warning.is_string())
                return std::nullopt;
            const QString text = toQString(warning);
            if (text.size() > kMaxWarningLength)
                return std::nullopt;
            warnings << text;
        }
    }
    return TravelRoute(
        *meters, mode, seconds, std::move(path), QStringLiteral("google"), std::move(warnings));
}

// Name and body are taken by value so that they live in the coroutine's frame while the request is
// pending. The client is only pointed to and must stay alive until the reply.
QCoro::Task<Json> invokeFunction(supabase::Client* client, QString name, Json body, qint64 timeoutMs)
{
    const supabase::FunctionResponse reply
        = co_await client->functions().invoke(name, body, std::chrono::milliseconds(timeoutMs));
    co_return reply.data;
}

} // namespace

// --- TravelRoute ---

TravelRoute::TravelRoute(double meters, QString mode, std::optional<double> seconds, QList<PlacePoint> path,
    std::optional<QString> provider, QStringList warnings)
    : m_meters(meters)
    , m_mode(std::move(mode))
    , m_seconds(seconds)
    , m_path(std::move(path))
    , m_provider(std::move(provider))
    , m_warnings(std::move(warnings))
{ }

QList<PlacePoint> TravelRoute::parsePath(const Json& value)
{
    // The page's path form and its rules belong to the map page protocol.
    return routePathFromJson(value);
}

// --- TravelServices ---

TravelServices TravelServices::forClient(supabase::Client& client)
{
    supabase::Client* backend = &client;
    TravelServices services;
    services.mapRequest = desktopMapRequest();
    // Reads the session at call time, not when the services are built. routeChain relies on this
    // to notice a change of user during its wait.
    services.currentUserId = [backend]() -> std::optional<QString> {
        const QString id = backend->auth().currentUserId();
        if (id.isEmpty())
            return std::nullopt;
        return id;
    };
    services.callFunction = [backend](QString name, Json body, qint64 timeoutMs) {
        return invokeFunction(backend, std::move(name), std::move(body), timeoutMs);
    };
    services.clock = &client.clock();
    return services;
}

TravelServices TravelServices::forStore(PlacesStore& store)
{
    if (auto* backend = dynamic_cast<SupabasePlacesStore*>(&store))
        return forClient(backend->client());
    // A store that is not the backend store itself (a group's tours) reaches no edge function.
    PlacesStore* wrapped = &store;
    // callFunction stays empty, so routeChain throws StateError unless all points are equal, and
    // the null clock means the system clock.
    TravelServices services;
    services.mapRequest = desktopMapRequest();
    services.currentUserId = [wrapped] { return wrapped->currentUserId(); };
    return services;
}

// --- TravelDistance ---

TravelDistance::TravelDistance(TravelServices services)
    : m_services(std::move(services))
{
    if (!m_services.mapRequest)
        m_services.mapRequest = desktopMapRequest();
}

TravelDistance::~TravelDistance() = default;

// Haversine formula: h is the squared half chord, and the angle is twice its root's arc sine,
// hence the diameter as factor. From (0, 0) to (0, 90), h is 0.5, the arc sine is pi/4 and the
// result about 10,007,557 m. Squaring the sines also handles the date line: longitudes 179 and
// -179 differ by -358 degrees, which gives the same h as 2 degrees.
double TravelDistance::airportEstimate(const PlacePoint& a, const PlacePoint& b)
{
    if (!a.isValid() || !b.isValid())
        throw ArgumentError(QStringLiteral("Invalid coordinates"));
    constexpr double toRadians = std::numbers::pi / 180;
    const double latitudeA = a.latitude * toRadians;
    const double latitudeB = b.latitude * toRadians;
    const double halfLatitude = std::sin((latitudeB - latitudeA) / 2);
    const double halfLongitude = std::sin((b.longitude - a.longitude) * toRadians / 2);
    double h = halfLatitude * halfLatitude
        + std::cos(latitudeA) * std::cos(latitudeB) * halfLongitude * halfLongitude;
    // Rounding can put antipodes a hair above 1, where the root's arc sine has no value.
    h = std::clamp(h, 0.0, 1.0);
    return std::asin(std::sqrt(h)) * kEarthDiameterMetres;
}

// Passes a copy of the services, so the returned task does not touch this object after the call.
// Argument errors surface when the task is awaited.
QCoro::Task<TravelRoute> TravelDistance::detailedRoute(PlacePoint from, PlacePoint to, QString mode)
{
    return routeLeg(m_services, from, to, std::move(mode));
}

QCoro::Task<QList<TravelRoute>> TravelDistance::androidRoutes(QList<PlacePoint> points, QString mode)
{
    return routeChain(m_services, std::move(points), std::move(mode));
}

QCoro::Task<TravelRoute> TravelDistance::routeLeg(
    TravelServices services, PlacePoint from, PlacePoint to, QString mode)
{
    // Checked before the transit case, so a bad point gives ArgumentError even when the mode is
    // transit.
    if (!from.isValid() || !to.isValid() || !routableMode(mode))
        throw ArgumentError(QStringLiteral("Invalid route"));
    if (mode == QLatin1String("transit"))
        throw UnsupportedError(QStringLiteral("Transit routing unavailable"));
    Json args = Json::object();
    args["from"] = pointJson(from);
    args["to"] = pointJson(to);
    args["mode"] = toJson(mode);
    const MapRequest request = services.mapRequest ? services.mapRequest : desktopMapRequest();
    const std::optional<Json> answer = co_await request(QStringLiteral("route"), std::move(args));
    if (!answer)
        throw FormatError(routeUnavailable());
    // A time or path the page could not give leaves the leg without it; the distance still counts.
    MapRoute leg = routeFromMapAnswer(*answer, mode);
    // Provider and warnings keep their defaults here; only legs from the edge function carry them.
    co_return TravelRoute(leg.meters, mode, leg.seconds, std::move(leg.path));
}

QCoro::Task<QList<TravelRoute>> TravelDistance::routeChain(
    TravelServices services, QList<PlacePoint> points, QString mode)
{
    const bool validPoints
        = std::all_of(points.cbegin(), points.cend(), [](const PlacePoint& p) { return p.isValid(); });
    // The size test is also what makes points.first() legal further down, because all_of is true
    // for an empty list.
    if (points.size() < 2 || points.size() > kMaxChainPoints || !validPoints || !routableMode(mode)
        || (mode == QLatin1String("transit") && points.size() != 2))
        throw ArgumentError(QStringLiteral("Invalid route"));
    const std::optional<QString> user = services.currentUserId ? services.currentUserId() : std::nullopt;
    if (!user)
        throw AuthError(QStringLiteral("Sign in required"));

    const PlacePoint first = points.first();
    // Equal points need no request: three of them give two legs of 0 m and 0 s, each with its
    // two-point path and no provider. This comes after the sign-in check, so a signed-out user
    // still gets AuthError.
    if (std::all_of(points.cbegin(), points.cend(), [first](const PlacePoint& p) { return p == first; })) {
        QList<TravelRoute> legs;
        for (qsizetype i = 1; i < points.size(); ++i)
            legs.append(TravelRoute(0, mode, 0.0, { points[i - 1], points[i] }));
        co_return legs;
    }
    if (!services.callFunction)
        throw StateError(QStringLiteral("Route unavailable"));

    Json body = Json::object();
    Json wirePoints = Json::array();
    for (const PlacePoint& point : points)
        wirePoints.push_back(pointJson(point));
    body["points"] = std::move(wirePoints);
    body["mode"] = toJson(mode);
    const Json answer = co_await withTimeout<Json>(
        services.callFunction(QStringLiteral("android-routes"), std::move(body), kChainTimeoutMs),
        kChainTimeoutMs, {}, clockOf(services));

    // The session may have changed during the wait. Signing out counts too, since none differs
    // from the earlier user, and the answer is then dropped.
    const std::optional<QString> after = services.currentUserId ? services.currentUserId() : std::nullopt;
    if (after != user)
        throw AuthError(QStringLiteral("Account changed"));
    const auto legsValue = answer.is_object() ? answer.find("legs") : answer.end();
    // The object test comes first so that the placeholder iterator of a non-object answer is never
    // read. Four points must bring back exactly three legs.
    if (!answer.is_object() || legsValue == answer.end() || !legsValue->is_array()
        || legsValue->size() != size_t(points.size() - 1))
        throw FormatError(routeUnavailable());
    QList<TravelRoute> legs;
    // Legs are kept in the order received, and one that fails its checks rejects the whole chain,
    // so callers get no partial route.
    for (const Json& leg : *legsValue) {
        std::optional<TravelRoute> route = chainLeg(leg, mode);
        if (!route)
            throw FormatError(routeUnavailable());
        legs.append(std::move(*route));
    }
    co_return legs;
}

} // namespace orvanta
