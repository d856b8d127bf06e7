// The home's map tab and what opens from it: the add menu, the place search, place details and
// countries. Members of HomeShell; the frame and the launchers live in home_shell.cpp.

#include "app_localizations.h"
#include "home/ui/home_map_tab.h"
#include "home/ui/home_shell.h"
#include "home/ui/map_filters_sheet.h"
#include "links/places.h"
#include "links/tours.h"
#include "services/activity_journal.h"
#include "services/country_reference.h"
#include "services/desktop_location.h"
#include "state/appearance_state.h"
#include "state/places_state.h"
#include "toolkit/dialogs.h"
#include "toolkit/icons.h"
#include "toolkit/list_row.h"
#include "toolkit/navigator.h"
#include "toolkit/theme.h"
#include "ui/place_pieces/place_swipe_actions.h"
#include "ui/shared/texts_of.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainterPath>
#include <QRegion>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace orvanta {

namespace {

// Runs the home's map tab: it turns the shell's own state and the places cache into what the tab
// draws, and starts the screens reached from it as coroutines. Control presses enter through the
// callbacks set up in buildMapTab, change members such as m_listMode, m_filters and
// m_previewPlace, and come back to the view when refreshMapTab passes a whole new state to the
// tab. A screen can stay open for a long time, so the coroutines take an alive token before
// waiting and test it, usually with m_ended, before they touch members again. Flags such as
// m_adding and m_searching keep a second press from opening the same flow twice.
constexpr int kSearchPanelSide = 12, kSearchPanelMaxWidth = 680, kSearchPanelMaxHeight = 420;
constexpr int kSearchPanelRadius = 16;

// Material icons of the add menu.
constexpr char32_t kAddMenuTourIcon = 0xe52e, kAddMenuPinIcon = 0xe55f, kAddMenuImportIcon = 0xf090,
                   kAddMenuWalletIcon = 0xe850, kAddMenuPhotoIcon = 0xe3f4;
constexpr char32_t kAddMenuLinkIcon = 0xe157; // a chain link

// The search panel: over the home without dimming it, below the map toolbar, closed by a click
// beside it.
class SearchPanelRoute : public Route {
public:
    SearchPanelRoute(QWidget* content, int top)
        : Route(content, Kind::modal, QStringLiteral("home-search-panel"))
        , m_top(top)
    { }

protected:
    // Centres the panel horizontally and hangs it m_top below the upper edge. With an area 1000
    // wide and 800 high and a top of 80, the width is min(680, 976) = 680, the height min(420,
    // 708) = 420 and the left offset 160. At a width of 400 the side margins decide instead and
    // leave 376. The size is held at zero or more, because a very small area makes the subtraction
    // negative.
    QRect contentGeometry(const QRect& area) const override
    {
        const int width = qMin(kSearchPanelMaxWidth, area.width() - 2 * kSearchPanelSide);
        const int height = qMin(kSearchPanelMaxHeight, area.height() - m_top - kSearchPanelSide);
        return { area.x() + (area.width() - width) / 2, area.y() + m_top, qMax(0, width), qMax(0, height) };
    }
    QColor barrierColor() const override { return Qt::transparent; }

private:
    // Distance from the upper edge of the route's area; it sets both the panel's position and how
    // much height is left for it.
    int m_top;
};

// The rounded surface the panel's search sits in; its content is clipped to the corners.
class SearchPanelSurface : public QWidget {
public:
    explicit SearchPanelSurface(QWidget* content)
    {
        setObjectName(QStringLiteral("home-search-surface"));
        setAutoFillBackground(true);
        setMaximumSize(kSearchPanelMaxWidth, kSearchPanelMaxHeight);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
    }

protected:
    // The mask is a fixed shape, so it has to be rebuilt for each new size. It cuts the child
    // widgets as well, which a rounded background alone would not do. The path is rounded to whole
    // pixels on the way to a region.
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), kSearchPanelRadius, kSearchPanelRadius);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
};

