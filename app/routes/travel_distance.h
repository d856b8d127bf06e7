#pragma once

#include "core/json.h"
#include "models/place_point.h"
#include "services/map_page_protocol.h"
#include "services/place_search_service.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace supabase {
class Client;
}

namespace orvanta {

class Clock;
class PlacesStore;

// One routed leg between two stops. Immutable: the cache, the connection rows, the preview and the
// tour document share one value, and its path (up to 20,000 points) is shared, never copied.
class TravelRoute {
public:
    static constexpr int kMaxPathPoints = kMaxRoutePathPoints;

    TravelRoute(double meters, QString mode, std::optional<double> seconds = std::nullopt,
        QList<PlacePoint> path = {}, std::optional<QString> provider = std::nullopt,
        QStringList warnings = {});

    double meters() const { return m_meters; }
    const QString& mode() const { return m_mode; }
    std::optional<double> seconds() const { return m_seconds; }
    const QList<PlacePoint>& path() const { return m_path; }
    const std::optional<QString>& provider() const { return m_provider; }
    const QStringList& warnings() const { return m_warnings; }

    // A path as the map page and the routing function send it: an array of 2 to 20,000
    // {"latitude", "longitude"} numbers forming valid points. All or nothing: anything else, or a
    // single bad element, gives the empty list.
    static QList<PlacePoint> parsePath(const Json& value);

private:
    double m_meters;
    QString m_mode;
    std::optional<double> m_seconds;
    QList<PlacePoint> m_path;
    std::optional<QString> m_provider;
    QStringList m_warnings;
};

// What routing needs from the rest of the program, handed in so that tests script it: the hidden
// map page, the signed-in user and the backend's edge functions.
struct TravelServices {
    // The hidden map page; none: the program's own (desktopMapRequest).
    MapRequest mapRequest;
    // The signed-in user of the backend client's session, none when signed out.
    std::function<std::optional<QString>()> currentUserId;
    // Calls an edge function with a JSON body, answering the decoded reply body; the time-out is
    // passed on so that the request underneath is aborted with it.
    std::function<QCoro::Task<Json>(QString name, Json body, qint64 timeoutMs)> callFunction;
    Clock* clock = nullptr; // none: the system clock

    // The program's routing: the hidden map page and the backend client of `store` (its edge
    // functions only when it is the backend store itself).
    static TravelServices forStore(PlacesStore& store);
    static TravelServices forClient(supabase::Client& client);
};

// Distances and routed legs between tour stops. It keeps no state: the route cache adds that.
class TravelDistance {
public:
    static constexpr int kMaxChainPoints = 12;
    static constexpr qint64 kChainTimeoutMs = 25000;

    explicit TravelDistance(TravelServices services);
    virtual ~TravelDistance();
    TravelDistance(const TravelDistance&) = delete;
    TravelDistance& operator=(const TravelDistance&) = delete;

    // Great-circle distance in metres over a sphere of the mean Earth radius; ArgumentError
    // "Invalid coordinates" for an invalid point.
    static double airportEstimate(const PlacePoint& a, const PlacePoint& b);

    // One walking or driving leg routed by the hidden map page. ArgumentError "Invalid route",
    // UnsupportedError "Transit routing unavailable" (the page is never asked for transit),
    // FormatError "Route unavailable" for an answer of the wrong shape; the map layer's
    // own failures pass through.
    virtual QCoro::Task<TravelRoute> detailedRoute(PlacePoint from, PlacePoint to, QString mode);

    // A chain of 2 to 12 points routed by the "android-routes" edge function in one request, one
    // leg per consecutive pair. ArgumentError "Invalid route", AuthError "Sign in required" and
    // "Account changed", TimeoutError after 25 s, FormatError "Route unavailable".
    QCoro::Task<QList<TravelRoute>> androidRoutes(QList<PlacePoint> points, QString mode);

    // The two operations over a copy of the services, for work that may outlive the object that
    // started it (the route cache's running legs).
    static QCoro::Task<TravelRoute> routeLeg(
        TravelServices services, PlacePoint from, PlacePoint to, QString mode);
    static QCoro::Task<QList<TravelRoute>> routeChain(
        TravelServices services, QList<PlacePoint> points, QString mode);

protected:
    const TravelServices& services() const { return m_services; }

private:
    TravelServices m_services;
};

} // namespace orvanta
