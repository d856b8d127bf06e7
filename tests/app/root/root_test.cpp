/*
 * Drives the started application from outside and checks what comes of it: the home shown, dialogs
 * and messages, the contents of preferences and secure store, and the requests sent. A typical
 * test prepares the fixture, calls startRoot(), triggers an action and lets settle() run the
 * queued work before it looks. Actions that wait for an answer are started with capture(), so the
 * test can act while they are suspended and then see that they ended; await() serves where nothing
 * has to happen in between. Some tests build a further root with fewer services to see what is
 * then left out.
 */
#include "account/ui/auth_horizon.h"
#include "account/ui/email_auth_page.h"
#include "account/ui/sign_in_page.h"
#include "engine/engine_view.h"
#include "home/ui/brand_banner.h"
#include "home/ui/home_shell.h"
#include "root/device_access_gate.h"
#include "root/session_banner.h"
#include "root_fixture.h"
#include "services/ai_data_consent.h"
#include "services/incoming_share_service.h"
#include "services/places_store.h"
#include "services/places_store_fake.h"
#include "state/biometric_access.h"
#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"
#include "toolkit/text_field.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

const QString kReason = QStringLiteral("Confirm access to Orvanta.");

// The keyring behind an unlock prompt: reads wait until the test answers the prompt.
class PromptingSecureStore : public MemorySecureStore {
public:
    QCoro::Task<std::optional<QString>> read(const QString& key) override
    {
        // Copied before the first suspension, because the caller's string may be gone when the
        // coroutine resumes.
        const QString name = key;
        // Counted before the wait, so a test can see that the start has asked while the prompt is
        // still open.
        ++reads;
        Completion<void> answered = unlocked;
        co_await answered;
        std::optional<QString> value = co_await MemorySecureStore::read(name);
        co_return value;
    }

    Completion<void> unlocked;
    int reads = 0;
};

struct RootTest : RootFixture {
    // The dialog on top of the main navigator when it is `name`.
    AppDialog* dialog(const char* name) const
    {
        Route* top = root->navigator()->currentRoute();
        // The dialog may be the route's content itself or lie somewhere inside it, so the cast is
        // tried first and the search second. A dialog of another name gives null, which press()
        // turns into a test failure.
        auto* shown = top ? qobject_cast<AppDialog*>(top->content()) : nullptr;
        if (!shown && top && top->content())
            shown = top->content()->findChild<AppDialog*>();
        return shown && shown->objectName() == QLatin1String(name) ? shown : nullptr;
    }
    void press(AppDialog* shown, const char* button)
    {
        // A failed ASSERT leaves only this helper: the failure is recorded, but the calling test
        // goes on with its next line.
        ASSERT_TRUE(shown);
        auto* target = shown->findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_TRUE(target);
        target->click();
        settle();
    }
    QString snackbar() const { return root->messenger()->currentText(); }
    SignInPage* signInPage() const { return qobject_cast<SignInPage*>(root->homePage()); }
    // The cast is dereferenced unchecked, so this needs a started root whose store really is a
    // SupabasePlacesStore.
    SupabasePlacesStore& store() const { return *dynamic_cast<SupabasePlacesStore*>(root->data().store()); }
    int activities(const char* detail) const
    {
        int count = 0;
        // Goes through the whole request log at each call. The empty default lets a request
        // without p_detail count as a mismatch instead of throwing.
        for (const auto& request : http->requests())
            if (supabase::requestPath(request) == QLatin1String("/rest/v1/rpc/record_app_activity")
                && supabase::requestJson(request).value("p_detail", "") == detail)
                ++count;
        return count;
    }
    // The device lock enabled for `user` on an earlier run.
    void enableLockBefore(const QString& user)
    {
        (void)await(preferences->setString(BiometricAccess::kOwnerKey, user));
        (void)await(preferences->setString(BiometricAccess::kMethodKey, QStringLiteral("Face unlock")));
    }
};

} // namespace

TEST_F(RootTest, StartsSignedOutWithoutAStoredSession)
{
    startRoot();
    EXPECT_EQ(root->home(), OrvantaApp::Home::signIn);
    ASSERT_TRUE(signInPage());
    EXPECT_FALSE(root->data().signedIn());
    EXPECT_EQ(root->navigator()->depth(), 1);
    EXPECT_TRUE(secure->entries().isEmpty());
}

