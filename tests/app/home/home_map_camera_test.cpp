// The home map's camera without the home: where each kind of move looks from, and when its memory
// may be written.
#include "core/clock.h"
#include "home/home_map_camera.h"
#include "platform/preferences.h"
#include "support/task_capture.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// The camera asks for the owner and the write permission through callbacks, so a test can change
// either field while a camera lives. Those callbacks hold the fixture's address, and the camera
// must not outlive it.
struct HomeMapCameraTest : ::testing::Test {
    MemoryPreferences preferences;
    FakeClock clock;
    // An empty value means that nobody is signed in.
    std::optional<QString> owner = QStringLiteral("A");
    bool canWrite = true;

    std::unique_ptr<HomeMapCamera> make()
    {
        HomeMapCamera::Options options;
        options.preferences = &preferences;
        options.clock = &clock;
        options.owner = [this] { return owner; };
        options.canWrite = [this] { return canWrite; };
        auto camera = std::make_unique<HomeMapCamera>(std::move(options));
        camera->start();
        return camera;
    }
    void settle()
    {
        // Several rounds, because handling one event may post the next.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

TEST_F(HomeMapCameraTest, EachMoveLooksFromItsOwnDistanceAndMovesTheMap)
{
    const PlacePoint paris { 48.85, 2.35 };
    struct Case {
        const char* name;
        std::optional<MapCameraSnapshot> before;
        std::function<void(HomeMapCamera&)> move;
        double distance;
        double heading;
    };
    // The second number is the distance and the third the heading. Keeping the zoom therefore
    // gives 900 and 30, while a saved place seen from 900000 is brought in to 20000 with the
    // heading still 30.
    const MapCameraSnapshot street { { 1, 1 }, 900, 30, 10 };
    const MapCameraSnapshot space { { 1, 1 }, 900000, 30, 10 };
    const Case cases[] = {
        { "a place, zoom kept", street, [&](HomeMapCamera& c) { c.centerOn(paris, true); }, 900, 30 },
        { "a place, its own zoom", street, [&](HomeMapCamera& c) { c.centerOn(paris, false); },
            kPlaceCameraDistance, 30 },
        { "a place, no camera yet", std::nullopt, [&](HomeMapCamera& c) { c.centerOn(paris, true); },
            kPlaceCameraDistance, 0 },
        { "a saved place, street kept", street, [&](HomeMapCamera& c) { c.showSaved(paris); }, 900, 30 },
        { "a saved place, from space", space, [&](HomeMapCamera& c) { c.showSaved(paris); }, 20000, 30 },
        { "a saved place, nothing known", std::nullopt, [&](HomeMapCamera& c) { c.showSaved(paris); }, 20000,
            0 },
        { "the device's position", street, [&](HomeMapCamera& c) { c.showPosition(paris); }, 600, 0 },
        { "a country's frame", street,
            [&](HomeMapCamera& c) {
                c.show({ paris, 800000, 0, 0 });
            },
            800000, 0 },
    };
    for (const Case& c : cases) {
        // Each case gets a new camera on the same preferences. The clock stands still, so no
        // delayed write comes due that could give the next camera a starting point.
        auto camera = make();
        if (c.before)
            camera->remember(*c.before);
        // Read after the remembered move, so that the difference of one belongs to the tested move
        // alone.
        const int revision = camera->revision();
        c.move(*camera);
        // The lines below dereference the camera, so the test has to stop here if there is none.
        ASSERT_TRUE(camera->camera()) << c.name;
        EXPECT_EQ(camera->camera()->center, paris) << c.name;
        EXPECT_EQ(camera->center(), paris) << c.name;
        EXPECT_DOUBLE_EQ(camera->camera()->distance, c.distance) << c.name;
        EXPECT_DOUBLE_EQ(camera->camera()->heading, c.heading) << c.name;
        EXPECT_EQ(camera->revision(), revision + 1) << c.name;
    }
}

TEST_F(HomeMapCameraTest, MemoryIsWrittenOnlyForItsOwnerWhileWritesMayGoOut)
{
    const QString keyA = kMapCameraKeyPrefix + "A";
    auto camera = make();
    EXPECT_FALSE(camera->camera());
    EXPECT_EQ(camera->center(), kDefaultMapCenter);

    // A user's move is not a jump of the map: the revision stays, the write waits for quiet.
    camera->remember({ { 10, 20 }, 900, 0, 0 });
    EXPECT_EQ(camera->revision(), 0);
    clock.advance(HomeMapCamera::kQuietMs);
    settle();
    ASSERT_TRUE(storedMapCamera(&preferences, "A"));
    EXPECT_EQ(storedMapCamera(&preferences, "A")->center, (PlacePoint { 10, 20 }));

    // Once writes may no longer go out, the end writes nothing.
    camera->remember({ { 30, 40 }, 900, 0, 0 });
    // The move was remembered while writes were still allowed, so the permission has to be asked
    // again at the moment of writing.
    canWrite = false;
    camera->end();
    settle();
    EXPECT_EQ(storedMapCamera(&preferences, "A")->center, (PlacePoint { 10, 20 }));

    // Nobody signed in: nothing is remembered, and a new owner starts from their own camera.
    owner.reset();
    canWrite = true;
    // The camera learns of a change of owner through this call, which returns true only if the
    // owner differs from the one it knew. The last call of the test finds the same owner and
    // returns false.
    EXPECT_TRUE(camera->ownerChanged());
    EXPECT_FALSE(camera->camera());
    camera->remember({ { 50, 60 }, 900, 0, 0 });
    clock.advance(HomeMapCamera::kQuietMs);
    settle();
    // The wait is over and A's key is still the only one, so the move to 50, 60 was stored under
    // no name.
    EXPECT_EQ(preferences.keys(), QStringList { keyA });
    owner = QStringLiteral("A");
    EXPECT_TRUE(camera->ownerChanged());
    // The centre comes back from what was stored for A: 10, 20, not the unwritten 30, 40 nor the
    // move made while signed out.
    EXPECT_EQ(camera->center(), (PlacePoint { 10, 20 }));
    EXPECT_FALSE(camera->ownerChanged());
}

} // namespace
