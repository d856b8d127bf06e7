#pragma once

#include "core/async.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/json.h"
#include "supabase/http.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QUrl>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace supabase {

class Client;

// A failure reported by the authentication service. The HTTP status is kept (statusCode() gives it
// as text, "429"), so callers can tell rate limits and bad credentials apart.
class AuthApiError : public orvanta::AuthError {
public:
    AuthApiError(const QString& message, int status = 0, const QString& code = {});
    int status() const { return m_status; }
    QString statusCode() const { return m_status > 0 ? QString::number(m_status) : QString(); }
    QString code() const { return m_code; }

private:
    int m_status;
    QString m_code;
};

// The authentication service could not be reached (no connection, TLS refused, aborted): worth
// trying again later, and no verdict on the session.
class AuthRetryableFetchError : public orvanta::AuthError {
public:
    using AuthError::AuthError;
};

struct User {
    QString id;
    QString email;
    orvanta::Json userMetadata = orvanta::Json::object();
    orvanta::Json appMetadata = orvanta::Json::object();
    orvanta::Json identities = orvanta::Json::array(); // [{provider, …}]
    std::optional<QDateTime> lastSignInAt;
    orvanta::Json raw = orvanta::Json::object(); // the whole record as the service sent it

    // Fails with a TypeError when the record has no text id.
    static User fromJson(const orvanta::Json& json);
    const orvanta::Json& toJson() const { return raw; }
};

struct Session {
    QString accessToken;
    QString refreshToken;
    QString tokenType = QStringLiteral("bearer");
    qint64 expiresIn = 0;
    qint64 expiresAt = 0; // seconds since the epoch
    QString providerToken;
    QString providerRefreshToken;
    User user;

    // `nowSeconds` fills expires_at when the service only sent expires_in.
    static Session fromJson(const orvanta::Json& json, qint64 nowSeconds);
    orvanta::Json toJson() const;
    QString toText() const { return orvanta::dumpJson(toJson()); }
};

struct AuthResponse {
    std::optional<Session> session;
    std::optional<User> user;
};

enum class AuthChangeEvent {
    initialSession,
    signedIn,
    signedOut,
    tokenRefreshed,
    userUpdated,
    passwordRecovery
};

struct AuthState {
    AuthChangeEvent event;
    std::optional<Session> session;
    // signedOut only, when the service ended the session rather than this program (a refused
    // refresh token, a session revoked elsewhere): whose session it was, so the sign-in can say
    // so and offer the same account again.
    std::optional<User> endedByService;
};

enum class OtpType { signup, recovery };

struct UserAttributes {
    std::optional<QString> password;
    std::optional<orvanta::Json> data; // merged into the user's metadata by the service
};

// Where the application keeps the session (a JSON text). The client calls initialize, then
// hasAccessToken and, when that answers true, accessToken once at start; afterwards persistSession
// on every change that carries a session and removePersistedSession on sign-out. Failures are
// logged by the client, never shown.
class SessionStorage {
public:
    virtual ~SessionStorage() = default;
    virtual QCoro::Task<void> initialize() = 0;
    virtual QCoro::Task<bool> hasAccessToken() = 0;
    virtual QCoro::Task<std::optional<QString>> accessToken() = 0;
    virtual QCoro::Task<void> persistSession(QString sessionText) = 0;
    virtual QCoro::Task<void> removePersistedSession() = 0;
};

// Small preference-backed key-value storage the client uses for the PKCE code verifier.
class LocalStorage {
public:
    virtual ~LocalStorage() = default;
    virtual QCoro::Task<std::optional<QString>> get(QString key) = 0;
    virtual QCoro::Task<void> set(QString key, QString value) = 0;
    virtual QCoro::Task<void> remove(QString key) = 0;
};

