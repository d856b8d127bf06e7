// Great-circle estimates, path parsing, and the legs the map page and the routing function answer.
#include "route_fakes.h"
#include "routes/travel_distance.h"
#include "support/task_capture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// NaN compares false with both ends of a range, so a check that only looks for values below or
// above the limits would let it through. The tests feed it in as a coordinate and as a distance.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Keeps three outcomes apart in one string: a task still waiting gives "<pending>", a success
// gives an empty string and a failure gives its text.
template <typename T> QString messageOf(const std::shared_ptr<Captured<T>>& outcome)
{
    if (!outcome->done)
        return QStringLiteral("<pending>");
    if (!outcome->error)
        return {};
    return failureText<Error>(outcome->error);
}

// One leg of a routing function answer that passes the checks; the cases below spoil one member at
// a time. The mode has to match the one asked for, because the answer's mode is compared with the
// request. The half second in 400.5 would expose rounding.
Json chainLeg(const char* mode = "driving")
{
    return Json { { "mode", mode }, { "provider", "google" }, { "meters", 5000 }, { "seconds", 400.5 },
        { "path", pathJson({ { 45.0, 9.0 }, { 45.2, 9.2 } }) }, { "warnings", Json::array() } };
}

} // namespace

TEST(TravelDistance, AirportEstimate)
{
    // Compared exactly, without a tolerance: two equal points must give zero itself.
    EXPECT_EQ(TravelDistance::airportEstimate({ 45.5, 9.2 }, { 45.5, 9.2 }), 0.0);
    // The factor pi / 2 makes 12742017.6 a diameter in metres, so the result is half the
    // circumference, about 20,015,114 m, the longest great-circle distance on that sphere. One
    // pair of opposite points lies on the equator, the other is the two poles.
    const double halfCircle = 12742017.6 * std::numbers::pi / 2;
    EXPECT_NEAR(TravelDistance::airportEstimate({ 0, 0 }, { 0, 180 }), halfCircle, 1e-6);
    EXPECT_NEAR(TravelDistance::airportEstimate({ 90, 0 }, { -90, 0 }), halfCircle, 1e-6);
    EXPECT_NEAR(halfCircle, 20015114, 1);
    // Milan to Rome, about 477 km.
    EXPECT_NEAR(TravelDistance::airportEstimate({ 45.4642, 9.19 }, { 41.9028, 12.4964 }), 477000, 1500);

    // One row each for a latitude beyond 90, a longitude beyond 180 and NaN. The estimate throws
    // directly instead of returning a failed task, so the loop uses try and catch rather than
    // capture.
    for (const PlacePoint bad : { PlacePoint { 91, 0 }, PlacePoint { 0, 180.5 }, PlacePoint { kNaN, 0 } }) {
        try {
            TravelDistance::airportEstimate({ 0, 0 }, bad);
            // Reached only when nothing was thrown; without it an accepted bad point would pass
            // unnoticed.
            ADD_FAILURE() << "accepted " << bad.latitude << "," << bad.longitude;
        } catch (const ArgumentError& error) {
            EXPECT_EQ(error.message(), "Invalid coordinates");
        }
    }
}

