// The first road through the program against the local stand-in backend: register by e-mail with a
// mailed code, sign in with the password, reset the password with a code, and sign in through the
// browser's development consent page with the callback handed back as a deep link.
#include "account/apple_auth_service.h"
#include "account/ui/access_button.h"
#include "account/ui/email_auth_page.h"
#include "account/ui/sign_in_page.h"
#include "l10n/localization_scope.h"
#include "platform/deep_links.h"
#include "stand_in_support.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"
#include "toolkit/text_field.h"

#include <QBoxLayout>

using namespace orvanta;
using namespace orvanta::test;
using orvanta::testing::TestBackend;
using Step = EmailAuthPage::Step;

namespace {

// A reference to the shared pointer rather than a copy, so a backend put there after static
// initialisation is still seen here.
TestBackend*& server = orvanta::testing::sharedBackend();

// Each test has its own client, window and list of ids, while the backend behind `server` is
// shared, so tests take their addresses from freshAddress. The client is declared before the host:
// members are destroyed in reverse order, so the pages under the host go while the client they
// were given still exists.
struct AgainstStandIn : ::testing::Test {
    std::unique_ptr<supabase::Client> client;
    QWidget host;
    // Ids handed to the pages' sign-in callback, in order of arrival; its size tells one sign-in
    // from none or two.
    QStringList signedIn;

    void SetUp() override
    {
        // A failure here makes googletest skip the test body, so no test reaches a null server.
        ASSERT_TRUE(server);
        client = standInClient();
        installLocalizations(&host);
        host.resize(480, 1000);
        // signInPage and the reset test add their widgets through host.layout(), so the layout has
        // to exist before they run.
        new QVBoxLayout(&host);
        new SnackbarMessenger(&host);
        host.show();
    }

    // The sign-in page as the root shows it to a signed-out user.
    SignInPage* signInPage()
    {
        SignInPageOptions options;
        options.appleAction = [] {};
        options.client = client.get();
        options.onSignedIn = [this](const QString& id) { signedIn.append(id); };
        auto* page = new SignInPage(options, &host);
        host.layout()->addWidget(page);
        page->show();
        EmailAuthPage* form = page->emailForm();
        // The form loads its configuration first, and only then can its readiness be judged. These
        // are EXPECTs because googletest's fatal assertions work only in functions that return
        // void.
        EXPECT_TRUE(spinUntil([form] { return !form->loadingConfiguration(); }));
        EXPECT_TRUE(form->registrationReady());
        return page;
    }

    // Finds the field by object name; a TextField of that name must exist under the form.
    static void fill(EmailAuthPage* form, const char* field, const QString& text)
    {
        form->findChild<TextField*>(QString::fromLatin1(field))->setText(text);
    }
    // isVisibleTo(form) asks whether the button would show if the form did, so the check does not
    // depend on the window being on screen. A failed assertion returns from press only: the
    // failure is recorded, but the calling test goes on.
    static void press(EmailAuthPage* form, const char* button)
    {
        auto* b = form->findChild<QAbstractButton*>(QString::fromLatin1(button));
        ASSERT_TRUE(b && b->isVisibleTo(form) && b->isEnabled()) << button;
        b->click();
    }
    // True once the form has stopped working, whether the attempt succeeded or failed; callers
    // look at step(), errorText() or signedIn to learn which.
    static bool settled(EmailAuthPage* form)
    {
        return spinUntil([form] { return !form->working(); });
    }

    void signOut()
    {
        auto out = capture(client->auth().signOut());
        ASSERT_TRUE(spinUntil([out] { return out->done; }));
        ASSERT_TRUE(client->auth().currentUserId().isEmpty());
    }

    // An account that exists and is signed out again; its id in `id`.
    void registerSignedOut(const QString& email, const QString& password, QString* id)
    {
        // The result of the sign-up is not kept. The arrival of the mailed code shows that it went
        // through, and the code is needed next anyway.
        capture(client->auth().signUp(email, password));
        ASSERT_TRUE(spinUntil([&] { return !server->mailedCode(email).isEmpty(); }));
        auto verified
            = capture(client->auth().verifyOtp(supabase::OtpType::signup, email, server->mailedCode(email)));
        ASSERT_TRUE(spinUntil([verified] { return verified->done; }));
        ASSERT_FALSE(verified->error) << verified->message().toStdString();
        *id = client->auth().currentUserId();
        // Must follow the reading of the id, because signing out leaves currentUserId empty.
        signOut();
    }
};

TEST_F(AgainstStandIn, RegisterWithTheMailedCodeThenSignInWithThePassword)
{
    const QString email = freshAddress("register");
    SignInPage* page = signInPage();
    EmailAuthPage* form = page->emailForm();

    // The form opens on sign-in; this button switches it to registration, which is why the submit
    // below leads to registerCode.
    press(form, "email-auth-mode");
    // Typed in capitals with a space at either end, while the code lookup and the check of
    // user->email below use the plain address, so the test also covers the clean-up of what was
    // typed.
    fill(form, "email-auth-email", QStringLiteral(" %1 ").arg(email.toUpper()));
    fill(form, "email-auth-password", QStringLiteral("correct horse"));
    press(form, "email-auth-submit");
    ASSERT_TRUE(settled(form));
    ASSERT_EQ(form->step(), Step::registerCode) << form->errorText().toStdString();
    // The password alone opens no session for a new account; the code has to be proved first.
    EXPECT_TRUE(client->auth().currentUserId().isEmpty());

    const QString code = server->mailedCode(email);
    ASSERT_FALSE(code.isEmpty());
    fill(form, "email-auth-code", code);
    press(form, "email-auth-submit");
    ASSERT_TRUE(settled(form));
    ASSERT_EQ(signedIn.size(), 1) << form->errorText().toStdString();
    EXPECT_EQ(client->auth().currentUserId(), signedIn.front());
    const auto user = client->auth().currentUser();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->email, email);
    // The test sets no locale itself. An absent key yields the empty default, so it fails the
    // comparison instead of throwing.
    EXPECT_EQ(user->userMetadata.value("locale", std::string()), "en");

