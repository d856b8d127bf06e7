// The procedures of places, tours, imports and shares on the stand-in, end to end: what they read
// to do their work, what they keep of what a client sends, and what they show to whom.
#include "http_client.h"
#include "realtime_client.h"
#include "shared_backend.h"
#include "test_backend.h"

#include <QRegularExpression>
#include <QUuid>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// Each call makes a new client for the one backend that the tests share. It carries no access
// token, so requests go out as a visitor until a caller sets one.
HttpClient client()
{
    TestBackend* server = sharedBackend();
    return HttpClient(server->baseUrl(), server->publishableKey(), server->sslConfiguration());
}

struct User {
    QString id;
    QString accessToken;

    // The client is built anew for each request, so tests can alternate between users without one
    // user's token reaching another's request.
    HttpClient http() const
    {
        HttpClient h = client();
        h.accessToken = accessToken;
        return h;
    }
    HttpReply rpc(const char* name, const Json& args) const
    {
        return http().postJson(QStringLiteral("/rest/v1/rpc/") + QLatin1String(name), args);
    }
};

// Signs up and confirms a new account through the public endpoints, so its token is one that the
// backend itself issued. Tests take a new user instead of cleaning up, which lets them count rows
// exactly although the database is shared.
User newUser()
{
    // Id128 gives 32 hexadecimal digits without braces or hyphens. The first 12 are enough to keep
    // addresses apart in the shared backend.
    const QString email
        = QStringLiteral("writer-%1@example.org").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
    HttpClient http = client();
    http.postJson(QStringLiteral("/auth/v1/signup"),
        Json { { "email", email.toStdString() }, { "password", "correct horse" } });
    // The signup must come first, because it causes the code that mailedCode looks up by address.
    // If the verification is refused, the reply has no user or token and the lookups below fail
    // here, not later in a test.
    const Json session = http.postJson(QStringLiteral("/auth/v1/verify"),
                                 Json { { "type", "signup" }, { "email", email.toStdString() },
                                     { "token", sharedBackend()->mailedCode(email).toStdString() } })
                             .json();
    return { toQString(session.at("user").at("id")), toQString(session.at("access_token")) };
}

// Gives `user` `count` generated places, straight in the database, with fresh planner statistics.
void fillArchive(const User& user, int count)
{
    // The modulo keeps coordinates in range however many rows are asked for: row 100 gets latitude
    // 20 and longitude 100. ANALYZE matters because the tests judge how many rows a query reads,
    // and the planner chooses between index and full scan from its statistics. The ASSERT leaves
    // only this function, so callers still have to check that the places exist.
    QString error;
    ASSERT_TRUE(sharedBackend()->runSql(
        QStringLiteral("INSERT INTO public.places (owner_id, name, latitude, longitude) "
                       "SELECT '%1', 'Filler ' || g, (g % 80), (g % 170) FROM generate_series(1, %2) AS g; "
                       "ANALYZE public.places;")
            .arg(user.id)
            .arg(count),
        &error))
        << error.toStdString();
}

// Runs `call` as `user` in a transaction that is rolled back, and answers how many rows of the
// places table the call read (by any scan); -1 when the script failed.
qint64 placesReadBy(const User& user, const QString& call)
{
    // Everything runs in one script because the counters in pg_stat_xact_user_tables cover the
    // current transaction only. The claims are set before the role changes, and both last no
    // longer than the transaction. The count taken before the call is parked in a setting and
    // subtracted at the end, so reads made earlier in the transaction do not weigh on the call.
    // idx_tup_fetch may be null, hence the coalesce.
    QString error;
    const bool ok = sharedBackend()->runSql(
        QStringLiteral("BEGIN; "
                       "SELECT set_config('request.jwt.claim.sub', '%1', true), "
                       "       set_config('request.jwt.claim.role', 'authenticated', true); "
                       "SET LOCAL ROLE authenticated; "
                       "SELECT set_config('orvanta_test.read_before', (SELECT (seq_tup_read + "
                       "coalesce(idx_tup_fetch, 0))::text "
                       "  FROM pg_stat_xact_user_tables WHERE relid = 'public.places'::regclass), true); "
                       "SELECT %2; "
                       "DO $$ BEGIN RAISE EXCEPTION 'read=%', "
                       "  (SELECT seq_tup_read + coalesce(idx_tup_fetch, 0) FROM pg_stat_xact_user_tables "
                       "    WHERE relid = 'public.places'::regclass) "
                       "  - current_setting('orvanta_test.read_before')::bigint; END $$;")
            .arg(user.id, call),
        &error);
    // The script always ends in its exception, which rolls everything back and carries the count.
    const QRegularExpressionMatch read = QRegularExpression(QStringLiteral("read=(-?\\d+)")).match(error);
    // Success would mean that the closing exception never came, and an error without "read=" means
    // that the script broke earlier. Both give -1, which callers rule out with a separate check,
    // since -1 would pass a plain upper limit.
    return ok || !read.hasMatch() ? -1 : read.captured(1).toLongLong();
}

