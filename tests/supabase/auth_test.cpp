/*
 * Exercises the authentication client against a scripted HTTP transport, a clock moved by hand and
 * a session storage that logs its calls. The tests queue replies, drive the client, then compare
 * the requests sent, the events announced and the session text left in storage. A queued reply is
 * taken by the next request that goes out; a request that finds none stays pending until `respond`
 * answers it, which lets a test act while a refresh or sign-out is in flight. `rebuild` cancels
 * the current subscription, so `listen` has to come after it.
 */
#include "core/ids.h"
#include "support/supabase.h"

#include <QUrlQuery>

using namespace supabase;
using namespace supabase::test;
using orvanta::Json;

namespace {

// Session storage that logs every call, to check the order the client uses it in.
class RecordingSessionStorage : public SessionStorage {
public:
    // Method names in call order. Each method logs before it touches `text`, so the order here is
    // the order in which the client asked.
    QStringList calls;
    // The whole session as JSON text. Without a value there is no stored session, which is what
    // `hasAccessToken` reports; tests also set it directly to play a session kept from an earlier
    // run.
    std::optional<QString> text;
    // Leaves `text` alone, so a session put there by a test before the client starts is still
    // found.
    QCoro::Task<void> initialize() override
    {
        calls << "initialize";
        co_return;
    }
    QCoro::Task<bool> hasAccessToken() override
    {
        calls << "hasAccessToken";
        co_return text.has_value();
    }
    // Hands out the full session text, not only the token inside it: the client rebuilds the
    // session, with its refresh token and user, from this string. The caller gets a copy, which a
    // later persist or removal does not change.
    QCoro::Task<std::optional<QString>> accessToken() override
    {
        calls << "accessToken";
        co_return std::optional<QString>(text);
    }
    // The body has no suspension point and a QCoro task starts at once, so `text` is already
    // replaced when the call returns.
    QCoro::Task<void> persistSession(QString sessionText) override
    {
        calls << "persistSession";
        text = sessionText;
        co_return;
    }
    // Clears the optional instead of storing an empty string, because `hasAccessToken` looks only
    // at whether there is a value.
    QCoro::Task<void> removePersistedSession() override
    {
        calls << "removePersistedSession";
        text.reset();
        co_return;
    }
};

// The switch has no default, so a compiler that checks enum switches can point out an event added
// later. Until it is named here, such an event appears as "?" in the recorded strings and fails
// the comparisons.
const char* eventName(AuthChangeEvent event)
{
    switch (event) {
    case AuthChangeEvent::initialSession:
        return "initialSession";
    case AuthChangeEvent::signedIn:
        return "signedIn";
    case AuthChangeEvent::signedOut:
        return "signedOut";
    case AuthChangeEvent::tokenRefreshed:
        return "tokenRefreshed";
    case AuthChangeEvent::userUpdated:
        return "userUpdated";
    case AuthChangeEvent::passwordRecovery:
        return "passwordRecovery";
    }
    return "?";
}

// Puts a client of its own in the base fixture's `client`, wired to the fake transport, clock and
// sockets, and to a recorder whose stored text the tests can read and preset.
struct AuthFixture : ClientFixture {
    // Shared between the fixture and the client's options. `rebuild` does not clear it, so its
    // text and call log carry over to the next client.
    std::shared_ptr<RecordingSessionStorage> recorder = std::make_shared<RecordingSessionStorage>();
    QStringList events; // "event:userId:accessToken"
    // Messages from the error callback. They are kept apart from `events`, so a test can show that
    // a failure was reported without a change of state.
    std::vector<QString> errors;
    AuthSubscription subscription;

    void SetUp() override { rebuild(); }