    // Signed out, the same account comes back with its password.
    const QString id = signedIn.front();
    signOut();
    delete page;
    // Cleared so that the comparison after the second sign-in sees that sign-in alone; the first
    // id lives on in `id`.
    signedIn.clear();
    page = signInPage();
    form = page->emailForm();
    fill(form, "email-auth-email", email);
    fill(form, "email-auth-password", QStringLiteral("correct horse"));
    press(form, "email-auth-submit");
    ASSERT_TRUE(settled(form));
    EXPECT_EQ(signedIn, QStringList { id }) << form->errorText().toStdString();
    EXPECT_EQ(client->auth().currentUserId(), id);
}

// The first submit asks for the code, and the second sends the code and the new password together,
// which also signs the user in.
TEST_F(AgainstStandIn, ResetThePasswordWithACodeOnAPageOfItsOwn)
{
    const QString email = freshAddress("reset");
    QString id;
    ASSERT_NO_FATAL_FAILURE(registerSignedOut(email, QStringLiteral("old password"), &id));

    auto* navigator = new Navigator(&host);
    host.layout()->addWidget(navigator);
    // An empty first route lies under the page, so a depth of 1 at the end means that just the
    // page has gone.
    navigator->pushRoute(new Route(new QWidget));
    auto* form = new EmailAuthPage(
        *client, [this](const QString& user) { signedIn.append(user); }, false, false);
    // The page is deleted when its route closes, which leaves `form` dangling. The guarded pointer
    // turns null instead and can still be asked.
    QPointer<EmailAuthPage> watched(form);
    navigator->pushRoute(new Route(form));
    ASSERT_TRUE(spinUntil([form] { return !form->loadingConfiguration(); }));

    press(form, "email-auth-reset");
    fill(form, "email-auth-email", email);
    press(form, "email-auth-submit");
    ASSERT_TRUE(settled(form));
    ASSERT_EQ(form->step(), Step::resetCode) << form->errorText().toStdString();
    // The kind is named because this address was already sent a registration code by
    // registerSignedOut.
    const QString code = server->mailedCode(email, QStringLiteral("recovery"));
    ASSERT_FALSE(code.isEmpty());
    fill(form, "email-auth-code", code);
    fill(form, "email-auth-password", QStringLiteral("new password"));
    press(form, "email-auth-submit");
    // Waits on the callback's list and not on settled(form), since the page closes itself after
    // the sign-in and must not be polled once it is gone.
    ASSERT_TRUE(spinUntil([&] { return !signedIn.isEmpty(); }));
    EXPECT_EQ(signedIn, QStringList { id });
    ASSERT_TRUE(spinUntil([&] { return watched.isNull(); })); // the page closed itself
    EXPECT_EQ(navigator->depth(), 1);

    // The new password works, the old one no longer does.
    signOut();
    auto old = capture(client->auth().signInWithPassword(email, QStringLiteral("old password")));
    ASSERT_TRUE(spinUntil([old] { return old->done; }));
    // Checks the class of the failure, so that an unrelated error, such as a lost connection, does
    // not pass for a refused password.
    EXPECT_EQ(classifyEmailAuthFailure(old->error), EmailAuthFailure::emailAuthFailed);
    auto fresh = capture(client->auth().signInWithPassword(email, QStringLiteral("new password")));
    ASSERT_TRUE(spinUntil([fresh] { return fresh->done; }));
    EXPECT_FALSE(fresh->error) << fresh->message().toStdString();
    EXPECT_EQ(client->auth().currentUserId(), id);
}

