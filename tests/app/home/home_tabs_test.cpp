// The home's tabs without the home: what a press asks for, when a tab is first built, and what the
// program's return or departure asks of the home.
#include "core/clock.h"
#include "home/home_tabs.h"

#include <gtest/gtest.h>

using namespace orvanta;

namespace {

using Press = HomeTabs::Press;

TEST(HomeTabsTest, PressesSwitchRecordAndDoubleTapTheLocationsList)
{
    struct Step {
        int tab;
        qint64 waitBefore;
        bool signedIn;
        HomeTabs::Outcome expected;
        int currentAfter;
    };
    const auto switched = [](const char* word, bool refresh) {
        return HomeTabs::Outcome { Press::switched, QString::fromLatin1(word), refresh };
    };
    const Step steps[] = {
        { homeLocationsTab, 0, true, switched("locations", true), homeLocationsTab },
        // On the shown Locations tab a first press only arms; a second after 300 ms arms again.
        { homeLocationsTab, 0, true, { Press::armed }, homeLocationsTab },
        { homeLocationsTab, 301, true, { Press::armed }, homeLocationsTab },
        // Within 300 ms: to the top, and the next press arms anew.
        { homeLocationsTab, 299, true, { Press::scrollToTop }, homeLocationsTab },
        { homeLocationsTab, 0, true, { Press::armed }, homeLocationsTab },
        // Switching away drops the armed tap: coming back switches and records.
        { homeMapTab, 10, false, switched("map", false), homeMapTab },
        { homeLocationsTab, 10, true, switched("locations", true), homeLocationsTab },
        // Another tab shown already switches and records again.
        { homeToursTab, 0, true, switched("tours", true), homeToursTab },
        { homeToursTab, 0, true, switched("tours", true), homeToursTab },
        { kHomeTabCount, 0, true, { Press::ignored }, homeToursTab },
        { -1, 0, true, { Press::ignored }, homeToursTab },
    };
    FakeClock clock;
    HomeTabs tabs(clock);
    EXPECT_EQ(tabs.current(), homeMapTab);
    int index = 0;
    for (const Step& step : steps) {
        clock.advance(step.waitBefore);
        EXPECT_EQ(tabs.press(step.tab, step.signedIn), step.expected) << "step " << index;
        EXPECT_EQ(tabs.current(), step.currentAfter) << "step " << index;
        ++index;
    }
}

TEST(HomeTabsTest, MovesOfTheHomeRecordNothingAndEachTabIsBuiltOnce)
{
    FakeClock clock;
    HomeTabs tabs(clock);
    tabs.show(homeLocationsTab);
    EXPECT_EQ(tabs.current(), homeLocationsTab);
    EXPECT_EQ(tabs.presses(), 0u) << "a move of the home's own is not counted as the user's choice";
    // A move of the home's own is no press: the next press on Locations only arms.
    EXPECT_EQ(tabs.press(homeLocationsTab, true).press, Press::armed);
    EXPECT_EQ(tabs.presses(), 1u) << "a press that only arms is a choice all the same";
    tabs.press(kHomeTabCount, true);
    EXPECT_EQ(tabs.presses(), 1u) << "a press on no tab";
    tabs.show(kHomeTabCount);
    EXPECT_EQ(tabs.current(), homeLocationsTab);

    EXPECT_FALSE(tabs.takeFirstShow(homeMapTab)) << "the map is built with the home";
    for (int tab = homeCollectionsTab; tab < kHomeTabCount; ++tab) {
        EXPECT_FALSE(tabs.built(tab));
        EXPECT_TRUE(tabs.takeFirstShow(tab));
        EXPECT_FALSE(tabs.takeFirstShow(tab));
        EXPECT_TRUE(tabs.built(tab));
    }
    EXPECT_FALSE(tabs.takeFirstShow(kHomeTabCount));

    // The end drops an armed tap: the next press within 300 ms arms again.
    clock.advance(HomeTabs::kDoubleTapMs + 1);
    EXPECT_EQ(tabs.press(homeLocationsTab, true).press, Press::armed);
    tabs.end();
    EXPECT_EQ(tabs.press(homeLocationsTab, true).press, Press::armed);
}

TEST(HomeTabsTest, LifecycleAsksForAFreshCacheOnlyWhenSignedInAndPausesTheLookupWhenGone)
{
    struct Case {
        LifecycleState state;
        bool signedIn;
        HomeLifecycleStep step;
    };
    const Case cases[] = {
        { LifecycleState::resumed, true, { true, false } },
        { LifecycleState::resumed, false, { false, false } },
        { LifecycleState::paused, true, { false, true } },
        { LifecycleState::hidden, false, { false, true } },
        { LifecycleState::inactive, true, {} },
        { LifecycleState::detached, true, {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(homeLifecycleStep(c.state, c.signedIn), c.step) << int(c.state) << " " << c.signedIn;
}

} // namespace
