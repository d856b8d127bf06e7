// The "Draw tour" editor over a map that records its scenes: the starting view, what taps, the
// search, the day menu, removal, undo and redo do to the stops and the source, the scene's markers,
// the panel's layout and where the point picker opens.
#include "core/app_lifecycle.h"
#include "links/places.h"
#include "localization_scope.h"
#include "platform/geolocation.h"
#include "root/fill_neighbour_links.h"
#include "routes/ui/tour_map_editor.h"
#include "routes/ui/tour_poi_picker.h"
#include "routes/ui/tour_preview_map.h"
#include "services/desktop_location.h"
#include "services/places_store_fake.h"
#include "support/page_dump.h"
#include "support/recording_map.h"
#include "support/task_wait.h"
#include "toolkit/dialogs.h"
#include "toolkit/menus.h"
#include "toolkit/navigator.h"
#include "tours/ui/tour_editor.h"
#include "ui/shared/current_position_map.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::RecordingMap;
using orvanta::test::settleEvents;

namespace {

// Without `id` the place's id stays unset, which the tests use for a place that is not in the
// saved list. Coordinates are not checked here, so a test can build a place whose point is out of
// range.
SavedPlace drawPlace(
    const char* name, PlacePoint point, const char* id = nullptr, const char* provider = "manual")
{
    SavedPlace p;
    if (id)
        p.id = QString::fromLatin1(id);
    p.name = QString::fromUtf8(name);
    p.point = point;
    p.provider = QString::fromLatin1(provider);
    return p;
}

// The ids matter here: the editor treats a listed place as saved only when it has one. Duomo and
// Brera have ids and a castle without one stands for an unsaved place, even where a test puts it
// in the saved list.
const SavedPlace kDuomo = drawPlace("Duomo", { 45.4642, 9.1916 }, "11111111-1111-4111-8111-111111111111");
const SavedPlace kBrera = drawPlace("Brera", { 45.4719, 9.1879 }, "22222222-2222-4222-8222-222222222222");
// The map's own point of interest for the cathedral: another provider, the same name, 20 m away.
const SavedPlace kDuomoPoi = drawPlace("Duomo", { 45.46438, 9.1916 }, nullptr, "apple");
const SavedPlace kCastle = drawPlace("Castello Sforzesco", { 45.4705, 9.1794 }, nullptr, "apple");

// Keeps the order of the stops, so comparing the result checks their order as well as which stops
// are there.
QStringList keysOf(const QList<TourStop>& stops)
{
    QStringList keys;
    for (const TourStop& stop : stops)
        keys.append(stop.key);
    return keys;
}

// The ids of the scene's places in the order the map gets them; a place without an id shows as
// "-". Stop markers carry the stop's key behind a prefix as their id, so one list tells saved
// places and numbered stops apart.
QStringList placeIdsOf(const MapScene& scene)
{
    QStringList ids;
    for (const SavedPlace& place : scene.places)
        ids.append(place.id.value_or(QStringLiteral("-")));
    return ids;
}

// Puts the editor in a real window and navigator, with a faked position source, an in-memory store
// and a map that records its scenes. A test calls `open(args(...))`, acts through the callbacks of
// `map->scene()`, the named buttons or the editor's own methods, then reads the editor and the
// next scene. `told`, `confirmed` and `closed` record what came back to the opener. They are not
// cleared between two editors in one test, except `closed`, which `open` resets.
struct DrawFixture : ::testing::Test {
    void SetUp() override
    {
        DesktopLocation::resetForTests();
        DesktopLocation::setGeolocation(geolocation);
        // A held request gets no answer until `release()`, so the opening view can be checked
        // before a device position could move it.
        geolocation->setHold(true);
        AppLifecycle::instance().resetForTesting();
        installLocalizations(&window, LocaleTag { QStringLiteral("en") });
        window.resize(1000, 760);
        navigator = new Navigator(&window);
        navigator->resize(window.size());
        // A plain page has to lie under the editor: `open` takes its context from the current
        // route, and popping the editor must leave a route for the next `open` in the same test.
        auto* first = new QWidget;
        new QVBoxLayout(first);
        navigator->pushRoute(new Route(first, Route::Kind::page, QStringLiteral("first")));
        NeighbourLinks::install(&window, &links);
        window.show();
    }
    // The pages go first and the events run afterwards, so an editor still open finishes its
    // coroutine, which writes to `closed`, while the fixture exists. The process-wide position
    // source and lifecycle are reset last, so nothing set here reaches the next test.
    void TearDown() override
    {
        navigator->closeAll();
        settleEvents();
        DesktopLocation::resetForTests();
        AppLifecycle::instance().resetForTesting();
    }

