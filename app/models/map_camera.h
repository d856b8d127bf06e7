#pragma once

#include "core/json.h"
#include "models/place_point.h"

#include <optional>

namespace orvanta {

// Where a map looks from: its centre, metres from the camera to the centre, heading and pitch in
// degrees.
struct MapCameraSnapshot {
    PlacePoint center;
    double distance = 0;
    double heading = 0;
    double pitch = 0;

    // The page's camera object: numeric `latitude`, `longitude`, `distance`, `heading`, `pitch`, a
    // valid centre, a finite distance above 0, a heading within 0..360 and a pitch within 0..90
    // (bounds included). Anything else gives none.
    static std::optional<MapCameraSnapshot> fromNative(const Json& value);
    // {latitude, longitude, distance, heading, pitch}; also how the home map stores its camera.
    Json toNative() const;

    bool operator==(const MapCameraSnapshot&) const = default;
};

// The centre of a map that was given none.
inline constexpr PlacePoint kDefaultMapCenter { 20, 0 };
// The whole earth seen from above the default centre. Screens recognise a scene that shows "nowhere
// in particular" by comparing its camera with this very value.
inline const MapCameraSnapshot kWorldView { kDefaultMapCenter, 20000000, 0, 0 };

} // namespace orvanta
