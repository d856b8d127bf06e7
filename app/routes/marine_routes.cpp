/*
 * Asks the places store for sea ports and boat routes, and checks each reply before anyone sees
 * it. A port list is fetched anew per call and fails by throwing, while a route settles to none
 * and is shared through a cache of completions keyed by ports and speed. The first caller for a
 * key stores a pending completion and starts settleRoute, which fills it; later callers await that
 * same completion. The cache sits in a shared state that the running coroutines hold as well, so
 * it survives the MarineRoutes object that started them.
 */
#include "routes/marine_routes.h"

#include "core/async.h"
#include "core/clock.h"
#include "core/errors.h"
#include "services/places_store.h"

#include <QHash>
#include <algorithm>
#include <cmath>

namespace orvanta {

namespace detail {

// Shared ownership covers this struct alone: the store and the clock are plain pointers and must
// outlive any request still running.
struct MarineRoutesState {
    PlacesStore* store = nullptr;
    Clock* clock = nullptr;
    // Holds requests still in flight as well as settled answers, because the entry is inserted
    // before the request starts.
    QHash<QString, Completion<std::optional<TravelRoute>>> cache;

    Clock& clockRef() const { return clock ? *clock : Clock::system(); }
};

} // namespace detail

namespace {

using SeaRoutesState = std::shared_ptr<detail::MarineRoutesState>;

std::optional<QString> stringMember(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return toQString(*it);
}

// The sea route of a reply, or none when any check fails.
std::optional<TravelRoute> checkedRoute(const Json& reply, const QString& fromPort, const QString& toPort)
{
    // A missing or non-text member reads as none and so compares unequal. The reply has to echo
    // both port codes, which keeps an answer for another pair from being cached under this key.
    if (!reply.is_object() || stringMember(reply, "mode") != QStringLiteral("boat")
        || stringMember(reply, "from_port") != fromPort || stringMember(reply, "to_port") != toPort)
        return std::nullopt;
    const auto meters = reply.find("meters");
    if (meters == reply.end() || !meters->is_number())
        return std::nullopt;
    const double metres = meters->get<double>();
    if (!std::isfinite(metres) || metres <= 0)
        return std::nullopt;
    // A missing or null time gives a route without a duration, but a time of the wrong type or a
    // negative one rejects the whole reply. Zero seconds pass, whereas zero metres do not.
    std::optional<double> seconds;
    const auto time = reply.find("seconds");
    if (time != reply.end() && !time->is_null()) {
        if (!time->is_number())
            return std::nullopt;
        const double value = time->get<double>();
        if (!std::isfinite(value) || value < 0)
            return std::nullopt;
        seconds = value;
    }
    return TravelRoute(metres, QStringLiteral("boat"), seconds);
}

// Asks once for everyone awaiting the key. A failed request is forgotten so the next call asks
// again; an answer that arrived stays, usable or not.
QCoro::Task<void> settleRoute(SeaRoutesState state, QString key,
    Completion<std::optional<TravelRoute>> pending, Json request, QString fromPort, QString toPort)
{
    std::optional<Json> reply;
    try {
        reply.emplace(co_await withTimeout<Json>(
            state->store->aiRequest(std::move(request)), MarineRoutes::kTimeoutMs, {}, state->clockRef()));
    } catch (...) {
        // The entry goes only if it still holds this very completion, so a newer request under the
        // same key would be left alone.
        const auto it = state->cache.find(key);
        if (it != state->cache.end() && it->sameAs(pending))
            state->cache.erase(it);
    }
    // Set after the erase, so a caller that asks again once it is resumed finds no failed entry.
    // Failure and a rejected reply both reach the waiters as none.
    pending.setValue(reply ? checkedRoute(*reply, fromPort, toPort) : std::nullopt);
}

} // namespace

QString MarinePort::label() const
{
    return name + QStringLiteral(" · ") + country + QStringLiteral(" (") + code + QLatin1Char(')');
}

MarineRoutes::MarineRoutes(PlacesStore& store, Clock* clock)
    : m_state(std::make_shared<detail::MarineRoutesState>())
{
    m_state->store = &store;
    m_state->clock = clock;
}

MarineRoutes::~MarineRoutes() = default;

// Direction and speed both count: the way back, or the same ports at another speed, gets its own
// cache entry.
QString MarineRoutes::routeKey(
    const QString& fromPort, const QString& toPort, std::optional<double> speedKnots)
{
    return fromPort + QLatin1Char(':') + toPort + QLatin1Char(':')
        + (speedKnots ? numberText(*speedKnots) : QStringLiteral("null"));
}

QCoro::Task<QList<MarinePort>> MarineRoutes::ports()
{
    // The local copy keeps the state alive across the await, as the object may be destroyed before
    // the reply comes.
    const SeaRoutesState state = m_state;
    Json request = Json::object();
    request["action"] = "marine_ports";
    const Json reply = co_await withTimeout<Json>(
        state->store->aiRequest(std::move(request)), kTimeoutMs, {}, state->clockRef());
    const auto list = reply.is_object() ? reply.find("ports") : reply.end();
    if (!reply.is_object() || list == reply.end() || !list->is_array())
        throw FormatError(QStringLiteral("Invalid port list"));
    QList<MarinePort> ports;
    ports.reserve(qsizetype(list->size()));
    for (const Json& entry : *list) {
        // One malformed entry fails the whole list instead of being skipped.
        if (!entry.is_object())
            throw FormatError(QStringLiteral("Invalid port list"));
        const std::optional<QString> code = stringMember(entry, "code");
        const std::optional<QString> name = stringMember(entry, "name");
        const std::optional<QString> country = stringMember(entry, "country");
        if (!code || !name || !country)
            throw FormatError(QStringLiteral("Invalid port list"));
        MarinePort port { *code, *name, *country, std::nullopt };
        const auto latitude = entry.find("latitude");
        const auto longitude = entry.find("longitude");
        // Coordinates are optional and count only as a pair of numbers; with just one of them the
        // port stays listed without a point, and nearest() passes over it.
        if (latitude != entry.end() && longitude != entry.end() && latitude->is_number()
            && longitude->is_number())
            port.point = PlacePoint { latitude->get<double>(), longitude->get<double>() };
        ports.append(std::move(port));
    }
    // QString compares UTF-16 code units, case-sensitively.
    std::stable_sort(
        ports.begin(), ports.end(), [](const MarinePort& a, const MarinePort& b) { return a.name < b.name; });
    co_return ports;
}

QCoro::Task<std::optional<TravelRoute>> MarineRoutes::route(TourConnection connection)
{
    if (!connection.fromPort || !connection.toPort)
        co_return std::nullopt;
    const SeaRoutesState state = m_state;
    const QString key = routeKey(*connection.fromPort, *connection.toPort, connection.speedKnots);
    if (const auto known = state->cache.constFind(key); known != state->cache.constEnd()) {
        // Copied out of the hash before waiting, since the iterator could be invalidated by an
        // insert or erase during the await.
        Completion<std::optional<TravelRoute>> shared = *known;
        co_return co_await shared;
    }
    Json request = Json::object();
    request["action"] = "marine_route";
    request["from_port"] = toJson(*connection.fromPort);
    request["to_port"] = toJson(*connection.toPort);
    if (connection.speedKnots)
        request["speed_knots"] = *connection.speedKnots;
    Completion<std::optional<TravelRoute>> pending;
    // Inserted before settleRoute runs: if the request failed at once, a later insert would put
    // the failed entry back after its removal.
    state->cache.insert(key, pending);
    settleRoute(state, key, pending, std::move(request), *connection.fromPort, *connection.toPort);
    co_return co_await pending;
}

std::optional<MarinePort> MarineRoutes::nearest(const QList<MarinePort>& ports, const PlacePoint& point)
{
    std::optional<MarinePort> best;
    double bestDistance = 0;
    for (const MarinePort& port : ports) {
        if (!port.point)
            continue;
        const double distance = tourPlaceSeparation(*port.point, point);
        // Written as a negation so that a NaN distance is skipped too. A port at exactly 100000 m
        // still counts.
        if (!(distance <= kNearestLimitMetres))
            continue;
        // The strict comparison keeps the earlier port when two are equally far; bestDistance
        // means nothing until best is set.
        if (!best || distance < bestDistance) {
            best = port;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace orvanta
