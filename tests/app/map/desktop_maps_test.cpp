/*
 * Drives the hidden map page, its token requests and the files served to it, using a fake web
 * view, fake HTTP and a hand-moved clock. A request goes through the process-wide DesktopMaps,
 * which creates one environment and one page, boots the page and then runs the request as a script
 * call. The fixture's fields decide what the fake page answers, and a test moves things on by
 * loading the page, advancing the clock or settling the event loop. Maps must be initialised
 * before use and released before being initialised again. The last test needs none of this and
 * checks the served files alone.
 */
#include "core/errors.h"
#include "map/desktop_maps.h"
#include "models/appearance.h"
#include "platform/web_view_fake.h"
#include "support/supabase.h"
#include "support/task_capture.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <gtest/gtest.h>

using namespace orvanta;
using supabase::FakeHttpTransport;
using supabase::test::await;

namespace {

const QString kOrigin = QStringLiteral("orvanta-app://maps.orvanta.invalid");

// Turns an outcome into text so that one comparison checks both type and message. An exception of
// another type gets the prefix "other error: ", and no exception gives "no error", so neither can
// pass for the expected failure.
template <typename Type> QString failure(const std::exception_ptr& error)
{
    try {
        // Rethrowing a null exception_ptr is undefined, so an outcome without an error skips the
        // throw and falls through to the last return.
        if (error)
            std::rethrow_exception(error);
    } catch (const Type& e) {
        // The handler for Type has to stand before the one for std::exception, because handlers
        // are tried in order and the general one would take a derived error first.
        return e.message();
    } catch (const std::exception& e) {
        return QStringLiteral("other error: ") + QString::fromUtf8(e.what());
    }
    return QStringLiteral("no error");
}

// Work resumed in one pass of the event loop may queue more for the next, so several passes are
// run. No real time is waited for; timeouts are reached by advancing the clock.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

struct MapsFixture : supabase::test::ClientFixture {
    std::shared_ptr<FakeWebViewService> web = std::make_shared<FakeWebViewService>();
    Json pageAnswer = Json { { "city", "Paris" }, { "country", "FR" } };
    std::optional<QString> pageError;
    // None here means that boot answers nothing, which differs from answering a JSON value other
    // than true. The failing starts use both.
    std::optional<Json> bootAnswer = Json(true);
    // Filled while holdAnswers is set: the page's answer stays open here until a test completes
    // it, which makes it possible to change the user or the time in between.
    std::vector<Completion<ScriptResult>> heldAnswers;
    bool holdAnswers = false;

    void SetUp() override
    {
        // The base goes first because the client and the clock used below come from it. Signing in
        // comes before any request, since without a user a request fails with "Sign in required".
        ClientFixture::SetUp();
        signIn();
        DesktopMapsOptions options;
        options.webView = web;
        options.settings.webAppOrigin = kOrigin;
        options.clock = &clock;
        options.userDataFolder = QStringLiteral("/tmp/orvanta-test/MapBrowser");
        DesktopMaps::initialize(*client, options);
    }
    // The maps are shared by the whole process, so an instance left behind would reach the next
    // test and the one that expects no instance at all.
    void TearDown() override { DesktopMaps::release(*client); }

    DesktopMaps& maps() { return DesktopMaps::instance(); }

    FakeWebController* page(size_t index = 0)
    {
        // The empty check must come first, as environments[0] does not exist until a request has
        // started the browser. A null result means that the page was not created.
        if (web->environments.empty() || web->environments[0]->controllers.size() <= index)
            return nullptr;
        return web->environments[0]->controllers[index];
    }
    size_t pages() const { return web->environments.empty() ? 0 : web->environments[0]->controllers.size(); }

    // The page answers boot with `bootAnswer` and requests with `pageAnswer` (or holds them).
    void loadPage(size_t index = 0)
    {
        FakeWebController* controller = page(index);
        // A fatal assertion needs a function returning void and leaves only this helper, so the
        // calling test carries on after it.
        ASSERT_NE(controller, nullptr);
        // The responder is set before the load finishes because boot is called as soon as the page
        // has loaded. It reads the fixture's fields at each call, so a test can change pageError
        // or holdAnswers later without setting it again.
        controller->setResponder([this](const QString& body, const Json&) -> QCoro::Task<ScriptResult> {
            if (body.contains(QLatin1String("boot(config)")))
                co_return ScriptResult { bootAnswer, std::nullopt };
            if (holdAnswers) {
                Completion<ScriptResult> held;
                heldAnswers.push_back(held);
                ScriptResult result = co_await held;
                co_return result;
            }
            // With pageError set the result has an error and no value; otherwise it has the value
            // and no error.
            co_return ScriptResult { pageError ? std::nullopt : std::optional<Json>(pageAnswer), pageError };
        });
        controller->finishLoad(DesktopMaps::mapUri());
    }