// The word serves twice: as the end of the object name and as the result the sheet closes with. A
// row made with "tour" is named "add-menu-tour" and closes the sheet with "tour", which
// showAddChoices then compares with its own literals, so a word has to be changed in both places.
ListRow* addMenuEntry(QWidget* sheet, char32_t icon, const QString& title, const QString& subtitle,
    bool chevron, const QString& word)
{
    auto* row = new ListRow(sheet);
    row->setObjectName(QStringLiteral("add-menu-") + word);
    row->setLeadingIcon(icon);
    row->setTitle(title);
    if (!subtitle.isEmpty())
        row->setSubtitle(subtitle);
    if (chevron)
        row->setTrailingIcon(MaterialIcons::chevronRight);
    row->setOnTap([sheet, word] { closeRoute(sheet, word); });
    return row;
}

} // namespace

// A starting point for the editor when the user picked a bare point on the map: no id, so it
// counts as not yet stored, and no name or address.
SavedPlace blankMapPlace(const PlacePoint& point)
{
    SavedPlace place;
    place.point = point;
    place.provider = QStringLiteral("manual");
    place.category = QStringLiteral("other");
    place.icon = kDefaultPlaceIcon;
    return place;
}

// The task arrives as a function, not as a running coroutine, so that nothing at all is started
// once the shell has ended. The name in what goes along to runDetached, since no caller waits for
// the outcome.
void HomeShell::runFromControl(std::function<QCoro::Task<void>()> task, const QString& what)
{
    if (m_ended)
        return;
    runDetached(task(), what);
}

// ---------------------------------------------------------------------------------------------
// The tab

void HomeShell::buildMapTab()
{
    const AliveToken alive = m_alive.token();
    // Wraps an action without arguments. The token is tested before m_ended because reading the
    // member already needs a living shell. Callbacks that receive a value, such as setOrder and
    // openPlace, cannot go through this wrapper and carry their own test.
    auto guarded = [this, alive](std::function<void()> action) {
        return [this, alive, action] {
            if (alive && !m_ended)
                action();
        };
    };
    HomeMapTabActions actions;
    actions.cache = m_args.places;
    actions.mapBuilder = m_args.mapBuilder;
    actions.toggleView = guarded([this] {
        m_listMode = !m_listMode;
        refreshMapTab();
    });
    actions.setOrder = [this, alive](NameOrder order) {
        if (alive && !m_ended)
            setPlaceOrder(order);
    };
    actions.openFilters = guarded(
        [this] { runFromControl([this] { return openMapFilters(); }, QStringLiteral("map filters")); });
    actions.search
        = guarded([this] { runFromControl([this] { return search(true); }, QStringLiteral("home search")); });
    actions.locate = guarded(
        [this] { runFromControl([this] { return locate(true); }, QStringLiteral("home position")); });
    actions.closePreview = guarded([this] {
        m_previewPlace.reset();
        refreshMapTab();
    });
    actions.add = guarded([this] { runFromControl([this] { return add(); }, QStringLiteral("add menu")); });
    actions.mapPressed = guarded([this] { cancelMapLocation(); });
    actions.openPlace = [this, alive](const SavedPlace& place) {
        if (alive)
            runFromControl([this, place] { return detail(place); }, QStringLiteral("place detail"));
    };
    actions.editPlace = [this, alive](const SavedPlace& place) {
        if (!alive)
            return;
        // This lambda is a coroutine of its own because editPlace yields the stored place, while
        // runFromControl takes a task without a result. The result is dropped here: the editor is
        // asked to stay where it was opened.
        runFromControl(
            [this, place]() -> QCoro::Task<void> { co_await editPlace(place, AfterSave::stayWhereOpened); },
            QStringLiteral("place editor"));
    };
    // Unlike openPlace, this passes true to detail, so that closing the page brings the map back
    // to the place with its preview refreshed from the cache.
    actions.openPreview = [this, alive](const SavedPlace& place) {
        if (alive)
            runFromControl([this, place] { return detail(place, true); }, QStringLiteral("place detail"));
    };
    actions.savePreview = guarded(
        [this] { runFromControl([this] { return saveMapPlace(); }, QStringLiteral("map place save")); });
    m_mapTab = new HomeMapTab(std::move(actions));
    m_tabPages[homeMapTab]->layout()->addWidget(m_mapTab);
}

