// The client of the cloud geography job on a fake clock and a travel whose replies the test hands
// out one by one: how replies are read, when onChanged runs, the one-request rule, polling and its
// end, account changes and disposal.
#include "core/async.h"
#include "core/clock.h"
#include "core/errors.h"
#include "places/cloud_geography_repair.h"
#include "services/places_store_fake.h"

#include <gtest/gtest.h>
#include <vector>

using namespace orvanta;

namespace {

// Every cloudGeography call waits until the test answers it.
class JobStore : public InMemoryPlacesStore {
public:
    // A copy of the Completion kept here shares its outcome with the copy travel() awaits, so
    // resolving this one resumes the waiting request.
    struct Sent {
        QString action;
        Completion<Json> reply;
    };
    std::vector<Sent> sent;

    // The call is logged in sent before the coroutine suspends, so a test can see a request that
    // has no reply yet. A request without an "action" is logged as an empty text.
    QCoro::Task<Json> travel(TravelOperation operation, Json arguments, TravelCallbacks) override
    {
        if (operation != TravelOperation::cloudGeography)
            throw UnsupportedError(QStringLiteral("Not scripted"));
        const Completion<Json> reply;
        sent.push_back({ QString::fromStdString(arguments.value("action", std::string())), reply });
        co_return co_await Completion<Json>(reply);
    }

    QStringList actions() const
    {
        QStringList out;
        for (const Sent& s : sent)
            out << s.action;
        return out;
    }
    // An index that was never sent and one already answered both give false, so a test that
    // asserts pending(i) proves that request i went out and is still open.
    bool pending(std::size_t i) const { return i < sent.size() && !sent[i].reply.isDone(); }
    // Tests check results straight after this call without spinning an event loop, so they rely on
    // the awaiting coroutine running on inside setValue. An index that was not sent makes at()
    // throw instead of passing unnoticed.
    void answer(std::size_t i, const char* reply)
    {
        Completion<Json>(sent.at(i).reply).setValue(Json::parse(reply));
    }
    void fail(std::size_t i)
    {
        // Resolves the request with an exception, which surfaces at the co_await in travel() and
        // reaches the caller as a failed call.
        Completion<Json>(sent.at(i).reply)
            .setError(std::make_exception_ptr(StateError(QStringLiteral("boom"))));
    }
};

// The clock and the store are declared before repair and so are destroyed after it, which matters
// because repair is given pointers to both. The callback and the listener capture this, so a
// Harness must stay where it was built.
struct Harness {
    FakeClock clock;
    JobStore store;
    int changes = 0; // onChanged calls
    int told = 0; // listener notifications
    std::unique_ptr<CloudGeographyRepair> repair;

    explicit Harness(bool stopWhenFinished = false, bool withCallback = true)
    {
        CloudGeographyRepair::Options options;
        if (withCallback)
            options.onChanged = [this]() -> QCoro::Task<void> {
                ++changes;
                co_return;
            };
        options.stopWhenFinished = stopWhenFinished;
        options.clock = &clock;
        repair = std::make_unique<CloudGeographyRepair>(&store, options);
        repair->addListener([this] { ++told; });
    }
    // One test resets repair itself, hence the null check. Others have already called dispose() by
    // now, so dispose() has to tolerate a second call.
    ~Harness()
    {
        if (repair)
            repair->dispose();
    }
    // Observes and answers the first status, then answers one poll per further reply.
    void replies(const std::vector<const char*>& answers)
    {
        // Started detached so that the loop below can hand out the reply the request waits for.
        runDetached(repair->observe());
        // Answer i belongs to request i, so this needs a store that has seen no request. Two
        // answers mean one status, one poll interval and one poll.
        for (std::size_t i = 0; i < answers.size(); ++i) {
            if (i > 0)
                clock.advance(CloudGeographyRepair::kPollIntervalMs);
            // A fatal failure here returns from this helper only; the calling test still goes on
            // to its own checks.
            ASSERT_TRUE(store.pending(i)) << "reply " << i;
            if (answers[i])
                store.answer(i, answers[i]);
            else
                store.fail(i);
        }
    }
};

} // namespace

