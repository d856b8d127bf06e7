/*
 * Measures great-circle distances and draws them as lines of points, with earth radius, step
 * length, point limit and speeds taken from a JSON resource. The table is read once, when the
 * shared model is first asked for, and only const methods use it afterwards. A path starts from
 * the distance, which gives both the number of segments and the angle from which the points
 * between the ends are interpolated.
 */
#include "backend/functions/route_model.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace orvanta::backend {

namespace {

double radians(double degrees)
{
    return degrees * std::numbers::pi / 180;
}

double degrees(double radiansValue)
{
    return radiansValue * 180 / std::numbers::pi;
}

Json pointJson(const GeoPoint& point)
{
    Json json = Json::object();
    json["latitude"] = point.latitude;
    json["longitude"] = point.longitude;
    return json;
}

// The point a fraction f of the way along the great circle from a to b, `angle` apart.
GeoPoint along(const GeoPoint& a, const GeoPoint& b, double f, double angle)
{
    const double la1 = radians(a.latitude), lo1 = radians(a.longitude);
    const double la2 = radians(b.latitude), lo2 = radians(b.longitude);
    const double s = std::sin(angle);
    // Weights of the two end vectors: f = 0 gives p = 1 and q = 0. The division needs a nonzero
    // angle, which the caller must ensure.
    const double p = std::sin((1 - f) * angle) / s;
    const double q = std::sin(f * angle) / s;
    const double x = p * std::cos(la1) * std::cos(lo1) + q * std::cos(la2) * std::cos(lo2);
    const double y = p * std::cos(la1) * std::sin(lo1) + q * std::cos(la2) * std::sin(lo2);
    const double z = p * std::sin(la1) + q * std::sin(la2);
    return { degrees(std::atan2(z, std::sqrt(x * x + y * y))), degrees(std::atan2(y, x)) };
}

} // namespace

const RouteModel& RouteModel::shared()
{
    // If the constructor throws, the static stays unset and the next call tries again.
    static const RouteModel model;
    return model;
}

RouteModel::RouteModel()
{
    QFile file(QStringLiteral(":/route_model.json"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("The route model is missing from the program's resources");
    const Json table = parseJson(file.readAll());
    m_earthRadius = table.at("earth_radius_m").get<double>();
    m_pathStep = table.at("path_step_m").get<double>();
    m_maxPathPoints = table.at("max_path_points").get<int>();
    m_speeds = table.at("speeds_m_per_s");
}

std::optional<double> RouteModel::speed(const QString& mode) const
{
    const auto it = m_speeds.find(mode.toStdString());
    // An entry that is not a number counts as an unknown mode.
    if (it == m_speeds.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

double RouteModel::distance(const GeoPoint& a, const GeoPoint& b) const
{
    const double halfLatitude = std::sin(radians(b.latitude - a.latitude) / 2);
    // Squaring the sine makes the date line harmless: 179.5 to -179.5 differs by -359 degrees but
    // measures as 1.
    const double halfLongitude = std::sin(radians(b.longitude - a.longitude) / 2);
    const double h = halfLatitude * halfLatitude
        + std::cos(radians(a.latitude)) * std::cos(radians(b.latitude)) * halfLongitude * halfLongitude;
    // Rounding can lift the root just above 1, where asin would give NaN.
    return 2 * m_earthRadius * std::asin(std::min(1.0, std::sqrt(h)));
}

Json RouteModel::path(const GeoPoint& a, const GeoPoint& b) const
{
    const double meters = distance(a, b);
    // With a step of 1000, 2500 metres make 3 segments and 4 points. Capping before the cast keeps
    // a huge quotient out of int.
    const int segments
        = int(std::min<double>(m_maxPathPoints - 1, std::max(1.0, std::ceil(meters / m_pathStep))));
    const double angle = meters / m_earthRadius;
    Json path = Json::array();
    for (int i = 0; i <= segments; ++i) {
        // The ends are copied unchanged, free of trigonometric rounding.
        const GeoPoint point = i == 0 ? a
            : i == segments           ? b
            : angle == 0              ? a
                                      : along(a, b, double(i) / segments, angle);
        path.push_back(pointJson(point));
    }
    return path;
}

} // namespace orvanta::backend