// Collects the complete state on each call and replaces the tab's former one, so callers change
// the members first and call this last. It does nothing while another tab is selected, which is
// why flows that end on the map select its tab beforehand.
void HomeShell::refreshMapTab()
{
    // Another tab's rebuild leaves the map alone; selecting the tab rebuilds it.
    if (m_ended || !m_mapTab || selectedTab() != homeMapTab || m_placesLifetime.expired())
        return;
    // The pointer is followed only after the lifetime test above; a refresh can be asked for when
    // the places are already gone.
    const PlacesState& cache = *m_args.places;
    const bool compact = AppearanceScope::isCompact(this);
    if (!m_mapPlaces)
        m_mapPlaces = std::make_shared<HomeMapPlacesMemo>();
    // The map may draw the outlines that arrive ahead of the places; the list shows whole places only.
    const bool listMode = m_listMode;
    // Places and folded names must come from the same source: the whole places with foldedNames,
    // the map's places with mapFoldedNames. The single listMode value picks both, which keeps them
    // together. The names are passed as a function, so they are fetched only when the memo calls
    // for them.
    const HomeMapPlaces& shown = m_mapPlaces->of(
        listMode ? cache.places() : cache.mapPlaces(),
        [&cache, listMode]() -> const QList<QString>& {
            return listMode ? cache.foldedNames() : cache.mapFoldedNames();
        },
        cache.collections(), cache.tags(), m_filters, m_sortOrders.order(HomeSortOrders::List::places));
    HomeMapTabState state;
    state.compact = compact;
    state.listMode = m_listMode;
    state.locating = m_mapLocation->locating();
    state.filtersActive = shown.shown.active();
    // Known to be empty: not while the first answer is still on its way (after a start the archive
    // looks empty for a moment, and the welcome would flash over places about to appear).
    state.archiveEmpty = cache.places().isEmpty() && !cache.loading() && cache.lastRefresh().has_value();
    state.order = m_sortOrders.order(HomeSortOrders::List::places);
    state.preview = homeMapPreview(compact, m_listMode, m_previewPlace, cache.places());
    // Has to follow the line that sets the preview: the dock's city and lookup are filled in only
    // when state.preview holds a place.
    fillMapDockState(state);
    if (!m_listMode) {
        const QList<SavedPlace>& visible = m_mapPlaces->visiblePlaces();
        // Without an added preview the result can share its storage with the visible list. Equal
        // data pointers and sizes therefore show that it is the same list, with no need to compare
        // the places one by one.
        QList<SavedPlace> places = homeMapScenePlaces(visible, state.preview);
        // The map follows the visible places by their edits; a preview added to them is another list.
        const bool followed = places.constData() == visible.constData() && places.size() == visible.size();
        state.scene = mapScene(std::move(places));
        if (followed) {
            // Taken only when the scene holds exactly the visible places. An edit describes the
            // step from one visible list to the next, so attached to a list with an extra preview
            // it would describe places the map was not given.
            HomeMapPlacesMemo::SceneEdit edit = m_mapPlaces->handOver();
            state.scene.placesRevision = edit.revision;
            state.scene.placesEdit = std::move(edit.edit);
        }
    }
    state.cached = shown.cached;
    state.visible = shown.visible;
    m_mapTab->setState(std::move(state));
}