TEST(CloudGeographyRepair, ReadsRepliesStrictly)
{
    // The rows pin down the reading rules. Only a JSON true counts as running, while "true" and 1
    // read as false without an error. Counters take any number, drop the fraction and turn -0.5
    // into 0, but a text or null in a counter fails the whole reply, as does a revision that is a
    // number.
    const struct {
        // The expectations describe the state after the last reply; the earlier ones only prepare
        // it.
        std::vector<const char*> replies; // nullptr: the request fails
        // A running job is waiting when leased is 0 or missing: leased 2 gives running without
        // waiting.
        bool running, waiting, failed;
        int total, checked, updated, unresolved, cancelled;
    } cases[] = {
        { { R"({"running": true, "leased": 0})" }, true, true, false, 0, 0, 0, 0, 0 },
        { { R"({"running": true, "leased": 2})" }, true, false, false, 0, 0, 0, 0, 0 },
        { { R"({"running": true})" }, true, true, false, 0, 0, 0, 0, 0 },
        { { R"({"running": "true", "leased": 0})" }, false, false, false, 0, 0, 0, 0, 0 },
        { { R"({"running": 1})" }, false, false, false, 0, 0, 0, 0, 0 },
        { { R"({})" }, false, false, false, 0, 0, 0, 0, 0 },
        { { R"({"total": 7.9, "checked": 3.2, "updated": 2, "unresolved": -0.5, "cancelled": 1e0, "x": "y"})" },
            false, false, false, 7, 3, 2, 0, 1 },
        { { R"({"total": "5"})" }, false, false, true, 0, 0, 0, 0, 0 },
        { { R"({"total": null})" }, false, false, true, 0, 0, 0, 0, 0 },
        { { R"({"running": true, "leased": "0"})" }, false, false, true, 0, 0, 0, 0, 0 },
        { { R"({"revision": 4})" }, false, false, true, 0, 0, 0, 0, 0 },
        { { "[]" }, false, false, true, 0, 0, 0, 0, 0 },
        { { "null" }, false, false, true, 0, 0, 0, 0, 0 },
        // A failure keeps the counters, clears running and waiting; the next reply recovers.
        { { R"({"running": true, "total": 4, "checked": 1})", nullptr }, false, false, true, 4, 1, 0, 0, 0 },
        { { R"({"running": true, "total": 4})", R"({"running": true, "total": 4, "checked": "2"})" }, false,
            false, true, 4, 0, 0, 0, 0 },
        { { nullptr, R"({"running": true, "leased": 1, "total": 4, "checked": 2})" }, true, false, false, 4,
            2, 0, 0, 0 },
    };
    for (const auto& c : cases) {
        const std::string label = c.replies.back() ? c.replies.back() : "(failure)";
        // A fresh harness per row keeps counters and failures of one row out of the next.
        Harness h;
        h.replies(c.replies);
        const CloudGeographyRepair& r = *h.repair;
        EXPECT_EQ(r.running(), c.running) << label;
        EXPECT_EQ(r.waiting(), c.waiting) << label;
        EXPECT_EQ(r.failed(), c.failed) << label;
        // Compared as one vector, so a mismatch prints the five counters together.
        EXPECT_EQ(std::vector<int>({ r.total(), r.checked(), r.updated(), r.unresolved(), r.cancelled() }),
            std::vector<int>({ c.total, c.checked, c.updated, c.unresolved, c.cancelled }))
            << label;
        EXPECT_FALSE(r.busy()) << label;
        EXPECT_TRUE(r.pollScheduled()) << label << ": polling goes on, failed or not";
    }
}

