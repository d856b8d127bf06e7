#include "backend/gateway/server.h"

#include "backend/gateway/async_database.h"
#include "backend/gateway/auth_service.h"
#include "backend/gateway/caller_scope.h"
#include "backend/gateway/cluster.h"
#include "backend/gateway/database_watch.h"
#include "backend/gateway/fair_workers.h"
#include "backend/gateway/functions_service.h"
#include "backend/gateway/gazetteer.h"
#include "backend/gateway/gazetteer_table.h"
#include "backend/gateway/http_gateway.h"
#include "backend/gateway/jwt.h"
#include "backend/gateway/migrations.h"
#include "backend/gateway/photo_services.h"
#include "backend/gateway/postgres.h"
#include "backend/gateway/realtime_service.h"
#include "backend/gateway/rest_service.h"
#include "backend/gateway/schema_cache.h"
#include "backend/gateway/storage_service.h"
#include "backend/gateway/tls.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTimer>
#include <mutex>
#include <unistd.h>

namespace orvanta::backend {

namespace {

HttpResponse tooLarge(const QString& path)
{
    if (path.startsWith(QLatin1String("/storage/v1/")))
        return HttpResponse::json(413,
            Json { { "statusCode", "413" }, { "error", "Payload too large" },
                { "message", "The object exceeded the maximum allowed size" } });
    if (path.startsWith(QLatin1String("/rest/v1/")))
        return RestService::errorResponse(
            413, QStringLiteral("PGRST413"), QStringLiteral("Payload too large"));
    return HttpResponse::json(413, Json { { "code", 413 }, { "msg", "Payload too large" } });
}

} // namespace

// What answers built whole hold for each caller, until their last byte is out or their
// connection has gone.
class AnswerRoom {
public:
    explicit AnswerRoom(qint64 perCaller)
        : m_perCaller(perCaller)
    { }

    bool take(const QString& caller, qint64 bytes)
    {
        std::lock_guard lock(m_mutex);
        qint64& held = m_held[caller];
        if (held > 0 && held + bytes > m_perCaller)
            return false;
        held += bytes;
        return true;
    }

    void give(const QString& caller, qint64 bytes)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_held.find(caller);
        if (it != m_held.end() && (it.value() -= bytes) <= 0)
            m_held.erase(it);
    }

private:
    const qint64 m_perCaller;
    std::mutex m_mutex;
    QHash<QString, qint64> m_held;
};

namespace {

// An answer built whole, written a piece at a time by its deadline; the bytes go back to the
// caller's share with it.
class HeldAnswer final : public BodyStream {
public:
    HeldAnswer(QByteArray body, std::shared_ptr<AnswerRoom> room, QString caller,
        std::chrono::steady_clock::time_point deadline)
        : m_body(std::move(body))
        , m_room(std::move(room))
        , m_caller(std::move(caller))
        , m_deadline(deadline)
    { }
    ~HeldAnswer() override { m_room->give(m_caller, m_body.size()); }

    qint64 size() const override { return m_body.size(); }
    QByteArray read(qint64 maxBytes) override
    {
        QByteArray piece = m_body.mid(m_offset, maxBytes);
        m_offset += piece.size();
        return piece;
    }
    std::chrono::steady_clock::time_point deadline() const override { return m_deadline; }

private:
    const QByteArray m_body;
    qint64 m_offset = 0;
    std::shared_ptr<AnswerRoom> m_room;
    const QString m_caller;
    const std::chrono::steady_clock::time_point m_deadline;
};

} // namespace

Backend::Backend(BackendOptions options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{ }

Backend::~Backend()
{
    // Requests still running finish, and answer through the transport, before the services and
    // connections they use go away; each worker's connection closes with its thread.
    if (m_gateway)
        m_gateway->close();
    if (m_workers)
        m_workers->waitForDone();
    // The database's non-blocking connections wait on the transport's threads: they go once those
    // have stopped, and before what they ran on.
    if (m_gateway)
        m_gateway->stop();
    m_async.reset();
    m_gateway.reset();
    m_workers.reset();
    m_realtime.reset();
    m_notifier.reset();
    m_listener.reset();
    m_pool.reset();
    // Nothing restarts the cluster once it is being stopped.
    setConnectionTroubleHandler({});
    m_watch.reset();
    if (m_cluster)
        m_cluster->stop();
}

QString Backend::baseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(m_port);
}