    // Cancels the subscription while its client still exists, then destroys that client before
    // building the next, so two clients never work on the same storage at once. With `autoRefresh`
    // false no timer renews the session, and a refresh comes only from a request or an explicit
    // call.
    void rebuild(bool autoRefresh = true)
    {
        subscription.cancel();
        client.reset();
        ClientOptions options;
        options.url = QUrl(QStringLiteral("https://abcdefgh.example.co"));
        options.publishableKey = QStringLiteral("pk-test");
        options.transport = http;
        options.clock = &clock;
        options.webSocketFactory = sockets.factory();
        options.auth.sessionStorage = recorder;
        options.auth.localStorage = local;
        options.auth.autoRefreshToken = autoRefresh;
        // Decides which links count as the callback and is sent as `redirect_to` by the email and
        // browser flows, so the links in the tests below have to match its scheme and host.
        options.auth.redirectTo = QStringLiteral("orvanta://login-callback");
        client = std::make_unique<Client>(std::move(options));
    }

    // The current state is delivered during the call itself, so `events` starts with an
    // initialSession entry. What that entry holds depends on whether a session exists by then.
    void listen()
    {
        subscription = client->auth().onAuthStateChange(
            [this](const AuthState& state) {
                // Without a session both the user and the token become "-", as in "signedOut:-:-".
                events << QStringLiteral("%1:%2:%3")
                              .arg(eventName(state.event),
                                  state.session ? state.session->user.id : QStringLiteral("-"),
                                  state.session ? state.session->accessToken : QStringLiteral("-"));
            },
            [this](std::exception_ptr error) { errors.push_back(orvanta::errorMessage(error)); });
    }

    // Reads the recorder and not the client, so a listener can use it to see what was already
    // persisted when its event arrived. Gives a null string when nothing is stored.
    QString storedAccessToken() const
    {
        if (!recorder->text)
            return {};
        return orvanta::toQString(orvanta::parseJson(recorder->text->toUtf8())["access_token"]);
    }

