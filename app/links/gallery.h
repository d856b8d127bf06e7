#pragma once

#include <QCoroTask>
#include <functional>

namespace orvanta {

class MapSceneWidget;
class PlacesStore;
class PreferencesStore;
struct MapScene;

// What other features hand the gallery import: the arguments of the link table's entry.
struct GalleryImportArgs {
    PlacesStore* store = nullptr;
    // Builds the map of a scene (the home's map builder).
    std::function<MapSceneWidget*(const MapScene& scene)> mapBuilder;
    // The device's preferences: photo manifests, the folder catalog and stop keys live there.
    PreferencesStore* preferences = nullptr;
    // Leaves the gallery and shows the Locations section.
    std::function<QCoro::Task<void>()> onOpenLocations;
    // Hears whether places were saved when the page closes.
    std::function<void(bool changed)> onFinished;
};

} // namespace orvanta
