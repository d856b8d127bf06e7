/*
 * Builds a HomeShell inside a real widget tree and drives it from tests through fakes. A test
 * makes a World, changes its fakes or hooks, calls start() to push the shell as a route and show
 * the window, then acts and reads through probe(). Async shell methods come back as a shared
 * Captured, which the test can check after settle() has drained the event queue. The shell works
 * on pointers into the World, so the World has to outlive it, and hooks copied by start() must be
 * set beforehand.
 */
#pragma once

// The shell's tests share one signed-in world: a fake data layer, preferences, clock, lifecycle and
// navigator, and the probe that reaches the shell's own members.

#include "core/clock.h"
#include "home/ui/brand_banner.h"
#include "home/ui/collections_tab.h"
#include "home/ui/compact_navigation_bar.h"
#include "home/ui/home_map_tab.h"
#include "home/ui/home_shell.h"
#include "home/ui/travel_journal_page.h"
#include "links/journeys.h"
#include "links/places.h"
#include "links/sharing.h"
#include "links/transfer.h"
#include "localization_scope.h"
#include "map/map_scene.h"
#include "places/ui/place_search_page.h"
#include "places/ui/point_picker.h"
#include "platform/geolocation.h"
#include "platform/preferences.h"
#include "root/fill_neighbour_links.h"
#include "services/desktop_location.h"
#include "services/places_store_fake.h"
#include "services/travel_operation.h"
#include "state/appearance_state.h"
#include "state/places_state.h"
#include "support/task_capture.h"
#include "support/task_wait.h"
#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "toolkit/list_row.h"
#include "toolkit/navigation_bar.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"
#include "toolkit/text_scale.h"
#include "ui/place_pieces/place_info_rows_preference.h"
#include "ui/shared/texts_of.h"

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

// A task without a value, captured as true once it completes.
inline std::shared_ptr<Captured<bool>> captureDone(QCoro::Task<void> task)
{
    // The lambda captures nothing and takes the task as a parameter, because parameters move into
    // the coroutine frame. A capture would live in the temporary closure, which is gone once this
    // statement ends, while the coroutine may still be suspended.
    return capture([](QCoro::Task<void> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    }(std::move(task)));
}

namespace orvanta {

// Reaches the shell's own members, as the tabs built on it do.
struct HomeShellProbe {
    // Not owned, and not followed when the shell dies: a probe kept past the shell's deletion
    // dangles.
    HomeShell* shell;

    void select(int tab) { shell->selectTab(tab); }
    void remember(const MapCameraSnapshot& camera) { shell->m_mapCamera->remember(camera); }
    std::optional<MapCameraSnapshot> camera() const { return shell->m_mapCamera->camera(); }
    PlacePoint center() const { return shell->m_mapCamera->center(); }
    int cameraRevision() const { return shell->m_mapCamera->revision(); }
    bool locating() const { return shell->m_mapLocation->locating(); }
    bool showUserLocation() const { return shell->m_mapLocation->showsUserLocation(); }
    // Writes the member alone. The map tab is not refreshed here, unlike in setListMode() and
    // setPreview().
    void setFilters(MapPlaceFilters filters) { shell->m_filters = std::move(filters); }
    void setFocused(SavedPlace place)
    {
        // Focus and preview are set to the same place, so focusCleared() turns true only after the
        // shell has dropped both.
        shell->m_focusedPlace = place;
        shell->m_previewPlace = place;
    }
    bool focusCleared() const { return !shell->m_focusedPlace && !shell->m_previewPlace; }
    void setLocationsScroll(QAbstractScrollArea* area) { shell->m_locationsScroll = area; }
    NameOrder placeOrder() const { return shell->m_sortOrders.order(HomeSortOrders::List::places); }
    int collectionInfoRows() const { return shell->m_collectionInfoRows.value(); }
    void setPlaceOrder(NameOrder order) { shell->setPlaceOrder(order); }
    std::shared_ptr<Captured<bool>> gate() { return capture(shell->ensureSignIn()); }
    // `asked`: the user's press (the default), else the look-up at start.
    std::shared_ptr<Captured<bool>> locate(bool asked = true)
    {
        // The shell and the flag travel as parameters so that they stay in the coroutine frame
        // while the look-up is suspended. The value true means the look-up ended, not that a
        // position was found.
        return capture([](HomeShell* s, bool byUser) -> QCoro::Task<bool> {
            co_await s->locate(byUser);
            co_return true;
        }(shell, asked));
    }
    void cancelLocation() { shell->cancelMapLocation(); }
    std::shared_ptr<Captured<std::optional<SavedPlace>>> edit(SavedPlace place)
    {
        return capture(shell->editPlace(place));
    }
    std::shared_ptr<Captured<std::optional<PlaceCollection>>> newCollection()
    {
        return capture(shell->newCollection());
    }
    void lifecycle(LifecycleState state)
    {
        // The call goes through the observer interface, so it compiles whatever access the shell
        // gives its own override.
        static_cast<LifecycleStateObserver*>(shell)->didChangeAppLifecycleState(state);
    }

