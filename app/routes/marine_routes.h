#pragma once

#include "models/place_point.h"
#include "models/tour.h"
#include "routes/travel_distance.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace orvanta {

class Clock;
class PlacesStore;

// One port of the sea-route service's list.
struct MarinePort {
    QString code; // as the service gives it (UN/LOCODE in practice)
    QString name;
    QString country;
    std::optional<PlacePoint> point; // none when the service gave no numeric coordinates

    // "Genova · IT (ITGOA)": shown, and searched by the port fields.
    QString label() const;

    bool operator==(const MarinePort&) const = default;
};

namespace detail {
struct MarineRoutesState;
}

// Boat transfers between tour stops, answered by the AI function's sea-route actions (which need no
// AI consent). Each connection row makes its own; equal routes share one request, and a route the
// service answered stays for the life of the instance, even when its answer was unusable.
class MarineRoutes {
public:
    static constexpr qint64 kTimeoutMs = 30000;
    static constexpr double kNearestLimitMetres = 100000;

    // `store` is the process's data layer and outlives every instance.
    explicit MarineRoutes(PlacesStore& store, Clock* clock = nullptr);
    ~MarineRoutes();
    MarineRoutes(const MarineRoutes&) = delete;
    MarineRoutes& operator=(const MarineRoutes&) = delete;

    // Every port, sorted by name in UTF-16 code unit order; asked anew on each call. Fails with the
    // AI request's failure, TimeoutError after 30 s, FormatError "Invalid port list" for a list of
    // the wrong shape.
    QCoro::Task<QList<MarinePort>> ports();
    // The sea route of a boat connection, or none: without both ports, when the service fails or
    // when its answer fails the checks. Never fails.
    QCoro::Task<std::optional<TravelRoute>> route(TourConnection connection);
    // The nearest port with a point within 100 km (inclusive) of `point`, or none.
    static std::optional<MarinePort> nearest(const QList<MarinePort>& ports, const PlacePoint& point);

    // "ITGOA:FRMRS:20.0", or "ITGOA:FRMRS:null" without a speed.
    static QString routeKey(const QString& fromPort, const QString& toPort, std::optional<double> speedKnots);

private:
    std::shared_ptr<detail::MarineRoutesState> m_state;
};

} // namespace orvanta
