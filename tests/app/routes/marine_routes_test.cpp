// Sea routes and ports as the AI function's sea-route actions answer them.
#include "core/clock.h"
#include "core/errors.h"
#include "models/tour.h"
#include "routes/marine_routes.h"
#include "services/places_store_fake.h"
#include "support/task_capture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

using namespace orvanta;

namespace {

// A data layer whose AI requests wait until the test answers or fails them.
class PendingAiStore : public InMemoryPlacesStore {
public:
    // Requests stay here in the order they were asked and are not removed after an answer, so an
    // index names one request for the whole test and size() counts how many have been sent.
    std::vector<std::pair<Json, Completion<Json>>> requests;

    // The completion stored in the list and the one awaited here must share one state: the test
    // sets the stored copy, and that resumes this coroutine.
    QCoro::Task<Json> aiRequest(Json request) override
    {
        Completion<Json> answer;
        requests.emplace_back(request, answer);
        co_return co_await answer;
    }
    // Uses at(), so answering a request that was not sent throws instead of touching memory past
    // the end.
    void answer(size_t index, Json result) { requests.at(index).second.setValue(std::move(result)); }
};

TourConnection boat(
    std::optional<QString> from, std::optional<QString> to, std::optional<double> speed = std::nullopt)
{
    TourConnection connection;
    connection.mode = QStringLiteral("boat");
    connection.fromPort = std::move(from);
    connection.toPort = std::move(to);
    connection.speedKnots = speed;
    return connection;
}

Json seaRoute(const char* from = "ITGOA", const char* to = "FRMRS")
{
    return Json { { "mode", "boat" }, { "meters", 380000 }, { "seconds", 36925 }, { "from_port", from },
        { "to_port", to } };
}

using Route = std::shared_ptr<Captured<std::optional<TravelRoute>>>;

} // namespace

TEST(MarineRoutes, RouteKeys)
{
    // A whole speed keeps its decimal (20.0) and a missing one is written as null, so a route
    // asked without a speed does not share a key with one asked at 20 knots.
    const struct {
        std::optional<double> speed;
        const char* key;
    } cases[] = {
        { 20.0, "ITGOA:FRMRS:20.0" },
        { std::nullopt, "ITGOA:FRMRS:null" },
        { 12.5, "ITGOA:FRMRS:12.5" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(MarineRoutes::routeKey(QStringLiteral("ITGOA"), QStringLiteral("FRMRS"), c.speed), c.key);
}

TEST(MarineRoutes, PortsAreCheckedAndSortedByCodeUnits)
{
    InMemoryPlacesStore store;
    store.onAiRequest = [](const Json&) {
        return Json::parse(R"({"ports":[
            {"code":"NOAES","name":"Ålesund","country":"NO","latitude":62.47,"longitude":6.15},
            {"code":"BEZEE","name":"Zeebrugge","country":"BE","latitude":51.33,"longitude":3.2},
            {"code":"ITAOI","name":"ancona","country":"IT","latitude":"43.62","longitude":13.5},
            {"code":"ITGOA","name":"Genova","country":"IT","latitude":44.41,"longitude":8.93}]})");
    };
    MarineRoutes routes(store);
    auto ports = capture(routes.ports());
    ASSERT_TRUE(ports->value);
    QStringList names;
    for (const MarinePort& port : *ports->value)
        names << port.name;
    // The reply lists them in another order, so this is the sort's work. Code units put capitals
    // before small letters and both before Å: G is 0x47, Z 0x5A, a 0x61 and Å 0xC5.
    EXPECT_EQ(names, (QStringList { "Genova", "Zeebrugge", "ancona", "Ålesund" }));
    EXPECT_FALSE(ports->value->at(2).point); // a coordinate given as text
    EXPECT_EQ(ports->value->at(0).point, (PlacePoint { 44.41, 8.93 }));
    EXPECT_EQ(ports->value->at(0).label(), "Genova · IT (ITGOA)");
    ASSERT_EQ(store.aiRequests.size(), 1u);
    EXPECT_EQ(dumpJson(store.aiRequests[0]), R"({"action":"marine_ports"})");

    // One bad entry fails the whole list, unlike the latitude given as text above, which costs
    // that port just its point.
    const char* malformed[] = {
        R"({"ports":[{"code":7,"name":"Genova","country":"IT"}]})",
        R"({"ports":[{"code":"ITGOA","name":"Genova"}]})",
        R"({"ports":["ITGOA"]})",
        R"({"ports":{}})",
        R"({})",
    };
    for (const char* reply : malformed) {
        // The same MarineRoutes has already returned a good list, so an error here also shows that
        // ports() asks again and does not replay the earlier answer.
        store.onAiRequest = [reply](const Json&) { return Json::parse(reply); };
        auto failed = capture(routes.ports());
        EXPECT_TRUE(failed->error) << reply;
    }
}