QString Backend::serviceKeyFile() const
{
    return serviceKeyPath(m_options.dataDir);
}

void Backend::start()
{
    if (!QDir().mkpath(m_options.dataDir))
        throw std::runtime_error(("Cannot create " + m_options.dataDir).toStdString());
    // Owner only; under root the postgres user may pass through to its cluster folder, but
    // may not list the folder, and everything else in it stays owner-only.
    QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    if (::geteuid() == 0)
        mode |= QFileDevice::ExeGroup | QFileDevice::ExeOther;
    QFile::setPermissions(m_options.dataDir, mode);

    const DevelopmentCertificates tls = ensureDevelopmentCertificates(m_options.dataDir);
    m_authorityCertificate = tls.authorityCertificate;
    m_jwt = std::make_unique<JwtSigner>(ensureSigningSecret(m_options.dataDir));
    m_options.serviceKey = QString::fromLatin1(ensureServiceKey(m_options.dataDir));

    QString conninfo = m_options.postgres;
    if (conninfo.isEmpty()) {
        m_cluster = std::make_unique<LocalCluster>(m_options.dataDir);
        conninfo = m_cluster->start();
    }
    m_answerRoom = std::make_shared<AnswerRoom>(m_options.answerBytesPerCaller);
    m_watch = std::make_unique<DatabaseWatch>(conninfo, m_cluster.get());
    setConnectionTroubleHandler([watch = m_watch.get()] { watch->troubleSeen(); });
    m_pool = std::make_unique<ConnectionPool>(conninfo);
    PgConnection& db = m_pool->local();
    const QStringList applied = applyMigrations(db);
    for (const QString& name : applied)
        qInfo("migration applied: %s", qPrintable(name));
    writeGazetteerCities(db, Gazetteer::geonames());
    m_schema = std::make_unique<SchemaCache>();
    m_schema->load(db);
    db.exec(QStringLiteral("DELETE FROM realtime.changes"));

    m_conninfo = conninfo;
    listen();

    m_rest = std::make_unique<RestService>(*m_pool, *m_schema);
    m_rest->setUsageLimits(m_options.usage);
    m_auth = std::make_unique<AuthService>(*m_pool, *m_jwt, m_options);
    m_storage
        = std::make_unique<StorageService>(*m_pool, *m_jwt, m_options.dataDir + QStringLiteral("/storage"));
    m_storage->setUsageLimits(m_options.usage);
    m_realtime = std::make_unique<RealtimeService>(*m_pool, *m_schema, *m_auth, m_options);
    const auto sessionsEnded = [this](const QStringList& sessions) {
        // Sign-outs happen on the workers; the realtime side lives on this thread.
        QMetaObject::invokeMethod(this, [this, sessions] {
            if (m_realtime)
                m_realtime->endSessions(sessions);
        });
    };
    m_auth->setSessionsEnded(sessionsEnded);

    CallerTransaction::setStatementTimeout(m_options.statementTimeoutMs);
    m_workers = std::make_unique<QThreadPool>();
    m_workers->setMaxThreadCount(m_options.workers);
    m_workers->setExpiryTimeout(-1); // a worker keeps its database connection for good
    // A quarter of the workers stays out of any one caller's reach, free for everyone else.
    m_fair = std::make_unique<FairWorkers>(
        *m_workers, m_options.workers, std::max(1, m_options.workers - std::max(1, m_options.workers / 4)));

    m_functions = std::make_unique<FunctionRegistry>();
    registerFunctions(*m_functions);
    registerDesktopMaps(*m_functions, m_options.mapOrigin);
    FunctionServices services;
    services.pool = m_pool.get();
    services.storage = m_storage.get();
    services.options = &m_options;
    services.background = [workers = m_workers.get()](std::function<void()> work) {
        workers->start([work = std::move(work)] {
            try {
                work();
            } catch (const std::exception& error) {
                qWarning("function background work failed: %s", error.what());
            }
        });
    };
    services.sessionsEnded = sessionsEnded;
    m_functions->setServices(std::move(services));

    ConnectionLimits limits;
    limits.maxBodyBytes = m_options.maxBodyBytes;
    limits.handshakeMs = m_options.handshakeMs;
    limits.requestMs = m_options.requestMs;
    limits.maxConnections = m_options.maxConnections;
    limits.maxBufferedBodyBytes = std::max(m_options.maxBufferedBytes, m_options.maxBodyBytes);
    m_gateway = std::make_unique<HttpGateway>(tls.server, limits);
    // Its connections hold no thread, so there may be more of them than workers: one caller runs as
    // many transactions at once as there are workers at most, and the other half stays for everyone
    // else. More would only crowd the database with one caller's statements.
    m_async = std::make_unique<AsyncDatabase>(
        AsyncDatabase::Contexts { m_gateway->ioContexts(), &HttpGateway::currentIoContext }, conninfo,
        2 * m_options.workers, m_options.workers);
    m_gateway->setTooLarge(&tooLarge);
    // A body is read only for a request that names the project: whoever lacks the key is
    // answered from the head alone.
    m_gateway->setAdmission([this](const HttpRequest& head) -> std::optional<HttpResponse> {
        const QString& path = head.path;
        if (path.startsWith(QLatin1String("/auth/v1/")) && AuthService::isBrowserRoute(path.mid(9)))
            return std::nullopt;
        if (path.startsWith(QLatin1String("/storage/v1/"))
            && StorageService::isSignedDownload(head, path.mid(12)))
            return std::nullopt;
        // The public photo services take no key; their stand-in neither.
        if (path.startsWith(QLatin1String("/photo-services/")))
            return std::nullopt;
        // Pages that links lead to are opened in a browser, which sends no key; they read no body.
        if (path.startsWith(QLatin1String("/functions/v1/")) && m_functions->isOpen(path.mid(14))
            && (head.method == "GET" || head.method == "HEAD"))
            return std::nullopt;
        return checkApiKey(head);
    });
    m_gateway->setWebSocketHandler(QStringLiteral("/realtime/v1/websocket"),
        [this](std::unique_ptr<RealtimeSocket> socket) { m_realtime->addConnection(std::move(socket)); });
    m_gateway->setHandler([this](HttpRequest request, HttpGateway::Reply reply) {
        serve(std::move(request), std::move(reply));
    });
    if (!m_gateway->listen(QHostAddress::LocalHost, m_options.port))
        throw std::runtime_error(
            QStringLiteral("Cannot listen on 127.0.0.1:%1").arg(m_options.port).toStdString());
    m_port = m_gateway->serverPort();
    if (m_port == 0)
        throw std::runtime_error(
            QStringLiteral("Cannot listen on 127.0.0.1:%1").arg(m_options.port).toStdString());
    m_auth->setIssuer(baseUrl());
    m_watch->start();
}