TEST_F(RootTest, FirstBuildAlreadySeesARestoredSession)
{
    storeSession(QStringLiteral("user-1"));
    // Started by hand and not through startRoot(), whose settle() would give a late restore time
    // to catch up.
    root.reset(await(startApplication(environment())));
    // Before any event runs: the session was restored before the root was made.
    EXPECT_EQ(root->home(), OrvantaApp::Home::signedIn);
    EXPECT_TRUE(qobject_cast<HomeShell*>(root->homePage()));
    EXPECT_EQ(root->currentUser(), "user-1");
}

TEST_F(RootTest, WindowGetsItsFirstFrameWhileTheKeyringWaitsForItsUnlock)
{
    auto prompting = std::make_shared<PromptingSecureStore>();
    // Replaced before environment() is called, since the start takes its store from there.
    // storeSession() then fills this same store.
    secure = prompting;
    storeSession(QStringLiteral("user-1"));
    EngineView view;
    bool framed = false;
    mountApplication(&view, environment(), [] { return new QWidget; });
    view.addNextFrameCallback([&] { framed = true; });
    settle();
    EXPECT_TRUE(framed);
    ASSERT_TRUE(view.root());
    EXPECT_EQ(view.root()->objectName(), QStringLiteral("start-frame"));
    // At least one read shows that the start is held up by the keyring and has not merely failed
    // to begin.
    EXPECT_GE(prompting->reads, 1);

    prompting->unlocked.setValue();
    // Answering the prompt resumes the start, which puts the application in place of the neutral
    // frame. That takes events, so the test waits for it, for 2000 ms at the longest.
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<OrvantaApp*>(view.root()) != nullptr; }, 2000));
    const auto* app = qobject_cast<OrvantaApp*>(view.root());
    EXPECT_EQ(app->home(), OrvantaApp::Home::signedIn);
    EXPECT_EQ(app->currentUser(), "user-1");
}

TEST_F(RootTest, TheFirstFrameIsTheNeutralOneEvenWhenStartUpCouldAnswerAtOnce)
{
    // A keyring that answers at once: start-up could be done before the first frame, which would
    // then draw the whole page off screen only to draw it again once the window shows.
    EngineView view;
    QStringList framed;
    // Asked for before the mount, as the host asks for the frame that shows its window.
    view.addNextFrameCallback([&] { framed.append(view.root()->objectName()); });
    mountApplication(&view, environment(), [] { return new QWidget; });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !framed.isEmpty() && qobject_cast<OrvantaApp*>(view.root()) != nullptr; }, 2000));
    // Exactly one entry: the callback ran once, while the neutral frame was the root. Had the
    // application been mounted first, its name would stand here instead.
    EXPECT_EQ(framed, QStringList { QStringLiteral("start-frame") });
    EXPECT_EQ(qobject_cast<OrvantaApp*>(view.root())->home(), OrvantaApp::Home::signIn);
}

TEST_F(RootTest, OwnedServicesFollowWhatExists)
{
    startRoot();
    EXPECT_TRUE(root->biometric());
    EXPECT_TRUE(root->incoming());
    EXPECT_TRUE(root->banner());
    EXPECT_TRUE(root->gate());
    ASSERT_TRUE(root->aiConsent());
    EXPECT_EQ(store().aiConsent().get(), root->aiConsent());

    {
        // Without session storage or sign-in service: no device lock, banner or link intake.
        OrvantaApp bare(
            preferences.get(), &store(), nullptr, nullptr, OrvantaApp::Environment { &clock, &lifecycle });
        // Sign-in service and session storage are both null here. The consent remains, because it
        // hangs on the store, which is still the Supabase one.
        EXPECT_FALSE(bare.biometric());
        EXPECT_FALSE(bare.banner());
        EXPECT_FALSE(bare.gate());
        EXPECT_FALSE(bare.incoming());
        EXPECT_TRUE(bare.aiConsent());
    }
    {
        // Another data layer: neither device lock nor consent.
        InMemoryPlacesStore memory;
        DeviceSessionStorage sessions(
            preferences.get(), std::make_shared<NativeSessionVault>(secure), QUrl());
        // The reverse case: sign-in service and session storage are given, so links are taken in,
        // but the store is not the Supabase one.
        OrvantaApp other(
            preferences.get(), &memory, auth, &sessions, OrvantaApp::Environment { &clock, &lifecycle });
        EXPECT_FALSE(other.biometric());
        EXPECT_FALSE(other.aiConsent());
        EXPECT_TRUE(other.incoming());
        // Nobody has signed in, yet a root over the in-memory store opens on the signed-in home.
        EXPECT_EQ(other.home(), OrvantaApp::Home::signedIn);
    }
}

