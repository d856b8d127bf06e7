/*
 * Drives the Windows map widget against a fake web view, with fake geolocation and a fake link
 * launcher where needed. Scenes go in through setScene(); the widget works out what the page lacks
 * and sends it as an update script call, whose arguments the tests read back. Events go the other
 * way, through the page's handler or handleEvent(), and end in callbacks that the fixture records.
 * A page exists only after the widget is shown and settled, and it takes its first scene when its
 * load finishes and it boots. The tests cover which changes are sent, when the view moves, and how
 * failures and links are handled.
 */
#include "core/scope.h"
#include "map/desktop_maps.h"
#include "map/places_map.h"
#include "map/windows_places_map.h"
#include "platform/geolocation.h"
#include "platform/url_launcher.h"
#include "platform/web_view_fake.h"
#include "services/desktop_location.h"
#include "support/supabase.h"
#include "toolkit/navigator.h"
#include "toolkit/theme.h"
#include "ui/theme/orvanta_theme.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>
#include <limits>

using namespace orvanta;

namespace {

const QString kOrigin = QStringLiteral("orvanta-app://maps.orvanta.invalid");

// Pushes and script answers finish through queued events, so the number of calls is meaningful
// only after this has run.
void settle()
{
    for (int i = 0; i < 8; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The name is built from place.id and not from the parameter, which has been moved from by then.
// The id "a" gives the name "Place a".
SavedPlace saved(QString id, PlacePoint point)
{
    SavedPlace place;
    place.id = std::move(id);
    place.name = QStringLiteral("Place ") + *place.id;
    place.point = point;
    return place;
}

struct MapViewFixture : supabase::test::ClientFixture {
    std::shared_ptr<FakeWebViewService> web = std::make_shared<FakeWebViewService>();
    // Read when the boot script is called, not when the page is set up, so a test can change it
    // between two boots.
    bool bootSucceeds = true;
    std::vector<SavedPlace> placeTaps;
    std::vector<PlacePoint> pointTaps;
    std::vector<SavedPlace> poiTaps;
    int mapTaps = 0;
    std::vector<MapCameraSnapshot> cameras;

    void SetUp() override
    {
        ClientFixture::SetUp();
        signIn();
        DesktopMapsOptions options;
        options.webView = web;
        options.settings.webAppOrigin = kOrigin;
        options.settings.providerWebDomain = QStringLiteral("maps.example");
        options.clock = &clock;
        options.userDataFolder = QStringLiteral("/tmp/orvanta-test/MapBrowser");
        DesktopMaps::initialize(*client, options);
        // The found position is kept for the whole process; without this reset one test's position
        // would appear in the next test's boot.
        DesktopLocation::resetForTests();
    }
    // The widget is destroyed first because its callbacks write into this fixture and it works
    // with DesktopMaps; release comes after the pending work has run.
    void TearDown() override
    {
        view.reset();
        settle();
        DesktopMaps::release(*client);
    }

    // Place "a" is at index 0 and "b" at index 1, which the splice positions below rely on. The
    // callbacks record into the fixture, so a scene must not outlive it.
    MapScene sceneWith(qint64 revision, PlacePoint center)
    {
        MapScene scene;
        scene.center = center;
        scene.revision = revision;
        scene.places = { saved(QStringLiteral("a"), { 1, 1 }), saved(QStringLiteral("b"), { 2, 2 }) };
        scene.onPlaceSelected = [this](SavedPlace place) { placeTaps.push_back(place); };
        scene.onPointSelected = [this](PlacePoint point) { pointTaps.push_back(point); };
        scene.onPoiSelected = [this](SavedPlace place) { poiTaps.push_back(place); };
        return scene;
    }
    Json documentOf(const MapScene& scene) { return mapSceneDocument(scene, {}); }

    // The map shown in a window, with the page loaded and booted.
    WindowsPlacesMap* showMap(const MapScene& scene, bool load = true)
    {
        // Passing load as false stops before the page loads, so a test can hand over another scene
        // before the boot.
        view = std::make_unique<WindowsPlacesMap>(
            scene, documentOf(scene), [this] { ++mapTaps; },
            [this](MapCameraSnapshot camera) { cameras.push_back(camera); });
        view->resize(400, 300);
        view->show();
        settle();
        // Loads the newest page; the settle() above must have created it.
        if (load)
            loadPage(pages() - 1);
        return view.get();
    }
    size_t pages() const { return web->environments.empty() ? 0 : web->environments[0]->controllers.size(); }
    FakeWebController* page(size_t index) { return web->environments[0]->controllers[index]; }
    // Replaces whatever responder a test had set, and does so before finishLoad() because the boot
    // call follows from the load.
    void loadPage(size_t index)
    {
        FakeWebController* controller = page(index);
        controller->setResponder([this](const QString& body, const Json&) -> QCoro::Task<ScriptResult> {
            // Calls are told apart by their script text. If the widget changes that text, this
            // match and the one in updates() must change with it.
            if (body.contains(QLatin1String("boot(config)")))
                co_return bootSucceeds ? ScriptResult { Json(true), std::nullopt }
                                       : ScriptResult { std::nullopt, QStringLiteral("boom") };
            co_return ScriptResult { Json(true), std::nullopt };
        });
        controller->finishLoad(DesktopMaps::mapUri());
        settle();
    }
    // The update calls the page received after boot: their `move` and whether the scene had a centre.
    std::vector<std::pair<bool, bool>> updates(size_t index)
    {
        // Keeps the order of the calls, so back() is the latest push. A pair of (true, true) is a
        // push that moves the view and carries a centre; (false, false) changes the content only.
        std::vector<std::pair<bool, bool>> result;
        for (const auto& call : page(index)->calls())
            if (call.body.contains(QLatin1String("update(scene,move,held)")))
                result.emplace_back(
                    call.arguments["move"].get<bool>(), call.arguments["scene"].contains("center"));
        return result;
    }

    std::unique_ptr<WindowsPlacesMap> view;
};

} // namespace

TEST_F(MapViewFixture, BootsWithTheSceneAndUserCoordinate)
{
    // A position found earlier in this process reaches every map the page starts.
    auto geolocation = std::make_shared<FakeGeolocation>();
    DesktopLocation::setGeolocation(geolocation);
    geolocation->answer(GeoPosition { 46.9, 7.4 });
    // The point itself is dropped here; what matters is that DesktopLocation keeps it for maps
    // created later.
    runDetached(DesktopLocation::locate().then([](PlacePoint) {}));
    settle();

    WindowsPlacesMap* map = showMap(sceneWith(0, { 5, 5 }));
    ASSERT_EQ(pages(), 1u);
    EXPECT_FALSE(map->loading());
    const auto& calls = page(0)->calls();
    ASSERT_FALSE(calls.empty());
    const Json config = calls[0].arguments["config"];
    EXPECT_TRUE(config["render"].get<bool>());
    EXPECT_EQ(config["language"], "en");
    // The scene has no such coordinate of its own; it can only come from the position located
    // before the map was made.
    EXPECT_EQ(config["scene"]["userCoordinate"], (Json { { "latitude", 46.9 }, { "longitude", 7.4 } }));
    EXPECT_TRUE(page(0)->hasHandler(QStringLiteral("mapEvent")));
}

TEST_F(MapViewFixture, PushesMoveOnlyForANewRevisionOrCentre)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // While the page loads nothing is sent; the boot carries the scene current then.
    WindowsPlacesMap* map = showMap(sceneWith(0, { 5, 5 }), false);
    // The boot must use this centre, so the check below expects latitude 6 and not the 5 the
    // widget was made with.
    map->setScene(sceneWith(0, { 6, 6 }), documentOf(sceneWith(0, { 6, 6 })));
    loadPage(0);
    EXPECT_TRUE(updates(0).empty());
    EXPECT_EQ(page(0)->calls()[0].arguments["config"]["scene"]["center"]["latitude"], 6.0);

    // Same revision and centre as the step before it, with only a place name changed, so the push
    // must not move the view.
    MapScene renamed = sceneWith(1, { 7, 6 });
    renamed.places[0].name = QStringLiteral("renamed");
    // What the page already holds is not sent again; none means no push.
    const std::pair<MapScene, std::optional<std::pair<bool, bool>>> steps[] = {
        { sceneWith(0, { 6, 6 }), std::nullopt },
        { sceneWith(1, { 6, 6 }), std::make_pair(true, true) },
        { sceneWith(1, { 6, 6 }), std::nullopt },
        { sceneWith(1, { 7, 6 }), std::make_pair(true, true) },
        { renamed, std::make_pair(false, false) },
        { renamed, std::nullopt },
        { sceneWith(1, { nan, 6 }), std::make_pair(true, true) },
        { sceneWith(1, { nan, 6 }), std::make_pair(true, true) },
    };
    int step = 0;
    // Each step is compared with the one before, so they cannot be reordered. Raising the revision
    // from 0 to 1 or the latitude from 6 to 7 moves the view once; repeating the scene sends
    // nothing. The NaN centre is sent both times, because NaN never equals the value held.
    for (const auto& [scene, expected] : steps) {
        const size_t before = updates(0).size();
        map->setScene(scene, documentOf(scene));
        settle();
        ++step;
        if (!expected) {
            EXPECT_EQ(updates(0).size(), before) << "step " << step;
            continue;
        }
        ASSERT_EQ(updates(0).size(), before + 1) << "step " << step;
        EXPECT_EQ(updates(0).back(), *expected) << "step " << step;
    }
    const MapCameraSnapshot camera { { 9, 9 }, 1200, 0, 0 };
    // Restoring a camera sends it together with a centre taken from it, here (9, 9).
    runDetached(map->restore(camera));
    settle();
    const Json last = page(0)->calls().back().arguments;
    EXPECT_EQ(last["scene"]["camera"], camera.toNative());
    EXPECT_EQ(last["scene"]["center"], mapPointJson({ 9, 9 }));

    // A push the page refused leaves it on an older scene: the same document goes again.
    page(0)->setResponder([](const QString&, const Json&) -> QCoro::Task<ScriptResult> {
        co_return ScriptResult { std::nullopt, QStringLiteral("busy") };
    });
    map->setScene(sceneWith(2, { 1, 1 }), documentOf(sceneWith(2, { 1, 1 })));
    settle();
    // Puts back a responder that accepts calls. The count is taken after this, so anything sent by
    // the reload is not mistaken for the repeated push.
    loadPage(0);
    const size_t pushed = updates(0).size();
    map->setScene(sceneWith(2, { 1, 1 }), documentOf(sceneWith(2, { 1, 1 })));
    settle();
    EXPECT_EQ(updates(0).size(), pushed + 1);
}

TEST_F(MapViewFixture, OnlyWhatTheMapDrawsGoesToThePageAndOnePlaceGoesAlone)
{
    MapScene scene = sceneWith(0, { 5, 5 });
    scene.places.clear();
    // The last place lies at (9.99, 19.98), so all points are valid coordinates.
    for (int i = 0; i < 1000; ++i)
        scene.places.append(saved(QString::number(i), { i * 0.01, i * 0.02 }));
    WindowsPlacesMap* map = showMap(scene);
    const size_t booted = updates(0).size();

    // The same list handed over again, and a change the map does not draw, cost the page nothing.
    map->setScene(scene, documentOf(scene));
    // The page's places carry no city, so this edit makes the scene differ while the drawn
    // document stays the same.
    scene.places[500].city = QStringLiteral("Elsewhere");
    map->setScene(scene, documentOf(scene));
    settle();
    EXPECT_EQ(updates(0).size(), booted);

    scene.places[500].visitStatus = QStringLiteral("visited");
    map->setScene(scene, documentOf(scene));
    settle();
    ASSERT_EQ(updates(0).size(), booted + 1);
    // One changed place among 1000 goes as a single splice: at index 500 remove one and insert
    // one. The places list itself is not in the scene that is sent.
    const Json& sent = page(0)->calls().back().arguments;
    EXPECT_FALSE(sent["scene"].contains("places"));
    EXPECT_EQ(sent["held"]["changes"],
        (Json::array({ Json { { "at", 500 }, { "remove", 1 },
            { "insert", Json::array({ mapPlaceJson(scene.places[500]) }) } } })));
}

// A screen that says how its places came from the ones the map holds is taken at its word: the page
// gets those splices, and the same revision again sends nothing. A scene whose edit starts from
// another list is compared as any other.
TEST_F(MapViewFixture, AScreensEditGoesToThePageAsItsSplices)
{
    MapScene scene = sceneWith(0, { 5, 5 });
    scene.placesRevision = 7;
    WindowsPlacesMap* map = showMap(scene);
    const size_t booted = updates(0).size();
    // Looks up the latest call each time it is used, so it must follow a push that was really
    // sent.
    auto lastChanges = [&] { return page(0)->calls().back().arguments["held"]["changes"]; };

    // A new status of "b" and a place "c" before it, as the screen's edit says.
    MapScene next = scene;
    next.places[1].visitStatus = QStringLiteral("visited");
    // Inserting "c" at 1 pushes "b" to index 2, which is why the edit below takes "b" from
    // places[2] and "c" from places[1].
    next.places.insert(1, saved(QStringLiteral("c"), { 3, 3 }));
    next.placesRevision = 8;
    // The edit starts from revision 7, the one the map holds, and its splices apply in turn: [a,
    // b] becomes [a, new b] by replacing index 1, then [a, c, new b] by inserting at 1 without
    // removing.
    next.placesEdit = std::make_shared<const MapPlacesEdit>(
        MapPlacesEdit { 7, { { 1, 1, { next.places[2] } }, { 1, 0, { next.places[1] } } } });
    map->setScene(next, documentOf(next));
    settle();
    ASSERT_EQ(updates(0).size(), booted + 1);
    EXPECT_EQ(lastChanges(),
        (Json::array({ Json { { "at", 1 }, { "remove", 1 },
                           { "insert", Json::array({ mapPlaceJson(next.places[2]) }) } },
            Json { { "at", 1 }, { "remove", 0 },
                { "insert", Json::array({ mapPlaceJson(next.places[1]) }) } } })));

    // The same revision in a list of its own, and an edit that changes nothing drawn: nothing goes.
    MapScene same = next;
    // Built from iterators so that the list has its own storage; a plain copy would share it with
    // next.places through Qt's implicit sharing.
    same.places = QList<SavedPlace>(next.places.cbegin(), next.places.cend());
    same.placesEdit.reset();
    map->setScene(same, documentOf(same));
    MapScene notes = next;
    notes.places[0].notes = QStringLiteral("quiet");
    notes.placesRevision = 9;
    // A correct edit from 8 to 9 whose only change, the notes, is not drawn. Nothing is sent, but
    // the map now holds revision 9.
    notes.placesEdit
        = std::make_shared<const MapPlacesEdit>(MapPlacesEdit { 8, { { 0, 1, { notes.places[0] } } } });
    map->setScene(notes, documentOf(notes));
    settle();
    EXPECT_EQ(updates(0).size(), booted + 1);

    // An edit from a revision the map does not hold: the lists are compared.
    MapScene other = notes;
    other.places[2].name = QStringLiteral("renamed");
    other.placesRevision = 11;
    // The map holds 9, not 10, and the edit lists no splices. Trusting it would lose the new name;
    // comparing the lists finds the change at index 2.
    other.placesEdit = std::make_shared<const MapPlacesEdit>(MapPlacesEdit { 10, {} });
    map->setScene(other, documentOf(other));
    settle();
    ASSERT_EQ(updates(0).size(), booted + 2);
    EXPECT_EQ(lastChanges(),
        (Json::array({ Json {
            { "at", 2 }, { "remove", 1 }, { "insert", Json::array({ mapPlaceJson(other.places[2]) }) } } })));
}

TEST_F(MapViewFixture, ASceneHandedOverWhileThePageBootsFollowsTheBoot)
{
    WindowsPlacesMap* map = showMap(sceneWith(0, { 5, 5 }), false);
    FakeWebController* controller = page(0);
    // Holds the boot answer back until the test completes it, which keeps the page in the middle
    // of its boot.
    Completion<void> booted;
    controller->setResponder([booted](const QString& body, const Json&) -> QCoro::Task<ScriptResult> {
        if (body.contains(QLatin1String("boot(config)"))) {
            // The local copy shares its state with booted, so setValue() below ends this wait.
            Completion<void> gate = booted;
            co_await gate;
        }
        co_return ScriptResult { Json(true), std::nullopt };
    });
    controller->finishLoad(DesktopMaps::mapUri());
    settle();
    MapScene renamed = sceneWith(0, { 5, 5 });
    renamed.places[1].name = QStringLiteral("renamed");
    // Centre and revision are unchanged, so the only thing left to send after the boot is the new
    // name of place 1.
    map->setScene(renamed, documentOf(renamed));
    settle();
    EXPECT_TRUE(updates(0).empty());
    booted.setValue();
    settle();
    ASSERT_EQ(updates(0).size(), 1u);
    // As its differences from the boot's places.
    const Json& held = controller->calls().back().arguments["held"];
    // The boot's places count as list 0, and the first differences build on that number.
    EXPECT_EQ(held["base"], 0);
    EXPECT_EQ(held["changes"],
        (Json::array({ Json { { "at", 1 }, { "remove", 1 },
            { "insert", Json::array({ documentOf(renamed)["places"][1] }) } } })));
    EXPECT_FALSE(controller->calls().back().arguments["scene"].contains("places"));
}

TEST_F(MapViewFixture, APageGetsTheDifferencesFromTheListItHoldsAndAllWhenItHoldsAnother)
{
    WindowsPlacesMap* map = showMap(sceneWith(0, { 5, 5 }));
    FakeWebController* controller = page(0);
    // The page's answer to an update: true means it applied the differences, false means its list
    // is not the one they start from.
    bool pageTakes = true;
    controller->setResponder([&pageTakes](const QString&, const Json&) -> QCoro::Task<ScriptResult> {
        co_return ScriptResult { Json(pageTakes), std::nullopt };
    });
    // Returns the arguments of every call one scene caused, in order, so a refused push and its
    // repeat both show up.
    auto push = [&](const MapScene& scene) {
        const size_t before = controller->calls().size();
        map->setScene(scene, documentOf(scene));
        settle();
        std::vector<Json> sent;
        for (size_t i = before; i < controller->calls().size(); ++i)
            sent.push_back(controller->calls()[i].arguments);
        return sent;
    };
    MapScene scene = sceneWith(0, { 5, 5 });
    scene.places[0].name = QStringLiteral("first");
    std::vector<Json> sent = push(scene);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["held"]["changes"].size(), 1u);
    const Json firstRevision = sent[0]["held"]["revision"];

