// Load on the stand-in: an authenticated read of 1,000 rows and a one-row insert, from 1, 8 and 64
// clients at once, each over its own kept-alive HTTPS connection; and the very statements the
// gateway sends for those requests (made by the gateway's own RestService, with the same
// parameters, reading the same rows) run straight on the database as pgbench runs them
// (-M prepared): one named prepared statement per operation under the caller's role and claims,
// from as many connections, over TLS where the server can be given a certificate. Prints requests
// per second and the ratios against the budget: at 8 and at 64 clients, reads at least 0.7 and
// inserts at least 0.5 of direct access. See README.md beside this file.
//
// Beside them, the floor of the gateway: a signed-in request that reaches a worker and does no
// database work (the auth settings), through the same transport, so that what the database work
// of an insert costs can be told apart from what any request costs.
//
// Each figure is the median of three rounds of two seconds, the gateway's and the direct rounds
// taken in turn, and the ratio's range over the rounds is printed beside it.
//
// With ORVANTA_BENCH_BASELINE naming another build of orvanta-backend, that build's gateway is
// measured too, in the same rounds against the same direct figures, and its ratios printed beside.
#include "backend/gateway/http.h"
#include "backend/gateway/postgres.h"
#include "backend/gateway/rest_service.h"
#include "backend/gateway/schema_cache.h"
#include "http_client.h"
#include "raw_https.h"
#include "test_backend.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <latch>
#include <libpq-fe.h>
#include <memory>
#include <optional>
#include <pwd.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace orvanta;
using namespace orvanta::testing;

namespace {

constexpr int kRows = 1000;
constexpr qint64 kRunMs = 2000;
constexpr int kRounds = 3;

struct Account {
    QString id;
    QString accessToken;
};

Account newAccount(const TestBackend& server)
{
    HttpClient http(server.baseUrl(), server.publishableKey(), server.sslConfiguration());
    const QString email
        = QStringLiteral("load-%1@example.org").arg(QUuid::createUuid().toString(QUuid::Id128));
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
    std::latch ready(clients);
    std::atomic<bool> go { false };
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&] {
            // Each client connects on its own thread: sockets belong to the thread that made them.
            const std::function<bool()> loop = makeClient();
            ready.count_down();
            // Clients that are ready sleep rather than spin: on two cores, 64 spinning threads
            // starve the database sessions the others are still opening.
            go.wait(false);
            while (!stop.load(std::memory_order_relaxed))
                (loop() ? done : failed).fetch_add(1, std::memory_order_relaxed);
        });
    ready.wait();
    QElapsedTimer timer;
    timer.start();
    go = true;
    go.notify_all();
    std::this_thread::sleep_for(std::chrono::milliseconds(kRunMs));
    stop = true;
    const double seconds = timer.elapsed() / 1000.0;
    for (auto& t : threads)
        t.join();
    if (failed > 0)
        std::fprintf(stderr, "  (%lld operations failed)\n", static_cast<long long>(failed.load()));
    return done / seconds;
}

constexpr int kClients[3] = { 1, 8, 64 };
const QByteArray kInsertBody = R"({"name":"Pantheon","latitude":41.8986,"longitude":12.4769})";

struct Fixture {
    std::unique_ptr<TestBackend> server;
    Account reader;
    Account writer;
};

std::optional<Fixture> startServer(const QString& program)
{
    QString error;
    Fixture out;
    TestBackend::Options options;
    options.program = program;
    out.server = TestBackend::start(options, &error);
    if (!out.server) {
        std::fprintf(stderr, "the stand-in did not start: %s\n", qPrintable(error));
        return std::nullopt;
    }
    out.reader = newAccount(*out.server);
    out.writer = newAccount(*out.server);
    HttpClient http(out.server->baseUrl(), out.server->publishableKey(), out.server->sslConfiguration());
    http.accessToken = out.reader.accessToken;
    Json rows = Json::array();
    for (int i = 0; i < kRows; ++i)
        rows.push_back({ { "name", "Place " + std::to_string(i) }, { "latitude", 41.0 + i / 1000.0 },
            { "longitude", 12.0 + i / 1000.0 }, { "notes", std::string(80, 'n') } });
    if (http.postJson(QStringLiteral("/rest/v1/places"), rows).status != 201) {
        std::fprintf(stderr, "the fixture could not be stored\n");
        return std::nullopt;
    }
    return out;
}

enum Work { kRead, kInsert, kFloor };

