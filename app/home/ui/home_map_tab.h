#pragma once

#include "home/map_filters.h"
#include "links/map.h"
#include "models/name_order.h"
#include "ui/place_pieces/location_context_thumbnail.h"

#include <QHash>
#include <QMargins>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace orvanta {

class ButtonHelp;
class CompactMapDock;
class IconButton;
class MainAddButtonOverlay;
class MapSceneWidget;
class NameOrderMenu;
class HomeMapListModel;
class PlaceListView;
struct PlaceListTileOptions;
class PlacesState;
struct PlacesChange;

// The places the map tab works with, derived afresh on every build: the filter options of the cache,
// the filters with selections no longer offered dropped, and the cached places those filters let
// through, ordered by name as the user chose (the cache's order for "original"). The places are
// not copied: a tab build must stay within a frame for 10,000 places, and copying a place costs more
// than folding its name.
struct HomeMapPlaces {
    QList<MapCollectionFilter> options;
    MapPlaceFilters shown;
    QList<SavedPlace> cached; // the cache's list, shared
    QList<qsizetype> visible; // indexes into `cached`, in the order shown

    // Copies of the visible places; the cached list itself when all of it shows in its own order.
    QList<SavedPlace> visiblePlaces() const;
};
// `foldedNames` are the places' folded names, index for index (the cache's `foldedNames`), so that a
// build sorts without folding again.
HomeMapPlaces homeMapPlaces(const QList<SavedPlace>& places, const QList<QString>& foldedNames,
    const QList<PlaceCollection>& collections, const QList<PlaceTag>& tags, const MapPlaceFilters& filters,
    NameOrder order);
// The same, folding the names itself.
HomeMapPlaces homeMapPlaces(const QList<SavedPlace>& places, const QList<PlaceCollection>& collections,
    const QList<PlaceTag>& tags, const MapPlaceFilters& filters, NameOrder order);

// The last derivation, handed out again while what it came from stays the same: a rebuild that
// changes nothing (a focus change, a tab switch, a progress bar of the header) must not filter and
// sort 100,000 places again. The lists are held, so the same ones are known by their shared data.
// A change of a few places is followed where it happens (`follow`): the changed rows leave and
// enter the visible order by binary search, and the map is told the splices instead of a new list.
class HomeMapPlacesMemo {
public:
    const HomeMapPlaces& of(const QList<SavedPlace>& places, const QList<QString>& foldedNames,
        const QList<PlaceCollection>& collections, const QList<PlaceTag>& tags,
        const MapPlaceFilters& filters, NameOrder order);
    // The same; the folded names are asked for only when the places must be derived again (after a
    // place came or went, folding the cache's whole list again would cost what following saved).
    const HomeMapPlaces& of(const QList<SavedPlace>& places,
        const std::function<const QList<QString>&()>& foldedNames, const QList<PlaceCollection>& collections,
        const QList<PlaceTag>& tags, const MapPlaceFilters& filters, NameOrder order);
    // The last derivation's `visiblePlaces()`, copied once for as long as it stands.
    const QList<SavedPlace>& visiblePlaces();

    // Takes one step of a change of the cache's places (`PlacesState::listenPlaceChanges`), with
    // `placesNow` the cache's list after it. A change of a few rows in one step is followed in place;
    // anything else (several steps, many rows, a tag that starts or stops being offered, a list that
    // is not the one derived from) forgets the derivation, and the next `of` derives afresh.
    // Answers whether it followed.
    bool follow(const PlacesChange& step, const QList<SavedPlace>& placesNow);

    // What a map needs beside `visiblePlaces()` to take them without comparing: their revision, and
    // how they came from the revision handed out before (none when unknown). From then on, edits are
    // measured from this revision.
    struct SceneEdit {
        quint64 revision = 0;
        std::shared_ptr<const MapPlacesEdit> edit;
    };
    SceneEdit handOver();

private:
    void forget();
    void noteSplice(MapPlacesEdit::Splice splice);
    // Whether `step` can be followed from the derivation held: the whole change in one step, a few
    // rows, each where the derivation has it.
    bool canFollow(const PlacesChange& step, const QList<SavedPlace>& placesNow) const;
    // Counts the tags' uses after `step`; false when a tag starts or stops being used.
    bool followTagUses(const PlacesChange& step);

    std::optional<QList<SavedPlace>> m_visible;
    QList<PlaceCollection> m_collections;
    QList<PlaceTag> m_tags;
    MapPlaceFilters m_filters;
    NameOrder m_order = NameOrder::original;
    std::optional<HomeMapPlaces> m_shown;
    // The folded names of `m_shown->cached`, index for index, kept by the memo itself once it follows.
    QList<QString> m_folded;
    // How many of the places use each tag, counted once a step needs it: a tag is offered as a filter
    // only while some place uses it.
    std::optional<QHash<QString, int>> m_tagUses;
    quint64 m_revision = 0; // of the visible places
    quint64 m_handed = 0; // the revision last handed out
    std::optional<QList<MapPlacesEdit::Splice>> m_splices; // since `m_handed`
};