TEST(CloudGeographyRepair, ANewRevisionAwaitsOnChanged)
{
    Harness h;
    // null and missing read as empty: only a change between empty and a text, or between texts, counts.
    h.replies({ R"({"revision": null})", R"({})", R"({"revision": "a"})", R"({"revision": "a"})",
        R"({"revision": ""})", R"({})", R"({"revision": "b"})" });
    // Of the seven replies three count: empty to "a", "a" to empty, and empty to "b". The repeated
    // "a" and the moves between null, missing and "" do not.
    EXPECT_EQ(h.changes, 3);
    EXPECT_EQ(h.repair->revision(), "b");

    // The poll is not over (nor the next one scheduled) until the callback is.
    Harness slow;
    // The lambda below keeps its own copy of the gate, and setting the value here releases that
    // copy too.
    Completion<void> gate;
    CloudGeographyRepair::Options options;
    options.clock = &slow.clock;
    options.onChanged = [gate]() -> QCoro::Task<void> { co_await Completion<void>(gate); };
    // The harness has already built a repair with its own options. It is disposed first so that it
    // no longer follows the store when its replacement takes over. The replacement has neither the
    // counting callback nor the listener, so changes and told say nothing about it.
    slow.repair->dispose();
    slow.repair = std::make_unique<CloudGeographyRepair>(&slow.store, options);
    runDetached(slow.repair->observe());
    // The reply has arrived, but the callback is now suspended on the gate, and that alone keeps
    // the request open.
    slow.store.answer(0, R"({"revision": "r1"})");
    EXPECT_TRUE(slow.repair->busy());
    EXPECT_FALSE(slow.repair->pollScheduled());
    gate.setValue();
    EXPECT_FALSE(slow.repair->busy());
    EXPECT_TRUE(slow.repair->pollScheduled());

    // A failing callback fails the request.
    Harness failing;
    // The options are reused from the slow case, so the clock must be pointed at this harness;
    // otherwise the new repair would set its timers on the other clock.
    options.clock = &failing.clock;
    // The unreachable co_return is what makes this lambda a coroutine. Without it the exception
    // would leave the call itself instead of travelling through the returned task.
    options.onChanged = []() -> QCoro::Task<void> {
        throw StateError(QStringLiteral("refresh failed"));
        co_return;
    };
    failing.repair->dispose();
    failing.repair = std::make_unique<CloudGeographyRepair>(&failing.store, options);
    runDetached(failing.repair->observe());
    // The reply itself is valid and says running, so the false below can come only from the
    // failing callback.
    failing.store.answer(0, R"({"revision": "r1", "running": true})");
    EXPECT_TRUE(failing.repair->failed());
    EXPECT_FALSE(failing.repair->running());
}

TEST(CloudGeographyRepair, OneRequestAtATime)
{
    {
        SCOPED_TRACE("a status while start runs sends nothing");
        Harness h;
        runDetached(h.repair->run());
        // This status is dropped, not queued: after start is answered, the list of actions still
        // holds nothing but "start".
        runDetached(h.repair->observe());
        h.clock.advance(CloudGeographyRepair::kPollIntervalMs); // the poll comes while start is on its way
        EXPECT_EQ(h.store.actions(), QStringList({ "start" }));
        h.store.answer(0, R"({"running": true, "leased": 1})");
        EXPECT_EQ(h.store.actions(), QStringList({ "start" }));
        EXPECT_TRUE(h.repair->running());
    }
    {
        SCOPED_TRACE("a cancel during a poll is sent right after it");
        Harness h;
        runDetached(h.repair->observe());
        // Unlike a status, a cancel asked for during a request is kept. It does not interrupt the
        // status on its way but follows once that is answered.
        h.repair->stop();
        EXPECT_EQ(h.store.actions(), QStringList({ "status" }));
        h.store.answer(0, R"({"running": true})");
        EXPECT_EQ(h.store.actions(), QStringList({ "status", "cancel" }));
        EXPECT_TRUE(h.repair->busy());
        h.store.answer(1, R"({"running": false, "cancelled": 1})");
        EXPECT_TRUE(h.repair->stopped());
    }
    {
        SCOPED_TRACE("the next poll starts 10 s after the previous one ended; 15 s bound each");
        Harness h;
        runDetached(h.repair->observe());
        // The reply comes at 4 s, so the next poll is due at 14 s, not at 10 s. One millisecond
        // earlier there is still a single request, and at 14 s the second goes out. Left
        // unanswered, it fails at 29 s.
        h.clock.advance(4000);
        h.store.answer(0, "{}");
        h.clock.advance(CloudGeographyRepair::kPollIntervalMs - 1);
        EXPECT_EQ(h.store.sent.size(), 1u);
        h.clock.advance(1);
        ASSERT_EQ(h.store.sent.size(), 2u);
        h.clock.advance(CloudGeographyRepair::kRequestTimeoutMs);
        EXPECT_TRUE(h.repair->failed());
        EXPECT_FALSE(h.repair->busy());
        // Taken after the time-out has been reported, so that its notifications do not count
        // against the late reply.
        const int told = h.told;
        h.store.answer(1, R"({"total": 9})");
        EXPECT_EQ(h.repair->total(), 0) << "a reply after its time-out is dropped";
        EXPECT_EQ(h.told, told);
    }
    {
        SCOPED_TRACE("signed out: nothing is sent");
        Harness h;
        // Neither a status nor a start may go out without a user, and no poll timer may be left to
        // try again later.
        h.store.setUser(std::nullopt);
        runDetached(h.repair->observe());
        runDetached(h.repair->run());
        EXPECT_TRUE(h.store.sent.empty());
        EXPECT_FALSE(h.repair->pollScheduled());
    }
}