TEST_F(RootTest, DisposeCancelsTheBrowserSignInAndEndsTheConsent)
{
    startRoot();
    // Shared ownership keeps the consent alive beyond the root, so it can still be asked after
    // root.reset().
    const std::shared_ptr<AiDataConsent> consent = store().aiConsent();
    auto signing = capture(root->signIn(root->homePage()));
    ASSERT_TRUE(auth->isSigningIn());
    root.reset();
    // Read from the counter shared with the fixture, because auth points to a service that went
    // with the root. The teardown may cancel more than once, hence no exact number.
    EXPECT_GE(*cancels, 1);
    EXPECT_TRUE(signing->done);
    EXPECT_FALSE(consent->granted());
    // An ended consent refuses at once instead of waiting for an answer that no dialog could give.
    EXPECT_THROW(await(consent->require()), AiConsentDeclined);
}

TEST_F(RootTest, GalleryRetryRunsOneAtATimeAndOnlyInTheForeground)
{
    int retries = 0;
    std::optional<Completion<void>> running;
    OrvantaApp::Environment rootEnvironment { &clock, &lifecycle };
    // Takes the place of the retry job: each call is counted and leaves a completion in running,
    // through which the test decides when and how that job ends.
    rootEnvironment.retryGalleryStops = [&retries, &running](PlacesStore*) {
        ++retries;
        Completion<void> done;
        running = done;
        // The completion is passed as a parameter and not captured: the coroutine outlives the
        // temporary lambda object, and captures would be destroyed with it, while parameters are
        // kept in the coroutine's own frame.
        return [](Completion<void> wait) -> QCoro::Task<void> { co_await wait; }(done);
    };
    supabase::ClientOptions options;
    options.url = QUrl(QStringLiteral("https://abcdefgh.example.co"));
    options.transport = http;
    options.clock = &clock;
    supabase::Client backendClient(options);
    SupabasePlacesStore backend(&backendClient, options.url);

    lifecycle.report(LifecycleState::hidden); // started in the background
    OrvantaApp app(preferences.get(), &backend, nullptr, nullptr, rootEnvironment);
    EXPECT_EQ(retries, 0);

    lifecycle.report(LifecycleState::resumed);
    EXPECT_EQ(retries, 1);
    // Neither another return to the front nor a full timer interval may start a second job beside
    // the pending one.
    lifecycle.report(LifecycleState::inactive);
    lifecycle.report(LifecycleState::resumed);
    clock.advance(OrvantaApp::kGalleryRetryMs);
    EXPECT_EQ(retries, 1); // the first one still runs
    // A failure has to clear the running mark just as a success does, or no later interval could
    // start a job again. The next interval then brings the count to 2.
    running->setError(std::make_exception_ptr(Error(QStringLiteral("offline"))));
    EXPECT_FALSE(app.galleryRetryRunning());
    clock.advance(OrvantaApp::kGalleryRetryMs);
    EXPECT_EQ(retries, 2);
    // The second job ends first, so that the unchanged count below can come only from the inactive
    // state and not from a job still pending.
    running->setValue();
    lifecycle.report(LifecycleState::inactive);
    clock.advance(OrvantaApp::kGalleryRetryMs);
    EXPECT_EQ(retries, 2); // the timer keeps running but does nothing outside the foreground
}

TEST_F(RootTest, BannerFollowsTheSessionStorage)
{
    startRoot();
    ASSERT_TRUE(root->banner());
    EXPECT_FALSE(root->banner()->bandShown());
    // Switched on before the sign-in, so that saving the new session is the write that fails. The
    // sign-in itself succeeds and the session is held in memory.
    secure->setFailWrites(true);
    signInClient(QStringLiteral("user-1"));
    EXPECT_TRUE(root->banner()->bandShown());
    EXPECT_EQ(root->banner()->band()->text(),
        "Your session cannot be saved on this device. You will need to sign in again next time.");
    // The band sits above every page, the signed-in one included.
    EXPECT_EQ(root->home(), OrvantaApp::Home::signedIn);
    secure->setFailWrites(false);
    // A refresh brings a new session and with it a new write; as this one succeeds, the band goes
    // away without another sign-in.
    await(client().auth().refreshSession());
    EXPECT_FALSE(root->banner()->bandShown());
}

