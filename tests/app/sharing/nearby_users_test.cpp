// The nearby users service on a fake clock, with a device position and backend answers the test
// holds back and releases: one table of sequences, each step a user action, an answer or time.
#include "platform/geolocation.h"
#include "services/desktop_location.h"
#include "services/places_store_fake.h"
#include "services/travel_operation.h"
#include "sharing/nearby_users.h"

#include <QCoreApplication>
#include <deque>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

const QDateTime kStart(QDate(2026, 5, 1), QTime(10, 0), Qt::UTC);

// The store's nearby answers, in order per procedure; an answer marked held waits for release().
class NearbyStore : public InMemoryPlacesStore {
public:
    struct Answer {
        Json value;
        bool fails = false;
        bool held = false;
    };
    std::map<TravelOperation, std::deque<Answer>> answers;
    QStringList sent; // "state", "on", "off", "users"
    std::vector<Completion<void>> waiting;

    QCoro::Task<Json> travel(
        TravelOperation operation, Json arguments = Json::object(), TravelCallbacks = {}) override
    {
        if (!isSignedIn())
            throw AuthError(QStringLiteral("Sign in required"));
        if (operation == TravelOperation::nearbyCloudVisibility) {
            sent << (arguments["enabled"] == true ? QStringLiteral("on") : QStringLiteral("off"));
            if (arguments["enabled"] == true)
                lastPosition = arguments;
        } else {
            sent << (operation == TravelOperation::nearbyCloudState ? QStringLiteral("state")
                                                                    : QStringLiteral("users"));
        }
        std::deque<Answer>& queue = answers[operation];
        Answer answer;
        if (!queue.empty()) {
            answer = queue.front();
            queue.pop_front();
        }
        if (answer.held) {
            Completion<void> release;
            waiting.push_back(release);
            co_await release;
        }
        if (answer.fails)
            throw BackendError(503, QString(), QStringLiteral("unreachable"));
        co_return answer.value;
    }

    void releaseAll()
    {
        auto held = std::move(waiting);
        waiting.clear();
        for (Completion<void>& release : held)
            release.setValue();
    }

    Json lastPosition;
};

struct World {
    FakeClock clock { kStart };
    AppLifecycle lifecycle;
    NearbyStore store;
    std::shared_ptr<FakeGeolocation> position = std::make_shared<FakeGeolocation>();
    std::unique_ptr<NearbyUsers> nearby;
    std::exception_ptr stopFailure;
    bool stopDone = false;

    World()
    {
        DesktopLocation::resetForTests();
        DesktopLocation::setGeolocation(position);
        lifecycle.report(LifecycleState::resumed);
    }
    ~World()
    {
        nearby.reset();
        DesktopLocation::resetForTests();
    }

    Json until(int seconds) const
    {
        return Json { { "expires_at", formatIso8601(clock.now().addSecs(seconds)).toStdString() } };
    }
    void answer(TravelOperation operation, Json value, bool held = false)
    {
        store.answers[operation].push_back({ std::move(value), false, held });
    }
    void fail(TravelOperation operation)
    {
        store.answers[operation].push_back({ Json(nullptr), true, false });
    }
    void make()
    {
        nearby = std::make_unique<NearbyUsers>(
            &store, [this] { return store.currentUser(); }, clock, lifecycle);
    }
    void stop()
    {
        [](World* world) -> QCoro::Task<void> {
            try {
                co_await world->nearby->stop();
            } catch (...) {
                world->stopFailure = std::current_exception();
            }
            world->stopDone = true;
        }(this);
    }
    QStringList userIds() const
    {
        QStringList ids;
        for (const Json& user : nearby->users())
            ids << QString::fromStdString(user["id"].get<std::string>()) + QLatin1Char('=')
                    + QString::fromStdString(user["name"].get<std::string>());
        return ids;
    }
};

using Step = std::function<void(World&)>;