TEST(CloudGeographyRepair, StopWhenFinishedEndsPollingOnceFinishedOrStopped)
{
    // With stopWhenFinished, a job that has checked everything and one that was cancelled both end
    // the polling. A failed request tells nothing about the job and a waiting job is not over, so
    // both keep it going. Without the option the same replies never end it.
    const struct {
        const char* reply; // nullptr: the request fails
        bool stopWhenFinished;
        bool pollsOn;
    } cases[] = {
        { R"({"running": false, "cancelled": 0, "total": 5, "checked": 5})", true, false },
        { R"({"running": false, "cancelled": 1})", true, false },
        { nullptr, true, true },
        { R"({"running": true, "leased": 0})", true, true },
        { R"({"running": false, "cancelled": 0, "total": 5, "checked": 5})", false, true },
        { R"({"running": false, "cancelled": 1})", false, true },
    };
    for (const auto& c : cases) {
        const std::string label
            = std::string(c.reply ? c.reply : "(failure)") + (c.stopWhenFinished ? " page" : " root");
        Harness h(c.stopWhenFinished);
        h.replies({ c.reply });
        EXPECT_EQ(h.repair->pollScheduled(), c.pollsOn) << label;
    }

    // The root's instance keeps polling while observed and signed in, and only then.
    Harness root;
    // The fourth reply reports a finished job, yet the fifth request must still be sent; replies()
    // asserts that it is pending before answering it.
    root.replies({ "{}", "{}", "{}", R"({"running": false, "total": 3, "checked": 3})", "{}" });
    EXPECT_TRUE(root.repair->pollScheduled());
    root.repair->suspend();
    // Five intervals pass without a request, which shows that suspend() removed the scheduled
    // poll.
    root.clock.advance(CloudGeographyRepair::kPollIntervalMs * 5);
    EXPECT_EQ(root.store.sent.size(), 5u);
    // Observing again sends a status at once: the clock has not moved since the previous check.
    runDetached(root.repair->observe());
    EXPECT_EQ(root.store.sent.size(), 6u);
}

