// Chains of legs, ports and sea routes from the local stand-in backend over HTTPS, on a temporary
// PostgreSQL cluster.
#include "app_localizations.h"
#include "localization_lookup.h"
#include "models/tour.h"
#include "routes/marine_routes.h"
#include "routes/tour_ai_proposal.h"
#include "routes/travel_distance.h"
#include "shared_backend.h"
#include "support/stand_in_account.h"

#include <QRegularExpression>
#include <cmath>

using namespace orvanta;
using namespace orvanta::test;
using supabase::test::await;

namespace {

// Turns the outcome of a task into a Json value that can be compared: status and code for a
// refusal by the function, the message for another program error, and null for success. Exceptions
// of other types pass through and fail the test.
template <typename T> Json functionFailure(QCoro::Task<T>&& task)
{
    try {
        await(std::move(task));
    } catch (const FunctionError& error) {
        // A refusal whose details hold no code gives a null code, so tests that look at the status
        // alone still work.
        return Json { { "status", error.status() }, { "code", error.details().value("code", Json()) } };
    } catch (const Error& error) {
        return Json { { "message", error.message().toStdString() } };
    }
    return Json();
}

// Calls the function directly, without the checks the program's own classes make first, so the
// backend's refusals can be seen. The client is held by reference and must outlive the task; name
// and body are copied into it.
QCoro::Task<Json> callFunction(supabase::Client& client, QString name, Json body)
{
    const supabase::FunctionResponse reply = co_await client.functions().invoke(name, body, kStandInDeadline);
    co_return reply.data;
}

} // namespace

TEST(RoutesEndToEnd, AChainOfThreePointsIsRoutedLegByLeg)
{
    StandInAccount ada = signedInAccount("ada");
    TravelDistance distance(TravelServices::forStore(*ada.store));
    // Three stops make two legs, and leg i runs from stop i to stop i + 1.
    const QList<PlacePoint> stops { { 45.4642, 9.19 }, { 45.0703, 7.6869 }, { 44.4056, 8.9463 } };
    const QList<TravelRoute> legs = await(distance.androidRoutes(stops, QStringLiteral("driving")));
    ASSERT_EQ(legs.size(), 2);
    for (qsizetype i = 0; i < legs.size(); ++i) {
        const TravelRoute& leg = legs[i];
        const double expected = TravelDistance::airportEstimate(stops[i], stops[i + 1]);
        EXPECT_NEAR(leg.meters(), expected, 0.01);
        ASSERT_TRUE(leg.seconds());
        EXPECT_NEAR(*leg.seconds(), leg.meters() / 13.9, 1e-6);
        EXPECT_EQ(leg.provider(), QStringLiteral("google"));
        EXPECT_TRUE(leg.warnings().isEmpty());
        // The path has one step for each kilometre begun, plus the starting point: a leg of 1,500
        // m would have ceil(1.5) + 1 = 3 points.
        EXPECT_EQ(leg.path().size(), qsizetype(std::ceil(leg.meters() / 1000)) + 1);
        EXPECT_EQ(leg.path().first(), stops[i]);
        EXPECT_EQ(leg.path().last(), stops[i + 1]);
    }

    // The function's own checks, as the program makes them before asking.
    const struct {
        // Each body breaks one rule: a single point, three points by transit, a latitude of 91, a
        // longitude given as text, and a mode these routes do not have. The chain above shows that
        // three points are accepted when driving.
        const char* body;
    } refused[] = {
        { R"({"points":[{"latitude":45,"longitude":9}],"mode":"walking"})" },
        { R"({"points":[{"latitude":45,"longitude":9},{"latitude":46,"longitude":9},{"latitude":47,"longitude":9}],"mode":"transit"})" },
        { R"({"points":[{"latitude":45,"longitude":9},{"latitude":91,"longitude":9}],"mode":"walking"})" },
        { R"({"points":[{"latitude":45,"longitude":9},{"latitude":46,"longitude":"9"}],"mode":"walking"})" },
        { R"({"points":[{"latitude":45,"longitude":9},{"latitude":46,"longitude":9}],"mode":"boat"})" },
    };
    for (const auto& c : refused) {
        EXPECT_EQ(
            functionFailure(callFunction(*ada.client, QStringLiteral("android-routes"), Json::parse(c.body))),
            (Json { { "status", 400 }, { "code", "invalid_route" } }))
            << c.body;
    }
    // Two equal points are a valid request: the leg has zero length and time, and its path still
    // holds both ends.
    const Json same = await(callFunction(*ada.client, QStringLiteral("android-routes"),
        Json::parse(
            R"({"points":[{"latitude":45,"longitude":9},{"latitude":45,"longitude":9}],"mode":"transit"})")));
    EXPECT_EQ(dumpJson(same),
        R"({"legs":[{"mode":"transit","provider":"google","meters":0.0,"seconds":0.0,"path":[{"latitude":45.0,"longitude":9.0},{"latitude":45.0,"longitude":9.0}],"warnings":[]}]})");
}