    // A move alone carries no places at all.
    scene.center = PlacePoint { 8, 8 };
    sent = push(scene);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0]["move"].get<bool>());
    // Each push names the list it builds on, here the revision sent with the previous one. The
    // empty changes array means "same places"; a missing one means the scene carries the whole
    // list.
    EXPECT_EQ(sent[0]["held"]["base"], firstRevision);
    EXPECT_EQ(sent[0]["held"]["changes"], Json::array());

    // A page that holds another list refuses the differences: the whole scene follows at once.
    pageTakes = false;
    scene.places.append(saved(QStringLiteral("c"), { 3, 3 }));
    sent = push(scene);
    // First the differences, which are refused, then the full list. The move flag must be the same
    // in both, or the repeat would lose or add a movement of the view.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(sent[0]["held"].contains("changes"));
    EXPECT_FALSE(sent[1]["held"].contains("changes"));
    EXPECT_EQ(sent[1]["scene"]["places"], documentOf(scene)["places"]);
    EXPECT_TRUE(sent[1]["move"].get<bool>() == sent[0]["move"].get<bool>());

    // A push that failed leaves the page's list unknown: the next one sends all of it.
    controller->setResponder([](const QString&, const Json&) -> QCoro::Task<ScriptResult> {
        co_return ScriptResult { std::nullopt, QStringLiteral("busy") };
    });
    scene.places[1].name = QStringLiteral("second");
    push(scene);
    pageTakes = true;
    controller->setResponder([](const QString&, const Json&) -> QCoro::Task<ScriptResult> {
        co_return ScriptResult { Json(true), std::nullopt };
    });
    // The edit to place 1 failed and the edit to place 2 is new. Neither can be sent as a
    // difference from a known list, so all three places go.
    scene.places[2].name = QStringLiteral("third");
    sent = push(scene);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0]["held"].contains("changes"));
    EXPECT_EQ(sent[0]["scene"]["places"].size(), 3u);
}