void Backend::listen()
{
    m_notifier.reset();
    m_listener = std::make_unique<PgConnection>();
    m_listener->open(m_conninfo);
    m_listener->exec(QStringLiteral("LISTEN orvanta_realtime"));
    m_listener->exec(QStringLiteral("LISTEN pgrst"));
    m_notifier = std::make_unique<QSocketNotifier>(m_listener->socket(), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &Backend::onNotifications);
}

void Backend::relisten()
{
    try {
        listen();
    } catch (const std::exception& error) {
        QTimer::singleShot(5000, this, &Backend::relisten);
        return;
    }
    qInfo("realtime: the notification connection to the database is back");
    try {
        // What was committed while nobody listened.
        m_schema->load(m_pool->local());
        SqlResult waiting
            = m_pool->local().exec(QStringLiteral("SELECT id FROM realtime.changes ORDER BY id"));
        QList<qint64> ids;
        for (int i = 0; i < waiting.rows(); ++i)
            ids.append(waiting.bytes(i, 0).toLongLong());
        m_realtime->deliverChanges(ids);
    } catch (const std::exception& error) {
        qWarning("realtime: catching up failed: %s", error.what());
    }
}

void Backend::onNotifications()
{
    if (m_listener->isBroken()) {
        // The database went away: stop watching the dead socket and try again in a while.
        m_notifier->setEnabled(false);
        qWarning("realtime: the notification connection to the database is lost");
        QTimer::singleShot(5000, this, &Backend::relisten);
        return;
    }
    const std::vector<PgConnection::Notification> notifications = m_listener->takeNotifications();
    if (m_listener->isBroken()) {
        m_notifier->setEnabled(false);
        qWarning("realtime: the notification connection to the database is lost");
        QTimer::singleShot(5000, this, &Backend::relisten);
    }
    // Changes that arrived together are delivered together; a schema reload between them comes
    // in its place, so each change is read with the schema it was written under.
    QList<qint64> changes;
    const auto deliver = [&] {
        try {
            m_realtime->deliverChanges(std::exchange(changes, {}));
        } catch (const std::exception& error) {
            qWarning("notification orvanta_realtime failed: %s", error.what());
        }
    };
    for (const PgConnection::Notification& n : notifications) {
        if (n.channel == QLatin1String("orvanta_realtime")) {
            changes.append(n.payload.toLongLong());
        } else if (n.channel == QLatin1String("pgrst") && n.payload == QLatin1String("reload schema")) {
            deliver();
            try {
                m_schema->load(m_pool->local());
            } catch (const std::exception& error) {
                qWarning("notification %s failed: %s", qPrintable(n.channel), error.what());
            }
        }
    }
    deliver();
}

