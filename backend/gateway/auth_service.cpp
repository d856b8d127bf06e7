/*
 * Answers the sign-in HTTP routes against the Postgres auth schema. handle picks a method by
 * subpath and verb; the routes that sign someone in end in sessionJson, which pairs a signed JWT
 * with a refresh token. Codes mailed by sendCode are redeemed in verify, while the browser path
 * goes through authorize, consent and pkceGrant, which hand one auth.flow_states row along.
 * identify and identifyToken work in the other direction, from a token back to a Caller. Four
 * limiters held in memory are shared by these requests, and ended sessions are reported through a
 * callback after their rows are deleted.
 */
#include "backend/gateway/auth_service.h"

#include "backend/gateway/jwt.h"
#include "backend/gateway/postgres.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

namespace orvanta::backend {

namespace {

// The body repeats the HTTP status as `code` and adds `error_code` for programs next to `msg` for
// people. The message reaches the client unchanged, so database details belong in the log and not
// here.
HttpResponse authError(int status, const char* errorCode, const QString& message)
{
    return HttpResponse::json(
        status, Json { { "code", status }, { "error_code", errorCode }, { "msg", message.toStdString() } });
}

HttpResponse rateLimited()
{
    return authError(429, "over_request_rate_limit", QStringLiteral("Request rate limit reached"));
}

// Gives the SHA-256 of the UTF-8 text as 64 lowercase hex digits. That is also the form of
// Postgres's encode(digest(...), 'hex'), which verify relies on when it compares a code inside
// SQL, so the two must change together.
QString digest(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// `bytes` counts random bytes, not characters of the result. Base64 turns 3 bytes into 4
// characters, so 24 bytes give 32; the URL alphabet without padding lets the token travel in
// addresses and JSON without escaping.
QString randomToken(int bytes)
{
    // The array starts with undefined contents, so the loop below has to write each byte before it
    // is encoded.
    QByteArray random(bytes, Qt::Uninitialized);
    for (char& b : random)
        b = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(
        random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Trimming and lowercasing here makes the database look-ups and the limiter keys agree on one
// spelling of an address. A missing or non-string member gives an empty string, which validEmail
// then refuses.
QString normalizedEmail(const Json& body)
{
    auto it = body.find("email");
    if (it == body.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>()).trimmed().toLower();
}

// Asks for one @ with text before it and a dotted domain after it, no white space, and at most 254
// characters. An empty string fails too, so callers need no separate check for a missing address.
bool validEmail(const QString& email)
{
    static const QRegularExpression form(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"));
    return email.size() <= 254 && form.match(email).hasMatch();
}

// An empty body counts as an empty object, so a missing field is reported by the route's own check
// and not as bad JSON. Text that does not parse, and valid JSON that is not an object, such as
// [1], both give nullopt.
std::optional<Json> jsonBody(const HttpRequest& request)
{
    if (request.body.trimmed().isEmpty())
        return Json::object();
    try {
        Json body = parseOutsideJson(request.body);
        if (body.is_object())
            return body;
    } catch (const std::exception&) { }
    return std::nullopt;
}

HttpResponse badJson()
{
    return authError(400, "bad_json", QStringLiteral("Could not parse request body as JSON"));
}

// A missing member and one of another type look the same to the caller: an empty string. A
// password sent as the number 123456 is therefore treated as absent.
QString text(const Json& body, const char* key)
{
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

QString htmlEscape(const QString& text)
{
    return text.toHtmlEscaped();
}

QString providerLabel(const QString& provider)
{
    return provider == QLatin1String("apple") ? QStringLiteral("Apple") : QStringLiteral("Google");
}

// The first pair added to an address without a query gets '?', later ones '&', because the test
// runs on the string built so far. Keys and values are percent-encoded: code = "a b" becomes
// ?code=a%20b.
QString withQuery(const QString& address, const QList<QPair<QString, QString>>& items)
{
    QString out = address;
    for (const auto& [key, value] : items) {
        out += out.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
        out += QString::fromLatin1(QUrl::toPercentEncoding(key)) + QLatin1Char('=')
            + QString::fromLatin1(QUrl::toPercentEncoding(value));
    }
    return out;
}

// The delay after wrong passwords doubles from this start up to the maximum below: 500, 1000,
// 2000, then 3000 ms, since 4000 would exceed it.
constexpr int kFirstFailureDelayMs = 500;
constexpr qint64 kMaxFailureDelayMs = 3000;

// The token that replaced a refresh token, sealed with the replaced token itself: only who
// presents the old token can read the new one.
QByteArray sealMask(const QString& token)
{
    // The prefix keeps the mask different from digest(token), which is stored as token_hash.
    // Without it, the stored hash would itself be the mask, and the table alone would be enough to
    // read the successor.
    return QCryptographicHash::hash(("successor:" + token).toUtf8(), QCryptographicHash::Sha256);
}

// XORs the successor with the mask and returns hex. A token from randomToken(24) has 32 characters
// and the mask has 32 bytes, so it just fits; making refresh tokens longer needs a longer mask
// first.
QString sealSuccessor(const QString& token, const QString& successor)
{
    const QByteArray mask = sealMask(token);
    QByteArray plain = successor.toLatin1();
    // A successor longer than the mask cannot be covered completely, so nothing is sealed.
    // refreshGrant reads an empty result as the end of the chain.
    if (plain.size() > mask.size())
        return {};
    for (qsizetype i = 0; i < plain.size(); ++i)
        plain[i] = char(plain[i] ^ mask[i]);
    return QString::fromLatin1(plain.toHex());
}

// XOR with the same mask undoes sealSuccessor. A wrong `token` raises no error here but yields
// other bytes; refreshGrant finds out because the digest of that text matches no row.
QString unsealSuccessor(const QString& token, const QString& sealed)
{
    const QByteArray mask = sealMask(token);
    QByteArray bytes = QByteArray::fromHex(sealed.toLatin1());
    if (bytes.size() > mask.size())
        return {};
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(bytes[i] ^ mask[i]);
    return QString::fromLatin1(bytes);
}

bool isLoopback(const HttpRequest& request)
{
    return request.remote.isLoopback();
}

HttpResponse errorPage(int status, const QString& message)
{
    return HttpResponse::html(status,
        QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                       "<title>Sign-in not possible</title></head><body>"
                       "<h1>Sign-in not possible</h1><p>%1</p></body></html>")
            .arg(htmlEscape(message)));
}

} // namespace

// Keeps, for each key, the times of its recent events in milliseconds since this clock started.
// The counts live in this object only, so a restart of the process begins again at zero.
FailureLimiter::FailureLimiter(int limit, qint64 windowMs)
    : m_limit(limit)
    , m_windowMs(windowMs)
{
    m_clock.start();
}

// Drops the times that have left the window. The caller must hold m_mutex. Times are appended in
// rising order, so the oldest are at the front and the loop can stop at the first one still
// inside.
void FailureLimiter::prune(std::deque<qint64>& times)
{
    const qint64 now = m_clock.elapsed();
    // An event exactly m_windowMs old is already out: with a window of 1000 ms, one recorded at
    // 200 is dropped at 1200 and kept at 1199.
    while (!times.empty() && now - times.front() >= m_windowMs)
        times.pop_front();
}

// Only reads the count and records nothing, so a caller that goes on must call fail itself. With a
// limit of 5, the key is blocked from the fifth event in the window until the oldest of them
// expires.
bool FailureLimiter::blocked(const QString& key)
{
    QMutexLocker lock(&m_mutex);
    auto it = m_failures.find(key);
    if (it == m_failures.end())
        return false;
    prune(it.value());
    return int(it.value().size()) >= m_limit;
}

// Gives the number of events still inside the window, which passwordGrant needs to work out how
// far past the limit an account is.
int FailureLimiter::count(const QString& key)
{
    QMutexLocker lock(&m_mutex);
    auto it = m_failures.find(key);
    if (it == m_failures.end())
        return 0;
    prune(it.value());
    return int(it.value().size());
}

// Forgets the key's whole history at once instead of waiting for the window to pass; passwordGrant
// does this after a right password.
void FailureLimiter::reset(const QString& key)
{
    QMutexLocker lock(&m_mutex);
    m_failures.remove(key);
}

// Records one event under the key, creating its list on first use. The event need not be a
// failure: sign-ups and mailed codes are counted through the same call.
void FailureLimiter::fail(const QString& key)
{
    QMutexLocker lock(&m_mutex);
    auto& times = m_failures[key];
    prune(times);
    times.push_back(m_clock.elapsed());
}

// Methods ask for the connection again at each statement, also inside a transaction they opened on
// db(). Those statements belong to that transaction only if each call within one request returns
// the same connection.
PgConnection& AuthService::db() const
{
    return m_pool.local();
}

// Option windows are in seconds and the limiters count milliseconds, hence the factor; widening to
// qint64 first keeps the product from overflowing an int. Codes get four times the password limit:
// a failureLimit of 5 allows 20 wrong codes per address and window. With at most three live
// sign-up codes out of a million, those 20 guesses cover about 60 chances in a million.
AuthService::AuthService(ConnectionPool& pool, const JwtSigner& jwt, const BackendOptions& options)
    : m_pool(pool)
    , m_jwt(jwt)
    , m_options(options)
    , m_limiter(options.failureLimit, qint64(options.failureWindowSeconds) * 1000)
    , m_codeLimiter(options.failureLimit * 4, qint64(options.failureWindowSeconds) * 1000)
    , m_mailLimiter(options.emailLimit, qint64(options.emailWindowSeconds) * 1000)
    , m_signupLimiter(options.signupLimit, qint64(options.signupWindowSeconds) * 1000)
{ }

QString AuthService::guessKeyOf(const QString& email)
{
    // One count per address over every code mailed to it: sign-up, recovery and browser sign-in.
    return QStringLiteral("code:") + email;
}

// Call it after the transaction that deleted the sessions has committed, so that listeners do not
// hear of an end that is then rolled back. An empty list, or no callback set, does nothing.
void AuthService::endSessions(const QStringList& sessionIds)
{
    if (!sessionIds.isEmpty() && m_sessionsEnded)
        m_sessionsEnded(sessionIds);
}

// Status 0 in the result means the mailing may go ahead; any other status is the refusal to send
// back. Passing the check already uses up one of the address's mailings, so call it once per
// request and before looking the account up, so that unknown addresses are counted alike.
HttpResponse AuthService::refuseIfMailing(const QString& email)
{
    // Counted per address mailed to: every client of this machine comes from the same few
    // addresses, so a count per client address would let one of them silence everyone.
    const QString key = email;
    if (m_mailLimiter.blocked(key))
        return authError(429, "over_email_send_rate_limit", QStringLiteral("Email rate limit exceeded"));
    m_mailLimiter.fail(key);
    return HttpResponse::empty(0);
}

// Names the two routes a browser visits itself, which answer with pages and redirects. Keep the
// list in step with the routes in handle.
bool AuthService::isBrowserRoute(const QString& subpath)
{
    return subpath == QLatin1String("authorize") || subpath == QLatin1String("authorize/consent");
}

// Matches subpath and verb together. A SqlError from any route ends up in the handler below, so
// routes let database failures pass through; other exceptions leave this method.
HttpResponse AuthService::handle(const HttpRequest& request, const QString& subpath)
{
    const QByteArray& m = request.method;
    try {
        if (subpath == QLatin1String("settings") && m == "GET")
            return settings();
        if (subpath == QLatin1String("signup") && m == "POST")
            return signup(request);
        if (subpath == QLatin1String("verify") && m == "POST")
            return verify(request);
        if (subpath == QLatin1String("token") && m == "POST")
            return token(request);
        if (subpath == QLatin1String("recover") && m == "POST")
            return recover(request);
        if (subpath == QLatin1String("resend") && m == "POST")
            return resend(request);
        if (subpath == QLatin1String("user") && m == "GET")
            return user(request);
        if (subpath == QLatin1String("user") && m == "PUT")
            return updateUser(request);
        if (subpath == QLatin1String("logout") && m == "POST")
            return logout(request);
        if (subpath == QLatin1String("authorize") && m == "GET")
            return authorize(request);
        if (subpath == QLatin1String("authorize/consent") && m == "POST")
            return consent(request);
        if (subpath == QLatin1String("dev/mailbox") && m == "GET")
            return mailbox(request);
    } catch (const SqlError& error) {
        // A database that went away is the gateway's to answer: 503, and when to come back.
        if (error.code().startsWith(QLatin1String("08")))
            throw;
        // The SQLSTATE and the message go to the log only; the client gets a general 500.
        qWarning("auth: database failure %s: %s", qPrintable(error.code()), qPrintable(error.message()));
        return authError(500, "unexpected_failure", QStringLiteral("Unexpected failure"));
    }
    // Also reached by a known path with the wrong verb, for example GET on signup.
    return authError(404, "not_found", QStringLiteral("Not found"));
}

// A fixed description of what this service offers. mailer_autoconfirm is false to match signup,
// which returns a user without tokens until a code is verified.
HttpResponse AuthService::settings()
{
    return HttpResponse::json(200,
        Json { { "external",
                   { { "apple", true }, { "google", true }, { "email", true }, { "phone", false },
                       { "anonymous_users", false } } },
            { "disable_signup", false }, { "mailer_autoconfirm", false }, { "phone_autoconfirm", false },
            { "sms_provider", "" }, { "saml_enabled", false } });
}

// Postgres builds the whole object, so timestamps and nested metadata arrive as JSON in one query.
// Returns JSON null when no such user exists. Run inside a transaction, it also sees that
// transaction's own changes, which is why callers do their updates first. In app_metadata the
// stored raw_app_meta_data is merged last and wins over the computed provider fields; a user
// without identities gets the provider 'email' and an empty list.
Json AuthService::userJson(const QString& userId)
{
    SqlResult r = db().exec(
        QStringLiteral(
            "SELECT json_build_object("
            " 'id', u.id, 'aud', 'authenticated', 'role', 'authenticated', 'email', u.email,"
            " 'email_confirmed_at', u.email_confirmed_at, 'phone', '',"
            " 'confirmation_sent_at', u.confirmation_sent_at, 'confirmed_at', u.email_confirmed_at,"
            " 'recovery_sent_at', u.recovery_sent_at, 'last_sign_in_at', u.last_sign_in_at,"
            " 'app_metadata', jsonb_build_object("
            "     'provider', coalesce((SELECT i.provider FROM auth.identities i WHERE i.user_id = u.id"
            "                           ORDER BY i.created_at LIMIT 1), 'email'),"
            "     'providers', coalesce((SELECT jsonb_agg(p.provider ORDER BY p.first) FROM (SELECT provider,"
            "                            min(created_at) AS first FROM auth.identities WHERE user_id = u.id"
            "                            GROUP BY provider) p), '[]'::jsonb)) || u.raw_app_meta_data,"
            " 'user_metadata', u.raw_user_meta_data,"
            " 'identities', coalesce((SELECT json_agg(json_build_object("
            "     'identity_id', i.id, 'id', i.provider_id, 'user_id', i.user_id,"
            "     'identity_data', i.identity_data, 'provider', i.provider,"
            "     'last_sign_in_at', i.last_sign_in_at, 'created_at', i.created_at,"
            "     'updated_at', i.updated_at, 'email', u.email) ORDER BY i.created_at)"
            "     FROM auth.identities i WHERE i.user_id = u.id), '[]'::json),"
            " 'created_at', u.created_at, 'updated_at', u.updated_at, 'is_anonymous', false)::text "
            "FROM auth.users u WHERE u.id = $1"),
        { userId.toUtf8() });
    if (r.rows() == 0)
        return nullptr;
    return Json::parse(r.bytes(0, 0).toStdString());
}

// Only the digest is stored, so the returned text is the one chance to hand the token to the
// client. The session row must already be there for the token to belong to.
QString AuthService::newRefreshToken(const QString& sessionId)
{
    const QString token = randomToken(24);
    db().exec(QStringLiteral("INSERT INTO auth.refresh_tokens (token_hash, session_id) VALUES ($1, $2)"),
        { digest(token).toUtf8(), sessionId.toUtf8() });
    return token;
}

// Builds the token answer but writes nothing: the caller has already created the session and its
// refresh token. The user must exist, because value() throws on the JSON null that userJson gives
// otherwise. The metadata is copied into the JWT, so a later change shows up in tokens only after
// the next refresh.
Json AuthService::sessionJson(
    const QString& userId, const QString& sessionId, const QString& refreshToken, const QString& method)
{
    const Json user = userJson(userId);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // With a lifetime of 3600 seconds and now = 1000, both `exp` in the token and `expires_at` in
    // the answer are 4600. Computing the value once keeps the two equal.
    const qint64 expiresAt = now + m_options.accessTokenSeconds;
    const Json claims {
        { "aud", "authenticated" },
        { "exp", expiresAt },
        { "iat", now },
        { "iss", m_issuer.toStdString() },
        { "sub", userId.toStdString() },
        { "email", user.value("email", "") },
        { "phone", "" },
        { "app_metadata", user.value("app_metadata", Json::object()) },
        { "user_metadata", user.value("user_metadata", Json::object()) },
        { "role", "authenticated" },
        { "aal", "aal1" },
        { "amr", Json::array({ { { "method", method.toStdString() }, { "timestamp", now } } }) },
        { "session_id", sessionId.toStdString() },
        { "is_anonymous", false },
    };
    return Json { { "access_token", m_jwt.sign(claims).toStdString() }, { "token_type", "bearer" },
        { "expires_in", m_options.accessTokenSeconds }, { "expires_at", expiresAt },
        { "refresh_token", refreshToken.toStdString() }, { "user", user } };
}

// Creates the session, its first refresh token and the sign-in times together or not at all. It
// opens its own transaction, so verify calls it after its own has ended, and pkceGrant, which is
// still inside one, runs the same statements itself.
Json AuthService::issueSession(const QString& userId, const QString& provider, const QString& method)
{
    return inTransaction(db(), [&] {
        SqlResult s = db().exec(
            QStringLiteral("INSERT INTO auth.sessions (user_id, provider) VALUES ($1, $2) RETURNING id"),
            { userId.toUtf8(), provider.toUtf8() });
        const QString sessionId = s.text(0, 0);
        const QString refresh = newRefreshToken(sessionId);
        db().exec(QStringLiteral("UPDATE auth.users SET last_sign_in_at = now() WHERE id = $1"),
            { userId.toUtf8() });
        db().exec(
            QStringLiteral(
                "UPDATE auth.identities SET last_sign_in_at = now() WHERE user_id = $1 AND provider = $2"),
            { userId.toUtf8(), provider.toUtf8() });
        // Comes last so that the user object in the answer already shows the new last_sign_in_at.
        return sessionJson(userId, sessionId, refresh, method);
    });
}

namespace {

// How many sign-up codes of one address confirm at once: a resend adds one, the oldest goes.
// With few live codes a guess can match only few of them.
constexpr int kLiveSignupCodes = 3;

// Draws from 0 to 999999 and pads with zeros to six digits, so 42 becomes 000042. Codes have to be
// kept as text, since a number would lose the leading zeros.
QString freshCode()
{
    return QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10, QLatin1Char('0'));
}

// The two flags matter for sign-up codes only, as the recovery text returns before they are read.
// `replaced` warns of a change made just now, while `contested` stays true for later codes of the
// same waiting sign-up.
QString mailText(const QString& kind, const QString& code, bool replaced, bool contested)
{
    if (kind == QLatin1String("recovery"))
        return QStringLiteral("Your Orvanta password reset code is %1. It is valid for one hour.").arg(code);
    QString text
        = QStringLiteral("Your Orvanta confirmation code is %1. It is valid for one hour.").arg(code);
    if (replaced)
        text += QStringLiteral(" A new sign-up for this address replaced the earlier one: codes mailed "
                               "before no longer work. If you did not sign up again, someone else "
                               "tried to use your address.");
    if (contested)
        text += QStringLiteral(" Because more than one sign-up was made for this address, this code "
                               "confirms the address and signs you in but sets no password: choose "
                               "one afterwards with \"Reset password\".");
    return text;
}

} // namespace

// Replaces or extends the open codes of one kind, then mails the new one. `password` is set by
// signup and absent for resend and recovery. Run it inside the caller's transaction, so that the
// deletions, the new code and the mailbox row stand or fall together.
void AuthService::sendCode(const QString& userId, const QString& email, const QString& kind,
    const std::optional<QString>& password, const Json& userMeta)
{
    const QString code = freshCode();
    // Hashing the user id along with the code gives the same six digits a different hash for each
    // account. verify builds the identical "id:code" text in SQL, so the separator and the order
    // must match there.
    const QByteArray hash = digest(userId + QLatin1Char(':') + code).toUtf8();
    bool replaced = false;
    bool contested = false;
    if (kind == QLatin1String("signup")) {
        // The sign-up waiting for confirmation is the newest one; its codes carry its password.
        SqlResult waiting = db().exec(
            QStringLiteral("SELECT id, password_hash, contested FROM auth.one_time_codes WHERE user_id = $1 "
                           "AND kind = 'signup' AND expires_at > now() ORDER BY id DESC LIMIT 1"),
            { userId.toUtf8() });
        const bool hasWaiting = waiting.rows() > 0;
        // The flag passes from the waiting row to the next one, so signing up again with the
        // newest password does not clear it. It is gone once no unexpired sign-up code is left to
        // inherit it from.
        contested = hasWaiting && waiting.text(0, 2) == QLatin1String("t");
        // A waiting row without a password hash comes from a resend that found no open sign-up.
        // There is nothing to compare it with, so a password arriving now does not count as a
        // replacement.
        if (password && hasWaiting && !waiting.isNull(0, 1)) {
            // The same password again is the same person trying again (or someone who knows
            // it): nothing changes hands. Another password replaces the waiting sign-up, and as
            // the mailbox cannot tell whose either one was, no code sets a password any more.
            const bool same = db().exec(QStringLiteral("SELECT extensions.crypt($1, $2) = $2"),
                                      { password->toUtf8(), waiting.bytes(0, 1) })
                                  .text(0, 0)
                == QLatin1String("t");
            if (!same) {
                replaced = true;
                contested = true;
                // The codes already mailed stop working at once, because each of them would have
                // activated the password that has just been replaced.
                db().exec(
                    QStringLiteral("DELETE FROM auth.one_time_codes WHERE user_id = $1 AND kind = 'signup'"),
                    { userId.toUtf8() });
            }
        }
        // The password is hashed into the code's own row and not into auth.users; verify moves it
        // over once the code comes back. Metadata takes the same way.
        if (password) {
            db().exec(QStringLiteral(
                          "INSERT INTO auth.one_time_codes (user_id, kind, code_hash, expires_at, "
                          "password_hash, user_meta, contested) VALUES ($1, 'signup', $2, "
                          "now() + interval '1 hour', extensions.crypt($3, extensions.gen_salt('bf', 10)), "
                          "$4::jsonb, $5)"),
                { userId.toUtf8(), hash, password->toUtf8(), QByteArray::fromStdString(userMeta.dump()),
                    contested ? QByteArray("true") : QByteArray("false") });
        } else if (hasWaiting) {
            // A resend names no sign-up: it is one more code of the one waiting.
            db().exec(QStringLiteral("INSERT INTO auth.one_time_codes (user_id, kind, code_hash, expires_at, "
                                     "password_hash, user_meta, contested) SELECT user_id, kind, $2, "
                                     "now() + interval '1 hour', password_hash, user_meta, contested "
                                     "FROM auth.one_time_codes WHERE id = $1"),
                { waiting.bytes(0, 0), hash });
        } else {
            // No sign-up is waiting, perhaps because its codes expired. This code can still
            // confirm the address, but it carries no password, so verify leaves the account's
            // password as it is.
            db().exec(QStringLiteral("INSERT INTO auth.one_time_codes (user_id, kind, code_hash, expires_at) "
                                     "VALUES ($1, 'signup', $2, now() + interval '1 hour')"),
                { userId.toUtf8(), hash });
        }
        // Keeps the newest kLiveSignupCodes rows by id. If codes 10, 11 and 12 are open and 13 has
        // just been added, 10 is deleted and its mail no longer works.
        db().exec(QStringLiteral("DELETE FROM auth.one_time_codes WHERE user_id = $1 AND kind = 'signup' "
                                 "AND id NOT IN (SELECT id FROM auth.one_time_codes WHERE user_id = $1 "
                                 "AND kind = 'signup' ORDER BY id DESC LIMIT $2)"),
            { userId.toUtf8(), QByteArray::number(kLiveSignupCodes) });
    } else {
        // Kinds other than sign-up have a single open code: asking again makes the one mailed
        // before useless.
        db().exec(QStringLiteral("DELETE FROM auth.one_time_codes WHERE user_id = $1 AND kind = $2"),
            { userId.toUtf8(), kind.toUtf8() });
        db().exec(QStringLiteral("INSERT INTO auth.one_time_codes (user_id, kind, code_hash, expires_at) "
                                 "VALUES ($1, $2, $3, now() + interval '1 hour')"),
            { userId.toUtf8(), kind.toUtf8(), hash });
    }
    mail(email, kind, code, mailText(kind, code, replaced, contested));
    db().exec(kind == QLatin1String("signup")
            ? QStringLiteral("UPDATE auth.users SET confirmation_sent_at = now() WHERE id = $1")
            : QStringLiteral("UPDATE auth.users SET recovery_sent_at = now() WHERE id = $1"),
        { userId.toUtf8() });
}

// Delivery here means a row in auth.mailbox, which the mailbox route lists, plus log lines. The
// row is rolled back with the caller's transaction; the log lines stay.
void AuthService::mail(const QString& email, const QString& kind, const QString& code, const QString& message)
{
    db().exec(QStringLiteral("INSERT INTO auth.mailbox (email, kind, code, message) VALUES ($1, $2, $3, $4)"),
        { email.toUtf8(), kind.toUtf8(), code.toUtf8(), message.toUtf8() });
    qInfo("mailbox: %s code for %s: %s", qPrintable(kind), qPrintable(email), qPrintable(code));
    if (message.size() > 0)
        qInfo("mailbox: %s", qPrintable(message));
}

// Must run inside an open transaction, since Postgres accepts SAVEPOINT only there. The inserts
// mirror those of signup and sendCode, so a change to what a new account stores or costs belongs
// here as well.
Json AuthService::fakeSignupAnswer(const QString& email, const QString& password, const Json& data)
{
    // The same work as a real sign-up (a password hash included) on a stand-in row that is rolled
    // back: the answer has the shape and takes the time of a new account's, and nothing is mailed.
    db().exec(QStringLiteral("SAVEPOINT fake_signup"));
    // The real address already has its row in auth.users, so the temporary one needs a unique
    // address of its own. The random UUID also keeps parallel requests from colliding.
    const QString placeholder
        = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral("@signup.invalid");
    SqlResult created = db().exec(
        QStringLiteral(
            "INSERT INTO auth.users (email, raw_user_meta_data) VALUES ($1, $2::jsonb) RETURNING id"),
        { placeholder.toUtf8(), QByteArray::fromStdString(data.dump()) });
    const QString userId = created.text(0, 0);
    db().exec(QStringLiteral("INSERT INTO auth.identities (user_id, provider, provider_id, identity_data) "
                             "VALUES ($1::uuid, 'email', $1::text, jsonb_build_object('sub', $1::text, "
                             "'email', $2::text, 'email_verified', false))"),
        { userId.toUtf8(), email.toUtf8() });
    // Inserted only for the work of hashing at the same bcrypt cost as sendCode.
    db().exec(QStringLiteral("INSERT INTO auth.one_time_codes (user_id, kind, code_hash, expires_at, "
                             "password_hash) VALUES ($1, 'signup', '', now(), "
                             "extensions.crypt($2, extensions.gen_salt('bf', 10)))"),
        { userId.toUtf8(), password.toUtf8() });
    db().exec(QStringLiteral("UPDATE auth.users SET confirmation_sent_at = now() WHERE id = $1"),
        { userId.toUtf8() });
    // Has to be read before the rollback below, while the temporary user still exists.
    Json answer = userJson(userId);
    // Undoes only the work since the savepoint. The surrounding transaction, with its lock on the
    // real user row, goes on.
    db().exec(QStringLiteral("ROLLBACK TO SAVEPOINT fake_signup"));
    // userJson took the address from the temporary row, both at the top and in each identity, so
    // both places get the requested one. identity_data was inserted with it already.
    answer["email"] = email.toStdString();
    for (Json& identity : answer["identities"])
        identity["email"] = email.toStdString();
    return answer;
}

// Validation comes first, so malformed requests use up neither limit. After that the server-wide
// count and the count per address are both charged before the database is asked whether the
// address is known. The answer is a user without tokens; the client gets a session from verify.
HttpResponse AuthService::signup(const HttpRequest& request)
{
    const auto body = jsonBody(request);
    if (!body)
        return badJson();
    const QString email = normalizedEmail(*body);
    const QString password = text(*body, "password");
    if (!validEmail(email))
        return authError(
            400, "validation_failed", QStringLiteral("Unable to validate email address: invalid format"));
    // QString counts UTF-16 units, so a character outside the basic plane, such as most emoji,
    // counts as two.
    if (password.size() < 6)
        return authError(422, "weak_password", QStringLiteral("Password should be at least 6 characters."));
    // An absent member and an explicit null both become an empty object, while a string, number or
    // array is refused. The database therefore always receives an object here.
    Json data = body->value("data", Json::object());
    if (data.is_null())
        data = Json::object();
    if (!data.is_object())
        return authError(400, "validation_failed", QStringLiteral("User data must be a JSON object"));

    // Every sign-up counts, whatever the address: counting new accounts only would tell which
    // addresses are registered.
    if (m_signupLimiter.blocked(QStringLiteral("all")))
        return authError(429, "over_request_rate_limit",
            QStringLiteral("Too many sign-ups on this server. Try again in a few minutes."));
    // Charged before the limit per address is looked at, so a sign-up refused there has still used
    // up one place in the server-wide count.
    m_signupLimiter.fail(QStringLiteral("all"));
    if (HttpResponse refused = refuseIfMailing(email); refused.status != 0)
        return refused;

    // FOR UPDATE locks an existing user row until the end. Two sign-ups for the same unconfirmed
    // address thus run one after the other, and the second one's sendCode sees the code the first
    // one stored.
    return inTransaction(db(), [&]() -> HttpResponse {
        SqlResult existing = db().exec(
            QStringLiteral(
                "SELECT id, email_confirmed_at IS NOT NULL FROM auth.users WHERE email = $1 FOR UPDATE"),
            { email.toUtf8() });
        QString userId;
        if (existing.rows() > 0) {
            // Nobody learns here whether an address is registered: the answer has the shape and
            // the timing of a new account's, and no code is sent.
            if (existing.text(0, 1) == QLatin1String("t"))
                return HttpResponse::json(200, fakeSignupAnswer(email, password, data));
            // Another sign-up of an address nobody has confirmed yet: its password waits with its
            // own code, and the account keeps what it had until a code is confirmed.
            userId = existing.text(0, 0);
        } else {
            SqlResult created = db().exec(
                QStringLiteral("INSERT INTO auth.users (email, raw_user_meta_data) VALUES ($1, $2::jsonb) "
                               "RETURNING id"),
                { email.toUtf8(), QByteArray::fromStdString(data.dump()) });
            userId = created.text(0, 0);
            db().exec(
                QStringLiteral("INSERT INTO auth.identities (user_id, provider, provider_id, identity_data) "
                               "VALUES ($1::uuid, 'email', $1::text, jsonb_build_object('sub', $1::text, "
                               "'email', $2::text, 'email_verified', false))"),
                { userId.toUtf8(), email.toUtf8() });
        }
        // Runs before userJson, so that confirmation_sent_at is already filled in the answer.
        sendCode(userId, email, QStringLiteral("signup"), password, data);
        return HttpResponse::json(200, userJson(userId));
    });
}

// Redeems a mailed sign-up or recovery code and signs the user in. A recovery code sets no
// password itself: the session it gives lets the client choose one through updateUser. The
// transaction covers redeeming the code, and the session follows in a second one.
HttpResponse AuthService::verify(const HttpRequest& request)
{
    const auto body = jsonBody(request);
    if (!body)
        return badJson();
    const QString type = text(*body, "type");
    const QString email = normalizedEmail(*body);
    const QString code = text(*body, "token").trimmed();
    if (type != QLatin1String("signup") && type != QLatin1String("recovery"))
        return authError(400, "validation_failed", QStringLiteral("Verify requires a verification type"));
    if (!validEmail(email) || code.isEmpty())
        return authError(400, "validation_failed", QStringLiteral("Verify requires an email and a token"));
    // Codes are short: wrong ones are counted per address, from anywhere.
    const QString addressKey = guessKeyOf(email);
    // Checked before the code is looked up, so during a block even the right code is refused.
    // Nothing resets this count; entries leave it only as the window passes.
    if (m_codeLimiter.blocked(addressKey))
        return rateLimited();

    // Stays empty when no open code matches, and that is how the result leaves the transaction.
    QString userId;
    inTransaction(db(), [&] {
        // Column 4 says whether the code may set a password: the account is still unconfirmed and
        // the sign-up not contested. It is read before the updates below confirm the account. The
        // lock on the code row makes a second request with the same code wait, and by then the row
        // is deleted.
        SqlResult found = db().exec(
            QStringLiteral(
                "SELECT c.id, u.id, c.password_hash, c.user_meta::text, "
                "u.email_confirmed_at IS NULL AND NOT c.contested "
                "FROM auth.one_time_codes c JOIN auth.users u ON c.user_id = u.id "
                "WHERE u.email = $1 AND c.kind = $2 AND c.expires_at > now() "
                "AND c.code_hash = encode(extensions.digest(u.id::text || ':' || $3, 'sha256'), 'hex') "
                "ORDER BY c.id DESC LIMIT 1 FOR UPDATE OF c"),
            { email.toUtf8(), type.toUtf8(), code.toUtf8() });
        if (found.rows() == 0)
            return;
        userId = found.text(0, 1);
        // A code works once. The broader delete further down covers sign-up codes only, so a
        // recovery code has to be removed here.
        db().exec(QStringLiteral("DELETE FROM auth.one_time_codes WHERE id = $1"), { found.bytes(0, 0) });
        // A sign-up code activates the password (and details) of its own sign-up only, and none
        // once another sign-up contested the address: the code proves the mailbox, not who chose
        // the password.
        if (type == QLatin1String("signup") && found.text(0, 4) == QLatin1String("t") && !found.isNull(0, 2))
            db().exec(
                QStringLiteral("UPDATE auth.users SET encrypted_password = $2, "
                               "raw_user_meta_data = coalesce($3::jsonb, raw_user_meta_data) WHERE id = $1"),
                { userId.toUtf8(), found.bytes(0, 2),
                    found.isNull(0, 3) ? SqlParam() : SqlParam(found.bytes(0, 3)) });
        // The address is proven: passwords of other sign-ups can no longer become the account's.
        db().exec(QStringLiteral("DELETE FROM auth.one_time_codes WHERE user_id = $1 AND kind = 'signup'"),
            { userId.toUtf8() });
        // Either code proves the address: confirm it.
        db().exec(
            QStringLiteral("UPDATE auth.users SET email_confirmed_at = coalesce(email_confirmed_at, now()), "
                           "updated_at = now() WHERE id = $1"),
            { userId.toUtf8() });
        db().exec(
            QStringLiteral("UPDATE auth.identities SET identity_data = identity_data || "
                           "'{\"email_verified\": true}'::jsonb WHERE user_id = $1 AND provider = 'email'"),
            { userId.toUtf8() });
    });
    // Wrong, expired, already used and unknown-address cases share one answer, and each adds to
    // the count for the address.
    if (userId.isEmpty()) {
        m_codeLimiter.fail(addressKey);
        return authError(403, "otp_expired", QStringLiteral("Token has expired or is invalid"));
    }
    return HttpResponse::json(200, issueSession(userId, QStringLiteral("email"), QStringLiteral("otp")));
}

// The grant comes from the query string, not the body. Each grant reads its own fields from the
// parsed object.
HttpResponse AuthService::token(const HttpRequest& request)
{
    const auto body = jsonBody(request);
    if (!body)
        return badJson();
    const QString grant = request.queryValue(QStringLiteral("grant_type"));
    if (grant == QLatin1String("password"))
        return passwordGrant(*body);
    if (grant == QLatin1String("refresh_token"))
        return refreshGrant(*body);
    if (grant == QLatin1String("pkce"))
        return pkceGrant(*body);
    return authError(400, "unsupported_grant_type", QStringLiteral("unsupported_grant_type"));
}

// Does the same two steps for any well-formed request: fetch a hash, then run crypt against it.
// The outcome is judged only after both.
HttpResponse AuthService::passwordGrant(const Json& body)
{
    const QString email = normalizedEmail(body);
    const QString password = text(body, "password");
    if (!validEmail(email) || password.isEmpty())
        return authError(
            400, "validation_failed", QStringLiteral("Sign-in requires an email and a password"));
    // One stored hash per try, whatever the address: a confirmed account's password, or the
    // newest open sign-up's while it is unconfirmed, or a stand-in hash for an unknown address,
    // so that the answer takes as long either way.
    SqlResult r = db().exec(
        QStringLiteral(
            "SELECT u.id, u.email_confirmed_at IS NOT NULL, CASE WHEN u.email_confirmed_at IS NOT NULL "
            "THEN u.encrypted_password ELSE (SELECT c.password_hash FROM auth.one_time_codes c "
            "WHERE c.user_id = u.id AND c.kind = 'signup' AND c.password_hash IS NOT NULL "
            "AND c.expires_at > now() ORDER BY c.id DESC LIMIT 1) END "
            "FROM auth.users u WHERE u.email = $1"),
        { email.toUtf8() });
    // A row alone is not enough. An account created through consent has no password, and an
    // unconfirmed one may have no open code left; in both cases the hash is null and the try is
    // handled like one for an unknown address.
    const bool known = r.rows() > 0 && !r.isNull(0, 2);
    const QByteArray stored = known ? r.bytes(0, 2) : standInHash();
    SqlResult check
        = db().exec(QStringLiteral("SELECT extensions.crypt($1, $2) = $2"), { password.toUtf8(), stored });
    const QString accountKey = QStringLiteral("password:") + email;
    if (!known || check.text(0, 0) != QLatin1String("t")) {
        // Wrong passwords slow down the next answers about this account, up to a few seconds; the
        // right one is always answered at once, so that nobody can lock the owner out.
        m_limiter.fail(accountKey);
        // The failure just recorded is included. With a failureLimit of 5, the fifth wrong
        // password gives over = 0 and a delay of 500 ms, the sixth gives 1000, the seventh 2000,
        // and later ones stay at 3000.
        const int over = m_limiter.count(accountKey) - m_options.failureLimit;
        HttpResponse refused
            = authError(400, "invalid_credentials", QStringLiteral("Invalid login credentials"));
        // The shift is held to 16 places so that a large count cannot overflow the 64-bit value
        // before std::min applies the maximum.
        if (over >= 0)
            refused.delayMs = int(
                std::min<qint64>(qint64(kFirstFailureDelayMs) << std::min(over, 16), kMaxFailureDelayMs));
        return refused;
    }
    // Reached only with the right password. Earlier mistakes are forgotten even if the address
    // turns out to be unconfirmed.
    m_limiter.reset(accountKey);
    // Told only to someone who gave the waiting sign-up's password; a wrong one gets the general
    // refusal above.
    if (r.text(0, 1) != QLatin1String("t"))
        return authError(400, "email_not_confirmed", QStringLiteral("Email not confirmed"));
    return HttpResponse::json(
        200, issueSession(r.text(0, 0), QStringLiteral("email"), QStringLiteral("password")));
}

// Computed once and then reused, so unknown addresses cost one crypt call like known ones. The
// cost of 10 must equal that of real password hashes, or the answer times would drift apart. If
// the query throws, std::call_once leaves the flag unset and the next caller tries again.
QByteArray AuthService::standInHash()
{
    std::call_once(m_standInOnce, [this] {
        m_standInHash = db().exec(QStringLiteral("SELECT extensions.crypt(gen_random_uuid()::text, "
                                                 "extensions.gen_salt('bf', 10))"))
                            .bytes(0, 0);
    });
    return m_standInHash;
}

// Swaps a refresh token for a new one and keeps the old row, marked revoked, with the new token
// sealed in it. That row is what lets a later reuse be told apart from an unknown token.
HttpResponse AuthService::refreshGrant(const Json& body)
{
    const QString token = text(body, "refresh_token");
    if (token.isEmpty())
        return authError(400, "validation_failed", QStringLiteral("Refresh token is required"));
    // Filled inside the transaction and reported after it, because endSessions must wait for the
    // commit.
    QStringList revoked;
    HttpResponse answer = inTransaction(db(), [&]() -> HttpResponse {
        // FOR UPDATE OF t makes two refreshes with the same token take turns: the second one finds
        // the row revoked and follows the successor instead of creating a second one. Column 4
        // tells whether the token is within its lifetime, column 5 whether it was revoked within
        // the reuse window.
        SqlResult r = db().exec(
            QStringLiteral("SELECT t.id, t.revoked, s.id, s.user_id, "
                           "t.created_at > now() - make_interval(secs => $2::int), "
                           "t.revoked_at > now() - make_interval(secs => $3::int), t.successor_sealed "
                           "FROM auth.refresh_tokens t JOIN auth.sessions s ON s.id = t.session_id "
                           "WHERE t.token_hash = $1 FOR UPDATE OF t"),
            { digest(token).toUtf8(), QByteArray::number(m_options.refreshTokenSeconds),
                QByteArray::number(m_options.refreshReuseSeconds) });
        if (r.rows() == 0)
            return authError(400, "refresh_token_not_found",
                QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
        const QString sessionId = r.text(0, 2);
        const QString userId = r.text(0, 3);
        if (r.text(0, 1) == QLatin1String("t")) {
            // Shortly after a rotation, a reuse is a race between two refreshes of the same
            // client: it gets the session's current token. A token whose direct successor was
            // never used is the parent of the active one: the client lost the answer before
            // storing it (it crashed or was killed), and gets that successor at any time.
            // Otherwise the token leaked: the whole session ends.
            const bool withinReuse = r.text(0, 5) == QLatin1String("t");
            // Each step needs the plain token of the step before, since that is what its successor
            // is sealed with. The chain can thus be followed forward from the presented token
            // only.
            if (!r.isNull(0, 6)) {
                QString current = unsealSuccessor(token, r.text(0, 6));
                // Suppose the first token was replaced by a second and that by a third, still
                // unused. Presented within the window, the first leads through the second to the
                // third. Later, one step reaches the second, finds it revoked, and the session
                // ends; had the second never been used, it would be returned.
                const int steps = withinReuse ? 32 : 1;
                for (int step = 0; step < steps && !current.isEmpty(); ++step) {
                    SqlResult next = db().exec(
                        QStringLiteral("SELECT revoked, successor_sealed FROM auth.refresh_tokens "
                                       "WHERE token_hash = $1 AND session_id = $2"),
                        { digest(current).toUtf8(), sessionId.toUtf8() });
                    if (next.rows() == 0)
                        break;
                    // The live token is handed out again as it is, without a rotation, so both
                    // racing refreshes end up holding the same one.
                    if (next.text(0, 0) != QLatin1String("t"))
                        return HttpResponse::json(
                            200, sessionJson(userId, sessionId, current, QStringLiteral("token_refresh")));
                    current = next.isNull(0, 1) ? QString() : unsealSuccessor(current, next.text(0, 1));
                }
            }
            // The refusal below is returned and not thrown, so that this deletion is committed
            // along with the transaction.
            db().exec(QStringLiteral("DELETE FROM auth.sessions WHERE id = $1"), { sessionId.toUtf8() });
            revoked.append(sessionId);
            return authError(
                400, "refresh_token_already_used", QStringLiteral("Invalid Refresh Token: Already Used"));
        }
        // Measured from the creation of this token, not of the session. Each rotation creates a
        // new token, so a client that keeps refreshing keeps its session.
        if (r.text(0, 4) != QLatin1String("t"))
            return authError(
                400, "session_expired", QStringLiteral("Invalid Refresh Token: Session Expired"));
        const QString next = newRefreshToken(sessionId);
        // Belongs in one transaction with the insert of the new token: a token revoked without a
        // successor would end the session at its next use.
        db().exec(QStringLiteral("UPDATE auth.refresh_tokens SET revoked = true, revoked_at = now(), "
                                 "successor_sealed = $2 WHERE id = $1"),
            { r.bytes(0, 0), sealSuccessor(token, next).toUtf8() });
        db().exec(QStringLiteral("UPDATE auth.sessions SET refreshed_at = now() WHERE id = $1"),
            { sessionId.toUtf8() });
        return HttpResponse::json(200, sessionJson(userId, sessionId, next, QStringLiteral("token_refresh")));
    });
    // The transaction is over here, so the rows are gone by the time listeners hear of it.
    endSessions(revoked);
    return answer;
}

// Exchanges the code that consent put into the redirect for a session. The verifier must fit the
// challenge given to authorize, which ties the exchange to the program that started the sign-in.
HttpResponse AuthService::pkceGrant(const Json& body)
{
    const QString code = text(body, "auth_code");
    const QString verifier = text(body, "code_verifier");
    // PKCE allows 43 to 128 characters from this set. Anything else, an empty verifier included,
    // is refused before the database is asked.
    static const QRegularExpression verifierForm(QStringLiteral("^[A-Za-z0-9._~-]{43,128}$"));
    if (code.isEmpty() || !verifierForm.match(verifier).hasMatch())
        return authError(400, "validation_failed",
            QStringLiteral("invalid request: both auth code and code verifier should be non-empty"));
    return inTransaction(db(), [&]() -> HttpResponse {
        // The lock makes two exchanges of one code take turns, so the second one sees used_at
        // filled in. Only the digest of the code is stored, hence the look-up by hash.
        SqlResult r
            = db().exec(QStringLiteral("SELECT id, code_challenge, code_challenge_method, user_id, provider, "
                                       "expires_at > now(), used_at IS NOT NULL FROM auth.flow_states "
                                       "WHERE auth_code_hash = $1 FOR UPDATE"),
                { digest(code).toUtf8() });
        // A used code gets the same answer as an unknown one.
        if (r.rows() == 0 || r.text(0, 6) == QLatin1String("t"))
            return authError(
                404, "flow_state_not_found", QStringLiteral("invalid flow state, no valid flow state found"));
        if (r.text(0, 5) != QLatin1String("t"))
            return authError(
                400, "flow_state_expired", QStringLiteral("invalid flow state, flow state has expired"));
        const QString expected = r.text(0, 1);
        // authorize stores the method in lowercase and accepts only "plain" and "s256", so
        // whatever is not "plain" here is S256. The 32 bytes of the hash become 43 characters of
        // unpadded base64url, the same form the challenge has.
        const QString computed = r.text(0, 2) == QLatin1String("plain")
            ? verifier
            : QString::fromLatin1(
                QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                    .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        if (computed != expected)
            return authError(400, "bad_code_verifier",
                QStringLiteral("code challenge does not match previously saved code verifier"));
        // Marked only after the verifier matched, and in the same transaction as the new session,
        // so a failure further on leaves the code unused.
        db().exec(
            QStringLiteral("UPDATE auth.flow_states SET used_at = now() WHERE id = $1"), { r.bytes(0, 0) });
        const QString userId = r.text(0, 3);
        const QString provider = r.text(0, 4);
        SqlResult s = db().exec(
            QStringLiteral("INSERT INTO auth.sessions (user_id, provider) VALUES ($1, $2) RETURNING id"),
            { userId.toUtf8(), provider.toUtf8() });
        const QString refresh = newRefreshToken(s.text(0, 0));
        db().exec(QStringLiteral("UPDATE auth.users SET last_sign_in_at = now() WHERE id = $1"),
            { userId.toUtf8() });
        db().exec(
            QStringLiteral(
                "UPDATE auth.identities SET last_sign_in_at = now() WHERE user_id = $1 AND provider = $2"),
            { userId.toUtf8(), provider.toUtf8() });
        Json session = sessionJson(userId, s.text(0, 0), refresh, QStringLiteral("oauth"));
        // What the provider would have handed over, for flows that revoke the provider grant later.
        // The refresh token's digest is kept: an account deletion proves a fresh grant with it.
        const QString providerRefresh = randomToken(24);
        // There is one row per user and provider. A new sign-in overwrites the digest, so only the
        // refresh token handed out last can be matched.
        db().exec(QStringLiteral("INSERT INTO auth.provider_grants (user_id, provider, refresh_token_hash) "
                                 "VALUES ($1, $2, $3) ON CONFLICT (user_id, provider) DO UPDATE SET "
                                 "refresh_token_hash = excluded.refresh_token_hash, issued_at = now()"),
            { userId.toUtf8(), provider.toUtf8(), digest(providerRefresh).toUtf8() });
        // A random value that is stored nowhere; it only fills the field clients expect next to
        // the refresh token.
        session["provider_token"] = randomToken(24).toStdString();
        session["provider_refresh_token"] = providerRefresh.toStdString();
        return HttpResponse::json(200, session);
    });
}

// Gives the same empty object whether or not the address has an account, and the mailing limit is
// charged before the look-up, so that an unknown address runs into it in the same way.
HttpResponse AuthService::recover(const HttpRequest& request)
{
    const auto body = jsonBody(request);
    if (!body)
        return badJson();
    const QString email = normalizedEmail(*body);
    if (!validEmail(email))
        return authError(
            400, "validation_failed", QStringLiteral("Unable to validate email address: invalid format"));
    if (HttpResponse refused = refuseIfMailing(email); refused.status != 0)
        return refused;
    inTransaction(db(), [&] {
        SqlResult r
            = db().exec(QStringLiteral("SELECT id FROM auth.users WHERE email = $1"), { email.toUtf8() });
        if (r.rows() > 0)
            sendCode(r.text(0, 0), email, QStringLiteral("recovery"));
    });
    return HttpResponse::json(200, Json::object());
}

// Mails one more sign-up code without asking for the password again; sendCode copies it from the
// waiting sign-up. Confirmed and unknown addresses get the same answer, but no code.
HttpResponse AuthService::resend(const HttpRequest& request)
{
    const auto body = jsonBody(request);
    if (!body)
        return badJson();
    const QString email = normalizedEmail(*body);
    if (text(*body, "type") != QLatin1String("signup"))
        return authError(400, "validation_failed", QStringLiteral("Missing one of these types: signup"));
    if (!validEmail(email))
        return authError(
            400, "validation_failed", QStringLiteral("Unable to validate email address: invalid format"));
    if (HttpResponse refused = refuseIfMailing(email); refused.status != 0)
        return refused;
    inTransaction(db(), [&] {
        SqlResult r = db().exec(
            QStringLiteral("SELECT id FROM auth.users WHERE email = $1 AND email_confirmed_at IS NULL"),
            { email.toUtf8() });
        if (r.rows() > 0)
            sendCode(r.text(0, 0), email, QStringLiteral("signup"));
    });
    return HttpResponse::json(200, Json { { "message_id", nullptr } });
}

// On success `failure` is left alone; on nullopt it holds the answer to send. Three cases are
// refused: an ended session with 403, an unusable token with 401, and a request that carries no
// user, which identify accepts but these routes do not.
std::optional<Caller> AuthService::requireUser(const HttpRequest& request, HttpResponse* failure)
{
    Identified who = identify(request);
    if (!who.caller && who.sessionEnded) {
        // What the hosted service answers; clients sign out locally on it.
        *failure = authError(
            403, "session_not_found", QStringLiteral("Session from session_id claim in JWT does not exist"));
        return std::nullopt;
    }
    if (!who.caller) {
        *failure = authError(401, "bad_jwt", who.reason);
        return std::nullopt;
    }
    if (!who.caller->authenticated) {
        *failure = authError(
            401, "no_authorization", QStringLiteral("This endpoint requires a valid Bearer token"));
        return std::nullopt;
    }
    return who.caller;
}

HttpResponse AuthService::user(const HttpRequest& request)
{
    HttpResponse failure;
    auto caller = requireUser(request, &failure);
    if (!caller)
        return failure;
    const Json user = userJson(caller->userId);
    // The token can name a user whose row is no longer there; userJson then gives JSON null.
    if (user.is_null())
        return authError(404, "user_not_found", QStringLiteral("User from sub claim in JWT does not exist"));
    return HttpResponse::json(200, user);
}

// Checks the whole body before it opens the transaction, so a weak password also keeps the
// metadata unchanged. The fields are iterators into `body`, which has to outlive them.
HttpResponse AuthService::updateUser(const HttpRequest& request)
{
    HttpResponse failure;
    auto caller = requireUser(request, &failure);
    if (!caller)
        return failure;
    const auto body = jsonBody(request);
    if (!body)
        return badJson();
    if (body->contains("email") || body->contains("phone"))
        return authError(
            400, "validation_failed", QStringLiteral("Changing the email address or phone is not available"));
    auto data = body->find("data");
    if (data != body->end() && !data->is_object() && !data->is_null())
        return authError(400, "validation_failed", QStringLiteral("User data must be a JSON object"));
    auto password = body->find("password");
    if (password != body->end()
        && (!password->is_string() || QString::fromStdString(password->get<std::string>()).size() < 6))
        return authError(422, "weak_password", QStringLiteral("Password should be at least 6 characters."));
    QStringList endedSessions;
    inTransaction(db(), [&] {
        // Postgres's || merges top-level keys only: {"a":1,"b":2} with {"b":3} becomes
        // {"a":1,"b":3}, and a nested object is replaced as a whole. A null `data` is accepted and
        // changes nothing.
        if (data != body->end() && data->is_object())
            db().exec(
                QStringLiteral("UPDATE auth.users SET raw_user_meta_data = raw_user_meta_data || $2::jsonb, "
                               "updated_at = now() WHERE id = $1"),
                { caller->userId.toUtf8(), QByteArray::fromStdString(data->dump()) });
        if (password != body->end()) {
            db().exec(QStringLiteral("UPDATE auth.users SET encrypted_password = extensions.crypt($2, "
                                     "extensions.gen_salt('bf', 10)), updated_at = now() WHERE id = $1"),
                { caller->userId.toUtf8(), QByteArray::fromStdString(password->get<std::string>()) });
            // Whoever knew the old password (or held a session made with it) is out; the session
            // that changed it stays.
            SqlResult ended = db().exec(
                QStringLiteral(
                    "DELETE FROM auth.sessions WHERE user_id = $1 AND id <> $2 RETURNING id::text"),
                { caller->userId.toUtf8(), caller->sessionId.toUtf8() });
            for (int i = 0; i < ended.rows(); ++i)
                endedSessions.append(ended.text(i, 0));
        }
    });
    // Comes after the commit, and does nothing when no password was changed, as the list is then
    // empty.
    endSessions(endedSessions);
    return HttpResponse::json(200, userJson(caller->userId));
}

// Deletes session rows and reports the ids the database returns, so a session that was already
// gone is not announced. Each scope is a single statement and needs no explicit transaction.
HttpResponse AuthService::logout(const HttpRequest& request)
{
    HttpResponse failure;
    auto caller = requireUser(request, &failure);
    if (!caller)
        return failure;
    // Only a missing parameter means global. One that is present but empty counts as an unknown
    // scope and is refused below.
    const QString scope = request.hasQuery(QStringLiteral("scope"))
        ? request.queryValue(QStringLiteral("scope"))
        : QStringLiteral("global");
    SqlResult ended;
    if (scope == QLatin1String("local"))
        ended = db().exec(QStringLiteral("DELETE FROM auth.sessions WHERE id = $1 RETURNING id::text"),
            { caller->sessionId.toUtf8() });
    else if (scope == QLatin1String("global"))
        ended = db().exec(QStringLiteral("DELETE FROM auth.sessions WHERE user_id = $1 RETURNING id::text"),
            { caller->userId.toUtf8() });
    else if (scope == QLatin1String("others"))
        ended = db().exec(
            QStringLiteral("DELETE FROM auth.sessions WHERE user_id = $1 AND id <> $2 RETURNING id::text"),
            { caller->userId.toUtf8(), caller->sessionId.toUtf8() });
    else
        return authError(400, "validation_failed", QStringLiteral("Unsupported logout scope"));
    QStringList sessions;
    for (int i = 0; i < ended.rows(); ++i)
        sessions.append(ended.text(i, 0));
    endSessions(sessions);
    return HttpResponse::empty(204);
}

// First step of the browser sign-in. It checks the request, stores the PKCE challenge and the
// return address in a flow row, and shows the form; consent takes over by the row's id, so neither
// value has to pass through the page.
HttpResponse AuthService::authorize(const HttpRequest& request)
{
    // The development consent page stands in for the provider's: it signs in whoever proves to
    // control an address with the code mailed to it. Only this machine may reach it.
    if (!isLoopback(request))
        return authError(
            403, "not_admin", QStringLiteral("The development sign-in answers on this machine only"));
    const QString provider = request.queryValue(QStringLiteral("provider"));
    const QString redirect = request.queryValue(QStringLiteral("redirect_to"));
    const QString challenge = request.queryValue(QStringLiteral("code_challenge"));
    // Clients send "S256" in capitals. The lowercase form is compared below and stored for
    // pkceGrant.
    const QString method = request.queryValue(QStringLiteral("code_challenge_method")).toLower();
    if (provider != QLatin1String("apple") && provider != QLatin1String("google"))
        return authError(
            400, "validation_failed", QStringLiteral("Unsupported provider: provider is not enabled"));
    // Codes go only to the program's own callback scheme.
    const QUrl target(redirect);
    // QUrl lowercases the scheme and also accepts a scheme without slashes, so the text is tested
    // too: it must begin with exactly the scheme and "://".
    if (!target.isValid() || target.scheme() != m_options.linkScheme
        || !redirect.startsWith(m_options.linkScheme + QStringLiteral("://")))
        return authError(400, "validation_failed", QStringLiteral("redirect_to is not an allowed address"));
    static const QRegularExpression challengeForm(QStringLiteral("^[A-Za-z0-9._~-]{43,128}$"));
    if (!challengeForm.match(challenge).hasMatch()
        || (method != QLatin1String("s256") && method != QLatin1String("plain")))
        return authError(400, "validation_failed",
            QStringLiteral("PKCE flow requires code_challenge and code_challenge_method"));
    // The ten minutes cover the whole exchange with the page, as mailing a code does not extend
    // them.
    SqlResult r = db().exec(
        QStringLiteral("INSERT INTO auth.flow_states (provider, code_challenge, code_challenge_method, "
                       "redirect_to, expires_at) VALUES ($1, $2, $3, $4, now() + interval '10 minutes') "
                       "RETURNING id"),
        { provider.toUtf8(), challenge.toUtf8(), method.toUtf8(), redirect.toUtf8() });
    return consentPage(200, provider, r.text(0, 0), QString(), QString());
}

// An empty `email` shows the first form, asking for the address; otherwise the second form asks
// for the code. `problem` adds a notice above either one. The flow id travels in a hidden field,
// so each post can be matched to its row.
HttpResponse AuthService::consentPage(
    int status, const QString& provider, const QString& flow, const QString& email, const QString& problem)
{
    const QString label = htmlEscape(providerLabel(provider));
    const QString notice = problem.isEmpty()
        ? QString()
        : QStringLiteral("<p role=\"alert\"><strong>%1</strong></p>").arg(htmlEscape(problem));
    QString form;
    if (email.isEmpty()) {
        form = QStringLiteral(
            "<p>Enter the e-mail address of the account. A code goes to that address (the local "
            "backend writes it to its log); entering it proves the address is yours.</p>"
            "<label for=\"email\">E-mail address</label>"
            "<input id=\"email\" name=\"email\" type=\"email\" required autofocus autocomplete=\"email\">"
            "<button type=\"submit\" name=\"action\" value=\"allow\">Send code</button>");
    } else {
        form = QStringLiteral(
            "<p>A code was sent to <strong>%1</strong> (the local backend writes it to its log). "
            "Enter it to continue.</p>"
            "<label for=\"code\">Code</label>"
            "<input id=\"code\" name=\"code\" inputmode=\"numeric\" autocomplete=\"one-time-code\" "
            "required autofocus pattern=\"[0-9]{6}\" maxlength=\"6\">"
            "<button type=\"submit\" name=\"action\" value=\"allow\">Continue</button>")
                   .arg(htmlEscape(email));
    }
    // This form of arg fills the placeholders in one pass, so a %1 inside an inserted value is not
    // replaced again. Text values are escaped beforehand; `notice` and `form` are finished markup
    // and go in as they are.
    return HttpResponse::html(status,
        QStringLiteral(
            "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
            "<title>Sign in with %1 (development)</title>"
            "<style>body{font-family:sans-serif;max-width:28rem;margin:3rem auto;padding:0 1rem}"
            "label,input,button{display:block;width:100%;box-sizing:border-box;margin:.4rem 0}"
            "input{padding:.5rem}button{padding:.6rem;margin-top:1rem}</style></head><body>"
            "<h1>Sign in with %1</h1>"
            "<p><strong>This page stands in for the %1 sign-in page.</strong> It is the development "
            "sign-in of the local Orvanta backend: no %1 account is used.</p>%2"
            "<form method=\"post\" action=\"/auth/v1/authorize/consent\">"
            "<input type=\"hidden\" name=\"flow\" value=\"%3\">%4"
            "<button type=\"submit\" name=\"action\" value=\"deny\" formnovalidate>Cancel</button>"
            "</form></body></html>")
            .arg(label, notice, htmlEscape(flow), form));
}

// Handles both posts of the page: one without a code mails one, one with a code checks it and
// redirects with an authorization code. The flow row holds the state between them, and its lock
// keeps two posts of one flow from running at once.
HttpResponse AuthService::consent(const HttpRequest& request)
{
    if (!isLoopback(request))
        return errorPage(403, QStringLiteral("The development sign-in answers on this machine only."));
    const auto form = parseQueryString(request.body);
    // Returns the first value under the name, or an empty string if the form has none.
    auto field = [&](const char* name) {
        for (const auto& [key, value] : form)
            if (key == QLatin1String(name))
                return value;
        return QString();
    };
    const QString flow = field("flow");
    // Refuses ids that are no UUID before they reach the query, where Postgres would raise an
    // error when comparing them with a uuid column.
    if (QUuid::fromString(flow).isNull())
        return errorPage(400, QStringLiteral("This sign-in is unknown. Start it again from the program."));
    const QString typedEmail = field("email").trimmed().toLower();
    const QString code = field("code").trimmed();
    return inTransaction(db(), [&]() -> HttpResponse {
        // A flow with an auth_code_hash has been answered already and is not found again, so
        // reloading the last post cannot produce a second code.
        SqlResult r = db().exec(
            QStringLiteral(
                "SELECT provider, redirect_to, coalesce(email, ''), coalesce(email_code_hash, '') "
                "FROM auth.flow_states WHERE id = $1 AND expires_at > now() AND auth_code_hash IS NULL "
                "FOR UPDATE"),
            { flow.toUtf8() });
        if (r.rows() == 0)
            return errorPage(400,
                QStringLiteral(
                    "This sign-in has expired or was already answered. Start it again from the program."));
        const QString provider = r.text(0, 0);
        const QString redirect = r.text(0, 1);
        const QString mailedTo = r.text(0, 2);
        const QString codeHash = r.text(0, 3);
        // Anything but "allow" cancels, a missing field included. The row is deleted, so the same
        // page cannot be used to continue afterwards.
        if (field("action") != QLatin1String("allow")) {
            db().exec(QStringLiteral("DELETE FROM auth.flow_states WHERE id = $1"), { flow.toUtf8() });
            return HttpResponse::redirect(withQuery(redirect,
                { { QStringLiteral("error"), QStringLiteral("access_denied") },
                    { QStringLiteral("error_description"),
                        QStringLiteral("The user cancelled the sign-in") } }));
        }

        if (code.isEmpty()) {
            // First step: mail a code to the address typed in. A new address restarts the proof.
            if (!validEmail(typedEmail))
                return consentPage(
                    400, provider, flow, QString(), QStringLiteral("Enter a valid e-mail address."));
            // The address shares its mailing count with sign-up, resend and recovery codes.
            const HttpResponse refused = refuseIfMailing(typedEmail);
            if (refused.status != 0)
                return consentPage(429, provider, flow, QString(),
                    QStringLiteral("Too many codes were sent to this address. Try again later."));
            const QString fresh = freshCode();
            // Overwrites the address and hash of an earlier try, so only the code mailed last
            // works. Hashing the flow id with the code makes it fit this sign-in alone.
            db().exec(
                QStringLiteral("UPDATE auth.flow_states SET email = $2, email_code_hash = $3 WHERE id = $1"),
                { flow.toUtf8(), typedEmail.toUtf8(), digest(flow + QLatin1Char(':') + fresh).toUtf8() });
            mail(typedEmail, QStringLiteral("sign_in"), fresh,
                QStringLiteral(
                    "Your Orvanta sign-in code is %1. Enter it on the sign-in page that asked for it.")
                    .arg(fresh));
            return consentPage(200, provider, flow, typedEmail, QString());
        }

        // Second step: the code mailed for this very sign-in, to the address it was mailed to;
        // an address typed in now counts for nothing.
        if (mailedTo.isEmpty() || codeHash.isEmpty())
            return consentPage(
                400, provider, flow, QString(), QStringLiteral("Enter your e-mail address first."));
        // The same key and limiter as in verify, so wrong codes typed here and there add up to one
        // count.
        const QString guessKey = guessKeyOf(mailedTo);
        if (m_codeLimiter.blocked(guessKey))
            return consentPage(429, provider, flow, mailedTo,
                QStringLiteral("Too many wrong codes for this address. Try again later."));
        if (!sameSecret(digest(flow + QLatin1Char(':') + code), codeHash)) {
            m_codeLimiter.fail(guessKey);
            return consentPage(400, provider, flow, mailedTo, QStringLiteral("This code is not right."));
        }
        const QString email = mailedTo;
        // DO UPDATE is needed even when nothing changes, because DO NOTHING would return no id for
        // an existing account. coalesce keeps the first confirmation time. A new account starts
        // confirmed and without a password.
        SqlResult u = db().exec(
            QStringLiteral("INSERT INTO auth.users (email, email_confirmed_at) VALUES ($1, now()) "
                           "ON CONFLICT (email) DO UPDATE SET email_confirmed_at = "
                           "coalesce(auth.users.email_confirmed_at, now()) RETURNING id"),
            { email.toUtf8() });
        const QString userId = u.text(0, 0);
        // The address is proven: open e-mail sign-ups can no longer set its password.
        db().exec(QStringLiteral("DELETE FROM auth.one_time_codes WHERE user_id = $1 AND kind = 'signup'"),
            { userId.toUtf8() });
        // The same provider and address always give the same subject, so a repeated sign-in meets
        // the existing identity and the insert below does nothing. The first 24 hex digits keep 96
        // bits of the hash.
        const QString subject = digest(provider + QLatin1Char(':') + email).left(24);
        db().exec(
            QStringLiteral("INSERT INTO auth.identities (user_id, provider, provider_id, identity_data) "
                           "VALUES ($1, $2, $3, jsonb_build_object('sub', $3::text, 'email', $4::text, "
                           "'email_verified', true, 'provider_id', $3::text)) "
                           "ON CONFLICT (provider, provider_id) DO NOTHING"),
            { userId.toUtf8(), provider.toUtf8(), subject.toUtf8(), email.toUtf8() });
        const QString authCode = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Filling auth_code_hash closes the flow to further posts and opens it to pkceGrant, which
        // has five minutes from now. Only the digest is stored; the code itself leaves in the
        // redirect.
        db().exec(
            QStringLiteral("UPDATE auth.flow_states SET user_id = $2, auth_code_hash = $3, "
                           "email_code_hash = NULL, expires_at = now() + interval '5 minutes' WHERE id = $1"),
            { flow.toUtf8(), userId.toUtf8(), digest(authCode).toUtf8() });
        return HttpResponse::redirect(withQuery(redirect, { { QStringLiteral("code"), authCode } }));
    });
}

// The key is accepted in the apikey header or as a Bearer token; one of the two is enough.
HttpResponse AuthService::mailbox(const HttpRequest& request)
{
    // What the mailbox holds signs in as its addresses: only who can read the service key from the
    // backend's data folder may list it.
    QString bearer = QString::fromUtf8(request.header("authorization").trimmed());
    if (bearer.startsWith(QLatin1String("bearer "), Qt::CaseInsensitive))
        bearer = bearer.mid(7).trimmed();
    else
        bearer.clear();
    if (!sameSecret(QString::fromUtf8(request.header("apikey")), m_options.serviceKey)
        && !sameSecret(bearer, m_options.serviceKey))
        return authError(401, "no_authorization", QStringLiteral("The mailbox requires the service key"));
    const QString email = request.queryValue(QStringLiteral("email")).trimmed().toLower();
    if (email.isEmpty())
        return authError(400, "validation_failed",
            QStringLiteral("The mailbox lists the codes of one address: email is required"));
    // json_agg over no rows gives NULL, so coalesce turns an address without mail into an empty
    // list. The text is passed on without being parsed again.
    SqlResult r = db().exec(
        QStringLiteral(
            "SELECT coalesce(json_agg(json_build_object('id', id, 'email', email, "
            "'kind', kind, 'code', code, 'message', message, 'created_at', created_at) ORDER BY id DESC), "
            "'[]'::json)::text FROM auth.mailbox WHERE email = $1"),
        { email.toUtf8() });
    return HttpResponse::jsonText(200, r.bytes(0, 0));
}

// Has three outcomes: no header gives a default Caller, a header of another kind gives a reason
// and no Caller, and a Bearer token is left to identifyToken. `check` says whether the session is
// looked up now or later.
AuthService::Identified AuthService::identify(const HttpRequest& request, SessionCheck check)
{
    Identified out;
    const QByteArray header = request.header("authorization").trimmed();
    if (header.isEmpty()) {
        out.caller = Caller {};
        return out;
    }
    // The scheme is matched in any letter case. "bearer " has 7 characters, which is what mid(7)
    // cuts off.
    if (!header.toLower().startsWith("bearer ")) {
        out.reason = QStringLiteral("the Authorization header must be a Bearer token");
        return out;
    }
    return identifyToken(QString::fromLatin1(header.mid(7).trimmed()), check);
}

// The order matters: the publishable key is no JWT and has to be recognised before verification,
// and the claims are read only once the signature check has passed. Without a Caller, `reason`
// says why.
AuthService::Identified AuthService::identifyToken(const QString& token, SessionCheck check)
{
    Identified out;
    if (token.isEmpty() || token == m_options.publishableKey) {
        out.caller = Caller {};
        return out;
    }
    JwtSigner::Verified verified = m_jwt.verify(token, QDateTime::currentSecsSinceEpoch());
    if (!verified.ok) {
        out.reason = verified.reason;
        out.expired = verified.expired;
        return out;
    }
    const Json& claims = verified.claims;
    const QString sub = QString::fromStdString(claims.value("sub", std::string()));
    const QString session = QString::fromStdString(claims.value("session_id", std::string()));
    // Both ids have to be UUIDs, since the session query compares them with uuid columns and would
    // otherwise fail with an SQL error instead of a refusal.
    if (claims.value("role", std::string()) != "authenticated" || QUuid::fromString(sub).isNull()
        || QUuid::fromString(session).isNull()) {
        out.reason = QStringLiteral("invalid JWT: claims do not name a user session");
        return out;
    }
    Caller caller;
    caller.authenticated = true;
    caller.userId = sub;
    caller.sessionId = session;
    caller.claims = claims;
    // Leaves the look-up to the transaction that will do the caller's work, which saves a query.
    // The flag is shared, so once one copy of the Caller is confirmed, the others are too.
    if (check == SessionCheck::inTransaction) {
        caller.sessionUnconfirmed = std::make_shared<bool>(true);
    } else if (!sessionLive(session, sub)) {
        out.reason = sessionEndedReason();
        out.sessionEnded = true;
        return out;
    }
    out.caller = caller;
    return out;
}

// For code that needs an answer before such a transaction has run. A missing flag means
// identifyToken already looked the session up; a false one means it was confirmed since. The flag
// is cleared only on success, so an ended session is looked up again next time.
bool AuthService::sessionConfirmed(const Caller& caller)
{
    if (!caller.sessionUnconfirmed || !*caller.sessionUnconfirmed)
        return true;
    if (!sessionLive(caller.sessionId, caller.userId))
        return false;
    *caller.sessionUnconfirmed = false;
    return true;
}

// Both ids must match one row, so a token that pairs a live session with another user fails.
// Deleting the row is what ends a session before its JWT expires.
bool AuthService::sessionLive(const QString& session, const QString& user)
{
    return db().exec(QStringLiteral("SELECT 1 FROM auth.sessions WHERE id = $1 AND user_id = $2"),
                   { session.toUtf8(), user.toUtf8() })
               .rows()
        > 0;
}

QString AuthService::sessionEndedReason()
{
    return QStringLiteral("invalid JWT: the session has ended");
}

} // namespace orvanta::backend