Step start()
{
    return [](World& w) { runDetached(w.nearby->start()); };
}
Step stop()
{
    return [](World& w) { w.stop(); };
}
Step locateAt(double latitude, double longitude)
{
    return [=](World& w) {
        w.position->answer(GeoPosition { latitude, longitude });
        w.position->release();
    };
}
Step visibleFor(int seconds, bool held = false)
{
    return [=](World& w) { w.answer(TravelOperation::nearbyCloudVisibility, w.until(seconds), held); };
}
Step usersAre(Json rows)
{
    return [=](World& w) { w.answer(TravelOperation::nearbyCloudUsers, rows); };
}
Step releaseAnswers()
{
    return [](World& w) { w.store.releaseAll(); };
}
Step advance(int seconds)
{
    return [=](World& w) { w.clock.advance(qint64(seconds) * 1000); };
}
Step lifecycle(LifecycleState state)
{
    return [=](World& w) { w.lifecycle.report(state); };
}
Step signIn(const char* user)
{
    return [=](World& w) {
        w.store.setUser(user ? std::optional<QString>(QString::fromLatin1(user)) : std::nullopt);
    };
}
Step failNext(TravelOperation operation)
{
    return [=](World& w) { w.fail(operation); };
}

const Json kBea = Json::array({ Json { { "id", "u-2" }, { "name", "Bea" }, { "username", "bea" } } });

struct Sequence {
    const char* name;
    std::vector<Step> steps;
    QStringList sent; // after the construction's "state"
    bool visible;
    bool failed;
    QStringList users;
};

} // namespace

TEST(NearbyUsers, Sequences)
{
    const Sequence sequences[] = {
        { "switch-on adopts the reply and polls at once",
            { start(), visibleFor(600), usersAre(kBea), locateAt(48.85661, 2.35222) }, { "on", "users" },
            true, false, { "u-2=Bea" } },
        { "start while busy or visible sends nothing more",
            { start(), start(), visibleFor(600), locateAt(1, 1), start() }, { "on", "users" }, true, false,
            {} },
        { "stop while the position is sought: nothing on, one off", { start(), stop(), locateAt(1, 1) },
            { "off" }, false, false, {} },
        { "stop after the reply, before it was adopted: off from both jobs",
            { start(), visibleFor(600, true), locateAt(1, 1), stop(), releaseAnswers() },
            { "on", "off", "off" }, false, false, {} },
        { "stop when neither visible nor busy sends nothing", { stop() }, {}, false, false, {} },
        { "an expiry in the past is a failure", { start(), visibleFor(-5), locateAt(1, 1) }, { "on" }, false,
            true, {} },
        { "a reply without expiry is a failure",
            { start(), [](World& w) { w.answer(TravelOperation::nearbyCloudVisibility, Json::object()); },
                locateAt(1, 1) },
            { "on" }, false, true, {} },
        { "a position that cannot be found is a failure",
            { start(), [](World& w) { w.position->release(); } }, {}, false, true, {} },
        { "the poll runs every 15 s while visible",
            { start(), visibleFor(600), usersAre(kBea), usersAre(kBea), usersAre(kBea), locateAt(1, 1),
                advance(15), advance(15) },
            { "on", "users", "users", "users" }, true, false, { "u-2=Bea" } },
        { "the expiry clears the state and ends polling",
            { start(), visibleFor(20), usersAre(kBea), locateAt(1, 1), advance(21), advance(60) },
            { "on", "users", "users" }, false, false, {} },
        { "rows without text name are dropped; a repeated id keeps its place with the later content",
            { start(), visibleFor(600),
                usersAre(Json::array({ Json { { "id", "u-2" }, { "name", "Bea" } },
                    Json { { "id", "u-3" }, { "name", 7 } }, Json { { "id", "u-4" }, { "name", "Cem" } },
                    Json { { "id", "u-2" }, { "name", "Beatriz" } } })),
                locateAt(1, 1) },
            { "on", "users" }, true, false, { "u-2=Beatriz", "u-4=Cem" } },
        { "a failed poll sets failed and empties the list",
            { start(), visibleFor(600), usersAre(kBea), locateAt(1, 1),
                failNext(TravelOperation::nearbyCloudUsers), advance(15) },
            { "on", "users", "users" }, true, true, {} },
        { "losing focus empties the list and pauses the poll",
            { start(), visibleFor(600), usersAre(kBea), locateAt(1, 1), lifecycle(LifecycleState::inactive),
                advance(45) },
            { "on", "users" }, true, false, {} },
        { "focus back reads the state again and polls at once",
            { start(), visibleFor(600), usersAre(kBea), locateAt(1, 1), lifecycle(LifecycleState::inactive),
                [](World& w) { w.answer(TravelOperation::nearbyCloudState, w.until(500)); }, usersAre(kBea),
                lifecycle(LifecycleState::resumed) },
            { "on", "users", "state", "users" }, true, false, { "u-2=Bea" } },
        { "sign-out clears; the same user signing in again restores",
            { start(), visibleFor(600), locateAt(1, 1), signIn(nullptr),
                [](World& w) { w.answer(TravelOperation::nearbyCloudState, w.until(500)); },
                signIn("user-1") },
            { "on", "users", "state", "users" }, true, false, {} },
        { "another user signing in clears", { start(), visibleFor(600), locateAt(1, 1), signIn("user-2") },
            { "on", "users" }, false, false, {} },
        { "a failed switch-off with time left shows the user visible again, with the failure",
            { start(), visibleFor(600), locateAt(1, 1), failNext(TravelOperation::nearbyCloudVisibility),
                stop() },
            { "on", "users", "off" }, true, true, {} },
    };
    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        World world;
        world.position->setHold(true);
        world.make();
        for (const Step& step : sequence.steps) {
            step(world);
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(world.store.sent, QStringList { "state" } + sequence.sent);
        EXPECT_EQ(world.nearby->visible(), sequence.visible);
        EXPECT_EQ(world.nearby->failed(), sequence.failed);
        EXPECT_FALSE(world.nearby->busy());
        EXPECT_EQ(world.userIds(), sequence.users);
    }
}

