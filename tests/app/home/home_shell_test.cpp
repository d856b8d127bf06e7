/*
 * Exercises the rules and behaviour of the home shell without a backend, a device or real time. A
 * World bundles the fake store, preferences, geolocation, links and clock around one shell, and a
 * HomeShellProbe calls and reads the shell's inner steps. What the shell reads at start, such as
 * stored preferences, the user or the links, is set on the World before start(). Tasks are
 * captured, so a test can look at them while they are pending; settle() lets queued work run and
 * advancing the fake clock fires the timers. Call counts are compared with a value taken
 * beforehand where starting the shell may already have added to them.
 */
#include "home_shell_world.h"
#include "links/places.h"

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::home_test;

namespace {

// The settings sheet, then its configuration entry: the settings hub of the account.
void openSettingsHub(World& world, HomeShell* shell)
{
    // Each click is followed by settle(), because the row is looked up only once the sheet has
    // been built, and callers look up their entries only once the hub has been built.
    shell->findChild<BrandBanner*>()->settingsButton()->click();
    settle();
    QTest::mouseClick(world.find<ListRow>("account-configuration"), Qt::LeftButton);
    settle();
}

} // namespace

TEST(HomeShellRulesTest, BodyScrollsOnlyWhenTheMapWouldBeCramped)
{
    // One line of the rule: the inputs of homeBodyFit() and the fit expected from them. An empty
    // `{}` is the default fit, in which the body does not scroll.
    struct Case {
        int tab;
        double scale;
        bool notice;
        int height;
        HomeBodyFit fit;
    };
    // With text at 1.3 the number in the fit is kept between bounds: a height of 300 gives 450 and
    // one of 1200 gives 800. With a notice at normal text size the limit is 760: 759 still scrolls
    // at its own height, 760 does not.
    const Case cases[] = {
        { homeMapTab, 1.3, false, 300, { true, 450 } }, // large text: scrolls whatever the height
        { homeMapTab, 1.3, false, 1200, { true, 800 } },
        { homeMapTab, 1.25, false, 300, {} }, // exactly 1.25 is not large
        { homeMapTab, 1.0, true, 700, { true, 700 } }, { homeMapTab, 1.0, true, 759, { true, 759 } },
        { homeMapTab, 1.0, true, 760, {} }, { homeMapTab, 1.0, true, 900, {} },
        { homeToursTab, 1.3, true, 300, {} }, // only the Map tab
    };
    for (const Case& c : cases)
        EXPECT_EQ(homeBodyFit(c.tab, c.scale, c.notice, c.height), c.fit)
            << "tab " << c.tab << " scale " << c.scale << " notice " << c.notice << " H " << c.height;
}

TEST(HomeShellRulesTest, StoredValuesThatCannotBeUsedAreIgnored)
{
    MemoryPreferences preferences;
    // Writing returns a task; capturing it runs the write without the test having to await it.
    const auto put
        = [&](const QString& key, const QVariant& value) { capture(preferences.setValue(key, value)); };
    const QString key = kMapCameraKeyPrefix + "A";
    struct Case {
        QVariant stored;
        bool usable;
    };
    // The unusable values fail at different stages: text that is no JSON, JSON that is no object,
    // an object with a pitch of 95 or a distance of 0, and a value that is not text at all.
    const Case cases[] = {
        { R"({"latitude":48.2,"longitude":16.4,"distance":1200,"heading":0,"pitch":30})", true },
        { "not json", false },
        { "[1,2,3]", false },
        { R"({"latitude":48.2,"longitude":16.4,"distance":1200,"heading":0,"pitch":95})", false },
        { R"({"latitude":48.2,"longitude":16.4,"distance":0,"heading":0,"pitch":0})", false },
        { QVariant(true), false },
    };
    for (const Case& c : cases) {
        put(key, c.stored);
        EXPECT_EQ(storedMapCamera(&preferences, "A").has_value(), c.usable)
            << c.stored.toString().toStdString();
    }
    EXPECT_FALSE(storedMapCamera(&preferences, "B")) << "another owner's key is never read";

    put(kPlaceSortKey, "descending");
    EXPECT_EQ(storedNameOrder(&preferences, kPlaceSortKey), NameOrder::descending);
    // The stored word is matched exactly: "descending" counts, "Descending" does not. An unknown
    // word or a number falls back to the original order.
    for (const QVariant& word : { QVariant("Descending"), QVariant("sideways"), QVariant(2) }) {
        put(kPlaceSortKey, word);
        EXPECT_EQ(storedNameOrder(&preferences, kPlaceSortKey), NameOrder::original)
            << word.toString().toStdString();
    }
    // Null preferences are allowed and give the original order.
    EXPECT_EQ(storedNameOrder(nullptr, kPlaceSortKey), NameOrder::original);
}

TEST(HomeShellTest, TabSwitchRecordsAndALocationsDoubleTapScrollsToTheTop)
{
    World world;
    HomeShell* shell = world.start();
    HomeShellProbe probe = world.probe();
    QScrollArea list;
    auto* tall = new QWidget;
    // The content is far taller than the 200 pixel view, so the bar has room to stand at 900. With
    // no room it would be held at 0, and atTop() would be true from the outset.
    tall->setMinimumHeight(5000);
    list.setWidget(tall);
    list.resize(200, 200);
    list.verticalScrollBar()->setValue(900);
    // Motion is instant under test: a scroll to the top is there as soon as it is asked for.
    const auto atTop = [&] { return list.verticalScrollBar()->value() == 0; };

    probe.select(homeLocationsTab);
    EXPECT_EQ(shell->selectedTab(), homeLocationsTab);
    EXPECT_EQ(activityCount(world.store, "locations"), 1);
    // The tab is built as it is first shown; the stand-in list takes its list's place from then on.
    probe.setLocationsScroll(&list);

    // One tap on the shown Locations tab only arms; a second after 300 ms arms again.
    probe.select(homeLocationsTab);
    // One millisecond past the 300 ms limit, so the next tap counts as a first one.
    world.clock.advance(301);
    probe.select(homeLocationsTab);
    EXPECT_FALSE(atTop());
    // A second tap within 300 ms scrolls to the top; neither records.
    world.clock.advance(299);
    // The interval runs from the second tap, which armed anew. This tap comes 299 ms after it and
    // counts as its pair, although the first tap lies 600 ms back.
    probe.select(homeLocationsTab);
    EXPECT_TRUE(atTop());
    EXPECT_EQ(activityCount(world.store, "locations"), 1);

    // Switching away cancels an armed tap: the next Locations tap switches and records.
    probe.select(homeLocationsTab);
    // The clock stands still across these taps, so only the change of tab, not elapsed time, can
    // have cancelled the armed one.
    probe.select(homeMapTab);
    probe.select(homeLocationsTab);
    EXPECT_EQ(activityCount(world.store, "locations"), 2);
    // Re-selecting another shown tab records again.
    probe.select(homeToursTab);
    probe.select(homeToursTab);
    EXPECT_EQ(activityCount(world.store, "tours"), 2);
}