    // Asks the client for the key instead of repeating it here. No value means the key is absent,
    // which differs from a stored but empty verifier.
    std::optional<QString> storedVerifier() const
    {
        const QString key = client->auth().verifierKey();
        if (local->values.contains(key))
            return local->values.value(key);
        return std::nullopt;
    }
};

TEST_F(AuthFixture, StartWithoutStoredSessionAsksOnlyWhetherThereIsOne)
{
    await(client->initialize());
    // The whole log is compared: once `hasAccessToken` answers no, `accessToken` must not be
    // called.
    EXPECT_EQ(recorder->calls, QStringList({ "initialize", "hasAccessToken" }));
    EXPECT_FALSE(client->auth().currentSession());
    listen();
    EXPECT_EQ(events, QStringList({ "initialSession:-:-" }));
    EXPECT_TRUE(http->requests().empty());
}

TEST_F(AuthFixture, StoredSessionIsRestoredThenRefreshedInTheBackground)
{
    // The stored session still has 3600 seconds to run, so the refresh expected below comes from
    // the start itself and not from an expired token.
    recorder->text = orvanta::dumpJson(sessionJson("user-1", "access-1", "refresh-1", now() + 3600));
    local->values.insert(client->auth().verifierKey(), "left-from-an-earlier-run");
    http->enqueueJson(200, sessionJson("user-1", "access-2", "refresh-2", now() + 3600));
    // Listening before the start makes the first event carry no session. The restored "access-1"
    // gets no event of its own; the next one already shows the refreshed "access-2".
    listen();
    await(client->initialize());

    // Only the first three calls are compared, since the refresh adds a `persistSession` after
    // them.
    EXPECT_EQ(recorder->calls.mid(0, 3), QStringList({ "initialize", "hasAccessToken", "accessToken" }));
    ASSERT_EQ(http->requests().size(), 1u);
    const HttpRequest& refresh = http->last();
    EXPECT_EQ(requestPath(refresh), "/auth/v1/token");
    EXPECT_EQ(requestQuery(refresh), "grant_type=refresh_token");
    EXPECT_EQ(requestJson(refresh), J(R"({"refresh_token":"refresh-1"})"));
    // The refresh is authorized with the publishable key, not with the access token it is about to
    // replace.
    EXPECT_EQ(header(refresh, "Authorization"), "Bearer pk-test");
    EXPECT_EQ(client->auth().currentSession()->accessToken, "access-2");
    EXPECT_EQ(storedAccessToken(), "access-2");
    EXPECT_EQ(events, QStringList({ "initialSession:-:-", "tokenRefreshed:user-1:access-2" }));
    // A verifier from an earlier run can never be used: it is gone.
    EXPECT_FALSE(storedVerifier());
}

TEST_F(AuthFixture, UnreadableStoredSessionStartsSignedOut)
{
    // Valid JSON, but with nothing except an access token it makes no session. The start has to
    // end signed out without throwing, or `await` would fail the test.
    recorder->text = QStringLiteral("{\"access_token\":\"a\"}");
    await(client->initialize());
    EXPECT_FALSE(client->auth().currentSession());
    EXPECT_TRUE(http->requests().empty());
}

TEST_F(AuthFixture, PasswordSignInStoresTheSessionBeforeAnnouncingIt)
{
    listen();
    // Looks into storage at the moment of the event. If the client announced first and stored
    // afterwards, the entry would end right after the colon instead of with "access-1".
    subscription = client->auth().onAuthStateChange([this](const AuthState& state) {
        if (state.event == AuthChangeEvent::signedIn)
            events << "stored at signedIn:" + storedAccessToken();
    });
    http->enqueueJson(200, sessionJson("user-1", "access-1", "refresh-1", now() + 3600));
    const AuthResponse response
        = await(client->auth().signInWithPassword("ada@example.com", "  eight spaces  "));
    ASSERT_TRUE(response.session);
    EXPECT_EQ(response.user->id, "user-1");
    EXPECT_EQ(response.user->userMetadata, J(R"({"locale":"en"})"));

    const HttpRequest& r = http->last();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(requestPath(r), "/auth/v1/token");
    EXPECT_EQ(requestQuery(r), "grant_type=password");
    // Compared as raw text, so the two spaces on either side of the password must arrive untrimmed
    // and the keys in this order.
    EXPECT_EQ(QString::fromUtf8(r.body), R"({"email":"ada@example.com","password":"  eight spaces  "})");
    EXPECT_EQ(header(r, "apikey"), "pk-test");
    EXPECT_EQ(events.last(), "stored at signedIn:access-1");
    EXPECT_EQ(client->auth().currentUserId(), "user-1");
}

TEST_F(AuthFixture, ServiceFailuresKeepTheirStatus)
{
    struct Case {
        FakeHttpTransport::Reply reply;
        const char* statusCode;
        const char* message;
        const char* code;
    };
    // Three shapes of failure: `error` with `error_description`; `msg` with `error_code`, where
    // the numeric `code` 429 must not be taken for the error code; and a body that is not JSON,
    // which gives a message made from the status and an empty code.
    const Case cases[] = {
        { FakeHttpTransport::json(
              400, J(R"({"error":"invalid_grant","error_description":"Invalid login credentials"})")),
            "400", "Invalid login credentials", "invalid_grant" },
        { FakeHttpTransport::json(429,
              J(R"({"code":429,"msg":"Email rate limit exceeded","error_code":"over_email_send_rate_limit"})")),
            "429", "Email rate limit exceeded", "over_email_send_rate_limit" },
        { FakeHttpTransport::text(503, "upstream down"), "503",
            "Authentication request failed with status 503", "" },
    };
    for (const auto& c : cases) {
        http->enqueue(c.reply);
        try {
            await(client->auth().signInWithPassword("ada@example.com", "wrong-password"));
            // Reached only when the sign-in did not throw; the status tells which case it was.
            ADD_FAILURE() << c.statusCode;
        } catch (const AuthApiError& e) {
            EXPECT_EQ(e.statusCode(), c.statusCode);
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.code(), c.code);
        }
    }
    EXPECT_FALSE(client->auth().currentSession());
}