    // Defaults for a three-day walking tour whose source is `newPlaces`. `saved` is the list the
    // editor starts with; what a later reload finds comes from `store.places`, which a test sets
    // separately.
    TourMapEditorArgs args(QList<TourStop> stops = {}, QList<SavedPlace> saved = {})
    {
        TourMapEditorArgs a;
        a.stops = std::move(stops);
        a.days = 3;
        a.mode = QStringLiteral("walking");
        // `map` is replaced each time an editor builds its map, so it refers to the newest one
        // even when two editors are in the window.
        a.mapBuilder = [this](const MapScene& given) {
            map = new RecordingMap(given);
            return map;
        };
        a.store = &store;
        a.savedPlaces = std::move(saved);
        a.source = TourPlaceSource::newPlaces;
        a.onModeChanged = [this](const QString& mode) { told.append(QStringLiteral("mode ") + mode); };
        a.onSourceChanged = [this](TourPlaceSource source) {
            told.append(QStringLiteral("source ") + tourPlaceSourceValue(source));
        };
        // The three callbacks write to one list, so a test can check the order of the calls as
        // well as their values.
        a.onConfirmed = [this](const QList<TourStop>& stops) {
            told.append(QStringLiteral("stops"));
            confirmed = stops;
        };
        // A copy: QCoro moves a returned member out.
        a.nearby = [this](PlacePoint) -> QCoro::Task<QList<SavedPlace>> {
            co_return QList<SavedPlace>(nearbyAnswer);
        };
        return a;
    }

    // Pushes the editor as the program does and answers once it is on screen.
    TourMapEditor* open(TourMapEditorArgs a)
    {
        closed = false;
        // The lambda captures nothing and takes its values as parameters on purpose. Parameters
        // are kept in the coroutine's frame, whereas captures live in the lambda object, a
        // temporary that is gone after this statement, long before the editor closes. `closed`
        // turns true when `openTourMapEditor` finishes, whether the user confirmed or left.
        [](QWidget* context, TourMapEditorArgs a, bool* closed) -> QCoro::Task<void> {
            co_await openTourMapEditor(context, std::move(a));
            *closed = true;
        }(navigator->currentRoute()->content(), std::move(a), &closed);
        settleEvents();
        editor = window.findChild<TourMapEditor*>();
        return editor;
    }

    // Looks in the current editor alone and gives null when no button has that name. Callers use
    // the result without a check, so a renamed button ends the test run rather than failing one
    // expectation.
    QAbstractButton* button(const QString& name) const { return editor->findChild<QAbstractButton*>(name); }

    std::shared_ptr<FakeGeolocation> geolocation = std::make_shared<FakeGeolocation>();
    // Declared before the window, so that they outlive every page in it.
    NeighbourLinks links;
    InMemoryPlacesStore store;
    QWidget window;
    Navigator* navigator = nullptr;
    RecordingMap* map = nullptr;
    QPointer<TourMapEditor> editor;
    QList<SavedPlace> nearbyAnswer;
    QStringList told;
    // Optional, so that leaving without confirming differs from confirming an empty list.
    std::optional<QList<TourStop>> confirmed;
    bool closed = false;
};

} // namespace

TEST_F(DrawFixture, StartingView)
{
    // The last stop's day 9 lies beyond the tour's three days, so the editor has to start on day
    // 3. The first row also gives a start point and a saved place, which must both lose to the
    // stops.
    const TourStop first(kDuomo, QStringLiteral("a"), kDuomo.id, 2);
    const TourStop late(kBrera, QStringLiteral("b"), kBrera.id, 9);
    const struct {
        const char* label;
        QList<TourStop> stops;
        std::optional<PlacePoint> start;
        QList<SavedPlace> saved;
        PlacePoint center;
        std::optional<MapCameraSnapshot> camera;
        int day;
        int locates;
    } cases[] = {
        // With stops the map opens on all of them; the day is the last stop's, within the tour's days.
        { "stops", { first, late }, PlacePoint { 1, 1 }, { kCastle },
            tourStopsCamera({ first, late })->center, tourStopsCamera({ first, late }), 3, 0 },
        { "start", {}, PlacePoint { 41.9, 12.5 }, { kDuomo }, PlacePoint { 41.9, 12.5 },
            MapCameraSnapshot { { 41.9, 12.5 }, 600, 0, 0 }, 1, 0 },
        // A place without an id is not a saved place.
        { "saved", {}, std::nullopt, { kCastle, kBrera }, kBrera.point,
            MapCameraSnapshot { kBrera.point, 600, 0, 0 }, 1, 0 },
        { "nothing", {}, std::nullopt, { kCastle }, kDefaultMapCenter, kWorldView, 1, 1 },
    };
    for (const auto& c : cases) {
        // The store holds the same places as the list handed over, so a reload while the editor
        // opens does not change what the row describes.
        store.places = c.saved;
        TourMapEditorArgs a = args(c.stops, c.saved);
        a.startPoint = c.start;
        open(std::move(a));
        ASSERT_TRUE(editor) << c.label;
        EXPECT_EQ(map->scene().center, c.center) << c.label;
        EXPECT_EQ(map->scene().explicitCamera, c.camera) << c.label;
        EXPECT_EQ(editor->day(), c.day) << c.label;
        // The device is asked for its position in the last row alone, where there is no stop,
        // start point or saved place with an id. The scene's own `locateOnOpen` stays off even
        // then: the request comes from the editor.
        EXPECT_EQ(geolocation->requests(), c.locates) << c.label;
        EXPECT_TRUE(map->scene().tour) << c.label;
        EXPECT_FALSE(map->scene().locateOnOpen) << c.label;
        navigator->pop();
        settleEvents();
        EXPECT_TRUE(closed) << c.label;
        // A new fake for each row starts its request count at zero; otherwise a request made in
        // one row would be counted in the next.
        DesktopLocation::resetForTests();
        DesktopLocation::setGeolocation(geolocation = std::make_shared<FakeGeolocation>());
        geolocation->setHold(true);
    }
}