// Builds the scene for one refresh. The callbacks keep the compact flag as it was at that moment,
// so a change of layout reaches them with the next refresh, not by itself.
MapScene HomeShell::mapScene(const QList<SavedPlace>& places) const
{
    // The method is const, but the callbacks run later and call members that change the shell,
    // such as previewMapPlace and remembering the camera.
    auto* self = const_cast<HomeShell*>(this);
    const AliveToken alive = m_alive.token();
    const bool compact = AppearanceScope::isCompact(this);
    MapScene scene;
    const std::optional<MapCameraSnapshot>& camera = m_mapCamera->camera();
    const PlacePoint center = camera ? camera->center : m_mapCamera->center();
    // The default centre means "nowhere yet": the map then shows the whole world.
    if (camera || !(center == kDefaultMapCenter))
        scene.center = center;
    scene.places = places;
    // The compact layout previews a tapped place under the map instead of opening it.
    scene.onPlaceSelected = [self, alive, compact](SavedPlace place) {
        if (!alive || self->m_ended)
            return;
        // A marker drawn from an outline opens once its place has arrived: a detail or an editor
        // shown the outline would show, and could store, a part of the place.
        if (place.id) {
            // The cached place replaces the one from the marker, which may be older or only an
            // outline. If the id is not in the cache, the tap is dropped while outlines are
            // showing; otherwise the marker's own place is used. A place without an id skips the
            // lookup.
            if (const SavedPlace* cached = self->m_args.places->placeById(*place.id))
                place = *cached;
            else if (self->m_args.places->showsOutlines())
                return;
        }
        if (compact)
            self->previewMapPlace(place);
        else
            self->runFromControl(
                [self, place] { return self->detail(place); }, QStringLiteral("place detail"));
    };
    // A point of interest goes to the editor on the wide layout, as there is no stored place to
    // show details of. On the compact layout previewMapPlace checks for itself whether the cache
    // already holds it.
    scene.onPoiSelected = [self, alive, compact](SavedPlace place) {
        if (!alive)
            return;
        if (compact)
            self->previewMapPlace(place);
        else
            self->runFromControl(
                [self, place] { return self->addPOI(place); }, QStringLiteral("point of interest"));
    };
    scene.preferInlinePlaceSelection = compact;
    scene.category = QStringLiteral("all");
    scene.showUserLocation = m_mapLocation->showsUserLocation();
    scene.revision = m_mapCamera->revision();
    // A remembered camera wins over the focused place, so the map stays where the user moved it.
    // The focused place decides only while no camera is remembered.
    if (camera)
        scene.explicitCamera = camera;
    else if (m_focusedPlace)
        scene.explicitCamera = MapCameraSnapshot { m_focusedPlace->point, kPlaceCameraDistance, 0, 0 };
    scene.onCameraChanged = [self, alive](MapCameraSnapshot camera) {
        if (alive && !self->m_ended)
            self->m_mapCamera->remember(camera);
    };
    scene.locateOnOpen = false;
    return scene;
}

// The choices offered are computed afresh from the whole places, not from the outlines the map may
// be drawing. Closing the sheet without an answer leaves the filters as they were.
QCoro::Task<void> HomeShell::openMapFilters()
{
    const AliveToken alive = m_alive.token();
    const int generation = m_sessionGeneration;
    const PlacesState& cache = *m_args.places;
    const HomeMapPlaces shown = homeMapPlaces(cache.places(), cache.foldedNames(), cache.collections(),
        cache.tags(), m_filters, m_sortOrders.order(HomeSortOrders::List::places));
    const std::optional<MapPlaceFilters> chosen
        = co_await MapFiltersSheet::show(this, shown.shown, shown.options);
    // A sheet left open across a change of user keeps its answer away from the new user.
    if (!chosen || !alive || m_ended || generation != m_sessionGeneration)
        co_return;
    m_filters = *chosen;
    // The new filters may hide the focused or previewed place, so both are let go before the map
    // is rebuilt.
    m_focusedPlace.reset();
    m_previewPlace.reset();
    refreshMapTab();
}

