/*
 * Holds one Supabase session in memory and takes it through sign-in, refresh, update and sign-out
 * over HTTP. Requests go through call(), sign-ins hand their result to adoptSession(), and
 * doRefresh() replaces the tokens of a running session. m_generation is raised when a session is
 * restored, adopted or dropped; a coroutine compares it after a suspension, so that a late answer
 * does not overwrite newer state. The alive token is tested for the same reason, in case the
 * object is gone. The sign-ins that end with a code leave one pending verifier, which
 * exchangeCodeForSession() uses up.
 */
#include "supabase/auth.h"

#include "core/ids.h"
#include "supabase/client.h"

#include <QLoggingCategory>
#include <QUrlQuery>

Q_LOGGING_CATEGORY(lcAuth, "orvanta.supabase.auth")

namespace supabase {

using orvanta::Json;

namespace {

// Missing members, nulls and bodies that are no object all give an empty string, so callers can
// try one key after another. Other values are dumped as JSON: 400 becomes "400".
QString jsonText(const Json& object, const char* key)
{
    if (!object.is_object())
        return {};
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    if (it->is_string())
        return orvanta::toQString(*it);
    return orvanta::dumpJson(*it);
}

// Builds the error from whichever fields the body has. With
// {"error":"invalid_grant","error_description":"Bad code"} the message is "Bad code" and the code
// "invalid_grant".
AuthApiError authError(const HttpResponse& response)
{
    Json body;
    try {
        body = Json::parse(response.body.begin(), response.body.end());
    } catch (const Json::exception&) {
        // A body that is not JSON, such as an HTML page from a proxy, must not hide the status:
        // each lookup below then comes back empty and the message names the status.
        body = nullptr;
    }
    QString message;
    for (const char* key : { "msg", "message", "error_description", "error" }) {
        message = jsonText(body, key);
        if (!message.isEmpty())
            break;
    }
    if (message.isEmpty())
        message = QStringLiteral("Authentication request failed with status %1").arg(response.status);
    QString code = jsonText(body, "error_code");
    // Only a string counts here. A numeric code, as in {"code":400}, is passed over so that it is
    // not taken for the name of an error.
    if (code.isEmpty() && body.is_object() && body.contains("code") && body["code"].is_string())
        code = jsonText(body, "code");
    if (code.isEmpty())
        code = jsonText(body, "error");
    return AuthApiError(message, response.status, code);
}

// Tells an answer with a session from one that carries just a user. It looks at the access token
// alone; Session::fromJson() still throws when the refresh token or the user is missing.
bool isSessionJson(const Json& json)
{
    return json.is_object() && json.contains("access_token") && json["access_token"].is_string();
}

using Query = QList<QPair<QString, QString>>;

Query grantType(const QString& grant)
{
    Query query;
    query.append({ QStringLiteral("grant_type"), grant });
    return query;
}

Query localScope()
{
    Query query;
    query.append({ QStringLiteral("scope"), QStringLiteral("local") });
    return query;
}

// Any type other than recovery is sent as "signup".
const char* otpTypeName(OtpType type)
{
    return type == OtpType::recovery ? "recovery" : "signup";
}

} // namespace

AuthApiError::AuthApiError(const QString& message, int status, const QString& code)
    : AuthError(message)
    , m_status(status)
    , m_code(code)
{ }

User User::fromJson(const Json& json)
{
    User user;
    user.id = orvanta::requireString(json, "id", QStringLiteral("Invalid user"));
    user.email = orvanta::optionalString(json, "email").value_or(QString());
    if (json.contains("user_metadata") && json["user_metadata"].is_object())
        user.userMetadata = json["user_metadata"];
    if (json.contains("app_metadata") && json["app_metadata"].is_object())
        user.appMetadata = json["app_metadata"];
    if (json.contains("identities") && json["identities"].is_array())
        user.identities = json["identities"];
    if (auto text = orvanta::optionalString(json, "last_sign_in_at"))
        user.lastSignInAt = orvanta::parseIso8601(*text);
    // The whole object is kept because Session::toJson() writes it back, so fields without a
    // member of their own survive storing and restoring.
    user.raw = json;
    return user;
}

// Reads both answers of the service and the stored text. Access token, refresh token and user are
// required; the rest has defaults.
Session Session::fromJson(const Json& json, qint64 nowSeconds)
{
    const QString failure = QStringLiteral("Invalid session");
    if (!json.is_object())
        throw orvanta::TypeError(failure);
    Session session;
    session.accessToken = orvanta::requireString(json, "access_token", failure);
    session.refreshToken = orvanta::requireString(json, "refresh_token", failure);
    session.tokenType = orvanta::optionalString(json, "token_type").value_or(QStringLiteral("bearer"));
    session.expiresIn = orvanta::optionalInt(json, "expires_in").value_or(3600);
    // Without expires_at the expiry counts from now: 3600 seconds received at 1000 gives 4600.
    // toJson() writes the absolute time, so a session restored later keeps its real expiry instead
    // of getting a fresh hour.
    session.expiresAt = orvanta::optionalInt(json, "expires_at").value_or(nowSeconds + session.expiresIn);
    session.providerToken = orvanta::optionalString(json, "provider_token").value_or(QString());
    session.providerRefreshToken
        = orvanta::optionalString(json, "provider_refresh_token").value_or(QString());
    if (!json.contains("user") || !json["user"].is_object())
        throw orvanta::TypeError(failure);
    session.user = User::fromJson(json["user"]);
    return session;
}

// Uses the same keys as fromJson(). Empty provider tokens are left out and read back as empty
// strings.
Json Session::toJson() const
{
    Json json = Json::object();
    json["access_token"] = accessToken.toStdString();
    json["token_type"] = tokenType.toStdString();
    json["expires_in"] = expiresIn;
    json["expires_at"] = expiresAt;
    json["refresh_token"] = refreshToken.toStdString();
    json["user"] = user.raw;
    if (!providerToken.isEmpty())
        json["provider_token"] = providerToken.toStdString();
    if (!providerRefreshToken.isEmpty())
        json["provider_refresh_token"] = providerRefreshToken.toStdString();
    return json;
}

// The storage is taken from m_options because the options parameter has been moved from by then,
// so m_options has to be initialised before m_localStorage. The listener map is shared so that
// subscriptions can refer to it weakly.
Auth::Auth(Client* client, AuthOptions options)
    : m_client(client)
    , m_options(std::move(options))
    , m_localStorage(m_options.localStorage ? m_options.localStorage : std::make_shared<MemoryLocalStorage>())
    , m_listeners(std::make_shared<std::map<quint64, Listener>>())
{ }

Auth::~Auth() = default;

orvanta::Clock& Auth::clock() const
{
    return m_client->clock();
}

qint64 Auth::nowSeconds() const
{
    return clock().now().toSecsSinceEpoch();
}

// Built on the client's storage key, so clients with different keys can share one local storage
// without overwriting each other's verifier.
QString Auth::verifierKey() const
{
    return m_client->storageKey() + QStringLiteral("-code-verifier");
}

std::optional<User> Auth::currentUser() const
{
    if (!m_session)
        return std::nullopt;
    return m_session->user;
}

// Restores the stored session, clears an old verifier and then starts a refresh. Only the
// storage's own initialize() lies outside the try blocks, so its failure reaches the caller.
QCoro::Task<void> Auth::initialize()
{
    auto alive = m_alive.token();
    // A local copy, so the steps after a suspension need not reach the storage through this
    // object, which may be gone by then.
    auto storage = m_options.sessionStorage;
    if (storage) {
        co_await storage->initialize();
        // A session that cannot be read back never stops the start: the user starts signed out.
        std::optional<QString> text;
        try {
            if (co_await storage->hasAccessToken())
                text = co_await storage->accessToken();
        } catch (...) {
            qCWarning(lcAuth) << "Stored session could not be read:"
                              << orvanta::errorMessage(std::current_exception());
            text.reset();
        }
        // Must come before m_session is touched, as the object can be destroyed while the storage
        // is being read.
        if (!alive)
            co_return;
        if (text) {
            try {
                m_session = Session::fromJson(orvanta::parseJson(text->toUtf8()), nowSeconds());
            } catch (...) {
                qCWarning(lcAuth) << "Stored session could not be restored:"
                                  << orvanta::errorMessage(std::current_exception());
                m_session.reset();
            }
        }
    }
    if (!alive)
        co_return;
    // A verifier left by an earlier run belongs to a flow that no longer waits.
    try {
        co_await m_localStorage->remove(verifierKey());
    } catch (...) {
        qCWarning(lcAuth) << "Code verifier could not be removed:"
                          << orvanta::errorMessage(std::current_exception());
    }
    if (!alive || !m_session)
        co_return;
    // No event is sent for a restored session. A listener that subscribes afterwards gets it as
    // initialSession.
    ++m_generation;
    if (!m_options.autoRefreshToken)
        co_return;
    // Runs even if the stored token has time left, and detached, so the start does not wait for
    // the network. Its success sets the timer for the next refresh.
    orvanta::runDetached(refreshInBackground(), QStringLiteral("session refresh"));
}

// The listener is registered first and then called with the current session before this method
// returns, so the callback runs before the caller holds the subscription.
AuthSubscription Auth::onAuthStateChange(
    std::function<void(const AuthState&)> onEvent, std::function<void(std::exception_ptr)> onError)
{
    // Ids only count up, so a late unsubscribe cannot hit another listener, and the ordered map
    // notifies in order of registration.
    const quint64 id = ++m_nextListener;
    (*m_listeners)[id] = Listener { onEvent, std::move(onError) };
    // Weak, so a subscription may outlive this object; letting it go then does nothing.
    std::weak_ptr<std::map<quint64, Listener>> weak = m_listeners;
    AuthSubscription subscription([weak, id] {
        if (auto listeners = weak.lock())
            listeners->erase(id);
    });
    if (onEvent)
        onEvent(AuthState { AuthChangeEvent::initialSession, m_session });
    return subscription;
}

// Callbacks may subscribe or unsubscribe, so the ids are collected first and looked up again one
// by one. With listeners 1, 2 and 3, if 1 removes 2, then 2 is skipped and 3 is still called; one
// added meanwhile misses this event.
void Auth::emitState(AuthChangeEvent event, std::optional<User> endedByService)
{
    // A copy taken once: the listeners all get the same session even when one of them signs out in
    // its callback.
    const AuthState state { event, m_session, std::move(endedByService) };
    // Keeps the map alive for the loop even if a callback destroys this object.
    auto listeners = m_listeners;
    std::vector<quint64> ids;
    for (const auto& [id, listener] : *listeners)
        ids.push_back(id);
    for (quint64 id : ids) {
        auto it = listeners->find(id);
        if (it == listeners->end() || !it->second.onEvent)
            continue;
        // Called through a copy, because a listener that unsubscribes itself erases the stored
        // function while it runs.
        auto callback = it->second.onEvent;
        callback(state);
    }
}

// Carries failures of sign-in links, which have no caller awaiting them. It walks the listeners
// like emitState().
void Auth::emitError(std::exception_ptr error)
{
    auto listeners = m_listeners;
    std::vector<quint64> ids;
    for (const auto& [id, listener] : *listeners)
        ids.push_back(id);
    for (quint64 id : ids) {
        auto it = listeners->find(id);
        if (it == listeners->end() || !it->second.onError)
            continue;
        auto callback = it->second.onError;
        callback(error);
    }
}

// Sends one request and gives back its JSON. A network failure becomes AuthRetryableFetchError and
// a refusal AuthApiError, which is how callers tell a lost connection from an answer. With a
// bearer the request carries the user's token, otherwise the publishable key is used.
QCoro::Task<Json> Auth::call(QByteArray method, QString path, std::optional<Json> body, Timeout timeout,
    QList<QPair<QString, QString>> query, std::optional<QString> bearer)
{
    HttpRequest request;
    request.method = method;
    QUrl url = m_client->authUrl();
    // Appended to the base path: /auth/v1 and /token give /auth/v1/token.
    url.setPath(url.path() + path);
    QByteArray queryText;
    for (const auto& [key, value] : query) {
        if (!queryText.isEmpty())
            queryText += '&';
        // Encoded piece by piece, so an & or = inside a value, for example in redirect_to, cannot
        // split the query. StrictMode below keeps Qt from correcting the finished text.
        queryText += encodeQueryComponent(key) + '=' + encodeQueryComponent(value);
    }
    if (!queryText.isEmpty())
        url.setQuery(QString::fromLatin1(queryText), QUrl::StrictMode);
    request.url = url;
    request.setHeader("Accept", "application/json");
    if (body) {
        request.setHeader("Content-Type", "application/json;charset=UTF-8");
        request.body = QByteArray::fromStdString(body->dump());
        request.hasBody = true;
    }
    Client::Credentials credentials = Client::Credentials::publishableKey;
    if (bearer) {
        request.setHeader("Authorization", "Bearer " + bearer->toUtf8());
        credentials = Client::Credentials::asGiven;
    }
    HttpResponse response;
    try {
        response = co_await m_client->fetch(std::move(request), timeout, credentials);
    } catch (const NetworkError& failure) {
        throw AuthRetryableFetchError(failure.message());
    }
    if (!response.ok())
        throw authError(response);
    // A success without a body gives null instead of a parse error. Where a session is expected,
    // Session::fromJson() then rejects the null.
    if (response.body.trimmed().isEmpty())
        co_return Json(nullptr);
    co_return orvanta::parseJson(response.body);
}

// A failed store is logged and not thrown: the session goes on working in memory, though the next
// start may not find it.
QCoro::Task<void> Auth::persist(const Session& session)
{
    auto storage = m_options.sessionStorage;
    if (!storage)
        co_return;
    try {
        co_await storage->persistSession(session.toText());
    } catch (...) {
        qCWarning(lcAuth) << "Session could not be stored:"
                          << orvanta::errorMessage(std::current_exception());
    }
}

// Makes a new session current and returns false if another change overtook it. If two sign-ins
// overlap with generations 5 and 6, the first resumes, sees 6 and gives up, so the one that
// started last wins.
QCoro::Task<bool> Auth::adoptSession(Session session, AuthChangeEvent event)
{
    auto alive = m_alive.token();
    const quint64 generation = ++m_generation;
    // New callers must not join a refresh of the previous session. Those already waiting on it are
    // still answered, as doRefresh() notices the new generation and throws StateError.
    m_refreshing.reset();
    m_pendingFlow.reset();
    co_await persist(session);
    // Something else replaced or ended the session while it was being stored: that one wins, and
    // its own storage call came after ours.
    if (!alive || generation != m_generation)
        co_return false;
    m_session = std::move(session);
    m_refreshFailures = 0;
    scheduleRefresh();
    emitState(event);
    co_return true;
}

// Used when the service has ended the session. The event carries the user who was signed in, which
// sets it apart from the one signOut() sends.
QCoro::Task<void> Auth::endSessionLocally()
{
    // Copied first, since dropSession() clears the session it comes from.
    std::optional<User> ended;
    if (m_session)
        ended = m_session->user;
    dropSession();
    emitState(AuthChangeEvent::signedOut, std::move(ended));
    if (auto storage = m_options.sessionStorage) {
        try {
            co_await storage->removePersistedSession();
        } catch (...) {
            qCWarning(lcAuth) << "Stored session could not be removed:"
                              << orvanta::errorMessage(std::current_exception());
        }
    }
}

// Clears memory and the timer only; callers send the event and empty the storage. Raising the
// generation makes requests still under way discard their results.
void Auth::dropSession()
{
    ++m_generation;
    m_refreshing.reset();
    m_refreshTimer.reset();
    m_session.reset();
}

// A negative delay means that it is worked out from the expiry. With expiry 4600, a margin of 60
// and now 1000, the refresh is due in 3540 seconds, or 3540000 ms; a time already past gives 0.
void Auth::scheduleRefresh(qint64 delayMs)
{
    m_refreshTimer.reset();
    if (!m_options.autoRefreshToken || !m_session)
        return;
    if (delayMs < 0) {
        const qint64 due = m_session->expiresAt - m_options.refreshMarginSeconds - nowSeconds();
        delayMs = std::max<qint64>(0, due * 1000);
    }
    m_refreshTimer = clock().start(
        delayMs, [this] { orvanta::runDetached(refreshInBackground(), QStringLiteral("session refresh")); });
}

// Runs a refresh that nobody awaits, so failures end here: a refusal or a changed session stops
// the chain, anything else sets the timer for another try.
QCoro::Task<void> Auth::refreshInBackground()
{
    auto alive = m_alive.token();
    const quint64 generation = m_generation;
    try {
        co_await refreshSession(std::chrono::seconds(30));
        co_return; // the refresh scheduled the next one
    } catch (const AuthApiError& error) {
        // A rejected refresh token already ended the session (see doRefresh); a transient answer
        // (rate limit, server trouble) is tried again below.
        if (error.status() >= 400 && error.status() < 500 && error.status() != 429)
            co_return;
    } catch (const orvanta::StateError&) {
        co_return; // lost to a sign-out or another sign-in
    } catch (...) { }
    // Retry only for the session this attempt began with; a newer one has set its own timer.
    if (!alive || generation != m_generation || !m_session)
        co_return;
    static const qint64 retryDelays[] = { 5000, 10000, 30000, 60000 };
    // Failures in a row wait 5, 10, 30 and 60 seconds, and the index then stays at 3, so it
    // remains 60. A successful refresh or a new sign-in sets the count back to 0.
    const int index = std::min<int>(m_refreshFailures, int(std::size(retryDelays)) - 1);
    ++m_refreshFailures;
    qCWarning(lcAuth) << "Session refresh failed; trying again in" << retryDelays[index] / 1000 << "s";
    scheduleRefresh(retryDelays[index]);
}

// Callers that arrive during a refresh share its result or its error. The timeout of the first
// caller applies; the later ones are ignored.
QCoro::Task<Session> Auth::refreshSession(Timeout timeout)
{
    // Single flight. The completion is copied before the refresh starts, because a refresh can
    // finish before settleInto returns.
    if (m_refreshing) {
        orvanta::Completion<Session> pending = *m_refreshing;
        co_return co_await pending;
    }
    orvanta::Completion<Session> completion;
    m_refreshing = completion;
    auto alive = m_alive.token();
    orvanta::settleInto<Session>(doRefresh(timeout), completion, [this, alive, completion] {
        // Compared by identity: after a new sign-in another refresh may be registered here, and
        // the end of the old one must not clear it.
        if (alive && m_refreshing && m_refreshing->sameAs(completion))
            m_refreshing.reset();
    });
    co_return co_await completion;
}

// One exchange of the refresh token for new tokens. Success leaves m_generation alone, since it is
// still the same session, so an updateUser() under way can still apply its result.
QCoro::Task<Session> Auth::doRefresh(Timeout timeout)
{
    if (!m_session)
        throw AuthApiError(QStringLiteral("Auth session missing"));
    auto alive = m_alive.token();
    const quint64 generation = m_generation;
    const QString refreshToken = m_session->refreshToken;
    Json body = Json::object();
    body["refresh_token"] = refreshToken.toStdString();
    Json answer;
    // The error is carried out of the handlers because C++ does not allow co_await inside a catch
    // block, and ending the session has to be awaited.
    std::exception_ptr failure;
    bool rejected = false;
    try {
        answer = co_await call(
            "POST", QStringLiteral("/token"), body, timeout, grantType(QStringLiteral("refresh_token")));
    } catch (const AuthApiError& error) {
        // The service refused this refresh token: the session is over.
        rejected = error.status() >= 400 && error.status() < 500 && error.status() != 429;
        if (rejected)
            qCWarning(lcAuth) << "Session refresh refused; signing out locally:" << error.message();
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The refusal concerns the token that was sent. If another sign-in took over meanwhile,
        // its session must stay.
        if (rejected && alive && generation == m_generation && m_session)
            co_await endSessionLocally();
        std::rethrow_exception(failure);
    }
    if (!alive || generation != m_generation)
        throw orvanta::StateError(QStringLiteral("Session changed"));
    Session session = Session::fromJson(answer, nowSeconds());
    // Rotated tokens are stored before anything uses them.
    co_await persist(session);
    // Checked again after storing: publishing the tokens now would bring back a session that was
    // signed out in the meantime.
    if (!alive || generation != m_generation)
        throw orvanta::StateError(QStringLiteral("Session changed"));
    m_session = session;
    m_refreshFailures = 0;
    scheduleRefresh();
    emitState(AuthChangeEvent::tokenRefreshed);
    co_return session;
}

// Gives a token fit to send, refreshing first if needed. An empty string means signed out; refresh
// errors other than StateError go to the caller.
QCoro::Task<QString> Auth::accessTokenForRequest()
{
    if (!m_session)
        co_return QString();
    // QCoro moves from a non-const lvalue handed to co_return; return copies of members.
    if (m_session->expiresAt - nowSeconds() > 10)
        co_return QString(m_session->accessToken);
    try {
        Session session = co_await refreshSession(std::chrono::seconds(30));
        co_return session.accessToken;
    } catch (const orvanta::StateError&) {
        // The session was replaced or ended meanwhile; use whatever holds now.
    }
    // The conditional yields a temporary copy, so the member itself is not moved from.
    co_return m_session ? m_session->accessToken : QString();
}

QCoro::Task<AuthResponse> Auth::signInWithPassword(QString email, QString password, Timeout timeout)
{
    Json body = Json::object();
    body["email"] = email.toStdString();
    body["password"] = password.toStdString();
    const Json answer = co_await call(
        "POST", QStringLiteral("/token"), body, timeout, grantType(QStringLiteral("password")));
    Session session = Session::fromJson(answer, nowSeconds());
    // Copied before the session is moved into adoptSession(). The caller gets this response even
    // if adoption lost to a newer change.
    AuthResponse response { session, session.user };
    co_await adoptSession(std::move(session), AuthChangeEvent::signedIn);
    co_return response;
}

// Starts the code flow first, because the request carries its challenge. If no session comes back,
// the flow stays pending for the link that brings the code.
QCoro::Task<AuthResponse> Auth::signUp(QString email, QString password, Json data, Timeout timeout)
{
    const QString challenge = co_await startCodeFlow(FlowKind::signIn);
    Json body = Json::object();
    body["email"] = email.toStdString();
    body["password"] = password.toStdString();
    body["data"] = data.is_null() ? Json::object() : data;
    body["code_challenge"] = challenge.toStdString();
    body["code_challenge_method"] = "s256";
    QList<QPair<QString, QString>> query;
    if (!m_options.redirectTo.isEmpty())
        query.append({ QStringLiteral("redirect_to"), m_options.redirectTo });
    const Json answer = co_await call("POST", QStringLiteral("/signup"), body, timeout, query);
    AuthResponse response;
    // Three shapes are understood: a session, an object with a user inside, and a bare user
    // recognised by its id. Anything else leaves the response empty.
    if (isSessionJson(answer)) {
        Session session = Session::fromJson(answer, nowSeconds());
        response.session = session;
        response.user = session.user;
        co_await adoptSession(std::move(session), AuthChangeEvent::signedIn);
    } else if (answer.is_object() && answer.contains("user") && answer["user"].is_object()) {
        response.user = User::fromJson(answer["user"]);
    } else if (answer.is_object() && answer.contains("id")) {
        response.user = User::fromJson(answer);
    }
    co_return response;
}

QCoro::Task<AuthResponse> Auth::verifyOtp(OtpType type, QString email, QString token, Timeout timeout)
{
    Json body = Json::object();
    body["type"] = otpTypeName(type);
    body["email"] = email.toStdString();
    body["token"] = token.toStdString();
    const Json answer = co_await call("POST", QStringLiteral("/verify"), body, timeout);
    AuthResponse response;
    if (isSessionJson(answer)) {
        Session session = Session::fromJson(answer, nowSeconds());
        response.session = session;
        response.user = session.user;
        // A recovery code signs the user in as well, but with an event of its own, so listeners
        // can ask for a new password.
        co_await adoptSession(std::move(session),
            type == OtpType::recovery ? AuthChangeEvent::passwordRecovery : AuthChangeEvent::signedIn);
    } else if (answer.is_object() && answer.contains("user") && answer["user"].is_object()) {
        response.user = User::fromJson(answer["user"]);
    }
    co_return response;
}

QCoro::Task<void> Auth::resetPasswordForEmail(QString email, Timeout timeout)
{
    // The kind stays with the pending flow, so the later code exchange reports passwordRecovery
    // and not signedIn.
    const QString challenge = co_await startCodeFlow(FlowKind::recovery);
    Json body = Json::object();
    body["email"] = email.toStdString();
    body["code_challenge"] = challenge.toStdString();
    body["code_challenge_method"] = "s256";
    QList<QPair<QString, QString>> query;
    if (!m_options.redirectTo.isEmpty())
        query.append({ QStringLiteral("redirect_to"), m_options.redirectTo });
    co_await call("POST", QStringLiteral("/recover"), body, timeout, query);
}

QCoro::Task<void> Auth::resend(OtpType type, QString email, Timeout timeout)
{
    // This replaces the verifier of the earlier mail, as only one flow can be pending.
    const QString challenge
        = co_await startCodeFlow(type == OtpType::recovery ? FlowKind::recovery : FlowKind::signIn);
    Json body = Json::object();
    body["type"] = otpTypeName(type);
    body["email"] = email.toStdString();
    body["code_challenge"] = challenge.toStdString();
    body["code_challenge_method"] = "s256";
    QList<QPair<QString, QString>> query;
    if (!m_options.redirectTo.isEmpty())
        query.append({ QStringLiteral("redirect_to"), m_options.redirectTo });
    co_await call("POST", QStringLiteral("/resend"), body, timeout, query);
}

// Asks the service for the user and returns the answer without changing the session in memory.
QCoro::Task<User> Auth::getUser(Timeout timeout)
{
    auto alive = m_alive.token();
    const QString token = co_await accessTokenForRequest();
    if (token.isEmpty())
        throw AuthApiError(QStringLiteral("Auth session missing"));
    // Read after the token is there, since the session may have been replaced while waiting for
    // it.
    const quint64 generation = m_generation;
    std::exception_ptr failure;
    bool sessionEnded = false;
    try {
        const Json answer = co_await call("GET", QStringLiteral("/user"), std::nullopt, timeout, {}, token);
        co_return User::fromJson(answer);
    } catch (const AuthApiError& error) {
        // The session was ended elsewhere (another device signed out, or it was revoked): this
        // one is over too, as the service tells.
        sessionEnded = error.code() == QLatin1String("session_not_found");
        failure = std::current_exception();
    }
    // A refresh changes the token without raising the generation, so the token is compared too: an
    // answer about an old token must not end the session.
    if (sessionEnded && alive && generation == m_generation && m_session && m_session->accessToken == token) {
        qCWarning(lcAuth) << "The session ended on the service; signing out locally";
        co_await endSessionLocally();
    }
    std::rethrow_exception(failure);
}

// Sends only the attributes that are set, so the others are not part of the request.
QCoro::Task<User> Auth::updateUser(UserAttributes attributes, Timeout timeout)
{
    auto alive = m_alive.token();
    const QString token = co_await accessTokenForRequest();
    if (token.isEmpty())
        throw AuthApiError(QStringLiteral("Auth session missing"));
    const quint64 generation = m_generation;
    Json body = Json::object();
    if (attributes.password)
        body["password"] = attributes.password->toStdString();
    if (attributes.data)
        body["data"] = *attributes.data;
    const Json answer = co_await call("PUT", QStringLiteral("/user"), body, timeout, {}, token);
    User user = User::fromJson(answer);
    // The service has accepted the change by now; these checks only decide whether the local
    // session takes it over. The user is returned either way.
    if (alive && generation == m_generation && m_session && m_session->user.id == user.id) {
        Session updated = *m_session;
        updated.user = user;
        co_await persist(updated);
        if (alive && generation == m_generation && m_session) {
            m_session->user = user;
            emitState(AuthChangeEvent::userUpdated);
        }
    }
    co_return user;
}

// Signs out locally before telling the service, so the user is signed out at once even without a
// network. An error from the service can still be thrown after that.
QCoro::Task<void> Auth::signOut(Timeout timeout)
{
    auto alive = m_alive.token();
    // Copied before dropSession() clears it; the logout request at the end needs it.
    const QString token = m_session ? m_session->accessToken : QString();
    const bool hadSession = m_session.has_value();
    dropSession();
    m_pendingFlow.reset();
    emitState(AuthChangeEvent::signedOut);
    if (auto storage = m_options.sessionStorage) {
        try {
            co_await storage->removePersistedSession();
        } catch (...) {
            qCWarning(lcAuth) << "Stored session could not be removed:"
                              << orvanta::errorMessage(std::current_exception());
        }
    }
    if (!alive)
        co_return;
    try {
        // A failure does not matter here, as initialize() tries the removal again at the next
        // start.
        co_await m_localStorage->remove(verifierKey());
    } catch (...) { }
    if (!hadSession || !alive)
        co_return;
    if (m_signOutHolds->count > 0) {
        orvanta::Completion<void> released;
        m_signOutHolds->released = released;
        // The completion is a parameter and not a capture, so it lives in the coroutine's own
        // frame after the lambda is gone.
        auto waitForRelease = [](orvanta::Completion<void> done) -> QCoro::Task<void> { co_await done; };
        try {
            co_await orvanta::withTimeout(
                waitForRelease(released), timeout ? timeout->count() : 10'000, {}, clock());
        } catch (const orvanta::TimeoutError&) {
            // Held too long: the service is told anyway.
        }
        if (!alive)
            co_return;
    }
    try {
        co_await call("POST", QStringLiteral("/logout"), std::nullopt, timeout, localScope(), token);
    } catch (const AuthApiError& error) {
        // The service no longer accepts this token or session, so there is nothing left to end.
        if (error.status() == 401 || error.status() == 403 || error.status() == 404)
            co_return;
        throw;
    }
}

// Delays the logout request of signOut() while the returned handle or a copy of it exists; the
// local sign-out is not held up. With two holds the first release leaves a count of 1, and the
// second lets the request go.
std::shared_ptr<void> Auth::holdServiceSignOut()
{
    ++m_signOutHolds->count;
    const std::weak_ptr<SignOutHolds> holds = m_signOutHolds;
    // A shared_ptr runs its deleter even for a null pointer, so the release happens when the last
    // copy goes. The weak reference lets a handle outlive this object.
    return std::shared_ptr<void>(nullptr, [holds](void*) {
        const auto alive = holds.lock();
        if (!alive || --alive->count > 0 || !alive->released)
            return;
        orvanta::Completion<void> released = *alive->released;
        // Cleared before the value is set, so code resumed by it finds no old completion here.
        alive->released.reset();
        released.setValue();
    });
}

QCoro::Task<Json> Auth::settings(Timeout timeout)
{
    co_return co_await call("GET", QStringLiteral("/settings"), std::nullopt, timeout);
}

// Keeps a fresh verifier in memory and returns the challenge made from it. A flow already pending
// is replaced.
QCoro::Task<QString> Auth::startCodeFlow(FlowKind kind)
{
    const QString verifier = orvanta::pkceVerifier();
    // Set before the storage is awaited. The exchange takes the verifier from here, so a flow does
    // not survive a restart.
    m_pendingFlow = PendingFlow { verifier, kind };
    try {
        co_await m_localStorage->set(verifierKey(), verifier);
    } catch (...) {
        // The flow still works from memory; only the stored copy is missing.
        qCWarning(lcAuth) << "Code verifier could not be stored:"
                          << orvanta::errorMessage(std::current_exception());
    }
    co_return orvanta::pkceChallenge(verifier);
}

// Swallows storage errors, so a verifier that cannot be removed does not fail the code exchange
// that awaits this.
QCoro::Task<void> Auth::forgetVerifier()
{
    try {
        co_await m_localStorage->remove(verifierKey());
    } catch (...) {
        qCWarning(lcAuth) << "Code verifier could not be removed:"
                          << orvanta::errorMessage(std::current_exception());
    }
}

// Ends a sign-in that was given up; handleDeepLink() then ignores a link that still arrives. The
// removal is detached because this method cannot wait.
void Auth::abandonCodeFlow()
{
    if (!m_pendingFlow)
        return;
    m_pendingFlow.reset();
    orvanta::runDetached(forgetVerifier(), QStringLiteral("code verifier"));
}

// Only builds the address and sends no request. The caller has to open it, and the answer comes
// back as a link to handleDeepLink().
QCoro::Task<QUrl> Auth::getOAuthSignInUrl(QString provider, QString scopes)
{
    const QString challenge = co_await startCodeFlow(FlowKind::signIn);
    QList<QPair<QString, QString>> query;
    query.append({ QStringLiteral("provider"), provider });
    if (!scopes.isEmpty())
        query.append({ QStringLiteral("scopes"), scopes });
    if (!m_options.redirectTo.isEmpty())
        query.append({ QStringLiteral("redirect_to"), m_options.redirectTo });
    query.append({ QStringLiteral("flow_type"), QStringLiteral("pkce") });
    query.append({ QStringLiteral("code_challenge"), challenge });
    query.append({ QStringLiteral("code_challenge_method"), QStringLiteral("s256") });
    QUrl url = m_client->authUrl();
    url.setPath(url.path() + QStringLiteral("/authorize"));
    QByteArray text;
    for (const auto& [key, value] : query) {
        if (!text.isEmpty())
            text += '&';
        text += encodeQueryComponent(key) + '=' + encodeQueryComponent(value);
    }
    url.setQuery(QString::fromLatin1(text), QUrl::StrictMode);
    co_return url;
}

QCoro::Task<AuthResponse> Auth::exchangeCodeForSession(QString code, Timeout timeout)
{
    if (!m_pendingFlow)
        throw AuthApiError(QStringLiteral("No sign-in is waiting for a code"));
    const PendingFlow flow = *m_pendingFlow;
    // One use only: a second link with another code finds nothing waiting.
    m_pendingFlow.reset();
    co_await forgetVerifier();
    Json body = Json::object();
    body["auth_code"] = code.toStdString();
    body["code_verifier"] = flow.verifier.toStdString();
    const Json answer
        = co_await call("POST", QStringLiteral("/token"), body, timeout, grantType(QStringLiteral("pkce")));
    Session session = Session::fromJson(answer, nowSeconds());
    AuthResponse response { session, session.user };
    co_await adoptSession(std::move(session),
        flow.kind == FlowKind::recovery ? AuthChangeEvent::passwordRecovery : AuthChangeEvent::signedIn);
    co_return response;
}

QCoro::Task<void> Auth::exchangeFromLink(QString code)
{
    auto alive = m_alive.token();
    try {
        co_await exchangeCodeForSession(code, std::chrono::seconds(30));
    } catch (...) {
        if (alive)
            emitError(std::current_exception());
    }
}

// True means that the link was meant for sign-in and has been dealt with, even if it was ignored;
// false leaves it to other handling.
bool Auth::handleDeepLink(const QUrl& link)
{
    if (!m_options.detectSessionInLinks || m_options.redirectTo.isEmpty())
        return false;
    const QUrl callback(m_options.redirectTo);
    if (link.scheme().compare(callback.scheme(), Qt::CaseInsensitive) != 0
        || link.host().compare(QStringLiteral("login-callback"), Qt::CaseInsensitive) != 0)
        return false;

    // Values may arrive in the query or after the #. Both are merged, and the query wins when a
    // key is in both.
    QUrlQuery params(link.query());
    const QUrlQuery fragment(link.fragment());
    for (const auto& [key, value] : fragment.queryItems(QUrl::FullyDecoded))
        if (!params.hasQueryItem(key))
            params.addQueryItem(key, value);
    auto value = [&params](const char* key) {
        return params.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
    };

    const bool hasError = params.hasQueryItem("error") || params.hasQueryItem("error_code")
        || params.hasQueryItem("error_description");
    const QString code = value("code");
    // Checked before the error fields, so an unexpected link cannot raise an error with the
    // listeners either.
    if (!m_pendingFlow) {
        // Nothing of ours waits: a link from elsewhere must not sign anybody in.
        qCWarning(lcAuth) << "Sign-in link ignored: no sign-in is waiting";
        return true;
    }
    if (hasError) {
        QString message = value("error_description");
        if (message.isEmpty())
            message = value("error");
        if (message.isEmpty())
            message = QStringLiteral("Sign-in failed");
        // With only error=access_denied, both message and code become access_denied. The status
        // passed below is 0, as no HTTP answer is involved.
        QString errorCode = value("error_code");
        if (errorCode.isEmpty())
            errorCode = value("error");
        m_pendingFlow.reset();
        orvanta::runDetached(forgetVerifier(), QStringLiteral("code verifier"));
        emitError(std::make_exception_ptr(AuthApiError(message, 0, errorCode)));
        return true;
    }
    // The pending flow is kept in this case, so a later link with a code can still complete it.
    if (code.isEmpty()) {
        // Tokens in a link (the implicit flow) are never adopted.
        if (params.hasQueryItem("access_token") || params.hasQueryItem("refresh_token"))
            qCWarning(lcAuth) << "Sign-in link with tokens ignored";
        return true;
    }
    // Returns at once; success arrives as an auth event and failure through the listeners'
    // onError.
    orvanta::runDetached(exchangeFromLink(code), QStringLiteral("sign-in link"));
    return true;
}

} // namespace supabase