TEST_F(RootTest, SignInPageOptionsFollowTheServices)
{
    authenticator->methodName = QStringLiteral("Face unlock");
    startRoot();
    SignInPageOptions options = root->signInPageOptions();
    EXPECT_TRUE(options.appleAction);
    EXPECT_TRUE(options.googleAction);
    EXPECT_TRUE(options.cancelAction);
    EXPECT_TRUE(options.deviceAction);
    EXPECT_EQ(options.deviceMethod, "Face unlock");
    EXPECT_FALSE(options.deviceNotice);
    EXPECT_EQ(options.client, &client());
    EXPECT_FALSE(options.lockMode);

    // A device without device authentication offers no device-lock action.
    authenticator->isSupported = false;
    // Probing again lets the device lock take in the changed support before the options are built
    // anew. The options fetched above are a copy and keep their old values.
    await(root->biometric()->probe());
    EXPECT_FALSE(root->signInPageOptions().deviceAction);
    EXPECT_FALSE(root->signInPageOptions().deviceMethod);

    // Without a sign-in service only the Apple action and the notice remain.
    OrvantaApp bare(
        preferences.get(), &store(), nullptr, nullptr, OrvantaApp::Environment { &clock, &lifecycle });
    const SignInPageOptions reduced = bare.signInPageOptions();
    EXPECT_TRUE(reduced.appleAction);
    EXPECT_FALSE(reduced.googleAction);
    EXPECT_FALSE(reduced.cancelAction);
    EXPECT_FALSE(reduced.client);
}

TEST_F(RootTest, LanguageChoice)
{
    // Without a saved language the device's first supported one wins, else English.
    deviceLocales = { LocaleTag::parse(u"sw-KE"), LocaleTag::parse(u"de-AT") };
    // There is no entry for sw, so the second locale decides, and its region is dropped: de-AT
    // gives de.
    startRoot();
    EXPECT_EQ(AppLocalizations::of(root->homePage())->localeName, "de");
    root.reset();

    deviceLocales = { LocaleTag::parse(u"sw-KE") };
    startRoot();
    // With sw-KE alone no device locale matches, which leaves the English default.
    EXPECT_EQ(root->languageTag(), "en");
    root.reset();

    // A saved language beats the device's.
    (void)await(preferences->setString(OrvantaApp::kLocaleKey, QStringLiteral("it")));
    deviceLocales = { LocaleTag::parse(u"de") };
    startRoot();
    EXPECT_EQ(AppLocalizations::of(root->homePage())->localeName, "it");

    // A change to simplified Chinese stores its tag and switches the catalogue; an unknown tag
    // changes nothing.
    await(root->changeLanguage(QStringLiteral("zh-Hans")));
    // The preference keeps the tag with a hyphen, while the catalogue names itself with an
    // underscore; the two forms are not interchangeable.
    EXPECT_EQ(preferences->getString(OrvantaApp::kLocaleKey), "zh-Hans");
    EXPECT_EQ(AppLocalizations::of(root->homePage())->localeName, "zh_Hans");
    await(root->changeLanguage(QStringLiteral("xx")));
    EXPECT_EQ(preferences->getString(OrvantaApp::kLocaleKey), "zh-Hans");
    root.reset();

    // A saved tag without entry is ignored.
    (void)await(preferences->setString(OrvantaApp::kLocaleKey, QStringLiteral("zh-TW")));
    // deviceLocales still holds de from above, so once zh-TW is ignored the choice goes back to
    // the device and not straight to English.
    startRoot();
    EXPECT_EQ(root->languageTag(), "de");
}

TEST_F(RootTest, BrowserSignIn)
{
    startRoot();
    // The fake service holds the sign-in open, so the busy state can be examined before finish()
    // is called.
    auto first = capture(root->signIn(root->homePage()));
    EXPECT_TRUE(root->signingIn());
    EXPECT_TRUE(root->busy().value());
    EXPECT_TRUE(signInPage()->options().busy);
    // One browser sign-in at a time.
    auto second = capture(root->signIn(root->homePage(), true));
    // The second call ends at once without reaching the service: providers holds apple alone,
    // although this call asked for Google.
    EXPECT_TRUE(second->done);
    EXPECT_EQ(auth->providers, QStringList { "apple" });

    // The session has to exist before the service reports success. In the other order the root
    // would find none and show the failure message, as BrowserSignInFailures checks.
    signInClient(QStringLiteral("user-1"));
    auth->finish();
    settle();
    EXPECT_TRUE(first->done);
    EXPECT_FALSE(root->signingIn());
    EXPECT_FALSE(root->busy().value());
    EXPECT_EQ(root->home(), OrvantaApp::Home::signedIn);
    EXPECT_EQ(activities("apple"), 1);
    EXPECT_TRUE(snackbar().isEmpty());
    // One load per sign-in: the session change and the sign-in itself share it.
    EXPECT_EQ(requestsTo(QStringLiteral("/rest/v1/rpc/my_account_status")).size(), 1);
    // The change mark and the outlines read beside a full load ask for a few columns: they are no
    // second load.
    int fullReads = 0;
    // A full read is known by its query, which begins with select=* once decoded; the star may
    // travel percent-encoded. Counting by path alone would include the narrower reads.
    for (const auto& request : http->requests())
        if (supabase::requestPath(request) == QStringLiteral("/rest/v1/places")
            && QUrl::fromPercentEncoding(supabase::requestQuery(request).toUtf8())
                   .startsWith(QStringLiteral("select=*")))
            ++fullReads;
    EXPECT_EQ(fullReads, 1);
}

