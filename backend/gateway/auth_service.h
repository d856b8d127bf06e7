#pragma once

#include "backend/gateway/http.h"
#include "backend/gateway/options.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace orvanta::backend {

class JwtSigner;
class ConnectionPool;
class PgConnection;

// Counts events per key (failed attempts, or mails sent to a peer); once the limit is reached
// inside the window, further attempts are refused until old events age out. Safe to use from
// several request threads.
class FailureLimiter {
public:
    FailureLimiter(int limit, qint64 windowMs);
    bool blocked(const QString& key);
    void fail(const QString& key);
    void reset(const QString& key);
    int count(const QString& key);

private:
    void prune(std::deque<qint64>& times);
    int m_limit;
    qint64 m_windowMs;
    QElapsedTimer m_clock;
    QMutex m_mutex;
    QHash<QString, std::deque<qint64>> m_failures;
};

// The auth gateway: e-mail accounts confirmed with codes from the development mailbox,
// password and refresh-token grants, and browser sign-in with PKCE through a development
// consent page that stands in for the Apple and Google pages and asks for a code mailed to the
// address. Codes that would be e-mailed are written to the log and listed, newest first, by
// GET /auth/v1/dev/mailbox?email=<address> to callers that present the service key.
class AuthService {
public:
    AuthService(ConnectionPool& pool, const JwtSigner& jwt, const BackendOptions& options);

    void setIssuer(const QString& baseUrl) { m_issuer = baseUrl + QStringLiteral("/auth/v1"); }
    // Called (on a request thread) with the sessions that a sign-out or a revocation ended.
    void setSessionsEnded(std::function<void(const QStringList&)> callback)
    {
        m_sessionsEnded = std::move(callback);
    }

    // `subpath` is what follows "/auth/v1/".
    HttpResponse handle(const HttpRequest& request, const QString& subpath);

    // Requests that a browser opens carry no API key.
    static bool isBrowserRoute(const QString& subpath);

    struct Identified {
        std::optional<Caller> caller; // set when the Authorization header is acceptable
        QString reason; // why it is not
        bool expired = false;
        bool sessionEnded = false; // a valid token of a session that signed out
    };
    // Reads `Authorization: Bearer`: none or the publishable key is the anonymous caller; a
    // token must carry a valid signature, be unexpired and belong to a live session. With
    // `SessionCheck::inTransaction` the session is looked up by the caller's first transaction
    // (CallerTransaction), which saves a round trip; the caller then ends with sessionConfirmed().
    enum class SessionCheck { now, inTransaction };
    Identified identify(const HttpRequest& request, SessionCheck check = SessionCheck::now);
    Identified identifyToken(const QString& token, SessionCheck check = SessionCheck::now);
    // For a caller identified with SessionCheck::inTransaction: false when its session has ended.
    // Looks it up only if no transaction of the request did.
    bool sessionConfirmed(const Caller& caller);
    static QString sessionEndedReason();

private:
    bool sessionLive(const QString& session, const QString& user);
    HttpResponse settings();
    HttpResponse signup(const HttpRequest& request);
    HttpResponse verify(const HttpRequest& request);
    HttpResponse token(const HttpRequest& request);
    HttpResponse passwordGrant(const Json& body);
    QByteArray standInHash();
    HttpResponse refreshGrant(const Json& body);
    HttpResponse pkceGrant(const Json& body);
    HttpResponse recover(const HttpRequest& request);
    HttpResponse resend(const HttpRequest& request);
    HttpResponse user(const HttpRequest& request);
    HttpResponse updateUser(const HttpRequest& request);
    HttpResponse logout(const HttpRequest& request);
    HttpResponse authorize(const HttpRequest& request);
    HttpResponse consent(const HttpRequest& request);
    // The consent page: the address form, or (with `email`) the form for the code mailed to it.
    HttpResponse consentPage(int status, const QString& provider, const QString& flow, const QString& email,
        const QString& problem);
    HttpResponse mailbox(const HttpRequest& request);

    Json userJson(const QString& userId);
    Json issueSession(const QString& userId, const QString& provider, const QString& method);
    Json sessionJson(
        const QString& userId, const QString& sessionId, const QString& refreshToken, const QString& method);
    QString newRefreshToken(const QString& sessionId);
    // Mails a code. A sign-up code carries the password of its own sign-up; a sign-up with
    // another password than the waiting one replaces it and contests the address. Without a
    // password (a resend) the waiting sign-up gets one more code. Few codes stay live.
    void sendCode(const QString& userId, const QString& email, const QString& kind,
        const std::optional<QString>& password = std::nullopt, const Json& userMeta = Json());
    // Writes what would be e-mailed to the development mailbox and the log.
    void mail(const QString& email, const QString& kind, const QString& code, const QString& message);
    static QString guessKeyOf(const QString& email);
    Json fakeSignupAnswer(const QString& email, const QString& password, const Json& data);
    HttpResponse refuseIfMailing(const QString& email);
    void endSessions(const QStringList& sessionIds);
    std::optional<Caller> requireUser(const HttpRequest& request, HttpResponse* failure);

    PgConnection& db() const;
    ConnectionPool& m_pool;
    const JwtSigner& m_jwt;
    BackendOptions m_options;
    QString m_issuer;
    FailureLimiter m_limiter; // failed sign-ins per account
    FailureLimiter m_codeLimiter; // code checks per address, from anywhere
    FailureLimiter m_mailLimiter; // sign-ups and code requests per address
    FailureLimiter m_signupLimiter; // sign-ups over all addresses
    std::once_flag m_standInOnce;
    QByteArray m_standInHash;
    std::function<void(const QStringList&)> m_sessionsEnded;
};

} // namespace orvanta::backend