// Makes JSON fit inside a single-quoted SQL literal by doubling each quote: O'Neil becomes
// O''Neil.
QString sqlText(const Json& value)
{
    return QString::fromStdString(value.dump()).replace(QLatin1Char('\''), QLatin1String("''"));
}

} // namespace

// A tour of many stops, or an import of a few rows, into a large archive reads the places its
// rows name by their keys, never the whole archive once per row.
TEST(ProcedureWrites, SavesAndImportsReadOnlyThePlacesTheirRowsName)
{
    // One full scan of the table passes over at least these 4000 rows, so a count below that rules
    // out even a single scan, not just one per row.
    constexpr int kArchive = 4000;
    const User user = newUser();
    fillArchive(user, kArchive);
    const Json places = user.http()
                            .get(QStringLiteral("/rest/v1/places?select=id,name,latitude,longitude&limit=20"))
                            .json();
    ASSERT_EQ(places.size(), 20u);

    // The 20 linked stops take positions 0 to 19 and the malformed one takes 20, so the order of
    // the saved rows matches the indexes checked later.
    Json stops = Json::array();
    for (size_t i = 0; i < places.size(); ++i)
        stops.push_back(Json { { "name", places[i].at("name") }, { "latitude", places[i].at("latitude") },
            { "longitude", places[i].at("longitude") }, { "place_id", places[i].at("id") }, { "day", 1 },
            { "position", static_cast<int>(i) } });
    stops.push_back(Json { { "name", "Malformed key" }, { "latitude", 1 }, { "longitude", 2 },
        { "place_id", "not-a-key" }, { "day", 1 }, { "position", 20 } });
    // This save is rolled back by the helper, so the one made later through the gateway is the
    // only tour the user ends up with.
    const qint64 tourRead = placesReadBy(user,
        QStringLiteral("public.save_tour_with_planning('Long', 1, 'walking', NULL, '%1'::jsonb)")
            .arg(sqlText(stops)));
    // Catches the -1 of a failed script, which the next line alone would accept.
    EXPECT_GE(tourRead, 0);
    EXPECT_LT(tourRead, kArchive) << "the save read the archive";

    // The first row repeats the name and coordinates of a stored place and the second matches
    // none. That is where the final count of one added and one skipped comes from.
    Json rows
        = Json::array({ Json { { "name", places[0].at("name") }, { "latitude", places[0].at("latitude") },
                            { "longitude", places[0].at("longitude") } },
            Json { { "name", "Brand new" }, { "latitude", 45.5 }, { "longitude", 9.25 } } });
    const qint64 importRead
        = placesReadBy(user, QStringLiteral("public.import_places('%1'::jsonb)").arg(sqlText(rows)));
    EXPECT_GE(importRead, 0);
    EXPECT_LT(importRead, kArchive) << "the import read the archive";

    // Through the gateway: the stops keep their links, the malformed key links nothing, and the
    // import still skips what the archive holds.
    ASSERT_EQ(user.rpc("save_tour_with_planning",
                      Json { { "p_name", "Long" }, { "p_days", 1 }, { "p_mode", "walking" },
                          { "p_icon", nullptr }, { "p_stops", stops } })
                  .status,
        204);
    // No tour is named in the query: the user is new and has saved one tour, so every stop
    // returned belongs to it.
    const Json saved = user.http()
                           .get(QStringLiteral("/rest/v1/tour_stops?select=place_id,position&order=position"))
                           .json();
    ASSERT_EQ(saved.size(), stops.size());
    EXPECT_EQ(saved[0].at("place_id"), places[0].at("id"));
    // A place_id that is no key does not refuse the save. The stop is kept and its link is null.
    EXPECT_TRUE(saved[20].at("place_id").is_null());
    const HttpReply imported = user.rpc("import_places", Json { { "p_rows", rows } });
    ASSERT_EQ(imported.status, 200) << imported.body.toStdString();
    EXPECT_EQ(imported.json(), Json({ { "added", 1 }, { "skipped", 1 } }));
}

