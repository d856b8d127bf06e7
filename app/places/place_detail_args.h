#pragma once

#include "models/place.h"

#include <QCoroTask>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace orvanta {

class AutomaticPlaceInformation;
class ImagePicker;
class MapSceneWidget;
class PlacesStore;
struct MapScene;

// What the place detail page is opened with (the entry `NeighbourLinks::placeDetail`). The page
// closes without a result; its opener refreshes its cache afterwards.
struct PlaceDetailArgs {
    SavedPlace place;
    QList<PlaceCollection> collections; // for the collection chips' icons
    QList<PlaceTag> tags;
    std::function<MapSceneWidget*(const MapScene& scene)> mapBuilder;
    // Opens the editor for the place; answers the stored place, or none when the user left it.
    std::function<QCoro::Task<std::optional<SavedPlace>>(SavedPlace place)> onEdit;
    PlacesStore* store = nullptr;
    // Deletes the place with that id; fails when the backend did not confirm the deletion.
    std::function<QCoro::Task<void>(QString id)> onDelete;
    std::function<std::optional<QString>(const QString& id)> collectionName;
    // Hears the place after a photo was added or removed (the cache takes its photos).
    std::function<void(const SavedPlace& place)> onPhotosChanged;
    // The marker icon chooser; none: the icon library.
    std::function<QCoro::Task<std::optional<QString>>(QWidget* context)> chooseIcon;
    // Where added photos come from; none: the desktop's image dialog.
    std::shared_ptr<ImagePicker> imagePicker;
    // The stream of places whose web information was filled in the background; none: the queue of
    // the store when it is the backend's.
    AutomaticPlaceInformation* informationUpdates = nullptr;
};

} // namespace orvanta