std::optional<HttpResponse> Backend::checkApiKey(const HttpRequest& request) const
{
    QString key = QString::fromUtf8(request.header("apikey"));
    if (key.isEmpty())
        key = request.queryValue(QStringLiteral("apikey"));
    if (key.isEmpty())
        return HttpResponse::json(401,
            Json { { "message", "No API key found in request" },
                { "hint", "No `apikey` request header or url param was found." } });
    // The service key stands for the project too; it grants no role by itself.
    if (!sameSecret(key, m_options.publishableKey) && !sameSecret(key, m_options.serviceKey))
        return HttpResponse::json(401,
            Json { { "message", "Invalid API key" },
                { "hint", "Double check the publishable key of the project." } });
    return std::nullopt;
}

// Whose turn a request takes among the workers: the signed-in user its token names, or everyone
// without one together. Only a token that verifies counts, so made-up ones share the anonymous line.
QString Backend::callerOf(const HttpRequest& request) const
{
    const QByteArray header = request.header("authorization").trimmed();
    if (header.size() > 7 && header.left(7).compare("bearer ", Qt::CaseInsensitive) == 0) {
        const JwtSigner::Verified verified
            = m_jwt->verify(QString::fromLatin1(header.mid(7).trimmed()), QDateTime::currentSecsSinceEpoch());
        if (verified.ok && verified.claims.contains("sub") && verified.claims.at("sub").is_string())
            return QStringLiteral("user:") + toQString(verified.claims.at("sub"));
    }
    return QStringLiteral("anonymous");
}

namespace {

constexpr int kMaxBodyWithoutWorker = 64 * 1024;
// A read answered row by row up to this size is gathered and sent whole, as any other answer;
// larger ones go out as their client takes them.
constexpr qint64 kWholeAnswerBytes = 1024 * 1024;

// The table a REST table request names; empty for any other path, procedures included.
QString restTable(const QString& path)
{
    if (!path.startsWith(QLatin1String("/rest/v1/")) || path.startsWith(QLatin1String("/rest/v1/rpc/")))
        return {};
    return path.mid(9);
}

void logAnswer(const HttpRequest& request, int status, const QElapsedTimer& timer)
{
    // Paths only: queries can hold signed-link tokens and user data.
    qInfo("%s %s %d %lld ms", qPrintable(logSafe(QString::fromLatin1(request.method))),
        qPrintable(logSafe(request.path)), status, static_cast<long long>(timer.elapsed()));
}

// Requests that are answered without the database, and so also while it is away.
bool needsDatabase(const QString& path)
{
    return !path.startsWith(QLatin1String("/photo-services/")) && path != QLatin1String("/auth/v1/settings")
        && path != QLatin1String("/auth/v1/health");
}

bool lostDatabase(const SqlError& error)
{
    return error.code().startsWith(QLatin1String("08")) || error.code() == QLatin1String("57P01")
        || error.code() == QLatin1String("57P02") || error.code() == QLatin1String("57P03");
}

} // namespace

