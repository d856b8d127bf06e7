// The writing procedures of places, tours and imports on the stand-in, end to end: what they read
// to do their work.
#include "http_client.h"
#include "shared_backend.h"
#include "test_backend.h"

#include <QRegularExpression>
#include <QUuid>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::testing;

namespace {

HttpClient client()
{
    TestBackend* server = sharedBackend();
    return HttpClient(server->baseUrl(), server->publishableKey(), server->sslConfiguration());
}

struct User {
    QString id;
    QString accessToken;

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

User newUser()
{
    const QString email
        = QStringLiteral("writer-%1@example.org").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
    HttpClient http = client();
    http.postJson(QStringLiteral("/auth/v1/signup"),
        Json { { "email", email.toStdString() }, { "password", "correct horse" } });
    const Json session = http.postJson(QStringLiteral("/auth/v1/verify"),
                                 Json { { "type", "signup" }, { "email", email.toStdString() },
                                     { "token", sharedBackend()->mailedCode(email).toStdString() } })
                             .json();
    return { toQString(session.at("user").at("id")), toQString(session.at("access_token")) };
}

// Gives `user` `count` generated places, straight in the database, with fresh planner statistics.
void fillArchive(const User& user, int count)
{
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
    QString error;
    const bool ok = sharedBackend()->runSql(
        QStringLiteral("BEGIN; "
                       "SELECT set_config('request.jwt.claim.sub', '%1', true), "
                       "       set_config('request.jwt.claim.role', 'authenticated', true); "
                       "SET LOCAL ROLE authenticated; "
                       "SELECT set_config('orvanta_test.read_before', (SELECT (seq_tup_read + coalesce(idx_tup_fetch, 0))::text "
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
    return ok || !read.hasMatch() ? -1 : read.captured(1).toLongLong();
}

QString sqlText(const Json& value)
{
    return QString::fromStdString(value.dump()).replace(QLatin1Char('\''), QLatin1String("''"));
}

} // namespace

// A tour of many stops, or an import of a few rows, into a large archive reads the places its
// rows name by their keys, never the whole archive once per row.
TEST(ProcedureWrites, SavesAndImportsReadOnlyThePlacesTheirRowsName)
{
    constexpr int kArchive = 4000;
    const User user = newUser();
    fillArchive(user, kArchive);
    const Json places = user.http().get(QStringLiteral("/rest/v1/places?select=id,name,latitude,longitude&limit=20")).json();
    ASSERT_EQ(places.size(), 20u);

    Json stops = Json::array();
    for (size_t i = 0; i < places.size(); ++i)
        stops.push_back(Json { { "name", places[i].at("name") }, { "latitude", places[i].at("latitude") },
            { "longitude", places[i].at("longitude") }, { "place_id", places[i].at("id") },
            { "day", 1 }, { "position", static_cast<int>(i) } });
    stops.push_back(Json { { "name", "Malformed key" }, { "latitude", 1 }, { "longitude", 2 },
        { "place_id", "not-a-key" }, { "day", 1 }, { "position", 20 } });
    const qint64 tourRead = placesReadBy(user,
        QStringLiteral("public.save_tour_with_planning('Long', 1, 'walking', NULL, '%1'::jsonb)").arg(sqlText(stops)));
    EXPECT_GE(tourRead, 0);
    EXPECT_LT(tourRead, kArchive) << "the save read the archive";

    Json rows = Json::array({ Json { { "name", places[0].at("name") }, { "latitude", places[0].at("latitude") },
                                  { "longitude", places[0].at("longitude") } },
        Json { { "name", "Brand new" }, { "latitude", 45.5 }, { "longitude", 9.25 } } });
    const qint64 importRead
        = placesReadBy(user, QStringLiteral("public.import_places('%1'::jsonb)").arg(sqlText(rows)));
    EXPECT_GE(importRead, 0);
    EXPECT_LT(importRead, kArchive) << "the import read the archive";

    // Through the gateway: the stops keep their links, the malformed key links nothing, and the
    // import still skips what the archive holds.
    ASSERT_EQ(user.rpc("save_tour_with_planning",
                      Json { { "p_name", "Long" }, { "p_days", 1 }, { "p_mode", "walking" }, { "p_icon", nullptr },
                          { "p_stops", stops } })
                  .status,
        204);
    const Json saved = user.http().get(QStringLiteral("/rest/v1/tour_stops?select=place_id,position&order=position")).json();
    ASSERT_EQ(saved.size(), stops.size());
    EXPECT_EQ(saved[0].at("place_id"), places[0].at("id"));
    EXPECT_TRUE(saved[20].at("place_id").is_null());
    const HttpReply imported = user.rpc("import_places", Json { { "p_rows", rows } });
    ASSERT_EQ(imported.status, 200) << imported.body.toStdString();
    EXPECT_EQ(imported.json(), Json({ { "added", 1 }, { "skipped", 1 } }));
}
