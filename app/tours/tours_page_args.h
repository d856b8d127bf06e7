#pragma once

#include "models/place.h"

#include <functional>

namespace orvanta {

class MapSceneWidget;
class PlacesStore;
struct MapScene;

// The Tours tab of the home.
struct ToursPageArgs {
    PlacesStore* store = nullptr;
    QList<SavedPlace> places;
    // Builds the map of a scene (the home's map builder).
    std::function<MapSceneWidget*(const MapScene& scene)> mapBuilder;
    // Something changed that the places cache should reload.
    std::function<void()> onChanged;
};

} // namespace orvanta