HttpResponse Backend::databaseAway(const QString& path) const
{
    HttpResponse out = path.startsWith(QLatin1String("/rest/v1/"))
        ? RestService::errorResponse(503, QStringLiteral("PGRST000"),
            QStringLiteral("Database connection error. Retrying the connection."))
        : HttpResponse::json(
            503, Json { { "code", 503 }, { "message", "The database is not available; try again shortly" } });
    out.headers.push_back({ "retry-after", QByteArray::number(m_watch->retryAfterSeconds()) });
    return out;
}

HttpResponse Backend::holdLargeAnswer(const QString& caller, HttpResponse response)
{
    const qint64 size = response.body.size();
    if (!m_answerRoom->take(caller, size)) {
        qWarning(
            "gateway: an answer of %lld bytes was dropped: its caller's earlier answers are still unread",
            static_cast<long long>(size));
        HttpResponse busy = HttpResponse::json(503,
            Json {
                { "code", 503 }, { "message", "Earlier answers are still being read; try again shortly" } });
        busy.headers.push_back({ "retry-after", "1" });
        return busy;
    }
    response.stream = std::make_shared<HeldAnswer>(std::exchange(response.body, {}), m_answerRoom, caller,
        std::chrono::steady_clock::now() + std::chrono::milliseconds(m_options.answerDeadlineMs));
    return response;
}

void Backend::finishAnswer(const HttpRequest& request, HttpResponse& response) const
{
    if (response.status != 503)
        return;
    for (const auto& header : std::as_const(response.headers))
        if (header.first.compare("retry-after", Qt::CaseInsensitive) == 0)
            return;
    response.headers.push_back({ "retry-after", QByteArray::number(m_watch->retryAfterSeconds()) });
    Q_UNUSED(request);
}

// Runs on the transport's threads: the request goes straight to a worker, and the worker's answer
// straight back to the transport, with no stop on the server thread either way.
void Backend::serve(HttpRequest request, std::function<void(HttpResponse)> reply)
{
    QElapsedTimer timer;
    timer.start();
    // While the database is away nothing waits on it: the client hears so at once.
    if (m_watch->away() && needsDatabase(request.path)) {
        HttpResponse response = databaseAway(request.path);
        logAnswer(request, response.status, timer);
        reply(std::move(response));
        return;
    }
    const bool tableUnknown = unknownTable(request);
    if (serveWithoutWorker(request, timer, reply))
        return;
    const QString caller = callerOf(request);
    m_fair->submit(caller,
        [this, timer, tableUnknown, caller, request = std::move(request),
            reply = std::move(reply)]() mutable {
            // A table the schema cache did not know yet (created a moment ago, its reload notice not
            // yet handled) is looked up here, where waiting on the database holds up no other request;
            // the request then takes the table path after all, so that a large read still goes out as
            // its client takes it instead of whole. The notice may also have been handled while the
            // request waited for its turn: then the cache knows the table already.
            if (tableUnknown && learntTable(request) && serveWithoutWorker(request, timer, reply))
                return;
            HttpResponse response;
            try {
                response = dispatch(request);
            } catch (const SqlError& error) {
                qWarning("gateway: %s %s failed: %s",
                    qPrintable(logSafe(QString::fromLatin1(request.method))),
                    qPrintable(logSafe(request.path)), error.what());
                response = lostDatabase(error)
                    ? databaseAway(request.path)
                    : HttpResponse::json(500, Json { { "message", "Internal failure" } });
            } catch (const std::exception& error) {
                qWarning("gateway: %s %s failed: %s",
                    qPrintable(logSafe(QString::fromLatin1(request.method))),
                    qPrintable(logSafe(request.path)), error.what());
                response = HttpResponse::json(500, Json { { "message", "Internal failure" } });
            }
            if (!response.stream && response.body.size() > kWholeAnswerBytes)
                response = holdLargeAnswer(caller, std::move(response));
            finishAnswer(request, response);
            logAnswer(request, response.status, timer);
            reply(std::move(response));
        });
}

bool Backend::unknownTable(const HttpRequest& request) const
{
    const QString table = restTable(request.path);
    return !table.isEmpty() && !m_schema->table(table);
}

bool Backend::learntTable(const HttpRequest& request)
{
    const QString table = restTable(request.path);
    if (m_schema->table(table))
        return true;
    try {
        m_schema->refreshIfChanged(m_pool->local());
    } catch (const std::exception&) {
        return false; // the usual path answers, and reports the failure
    }
    return m_schema->table(table) != nullptr;
}

