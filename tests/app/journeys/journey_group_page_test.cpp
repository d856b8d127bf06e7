// The page of one expense group and its settings sheet: loading and when it reloads by itself, the
// change routine (questions, request ids, busy, conflicts), the menu's choices and leaving, and the
// sheet's notification switch, count and account button.
#include "core/clock.h"
#include "core/errors.h"
#include "journeys/ui/journey_group_page.h"
#include "journeys/ui/journey_group_settings_sheet.h"
#include "links/journeys.h"
#include "links/neighbour_links.h"
#include "localization_scope.h"
#include "services/places_store_fake.h"
#include "support/glyph_direction.h"
#include "support/spin_until.h"
#include "toolkit/controls.h"
#include "toolkit/icons.h"
#include "toolkit/navigator.h"
#include "toolkit/themed_glyph.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <tuple>

using namespace orvanta;

namespace {

// A group of three members with one status each: accepted, pending and declined. The user is m1,
// and revision 3 is what the tests expect back as "expected". The role argument sets the group's
// own role; m1's entry in the member list stays "owner".
Json groupJson(const char* role = "owner", bool closed = false)
{
    Json group = Json::parse(R"({"id":"g1","name":"Alps","currency":"EUR","my_id":"m1","revision":3,
        "members":[{"id":"m1","name":"Ada","role":"owner","status":"accepted"},
                   {"id":"m2","name":"Bea","role":"editor","status":"pending"},
                   {"id":"m3","name":"Cy","role":"viewer","status":"declined"}],
        "body":{"entries":[]}})");
    group["role"] = role;
    group["closed"] = closed;
    return group;
}

// Runs several passes because handling one event can post the next, as when a finished task
// resumes its caller. It waits for no time to pass, so it suits answers from the fake store; what
// may take longer uses spinUntil.
void settle()
{
    for (int i = 0; i < 8; ++i)
        QCoreApplication::processEvents();
}

// Answers group actions from a script; `hold` keeps answers back, as a slow network would.
struct ScriptedStore : InMemoryPlacesStore {
    Json group = groupJson();
    // While set and not done, requests stop in travel until the test calls setValue. Once done it
    // holds nothing back, so a later pause needs a new Completion.
    std::optional<Completion<void>> hold;
    // Throws, or answers something other than the held group; none: the held group.
    std::function<std::optional<Json>(const Json& envelope)> script;
    // The arguments of each journey request in the order sent, including those still held back.
    std::vector<Json> sent;

    QCoro::Task<Json> travel(
        TravelOperation operation, Json arguments = Json::object(), TravelCallbacks = {}) override
    {
        // Other operations answer null and are not recorded, so counts and positions in sent
        // concern group actions alone.
        if (operation != TravelOperation::journey)
            co_return Json(nullptr);
        // Recorded before any waiting, so a test can see that a request is under way while its
        // answer is held.
        sent.push_back(arguments);
        // Waits on a copy, because a test may reset or replace hold while this request is
        // suspended; copies share their state, so completing another copy still resumes it.
        if (hold && !hold->isDone())
            co_await Completion<void>(*hold);
        // The script is read after the wait, so a test can change it while a request is held and
        // so decide that request's answer. What it throws reaches the caller as the request's
        // failure.
        if (script)
            if (std::optional<Json> answer = script(arguments))
                co_return *answer;
        // A copy: returning the member itself would move it out.
        co_return Json(group);
    }

    int count(const char* action) const
    {
        return int(
            std::count_if(sent.begin(), sent.end(), [&](const Json& e) { return e["action"] == action; }));
    }
};

// Builds a page for group g1 over a home route, with a scripted store, a clock moved by hand and a
// lifecycle the test reports. The constructor ends with the first load answered, so a test starts
// with the group on screen.
struct Host {
    QWidget root;
    Navigator* navigator = nullptr;
    ScriptedStore store;
    FakeClock clock;
    AppLifecycle lifecycle;
    // Set to false to act as if another screen covered the page, without pushing one.
    bool top = true;
    // Turns null when the page is deleted, which is how the tests see that it closed.
    QPointer<JourneyGroupPage> page;
    NeighbourLinks links;

