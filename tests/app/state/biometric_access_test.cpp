/*
 * Checks the biometric lock: who may turn it on, when it closes, and what lifts it. A test builds
 * BiometricAccess over in-memory preferences, a fake clock and a fake authenticator, then feeds it
 * lifecycle changes and prompt answers. Prompts stay open until the test answers them or the
 * object cancels them, so such calls are started with capture() and examined later, while calls
 * expected to finish without an answer use await(). Preferences outlive the object under test,
 * which lets a test play a restart.
 */
#include "platform/preferences.h"
#include "state/biometric_access.h"
#include "support/fake_authenticator.h"
#include "support/supabase.h"
#include "support/task_capture.h"

#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::FakeAuthenticator;
using supabase::test::await;

namespace {

const QString kReason = QStringLiteral("Confirm access to Orvanta.");

// The user and persistable fields are read through callbacks, so assigning them changes what the
// object sees but does not tell it. A test that changes the user has to call syncOwner() or
// authenticated() afterwards.
struct BiometricTest : ::testing::Test {
    FakeClock clock;
    MemoryPreferences preferences;
    std::shared_ptr<FakeAuthenticator> authenticator = std::make_shared<FakeAuthenticator>();
    std::optional<QString> user = QStringLiteral("user-a");
    bool persistable = true;
    // Held by pointer so that a test can destroy it and call make() again over the same
    // preferences, as a new program start would.
    std::unique_ptr<BiometricAccess> access;
    int notifications = 0;

    void make()
    {
        access = std::make_unique<BiometricAccess>(
            &preferences, authenticator, [this] { return user; }, [this] { return persistable; }, clock);
        access->addListener([this] { ++notifications; });
        // Support and the method name come from a probe, so it has to finish before a test can
        // expect enable() to open a prompt.
        await(access->probe());
    }

    // The lock enabled for user-a through a passed prompt.
    void makeEnabled()
    {
        make();
        auto enabling = capture(access->enable(kReason));
        authenticator->answer(true);
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(enabling->done);
        ASSERT_EQ(enabling->value, true);
    }

    void moveTo(std::initializer_list<LifecycleState> states)
    {
        for (LifecycleState state : states)
            access->lifecycle(state);
    }

    // Time passes only in the hidden state, between the way out and the way back; both pass
    // through inactive. The fake clock makes the stay exactly ms long.
    void backgroundFor(qint64 ms)
    {
        moveTo({ LifecycleState::inactive, LifecycleState::hidden });
        clock.advance(ms);
        moveTo({ LifecycleState::inactive, LifecycleState::resumed });
    }
};

} // namespace

TEST_F(BiometricTest, EnablingStoresTheOwnerAndMethod)
{
    make();
    EXPECT_TRUE(access->supported());
    EXPECT_EQ(access->methodName(), "Face unlock");
    EXPECT_FALSE(access->enabled());

    auto enabling = capture(access->enable(kReason));
    EXPECT_TRUE(access->busy());
    EXPECT_EQ(authenticator->lastReason, kReason);
    authenticator->answer(true);
    EXPECT_EQ(enabling->value, true);
    EXPECT_TRUE(access->enabled());
    EXPECT_FALSE(access->locked());
    EXPECT_FALSE(access->busy());
    EXPECT_EQ(preferences.getString(BiometricAccess::kOwnerKey), "user-a");
    EXPECT_EQ(preferences.getString(BiometricAccess::kMethodKey), "Face unlock");

    // A new start with the same user's session begins locked.
    access.reset();
    // The stored owner matches the current user, so the lock is on from the beginning although no
    // time was spent in the background.
    make();
    EXPECT_TRUE(access->enabled());
    EXPECT_TRUE(access->locked());
    // enable while locked refuses without a prompt.
    const int prompts = authenticator->prompts;
    // The unchanged prompt count shows that the refusal comes from the lock itself, not from a
    // prompt that failed.
    EXPECT_FALSE(await(access->enable(kReason)));
    EXPECT_EQ(authenticator->prompts, prompts);
}