TEST_F(DrawFixture, TheDevicePositionMovesTheMapOnlyUntilTheUserPresses)
{
    for (const bool press : { false, true }) {
        open(args());
        ASSERT_EQ(geolocation->requests(), 1);
        if (press) {
            QTest::mousePress(map, Qt::LeftButton, {}, map->rect().center());
            QTest::mouseRelease(map, Qt::LeftButton, {}, map->rect().center());
        }
        // Read after the press, so that a difference later on can come from the arriving position
        // and not from the press itself.
        const qint64 revision = map->scene().revision;
        // `answer` sets the position and `release` lets the waiting request finish with it; the
        // events must then run before the editor has dealt with it.
        geolocation->answer(GeoPosition { 48.85, 2.35 });
        geolocation->release();
        settleEvents();
        if (press) {
            EXPECT_EQ(map->scene().explicitCamera, kWorldView);
            EXPECT_EQ(map->scene().revision, revision);
        } else {
            EXPECT_EQ(map->scene().explicitCamera, (MapCameraSnapshot { { 48.85, 2.35 }, 600, 0, 0 }));
            EXPECT_GT(map->scene().revision, revision);
        }
        navigator->pop();
        settleEvents();
        DesktopLocation::resetForTests();
        DesktopLocation::setGeolocation(geolocation = std::make_shared<FakeGeolocation>());
        geolocation->setHold(true);
    }
}

TEST_F(DrawFixture, APointOfInterestThatIsASavedPlaceAddsTheSavedPlace)
{
    // Opening reloads the saved places, and what the store returns replaces the list passed in.
    // Both therefore hold the same two places here.
    store.places = { kDuomo, kBrera };
    open(args({}, { kDuomo, kBrera }));
    EXPECT_EQ(placeIdsOf(map->scene()), QStringList({ *kDuomo.id, *kBrera.id }));

    // The first scene's callback still reaches the editor, as a page showing it would.
    map->scenes.first().onPoiSelected(kDuomoPoi);
    ASSERT_EQ(editor->stops().size(), 1);
    const TourStop& stop = editor->stops().first();
    EXPECT_EQ(stop.place.id, kDuomo.id);
    EXPECT_EQ(stop.placeId, kDuomo.id);
    EXPECT_EQ(stop.place.provider, QStringLiteral("manual"));
    EXPECT_EQ(editor->source(), TourPlaceSource::mixed);
    EXPECT_EQ(editor->selectedIndex(), 0);
    // The saved place now stands as the numbered stop only.
    EXPECT_EQ(placeIdsOf(map->scene()), QStringList({ *kBrera.id, kTourStopMarkerPrefix + stop.key }));
    EXPECT_EQ(map->scene().tourPlaceIds, QStringList({ kTourStopMarkerPrefix + stop.key }));
    // The marker's name and icon count from 1 while `selectedIndex()` counts from 0: the stop at
    // index 0 is shown as "1 · Duomo". Its point is the saved place's, not that of the tapped
    // point of interest 20 m away.
    const SavedPlace marker = map->scene().places.last();
    EXPECT_EQ(marker.name, QStringLiteral("1 · Duomo"));
    EXPECT_EQ(marker.icon, QStringLiteral("1"));
    EXPECT_EQ(marker.point, kDuomo.point);

    // A point of interest matching nothing, then hiding the saved places: numbered markers alone.
    map->scene().onPoiSelected(kCastle);
    ASSERT_EQ(editor->stops().size(), 2);
    EXPECT_FALSE(editor->stops()[1].placeId);
    button(QStringLiteral("toggle-existing-tour-places"))->click();
    EXPECT_EQ(placeIdsOf(map->scene()),
        QStringList({ kTourStopMarkerPrefix + editor->stops()[0].key,
            kTourStopMarkerPrefix + editor->stops()[1].key }));
    // Two added stops make two steps. Hiding the saved places changes the view and not the tour,
    // so it leaves no step behind.
    EXPECT_EQ(editor->history().undoSize(), 2);

    // A saved place already a stop by its id alone (a moved point) still has no marker of its own.
    button(QStringLiteral("toggle-existing-tour-places"))->click();
    SavedPlace moved = kBrera;
    moved.point = { 10, 10 };
    moved.name = QStringLiteral("elsewhere");
    // This editor opens above the first one, which was not closed. The check goes through `map`,
    // which the builder has just set to the new editor's map.
    open(args({ TourStop(moved, QStringLiteral("m"), kBrera.id) }, { kDuomo, kBrera }));
    EXPECT_EQ(
        placeIdsOf(map->scene()), QStringList({ *kDuomo.id, kTourStopMarkerPrefix + QStringLiteral("m") }));
}