    explicit Host(
        std::optional<QString> name = std::nullopt, std::function<void(NeighbourLinks&)> linked = {})
    {
        installLocalizations(&root);
        // Links are installed only when a test supplies some, and before the page is built;
        // without them the page has to do without its neighbours, as the export test checks.
        if (linked) {
            linked(links);
            NeighbourLinks::install(&root, &links);
        }
        auto* layout = new QVBoxLayout(&root);
        navigator = new Navigator(&root);
        layout->addWidget(navigator);
        // A route below the page, so that popping the page leaves the navigator at depth 1.
        navigator->pushRoute(new Route(new QWidget, Route::Kind::page, QStringLiteral("home")));
        // Reported before the page is made, so the page begins in a resumed app and later reports
        // are changes from there.
        lifecycle.report(LifecycleState::resumed);
        JourneyGroupPageArgs args;
        args.groupId = QStringLiteral("g1");
        args.store = &store;
        args.name = name;
        page = new JourneyGroupPage(args, navigator, &clock, &lifecycle);
        // Both conditions must hold: the test's own flag, and the page's route being the current
        // one, so a route pushed above the page also makes the check fail.
        page->setTopRouteCheck(
            [this] { return top && navigator->currentRoute() == Navigator::routeOf(page); });
        navigator->pushRoute(new Route(page, Route::Kind::page, QStringLiteral("journey-group")));
        root.resize(480, 800);
        root.show();
        settle();
    }

    template <typename T = QAbstractButton> T* find(const QString& name) const
    {
        return root.findChild<T*>(name);
    }

    // False for a missing widget as well as a hidden one. Visibility is judged relative to root,
    // so it does not depend on the state of the test's window.
    bool shows(const QString& name) const
    {
        QWidget* widget = find<QWidget>(name);
        return widget && widget->isVisibleTo(&root);
    }

    // Clicks the shown button of that name (a closed dialog's may wait for its deletion).
    bool click(const QString& name)
    {
        QAbstractButton* shown = nullptr;
        // Polls, since a dialog's button may appear some events after the call that opens it.
        // Among several shown buttons of that name the last one found is taken.
        const bool found = orvanta::test::spinUntil([&] {
            for (QAbstractButton* button : root.findChildren<QAbstractButton*>(name))
                if (button->isVisibleTo(&root))
                    shown = button;
            return shown != nullptr;
        });
        // Reports the missing button to the caller, whose ASSERT_TRUE then ends the test.
        if (!found)
            return false;
        shown->click();
        settle();
        return true;
    }

    // The title is taken as the first label with text inside the shown dialog. Hidden dialogs of
    // the same name are passed over, and without a shown dialog the result is an empty string.
    QString dialogTitle() const
    {
        QWidget* dialog = nullptr;
        for (QWidget* candidate : root.findChildren<QWidget*>(QStringLiteral("journey-change-dialog")))
            if (candidate->isVisibleTo(&root))
                dialog = candidate;
        if (!dialog)
            return {};
        QStringList texts;
        for (QLabel* label : dialog->findChildren<QLabel*>())
            if (!label->text().isEmpty())
                texts << label->text();
        return texts.value(0);
    }

    // Valid only after a change was sent: a load's request is null, which cannot be read as a
    // string.
    QString lastRequest() const
    {
        return QString::fromStdString(store.sent.back()["request"].get<std::string>());
    }
};

} // namespace

TEST(JourneyGroupPage, ShowsTheLoadedGroupWithItsNameAndTheFirstThreeSections)
{
    Host host(QStringLiteral("Old name"));
    ASSERT_TRUE(host.page->group());
    EXPECT_EQ(host.page->title(), QStringLiteral("Alps")) << "the loaded name wins over the argument";
    // A load changes nothing, so its request id and expected revision are null; the changes tested
    // below fill in both.
    EXPECT_EQ(host.store.sent.at(0),
        Json::parse(R"({"action":"get","group":"g1","data":{},"request":null,"expected":null})"));
    // Sections 0 to 2 have a button each; 3 and 4 are reached through the menu and have none.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(host.shows(QStringLiteral("journey-section-") + QString::number(i))) << i;
    EXPECT_EQ(host.find(QStringLiteral("journey-section-3")), nullptr);
    EXPECT_TRUE(host.find(QStringLiteral("journey-section-0"))->isChecked());
    EXPECT_TRUE(host.shows(QStringLiteral("journey-group-menu")));
    EXPECT_FALSE(host.shows(QStringLiteral("journey-group-closed")));

    // The store's group is swapped behind the page's back, and moving the clock by one refresh
    // period makes the page fetch it.
    host.store.group = groupJson("owner", true);
    host.clock.advance(JourneyGroupPage::kRefreshMs);
    settle();
    EXPECT_TRUE(host.shows(QStringLiteral("journey-group-closed")));
}

