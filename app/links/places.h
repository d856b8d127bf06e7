#pragma once

#include "core/json.h"
#include "models/photo_draft.h"
#include "models/place.h"

#include <QCoroTask>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace orvanta {

class AutomaticPlaceInformation;
class Clock;
class ImagePicker;
class MapSceneWidget;
class PlaceSearchService;
class PlacesState;
class PlacesStore;
class UrlLauncher;
struct MapScene;

// What other features hand the places screens: the arguments of the link table's entries.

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

// What the photo identification page is opened with (the entry `NeighbourLinks::photoCompare`). It
// closes with a place that carries the photo as its pending photo, or with nothing.
struct PhotoCompareArgs {
    PlacesStore* store = nullptr; // else the store of the nearest activity scope
    // The user's saved places, shown by the point picker (the home passes its cached places).
    QList<SavedPlace> places;
    std::function<MapSceneWidget*(const MapScene& scene)> mapBuilder;
    // The photo to identify; none lets the user pick one.
    std::optional<PhotoDraft> photo;
    // Starts the identification once the page is first shown (a photo handed to the program).
    bool autoIdentify = false;
    // Hears the place the page closed with; cancelling or leaving by the back action calls nothing.
    std::function<void(const SavedPlace& place)> onFinished;

    // Seams: the map page's search (else its own), the picker of photo files (else the file dialog),
    // the clock that bounds the waits, the launcher of outside pages (else the platform's).
    std::shared_ptr<PlaceSearchService> search;
    std::shared_ptr<ImagePicker> imagePicker;
    Clock* clock = nullptr;
    UrlLauncher* launcher = nullptr;
};

// The new-collection sheet: it answers {name, description, icon, color} (color a 32-bit ARGB
// whole number) when the user confirms, and nothing when the sheet is left.
struct CollectionNameDialogArgs {
    std::function<void(const Json& request)> onConfirmed;
};

// What the home shell hands the Photos tab: the cache, and how a row opens or edits its place
// (`context` is the tab, for the screens they push).
struct LocationPhotosArgs {
    PlacesState* places = nullptr;
    std::function<void(QWidget* context, const SavedPlace& place)> onOpenPlace;
    std::function<void(QWidget* context, const SavedPlace& place)> onEditPlace;
};

// The city and country completion page; it opens a place in the editor through `openPlace`.
struct GeographyRepairArgs {
    PlacesStore* store = nullptr;
    std::function<QCoro::Task<void>(SavedPlace place)> openPlace;
};

// The duplicate places page. With `closeWhenEmpty` it closes by itself, answering false, when the
// first check finds no duplicates; `onClosed` hears its answer (none when it closed otherwise).
struct PlaceDuplicatesArgs {
    PlacesStore* store = nullptr;
    bool closeWhenEmpty = true;
    std::function<void(std::optional<bool> answer)> onClosed;
};

} // namespace orvanta