TEST(NearbyUsers, SwitchOnSendsTheRoundedPositionAndAFailedSwitchOffReachesTheCaller)
{
    World world;
    world.make();
    world.answer(TravelOperation::nearbyCloudVisibility, world.until(600));
    world.position->answer(GeoPosition { 48.85661, 2.35222 });
    runDetached(world.nearby->start());
    QCoreApplication::processEvents();
    EXPECT_EQ(world.store.lastPosition["latitude"], 48.86);
    EXPECT_EQ(world.store.lastPosition["longitude"], 2.35);

    world.fail(TravelOperation::nearbyCloudVisibility);
    world.stop();
    QCoreApplication::processEvents();
    ASSERT_TRUE(world.stopDone);
    EXPECT_TRUE(world.stopFailure);

    // Once the old expiry has passed, a failed switch-off leaves the user invisible.
    world.clock.advance(601'000);
    EXPECT_FALSE(world.nearby->visible());
}

TEST(NearbyUsers, DisposalEndsTimersAndNotifications)
{
    World world;
    world.make();
    int told = 0;
    world.nearby->addListener([&] { ++told; });
    world.answer(TravelOperation::nearbyCloudVisibility, world.until(600));
    world.position->answer(GeoPosition { 1, 1 });
    runDetached(world.nearby->start());
    QCoreApplication::processEvents();
    ASSERT_TRUE(world.nearby->visible());
    world.nearby->dispose();
    const int before = told;
    const int sent = int(world.store.sent.size());
    world.clock.advance(700'000);
    world.lifecycle.report(LifecycleState::inactive);
    EXPECT_EQ(told, before);
    EXPECT_EQ(world.store.sent.size(), sent)
        << "no poll after disposal; the server's visibility is left as it is";
    EXPECT_EQ(world.clock.pendingTimers(), 0);
}