namespace {

// A complete place that the procedure accepts. The refusal cases alter one field of it each, so
// that the refusal can only come from that field.
Json basePlace()
{
    return Json { { "name", "Pantheon" }, { "latitude", 41.8986 }, { "longitude", 12.4769 },
        { "address", "" }, { "description", "" }, { "notes", "" }, { "collection_id", nullptr },
        { "provider", "manual" }, { "provider_id", nullptr }, { "photos", Json::array() },
        { "category", "other" }, { "icon", "📍" }, { "visit_status", "wish" }, { "visited_on", nullptr },
        { "rating", nullptr }, { "city", "Roma" }, { "city_unavailable", false }, { "country", "IT" },
        { "web_info", Json::object() }, { "import_metadata", Json::object() },
        { "collection_ids", Json::array() }, { "tag_ids", Json::array() } };
}

// Replaces whole top-level values and does not merge nested objects. To change one key of a nested
// object, the caller has to pass the result of another call for that object, as the connection
// cases do. The value is taken by copy, so the base stays usable for the next case.
Json with(Json value, const Json& changes)
{
    for (auto it = changes.begin(); it != changes.end(); ++it)
        value[it.key()] = it.value();
    return value;
}

// jsonb keeps no key order.
nlohmann::json unordered(const Json& value)
{
    // nlohmann::json holds objects sorted by key, so two values passed through here compare equal
    // whatever order their keys came in. The order of array elements still counts.
    return nlohmann::json::parse(value.dump());
}

// Falls back to the whole body when there is no message text, so a failed comparison shows what
// the server really answered.
std::string messageOf(const HttpReply& reply)
{
    const Json body = reply.json();
    return body.is_object() && body.contains("message") && body.at("message").is_string()
        ? body.at("message").get<std::string>()
        : reply.body.toStdString();
}

} // namespace

