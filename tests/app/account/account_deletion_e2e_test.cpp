// Deleting an account against the local stand-in backend: an e-mail user, a user whose sign-in is
// too old and goes through the e-mail page first, an Apple user through the development consent
// page; and the administrators' user list.
#include "account/account_deletion.h"
#include "account/ui/admin_users_page.h"
#include "account/ui/delete_account_page.h"
#include "account/ui/email_auth_page.h"
#include "l10n/localization_scope.h"
#include "services/places_store.h"
#include "shell/build_settings.h"
#include "stand_in_support.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"
#include "toolkit/text_field.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

using namespace orvanta;
using namespace orvanta::test;
using orvanta::testing::TestBackend;

namespace {

// A reference to the shared pointer, not a copy, so a backend assigned after static initialisation
// is seen here too; SetUp stops a test that has none.
TestBackend*& server = orvanta::testing::sharedBackend();
constexpr std::chrono::seconds deadline { 20 };

// Runs the event loop until the task is done and rethrows its error, so an unexpected failure
// fails the test at once. Tests that expect a failure use capture directly and look at the error
// themselves.
template <typename T> T finish(QCoro::Task<T> task)
{
    auto out = capture(std::move(task));
    EXPECT_TRUE(spinUntil([out] { return out->done; }));
    if (out->error)
        std::rethrow_exception(out->error);
    if constexpr (!std::is_void_v<T>)
        return *out->value;
}

// Whether `condition` (SQL) holds in the stand-in's database.
bool holds(const QString& condition)
{
    // The block raises an exception when the condition is false, so the success of runSql carries
    // the answer. SQL that fails for another reason also reads as false. Use conditions such as
    // EXISTS that cannot be NULL: NOT NULL is NULL, which raises nothing and would read as true.
    return server->runSql(
        QStringLiteral("DO $$ BEGIN IF NOT (%1) THEN RAISE EXCEPTION 'no'; END IF; END $$").arg(condition));
}

struct Deletion : ::testing::Test {
    std::unique_ptr<supabase::Client> client;
    ScriptedLauncher browser;
    const BuildSettings settings = BuildSettings::compiledIn();

    void SetUp() override
    {
        ASSERT_TRUE(server);
        client = standInClient();
    }

    // The options keep the address of the fixture's launcher and of the clock, so both have to
    // outlive the service. Without an argument the clock stays null; the stale sign-in test passes
    // one that runs ahead.
    std::unique_ptr<AccountDeletion> deletion(Clock* clock = nullptr)
    {
        AccountDeletionOptions options;
        options.appleWebClientId = settings.appleWebClientId;
        options.confirmationPhrase = settings.accountDeletionPhrase;
        options.urlLauncher = &browser;
        options.clock = clock;
        return createAccountDeletion(*client, options);
    }

    // A confirmed e-mail account, signed in; answers its id.
    QString registerByEmail(const QString& email)
    {
        finish(client->auth().signUp(email, QStringLiteral("correct horse"), Json::object(), deadline));
        // The code comes from the mail that signUp caused, so these two steps cannot change
        // places. Verifying it is what leaves the client signed in.
        finish(
            client->auth().verifyOtp(supabase::OtpType::signup, email, server->mailedCode(email), deadline));
        return client->auth().currentUserId();
    }

    void upload(const QString& path)
    {
        finish(client->storage()
                   .from(QStringLiteral("place-photos"))
                   .upload(path, QByteArrayLiteral("\xff\xd8\xff photo")));
    }

