/*
 * Checks when the device lock covers the program, when it asks for the device's confirmation by
 * itself and what lifts it. Each test starts locked as user-1, with the automatic prompt already
 * open, then reports lifecycle states, answers the prompt or signs in. The prompt count is the
 * main evidence: it shows that a prompt came once, or not at all. Work started by an answer or a
 * sign-in finishes later, so tests call settle() before reading the result.
 */
#include "account/ui/sign_in_page.h"
#include "root/device_access_gate.h"
#include "root/session_banner.h"
#include "root_fixture.h"
#include "state/biometric_access.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"

#include <QPushButton>

using namespace orvanta;
using namespace orvanta::test;

namespace {

struct GateTest : RootFixture {
    // Both accessors go through root, so startLocked() has to come first in a test.
    DeviceAccessGate* gate() const { return root->gate(); }
    BiometricAccess& access() const { return *root->biometric(); }

    // user-1 enabled the lock on an earlier run and its session is stored: the program starts
    // locked.
    void startLocked()
    {
        (void)await(preferences->setString(BiometricAccess::kOwnerKey, QStringLiteral("user-1")));
        (void)await(preferences->setString(BiometricAccess::kMethodKey, QStringLiteral("Face unlock")));
        // The session belongs to the user stored as the lock's owner. Preferences, session and
        // foreground state are all in place before startRoot(), so the start finds the lock
        // enabled and may prompt at once.
        storeSession(QStringLiteral("user-1"));
        lifecycle.report(LifecycleState::resumed);
        startRoot();
    }
    void moveTo(std::initializer_list<LifecycleState> states)
    {
        // The states follow each other with no settling in between, like a quick switch away and
        // back.
        for (LifecycleState state : states)
            lifecycle.report(state);
        settle();
    }
};

} // namespace

TEST_F(GateTest, LockedStartPromptsOnceByItself)
{
    startLocked();
    ASSERT_TRUE(access().locked());
    EXPECT_TRUE(gate()->contentHidden());
    ASSERT_TRUE(gate()->lockPage());
    // A copy, so its deviceAction can still be called further down without asking the page again.
    const SignInPageOptions options = gate()->lockPage()->options();
    EXPECT_TRUE(options.lockMode);
    EXPECT_TRUE(options.deviceAction);
    EXPECT_EQ(options.deviceMethod, "Face unlock");
    EXPECT_EQ(authenticator->prompts, 1);
    EXPECT_EQ(authenticator->lastReason, "Confirm access to Orvanta.");

    // Cancelled: no second automatic prompt, also after another window came and went.
    authenticator->answer(false);
    moveTo({ LifecycleState::inactive, LifecycleState::resumed });
    EXPECT_EQ(authenticator->prompts, 1);
    EXPECT_TRUE(access().locked());
    EXPECT_TRUE(gate()->lockPage());

    // The lock page's own device action prompts again; passing lifts the lock.
    options.deviceAction();
    ASSERT_TRUE(authenticator->prompting());
    authenticator->answer(true);
    settle();
    EXPECT_FALSE(access().locked());
    EXPECT_FALSE(gate()->contentHidden());
    EXPECT_FALSE(gate()->lockPage());
}

TEST_F(GateTest, DeviceActionDuringARunningPromptFails)
{
    startLocked();
    ASSERT_TRUE(authenticator->prompting());
    // The automatic prompt is still unanswered. The second request opens no prompt of its own and
    // fails with a message.
    gate()->lockPage()->options().deviceAction();
    settle();
    EXPECT_EQ(authenticator->prompts, 1);
    EXPECT_EQ(
        root->messenger()->currentText(), "Apple sign-in is not available yet. Please try again later.");
}