TEST(RoutesEndToEnd, PortsAndASeaRouteBetweenTwoOfThem)
{
    StandInAccount ada = signedInAccount("ada");
    MarineRoutes routes(*ada.store);
    const QList<MarinePort> ports = await(routes.ports());
    ASSERT_GE(ports.size(), 30);
    // Two capital letters followed by three capitals or digits, as in ITGOA.
    const QRegularExpression locode(QStringLiteral("^[A-Z]{2}[A-Z0-9]{3}$"));
    for (qsizetype i = 0; i < ports.size(); ++i) {
        EXPECT_TRUE(locode.match(ports[i].code).hasMatch()) << ports[i].code.toStdString();
        EXPECT_TRUE(ports[i].point && ports[i].point->isValid()) << ports[i].code.toStdString();
        // QString compares by code units, the order in which ports() sorts; equal names may stand
        // side by side.
        if (i > 0)
            EXPECT_LE(ports[i - 1].name, ports[i].name);
    }
    // ADD_FAILURE records the missing code but does not stop the test. The empty port returned
    // then has no point, so the assertion on both points below ends the test before one is
    // dereferenced.
    const auto port = [&ports](const char* code) {
        for (const MarinePort& candidate : ports)
            if (candidate.code == QLatin1String(code))
                return candidate;
        ADD_FAILURE() << code << " is not listed";
        return MarinePort {};
    };
    const MarinePort genova = port("ITGOA");
    const MarinePort marseille = port("FRMRS");
    ASSERT_TRUE(genova.point && marseille.point);

    TourConnection connection;
    connection.mode = QStringLiteral("boat");
    connection.fromPort = genova.code;
    connection.toPort = marseille.code;
    const std::optional<TravelRoute> route = await(routes.route(connection));
    ASSERT_TRUE(route);
    const double sailed = TravelDistance::airportEstimate(*genova.point, *marseille.point) * 1.25;
    EXPECT_NEAR(route->meters(), sailed, 0.01);
    ASSERT_TRUE(route->seconds());
    // With no speed in the connection, 20 knots are assumed: 20 * 1852 / 3600 is about 10.29 m/s.
    EXPECT_NEAR(*route->seconds(), sailed / (20 * 1852.0 / 3600), 1e-6);
    // Twice the assumed speed must halve the time. The speed is part of the route key, so the
    // answer kept for the first call is not reused.
    connection.speedKnots = 40;
    const std::optional<TravelRoute> faster = await(routes.route(connection));
    ASSERT_TRUE(faster && faster->seconds());
    EXPECT_NEAR(*faster->seconds() * 2, *route->seconds(), 1e-6);

    // A route from a port to itself comes back empty instead of failing.
    connection.toPort = genova.code;
    EXPECT_FALSE(await(routes.route(connection)));
    // Asked through the store, because MarineRoutes turns a failed request into an empty route and
    // would hide the status and code.
    EXPECT_EQ(functionFailure(ada.store->aiRequest(
                  Json::parse(R"({"action":"marine_route","from_port":"ITGOA","to_port":"ZZZZZ"})"))),
        (Json { { "status", 400 }, { "code", "unknown_port" } }));
}