TEST_F(AuthFixture, EmailFlowsCarryRedirectAndCodeChallenge)
{
    listen();
    // Sign-up with confirmation: a user and no session.
    http->enqueueJson(
        200, J(R"({"id":"user-9","email":"ada@example.com","user_metadata":{"locale":"zh-Hans"}})"));
    const AuthResponse signUp
        = await(client->auth().signUp("ada@example.com", "password1", J(R"({"locale":"zh-Hans"})")));
    EXPECT_FALSE(signUp.session);
    EXPECT_EQ(signUp.user->id, "user-9");
    // A copy, because `r` is assigned again for the verification request further down.
    HttpRequest r = http->last();
    EXPECT_EQ(requestPath(r), "/auth/v1/signup");
    EXPECT_EQ(requestQuery(r), "redirect_to=orvanta:%2F%2Flogin-callback");
    const Json body = requestJson(r);
    std::vector<std::string> keys;
    // Relies on `Json` keeping insertion order; a type that sorts its keys would put
    // `code_challenge` first.
    for (const auto& [key, value] : body.items())
        keys.push_back(key);
    EXPECT_EQ(keys,
        (std::vector<std::string> {
            "email", "password", "data", "code_challenge", "code_challenge_method" }));
    EXPECT_EQ(body["data"], J(R"({"locale":"zh-Hans"})"));
    EXPECT_EQ(body["code_challenge_method"], "s256");
    ASSERT_TRUE(storedVerifier());
    // Recomputes the challenge from the verifier in local storage, which proves that the two
    // belong together. A challenge from any other verifier would make the later code exchange
    // impossible.
    EXPECT_EQ(QString::fromStdString(body["code_challenge"]), orvanta::pkceChallenge(*storedVerifier()));

    http->enqueueJson(200, Json::object());
    await(client->auth().resend(OtpType::signup, "ada@example.com"));
    EXPECT_EQ(requestPath(http->last()), "/auth/v1/resend");
    EXPECT_EQ(requestJson(http->last())["type"], "signup");
    EXPECT_EQ(requestQuery(http->last()), "redirect_to=orvanta:%2F%2Flogin-callback");

    http->enqueueJson(200, Json::object());
    await(client->auth().resetPasswordForEmail("ada@example.com"));
    EXPECT_EQ(requestPath(http->last()), "/auth/v1/recover");
    EXPECT_EQ(requestJson(http->last())["code_challenge_method"], "s256");

    // Verifying a recovery code signs in and reports the password recovery; no redirect is sent.
    http->enqueueJson(200, sessionJson("user-9", "access-9", "refresh-9", now() + 3600));
    const AuthResponse verified
        = await(client->auth().verifyOtp(OtpType::recovery, "ada@example.com", "12345678"));
    r = http->last();
    EXPECT_EQ(requestPath(r), "/auth/v1/verify");
    EXPECT_EQ(requestQuery(r), "");
    EXPECT_EQ(
        QString::fromUtf8(r.body), R"({"type":"recovery","email":"ada@example.com","token":"12345678"})");
    EXPECT_EQ(verified.user->id, "user-9");
    EXPECT_EQ(events.last(), "passwordRecovery:user-9:access-9");

    // The new password goes with the session's token; the updated user is stored and announced.
    http->enqueueJson(200,
        J(R"({"id":"user-9","email":"ada@example.com","user_metadata":{"orvanta_appearance":{"layout":"dark"}}})"));
    // Only the password is set. The raw body checked below shows that fields left unset are
    // omitted, not sent as null.
    const User updated = await(client->auth().updateUser({ .password = QStringLiteral("new-password") }));
    EXPECT_EQ(updated.userMetadata["orvanta_appearance"]["layout"], "dark");
    EXPECT_EQ(http->last().method, "PUT");
    EXPECT_EQ(header(http->last(), "Authorization"), "Bearer access-9");
    EXPECT_EQ(QString::fromUtf8(http->last().body), R"({"password":"new-password"})");
    // The reply held a user and no tokens, so the client has to put the new user into the existing
    // session: "access-9" stays, while the stored text gains the new metadata.
    EXPECT_EQ(events.last(), "userUpdated:user-9:access-9");
    EXPECT_EQ(
        orvanta::parseJson(recorder->text->toUtf8())["user"]["user_metadata"]["orvanta_appearance"]["layout"],
        "dark");
}

