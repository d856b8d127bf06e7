// What the expense group screens show, compared with their stored dumps; the checks also name the
// main parts each must show.
#include "core/clock.h"
#include "core/errors.h"
#include "journeys/ui/journey_group_page.h"
#include "journeys/ui/journey_group_settings_sheet.h"
#include "journeys/ui/journey_groups_page.h"
#include "journeys/ui/journey_invites_notice.h"
#include "links/neighbour_links.h"
#include "localization_scope.h"
#include "platform/preferences.h"
#include "services/places_store_fake.h"
#include "state/appearance_state.h"
#include "support/page_dump.h"
#include "support/settle_events.h"
#include "support/spin_until.h"
#include "toolkit/list_row.h"
#include "toolkit/navigator.h"
#include "toolkit/theme.h"
#include "ui/theme/orvanta_theme.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// The entry list starts empty, so a test that wants ledger figures takes filledGroup() instead.
// The three members cover the owner, an editor and a viewer whose invitation is still pending, and
// my_id makes Ada the current user.
Json renderGroup()
{
    return Json::parse(R"({"id":"g1","name":"Lisbon in May","currency":"EUR","role":"owner","my_id":"m1",
        "closed":false,"revision":2,
        "members":[{"id":"m1","name":"Ada","role":"owner","status":"accepted"},
                   {"id":"m2","name":"Ben","role":"editor","status":"accepted"},
                   {"id":"m3","name":"Cleo","role":"viewer","status":"pending"}],
        "body":{"entries":[]}})");
}

// A group with each kind of entry: deposits, expenses (one partly from the cash fund) and a
// reimbursement waiting for the user's confirmation.
Json filledGroup()
{
    // Only the entries are replaced; members and currency stay those of renderGroup(), so the ids
    // used below (m1, m2) must exist there. Amounts are in cents: the fund gets 6000 and pays 600
    // of the tram tickets, which leaves 5400, and the two expenses add up to 8450 + 1200 = 9650.
    // EachSectionInBothDensities looks for exactly these two figures, so a changed amount here
    // changes its checks and the stored dumps.
    Json group = renderGroup();
    group["body"]["entries"] = Json::parse(R"([
      {"id":"c1","kind":"contribution","title":"Kitty","date":"2026-05-01","amount":6000,"from":"m2","actor_id":"m1","status":"confirmed"},
      {"id":"e1","kind":"expense","title":"Dinner at the harbour","date":"2026-05-02","amount":8450,"actor_id":"m1","status":"confirmed",
       "payers":[{"member":"m1","amount":8450}],"shares":{"m1":4225,"m2":4225}},
      {"id":"e2","kind":"expense","title":"Tram tickets","date":"2026-05-03","amount":1200,"actor_id":"m2","status":"confirmed",
       "payers":[{"member":"m2","amount":600},{"member":"cash","amount":600}],"shares":{"m1":600,"m2":600}},
      {"id":"s1","kind":"settlement","title":"Back","date":"2026-05-04","amount":1000,"from":"m2","to":"m1","actor_id":"m2","status":"pending"}])");
    return group;
}

// Answers the group actions from fixed data, or fails them all.
struct RenderStore : InMemoryPlacesStore {
    // Tests set these fields before they build a page, because travel() reads them at the moment
    // of each call. Both lists default to empty, which is the "groups-empty" case.
    Json group = renderGroup();
    bool fail = false;
    Json groups = Json::array();
    Json invitations = Json::array();

    QCoro::Task<Json> travel(
        TravelOperation operation, Json arguments = Json::object(), TravelCallbacks = {}) override
    {
        // The check comes before the operation is looked at, so with the flag set no call
        // succeeds. As this is a coroutine, the error is kept in the task and reaches the caller
        // when it awaits the result, not at the call itself.
        if (fail)
            throw Error(QStringLiteral("offline"));
        // A call without an action gets null here, matches neither list below and ends with the
        // group.
        const Json action = arguments.value("action", Json());
        if (operation != TravelOperation::journey)
            co_return Json(nullptr);
        if (action == "list")
            co_return Json(groups);
        if (action == "invitations")
            co_return Json(invitations);
        // Every other action, reads and writes alike, is answered with the same group whatever id
        // was asked for. It is a copy, so a page that alters its answer does not alter the
        // fixture.
        co_return Json(group);
    }
};

// A themed window of 480 × 760 with a navigator, the screens' usual host.
struct Window {
    QWidget root;
    Navigator* navigator = nullptr;
    NeighbourLinks links;
    FakeClock clock;
    AppLifecycle lifecycle;

