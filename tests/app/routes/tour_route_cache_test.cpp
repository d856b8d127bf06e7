// The route cache of a tour screen: shared legs, two legs routed at a time in arrival order, 15 s
// per leg from its slot, and closing.
#include "core/clock.h"
#include "route_fakes.h"
#include "routes/tour_route_cache.h"
#include "support/task_capture.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace orvanta {

// Forwards to the cache's registerChain. It stands in the cache's own namespace, not the anonymous
// one below, so that a friend declaration in the class can name it.
struct TourRouteCacheTestAccess {
    static void registerChain(TourRouteCache& cache, const QList<PlacePoint>& points, const QString& mode)
    {
        cache.registerChain(points, mode);
    }
};

} // namespace orvanta

using namespace orvanta;
using namespace orvanta::test;

namespace {

const QString kWalking = QStringLiteral("walking");

// Neighbouring numbers lie 0.01 degrees apart, so each pair of indices used here is a leg of its
// own.
PlacePoint stop(int i)
{
    return { 45.0 + i * 0.01, 9.0 };
}

using Leg = std::shared_ptr<Captured<TravelRoute>>;

// A freed slot reaches the next waiter through the event loop.
void handOver()
{
    // Several rounds, because one handed-over slot may post further events. No real time passes,
    // so timeouts stay in the hands of the fake clock.
    for (int round = 0; round < 8; ++round)
        QCoreApplication::sendPostedEvents();
}

// Three outcomes in one text: "<pending>" while the leg runs, empty after success, otherwise the
// error's message. A leg that is still waiting is thus not mistaken for one that succeeded.
QString failureOf(const Leg& leg)
{
    if (!leg->done)
        return QStringLiteral("<pending>");
    return leg->error ? failureText<Error>(leg->error) : QString();
}

} // namespace

