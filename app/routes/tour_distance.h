#pragma once

#include "models/tour.h"
#include "routes/travel_distance.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

namespace orvanta {

class TourRouteCache;

// One routed leg per pair of consecutive stops: entry i runs from stop i to stop i + 1, none when no
// usable route was found. Empty for fewer than two stops.
struct TourDistanceResult {
    QList<std::optional<TravelRoute>> legs;
};

// The legs behind a printed tour's distances. Stateless: every request goes through the caller's
// route cache, which routes each leg once and limits how many run together.
class TourDistance {
public:
    // True for the modes the router answers: "walking", "driving" and "transit".
    static bool isRoutableMode(const QString& mode);

    // The modes tried for the pair (from, to), in order: the stored connection's mode when it leads
    // exactly to `to`; else the tour's mode followed by transit, driving and walking. A tour moving by
    // boat or flight has no road route to fall back on, so its pairs without a routable stored
    // connection get no leg.
    static QStringList modesToTry(const TourStop& from, const TourStop& to, const QString& travelMode);

    // ArgumentError "Invalid stop" when a stop of a pair has an invalid point. A failing or invalid
    // route only leaves its leg empty. `cache` must outlive the task.
    static QCoro::Task<TourDistanceResult> details(
        QList<TourStop> stops, QString travelMode, TourRouteCache& cache);
};

} // namespace orvanta
