/*
 * Drives DesktopLocation with scripted answers from a fake geolocation source, then checks the two
 * functions that decide whether a map scene follows the current position and how it is rewritten
 * once that is known. The locator is reached through static calls and its state outlasts a single
 * lookup, so the fixture resets it around each test. Answers are queued before a lookup starts,
 * and holding them back lets lookups overlap.
 */
#include "platform/geolocation.h"
#include "services/desktop_location.h"
#include "ui/shared/current_position_map.h"

#include <QCoroTask>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

class DesktopLocationTest : public ::testing::Test {
protected:
    // The reset comes first, so that nothing it clears can take the newly installed fake with it.
    void SetUp() override
    {
        DesktopLocation::resetForTests();
        DesktopLocation::setGeolocation(fake);
    }
    void TearDown() override { DesktopLocation::resetForTests(); }

    // Starts a lookup and records how it ended: the point, or the error's code.
    struct Outcome {
        // Set once the lookup has ended with a point or a DeviceLocationError. Until then an empty
        // code says nothing about success.
        bool done = false;
        std::optional<PlacePoint> point;
        QString code;
    };
    // May return while the lookup is still waiting, so callers check done before trusting the
    // rest.
    std::shared_ptr<Outcome> start()
    {
        auto outcome = std::make_shared<Outcome>();
        // The outcome is passed as a parameter, not captured. The lambda is a temporary that is
        // gone after this statement, while parameters are copied into the coroutine's frame and
        // survive a suspension.
        runDetached([](std::shared_ptr<Outcome> out) -> QCoro::Task<void> {
            try {
                out->point = co_await DesktopLocation::locate();
            } catch (const DeviceLocationError& error) {
                out->code = error.code();
            }
            out->done = true;
        }(outcome));
        return outcome;
    }

    std::shared_ptr<FakeGeolocation> fake = std::make_shared<FakeGeolocation>();
};

GeoPosition at(double latitude, double longitude)
{
    GeoPosition position;
    position.latitude = latitude;
    position.longitude = longitude;
    return position;
}

} // namespace

TEST_F(DesktopLocationTest, OutcomesBecomeAPointOrACode)
{
    struct Case {
        const char* name;
        FakeGeolocation::Answer answer;
        QString code;
    };
    // Latitude ends at 90 degrees, so 91 arrives as a successful answer that must still be turned
    // into an error code.
    const Case cases[] = {
        { "position", at(46.9, 7.4), QString() },
        { "denied", LocationError(LocationError::Kind::denied, QStringLiteral("no")), kLocationDenied },
        { "timeout", LocationError(LocationError::Kind::timeout, QStringLiteral("late")),
            kLocationUnavailable },
        { "latitude 91", at(91, 7.4), kLocationUnavailable },
    };
    for (const Case& c : cases) {
        // Each lookup uses up the one answer queued for it. Nothing is held, so it has ended by
        // the time start returns.
        fake->answer(c.answer);
        const auto outcome = start();
        ASSERT_TRUE(outcome->done) << c.name;
        EXPECT_EQ(outcome->code, c.code) << c.name;
        // Exactly one of the two is filled: a point with an empty code, or a code without a point.
        EXPECT_EQ(outcome->point.has_value(), c.code.isEmpty()) << c.name;
    }
    EXPECT_EQ(fake->lastRequest().timeLimitMs, 15000);
    EXPECT_EQ(fake->lastRequest().distanceFilter, 0);
    EXPECT_TRUE(fake->lastRequest().highAccuracy);
    EXPECT_EQ(DesktopLocation::lastPosition(), (PlacePoint { 46.9, 7.4 }))
        << "an invalid fix keeps the last position";
}

TEST_F(DesktopLocationTest, NewerLookupOrCancelWins)
{
    // Lookups now stay open until release, which lets two of them be under way at once.
    fake->setHold(true);
    fake->answer(at(1, 1));
    fake->answer(at(2, 2));
    const auto older = start();
    const auto newer = start();
    fake->release();
    ASSERT_TRUE(older->done && newer->done);
    // The older lookup received a valid answer, yet starting another had already replaced it, so
    // it reports a cancellation and its point is dropped.
    EXPECT_EQ(older->code, kLocationCancelled);
    EXPECT_EQ(newer->point, (PlacePoint { 2, 2 }));

    fake->answer(at(3, 3));
    const auto cancelled = start();
    DesktopLocation::cancel();
    fake->release();
    ASSERT_TRUE(cancelled->done);
    EXPECT_EQ(cancelled->code, kLocationCancelled);
    // The answer 3, 3 came after the cancel, so the remembered position is still the 2, 2 of the
    // last lookup that counted.
    EXPECT_EQ(DesktopLocation::lastPosition(), (PlacePoint { 2, 2 }));

    fake->answer(LocationError(LocationError::Kind::unavailable, QStringLiteral("off")));
    const auto failedLate = start();
    DesktopLocation::cancel();
    fake->release();
    EXPECT_EQ(failedLate->code, kLocationCancelled) << "a superseded failure is a cancellation";
}

TEST(CurrentPositionMap, UnboundScenes)
{
    SavedPlace stop;
    stop.point = { 1, 1 };
    struct Case {
        const char* name;
        bool locateOnOpen, tour, withStops, selected;
        bool unbound;
    };
    // A scene is unbound when it asks to locate on opening, has no selected point and is not a
    // tour with stops. Stops alone do not bind it, as the first case shows, and neither does a
    // tour without them.
    const Case cases[] = {
        { "plain", true, false, true, false, true },
        { "not asked", false, false, false, false, false },
        { "selected point", true, false, false, true, false },
        { "tour with stops", true, true, true, false, false },
        { "tour without stops", true, true, false, false, true },
    };
    for (const Case& c : cases) {
        MapScene scene;
        scene.locateOnOpen = c.locateOnOpen;
        scene.tour = c.tour;
        if (c.withStops)
            scene.places = { stop };
        if (c.selected)
            scene.selectedPoint = PlacePoint { 1, 1 };
        EXPECT_EQ(currentPositionUnbound(scene), c.unbound) << c.name;
    }
}

TEST(CurrentPositionMap, LocatedSceneKeepsACloserCamera)
{
    const PlacePoint here { 47, 8 };
    MapScene world;
    // Both values are set so that a change shows: the revision has to rise from 4 to 5 and the
    // inline preference has to be cleared.
    world.revision = 4;
    world.preferInlinePlaceSelection = true;
    const MapScene fromWorld = locatedMapScene(world, here, 1);
    EXPECT_EQ(fromWorld.camera(), (MapCameraSnapshot { here, 600, 0, 0 }));
    EXPECT_EQ(fromWorld.revision, 5);
    EXPECT_TRUE(fromWorld.showUserLocation);
    EXPECT_FALSE(fromWorld.preferInlinePlaceSelection);
    EXPECT_EQ(fromWorld.centerPoint(), here);

    MapScene close;
    // The 2500 is kept rather than replaced by 600, and so are 45 and 20; the point alone moves
    // from 1, 1 to 47, 8.
    close.explicitCamera = MapCameraSnapshot { { 1, 1 }, 2500, 45, 20 };
    EXPECT_EQ(locatedMapScene(close, here, 2).camera(), (MapCameraSnapshot { here, 2500, 45, 20 }));

    MapScene noCamera;
    // A centre without an explicit camera counts for nothing here: the result is the same as for
    // the untouched scene.
    noCamera.center = PlacePoint { 5, 5 };
    EXPECT_EQ(locatedMapScene(noCamera, here, 1).camera(), (MapCameraSnapshot { here, 600, 0, 0 }));
}
