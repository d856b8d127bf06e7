#pragma once

#include <functional>

namespace orvanta {

class MapSceneWidget;
struct MapScene;

// Builds the map for a scene; may give none (then the caller shows its own).
using MapBuilder = std::function<MapSceneWidget*(const MapScene& scene)>;

} // namespace orvanta