// The flag stays set for the menu and also for the screen chosen from it, because showAddChoices
// waits for that screen. A second press during that time does nothing.
QCoro::Task<void> HomeShell::add()
{
    if (m_adding || !routeIsCurrent())
        co_return;
    const AliveToken alive = m_alive.token();
    m_adding = true;
    // The flag is cleared on failure too, or the add button would stay dead for the life of the
    // shell. The token is tested first, as the shell may have gone while the menu was open.
    try {
        co_await showAddChoices();
    } catch (...) {
        if (alive)
            m_adding = false;
        throw;
    }
    if (alive)
        m_adding = false;
}

QCoro::Task<void> HomeShell::addPOI(SavedPlace place)
{
    if (m_addingPoi || !routeIsCurrent())
        co_return;
    const AliveToken alive = m_alive.token();
    m_addingPoi = true;
    std::optional<SavedPlace> stored;
    try {
        stored = co_await editPlace(place);
    } catch (...) {
        if (alive)
            m_addingPoi = false;
        throw;
    }
    if (!alive)
        co_return;
    m_addingPoi = false;
    if (stored && !m_ended) {
        m_homeTabs->show(homeMapTab);
        // The preview is swapped for the stored place only if it still is the one that was tapped.
        // A preview that changed while the editor was open is left alone.
        if (m_previewPlace == place)
            m_previewPlace = stored;
        showTab();
    }
}

// Moves only the kept camera. Callers refresh the tab afterwards, which hands the new position to
// the map.
void HomeShell::centerMapOn(const PlacePoint& point, bool keepZoom)
{
    m_mapCamera->centerOn(point, keepZoom);
}

// ---------------------------------------------------------------------------------------------
// The add menu

QCoro::Task<void> HomeShell::showAddChoices()
{
    const AliveToken alive = m_alive.token();
    const AppLocalizations& texts = textsOf(this);
    const NeighbourLinks& links = NeighbourLinks::of(this);

    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("add-menu"));
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(16, 0, 16, 16);
    column->setSpacing(0);
    auto* heading = new QLabel(texts.addPlace(), sheet);
    heading->setObjectName(QStringLiteral("add-menu-title"));
    const ThemeData& theme = Theme::of(this);
    QFont headingFont = theme.text.titleLarge.font(theme.fontFamilies);
    headingFont.setWeight(QFont::Bold);
    heading->setFont(headingFont);
    heading->setContentsMargins(8, 0, 8, 8);
    column->addWidget(heading);
    // Entries whose screens this build lacks are left out.
    if (links.tourEditor)
        column->addWidget(
            addMenuEntry(sheet, kAddMenuTourIcon, texts.newTour(), QString(), false, QStringLiteral("tour")));
    column->addWidget(addMenuEntry(sheet, MaterialIcons::search, texts.searchPlace(), texts.nameOrAddress(),
        true, QStringLiteral("search")));
    if (links.pointPicker)
        column->addWidget(addMenuEntry(
            sheet, kAddMenuPinIcon, texts.chooseOnMap(), texts.precisePoint(), true, QStringLiteral("map")));
    column->addWidget(
        addMenuEntry(sheet, kAddMenuLinkIcon, texts.fromLink(), QString(), true, QStringLiteral("link")));
    if (links.galleryImportPage)
        column->addWidget(addMenuEntry(
            sheet, kAddMenuPhotoIcon, texts.fromPhoto(), QString(), true, QStringLiteral("photo")));
    if (links.placesImportPage)
        column->addWidget(addMenuEntry(sheet, kAddMenuImportIcon, texts.importPlaces(),
            QStringLiteral("ZIP · CSV · GeoJSON · GPX · KML"), false, QStringLiteral("import")));
    if (links.journeyGroupsPage)
        column->addWidget(addMenuEntry(sheet, kAddMenuWalletIcon, texts.groupExpensesTitle(), QString(), true,
            QStringLiteral("expenses")));
    column->addStretch(1);

    SheetOptions options;
    options.name = QStringLiteral("add-menu");
    const QVariant chosen = co_await showBottomSheet(this, sheet, options, false);
    if (!alive || m_ended)
        co_return;
    // A result that is no string, as with an invalid QVariant, becomes an empty string, matches
    // none of the words and ends the flow without opening anything.
    const QString word = chosen.toString();
    if (word == QLatin1String("expenses"))
        co_await expenses();
    else if (word == QLatin1String("import"))
        co_await importPlaces();
    else if (word == QLatin1String("search"))
        co_await search();
    else if (word == QLatin1String("map"))
        co_await chooseOnMap();
    else if (word == QLatin1String("tour"))
        co_await newTour();
    else if (word == QLatin1String("link"))
        co_await receiveLink();
    else if (word == QLatin1String("photo"))
        co_await fromGallery();
}

