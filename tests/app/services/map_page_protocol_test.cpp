/*
 * Checks how JSON answers from a map page become places, geography and routes, and how a changed
 * place list becomes a set of splices. Most tests parse a literal, hand it to one reader and
 * compare either the result or the message of the error it throws. The readers forgive different
 * things: a blank name or a latitude of 91 drops one row, a wrongly typed field fails the whole
 * answer, and an unusable path is emptied while its route stays. The difference tests replay the
 * splices on the held list and demand the new one.
 */
#include "core/errors.h"
#include "services/map_page_protocol.h"

#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// Malformed text makes the parser throw its own exception, so a typo in a test literal can't pass
// for a reader's refusal: failureOf would report it with the "other error" prefix.
Json J(const char* text)
{
    return Json::parse(text);
}

// Returns an empty string when nothing is thrown, so comparing with an expected message also
// proves that the call failed. FormatError is caught first because a handler for the general
// std::exception placed above could take it and add the prefix.
QString failureOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const FormatError& error) {
        return error.message();
    } catch (const std::exception& error) {
        return QStringLiteral("other error: ") + QString::fromUtf8(error.what());
    }
    return {};
}

// Points lie 0.001 degrees apart, so even 20,001 of them end at longitude 20. Coordinates stay in
// range and only the count can spoil a long path.
Json pathOf(int points, double latitude = 10)
{
    Json path = Json::array();
    for (int i = 0; i < points; ++i)
        path.push_back(Json { { "latitude", latitude }, { "longitude", i * 0.001 } });
    return path;
}

} // namespace

TEST(MapPageProtocol, BootConfigKeepsItsKeyOrder)
{
    // The dumped text is compared rather than parsed values, because equal values in another key
    // order must fail too. An unset scene has to appear as null, not be left out.
    EXPECT_EQ(dumpJson(MapBootConfig {}.toJson()),
        QStringLiteral(R"({"render":false,"language":"en","scene":null})"));
    MapBootConfig visible { true, QStringLiteral("zh-Hans-CN"), J(R"({"dark":true})") };
    EXPECT_EQ(dumpJson(visible.toJson()),
        QStringLiteral(R"({"render":true,"language":"zh-Hans-CN","scene":{"dark":true}})"));
}

TEST(MapPageProtocol, PlaceRowsBecomeUnsavedPlaces)
{
    // Four rows go in and two come out: the blank name and the latitude of 91 are skipped without
    // failing the answer. The unknown key "extra" is ignored, and a null address counts as absent.
    const QList<SavedPlace> places = placesFromMapAnswer(J(R"([
        {"name":"Zurich","latitude":47.37,"longitude":8.55,"address":"Canton of Zurich","city":"Zurich",
         "country":"CH","category":"city","providerId":"IA68","extra":1},
        {"name":"  ","latitude":1,"longitude":1},
        {"name":"Pole","latitude":91,"longitude":0},
        {"name":"Bare","latitude":1,"longitude":2,"address":null}
    ])"));
    // An assertion, not an expectation, because the lines below index into the list.
    ASSERT_EQ(places.size(), 2);
    const SavedPlace& zurich = places[0];
    EXPECT_FALSE(zurich.id);
    EXPECT_EQ(zurich.name, QStringLiteral("Zurich"));
    EXPECT_EQ(zurich.point, (PlacePoint { 47.37, 8.55 }));
    EXPECT_EQ(zurich.address, QStringLiteral("Canton of Zurich"));
    EXPECT_EQ(zurich.country, QStringLiteral("CH"));
    EXPECT_EQ(zurich.category, QStringLiteral("city"));
    // Neither the provider nor the icon is in the row; the reader supplies both.
    EXPECT_EQ(zurich.provider, QStringLiteral("apple"));
    EXPECT_EQ(zurich.providerId, QStringLiteral("IA68"));
    EXPECT_EQ(zurich.icon, QStringLiteral("\U0001F4CD"));
    EXPECT_TRUE(zurich.photos.isEmpty() && zurich.collectionIds.isEmpty() && zurich.tagIds.isEmpty());
    // QString() equals any empty string, so this holds whether the reader leaves the address null
    // or empty.
    EXPECT_EQ(places[1].address, QString());
    EXPECT_EQ(places[1].category, QStringLiteral("other"));
    EXPECT_FALSE(places[1].providerId);

    EXPECT_TRUE(placesFromMapAnswer(Json()).isEmpty());
    EXPECT_EQ(placeFromMapAnswer(J(R"({"name":"Paris","latitude":48.85,"longitude":2.35})"))->name,
        QStringLiteral("Paris"));
    // For a single place these answers mean "not found" and give an empty optional. The list
    // reader is stricter: a bare string makes it throw.
    for (const char* notFound : { "null", "[]", "\"I1\"", R"({"name":" ","latitude":1,"longitude":1})" })
        EXPECT_FALSE(placeFromMapAnswer(J(notFound))) << notFound;
}

