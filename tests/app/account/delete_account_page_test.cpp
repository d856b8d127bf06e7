/*
 * Drives the account deletion page through choosing successors, confirming, signing in again,
 * Apple authorisation and the outcome of the request. The fixture signs a user in on a scripted
 * transport and puts the page on a navigator above an empty first route, so closing the page shows
 * as a depth of 1. Tests set the answers of the fake service, act on the page, and let settle run
 * the event loop until the coroutines and closing routes have caught up. The pointer to the fake
 * is good only while the page lives; the counters stay readable after it.
 */
#include "account/ui/delete_account_page.h"
#include "auth_support.h"
#include "core/errors.h"
#include "l10n/localization_scope.h"
#include "toolkit/menus.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"
#include "toolkit/style.h"
#include "toolkit/theme.h"

#include <QBoxLayout>
#include <QDir>
#include <QPushButton>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// What the page asked of its deletion service; kept by the test, since the page owns the service.
struct DeletionCalls {
    int preflights = 0;
    int authorizations = 0;
    int abandoned = 0;
    std::vector<Json> requests;
};

// A deletion service whose answers the test sets.
class FakeDeletion : public AccountDeletion {
public:
    // Called afresh by each preflight, so opening the page and every later reload both go through
    // it.
    std::function<AccountDeletionPlan()> plan = [] { return AccountDeletionPlan {}; };
    bool reauthenticate = false;
    bool apple = false;
    bool browserOpens = true;
    std::exception_ptr requestFailure;
    std::optional<Completion<void>> requestGate; // set: the request waits for it
    // Set by open before the page is built, because the methods below write through it without a
    // check.
    DeletionCalls* calls = nullptr;

    QCoro::Task<AccountDeletionPlan> preflight() override
    {
        ++calls->preflights;
        co_return plan();
    }
    bool requiresReauthentication() const override { return reauthenticate; }
    bool needsBrowserAppleAuthorization() const override { return apple; }
    QCoro::Task<void> authorizeAppleInBrowser() override
    {
        // Counted before the failure, so attempts whose browser does not open are included.
        ++calls->authorizations;
        if (!browserOpens)
            throw StateError(QStringLiteral("Apple authorization required"));
        // The only coroutine keyword in this body; without it the function would be an ordinary
        // one that returns no task.
        co_return;
    }
    void abandonAppleAuthorization() override { ++calls->abandoned; }
    QCoro::Task<void> request(Json transfers) override
    {
        // Recorded before the gate and the failure, so a test can see a request that is still
        // waiting or is about to fail.
        calls->requests.push_back(transfers);
        // The gate comes before the failure check, so a test can choose the failure while the
        // request is already waiting.
        if (requestGate)
            co_await *requestGate;
        if (requestFailure)
            std::rethrow_exception(requestFailure);
    }
};

// Runs the event loop, deferred deletions included (a popped route goes on the next turn), until
// `done` holds.
template <typename Predicate> bool settle(Predicate done)
{
    return spinUntil(
        [&done] {
            // Qt does not run deleteLater deletions from a plain processEvents at this level, so
            // they are sent by hand. Without this a QPointer to a closed page would not turn null
            // while the test waits for it.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return done();
        },
        2000);
}

// Two groups with members who can take over, and a third without any, which needs no successor.
// One revision is a number and the other a string, to show that the page hands them on unchanged.
// Without Cy, the plan looks as it would after m2 has left the first group.
AccountDeletionPlan twoGroups(bool withCy = true)
{
    AccountDeletionPlan plan;
    AccountDeletionGroup alps { QStringLiteral("g1"), QStringLiteral("Alps crossing"), 3, {} };
    alps.members.append({ QStringLiteral("m1"), QStringLiteral("Bo") });
    if (withCy)
        alps.members.append({ QStringLiteral("m2"), QStringLiteral("Cy") });
    AccountDeletionGroup sea { QStringLiteral("g2"), QStringLiteral("Sea week"), Json("r7"), {} };
    sea.members.append({ QStringLiteral("m3"), QStringLiteral("Di") });
    AccountDeletionGroup solo { QStringLiteral("g3"), QStringLiteral("Alone"), 1, {} };
    plan.groups = { alps, sea, solo };
    return plan;
}

// The host and the page under it are destroyed before the inherited client, to which the page was
// given a reference.
struct DeletePage : ClientFixture {
    QWidget host;
    Navigator* navigator = nullptr;
    SnackbarMessenger* messenger = nullptr;
    FakeDeletion* fake = nullptr;
    // Guarded, because closing the route deletes the page; isNull() is how the tests learn that it
    // has closed.
    QPointer<DeleteAccountPage> page;
    int reauthentications = 0;
    // The user id the renewed sign-in reports; empty means that the person gave up.
    std::optional<QString> reauthenticatedAs;
    DeletionCalls calls;