TEST(HomeShellTest, CameraWritesOnceAfterQuietAndNeverUnderAnotherUser)
{
    World world;
    const QString keyA = kMapCameraKeyPrefix + "A", keyB = kMapCameraKeyPrefix + "B";
    // A's camera is stored before the start, since the shell restores it then.
    capture(world.preferences.setValue(keyA,
        QStringLiteral(R"({"latitude":48.2,"longitude":16.4,"distance":1200,"heading":10,"pitch":20})")));
    HomeShell* shell = world.start();
    HomeShellProbe probe = world.probe();
    ASSERT_TRUE(probe.camera()) << "A's camera is restored at start";
    EXPECT_DOUBLE_EQ(probe.center().latitude, 48.2);

    // Taken after the start, so that only writes caused by the camera moves below are counted.
    const int writesBefore = world.preferences.writeCount();
    // Ten moves 100 ms apart: each one restarts the wait, so nothing is written although a full
    // second passes. The last move, with i = 9, leaves the latitude at 49.
    for (int i = 0; i < 10; ++i) {
        probe.remember({ { 40.0 + i, 10 }, 900, 0, 0 });
        world.clock.advance(100);
    }
    EXPECT_EQ(world.preferences.writeCount(), writesBefore);
    // The loop already let 100 ms pass after the last move. With these 249 the quiet lasts 349 ms,
    // and the next millisecond completes the 350 ms after which the write is due.
    world.clock.advance(249);
    EXPECT_EQ(world.preferences.writeCount(), writesBefore);
    world.clock.advance(1);
    settle();
    EXPECT_EQ(world.preferences.writeCount(), writesBefore + 1);
    EXPECT_EQ(storedMapCamera(&world.preferences, "A")->center.latitude, 49.0);

    // B signs in while a write for A is pending: nothing is written, and A's camera is not B's.
    probe.remember({ { 1, 2 }, 900, 0, 0 });
    // Read after the last move and before the change of user, so that the change alone accounts
    // for the one step expected below.
    const int revision = probe.cameraRevision();
    // The owner rule must already answer "B" when the store announces the new session, because the
    // shell compares owners at that moment.
    world.owner = QStringLiteral("B");
    world.store.setUser(QStringLiteral("B"));
    // Well beyond the 350 ms wait: if the pending write had survived the change of user, it would
    // have come out by now.
    world.clock.advance(1000);
    settle();
    EXPECT_EQ(storedMapCamera(&world.preferences, "A")->center.latitude, 49.0);
    EXPECT_FALSE(world.preferences.containsKey(keyB));
    EXPECT_FALSE(probe.camera());
    // B has no stored camera, so the map returns to the default centre, and the revision rises by
    // one to make the map follow.
    EXPECT_EQ(probe.center(), kDefaultMapCenter);
    EXPECT_EQ(probe.cameraRevision(), revision + 1);

    // The end writes at once, for the current owner.
    probe.remember({ { 5, 6 }, 900, 0, 0 });
    // The clock is not advanced after the last move, so this write can come only from the shell's
    // destruction and not from the timer.
    delete shell;
    settle();
    ASSERT_TRUE(storedMapCamera(&world.preferences, "B"));
    EXPECT_EQ(storedMapCamera(&world.preferences, "B")->center.latitude, 5);
}

TEST(HomeShellTest, SessionChangeResetsFiltersAndFocusButKeepsTheCameraOfTheSameOwner)
{
    World world;
    world.start();
    HomeShellProbe probe = world.probe();
    // A camera, filters and a focused place are set first, so that the session change has
    // something to clear and something to keep.
    probe.remember({ { 1, 2 }, 900, 0, 0 });
    probe.setFilters({ QStringLiteral("visited"), { QStringLiteral("tag:t1") } });
    SavedPlace place;
    place.id = QStringLiteral("p1");
    probe.setFocused(place);
    const int revision = probe.cameraRevision();

    // Signed out and in again as the same owner (the owner rule answers the same): camera stays.
    world.store.setUser(std::nullopt);
    world.store.setUser(QStringLiteral("A"));
    // `world.owner` was never changed, so both session changes belong to the same owner. Filters
    // and focus are dropped all the same, while an unchanged revision means the map is not told to
    // move.
    EXPECT_EQ(world.shell->filters(), MapPlaceFilters {});
    EXPECT_TRUE(probe.focusCleared());
    EXPECT_TRUE(probe.camera());
    EXPECT_EQ(probe.cameraRevision(), revision);
}

TEST(HomeShellTest, CollectionRowsFollowTheStoredChoiceOfEachSession)
{
    World world;
    // A fake data layer is not the backend's: its rows are kept under "signed_out".
    capture(world.preferences.setValue(
        PlaceInfoRowsPreference::keyFor(std::nullopt, PlaceInfoRowsPreference::kCollections), 1));
    world.start();
    settle();
    EXPECT_EQ(world.probe().collectionInfoRows(), 1);
    capture(world.preferences.setValue(
        PlaceInfoRowsPreference::keyFor(std::nullopt, PlaceInfoRowsPreference::kCollections), 2));
    // The rows are kept under the same key for both users here, so the new number can come only
    // from reading the preferences again when the session changes.
    world.store.setUser(QStringLiteral("B"));
    settle();
    EXPECT_EQ(world.probe().collectionInfoRows(), 2) << "read again for the new session";
}

TEST(HomeShellTest, SortOrderIsReadAtStartAndWrittenOnChange)
{
    World world;
    // Stored before the start because the shell reads the order then.
    capture(world.preferences.setValue(kPlaceSortKey, QStringLiteral("ascending")));
    world.start();
    HomeShellProbe probe = world.probe();
    EXPECT_EQ(probe.placeOrder(), NameOrder::ascending);
    // The order in use changes even when it cannot be stored; a failed write neither reverts it
    // nor reaches the user as an error.
    world.preferences.setFailWrites(true);
    probe.setPlaceOrder(NameOrder::descending); // a failing write is ignored
    settle();
    EXPECT_EQ(probe.placeOrder(), NameOrder::descending);
    world.preferences.setFailWrites(false);
    // Returning to the original order is written as a word of its own, so it replaces an earlier
    // choice instead of leaving it in the preferences.
    probe.setPlaceOrder(NameOrder::original);
    settle();
    EXPECT_EQ(world.preferences.value(kPlaceSortKey), QVariant("original"));
}

