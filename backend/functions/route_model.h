#pragma once

#include "core/json.h"

#include <QString>
#include <optional>

namespace orvanta::backend {

struct GeoPoint {
    double latitude = 0;
    double longitude = 0;
    bool operator==(const GeoPoint&) const = default;
};

// The speed model of offline routing, read from the table the program's map page reads too
// (app/assets/desktop_maps/route_model.json): every leg is the great circle at a steady speed per
// mode, drawn with a point every `pathStepMeters` (ends included).
class RouteModel {
public:
    static const RouteModel& shared();

    double earthRadiusMeters() const { return m_earthRadius; }
    // Metres per second for a mode of the table, none for another mode.
    std::optional<double> speed(const QString& mode) const;

    double distance(const GeoPoint& a, const GeoPoint& b) const;
    // The drawn line from a to b: a point about every step, at most the table's path points; two
    // points for equal ends.
    Json path(const GeoPoint& a, const GeoPoint& b) const;

private:
    RouteModel();

    double m_earthRadius = 0;
    double m_pathStep = 0;
    int m_maxPathPoints = 0;
    Json m_speeds;
};

} // namespace orvanta::backend