    void SetUp() override
    {
        ClientFixture::SetUp();
        signInAs(QStringLiteral("user-1"));
        installLocalizations(&host);
        host.resize(480, 800);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator(&host);
        layout->addWidget(navigator);
        // Runs on the fake clock, so a test ends the notice by advancing the clock instead of
        // waiting.
        messenger = new SnackbarMessenger(&host, &clock);
        navigator->pushRoute(new Route(new QWidget, Route::Kind::page, QStringLiteral("first")));
        host.show();
    }

    void signInAs(const QString& user)
    {
        // The answer has to be queued before the call, which completes on the scripted transport
        // without a turn of the event loop; the assertion below counts on that.
        http->enqueueJson(200, sessionAnswer(user, now()));
        auto done = capture(
            client->auth().signInWithPassword(QStringLiteral("ada@example.com"), QStringLiteral("password")));
        ASSERT_TRUE(done->done && !done->error);
    }

    void open(std::function<AccountDeletionPlan()> plan = [] { return AccountDeletionPlan {}; })
    {
        auto deletion = std::make_unique<FakeDeletion>();
        // Taken before ownership moves into the page.
        fake = deletion.get();
        fake->plan = std::move(plan);
        fake->calls = &calls;
        page = new DeleteAccountPage(*client, std::move(deletion));
        // Takes the place of the sign-in dialog. It reads reauthenticatedAs when it is called, so
        // a test may set that after opening the page.
        page->setReauthenticate([this](QWidget*) -> QCoro::Task<std::optional<QString>> {
            ++reauthentications;
            co_return reauthenticatedAs;
        });
        navigator->pushRoute(new Route(page, Route::Kind::page, QStringLiteral("delete")));
        // Any state but pending ends the wait, a failed plan included.
        ASSERT_TRUE(settle([this] { return page->planState() != DeleteAccountPage::PlanState::pending; }));
    }

    // Searches below the navigator, where the confirmation also appears, and yields null when
    // nothing has that name; some tests rely on the null to show absence.
    template <typename T = QWidget> T* find(const QString& name) const
    {
        return navigator->findChild<T*>(name);
    }

    // Presses "Delete account" and answers the confirmation with the named button.
    void confirmWith(const char* button)
    {
        auto* remove = find<QPushButton>(QStringLiteral("delete-my-account"));
        ASSERT_TRUE(remove && remove->isEnabled());
        // An action that cannot be undone is drawn in the theme's error colour, here and in the question.
        const QColor error = Theme::of(remove).colors.error;
        EXPECT_EQ(OrvantaStyle::buttonStyleOf(remove).foreground, error);
        EXPECT_EQ(OrvantaStyle::buttonStyleOf(remove).side, error);
        remove->click();
        ASSERT_TRUE(settle([this] { return find(QStringLiteral("delete-account-confirm")) != nullptr; }));
        EXPECT_EQ(
            OrvantaStyle::buttonStyleOf(find<QPushButton>(QStringLiteral("delete-account-confirm-delete")))
                .foreground,
            error);
        auto* answer = find<QPushButton>(QString::fromLatin1(button));
        ASSERT_TRUE(answer);
        // Returns without waiting for what the answer sets off; each test settles on the result it
        // expects.
        answer->click();
    }
};

