/*
 * Exercises the coroutine helpers for timeouts, shared runs, detached runs, polling and stale-work
 * checks. Most tests start a task through collect, which writes its value or its error text into
 * an Outcome, then settle a Completion or advance a FakeClock and look at the Outcome on the next
 * line. That works because the waiting coroutines resume inside setValue, setError or advance,
 * with no event loop in between. Only the polling test waits in real time and needs Qt's event
 * loop. Each Outcome is written through a plain pointer, so it has to outlive the task it was
 * given to.
 */
#include "core/async.h"

#include <QTest>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>

using namespace orvanta;

namespace {

// After a success value is filled and error stays empty; after a failure it is the other way
// round. The optional tells "no result yet" from a default T, and settled is set last in both
// cases.
template <typename T> struct Outcome {
    std::optional<T> value;
    QString error;
    bool settled = false;
};

// A QCoro task runs at once up to its first real wait, and it carries on when the returned Task is
// dropped, so tests may ignore the return value. Every exception ends here as text, and none
// reaches the caller.
template <typename T> QCoro::Task<void> collect(QCoro::Task<T> task, Outcome<T>* out)
{
    try {
        // Awaiting the task as an rvalue lets the result be moved out, which a move-only T such as
        // std::unique_ptr<int> needs.
        out->value = co_await std::move(task);
    } catch (...) {
        out->error = errorMessage(std::current_exception());
    }
    out->settled = true;
}

// Work that finishes only when the test says so, like a network reply.
QCoro::Task<int> pending(Completion<int> source)
{
    // The coroutine holds its own copy of the Completion, yet settling the test's copy resumes it:
    // copies share one state.
    co_return co_await source;
}

} // namespace

TEST(WithTimeout, ExpiryFailsAtOnceAbortsTheWorkAndDropsTheLateResult)
{
    FakeClock clock;
    Completion<int> reply;
    int aborted = 0;
    Outcome<int> out;
    collect<int>(withTimeout<int>(
                     pending(reply), 5000, [&] { ++aborted; }, clock),
        &out);

    // One millisecond short of the limit nothing may happen; the next step reaches exactly 5000,
    // which already counts as expired.
    clock.advance(4999);
    EXPECT_FALSE(out.settled);
    clock.advance(1);
    ASSERT_TRUE(out.settled);
    EXPECT_EQ(out.error, "Timed out");
    EXPECT_EQ(aborted, 1);

    reply.setValue(42); // arrives too late
    EXPECT_FALSE(out.value.has_value());
    // Well past the limit again, to show that the abort callback runs once and not once more for
    // the late reply.
    clock.advance(10000);
    EXPECT_EQ(aborted, 1);
}