TEST_F(MapViewFixture, EventsReachTheSceneCallbacks)
{
    WindowsPlacesMap* map = showMap(sceneWith(0, { 5, 5 }));
    // Through the page's own handler, as the page sends them.
    runDetached(page(0)
                    ->callHandler(QStringLiteral("mapEvent"),
                        Json::array({ Json { { "type", "placeSelected" }, { "id", "b" } } }))
                    .then([](std::optional<Json>) {}));
    settle();
    ASSERT_EQ(placeTaps.size(), 1u);
    // The event carries only an id; the place handed to the callback is looked up in the scene.
    EXPECT_EQ(placeTaps[0].id, QStringLiteral("b"));

    struct Case {
        const char* event;
        int places, points, pois, taps, cameras;
    };
    // Malformed events are dropped without reaching a callback: an id no place has, an id that is
    // a number, a quoted latitude, a city that is not text, a distance of 0, or a value that is
    // not an object.
    const Case cases[] = {
        { R"({"type":"placeSelected","id":"zz"})", 0, 0, 0, 0, 0 },
        { R"({"type":"placeSelected","id":5})", 0, 0, 0, 0, 0 },
        { R"({"type":"pointSelected","latitude":3,"longitude":4})", 0, 1, 0, 0, 0 },
        { R"({"type":"pointSelected","latitude":"3","longitude":4})", 0, 0, 0, 0, 0 },
        { R"({"type":"poiSelected","latitude":3,"longitude":4,"name":"Cafe"})", 0, 0, 1, 0, 0 },
        { R"({"type":"poiSelected","latitude":3,"longitude":4,"name":"Cafe","city":true})", 0, 0, 0, 0, 0 },
        { R"({"type":"mapTapped"})", 0, 0, 0, 1, 0 },
        { R"({"type":"cameraChanged","latitude":1,"longitude":2,"distance":9,"heading":0,"pitch":0})", 0, 0,
            0, 0, 1 },
        { R"({"type":"cameraChanged","latitude":1,"longitude":2,"distance":0,"heading":0,"pitch":0})", 0, 0,
            0, 0, 0 },
        { R"({"type":7})", 0, 0, 0, 0, 0 },
        { R"("poiSelected")", 0, 0, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        // Cleared before each event, so the expected numbers are per event and not running totals.
        placeTaps.clear(), pointTaps.clear(), poiTaps.clear(), mapTaps = 0, cameras.clear();
        map->handleEvent(Json::parse(c.event));
        EXPECT_EQ(int(placeTaps.size()), c.places) << c.event;
        EXPECT_EQ(int(pointTaps.size()), c.points) << c.event;
        EXPECT_EQ(int(poiTaps.size()), c.pois) << c.event;
        EXPECT_EQ(mapTaps, c.taps) << c.event;
        EXPECT_EQ(int(cameras.size()), c.cameras) << c.event;
    }
    map->handleEvent(Json { { "type", "poiLoading" }, { "loading", true } });
    EXPECT_TRUE(map->poiLoading());
    // A value that is not a bool counts as false; the flag was true just before, so it is reset
    // and not merely left alone.
    map->handleEvent(Json { { "type", "poiLoading" }, { "loading", "yes" } });
    EXPECT_FALSE(map->poiLoading());
}

TEST_F(MapViewFixture, CoveredMapPassesOnlyCameraChanges)
{
    Navigator navigator;
    navigator.resize(400, 300);
    const MapScene scene = sceneWith(0, { 5, 5 });
    // Not kept in the fixture's view member, because this widget is placed in a route of the
    // navigator.
    auto* map = new WindowsPlacesMap(
        scene, documentOf(scene), [this] { ++mapTaps; },
        [this](MapCameraSnapshot camera) { cameras.push_back(camera); });
    navigator.pushRoute(new Route(map));
    navigator.show();
    settle();
    loadPage(0);
    // A modal route on top covers the map while its page stays loaded and can still send events.
    navigator.pushRoute(new Route(new QWidget, Route::Kind::modal));
    settle();
    map->handleEvent(Json { { "type", "mapTapped" } });
    map->handleEvent(Json::parse(
        R"({"type":"cameraChanged","latitude":1,"longitude":2,"distance":9,"heading":0,"pitch":0})"));
    EXPECT_EQ(mapTaps, 0);
    EXPECT_EQ(cameras.size(), 1u);
}

TEST_F(MapViewFixture, TheScreensDarkThemeRedrawsTheMapWithoutMovingIt)
{
    QWidget window;
    auto* map = new PlacesMap(sceneWith(0, { 5, 5 }), false, &window);
    map->resize(400, 300);
    window.show();
    settle();
    ASSERT_EQ(pages(), 1u);
    loadPage(0);
    EXPECT_EQ(page(0)->calls()[0].arguments["config"]["scene"]["dark"], false);
    const auto lastScene = [this] { return page(0)->calls().back().arguments["scene"]; };

    // Set on the window, above the map, so the change reaches the map through its parent. The pair
    // (false, false) below shows that the redraw leaves the view in place.
    Theme::apply(&window, orvantaTheme({ AppLayout::dark, AppTypeface::system }));
    settle();
    ASSERT_EQ(updates(0).size(), 1u);
    EXPECT_EQ(updates(0).back(), std::make_pair(false, false));
    EXPECT_EQ(lastScene()["dark"], true);

    // The failure panel takes the new theme too: its text stays readable on its own background.
    auto* panel = map->findChild<QWidget*>(QStringLiteral("map-failure-panel"));
    // The panel exists even though nothing has failed, so its colours can be checked while it is
    // unused.
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->palette().color(QPalette::Window), Theme::of(map).colors.surfaceContainerLow);
    EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("map-failure-message"))
                  ->palette()
                  .color(QPalette::WindowText),
        Theme::of(map).colors.onSurface);

    // Another dark theme changes nothing the page draws; a light one turns it back.
    Theme::apply(&window, orvantaTheme({ AppLayout::dark, AppTypeface::inter }));
    settle();
    EXPECT_EQ(updates(0).size(), 1u);
    Theme::apply(&window, orvantaTheme({ AppLayout::sage, AppTypeface::system }));
    settle();
    // The dark theme with another typeface left the count at 1, so this second push belongs to the
    // light theme alone.
    ASSERT_EQ(updates(0).size(), 2u);
    EXPECT_EQ(lastScene()["dark"], false);
}

