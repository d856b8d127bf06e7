/*
 * Runs the position-finding map and the full-screen map page against fakes, so no real location is
 * needed. In the first half, a scripted geolocation answer reaches the widget through the event
 * loop, and the scene the widget passes to its inner map is read back from a recording. In the
 * second half, a page is pushed on a navigator, its scene callbacks are called as the map would
 * call them, and the camera handed back on closing is collected. Location and lifecycle are
 * process-wide state, so fixtures reset what they touch, and results are read after the events
 * have settled.
 */
#include "core/app_lifecycle.h"
#include "map/full_map.h"
#include "platform/geolocation.h"
#include "support/recording_map.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"
#include "ui/shared/current_position_map.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::RecordingMap;
using orvanta::test::settleEvents;

namespace {

GeoPosition at(double latitude, double longitude)
{
    GeoPosition position;
    position.latitude = latitude;
    position.longitude = longitude;
    return position;
}

struct PositionFixture : ::testing::Test {
    void SetUp() override
    {
        // Both singletons outlive a single test, so a fake or lifecycle state left by an earlier
        // one would otherwise decide this one.
        DesktopLocation::resetForTests();
        DesktopLocation::setGeolocation(geolocation);
        AppLifecycle::instance().resetForTesting();
        host.resize(500, 400);
        messenger = new SnackbarMessenger(&host);
    }
    void TearDown() override
    {
        // The map goes first, while the location and lifecycle it works with are still in place. A
        // test may have deleted it already; the QPointer is then null and the delete does nothing.
        delete map;
        settleEvents();
        DesktopLocation::resetForTests();
        AppLifecycle::instance().resetForTesting();
    }
    CurrentPositionMap* open(MapScene scene)
    {
        map = new CurrentPositionMap(
            std::move(scene),
            [this](const MapScene& given) {
                // The builder keeps a pointer to the latest inner map, so a test can read the
                // scene it was given. The next open overwrites it.
                inner = new RecordingMap(given);
                return inner;
            },
            &host);
        map->resize(400, 300);
        host.show();
        return map;
    }

    std::shared_ptr<FakeGeolocation> geolocation = std::make_shared<FakeGeolocation>();
    QWidget host;
    SnackbarMessenger* messenger = nullptr;
    QPointer<CurrentPositionMap> map;
    RecordingMap* inner = nullptr;
};

MapScene locating()
{
    MapScene scene;
    scene.locateOnOpen = true;
    return scene;
}

} // namespace

TEST_F(PositionFixture, CentresOnThePositionOnceOpened)
{
    // The answer is set before opening, because opening is what starts the request.
    geolocation->answer(at(47, 8));
    open(locating());
    EXPECT_EQ(inner->scene().camera(), kWorldView) << "the given scene until the position is known";
    settleEvents();
    EXPECT_EQ(inner->scene().camera(), (MapCameraSnapshot { { 47, 8 }, 600, 0, 0 }));
    // The revision is raised along with the camera. The browser tests show why: a new revision
    // moves a map that is already open, while a changed place alone does not.
    EXPECT_EQ(inner->scene().revision, 1);
    EXPECT_TRUE(inner->scene().showUserLocation);
    EXPECT_FALSE(messenger->isShowing());
}

TEST_F(PositionFixture, APressOnTheMapKeepsTheGivenScene)
{
    // Holding the answer leaves the request pending, so the press falls between the question and
    // its answer.
    geolocation->setHold(true);
    geolocation->answer(at(47, 8));
    open(locating());
    settleEvents();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
        Qt::NoModifier);
    // The press goes to the inner map, not to the widget around it, since that is where a user's
    // press lands.
    QApplication::sendEvent(inner, &press);
    EXPECT_TRUE(map->touched());
    geolocation->release();
    settleEvents();
    EXPECT_EQ(inner->scene().camera(), kWorldView);
    // Coming back to the foreground does not look again after a touch.
    AppLifecycle::instance().report(LifecycleState::paused);
    AppLifecycle::instance().report(LifecycleState::resumed);
    settleEvents();
    // The one request is the one made on opening; neither the late answer nor the resume adds a
    // second.
    EXPECT_EQ(geolocation->requests(), 1);
}

TEST_F(PositionFixture, FailuresShowASnackBarOnlyInTheForeground)
{
    struct Case {
        const char* name;
        LocationError::Kind kind;
        bool background;
        const char* text; // empty: no snack bar
    };
    const Case cases[] = {
        { "denied", LocationError::Kind::denied, false, "Allow location access" },
        { "unavailable", LocationError::Kind::unavailable, false, "Location unavailable" },
        { "in the background", LocationError::Kind::denied, true, "" },
    };
    for (const Case& c : cases) {
        AppLifecycle::instance().resetForTesting();
        geolocation = std::make_shared<FakeGeolocation>();
        DesktopLocation::setGeolocation(geolocation);
        // The failure is held back so that the app can go to the background after asking and
        // before the answer.
        geolocation->setHold(true);
        geolocation->answer(LocationError(c.kind, QStringLiteral("x")));
        open(locating());
        settleEvents();
        if (c.background)
            AppLifecycle::instance().report(LifecycleState::hidden);
        geolocation->release();
        settleEvents();
        EXPECT_EQ(messenger->isShowing(), QString::fromUtf8(c.text).size() > 0) << c.name;
        if (messenger->isShowing())
            EXPECT_TRUE(messenger->currentText().startsWith(QString::fromUtf8(c.text))) << c.name;
        // The messenger is shared by all rows, so a snack bar left showing would be counted for
        // the next one.
        messenger->clear();
        delete map;
    }
}