TEST(MarineRoutes, RouteAsksOncePerKeyAndKeepsUnusableAnswers)
{
    PendingAiStore store;
    MarineRoutes routes(store);
    // Without an arrival port there is nothing to ask: the task ends at once with an empty route
    // and no request is sent.
    const Route noArrival = capture(routes.route(boat(QStringLiteral("ITGOA"), std::nullopt)));
    ASSERT_TRUE(noArrival->done);
    EXPECT_FALSE(*noArrival->value);
    EXPECT_TRUE(store.requests.empty());

    // All three calls are made before any answer. The first two have the same key and wait on one
    // request; the third has no speed, hence its own key, which makes two requests.
    const Route withSpeed = capture(routes.route(boat(QStringLiteral("ITGOA"), QStringLiteral("FRMRS"), 20)));
    const Route sameKey = capture(routes.route(boat(QStringLiteral("ITGOA"), QStringLiteral("FRMRS"), 20)));
    const Route noSpeed = capture(routes.route(boat(QStringLiteral("ITGOA"), QStringLiteral("FRMRS"))));
    ASSERT_EQ(store.requests.size(), 2u);
    EXPECT_EQ(dumpJson(store.requests[0].first),
        R"({"action":"marine_route","from_port":"ITGOA","to_port":"FRMRS","speed_knots":20.0})");
    EXPECT_EQ(dumpJson(store.requests[1].first),
        R"({"action":"marine_route","from_port":"ITGOA","to_port":"FRMRS"})");
    store.answer(0, seaRoute());
    Json withoutTime = seaRoute();
    // A null time is accepted and gives a route without seconds, whereas a negative time or one
    // given as text makes the reply unusable in the cases below.
    withoutTime["seconds"] = nullptr;
    store.answer(1, withoutTime);
    ASSERT_TRUE(withSpeed->value && *withSpeed->value && sameKey->value && *sameKey->value);
    // The outer optional tells that the task returned, the inner one that it returned a route,
    // hence the two dereferences.
    const TravelRoute& route = **withSpeed->value;
    EXPECT_EQ(route.mode(), "boat");
    EXPECT_EQ(route.meters(), 380000);
    EXPECT_EQ(route.seconds(), 36925.0);
    EXPECT_TRUE(route.path().isEmpty());
    EXPECT_FALSE(route.provider());
    ASSERT_TRUE(*noSpeed->value);
    EXPECT_FALSE((*noSpeed->value)->seconds());

    // Starts from a good reply and changes one field, so a refusal can come from that field alone.
    auto change = [](const char* key, Json value) {
        Json reply = seaRoute();
        reply[key] = std::move(value);
        return reply;
    };
    const struct {
        const char* name;
        Json reply;
    } unusable[] = {
        { "meters 0", change("meters", 0) },
        { "ports swapped", seaRoute("FRMRS", "ITGOA") },
        { "seconds -1", change("seconds", -1) },
        { "seconds as text", change("seconds", "5") },
        { "numeric port code", change("from_port", 7) },
        { "another mode", change("mode", "ship") },
        { "meters missing",
            [] {
                Json r = seaRoute();
                r.erase("meters");
                return r;
            }() },
    };
    // A new speed for each case gives a new key. With a repeated speed, the kept answer of an
    // earlier case would be returned and no request would be sent.
    int speed = 1;
    for (const auto& c : unusable) {
        const TourConnection connection = boat(QStringLiteral("ITGOA"), QStringLiteral("FRMRS"), speed++);
        const size_t before = store.requests.size();
        const Route first = capture(routes.route(connection));
        store.answer(before, c.reply);
        ASSERT_TRUE(first->done) << c.name;
        EXPECT_FALSE(*first->value) << c.name;
        // The empty result is kept under its key, so the second call is done at once and the
        // request count does not move.
        const Route again = capture(routes.route(connection));
        ASSERT_TRUE(again->done) << c.name;
        EXPECT_FALSE(*again->value) << c.name;
        EXPECT_EQ(store.requests.size(), before + 1) << c.name;
    }
}

