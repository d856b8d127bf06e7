// Load on the stand-in: an authenticated read of 1,000 rows and a one-row insert, from 1, 8 and 64
// clients at once, each over its own kept-alive HTTPS connection; and the same statements run
// straight on the database, one statement per operation under the caller's role and claims, from
// as many connections. Prints requests per second and the ratios against the budget: at 8 and at
// 64 clients, reads at least 0.7 and inserts at least 0.5 of direct access.
#include "backend/gateway/postgres.h"
#include "http_client.h"
#include "raw_https.h"
#include "test_backend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUuid>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

using namespace orvanta;
using namespace orvanta::testing;

namespace {

constexpr int kRows = 1000;
constexpr qint64 kRunMs = 2000;

struct Account {
    QString id;
    QString accessToken;
};

Account newAccount(const TestBackend& server)
{
    HttpClient http(server.baseUrl(), server.publishableKey(), server.sslConfiguration());
    const QString email = QStringLiteral("load-%1@example.org").arg(QUuid::createUuid().toString(QUuid::Id128));
    http.postJson(QStringLiteral("/auth/v1/signup"),
        Json { { "email", email.toStdString() }, { "password", "correct horse" } });
    const Json session = http.postJson(QStringLiteral("/auth/v1/verify"),
                                 Json { { "type", "signup" }, { "email", email.toStdString() },
                                     { "token", server.mailedCode(email).toStdString() } })
                             .json();
    return { toQString(session.at("user").at("id")), toQString(session.at("access_token")) };
}

// Runs `clients` loops of `operation` side by side for a while; the completed operations per second.
double run(int clients, const std::function<std::function<bool()>()>& makeClient)
{
    std::atomic<bool> stop { false };
    std::atomic<qint64> done { 0 };
    std::atomic<qint64> failed { 0 };
    std::atomic<int> ready { 0 };
    std::atomic<bool> go { false };
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&] {
            // Each client connects on its own thread: sockets belong to the thread that made them.
            const std::function<bool()> loop = makeClient();
            ++ready;
            while (!go.load())
                std::this_thread::yield();
            while (!stop.load(std::memory_order_relaxed))
                (loop() ? done : failed).fetch_add(1, std::memory_order_relaxed);
        });
    while (ready.load() < clients)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    QElapsedTimer timer;
    timer.start();
    go = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(kRunMs));
    stop = true;
    const double seconds = timer.elapsed() / 1000.0;
    for (auto& t : threads)
        t.join();
    if (failed > 0)
        std::fprintf(stderr, "  (%lld operations failed)\n", static_cast<long long>(failed.load()));
    return done / seconds;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString error;
    auto server = TestBackend::start(&error);
    if (!server) {
        std::fprintf(stderr, "the stand-in did not start: %s\n", qPrintable(error));
        return 1;
    }
    const Account reader = newAccount(*server);
    const Account writer = newAccount(*server);
    {
        HttpClient http(server->baseUrl(), server->publishableKey(), server->sslConfiguration());
        http.accessToken = reader.accessToken;
        Json rows = Json::array();
        for (int i = 0; i < kRows; ++i)
            rows.push_back({ { "name", "Place " + std::to_string(i) }, { "latitude", 41.0 + i / 1000.0 },
                { "longitude", 12.0 + i / 1000.0 }, { "notes", std::string(80, 'n') } });
        if (http.postJson(QStringLiteral("/rest/v1/places"), rows).status != 201) {
            std::fprintf(stderr, "the fixture could not be stored\n");
            return 1;
        }
    }

    const QByteArray key = server->publishableKey().toUtf8();
    auto gateway = [&](const Account& who, QByteArray request) {
        return [&server, request = std::move(request), token = who.accessToken.toUtf8(), key]() -> std::function<bool()> {
            auto connection = std::make_shared<RawHttps>(server->baseUrl(), server->sslConfiguration());
            if (!connection->connectEncrypted())
                return [] { return false; };
            const QByteArray bytes = request;
            return [connection, bytes] {
                if (!connection->write(bytes))
                    return false;
                const int status = connection->readReply(30000).status;
                return status >= 200 && status < 300;
            };
        };
    };
    auto httpRequest = [&](const Account& who, const QByteArray& method, const QByteArray& path,
                           const QByteArray& body) {
        QByteArray out = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + key
            + "\r\nAuthorization: Bearer " + who.accessToken.toUtf8() + "\r\n";
        if (!body.isEmpty())
            out += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
        return out + "\r\n" + body;
    };
    const QByteArray insertBody = R"({"name":"Pantheon","latitude":41.8986,"longitude":12.4769})";

    // The statements the gateway runs for the same requests, straight on the database.
    auto direct = [&](const Account& who, QString sql, backend::SqlParams params) {
        return [&server, who, sql, params]() -> std::function<bool()> {
            auto db = std::make_shared<backend::PgConnection>();
            db->open(server->conninfo());
            const QByteArray claims = QByteArray::fromStdString(
                Json { { "sub", who.id.toStdString() }, { "role", "authenticated" } }.dump());
            // The caller's role and claims hold for the whole connection, as a pgbench client's
            // would: each operation is then one statement in one round trip, like the gateway's.
            db->exec(QStringLiteral("SELECT set_config('request.jwt.claims', $1, false), "
                                    "set_config('request.jwt.claim.sub', $2, false), "
                                    "set_config('request.jwt.claim.role', 'authenticated', false), "
                                    "set_config('role', 'authenticated', false)"),
                { claims, who.id.toUtf8() });
            return [db, sql, params] {
                try {
                    db->exec(sql, params);
                    return true;
                } catch (const std::exception&) {
                    return false;
                }
            };
        };
    };
    const QString readSql = QStringLiteral(
        "SELECT coalesce(json_agg(\"_r\"), '[]'::json)::text, count(*), NULL FROM (SELECT \"t0\".* FROM "
        "\"public\".\"places\" AS \"t0\") AS \"_r\"");
    const QString insertSql = QStringLiteral(
        "INSERT INTO \"public\".\"places\" (\"name\", \"latitude\", \"longitude\") SELECT r.name, r.latitude, "
        "r.longitude FROM jsonb_populate_record(NULL::\"public\".\"places\", $1::jsonb) AS r");

    struct Row {
        const char* work;
        int clients;
        double gateway;
        double direct;
    };
    std::vector<Row> rows;
    for (const int clients : { 1, 8, 64 })
        rows.push_back({ "read 1,000 rows", clients,
            run(clients, gateway(reader, httpRequest(reader, "GET", "/rest/v1/places?select=*", {}))),
            run(clients, direct(reader, readSql, {})) });
    for (const int clients : { 1, 8, 64 })
        rows.push_back({ "insert one row", clients,
            run(clients, gateway(writer, httpRequest(writer, "POST", "/rest/v1/places", insertBody))),
            run(clients, direct(writer, insertSql, { insertBody })) });

    std::printf("%-16s %8s %14s %14s %8s\n", "work", "clients", "gateway req/s", "direct req/s", "ratio");
    for (const Row& r : rows)
        std::printf("%-16s %8d %14.1f %14.1f %8.2f\n", r.work, r.clients, r.gateway, r.direct,
            r.direct > 0 ? r.gateway / r.direct : 0.0);
    auto budget = [&](const char* work, double least) {
        for (const Row& r : rows)
            if ((r.clients == 8 || r.clients == 64) && std::string(r.work) == work) {
                const double ratio = r.direct > 0 ? r.gateway / r.direct : 0.0;
                std::printf("budget: %s at %d clients %.2f of direct (at least %.2f): %s\n", work, r.clients,
                    ratio, least, ratio >= least ? "met" : "MISSED");
            }
    };
    budget("read 1,000 rows", 0.7);
    budget("insert one row", 0.5);
    return 0;
}
