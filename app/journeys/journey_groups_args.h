#pragma once

#include "models/place.h"

#include <functional>
#include <optional>

namespace orvanta {

class MapSceneWidget;
class PlacesStore;
struct MapScene;

// The travel groups list, shown on a page titled `title`.
struct JourneyGroupsArgs {
    PlacesStore* store = nullptr;
    QList<SavedPlace> places;
    // Builds the map of a scene (the home's map builder).
    std::function<MapSceneWidget*(const MapScene& scene)> mapBuilder;
    std::optional<QString> openGroupId;
    std::function<void()> onChanged;
    QString title;
};

} // namespace orvanta