    // The team key is not one the maps need. It is there to show that further keys of the reply
    // are passed on to the page.
    QByteArray tokenReply(qint64 expiresAt, const QString& origin = kOrigin)
    {
        return QByteArray::fromStdString(Json { { "token", "tk" }, { "expires_at", expiresAt },
            { "origin", origin.toStdString() },
            { "team", "x" } }.dump());
    }
    int tokenCalls() const
    {
        int count = 0;
        // The comparison yields a bool that adds 1 or 0, so only requests to the token function
        // are counted and sign-in traffic is not.
        for (const auto& request : http->requests())
            count += request.url.path().endsWith(QLatin1String("/functions/v1/desktop-maps"));
        return count;
    }
};

} // namespace

// The engine's threads read fontconfig's font set without Qt's lock; a face registered while they
// run (the Appearance page's samples did) changed that set under them and crashed the program.
TEST_F(MapsFixture, EveryCarriedFaceIsInPlaceBeforeTheEngineStarts)
{
    struct Watching : FakeWebViewService {
        QStringList missing;
        // The families are looked up inside this call, at the moment the engine would start. A
        // check after the request would also pass if the fonts were registered too late.
        std::shared_ptr<WebEnvironment> createEnvironment(WebEnvironmentOptions options) override
        {
            for (const char* family : { "Montserrat", "Poppins", "Nunito", "DM Sans" })
                if (!QFontDatabase::hasFamily(QString::fromLatin1(family)))
                    missing << QString::fromLatin1(family);
            return FakeWebViewService::createEnvironment(std::move(options));
        }
    };
    // SetUp has already initialised the maps with the ordinary fake, so they are released before
    // being initialised with the watching one.
    DesktopMaps::release(*client);
    auto watching = std::make_shared<Watching>();
    DesktopMapsOptions options;
    options.webView = watching;
    options.settings.webAppOrigin = kOrigin;
    options.clock = &clock;
    options.userDataFolder = QStringLiteral("/tmp/orvanta-test/MapBrowser");
    DesktopMaps::initialize(*client, options);
    auto started = capture(DesktopMaps::request(QStringLiteral("suggest"), Json::object()));
    settle();
    ASSERT_EQ(watching->environments.size(), 1u);
    EXPECT_TRUE(watching->missing.isEmpty()) << watching->missing.join(u',').toStdString();
}

TEST_F(MapsFixture, RequestsShareOneStartAndAreServedOnceThePageBooted)
{
    auto suggest = capture(DesktopMaps::request(QStringLiteral("suggest"), Json::object()));
    auto geography = capture(DesktopMaps::request(
        QStringLiteral("geography"), Json { { "latitude", 48.85 }, { "longitude", 2.35 } }));
    // Two requests were made before the page loaded, and both wait for this single page. A second
    // page here would mean that each request had begun a start of its own.
    ASSERT_EQ(pages(), 1u);
    EXPECT_EQ(web->environments[0]->userDataFolder(), QStringLiteral("/tmp/orvanta-test/MapBrowser"));
    EXPECT_EQ(page()->loads(), std::vector<QUrl> { QUrl(kOrigin + QStringLiteral("/map.html")) });
    EXPECT_FALSE(suggest->done);
    loadPage();
    settle();
    ASSERT_TRUE(suggest->done && geography->done);
    EXPECT_EQ(*geography->value, pageAnswer);

    const auto& calls = page()->calls();
    // The three calls are boot, suggest and geography, in that order: boot runs once for both
    // waiters, and they are then served in the order they came.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].body, QStringLiteral("return await window.orvanta.boot(config);"));
    // The hidden page is booted without rendering and without a scene, since it only answers
    // requests.
    EXPECT_EQ(calls[0].arguments, Json::parse(R"({"config":{"render":false,"language":"en","scene":null}})"));
    EXPECT_EQ(calls[2].body, QStringLiteral("return await window.orvanta.request(method,args);"));
    EXPECT_EQ(calls[2].arguments,
        Json::parse(R"({"method":"geography","args":{"latitude":48.85,"longitude":2.35}})"));
    EXPECT_EQ(calls[2].timeoutMs, DesktopMaps::kRequestTimeoutMs);
    EXPECT_TRUE(
        page()->hasHandler(QStringLiteral("mapsToken")) && page()->hasHandler(QStringLiteral("mapEvent")));

    // A ready page serves later requests without another start.
    auto again = capture(DesktopMaps::request(QStringLiteral("search"), Json { { "query", "Paris" } }));
    settle();
    EXPECT_TRUE(again->done && again->value);
    EXPECT_EQ(pages(), 1u);

    // Another method is refused before anything starts.
    auto unknown = capture(DesktopMaps::request(QStringLiteral("geocode"), Json::object()));
    EXPECT_EQ(failure<ArgumentError>(unknown->error), QStringLiteral("Unsupported map request"));
    // The four calls are the three from the start and the later search. The refused geocode added
    // none.
    EXPECT_EQ(page()->calls().size(), 4u);
}