// Coordinates are written with the fewest digits that read back to the same number, and whole
// numbers keep ".0". So 45 becomes "45.0", and 0.1 + 0.2 shows its full "0.30000000000000004".
TEST(TourRouteCache, KeyTexts)
{
    const struct {
        PlacePoint from;
        PlacePoint to;
        const char* mode;
        const char* key;
    } cases[] = {
        { { 45.5, 9.0 }, { 45.0, 10.5 }, "walking", "45.5,9.0>45.0,10.5:walking" },
        { { 45, 9 }, { 45, 10 }, "driving", "45.0,9.0>45.0,10.0:driving" },
        { { 1e-7, -0.0 }, { 0.0, 0.1 }, "walking", "1e-7,-0.0>0.0,0.1:walking" },
        { { -33.8688, 151.2093 }, { 0.1 + 0.2, -180 }, "transit",
            "-33.8688,151.2093>0.30000000000000004,-180.0:transit" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TourRouteCache::legKey(c.from, c.to, QString::fromUtf8(c.mode)), c.key);
    // The two zeros compare equal as numbers, yet their texts differ, and so do the keys.
    EXPECT_NE(TourRouteCache::legKey({ -0.0, 9 }, { 1, 1 }, kWalking),
        TourRouteCache::legKey({ 0.0, 9 }, { 1, 1 }, kWalking));
    EXPECT_EQ(TourRouteCache::batchKey(QStringLiteral("driving"), { { 45, 9 }, { 45.5, 9.5 } }),
        "driving:45.0,9.0;45.5,9.5");
}

// On the clock, legs one and two start at 0 and the third queues. The first ends at 10,000 ms and
// its slot passes to the third, whose limit is then 25,000. The second times out at 15,000; at
// 24,999 the third is still running, and one millisecond later it fails.
TEST(TourRouteCache, TwoLegsRunAtATimeAndTheThirdGetsItsFifteenSecondsFromItsSlot)
{
    FakeClock clock;
    ScriptedRouting routing;
    TourRouteCache cache(routing.services(&clock));
    const Leg first = capture(cache.detailedRoute(stop(0), stop(1), kWalking));
    const Leg second = capture(cache.detailedRoute(stop(1), stop(2), kWalking));
    const Leg third = capture(cache.detailedRoute(stop(2), stop(3), kWalking));
    EXPECT_EQ(routing.pageCalls.size(), 2u);

    clock.advance(10000);
    routing.answerPage(0, pageRoute("walking", 700));
    ASSERT_TRUE(first->value);
    EXPECT_EQ(first->value->meters(), 700);
    // Still two: the freed slot is not passed on inside the answer, only once the event loop runs.
    EXPECT_EQ(routing.pageCalls.size(), 2u);
    handOver();
    ASSERT_EQ(routing.pageCalls.size(), 3u);
    EXPECT_EQ(routing.pageCalls[2].body["from"]["latitude"], stop(2).latitude);

    clock.advance(5000); // the second leg's 15 s
    EXPECT_EQ(failureOf(second), "Timed out");
    clock.advance(9999);
    EXPECT_FALSE(third->done);
    clock.advance(1);
    EXPECT_EQ(failureOf(third), "Timed out");
}

TEST(TourRouteCache, OneRequestPerLegWhileItIsPendingOrAnswered)
{
    FakeClock clock;
    ScriptedRouting routing;
    TourRouteCache cache(routing.services(&clock));
    const Leg a = capture(cache.detailedRoute(stop(0), stop(1), kWalking));
    // The same leg as the one above, written with other literals. It joins the pending request,
    // while the driving leg below needs its own, because the mode is part of the key.
    const Leg b = capture(cache.detailedRoute({ 45.0, 9 }, { 45.01, 9.0 }, kWalking));
    const Leg driving = capture(cache.detailedRoute(stop(0), stop(1), QStringLiteral("driving")));
    ASSERT_EQ(routing.pageCalls.size(), 2u);
    routing.answerPage(0, pageRoute("walking", 900));
    ASSERT_TRUE(a->value && b->value);
    EXPECT_EQ(a->value->meters(), 900);
    // Equal data pointers show that both callers share the list's storage and that the path was
    // not copied.
    EXPECT_EQ(b->value->path().constData(), a->value->path().constData()); // one shared value

    // Answered from the cache within the call, with no event loop turn and no further request.
    const Leg later = capture(cache.detailedRoute(stop(0), stop(1), kWalking));
    ASSERT_TRUE(later->value);
    EXPECT_EQ(later->value->meters(), 900);
    EXPECT_EQ(routing.pageCalls.size(), 2u);
    EXPECT_FALSE(driving->done);
}

TEST(TourRouteCache, FailedLegsAreNotKept)
{
    FakeClock clock;
    ScriptedRouting routing;
    TourRouteCache cache(routing.services(&clock));

    // A leg that waits for the hidden page to start: the start counts against its 15 s.
    const Leg slow = capture(cache.detailedRoute(stop(0), stop(1), kWalking));
    clock.advance(15000);
    EXPECT_EQ(failureOf(slow), "Timed out");
    // The timed-out leg was dropped from the cache, so asking again sends a second request.
    const Leg again = capture(cache.detailedRoute(stop(0), stop(1), kWalking));
    ASSERT_EQ(routing.pageCalls.size(), 2u);
    routing.answerPage(0, pageRoute("walking", 111)); // the late first answer changes nothing
    EXPECT_FALSE(again->done);
    routing.answerPage(1, pageRoute("walking", 222));
    ASSERT_TRUE(again->value);
    EXPECT_EQ(again->value->meters(), 222);

    const Leg wrong = capture(cache.detailedRoute(stop(4), stop(5), kWalking));
    // A driving route does not answer a walking request, so the leg fails, and the next attempt
    // sends a new request.
    routing.answerPage(2, pageRoute("driving"));
    EXPECT_EQ(failureOf(wrong), "Route unavailable");
    const Leg retried = capture(cache.detailedRoute(stop(4), stop(5), kWalking));
    EXPECT_EQ(routing.pageCalls.size(), 4u);

    // Both attempts fail at once and send nothing to the page, so the count below is still four.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Leg transit = capture(cache.detailedRoute(stop(6), stop(7), QStringLiteral("transit")));
        EXPECT_EQ(failureOf(transit), "Transit routing unavailable");
    }
    EXPECT_EQ(routing.pageCalls.size(), 4u);
    routing.answerPage(3, pageRoute("walking"));
    EXPECT_TRUE(retried->value);
}