TEST(HomeShellTest, PositionLookupReportsOnlyWhatStillMatters)
{
    World world;
    world.start();
    HomeShellProbe probe = world.probe();
    // The lookup after the first frame waits on the held device.
    settle();
    ASSERT_TRUE(probe.locating());

    // A touch on the map cancels: the spinner stops, nothing moves, no snackbar.
    const int revision = probe.cameraRevision();
    probe.cancelLocation();
    // The device answers only after the cancellation. A late position must be dropped, or the map
    // would jump away from where the user has just moved it.
    world.geolocation->answer(GeoPosition { 48.2, 16.4 });
    world.geolocation->release();
    settle();
    EXPECT_FALSE(probe.locating());
    EXPECT_EQ(probe.cameraRevision(), revision);
    EXPECT_FALSE(world.messenger->isShowing());

    struct Case {
        int tab;
        bool covered;
        LocationError::Kind kind;
        bool snackbar;
        bool asked = true; // false: the look-up at start, which fails quietly
    };
    // A failure is reported only if the user asked for the lookup and still sees the Map tab. Only
    // the first line meets all of that; each other line breaks one condition: another tab, a route
    // on top, or a lookup nobody asked for.
    const Case cases[] = {
        { homeMapTab, false, LocationError::Kind::denied, true },
        { homeCollectionsTab, false, LocationError::Kind::denied, false },
        { homeMapTab, true, LocationError::Kind::unavailable, false },
        { homeMapTab, false, LocationError::Kind::unavailable, false, false },
    };
    for (const Case& c : cases) {
        // A snackbar left from the previous case would be counted as one of this case, so it is
        // cleared and allowed to go first.
        world.messenger->clear();
        settle();
        probe.select(c.tab);
        // A page pushed over the shell covers it while its selected tab stays the Map tab.
        Route* cover
            = c.covered ? world.navigator->pushRoute(new Route(new QWidget, Route::Kind::page)) : nullptr;
        world.geolocation->answer(LocationError(c.kind, QStringLiteral("no")));
        // The lookup starts and waits on the held device; release() then delivers the failure that
        // was scripted above.
        auto lookup = probe.locate(c.asked);
        world.geolocation->release();
        settle();
        EXPECT_TRUE(lookup->done);
        EXPECT_FALSE(probe.locating());
        EXPECT_FALSE(probe.showUserLocation());
        EXPECT_EQ(world.messenger->isShowing(), c.snackbar) << "tab " << c.tab << " covered " << c.covered;
        if (c.snackbar && c.kind == LocationError::Kind::denied)
            EXPECT_TRUE(world.messenger->currentText().startsWith("Allow location access"));
        // The cover must come off again, or the following cases would run covered as well.
        if (cover)
            world.navigator->removeRoute(cover);
    }

    // Success moves the map once; a lookup superseded by pausing changes nothing.
    world.messenger->clear();
    probe.select(homeMapTab);
    world.geolocation->answer(GeoPosition { 48.2, 16.4 });
    auto found = probe.locate();
    world.geolocation->release();
    settle();
    EXPECT_TRUE(probe.showUserLocation());
    // A found position is shown from a distance of 600.
    EXPECT_EQ(probe.camera()->distance, 600);
    const int moved = probe.cameraRevision();
    // A position far from the first one, so that applying it by mistake would show in both the
    // centre and the revision.
    world.geolocation->answer(GeoPosition { 1, 1 });
    auto paused = probe.locate();
    // Pausing ends the lookup at once, before the device has answered; the answer released
    // afterwards finds nothing waiting for it.
    probe.lifecycle(LifecycleState::paused);
    EXPECT_FALSE(probe.locating());
    world.geolocation->release();
    settle();
    EXPECT_EQ(probe.cameraRevision(), moved);
    EXPECT_DOUBLE_EQ(probe.center().latitude, 48.2);
    EXPECT_FALSE(world.messenger->isShowing());
}

TEST(HomeShellTest, PushTargetsOpenTheirScreenOnce)
{
    World world;
    QStringList opened;
    // The linked pages only note that they were opened and return at once, so `opened` lists the
    // screens in the order in which the targets reached them.
    world.links.sharedArchivePage = [&](QWidget*, const SharedArchiveArgs&) -> QCoro::Task<void> {
        opened << "inbox";
        co_return;
    };
    world.links.journeyGroupsPage = [&](QWidget*, const JourneyGroupsArgs& args) -> QCoro::Task<void> {
        opened << "groups:" + args.title;
        co_return;
    };
    world.links.journeyGroupPage = [&](QWidget*, const JourneyGroupPageArgs& args) -> QCoro::Task<void> {
        opened << "group:" + args.groupId;
        co_return;
    };
    world.start();
    // The group id and the type together choose the screen: an invitation without a group opens
    // the inbox, one with a group opens the list of groups, and an expense opens its group
    // directly.
    const SharingPushTarget targets[] = {
        { std::nullopt, QStringLiteral("group_invite") },
        { QStringLiteral("g1"), QStringLiteral("group_invite") },
        { QStringLiteral("g2"), QStringLiteral("group_expense") },
    };
    for (const SharingPushTarget& target : targets) {
        world.push.set(target);
        settle();
        // The target is taken off once its screen has opened; otherwise a later change could open
        // the same screen again.
        EXPECT_FALSE(world.push.hasPendingOpen());
    }
    EXPECT_EQ(opened, QStringList({ "inbox", "groups:Group tours", "group:g2" }));

    // Signed out: the target waits.
    world.store.setUser(std::nullopt);
    // Signed out, the target must stay pending and not be dropped, so that it is still there after
    // a sign-in.
    world.push.set({ std::nullopt, QString() });
    settle();
    EXPECT_TRUE(world.push.hasPendingOpen());
}

TEST(HomeShellTest, LifecycleRefreshesOnResumeOnlyWhenSignedIn)
{
    World world;
    world.start();
    HomeShellProbe probe = world.probe();
    // One millisecond past the age limit of the loaded places, which gives the resume a reason to
    // load them again.
    world.clock.advance(PlacesState::kStaleAfterMs + 1);
    const auto loads = [&] { return world.store.calls.count("loadPlaces"); };
    int before = loads();
    probe.lifecycle(LifecycleState::resumed);
    settle();
    EXPECT_EQ(loads(), before + 1);
    world.store.setUser(std::nullopt);
    settle();
    // The places are aged once more, so that the missing load below is due to the signed-out
    // session and not to fresh data.
    world.clock.advance(PlacesState::kStaleAfterMs + 1);
    before = loads();
    probe.lifecycle(LifecycleState::resumed);
    probe.lifecycle(LifecycleState::inactive);
    settle();
    EXPECT_EQ(loads(), before);
}

