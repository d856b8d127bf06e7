// The home map's position lookup without the home: which answer still counts, and whose press
// hears of a failure.
#include "home/home_map_location.h"
#include "platform/geolocation.h"
#include "services/desktop_location.h"
#include "support/task_capture.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

struct HomeMapLocationTest : ::testing::Test {
    std::shared_ptr<FakeGeolocation> device = std::make_shared<FakeGeolocation>();
    HomeMapLocation location;

    void SetUp() override
    {
        DesktopLocation::resetForTests();
        DesktopLocation::setGeolocation(device);
        device->setHold(true);
    }
    void TearDown() override { DesktopLocation::resetForTests(); }
    void settle()
    {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }
    // Runs one lookup to its answer with the device answering `answer`.
    std::optional<HomeMapLocation::Answer> lookUp(bool asked, FakeGeolocation::Answer answer)
    {
        const std::optional<int> ticket = location.begin(asked);
        EXPECT_TRUE(ticket);
        device->answer(std::move(answer));
        auto result = capture(location.answer(*ticket));
        device->release();
        settle();
        EXPECT_TRUE(result->done);
        location.end();
        return result->value ? *result->value : std::nullopt;
    }
};

TEST_F(HomeMapLocationTest, OnlyAPressHearsOfAFailure)
{
    const auto found = lookUp(false, GeoPosition { 48.2, 16.4 });
    ASSERT_TRUE(found && found->position);
    EXPECT_TRUE(location.showsUserLocation());

    const auto quiet = lookUp(false, LocationError(LocationError::Kind::denied, QStringLiteral("no")));
    ASSERT_TRUE(quiet);
    EXPECT_FALSE(quiet->position);
    EXPECT_FALSE(quiet->failureToReport);
    EXPECT_FALSE(location.showsUserLocation());

    const auto told = lookUp(true, LocationError(LocationError::Kind::denied, QStringLiteral("no")));
    ASSERT_TRUE(told);
    EXPECT_EQ(told->failureToReport, kLocationDenied);

    // A press while the look-up at start runs joins it: its failure is the user's to hear.
    const std::optional<int> ticket = location.begin(false);
    ASSERT_TRUE(ticket);
    EXPECT_FALSE(location.begin(true));
    device->answer(LocationError(LocationError::Kind::unavailable, QStringLiteral("no")));
    auto joined = capture(location.answer(*ticket));
    device->release();
    settle();
    ASSERT_TRUE(joined->value && *joined->value);
    EXPECT_EQ((*joined->value)->failureToReport, kLocationUnavailable);
    location.end();
}

TEST_F(HomeMapLocationTest, ACancelledPausedOrDroppedLookupNoLongerCounts)
{
    struct Case {
        const char* name;
        std::function<bool(HomeMapLocation&)> interrupt; // answers whether a lookup was under way
    };
    const Case cases[] = {
        { "cancelled", [](HomeMapLocation& l) { return l.cancel(); } },
        { "paused", [](HomeMapLocation& l) { return l.pause(); } },
        { "dropped",
            [](HomeMapLocation& l) {
                l.drop();
                return true;
            } },
    };
    for (const Case& c : cases) {
        const std::optional<int> ticket = location.begin(true);
        ASSERT_TRUE(ticket) << c.name;
        device->answer(GeoPosition { 1, 1 });
        auto result = capture(location.answer(*ticket));
        EXPECT_TRUE(c.interrupt(location)) << c.name;
        EXPECT_FALSE(location.locating()) << c.name;
        device->release();
        settle();
        ASSERT_TRUE(result->done) << c.name;
        EXPECT_FALSE(*result->value) << c.name;
        EXPECT_FALSE(location.showsUserLocation()) << c.name;
    }
    // Nothing under way: a cancel has nothing to end, a pause says so.
    EXPECT_FALSE(location.cancel());
    EXPECT_FALSE(location.pause());
}

} // namespace