TEST_F(MapsFixture, AStartThatFailsFailsEveryWaiterAndTheNextRequestStartsAnew)
{
    // The failure is a function of the fixture because the table is built before any page exists;
    // each step acts on the page its own round has created.
    struct Case {
        const char* name;
        std::function<void(MapsFixture&)> fail;
        QString message;
    };
    const std::vector<Case> cases {
        { "no boot within 30 s", [](MapsFixture& f) { f.clock.advance(DesktopMaps::kStartTimeoutMs); },
            QStringLiteral("Map page did not start") },
        { "boot answers the text true",
            [](MapsFixture& f) {
                // This is the JSON text "true" and not the boolean. Boot counts as successful only
                // for the boolean, so the text, the number 1 and no answer must all fail the
                // start.
                f.bootAnswer = Json("true");
                f.loadPage(f.pages() - 1);
            },
            QStringLiteral("Map initialization failed") },
        { "boot answers 1",
            [](MapsFixture& f) {
                f.bootAnswer = Json(1);
                f.loadPage(f.pages() - 1);
            },
            QStringLiteral("Map initialization failed") },
        { "boot answers nothing",
            [](MapsFixture& f) {
                f.bootAnswer.reset();
                f.loadPage(f.pages() - 1);
            },
            QStringLiteral("Map initialization failed") },
        { "the page does not load",
            [](MapsFixture& f) {
                f.page(f.pages() - 1)->failLoad(DesktopMaps::mapUri(), QStringLiteral("net"));
            },
            QStringLiteral("Map browser unavailable") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = pages();
        auto first = capture(DesktopMaps::request(QStringLiteral("geography"), Json::object()));
        auto second = capture(DesktopMaps::request(QStringLiteral("route"), Json::object()));
        // Two waiters add exactly one page, so the failure of that one start has to reach both of
        // them.
        ASSERT_EQ(pages(), before + 1);
        c.fail(*this);
        settle();
        ASSERT_TRUE(first->done && second->done);
        const QString expected = c.message;
        for (const auto& outcome : { first, second }) {
            QString message = errorMessage(outcome->error);
            EXPECT_EQ(message, expected);
        }
        // Some cases change the boot answer, so it is put back before the next round and before
        // the successful start after the loop.
        bootAnswer = Json(true);
    }
    // After every failure the next request makes a new page, in the one environment.
    auto next = capture(DesktopMaps::request(QStringLiteral("geography"), Json::object()));
    // Five failed starts and this one make six pages. The environment is counted separately below
    // and stays at one, since a failed page does not discard the browser.
    EXPECT_EQ(pages(), cases.size() + 1);
    loadPage(pages() - 1);
    settle();
    EXPECT_TRUE(next->done && next->value);
    EXPECT_EQ(web->environments.size(), 1u);
}

TEST_F(MapsFixture, ARequestFailsWhenThePageFailsOrIsSilentAndThePageStays)
{
    auto started = capture(DesktopMaps::request(QStringLiteral("geography"), Json::object()));
    loadPage();
    settle();
    ASSERT_TRUE(started->value);

    pageError = QStringLiteral("boom");
    auto failed = capture(DesktopMaps::request(QStringLiteral("geography"), Json::object()));
    settle();
    // The caller gets a fixed message; the page's own text "boom" is not passed on.
    EXPECT_EQ(failure<StateError>(failed->error), QStringLiteral("Map request unavailable"));

    holdAnswers = true;
    auto silent = capture(DesktopMaps::request(QStringLiteral("geography"), Json::object()));
    settle();
    // The clock stops one millisecond short, where the request must still be open, and the next
    // millisecond ends it. The timeout therefore falls exactly at kRequestTimeoutMs.
    clock.advance(DesktopMaps::kRequestTimeoutMs - 1);
    EXPECT_FALSE(silent->done);
    clock.advance(1);
    EXPECT_TRUE(silent->done);
    EXPECT_TRUE(failure<TimeoutError>(silent->error).contains(QLatin1String("timed out")));

    // No answer at all is a value of none, not a failure.
    holdAnswers = false;
    pageError.reset();
    pageAnswer = Json();
    // This responder gives neither a value nor an error. The outer optional of the outcome then
    // says that the request completed, and the inner one, being empty, says that the page had
    // nothing to answer.
    page()->setResponder(
        [](const QString&, const Json&) -> QCoro::Task<ScriptResult> { co_return ScriptResult {}; });
    auto nothing = capture(DesktopMaps::request(QStringLiteral("cancelResolve"), Json::object()));
    settle();
    ASSERT_TRUE(nothing->done && nothing->value);
    EXPECT_FALSE(nothing->value->has_value());
    EXPECT_EQ(pages(), 1u);
}

TEST_F(MapsFixture, AChangeOfUserEndsWorkInFlightAndThePage)
{
    auto first = capture(DesktopMaps::request(QStringLiteral("geography"), Json::object()));
    loadPage();
    settle();
    ASSERT_TRUE(first->value);

    holdAnswers = true;
    auto waiting = capture(DesktopMaps::request(QStringLiteral("geography"), Json::object()));
    settle();
    // Confirms that the request has reached the page and is waiting there, so the change of user
    // below meets work in flight and not work still queued.
    ASSERT_EQ(heldAnswers.size(), 1u);
    Completion<ScriptResult> held = heldAnswers[0];
    signIn(QStringLiteral("user-2"), QStringLiteral("access-2"), QStringLiteral("refresh-2"));
    // The old page is gone; its answer, had it come, would not count.
    held.setValue(ScriptResult { pageAnswer, std::nullopt });
    settle();
    EXPECT_EQ(failure<AuthError>(waiting->error), QStringLiteral("Account changed"));

    holdAnswers = false;
    auto fresh = capture(DesktopMaps::request(QStringLiteral("geography"), Json::object()));
    ASSERT_EQ(pages(), 2u);
    // Index 1 is the page made for the new user. The first one stays in the fake's list, which is
    // why the page count goes up to 2 and does not go back to 1.
    loadPage(1);
    settle();
    EXPECT_TRUE(fresh->value);
    EXPECT_EQ(web->environments.size(), 1u);

    // Signed out, nothing starts.
    http->enqueue(FakeHttpTransport::empty());
    await(client->auth().signOut());
    auto signedOut = capture(DesktopMaps::request(QStringLiteral("geography"), Json::object()));
    settle();
    EXPECT_EQ(failure<AuthError>(signedOut->error), QStringLiteral("Sign in required"));
    EXPECT_EQ(pages(), 2u);
}

TEST_F(MapsFixture, AMissingBrowserFailsEveryUseForTheLifeOfTheProcess)
{
    web->setAvailableVersion(std::nullopt);
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto outcome = capture(DesktopMaps::request(QStringLiteral("geography"), Json::object()));
        settle();
        EXPECT_EQ(failure<StateError>(outcome->error), QStringLiteral("WEBVIEW2_REQUIRED"));
    }
    // A version is available from here on, yet the failure already found is kept. Asking for the
    // environment directly gives the same error, and no environment is ever made.
    web->setAvailableVersion(QStringLiteral("later"));
    auto later = capture(maps().environment());
    settle();
    EXPECT_EQ(failure<StateError>(later->error), QStringLiteral("WEBVIEW2_REQUIRED"));
    EXPECT_TRUE(web->environments.empty());
}