namespace {

struct FullMapFixture : ::testing::Test {
    void SetUp() override
    {
        DesktopLocation::resetForTests();
        navigator.resize(500, 400);
        // A plain page lies underneath, so depth 1 means the map is closed and depth 2 means it is
        // open.
        navigator.pushRoute(new Route(new QWidget));
        navigator.show();
        settleEvents();
    }
    void TearDown() override
    {
        // The closing callback writes into this fixture, so an open page has to finish before the
        // members are destroyed.
        navigator.closeAll();
        settleEvents();
    }
    // Opens the full-screen map and records what it hands back.
    void open(MapScene scene, MapBuilder builder = {})
    {
        // The task ends only when the page closes, so it runs detached and the test goes on while
        // the map is open.
        runDetached(openFullMap(&navigator, std::move(scene), std::move(builder),
            [this](MapCameraSnapshot camera) { closedCameras.push_back(camera); }));
        settleEvents();
    }
    // Null when no page is open, and also when a caller's builder supplied another kind of map.
    PlacesMap* shownMap() { return navigator.findChild<PlacesMap*>(); }
    void closeWithButton()
    {
        auto* button = navigator.findChild<QAbstractButton*>(QStringLiteral("close-full-map"));
        ASSERT_NE(button, nullptr);
        button->click();
        settleEvents();
    }

    Navigator navigator;
    std::vector<MapCameraSnapshot> closedCameras;
};

} // namespace

TEST_F(FullMapFixture, HandsBackTheLastCameraOnlyWhenThereIsOne)
{
    // A scene that looks at the world opens there, and closing at once hands that back.
    open(MapScene {});
    ASSERT_NE(shownMap(), nullptr);
    EXPECT_TRUE(shownMap()->expanded());
    EXPECT_EQ(navigator.depth(), 2);
    QDir().mkpath(QStringLiteral(ORVANTA_RENDER_DIR));
    navigator.grab().save(QStringLiteral(ORVANTA_RENDER_DIR "/full_map.png"));
    closeWithButton();
    EXPECT_EQ(navigator.depth(), 1);
    EXPECT_EQ(closedCameras, std::vector<MapCameraSnapshot> { kWorldView });

    // A moved map hands back where it ended.
    closedCameras.clear();
    open(MapScene {});
    const MapCameraSnapshot moved { { 46, 7 }, 5000, 10, 20 };
    shownMap()->scene().onCameraChanged(moved);
    // Popping the route instead of pressing the button shows that the camera comes back by either
    // way out.
    navigator.pop();
    settleEvents();
    EXPECT_EQ(closedCameras, std::vector<MapCameraSnapshot> { moved });

    // A selection without a camera, closed unmoved, hands back nothing.
    closedCameras.clear();
    MapScene selected;
    selected.selectedPoint = PlacePoint { 1, 1 };
    open(selected);
    closeWithButton();
    EXPECT_TRUE(closedCameras.empty());
}

TEST_F(FullMapFixture, SelectionsClosePageFirstButPointsKeepIt)
{
    SavedPlace place;
    place.id = QStringLiteral("p1");
    // Zero is a depth the navigator does not have here, so it stands for "not called yet".
    int depthWhenCalled = 0;
    std::vector<PlacePoint> points;
    MapScene scene;
    scene.places = { place };
    scene.onPlaceSelected = [&](SavedPlace) { depthWhenCalled = navigator.depth(); };
    scene.onPointSelected = [&](PlacePoint point) { points.push_back(point); };
    open(scene);
    shownMap()->scene().onPointSelected({ 2, 3 });
    settleEvents();
    EXPECT_EQ(navigator.depth(), 2) << "a point keeps the page";
    EXPECT_EQ(points.size(), 1u);

    shownMap()->scene().onPlaceSelected(place);
    EXPECT_EQ(depthWhenCalled, 0) << "the callback waits for a later turn";
    settleEvents();
    // Depth 1 at the time of the call proves the order: the page is popped first, then the caller
    // hears of the place.
    EXPECT_EQ(depthWhenCalled, 1);

    // A caller's builder wins, and its selections do not close the page.
    RecordingMap* own = nullptr;
    open(scene, [&](const MapScene& given) { return own = new RecordingMap(given); });
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(shownMap(), nullptr);
    own->scene().onPlaceSelected(place);
    settleEvents();
    EXPECT_EQ(navigator.depth(), 2);
}