class MemorySessionStorage : public SessionStorage {
public:
    std::optional<QString> text;
    QCoro::Task<void> initialize() override { co_return; }
    QCoro::Task<bool> hasAccessToken() override { co_return text.has_value(); }
    QCoro::Task<std::optional<QString>> accessToken() override { co_return std::optional<QString>(text); }
    QCoro::Task<void> persistSession(QString sessionText) override
    {
        text = sessionText;
        co_return;
    }
    QCoro::Task<void> removePersistedSession() override
    {
        text.reset();
        co_return;
    }
};

class MemoryLocalStorage : public LocalStorage {
public:
    QHash<QString, QString> values;
    QCoro::Task<std::optional<QString>> get(QString key) override
    {
        if (values.contains(key))
            co_return values.value(key);
        co_return std::nullopt;
    }
    QCoro::Task<void> set(QString key, QString value) override
    {
        values.insert(key, value);
        co_return;
    }
    QCoro::Task<void> remove(QString key) override
    {
        values.remove(key);
        co_return;
    }
};

struct AuthOptions {
    std::shared_ptr<SessionStorage> sessionStorage; // none: the session lives in memory only
    std::shared_ptr<LocalStorage> localStorage; // none: memory only
    bool autoRefreshToken = true;
    bool detectSessionInLinks = true;
    // The sign-in callback ("<scheme>://login-callback"); e-mail flows carry it as redirect address.
    QString redirectTo;
    // How long before expiry the session is refreshed.
    qint64 refreshMarginSeconds = 60;
};

// Ends a listener's subscription when destroyed (or on cancel()).
class AuthSubscription {
public:
    AuthSubscription() = default;
    AuthSubscription(std::function<void()> cancel)
        : m_cancel(std::move(cancel))
    { }
    AuthSubscription(AuthSubscription&& other) noexcept
        : m_cancel(std::exchange(other.m_cancel, {}))
    { }
    AuthSubscription& operator=(AuthSubscription&& other) noexcept
    {
        if (this != &other) {
            cancel();
            m_cancel = std::exchange(other.m_cancel, {});
        }
        return *this;
    }
    AuthSubscription(const AuthSubscription&) = delete;
    AuthSubscription& operator=(const AuthSubscription&) = delete;
    ~AuthSubscription() { cancel(); }
    void cancel()
    {
        if (auto cancel = std::exchange(m_cancel, {}))
            cancel();
    }

private:
    std::function<void()> m_cancel;
};

// The authentication service under /auth/v1, with the session it keeps.
class Auth {
public:
    Auth(Client* client, AuthOptions options);
    ~Auth();

    // Restores the stored session (see SessionStorage), then refreshes it in the background.
    QCoro::Task<void> initialize();

    std::optional<Session> currentSession() const { return m_session; }
    std::optional<User> currentUser() const;
    QString currentUserId() const { return m_session ? m_session->user.id : QString(); }

    // A new listener first receives the current state (initialSession with the current session),
    // then every change. Errors of sign-in callbacks arrive through onError.
    [[nodiscard]] AuthSubscription onAuthStateChange(
        std::function<void(const AuthState&)> onEvent, std::function<void(std::exception_ptr)> onError = {});

    QCoro::Task<AuthResponse> signInWithPassword(
        QString email, QString password, Timeout timeout = std::nullopt);
    QCoro::Task<AuthResponse> signUp(QString email, QString password,
        orvanta::Json data = orvanta::Json::object(), Timeout timeout = std::nullopt);
    QCoro::Task<AuthResponse> verifyOtp(
        OtpType type, QString email, QString token, Timeout timeout = std::nullopt);
    QCoro::Task<void> resetPasswordForEmail(QString email, Timeout timeout = std::nullopt);
    QCoro::Task<void> resend(OtpType type, QString email, Timeout timeout = std::nullopt);
    QCoro::Task<User> getUser(Timeout timeout = std::nullopt);
    QCoro::Task<User> updateUser(UserAttributes attributes, Timeout timeout = std::nullopt);
    // Local scope: the session is dropped here at once and the signed-out state reported; then the
    // service is told, bounded by `timeout`. Its 401, 403 and 404 answers are ignored.
    QCoro::Task<void> signOut(Timeout timeout = std::chrono::seconds(10));
    // Work that may still need the session being signed out (taking back an upload with its access
    // token, which the service refuses once told) holds the telling back while the returned guard
    // lives, for at most the sign-out's time-out. The local sign-out is never held.
    [[nodiscard]] std::shared_ptr<void> holdServiceSignOut();
    // The service's public settings ({external:{apple:true,…},…}).
    QCoro::Task<orvanta::Json> settings(Timeout timeout = std::nullopt);