// The place previewed under the map: only in the compact layout's map mode. A saved place is shown in
// its latest cached form (none once it left the cache); an unsaved point of interest as it is.
std::optional<SavedPlace> homeMapPreview(
    bool compact, bool listMode, const std::optional<SavedPlace>& preview, const QList<SavedPlace>& cached);

// The places drawn on the map: the visible ones, plus a saved preview that the filters hide. An unsaved
// point of interest never joins them.
QList<SavedPlace> homeMapScenePlaces(
    const QList<SavedPlace>& visible, const std::optional<SavedPlace>& preview);

// "Your map starts here." needs an empty archive and a window at least 600 high.
bool homeMapEmptyTitleShown(bool archiveEmpty, int windowHeight);

// "My location" stands top right in the compact layout while nothing is previewed, else bottom right.
bool homeMyLocationAtTop(bool compact, bool previewShown);

// The map page keeps its zoom buttons in its top-right corner: a button laid over the map stays
// below this line there (the page's own pixels, which the map's view shows one to one).
inline constexpr int kMapZoomControlBottom = 75;

// The top of the home's search panel in window coordinates: 8 below the toolbar, kept within
// [8, max(8, height − keyboard − safe-area top and bottom − 220)].
int homeSearchPanelTop(int toolbarBottom, int windowHeight, QMargins safeArea = {}, int keyboardInset = 0);

// The place "Choose on the map" offers the editor for a bare point: unnamed, manual, the pin emoji.
SavedPlace blankMapPlace(const PlacePoint& point);

// What the tab shows now; the shell builds it from its fields on every rebuild.
struct HomeMapTabState {
    bool compact = false;
    bool listMode = false;
    bool locating = false;
    bool filtersActive = false;
    bool archiveEmpty = false;
    NameOrder order = NameOrder::original;
    QList<SavedPlace> cached;
    QList<qsizetype> visible; // indexes into `cached`
    std::optional<SavedPlace> preview;
    MapScene scene;

    // The dock under a preview: the city its lookup found, the lookup itself while one was started,
    // and whether the preview is being saved.
    std::optional<QString> previewCity;
    PlaceGeographyLookup previewLookup;
    bool saving = false;
};

// What the tab's controls do; all run the shell's members.
struct HomeMapTabActions {
    PlacesState* cache = nullptr; // for the rows' swipe actions
    std::function<MapSceneWidget*(const MapScene& scene)> mapBuilder;
    std::function<void()> toggleView;
    std::function<void(NameOrder)> setOrder;
    std::function<void()> openFilters;
    std::function<void()> search;
    std::function<void()> locate;
    std::function<void()> closePreview;
    std::function<void()> add;
    std::function<void()> mapPressed; // any pointer press on the map, before the map handles it
    std::function<void(const SavedPlace&)> openPlace;
    std::function<void(const SavedPlace&)> editPlace;
    std::function<void(const SavedPlace&)> openPreview; // the dock's detail, previewed again once closed
    std::function<void()> savePreview; // the dock's save of an unsaved point of interest
};

// The first tab of the home: a toolbar (view, sort, filters, search) over the saved places as a list
// or on the map, with "My location", the empty-archive title and the central add button.
class HomeMapTab : public QWidget {
    Q_OBJECT
public:
    explicit HomeMapTab(HomeMapTabActions actions, QWidget* parent = nullptr);
    ~HomeMapTab() override;

    void setState(HomeMapTabState state);
    const HomeMapTabState& state() const { return m_state; }

    QWidget* toolbar() const { return m_toolbar; }
    QWidget* content() const { return m_content; }
    MapSceneWidget* map() const;
    PlaceListView* list() const { return m_list; }
    // The dock under the previewed place; none until the first preview.
    CompactMapDock* dock() const { return m_dock; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildToolbar();
    // The buttons, texts and the dock laid over the content.
    void buildOverlays();
    void refreshToolbar();
    void refreshContent();
    void placeOverlays();
    void watchPresses(QWidget* widget);
    PlaceListTileOptions rowOptions(const SavedPlace& place);
    void refreshDock();

    HomeMapTabActions m_actions;
    HomeMapTabState m_state;

    QWidget* m_toolbar = nullptr;
    IconButton* m_viewToggle = nullptr;
    ButtonHelp* m_viewHelp = nullptr;
    NameOrderMenu* m_sort = nullptr;
    IconButton* m_filtersButton = nullptr;
    IconButton* m_searchButton = nullptr;

    QWidget* m_content = nullptr;
    HomeMapListModel* m_rows = nullptr;
    PlaceListView* m_list = nullptr;
    QLabel* m_noResults = nullptr;
    QPointer<MapSceneWidget> m_map;
    // The map's browser is the heaviest part of the home: it is made once a starting program's first
    // page is on screen, never before.
    bool m_mapRequested = false;
    bool m_mapAllowed = false;
    bool m_refreshingContent = false;
    IconButton* m_closePreview = nullptr;
    QWidget* m_closePreviewHelp = nullptr;
    IconButton* m_myLocation = nullptr;
    QWidget* m_myLocationHelp = nullptr;
    QWidget* m_locatingRing = nullptr;
    QLabel* m_emptyTitle = nullptr;
    MainAddButtonOverlay* m_addButton = nullptr;
    CompactMapDock* m_dock = nullptr;
};

} // namespace orvanta