// deleteEnabled takes all it needs as arguments, so the rule is checked here without a page or a
// client.
TEST(DeleteAccountEnabled, EveryGroupWithMembersNeedsACurrentMemberAndNoApplePending)
{
    const AccountDeletionPlan plan = twoGroups();
    // In "choice gone after a reload" both groups still have an entry, but g1 points to m2, whom
    // twoGroups(false) no longer lists. An entry alone is therefore not enough: the chosen member
    // must be in the current plan.
    const struct {
        const char* name;
        AccountDeletionPlan plan;
        AccountDeletionSuccessors successors;
        bool deleting, apple, enabled;
    } cases[] = {
        { "no groups", {}, {}, false, false, true },
        { "only a group without members", AccountDeletionPlan { { plan.groups[2] } }, {}, false, false,
            true },
        { "one of two chosen", plan, { { "g1", "m2" } }, false, false, false },
        { "both chosen", plan, { { "g1", "m2" }, { "g2", "m3" } }, false, false, true },
        { "choice gone after a reload", twoGroups(false), { { "g1", "m2" }, { "g2", "m3" } }, false, false,
            false },
        { "Apple pending", {}, {}, false, true, false },
        { "deleting", {}, {}, true, false, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeleteAccountPage::deleteEnabled(c.plan, c.successors, c.deleting, c.apple), c.enabled)
            << c.name;
}

TEST_F(DeletePage, DropDownsForGroupsWithMembersFeedTheTransfers)
{
    open([] { return twoGroups(); });
    EXPECT_TRUE(find(QStringLiteral("delete-successor-g1")));
    EXPECT_TRUE(find(QStringLiteral("delete-successor-g2")));
    EXPECT_FALSE(find(QStringLiteral("delete-successor-g3"))); // nobody to hand it to
    auto* remove = find<QPushButton>(QStringLiteral("delete-my-account"));
    EXPECT_FALSE(remove->isEnabled());
    auto* alps = find<DropDown>(QStringLiteral("delete-successor-g1"));
    // Nobody is preselected, so handing a group over is always a deliberate choice.
    EXPECT_EQ(alps->currentIndex(), -1);
    alps->setCurrentIndex(1);
    // Qt's combo boxes send activated for a user's choice and not for an index set in code, so the
    // test emits it. Index 1 is m2, the owner seen in the request below.
    emit alps->activated(1);
    // One of the two groups is still open, so the button stays off until g2 has its successor too.
    EXPECT_FALSE(remove->isEnabled());
    page->choose(QStringLiteral("g2"), QStringLiteral("m3"));
    EXPECT_TRUE(remove->isEnabled());

    // Saving a picture does not create its directory.
    QDir().mkpath(QStringLiteral(ORVANTA_RENDER_DIR));
    QCoreApplication::processEvents();
    EXPECT_TRUE(host.grab().save(QStringLiteral(ORVANTA_RENDER_DIR "/delete-account-groups.png")));

    confirmWith("delete-account-confirm-delete");
    ASSERT_TRUE(settle([this] { return !calls.requests.empty(); }));
    // Revision 3 stays a number and "r7" a string, and g3 is left out because it had nobody to
    // choose.
    EXPECT_EQ(dumpJson(calls.requests.front()),
        R"({"g1":{"owner":"m2","revision":3},"g2":{"owner":"m3","revision":"r7"}})");
    // Accepted: back on the first screen with the ten-second notice.
    ASSERT_TRUE(settle([this] { return page.isNull(); }));
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_EQ(messenger->currentText(),
        QStringLiteral("Deletion started. It may take several minutes; you can close the app."));
    // Tests the exact edge: the notice still shows after 9,999 milliseconds and is gone at 10,000.
    clock.advance(9'999);
    EXPECT_TRUE(messenger->isShowing());
    clock.advance(1);
    EXPECT_FALSE(messenger->isShowing());
}

// In the third case the sign-in succeeds, but as user-2 while the page was opened by user-1, so it
// counts for no more than an abandoned one.
TEST_F(DeletePage, CancelOrAnAbandonedSignInSendNothing)
{
    const struct {
        const char* name;
        const char* button;
        bool reauthenticate;
        std::optional<QString> signedInAs;
        int reauthentications;
    } cases[] = {
        { "cancel", "delete-account-confirm-cancel", false, std::nullopt, 0 },
        { "sign-in abandoned", "delete-account-confirm-delete", true, std::nullopt, 1 },
        { "signed in as another user", "delete-account-confirm-delete", true, QStringLiteral("user-2"), 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reauthentications = 0;
        reauthenticatedAs = c.signedInAs;
        open();
        // Set after open, which is early enough because the question of signing in again arises
        // only once deletion is confirmed.
        fake->reauthenticate = c.reauthenticate;
        confirmWith(c.button);
        ASSERT_TRUE(settle([this] { return find(QStringLiteral("delete-account-confirm")) == nullptr; }));
        EXPECT_TRUE(settle([this] { return !page->deleting(); }));
        // The counters are not reset between rounds, so this covers the earlier rounds as well.
        EXPECT_TRUE(calls.requests.empty());
        EXPECT_EQ(reauthentications, c.reauthentications);
        EXPECT_FALSE(page->errorShown());
        EXPECT_TRUE(find<QPushButton>(QStringLiteral("delete-my-account"))->isEnabled());
        // Takes the page away before the next round, as find goes by name and could otherwise meet
        // the old page's widgets.
        navigator->removeRoute(Navigator::routeOf(page));
    }
}

TEST_F(DeletePage, AFailedRequestShowsTheErrorAndReloadsThePlanKeepingTheChoices)
{
    open([] { return twoGroups(); });
    page->choose(QStringLiteral("g1"), QStringLiteral("m1"));
    page->choose(QStringLiteral("g2"), QStringLiteral("m3"));
    fake->reauthenticate = true;
    reauthenticatedAs = QStringLiteral("user-1"); // the same user signed in again
    fake->requestFailure = std::make_exception_ptr(StateError(QStringLiteral("Deletion unavailable")));
    confirmWith("delete-account-confirm-delete");
    // Waits for both, because the error may show while the page is still busy, and the checks
    // below need it idle.
    ASSERT_TRUE(settle([this] { return page->errorShown() && !page->deleting(); }));
    EXPECT_EQ(calls.requests.size(), 1u);
    // One preflight from opening the page and one from the reload after the failure.
    EXPECT_EQ(calls.preflights, 2);
    EXPECT_EQ(page->successors().value(QStringLiteral("g1")), QStringLiteral("m1"));
    // The stored choice and the drop-down are checked separately, since the reload fills the
    // drop-down anew and has to select m1 again.
    EXPECT_EQ(find<DropDown>(QStringLiteral("delete-successor-g1"))->currentValue().toString(),
        QStringLiteral("m1"));
    EXPECT_TRUE(!find(QStringLiteral("delete-account-error"))->isHidden());
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("delete-my-account"))->isEnabled());
    EXPECT_FALSE(page.isNull());
}

TEST_F(DeletePage, AppleAuthorisationRedrawsOnTheSameUsersNewSession)
{
    open();
    fake->apple = true;
    // The plan was loaded before `apple` changed, so the page has to ask again to show the button.
    page->reloadPlan();
    auto* apple = find<QPushButton>(QStringLiteral("delete-account-apple"));
    ASSERT_TRUE(apple && !apple->isHidden());
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("delete-my-account"))->isEnabled());
    QDir().mkpath(QStringLiteral(ORVANTA_RENDER_DIR));
    QCoreApplication::processEvents();
    EXPECT_TRUE(host.grab().save(QStringLiteral(ORVANTA_RENDER_DIR "/delete-account-apple.png")));

    apple->click();
    ASSERT_TRUE(settle([this] { return calls.authorizations == 1; }));
    EXPECT_FALSE(apple->isHidden()); // nothing changes until the session arrives

    // Must come before the sign-in: the new session makes the page look at the service again, and
    // by then nothing may be pending.
    fake->apple = false;
    signInAs(QStringLiteral("user-1"));
    // A new session for the same user refreshes the page; only another account would close it.
    ASSERT_FALSE(page.isNull());
    EXPECT_TRUE(find(QStringLiteral("delete-account-apple"))->isHidden());
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("delete-my-account"))->isEnabled());

    // A browser that cannot open shows the failure; a page that closes with the authorisation
    // still out gives it up.
    fake->apple = true;
    fake->browserOpens = false;
    page->reloadPlan();
    find<QPushButton>(QStringLiteral("delete-account-apple"))->click();
    ASSERT_TRUE(settle([this] { return page->errorShown(); }));
    fake->browserOpens = true;
    find<QPushButton>(QStringLiteral("delete-account-apple"))->click();
    // The first click, the one whose browser did not open and this one make three.
    ASSERT_TRUE(settle([this] { return calls.authorizations == 3; }));
    // Neither the authorisation that finished nor the one that failed was given up, so the single
    // count at the end belongs to closing the page.
    EXPECT_EQ(calls.abandoned, 0);
    navigator->removeRoute(Navigator::routeOf(page));
    ASSERT_TRUE(settle([this] { return page.isNull(); }));
    EXPECT_EQ(calls.abandoned, 1);
}