    // Saving from the compact map.
    void previewOnMap(const SavedPlace& place) { shell->previewMapPlace(place); }
    std::optional<SavedPlace> mapPreview() const { return shell->m_previewPlace; }
    bool previewLookupStarted() const { return shell->m_previewLocality.has_value(); }
    bool savingMapPlace() const { return shell->m_saving; }
    std::shared_ptr<Captured<bool>> saveMapPreview()
    {
        // Completes with true when saveMapPlace() returns, whether or not a place was saved; check
        // the store or mapPreview() for the outcome.
        return capture([](HomeShell* s) -> QCoro::Task<bool> {
            co_await s->saveMapPlace();
            co_return true;
        }(shell));
    }

    // The map tab and what opens from it.
    HomeMapTab* mapTab() const { return shell->m_mapTab; }
    bool listMode() const { return shell->m_listMode; }
    void setListMode(bool list)
    {
        // The member is set first, since the refresh that follows has to see the new mode.
        shell->m_listMode = list;
        shell->refreshMapTab();
    }
    std::optional<SavedPlace> preview() const { return shell->m_previewPlace; }
    void setPreview(std::optional<SavedPlace> place)
    {
        // An empty optional takes the preview away. The focused place is left as it was, unlike in
        // setFocused().
        shell->m_previewPlace = std::move(place);
        shell->refreshMapTab();
    }
    std::optional<SavedPlace> focused() const { return shell->m_focusedPlace; }
    MapPlaceFilters filters() const { return shell->m_filters; }
    int toursGeneration() const { return shell->m_toursGeneration; }
    bool searching() const { return shell->m_searching; }
    bool adding() const { return shell->m_adding; }
    void centerOn(PlacePoint point, bool keepZoom) { shell->centerMapOn(point, keepZoom); }
    MapScene scene() const { return shell->mapScene({}); }
    // Wraps a shell task that has no value. The methods built on it report completion only, so
    // their effect has to be read from the shell, the store or the widgets.
    std::shared_ptr<Captured<bool>> run(QCoro::Task<void> task) { return captureDone(std::move(task)); }
    std::shared_ptr<Captured<bool>> search(bool overlay) { return run(shell->search(overlay)); }
    std::shared_ptr<Captured<bool>> add() { return run(shell->add()); }
    std::shared_ptr<Captured<bool>> addPOI(SavedPlace place) { return run(shell->addPOI(std::move(place))); }
    std::shared_ptr<Captured<bool>> detail(SavedPlace place, bool back)
    {
        return run(shell->detail(std::move(place), back));
    }
    std::shared_ptr<Captured<bool>> filtersSheet() { return run(shell->openMapFilters()); }
    std::shared_ptr<Captured<bool>> openCountry(const QString& code) { return run(shell->openCountry(code)); }
    std::shared_ptr<Captured<bool>> openSharedArchive() { return run(shell->openSharedArchive()); }
    std::shared_ptr<Captured<bool>> expenses() { return run(shell->expenses()); }