TEST(JourneyGroupPage, TheOpenGroupOffersItsExportInTheBar)
{
    std::vector<Json> exported;
    // The link stands in for the export page and records the group it is handed, so the button's
    // effect can be checked without that page.
    Host host(std::nullopt, [&exported](NeighbourLinks& links) {
        links.journeyExportPage = [&exported](QWidget*, const JourneyExportArgs& args) -> QCoro::Task<void> {
            exported.push_back(args.group);
            co_return;
        };
    });
    ASSERT_TRUE(host.shows(QStringLiteral("journey-group-export")));
    ASSERT_TRUE(host.click(QStringLiteral("journey-group-export")));
    ASSERT_EQ(exported.size(), 1u);
    EXPECT_EQ(exported[0]["name"], "Alps") << "the whole loaded group, as the list's own export reads it";
    // A host without links, to show that the button depends on the export link being there.
    Host without;
    EXPECT_EQ(without.find(QStringLiteral("journey-group-export")), nullptr) << "no export page, no button";
}

TEST(JourneyGroupPage, AFailedLoadOffersRetryAndATickBringsTheGroupBack)
{
    Host host;
    host.store.script = [](const Json&) -> std::optional<Json> { throw Error(QStringLiteral("offline")); };
    // Held back so that the loading state can be seen before the failure arrives.
    host.store.hold = Completion<void>();
    // A refresh asked for directly shows the page as loading, while the clock's tick further down
    // is seen as refreshing.
    runDetached(host.page->refresh());
    settle();
    EXPECT_TRUE(host.page->loading());
    host.store.hold->setValue();
    settle();
    // The failed load takes the group away, and the title falls back to the general one because
    // this host was given no name.
    EXPECT_FALSE(host.page->group());
    EXPECT_TRUE(host.shows(QStringLiteral("journey-group-retry")));
    EXPECT_FALSE(host.shows(QStringLiteral("journey-group-menu")));
    EXPECT_EQ(host.page->errorText(), QStringLiteral("Operation failed. Try again."));
    EXPECT_EQ(host.page->title(), QStringLiteral("Travel group"));

    // Retry while a silent load runs sends nothing more.
    host.store.hold = Completion<void>();
    // The tick's load stops at the new hold, leaving a request under way for the retry button to
    // meet.
    host.clock.advance(JourneyGroupPage::kRefreshMs);
    settle();
    ASSERT_TRUE(host.page->refreshing());
    const int loads = host.store.count("get");
    host.find(QStringLiteral("journey-group-retry"))->click();
    settle();
    EXPECT_EQ(host.store.count("get"), loads);

    // The held request reads the script only once released, so clearing it now turns that same
    // request into a success and no further load is needed.
    host.store.script = nullptr;
    host.store.hold->setValue();
    settle();
    EXPECT_TRUE(host.page->group());
    EXPECT_TRUE(host.page->errorText().isEmpty());
    EXPECT_TRUE(host.shows(QStringLiteral("journey-section-0")));
}