TEST(HomeShellTest, SignInGateOutcomes)
{
    // The ways the dialog can end: the cancel button, a dismissal without a button, and an Apple
    // sign-in that succeeds or fails.
    enum class Act { cancel, outside, appleOk, appleFails };
    struct Case {
        Act act;
        bool answer;
    };
    const Case cases[] = { { Act::cancel, false }, { Act::outside, false }, { Act::appleOk, true },
        { Act::appleFails, false } };
    for (const Case& c : cases) {
        World world;
        world.store.setUser(std::nullopt);
        // Decides whether the World's Apple sign-in really signs a user in. The gate answers by
        // the resulting session, so a sign-in that ends without a user counts as refused.
        world.appleSignsIn = c.act == Act::appleOk;
        world.start();
        auto answer = world.probe().gate();
        settle();
        auto* dialog = world.find("sign-in-gate");
        ASSERT_TRUE(dialog);
        // The World's default arguments carry no e-mail sign-in, and the dialog leaves the button
        // out instead of showing one that leads nowhere.
        EXPECT_FALSE(world.find("sign-in-gate-email")) << "no e-mail button without the e-mail sign-in";
        switch (c.act) {
        case Act::cancel:
            world.find<QPushButton>("sign-in-gate-cancel")->click();
            break;
        case Act::outside:
            // Popping through the navigator closes the dialog without any of its buttons; the gate
            // must still answer, with false.
            world.navigator->maybePop();
            break;
        case Act::appleOk:
        case Act::appleFails:
            world.find<QPushButton>("sign-in-gate-apple")->click();
            break;
        }
        settle();
        // Asserted before the value is read, because a pending task has none yet.
        ASSERT_TRUE(answer->done);
        EXPECT_EQ(*answer->value, c.answer);
    }

    // Signed in: true without a dialog.
    World world;
    world.start();
    auto answer = world.probe().gate();
    // Checked without settle(): for a signed-in user the gate has to be finished as soon as it is
    // called.
    EXPECT_TRUE(answer->done && *answer->value);
    EXPECT_FALSE(world.find("sign-in-gate"));
}

TEST(HomeShellTest, GateStaysOpenAfterAnAbandonedEmailSignIn)
{
    World world;
    world.store.setUser(std::nullopt);
    HomeShellArgs args = world.args();
    int emailAttempts = 0;
    // The first attempt returns without a user, as when the e-mail page is closed halfway; the
    // second signs A in before it returns.
    args.emailSignIn = [&](QWidget*) -> QCoro::Task<void> {
        ++emailAttempts;
        if (emailAttempts == 2)
            world.store.setUser(QStringLiteral("A"));
        co_return;
    };
    world.start(args);
    auto answer = world.probe().gate();
    settle();
    world.find<QPushButton>("sign-in-gate-email")->click();
    settle();
    // The end of the e-mail page alone does not answer the gate. It stays pending with its buttons
    // usable again, so the user can try once more or choose another way.
    EXPECT_FALSE(answer->done);
    EXPECT_TRUE(world.find<QPushButton>("sign-in-gate-cancel")->isEnabled());
    EXPECT_TRUE(world.find<QPushButton>("sign-in-gate-apple")->isVisible());
    world.find<QPushButton>("sign-in-gate-email")->click();
    settle();
    ASSERT_TRUE(answer->done);
    // The same gate, left open by the first attempt, now completes with true; no second dialog was
    // needed.
    EXPECT_TRUE(*answer->value);
}

TEST(HomeShellTest, SheetsListTheirEntriesByCondition)
{
    struct Case {
        bool signedIn;
        int tab;
        bool admin;
        QStringList settings;
        QStringList account;
    };
    // The route import depends on the Tours tab and not on the session, since it appears signed in
    // and signed out there. The sharing history needs a session, and the admin flag of the second
    // case adds no entry with this store.
    const Case cases[] = {
        { true, homeMapTab, false, { "account-configuration", "legal-image-credits", "sharing-history-menu" },
            { "account-info", "account-profile", "account-shared-archive", "account-sign-out" } },
        { true, homeToursTab, true,
            { "account-configuration", "import-apple-route", "legal-image-credits", "sharing-history-menu" },
            { "account-info", "account-profile", "account-shared-archive", "account-sign-out" } },
        { false, homeToursTab, false,
            { "account-configuration", "import-apple-route", "legal-image-credits" },
            { "account-preview-notice", "account-continue-with-apple" } },
    };
    // Holds the keys that may appear, including ones no case expects, so that an entry shown by
    // mistake makes a list differ.
    const QStringList keys { "account-configuration", "import-apple-route", "legal-image-credits",
        "sharing-history-menu", "administration-button", "account-info", "account-profile",
        "account-shared-archive", "account-sign-out", "account-preview-notice",
        "account-continue-with-apple" };
    for (const Case& c : cases) {
        World world;
        // The entries for importing a route and for the shared archive open linked pages; both
        // links are set so that only session and tab decide what is listed.
        world.links.appleMapsRouteImportPage
            = [](QWidget*, const AppleMapsRouteImportArgs&) -> QCoro::Task<void> { co_return; };
        world.links.sharedArchivePage
            = [](QWidget*, const SharedArchiveArgs&) -> QCoro::Task<void> { co_return; };
        world.store.account.isAdmin = c.admin;
        if (!c.signedIn)
            world.store.setUser(std::nullopt);
        HomeShell* shell = world.start();
        world.probe().select(c.tab);
        // Collects the keys in the order of `keys`, not in their order on the sheet, so the
        // expected lists above have to follow that order too.
        const auto shown = [&] {
            QStringList found;
            for (const QString& key : keys)
                if (world.find(key))
                    found << key;
            return found;
        };
        shell->findChild<BrandBanner*>()->settingsButton()->click();
        settle();
        // The administrator entry needs the backend's own store, which a fake data layer is not.
        EXPECT_EQ(shown(), c.settings) << "signed in " << c.signedIn << " tab " << c.tab;
        // The settings sheet is closed before the account sheet opens, or the entries of both
        // would be found together.
        world.navigator->maybePop();
        settle();
        EXPECT_TRUE(shown().isEmpty()) << "a dismissed sheet opens nothing";
        shell->findChild<BrandBanner*>()->accountButton()->click();
        settle();
        EXPECT_EQ(shown(), c.account);
    }
}

TEST(HomeShellTest, ContinueWithAppleIsDisabledWhileASignInRuns)
{
    World world;
    world.store.setUser(std::nullopt);
    HomeShellArgs args = world.args();
    // The shell asks this callback whether a sign-in is running; a constant true keeps one running
    // for the whole test.
    args.signingIn = [] { return true; };
    HomeShell* shell = world.start(args);
    shell->findChild<BrandBanner*>()->accountButton()->click();
    settle();
    EXPECT_FALSE(world.find<QPushButton>("account-continue-with-apple")->isEnabled());
}