TEST_F(AuthFixture, BrowserSignInAddressAndCodeExchange)
{
    listen();
    const QUrl address = await(client->auth().getOAuthSignInUrl("google", "openid email profile"));
    EXPECT_EQ(address.toString(QUrl::RemoveQuery), "https://abcdefgh.example.co/auth/v1/authorize");
    const QUrlQuery query(address);
    QStringList keys;
    for (const auto& [key, value] : query.queryItems())
        keys << key;
    EXPECT_EQ(keys,
        QStringList(
            { "provider", "scopes", "redirect_to", "flow_type", "code_challenge", "code_challenge_method" }));
    EXPECT_EQ(query.queryItemValue("scopes", QUrl::FullyDecoded), "openid email profile");
    EXPECT_EQ(query.queryItemValue("redirect_to", QUrl::FullyDecoded), "orvanta://login-callback");
    ASSERT_TRUE(storedVerifier());
    EXPECT_EQ(query.queryItemValue("code_challenge"), orvanta::pkceChallenge(*storedVerifier()));
    // Kept now because a successful exchange removes the stored verifier, and the request body is
    // compared with it afterwards.
    const QString verifier = *storedVerifier();

    // Links that are not the callback are left to the application.
    EXPECT_FALSE(client->auth().handleDeepLink(QUrl("orvanta://tour-invite?token=abc")));
    // The two links miss the callback in different ways: the first has the right scheme and
    // another host, this one the right host and another scheme.
    EXPECT_FALSE(client->auth().handleDeepLink(QUrl("https://login-callback/?code=abc")));

    http->enqueueJson(200, sessionJson("user-3", "access-3", "refresh-3", now() + 3600));
    EXPECT_TRUE(client->auth().handleDeepLink(QUrl("orvanta://login-callback?code=code-1")));
    // `handleDeepLink` returns no task to await, so the event loop gets a turn in which the
    // exchange it started can finish.
    QCoreApplication::processEvents();
    // Exactly one request also shows that building the sign-in address sent none.
    ASSERT_EQ(http->requests().size(), 1u);
    EXPECT_EQ(requestQuery(http->last()), "grant_type=pkce");
    EXPECT_EQ(requestJson(http->last()),
        Json({ { "auth_code", "code-1" }, { "code_verifier", verifier.toStdString() } }));
    EXPECT_EQ(events.last(), "signedIn:user-3:access-3");
    EXPECT_FALSE(storedVerifier());

    // The flow is over: a second link is not exchanged.
    EXPECT_TRUE(client->auth().handleDeepLink(QUrl("orvanta://login-callback?code=code-2")));
    // The return value only says that the link was the callback's; the unchanged count shows that
    // its code was dropped.
    EXPECT_EQ(http->requests().size(), 1u);
    // A direct call has a caller to tell, so it throws where the link was quietly ignored.
    EXPECT_THROW(await(client->auth().exchangeCodeForSession("code-2")), AuthApiError);
}

// `handleDeepLink` returns true for every link here because each one is the callback's. The proof
// that nobody was signed in lies in the requests, the session and the events.
TEST_F(AuthFixture, LinksNeverSignInWithoutAWaitingFlow)
{
    listen();
    // Nothing started by this process waits: neither a code nor tokens are taken.
    EXPECT_TRUE(client->auth().handleDeepLink(QUrl("orvanta://login-callback?code=attacker")));
    EXPECT_TRUE(client->auth().handleDeepLink(QUrl(
        "orvanta://login-callback#access_token=evil&refresh_token=evil&expires_in=3600&token_type=bearer")));
    EXPECT_TRUE(http->requests().empty());
    EXPECT_FALSE(client->auth().currentSession());

    // Even while a flow waits, tokens in a link are ignored and the flow keeps waiting.
    await(client->auth().getOAuthSignInUrl("apple", "email"));
    EXPECT_TRUE(
        client->auth().handleDeepLink(QUrl("orvanta://login-callback#access_token=evil&refresh_token=evil")));
    EXPECT_TRUE(http->requests().empty());
    EXPECT_FALSE(client->auth().currentSession());
    EXPECT_TRUE(client->auth().codeFlowPending());

    // An error link ends the waiting flow and reaches the listeners as an error.
    EXPECT_TRUE(client->auth().handleDeepLink(
        QUrl("orvanta://login-callback?error=access_denied&error_description=User%20cancelled")));
    ASSERT_EQ(errors.size(), 1u);
    // The description arrives percent-decoded: "User%20cancelled" is reported as "User cancelled".
    EXPECT_EQ(errors[0], "User cancelled");
    EXPECT_FALSE(client->auth().codeFlowPending());
    EXPECT_EQ(events, QStringList({ "initialSession:-:-" }));
}