// Wrong passwords slow the account down on the stand-in; they never lock its owner out.
TEST_F(AgainstStandIn, RepeatedWrongPasswordsNeverLockTheOwnerOut)
{
    const QString email = freshAddress("limit");
    QString id;
    ASSERT_NO_FATAL_FAILURE(registerSignedOut(email, QStringLiteral("the password"), &id));

    SignInPage* page = signInPage();
    EmailAuthPage* form = page->emailForm();
    fill(form, "email-auth-email", email);
    fill(form, "email-auth-password", QStringLiteral("not the password"));
    const QString failed = QStringLiteral("Sign-in or verification failed. Check email, password and code.");
    // Nothing is retyped between attempts. Each of the seven must end with the same general
    // message, so the growing slowdown may not surface as a different error.
    for (int attempt = 0; attempt < 7; ++attempt) {
        press(form, "email-auth-submit");
        ASSERT_TRUE(settled(form));
        EXPECT_EQ(form->errorText(), failed) << attempt;
    }
    // Still on the sign-in step, so the right password can go into the same form with the address
    // left as it was.
    EXPECT_EQ(form->step(), Step::signIn);
    EXPECT_TRUE(signedIn.isEmpty());

    fill(form, "email-auth-password", QStringLiteral("the password"));
    press(form, "email-auth-submit");
    // Given a limit of its own, because the slowdown earned by the failures above can hold this
    // answer back.
    ASSERT_TRUE(spinUntil([&] { return !signedIn.isEmpty(); }, 15000));
    EXPECT_EQ(signedIn, QStringList { id });
}

// The flow task stays open across three stations: the service opens an address through the
// launcher, the consent page yields a callback, and the deep link carries that callback to the
// client, which completes the flow.
TEST_F(AgainstStandIn, BrowserSignInThroughTheConsentPageWithTheCallbackAsADeepLink)
{
    // Links the system hands to the running program reach the backend client.
    FakeDeepLinks links;
    // The connection ends with `links` when the test returns; the client used in the lambda is a
    // fixture member and outlives it.
    QObject::connect(&links, &DeepLinks::linkReceived, &host,
        [this](const QString& link) { client->auth().handleDeepLink(QUrl(link)); });

    // Both rounds share one client, so each has to end signed out.
    for (const char* provider : { "apple", "google" }) {
        SCOPED_TRACE(provider);
        // Declared before the service, which gets a bare pointer to it, so that it is destroyed
        // after the service.
        ScriptedLauncher browser;
        AppleAuthServiceOptions options;
        options.projectUrl = server->baseUrl();
        options.publishableKey = server->publishableKey();
        options.urlLauncher = &browser;
        auto service = createAppleAuthService(*client, options);

        // Wrapped in QLatin1String to compare the text; comparing the two char pointers would
        // compare addresses.
        auto flow = capture(
            QLatin1String(provider) == QLatin1String("google") ? service->signInGoogle() : service->signIn());
        // Stops on either outcome. A flow that fails early opens no browser, and the next
        // assertion then reports its message without waiting for the time limit.
        ASSERT_TRUE(spinUntil([&] { return !browser.opened.isEmpty() || flow->done; }))
            << flow->message().toStdString();
        ASSERT_EQ(browser.opened.size(), 1) << flow->message().toStdString();
        const QUrl address = browser.opened.front();
        // The first address opened is on the backend itself, not on the provider's site.
        EXPECT_EQ(address.host(), server->baseUrl().host());

        // The browser shows the development consent page; the person proves an address with its code.
        const QString email = freshAddress(provider);
        const QString callback = allowOnConsentPage(address, email);
        // The callback has to carry a code; one that starts with any other parameter stops the
        // round here.
        ASSERT_TRUE(callback.startsWith(QStringLiteral("orvanta://login-callback?code=")))
            << callback.toStdString();
        // Allowing access in the browser does not finish the flow; it still waits for the link to
        // be delivered.
        EXPECT_FALSE(flow->done);

        // The browser opens the program's link; the system hands it to the running program.
        links.receive(callback);
        ASSERT_TRUE(spinUntil([flow] { return flow->done; }));
        ASSERT_FALSE(flow->error) << flow->message().toStdString();
        const auto user = client->auth().currentUser();
        ASSERT_TRUE(user);
        EXPECT_EQ(user->email, email);
        bool hasIdentity = false;
        for (const Json& identity : user->identities)
            hasIdentity = hasIdentity || identity.value("provider", std::string()) == provider;
        EXPECT_TRUE(hasIdentity) << user->identities.dump();

        // The same link again signs nobody in a second time: nothing waits for it any more.
        const QString before = client->auth().currentSession()->accessToken;
        links.receive(callback);
        // Gives anything the second delivery may have queued a turn to run, so the unchanged token
        // below means something.
        QCoreApplication::processEvents();
        EXPECT_EQ(client->auth().currentSession()->accessToken, before);

        // Goes through the service rather than the client, and leaves the client signed out for
        // the next provider.
        auto out = capture(service->signOut());
        ASSERT_TRUE(spinUntil([out] { return out->done; }));
        EXPECT_FALSE(out->error) << out->message().toStdString();
        EXPECT_TRUE(client->auth().currentUserId().isEmpty());
    }
}

} // namespace
