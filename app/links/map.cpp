/*
 * Numbers place lists and derives scene copies: withCamera fixes in the copy the camera that
 * camera() resolves from explicit camera, centre and selection.
 */
#include "links/map.h"

#include <atomic>

namespace orvanta {

quint64 nextMapPlacesRevision()
{
    static std::atomic<quint64> last { 0 };
    // Incrementing before returning makes the first number 1, leaving 0 for unnumbered lists.
    return ++last;
}

std::optional<MapCameraSnapshot> MapScene::camera() const
{
    if (explicitCamera)
        return explicitCamera;
    if (hasDefaultCenter() && !selectedPoint && !selectedPlace)
        return kWorldView;
    return std::nullopt;
}

MapScene MapScene::withCamera(
    std::optional<MapCameraSnapshot> newCamera, std::function<void(MapCameraSnapshot)> changed) const
{
    MapScene copy = *this;
    if (newCamera) {
        // The world view keeps the scene "unplaced", so later derivations still see the default centre.
        copy.center = *newCamera == kWorldView ? std::nullopt : std::optional(newCamera->center);
        copy.explicitCamera = newCamera;
    } else {
        // A scene with a centre but no explicit camera stores none here, so its centre still
        // decides.
        copy.explicitCamera = camera();
    }
    if (changed)
        copy.onCameraChanged = std::move(changed);
    copy.category = QStringLiteral("all");
    return copy;
}

} // namespace orvanta