// A table request that one statement answers waits for the database on the transport's threads,
// holding no worker. Everything else, refusals included, takes the worker path, which answers
// them as it always has.
bool Backend::serveWithoutWorker(
    const HttpRequest& request, const QElapsedTimer& timer, const std::function<void(HttpResponse)>& reply)
{
    const QString table = restTable(request.path);
    const qint64 maxBody = std::min<qint64>(kMaxBodyWithoutWorker, m_options.maxBodyBytes);
    if (table.isEmpty() || request.body.size() > maxBody
        || request.header("content-length").toLongLong() > maxBody || checkApiKey(request))
        return false;
    const AuthService::Identified who = m_auth->identify(request, AuthService::SessionCheck::inTransaction);
    if (!who.caller)
        return false;
    std::optional<RestService::OneStatement> statement = m_rest->oneStatement(request, table);
    if (!statement)
        return false;
    const Caller caller = *who.caller;
    const QString line
        = caller.authenticated ? QStringLiteral("user:") + caller.userId : QStringLiteral("anonymous");
    HttpRequest head;
    head.method = request.method;
    head.path = request.path;
    const auto sessionEnded = [] {
        return RestService::errorResponse(401, QStringLiteral("PGRST301"), AuthService::sessionEndedReason());
    };
    // The answer, or the failure that stands in its place, once the statement has given it.
    const auto respond = [this, timer, line, caller, head, reply, sessionEnded](
                             const std::function<HttpResponse()>& answer, std::exception_ptr failure) {
        HttpResponse response;
        bool ended = false;
        try {
            if (failure)
                std::rethrow_exception(failure);
            response = answer();
        } catch (const SessionEnded&) {
            ended = true;
            response = sessionEnded();
        } catch (const SqlError& error) {
            response = RestService::sqlErrorResponse(error, caller);
            finishAnswer(head, response);
        } catch (const std::exception& error) {
            qWarning("gateway: %s %s failed: %s", qPrintable(logSafe(QString::fromLatin1(head.method))),
                qPrintable(logSafe(head.path)), error.what());
            response = HttpResponse::json(500, Json { { "message", "Internal failure" } });
        }
        if (!ended && caller.sessionUnconfirmed && *caller.sessionUnconfirmed) {
            // The transaction failed before it looked the session up: that needs a look of its
            // own, which waits on a worker.
            m_fair->submit(line, [this, timer, caller, head, response, reply, sessionEnded]() mutable {
                if (!m_auth->sessionConfirmed(caller))
                    response = sessionEnded();
                logAnswer(head, response.status, timer);
                reply(std::move(response));
            });
            return;
        }
        logAnswer(head, response.status, timer);
        reply(std::move(response));
    };
    if (!statement->streamed) {
        m_async->submit(line, caller, statement->sql, std::move(statement->params),
            [respond, answer = std::move(statement->answer)](SqlResult result, std::exception_ptr failure) {
                respond([&] { return answer(result); }, failure);
            });
        return true;
    }
    AsyncDatabase::Joined joined { RestService::kRowColumn, RestService::kRowsOpen,
        RestService::kRowSeparator, RestService::kRowsClose };
    m_async->submitStreamed(line, caller, statement->sql, std::move(statement->params), std::move(joined),
        std::chrono::milliseconds(m_options.answerDeadlineMs),
        [respond, head, timer, reply, answerHead = std::move(statement->answerHead)](
            SqlResult first, std::shared_ptr<AsyncDatabase::RowBody> body, std::exception_ptr failure) {
            qint64 size = 0;
            if (failure || !body) {
                // No rows, or all of them at once: the answer is whole already.
                respond(
                    [&] {
                        HttpResponse out = answerHead(first, &size);
                        QByteArray text = RestService::kRowsOpen;
                        for (int row = 0; row < first.rows(); ++row)
                            text += (row > 0 ? RestService::kRowSeparator : QByteArray())
                                + first.bytes(row, RestService::kRowColumn);
                        out.body = text + RestService::kRowsClose;
                        return out;
                    },
                    failure);
                return;
            }
            HttpResponse response = answerHead(first, &size);
            body->setSize(size);
            if (size > kWholeAnswerBytes) {
                logAnswer(head, response.status, timer);
                response.stream = std::move(body);
                reply(std::move(response));
                return;
            }
            AsyncDatabase::RowBody& rows = *body;
            rows.readAsync(size,
                [body = std::move(body), head, timer, reply, size, response = std::move(response)](
                    QByteArray text) mutable {
                    if (text.size() != size) {
                        qWarning("gateway: %s %s failed: its rows ended early",
                            qPrintable(logSafe(QString::fromLatin1(head.method))),
                            qPrintable(logSafe(head.path)));
                        response = HttpResponse::json(500, Json { { "message", "Internal failure" } });
                    } else {
                        response.body = std::move(text);
                    }
                    body.reset();
                    logAnswer(head, response.status, timer);
                    reply(std::move(response));
                });
        });
    return true;
}

