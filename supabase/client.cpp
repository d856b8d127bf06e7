#include "supabase/client.h"

#include "core/worker.h"

#include <coroutine>
#include <exception>
#include <optional>

namespace supabase {

Client::Client(ClientOptions options)
    : m_options(std::move(options))
    , m_clock(m_options.clock ? m_options.clock : &orvanta::Clock::system())
{
    // The transport and the realtime socket share the extra authorities, read once, off this
    // thread, while the client gets on with restoring its session.
    const auto extraCa = std::make_shared<ExtraCaCertificates>(
        m_options.extraCaCertificates, m_options.extraCaCertificateSource);
    m_transport = m_options.transport ? m_options.transport : std::make_shared<NetworkTransport>(extraCa);
    m_auth = std::make_unique<Auth>(this, m_options.auth);
    m_storage = std::make_unique<StorageClient>(this);
    m_functions = std::make_unique<Functions>(this);
    WebSocketFactory factory = m_options.webSocketFactory;
    if (!factory)
        factory = [extraCa] { return std::make_unique<QtWebSocket>(extraCa->get()); };
    m_realtime = std::make_unique<Realtime>(
        realtimeUrl(), m_options.publishableKey, std::move(factory), *m_clock, m_options.realtime, [this] {
            auto session = m_auth->currentSession();
            return session ? session->accessToken : QString();
        });
    // Joined channels follow the session's token.
    m_realtimeAuth = m_auth->onAuthStateChange([this](const AuthState& state) {
        if (state.event == AuthChangeEvent::signedIn || state.event == AuthChangeEvent::tokenRefreshed)
            m_realtime->setAuth(state.session ? state.session->accessToken : QString());
    });
}

Client::~Client()
{
    *m_alive = false;
    m_realtimeAuth.cancel();
    m_realtime.reset();
}

QCoro::Task<void> Client::initialize()
{
    co_await m_auth->initialize();
}

FilterBuilder Client::rpc(const QString& name, const orvanta::Json& params)
{
    FilterBuilder builder(this, "POST", QStringLiteral("/rpc/") + name);
    builder.m_body = params.is_null() ? orvanta::Json::object() : params;
    return builder;
}

QUrl Client::endpoint(const QString& path) const
{
    QUrl url = m_options.url;
    QString base = url.path();
    while (base.endsWith(u'/'))
        base.chop(1);
    url.setPath(base + path);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

QUrl Client::realtimeUrl() const
{
    return endpoint(QStringLiteral("/realtime/v1"));
}

QString Client::storageKey() const
{
    const QString host = m_options.url.host();
    return QStringLiteral("sb-") + host.section(u'.', 0, 0) + QStringLiteral("-auth-token");
}

namespace {

// A free coroutine: its arguments live in its own frame, so it may outlive the caller that gave up
// on it at a deadline.
QCoro::Task<HttpResponse> sendAuthorized(std::shared_ptr<HttpTransport> transport, QByteArray key, Auth* auth,
    Client::Credentials credentials, HttpRequest request, std::shared_ptr<AbortSignal> abort)
{
    request.setHeader("apikey", key);
    if (credentials == Client::Credentials::session) {
        const QString token = co_await auth->accessTokenForRequest();
        request.setHeader("Authorization", "Bearer " + (token.isEmpty() ? key : token.toUtf8()));
    } else if (credentials == Client::Credentials::publishableKey) {
        request.setHeader("Authorization", "Bearer " + key);
    }
    co_return co_await transport->send(std::move(request), abort);
}

} // namespace

QCoro::Task<HttpResponse> Client::fetch(HttpRequest request, Timeout timeout, Credentials credentials)
{
    auto transport = m_transport;
    const QByteArray key = m_options.publishableKey.toUtf8();
    Auth* auth = m_auth.get();
    std::function<QCoro::Task<HttpResponse>(std::shared_ptr<AbortSignal>)> work
        = [transport, key, auth, credentials, request = std::move(request)](
              std::shared_ptr<AbortSignal> abort) {
              return sendAuthorized(transport, key, auth, credentials, request, std::move(abort));
          };
    const std::shared_ptr<bool> alive = m_alive;
    std::optional<HttpResponse> response;
    std::exception_ptr failure;
    try {
        response = co_await withDeadline<HttpResponse>(std::move(work), timeout, *m_clock);
    } catch (...) {
        failure = std::current_exception();
    }
    // A client ends with the objects that call through it (their screens, stores, the program).
    // An answer arriving after that has nobody left to hand it to: resuming the caller would run
    // its code on destroyed objects, so the call stays suspended for good.
    if (!*alive)
        co_await std::suspend_always {};
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*response);
}

} // namespace supabase

namespace supabase {

QCoro::Task<void> Client::readAnswer(QByteArray body, std::function<void(const QByteArray&)> read) const
{
    if (body.size() <= m_options.workerReadBytes) {
        read(body);
        co_return;
    }
    auto work = [body = std::move(body), read = std::move(read)] { read(body); };
    co_await orvanta::runInWorker(std::move(work), m_options.readerPool);
}

} // namespace supabase
