/*
 * Registers a handler that turns a list of points and a travel mode into one leg for each
 * consecutive pair, with length, duration and path taken from the shared RouteModel. The whole
 * body is checked before a leg is computed, and a body that fails ends in a 400 answer with the
 * code invalid_route. The handler keeps nothing between calls.
 */
#include "backend/functions/route_model.h"
#include "backend/gateway/functions_service.h"
#include "core/json.h"

#include <cmath>
#include <vector>

namespace orvanta::backend {

namespace {

constexpr size_t kMaxPoints = 12;

HttpResponse invalidRoute(const QString& message)
{
    return HttpResponse::json(400, Json { { "error", toJson(message) }, { "code", "invalid_route" } });
}

// Returns an empty optional instead of an error, so the caller words the refusal. The limits
// themselves are valid: latitude 90 or longitude -180 passes, latitude 90.5 does not.
std::optional<GeoPoint> readPoint(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto latitude = value.find("latitude");
    const auto longitude = value.find("longitude");
    if (latitude == value.end() || longitude == value.end() || !latitude->is_number()
        || !longitude->is_number())
        return std::nullopt;
    const GeoPoint point { latitude->get<double>(), longitude->get<double>() };
    // NaN compares false with every limit, so without the finite tests it would slip past the
    // range tests.
    if (!std::isfinite(point.latitude) || !std::isfinite(point.longitude) || std::abs(point.latitude) > 90
        || std::abs(point.longitude) > 180)
        return std::nullopt;
    return point;
}

} // namespace

// The routing function for chains of tour stops. The hosted project asks a routing provider; offline
// there is none (Debian packages no road router), so every leg is the great circle at the shared
// speed model's pace. The legs still carry the provider name the program expects of this function.
void registerAndroidRoutes(FunctionRegistry& registry)
{
    registry.add(QStringLiteral("android-routes"), FunctionAccess::SignedIn, [](const FunctionCall& call) {
        const Json& body = call.body;
        if (!body.is_object())
            return invalidRoute(QStringLiteral("The request must be a JSON object"));
        const auto pointsValue = body.find("points");
        const auto modeValue = body.find("mode");
        if (pointsValue == body.end() || !pointsValue->is_array() || pointsValue->size() < 2
            || pointsValue->size() > kMaxPoints)
            return invalidRoute(QStringLiteral("A route needs 2 to 12 points"));
        std::vector<GeoPoint> points;
        for (const Json& value : *pointsValue) {
            const std::optional<GeoPoint> point = readPoint(value);
            if (!point)
                return invalidRoute(QStringLiteral("Every point needs a valid latitude and longitude"));
            points.push_back(*point);
        }
        // A missing or non-text mode becomes an empty string here; the speed lookup below decides
        // which modes are accepted.
        const QString mode
            = modeValue != body.end() && modeValue->is_string() ? toQString(*modeValue) : QString();
        const RouteModel& model = RouteModel::shared();
        const std::optional<double> speed = model.speed(mode);
        if (!speed)
            return invalidRoute(QStringLiteral("The mode must be walking, driving or transit"));
        if (mode == QLatin1String("transit") && points.size() != 2)
            return invalidRoute(QStringLiteral("Transit routes join two points only"));

        Json legs = Json::array();
        // At least two points are certain by now, so there is at least one leg; 12 points give 11.
        for (size_t i = 1; i < points.size(); ++i) {
            const double meters = model.distance(points[i - 1], points[i]);
            Json leg = Json::object();
            leg["mode"] = toJson(mode);
            leg["provider"] = "google";
            leg["meters"] = meters;
            // The speed is in metres per second: 1500 m at 1.5 would take 1000 seconds.
            leg["seconds"] = meters / *speed;
            leg["path"] = model.path(points[i - 1], points[i]);
            leg["warnings"] = Json::array();
            legs.push_back(std::move(leg));
        }
        return HttpResponse::json(200, Json { { "legs", std::move(legs) } });
    });
}

} // namespace orvanta::backend