    Window()
    {
        // The style, texts and theme are in place before any page is created, so each page is
        // built and laid out under them from the start.
        Theme::installStyle();
        installLocalizations(&root);
        Theme::apply(&root, orvantaTheme(Appearance {}));
        root.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&root);
        // Without margins the navigator fills the whole window, so pages get the full 480 × 760
        // and the dumps do not depend on the style's default spacing.
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator(&root);
        layout->addWidget(navigator);
        NeighbourLinks::install(&root, &links);
        // The lifecycle is reported as resumed before a page can be handed a pointer to it, so
        // pages start in an app that is in the foreground.
        lifecycle.report(LifecycleState::resumed);
        root.resize(480, 760);
        root.show();
    }

    void push(QWidget* page, const QString& name)
    {
        navigator->pushRoute(new Route(page, Route::Kind::page, name));
    }

    ::testing::AssertionResult matches(const QString& name)
    {
        // Switches and sheets stand in place at once under test; what is left are posted layouts.
        orvanta::test::settleEvents();
        return orvanta::test::matchesPageDump(root, name);
    }

    // Visibility is asked relative to the root, so the answer depends on the widgets between the
    // two and not on whether the window is really on screen. A name that is not found counts as
    // not shown, and with several widgets of one name only the first found is looked at.
    bool shows(const QString& name) const
    {
        auto* widget = root.findChild<QWidget*>(name);
        return widget && widget->isVisibleTo(&root);
    }
};

// Builds the page and pushes it at once, and returns it so that the test can wait on loaded() or
// failed(). The page gets the addresses of the store and of the window's clock and lifecycle, so
// the caller has to keep both objects while the page is in use.
JourneyGroupsPage* groupsPage(Window& window, RenderStore& store)
{
    JourneyGroupsArgs args;
    args.store = &store;
    args.title = QStringLiteral("Travel groups");
    auto* page = new JourneyGroupsPage(args, window.navigator, &window.clock, &window.lifecycle);
    window.push(page, QStringLiteral("journey-groups"));
    return page;
}

} // namespace

TEST(JourneyRenders, GroupsPageLoadedEmptyAndFailed)
{
    // Each row gives the dump to compare, the state of the store and one widget that is typical of
    // the outcome. The named widget tells which state came up even when a dump differs for some
    // smaller reason.
    const struct {
        const char* name;
        bool fail;
        bool filled;
        const char* expected;
    } cases[] = {
        { "groups-loaded", false, true, "journey-open-g1" },
        { "groups-empty", false, false, "journey-groups-empty" },
        { "groups-failed", true, false, "journey-groups-retry" },
    };
    for (const auto& shown : cases) {
        // Window and store are new for each case, so neither a pushed route nor a loaded list
        // carries over to the next.
        Window window;
        RenderStore store;
        store.fail = shown.fail;
        if (shown.filled) {
            // The first group has balances and no tour, the second an empty tour and no balances,
            // so one dump covers both forms of a row.
            store.groups = Json::parse(R"([{"id":"g1","name":"Lisbon in May","currency":"EUR","role":"owner",
                "balances":{"total":48250}},{"id":"g2","name":"Alps","currency":"CHF","role":"editor","tour":{}}])");
            store.invitations
                = Json::parse(R"([{"id":"i1","name":"Rome weekend","inviter":"Bea","tour_access":false}])");
        }
        JourneyGroupsPage* page = groupsPage(window, store);
        // Either outcome ends the wait. A page that loads where it should fail is then reported by
        // the checks below instead of by a timeout. The assertion leaves the whole test, so later
        // cases do not run after it fails.
        ASSERT_TRUE(orvanta::test::spinUntil([&] { return page->loaded() || page->failed(); })) << shown.name;
        EXPECT_TRUE(window.shows(QString::fromLatin1(shown.expected))) << shown.name;
        EXPECT_TRUE(window.matches(QString::fromLatin1(shown.name))) << shown.name;
    }
}

TEST(JourneyRenders, InvitesNotice)
{
    Window window;
    RenderStore store;
    // The ids alone are enough here, since the test waits for a count of two.
    store.invitations = Json::parse(R"([{"id":"i1"},{"id":"i2"}])");
    auto* home = new QWidget;
    auto* column = new QVBoxLayout(home);
    auto* notice = new JourneyInvitesNotice(
        JourneyInvitesNoticeArgs { &store, []() -> QCoro::Task<void> { co_return; } }, home, &window.clock,
        &window.lifecycle);
    column->addWidget(notice);
    // The stretch takes up the free height, so the notice keeps its natural size at the top of the
    // dump.
    column->addStretch(1);
    window.push(home, QStringLiteral("home"));
    ASSERT_TRUE(orvanta::test::spinUntil([&] { return notice->count() == 2; }));
    EXPECT_TRUE(notice->isVisibleTo(&window.root));
    EXPECT_TRUE(window.matches(QStringLiteral("notice")));
}