TEST_F(BiometricTest, EnableRefusals)
{
    // Refused or failed prompt; unsupported device; session not storable; preference write failure.
    make();
    auto refused = capture(access->enable(kReason));
    authenticator->answer(false);
    EXPECT_EQ(refused->value, false);
    EXPECT_FALSE(access->enabled());
    EXPECT_FALSE(access->busy());

    persistable = false;
    // The session cannot be stored, so the call ends by itself with false; the test answers no
    // prompt here.
    EXPECT_FALSE(await(access->enable(kReason)));
    persistable = true;

    // Only the write of the method fails. The owner must not remain stored on its own, because a
    // later start would take it for an enabled lock.
    preferences.setFailWritesFor(BiometricAccess::kMethodKey, true);
    auto failedWrite = capture(access->enable(kReason));
    authenticator->answer(true);
    EXPECT_EQ(failedWrite->value, false);
    EXPECT_FALSE(access->enabled());
    EXPECT_FALSE(preferences.containsKey(BiometricAccess::kOwnerKey));
    EXPECT_FALSE(access->busy());

    authenticator->isSupported = false;
    // A change in the device's support is noticed by a new probe, which also clears the method
    // name.
    await(access->probe());
    EXPECT_FALSE(access->supported());
    EXPECT_FALSE(access->methodName());
    const int prompts = authenticator->prompts;
    EXPECT_FALSE(await(access->enable(kReason)));
    EXPECT_EQ(authenticator->prompts, prompts);
}