TEST(JourneyGroupPage, TicksLoadOnlyWhenOnScreenOnTopAndIdle)
{
    Host host;
    // An inactive app still counts as on screen, since its window may be visible behind another;
    // hidden and paused do not. Being covered stops the tick in either visible state.
    const struct {
        const char* name;
        LifecycleState state;
        bool top;
        bool loads;
    } cases[] = {
        { "resumed and on top", LifecycleState::resumed, true, true },
        { "covered by another screen", LifecycleState::resumed, false, false },
        { "behind another window", LifecycleState::inactive, true, true },
        { "behind another window and covered", LifecycleState::inactive, false, false },
        { "minimised", LifecycleState::hidden, true, false },
        { "paused", LifecycleState::paused, true, false },
    };
    for (const auto& tick : cases) {
        host.lifecycle.report(tick.state);
        host.top = tick.top;
        settle();
        // Counted after the new state has settled, so a load caused by the state change itself is
        // not taken for the tick's.
        const int before = host.store.count("get");
        host.clock.advance(JourneyGroupPage::kRefreshMs);
        settle();
        EXPECT_EQ(host.store.count("get") - before, tick.loads ? 1 : 0) << tick.name;
    }
    host.top = true;
    int before = host.store.count("get");
    // The last row left the app paused, so this is a real return to resumed and loads without the
    // clock moving.
    host.lifecycle.report(LifecycleState::resumed);
    settle();
    EXPECT_EQ(host.store.count("get"), before + 1) << "a resume loads";

    // While a change is under way neither the tick nor a resume loads.
    host.store.hold = Completion<void>();
    // The change stops at the hold, which keeps the page busy for the checks that follow.
    runDetached(host.page->change(QStringLiteral("mute"), Json { { "muted", true } }));
    settle();
    ASSERT_TRUE(host.page->busy());
    EXPECT_FALSE(host.find(QStringLiteral("journey-group-menu"))->isEnabled());
    EXPECT_FALSE(host.find(QStringLiteral("journey-section-1"))->isEnabled());
    // The waiting mute is not a "get", so the count stays put unless the tick or the resume starts
    // a load.
    before = host.store.count("get");
    host.clock.advance(JourneyGroupPage::kRefreshMs);
    // Leaves resumed first, because the report that follows has to be a change of state to count
    // as a resume.
    host.lifecycle.report(LifecycleState::inactive);
    host.lifecycle.report(LifecycleState::resumed);
    settle();
    EXPECT_EQ(host.store.count("get"), before);
    host.store.hold->setValue();
    settle();
    EXPECT_FALSE(host.page->busy());
    EXPECT_TRUE(host.find(QStringLiteral("journey-section-1"))->isEnabled());
}

// Each case runs the same change twice on one page: cancelled, then confirmed. The first must
// leave the sent list as it was, and the second must add exactly one envelope.
TEST(JourneyGroupPage, AskedChangesCarryTheirTitleAndCancelSendsNothing)
{
    const struct {
        const char* action;
        Json data;
        QString title;
    } cases[] = {
        { "delete_entry", Json { { "entry_id", "e1" } }, QStringLiteral("Remove") },
        { "confirm_payment", Json { { "entry_id", "e1" } }, QStringLiteral("Confirm receipt") },
        { "role", Json { { "recipient", "m2" }, { "role", "viewer" } }, QStringLiteral("Confirm") },
        { "close", Json::object(), QStringLiteral("Confirm") },
    };
    for (const auto& asked : cases) {
        Host host;
        const size_t before = host.store.sent.size();
        // The third argument makes the change ask first; the task stays suspended at the dialog,
        // so it is detached to let the test press a button.
        runDetached(host.page->change(QString::fromLatin1(asked.action), asked.data, true));
        settle();
        EXPECT_EQ(host.dialogTitle(), asked.title) << asked.action;
        ASSERT_TRUE(host.click(QStringLiteral("journey-change-cancel"))) << asked.action;
        EXPECT_EQ(host.store.sent.size(), before) << asked.action;

        runDetached(host.page->change(QString::fromLatin1(asked.action), asked.data, true));
        // No settle is needed before this click, because click itself waits for the new dialog's
        // button and ignores one still awaiting deletion.
        ASSERT_TRUE(host.click(QStringLiteral("journey-change-confirm"))) << asked.action;
        ASSERT_EQ(host.store.sent.size(), before + 1) << asked.action;
        const Json& envelope = host.store.sent.back();
        EXPECT_EQ(envelope["action"], asked.action);
        EXPECT_EQ(envelope["data"], asked.data);
        EXPECT_EQ(envelope["group"], "g1");
        // The group's loaded revision, 3 in the fixture, goes along so that the backend can tell
        // whether the change was made on an outdated group.
        EXPECT_EQ(envelope["expected"], 3);
    }
}