TEST(RoutesEndToEnd, SignedOutCallersAreRefused)
{
    StandInAccount ada = signedInAccount("ada");
    // The store and the client live on after signing out, so the calls below run with the same
    // objects but no session.
    await(ada.client->auth().signOut());
    TravelDistance distance(TravelServices::forStore(*ada.store));
    // The result holds a message and no status, so this refusal did not arrive as a FunctionError;
    // the direct calls below get the function's own 401.
    EXPECT_EQ(functionFailure(distance.androidRoutes({ { 45, 9 }, { 46, 10 } }, QStringLiteral("walking"))),
        (Json { { "message", "Sign in required" } }));
    const Json body = Json::parse(
        R"({"points":[{"latitude":45,"longitude":9},{"latitude":46,"longitude":10}],"mode":"walking"})");
    EXPECT_EQ(
        functionFailure(callFunction(*ada.client, QStringLiteral("android-routes"), body))["status"], 401);
    EXPECT_EQ(functionFailure(callFunction(*ada.client, QStringLiteral("orvanta-ai"),
                  Json::parse(R"({"action":"marine_ports"})")))["status"],
        401);
}

TEST(RoutesEndToEnd, ConnectionResearchIsHonestlyEmptyOffline)
{
    StandInAccount ada = signedInAccount("ada");
    const Json place { { "name", "Alpha" }, { "address", "" }, { "latitude", 44.4 }, { "longitude", 8.9 } };
    Json request { { "action", "connection_info" }, { "mode", "flight" }, { "date", "2026-03-01" },
        { "from", place }, { "to", place }, { "language", "en" } };
    const Json reply = await(callFunction(*ada.client, QStringLiteral("orvanta-ai"), request));
    const Json& result = reply["result"];
    // Offline there is nothing to report, yet the fields are present as an empty text and empty
    // arrays, so a reader need not treat them as missing.
    EXPECT_EQ(result["summary"], "");
    EXPECT_EQ(result["sources"], Json::array());
    EXPECT_EQ(result["flights"], Json::array());
    // The time of the check is in UTC, marked by the closing Z.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT.*Z$"))
                    .match(QString::fromStdString(result["checked_at"].get<std::string>()))
                    .hasMatch());

    // Each entry replaces one field of the request accepted above: a mode other than flight, a day
    // February does not have, a language that is not text, a latitude out of range, and a name of
    // blanks.
    const struct {
        const char* key;
        Json value;
    } refused[] = { { "mode", "walking" }, { "date", "2026-02-30" }, { "language", 5 },
        { "from", Json { { "name", "Alpha" }, { "latitude", 91 }, { "longitude", 0 } } },
        { "to", Json { { "name", " " }, { "latitude", 1 }, { "longitude", 0 } } } };
    for (const auto& c : refused) {
        // A fresh copy for each case, so that one bad field does not carry over into the next.
        Json bad = request;
        bad[c.key] = c.value;
        EXPECT_EQ(
            functionFailure(callFunction(*ada.client, QStringLiteral("orvanta-ai"), bad))["status"], 400)
            << c.key;
    }
}