// Bringing the window back reads no place while the archive is fresh (later, what changed, as a
// tab switch does): a whole read of a large archive on every refocus stalled the map.
TEST_F(RootTest, AResumedWindowLeavesFreshPlacesAlone)
{
    startRoot();
    signInClient(QStringLiteral("user-1"));
    settle();
    const auto fullReads = [&] {
        int count = 0;
        for (const auto& request : http->requests())
            if (supabase::requestPath(request) == QStringLiteral("/rest/v1/places")
                && QUrl::fromPercentEncoding(supabase::requestQuery(request).toUtf8())
                       .startsWith(QStringLiteral("select=*")))
                ++count;
        return count;
    };
    ASSERT_EQ(fullReads(), 1);
    // Zero tests an immediate return and half of kStaleAfterMs one well within the fresh span. The
    // clock is not set back between the rounds, but 0 plus one half still stays below the limit.
    for (const qint64 later : { qint64(0), PlacesState::kStaleAfterMs / 2 }) {
        SCOPED_TRACE(later);
        clock.advance(later);
        lifecycle.report(LifecycleState::inactive);
        lifecycle.report(LifecycleState::resumed);
        settle();
        EXPECT_EQ(fullReads(), 1);
    }
}

TEST_F(RootTest, BrowserSignInFailures)
{
    startRoot();
    const QString failed = QStringLiteral("Sign-in was not completed. Close the Apple tab and try again.");

    // Cancelled: nothing shown.
    auto cancelled = capture(root->signIn(root->homePage(), true));
    // Settles the waiting sign-in with AppleBrowserSignInCancelled, which the root treats as the
    // user's own choice and not as a failure to report.
    auth->cancelBrowserSignIn();
    EXPECT_TRUE(cancelled->done);
    EXPECT_TRUE(snackbar().isEmpty());
    EXPECT_FALSE(root->signingIn());
    EXPECT_FALSE(root->busy().value());

    // Finished without a session.
    auto noSession = capture(root->signIn(root->homePage()));
    // The service reports success although the client never signed in. The root checks for a
    // session and takes its absence as a failure.
    auth->finish();
    settle();
    EXPECT_EQ(snackbar(), failed);
    EXPECT_FALSE(root->signingIn());
    root->messenger()->clear();

    // Any other failure of the service; the text names the provider used, and a browser that
    // could not be started is said to be so.
    struct Case {
        bool google;
        // Message of the error thrown by the service. It decides between the two texts: for an
        // unavailable browser the provider makes no difference.
        const char* failure;
        const char* shown;
    };
    const Case cases[] = {
        { false, "Sign-in provider not enabled",
            "Sign-in was not completed. Close the Apple tab and try again." },
        { true, "Sign-in provider not enabled",
            "Sign-in was not completed. Close the Google tab and try again." },
        { true, "Browser unavailable",
            "The browser could not be opened. Check your default browser and try again." },
        { false, "Browser unavailable",
            "The browser could not be opened. Check your default browser and try again." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        // Without this a message left by the round before could pass the check, as the last two
        // cases expect the same text.
        root->messenger()->clear();
        auto refused = capture(root->signIn(root->homePage(), c.google));
        auth->fail(std::make_exception_ptr(supabase::AuthApiError(QString::fromUtf8(c.failure))));
        settle();
        EXPECT_EQ(snackbar(), QString::fromUtf8(c.shown));
        EXPECT_EQ(root->home(), OrvantaApp::Home::signIn);
    }
    // Failed and cancelled attempts leave no entry in the journal for either provider.
    EXPECT_EQ(activities("apple") + activities("google"), 0);
}

TEST_F(RootTest, LateEmailReportForAnotherUserChangesNothing)
{
    startRoot();
    signInClient(QStringLiteral("user-2"));
    const int before = activities("email");
    // The report names user-1 while user-2 holds the session, as when a form answers after the
    // account has changed. It must not be recorded under the wrong user.
    await(root->emailAuthenticated(QStringLiteral("user-1")));
    EXPECT_EQ(activities("email"), before);
    await(root->emailAuthenticated(QStringLiteral("user-2")));
    EXPECT_EQ(activities("email"), before + 1);
}

TEST_F(RootTest, DeviceLockSetUpAtTheNextSignIn)
{
    startRoot();
    auto asking = capture(root->requestBiometricSetup(root->homePage()));
    AppDialog* question = dialog("biometric-setup-dialog");
    ASSERT_TRUE(question);
    EXPECT_EQ(question->titleLabel()->text(), "Face unlock");
    press(question, "biometric-setup-sign-in");
    EXPECT_TRUE(asking->done);
    // Nobody is signed in yet, so the wish is only remembered; it is carried out when a sign-in is
    // reported.
    EXPECT_TRUE(root->biometricSetupPending());
    EXPECT_EQ(signInPage()->options().deviceNotice, "Complete sign-in to enable Face unlock.");

    // Sign-in by e-mail: the session goes to the secure store first, then the prompt shows.
    signInClient(QStringLiteral("user-1"));
    // A marker in place of the session saved by the sign-in. If it is gone when the prompt shows,
    // the session was written again before the prompt and is not just left over.
    secure->put(kVaultKey, QStringLiteral("stale"));
    auto finishing = capture(root->emailAuthenticated(QStringLiteral("user-1")));
    settle();
    ASSERT_TRUE(authenticator->prompting());
    EXPECT_NE(secure->entries().value(kVaultKey), "stale");
    EXPECT_EQ(authenticator->lastReason, kReason);
    // Until this answer emailAuthenticated() stays suspended; only a confirmed prompt enables the
    // lock and stores its owner.
    authenticator->answer(true);
    settle();
    EXPECT_TRUE(finishing->done);
    EXPECT_TRUE(root->biometric()->enabled());
    EXPECT_FALSE(root->biometricSetupPending());
    EXPECT_EQ(activities("biometric"), 1);
    EXPECT_EQ(preferences->getString(BiometricAccess::kOwnerKey), "user-1");
}

TEST_F(RootTest, DeviceLockSetUpDroppedWhenTheSessionCannotBeKept)
{
    startRoot();
    auto asking = capture(root->requestBiometricSetup(root->homePage()));
    press(dialog("biometric-setup-dialog"), "biometric-setup-sign-in");
    // From here on the session lives in memory only. A lock would guard a session that the next
    // start cannot find, so no prompt appears and the remembered wish is dropped.
    secure->setFailWrites(true);
    signInClient(QStringLiteral("user-1"));
    await(root->emailAuthenticated(QStringLiteral("user-1")));
    EXPECT_EQ(authenticator->prompts, 0);
    EXPECT_FALSE(root->biometric()->enabled());
    EXPECT_FALSE(root->biometricSetupPending());
    EXPECT_TRUE(root->banner()->bandShown());
}

TEST_F(RootTest, SignOut)
{
    storeSession(QStringLiteral("user-1"));
    startRoot();
    ASSERT_EQ(root->home(), OrvantaApp::Home::signedIn);
    auto* page = qobject_cast<HomeShell*>(root->homePage());
    ASSERT_TRUE(page);
    // The way out is the account sheet of the home's header.
    page->findChild<BrandBanner*>()->accountButton()->click();
    settle();
    auto* signOut = root->findChild<QPushButton*>(QStringLiteral("account-sign-out"));
    ASSERT_TRUE(signOut);
    signOut->click();
    settle();
    // A second round for steps of the sign-out that were queued only while the first one ran.
    settle();
    EXPECT_EQ(auth->signOuts, 1);
    EXPECT_EQ(root->home(), OrvantaApp::Home::signIn);
    // The journal heard of it before the session ended.
    const QStringList calls = requestsTo(QStringLiteral("/"));
    const qsizetype recorded = calls.indexOf(QStringLiteral("/rest/v1/rpc/record_app_activity"));
    // Needed beside the comparison below: a call that was never made gives -1, which would also be
    // less than the position of the logout.
    ASSERT_GE(recorded, 0);
    EXPECT_LT(recorded, calls.indexOf(QStringLiteral("/auth/v1/logout")));
    EXPECT_FALSE(secure->entries().contains(kVaultKey));
}

TEST_F(RootTest, SignedInHomeComesThroughItsEntry)
{
    // The root fills an empty entry with the home shell (the tests above); a filled one supplies the
    // home and is handed the root's states and actions.
    HomeShellArgs handed;
    // Copies the arguments out, so that they can be checked and their actions called after the
    // root has built its home.
    neighbours->homeShell = [&handed](const HomeShellArgs& args) {
        handed = args;
        auto* home = new QWidget;
        home->setObjectName(QStringLiteral("home-shell-stand-in"));
        return home;
    };
    storeSession(QStringLiteral("user-1"));
    startRoot();
    ASSERT_EQ(root->home(), OrvantaApp::Home::signedIn);
    QWidget* home = root->homePage();
    ASSERT_TRUE(home);
    EXPECT_EQ(home->objectName(), "home-shell-stand-in");
    EXPECT_EQ(handed.places, &root->data());
    EXPECT_EQ(handed.incoming, root->incoming());
    EXPECT_TRUE(handed.appleSignIn && handed.signingIn && handed.clock);
    // Every screen below the root finds the same table; a widget outside every root finds none.
    EXPECT_TRUE(NeighbourLinks::of(home).homeShell);
    QWidget outside;
    EXPECT_FALSE(NeighbourLinks::of(&outside).homeShell);

    // The action handed to the home must do the whole sign-out: it reaches the service and brings
    // the sign-in page back.
    ASSERT_TRUE(handed.signOut);
    handed.signOut(home);
    settle();
    EXPECT_EQ(auth->signOuts, 1);
    EXPECT_TRUE(signInPage());
}

TEST_F(RootTest, FailedSignOutSaysSo)
{
    storeSession(QStringLiteral("user-1"));
    startRoot();
    // Can be set only after the start, which creates auth. The service then throws before it
    // touches the client, so the session and the signed-in home stay.
    auth->failSignOut = true;
    await(root->signOut(root->homePage()));
    EXPECT_EQ(snackbar(), "Operation failed. Try again.");
    EXPECT_EQ(root->home(), OrvantaApp::Home::signedIn);
}

TEST_F(RootTest, AiConsentQuestion)
{
    storeSession(QStringLiteral("user-1"));
    startRoot();
    AiDataConsent* consent = root->aiConsent();
    // require() puts the question on the navigator and stays suspended until a button is pressed.
    auto declined = capture(consent->require());
    press(dialog("ai-consent-dialog"), "ai-consent-cancel");
    EXPECT_TRUE(declined->done);
    EXPECT_TRUE(declined->error);

    // A refusal is not kept: the next require() asks again, and this time the consent is granted.
    auto allowed = capture(consent->require());
    AppDialog* question = dialog("ai-consent-dialog");
    ASSERT_TRUE(question);
    EXPECT_EQ(question->titleLabel()->text(), "AI features");
    press(question, "ai-consent-allow");
    EXPECT_TRUE(allowed->done);
    EXPECT_FALSE(allowed->error);
    EXPECT_TRUE(consent->granted());
}

TEST_F(RootTest, InvitationLinksReachTheQueue)
{
    const QString token(43, QLatin1Char('a'));
    // Replaced before the start, as this link stands for the one the program was opened with; the
    // two below arrive while it runs.
    links = std::make_shared<FakeDeepLinks>(QStringLiteral("orvanta://tour-invite?token=") + token);
    startRoot();
    ASSERT_EQ(root->incoming()->items().size(), 1);
    links->receive(QStringLiteral("orvanta://group-invite?id=0F8FAD5B-D9CB-469F-A165-70867728950E"));
    links->receive(QStringLiteral("orvanta://login-callback?code=abc"));
    settle();
    // Three links came in, but the queue holds two: the login callback is no invitation and is
    // left out.
    ASSERT_EQ(root->incoming()->items().size(), 2);
    // The id is kept in lower case, although the link wrote it in capitals.
    EXPECT_EQ(root->incoming()->items().last().groupId, "0f8fad5b-d9cb-469f-a165-70867728950e");
}

TEST_F(RootTest, UserChangeForgetsThePreviousUsersLock)
{
    enableLockBefore(QStringLiteral("user-1"));
    storeSession(QStringLiteral("user-1"));
    startRoot();
    // The stored owner and the restored session name the same user, so the lock holds from the
    // start.
    EXPECT_TRUE(root->biometric()->locked());
    // Replaces the session without a sign-out in between. The lock belongs to user-1, so it goes
    // together with its stored owner; user-2 would otherwise meet a lock set up by someone else.
    signInClient(QStringLiteral("user-2"));
    EXPECT_FALSE(root->biometric()->enabled());
    EXPECT_FALSE(preferences->containsKey(BiometricAccess::kOwnerKey));
}

namespace {

// One counter for both panels of the test, set back to zero before each change of language.
int g_panelRebuilds = 0;

// A page that builds its rows again whenever the language changes, as the list pages do.
class RebuildingPanel : public QWidget {
public:
    explicit RebuildingPanel(QWidget* parent)
        : QWidget(parent)
    {
        build();
    }

protected:
    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        if (event->type() != QEvent::LanguageChange)
            return;
        ++g_panelRebuilds;
        // Deletes the rows while the language change is still being delivered, so a sender that
        // kept a list of them would run into freed widgets. Only direct children are listed,
        // because deleting a row also deletes what lies inside it.
        qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
        build();
    }

private:
    void build()
    {
        for (int i = 0; i < 30; ++i)
            new QLabel(QStringLiteral("row"), this);
    }
};

} // namespace

