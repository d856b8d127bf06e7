/*
 * Drives sign-in through the browser with a fake transport, a scripted launcher and a clock the
 * test moves by hand. A flow has three stages: it asks the backend whether the provider is
 * enabled, opens the browser, and waits for the callback link, whose code the auth client
 * exchanges for a session. A test holds a flow in one stage by withholding what would end it, then
 * cancels, times out or answers. Replies are queued before the call that uses them, so most steps
 * finish inside that call and are checked without waiting.
 */
#include "account/apple_auth_service.h"
#include "auth_support.h"

#include <QUrlQuery>

using namespace orvanta;
using namespace orvanta::test;
using supabase::FakeHttpTransport;

namespace {

// The answer of the settings request. Passing false for a provider keeps its key in place with the
// value false, unlike the cases below that leave the key out.
Json enabledSettings(bool apple = true, bool google = true)
{
    return { { "external", { { "apple", apple }, { "google", google }, { "email", true } } } };
}

struct BrowserSignIn : ClientFixture {
    // Declared before the service, which keeps a pointer to it, so that the service is destroyed
    // first.
    ScriptedLauncher launcher;
    std::unique_ptr<AppleAuthService> service;

    void SetUp() override
    {
        // The base fixture has to run first, because the service is created from its client.
        ClientFixture::SetUp();
        AppleAuthServiceOptions options;
        options.projectUrl = QUrl(QStringLiteral("https://project.example.co"));
        options.publishableKey = QStringLiteral("pk-test");
        options.urlLauncher = &launcher;
        options.clock = &clock;
        service = createAppleAuthService(*client, options);
    }

    // Counts over the whole test and not per flow, so a second flow that checks again brings it to
    // 2.
    int settingsRequests() const
    {
        int count = 0;
        for (const auto& request : http->requests())
            if (request.url.path() == QLatin1String("/auth/v1/settings"))
                ++count;
        return count;
    }