TEST_F(GateTest, ReturningAfterTenMinutesLocksAndPromptsOnceInTheForeground)
{
    startLocked();
    authenticator->answer(true);
    settle();
    ASSERT_FALSE(access().locked());

    moveTo({ LifecycleState::inactive });
    // The cover hides the content as soon as the window turns inactive, before any lock is due.
    EXPECT_TRUE(gate()->coverShown());
    EXPECT_TRUE(gate()->contentHidden());
    moveTo({ LifecycleState::hidden });
    // 600,000 ms are exactly ten minutes, and the lock below shows that the limit itself already
    // counts.
    clock.advance(600'000);
    moveTo({ LifecycleState::inactive });
    // Coming back passes through inactive first. The count is still the one from the start,
    // because a prompt waits for the foreground.
    EXPECT_EQ(authenticator->prompts, 1);
    moveTo({ LifecycleState::resumed });
    EXPECT_TRUE(access().locked());
    EXPECT_FALSE(gate()->coverShown());
    EXPECT_TRUE(gate()->lockPage());
    // One prompt from the start and one from this return.
    EXPECT_EQ(authenticator->prompts, 2);
}

TEST_F(GateTest, NoAutomaticPromptWhileABrowserSignInRuns)
{
    startLocked();
    authenticator->answer(false);
    settle();
    // Sign-in from the lock page: the cancel action is offered while it runs.
    gate()->lockPage()->options().appleAction();
    settle();
    ASSERT_TRUE(root->busy().value());
    EXPECT_TRUE(gate()->lockPage()->options().cancelAction);
    EXPECT_TRUE(gate()->lockPage()->options().busy);

    // Finishing it lifts the lock and takes the main navigator back to its first page.
    root->navigator()->pushRoute(new Route(new QWidget, Route::Kind::page, QStringLiteral("detail")));
    // The pushed page makes the return to depth 1 below a real change.
    ASSERT_EQ(root->navigator()->depth(), 2);
    signInClient(QStringLiteral("user-1"));
    auth->finish();
    settle();
    EXPECT_FALSE(access().locked());
    EXPECT_FALSE(gate()->lockPage());
    EXPECT_EQ(root->navigator()->depth(), 1);
    // Still only the prompt from the start: neither the running sign-in nor its end asked again.
    EXPECT_EQ(authenticator->prompts, 1);
}

TEST_F(GateTest, AnotherUsersSessionKeepsThePageWithoutDeviceAction)
{
    startLocked();
    authenticator->answer(false);
    settle();
    signInClient(QStringLiteral("user-2"));
    EXPECT_TRUE(access().locked());
    // The lock belongs to user-1, so it does not count as enabled for user-2, yet the program
    // stays locked.
    EXPECT_FALSE(access().enabled());
    ASSERT_TRUE(gate()->lockPage());
    // Without the action, user-1's device confirmation cannot open user-2's session.
    EXPECT_FALSE(gate()->lockPage()->options().deviceAction);
    moveTo({ LifecycleState::inactive, LifecycleState::resumed });
    EXPECT_EQ(authenticator->prompts, 1);

    // The banner stays above the lock page as well.
    secure->setFailWrites(true);
    // The refreshed session cannot be written to secure storage, and that brings up the banner.
    await(client().auth().refreshSession());
    EXPECT_TRUE(root->banner()->bandShown());
    EXPECT_TRUE(root->banner()->isAncestorOf(gate()->lockPage()));
}

TEST_F(GateTest, EmailPageOpensOnTheNavigatorOfTheCallingPage)
{
    startLocked();
    authenticator->answer(false);
    settle();
    auto fromLock = capture(root->emailSignIn(gate()->lockPage()));
    // The page passed in decides the navigator: the lock's own grows to two pages and the main one
    // stays at one.
    EXPECT_EQ(gate()->lockNavigator()->depth(), 2);
    EXPECT_EQ(root->navigator()->depth(), 1);
    // Closed without a sign-in: nothing follows.
    gate()->lockNavigator()->pop();
    settle();
    // The task ends only when the email page closes, so it is checked after the pop.
    EXPECT_TRUE(fromLock->done);
    EXPECT_TRUE(access().locked());
    // The lock page itself cannot be left with the back action.
    EXPECT_FALSE(await(gate()->lockNavigator()->maybePop()));
}