TEST_F(AuthFixture, FailedExchangeReachesTheStreamAsAnError)
{
    listen();
    await(client->auth().getOAuthSignInUrl("apple", "email"));
    http->enqueueJson(400, J(R"({"error":"invalid_grant","error_description":"Invalid code"})"));
    // The link has no caller waiting for a result, so the error callback is the only way the
    // refused exchange can surface.
    client->auth().handleDeepLink(QUrl("orvanta://login-callback?code=stale"));
    QCoreApplication::processEvents();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Invalid code");
    EXPECT_FALSE(client->auth().currentSession());
}

TEST_F(AuthFixture, ExpiringSessionIsRefreshedOnceForConcurrentRequests)
{
    // Without the automatic timer, the one refresh seen below must have been caused by the two
    // requests.
    rebuild(false);
    // Five seconds are left: the token has not expired yet, but is close enough to it that
    // requests renew it first.
    http->enqueueJson(200, sessionJson("user-1", "access-1", "refresh-1", now() + 5));
    await(client->auth().signInWithPassword("ada@example.com", "password1"));
    listen();

    // Both calls start before either is awaited. No reply is queued, so the refresh stays pending
    // and both have to wait for the same one.
    auto first = client->from("places").select().execute();
    auto second = client->rpc("my_account_status").execute();
    ASSERT_EQ(http->requests().size(), 2u); // the sign-in and one refresh
    EXPECT_EQ(requestQuery(http->last()), "grant_type=refresh_token");
    EXPECT_EQ(http->pending(), 1);

    // Queued before the refresh is answered, because that answer releases the two waiting
    // requests, which take these replies in the order they were started.
    http->enqueueJson(200, Json::array());
    http->enqueueJson(200, J(R"({"is_admin":false})"));
    http->respond(FakeHttpTransport::json(200, sessionJson("user-1", "access-2", "refresh-2", now() + 3600)));
    await(std::move(first));
    await(std::move(second));

    ASSERT_EQ(http->requests().size(), 4u);
    // Requests 0 and 1 were the sign-in and the refresh; 2 and 3 are the released calls, and
    // neither may carry the old token.
    EXPECT_EQ(header(http->requests()[2], "Authorization"), "Bearer access-2");
    EXPECT_EQ(header(http->requests()[3], "Authorization"), "Bearer access-2");
    // Rotated tokens were stored before any request used them.
    EXPECT_EQ(recorder->calls.mid(recorder->calls.size() - 1), QStringList({ "persistSession" }));
    EXPECT_EQ(storedAccessToken(), "access-2");
    EXPECT_EQ(events, QStringList({ "initialSession:user-1:access-1", "tokenRefreshed:user-1:access-2" }));
}

TEST_F(AuthFixture, RefreshThatLosesToSignOutIsDiscarded)
{
    signIn();
    listen();
    // Nothing is queued, so this refresh is still in flight when the sign-out begins.
    auto refresh = client->auth().refreshSession();
    EXPECT_EQ(http->pending(), 1);

    // Goes to the logout request, since the refresh was already sent and takes only what `respond`
    // delivers.
    http->enqueue(FakeHttpTransport::empty(204));
    await(client->auth().signOut());
    EXPECT_EQ(events.last(), "signedOut:-:-");

    // A late success must not bring the session back in memory, in storage or as an event; the
    // caller of the refresh gets a `StateError` instead.
    http->respond(FakeHttpTransport::json(200, sessionJson("user-1", "access-2", "refresh-2", now() + 3600)));
    EXPECT_THROW(await(std::move(refresh)), orvanta::StateError);
    EXPECT_FALSE(client->auth().currentSession());
    EXPECT_FALSE(recorder->text);
    EXPECT_FALSE(events.contains("tokenRefreshed:user-1:access-2"));
}

