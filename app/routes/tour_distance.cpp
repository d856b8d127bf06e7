/*
 * Asks the caller's route cache for one leg after another, trying travel modes in turn for each
 * pair of stops until an answer is usable. The cache is told the whole tour before the first leg
 * is requested.
 */
#include "routes/tour_distance.h"

#include "core/errors.h"
#include "routes/tour_route_cache.h"

#include <cmath>

namespace orvanta {

bool TourDistance::isRoutableMode(const QString& mode)
{
    return mode == QLatin1String("walking") || mode == QLatin1String("driving")
        || mode == QLatin1String("transit");
}

QStringList TourDistance::modesToTry(const TourStop& from, const TourStop& to, const QString& travelMode)
{
    // The coordinates must match exactly, so a stored connection stops counting once the next stop
    // moves.
    const bool stored = from.connection && from.connection->target.latitude == to.place.point.latitude
        && from.connection->target.longitude == to.place.point.longitude;
    const QString legMode = stored ? from.connection->mode : travelMode;
    QStringList modes { legMode };
    if (stored || !isRoutableMode(travelMode))
        return modes;
    // A tour set to "driving" tries driving, transit, walking.
    for (const char* fallback : { "transit", "driving", "walking" }) {
        if (legMode != QLatin1String(fallback))
            modes.append(QString::fromLatin1(fallback));
    }
    return modes;
}

QCoro::Task<TourDistanceResult> TourDistance::details(
    QList<TourStop> stops, QString travelMode, TourRouteCache& cache)
{
    TourDistanceResult result;
    if (stops.size() < 2)
        co_return result;
    cache.plan(stops, travelMode);
    for (qsizetype i = 0; i + 1 < stops.size(); ++i) {
        // These references stay valid across the co_await because `stops` is the coroutine's own
        // copy.
        const TourStop& from = stops.at(i);
        const TourStop& to = stops.at(i + 1);
        if (!from.place.point.isValid() || !to.place.point.isValid())
            throw ArgumentError(QStringLiteral("Invalid stop"));
        const QStringList modes = modesToTry(from, to, travelMode);
        std::optional<TravelRoute> leg;
        // A leg between equal points is zero metres long and needs no request.
        if (from.place.point == to.place.point) {
            if (isRoutableMode(modes.first()))
                leg = TravelRoute(0, modes.first(), 0.0);
        } else {
            for (const QString& mode : modes) {
                if (!isRoutableMode(mode))
                    continue;
                try {
                    TravelRoute route = co_await cache.detailedRoute(from.place.point, to.place.point, mode);
                    // A negative or non-finite length counts as a failure, so the next mode is
                    // tried.
                    if (std::isfinite(route.meters()) && route.meters() >= 0
                        && isRoutableMode(route.mode())) {
                        leg = std::move(route);
                        break;
                    }
                } catch (const std::exception&) {
                    // The next mode may still find a way.
                }
            }
        }
        // An empty leg is appended too, which keeps leg i matched to stops i and i + 1.
        result.legs.append(std::move(leg));
    }
    co_return result;
}

} // namespace orvanta