TEST_F(RootTest, ALanguageChangeReachesPagesThatRebuildOnItOnce)
{
    neighbours->homeShell = [](const HomeShellArgs&) {
        auto* home = new QWidget;
        // Two panels side by side make the expected sum 2; an event delivered twice to one of them
        // would raise it to 3.
        new RebuildingPanel(home);
        new RebuildingPanel(home);
        return home;
    };
    storeSession(QStringLiteral("user-1"));
    startRoot();
    ASSERT_EQ(root->home(), OrvantaApp::Home::signedIn);
    // Each tag differs from the language before it, starting from en, so every round is a real
    // change. Arabic also turns the layout direction, and de turns it back.
    for (const char* tag : { "ar", "de", "en" }) {
        g_panelRebuilds = 0;
        await(root->changeLanguage(QString::fromLatin1(tag)));
        settle();
        EXPECT_EQ(g_panelRebuilds, 2)
            << tag << ": each page rebuilds once, and nothing reaches a row it deleted";
        EXPECT_EQ(AppLocalizations::of(root->homePage())->localeName, tag);
    }
}

TEST_F(RootTest, ASessionTheServiceEndsSaysSoOnTheSignInPage)
{
    storeSession(QStringLiteral("user-1"));
    startRoot();
    ASSERT_EQ(root->home(), OrvantaApp::Home::signedIn);

    // Set only after the start, so that the stored session is first restored in the normal way.
    refuseRefresh = true;
    // The refused refresh does two things: it throws to its caller and it ends the session. The
    // root follows the latter once events run.
    EXPECT_THROW(await(client().auth().refreshSession()), supabase::AuthApiError);
    settle();
    ASSERT_EQ(root->home(), OrvantaApp::Home::signIn);
    SignInPage* page = signInPage();
    ASSERT_TRUE(page);
    auto* notice = page->findChild<ThemedText*>(QStringLiteral("sign-in-session-ended"));
    ASSERT_TRUE(notice);
    EXPECT_FALSE(notice->isHidden());
    EXPECT_EQ(notice->plainText(), "You were signed out. Sign in again.");
    ASSERT_TRUE(page->emailForm());
    // The address of the ended session is carried over into the form, so the user need not type it
    // again.
    EXPECT_EQ(page->emailForm()->emailField()->text(), "ada@example.com");

    // Signed in again and out by the user's own hand: no such notice.
    refuseRefresh = false;
    signInClient(QStringLiteral("user-1"));
    ASSERT_EQ(root->home(), OrvantaApp::Home::signedIn);
    // Goes through the client and ends without a refusal from the service, so the root has no
    // ended session to report and endedSessionEmail stays empty.
    await(client().auth().signOut());
    settle();
    ASSERT_TRUE(signInPage());
    EXPECT_FALSE(signInPage()->options().endedSessionEmail);
    auto* later = signInPage()->findChild<QLabel*>(QStringLiteral("sign-in-session-ended"));
    // The notice is part of the page in this case too and is merely hidden, so finding it is
    // expected.
    ASSERT_TRUE(later);
    EXPECT_TRUE(later->isHidden());
}
