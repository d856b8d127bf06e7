#pragma once

#include "models/place.h"

#include <functional>

namespace orvanta {

class MapSceneWidget;
class PlacesStore;
struct MapScene;

// The Apple Maps route and guide import: the link text (empty: the user pastes one).
struct AppleMapsRouteImportArgs {
    PlacesStore* store = nullptr;
    QList<SavedPlace> places;
    // Builds the map of a scene (the home's map builder).
    std::function<MapSceneWidget*(const MapScene& scene)> mapBuilder;
    QString text;
    bool truncated = false;
    bool sharedContent = false;
};

} // namespace orvanta