// Makes the clients of one kind of request against one server's gateway.
std::function<std::function<bool()>()> gatewayClients(const Fixture& fixture, Work work)
{
    const TestBackend& server = *fixture.server;
    const Account& who = work == kRead ? fixture.reader : fixture.writer;
    QByteArray request = work == kRead ? "GET /rest/v1/places?select=*"
        : work == kInsert              ? "POST /rest/v1/places"
                                       : "GET /auth/v1/settings";
    request += " HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + server.publishableKey().toUtf8()
        + "\r\nAuthorization: Bearer " + who.accessToken.toUtf8() + "\r\n";
    if (work == kInsert)
        request += "Content-Type: application/json\r\nContent-Length: "
            + QByteArray::number(kInsertBody.size()) + "\r\n\r\n" + kInsertBody;
    else
        request += "\r\n";
    return [&server, request]() -> std::function<bool()> {
        auto connection = std::make_shared<RawHttps>(server.baseUrl(), server.sslConfiguration());
        if (!connection->connectEncrypted())
            return [] { return false; };
        return [connection, request] {
            if (!connection->write(request))
                return false;
            const int status = connection->readReply(30000).status;
            return status >= 200 && status < 300;
        };
    };
}

// The statement the gateway sends for a request, and its parameters, as its own code makes them.
struct Statement {
    QByteArray sql;
    backend::SqlParams params;
};

QString tlsFolder()
{
    return QDir::tempPath() + QStringLiteral("/orvanta-bench-tls-") + QString::number(::getpid());
}

std::optional<Statement> gatewayStatement(
    const TestBackend& server, const QByteArray& method, const QByteArray& query, const QByteArray& body)
{
    try {
        backend::ConnectionPool pool(server.conninfo());
        backend::SchemaCache schema;
        schema.load(pool.local());
        backend::RestService rest(pool, schema);
        backend::HttpRequest request;
        request.method = method;
        request.path = QStringLiteral("/rest/v1/places");
        request.query = backend::parseQueryString(query);
        request.body = body;
        if (!body.isEmpty())
            request.headers.push_back({ "content-type", "application/json" });
        std::optional<backend::RestService::OneStatement> one
            = rest.oneStatement(request, QStringLiteral("places"));
        if (!one)
            return std::nullopt;
        return Statement { one->sql.toUtf8(), std::move(one->params) };
    } catch (const std::exception& error) {
        std::fprintf(stderr, "the gateway's statement could not be made: %s\n", error.what());
        return std::nullopt;
    }
}

// The server's TLS where it can be had: the stand-in's development certificate, handed to the test
// server of the environment (which has none of its own). The direct side then pays for TLS as the
// gateway's clients do. Empty when the server cannot take it (an own cluster listens on a socket
// file only).
QString directTls(const TestBackend& server)
{
    if (!qEnvironmentVariableIsSet("PGHOST") && !qEnvironmentVariableIsSet("PGPORT"))
        return {};
    const QString from = server.dataDir() + QStringLiteral("/tls/");
    const QString dir = tlsFolder();
    QDir().mkpath(dir);
    for (const char* name : { "server.crt", "server.key" }) {
        const QString target = dir + QLatin1Char('/') + QLatin1String(name);
        QFile::remove(target);
        if (!QFile::copy(from + QLatin1String(name), target))
            return {};
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // Under root the server runs as postgres, which must own its key.
        if (::geteuid() == 0)
            if (const passwd* user = ::getpwnam("postgres"))
                if (::chown(QFile::encodeName(target).constData(), user->pw_uid, user->pw_gid) != 0)
                    return {};
    }
    QString error;
    // One statement each: ALTER SYSTEM runs outside a transaction only.
    const bool configured
        = server.runSql(QStringLiteral("ALTER SYSTEM SET ssl_cert_file = '%1/server.crt'").arg(dir), &error)
        && server.runSql(QStringLiteral("ALTER SYSTEM SET ssl_key_file = '%1/server.key'").arg(dir), &error)
        && server.runSql(QStringLiteral("ALTER SYSTEM SET ssl = on"), &error)
        && server.runSql(QStringLiteral("SELECT pg_reload_conf()"), &error);
    if (!configured) {
        std::fprintf(stderr, "the database server takes no TLS here: %s\n", qPrintable(error));
        return {};
    }
    return QStringLiteral(" sslmode=require");
}