TEST(CloudGeographyRepair, AnAccountChangeDuringARequestStartsAfresh)
{
    Harness h;
    // The reply fills the state with values other than the defaults, so the reset after the
    // account change is visible.
    h.replies(
        { R"({"revision": "r1", "total": 4, "checked": 2, "unresolved": 1, "cancelled": 1, "running": true})" });
    h.clock.advance(CloudGeographyRepair::kPollIntervalMs);
    ASSERT_TRUE(h.store.pending(1));
    const int told = h.told;
    const int changes = h.changes;

    // The store tells the repair of the new user during this call, so the checks below see the
    // cleared state before any new reply.
    h.store.setUser(QStringLiteral("user-2"));
    const CloudGeographyRepair& r = *h.repair;
    EXPECT_EQ(std::vector<int>({ r.total(), r.checked(), r.updated(), r.unresolved(), r.cancelled() }),
        std::vector<int>(5, 0));
    EXPECT_FALSE(r.running());
    EXPECT_FALSE(r.loaded());
    EXPECT_TRUE(r.revision().isEmpty());
    // The third status goes out while the second is still unanswered: a request of the previous
    // user does not hold back the new one.
    ASSERT_EQ(h.store.actions(), QStringList({ "status", "status", "status" })) << "a fresh status at once";

    // The stale reply must neither fill the counters, nor run onChanged, nor mark the newer
    // request as done.
    h.store.answer(1, R"({"revision": "old", "total": 9, "running": true})");
    EXPECT_EQ(r.total(), 0) << "the previous user's reply is ignored";
    EXPECT_TRUE(r.busy()) << "the new user's request is still on its way";
    EXPECT_EQ(h.changes, changes);

    // The same "r1" was already seen for the first user. It counts as a change because the switch
    // emptied the stored revision.
    h.store.answer(2, R"({"revision": "r1", "total": 2})");
    EXPECT_EQ(r.total(), 2);
    EXPECT_EQ(h.changes, changes + 1) << "the revision seen before the change no longer counts";
    EXPECT_GT(h.told, told);

    // A start still waiting for the previous user's request is dropped.
    runDetached(h.repair->observe());
    ASSERT_TRUE(h.store.pending(3));
    // The start cannot go out while status 3 is open, so it waits, and the account changes in the
    // meantime.
    runDetached(h.repair->run());
    h.store.setUser(QStringLiteral("user-3"));
    // Request 3 belongs to the previous user and request 4 is the fresh status of user-3. Once
    // both are answered, a start that had survived the switch would show up as a sixth action.
    h.store.answer(3, "{}");
    h.store.answer(4, "{}");
    EXPECT_EQ(h.store.actions(), QStringList({ "status", "status", "status", "status", "status" }));
}

TEST(CloudGeographyRepair, AfterDisposeNobodyIsToldAndNoTimerRemains)
{
    {
        SCOPED_TRACE("with a request on its way");
        Harness h;
        runDetached(h.repair->observe());
        runDetached(h.repair->run()); // waits for the status
        const int told = h.told;
        // The open request holds a time-out timer, and dispose() must clear it at once instead of
        // waiting for the reply.
        h.repair->dispose();
        EXPECT_EQ(h.clock.pendingTimers(), 0);
        EXPECT_TRUE(h.repair->disposed());
        // The late reply resumes the suspended request on a disposed object. Its new revision
        // would normally run onChanged, and its end would release the waiting start; neither may
        // happen.
        h.store.answer(0, R"({"revision": "r", "running": true})");
        EXPECT_EQ(h.told, told);
        EXPECT_EQ(h.changes, 0);
        EXPECT_EQ(h.store.actions(), QStringList({ "status" }));
        EXPECT_EQ(h.clock.pendingTimers(), 0);
    }
    {
        SCOPED_TRACE("with a poll scheduled, then an account change");
        Harness h;
        h.replies({ "{}" });
        h.repair->dispose();
        EXPECT_EQ(h.clock.pendingTimers(), 0);
        // The store outlives the repair, so a listener left behind would be called on the next
        // account change.
        EXPECT_EQ(h.store.listenerCount(), 0);
        h.store.setUser(QStringLiteral("user-2"));
        // Calls after dispose() do nothing: the count stays at the one status sent before it.
        runDetached(h.repair->observe());
        h.repair->stop();
        EXPECT_EQ(h.store.sent.size(), 1u);
    }
    {
        SCOPED_TRACE("destroyed while a request is on its way");
        Harness h;
        runDetached(h.repair->observe());
        // Here the object itself goes, without an earlier dispose(). The reply then resumes a
        // request whose owner no longer exists, so that path must not touch its members.
        h.repair.reset();
        h.store.answer(0, "{}");
        EXPECT_EQ(h.clock.pendingTimers(), 0);
    }
}