    static int statusOf(const std::exception_ptr& error)
    {
        try {
            std::rethrow_exception(error);
        } catch (const FunctionError& e) {
            return e.status();
        } catch (...) {
            // 0 equals none of the expected statuses, so an error of another type fails the
            // comparison instead of ending the test with an exception.
            return 0;
        }
    }
};

TEST_F(Deletion, AnEmailAccountGoesWithItsObjectsAndCannotSignInAgain)
{
    const QString email = freshAddress("leave");
    const QString id = registerByEmail(email);
    upload(id + QStringLiteral("/a.jpg"));
    // Proves that the object is recorded under this owner; without it, the check after the
    // deletion could pass because there was never anything to delete.
    ASSERT_TRUE(holds(QStringLiteral("EXISTS (SELECT 1 FROM storage.objects WHERE owner = '%1')").arg(id)));

    auto service = deletion();
    // The backend refuses a wrong phrase and a transfer of a group the caller does not own.
    for (const auto& [body, status] : std::vector<std::pair<Json, int>> {
             { Json { { "confirm", "please" }, { "transfers", Json::object() } }, 400 },
             { Json { { "confirm", settings.accountDeletionPhrase.toStdString() }, { "transfers", "none" } },
                 400 },
             { Json { { "confirm", settings.accountDeletionPhrase.toStdString() },
                   { "transfers", { { "g1", { { "owner", "m1" }, { "revision", 1 } } } } } },
                 409 } }) {
        // Invoked directly because the service fills in the configured phrase itself and could not
        // send these bodies. A wrong phrase or transfers that are not a map give 400; a
        // well-formed transfer of a foreign group gives 409.
        auto refused = capture(client->functions().invoke(QStringLiteral("delete-account"), body));
        ASSERT_TRUE(spinUntil([refused] { return refused->done; }));
        EXPECT_EQ(statusOf(refused->error), status) << body.dump();
    }

    finish(service->preflight());
    finish(service->request(Json::object()));
    // The session has ended by the time request finishes, while the account may still exist on the
    // backend; that is why the next check polls for the row to go.
    EXPECT_TRUE(client->auth().currentUserId().isEmpty());
    ASSERT_TRUE(spinUntil([&] {
        return holds(QStringLiteral("NOT EXISTS (SELECT 1 FROM auth.users WHERE id = '%1')").arg(id));
    }));
    // Looks for the objects by owner and by the folder named after the user id, so an object that
    // merely lost its owner would still be found. QString::arg leaves "%%" as it is, and in LIKE
    // two wildcards match the same as one.
    EXPECT_TRUE(holds(QStringLiteral("NOT EXISTS (SELECT 1 FROM storage.objects WHERE owner = '%1' "
                                     "OR name LIKE '%1/%%')")
                          .arg(id)));
    auto again = capture(client->auth().signInWithPassword(email, QStringLiteral("correct horse"), deadline));
    ASSERT_TRUE(spinUntil([again] { return again->done; }));
    EXPECT_TRUE(again->error);
}

TEST_F(Deletion, AStaleSignInGoesThroughTheEmailPageFirst)
{
    const QString email = freshAddress("stale");
    const QString id = registerByEmail(email);
    // Eleven minutes is just past the ten that count as recent. Only the database row is changed:
    // the session the client holds was issued earlier and still shows a fresh sign-in.
    ASSERT_TRUE(server->runSql(QStringLiteral(
        "UPDATE auth.users SET last_sign_in_at = now() - interval '11 minutes' WHERE id = '%1'")
                                   .arg(id)));
    // The backend judges by its own clock.
    auto service = deletion();
    auto refused = capture(service->request(Json::object()));
    ASSERT_TRUE(spinUntil([refused] { return refused->done; }));
    // The status belongs to a FunctionError, so the request did reach the backend and was refused
    // there. The refusal leaves the user signed in, which the page below depends on.
    EXPECT_EQ(statusOf(refused->error), 403);
    EXPECT_EQ(client->auth().currentUserId(), id);

    // Here, eleven minutes later, the page asks for the password again before sending.
    FakeClock later(QDateTime::currentDateTimeUtc().addSecs(11 * 60));
    QWidget host;
    installLocalizations(&host);
    host.resize(480, 900);
    auto* layout = new QVBoxLayout(&host);
    auto* navigator = new Navigator(&host);
    layout->addWidget(navigator);
    auto* messenger = new SnackbarMessenger(&host);
    // An empty route at the bottom, so that a depth of 1 later means the deletion page and the
    // e-mail page are both gone.
    navigator->pushRoute(new Route(new QWidget));
    host.show();
    QPointer<DeleteAccountPage> page = new DeleteAccountPage(*client, deletion(&later));
    navigator->pushRoute(new Route(page));
    // The plan is loaded from the backend after the page opens; the delete button is looked up
    // only once it is there.
    ASSERT_TRUE(spinUntil([&] { return page->planState() == DeleteAccountPage::PlanState::present; }));
    auto* remove = navigator->findChild<QPushButton*>(QStringLiteral("delete-my-account"));
    ASSERT_TRUE(remove && remove->isEnabled());
    remove->click();
    // The first click only brings up a confirmation. Its button appears later, so it is waited for
    // before it is clicked.
    ASSERT_TRUE(spinUntil(
        [&] { return navigator->findChild<QPushButton*>(QStringLiteral("delete-account-confirm-delete")); }));
    navigator->findChild<QPushButton*>(QStringLiteral("delete-account-confirm-delete"))->click();

    EmailAuthPage* form = nullptr;
    // The condition also sets form, so the pointer is valid once the wait succeeds. Waiting for
    // the configuration as well keeps the fields from being filled in too early.
    ASSERT_TRUE(spinUntil(
        [&] { return (form = navigator->findChild<EmailAuthPage*>()) && !form->loadingConfiguration(); }));
    form->findChild<TextField*>(QStringLiteral("email-auth-email"))->setText(email);
    form->findChild<TextField*>(QStringLiteral("email-auth-password"))
        ->setText(QStringLiteral("correct horse"));
    // Signing in with the password renews the last_sign_in_at that was set back above, so the
    // backend accepts the deletion this time.
    form->findChild<QAbstractButton*>(QStringLiteral("email-auth-submit"))->click();

    // The messenger belongs to the host and not to a route, so its message can still be read after
    // the pages have closed.
    ASSERT_TRUE(spinUntil([&] { return navigator->depth() == 1 && messenger->isShowing(); }));
    EXPECT_EQ(messenger->currentText(),
        QStringLiteral("Deletion started. It may take several minutes; you can close the app."));
    EXPECT_TRUE(client->auth().currentUserId().isEmpty());
    EXPECT_TRUE(spinUntil([&] {
        return holds(QStringLiteral("NOT EXISTS (SELECT 1 FROM auth.users WHERE id = '%1')").arg(id));
    }));
}

TEST_F(Deletion, AnAppleUserProvesAFreshGrantFromTheConsentPage)
{
    auto service = deletion();
    // Signed in through the browser: the session carries the provider's refresh token.
    finish(service->authorizeAppleInBrowser());
    // The task finishes once the address is opened, without waiting for the user, so the consent
    // is played out by hand from here on.
    ASSERT_EQ(browser.opened.size(), 1);
    const QString email = freshAddress("apple");
    const QString callback = allowOnConsentPage(browser.opened.front(), email);
    ASSERT_TRUE(callback.startsWith(QStringLiteral("orvanta://login-callback?code=")))
        << callback.toStdString();
    // Accepting the link does not mean the session exists yet: the code still has to be exchanged,
    // hence the wait for a user id.
    ASSERT_TRUE(client->auth().handleDeepLink(QUrl(callback)));
    ASSERT_TRUE(spinUntil([&] { return !client->auth().currentUserId().isEmpty(); }));
    const QString id = client->auth().currentUserId();
    // With a provider token and a sign-in from a moment ago, neither the e-mail page nor another
    // trip to the browser is asked for.
    EXPECT_FALSE(service->requiresReauthentication());
    EXPECT_FALSE(service->needsBrowserAppleAuthorization());

    // A token the backend did not issue, or another client id, is refused.
    const QString token = client->auth().currentSession()->providerRefreshToken;
    // One value is wrong at a time: a made-up token with the right client id, then the real token
    // with a foreign client id. That shows both are checked.
    for (const auto& [refresh, clientId] :
        std::vector<std::pair<QString, QString>> { { QStringLiteral("forged"), settings.appleWebClientId },
            { token, QStringLiteral("other.client") } }) {
        Json body { { "confirm", settings.accountDeletionPhrase.toStdString() },
            { "transfers", Json::object() }, { "apple_refresh_token", refresh.toStdString() },
            { "apple_client_id", clientId.toStdString() } };
        auto refused = capture(client->functions().invoke(QStringLiteral("delete-account"), body));
        ASSERT_TRUE(spinUntil([refused] { return refused->done; }));
        EXPECT_EQ(statusOf(refused->error), 400);
    }

    // Runs on the same session as the refused calls, so those must have left the account and its
    // token usable.
    finish(service->request(Json::object()));
    EXPECT_TRUE(client->auth().currentUserId().isEmpty());
    EXPECT_TRUE(spinUntil([&] {
        return holds(QStringLiteral("NOT EXISTS (SELECT 1 FROM auth.users WHERE id = '%1')").arg(id));
    }));
}

TEST_F(Deletion, TheUserListRefusesOthersAndPagesForAdministrators)
{
    const QString id = registerByEmail(freshAddress("admin"));
    SupabasePlacesStore store(client.get(), server->baseUrl());
    QWidget host;
    installLocalizations(&host);
    host.resize(800, 900);
    new QVBoxLayout(&host);
    host.show();
    // The page starts loading by itself; open returns only when that first load has ended, in
    // success or failure.
    auto open = [&] {
        auto* page = new AdminUsersPage(store, &host);
        host.layout()->addWidget(page);
        EXPECT_TRUE(spinUntil([page] { return !page->loading(); }));
        return page;
    };
    // The account is not in app_admins yet, so this first load has to be refused.
    QPointer<AdminUsersPage> page = open();
    EXPECT_TRUE(page->failed());
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("admin-message"))->text(),
        QStringLiteral("Unable to load users. Check your permissions and try again."));
    delete page.data();

    // Ten random hex digits mark this run's addresses, so that the search below counts only them,
    // whatever else the shared database holds.
    const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(10);
    // Other programs of the shared stand-in count the registered users: the listed ones go again.
    struct Cleanup {
        QString tag;
        ~Cleanup()
        {
            // The destructor also runs when a failed ASSERT leaves the test early. QString::arg
            // replaces only %1; the '%' before it reaches the database as the wildcard for the
            // running number.
            server->runSql(
                QStringLiteral("DELETE FROM auth.users WHERE email LIKE 'listed-%-%1@example.org'").arg(tag));
        }
    } cleanup { tag };
    // Rights are granted only after the refusal was seen, and a new page is opened so that the
    // list is asked for again.
    ASSERT_TRUE(
        server->runSql(QStringLiteral("INSERT INTO public.app_admins (user_id) VALUES ('%1')").arg(id)));
    // 51 addresses are one more than a page of 50 holds, which gives a full first page and a
    // second page with a single row.
    ASSERT_TRUE(server->runSql(
        QStringLiteral("INSERT INTO auth.users (email, email_confirmed_at) SELECT "
                       "'listed-' || g || '-%1@example.org', now() FROM generate_series(1, 51) g")
            .arg(tag)));
    page = open();
    // The blanks around the text are deliberate: no address contains one, so finding 51 users
    // shows that the search text is trimmed.
    page->searchField()->setText(QStringLiteral(" -%1@ ").arg(tag));
    page->search();
    ASSERT_TRUE(spinUntil([&] { return !page->loading(); }));
    ASSERT_TRUE(page->answer()) << page->failed();
    EXPECT_EQ(page->answer()->filtered, 51);
    EXPECT_EQ(page->answer()->users.size(), 50);
    EXPECT_EQ(
        page->findChild<QLabel*>(QStringLiteral("admin-range"))->text(), QStringLiteral("1\u201350 / 51"));
    page->nextPage();
    ASSERT_TRUE(spinUntil([&] { return !page->loading(); }));
    ASSERT_TRUE(page->answer());
    EXPECT_EQ(page->answer()->users.size(), 1);
    EXPECT_EQ(
        page->findChild<QLabel*>(QStringLiteral("admin-range"))->text(), QStringLiteral("51\u201351 / 51"));
    // Row 51 of 51 is the end of the list, so there must be no way forward.
    EXPECT_FALSE(page->nextEnabled());
    delete page.data();
}

} // namespace