TEST(DesktopMapsProcess, RequestsBeforeInitialisationFail)
{
    // A plain TEST without the fixture, so nothing has initialised the maps. The request reports
    // its failure through the outcome, while instance() throws directly.
    auto outcome = capture(DesktopMaps::request(QStringLiteral("search")));
    EXPECT_EQ(failure<StateError>(outcome->error), QStringLiteral("Desktop maps unavailable"));
    EXPECT_THROW(DesktopMaps::instance(), StateError);
}

TEST_F(MapsFixture, TheTokenIsCachedWhileItHoldsForMoreThanAMinute)
{
    struct Case {
        qint64 aheadSeconds;
        int calls;
    };
    // The two cases stand on either side of the limit: a token with 61 seconds left is used again,
    // and one with exactly 60 is fetched anew.
    for (const Case c : { Case { 61, 1 }, Case { 60, 2 } }) {
        SCOPED_TRACE(c.aheadSeconds);
        // Each case starts with fresh maps, because a token cached by the case before would answer
        // the first call without any request.
        DesktopMaps::release(*client);
        DesktopMapsOptions options;
        options.settings.webAppOrigin = kOrigin;
        options.clock = &clock;
        DesktopMaps::initialize(*client, options);
        int served = 0;
        // The first reply carries the expiry under test and later ones an hour. The expiry of the
        // second token thus shows which reply it came from, as well as how many were served.
        http->setHandler([&](const supabase::HttpRequest&) -> std::optional<FakeHttpTransport::Reply> {
            ++served;
            return FakeHttpTransport::text(
                200, tokenReply(served == 1 ? now() + c.aheadSeconds : now() + 3600));
        });
        Json first = await(maps().token());
        EXPECT_EQ(first["team"], "x"); // further keys reach the page
        Json second = await(maps().token());
        EXPECT_EQ(served, c.calls);
        EXPECT_EQ(second["expires_at"], served == 1 ? now() + c.aheadSeconds : now() + 3600);
    }
    EXPECT_EQ(requestJson(http->last()), Json::parse(R"({"action":"token"})"));
}