TEST_F(BiometricTest, LocksAfterTenMinutesInTheBackground)
{
    makeEnabled();
    // 599,000 ms is one second short of ten minutes, so the lock stays open.
    backgroundFor(599'000);
    EXPECT_FALSE(access->locked());
    EXPECT_FALSE(access->obscured());

    moveTo({ LifecycleState::inactive });
    EXPECT_TRUE(access->obscured());
    // Exactly 600,000 ms is enough to lock, so the limit itself is included. The lock takes effect
    // by the time of the return, and the cover over the content is gone then.
    clock.advance(600'000); // inactive (another window in front) counts too
    moveTo({ LifecycleState::resumed });
    EXPECT_TRUE(access->locked());
    EXPECT_FALSE(access->obscured());

    // A passed prompt lifts the lock; a refused one leaves it.
    auto refused = capture(access->unlock(kReason));
    authenticator->answer(false);
    EXPECT_EQ(refused->value, false);
    EXPECT_TRUE(access->locked());
    auto passed = capture(access->unlock(kReason));
    authenticator->answer(true);
    EXPECT_EQ(passed->value, true);
    EXPECT_FALSE(access->locked());
}

TEST_F(BiometricTest, PromptTakingTheFocusIsNotTimeInTheBackground)
{
    makeEnabled();
    backgroundFor(600'000);
    ASSERT_TRUE(access->locked());

    auto unlocking = capture(access->unlock(kReason));
    moveTo({ LifecycleState::inactive }); // the system prompt takes the focus
    EXPECT_TRUE(access->obscured());
    EXPECT_TRUE(authenticator->prompting());
    // Longer than the ten minutes that would normally lock. Since the focus was lost to the
    // prompt, the return must not lock again right after the user has passed it.
    clock.advance(700'000);
    authenticator->answer(true);
    EXPECT_EQ(unlocking->value, true);
    moveTo({ LifecycleState::resumed });
    EXPECT_FALSE(access->locked());
    EXPECT_FALSE(access->obscured());
}

TEST_F(BiometricTest, HidingDuringAPromptCancelsItAndLocks)
{
    makeEnabled();
    backgroundFor(600'000);
    auto unlocking = capture(access->unlock(kReason));
    // Losing the focus alone leaves a prompt open, as the previous test shows; being hidden ends
    // it. The pending call finishes with false and busy is cleared, so a later unlock can start.
    moveTo({ LifecycleState::inactive, LifecycleState::hidden });
    EXPECT_GE(authenticator->cancels, 1);
    EXPECT_EQ(unlocking->value, false);
    EXPECT_TRUE(access->locked());
    EXPECT_FALSE(access->busy());

    // No prompt starts while the program is in the background.
    EXPECT_FALSE(await(access->unlock(kReason)));
    moveTo({ LifecycleState::inactive, LifecycleState::resumed });
    EXPECT_TRUE(access->locked());

    // A prompt whose answer arrives after the generation moved on changes nothing.
    auto late = capture(access->unlock(kReason));
    // Paused closes the prompt just as hidden does. The positive answer that follows must not open
    // the lock.
    access->lifecycle(LifecycleState::paused);
    authenticator->answer(true); // already closed by the cancel
    EXPECT_EQ(late->value, false);
    EXPECT_TRUE(access->locked());
}

TEST_F(BiometricTest, SignOutForgetsTheLock)
{
    makeEnabled();
    user.reset();
    access->syncOwner();
    EXPECT_FALSE(access->enabled());
    EXPECT_FALSE(access->locked());
    EXPECT_FALSE(preferences.containsKey(BiometricAccess::kOwnerKey));
    EXPECT_FALSE(preferences.containsKey(BiometricAccess::kMethodKey));

    user = QStringLiteral("user-a");
    // Signing in again as the same user does not bring the lock back: its stored record is gone,
    // and it has to be enabled anew.
    access->authenticated();
    EXPECT_FALSE(access->enabled());
    EXPECT_FALSE(access->locked());
}

TEST_F(BiometricTest, AnotherUserWhileLockedStaysLockedWithoutPrompt)
{
    makeEnabled();
    backgroundFor(600'000);
    ASSERT_TRUE(access->locked());

    user = QStringLiteral("user-b");
    // The record of user-a is deleted, but the lock stays closed. Otherwise a change of session
    // would be a way past it.
    access->syncOwner();
    EXPECT_TRUE(access->locked());
    EXPECT_FALSE(access->enabled());
    EXPECT_FALSE(preferences.containsKey(BiometricAccess::kOwnerKey));
    const int prompts = authenticator->prompts;
    // No prompt can help here, since the enabled lock belonged to the other user. Only
    // authenticated() opens it, and it leaves the feature off for user-b.
    EXPECT_FALSE(await(access->unlock(kReason)));
    EXPECT_EQ(authenticator->prompts, prompts);

    access->authenticated();
    EXPECT_FALSE(access->locked());
    EXPECT_FALSE(access->enabled());
}

TEST_F(BiometricTest, UserChangeDuringAPromptVoidsIt)
{
    make();
    auto enabling = capture(access->enable(kReason));
    user = QStringLiteral("user-b");
    access->syncOwner(); // cancels the prompt
    // The prompt was opened for user-a, so its outcome must not enable the lock for user-b;
    // nothing is stored for either.
    EXPECT_EQ(enabling->value, false);
    EXPECT_FALSE(access->enabled());
    EXPECT_FALSE(preferences.containsKey(BiometricAccess::kOwnerKey));
}

TEST_F(BiometricTest, OnlyTheNewestProbeApplies)
{
    make();
    authenticator->holdProbes = true;
    auto older = capture(access->probe());
    auto newer = capture(access->probe());
    ASSERT_EQ(authenticator->probes.size(), 2u);
    // The newer probe answers first with false. The older one then answers true, and its task
    // finishes, but the result is dropped and the device stays unsupported.
    authenticator->probes[1].setValue(false);
    EXPECT_FALSE(access->supported());
    authenticator->probes[0].setValue(true);
    EXPECT_TRUE(older->done);
    EXPECT_FALSE(access->supported());
}

TEST_F(BiometricTest, DisposeVoidsARunningPromptQuietly)
{
    makeEnabled();
    backgroundFor(600'000);
    auto unlocking = capture(access->unlock(kReason));
    // Counted after the prompt has started, so that notifications caused by starting it are not
    // mistaken for ones sent by dispose().
    const int before = notifications;
    access->dispose();
    EXPECT_EQ(unlocking->value, false);
    EXPECT_EQ(notifications, before);
    // Lifecycle events may still arrive after dispose(); they must not reach the listeners.
    access->lifecycle(LifecycleState::resumed);
    EXPECT_EQ(notifications, before);
}

TEST_F(BiometricTest, DisableNeedsTheLockLifted)
{
    makeEnabled();
    backgroundFor(600'000);
    // While locked, disable() finishes without changing anything, so the lock cannot be removed
    // without passing it first.
    await(access->disable());
    EXPECT_TRUE(access->enabled()); // refused while locked
    auto unlocking = capture(access->unlock(kReason));
    authenticator->answer(true);
    await(access->disable());
    EXPECT_FALSE(access->enabled());
    EXPECT_FALSE(preferences.containsKey(BiometricAccess::kOwnerKey));
    // The method name describes the device, not the setting, so it is still known after the lock
    // has been turned off.
    EXPECT_EQ(access->methodName(), "Face unlock");
}