// The gateway's statements for the same requests, straight on the database: the caller's role and
// claims hold for the whole connection, and each operation is one named prepared statement in one
// round trip, as pgbench -M prepared runs its script.
std::function<std::function<bool()>()> direct(
    const TestBackend& server, const QString& tls, const Account& who, const Statement& statement)
{
    return [conninfo = (server.conninfo() + tls).toStdString(), who, statement]() -> std::function<bool()> {
        std::shared_ptr<PGconn> db(PQconnectdb(conninfo.c_str()), &PQfinish);
        if (PQstatus(db.get()) != CONNECTION_OK)
            return [] { return false; };
        const std::string claims
            = Json { { "sub", who.id.toStdString() }, { "role", "authenticated" } }.dump();
        const std::string sub = who.id.toStdString();
        const char* values[2] = { claims.c_str(), sub.c_str() };
        PGresult* set = PQexecParams(db.get(),
            "SELECT set_config('request.jwt.claims', $1, false), set_config('request.jwt.claim.sub', $2, "
            "false), "
            "set_config('request.jwt.claim.role', 'authenticated', false), set_config('role', "
            "'authenticated', false)",
            2, nullptr, values, nullptr, nullptr, 0);
        const bool ok = PQresultStatus(set) == PGRES_TUPLES_OK;
        PQclear(set);
        const int count = int(statement.params.size());
        PGresult* prepared = PQprepare(db.get(), "operation", statement.sql.constData(), count, nullptr);
        const bool ready = ok && PQresultStatus(prepared) == PGRES_COMMAND_OK;
        PQclear(prepared);
        if (!ready)
            return [] { return false; };
        auto arguments = std::make_shared<std::vector<const char*>>();
        auto lengths = std::make_shared<std::vector<int>>();
        for (const backend::SqlParam& param : statement.params) {
            arguments->push_back(param ? param->constData() : nullptr);
            lengths->push_back(param ? int(param->size()) : 0);
        }
        return [db, statement, arguments, lengths, count] {
            PGresult* result = PQexecPrepared(
                db.get(), "operation", count, arguments->data(), lengths->data(), nullptr, 0);
            const ExecStatusType status = PQresultStatus(result);
            PQclear(result);
            return status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
        };
    };
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString baselineProgram = qEnvironmentVariable("ORVANTA_BENCH_BASELINE");
    std::optional<Fixture> before;
    if (!baselineProgram.isEmpty()) {
        before = startServer(baselineProgram);
        if (!before)
            return 1;
    }
    std::optional<Fixture> fixture = startServer({});
    if (!fixture)
        return 1;

    const std::optional<Statement> readStatement = gatewayStatement(*fixture->server, "GET", "select=*", {});
    const std::optional<Statement> insertStatement
        = gatewayStatement(*fixture->server, "POST", {}, kInsertBody);
    if (!readStatement || !insertStatement) {
        std::fprintf(stderr, "the gateway answers these requests with more than one statement\n");
        return 1;
    }
    const QString tls = directTls(*fixture->server);
    std::printf("direct side: the gateway's statements (%s), %s\n",
        readStatement->sql.contains("OVER ()") ? "the read row by row" : "the read whole",
        tls.isEmpty() ? "without TLS (the gateway's clients use it)" : "over TLS, as the gateway's clients");
    // Each figure is the median of a few short rounds, the gateway's and the direct ones taken in
    // turn: the machine's load and the table's growth then weigh on both sides alike, instead of
    // on whichever happened to run later.
    struct Figure {
        std::vector<double> mine, before, direct;
    };
    Figure figures[3][3];
    const auto median = [](std::vector<double> values) {
        if (values.empty())
            return 0.0;
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    for (const Work work : { kRead, kInsert, kFloor }) {
        for (int i = 0; i < 3; ++i) {
            Figure& figure = figures[work][i];
            for (int round = 0; round < kRounds; ++round) {
                figure.mine.push_back(run(kClients[i], gatewayClients(*fixture, work)));
                if (before)
                    figure.before.push_back(run(kClients[i], gatewayClients(*before, work)));
                // The floor is held against the direct inserts: the most any gateway insert could reach.
                figure.direct.push_back(run(kClients[i],
                    work == kRead ? direct(*fixture->server, tls, fixture->reader, *readStatement)
                                  : direct(*fixture->server, tls, fixture->writer, *insertStatement)));
            }
        }
    }

    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("%-16s %8s %14s %14s %8s %12s", "work", "clients", "gateway req/s", "direct req/s", "ratio",
        "ratio range");
    if (before)
        std::printf(" %14s %8s", "before req/s", "before");
    std::printf("\n");
    const char* names[3] = { "read 1,000 rows", "insert one row", "no database work" };
    double ratios[3][3] = {};
    for (const Work work : { kRead, kInsert, kFloor }) {
        for (int i = 0; i < 3; ++i) {
            const Figure& figure = figures[work][i];
            const double mine = median(figure.mine);
            const double theirs = median(figure.direct);
            ratios[work][i] = ratio(mine, theirs);
            // Round by round, as each gateway round was taken beside its direct one.
            double least = 1e9;
            double most = 0;
            for (size_t r = 0; r < figure.mine.size(); ++r) {
                least = std::min(least, ratio(figure.mine[r], figure.direct[r]));
                most = std::max(most, ratio(figure.mine[r], figure.direct[r]));
            }
            std::printf("%-16s %8d %14.1f %14.1f %8.2f %5.2f-%-6.2f", names[work], kClients[i], mine, theirs,
                ratios[work][i], least, most);
            if (before)
                std::printf(" %14.1f %8.2f", median(figure.before), ratio(median(figure.before), theirs));
            std::printf("\n");
        }
    }
    const auto budget = [&](Work work, double least) {
        for (int i = 1; i < 3; ++i)
            std::printf("budget: %s at %d clients %.2f of direct (at least %.2f): %s\n", names[work],
                kClients[i], ratios[work][i], least, ratios[work][i] >= least ? "met" : "MISSED");
    };
    budget(kRead, 0.7);
    budget(kInsert, 0.5);
    QDir(tlsFolder()).removeRecursively();
    return 0;
}