TEST_F(DrawFixture, SourceFollowsTheAddedPlacesAndUndoRestoresIt)
{
    store.places = { kDuomo };
    TourMapEditorArgs a = args({}, { kDuomo });
    // Replaces the fixture's `newPlaces`, so that the change to `mixed` and the return to `saved`
    // on undo are two visible steps.
    a.source = TourPlaceSource::saved;
    open(std::move(a));
    EXPECT_FALSE(button(QStringLiteral("undo-tour-point"))->isEnabled());
    map->scene().onPoiSelected(kCastle);
    EXPECT_EQ(editor->source(), TourPlaceSource::mixed);
    EXPECT_TRUE(button(QStringLiteral("undo-tour-point"))->isEnabled());
    button(QStringLiteral("undo-tour-point"))->click();
    EXPECT_TRUE(editor->stops().isEmpty());
    EXPECT_EQ(editor->source(), TourPlaceSource::saved);
    EXPECT_TRUE(button(QStringLiteral("redo-tour-change"))->isEnabled());
    button(QStringLiteral("redo-tour-change"))->click();
    EXPECT_EQ(editor->stops().size(), 1);
    EXPECT_EQ(editor->source(), TourPlaceSource::mixed);
    EXPECT_FALSE(button(QStringLiteral("redo-tour-change"))->isEnabled());

    // A saved place keeps a saved tour saved; places with unusable points add nothing.
    map->scene().onPlaceSelected(kDuomo);
    EXPECT_EQ(editor->stops().size(), 2);
    EXPECT_EQ(editor->stops()[1].placeId, kDuomo.id);
    // Counted before two refused taps. An equal count afterwards shows that a refused tap is not
    // remembered, which would otherwise give the user an undo that changes nothing. Latitude 120
    // is outside the range of -90 to 90; the second place has a usable point but an id that is not
    // among the saved places.
    const qsizetype steps = editor->history().undoSize();
    map->scene().onPoiSelected(drawPlace("Nowhere", { 120, 0 }));
    map->scene().onPlaceSelected(drawPlace("Unknown", { 1, 1 }, "33333333-3333-4333-8333-333333333333"));
    EXPECT_EQ(editor->stops().size(), 2);
    EXPECT_EQ(editor->history().undoSize(), steps);
}

TEST_F(DrawFixture, DayMenuMovesOnlyASelectedStop)
{
    TourPlanning planning;
    planning.firstStopOn = QDate(2026, 5, 1);
    TourMapEditorArgs a = args({ TourStop(kDuomo, QStringLiteral("a"), kDuomo.id, 1),
        TourStop(kBrera, QStringLiteral("b"), kBrera.id, 5) });
    a.planning = planning;
    open(std::move(a));
    // Day 5 of a three-day tour: the stop keeps its day and label, the current day stops at 3.
    EXPECT_EQ(editor->day(), 3);
    // The day button carries the current day in its object name, so finding `draw-day-3` shows
    // that the menu stands on the limited day and not on the stop's day 5.
    EXPECT_NE(editor->findChild<PopupMenuButton*>(QStringLiteral("draw-day-3")), nullptr);
    // Dates count from the first stop's day: day 1 is May 1, so day 5 is four days later, May 5.
    // The label is not limited to the tour's three days.
    EXPECT_EQ(editor->dayLabel(5), QStringLiteral("Day 5 · May 5, 2026"));
    QStringList dayTexts;
    for (QLabel* label : editor->findChildren<QLabel*>(QStringLiteral("drawn-stop-day")))
        if (label->isVisible())
            dayTexts.append(label->text());
    EXPECT_EQ(dayTexts,
        QStringList({ QStringLiteral("Day 1 · May 1, 2026"), QStringLiteral("Day 5 · May 5, 2026") }));

    // Without a selection only the day for new stops changes.
    editor->chooseDay(2);
    EXPECT_EQ(editor->day(), 2);
    // Opening a tour with stops selects none of them, so choosing a day here has no stop to move
    // and no step to remember.
    EXPECT_EQ(editor->history().undoSize(), 0);
    EXPECT_NE(editor->findChild<PopupMenuButton*>(QStringLiteral("draw-day-2")), nullptr);
    map->scene().onPoiSelected(kCastle);
    EXPECT_EQ(editor->stops()[2].day, 2);
    EXPECT_EQ(editor->history().undoSize(), 1);

    // The selected stop moves with the day: one step; the same day again: none.
    editor->focusStop(1);
    // Focusing a stop takes over its day for new stops, again held to the tour: Brera is on day 5,
    // the current day becomes 3, and the stop itself is unchanged.
    EXPECT_EQ(editor->day(), 3);
    EXPECT_EQ(map->scene().explicitCamera, (MapCameraSnapshot { kBrera.point, 1800, 0, 0 }));
    // The step count runs from 1, for the added castle, to 2 as Brera moves from day 5 to day 1.
    // Choosing day 1 again finds the stop already there and leaves the count at 2.
    editor->chooseDay(1);
    EXPECT_EQ(editor->stops()[1].day, 1);
    EXPECT_EQ(editor->history().undoSize(), 2);
    editor->chooseDay(1);
    EXPECT_EQ(editor->history().undoSize(), 2);
    // Undo gives Brera its day 5 back. The selection stays on it, and the current day follows the
    // restored stop, held to 3 as before.
    editor->undo();
    EXPECT_EQ(editor->stops()[1].day, 5);
    EXPECT_EQ(editor->selectedIndex(), 1);
    EXPECT_EQ(editor->day(), 3);
}