TEST_F(MapViewFixture, FailureShowsThePanelAndRetryMakesANewBrowser)
{
    // Makes the boot script answer with an error although the page itself loads.
    bootSucceeds = false;
    WindowsPlacesMap* map = showMap(sceneWith(0, { 5, 5 }));
    EXPECT_TRUE(map->failed());
    EXPECT_FALSE(map->loading());
    auto* retryButton = map->findChild<QPushButton*>(QStringLiteral("map-retry"));
    ASSERT_NE(retryButton, nullptr);
    EXPECT_TRUE(retryButton->isVisibleTo(map));
    // The folder must exist, since saving an image does not create it. The picture is written for
    // viewing and is not compared with anything.
    QDir().mkpath(QStringLiteral(ORVANTA_RENDER_DIR));
    map->grab().save(QStringLiteral(ORVANTA_RENDER_DIR "/map_failure_panel.png"));

    // Must be set before the new page boots, or the retry would fail in the same way.
    bootSucceeds = true;
    FakeWebController* old = page(0);
    retryButton->click();
    settle();
    EXPECT_TRUE(map->loading());
    EXPECT_FALSE(map->failed());
    // Retry adds a second controller to the same environment and does not reuse the first, so the
    // new page has index 1.
    ASSERT_EQ(pages(), 2u);
    Q_UNUSED(old)
    loadPage(1);
    EXPECT_FALSE(map->loading());
    EXPECT_FALSE(map->failed());

    // A load failure of another address is not the map's.
    page(1)->failLoad(QUrl(QStringLiteral("https://elsewhere.example/")), QStringLiteral("x"));
    EXPECT_FALSE(map->failed());
    // The map has booted by now, so a failed load of its own address still counts after a
    // successful start.
    page(1)->failLoad(DesktopMaps::mapUri(), QStringLiteral("x"));
    EXPECT_TRUE(map->failed());
}

