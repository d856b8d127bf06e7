/*
 * Builds the whole application for a test out of in-memory and scripted parts, so that the test
 * alone drives sign-in, session storage, links and time. startRoot() gathers the parts through
 * environment(), waits for startApplication() and keeps the resulting root; the requests made
 * afterwards are answered by answer() and can be read back with requestsTo(). What the start
 * reads, such as preferences, the secure store and links, has to be set before startRoot(), while
 * nextUser, failLogout and refuseRefresh are looked at on each request and can change in mid-test.
 */
#pragma once

#include "account/apple_auth_service.h"
#include "links/neighbour_links.h"
#include "platform/deep_links.h"
#include "platform/geolocation.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "root/application_start.h"
#include "root/orvanta_app.h"
#include "services/desktop_location.h"
#include "services/device_session_storage.h"
#include "state/places_state.h"
#include "supabase/client.h"
#include "support/fake_authenticator.h"
#include "support/supabase.h"
#include "support/task_capture.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace orvanta::test {

using supabase::test::await;

// The browser sign-in as the root sees it: each sign-in waits until the test finishes it.
class FakeAuthService : public AppleAuthService {
public:
    explicit FakeAuthService(supabase::Client& client)
        : m_client(client)
    { }

    supabase::Client& backendClient() const override { return m_client; }
    QCoro::Task<void> signIn() override { return run(QStringLiteral("apple")); }
    QCoro::Task<void> signInGoogle() override { return run(QStringLiteral("google")); }
    void cancelBrowserSignIn() override
    {
        // Counted even when no sign-in waits. The isDone() check below keeps a completion that
        // already has its result from being settled twice.
        ++cancels;
        if (cancelLog)
            ++*cancelLog;
        if (pending && !pending->isDone())
            pending->setError(std::make_exception_ptr(AppleBrowserSignInCancelled()));
    }
    QCoro::Task<void> signOut() override
    {
        // Counted before the failure is thrown, so a refused sign-out can be told from one never
        // asked for. With failSignOut set the client keeps its session.
        ++signOuts;
        if (failSignOut)
            throw BackendError(500, QStringLiteral("500"), QStringLiteral("Sign-out failed"));
        co_await m_client.auth().signOut();
    }
    bool isSigningIn() const override { return pending && !pending->isDone(); }

    // Needs a sign-in started before, as pending is dereferenced unchecked. Working on a copy
    // keeps the call independent of pending, which resumed code may assign anew.
    void finish() { Completion<void>(*pending).setValue(); }
    void fail(std::exception_ptr error) { Completion<void>(*pending).setError(error); }

    QStringList providers;
    std::optional<Completion<void>> pending;
    int cancels = 0;
    std::shared_ptr<int> cancelLog; // outlives the service
    int signOuts = 0;
    bool failSignOut = false;

private:
    QCoro::Task<void> run(QString provider)
    {
        providers.append(provider);
        Completion<void> wait;
        // A second handle on the completion awaited below, which lets the test resume this
        // coroutine from outside. Another run() replaces it, and the earlier sign-in can then no
        // longer be settled through pending.
        pending = wait;
        co_await wait;
    }

    supabase::Client& m_client;
};

// The whole start-up over scripted platform services and a scripted backend.
struct RootFixture : ::testing::Test {
    // The middle part repeats the first label of the backend host in environment(), so the two
    // have to change together.
    static inline const QString kVaultKey = QStringLiteral("orvanta.secure.sb-abcdefgh-auth-token");

    FakeClock clock;
    AppLifecycle lifecycle;
    std::shared_ptr<MemoryPreferences> preferences = std::make_shared<MemoryPreferences>();
    std::shared_ptr<MemorySecureStore> secure = std::make_shared<MemorySecureStore>();
    std::shared_ptr<supabase::FakeHttpTransport> http = std::make_shared<supabase::FakeHttpTransport>();
    std::shared_ptr<FakeDeepLinks> links = std::make_shared<FakeDeepLinks>();
    std::shared_ptr<FakeAuthenticator> authenticator = std::make_shared<FakeAuthenticator>();
    QList<LocaleTag> deviceLocales { LocaleTag { QStringLiteral("en") } };
    QString nextUser = QStringLiteral("user-1");
    bool failLogout = false;
    bool refuseRefresh = false; // the service answers a refresh as a reused token
    std::shared_ptr<int> cancels = std::make_shared<int>(0);
    FakeAuthService* auth = nullptr;
    std::shared_ptr<NeighbourLinks> neighbours = std::make_shared<NeighbourLinks>();
    // Declared last and therefore destroyed first: it holds raw pointers to clock and lifecycle.
    std::unique_ptr<OrvantaApp> root;