// The request id lets a repeat be recognised as the same change. It is kept while the same action
// and data keep failing and given up on success or when either differs. With A to D as ids, the
// five steps send A, A, B, C and D.
TEST(JourneyGroupPage, ARepeatedChangeKeepsItsRequestIdUntilItSucceeds)
{
    Host host;
    bool fail = true;
    host.store.script = [&](const Json& envelope) -> std::optional<Json> {
        // Loads get through even while fail is set, so the failures seen here belong to the
        // changes.
        if (envelope["action"] != "get" && fail)
            throw Error(QStringLiteral("offline"));
        return std::nullopt;
    };
    const Json entry { { "entry_id", "e1" } };
    const struct {
        const char* name;
        const char* action;
        Json data;
        bool fails;
        bool sameIdAsBefore;
    } steps[] = {
        { "first attempt", "delete_entry", entry, true, false },
        { "same change again", "delete_entry", entry, false, true },
        { "after its success", "delete_entry", entry, true, false },
        { "other data", "delete_entry", Json { { "entry_id", "e2" } }, true, false },
        { "other action, same data", "confirm_payment", Json { { "entry_id", "e2" } }, true, false },
    };
    // Empty at first and therefore unlike any id, which is why the first step expects no match.
    QString previous;
    for (const auto& step : steps) {
        fail = step.fails;
        runDetached(host.page->change(QString::fromLatin1(step.action), step.data));
        settle();
        // A step has to be finished before the next begins, as the page takes one change at a
        // time.
        ASSERT_FALSE(host.page->busy()) << step.name;
        EXPECT_EQ(host.lastRequest() == previous, step.sameIdAsBefore) << step.name;
        EXPECT_EQ(
            host.page->errorText(), step.fails ? QStringLiteral("Operation failed. Try again.") : QString())
            << step.name;
        previous = host.lastRequest();
    }
    // Two objects built separately but with equal content must give one key; otherwise a repeated
    // change would not be recognised as the same.
    EXPECT_EQ(JourneyGroupPage::changeKey("role", Json { { "recipient", "m2" }, { "role", "viewer" } }),
        JourneyGroupPage::changeKey("role", Json { { "recipient", "m2" }, { "role", "viewer" } }));
}

// After a conflict the page still shows what the user was looking at, revision 3, together with
// the error. The newer group, revision 9, arrives with the next tick, and that load also clears
// the error.
TEST(JourneyGroupPage, AConflictKeepsTheOldGroupUntilTheNextLoad)
{
    Host host;
    Json newer = groupJson();
    newer["revision"] = 9;
    newer["name"] = "Alps 2";
    host.store.script = [&](const Json& envelope) -> std::optional<Json> {
        // The backend's answer to a change based on an outdated revision; it gets a message of its
        // own in place of the general failure text.
        if (envelope["action"] == "close")
            throw BackendError(409, QStringLiteral("PT409"), QStringLiteral("revision mismatch"));
        return newer;
    };
    // Called without the asking argument, so the change is sent with no dialog in between.
    runDetached(host.page->change(QStringLiteral("close"), Json::object()));
    settle();
    EXPECT_EQ(host.page->errorText(), QStringLiteral("The group changed. Refresh before saving."));
    EXPECT_EQ(host.page->group()->revision(), 3);
    EXPECT_TRUE(host.shows(QStringLiteral("journey-group-error")));
    host.clock.advance(JourneyGroupPage::kRefreshMs);
    settle();
    EXPECT_EQ(host.page->group()->revision(), 9);
    EXPECT_EQ(host.page->title(), QStringLiteral("Alps 2"));
    EXPECT_TRUE(host.page->errorText().isEmpty());
}

TEST(JourneyGroupPage, AChangeOvertakesALoadAndAnAnswerAfterClosingIsDropped)
{
    Host host;
    Json stale = groupJson();
    Json changed = groupJson();
    changed["revision"] = 4;
    host.store.hold = Completion<void>();
    // Loads answer with revision 3 and changes with revision 4, so the page's revision tells whose
    // answer it took last.
    host.store.script = [&](const Json& envelope) -> std::optional<Json> {
        return envelope["action"] == "get" ? stale : changed;
    };
    host.clock.advance(JourneyGroupPage::kRefreshMs); // a silent load waits
    settle();
    // This copy shares its state with the one the load waits on. Resetting hold lets the change
    // through at once, while the load stays suspended until slowLoad is completed.
    Completion<void> slowLoad = *host.store.hold;
    host.store.hold.reset();
    runDetached(host.page->change(QStringLiteral("mute"), Json { { "muted", true } }));
    settle();
    EXPECT_EQ(host.page->group()->revision(), 4);
    // The load was sent before the change but answers after it; taking its revision 3 would undo
    // the change on screen.
    slowLoad.setValue();
    settle();
    EXPECT_EQ(host.page->group()->revision(), 4) << "the older load's answer is dropped";

    host.store.hold = Completion<void>();
    runDetached(host.page->change(QStringLiteral("mute"), Json { { "muted", false } }));
    settle();
    // Closes the page while its second change is still waiting for an answer.
    host.navigator->pop();
    // Carries out deletions requested with deleteLater now, so the page is really gone before the
    // answer is released.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(host.page.isNull());
    host.store.hold->setValue();
    settle(); // nothing to assert beyond surviving: the page is gone
}