TEST(RoutesEndToEnd, ATourIsComposedFromTheRequestAndCountedAgainstTheLimits)
{
    // The count further down assumes that this account has composed nothing before, so it has a
    // name that no other test here uses.
    StandInAccount ada = signedInAccount("ada-compose");
    TourPlanning planning;
    planning.destination = QStringLiteral("Torino");
    planning.source = TourPlaceSource::mixed;
    planning.interests = { QStringLiteral("museums"), QStringLiteral("parks") };
    const QList<TourStop> stops {
        TourStop(
            SavedPlace { .name = QStringLiteral("Mole"), .point = { 45.069, 7.693 } }, QStringLiteral("k1")),
        TourStop(SavedPlace { .name = QStringLiteral("Valentino"), .point = { 45.05, 7.68 } },
            QStringLiteral("k2"))
    };
    const Json request = tourComposeRequest(planning, QStringLiteral("Torino"), 3, QString(),
        QStringLiteral("walking"), QStringLiteral("en"), stops);
    const Json mixed = await(callFunction(*ada.client, QStringLiteral("orvanta-ai"), request));
    // The chosen stops come first, by key, on days 1 and 2. New places follow, counted from day 1
    // again: the destination itself, then one for each interest, which makes five stops over three
    // days.
    EXPECT_EQ(mixed["result"].dump(),
        R"({"days":3,"stops":[{"day":1,"selected_key":"k1"},{"day":2,"selected_key":"k2"},)"
        R"({"day":1,"name":"Torino","search_query":"Torino"},)"
        R"({"day":2,"name":"Museums and culture – Torino","search_query":"Museums and culture Torino"},)"
        R"({"day":3,"name":"Parks and nature – Torino","search_query":"Parks and nature Torino"}],"stand_in":true})");
    // Interests are named in the language of the request, as the program names them; one the
    // catalogue does not know keeps its text.
    Json hebrew = request;
    hebrew["language"] = "he";
    hebrew["interests"] = Json::array({ "food", "ruins" });
    const Json named = await(callFunction(*ada.client, QStringLiteral("orvanta-ai"), hebrew));
    // Indexes 3 and 4 are the two interests, after two chosen stops and the destination.
    EXPECT_EQ(named["result"]["stops"][3]["name"], "אוכל ומקומות בילוי – Torino");
    EXPECT_EQ(named["result"]["stops"][4]["name"], "ruins – Torino");
    const QList<Proposal> read = readTourComposition(mixed["result"], 3, stops, TourPlaceSource::mixed);
    EXPECT_EQ(read.size(), 5);

    // A tour of saved places only gets its places back and nothing else.
    planning.source = TourPlaceSource::saved;
    const Json saved = await(callFunction(*ada.client, QStringLiteral("orvanta-ai"),
        tourComposeRequest(planning, QStringLiteral("Torino"), 3, QString(), QStringLiteral("walking"),
            QStringLiteral("en"), stops)));
    EXPECT_EQ(readTourComposition(saved["result"], 3, stops, TourPlaceSource::saved).size(), 2);

    // A day count written as 2.0 is refused with 400 although its value is whole.
    Json wrongDays = request;
    wrongDays["days"] = 2.0;
    EXPECT_EQ(
        functionFailure(callFunction(*ada.client, QStringLiteral("orvanta-ai"), wrongDays))["status"], 400);

    // Ten compositions a minute (the default), and a refused request does not count: three are made.
    int made = 3;
    // Stays null as long as requests succeed, and then holds the refusal that ended the loop.
    Json refused;
    // Starting from three, seven more succeed and the next gets 429, leaving made at 10. The bound
    // of 12 ends the loop even if no limit is applied.
    while (made < 12) {
        refused = functionFailure(callFunction(*ada.client, QStringLiteral("orvanta-ai"), request));
        if (!refused.is_null())
            break;
        ++made;
    }
    EXPECT_EQ(made, 10);
    EXPECT_EQ(refused["status"], 429);
}

TEST(RoutesEndToEnd, TheDailyLimitAnswersWithTheQuotaText)
{
    // A stand-in of its own, allowing one composition a day.
    QString error;
    orvanta::testing::TestBackend::Options options;
    options.extraArguments = { QStringLiteral("--set"), QStringLiteral("ai_daily_limit=1") };
    const std::unique_ptr<orvanta::testing::TestBackend> limited
        = orvanta::testing::TestBackend::start(options, &error);
    ASSERT_TRUE(limited) << error.toStdString();
    // sharedBackend() gives a reference to the current backend's pointer. It is swapped just while
    // the account is created, so bea belongs to the limited backend, and then put back for the
    // tests that follow. The limited backend is declared before bea and so is destroyed after it.
    orvanta::testing::TestBackend* shared = orvanta::testing::sharedBackend();
    orvanta::testing::sharedBackend() = limited.get();
    StandInAccount bea = signedInAccount("bea-limit");
    orvanta::testing::sharedBackend() = shared;

    TourPlanning planning;
    planning.source = TourPlaceSource::newPlaces;
    const Json request = tourComposeRequest(planning, QStringLiteral("Torino"), 1, QString(),
        QStringLiteral("walking"), QStringLiteral("en"), {});
    // The first composition succeeds and uses up the day's allowance of one.
    EXPECT_TRUE(functionFailure(callFunction(*bea.client, QStringLiteral("orvanta-ai"), request)).is_null());
    // The exception itself is kept, not the Json that functionFailure would make of it, because
    // TourAiFailure::fromError works on the exception.
    std::exception_ptr second;
    try {
        await(callFunction(*bea.client, QStringLiteral("orvanta-ai"), request));
    } catch (...) {
        second = std::current_exception();
    }
    ASSERT_TRUE(second);
    const auto texts = lookupAppLocalizations(LocaleTag::parse(u"en"));
    EXPECT_EQ(TourAiFailure::message(TourAiFailure::fromError(second), *texts),
        QStringLiteral("You have reached the daily AI request limit. Try again tomorrow."));
}