TEST(JourneyRenders, GroupPageFrameAndSettingsSheet)
{
    Window window;
    RenderStore store;
    JourneyGroupPageArgs args;
    args.groupId = QStringLiteral("g1");
    args.store = &store;
    auto* page = new JourneyGroupPage(args, window.navigator, &window.clock, &window.lifecycle);
    window.push(page, QStringLiteral("journey-group"));
    ASSERT_TRUE(orvanta::test::spinUntil([&] { return page->group().has_value(); }));
    EXPECT_TRUE(window.shows(QStringLiteral("journey-section-2")));
    EXPECT_TRUE(window.shows(QStringLiteral("journey-group-menu")));
    EXPECT_TRUE(window.matches(QStringLiteral("group-page")));

    // The task is started without awaiting it, so the test can go on to inspect the sheet; the
    // wait for the close button tells when it has been built.
    runDetached(page->showGroupSettings());
    ASSERT_TRUE(
        orvanta::test::spinUntil([&] { return window.shows(QStringLiteral("journey-settings-close")); }));
    auto* sheet = window.root.findChild<QWidget*>(QStringLiteral("journey-group-settings"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_LE(sheet->width(), 560);
    EXPECT_TRUE(window.matches(QStringLiteral("settings-sheet")));
}

TEST(JourneyRenders, EachSectionInBothDensities)
{
    for (const bool compact : { false, true }) {
        MemoryPreferences preferences;
        std::optional<QString> user = QStringLiteral("A");
        // The value is stored under the key of the same user that the lambda below reports, and
        // before start() is called. A different id here would leave the setting with another
        // account.
        preferences.setBool(AppearanceState::compactKey(QStringLiteral("A")), compact);
        AppearanceState appearance(
            nullptr, [&] { return user; }, &preferences);
        appearance.start();
        Window window;
        // The scope is installed on the root before the page exists, so the page is created with
        // the density already known. The appearance state is declared before the window and
        // therefore outlives the widgets under it.
        AppearanceScope::install(&window.root, &appearance);
        RenderStore store;
        store.group = filledGroup();
        // An empty stop list is still a tour, which gives the fifth section its details to show.
        store.group["body"]["tour"]
            = Json { { "name", "Along the Douro valley" }, { "tour_stops", Json::array() } };
        JourneyGroupPageArgs args;
        args.groupId = QStringLiteral("g1");
        args.store = &store;
        auto* page = new JourneyGroupPage(args, window.navigator, &window.clock, &window.lifecycle);
        window.push(page, QStringLiteral("journey-group"));
        ASSERT_TRUE(orvanta::test::spinUntil([&] { return page->group().has_value(); }));
        const QString density = compact ? QStringLiteral("-compact") : QString();
        // The position in this list is the section number given to showSection(), so the order
        // must follow that of the page. With the density added the dumps are called, for example,
        // "section-fund" and "section-fund-compact".
        const char* names[] = { "expenses", "fund", "balances", "participants", "tour" };
        for (int section = 0; section < 5; ++section) {
            page->showSection(section);
            // In the balances section the details row is clicked first, so the dump holds the
            // state after the click. Without such a row nothing is clicked and the dump comparison
            // decides.
            if (section == 2)
                if (auto* details = page->findChild<ListRow*>(QStringLiteral("journey-participant-details")))
                    QTest::mouseClick(details, Qt::LeftButton);
            EXPECT_TRUE(window.matches(QStringLiteral("section-") + QLatin1String(names[section]) + density))
                << section;
        }
        EXPECT_TRUE(window.shows(QStringLiteral("journey-tour-details")));
        // The compact headline adds the cash fund beside the total.
        page->showSection(0);
        // No dump is compared at this point, so the posted layouts that matches() would have
        // settled have to be settled here before labels are read.
        orvanta::test::settleEvents();
        QStringList figures;
        for (QLabel* label : page->findChildren<QLabel*>())
            if (label->isVisibleTo(page))
                figures << label->text();
        // The fund's 6000 − 600 = 5400 cents must appear in the compact layout and must be absent
        // in the other, while the total of 9650 cents on the next check appears in both.
        EXPECT_EQ(figures.contains(QStringLiteral("54.00 EUR")), compact) << figures.join('|').toStdString();
        EXPECT_TRUE(figures.contains(QStringLiteral("96.50 EUR")));
    }
}