TEST(TourRouteCache, DisposeLetsRunningLegsDeliverAndFailsTheQueueInOrder)
{
    FakeClock clock;
    ScriptedRouting routing;
    auto cache = std::make_unique<TourRouteCache>(routing.services(&clock));
    // Each leg notes its index and outcome when it ends, so the order of endings shows.
    std::vector<std::pair<int, QString>> endings;
    // The coroutine binds `log` before it first suspends, so it does not read the lambda's
    // captures after resuming.
    const auto ask = [&endings](TourRouteCache& cache, int index) -> QCoro::Task<void> {
        auto& log = endings;
        try {
            const TravelRoute route = co_await cache.detailedRoute(stop(index), stop(index + 1), kWalking);
            log.emplace_back(index, QString::number(route.meters()));
        } catch (const Error& error) {
            log.emplace_back(index, error.message());
        }
    };
    // The returned tasks are dropped on purpose: a QCoro task starts at once and runs on without
    // its handle. Legs 0 and 1 take the two slots, and 2 to 4 wait in the queue.
    for (int i = 0; i < 5; ++i)
        ask(*cache, i);
    ASSERT_EQ(routing.pageCalls.size(), 2u);
    cache->dispose();
    // A request after dispose fails immediately, ahead of the queued legs, which have not ended
    // yet at this point.
    ask(*cache, 8);
    ASSERT_EQ(endings.size(), 1u);
    EXPECT_EQ(endings[0], std::make_pair(8, QStringLiteral("Route screen closed")));

    // The owner is gone before the running legs end: they still deliver and hand their slots on.
    cache.reset();
    // Answered in reverse, so the log must show leg 1 before leg 0: it follows the endings, not
    // the order of the requests.
    routing.answerPage(1, pageRoute("walking", 42));
    routing.answerPage(0, pageRoute("walking", 7));
    handOver();
    const std::vector<std::pair<int, QString>> expected { { 8, "Route screen closed" }, { 1, "42" },
        { 0, "7" }, { 2, "Route screen closed" }, { 3, "Route screen closed" },
        { 4, "Route screen closed" } };
    EXPECT_EQ(endings, expected);
    // The queued legs received their slots only to fail; none of them reached the page.
    EXPECT_EQ(routing.pageCalls.size(), 2u);
}

TEST(TourRouteCache, ARegisteredChainIsRoutedInOneRequest)
{
    FakeClock clock;
    ScriptedRouting routing;
    TourRouteCache cache(routing.services(&clock));
    const QList<PlacePoint> chain { stop(0), stop(1), stop(2) };
    TourRouteCacheTestAccess::registerChain(cache, chain, QStringLiteral("driving"));

    // The later leg is asked for first, yet the request covers the whole chain, and the other leg
    // joins it.
    const Leg second = capture(cache.detailedRoute(stop(1), stop(2), QStringLiteral("driving")));
    const Leg first = capture(cache.detailedRoute(stop(0), stop(1), QStringLiteral("driving")));
    ASSERT_EQ(routing.functionCalls.size(), 1u);
    EXPECT_TRUE(routing.pageCalls.empty());
    Json leg = Json { { "mode", "driving" }, { "provider", "google" }, { "meters", 10 }, { "seconds", 1 },
        { "path", pathJson({ { 45, 9 }, { 45.01, 9 } }) } };
    Json other = leg;
    other["meters"] = 20;
    // Answers are matched by position in the chain, not by the order of asking: 10 metres belong
    // to leg 0 and 20 to leg 1.
    routing.functionCalls[0].answer.setValue(Json { { "legs", Json::array({ leg, other }) } });
    ASSERT_TRUE(first->value && second->value);
    EXPECT_EQ(first->value->meters(), 10);
    EXPECT_EQ(second->value->meters(), 20);

    // A failed chain forgets its legs and their chain: the leg is then routed on its own.
    TourRouteCacheTestAccess::registerChain(cache, { stop(5), stop(6) }, QStringLiteral("driving"));
    const Leg failed = capture(cache.detailedRoute(stop(5), stop(6), QStringLiteral("driving")));
    // An empty list for a chain of one leg does not fit, so the whole chain fails.
    routing.functionCalls[1].answer.setValue(Json { { "legs", Json::array() } });
    EXPECT_EQ(failureOf(failed), "Route unavailable");
    const Leg alone = capture(cache.detailedRoute(stop(5), stop(6), QStringLiteral("driving")));
    EXPECT_EQ(routing.functionCalls.size(), 2u);
    EXPECT_EQ(routing.pageCalls.size(), 1u);

    // `plan` forgets registered chains.
    TourRouteCacheTestAccess::registerChain(cache, { stop(7), stop(8) }, QStringLiteral("driving"));
    // Even an empty plan clears the chain registered just before, so the leg goes to the page as a
    // single request and the function count stays at two.
    cache.plan({}, QStringLiteral("driving"));
    const Leg planned = capture(cache.detailedRoute(stop(7), stop(8), QStringLiteral("driving")));
    EXPECT_EQ(routing.functionCalls.size(), 2u);
    EXPECT_EQ(routing.pageCalls.size(), 2u);
}