    // Incoming items.
    bool receiving() const { return shell->m_receiving; }
    QList<IncomingItem> incomingItems() const { return shell->incomingItems(); }
    std::shared_ptr<Captured<bool>> receive(IncomingItem item)
    {
        return run(shell->receive(std::move(item)));
    }
    std::shared_ptr<Captured<bool>> receiveLink() { return run(shell->receiveLink()); }

    // The collections and Locations tabs.
    CollectionsTab* collectionsTab() const { return shell->m_collectionsTab; }
    TravelJournalPage* locationsPage() const { return shell->m_locationsPage; }
    NameOrder collectionOrder() const { return shell->m_sortOrders.order(HomeSortOrders::List::collections); }
    void setCollectionOrder(NameOrder order) { shell->setCollectionOrder(order); }
    bool filling() const { return shell->m_fillingCollection.has_value(); }
    std::shared_ptr<Captured<bool>> addToCollection(QWidget* page, const QString& id, bool category)
    {
        return run(shell->addSavedPlaceToCollection(page, id, category));
    }
    std::shared_ptr<Captured<bool>> openContents(const QString& id, bool category)
    {
        // The two strings between the id and the category flag are passed as null, so a test names
        // a collection by its id alone.
        return run(shell->openCollectionContents(id, QString(), QString(), category));
    }
};

} // namespace orvanta

namespace orvanta::home_test {

// Drains the event queue in four rounds, because handling an event or deleting a widget can post
// further events that only a later round picks up. It does not wait for time to pass, so a timer
// or animation that is not yet due stays pending.
inline void settle()
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        // Popped routes delete their content later; outside an event loop that needs a push.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Counts recorded activities whose detail equals the given text. With recordActivity "a",
// recordActivity "b" and another operation carrying "a", asking for "a" gives 1. An entry without
// a detail is read as an empty string.
inline int activityCount(const InMemoryPlacesStore& store, const QString& detail)
{
    int count = 0;
    for (const auto& [operation, arguments] : store.travels)
        if (operation == TravelOperation::recordActivity
            && arguments.value("detail", std::string()) == detail.toStdString())
            ++count;
    return count;
}

// Holds at most one pending target: a second set() replaces the first, and consuming empties it
// without notifying.
class FakePush : public SharingPush {
public:
    std::optional<SharingPushTarget> target;
    bool hasPendingOpen() const override { return target.has_value(); }
    std::optional<SharingPushTarget> pendingTarget() const override { return target; }
    void consumeOpen() override { target.reset(); }
    void set(SharingPushTarget value)
    {
        target = std::move(value);
        // Notifies after the target is stored, so a listener that asks at once already finds it.
        notify();
    }
};

// A signed-in world around one shell: a fake data layer, preferences, clock, lifecycle and the
// navigator the shell lives in.
struct World {
    // Declaration order matters here. The places state takes pointers to the store and the clock,
    // and the widgets under root use the links and the clock. Members are destroyed in reverse, so
    // whatever is pointed to must be declared before its user.
    FakeClock clock;
    MemoryPreferences preferences;
    InMemoryPlacesStore store { QStringLiteral("A") };
    PlacesState places { &store, clock };
    AppLifecycle lifecycle;
    FakePush push;
    NeighbourLinks links;
    QWidget root;
    Navigator* navigator = nullptr;
    SnackbarMessenger* messenger = nullptr;
    // Becomes null by itself when the widget tree deletes the shell, which keeps the delete in the
    // destructor from hitting it twice.
    QPointer<HomeShell> shell;
    std::shared_ptr<FakeGeolocation> geolocation = std::make_shared<FakeGeolocation>();
    int appleAttempts = 0;
    bool appleSignsIn = false;
    // Read anew at each viewportOwner call, so a test can change or clear it while the shell is
    // running.
    std::optional<QString> owner = QStringLiteral("A");
    // This hook and the next are copied into the environment by start(); assigning them later does
    // not reach a running shell.
    std::function<QCoro::Task<std::optional<MapCameraSnapshot>>(QString, QList<SavedPlace>)> countryCamera;
    std::function<QCoro::Task<PlaceGeography>(PlacePoint)> resolveGeography;

