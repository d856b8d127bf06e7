#pragma once

#include <functional>

namespace orvanta {

class MapSceneWidget;
class PlacesStore;
struct MapScene;

// The inbox of places and tours other users shared.
struct SharedArchiveArgs {
    PlacesStore* store = nullptr;
    // Builds the map of a scene (the home's map builder).
    std::function<MapSceneWidget*(const MapScene& scene)> mapBuilder;
    std::function<void()> onChanged;
};

} // namespace orvanta