// What a place keeps of what a client sends: its own keys, texts and lists within their bounds,
// numbers within the field's range, free maps that do not swell when written back.
TEST(ProcedureWrites, ASavedPlaceKeepsOnlyWhatAPlaceHas)
{
    const User user = newUser();
    // Photo paths start with the id of the user who saves them, so the paths below are built from
    // it.
    const std::string own = user.id.toStdString();
    const Json photo { { "path", own + "/a.jpg" }, { "latitude", 41.9 }, { "longitude", 12.5 },
        { "list_icon", true }, { "blob", std::string(1000, 'x') } };
    // One accepted save carries several things to be dropped or kept: an unknown key on the place,
    // an oversized unknown key inside a photo, a whole rating written as 4.0, and nested free data
    // that must survive.
    const HttpReply saved = user.rpc("save_place",
        Json { { "p_place",
            with(basePlace(),
                Json { { "photos", Json::array({ photo }) }, { "extra", "dropped" }, { "rating", 4.0 },
                    { "web_info",
                        Json { { "phone", "+39 06 1234" }, { "hours", Json::array({ 9, 17.5 }) } } } }) } });
    ASSERT_EQ(saved.status, 200) << saved.body.toStdString();
    const Json place = saved.json();
    EXPECT_FALSE(place.contains("extra"));
    // JSON numbers compare by value here, so 4 and 4.0 both pass.
    EXPECT_EQ(place.at("rating"), 4);
    // The whole array is compared, so this shows both that the blob is gone and that the four
    // known keys came through unchanged.
    EXPECT_EQ(unordered(place.at("photos")),
        unordered(Json::array({ Json { { "path", own + "/a.jpg" }, { "latitude", 41.9 },
            { "longitude", 12.5 }, { "list_icon", true } } })));
    EXPECT_EQ(place.at("web_info").at("hours"), Json::array({ 9, 17.5 }));

    struct Case {
        const char* what;
        Json changes;
        const char* message;
    };
    // The two extreme numbers are short in the request but long once stored, since jsonb writes
    // numerics out in full: 1e308 is a 1 followed by 308 zeros. A limit on the size of the request
    // text would let them through. The cases of 20,001 and 1,001 characters show that the longest
    // accepted texts are at most 20,000 and 1,000.
    const Case cases[] = {
        { "a number that would be written back as 309 digits",
            Json { { "web_info", Json { { "n", 1e308 } } } }, "Too large: web information" },
        { "a number that would be written back as 300 decimals",
            Json { { "import_metadata", Json { { "n", Json::array({ 1e-300 }) } } } },
            "Too large: import metadata" },
        { "web information of 70 KiB", Json { { "web_info", Json { { "text", std::string(70000, 'w') } } } },
            "Too large: web information" },
        { "a description of 20,001 characters", Json { { "description", std::string(20001, 'd') } },
            "Too long: description" },
        { "a name of 1,001 characters", Json { { "name", std::string(1001, 'n') } }, "Too long: name" },
        { "a latitude written as text", Json { { "latitude", "NaN" } }, "Invalid coordinates" },
        { "a latitude beyond the pole", Json { { "latitude", 90.5 } }, "Invalid coordinates" },
        { "a rating of 999", Json { { "rating", 999 } }, "Invalid rating" },
        { "a rating of 2.5", Json { { "rating", 2.5 } }, "Invalid rating" },
        { "the 30th of February", Json { { "visited_on", "2023-02-30" } }, "Invalid visit date" },
        { "an unknown visit status", Json { { "visit_status", "maybe" } }, "Invalid visit status" },
        { "a malformed collection", Json { { "collection_id", "not-a-key" } }, "Invalid collection" },
        { "a photo without a path", Json { { "photos", Json::array({ Json { { "latitude", 1 } } }) } },
            "Invalid photos" },
        { "a photo beyond the pole",
            Json { { "photos", Json::array({ Json { { "path", own + "/b.jpg" }, { "latitude", 91 } } }) } },
            "Invalid photo latitude" },
        { "101 photos",
            Json { { "photos", Json(std::vector<Json>(101, Json { { "path", own + "/c.jpg" } })) } },
            "Invalid photos" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HttpReply reply = user.rpc("save_place", Json { { "p_place", with(basePlace(), c.changes) } });
        EXPECT_EQ(reply.status, 400);
        // The exact message matters as much as the status. It shows that the intended check
        // refused the place and not another one that happened to fail first.
        EXPECT_EQ(messageOf(reply), c.message);
    }
    // The one row is the place saved at the start of the test.
    const Json stored = user.http().get(QStringLiteral("/rest/v1/places?select=id")).json();
    EXPECT_EQ(stored.size(), 1u) << "a refused place is not stored";
}

// Tours keep of their stops, connections and planning only their own keys, within bounds.
TEST(ProcedureWrites, ATourKeepsOnlyWhatStopsAndPlanningHave)
{
    const User user = newUser();
    // All known values here are valid, including a 29 February in a leap year, so the only thing
    // to be dropped is the long route.
    const Json connection { { "mode", "boat" }, { "target_latitude", 40.6 }, { "target_longitude", 14.2 },
        { "from_port", "ITNAP" }, { "to_port", "ITCAP" }, { "speed_knots", 20 },
        { "departure_date", "2024-02-29" }, { "route", std::string(5000, 'r') } };
    // The stop is a whole place plus the keys that only stops have. The owner_id is not even a
    // key, yet the save has to succeed, so a client cannot choose the owner this way or break the
    // save with it.
    Json stop = with(basePlace(),
        Json { { "place_id", nullptr }, { "day", 1 }, { "position", 0 }, { "connection", connection },
            { "tour_notes", "Bring water" }, { "stop_key", "k1" }, { "owner_id", "someone" } });
    stop.erase("collection_id");
    // Here the strays are the secret at the top level and the colour inside the note, so dropping
    // unknown keys is tested at both depths.
    const Json planning { { "destination", "Napoli" }, { "source", "saved" }, { "pace", "normal" },
        { "interests", Json::array({ "food" }) }, { "preferences", "" },
        { "inline_notes",
            Json::array({ Json { { "id", "6f1c1d9e-1111-4d5e-9a6b-0c1d2e3f4a5b" }, { "text", "Ferry" },
                { "red", true }, { "position", 1 }, { "colour", "x" } } }) },
        { "first_stop_on", nullptr }, { "secret", std::string(1000, 's') } };
    // Both the accepted save and the refused ones go through this call, so they differ only in the
    // stops and the planning.
    auto save = [&](const Json& stops, const Json& plan) {
        return user.rpc("save_tour_with_planning",
            Json { { "p_name", "Coast" }, { "p_days", 2 }, { "p_mode", "walking" }, { "p_icon", nullptr },
                { "p_stops", stops }, { "p_planning", plan } });
    };
    const HttpReply saved = save(Json::array({ stop }), planning);
    ASSERT_EQ(saved.status, 204) << saved.body.toStdString();
    // The stops and the planning are read as rows nested in their tour, which is why each is taken
    // with an index.
    const Json tour
        = user.http()
              .get(QStringLiteral("/rest/v1/tours?select=tour_stops(connection,tour_notes,stop_key),"
                                  "tour_planning(options)"))
              .json();
    ASSERT_EQ(tour.size(), 1u);
    Json expectedConnection = connection;
    expectedConnection.erase("route");
    EXPECT_EQ(unordered(tour[0].at("tour_stops")[0].at("connection")), unordered(expectedConnection));
    const Json options = tour[0].at("tour_planning")[0].at("options");
    EXPECT_FALSE(options.contains("secret"));
    // The four keys left are id, text, red and position; colour is gone.
    EXPECT_EQ(options.at("inline_notes")[0].size(), 4u) << options.dump();
    // A known key stays even when its value is null, so dropping unknown keys must not also drop
    // nulls.
    EXPECT_TRUE(options.contains("first_stop_on"));

    struct Case {
        const char* what;
        Json stopChanges;
        Json planningChanges;
        const char* message;
    };
    // Each case spoils either the stop or the planning and passes an empty object for the other,
    // which leaves it unchanged. The connection is rebuilt from the valid one, because replacing
    // it by a single key would also lose its mode and ports.
    const Case cases[] = {
        { "a boat faster than 60 knots",
            Json { { "connection", with(connection, Json { { "speed_knots", 61 } }) } }, Json::object(),
            "Invalid connection" },
        { "a port in lower case",
            Json { { "connection", with(connection, Json { { "to_port", "itcap" } }) } }, Json::object(),
            "Invalid connection" },
        { "stop notes of 20,001 characters", Json { { "tour_notes", std::string(20001, 'n') } },
            Json::object(), "Too long: stop notes" },
        { "a stop on day 1e308", Json { { "day", 1e308 } }, Json::object(), "Invalid stop day" },
        { "an inline note of 4,001 characters", Json::object(),
            Json { { "inline_notes",
                Json::array(
                    { Json { { "id", "a" }, { "text", std::string(4001, 't') }, { "position", 0 } } }) } },
            "Too long: inline note" },
        { "planning notes of 20,001 characters", Json::object(),
            Json { { "notes", std::string(20001, 'p') } }, "Too long: planning notes" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HttpReply reply
            = save(Json::array({ with(stop, c.stopChanges) }), with(planning, c.planningChanges));
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(messageOf(reply), c.message);
    }
    // A refusal leaves no tour behind, not even when the fault lies in the planning and not in the
    // tour itself.
    EXPECT_EQ(user.http().get(QStringLiteral("/rest/v1/tours?select=id")).json().size(), 1u);
}

// The file import is lenient with what outside files give in other forms, and bounded like a save.
TEST(ProcedureWrites, AnImportDropsWhatAPlaceCannotHold)
{
    const User user = newUser();
    // This second user exists only to supply a real id for photo paths that the importing user
    // must not be able to claim.
    const User other = newUser();
    const std::string own = user.id.toStdString();
    // The first row has three optional values that a place cannot hold, and the second mixes one
    // own photo with two foreign ones. The middle path starts with the user's own id but climbs
    // out of that folder with "..", so comparing the start of the path would not be enough.
    const Json rows
        = Json::array({ Json { { "name", "Rated" }, { "latitude", 1 }, { "longitude", 2 }, { "rating", 999 },
                            { "visit_status", "someday" }, { "visited_on", "2023-02-30" } },
            Json { { "name", "Photos" }, { "latitude", 3 }, { "longitude", 4 },
                { "photos",
                    Json::array({ Json { { "path", own + "/a.jpg" } },
                        Json { { "path", own + "/../" + other.id.toStdString() + "/b.jpg" } },
                        Json { { "path", other.id.toStdString() + "/c.jpg" } } }) } } });
    const HttpReply imported = user.rpc("import_places", Json { { "p_rows", rows } });
    ASSERT_EQ(imported.status, 200) << imported.body.toStdString();
    const Json places
        = user.http()
              .get(QStringLiteral(
                  "/rest/v1/places?select=name,rating,visit_status,visited_on,photos&order=name"))
              .json();
    // Both rows are imported in spite of their bad values. Sorting by name puts Photos at index 0
    // and Rated at index 1, the reverse of the order sent.
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[0].at("photos"), Json::array({ Json { { "path", own + "/a.jpg" } } }));
    EXPECT_TRUE(places[1].at("rating").is_null());
    EXPECT_TRUE(places[1].at("visit_status").is_null());
    EXPECT_TRUE(places[1].at("visited_on").is_null());

    // Not everything is dropped quietly: a description that is too long refuses the import. The
    // general code goes into the message, while the details name the row, counted from 1, and the
    // reason.
    const HttpReply tooLong = user.rpc("import_places",
        Json { { "p_rows",
            Json::array({ Json { { "name", "Long" }, { "latitude", 5 }, { "longitude", 6 },
                { "description", std::string(20001, 'd') } } }) } });
    EXPECT_EQ(tooLong.status, 400);
    EXPECT_EQ(messageOf(tooLong), "IMPORT_ROWS");
    EXPECT_EQ(tooLong.json().value("details", Json()), "Row 1: Too long: description");
}

// The server's own wording of a failure (a failed cast, a constraint, a row rule) names types and
// constraints: clients get the protocol's error shape with the code and a plain message instead.
TEST(ProcedureWrites, FailuresInTheServersWordsAnswerPlainMessages)
{
    const User user = newUser();
    struct Case {
        const char* what;
        QString path;
        Json body;
        int status;
        const char* code;
        const char* message;
    };
    // The number of days is left out so that each tour case adds its own.
    const Json tour { { "p_name", "T" }, { "p_mode", "walking" }, { "p_icon", nullptr },
        { "p_stops", Json::array() } };
    // The number 10.0 is sent with its decimal point, and that text is no integer, which gives the
    // failed cast 22P02. The place cases post straight to the table, past save_place and its own
    // messages, so the table's constraints (23514) and its row rules (42501) are what refuse them.
    const Case cases[] = {
        { "days as 10.0", QStringLiteral("/rest/v1/rpc/save_tour_with_planning"),
            with(tour, Json { { "p_days", 10.0 } }), 400, "22P02", "A value is invalid or out of range" },
        { "days as 1.0", QStringLiteral("/rest/v1/rpc/save_tour_with_planning"),
            with(tour, Json { { "p_days", 1.0 } }), 400, "22P02", "A value is invalid or out of range" },
        { "a place beyond the pole", QStringLiteral("/rest/v1/places"),
            Json { { "name", "North" }, { "latitude", 95 }, { "longitude", 0 } }, 400, "23514",
            "A value is invalid or out of range" },
        { "a place whose web information would be written back as 309 digits",
            QStringLiteral("/rest/v1/places"),
            Json { { "name", "Huge" }, { "latitude", 1 }, { "longitude", 1 },
                { "web_info", Json { { "n", 1e308 } } } },
            400, "23514", "A value is invalid or out of range" },
        { "a place of another owner", QStringLiteral("/rest/v1/places"),
            Json { { "name", "Theirs" }, { "latitude", 1 }, { "longitude", 1 },
                { "owner_id", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() } },
            403, "42501", "Permission denied" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HttpReply reply = user.http().postJson(c.path, c.body);
        EXPECT_EQ(reply.status, c.status) << reply.body.toStdString();
        const Json body = reply.json();
        ASSERT_TRUE(body.is_object());
        EXPECT_EQ(body.value("code", Json()), c.code);
        EXPECT_EQ(body.value("message", Json()), c.message);
        // The default of 1 is not null, so a missing key fails here: details has to be present and
        // null. For the hint only its presence is required.
        EXPECT_TRUE(body.value("details", Json(1)).is_null());
        EXPECT_TRUE(body.contains("hint"));
    }
    // What a procedure says for its caller stays as it is.
    const HttpReply named
        = user.rpc("save_place", Json { { "p_place", with(basePlace(), Json { { "name", " " } }) } });
    EXPECT_EQ(messageOf(named), "A name is required");
}

// The label a sender gives a recipient is the sender's: the recipient reads it neither from the
// share rows nor from the change feed, which still tells the recipient of the share.
TEST(ProcedureReads, ARecipientNeverReadsTheSendersLabel)
{
    const User sender = newUser();
    const User recipient = newUser();
    // The feed is opened and its join confirmed before anything is shared. It reports inserts as
    // they happen, so a share made earlier could be missed and the wait below would end without a
    // change.
    RealtimeClient feed(*sharedBackend());
    ASSERT_TRUE(feed.open());
    const Json changes = Json::array({ Json { { "event", "INSERT" }, { "schema", "public" },
        { "table", "content_shares" }, { "filter", ("recipient_id=eq." + recipient.id).toStdString() } } });
    // Joining with the recipient's token makes the feed answer as it would to the recipient, which
    // is the view under test.
    const auto joined = feed.join("realtime:share-inbox-1", changes, recipient.accessToken, "1");
    ASSERT_TRUE(joined);
    ASSERT_EQ(joined->at("payload").at("status"), "ok") << joined->dump();

    const HttpReply shared = sender.rpc("request_share",
        Json { { "p_kind", "archive" }, { "p_content", sender.id.toStdString() },
            { "p_recipient", recipient.id.toStdString() }, { "p_permission", "copy" },
            { "p_label", "bob.private@example.org" } });
    ASSERT_EQ(shared.status, 200) << shared.body.toStdString();

    // Other messages may arrive on the same connection, so the wait passes over them until a
    // change comes.
    const auto change = feed.next([](const Json& m) { return m.value("event", "") == "postgres_changes"; });
    ASSERT_TRUE(change) << "the recipient still hears of the share";
    const Json record = change->at("payload").at("data").at("record");
    EXPECT_EQ(record.at("recipient_id"), recipient.id.toStdString());
    EXPECT_FALSE(record.contains("recipient_label")) << record.dump();

    // The direct read gives an empty list and no error: the recipient sees no share row at all,
    // with or without the label.
    EXPECT_EQ(
        recipient.http().get(QStringLiteral("/rest/v1/content_shares?select=id,recipient_label")).json(),
        Json::array());
    EXPECT_EQ(
        recipient.http().get(QStringLiteral("/rest/v1/share_events?select=label")).json(), Json::array());
    // The same table shows the sender the row and its label, so the empty answers above come from
    // who is asking and not from a share that was never stored.
    const Json own
        = sender.http().get(QStringLiteral("/rest/v1/content_shares?select=recipient_label")).json();
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].at("recipient_label"), "bob.private@example.org");
    const Json inbox = recipient.rpc("sharing_requests", Json::object()).json();
    ASSERT_EQ(inbox.size(), 1u) << inbox.dump();
    EXPECT_EQ(inbox[0].at("kind"), "archive");
    // Searching the whole text finds the label under any key, also one that this test does not
    // know of.
    EXPECT_EQ(inbox.dump().find("bob.private"), std::string::npos);
}
