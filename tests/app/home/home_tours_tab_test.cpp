/*
 * Checks when the Tours tab of a running home loads its data again: after the place cache has been
 * refreshed with other places, and after the shared inbox or the groups screen has been opened and
 * closed. Each test puts a real ToursPage into the world's links, starts the home and selects the
 * tab, which builds the page. It then counts the "loadTours" calls that the fake store records.
 * The links and the store's answers have to be set before start().
 */
#include "home_shell_world.h"
#include "support/store_support.h"
#include "tours/ui/tours_page.h"

#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::home_test;

namespace {

TEST(HomeToursTabTest, TheTabLoadsAgainWhenTheCacheHoldsOtherPlaces)
{
    World world;
    world.links.toursPage = [](const ToursPageArgs& args) -> QWidget* { return new ToursPage(args); };
    // Only the question for received tours is answered here, with an empty list; every other
    // operation gets nullopt.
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
    // The first showing of the tab has already loaded once, so the test compares with this count
    // and not with zero.
    const auto before = loads();
    world.store.places = { test::manualPlace() };
    test::waitForTask(world.places.refresh());
    settle();
    EXPECT_EQ(loads(), before + 1) << "a new list of places, one new load of the tab";
    EXPECT_EQ(page->phase(), ToursPage::Phase::loaded);
}

TEST(HomeToursTabTest, AnsweringInvitationsOrSharesElsewhereLoadsTheTabAgain)
{
    World world;
    world.links.toursPage = [](const ToursPageArgs& args) -> QWidget* { return new ToursPage(args); };
    int inboxes = 0, groups = 0;
    // Both screens finish as soon as they are opened, so the home goes straight on to what it does
    // after they close. The counters prove that each was really opened.
    world.links.sharedArchivePage = [&](QWidget*, const SharedArchiveArgs&) -> QCoro::Task<void> {
        ++inboxes;
        co_return;
    };
    world.links.journeyGroupsPage = [&](QWidget*, const JourneyGroupsArgs&) -> QCoro::Task<void> {
        ++groups;
        co_return;
    };
    world.store.onTravel = [](TravelOperation operation, const Json&) -> std::optional<Json> {
        if (operation == TravelOperation::receivedTours)
            return Json::array();
        return std::nullopt;
    };
    world.start();
    world.probe().select(homeToursTab);
    settle();
    auto* page = world.find<ToursPage>(QStringLiteral("tours-page"));
    ASSERT_NE(page, nullptr);
    const auto loads = [&] { return world.store.calls.count(QStringLiteral("loadTours")); };
    const auto before = loads();

    const auto inbox = world.probe().openSharedArchive();
    settle();
    EXPECT_TRUE(inbox->done);
    EXPECT_EQ(inboxes, 1);
    EXPECT_EQ(loads(), before + 1) << "the inbox may have accepted a shared tour";

    // The baseline is not taken again, so the two loads add up: one after the inbox, a second
    // after the groups screen.
    const auto groupsScreen = world.probe().expenses();
    settle();
    EXPECT_TRUE(groupsScreen->done);
    EXPECT_EQ(groups, 1);
    EXPECT_EQ(loads(), before + 2) << "the groups screen may have accepted a group with a tour";
    EXPECT_EQ(page->phase(), ToursPage::Phase::loaded);
}

} // namespace