    // The address of the browser sign-in for `provider` (PKCE). A new code verifier is kept until
    // the callback link arrives; only then is a link's code exchanged.
    QCoro::Task<QUrl> getOAuthSignInUrl(QString provider, QString scopes = {});
    // Exchanges a PKCE code; only while a flow started by this process waits for it.
    QCoro::Task<AuthResponse> exchangeCodeForSession(QString code, Timeout timeout = std::nullopt);
    bool codeFlowPending() const { return m_pendingFlow.has_value(); }
    // Ends the waiting code flow (a cancelled or timed-out browser sign-in): a callback link that
    // arrives afterwards finds nothing waiting and is not exchanged.
    void abandonCodeFlow();

    // Hands an incoming deep link to the client. Answers true when it was the sign-in callback
    // (whether or not it led to a session). Tokens carried in a link are never adopted.
    bool handleDeepLink(const QUrl& link);

    // One refresh at a time; later callers join the running one.
    QCoro::Task<Session> refreshSession(Timeout timeout = std::nullopt);

    // The access token for a request: refreshed first when it is about to expire. Empty when
    // signed out.
    QCoro::Task<QString> accessTokenForRequest();

    QString verifierKey() const;

private:
    enum class FlowKind { signIn, recovery };
    struct PendingFlow {
        QString verifier;
        FlowKind kind;
    };
    struct Listener {
        std::function<void(const AuthState&)> onEvent;
        std::function<void(std::exception_ptr)> onError;
    };

    QCoro::Task<orvanta::Json> call(QByteArray method, QString path, std::optional<orvanta::Json> body,
        Timeout timeout, QList<QPair<QString, QString>> query = {},
        std::optional<QString> bearer = std::nullopt);
    QCoro::Task<QString> startCodeFlow(FlowKind kind);
    QCoro::Task<void> forgetVerifier();
    QCoro::Task<bool> adoptSession(Session session, AuthChangeEvent event);
    QCoro::Task<Session> doRefresh(Timeout timeout);
    QCoro::Task<void> refreshInBackground();
    QCoro::Task<void> exchangeFromLink(QString code);
    QCoro::Task<void> persist(const Session& session);
    void dropSession();
    // The service ended the session: forget it here too, stored copy included.
    QCoro::Task<void> endSessionLocally();
    void scheduleRefresh(qint64 delayMs = -1);
    void emitState(AuthChangeEvent event, std::optional<User> endedByService = std::nullopt);
    void emitError(std::exception_ptr error);
    qint64 nowSeconds() const;
    orvanta::Clock& clock() const;

    Client* m_client;
    AuthOptions m_options;
    std::shared_ptr<LocalStorage> m_localStorage;
    std::optional<Session> m_session;
    quint64 m_generation = 0; // raised whenever the session is replaced or dropped (not on refresh)
    std::optional<orvanta::Completion<Session>> m_refreshing; // the refresh that later callers join
    std::unique_ptr<orvanta::Timer> m_refreshTimer;
    int m_refreshFailures = 0;
    std::optional<PendingFlow> m_pendingFlow;
    struct SignOutHolds {
        int count = 0;
        std::optional<orvanta::Completion<void>> released; // a sign-out waits for the last guard
    };
    std::shared_ptr<SignOutHolds> m_signOutHolds = std::make_shared<SignOutHolds>();
    std::shared_ptr<std::map<quint64, Listener>> m_listeners;
    quint64 m_nextListener = 0;
    orvanta::AliveGuard m_alive;
};

} // namespace supabase