TEST(HomeShellTest, EditorSaveFramesTheStoredPlaceOnTheMap)
{
    World world;
    std::function<QCoro::Task<std::optional<SavedPlace>>(SavedPlace)> save;
    // The editor page only hands out its save callback and closes. Calling `save` later plays the
    // part of the user pressing the save button.
    world.links.placeEditor = [&](QWidget*, const PlaceEditorArgs& args) -> QCoro::Task<void> {
        save = args.onSave;
        co_return;
    };
    world.start();
    HomeShellProbe probe = world.probe();
    // Another tab, a filter that could hide the place, a camera elsewhere and a running lookup:
    // the save has to get past each of these for the place to be seen.
    probe.select(homeToursTab);
    probe.setFilters({ QStringLiteral("wish"), {} });
    probe.remember({ { 1, 2 }, 900, 0, 0 });
    settle();
    ASSERT_TRUE(probe.locating());
    SavedPlace place;
    place.name = QStringLiteral("Café Central");
    place.point = { 48.2104, 16.3657 };
    probe.edit(place);
    ASSERT_TRUE(save);
    const int revision = probe.cameraRevision();
    auto stored = capture(save(place));
    settle();
    ASSERT_TRUE(stored->done && *stored->value);
    // The place went in without an id; the stored one that comes back has received it.
    EXPECT_TRUE((*stored->value)->id);
    EXPECT_EQ(world.shell->selectedTab(), homeMapTab);
    EXPECT_EQ(world.shell->filters(), MapPlaceFilters {});
    // On the place, from the height the user had: not the closest view of a lone marker.
    ASSERT_TRUE(probe.camera());
    // The map centres on the place but keeps the distance of 900 the user had, and moves once. The
    // lookup is ended as well, since a late position would pull the map away from the place again.
    EXPECT_EQ(probe.camera()->center, place.point);
    EXPECT_EQ(probe.camera()->distance, 900);
    EXPECT_EQ(probe.center(), place.point);
    EXPECT_EQ(probe.cameraRevision(), revision + 1);
    EXPECT_FALSE(probe.locating());

    // A refused gate keeps the editor open: nothing is stored.
    world.store.setUser(std::nullopt);
    auto refused = capture(save(place));
    settle();
    world.find<QPushButton>("sign-in-gate-cancel")->click();
    settle();
    ASSERT_TRUE(refused->done);
    // An empty result tells the editor that nothing was stored; the save count below is still the
    // 1 of the first save.
    EXPECT_FALSE(*refused->value);
    EXPECT_EQ(world.store.calls.count("save"), 1);
}