    // The browser hands the callback back: the client exchanges the code for a session.
    void deliverCallback(const QString& userId = QStringLiteral("user-1"))
    {
        // The exchange is sent while the link is being handled, so its reply has to be queued
        // first. A failed assertion here leaves this helper only, not the test that called it.
        http->enqueueJson(200, sessionAnswer(userId, now()));
        ASSERT_TRUE(
            client->auth().handleDeepLink(QUrl(QStringLiteral("orvanta://login-callback?code=code-1"))));
    }
};

TEST_F(BrowserSignIn, OneFlowForEveryCallerWithTheProvidersAddressAndOnlyThePublishableKey)
{
    // One reply serves three callers: the second and third join the running flow instead of
    // sending a check of their own.
    http->enqueueJson(200, enabledSettings());
    auto first = capture(service->signIn());
    auto second = capture(service->signIn());
    auto google = capture(service->signInGoogle());

    EXPECT_TRUE(service->isSigningIn());
    EXPECT_EQ(settingsRequests(), 1);
    ASSERT_EQ(launcher.opened.size(), 1);

    // Nobody has signed in yet in this test, so the first request on the transport is the settings
    // check. It identifies the project by its key and carries no user token.
    const auto& settings = http->requests().front();
    EXPECT_EQ(settings.method, QByteArray("GET"));
    EXPECT_EQ(settings.url.toString(), QStringLiteral("https://project.example.co/auth/v1/settings"));
    EXPECT_EQ(settings.header("apikey"), QByteArray("pk-test"));
    EXPECT_TRUE(settings.header("authorization").isEmpty());

    const QUrl opened = launcher.opened.front();
    EXPECT_EQ(opened.path(), QStringLiteral("/auth/v1/authorize"));
    const QUrlQuery query(opened);
    // The first caller decides the provider. The Google call joined later, so the address still
    // names apple.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("provider")), QStringLiteral("apple"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("scopes")), QStringLiteral("email"));
    // The address is percent-encoded inside the query, so it is fully decoded before it is
    // compared.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded),
        QStringLiteral("orvanta://login-callback"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("flow_type")), QStringLiteral("pkce"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("s256"));
    EXPECT_FALSE(query.queryItemValue(QStringLiteral("code_challenge")).isEmpty());

    EXPECT_FALSE(first->done);
    deliverCallback();
    // All callers share one outcome, so the single callback has to finish each of them, the Google
    // caller included.
    for (const auto& caller : { first, second, google }) {
        EXPECT_TRUE(caller->done);
        EXPECT_FALSE(caller->error) << caller->message().toStdString();
    }
    EXPECT_FALSE(service->isSigningIn());
    EXPECT_EQ(client->auth().currentUserId(), QStringLiteral("user-1"));
}

// The reverse of the test above: Google starts, Apple joins, and the one browser address names
// Google with its three scopes.
TEST_F(BrowserSignIn, GoogleAsksForItsOwnScopesAndAppleJoinsIt)
{
    http->enqueueJson(200, enabledSettings());
    auto google = capture(service->signInGoogle());
    auto apple = capture(service->signIn());
    ASSERT_EQ(launcher.opened.size(), 1);
    const QUrlQuery query(launcher.opened.front());
    EXPECT_EQ(query.queryItemValue(QStringLiteral("provider")), QStringLiteral("google"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("scopes"), QUrl::FullyDecoded),
        QStringLiteral("openid email profile"));
    deliverCallback();
    EXPECT_TRUE(google->done && apple->done);
    EXPECT_FALSE(google->error || apple->error);
}

TEST_F(BrowserSignIn, ProviderCheckAcceptsOnlyAnExactTrueAndReportsBrokenAnswersAsSuch)
{
    // What a settings answer may lead to: the browser opens, the provider counts as not enabled,
    // the body is not JSON, or the JSON has the wrong shape.
    enum class Outcome { browser, notEnabled, formatError, typeError };
    struct Case {
        const char* name;
        FakeHttpTransport::Reply reply;
        bool google;
        Outcome outcome;
    };
    // Only status 200 with the boolean true opens the browser. The text "true", the number 1, a
    // missing key and a null or missing external all count as not enabled, and so does status 201
    // with a perfect body. An external that is text, or a body that is a list, is reported as a
    // type error instead, so a broken answer is not mistaken for a disabled provider.
    const Case cases[] = {
        { "apple true", FakeHttpTransport::json(200, enabledSettings()), false, Outcome::browser },
        { "apple as text", FakeHttpTransport::json(200, Json::parse(R"({"external":{"apple":"true"}})")),
            false, Outcome::notEnabled },
        { "apple as one", FakeHttpTransport::json(200, Json::parse(R"({"external":{"apple":1}})")), false,
            Outcome::notEnabled },
        { "google false", FakeHttpTransport::json(200, enabledSettings(true, false)), true,
            Outcome::notEnabled },
        { "google missing", FakeHttpTransport::json(200, Json::parse(R"({"external":{"apple":true}})")), true,
            Outcome::notEnabled },
        { "external null", FakeHttpTransport::json(200, Json::parse(R"({"external":null})")), false,
            Outcome::notEnabled },
        { "external missing", FakeHttpTransport::json(200, Json::object()), false, Outcome::notEnabled },
        { "status 500", FakeHttpTransport::json(500, enabledSettings()), false, Outcome::notEnabled },
        { "status 201", FakeHttpTransport::json(201, enabledSettings()), false, Outcome::notEnabled },
        { "not json", FakeHttpTransport::text(200, "<html>"), false, Outcome::formatError },
        { "array body", FakeHttpTransport::json(200, Json::array({ 1 })), false, Outcome::typeError },
        { "external text", FakeHttpTransport::json(200, Json::parse(R"({"external":"apple"})")), false,
            Outcome::typeError },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The launcher is shared by all cases, so the addresses of earlier ones are removed before
        // this one is judged.
        launcher.opened.clear();
        http->enqueue(c.reply);
        auto flow = capture(c.google ? service->signInGoogle() : service->signIn());
        switch (c.outcome) {
        case Outcome::browser:
            EXPECT_EQ(launcher.opened.size(), 1);
            // This flow would go on waiting for its callback, and the next case would join it
            // instead of starting its own check.
            service->cancelBrowserSignIn();
            EXPECT_TRUE(flow->failedWith<AppleBrowserSignInCancelled>());
            break;
        case Outcome::notEnabled:
            EXPECT_TRUE(flow->failedWith<supabase::AuthApiError>());
            EXPECT_EQ(flow->message(), QStringLiteral("Sign-in provider not enabled"));
            EXPECT_TRUE(launcher.opened.isEmpty());
            break;
        case Outcome::formatError:
            EXPECT_TRUE(flow->failedWith<FormatError>()) << flow->message().toStdString();
            EXPECT_TRUE(launcher.opened.isEmpty());
            break;
        case Outcome::typeError:
            EXPECT_TRUE(flow->failedWith<TypeError>()) << flow->message().toStdString();
            EXPECT_TRUE(launcher.opened.isEmpty());
            break;
        }
        // Each outcome has to leave the service idle, the failed ones too, or later callers would
        // be tied to a dead flow.
        EXPECT_FALSE(service->isSigningIn());
    }
}

TEST_F(BrowserSignIn, CancelDuringTheProviderCheckLetsItFinishAndOpensNoBrowser)
{
    auto flow = capture(service->signIn());
    // No reply is queued, so the flow stays in the provider check.
    ASSERT_EQ(http->pending(), 1);
    service->cancelBrowserSignIn();
    // Cancelling here is only remembered: the request is neither aborted nor the caller answered
    // until the reply arrives.
    EXPECT_FALSE(flow->done);
    EXPECT_EQ(http->aborted(), 0);

    // This answer would normally open the browser. The flow has to look at the cancellation after
    // the check and before the launcher.
    http->respond(FakeHttpTransport::json(200, enabledSettings()));
    EXPECT_TRUE(flow->failedWith<AppleBrowserSignInCancelled>());
    EXPECT_TRUE(launcher.opened.isEmpty());
    EXPECT_FALSE(service->isSigningIn());
}

TEST_F(BrowserSignIn, CancelWhileTheBrowserOpensEndsTheFlowOnceTheOpenerAnswers)
{
    // Without a ready answer the launcher keeps the request open until finish() is called.
    launcher.answerNow.reset();
    http->enqueueJson(200, enabledSettings());
    auto flow = capture(service->signIn());
    ASSERT_EQ(launcher.pending(), 1);
    service->cancelBrowserSignIn();
    EXPECT_FALSE(flow->done);
    // The opener reports success, yet the flow ends as cancelled and does not go on to wait for a
    // callback.
    launcher.finish(true);
    EXPECT_TRUE(flow->failedWith<AppleBrowserSignInCancelled>());
}

TEST_F(BrowserSignIn, CancelDuringTheWaitEndsAtOnceAndAStartAfterwardsIsFresh)
{
    http->enqueueJson(200, enabledSettings());
    auto flow = capture(service->signIn());
    ASSERT_EQ(launcher.opened.size(), 1);
    // In this stage nothing else is outstanding, so the flow ends inside the call. The timer of
    // the wait has to go with it, which the check for pending timers confirms.
    service->cancelBrowserSignIn();
    EXPECT_TRUE(flow->failedWith<AppleBrowserSignInCancelled>());
    EXPECT_FALSE(service->isSigningIn());
    EXPECT_EQ(clock.pendingTimers(), 0);

    // The flag of a finished flow does not reach the next one.
    http->enqueueJson(200, enabledSettings());
    auto again = capture(service->signIn());
    // Two requests in all: the new flow asks the backend again and does not reuse the earlier
    // answer.
    EXPECT_EQ(settingsRequests(), 2);
    ASSERT_EQ(launcher.opened.size(), 2);
    // Each flow makes a new challenge, so a code meant for the cancelled flow does not fit this
    // one.
    EXPECT_NE(QUrlQuery(launcher.opened[0]).queryItemValue(QStringLiteral("code_challenge")),
        QUrlQuery(launcher.opened[1]).queryItemValue(QStringLiteral("code_challenge")));
    deliverCallback();
    EXPECT_TRUE(again->done);
    EXPECT_FALSE(again->error) << again->message().toStdString();
}

TEST_F(BrowserSignIn, CancelWithNothingRunningChangesNothing)
{
    // A cancellation with no flow to end must not be remembered, or it would stop the sign-in
    // started below.
    service->cancelBrowserSignIn();
    EXPECT_FALSE(service->isSigningIn());
    http->enqueueJson(200, enabledSettings());
    auto flow = capture(service->signIn());
    EXPECT_EQ(launcher.opened.size(), 1);
    deliverCallback();
    EXPECT_TRUE(flow->done);
    EXPECT_FALSE(flow->error);
}

TEST_F(BrowserSignIn, LimitsOfTheProviderCheckTheBrowserAndTheCallback)
{
    // Provider check: 12 s, and the request underneath is stopped.
    auto check = capture(service->signIn());
    // The limit is tested from both sides: 11,999 ms leave the flow waiting, one more makes 12,000
    // and ends it.
    clock.advance(11'999);
    EXPECT_FALSE(check->done);
    clock.advance(1);
    EXPECT_TRUE(check->failedWith<TimeoutError>());
    // Unlike a cancellation in the same stage, which lets the request finish, the time limit
    // aborts it.
    EXPECT_EQ(http->aborted(), 1);

    // Opening the browser: 15 s.
    launcher.answerNow.reset();
    http->enqueueJson(200, enabledSettings());
    auto opening = capture(service->signIn());
    ASSERT_EQ(launcher.pending(), 1);
    // The clock has not moved since this flow began, as the settings reply was ready, so the full
    // 15,000 ms count for the opener alone.
    clock.advance(14'999);
    EXPECT_FALSE(opening->done);
    clock.advance(1);
    EXPECT_TRUE(opening->failedWith<TimeoutError>());
    launcher.finish(true); // a late answer changes nothing
    EXPECT_FALSE(service->isSigningIn());

    // The callback: 120 s after the browser opened.
    launcher.answerNow = true;
    http->enqueueJson(200, enabledSettings());
    auto waiting = capture(service->signIn());
    clock.advance(119'999);
    EXPECT_FALSE(waiting->done);
    clock.advance(1);
    EXPECT_TRUE(waiting->failedWith<TimeoutError>());
    EXPECT_FALSE(service->isSigningIn());
    // No timer of the three flows is left, including those of the stages that ended in time.
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(BrowserSignIn, ACallbackAfterCancelOrTimeOutIsNotExchanged)
{
    // Counts the requests that exchange a code for a session; it has to stay 0 throughout this
    // test.
    const auto tokenRequests = [this] {
        int count = 0;
        for (const auto& request : http->requests())
            if (request.url.path() == QLatin1String("/auth/v1/token"))
                ++count;
        return count;
    };
    launcher.answerNow = true;

    http->enqueueJson(200, enabledSettings());
    auto cancelled = capture(service->signIn());
    service->cancelBrowserSignIn();
    EXPECT_TRUE(cancelled->failedWith<AppleBrowserSignInCancelled>());
    // Ending the flow also ends the client's part of it. With no code flow pending, the late link
    // has nothing to be matched with and sends no request.
    EXPECT_FALSE(client->auth().codeFlowPending());
    client->auth().handleDeepLink(QUrl(QStringLiteral("orvanta://login-callback?code=late-1")));
    EXPECT_EQ(tokenRequests(), 0);

    http->enqueueJson(200, enabledSettings());
    auto expired = capture(service->signIn());
    // The check and the browser were answered at once, so this step can only run into the limit of
    // the callback wait.
    clock.advance(120'000);
    EXPECT_TRUE(expired->failedWith<TimeoutError>());
    EXPECT_FALSE(client->auth().codeFlowPending());
    client->auth().handleDeepLink(QUrl(QStringLiteral("orvanta://login-callback?code=late-2")));
    EXPECT_EQ(tokenRequests(), 0);
    EXPECT_FALSE(client->auth().currentSession().has_value());
}

TEST_F(BrowserSignIn, BrowserThatCannotOpenTheAddress)
{
    // The opener says at once that it failed. The flow then fails with its own message instead of
    // waiting for a callback that cannot come.
    launcher.answerNow = false;
    http->enqueueJson(200, enabledSettings());
    auto flow = capture(service->signIn());
    EXPECT_TRUE(flow->failedWith<supabase::AuthApiError>());
    EXPECT_EQ(flow->message(), QStringLiteral("Browser unavailable"));
    EXPECT_FALSE(service->isSigningIn());
}

TEST_F(BrowserSignIn, OnlyASignInWithASessionEndsTheWaitAndACallbackErrorFailsIt)
{
    // Someone is signed in already; their token refresh and sign-out do not end the wait.
    http->enqueueJson(200, sessionAnswer(QStringLiteral("before"), now()));
    capture(
        client->auth().signInWithPassword(QStringLiteral("ada@example.com"), QStringLiteral("password1")));
    ASSERT_EQ(client->auth().currentUserId(), QStringLiteral("before"));

    http->enqueueJson(200, enabledSettings());
    auto flow = capture(service->signIn());
    ASSERT_EQ(launcher.opened.size(), 1);

    // The refresh brings a session for the same user and is reported by the same client the flow
    // listens to, so the flow has to tell it from a sign-in.
    http->enqueueJson(200, sessionAnswer(QStringLiteral("before"), now()));
    auto refreshed = capture(client->auth().refreshSession());
    ASSERT_TRUE(refreshed->done && !refreshed->error) << refreshed->message().toStdString();
    http->enqueue(FakeHttpTransport::empty(204));
    capture(client->auth().signOut());
    // Neither the refreshed session nor the sign-out may be taken for the result of the browser.
    EXPECT_FALSE(flow->done);
    // Ends the first flow, so that the next call starts a new one instead of joining it.
    service->cancelBrowserSignIn();
    ASSERT_TRUE(flow->failedWith<AppleBrowserSignInCancelled>());

    // The provider refused: the client reports the callback's error on its stream.
    http->enqueueJson(200, enabledSettings());
    flow = capture(service->signIn());
    ASSERT_EQ(launcher.opened.size(), 2);
    // The link counts as handled although it carries an error. Its description, with %20 decoded
    // to a space, becomes the message, and the error type is not the one for a cancellation
    // through the service.
    ASSERT_TRUE(client->auth().handleDeepLink(QUrl(
        QStringLiteral("orvanta://login-callback?error=access_denied&error_description=User%20cancelled"))));
    ASSERT_TRUE(flow->done);
    EXPECT_TRUE(flow->failedWith<supabase::AuthApiError>());
    EXPECT_EQ(flow->message(), QStringLiteral("User cancelled"));
    EXPECT_FALSE(service->isSigningIn());
}

TEST_F(BrowserSignIn, SignOutIsLocalFirstAndToleratesASessionTheBackendNoLongerKnows)
{
    // 401, 403 and 404 are taken as a session that is already gone, so the sign-out succeeds. With
    // 500 the caller gets an error.
    for (int status : { 204, 401, 403, 404, 500 }) {
        SCOPED_TRACE(status);
        // Each pass signs in again, because the sign-out of the pass before has removed the
        // session.
        http->enqueueJson(200, sessionAnswer(QStringLiteral("user-1"), now()));
        capture(client->auth().signInWithPassword(
            QStringLiteral("ada@example.com"), QStringLiteral("password1")));
        ASSERT_FALSE(client->auth().currentUserId().isEmpty());
        http->enqueue(status == 204 ? FakeHttpTransport::empty(204)
                                    : FakeHttpTransport::json(status, Json { { "msg", "gone" } }));
        auto out = capture(service->signOut());
        ASSERT_TRUE(out->done);
        // The local session is gone for each status, 500 included, so a failing backend does not
        // keep the user signed in on this device.
        EXPECT_TRUE(client->auth().currentUserId().isEmpty());
        EXPECT_EQ(bool(out->error), status == 500) << out->message().toStdString();
        // The request is limited to this session, so sign-ins of the same user elsewhere stay
        // valid.
        EXPECT_EQ(http->last().url.query(), QStringLiteral("scope=local"));
    }
}

} // namespace
