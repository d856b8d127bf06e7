#pragma once

#include "models/place.h"

#include <QCoroTask>
#include <functional>
#include <memory>
#include <optional>

namespace orvanta {

class ImagePicker;
class MapSceneWidget;
class PlacesStore;
struct MapScene;

// What the place editor is opened with. It closes with the stored place (`onClosed` hears it, or
// none when the user left without saving).
struct PlaceEditorArgs {
    // Builds the map of a scene (the home's map builder).
    std::function<MapSceneWidget*(const MapScene& scene)> mapBuilder;
    QList<PlaceCollection> collections;
    // Stores the edited place; answers the stored place, or none to keep the editor open.
    std::function<QCoro::Task<std::optional<SavedPlace>>(SavedPlace place)> onSave;
    std::function<QCoro::Task<std::optional<PlaceCollection>>()> onNewCollection;
    std::optional<SavedPlace> place;
    bool expandGeography = false;
    bool tourStopMode = false;
    PlacesStore* store = nullptr;
    std::function<void(std::optional<SavedPlace> stored)> onClosed;
    // Where added photos come from; none: the picker published above the editor (Scope), else the
    // desktop's image dialog.
    std::shared_ptr<ImagePicker> imagePicker;
};

} // namespace orvanta
