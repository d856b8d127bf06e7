#pragma once

#include "models/place.h"

#include <functional>

namespace orvanta {

class MapSceneWidget;
class PlacesStore;
struct MapScene;

// One travel group's page.
struct JourneyGroupPageArgs {
    QString groupId;
    PlacesStore* store = nullptr;
    // Builds the map of a scene (the home's map builder).
    std::function<MapSceneWidget*(const MapScene& scene)> mapBuilder;
    QList<SavedPlace> places;
};

} // namespace orvanta