TEST(HomeShellTest, SavedPlaceHeightKeepsTheUsersZoomUpToARegion)
{
    // A current distance up to a region's is kept as it is: 600 stays 600 and 500000 stays 500000.
    // From 1500000, or with no camera at all, the view comes down to 20000, so that the saved
    // place is not lost in a wide map.
    const struct {
        const char* what;
        std::optional<MapCameraSnapshot> current;
        double distance;
    } cases[] = {
        { "no camera yet: a city", std::nullopt, 20000 },
        { "the world view: a city", MapCameraSnapshot { { 20, 0 }, 20000000, 0, 0 }, 20000 },
        { "a country's width: a city", MapCameraSnapshot { { 45, 9 }, 1500000, 0, 0 }, 20000 },
        { "a region: kept", MapCameraSnapshot { { 45, 9 }, 500000, 0, 0 }, 500000 },
        { "streets: kept", MapCameraSnapshot { { 45, 9 }, 600, 0, 0 }, 600 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(savedPlaceCameraDistance(c.current), c.distance) << c.what;
}

TEST(HomeShellTest, AnEditFromThePlaceDetailReturnsThereNotToTheMap)
{
    World world;
    std::function<QCoro::Task<std::optional<SavedPlace>>(SavedPlace)> save;
    world.links.placeEditor = [&](QWidget*, const PlaceEditorArgs& args) -> QCoro::Task<void> {
        save = args.onSave;
        co_return;
    };
    SavedPlace place;
    place.id = QStringLiteral("p1");
    place.name = QStringLiteral("Café Central");
    place.point = { 48.2104, 16.3657 };
    // The detail page goes straight to editing and awaits it, so the editor is reached through the
    // detail's own callback and not through edit().
    world.links.placeDetail = [&](QWidget*, const PlaceDetailArgs& args) -> QCoro::Task<void> {
        co_await args.onEdit(args.place);
    };
    world.start();
    HomeShellProbe probe = world.probe();
    probe.select(homeLocationsTab);
    const MapCameraSnapshot camera { { 1, 2 }, 900, 0, 0 };
    probe.remember(camera);
    probe.detail(place, false);
    settle();
    ASSERT_TRUE(save);
    const int revision = probe.cameraRevision();
    // The place carries an id and already lies in the store, so the save meets an existing place.
    world.store.places = { place };
    auto stored = capture(save(place));
    settle();
    ASSERT_TRUE(stored->done && *stored->value);
    EXPECT_EQ(world.store.calls.count("save"), 1);
    // Tab, camera and revision are all unchanged: a save begun in the detail leaves the map alone,
    // while one from an editor opened on its own switches to the map and moves it.
    EXPECT_EQ(world.shell->selectedTab(), homeLocationsTab);
    EXPECT_EQ(probe.camera(), std::optional<MapCameraSnapshot>(camera));
    EXPECT_EQ(probe.cameraRevision(), revision);
}

TEST(HomeShellTest, DuplicatesDialogOnlyWhenThePageFoundNone)
{
    // The page can report that it found none (false), that it found some (true), or nothing at
    // all. The comparison with false below holds only for the first: an empty optional is not
    // equal to false.
    for (const std::optional<bool>& answer :
        { std::optional<bool>(false), std::optional<bool>(true), std::optional<bool>() }) {
        World world;
        world.links.placeDuplicatesPage
            = [&](QWidget*, const PlaceDuplicatesArgs& args) -> QCoro::Task<void> {
            EXPECT_TRUE(args.closeWhenEmpty);
            args.onClosed(answer);
            co_return;
        };
        HomeShell* shell = world.start();
        openSettingsHub(world, shell);
        // Counted with the hub already open, so that only the load caused by the check for
        // duplicates is measured.
        const int loads = world.store.calls.count("loadPlaces");
        auto* check = world.find<QPushButton>("settings-check-duplicates");
        ASSERT_TRUE(check);
        check->click();
        settle();
        EXPECT_EQ(world.find("no-duplicates-dialog") != nullptr, answer == false);
        if (answer == false) {
            // In this case the dialog is closed before the loads are compared, so the refresh may
            // come either before or after it.
            world.navigator->maybePop();
            settle();
        }
        EXPECT_EQ(world.store.calls.count("loadPlaces"), loads + 1) << "refreshed in every case";
    }
}

TEST(HomeShellTest, FailedCollectionShowsOneSnackbar)
{
    World world;
    world.links.collectionNameDialog
        = [](QWidget*, const CollectionNameDialogArgs& args) -> QCoro::Task<void> {
        // The dialog confirms at once with a complete collection, so the failure arises in the
        // storing and not in the input.
        args.onConfirmed(
            Json { { "name", "Cafés" }, { "description", "" }, { "icon", "☕" }, { "color", 4280391411 } });
        co_return;
    };
    world.start();
    // The fake data layer has no collection writes: creating fails.
    auto created = world.probe().newCollection();
    settle();
    ASSERT_TRUE(created->done);
    EXPECT_FALSE(*created->value);
    EXPECT_EQ(world.messenger->currentText(), "The collection could not be saved. Please try again.");
    // An empty queue behind the shown message proves that the failure was reported once and not a
    // second time by another layer.
    EXPECT_EQ(world.messenger->queuedCount(), 0);
}

TEST(HomeShellTest, SettingsHubLeavesOutToolsWhoseScreensAreMissing)
{
    World world;
    HomeShell* shell = world.start();
    openSettingsHub(world, shell);
    // A row may exist and still be hidden, so being found is not enough. Visibility is asked
    // relative to the page, which leaves out whether the windows around it are shown.
    const auto shown = [&](const char* key) {
        QWidget* widget = world.find(QString::fromLatin1(key));
        return widget && widget->isVisibleTo(world.find("account-settings-page"));
    };
    // This test sets no tool page in the links, so the entries that would open one must not be
    // offered.
    for (const char* key : { "settings-import-data", "settings-complete-geography", "settings-share-archive",
             "settings-export-archive", "settings-nearby-users", "settings-check-duplicates" })
        EXPECT_FALSE(shown(key)) << key;
    EXPECT_TRUE(shown("settings-language")) << "only the tools go, not the page around them";
}

TEST(HomeShellTest, NavigationBarFollowsTheCompactLayout)
{
    World world;
    AppearanceState appearance(
        nullptr, [] { return std::optional<QString>("A"); }, &world.preferences);
    // Installed on the root and started before the shell, which then finds the layout choice as it
    // is built.
    AppearanceScope::install(&world.root, &appearance);
    appearance.start();
    HomeShell* shell = world.start();
    EXPECT_FALSE(shell->findChild<CompactNavigationBar*>());
    // The choice is made while the shell is on screen, so the shell has to replace its bar and not
    // only pick one at the start. settle() also gives the old bar time to be deleted before it is
    // looked for.
    capture(appearance.selectCompact(true));
    settle();
    auto* bar = shell->findChild<CompactNavigationBar*>();
    ASSERT_TRUE(bar);
    EXPECT_FALSE(shell->findChild<NavigationBar*>());
    // The compact bar drives the same tab switch.
    world.probe().select(homeToursTab);
    EXPECT_EQ(bar->selected(), homeToursTab);
}

// ---------------------------------------------------------------------------------------------
// Saving a place from the compact map

namespace {

SavedPlace pointOfInterest(const QString& name, PlacePoint point, const QString& providerId = {})
{
    // The id stays unset, which is what tells a tapped place from a saved one. A provider id is
    // set only when given; without it the place can be recognised by name and position alone.
    SavedPlace place;
    place.name = name;
    place.point = point;
    place.provider = QStringLiteral("apple");
    if (!providerId.isEmpty())
        place.providerId = providerId;
    return place;
}

// City lookups of the map page that answer after a while of the world's fake clock.
struct ScriptedLookups {
    FakeClock& clock;
    // Shorter than the 350 ms a save waits for a city, so by default the answer arrives in time.
    qint64 delayMs = 200;
    PlaceGeography answer { QStringLiteral("Lyon"), QStringLiteral("FR") };
    int calls = 0;

    std::function<QCoro::Task<PlaceGeography>(PlacePoint)> resolver()
    {
        // The function keeps a pointer to this object: a lookup adds to `calls` and uses the delay
        // and answer set at the moment it starts, so the object has to stay in place while lookups
        // may run.
        return [this](PlacePoint) -> QCoro::Task<PlaceGeography> {
            ++calls;
            Completion<PlaceGeography> done;
            // Copied at the start of the lookup, so a later change of `answer` does not alter one
            // that is already under way.
            const PlaceGeography value = answer;
            // The callback holds a copy of the completion that the coroutine awaits; setting the
            // value there resumes it. The timer handle stays in the coroutine's frame until then.
            const auto timer = clock.start(delayMs, [done, value]() mutable { done.setValue(value); });
            co_return co_await done;
        };
    }
};

// A world on the Map tab with `lookups` answering the city lookups and `cached` in the cache.
void startOnMap(World& world, ScriptedLookups& lookups, QList<SavedPlace> cached = {})
{
    // The stored places and the resolver are put in place before start(), which passes them on to
    // the shell.
    world.store.places = std::move(cached);
    world.resolveGeography = lookups.resolver();
    world.start();
    // Signed out there is nothing to load. Otherwise the cache must be filled before the first
    // tap, since previews are compared with it.
    if (world.store.isSignedIn())
        test::waitForTask(world.places.refresh());
    settle();
}

} // namespace

TEST(HomeMapSaveTest, PreviewPrefersTheSavedPlaceAndLooksUpOnlyAMissingCity)
{
    SavedPlace sacher = pointOfInterest("Café Sacher", { 48.2038, 16.3699 }, "I1");
    sacher.id = QStringLiteral("p1");
    sacher.city = QStringLiteral("Wien");
    SavedPlace known = pointOfInterest("Stephansdom", { 48.2085, 16.3731 });
    known.city = QStringLiteral("Wien");
    SavedPlace unavailable = pointOfInterest("Mid-Atlantic", { 30, -40 });
    unavailable.cityUnavailable = true;
    SavedPlace blank = pointOfInterest("Albertina", { 48.2047, 16.3681 });
    blank.city = QStringLiteral("  ");
    struct Case {
        const char* name;
        SavedPlace tapped;
        bool previewsSaved;
        int lookups;
    };
    // A tapped place counts as the saved one by its provider id, even under another name and
    // kilometres away, or by its name close by. A latitude of 48.2041 lies 0.0003 degrees or about
    // 33 m from the saved 48.2038, within the 50 m; 48.2050 is about 133 m away and stays a place
    // of its own.
    const Case cases[] = {
        { "same provider id", pointOfInterest("Hotel Sacher", { 48.3, 16.5 }, "I1"), true, 0 },
        { "same name within 50 m", pointOfInterest("Café Sacher", { 48.2041, 16.3699 }), true, 0 },
        { "same name 130 m away", pointOfInterest("Café Sacher", { 48.2050, 16.3699 }), false, 1 },
        { "city known", known, false, 0 },
        { "city unavailable", unavailable, false, 0 },
        { "invalid point", pointOfInterest("Nowhere", { 95, 0 }), false, 0 },
        { "blank city", blank, false, 1 },
    };
    for (const Case& c : cases) {
        World world;
        ScriptedLookups lookups { world.clock };
        startOnMap(world, lookups, { sacher });
        HomeShellProbe probe = world.probe();
        probe.previewOnMap(c.tapped);
        EXPECT_EQ(probe.mapPreview(), c.previewsSaved ? sacher : c.tapped) << c.name;
        // Read without settle() or a clock step: the preview and the start of its lookup belong to
        // the tap itself. A city of blanks counts as missing, while a latitude of 95 is not worth
        // a lookup.
        EXPECT_EQ(lookups.calls, c.lookups) << c.name;
        EXPECT_EQ(probe.previewLookupStarted(), c.lookups > 0) << c.name;
    }

    // The marker of the previewed place tapped again starts nothing new; no preview off the map.
    World world;
    ScriptedLookups lookups { world.clock };
    startOnMap(world, lookups);
    HomeShellProbe probe = world.probe();
    const SavedPlace louvre = pointOfInterest("Louvre", { 48.861, 2.336 });
    probe.previewOnMap(louvre);
    probe.previewOnMap(louvre);
    EXPECT_EQ(lookups.calls, 1);
    probe.setListMode(true);
    // The ignored taps use a different place, so one that got through would replace the Louvre in
    // the preview.
    probe.previewOnMap(known);
    probe.setListMode(false);
    probe.select(homeToursTab);
    probe.previewOnMap(known);
    EXPECT_EQ(probe.mapPreview(), louvre);
}

TEST(HomeMapSaveTest, ALookupWithinTheWaitFillsWhatThePlaceLacks)
{
    struct Case {
        const char* name;
        qint64 answerAfter;
        PlaceGeography answer;
        QString ownCountry;
        QString city, country;
    };
    // The save waits at most 350 ms for the city. An answer at 200 ms is used, one at 500 ms is
    // too late and the place is stored without it. The lookup fills only gaps: a country of "CH"
    // stays although the answer says "FR".
    const Case cases[] = {
        { "answer at 200 ms", 200, { "Lyon", "FR" }, "", "Lyon", "FR" },
        { "answer at 500 ms", 500, { "Lyon", "FR" }, "", "", "" },
        { "only a country", 200, { "", "FR" }, "", "", "FR" },
        { "own country kept", 200, { "Lyon", "FR" }, "CH", "Lyon", "CH" },
        { "nothing found", 200, {}, "", "", "" },
    };
    for (const Case& c : cases) {
        World world;
        ScriptedLookups lookups { world.clock, c.answerAfter, c.answer };
        startOnMap(world, lookups);
        HomeShellProbe probe = world.probe();
        SavedPlace poi = pointOfInterest("Bouchon", { 45.764, 4.8357 }, "I9");
        poi.country = c.ownCountry;
        probe.previewOnMap(poi);
        // Pressed without a clock step after the tap, so the lookup and the wait of the save begin
        // at the same moment.
        auto saved = probe.saveMapPreview();
        EXPECT_TRUE(probe.savingMapPlace()) << c.name;
        world.clock.advance(349);
        // An answer at 200 ms lets the save go on at once, so at 349 ms it has already reached the
        // store. With the answer at 500 ms nothing is stored yet; the next millisecond ends the
        // wait.
        EXPECT_EQ(world.store.calls.count("save"), c.answerAfter < 349 ? 1 : 0) << c.name;
        world.clock.advance(1);
        settle();
        ASSERT_TRUE(saved->done) << c.name;
        ASSERT_EQ(world.store.places.size(), 1) << c.name;
        const SavedPlace stored = world.store.places.first();
        EXPECT_EQ(stored.city, c.city) << c.name;
        EXPECT_EQ(stored.country, c.country) << c.name;
        // The preview and the cache both take over the place as the store returned it, with its
        // new id, so a further tap on it finds a saved place.
        EXPECT_EQ(probe.mapPreview(), stored) << c.name;
        EXPECT_EQ(world.places.places().first(), stored) << c.name;
        EXPECT_FALSE(probe.savingMapPlace()) << c.name;
    }
}

TEST(HomeMapSaveTest, ASignInThroughTheGateContinuesTheSave)
{
    World world;
    world.store.setUser(std::nullopt);
    world.appleSignsIn = true;
    ScriptedLookups lookups { world.clock, 100 };
    startOnMap(world, lookups);
    HomeShellProbe probe = world.probe();
    probe.previewOnMap(pointOfInterest("Bouchon", { 45.764, 4.8357 }, "I9"));
    auto saved = probe.saveMapPreview();
    settle();
    ASSERT_TRUE(world.find("sign-in-gate"));
    world.find<QPushButton>("sign-in-gate-apple")->click();
    settle();
    // Long enough for the lookup's 100 ms as well as for the whole wait of the save, whichever of
    // the two was still running when the gate closed.
    world.clock.advance(350);
    settle();
    ASSERT_TRUE(saved->done);
    EXPECT_EQ(world.store.calls.count("save"), 1);
    ASSERT_TRUE(probe.mapPreview());
    // The save resumed by itself after the sign-in: the button was pressed once, and the place has
    // both its id and the city looked up.
    EXPECT_TRUE(probe.mapPreview()->id);
    EXPECT_EQ(probe.mapPreview()->city, "Lyon");

    // A declined gate ends the save without a word.
    world.store.setUser(std::nullopt);
    probe.previewOnMap(pointOfInterest("Traboule", { 45.767, 4.828 }));
    auto declined = probe.saveMapPreview();
    settle();
    world.find<QPushButton>("sign-in-gate-cancel")->click();
    settle();
    ASSERT_TRUE(declined->done);
    // Still the one save from the first half. Declining is the user's own choice, so no error
    // message appears either.
    EXPECT_EQ(world.store.calls.count("save"), 1);
    EXPECT_FALSE(world.messenger->isShowing());
    EXPECT_FALSE(probe.savingMapPlace());
}

TEST(HomeMapSaveTest, OnlyASaveWhosePreviewStaysInFrontStoresAnything)
{
    // What happens between the press on save and the storing, apart from `cacheGainsIt`, where the
    // place reaches the cache just before the press.
    enum class Meanwhile { pressAgain, otherTab, listMode, otherPreview, cacheGainsIt };
    struct Case {
        Meanwhile meanwhile;
        int backendSaves;
        bool previewsSaved;
    };
    // Leaving the tab, the map or the preview during the wait drops the save. A second press joins
    // or is ignored, so one save reaches the store. A place that is already cached is shown as
    // saved without being written again.
    const Case cases[] = {
        { Meanwhile::pressAgain, 1, true },
        { Meanwhile::otherTab, 0, false },
        { Meanwhile::listMode, 0, false },
        { Meanwhile::otherPreview, 0, false },
        { Meanwhile::cacheGainsIt, 0, true },
    };
    for (const Case& c : cases) {
        World world;
        // The lookup takes 300 ms, so the save is still waiting when the step of each case is
        // taken.
        ScriptedLookups lookups { world.clock, 300 };
        startOnMap(world, lookups);
        HomeShellProbe probe = world.probe();
        const SavedPlace poi = pointOfInterest("Bouchon", { 45.764, 4.8357 }, "I9");
        SavedPlace cached = poi;
        cached.id = QStringLiteral("p9");
        if (c.meanwhile == Meanwhile::cacheGainsIt) {
            probe.previewOnMap(poi);
            // The cached copy has the same provider id "I9" as the preview and an id of its own,
            // so the save recognises it and does not store a duplicate.
            world.store.places = { cached };
            test::waitForTask(world.places.refresh());
            settle();
        } else {
            probe.previewOnMap(poi);
        }
        auto saved = probe.saveMapPreview();
        switch (c.meanwhile) {
        case Meanwhile::pressAgain:
            probe.saveMapPreview();
            break;
        case Meanwhile::otherTab:
            probe.select(homeToursTab);
            break;
        case Meanwhile::listMode:
            probe.setListMode(true);
            break;
        case Meanwhile::otherPreview:
            probe.previewOnMap(pointOfInterest("Traboule", { 45.767, 4.828 }));
            break;
        case Meanwhile::cacheGainsIt:
            break;
        }
        world.clock.advance(350);
        settle();
        const int which = int(c.meanwhile);
        ASSERT_TRUE(saved->done) << which;
        EXPECT_EQ(world.store.calls.count("save"), c.backendSaves) << which;
        // True only for a preview that has an id. With no preview, or with the tapped neighbour
        // that was never saved, it is false.
        EXPECT_EQ(probe.mapPreview() && probe.mapPreview()->id, c.previewsSaved) << which;
        if (c.meanwhile == Meanwhile::cacheGainsIt)
            EXPECT_EQ(probe.mapPreview(), cached);
        EXPECT_FALSE(probe.savingMapPlace()) << which;
        EXPECT_FALSE(world.messenger->isShowing()) << which;
    }
}

TEST(HomeMapSaveTest, AFailedSaveKeepsThePreviewAndSaysSo)
{
    World world;
    ScriptedLookups lookups { world.clock };
    startOnMap(world, lookups);
    HomeShellProbe probe = world.probe();
    const SavedPlace poi = pointOfInterest("Bouchon", { 45.764, 4.8357 }, "I9");
    probe.previewOnMap(poi);
    // Only the next save fails, and it fails in the store, after the city has been looked up.
    world.store.failNext("save", StateError(QStringLiteral("Network down")));
    auto saved = probe.saveMapPreview();
    world.clock.advance(350);
    settle();
    ASSERT_TRUE(saved->done);
    EXPECT_EQ(world.messenger->currentText(), "The place was not saved. Please try again.");
    // The preview is exactly the tapped place, without an id or the city found meanwhile, so the
    // user can press save again from the same state.
    EXPECT_EQ(probe.mapPreview(), poi);
    EXPECT_FALSE(probe.savingMapPlace());
    EXPECT_TRUE(world.places.places().isEmpty());
}
// After an import the map shows what came in once the cache is read again. On a slow machine the
// user may pick another tab while it is read: the late move to the map must not take that back.
TEST(HomeShellTest, AnImportEndsOnTheMapUnlessATabWasPressedWhileTheCacheWasRead)
{
    struct Case {
        const char* what;
        std::optional<int> pressedMeanwhile;
        int shownAfter;
    };
    // Pressing the tab that is already shown counts as a choice too: the user stays on Collections
    // although the selection did not change.
    const Case cases[] = {
        { "no press meanwhile", std::nullopt, homeMapTab },
        { "another tab pressed", homeToursTab, homeToursTab },
        { "the tab already shown pressed", homeCollectionsTab, homeCollectionsTab },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World world;
        int imports = 0;
        world.links.placesImportPage = [&imports](QWidget*, const PlacesImportArgs&) -> QCoro::Task<void> {
            ++imports;
            co_return;
        };
        HomeShell* shell = world.start();
        HomeShellProbe probe = world.probe();
        probe.select(homeCollectionsTab);
        openSettingsHub(world, shell);
        // Loads wait on this completion from here on. It is set only after the hub has opened, so
        // the loads of the start are not held, and the one after the import is.
        Completion<void> archive;
        world.store.holdLoads = archive;
        auto* tile = world.find<ListRow>("settings-import-data");
        ASSERT_TRUE(tile);
        QTest::mouseClick(tile, Qt::LeftButton);
        settle();
        ASSERT_EQ(imports, 1);
        // The import page has closed and the cache is being read. Closing the hub brings the shell
        // to the front, where a tab can be pressed during the read.
        world.navigator->popUntilFirst();
        settle();
        if (c.pressedMeanwhile)
            probe.select(*c.pressedMeanwhile);
        // Ends the read; only now can the move to the map take place, after the press of the case.
        archive.setValue();
        settle();
        EXPECT_EQ(shell->selectedTab(), c.shownAfter);
        // The shell is still the top route, so the end of the import neither reopened the hub nor
        // put another page on top.
        EXPECT_EQ(world.navigator->currentRoute()->content(), shell) << "nothing else opened";
    }
}

TEST(HomeShellTest, GeographyRepairOpensFromSettingsAndRefreshesWhenClosed)
{
    for (const bool withEditor : { false, true }) {
        SCOPED_TRACE(withEditor ? "with the place editor" : "without the place editor");
        World world;
        std::optional<GeographyRepairArgs> given;
        world.links.geographyRepairPage
            = [&](QWidget*, const GeographyRepairArgs& args) -> QCoro::Task<void> {
            // The page's arguments are kept after it has closed, so that the test can call its
            // `openPlace` later.
            given = args;
            co_return;
        };
        std::optional<PlaceEditorArgs> edited;
        if (withEditor)
            world.links.placeEditor = [&](QWidget*, const PlaceEditorArgs& args) -> QCoro::Task<void> {
                edited = args;
                co_return;
            };
        HomeShell* shell = world.start();
        openSettingsHub(world, shell);
        // Counted after the hub has opened, which leaves the closing of the repair page as the
        // only cause of one more load.
        const int loads = world.store.calls.count("loadPlaces");
        auto* tile = world.find<ListRow>("settings-complete-geography");
        ASSERT_TRUE(tile);
        QTest::mouseClick(tile, Qt::LeftButton);
        settle();
        ASSERT_TRUE(given);
        EXPECT_EQ(given->store, world.places.store());
        EXPECT_EQ(world.store.calls.count("loadPlaces"), loads + 1) << "the cache is read again on closing";
        // Without the editor the review rows have nothing to open.
        ASSERT_EQ(bool(given->openPlace), withEditor);
        if (!withEditor)
            continue;
        SavedPlace place;
        place.id = QStringLiteral("p1");
        place.name = QStringLiteral("Nowhere");
        place.point = PlacePoint { 1, 2 };
        bool opened = false;
        // The function and the place are passed as parameters and not captured: a coroutine copies
        // its parameters into its frame, while captures live in the lambda object, which is gone
        // after this statement. `done` is a reference to a local that outlives the settle() below.
        runDetached([](std::function<QCoro::Task<void>(SavedPlace)> open, SavedPlace p,
                        bool& done) -> QCoro::Task<void> {
            co_await open(std::move(p));
            done = true;
        }(given->openPlace, place, opened));
        settle();
        ASSERT_TRUE(opened);
        ASSERT_TRUE(edited);
        // Opened from the repair, the editor starts with the geography fields expanded, as those
        // are what has to be completed.
        EXPECT_TRUE(edited->expandGeography);
        EXPECT_EQ(edited->place->id, place.id);
    }
}