TEST(WithTimeout, ResultInTimeWinsAndStopsTheTimer)
{
    FakeClock clock;
    Completion<int> reply;
    int aborted = 0;
    Outcome<int> out;
    collect<int>(withTimeout<int>(
                     pending(reply), 5000, [&] { ++aborted; }, clock),
        &out);
    clock.advance(100);
    reply.setValue(7);
    ASSERT_TRUE(out.settled);
    EXPECT_EQ(out.value, 7);
    // The clock now stands at 10100, beyond the 5000 limit, so a timer still running would have
    // raised aborted. The count of pending timers also shows that it was removed, not merely
    // ignored.
    clock.advance(10000);
    EXPECT_EQ(aborted, 0);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(WithTimeout, FailureOfTheWorkPassesThrough)
{
    FakeClock clock;
    Completion<int> reply;
    Outcome<int> out;
    collect<int>(withTimeout<int>(pending(reply), 5000, {}, clock), &out);
    reply.setError(std::make_exception_ptr(BackendError(500, "XX000", "boom")));
    EXPECT_EQ(out.error, "boom");
}

namespace {

// A result that counts how often it is copied.
struct CopyCounted {
    // Shared by all instances, so a test must set it to 0 before it starts the work it measures.
    static inline int copies = 0;
    CopyCounted() = default;
    CopyCounted(const CopyCounted&) { ++copies; }
    CopyCounted(CopyCounted&&) noexcept = default;
    CopyCounted& operator=(const CopyCounted&)
    {
        ++copies;
        return *this;
    }
    CopyCounted& operator=(CopyCounted&&) noexcept = default;
};

// Waiting first makes the result appear only after withTimeout has suspended, so it travels the
// resumed path rather than the immediate one.
QCoro::Task<CopyCounted> countedWork(Completion<void> go)
{
    co_await go;
    co_return CopyCounted();
}

// A std::unique_ptr cannot be copied, so a copy anywhere on the result's way would not even
// compile.
QCoro::Task<std::unique_ptr<int>> ownedWork(Completion<void> go)
{
    co_await go;
    co_return std::make_unique<int>(5);
}

} // namespace

TEST(WithTimeout, TheResultIsMovedThroughNotCopied)
{
    FakeClock clock;
    Completion<void> go;
    CopyCounted::copies = 0;
    Outcome<CopyCounted> counted;
    collect<CopyCounted>(withTimeout<CopyCounted>(countedWork(go), 5000, {}, clock), &counted);
    Outcome<std::unique_ptr<int>> owned;
    collect<std::unique_ptr<int>>(withTimeout<std::unique_ptr<int>>(ownedWork(go), 5000, {}, clock), &owned);
    // Both tasks wait on copies of the same Completion, so this one call finishes them both.
    go.setValue();
    ASSERT_TRUE(counted.value.has_value());
    EXPECT_EQ(CopyCounted::copies, 0);
    ASSERT_TRUE(owned.value && *owned.value);
    EXPECT_EQ(**owned.value, 5);
}

TEST(SharedTask, ThreeCallersShareOneStartAndOneOutcome)
{
    SharedTask<int> shared;
    Completion<int> reply;
    int starts = 0;
    // This is a plain function that forwards pending's task, so starts goes up at the call itself.
    // It captures reply by reference, so a run started after reply is replaced waits on the new
    // Completion.
    auto start = [&]() -> QCoro::Task<int> {
        ++starts;
        return pending(reply);
    };
    Outcome<int> a, b, c;
    collect<int>(shared.run(start), &a);
    collect<int>(shared.run(start), &b);
    collect<int>(shared.run(start), &c);
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(shared.isPending());
    reply.setValue(5);
    EXPECT_EQ(a.value, 5);
    EXPECT_EQ(b.value, 5);
    EXPECT_EQ(c.value, 5);
    EXPECT_FALSE(shared.isPending());

    // Once settled, the next caller starts afresh.
    reply = Completion<int>();
    Outcome<int> d;
    collect<int>(shared.run(start), &d);
    EXPECT_EQ(starts, 2);
    reply.setValue(6);
    EXPECT_EQ(d.value, 6);
}

TEST(SharedTask, FailureReachesEveryCaller)
{
    SharedTask<int> shared;
    Completion<int> reply;
    auto start = [&]() -> QCoro::Task<int> { return pending(reply); };
    Outcome<int> a, b, c;
    collect<int>(shared.run(start), &a);
    collect<int>(shared.run(start), &b);
    collect<int>(shared.run(start), &c);
    reply.setError(std::make_exception_ptr(AuthError("Sign in required")));
    for (auto* o : { &a, &b, &c }) {
        EXPECT_TRUE(o->settled);
        EXPECT_EQ(o->error, "Sign in required");
    }
    EXPECT_FALSE(shared.isPending());
}

TEST(SharedTask, OldRunNeverClearsTheRunThatReplacedIt)
{
    SharedTask<int> shared;
    Completion<int> first, second;
    Outcome<int> a, b, c;
    collect<int>(shared.run([&] { return pending(first); }), &a);
    // The first run goes on for its own caller, but the next call to run starts new work instead
    // of joining it.
    shared.reset();
    collect<int>(shared.run([&] { return pending(second); }), &b);
    first.setValue(1); // must leave the second run in place
    EXPECT_EQ(a.value, 1);
    EXPECT_TRUE(shared.isPending());
    // Nothing else holds this Completion, so this work could never finish. That c still receives 2
    // proves that it joined the second run.
    collect<int>(shared.run([&] { return pending(Completion<int>()); }), &c);
    second.setValue(2);
    EXPECT_EQ(b.value, 2);
    EXPECT_EQ(c.value, 2);
}

TEST(SharedTask, OwnerMayDisappearWhileCallersWait)
{
    Completion<int> reply;
    Outcome<int> out;
    {
        SharedTask<int> shared;
        collect<int>(shared.run([&] { return pending(reply); }), &out);
    }
    reply.setValue(9);
    EXPECT_EQ(out.value, 9);
}

TEST(FakeClock, FiresTimersInOrderAtTheirOwnTime)
{
    FakeClock clock;
    const QDateTime start = clock.now();
    QStringList fired;
    auto late = clock.start(300, [&] { fired << QStringLiteral("late@%1").arg(start.msecsTo(clock.now())); });
    auto tick = clock.start(
        100, [&] { fired << QStringLiteral("tick@%1").arg(start.msecsTo(clock.now())); }, true);
    auto cancelled = clock.start(50, [&] { fired << QStringLiteral("never"); });
    // Dropping the handle cancels the timer, which is why the handles of the other two are kept in
    // variables.
    cancelled.reset();
    clock.advance(350);
    // Inside a callback now() is the timer's own due time, not the 350 the clock is heading for.
    // At 300 both timers are due and late, started first, comes first; the next tick would be at
    // 400.
    EXPECT_EQ(fired, QStringList({ "tick@100", "tick@200", "late@300", "tick@300" }));
    tick->cancel();
    clock.advance(1000);
    EXPECT_EQ(fired.size(), 4);
    EXPECT_EQ(start.msecsTo(clock.now()), 1350);
}

TEST(FakeClock, SleepResumesAfterTheGivenTime)
{
    FakeClock clock;
    Outcome<int> out;
    auto sleeper = [](FakeClock* c) -> QCoro::Task<int> {
        co_await c->sleep(30000);
        co_return 1;
    };
    collect<int>(sleeper(&clock), &out);
    clock.advance(29999);
    EXPECT_FALSE(out.settled);
    clock.advance(1);
    EXPECT_EQ(out.value, 1);
}

TEST(Guards, GenerationAndAliveTokenTellStaleWork)
{
    Generation generation;
    const auto first = generation.next();
    EXPECT_TRUE(generation.isCurrent(first));
    generation.next();
    EXPECT_FALSE(generation.isCurrent(first));

    AliveToken token;
    {
        AliveGuard guard;
        token = guard.token();
        EXPECT_TRUE(token.alive());
    }
    EXPECT_FALSE(token.alive());
}

TEST(RunDetached, FailuresAreReportedNotLost)
{
    QString seen;
    setDetachedFailureHandler([&](const QString& context, std::exception_ptr error) {
        seen = context + ": " + errorMessage(error);
    });
    Completion<int> reply;
    // The lambda is a temporary that is gone after this statement, while its coroutine still
    // waits. The Completion is therefore a parameter, which is copied into the coroutine's frame,
    // and not a capture, which would die with the lambda.
    runDetached([](Completion<int> r) -> QCoro::Task<void> { co_await r; }(reply), QStringLiteral("refresh"));
    reply.setError(std::make_exception_ptr(StateError("Account changed")));
    EXPECT_EQ(seen, "refresh: Account changed");

    QString direct;
    Completion<int> other;
    // With a handler of its own, the run reports its error there and needs no context text.
    runDetached([](Completion<int> r) -> QCoro::Task<void> { co_await r; }(other),
        [&](std::exception_ptr e) { direct = errorMessage(e); });
    other.setError(std::make_exception_ptr(TimeoutError()));
    EXPECT_EQ(direct, "Timed out");
    // The handler refers to the local variable seen, so it must be removed before this test
    // returns.
    setDetachedFailureHandler({});
}

namespace {
// Counts the instances alive. The declared copy constructor suppresses the implicit move, so a
// move is counted as a copy too, and live returns to 0 only when every construction is matched by
// one destruction.
struct Counted {
    static inline int live = 0;
    std::shared_ptr<int> value = std::make_shared<int>(3);
    Counted() { ++live; }
    Counted(const Counted& other)
        : value(other.value)
    {
        ++live;
    }
    ~Counted() { --live; }
};

QCoro::Task<int> guardedWait(Completion<int> reply, FakeClock* clock)
{
    Counted counted;
    // The callback is named before the await; see the note on withTimeout.
    std::function<void()> abort = [counted] { (void)*counted.value; };
    co_return co_await withTimeout<int>(pending(reply), 100, abort, *clock);
}
} // namespace

TEST(WithTimeout, NamedCallbackCapturesSurviveInsideCoroutines)
{
    FakeClock clock;
    Completion<int> reply;
    Outcome<int> out;
    collect<int>(guardedWait(reply, &clock), &out);
    reply.setValue(4);
    EXPECT_EQ(out.value, 4);
    // The finished coroutine has released its frame, and with it counted, the named callback and
    // the copies made from it.
    EXPECT_EQ(Counted::live, 0);
}

TEST(SharedTask, WorkThatSettlesAtOnceStillReachesTheCaller)
{
    SharedTask<int> shared;
    int starts = 0;
    auto immediate = [&]() -> QCoro::Task<int> {
        ++starts;
        // The inner coroutine never waits, so its task is already finished when run receives it.
        return [](int value) -> QCoro::Task<int> { co_return value; }(11);
    };
    Outcome<int> a, b;
    collect<int>(shared.run(immediate), &a);
    collect<int>(shared.run(immediate), &b);
    EXPECT_EQ(a.value, 11);
    EXPECT_EQ(b.value, 11);
    EXPECT_EQ(starts, 2); // nothing was pending in between
    EXPECT_FALSE(shared.isPending());
}

TEST(PollUntil, AnswersWhenTheConditionHoldsOrFalseAtTheLimit)
{
    // Another thread's work, seen only through a flag.
    std::atomic<bool> finished = false;
    Outcome<bool> met;
    runDetached(collect(pollUntil([&] { return finished.load(); }, 1, 5000), &met));
    // The flag is still false at the first checks, so the task really has to wait. qWaitFor runs
    // the event loop that both this timer and the polling depend on.
    QTimer::singleShot(20, [&] { finished = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return met.settled; }, 3000));
    EXPECT_EQ(met.value, true);

    Outcome<bool> expired;
    runDetached(collect(pollUntil([] { return false; }, 1, 10), &expired));
    ASSERT_TRUE(QTest::qWaitFor([&] { return expired.settled; }, 3000));
    EXPECT_EQ(expired.value, false);

    Outcome<bool> already;
    runDetached(collect(pollUntil([] { return true; }, 1, 0), &already));
    // Checked before the event loop has run again, so the answer must come within the call. Even a
    // limit of 0 gives true when the condition already holds.
    EXPECT_TRUE(already.settled) << "no wait when it already holds";
    EXPECT_EQ(already.value, true);
}
