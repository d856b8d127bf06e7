#include "home_shell_world.h"
#include "store_support.h"
#include "tours/ui/tours_page.h"

#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::home_test;

namespace {

TEST(HomeToursTabTest, TheTabLoadsAgainWhenTheCacheHoldsOtherPlaces)
{
    World world;
    world.links.toursPage = [](const ToursPageArgs& args) -> QWidget* { return new ToursPage(args); };
    world.store.onTravel = [](TravelOperation operation, const Json&) -> std::optional<Json> {
        if (operation == TravelOperation::receivedTours)
            return Json::array();
        return std::nullopt;
    };
    world.start();
    // The tab is built as it is first shown.
    world.probe().select(homeToursTab);
    auto* page = world.find<ToursPage>(QStringLiteral("tours-page"));
    ASSERT_NE(page, nullptr);
    settle();
    ASSERT_EQ(page->phase(), ToursPage::Phase::loaded);

    const auto loads = [&] { return world.store.calls.count(QStringLiteral("loadTours")); };
    const auto before = loads();
    world.store.places = { test::manualPlace() };
    test::waitForTask(world.places.refresh());
    settle();
    EXPECT_EQ(loads(), before + 1) << "a new list of places, one new load of the tab";
    EXPECT_EQ(page->phase(), ToursPage::Phase::loaded);
}

} // namespace