QCoro::Task<void> HomeShell::newTour()
{
    // The copy belongs to the coroutine frame and so lasts as long as the wait for the editor.
    const auto open = NeighbourLinks::of(this).tourEditor;
    if (!open)
        co_return;
    const AliveToken alive = m_alive.token();
    TourEditorArgs args;
    args.store = m_args.places->store();
    args.savedPlaces = m_args.places->places();
    args.mapBuilder = m_args.mapBuilder;
    co_await open(this, args);
    // The Tours tab starts afresh, whichever tab is shown.
    if (alive && !m_ended) {
        // The editor's result is not looked at, so the tours are rebuilt after any return from it,
        // also when nothing was saved.
        ++m_toursGeneration;
        rebuildTours();
    }
}

QCoro::Task<void> HomeShell::chooseOnMap()
{
    const auto open = NeighbourLinks::of(this).pointPicker;
    if (!open)
        co_return;
    const AliveToken alive = m_alive.token();
    // Shared between this coroutine and the picker's callback, so the slot exists for as long as
    // either needs it. If the picker reports several times, the last selection counts; if it
    // reports none, the flow ends after the page closes.
    auto selection = std::make_shared<std::optional<MapSelection>>();
    PointPickerArgs args;
    args.mapBuilder = m_args.mapBuilder;
    args.onSelected = [selection](const MapSelection& chosen) { *selection = chosen; };
    co_await open(this, args);
    if (!alive || m_ended || !*selection)
        co_return;
    const MapSelection& chosen = **selection;
    // A selection that came with a place opens the editor on that place; a bare point gets a blank
    // one.
    const std::optional<SavedPlace> stored
        = co_await editPlace(chosen.place ? *chosen.place : blankMapPlace(chosen.point));
    if (stored && alive && !m_ended) {
        m_homeTabs->show(homeMapTab);
        showTab();
    }
}

// ---------------------------------------------------------------------------------------------
// Search and place opening

QCoro::Task<void> HomeShell::search(bool overlay)
{
    if (m_searching || !routeIsCurrent())
        co_return;
    const NeighbourLinks& links = NeighbourLinks::of(this);
    const auto openPage = links.placeSearch;
    const auto buildPanel = links.placeSearchPanel;
    // Only the form about to be shown has to exist: the panel for an overlay, the page otherwise.
    // This is tested before m_searching is set.
    if (overlay ? !buildPanel : !openPage)
        co_return;
    const AliveToken alive = m_alive.token();
    m_searching = true;
    // Cleared at every exit, also when a step fails; the failure then goes on to the caller.
    struct Clear {
        // Lives in the coroutine frame, so its destructor runs at each co_return and when an
        // exception leaves. That is after openSearchResult has finished as well: while the details
        // or the editor of a result are open, another search does not start.
        HomeShell* shell;
        AliveToken alive;
        ~Clear()
        {
            if (alive)
                shell->m_searching = false;
        }
    } clear { this, alive };

    // Read before the search opens, so the result is handled by the layout the search was started
    // in, even if the window is resized meanwhile.
    const bool compact = AppearanceScope::isCompact(this);
    auto chosen = std::make_shared<std::optional<SavedPlace>>();
    PlaceSearchArgs args;
    args.mapBuilder = m_args.mapBuilder;
    args.initialQuery = QString();
    args.savedPlaces = m_args.places->places();
    args.embedded = overlay;
    args.homeMode = overlay;
    args.pointsOfInterestOnly = false;
    args.searchOnOpen = false;
    if (overlay) {
        if (!co_await showSearchPanel(std::move(args), chosen))
            co_return;
    } else {
        args.onClosed = [chosen](const std::optional<SavedPlace>& place) { *chosen = place; };
        co_await openPage(this, args);
    }
    if (!*chosen || !alive || m_ended)
        co_return;
    co_await openSearchResult(**chosen, overlay, compact);
}