TEST(MapPageProtocol, OneMalformedRowFailsTheWholeAnswer)
{
    // The first answer starts with a good row, which shows that rows already read are discarded
    // with the bad one. A lone object is refused as well, though null gives an empty list in the
    // test above.
    const char* answers[] = {
        R"([{"name":"A","latitude":1,"longitude":1},{"name":7,"latitude":1,"longitude":1}])",
        R"([{"latitude":1,"longitude":1}])",
        R"([{"name":"A","latitude":"1","longitude":1}])",
        R"([{"name":"A","latitude":1,"longitude":1,"country":5}])",
        R"([{"name":"A","latitude":1,"longitude":1,"providerId":false}])",
        R"([3])",
        R"({"name":"A","latitude":1,"longitude":1})",
        R"("rows")",
    };
    for (const char* answer : answers)
        EXPECT_EQ(failureOf([&] { placesFromMapAnswer(J(answer)); }), QStringLiteral("Invalid map answer"))
            << answer;
    EXPECT_EQ(failureOf([] { placeFromMapAnswer(J(R"({"name":1,"latitude":1,"longitude":1})")); }),
        QStringLiteral("Invalid map answer"));
}

TEST(MapPageProtocol, GeographyAnswersAreCheckedStrictly)
{
    struct Case {
        const char* answer;
        PlaceGeography expected;
        // When this is set, expected is not looked at.
        bool fails;
    };
    const QString city200(200, u'a');
    const Case cases[] = {
        { R"({"city":" Paris ","country":" fr "})", { QStringLiteral("Paris"), QStringLiteral("FR") },
            false },
        { "null", {}, false },
        { "{}", {}, false },
        { R"({"city":null,"country":"DE","other":1})", { QString(), QStringLiteral("DE") }, false },
        { R"({"city":"Lyon","country":""})", { QStringLiteral("Lyon"), QString() }, false },
        { R"({"country":"FRA"})", {}, true },
        { R"({"country":"F1"})", {}, true },
        { R"({"city":5})", {}, true },
        { R"({"country":true})", {}, true },
        { "[]", {}, true },
        { "\"Paris\"", {}, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        if (c.fails) {
            EXPECT_EQ(
                failureOf([&] { geographyFromMapAnswer(J(c.answer)); }), QStringLiteral("Invalid geography"));
        } else {
            const PlaceGeography geography = geographyFromMapAnswer(J(c.answer));
            EXPECT_EQ(geography, c.expected);
            EXPECT_EQ(geography.hasData(), !c.expected.city.isEmpty() || !c.expected.country.isEmpty());
        }
    }
    // The 200-character limit applies after trimming: 202 characters with a space at each end
    // pass, while 201 letters fail.
    const Json longest { { "city", (u' ' + city200 + u' ').toStdString() } };
    EXPECT_EQ(geographyFromMapAnswer(longest).city, city200);
    const Json tooLong { { "city", (city200 + u'a').toStdString() } };
    EXPECT_EQ(failureOf([&] { geographyFromMapAnswer(tooLong); }), QStringLiteral("Invalid geography"));
}

TEST(MapPageProtocol, RouteAnswersKeepTheLegAndDropAnUnusablePath)
{
    const Json good { { "meters", 343000.5 }, { "seconds", 24676 }, { "mode", "driving" },
        { "path", pathOf(3) } };
    const MapRoute route = routeFromMapAnswer(good, QStringLiteral("driving"));
    EXPECT_EQ(route.meters, 343000.5);
    EXPECT_EQ(route.seconds, 24676.0);
    EXPECT_EQ(route.mode, QStringLiteral("driving"));
    EXPECT_EQ(route.path.size(), 3);

    struct PathCase {
        const char* name;
        Json path;
        qsizetype size;
    };
    // Three of the four points stay usable in both of these paths, yet the expected size is 0: one
    // bad point costs the whole path, not just itself.
    Json oneBad = pathOf(4);
    oneBad[2]["latitude"] = 91;
    Json textPoint = pathOf(4);
    textPoint[1]["longitude"] = "2";
    const PathCase paths[] = {
        { "one point", pathOf(1), 0 },
        { "20,000 points", pathOf(kMaxRoutePathPoints), kMaxRoutePathPoints },
        { "20,001 points", pathOf(kMaxRoutePathPoints + 1), 0 },
        { "a bad point", oneBad, 0 },
        { "a text coordinate", textPoint, 0 },
        { "not a list", Json("path"), 0 },
    };
    for (const PathCase& c : paths) {
        SCOPED_TRACE(c.name);
        // Each pass starts from a fresh copy of the good answer, so only the path and the erased
        // seconds differ. The missing time must come back as no value rather than as a failure.
        Json answer = good;
        answer["path"] = c.path;
        answer.erase("seconds");
        const MapRoute read = routeFromMapAnswer(answer, QStringLiteral("driving"));
        EXPECT_EQ(read.path.size(), c.size);
        EXPECT_FALSE(read.seconds);
    }

    // Distance and mode are required, and the mode must be the one asked for. Null is refused
    // here, unlike in the place and geography readers.
    const std::pair<const char*, Json> refused[] = {
        { "another mode", Json { { "meters", 1 }, { "mode", "walking" } } },
        { "negative metres", Json { { "meters", -1 }, { "mode", "driving" } } },
        { "metres as text", Json { { "meters", "1" }, { "mode", "driving" } } },
        { "no metres", Json { { "mode", "driving" } } },
        { "a list", Json::array() },
        { "null", Json() },
    };
    for (const auto& entry : refused) {
        SCOPED_TRACE(entry.first);
        const Json& answer = entry.second;
        EXPECT_EQ(failureOf([&] { routeFromMapAnswer(answer, QStringLiteral("driving")); }),
            QStringLiteral("Route unavailable"));
    }
    // A negative time is dropped while the route is kept. This answer has no path either, and that
    // doesn't fail it.
    const Json badTime { { "meters", 5 }, { "seconds", -3 }, { "mode", "walking" } };
    EXPECT_FALSE(routeFromMapAnswer(badTime, QStringLiteral("walking")).seconds);
}

namespace {

// The page's reading of the differences: each splice on the list as the ones before it left it.
Json spliced(Json list, const Json& changes)
{
    for (const Json& splice : changes) {
        const size_t at = splice["at"].get<size_t>();
        const size_t remove = splice["remove"].get<size_t>();
        // Removal comes before insertion at the same index, so replacing one place is a splice
        // with remove 1 and one inserted entry.
        list.erase(list.begin() + at, list.begin() + at + remove);
        const Json& insert = splice["insert"];
        list.insert(list.begin() + at, insert.begin(), insert.end());
    }
    return list;
}

Json numbered(size_t count)
{
    Json list = Json::array();
    for (size_t i = 0; i < count; ++i)
        list.push_back(Json { { "id", std::to_string(i) }, { "latitude", double(i % 80) } });
    return list;
}

} // namespace

TEST(MapPageProtocol, PlaceListsGoAsTheirDifferences)
{
    const Json base = numbered(1000);
    // Works on a copy of base, so no case sees another's change.
    auto with = [&](auto change) {
        Json list = base;
        change(list);
        return list;
    };
    struct Case {
        const char* name;
        Json next;
        size_t splices;
        size_t sent; // places the differences carry
    };
    // Places 3 and 900 must travel as two splices of one place each, since a single splice over
    // both would carry 898. Neighbouring changes at 10 to 13 share one splice of four, and a pure
    // removal carries none.
    const Case cases[] = {
        { "the same", base, 0, 0 },
        { "one renamed", with([](Json& l) { l[500]["name"] = "x"; }), 1, 1 },
        { "two apart", with([](Json& l) {
             l[3]["latitude"] = 9.5;
             l[900]["latitude"] = 9.5;
         }),
            2, 2 },
        { "a stretch", with([](Json& l) {
             for (int i = 10; i < 14; ++i)
                 l[i]["name"] = "y";
         }),
            1, 4 },
        { "one added in between", with([](Json& l) {
             l.insert(l.begin() + 400, Json { { "id", "new" } });
         }),
            1, 1 },
        { "one removed", with([](Json& l) { l.erase(l.begin() + 999); }), 1, 0 },
        { "all gone", Json::array(), 1, 0 },
        { "from none", with([](Json&) {}), 1, 1000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both branches yield a temporary copy here, and binding it to a const reference keeps it
        // alive until the end of the pass.
        const Json& held = std::string(c.name) == "from none" ? Json::array() : base;
        const std::optional<Json> changes = mapPlacesChanges(held, c.next);
        ASSERT_TRUE(changes);
        EXPECT_EQ(changes->size(), c.splices);
        size_t sent = 0;
        for (const Json& splice : *changes)
            sent += splice["insert"].size();
        EXPECT_EQ(sent, c.sent);
        // The counts alone could match with wrong positions or contents; replaying the splices is
        // what proves them right.
        EXPECT_EQ(spliced(held, *changes), c.next);
    }
    // Past the limit the whole list is cheaper for the page; what is no list has no differences.
    EXPECT_FALSE(mapPlacesChanges(Json::array(), numbered(kMaxPlaceChanges + 1)));
    // Every second of 2n + 4 places is renamed, which makes n + 2 separate changes for a limit of
    // n.
    Json everyOther = numbered(2 * kMaxPlaceChanges + 4);
    const Json before = everyOther;
    for (size_t i = 0; i < everyOther.size(); i += 2)
        everyOther[i]["name"] = "z";
    EXPECT_FALSE(mapPlacesChanges(before, everyOther));
    EXPECT_FALSE(mapPlacesChanges(Json(), base));
}