TEST_F(MapsFixture, ConcurrentTokenCallersShareOneRequest)
{
    auto a = capture(maps().token());
    auto b = capture(maps().token());
    auto c = capture(maps().token());
    // All three callers asked before any reply came, so the later two must join the request under
    // way. One reply then completes all of them.
    EXPECT_EQ(tokenCalls(), 1);
    http->respond(FakeHttpTransport::text(200, tokenReply(now() + 1800)));
    settle();
    ASSERT_TRUE(a->value && b->value && c->value);
    EXPECT_EQ(*a->value, *c->value);
}

TEST_F(MapsFixture, InvalidTokenRepliesAreRefused)
{
    // The expiry is half an hour ahead and so acceptable in itself. Each reply below is refused
    // only for the fault its label names.
    const qint64 later = now() + 1800;
    // The types are taken strictly, unlike in the expense sheet: an expiry as text or with a
    // fraction is not converted. The origin must match character for character, so capitals or a
    // trailing slash are enough to refuse it.
    const std::vector<std::pair<const char*, Json>> replies {
        { "expiry as text",
            Json { { "token", "t" }, { "expires_at", std::to_string(later) },
                { "origin", kOrigin.toStdString() } } },
        { "expiry as a real number",
            Json { { "token", "t" }, { "expires_at", double(later) + 0.5 },
                { "origin", kOrigin.toStdString() } } },
        { "origin in capitals",
            Json {
                { "token", "t" }, { "expires_at", later }, { "origin", kOrigin.toUpper().toStdString() } } },
        { "origin with a slash",
            Json {
                { "token", "t" }, { "expires_at", later }, { "origin", (kOrigin + u'/').toStdString() } } },
        { "no token", Json { { "expires_at", later }, { "origin", kOrigin.toStdString() } } },
        { "token not text",
            Json { { "token", 7 }, { "expires_at", later }, { "origin", kOrigin.toStdString() } } },
        { "a list", Json::array() },
        { "text", Json("token") },
    };
    for (const auto& entry : replies) {
        SCOPED_TRACE(entry.first);
        http->enqueueJson(200, entry.second);
        auto outcome = capture(maps().token());
        settle();
        EXPECT_EQ(failure<FormatError>(outcome->error), QStringLiteral("Invalid map authorization"));
    }
    // A failure of the backend reaches the caller as it is; a change of user wins over the reply.
    http->enqueueJson(400, Json { { "error", "nope" } });
    auto refused = capture(maps().token());
    settle();
    // The backend's status 400 comes through as a FunctionError and is not turned into the
    // FormatError used for malformed replies.
    EXPECT_THROW(std::rethrow_exception(refused->error), FunctionError);

    auto changed = capture(maps().token());
    signIn(QStringLiteral("user-2"), QStringLiteral("access-2"), QStringLiteral("refresh-2"));
    // This reply would be valid, but it answers a request begun for the earlier user. The change
    // of user decides the outcome, and the token is not handed over.
    http->respond(FakeHttpTransport::text(200, tokenReply(now() + 1800)));
    settle();
    EXPECT_EQ(failure<AuthError>(changed->error), QStringLiteral("Account changed"));
}