HttpResponse Backend::dispatch(const HttpRequest& request)
{
    const QString& path = request.path;
    const qint64 declared = request.header("content-length").toLongLong();
    if (declared > m_options.maxBodyBytes || request.body.size() > m_options.maxBodyBytes)
        return tooLarge(path);

    if (path.startsWith(QLatin1String("/auth/v1/"))) {
        const QString sub = path.mid(9);
        if (!AuthService::isBrowserRoute(sub))
            if (auto refused = checkApiKey(request))
                return *refused;
        return m_auth->handle(request, sub);
    }
    if (path.startsWith(QLatin1String("/storage/v1/"))) {
        const QString sub = path.mid(12);
        if (StorageService::isSignedDownload(request, sub))
            return m_storage->handle(request, sub, Caller {});
        if (auto refused = checkApiKey(request))
            return *refused;
        AuthService::Identified who = m_auth->identify(request);
        if (!who.caller)
            return HttpResponse::json(401,
                Json { { "statusCode", "401" }, { "error", "Unauthorized" },
                    { "message", who.reason.toStdString() } });
        return m_storage->handle(request, sub, *who.caller);
    }
    if (path.startsWith(QLatin1String("/photo-services/"))) {
        // Addresses in the answers point back at this gateway as the client reached it.
        const QString host = QString::fromLatin1(request.header("host"));
        static const QRegularExpression local(QStringLiteral("^(127\\.0\\.0\\.1|localhost)(:[0-9]{1,5})?$"));
        const QString origin = QStringLiteral("https://")
            + (local.match(host).hasMatch() ? host : QStringLiteral("127.0.0.1:%1").arg(m_options.port));
        return PhotoServices::standIn().handle(request, path.mid(16), origin);
    }
    // Pages that links lead to are opened in a browser, which sends no key.
    if (path.startsWith(QLatin1String("/functions/v1/")) && m_functions->isOpen(path.mid(14)))
        return m_functions->handle(request, path.mid(14), Caller {});
    if (auto refused = checkApiKey(request))
        return *refused;
    if (path.startsWith(QLatin1String("/rest/v1/"))) {
        // The session is looked up in the round trip of the request's first statement.
        AuthService::Identified who = m_auth->identify(request, AuthService::SessionCheck::inTransaction);
        if (!who.caller)
            return RestService::errorResponse(
                401, who.expired ? QStringLiteral("PGRST303") : QStringLiteral("PGRST301"), who.reason);
        const auto sessionEnded = [] {
            return RestService::errorResponse(
                401, QStringLiteral("PGRST301"), AuthService::sessionEndedReason());
        };
        try {
            HttpResponse response = m_rest->handle(request, path.mid(9), *who.caller);
            // Procedures may delete object rows; their files go once nothing names them.
            if (path.startsWith(QLatin1String("/rest/v1/rpc/")))
                m_storage->removeQueuedFiles();
            // An answer given without a transaction (or after a failed one) has not looked.
            if (!m_auth->sessionConfirmed(*who.caller))
                return sessionEnded();
            return response;
        } catch (const SessionEnded&) {
            return sessionEnded();
        }
    }
    if (path.startsWith(QLatin1String("/functions/v1/"))) {
        AuthService::Identified who = m_auth->identify(request);
        if (!who.caller)
            return HttpResponse::json(401, Json { { "code", 401 }, { "message", "Invalid JWT" } });
        return m_functions->handle(request, path.mid(14), *who.caller);
    }
    return HttpResponse::json(404, Json { { "message", "no Route matched with those values" } });
}

} // namespace orvanta::backend
