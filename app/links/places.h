#pragma once

#include "core/change_notifier.h"
#include "core/json.h"
#include "links/map.h"
#include "models/name_order.h"
#include "models/photo_draft.h"
#include "models/place.h"

#include <QCoroTask>
#include <QSet>
#include <QString>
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
    // Hears the place as stored after any other change the page stored (its symbol, its web
    // information, an imported photo removed): the cache takes it, so leaving reloads nothing.
    std::function<void(const SavedPlace& place)> onStored;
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

// What the place search is opened with (the entries `NeighbourLinks::placeSearch` for the page and
// `NeighbourLinks::placeSearchPanel` for the home panel). Fixed for the life of the screen.
struct PlaceSearchArgs {
    QString initialQuery;
    std::optional<PlacePoint> initialPoint; // where "Choose on the map" starts looking
    bool pointsOfInterestOnly = false; // the map search finds points of interest only; no "Choose on the map"
    bool searchOnOpen = false; // searches the initial query at once; the field does not take the focus
    QList<SavedPlace> savedPlaces; // searched locally, and hide their duplicates among map results
    MapBuilder mapBuilder; // for the point picker
    std::shared_ptr<PlaceSearchService> service; // else the map page's own
    bool embedded = false; // inside another surface: no app bar, a close button, compact
    bool homeMode = false; // the home panel: longer pause, worldwide wording, another duplicate rule
    // Hears how the screen closed: the chosen place, or none (the panel's close button). Leaving the
    // page by the back action calls nothing. It runs inside the panel's own event handlers: an owner
    // that removes the panel does so with deleteLater.
    std::function<void(const std::optional<SavedPlace>&)> onClosed;
    // Seam for the pause and the time-out.
    Clock* clock = nullptr;
};

// What the point picker is opened with (the entry `NeighbourLinks::pointPicker`).
struct PointPickerArgs {
    bool fromPhoto = false; // the position being chosen is that of a photo
    bool photoHasLocation = false; // and that photo carries a usable GPS point
    MapBuilder mapBuilder;
    std::optional<PlacePoint> initialPoint; // selected at start
    std::optional<PlacePoint> initialCenter; // looked at at start
    QList<SavedPlace> savedPlaces; // shown until the picker's own load of saved places answers
    PlacesStore* store = nullptr; // else the store of the nearest activity scope
    // Hears the confirmed selection; closing the picker otherwise calls nothing.
    std::function<void(const MapSelection&)> onSelected;
};

// What the tag manager answers in collections mode: the chosen tags and collections, and every
// collection offered, including those created on the page.
struct PlaceFiltersSelection {
    QSet<QString> tagIds;
    QSet<QString> collectionIds;
    QList<PlaceCollection> collections;
};

// What the tag manager is opened with.
struct TagManagerOptions {
    PlacesStore* store = nullptr;
    QSet<QString> selectedTags;
    bool collectionsMode = false;
    QList<PlaceCollection> collections;
    QSet<QString> selectedCollections;
    std::function<QCoro::Task<std::optional<PlaceCollection>>()> onNewCollection;
};

// The neighbour entry's arguments: collections mode answers `onFilters`, tag-only mode `onTags`;
// neither is called when the page is left without Save.
struct TagManagerArgs {
    TagManagerOptions options;
    std::function<void(const PlaceFiltersSelection&)> onFilters;
    std::function<void(const QSet<QString>&)> onTags;
};

// What a collection's page is opened with.
struct CollectionContentsOptions {
    PlacesState* placesState = nullptr;
    QString id;
    QString name;
    QString icon;
    bool category = false;
    MapBuilder mapBuilder;
    ValueNotifier<NameOrder>* order = nullptr;
    ValueNotifier<int>* rows = nullptr;
    std::function<bool()> canAdd;
    std::function<void()> onAdd;
    std::function<void(const SavedPlace&)> onOpenPlace;
    std::function<void(const SavedPlace&)> onEditPlace;
    std::function<void(int)> onRowsChanged;
    std::function<void(NameOrder)> onOrderChanged;
};

// The neighbour entries' arguments.
struct CollectionContentsArgs {
    CollectionContentsOptions options;
};

struct CollectionSavedPlacePickerArgs {
    PlacesState* placesState = nullptr;
    QString collectionId;
    bool category = false;
    int rows = 3;
    std::function<void(std::optional<SavedPlace>)> onClosed;
};

// Name limits in Unicode code points, the unit the data layer checks, so that a name the field takes
// is never refused later for being too long.
inline constexpr int kTagNameMaxLength = 80;
inline constexpr int kCollectionNameMaxLength = 120;

// The arguments of the neighbour entries; each result reaches the callback once the dialog closes
// (the new-collection sheet's above).
struct RenameCollectionDialogArgs {
    QString name;
    QString icon;
    int maxLength = kCollectionNameMaxLength;
    std::function<QCoro::Task<void>(QString name, QString icon)> onSave;
    std::function<void(std::optional<bool> result)> onClosed;
};

struct DeleteCollectionDialogArgs {
    QString name;
    std::function<QCoro::Task<void>()> onDelete;
    std::function<void(std::optional<bool> result)> onClosed;
};

} // namespace orvanta
