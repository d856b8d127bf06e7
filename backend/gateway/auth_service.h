#pragma once

#include "backend/gateway/http.h"
#include "backend/gateway/options.h"

#include <QElapsedTimer>
#include <QHash>
#include <deque>
#include <optional>

namespace orvanta::backend {

class JwtSigner;
class PgConnection;

// Counts failed attempts per key (an e-mail address and the kind of attempt); once the limit
// is reached inside the window, further attempts are refused until old failures age out.
class FailureLimiter {
public:
    FailureLimiter(int limit, qint64 windowMs);
    bool blocked(const QString& key);
    void fail(const QString& key);
    void reset(const QString& key) { m_failures.remove(key); }

private:
    void prune(std::deque<qint64>& times);
    int m_limit;
    qint64 m_windowMs;
    QElapsedTimer m_clock;
    QHash<QString, std::deque<qint64>> m_failures;
};

// The auth gateway: e-mail accounts confirmed with codes from the development mailbox,
// password and refresh-token grants, and browser sign-in with PKCE through a development
// consent page that stands in for the Apple and Google pages. Codes that would be e-mailed are
// written to the log and listed, newest first, by GET /auth/v1/dev/mailbox?email=<address>.
class AuthService {
public:
    AuthService(PgConnection& db, const JwtSigner& jwt, const BackendOptions& options);

    void setIssuer(const QString& baseUrl) { m_issuer = baseUrl + QStringLiteral("/auth/v1"); }

    // `subpath` is what follows "/auth/v1/".
    HttpResponse handle(const HttpRequest& request, const QString& subpath);

    // Requests that a browser opens carry no API key.
    static bool isBrowserRoute(const QString& subpath);

    struct Identified {
        std::optional<Caller> caller; // set when the Authorization header is acceptable
        QString reason; // why it is not
        bool expired = false;
    };
    // Reads `Authorization: Bearer`: none or the publishable key is the anonymous caller; a
    // token must carry a valid signature, be unexpired and belong to a live session.
    Identified identify(const HttpRequest& request);
    Identified identifyToken(const QString& token);

private:
    HttpResponse settings();
    HttpResponse signup(const HttpRequest& request);
    HttpResponse verify(const HttpRequest& request);
    HttpResponse token(const HttpRequest& request);
    HttpResponse passwordGrant(const Json& body);
    HttpResponse refreshGrant(const Json& body);
    HttpResponse pkceGrant(const Json& body);
    HttpResponse recover(const HttpRequest& request);
    HttpResponse resend(const HttpRequest& request);
    HttpResponse user(const HttpRequest& request);
    HttpResponse updateUser(const HttpRequest& request);
    HttpResponse logout(const HttpRequest& request);
    HttpResponse authorize(const HttpRequest& request);
    HttpResponse consent(const HttpRequest& request);
    HttpResponse mailbox(const HttpRequest& request);

    Json userJson(const QString& userId);
    Json issueSession(const QString& userId, const QString& provider, const QString& method);
    Json sessionJson(
        const QString& userId, const QString& sessionId, const QString& refreshToken, const QString& method);
    QString newRefreshToken(const QString& sessionId);
    void sendCode(const QString& userId, const QString& email, const QString& kind);
    std::optional<Caller> requireUser(const HttpRequest& request, HttpResponse* failure);

    PgConnection& m_db;
    const JwtSigner& m_jwt;
    BackendOptions m_options;
    QString m_issuer;
    FailureLimiter m_limiter;
};

} // namespace orvanta::backend