TEST_F(DrawFixture, RemovalKeepsTheSelectionAndUndoBringsTheStopBack)
{
    TourStop a(kDuomo, QStringLiteral("a"), kDuomo.id, 1);
    a.connection = TourConnection { QStringLiteral("driving"), kBrera.point };
    const TourStop b(kBrera, QStringLiteral("b"), kBrera.id, 2);
    const TourStop c(kCastle, QStringLiteral("c"), std::nullopt, 3);
    open(args({ a, b, c }));
    EXPECT_NE(editor->findChild<QWidget*>(QStringLiteral("draw-connection-a-b")), nullptr);
    EXPECT_NE(editor->findChild<QWidget*>(QStringLiteral("draw-connection-b-c")), nullptr);

    // Removing a stop before the selected one keeps that stop selected.
    editor->focusStop(2);
    // The selection is an index, so it has to shift when an earlier stop goes: c was selected at 2
    // and is at 1 once a is removed.
    button(QStringLiteral("remove-drawn-stop-a"))->click();
    settleEvents();
    EXPECT_EQ(keysOf(editor->stops()), QStringList({ QStringLiteral("b"), QStringLiteral("c") }));
    EXPECT_EQ(editor->selectedIndex(), 1);
    // Removing the selected stop leaves nothing selected.
    editor->removeStop(1);
    // The current day outlives the selection: with c gone it stays at 3, the day that new stops
    // will get.
    EXPECT_FALSE(editor->selectedIndex());
    EXPECT_EQ(editor->day(), 3);

    // The steps come back in reverse order, first c and then a. Stop a must return with its day
    // and its connection, since a step holds whole stops and not just their keys.
    editor->undo();
    editor->undo();
    ASSERT_EQ(keysOf(editor->stops()),
        QStringList({ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }));
    EXPECT_EQ(editor->stops()[0].day, 1);
    EXPECT_EQ(editor->stops()[0].connection, a.connection);
    EXPECT_EQ(editor->day(), 3);
    // A new edit after an undo ends redo.
    EXPECT_TRUE(editor->history().canRedo());
    // The connection is changed by the key of the stop it leaves from, so b at index 1 gets the
    // boat. Redo was possible just before, which makes the disabled button below the work of this
    // edit.
    editor->changeConnection(QStringLiteral("b"), TourConnection { QStringLiteral("boat"), kCastle.point });
    EXPECT_EQ(editor->stops()[1].connection->mode, QStringLiteral("boat"));
    EXPECT_FALSE(button(QStringLiteral("redo-tour-change"))->isEnabled());

    // The connections toggle hides the rows.
    editor->findChild<QAbstractButton*>(QStringLiteral("toggle-tour-connections"))->click();
    settleEvents();
    EXPECT_EQ(editor->findChild<QWidget*>(QStringLiteral("draw-connection-a-b")), nullptr);
}

TEST_F(DrawFixture, ConfirmHandsBackTheStopsAndLeavingHandsBackNothing)
{
    open(args({}, { kDuomo }));
    EXPECT_FALSE(button(QStringLiteral("confirm-drawn-tour"))->isEnabled());
    EXPECT_TRUE(editor->findChild<QLabel*>(QStringLiteral("draw-tour-empty"))->isVisible());
    // The stop is added so that there is something to lose: leaving now must report no mode,
    // source or stops, although the editor holds a change.
    map->scene().onPoiSelected(kCastle);
    navigator->pop();
    settleEvents();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(confirmed);
    EXPECT_TRUE(told.isEmpty());

    // The notes and day 2 are there to be compared later: the stop must come back unchanged, and
    // its repetition must not copy the notes.
    TourStop kept(kDuomo, QStringLiteral("k"), kDuomo.id, 2, std::nullopt, QStringLiteral("notes"));
    store.places = { kDuomo };
    open(args({ kept }, { kDuomo }));
    map->scene().onPoiSelected(kCastle);
    button(QStringLiteral("repeat-drawn-stop-k"))->click();
    button(QStringLiteral("confirm-drawn-tour"))->click();
    settleEvents();
    EXPECT_TRUE(closed);
    // The order is part of the contract: the mode and the source are told before the stops.
    EXPECT_EQ(told,
        QStringList(
            { QStringLiteral("mode walking"), QStringLiteral("source mixed"), QStringLiteral("stops") }));
    ASSERT_TRUE(confirmed);
    ASSERT_EQ(confirmed->size(), 3);
    EXPECT_EQ((*confirmed)[0], kept);
    EXPECT_EQ((*confirmed)[1].place.name, kCastle.name);
    // The castle gets day 2 because the editor opened on the day of its last stop, not on day 1.
    EXPECT_EQ((*confirmed)[1].day, 2);
    EXPECT_EQ((*confirmed)[2].placeId, kDuomo.id);
    // Repeating a stop appends a second one for the same saved place. It needs a key of its own,
    // because rows, buttons and markers are all named after the key.
    EXPECT_NE((*confirmed)[2].key, kept.key);
    EXPECT_TRUE((*confirmed)[2].tourNotes.isEmpty());
}

