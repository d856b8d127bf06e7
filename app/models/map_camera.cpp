/*
 * Converts a map camera to and from its JSON object; reading checks each key and range before it
 * hands out a snapshot, while writing copies the fields as they are.
 */
#include "models/map_camera.h"

#include <cmath>

namespace orvanta {

namespace {

bool inRange(double value, double low, double high)
{
    // Both bounds count as inside, so a heading of 360 is kept and not turned into 0.
    return std::isfinite(value) && value >= low && value <= high;
}

} // namespace

std::optional<MapCameraSnapshot> MapCameraSnapshot::fromNative(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    double numbers[5];
    const char* keys[5] = { "latitude", "longitude", "distance", "heading", "pitch" };
    for (int i = 0; i < 5; ++i) {
        const auto found = value.find(keys[i]);
        // JSON integers pass too; get<double> converts them.
        if (found == value.end() || !found->is_number())
            return std::nullopt;
        numbers[i] = found->get<double>();
    }
    MapCameraSnapshot camera { { numbers[0], numbers[1] }, numbers[2], numbers[3], numbers[4] };
    // Infinity would pass the test against 0, hence isfinite.
    if (!camera.center.isValid() || !std::isfinite(camera.distance) || camera.distance <= 0
        || !inRange(camera.heading, 0, 360) || !inRange(camera.pitch, 0, 90))
        return std::nullopt;
    return camera;
}

Json MapCameraSnapshot::toNative() const
{
    Json object = Json::object();
    object["latitude"] = center.latitude;
    object["longitude"] = center.longitude;
    object["distance"] = distance;
    object["heading"] = heading;
    object["pitch"] = pitch;
    return object;
}

} // namespace orvanta