TEST(JourneyGroupPage, MenuChoicesShowSectionsReloadAndAskBeforeClosing)
{
    Host host;
    // Neither section has a button in the bar, so none of the three may stay checked and a heading
    // names the section instead.
    for (const auto& [choice, section, heading] :
        { std::tuple { "participants", 3, "Participants" }, std::tuple { "tour", 4, "Group tour" } }) {
        runDetached(host.page->menu(QString::fromLatin1(choice)));
        settle();
        EXPECT_EQ(host.page->tab(), section) << choice;
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(host.find(QStringLiteral("journey-section-") + QString::number(i))->isChecked())
                << choice;
        EXPECT_EQ(host.find<QLabel>(QStringLiteral("journey-section-heading"))->text(),
            QString::fromLatin1(heading));
        EXPECT_TRUE(host.shows(QStringLiteral("journey-section-heading")));
    }
    // Going back to a section with a button of its own must also hide the heading.
    host.find(QStringLiteral("journey-section-1"))->click();
    settle();
    EXPECT_EQ(host.page->tab(), 1);
    EXPECT_TRUE(host.find(QStringLiteral("journey-section-1"))->isChecked());
    EXPECT_FALSE(host.shows(QStringLiteral("journey-section-heading")));

    const int loads = host.store.count("get");
    runDetached(host.page->menu(QStringLiteral("refresh")));
    settle();
    EXPECT_EQ(host.store.count("get"), loads + 1);

    // The menu asks before it sends this action, so nothing goes out until the dialog is
    // confirmed.
    runDetached(host.page->menu(QStringLiteral("reopen")));
    settle();
    EXPECT_EQ(host.dialogTitle(), QStringLiteral("Confirm"));
    ASSERT_TRUE(host.click(QStringLiteral("journey-change-confirm")));
    EXPECT_EQ(host.store.sent.back()["action"], "reopen");
}

TEST(JourneyGroupPage, LeavingClosesThePageOnlyWhenTheBackendAgrees)
{
    // Runs once with the backend refusing and once with it agreeing; the page may close only in
    // the second case.
    for (const bool fails : { true, false }) {
        Host host;
        // The host has already loaded the owner's version, so the group is replaced and loaded
        // again to make the user an editor.
        host.store.group = groupJson("editor");
        runDetached(host.page->refresh());
        settle();
        // Installed after that reload; it makes only "leave" fail, and only in the first round.
        host.store.script = [&](const Json& envelope) -> std::optional<Json> {
            if (envelope["action"] == "leave" && fails)
                throw Error(QStringLiteral("offline"));
            return std::nullopt;
        };
        runDetached(host.page->menu(QStringLiteral("leave")));
        // Leaving has its own confirm button, apart from the one other changes use.
        ASSERT_TRUE(host.click(QStringLiteral("journey-leave-confirm"))) << fails;
        const Json& sent = host.store.sent.back();
        EXPECT_EQ(sent["action"], "leave");
        EXPECT_EQ(sent["data"], Json::object());
        EXPECT_EQ(sent["expected"], 3);
        // A UUID without braces is 32 hex digits and 4 hyphens, 36 characters.
        EXPECT_EQ(QString::fromStdString(sent["request"].get<std::string>()).size(), 36);
        if (fails) {
            ASSERT_FALSE(host.page.isNull());
            EXPECT_EQ(host.page->errorText(), QStringLiteral("Operation failed. Try again."));
            EXPECT_FALSE(host.page->busy());
        } else {
            // The page is deleted some events after the answer, so its end is waited for.
            EXPECT_TRUE(orvanta::test::spinUntil([&] { return host.page.isNull(); }));
        }
    }
}

