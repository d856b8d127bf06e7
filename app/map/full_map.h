#pragma once

#include "map/places_map.h"

#include <QCoroTask>

namespace orvanta {

// Shows `scene` on a full-screen page with a close button, centred on the device when the scene asks
// for it. A tap on a place or a point of interest closes the page first and then, in a later turn of
// the event loop, runs the scene's own callback, so the screen behind reacts. After the page closed,
// `onClosedCamera` gets the camera the user ended at, when there is one. A `builder` that gives a map
// is used instead of the page's own.
QCoro::Task<void> openFullMap(QWidget* context, MapScene scene, MapBuilder builder = {},
    std::function<void(MapCameraSnapshot)> onClosedCamera = {});

} // namespace orvanta