    void SetUp() override
    {
        http->setHandler([this](const supabase::HttpRequest& request) { return answer(request); });
        // The home looks up the device position after its first frame: never the system's here.
        auto geolocation = std::make_shared<FakeGeolocation>();
        geolocation->setHold(true);
        DesktopLocation::resetForTests();
        DesktopLocation::setGeolocation(geolocation);
    }
    void TearDown() override
    {
        // The root goes while the fake geolocation is still installed, so its teardown cannot
        // reach the system's position service.
        root.reset();
        DesktopLocation::resetForTests();
    }

    qint64 now() const { return clock.now().toSecsSinceEpoch(); }

    std::optional<supabase::FakeHttpTransport::Reply> answer(const supabase::HttpRequest& request)
    {
        using Reply = supabase::FakeHttpTransport;
        // The first match wins, so exact paths come before prefixes. If the general rpc prefix
        // stood above my_account_status, that call would get a null instead of is_admin.
        const QString path = supabase::requestPath(request);
        // Only the refresh grant is refused; a password sign-in at the same path still succeeds.
        if (path == QLatin1String("/auth/v1/token") && refuseRefresh
            && request.url.query().contains(QLatin1String("grant_type=refresh_token")))
            return Reply::json(400,
                { { "error_code", "refresh_token_already_used" },
                    { "msg", "Invalid Refresh Token: Already Used" } });
        if (path == QLatin1String("/auth/v1/token"))
            return Reply::json(200,
                supabase::test::sessionJson(
                    nextUser, "access-" + nextUser, "refresh-" + nextUser, now() + 3600));
        if (path == QLatin1String("/auth/v1/logout"))
            return failLogout ? Reply::failure() : Reply::empty(204);
        // While the root is still being made this does not match, and the request ends at the 404
        // below.
        if (path == QLatin1String("/auth/v1/user") && root && root->currentUser())
            return Reply::json(
                200, { { "id", root->currentUser()->toStdString() }, { "email", "ada@example.com" } });
        if (path == QLatin1String("/rest/v1/rpc/my_account_status"))
            return Reply::json(200, { { "is_admin", false } });
        if (path.startsWith(QLatin1String("/rest/v1/rpc/")))
            return Reply::json(200, Json());
        if (path.startsWith(QLatin1String("/rest/v1/")))
            return Reply::json(200, Json::array());
        return Reply::json(404, { { "message", "not found" } });
    }

    QStringList requestsTo(const QString& prefix) const
    {
        QStringList paths;
        for (const auto& request : http->requests())
            if (supabase::requestPath(request).startsWith(prefix))
                paths.append(supabase::requestPath(request));
        return paths;
    }

    void storeSession(const QString& user)
    {
        secure->put(kVaultKey,
            dumpJson(supabase::test::sessionJson(user, "access-" + user, "refresh-" + user, now() + 3600)));
    }

    StartEnvironment environment()
    {
        StartEnvironment start;
        start.settings.backendUrl = QUrl(QStringLiteral("https://abcdefgh.example.co"));
        start.settings.publishableKey = QStringLiteral("pk-test");
        start.settings.linkScheme = QStringLiteral("orvanta");
        start.preferences = preferences;
        start.secureStore = secure;
        start.deepLinks = links;
        start.transport = http;
        start.clock = &clock;
        start.lifecycle = &lifecycle;
        start.deviceLocales = [this] { return deviceLocales; };
        start.authenticator = authenticator;
        // Runs during the start. The raw pointer is taken before ownership moves on, so auth is
        // valid only as long as the application that owns the service.
        start.makeAuthService = [this](supabase::Client& client) {
            auto service = std::make_unique<FakeAuthService>(client);
            auth = service.get();
            auth->cancelLog = cancels;
            return std::unique_ptr<AppleAuthService>(std::move(service));
        };
        start.neighbours = neighbours;
        return start;
    }

    void startRoot()
    {
        root.reset(await(startApplication(environment())));
        root->resize(800, 600);
        settle();
    }

    supabase::Client& client() const { return *root->backendClient(); }

    // Lets queued work (links handed over, next-frame callbacks, detached tasks) run.
    static void settle()
    {
        // Several passes, because work done in one may queue more for the next.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    void signInClient(const QString& user)
    {
        // Set before the request, since the token reply is built from it; it also names the user
        // of later refreshes.
        nextUser = user;
        await(client().auth().signInWithPassword(
            QStringLiteral("ada@example.com"), QStringLiteral("password")));
        settle();
    }
};

} // namespace orvanta::test