TEST(JourneyGroupPage, ASessionEventClosesThePageAndWhatItOpened)
{
    Host host;
    // The sheet lies above the page, so the session event has two routes to take down.
    runDetached(host.page->showGroupSettings());
    ASSERT_TRUE(orvanta::test::spinUntil(
        [&] { return host.find<QWidget>(QStringLiteral("journey-group-settings")) != nullptr; }));
    // Anything asked from here on gets no answer, so the closing cannot be the result of one.
    host.store.hold = Completion<void>();
    // A different user in the store is the session event.
    host.store.setUser(QStringLiteral("someone-else"));
    EXPECT_TRUE(orvanta::test::spinUntil([&] { return host.page.isNull(); }));
    EXPECT_EQ(host.find<QWidget>(QStringLiteral("journey-group-settings")), nullptr);
    // Only the home route is left.
    EXPECT_EQ(host.navigator->depth(), 1);
}

// ---------------------------------------------------------------------------------------------
// The settings sheet

TEST(JourneyGroupSettingsSheet, TheSwitchFollowsTheUsersOwnMutedValue)
{
    // Notifications are on unless the user's own entry holds a real true; a missing key or a value
    // of another type counts as not muted.
    const struct {
        const char* name;
        Json muted; // none: no such key
        bool enabled;
    } cases[] = {
        { "missing", Json(), true },
        { "false", false, true },
        { "true", true, false },
        { "not a bool", "yes", true },
    };
    for (const auto& row : cases) {
        Json group = groupJson();
        // A null in the table stands for an absent key, so nothing is written to the member.
        if (!row.muted.is_null())
            group["members"][0]["muted"] = row.muted;
        group["members"][1]["muted"] = true; // another member's value does not count
        QWidget root;
        installLocalizations(&root);
        // Declared after root and so destroyed before it; the sheet takes itself out of its
        // parent, and root does not delete it a second time.
        JourneyGroupSettingsSheet sheet(JourneyGroup(group), nullptr, &root);
        EXPECT_EQ(sheet.notificationsEnabled(), row.enabled) << row.name;
        EXPECT_EQ(sheet.findChild<Switch*>(QStringLiteral("journey-expense-notifications"))->isChecked(),
            row.enabled)
            << row.name;
    }
}

// The rows' chevrons point to the row's end in either reading direction: the icon set turns them for
// a right-to-left program, and one chosen for that direction here was turned back.
TEST(JourneyGroupSettingsSheet, ChevronsPointToTheRowsEnd)
{
    for (const Qt::LayoutDirection direction : { Qt::LeftToRight, Qt::RightToLeft }) {
        SCOPED_TRACE(direction == Qt::RightToLeft ? "right to left" : "left to right");
        // The direction belongs to the whole application, so the guard puts it back at the end of
        // each round, even when a check leaves the test early.
        QGuiApplication::setLayoutDirection(direction);
        const auto restore = qScopeGuard([] { QGuiApplication::setLayoutDirection(Qt::LeftToRight); });
        QWidget root;
        installLocalizations(&root);
        JourneyGroupSettingsSheet sheet(JourneyGroup(groupJson()), nullptr, &root);
        int chevrons = 0;
        for (const ThemedGlyphLabel* glyph : sheet.findChildren<ThemedGlyphLabel*>()) {
            // Either chevron is accepted, since what counts is the arrow as drawn and not which
            // glyph was chosen.
            if (glyph->glyph() != MaterialIcons::chevronRight && glyph->glyph() != MaterialIcons::chevronLeft)
                continue;
            ++chevrons;
            const QImage drawn = glyph->pixmap().toImage();
            EXPECT_EQ(chevronPointsLeft(drawn, drawn.rect()), direction == Qt::RightToLeft);
        }
        // Without this, a sheet with no chevrons at all would pass, as the loop would have nothing
        // to check.
        EXPECT_GT(chevrons, 0);
    }
}