TEST_F(MapsFixture, HandlersAnswerOnlyOurOwnPageForTheUserItWasBoundFor)
{
    // The controller is made directly on the map address, without an environment or a start, so
    // that the two handlers can be called on their own.
    FakeWebController controller({}, DesktopMaps::mapUri());
    std::vector<Json> events;
    maps().bind(controller, [&events](Json event) -> QCoro::Task<void> {
        events.push_back(event);
        co_return;
    });
    // Only a call with exactly one argument, which must be an object, is passed on as an event.
    // The others are dropped quietly: every call completes with no value and none with an error.
    const std::vector<std::pair<const char*, Json>> calls {
        { "no argument", Json::array() },
        { "two arguments", Json::array({ Json::object(), Json::object() }) },
        { "text", Json::array({ "mapTapped" }) },
        { "one object", Json::array({ Json { { "type", "mapTapped" } } }) },
    };
    for (const auto& entry : calls) {
        SCOPED_TRACE(entry.first);
        auto answer = capture(controller.callHandler(QStringLiteral("mapEvent"), entry.second));
        settle();
        ASSERT_TRUE(answer->value);
        EXPECT_FALSE(answer->value->has_value());
    }
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], Json::parse(R"({"type":"mapTapped"})"));

    http->enqueue(FakeHttpTransport::text(200, tokenReply(now() + 1800)));
    auto token = capture(controller.callHandler(QStringLiteral("mapsToken")));
    settle();
    ASSERT_TRUE(token->value && token->value->has_value());
    // The first star opens the captured outcome and the second the handler's own optional answer,
    // since a handler may complete with nothing.
    EXPECT_EQ((**token->value)["token"], "tk");

    // Another address in the same view: no token, no events.
    controller.setUrl(QUrl(QStringLiteral("https://maps.orvanta.invalid/map.html")));
    auto foreign = capture(controller.callHandler(QStringLiteral("mapsToken")));
    auto foreignEvent = capture(
        controller.callHandler(QStringLiteral("mapEvent"), Json::array({ Json { { "type", "x" } } })));
    settle();
    EXPECT_EQ(failure<AuthError>(foreign->error), QStringLiteral("Account changed"));
    EXPECT_EQ(events.size(), 1u);

    // The right address is restored first, so the refusal that follows can come only from the
    // change of user since the handlers were bound.
    controller.setUrl(DesktopMaps::mapUri());
    signIn(QStringLiteral("user-2"), QStringLiteral("access-2"), QStringLiteral("refresh-2"));
    auto otherUser = capture(controller.callHandler(QStringLiteral("mapsToken")));
    settle();
    EXPECT_EQ(failure<AuthError>(otherUser->error), QStringLiteral("Account changed"));
}

TEST_F(MapsFixture, TheHiddenPageStaysOnOurOwnOrigin)
{
    auto started = capture(DesktopMaps::request(QStringLiteral("geography"), Json::object()));
    ASSERT_EQ(pages(), 1u);
    const auto decide = [this](const char* url) {
        return page()->navigate({ QUrl(QString::fromLatin1(url)), true, true });
    };
    // A query does not change the origin and is let through. Another scheme on the same host, or
    // another host under the same scheme, is cancelled.
    EXPECT_EQ(decide("orvanta-app://maps.orvanta.invalid/map.html?x"), NavigationDecision::allow);
    EXPECT_EQ(decide("https://maps.orvanta.invalid/map.html"), NavigationDecision::cancel);
    EXPECT_EQ(decide("orvanta-app://elsewhere.invalid/map.html"), NavigationDecision::cancel);
    EXPECT_EQ(decide("https://example.org/"), NavigationDecision::cancel);
    const WebSettings settings = web->environments[0]->settings().at(0);
    EXPECT_TRUE(settings.scriptEnabled);
    EXPECT_FALSE(
        settings.contextMenu || settings.zoom || settings.multipleWindows || settings.transparentBackground);
}