TEST(TourMapEditorLayout, PanelGeometry)
{
    using Kind = TourPanelGeometry::Kind;
    // The bottom rows agree with 38 % of the height held between 140 and 310, or 31 % between 130
    // and 270 when compact: 800 gives 304, 1000 would give 380 and becomes 310, 300 would give 114
    // and becomes 140. For the side panel the rows fit 36 % of the width, at most 390: 700 gives
    // 252. Below 700 the panel floats over the map, so 699 and 700 are the two sides of that
    // limit.
    const struct {
        const char* panel;
        int width;
        int height;
        bool compact;
        TourPanelGeometry expected;
    } cases[] = {
        { "bottom", 1000, 800, false, { Kind::bottom, 304 } },
        { "bottom", 1000, 1000, false, { Kind::bottom, 310 } },
        { "bottom", 1000, 300, false, { Kind::bottom, 140 } },
        { "bottom", 1000, 800, true, { Kind::bottom, 248 } },
        { "bottom", 1000, 1000, true, { Kind::bottom, 270 } },
        { "bottom", 1000, 300, true, { Kind::bottom, 130 } },
        { "right", 700, 800, false, { Kind::side, 252 } },
        { "left", 1200, 800, false, { Kind::side, 390 } },
        { "left", 699, 800, false, { Kind::floating, 300 } },
        { "right", 400, 800, false, { Kind::floating, 256 } },
        { "right", 300, 800, true, { Kind::floating, 220 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(tourPanelGeometry(QString::fromLatin1(c.panel), c.width, c.height, c.compact), c.expected)
            << c.panel << " " << c.width << "x" << c.height << (c.compact ? " compact" : "");
}

TEST_F(DrawFixture, PanelPlacesAndPictures)
{
    open(args({ TourStop(kDuomo, QStringLiteral("a"), kDuomo.id, 1),
                  TourStop(kBrera, QStringLiteral("b"), kBrera.id, 2) },
        { kDuomo, kBrera, kCastle }));
    // A window of 1000 starts with the panel on the right.
    EXPECT_EQ(editor->panel(), QStringLiteral("right"));
    auto* panel = editor->findChild<QWidget*>(QStringLiteral("draw-tour-panel"));
    auto* body = editor->findChild<QWidget*>(QStringLiteral("draw-tour-body"));
    // Each row reaches another layout. The last one asks for "left", but at a width of 620 the
    // panel floats over the map instead of standing beside it.
    const struct {
        const char* panel;
        int width;
        const char* picture;
    } cases[] = { { "right", 1000, "tour-map-editor-side" }, { "bottom", 1000, "tour-map-editor-bottom" },
        { "left", 620, "tour-map-editor-floating" } };
    for (const auto& c : cases) {
        window.resize(c.width, 760);
        navigator->resize(window.size());
        editor->setPanel(QString::fromLatin1(c.panel));
        settleEvents();
        // Both rectangles are measured in the body's coordinates; otherwise their edges could not
        // be compared. `bottom()` and `right()` of a `QRect` name the last pixel inside it, so two
        // areas touch without a gap when one starts at that value plus 1.
        const QRect placed(panel->mapTo(body, QPoint()), panel->size());
        const QRect mapArea(editor->map()->mapTo(body, QPoint()), editor->map()->size());
        if (QLatin1String(c.panel) == QLatin1String("bottom")) {
            EXPECT_EQ(placed.top(), mapArea.bottom() + 1) << c.panel;
            EXPECT_EQ(placed.width(), body->width()) << c.panel;
        } else if (c.width >= 700) {
            EXPECT_EQ(placed.left(), mapArea.right() + 1) << c.panel;
            EXPECT_EQ(placed.height(), body->height()) << c.panel;
        } else {
            // A floating panel takes no room from the map, which keeps the whole body and lies
            // partly underneath. The gaps above and below the panel are fixed.
            EXPECT_EQ(mapArea.size(), body->size()) << c.panel;
            EXPECT_EQ(placed.top(), kTourPanelFloatTop) << c.panel;
            EXPECT_EQ(body->height() - placed.bottom() - 1, kTourPanelFloatBottom) << c.panel;
        }
        EXPECT_TRUE(orvanta::test::matchesPageDump(window, QString::fromLatin1(c.picture)));
    }
}

TEST_F(DrawFixture, AMidSizedWindowsPanelHoldsItsRowsWhole)
{
    open(args({ TourStop(kDuomo, QStringLiteral("a"), kDuomo.id, 1),
                  TourStop(kBrera, QStringLiteral("b"), kBrera.id, 1),
                  TourStop(kCastle, QStringLiteral("c"), kCastle.id, 2) },
        { kDuomo, kBrera, kCastle }));
    for (const char* side : { "right", "left" }) {
        window.resize(900, 700);
        navigator->resize(window.size());
        editor->setPanel(QString::fromLatin1(side));
        settleEvents();
        auto* list = editor->findChild<QScrollArea*>(QStringLiteral("draw-tour-stop-list"));
        ASSERT_NE(list, nullptr);
        QWidget* rows = list->widget();
        // Without this the width check below could pass on a list that shows no transfer rows at
        // all.
        ASSERT_FALSE(
            rows->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^draw-connection-"))).isEmpty())
            << "transfer rows shown";
        // Nothing runs past the panel's edge, where no scroll bar would bring it back.
        EXPECT_LE(rows->width(), list->viewport()->width()) << side;
        // 450 is half of the 900 window: the panel may grow to hold its rows, but not beyond that
        // half.
        EXPECT_LE(editor->findChild<QWidget*>(QStringLiteral("draw-tour-panel"))->width(), 450)
            << side << ": the map keeps the rest";
    }
}

TEST_F(DrawFixture, PickerOpensAsADialogFrom600AndAsAPageBelow)
{
    nearbyAnswer = { kCastle };
    // The two sides of the limit: at 600 the picker is a dialog, at 599 a page of its own.
    for (const int width : { 600, 599 }) {
        window.resize(width, 760);
        navigator->resize(window.size());
        open(args());
        // Watches this very editor, so the check after the picker has closed shows that the editor
        // below it was not destroyed along with it.
        const QPointer<TourMapEditor> opened = editor;
        map->scene().onPointSelected(kCastle.point);
        settleEvents();
        EXPECT_TRUE(editor->picking());
        // A second tap while the picker is open is ignored.
        map->scene().onPointSelected(kDuomo.point);
        settleEvents();
        auto pickers = window.findChildren<TourPoiPicker*>();
        // The second tap would have led to a second picker; one picker shows that it was dropped
        // and not queued.
        ASSERT_EQ(pickers.size(), 1) << width;
        TourPoiPicker* picker = pickers.first();
        const bool page = window.findChild<QWidget*>(QStringLiteral("tour-poi-page")) != nullptr;
        EXPECT_EQ(page, width < 600) << width;
        if (!page)
            EXPECT_LE(picker->width(), 560);
        ASSERT_EQ(picker->entries().size(), 1) << width;
        // Choosing an entry does not add it yet; the stop appears after the confirm button.
        picker->choose(0);
        picker->findChild<QAbstractButton*>(QStringLiteral("confirm-tour-poi"))->click();
        settleEvents();
        ASSERT_TRUE(opened);
        EXPECT_FALSE(editor->picking());
        ASSERT_EQ(editor->stops().size(), 1) << width;
        EXPECT_EQ(editor->stops()[0].place.name, kCastle.name);
        navigator->pop();
        settleEvents();
    }
}

TEST_F(DrawFixture, ThePickerDialogIsCentredOnTheWindowAndFitsIt)
{
    nearbyAnswer = { kCastle, kDuomo };
    for (const QSize size : { QSize(1920, 1080), QSize(900, 700), QSize(640, 420) }) {
        SCOPED_TRACE(size.width());
        window.resize(size);
        navigator->resize(size);
        open(args());
        map->scene().onPointSelected(kCastle.point);
        settleEvents();
        auto* frame = window.findChild<QWidget*>(QStringLiteral("tour-poi-dialog"));
        ASSERT_NE(frame, nullptr);
        const QRect shown(frame->mapTo(&window, QPoint()), frame->size());
        EXPECT_TRUE(QRect(QPoint(), size).contains(shown))
            << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
        // Compares the free pixels on both sides. A frame 560 wide in a window of 1920 would run
        // from 680 to 1239, leaving 680 on the left and 1920 - 1 - 1239 = 680 on the right. An odd
        // remainder cannot be split evenly, hence the allowed difference of 1.
        EXPECT_LE(std::abs(shown.left() - (size.width() - 1 - shown.right())), 1);
        EXPECT_LE(std::abs(shown.top() - (size.height() - 1 - shown.bottom())), 1);
        auto* confirm = frame->findChild<QAbstractButton*>(QStringLiteral("confirm-tour-poi"));
        ASSERT_NE(confirm, nullptr);
        // Matters most at a height of 420: the list may have to give way, but the confirm button
        // must stay inside the frame.
        EXPECT_TRUE(shown.contains(QRect(confirm->mapTo(&window, QPoint()), confirm->size())));
        // Closes the picker without a choice, which must also end `picking()`, or later taps on
        // the map would be ignored. The pop that follows then takes the editor's page.
        closeRoute(frame);
        settleEvents();
        EXPECT_FALSE(editor->picking());
        navigator->pop();
        settleEvents();
    }
}

TEST_F(DrawFixture, SearchAddsThePlaceAndLooksAtIt)
{
    std::optional<PlaceSearchArgs> asked;
    // Setting the link after the fixture has installed `links` works because the window was given
    // its address. The captured reference stays valid during the search, since the lambda is
    // stored in `links`.
    links.placeSearch = [&asked](QWidget*, const PlaceSearchArgs& given) -> QCoro::Task<void> {
        asked = given;
        // The place comes back through this callback and not as the coroutine's result, so the
        // page has to call it before it finishes.
        given.onClosed(kCastle);
        co_return;
    };
    open(args({}, { kDuomo }));
    test::waitForTask(editor->search());
    ASSERT_TRUE(asked);
    EXPECT_TRUE(asked->pointsOfInterestOnly);
    EXPECT_FALSE(asked->searchOnOpen);
    // The search starts from the point the map opened on, the first saved place, because there are
    // no stops and no start point.
    EXPECT_EQ(asked->initialPoint, kDuomo.point);
    EXPECT_TRUE(asked->initialQuery.isEmpty());
    ASSERT_EQ(editor->stops().size(), 1);
    EXPECT_EQ(map->scene().explicitCamera, (MapCameraSnapshot { kCastle.point, 1800, 0, 0 }));
}

TEST_F(DrawFixture, AFailedReloadLeavesTheSavedPlaces)
{
    store.places = { kBrera };
    // The failure is used up by the first load: the second `open` below does not clear it and
    // still gets Brera from the store. The first editor keeps the Duomo it was handed, the second
    // replaces it with what the store returned.
    store.failures.insert(
        QStringLiteral("loadPlaces"), std::make_exception_ptr(std::runtime_error("offline")));
    open(args({}, { kDuomo }));
    EXPECT_EQ(editor->savedPlaces().size(), 1);
    EXPECT_EQ(editor->savedPlaces().first().id, kDuomo.id);
    navigator->pop();
    settleEvents();
    open(args({}, { kDuomo }));
    EXPECT_EQ(editor->savedPlaces().size(), 1);
    EXPECT_EQ(editor->savedPlaces().first().id, kBrera.id);
}

TEST_F(DrawFixture, TheTourEditorsDrawPageIsThisEditor)
{
    NeighbourLinks filled;
    fillNeighbourLinks(filled);
    ASSERT_TRUE(filled.tourMapEditor);
    std::optional<TourMapEditorArgs> asked;
    NeighbourLinks scripted;
    // Stands in for the real page and calls the three callbacks as the editor does on confirming:
    // mode, source, then stops. What it was given is kept to check how the request was carried
    // over.
    scripted.tourMapEditor = [&asked](QWidget*, const TourMapEditorArgs& given) -> QCoro::Task<void> {
        asked = given;
        given.onModeChanged(QStringLiteral("driving"));
        given.onSourceChanged(TourPlaceSource::mixed);
        given.onConfirmed({ TourStop(kCastle, QStringLiteral("new")) });
        co_return;
    };
    const TourEditorPages pages = tourEditorPages(scripted);
    ASSERT_TRUE(pages.mapEditor);
    TourDrawRequest request;
    request.stops = { TourStop(kDuomo, QStringLiteral("a")) };
    request.days = 4;
    request.mode = QStringLiteral("walking");
    request.start = PlacePoint { 1, 2 };
    request.source = TourPlaceSource::saved;
    QStringList heard;
    request.onMode = [&heard](const QString& mode) { heard.append(mode); };
    request.onSource = [&heard](TourPlaceSource source) { heard.append(tourPlaceSourceValue(source)); };
    // The page reports its stops through a callback, while the tour editor waits for a result;
    // `mapEditor` turns the one into the other. Mode and source pass straight through to the
    // request's own callbacks.
    const std::optional<QList<TourStop>> drawn = test::waitForTask(pages.mapEditor(&window, request));
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->days, 4);
    EXPECT_EQ(asked->startPoint, (PlacePoint { 1, 2 }));
    EXPECT_EQ(asked->source, TourPlaceSource::saved);
    EXPECT_EQ(keysOf(asked->stops), QStringList({ QStringLiteral("a") }));
    EXPECT_EQ(heard, QStringList({ QStringLiteral("driving"), QStringLiteral("mixed") }));
    ASSERT_TRUE(drawn);
    EXPECT_EQ(keysOf(*drawn), QStringList({ QStringLiteral("new") }));

    // A page that closes without confirming has to give an empty optional and not an empty list,
    // which would read as a tour with every stop removed.
    scripted.tourMapEditor = [](QWidget*, const TourMapEditorArgs&) -> QCoro::Task<void> { co_return; };
    EXPECT_FALSE(test::waitForTask(tourEditorPages(scripted).mapEditor(&window, request)));
}

TEST_F(DrawFixture, NewAndFocusedStopsScrollIntoView)
{
    // Fourteen stops are more than the bottom panel can show at once. The check that the scroll
    // bar has a range guards this, since without one the scrolling below would prove nothing.
    QList<TourStop> many;
    for (int i = 0; i < 14; ++i)
        many.append(TourStop(drawPlace("Stop", { 45.0 + i * 0.01, 9.0 }), QStringLiteral("s%1").arg(i)));
    TourMapEditorArgs a = args(many);
    open(std::move(a));
    editor->setPanel(QStringLiteral("bottom"));
    settleEvents();
    QScrollBar* bar
        = editor->findChild<QScrollArea*>(QStringLiteral("draw-tour-stop-list"))->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), 0);

    // A new stop goes to the end of the list, which follows it.
    map->scene().onPoiSelected(kCastle);
    // Waits because the list reaches its end some time after the tap. The range is read anew on
    // each try, as the added card makes it longer.
    EXPECT_TRUE(QTest::qWaitFor([bar] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }, 3000))
        << bar->value() << " of " << bar->maximum();
    // A marker tap brings its card back into view, its lower edge on the list's.
    map->scene().onPlaceSelected(tourStopMarker(many[1], 2));
    auto* card = editor->findChild<QWidget*>(QStringLiteral("drawn-stop-s1"));
    ASSERT_NE(card, nullptr);
    // The first pixel below the card. The list scrolls just far enough to put it on the lower edge
    // of the visible part: an end at 200 in a view 150 high needs 50, and an end at 120 needs 0.
    const int cardEnd = card->geometry().bottom() + 1;
    const int viewport
        = editor->findChild<QScrollArea*>(QStringLiteral("draw-tour-stop-list"))->viewport()->height();
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() == std::max(0, cardEnd - viewport); }, 3000))
        << bar->value();
    EXPECT_EQ(editor->selectedIndex(), 1);
    EXPECT_EQ(map->scene().explicitCamera, (MapCameraSnapshot { many[1].place.point, 1800, 0, 0 }));
}