TEST(MarineRoutes, AFailedRequestIsForgottenAndAskedAgain)
{
    FakeClock clock;
    PendingAiStore store;
    MarineRoutes routes(store, &clock);
    const TourConnection connection = boat(QStringLiteral("GRPIR"), QStringLiteral("GRJTR"));
    const Route slow = capture(routes.route(connection));
    // The wait lasts 30,000 ms: at 29,999 the task is still pending, and one more millisecond ends
    // it with an empty route, not an error.
    clock.advance(29999);
    EXPECT_FALSE(slow->done);
    clock.advance(1);
    ASSERT_TRUE(slow->done);
    EXPECT_FALSE(slow->error);
    EXPECT_FALSE(*slow->value);

    const Route again = capture(routes.route(connection));
    ASSERT_EQ(store.requests.size(), 2u);
    // A refused request also ends as an empty route, but unlike an unusable reply it is not kept,
    // so the next call sends a third request.
    store.requests[1].second.setError(std::make_exception_ptr(AuthError(QStringLiteral("Sign in required"))));
    EXPECT_FALSE(*again->value);
    const Route third = capture(routes.route(connection));
    EXPECT_EQ(store.requests.size(), 3u);
    store.answer(0, seaRoute("GRPIR", "GRJTR")); // the first, late answer settles nothing
    EXPECT_FALSE(third->done);
    store.answer(2, seaRoute("GRPIR", "GRJTR"));
    ASSERT_TRUE(third->value && *third->value);
}

TEST(MarineRoutes, NearestPortWithinOneHundredKilometres)
{
    const PlacePoint here { 0, 0 };
    // Degrees of latitude per metre on a sphere of radius 6,371,000 m; 100,000 m comes to about
    // 0.8993 degrees.
    const double degreesPerMetre = 180 / (std::numbers::pi * 6371000.0);
    // The farthest latitude still within 100,000 m, and the one 100,001 m away.
    double edge = 100000 * degreesPerMetre;
    // Rounding can leave the computed distance just above the limit, so the latitude is moved
    // towards zero one representable double at a time until it fits.
    while (tourPlaceSeparation({ edge, 0 }, here) > 100000)
        edge = std::nextafter(edge, 0.0);
    const double beyond = 100001 * degreesPerMetre;
    ASSERT_GT(tourPlaceSeparation({ beyond, 0 }, here), 100000);

    const MarinePort noPoint { "AAAAA", "Anywhere", "XX", std::nullopt };
    const MarinePort atEdge { "EDGE1", "Edge", "XX", PlacePoint { edge, 0 } };
    const MarinePort outside { "FAR01", "Far", "XX", PlacePoint { beyond, 0 } };
    // Half a degree of longitude on the equator is about 55.6 km, well inside the limit.
    const MarinePort closer { "NEAR1", "Near", "XX", PlacePoint { 0, 0.5 } };

    // The limit itself counts as near, and a port without a point is passed over even when it
    // comes first.
    EXPECT_EQ(MarineRoutes::nearest({ noPoint, atEdge, outside }, here), atEdge);
    EXPECT_EQ(MarineRoutes::nearest({ noPoint, outside }, here), std::nullopt);
    EXPECT_EQ(MarineRoutes::nearest({ outside, atEdge, closer }, here), closer);
    EXPECT_EQ(MarineRoutes::nearest({}, here), std::nullopt);
}