TEST(DesktopMapsResources, ServesTheThreePageFilesWithTheirPolicy)
{
    MapSettings settings;
    settings.webAppOrigin = kOrigin;
    const QString policy = DesktopMaps::contentSecurityPolicy(settings);
    // With no tile address and no provider set, the policy names no outside host at all. The whole
    // text is compared, so any loosened rule shows up here.
    EXPECT_EQ(policy,
        QStringLiteral("default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
                       "connect-src 'none'; img-src data: blob:; font-src data:; worker-src blob:; "
                       "frame-src 'none'; object-src 'none'; base-uri 'none'"));

    struct Case {
        const char* url;
        int status; // 0: not served here
        const char* type;
    };
    // The host is matched without regard to letter case, but the path is matched exactly, so
    // MAP.HTML is not found. An unknown path on our own origin gets a 404, while another origin
    // gets no response and is left to others.
    const Case cases[] = {
        { "orvanta-app://maps.orvanta.invalid/map.html?v=2", 200, "text/html" },
        { "orvanta-app://maps.orvanta.invalid/map.js", 200, "application/javascript" },
        { "orvanta-app://maps.orvanta.invalid/map.css", 200, "text/css" },
        { "orvanta-app://MAPS.orvanta.invalid/map.css", 200, "text/css" },
        { "orvanta-app://maps.orvanta.invalid/MAP.HTML", 404, "" },
        { "orvanta-app://maps.orvanta.invalid/index.html", 404, "" },
        { "orvanta-app://maps.orvanta.invalid/", 404, "" },
        { "orvanta-app://other.invalid/map.html", 0, "" },
        { "https://maps.orvanta.invalid/map.html", 0, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const std::optional<WebResponse> response
            = DesktopMaps::resource(QUrl(QString::fromLatin1(c.url)), settings);
        if (c.status == 0) {
            EXPECT_FALSE(response);
            continue;
        }
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, c.status);
        EXPECT_EQ(response->contentType, QString::fromLatin1(c.type));
        EXPECT_EQ(response->encoding, QStringLiteral("utf-8"));
        if (c.status == 404) {
            EXPECT_EQ(response->reason, QStringLiteral("Not Found"));
            EXPECT_TRUE(response->headers.isEmpty());
            EXPECT_TRUE(response->body.isEmpty());
            continue;
        }
        EXPECT_EQ(response->reason, QStringLiteral("OK"));
        using Header = QPair<QString, QString>;
        // The full list is compared, so an added header or a changed order fails as well. A 404
        // carries no headers.
        EXPECT_EQ(response->headers,
            (QList<Header> { { QStringLiteral("Cache-Control"), QStringLiteral("no-store") },
                { QStringLiteral("Content-Security-Policy"), policy } }));
        EXPECT_FALSE(response->body.isEmpty());
    }

    // The page carries in its head the policy its headers would send, and the build's tiles.
    settings.tileUrl = QStringLiteral("https://{s}.tiles.example/{z}/{x}/{y}.png");
    settings.providerScriptHost = QStringLiteral("cdn.provider.example");
    const QString online = DesktopMaps::contentSecurityPolicy(settings);
    EXPECT_TRUE(online.contains(QLatin1String("script-src 'self' https://cdn.provider.example;")));
    // The {s} of the tile address becomes a * in the policy, and the path with its placeholders is
    // left out, because the rule names hosts.
    EXPECT_TRUE(online.contains(QLatin1String("img-src https://*.tiles.example data: blob:;")));
    const auto page = DesktopMaps::resource(QUrl(kOrigin + QStringLiteral("/map.html")), settings);
    ASSERT_TRUE(page);
    const QString html = QString::fromUtf8(page->body);
    EXPECT_TRUE(
        html.contains(QStringLiteral("http-equiv=\"Content-Security-Policy\" content=\"") + online + u'"'))
        << html.toStdString();
    // The page itself keeps the tile address as it was set, placeholders included; only the policy
    // uses the wildcard form.
    EXPECT_TRUE(html.contains(QStringLiteral("content=\"https://{s}.tiles.example/{z}/{x}/{y}.png\"")));
}
