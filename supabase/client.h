#pragma once

#include "core/clock.h"
#include "core/json.h"
#include "supabase/auth.h"
#include "supabase/functions.h"
#include "supabase/http.h"
#include "supabase/postgrest.h"
#include "supabase/realtime.h"
#include "supabase/storage.h"

#include <QSslCertificate>
#include <QUrl>
#include <functional>
#include <memory>

class QThreadPool;

namespace supabase {

struct ClientOptions {
    QUrl url; // the project's base address (https origin)
    QString publishableKey; // sent as `apikey` on every request
    // Trusted in addition to the system's authorities (development builds: the local stand-in's CA).
    QList<QSslCertificate> extraCaCertificates;
    // More of them, read on a thread of their own from the moment the client is made.
    ExtraCaCertificates::Source extraCaCertificateSource;
    std::shared_ptr<HttpTransport> transport; // default: NetworkTransport
    orvanta::Clock* clock = nullptr; // default: the system clock
    WebSocketFactory webSocketFactory; // default: Qt WebSockets
    AuthOptions auth;
    RealtimeOptions realtime;
    // Answers longer than this are parsed, and read into records where the caller asks for it, on a
    // worker thread of `readerPool` (the global pool when none): a large archive must not stop the
    // caller's thread. Shorter ones are read at once, where the hop to a worker would cost more.
    qsizetype workerReadBytes = 32 * 1024;
    QThreadPool* readerPool = nullptr;
};

// A client of the backend's HTTP protocol: REST and remote procedures (/rest/v1), authentication
// (/auth/v1), object storage (/storage/v1), edge functions (/functions/v1) and realtime channels
// (/realtime/v1). It lives as long as the calls made through it.
class Client {
public:
    explicit Client(ClientOptions options);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Restores the session from the session storage; see Auth::initialize.
    QCoro::Task<void> initialize();

    QueryBuilder from(const QString& table) { return QueryBuilder(this, table); }
    // Remote procedure with named arguments, sent in the caller's key order ({} when none).
    FilterBuilder rpc(const QString& name, const orvanta::Json& params = orvanta::Json::object());

    Auth& auth() { return *m_auth; }
    const Auth& auth() const { return *m_auth; }
    StorageClient& storage() { return *m_storage; }
    Functions& functions() { return *m_functions; }
    Realtime& realtime() { return *m_realtime; }
    std::shared_ptr<RealtimeChannel> channel(const QString& name) { return m_realtime->channel(name); }
    void removeChannel(const std::shared_ptr<RealtimeChannel>& channel)
    {
        m_realtime->removeChannel(channel);
    }

    QUrl url() const { return m_options.url; }
    QString publishableKey() const { return m_options.publishableKey; }
    QUrl restUrl() const { return endpoint(QStringLiteral("/rest/v1")); }
    QUrl authUrl() const { return endpoint(QStringLiteral("/auth/v1")); }
    QUrl storageUrl() const { return endpoint(QStringLiteral("/storage/v1")); }
    QUrl functionsUrl() const { return endpoint(QStringLiteral("/functions/v1")); }
    QUrl realtimeUrl() const;
    // "sb-" + the first label of the project host + "-auth-token".
    QString storageKey() const;
    orvanta::Clock& clock() const { return *m_clock; }
    std::shared_ptr<HttpTransport> transport() const { return m_transport; }

    enum class Credentials {
        session, // Authorization: the session's access token, else the publishable key
        publishableKey, // Authorization: the publishable key
        asGiven, // the request carries its own Authorization
    };
    // Sends a request with `apikey` and Authorization added, under `timeout` (refreshing an
    // expiring session counts towards it).
    QCoro::Task<HttpResponse> fetch(
        HttpRequest request, Timeout timeout, Credentials credentials = Credentials::session);

    // Runs `read` over an answer's body: on a worker thread when the body is longer than
    // workerReadBytes, at once otherwise. Resumes on the caller's thread; what `read` throws is
    // rethrown here unchanged. `read` must be pure.
    QCoro::Task<void> readAnswer(QByteArray body, std::function<void(const QByteArray&)> read) const;

private:
    QUrl endpoint(const QString& path) const;

    ClientOptions m_options;
    orvanta::Clock* m_clock;
    std::shared_ptr<HttpTransport> m_transport;
    // False once the client is gone; calls still on the wire then never hand their answer back.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::unique_ptr<Auth> m_auth;
    std::unique_ptr<StorageClient> m_storage;
    std::unique_ptr<Functions> m_functions;
    std::unique_ptr<Realtime> m_realtime;
    AuthSubscription m_realtimeAuth;
};

} // namespace supabase