TEST_F(DeletePage, AccountChangesCloseThePageOnlyWhileIdle)
{
    open();
    // Holds the request open, which keeps the page in its deleting state for as long as the test
    // needs.
    fake->requestGate = Completion<void>();
    confirmWith("delete-account-confirm-delete");
    ASSERT_TRUE(settle([this] { return !calls.requests.empty(); }));
    EXPECT_TRUE(page->deleting());
    // While the deletion runs, the user cannot leave the page either.
    EXPECT_FALSE(Navigator::routeOf(page)->popAllowed());
    // The request's own sign-out does not close the page under it.
    http->enqueue(supabase::FakeHttpTransport::empty(204));
    auto out = capture(client->auth().signOut());
    ASSERT_TRUE(settle([out] { return out->done; }));
    // Gives the page a turn to react to the sign-out; without it the next check could pass too
    // early.
    QCoreApplication::processEvents();
    EXPECT_FALSE(page.isNull());
    // Has to be set before the gate opens, because the fake looks at it right after the wait.
    fake->requestFailure = std::make_exception_ptr(StateError(QStringLiteral("Deletion unavailable")));
    fake->requestGate->setValue();
    // Accepts either ending, and asks isNull() first so that a closed page is not dereferenced;
    // the next line tells the two apart.
    ASSERT_TRUE(settle([this] { return page.isNull() || !page->deleting(); }));
    EXPECT_FALSE(page.isNull());

    // Idle, another account closes it.
    signInAs(QStringLiteral("user-2"));
    // The deletion has failed and the page is idle, so the same kind of account change that it
    // ignored above now closes it.
    EXPECT_TRUE(settle([this] { return page.isNull(); }));
    EXPECT_EQ(navigator->depth(), 1);
}

} // namespace