TEST_F(AuthFixture, AutomaticRefreshBeforeExpiryAndSignOutWhenRefused)
{
    signIn();
    listen();
    // The new session ends 7200 seconds after the start, one hour later than the first.
    http->enqueueJson(200, sessionJson("user-1", "access-2", "refresh-2", now() + 3600 + 3600));
    // Leaves 61 seconds of the first session, one too many for a refresh: the only request so far
    // is the sign-in. One more second brings it to 60 and the refresh goes out.
    clock.advance((3600 - 61) * 1000);
    EXPECT_EQ(http->requests().size(), 1u);
    clock.advance(1000);
    ASSERT_EQ(http->requests().size(), 2u);
    EXPECT_EQ(events.last(), "tokenRefreshed:user-1:access-2");

    // A network failure keeps the session and tries again.
    http->enqueue(FakeHttpTransport::failure());
    // The clock stood at 3540 seconds and moves to 7140, again exactly 60 before the end of the
    // session.
    clock.advance(3600 * 1000);
    ASSERT_EQ(http->requests().size(), 3u);
    EXPECT_EQ(client->auth().currentSession()->accessToken, "access-2");

    // The service refuses the refresh token: the session ends here too.
    http->enqueueJson(400, J(R"({"error":"invalid_grant","error_description":"Refresh Token Not Found"})"));
    // Far enough for the retry to run. The session still has 55 seconds left, so it ends because
    // of the refusal and not by expiring.
    clock.advance(5000);
    ASSERT_EQ(http->requests().size(), 4u);
    EXPECT_EQ(requestJson(http->last()), J(R"({"refresh_token":"refresh-2"})"));
    EXPECT_FALSE(client->auth().currentSession());
    EXPECT_FALSE(recorder->text);
    EXPECT_EQ(events.last(), "signedOut:-:-");
    // Neither a retry nor a refresh timer may remain for a session that has ended.
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(AuthFixture, SignOutEndsLocallyFirstAndIgnoresMissingRemoteSession)
{
    signIn();
    listen();
    // Not awaited, and no reply is queued, so the checks below see the state while the service has
    // yet to answer.
    auto signOut = client->auth().signOut(std::chrono::seconds(10));
    // Signed out here before the service answered.
    EXPECT_EQ(events.last(), "signedOut:-:-");
    EXPECT_FALSE(client->auth().currentSession());
    EXPECT_TRUE(recorder->calls.contains("removePersistedSession"));
    const HttpRequest& r = http->last();
    EXPECT_EQ(requestPath(r), "/auth/v1/logout");
    EXPECT_EQ(requestQuery(r), "scope=local");
    // The local session is already gone, so its token must have been kept aside for this request.
    EXPECT_EQ(header(r, "Authorization"), "Bearer access-1");
    // A 401 means the service no longer accepts this session, which is what signing out wanted, so
    // it counts as success.
    http->respond(FakeHttpTransport::json(401, J(R"({"msg":"invalid JWT"})")));
    EXPECT_NO_THROW(await(std::move(signOut)));

    // Other failures are reported, but the local sign-out stands; a silent service is bounded.
    signIn();
    http->enqueueJson(500, J(R"({"msg":"boom"})"));
    EXPECT_THROW(await(client->auth().signOut()), AuthApiError);
    EXPECT_FALSE(client->auth().currentSession());
    signIn();
    auto slow = client->auth().signOut(std::chrono::seconds(10));
    // Uses up the ten seconds given to `signOut` in milliseconds; with no reply the call ends in a
    // `TimeoutError`.
    clock.advance(10'000);
    EXPECT_THROW(await(std::move(slow)), orvanta::TimeoutError);
    EXPECT_FALSE(client->auth().currentSession());
}

TEST_F(AuthFixture, ASignOutTellsTheServiceOnlyOnceHeldWorkIsOver)
{
    signIn();
    // The hold lasts as long as this pointer does; giving it up releases the sign-out.
    std::shared_ptr<void> hold = client->auth().holdServiceSignOut();
    const std::size_t before = http->requests().size();
    auto signOut = client->auth().signOut(std::chrono::seconds(10));
    EXPECT_FALSE(client->auth().currentSession()) << "signed out here at once";
    EXPECT_EQ(http->requests().size(), before) << "the service is not told while held";
    // The logout request must go out during this reset, as the next check follows without a turn
    // of the event loop.
    hold.reset();
    ASSERT_EQ(http->requests().size(), before + 1);
    EXPECT_EQ(header(http->last(), "Authorization"), "Bearer access-1");
    http->respond(FakeHttpTransport::empty(204));
    EXPECT_NO_THROW(await(std::move(signOut)));

    // A hold that outlasts the time-out does not keep the service from being told.
    signIn();
    // Stays alive to the end of the test, so only the clock can move this sign-out on.
    std::shared_ptr<void> stuck = client->auth().holdServiceSignOut();
    auto late = client->auth().signOut(std::chrono::seconds(10));
    // The whole time-out passes while waiting for the hold. The request is still sent afterwards
    // and its answer accepted, so running out of time here does not by itself fail the sign-out.
    clock.advance(10'000);
    ASSERT_EQ(requestPath(http->last()), "/auth/v1/logout");
    http->respond(FakeHttpTransport::empty(204));
    EXPECT_NO_THROW(await(std::move(late)));
}

TEST_F(AuthFixture, NewListenerReceivesTheCurrentStateFirst)
{
    signIn();
    QStringList late;
    // A second listener beside the fixture's own, added while signed in. Its first entry is
    // checked without a turn of the event loop, so it must arrive during this call.
    auto subscriptionB = client->auth().onAuthStateChange([&late](const AuthState& state) {
        late << QString::fromLatin1(eventName(state.event)) + ":"
                + (state.session ? state.session->user.id : "-");
    });
    EXPECT_EQ(late, QStringList({ "initialSession:user-1" }));
    http->enqueue(FakeHttpTransport::empty(204));
    await(client->auth().signOut());
    EXPECT_EQ(late, QStringList({ "initialSession:user-1", "signedOut:-" }));
    subscriptionB.cancel();
    // Another sign-in after the cancel: the list staying at two entries shows that a cancelled
    // listener hears nothing more.
    signIn("user-2", "access-b", "refresh-b");
    EXPECT_EQ(late.size(), 2);
}

TEST_F(AuthFixture, UserAndSettingsReads)
{
    http->enqueueJson(200, J(R"({"external":{"apple":true,"google":false},"disable_signup":false})"));
    EXPECT_EQ(await(client->auth().settings(std::chrono::seconds(12)))["external"]["apple"], true);
    EXPECT_EQ(requestPath(http->last()), "/auth/v1/settings");
    // No reply is queued: without a session the call has to fail by itself instead of waiting for
    // the service.
    EXPECT_THROW(await(client->auth().getUser()), AuthApiError); // nobody signed in

    signIn();
    http->enqueueJson(200,
        J(R"({"id":"user-1","email":"ada@example.com","identities":[{"provider":"apple"}],"last_sign_in_at":"2026-01-01T11:00:00Z"})"));
    const User user = await(client->auth().getUser(std::chrono::seconds(10)));
    EXPECT_EQ(header(http->last(), "Authorization"), "Bearer access-1");
    EXPECT_EQ(user.identities[0]["provider"], "apple");
    // The trailing Z marks UTC, so the expected time is built in UTC as well and does not depend
    // on the machine's time zone.
    EXPECT_EQ(user.lastSignInAt, QDateTime(QDate(2026, 1, 1), QTime(11, 0), Qt::UTC));
}

} // namespace
