#pragma once

#include <cmath>

namespace orvanta {

// A geographic point in degrees. Points are compared by exact equality of both values: a stored
// transfer belongs to the next stop only while that stop lies exactly at its target.
struct PlacePoint {
    double latitude = 0;
    double longitude = 0;

    // Finite, latitude within -90..90 and longitude within -180..180, bounds included.
    bool isValid() const
    {
        return std::isfinite(latitude) && std::isfinite(longitude) && latitude >= -90 && latitude <= 90
            && longitude >= -180 && longitude <= 180;
    }

    bool operator==(const PlacePoint&) const = default;
};

} // namespace orvanta