// Returns false only when the panel could not be shown. True means that it was shown and has
// closed; whether a place was picked is told by chosen, which stays empty when the user clicks
// beside the panel.
QCoro::Task<bool> HomeShell::showSearchPanel(
    PlaceSearchArgs args, std::shared_ptr<std::optional<SavedPlace>> chosen)
{
    Navigator* navigator = Navigator::of(this);
    const auto buildPanel = NeighbourLinks::of(this).placeSearchPanel;
    if (!navigator || !buildPanel)
        co_return false;
    int toolbarBottom = 0;
    // Both positions are taken in window coordinates and subtracted, which gives the toolbar's
    // lower edge as the navigator sees it. With the edge at 120 and the navigator starting at 30,
    // the result is 90. A missing or hidden toolbar counts as 0.
    if (m_mapTab && m_mapTab->toolbar()->isVisible())
        toolbarBottom
            = m_mapTab->toolbar()->mapTo(navigator->window(), QPoint(0, m_mapTab->toolbar()->height())).y()
            - navigator->mapTo(navigator->window(), QPoint(0, 0)).y();
    const int top = homeSearchPanelTop(toolbarBottom, navigator->height());
    // The callback has to be in args before the search is built, but the panel that it closes is
    // made after that. The holder bridges the gap, and its QPointer turns null if the panel is
    // destroyed first.
    auto panelHolder = std::make_shared<QPointer<QWidget>>();
    args.onClosed = [chosen, panelHolder](const std::optional<SavedPlace>& place) {
        *chosen = place;
        // The panel is still handling the click that closed it: leave its route afterwards.
        const QPointer<QWidget> panel = *panelHolder;
        QTimer::singleShot(0, panel, [panel] {
            if (panel)
                closeRoute(panel.data());
        });
    };
    QWidget* search = buildPanel(args);
    if (!search)
        co_return false;
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("home-search-panel"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SearchPanelSurface(search));
    *panelHolder = panel;
    co_await navigator->push(new SearchPanelRoute(panel, top));
    co_return true;
}

// Three ways on: the compact overlay previews the result on the map, the wide overlay opens the
// details of a place that has an id, and all else goes to the editor. From the full search page
// even a place with an id is edited.
QCoro::Task<void> HomeShell::openSearchResult(SavedPlace place, bool overlay, bool compact)
{
    const AliveToken alive = m_alive.token();
    if (overlay && compact) {
        // List mode must be off before the preview is set, because previewMapPlace refuses while
        // the list is showing.
        m_listMode = false;
        centerMapOn(place.point, false);
        // Needed although previewMapPlace refreshes too: that method returns early when the same
        // place is already previewed, and the new centre would then not reach the map.
        refreshMapTab();
        previewMapPlace(place);
        co_return;
    }
    if (overlay && place.id) {
        co_await detail(place);
        co_return;
    }
    const std::optional<SavedPlace> stored = co_await editPlace(place);
    if (stored && alive && !m_ended) {
        m_homeTabs->show(homeMapTab);
        showTab();
    }
}