    World()
    {
        // The location service is reached through static calls, so its state outlasts a single
        // World. It is reset here before the fake goes in, and again at the end so that nothing
        // leaks into the next test.
        DesktopLocation::resetForTests();
        DesktopLocation::setGeolocation(geolocation);
        geolocation->setHold(true);
        installLocalizations(&root);
        // Sharing from the home awaits the account's sharing profile check, as in the program.
        NeighbourLinks filled;
        // Fills a local table and copies just three entries from it. The other links keep their
        // defaults, so a test that needs one has to set it on the World's links itself.
        fillNeighbourLinks(filled);
        links.ensureSharingProfile = filled.ensureSharingProfile;
        // The account entries of the sheets open the account's own pages.
        links.accountInfoPage = filled.accountInfoPage;
        links.accountSettingsPage = filled.accountSettingsPage;
        // Installed by address on the root before a shell exists, so the links are in place when
        // the shell's widgets are built under it.
        NeighbourLinks::install(&root, &links);
        root.resize(900, 800);
        auto* layout = new QVBoxLayout(&root);
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator(&root);
        layout->addWidget(navigator);
        messenger = new SnackbarMessenger(&root, &clock);
        settle();
    }
    ~World()
    {
        // The shell goes first, while the places, preferences, push, clock and lifecycle it points
        // to are still alive. Left to root, it would outlive the members declared after root, such
        // as the owner its environment reads.
        delete shell.data();
        DesktopLocation::resetForTests();
    }

    // Returns a fresh set of arguments that a test can alter before handing it to
    // start(HomeShellArgs).
    HomeShellArgs args()
    {
        HomeShellArgs a;
        a.places = &places;
        a.preferences = &preferences;
        a.sharingPush = &push;
        a.clock = &clock;
        a.signOut = [](QWidget*) {};
        a.appleSignIn = [this](QWidget*) -> QCoro::Task<void> {
            // Each attempt is counted, successful or not. With appleSignsIn false, one press
            // leaves the count at 1 and the store's user unchanged, as when the user backs out.
            ++appleAttempts;
            if (appleSignsIn)
                store.setUser(QStringLiteral("A"));
            // Makes the lambda a coroutine; without a co_return it would have to return a task
            // object itself.
            co_return;
        };
        return a;
    }

    HomeShell* start(HomeShellArgs a)
    {
        HomeShell::Environment environment;
        environment.clock = &clock;
        environment.lifecycle = &lifecycle;
        environment.viewportOwner = [this] { return owner; };
        environment.countryCamera = countryCamera;
        environment.resolveGeography = resolveGeography;
        // The member is assigned before the route is pushed, so probe() already works for anything
        // that runs during the push or the settling.
        shell = new HomeShell(std::move(a), environment);
        navigator->pushRoute(new Route(shell, Route::Kind::page, QStringLiteral("home")));
        root.show();
        // Lets the events posted by building and showing the shell run, so the caller gets a page
        // that is laid out.
        settle();
        return shell;
    }
    HomeShell* start() { return start(args()); }

    HomeShellProbe probe() const { return { shell.data() }; }

    // Gives the first descendant of root with that object name and type, or null if there is none.
    // Pages pushed on the navigator are searched too.
    template <typename T = QWidget> T* find(const QString& name) const { return root.findChild<T*>(name); }
    // Tells whether the key is present, as 1 or 0. A key written three times still gives 1, and a
    // removed key gives 0.
    int writes(const QString& key) const { return preferences.containsKey(key) ? 1 : 0; }
};

} // namespace orvanta::home_test