// An owner closes an open group or reopens a closed one; the other roles can leave, whether or not
// it is closed, as the viewer's row shows.
TEST(JourneyGroupSettingsSheet, CountsEveryMemberAndOffersTheAccountActionByRole)
{
    const struct {
        const char* role;
        bool closed;
        const char* button;
        QString label;
    } cases[] = {
        { "owner", false, "journey-settings-close", QStringLiteral("Close accounts") },
        { "owner", true, "journey-settings-reopen", QStringLiteral("Reopen accounts") },
        { "editor", false, "journey-settings-leave", QStringLiteral("Leave group") },
        { "viewer", true, "journey-settings-leave", QStringLiteral("Leave group") },
    };
    for (const auto& shown : cases) {
        QWidget root;
        installLocalizations(&root);
        JourneyGroupSettingsSheet sheet(JourneyGroup(groupJson(shown.role, shown.closed)), nullptr, &root);
        auto* button = sheet.findChild<QAbstractButton*>(QString::fromLatin1(shown.button));
        ASSERT_NE(button, nullptr) << shown.role << shown.closed;
        EXPECT_EQ(button->text(), shown.label);
        // The pattern matches all three account buttons, so a total of 1 proves that the other two
        // are absent.
        EXPECT_EQ(
            sheet
                .findChildren<QAbstractButton*>(QRegularExpression("^journey-settings-(close|reopen|leave)$"))
                .size(),
            1);
        // The fixture's three members are accepted, pending and declined, and the count of 3
        // includes them all.
        EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("journey-settings-member-count"))->text(),
            QStringLiteral("3"))
            << "pending and declined members count";
    }
}

// The switch shows what the page's group says, not what was clicked. In one round the backend
// takes the mute; in the other it answers normally but with the value unchanged, which must count
// as a failure too.
TEST(JourneyGroupSettingsSheet, SwitchingOffSendsMutedAndMovesOnlyWhenThePageReportsIt)
{
    for (const bool takes : { true, false }) {
        Host host;
        // Set once the first load is over, so it catches the mute.
        host.store.hold = Completion<void>();
        host.store.script = [&](const Json& envelope) -> std::optional<Json> {
            Json group = groupJson();
            // When the change is not taken, the answer is the plain fixture without a muted key,
            // so notifications read as still on.
            if (envelope["action"] == "mute" && takes)
                group["members"][0]["muted"] = envelope["data"]["muted"];
            return group;
        };
        // Stays empty while the sheet is open and gets a value when showGroupSettings returns. It
        // is shared, so the detached task can still write to it whatever becomes of this scope.
        auto choice = std::make_shared<std::optional<QString>>();
        // Page and result are passed as parameters, not captured: the lambda is a temporary that
        // is gone after this statement, while parameters are kept in the suspended coroutine.
        runDetached(
            [](JourneyGroupPage* page, std::shared_ptr<std::optional<QString>> out) -> QCoro::Task<void> {
                co_await page->showGroupSettings();
                *out = QString();
            }(host.page, choice));
        ASSERT_TRUE(orvanta::test::spinUntil(
            [&] { return host.find<QWidget>(QStringLiteral("journey-expense-notifications")) != nullptr; }));
        auto* sheet = host.find<JourneyGroupSettingsSheet>(QStringLiteral("journey-group-settings"));
        auto* toggle = host.find<Switch>(QStringLiteral("journey-expense-notifications"));
        ASSERT_TRUE(toggle->isChecked());
        toggle->click();
        settle();
        // The request is recorded but its answer is held, so these checks see the sheet in the
        // middle of saving.
        ASSERT_TRUE(sheet->saving()) << takes;
        EXPECT_TRUE(toggle->isChecked()) << "the switch waits for the page";
        EXPECT_FALSE(toggle->isEnabled());
        EXPECT_FALSE(host.find(QStringLiteral("journey-settings-dismiss"))->isEnabled());
        EXPECT_FALSE(host.navigator->currentRoute()->popAllowed()) << "not dismissible while saving";
        EXPECT_EQ(host.store.sent.back()["action"], "mute");
        // The switch and the stored value are opposites: turning notifications off sends muted as
        // true.
        EXPECT_EQ(host.store.sent.back()["data"], Json::parse(R"({"muted":true})"));

        host.store.hold->setValue();
        settle();
        EXPECT_FALSE(sheet->saving());
        // Taken, the switch moves to off; not taken, it stays on and the failure text appears.
        EXPECT_EQ(toggle->isChecked(), !takes) << takes;
        EXPECT_EQ(sheet->failed(), !takes);
        EXPECT_EQ(host.shows(QStringLiteral("journey-settings-failed")), !takes);
        EXPECT_TRUE(host.navigator->currentRoute()->popAllowed()) << "open and usable again";
        // Saving does not close the sheet in either round; the task ends only after the dismiss
        // button is pressed.
        EXPECT_FALSE(choice->has_value());
        host.find(QStringLiteral("journey-settings-dismiss"))->click();
        EXPECT_TRUE(orvanta::test::spinUntil([&] { return choice->has_value(); }));
    }
}