// One bad element must empty the whole list, because skipping it would join its neighbours with a
// straight line that the route never took. The accepted sizes run from 2 to 20,000 points.
TEST(TravelDistance, ParsePathIsAllOrNothing)
{
    // The step of 1e-5 degrees keeps even the longest path in range: the point with index 20,000
    // lies at 45.0 + 0.2 = 45.2, so only the count can refuse it.
    auto points = [](size_t count) {
        Json path = Json::array();
        for (size_t i = 0; i < count; ++i)
            path.push_back(Json { { "latitude", 45.0 + double(i) * 1e-5 }, { "longitude", 9.0 } });
        return path;
    };
    Json withPole = points(5);
    withPole[3]["latitude"] = 90.5;
    Json withText = points(3);
    withText[1]["latitude"] = "45.1";
    Json withBool = points(3);
    withBool[2]["longitude"] = true;
    // Three good points stay beside the null, so a parser that merely dropped the null would
    // return 3 instead of 0.
    Json withNull = points(3);
    withNull.push_back(nullptr);

    const struct {
        const char* name;
        Json value;
        qsizetype expected;
    } cases[] = {
        { "one point", points(1), 0 },
        { "two points", points(2), 2 },
        { "20,000 points", points(20000), 20000 },
        { "20,001 points", points(20001), 0 },
        { "latitude 90.5", withPole, 0 },
        { "latitude as text", withText, 0 },
        { "longitude as boolean", withBool, 0 },
        { "null element", withNull, 0 },
        { "integer coordinates",
            Json::parse(R"([{"latitude":45,"longitude":9},{"latitude":-90,"longitude":180}])"), 2 },
        { "null", Json(), 0 },
        { "an object", Json { { "latitude", 1 }, { "longitude", 2 } }, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TravelRoute::parsePath(c.value).size(), c.expected) << c.name;

    // Index 8 is the "integer coordinates" row, so a row inserted before it shifts this lookup.
    // The values show that whole numbers are read as coordinates and that the limits -90 and 180
    // are themselves allowed.
    const QList<PlacePoint> whole = TravelRoute::parsePath(cases[8].value);
    ASSERT_EQ(whole.size(), 2);
    EXPECT_EQ(whole[0], (PlacePoint { 45, 9 }));
    EXPECT_EQ(whole[1], (PlacePoint { -90, 180 }));
}

// Metres and mode decide whether there is a leg at all. An unusable distance or a different mode
// fails the task, while an unusable time becomes nullopt and an unusable path becomes empty.
TEST(TravelDistance, DetailedRouteSendsOneRouteRequestAndChecksTheAnswer)
{
    Json noPath = pageRoute("walking");
    noPath.erase("path");
    Json longPath = pageRoute("walking");
    longPath["path"] = Json::array();
    // The loop includes the limit, so it adds kMaxPathPoints + 1 points, one more than the parser
    // takes.
    for (int i = 0; i <= TravelRoute::kMaxPathPoints; ++i)
        longPath["path"].push_back(Json { { "latitude", 10.0 }, { "longitude", 10.0 } });
    Json nanMeters = pageRoute("walking");
    nanMeters["meters"] = kNaN;
    Json textSeconds = pageRoute("walking");
    textSeconds["seconds"] = "5";
    Json textMeters = pageRoute("walking");
    textMeters["meters"] = "1200";

    const struct {
        const char* name;
        Json answer;
        const char* failure; // nullptr: a leg
        // nullopt means that the time is unknown, which differs from 0.0, the valid time of the
        // "zero metres" row. In failing rows this field and pathPoints are fillers that the loop
        // does not compare.
        std::optional<double> seconds;
        qsizetype pathPoints;
    } cases[] = {
        { "whole answer", pageRoute("walking", 1200, 860), nullptr, 860.0, 2 },
        { "negative time", pageRoute("walking", 1200, -1), nullptr, std::nullopt, 2 },
        { "time as text", textSeconds, nullptr, std::nullopt, 2 },
        { "no path", noPath, nullptr, 860.0, 0 },
        { "path of 20,001 points", longPath, nullptr, 860.0, 0 },
        { "zero metres", pageRoute("walking", 0, 0), nullptr, 0.0, 2 },
        { "other mode echoed", pageRoute("driving"), "Route unavailable", {}, 0 },
        { "NaN metres", nanMeters, "Route unavailable", {}, 0 },
        { "negative metres", pageRoute("walking", -1), "Route unavailable", {}, 0 },
        { "metres as text", textMeters, "Route unavailable", {}, 0 },
        { "not an object", Json::array({ 1, 2 }), "Route unavailable", {}, 0 },
    };
    for (const auto& c : cases) {
        ScriptedRouting routing;
        TravelDistance distance(routing.services());
        auto leg = capture(distance.detailedRoute({ 45.0, 9.0 }, { 45.01, 9.01 }, QStringLiteral("walking")));
        // The request must exist as soon as the task is captured, before an answer is given.
        // Asserting it first also protects the index below, which is always 0 because each row has
        // its own fakes.
        ASSERT_EQ(routing.pageCalls.size(), 1u) << c.name;
        EXPECT_EQ(routing.pageCalls[0].name, "route");
        // Comparing the text pins the key order and the number format as well as the values, for
        // example 45.0 and not 45.
        EXPECT_EQ(dumpJson(routing.pageCalls[0].body),
            R"({"from":{"latitude":45.0,"longitude":9.0},"to":{"latitude":45.01,"longitude":9.01},"mode":"walking"})");
        routing.answerPage(0, c.answer);
        ASSERT_TRUE(leg->done) << c.name;
        if (c.failure) {
            EXPECT_EQ(messageOf(leg), c.failure) << c.name;
            continue;
        }
        ASSERT_TRUE(leg->value) << c.name << ": " << messageOf(leg).toStdString();
        EXPECT_EQ(leg->value->mode(), "walking");
        EXPECT_EQ(leg->value->seconds(), c.seconds) << c.name;
        EXPECT_EQ(leg->value->path().size(), c.pathPoints) << c.name;
        EXPECT_FALSE(leg->value->provider());
        EXPECT_TRUE(leg->value->warnings().isEmpty());
    }
}

TEST(TravelDistance, DetailedRouteRefusalsAskNothingAndMapFailuresPassThrough)
{
    const struct {
        PlacePoint from;
        const char* mode;
        const char* failure;
    } refusals[] = {
        { { 45, 9 }, "transit", "Transit routing unavailable" },
        { { 45, 9 }, "boat", "Invalid route" },
        { { 45, 9 }, "", "Invalid route" },
        { { 90.5, 9 }, "walking", "Invalid route" },
        { { kNaN, 9 }, "driving", "Invalid route" },
    };
    for (const auto& c : refusals) {
        ScriptedRouting routing;
        TravelDistance distance(routing.services());
        auto leg = capture(distance.detailedRoute(c.from, { 46, 10 }, QString::fromUtf8(c.mode)));
        // A task still waiting would give "<pending>", so equality also shows that the refusal
        // came without an answer from the page.
        EXPECT_EQ(messageOf(leg), c.failure) << c.mode;
        EXPECT_TRUE(routing.pageCalls.empty()) << c.mode;
    }
    // The loop above compares text alone. Here the type counts: an error that is not an
    // UnsupportedError escapes the catch, and GoogleTest reports it as a failure.
    try {
        ScriptedRouting routing;
        TravelDistance distance(routing.services());
        auto leg = capture(distance.detailedRoute({ 45, 9 }, { 46, 10 }, QStringLiteral("transit")));
        std::rethrow_exception(leg->error);
    } catch (const UnsupportedError&) { }

    ScriptedRouting routing;
    TravelDistance distance(routing.services());
    auto leg = capture(distance.detailedRoute({ 45, 9 }, { 46, 10 }, QStringLiteral("driving")));
    // The page's own error must arrive with its type and text intact, not turned into "Route
    // unavailable" as a malformed answer is.
    routing.failPage(0, AuthError(QStringLiteral("Account changed")));
    EXPECT_EQ(failureText<AuthError>(leg->error), "Account changed");
}

TEST(TravelDistance, AndroidRoutesRefusalsAndLocalLegsAskNothing)
{
    // Latitudes run from 45.0 to 46.2, each of them valid, so the number of points is the only
    // reason for the refusal.
    QList<PlacePoint> thirteen;
    for (int i = 0; i < 13; ++i)
        thirteen << PlacePoint { 45.0 + i * 0.1, 9.0 };
    const QList<PlacePoint> three { { 45, 9 }, { 45.5, 9.5 }, { 46, 10 } };
    // Each row breaks one rule and leaves the rest in order. Transit itself is allowed, and a
    // later test sends it with two points; it is the third point that is refused.
    const struct {
        const char* name;
        QList<PlacePoint> points;
        const char* mode;
        bool signedIn;
        const char* failure;
    } cases[] = {
        { "13 points", thirteen, "driving", true, "Invalid route" },
        { "one point", { { 45, 9 } }, "driving", true, "Invalid route" },
        { "transit with 3 points", three, "transit", true, "Invalid route" },
        { "boat", three, "boat", true, "Invalid route" },
        { "invalid point", { { 45, 9 }, { 45, 181 } }, "walking", true, "Invalid route" },
        { "signed out", three, "driving", false, "Sign in required" },
    };
    for (const auto& c : cases) {
        ScriptedRouting routing;
        if (!c.signedIn)
            routing.user.reset();
        TravelDistance distance(routing.services());
        auto legs = capture(distance.androidRoutes(c.points, QString::fromUtf8(c.mode)));
        EXPECT_EQ(messageOf(legs), c.failure) << c.name;
        EXPECT_TRUE(routing.functionCalls.empty()) << c.name;
    }

    ScriptedRouting routing;
    TravelDistance distance(routing.services());
    const PlacePoint here { 45.1, 9.2 };
    // Three equal points make two legs of no length, answered without the function: zero metres, a
    // known time of zero and a path that still has two ends. They name no provider because none
    // was asked.
    auto legs = capture(distance.androidRoutes({ here, here, here }, QStringLiteral("walking")));
    EXPECT_TRUE(routing.functionCalls.empty());
    ASSERT_TRUE(legs->value);
    ASSERT_EQ(legs->value->size(), 2);
    for (const TravelRoute& leg : *legs->value) {
        EXPECT_EQ(leg.meters(), 0.0);
        EXPECT_EQ(leg.seconds(), 0.0);
        EXPECT_EQ(leg.path(), (QList<PlacePoint> { here, here }));
        EXPECT_FALSE(leg.provider());
    }
}

// The answer is accepted whole or not at all, with one leg fewer than there are points. It is
// judged more strictly than the map page's: a missing time or an unusable path refuses everything
// here, where detailedRoute keeps the leg without that part.
TEST(TravelDistance, AndroidRoutesChecksEveryLegOfTheAnswer)
{
    const QList<PlacePoint> four { { 45, 9 }, { 45.2, 9.2 }, { 45.4, 9.4 }, { 45.6, 9.6 } };
    // The change goes to the second leg, so a check that looked at the first leg alone would miss
    // it. A call that passes a change needs a count of at least 2.
    auto legsOf = [](int count, const std::function<void(Json&)>& change = {}) {
        Json legs = Json::array();
        for (int i = 0; i < count; ++i)
            legs.push_back(chainLeg());
        if (change)
            change(legs[1]);
        return Json { { "legs", legs } };
    };
    Json manyWarnings = Json::array();
    for (int i = 0; i < 21; ++i)
        manyWarnings.push_back("Tolls");
    // Made from the 21 entries by removing the last, so the two lists sit on either side of the
    // limit of 20.
    Json twentyWarnings = manyWarnings;
    twentyWarnings.erase(twentyWarnings.size() - 1);

    const struct {
        const char* name;
        Json answer;
        bool accepted;
    } cases[] = {
        { "three legs", legsOf(3), true },
        { "warnings null", legsOf(3, [](Json& leg) { leg["warnings"] = nullptr; }), true },
        { "20 warnings", legsOf(3, [&](Json& leg) { leg["warnings"] = twentyWarnings; }), true },
        { "2 legs for 4 points", legsOf(2), false },
        { "no legs member", Json { { "routes", Json::array() } }, false },
        { "21 warnings", legsOf(3, [&](Json& leg) { leg["warnings"] = manyWarnings; }), false },
        { "4,001-character warning",
            legsOf(3, [](Json& leg) { leg["warnings"] = Json::array({ std::string(4001, 'w') }); }), false },
        { "provider missing", legsOf(3, [](Json& leg) { leg.erase("provider"); }), false },
        { "time missing", legsOf(3, [](Json& leg) { leg.erase("seconds"); }), false },
        { "mode not echoed", legsOf(3, [](Json& leg) { leg["mode"] = "walking"; }), false },
        { "one-point path",
            legsOf(3,
                [](Json& leg) {
                    leg["path"] = pathJson({ { 45, 9 } });
                }),
            false },
        { "leg not an object", legsOf(3, [](Json& leg) { leg = "leg"; }), false },
    };
    for (const auto& c : cases) {
        ScriptedRouting routing;
        TravelDistance distance(routing.services());
        auto legs = capture(distance.androidRoutes(four, QStringLiteral("driving")));
        ASSERT_EQ(routing.functionCalls.size(), 1u);
        EXPECT_EQ(routing.functionCalls[0].name, "android-routes");
        EXPECT_EQ(dumpJson(routing.functionCalls[0].body),
            R"({"points":[{"latitude":45.0,"longitude":9.0},{"latitude":45.2,"longitude":9.2},)"
            R"({"latitude":45.4,"longitude":9.4},{"latitude":45.6,"longitude":9.6}],"mode":"driving"})");
        // Setting the value resumes the waiting task at once, which is why done can be read on the
        // next line without running an event loop.
        routing.functionCalls[0].answer.setValue(c.answer);
        ASSERT_TRUE(legs->done) << c.name;
        if (!c.accepted) {
            EXPECT_EQ(failureText<FormatError>(legs->error), "Route unavailable") << c.name;
            continue;
        }
        ASSERT_TRUE(legs->value) << c.name << ": " << messageOf(legs).toStdString();
        ASSERT_EQ(legs->value->size(), 3);
        // legsOf leaves leg 0 unaltered, so one set of expected values serves each accepted row.
        const TravelRoute& leg = legs->value->at(0);
        EXPECT_EQ(leg.provider(), QStringLiteral("google"));
        EXPECT_EQ(leg.meters(), 5000);
        EXPECT_EQ(leg.seconds(), 400.5);
        EXPECT_EQ(leg.path().size(), 2);
    }
}

TEST(TravelDistance, AndroidRoutesRefusesAnAnswerForAnotherAccount)
{
    ScriptedRouting routing;
    // Replaces the signed-in user in the course of the call, so the account that asked is no
    // longer the one present when the answer arrives. The answer itself is well formed, which
    // leaves the account as the only reason to refuse it.
    routing.duringFunctionCall = [&routing] { routing.user = QStringLiteral("user-2"); };
    TravelDistance distance(routing.services());
    auto legs = capture(distance.androidRoutes({ { 45, 9 }, { 46, 10 } }, QStringLiteral("transit")));
    ASSERT_EQ(routing.functionCalls.size(), 1u);
    Json leg = chainLeg("transit");
    routing.functionCalls[0].answer.setValue(Json { { "legs", Json::array({ leg }) } });
    EXPECT_EQ(failureText<AuthError>(legs->error), "Account changed");
}
