#pragma once

#include "backend/gateway/http.h"
#include "backend/gateway/options.h"

#include <QObject>
#include <functional>
#include <memory>

class QElapsedTimer;
class QSocketNotifier;
class QThreadPool;

namespace orvanta::backend {

class AsyncDatabase;
class AnswerRoom;
class AuthService;
class DatabaseWatch;
class ConnectionPool;
class HttpGateway;
class FairWorkers;
class FunctionRegistry;
class JwtSigner;
class LocalCluster;
class PgConnection;
class RealtimeService;
class RestService;
class SchemaCache;
class StorageService;

// The whole stand-in: database, migrations, certificates and the HTTPS gateway in front of
// the REST, auth, storage, functions and realtime services.
class Backend : public QObject {
    Q_OBJECT
public:
    explicit Backend(BackendOptions options, QObject* parent = nullptr);
    ~Backend() override;

    // Throws std::runtime_error (or SqlError) when something cannot be set up.
    void start();

    quint16 port() const { return m_port; }
    QString baseUrl() const;
    QString authorityCertificate() const { return m_authorityCertificate; }
    // The owner-only file that holds the service key.
    QString serviceKeyFile() const;

    // Runs on a worker thread.
    HttpResponse dispatch(const HttpRequest& request);

private:
    void serve(HttpRequest request, std::function<void(HttpResponse)> reply);
    // A table request whose table the schema cache does not know.
    bool unknownTable(const HttpRequest& request) const;
    // On a worker, for such a request: true when the table is known now, after a reload if the
    // schema has moved on.
    bool learntTable(const HttpRequest& request);
    bool serveWithoutWorker(const HttpRequest& request, const QElapsedTimer& timer,
        const std::function<void(HttpResponse)>& reply);
    void listen();
    void relisten();
    void onNotifications();
    std::optional<HttpResponse> checkApiKey(const HttpRequest& request) const;
    QString callerOf(const HttpRequest& request) const;
    // The answer while the database is away, or for a request that found it gone.
    HttpResponse databaseAway(const QString& path) const;
    // An answer built whole and too large to write at once is held for its caller only up to
    // its share, and only until the answer deadline.
    HttpResponse holdLargeAnswer(const QString& caller, HttpResponse response);
    // A 503 tells the client when to come back.
    void finishAnswer(const HttpRequest& request, HttpResponse& response) const;

    BackendOptions m_options;
    std::unique_ptr<LocalCluster> m_cluster;
    std::unique_ptr<DatabaseWatch> m_watch;
    std::shared_ptr<AnswerRoom> m_answerRoom;
    std::unique_ptr<ConnectionPool> m_pool;
    std::unique_ptr<PgConnection> m_listener;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<JwtSigner> m_jwt;
    std::unique_ptr<SchemaCache> m_schema;
    std::unique_ptr<RestService> m_rest;
    std::unique_ptr<AuthService> m_auth;
    std::unique_ptr<StorageService> m_storage;
    std::unique_ptr<FunctionRegistry> m_functions;
    std::unique_ptr<RealtimeService> m_realtime;
    std::unique_ptr<QThreadPool> m_workers;
    std::unique_ptr<FairWorkers> m_fair;
    std::unique_ptr<AsyncDatabase> m_async;
    std::unique_ptr<HttpGateway> m_gateway;
    QString m_conninfo;
    QString m_authorityCertificate;
    quint16 m_port = 0;
};

} // namespace orvanta::backend