QCoro::Task<void> HomeShell::detail(SavedPlace place, bool returnToMapPlace)
{
    const auto open = NeighbourLinks::of(this).placeDetail;
    if (!open || m_ended)
        co_return;
    const AliveToken alive = m_alive.token();
    cancelMapLocation();
    PlacesState* places = m_args.places;
    recordActivityDetached(places->store(), QStringLiteral("place"), QStringLiteral("opened"), QString(),
        place.id, true, clock());
    PlaceDetailArgs args;
    args.place = place;
    args.collections = places->collections();
    args.tags = places->tags();
    args.mapBuilder = m_args.mapBuilder;
    args.store = places->store();
    // Lets the details page open the editor and receive the stored place as the answer, or none if
    // the shell has ended by then.
    args.onEdit = [this, alive](SavedPlace edited) -> QCoro::Task<std::optional<SavedPlace>> {
        if (!alive || m_ended)
            co_return std::nullopt;
        co_return co_await editPlace(std::move(edited), AfterSave::stayWhereOpened);
    };
    args.onDelete
        = [places, deletion = storePlaceDeletion(places->store())](QString id) -> QCoro::Task<void> {
        // Kept in the frame: the page that holds this function may close while the deletion runs.
        PlacesState* cache = places;
        const PlaceDeletion remove = deletion;
        // The store comes first. If the deletion throws, the next line is not reached and the
        // place stays in the cache, in step with what is still stored.
        co_await remove(id);
        cache->removePlace(id);
    };
    args.collectionName = [places](const QString& id) { return places->collectionName(id); };
    args.onPhotosChanged = [places](const SavedPlace& changed) { places->applyPhotoArchive(changed); };
    args.onStored = [places](const SavedPlace& stored) { places->applyStoredPlace(stored); };
    co_await open(this, args);
    if (!alive || m_ended)
        co_return;
    // The return to the map applies only if the user is still on the map tab in map view. The
    // place is looked up again by id to pick up edits made on the page; one that was deleted there
    // is not found, and the map is not moved.
    if (returnToMapPlace && selectedTab() == homeMapTab && !m_listMode && place.id) {
        for (const SavedPlace& cached : places->places())
            if (cached.id == place.id) {
                m_previewPlace = cached;
                centerMapOn(cached.point, true);
                refreshMapTab();
                break;
            }
    }
    // Nothing to reload: the page handed every change it stored to the cache as it went.
}

QCoro::Task<void> HomeShell::openCountry(QString code)
{
    if (m_ended)
        co_return;
    cancelMapLocation();
    const AliveToken alive = m_alive.token();
    const int generation = m_sessionGeneration;
    // The lookup may take long enough for the user to pick another tab: the late move to the map
    // must not take that choice back.
    const quint64 presses = m_homeTabs->presses();
    // A copy of the list for the lookup, so changes to the cache during the wait do not alter what
    // it works on.
    const QList<SavedPlace> places = m_args.places->places();
    // The environment may supply its own lookup; without one countryMapCamera is used. Only one
    // branch runs, so the code is moved once.
    const std::optional<MapCameraSnapshot> camera = m_environment.countryCamera
        ? co_await m_environment.countryCamera(std::move(code), places)
        : co_await countryMapCamera(std::move(code), places);
    // A camera found for the former user moves nothing for the new one.
    if (!camera || !alive || m_ended || generation != m_sessionGeneration || m_homeTabs->presses() != presses)
        co_return;
    m_homeTabs->show(homeMapTab);
    m_listMode = false;
    // The focus and the preview belong to the former view and are dropped before the country's
    // camera is set and the tab shown.
    m_focusedPlace.reset();
    m_previewPlace.reset();
    m_mapCamera->show(*camera);
    showTab();
    recordActivityDetached(m_args.places->store(), QStringLiteral("map"), QStringLiteral("opened"), QString(),
        std::nullopt, true, clock());
}

} // namespace orvanta