TEST_F(MapViewFixture, OnlyItsOwnPageNavigatesAndProviderLinksOpenOutside)
{
    FakeUrlLauncher launcher;
    WindowsPlacesMap* map = showMap(sceneWith(0, { 5, 5 }));
    Scope<UrlLauncher>::install(map, &launcher);
    FakeWebController* controller = page(0);
    const QUrl legal(QStringLiteral("https://maps.example/legal"));
    EXPECT_EQ(controller->navigate({ DesktopMaps::mapUri(), true, false }), NavigationDecision::allow);
    // The link is cancelled inside the map but opened through the launcher.
    EXPECT_EQ(controller->navigate({ legal, true, true }), NavigationDecision::cancel);
    EXPECT_EQ(controller->navigate({ QUrl(QStringLiteral("https://evil.test/")), true, true }),
        NavigationDecision::cancel);
    EXPECT_EQ(controller->navigate({ QUrl(QStringLiteral("http://maps.example/legal")), true, true }),
        NavigationDecision::cancel);
    // A script navigation without a click opens nothing.
    EXPECT_EQ(controller->navigate({ QUrl(QStringLiteral("https://maps.example/auto")), true, false }),
        NavigationDecision::cancel);
    // The second value tells whether the user asked for the window; the popup below has false and
    // must not open.
    controller->requestNewWindow({ QUrl(QStringLiteral("https://help.maps.example/")), true });
    controller->requestNewWindow({ QUrl(QStringLiteral("https://help.maps.example/popup")), false });
    settle();
    // Exactly the two links that were clicked and belong to the provider's domain, in the order of
    // the clicks.
    EXPECT_EQ(launcher.opened(), (QList<QUrl> { legal, QUrl(QStringLiteral("https://help.maps.example/")) }));
    EXPECT_FALSE(map->failed());
}
