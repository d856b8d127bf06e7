// The sign-in gate without its dialog: when it is shown, what it offers, and what each attempt
// closes it with.
#include "core/clock.h"
#include "core/errors.h"
#include "home/home_sign_in_gate.h"
#include "support/task_capture.h"

#include <gtest/gtest.h>

using namespace orvanta;

namespace {

using Method = HomeSignInGate::Method;

TEST(HomeSignInGateTest, EachAttemptClosesTheGateAsItsMethodSays)
{
    enum class Outcome { signsIn, staysOut, fails };
    struct Case {
        Method method;
        Outcome outcome;
        std::optional<bool> closeWith;
        bool busy;
    };
    const Case cases[] = {
        // An Apple attempt always closes, saying whether someone is signed in now.
        { Method::apple, Outcome::signsIn, true, true },
        { Method::apple, Outcome::staysOut, false, true },
        { Method::apple, Outcome::fails, false, true },
        // An e-mail attempt closes only once someone is signed in: the user may try again.
        { Method::email, Outcome::signsIn, true, false },
        { Method::email, Outcome::staysOut, std::nullopt, false },
        { Method::email, Outcome::fails, std::nullopt, false },
    };
    for (const Case& c : cases) {
        bool inside = false;
        int attempts = 0;
        const std::function<QCoro::Task<void>()> signIn
            = [&inside, &attempts, outcome = c.outcome]() -> QCoro::Task<void> {
            ++attempts;
            if (outcome == Outcome::fails)
                throw StateError(QStringLiteral("Sign in required"));
            inside = outcome == Outcome::signsIn;
            co_return;
        };
        HomeSignInGate gate({ [&inside] { return inside; }, signIn, signIn });
        ASSERT_TRUE(gate.needed());
        const auto closed = capture(gate.attempt(c.method));
        const std::string label
            = (c.method == Method::apple ? "apple " : "email ") + std::to_string(int(c.outcome));
        ASSERT_TRUE(closed->done) << label;
        EXPECT_FALSE(closed->error) << label << ": a sign-in's failure stays inside the gate";
        EXPECT_EQ(*closed->value, c.closeWith) << label;
        EXPECT_EQ(gate.busy(), c.busy) << label;
        EXPECT_EQ(attempts, 1) << label;
        EXPECT_EQ(gate.needed(), c.outcome != Outcome::signsIn) << label;
    }
}

TEST(HomeSignInGateTest, ShownOnlyWhileSignedOutAndOffersEmailOnlyWithItsSignIn)
{
    bool inside = true;
    HomeSignInGate without({ [&inside] { return inside; }, nullptr, nullptr });
    EXPECT_FALSE(without.needed());
    inside = false;
    EXPECT_TRUE(without.needed());
    EXPECT_FALSE(without.offersEmail());
    EXPECT_FALSE(without.busy());
    // With no sign-in at all, an attempt still answers: the gate closes without an account.
    const auto closed = capture(without.attempt(Method::apple));
    ASSERT_TRUE(closed->done);
    EXPECT_EQ(*closed->value, std::optional<bool>(false));

    HomeSignInGate with({ [&inside] { return inside; }, nullptr, []() -> QCoro::Task<void> { co_return; } });
    EXPECT_TRUE(with.offersEmail());
    // The view shows the gate busy before the Apple sign-in opens.
    with.start(Method::email);
    EXPECT_FALSE(with.busy());
    with.start(Method::apple);
    EXPECT_TRUE(with.busy());
}

} // namespace
