/*
 * Runs the root widget: it creates the shared states, installs them as scopes for the screens
 * below and swaps between the sign-in page and the signed-in home. The constructor calls
 * initState() before build(), because build() wires up what initState() made. Changes of the
 * appearance, the places and the incoming links arrive at changed(), which renews the theme and
 * calls rebuild(); that replaces the home only when its kind changes or its page is gone. Account
 * operations are coroutines, mostly started with runDetached(), and check an AliveToken after a
 * wait before they touch members again.
 */
#include "root/orvanta_app.h"

#include "account/apple_auth_service.h"
#include "account/ui/email_auth_page.h"
#include "account/ui/sign_in_page.h"
#include "core/scope.h"
#include "home/ui/home_shell.h"
#include "links/neighbour_links.h"
#include "localization_scope.h"
#include "map/map_data_notices.h"
#include "map/places_map.h"
#include "places/cloud_geography_repair.h"
#include "platform/deep_links.h"
#include "platform/preferences.h"
#include "root/device_access_gate.h"
#include "root/fill_neighbour_links.h"
#include "root/root_dialogs.h"
#include "root/root_texts.h"
#include "root/session_banner.h"
#include "services/activity_journal.h"
#include "services/ai_data_consent.h"
#include "services/app_languages.h"
#include "services/device_session_storage.h"
#include "services/image_credits.h"
#include "services/incoming_share_service.h"
#include "services/places_store.h"
#include "services/travel_operation.h"
#include "sharing/desktop_sharing_push.h"
#include "sharing/nearby_users.h"
#include "shell/app_activity_scope.h"
#include "state/appearance_state.h"
#include "state/biometric_access.h"
#include "state/places_state.h"
#include "supabase/client.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"
#include "toolkit/text_direction.h"
#include "toolkit/theme.h"
#include "ui/theme/orvanta_theme.h"
#include "ui/theme/typefaces.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QShortcut>
#include <QTranslator>
#include <QVBoxLayout>

namespace orvanta {

Q_LOGGING_CATEGORY(lcRoot, "orvanta.root")

namespace {

// The area under which the account events of this file are recorded in the activity journal.
const QString kAccount = QStringLiteral("account");

// The appearance's view of the data layer: the session changes, and the two account operations of
// the generic entry.
class StoreAppearance : public AppearanceStore {
public:
    explicit StoreAppearance(PlacesStore* store)
        : m_store(store)
    { }

    std::function<void()> listenSessionChanges(std::function<void(bool)> onChange) override
    {
        // Held by a shared pointer, so copies of the returned function share one subscription and
        // calling any of them cancels it.
        auto subscription
            = std::make_shared<StoreSubscription>(m_store->sessionChanges().listen(std::move(onChange)));
        return [subscription] { subscription->cancel(); };
    }
    QCoro::Task<Json> appearance(Json arguments) override
    {
        const Json request = arguments;
        co_return co_await m_store->travel(TravelOperation::appearance, request);
    }
    // The reply of travel() is dropped, but an exception from it still passes to the caller.
    QCoro::Task<void> saveAppearance(Json arguments) override
    {
        const Json request = arguments;
        co_await m_store->travel(TravelOperation::saveAppearance, request);
    }

private:
    // Not owned: the store is handed through from the root and has to outlive this adapter.
    PlacesStore* m_store;
};

// Keeps the order of uiLanguages(), which lists the preferred language first, so
// AppLanguages::resolve() receives the languages by preference.
QList<LocaleTag> systemLocales()
{
    QList<LocaleTag> locales;
    for (const QString& name : QLocale::system().uiLanguages())
        locales.append(LocaleTag::parse(name));
    return locales;
}

// The AI consent callback must return a task even when the root is gone; this gives it one that is
// done at once.
QCoro::Task<bool> answerNo()
{
    co_return false;
}

// A page that started an action is still shown while it exists in an active route.
bool stillShown(const QPointer<QWidget>& page)
{
    if (!page)
        return false;
    Route* route = Navigator::routeOf(page);
    // A page that belongs to no route counts as shown; only a route that is no longer active hides
    // it.
    return !route || route->isActive();
}

void sendLanguageChange(QWidget* root)
{
    // Qt hands a language change on to the children itself, reading each widget's children only
    // after its own handler ran: pages that rebuild their rows on it are safe. A list of the tree
    // taken beforehand is not, since those rebuilds delete widgets that are still on it.
    QEvent event(QEvent::LanguageChange);
    // Delivered synchronously, so the event can live on the stack and is handled before
    // applyLocale() returns.
    QCoreApplication::sendEvent(root, &event);
}

} // namespace

// The preferences, the store, the auth service and the session storage are borrowed and not
// deleted here. The auth service and the session storage may be null and are tested before use;
// the preferences and the store must be given. Clock and lifecycle fall back to the system's own
// when the environment brings none.
OrvantaApp::OrvantaApp(PreferencesStore* preferences, PlacesStore* store, AppleAuthService* authService,
    DeviceSessionStorage* sessionStorage, Environment environment, QWidget* parent)
    : QWidget(parent)
    , m_preferences(preferences)
    , m_store(store)
    , m_authService(authService)
    , m_sessionStorage(sessionStorage)
    , m_environment(std::move(environment))
    , m_clock(m_environment.clock ? *m_environment.clock : Clock::system())
    , m_lifecycle(m_environment.lifecycle ? *m_environment.lifecycle : AppLifecycle::instance())
{
    setObjectName(QStringLiteral("orvanta-root"));
    // The theme lives on this widget, not on the window around it: whatever no page covers shows
    // the theme's background, not the window's default one (white under a dark theme's texts).
    setAutoFillBackground(true);
    ImageCredits::setSharedPreferences(m_preferences);
    // The sign-in screens say when the session's first write waits for the desktop's keyring.
    if (m_sessionStorage)
        Scope<DeviceSessionStorage>::install(this, m_sessionStorage);
    setWindowTitle(QStringLiteral("Orvanta"));
    // Quit closes the window as its close button does, so every waiting page completes first.
    auto* quit = new QShortcut(QKeySequence::Quit, this);
    // With this context the shortcut works while the focus is anywhere in the window, not just on
    // this widget.
    quit->setContext(Qt::WindowShortcut);
    // Pages with work under way may ask first.
    connect(quit, &QShortcut::activated, this,
        [this] { runDetached(quitWhenAllowed(), QStringLiteral("quit")); });
    // Must be set before initState() and build(): with no saved language, locale() calls this
    // function without testing it, and calling an empty std::function throws.
    if (!m_environment.deviceLocales)
        m_environment.deviceLocales = systemLocales;
    initState();
    build();
}

// Asks the navigators below this widget one after another and closes the window only when none
// refuses. The first refusal ends the round: if the second of three says no, the third is not
// asked and the window stays.
QCoro::Task<void> OrvantaApp::quitWhenAllowed()
{
    // A second Quit while a page is still asking its question is ignored, so no question appears
    // twice.
    if (m_quitAsked)
        co_return;
    m_quitAsked = true;
    // An answer may take a while and this widget can be destroyed meanwhile; the guarded pointer
    // shows that without reading a member.
    const QPointer<OrvantaApp> self(this);
    bool quit = true;
    for (const QPointer<Navigator> navigator : findChildren<Navigator*>()) {
        if (!navigator)
            continue;
        const bool allowed = co_await navigator->mayQuit();
        if (!self)
            co_return;
        if (!allowed) {
            quit = false;
            break;
        }
    }
    // Reset after a refusal as well, so the user can ask to quit again later.
    m_quitAsked = false;
    if (quit)
        window()->close();
}

OrvantaApp::~OrvantaApp()
{
    // Comes first, so the listeners and the lifecycle observer are detached before any widget
    // goes.
    dispose();
    // The screens go before the states they show.
    delete m_shell;
    m_shell = nullptr;
    delete m_messenger;
    m_messenger = nullptr;
    if (m_toolkitTranslator)
        QCoreApplication::removeTranslator(m_toolkitTranslator.get());
}

std::optional<QString> OrvantaApp::currentUser() const
{
    supabase::Client* client = backendClient();
    if (!client)
        return std::nullopt;
    const QString id = client->auth().currentUserId();
    // The client reports "nobody" as an empty id. Callers get an empty optional instead, so an
    // empty id cannot pass for a user when ids are compared.
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

// The store's own client comes before the auth service's. With a store of another type and no auth
// service the result is null, and currentUser() is then empty as well.
supabase::Client* OrvantaApp::backendClient() const
{
    if (auto* backend = dynamic_cast<SupabasePlacesStore*>(m_store))
        return &backend->client();
    if (m_authService)
        return &m_authService->backendClient();
    return nullptr;
}

// Stays long: the root's setup, one state after another in the order they depend on.
void OrvantaApp::initState()
{
    // Null when the store is not the Supabase one. Device lock, nearby users, gallery retries, AI
    // consent, geography repair and sharing push are then not set up, and their pointers stay
    // null.
    auto* backendStore = dynamic_cast<SupabasePlacesStore*>(m_store);
    // Callbacks handed to other objects carry this token beside `this` and test it first, as they
    // may be called after the root is gone.
    const AliveToken alive = m_alive.token();
    auto currentUserCallback
        = [this, alive]() -> std::optional<QString> { return alive ? currentUser() : std::nullopt; };

    m_activityNavigation = std::make_unique<AppActivityNavigationObserver>(m_store);
    // A table from the environment is completed in place, so whoever else holds it sees the added
    // entries too.
    m_neighbours = m_environment.neighbours ? m_environment.neighbours : std::make_shared<NeighbourLinks>();
    fillNeighbourLinks(*m_neighbours, m_environment.printing);
    const std::optional<QString> savedTag = m_preferences->getString(kLocaleKey);
    // Empty when nothing is stored or the stored tag is not offered; locale() then goes by the
    // device's languages.
    m_locale = AppLanguages::savedLocale(savedTag);
    if (savedTag && !m_locale)
        qCWarning(lcRoot) << "Stored language" << *savedTag << "is not offered; using the device's";

    m_appearanceStore = std::make_unique<StoreAppearance>(m_store);
    // Names whose appearance is in use. With the Supabase store this is the user's id; another
    // store tells only signed in from signed out, so one fixed name stands for whoever is signed
    // in.
    auto appearanceOwner = [this, alive, backendStore]() -> std::optional<QString> {
        if (!alive)
            return std::nullopt;
        if (backendStore)
            return currentUser();
        return m_store->isSignedIn() ? std::optional<QString>(QStringLiteral("signed-in")) : std::nullopt;
    };
    m_appearance
        = std::make_unique<AppearanceState>(m_appearanceStore.get(), appearanceOwner, m_preferences, m_clock);
    m_appearanceListener = ListenerHandle(m_appearance.get(), [this] { changed(); });

    m_data = std::make_unique<PlacesState>(m_store, m_clock);
    m_dataListener = ListenerHandle(m_data.get(), [this] { changed(); });

    // Started after its listener is attached, so a change it reports at once is not missed. Until
    // build() has made the navigator, the resulting rebuild() returns without doing anything.
    m_appearance->start();
    registerTypefaceLicenses();
    registerMapDataNotices();

    m_lifecycle.addObserver(this);
    // Lets dispose() remove the observer only when it was really added.
    m_lifecycleRegistered = true;

    if (backendStore && m_sessionStorage) {
        DeviceSessionStorage* sessions = m_sessionStorage;
        // Asked afresh at each call instead of read once, because a write to the storage can fail
        // while the program runs.
        auto persistable = [sessions] { return !sessions->isPersistenceUnavailable(); };
        std::shared_ptr<DeviceAuthenticator> authenticator = m_environment.authenticator;
        if (!authenticator)
            authenticator = std::make_shared<NativeDeviceAuthenticator>(nullptr);
        m_biometric = std::make_unique<BiometricAccess>(
            m_preferences, authenticator, currentUserCallback, persistable, m_clock);
        // Calls rebuild() and not changed(), which would call syncOwner() on this same state from
        // within its own notification.
        m_biometricListener = ListenerHandle(m_biometric.get(), [this] {
            if (mounted())
                rebuild();
        });
        runDetached(m_biometric->probe(), QStringLiteral("device lock probe"));
    }

    if (backendStore)
        m_nearby = std::make_unique<NearbyUsers>(m_store, currentUserCallback, m_clock, m_lifecycle);

    if (backendStore) {
        // Ticks until dispose() resets the timer. The call right after it makes the first attempt
        // without waiting for a whole period.
        m_galleryRetryTimer = m_clock.start(
            kGalleryRetryMs, [this] { retryGalleryStops(); }, true);
        retryGalleryStops();

        auto ask = [this, alive]() -> QCoro::Task<bool> { return alive ? askAiConsent() : answerNo(); };
        m_aiConsent = std::make_shared<AiDataConsent>(m_preferences, ask, currentUserCallback);
        // The store is not owned here and may be used after the root, so dispose() takes the
        // consent out of it again.
        backendStore->setAiConsent(m_aiConsent);

        // The cloud job that completes missing cities and countries goes on while the program is
        // closed; whenever it changed places, the cache reads them again.
        CloudGeographyRepair::Options repairOptions;
        repairOptions.onChanged = [this, alive]() -> QCoro::Task<void> {
            if (alive && mounted())
                co_await m_data->refresh();
        };
        repairOptions.clock = &m_clock;
        m_geographyRepair = std::make_unique<CloudGeographyRepair>(m_store, repairOptions);
        // With the window in the background nothing is started yet; the next resume starts it in
        // didChangeAppLifecycleState().
        if (m_lifecycle.resumedOrUnknown())
            runDetached(m_geographyRepair->observe(), QStringLiteral("geography status"));

        auto language = [this, alive]() -> QString { return alive ? languageTag() : QString(); };
        m_sharingPush
            = std::make_unique<DesktopSharingPush>(m_store, m_preferences, currentUserCallback, language);
        runDetached(m_sharingPush->start(), QStringLiteral("sharing push"));
    }

    // The client may also come from the auth service, so the watch does not depend on the type of
    // the store.
    if (supabase::Client* client = backendClient()) {
        // A session the service ended is no sign-out the user asked for: the sign-in page says so
        // and offers the same address.
        auto onEvent = [this, alive](const supabase::AuthState& state) {
            if (!alive)
                return;
            // Three cases: a sign-out by the service keeps its address for the sign-in page, an
            // event with a session clears that address, and any other event without a session
            // returns with no rebuild.
            if (state.event == supabase::AuthChangeEvent::signedOut && state.endedByService) {
                qCInfo(lcRoot) << "The service ended the session; showing the sign-in page with its address";
                m_endedSessionEmail = state.endedByService->email;
            } else if (state.session) {
                m_endedSessionEmail.reset();
            } else {
                return;
            }
            if (mounted())
                rebuild();
        };
        m_sessionEndWatch
            = std::make_unique<supabase::AuthSubscription>(client->auth().onAuthStateChange(onEvent));
    }

    // Invitation links need an auth service. Without one `m_incoming` stays null, and the home
    // shell is given that null pointer.
    if (!m_authService)
        return;
    m_incoming = std::make_unique<IncomingShareService>(
        m_environment.links, m_environment.backendUrl, m_environment.linkScheme);
    m_incomingListener = ListenerHandle(m_incoming.get(), [this] { changed(); });
    runDetached(m_incoming->start(), QStringLiteral("invitation links"));
}

// Stops what initState() started. Each listener is reset before the state it listens to is
// disposed, so a last notification cannot reach changed() or rebuild(). The flag lets a second
// call return at once.
void OrvantaApp::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_galleryRetryTimer.reset();
    if (auto* backendStore = dynamic_cast<SupabasePlacesStore*>(m_store))
        backendStore->setAiConsent(nullptr);
    if (m_aiConsent)
        m_aiConsent->dispose();
    // A browser sign-in still waiting ends with its cancellation.
    if (m_authService)
        m_authService->cancelBrowserSignIn();
    if (m_lifecycleRegistered) {
        m_lifecycle.removeObserver(this);
        m_lifecycleRegistered = false;
    }
    if (m_geographyRepair)
        m_geographyRepair->dispose();
    if (m_sharingPush)
        m_sharingPush->dispose();
    if (m_nearby)
        m_nearby->dispose();
    m_incomingListener.reset();
    m_sessionEndWatch.reset();
    if (m_incoming)
        m_incoming->dispose();
    m_appearanceListener.reset();
    // Used without a null test, as is `m_data` below: initState() creates both whatever the store
    // and the environment are.
    m_appearance->dispose();
    m_dataListener.reset();
    m_data->dispose();
    m_biometricListener.reset();
    if (m_biometric)
        m_biometric->dispose();
    m_busy.dispose();
}

// The common reaction to the appearance, the places and the incoming links. The device lock takes
// in a possible change of user first, because the sign-in options made in rebuild() read its
// state.
void OrvantaApp::changed()
{
    if (m_biometric)
        m_biometric->syncOwner();
    retryGalleryStops();
    if (mounted()) {
        applyTheme();
        rebuild();
    }
}

// Called by the timer, on a resume and on every changed(), so calls can come close together. While
// one attempt runs, further calls are dropped and not queued.
void OrvantaApp::retryGalleryStops()
{
    if (!mounted() || m_galleryRetryRunning)
        return;
    // An unknown lifecycle state counts as being in front; only a known state other than resumed
    // holds the attempt back.
    if (m_lifecycle.state() && *m_lifecycle.state() != LifecycleState::resumed)
        return;
    if (!dynamic_cast<SupabasePlacesStore*>(m_store) || !m_environment.retryGalleryStops)
        return;
    m_galleryRetryRunning = true;
    runDetached(runGalleryRetry(), QStringLiteral("gallery stop retry"));
}

QCoro::Task<void> OrvantaApp::runGalleryRetry()
{
    const AliveToken alive = m_alive.token();
    // Caught here so that the flag below is reset after a failure too; an exception leaving this
    // method would keep it set and block all later attempts.
    try {
        co_await m_environment.retryGalleryStops(m_store);
    } catch (...) {
        // The next tick or resume tries again.
        qCInfo(lcRoot) << "Gallery stop retry failed:" << errorMessage(std::current_exception());
    }
    if (alive)
        m_galleryRetryRunning = false;
}

void OrvantaApp::didChangeAppLifecycleState(LifecycleState state)
{
    // Passed on before the early return below, so the lock also learns that the window left the
    // front.
    if (m_biometric)
        m_biometric->lifecycle(state);
    // Every state except resumed only pauses the geography watch; observe() at the end takes it up
    // again.
    if (state != LifecycleState::resumed) {
        if (m_geographyRepair)
            m_geographyRepair->suspend();
        return;
    }
    retryGalleryStops();
    // A window brought back to the front reads nothing while its places are fresh, and then only
    // what changed: a whole read of a large archive on every refocus stalled the map.
    runDetached(m_data->refreshIfStale(), QStringLiteral("places refresh"));
    if (m_geographyRepair)
        runDetached(m_geographyRepair->observe(), QStringLiteral("geography status"));
}

// The saved choice wins. Otherwise the device's languages are matched anew at each call against
// the released ones, so nothing has to be updated when the device's list changes.
LocaleTag OrvantaApp::locale() const
{
    if (m_locale)
        return *m_locale;
    return AppLanguages::resolve(m_environment.deviceLocales(), AppLanguages::releasedLocales());
}

QString OrvantaApp::languageTag() const
{
    return AppLanguages::tagFor(locale());
}

// Loading the typeface is a side effect of this const method. It comes before orvantaTheme(), so
// the family is registered by the time the theme is put to use.
ThemeData OrvantaApp::appTheme() const
{
    // A carried typeface is registered only once someone chooses it, not at start.
    loadTypeface(m_appearance->value().typeface);
    return orvantaTheme(m_appearance->value(), m_appearance->compact());
}

// Animates from the current theme to the new one, whereas build() uses Theme::apply() to set the
// first theme directly.
void OrvantaApp::applyTheme()
{
    Theme::animateTo(this, appTheme());
}

// Puts the language into effect in a fixed order: catalogue, layout direction, toolkit texts, Qt's
// translator and, last, the language change event. The event has to come last, because widgets
// read their texts again when it arrives and would otherwise pick up the previous ones.
void OrvantaApp::applyLocale()
{
    const LocaleTag tag = locale();
    LocalizationScope::setApplication(LocalizationScope::install(this, lookupAppLocalizations(tag)));
    applyLayoutDirection(tag.language);
    // Read through textsOf() after the catalogue was installed above, so the text is already in
    // the new language.
    m_toolkitTexts.back = textsOf(this).back();
    Scope<ToolkitTexts>::install(this, &m_toolkitTexts);

    // The toolkit's own texts of its standard components follow, after the application's catalogue.
    if (m_toolkitTranslator) {
        // Goes even when the new language turns out to have no file; otherwise Qt's own texts
        // would stay in the previous language.
        QCoreApplication::removeTranslator(m_toolkitTranslator.get());
        m_toolkitTranslator.reset();
    }
    auto translator = std::make_unique<QTranslator>();
    // Language "zh" with script "Hant" gives "zh_Hant" and so the file name "qtbase_zh_Hant",
    // while "de" without a script gives "qtbase_de". If a file is missing, load() tries the name
    // cut at its last underscore, here "qtbase_zh".
    const QString language
        = tag.script.isEmpty() ? tag.language : tag.language + QLatin1Char('_') + tag.script;
    if (translator->load(
            QStringLiteral("qtbase_") + language, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator.get());
        // Kept as a member, because installTranslator() does not take ownership. When no file
        // loads, the translator is dropped and Qt's texts stay untranslated.
        m_toolkitTranslator = std::move(translator);
    }
    sendLanguageChange(this);
}

// Installs the scopes before the first page is made, since pages look up theme, texts and states
// while they are constructed. The widgets then nest from the inside out: the navigator, the access
// gate if there is a device lock, the banner if there is a session storage. The outermost becomes
// `m_shell`; with neither wrapper that is the navigator itself.
void OrvantaApp::build()
{
    Theme::apply(this, appTheme());
    applyLocale();
    AppearanceScope::install(this, m_appearance.get());
    AppActivityScope::install(this, m_store);
    // The desktop's file dialogs keep the folder the user last chose in the preferences.
    Scope<PreferencesStore>::install(this, m_preferences);
    NeighbourLinks::install(this, m_neighbours.get());
    if (m_nearby)
        NearbyUsersScope::install(this, m_nearby.get());
    if (m_sharingPush)
        SharingPushScope::install(this, m_sharingPush.get());
    if (m_biometric)
        BiometricScope::install(this, m_biometric.get());

    m_navigator = new Navigator;
    m_navigator->setObjectName(QStringLiteral("main-navigator"));
    m_navigator->addObserver(m_activityNavigation.get());

    QWidget* inner = m_navigator;
    if (m_biometric) {
        const AliveToken alive = m_alive.token();
        auto onSignIn = [this, alive](QWidget* context) {
            if (alive)
                runDetached(signIn(context, false), QStringLiteral("sign-in"));
        };
        auto onEmailSignIn = [this, alive](QWidget* context) {
            if (alive)
                runDetached(emailSignIn(context), QStringLiteral("e-mail sign-in"));
        };
        // Both stay empty functions without an auth service, so the gate receives no Google action
        // and nothing to cancel.
        DeviceAccessGate::Action onGoogleSignIn;
        std::function<void()> onCancel;
        if (m_authService) {
            onGoogleSignIn = [this, alive](QWidget* context) {
                if (alive)
                    runDetached(signIn(context, true), QStringLiteral("sign-in"));
            };
            // Copied to a local, so the callback captures the service instead of `this` and needs
            // no alive token.
            AppleAuthService* service = m_authService;
            onCancel = [service] { service->cancelBrowserSignIn(); };
        }
        auto onEmailAuthenticated = [this, alive](const QString& userId) {
            if (alive)
                runDetached(emailAuthenticated(userId), QStringLiteral("e-mail sign-in"));
        };
        m_gate = new DeviceAccessGate(m_authService ? &m_authService->backendClient() : nullptr,
            onEmailAuthenticated, onCancel, m_biometric.get(), &m_busy, inner, onSignIn, onEmailSignIn,
            onGoogleSignIn, m_lifecycle);
        inner = m_gate;
    }
    if (m_sessionStorage) {
        m_banner = new SessionBanner(&m_sessionStorage->persistenceUnavailable(), inner);
        inner = m_banner;
    }
    m_shell = inner;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_shell);

    m_messenger = new SnackbarMessenger(this, &m_clock);
    m_navigator->watchWindowClose();
    // No home page exists yet, so this first call makes one whether or not someone is signed in.
    rebuild();
}

// Collects a snapshot of the current state for the sign-in page. The page is not bound to these
// values, so code that changes one of them, such as `m_signingIn`, has to call rebuild()
// afterwards.
SignInPageOptions OrvantaApp::signInPageOptions()
{
    const AliveToken alive = m_alive.token();
    SignInPageOptions options;
    // `m_homePage` is read when the action fires and not captured now: replaceHome() asks for
    // these options before the new page exists.
    options.appleAction = [this, alive] {
        if (alive)
            runDetached(signIn(m_homePage, false), QStringLiteral("sign-in"));
    };
    options.busy = m_signingIn;
    options.lockMode = false;
    if (m_authService) {
        AppleAuthService* service = m_authService;
        options.cancelAction = [service] { service->cancelBrowserSignIn(); };
        options.googleAction = [this, alive] {
            if (alive)
                runDetached(signIn(m_homePage, true), QStringLiteral("sign-in"));
        };
        options.client = &m_authService->backendClient();
    }
    // When the device lock's state changes later, its listener calls rebuild(), and the page gets
    // this action then.
    if (m_biometric && m_biometric->supported()) {
        options.deviceAction = [this, alive] {
            if (alive)
                runDetached(requestBiometricSetup(m_homePage), QStringLiteral("device lock set-up"));
        };
    }
    if (m_biometric)
        options.deviceMethod = m_biometric->methodName();
    if (m_biometricSetupPending) {
        const AppLocalizations& texts = textsOf(this);
        const std::optional<QString> method = m_biometric ? m_biometric->methodName() : std::nullopt;
        // Names the lock method when one is known and falls back to the general text otherwise.
        options.deviceNotice = method ? texts.biometricSetupPending(*method) : texts.biometricAccess();
    }
    options.onSignedIn = [this, alive](const QString& userId) {
        if (alive)
            runDetached(emailAuthenticated(userId), QStringLiteral("e-mail sign-in"));
    };
    options.endedSessionEmail = m_endedSessionEmail;
    return options;
}

// Brings the home in line with the places state. It does nothing before the navigator exists,
// replaces the home when its kind is wrong or its page is gone, and otherwise just hands the
// sign-in page new options. A signed-in home that stays is left alone, so it keeps its open pages.
void OrvantaApp::rebuild()
{
    if (!m_navigator)
        return;
    const Home wanted = m_data->signedIn() ? Home::signedIn : Home::signIn;
    if (!m_homePage || wanted != m_home) {
        replaceHome(wanted);
        return;
    }
    if (auto* page = qobject_cast<SignInPage*>(m_homePage.data()))
        page->setOptions(signInPageOptions());
}

void OrvantaApp::replaceHome(Home home)
{
    m_home = home;
    qCInfo(lcRoot) << (home == Home::signedIn ? "Showing the signed-in home" : "Showing the sign-in page");
    QWidget* page = nullptr;
    if (home == Home::signedIn) {
        // The home shell takes this place through its entry (tests put their stand-ins there).
        const AliveToken alive = m_alive.token();
        auto onSignOut = [this, alive](QWidget* context) {
            if (alive)
                runDetached(signOut(context), QStringLiteral("sign-out"));
        };
        {
            HomeShellArgs args;
            args.places = m_data.get();
            args.preferences = m_preferences;
            // Null when initState() made none, and the same holds for the sharing push below.
            args.incoming = m_incoming.get();
            args.sharingPush = m_sharingPush.get();
            args.signOut = onSignOut;
            args.mapBuilder = PlacesMap::builder();
            args.clock = &m_clock;
            args.appleSignIn = [this, alive](QWidget* context) -> QCoro::Task<void> {
                if (alive)
                    co_await signIn(context, false);
            };
            if (m_authService)
                args.emailSignIn = [this, alive](QWidget* context) -> QCoro::Task<void> {
                    if (alive)
                        co_await emailSignIn(context);
                };
            // A function and not a value, because rebuild() does not update the shell; it can ask
            // for the current state whenever it needs it.
            args.signingIn = [this, alive] { return alive && m_signingIn; };
            args.changeLanguage = [this, alive](QWidget*, const QString& tag) {
                if (alive)
                    runDetached(changeLanguage(tag), QStringLiteral("language change"));
            };
            args.parent = m_navigator;
            // An entry that is not set and one that returns null both lead to the standard shell
            // below.
            page = m_neighbours->homeShell ? m_neighbours->homeShell(args) : nullptr;
            if (!page)
                page = new HomeShell(args, args.parent);
        }
    } else {
        // Made where it goes, so it finds the catalogue and the theme while it is built and lays
        // itself out once, with its real texts.
        page = new SignInPage(signInPageOptions(), m_navigator);
    }
    m_homePage = page;
    // Copied before the push, so it holds just the old routes. The new route goes on first, which
    // keeps the navigator from being empty in between; then routes A, B, C are removed in the
    // order C, B, A.
    const std::vector<Route*> previous = m_navigator->routes();
    m_navigator->pushRoute(new Route(page, Route::Kind::page, QStringLiteral("home")));
    // Everything of the previous home goes: a sign-out replaces the whole screen tree.
    for (auto it = previous.rbegin(); it != previous.rend(); ++it)
        m_navigator->removeRoute(*it);
}

void OrvantaApp::showSnackBar(const QString& text)
{
    if (m_messenger)
        m_messenger->show(SnackBar { text });
}

// Runs a browser sign-in with Google or Apple and then brings the program up to the new session:
// it reads the places, lifts the lock, finishes a requested device lock set-up and records the
// event. A call while another sign-in runs returns at once.
QCoro::Task<void> OrvantaApp::signIn(QWidget* context, bool google)
{
    const bool withGoogle = google;
    if (m_signingIn || !mounted())
        co_return;
    const AliveToken alive = m_alive.token();
    // Taken now: the language may change while the browser is open.
    const AppLocalizations& texts = textsOf(context ? static_cast<QObject*>(context) : this);
    const QString notCompletedText = browserSignInFailureText(texts, withGoogle, false);
    const QString noBrowserText = browserSignInFailureText(texts, withGoogle, true);
    // Read before the first wait, as the lock state can change while the browser is open.
    const bool wasLocked = m_biometric && m_biometric->locked();
    // Two flags for two readers: `m_busy` was handed to the access gate, while `m_signingIn`
    // reaches the sign-in page through rebuild() and turns away a second attempt.
    m_busy.setValue(true);
    m_signingIn = true;
    rebuild();

    std::exception_ptr failure;
    bool cancelled = false;
    try {
        if (!m_authService)
            throw AuthError(QStringLiteral("Auth not configured"));
        AppleAuthService* service = m_authService;
        if (withGoogle)
            co_await service->signInGoogle();
        else
            co_await service->signIn();
        if (!alive)
            co_return;
        // A sign-in that comes back without a session is treated like one that threw.
        if (!service->backendClient().auth().currentSession())
            throw AuthError(QStringLiteral("No session"));
        co_await m_data->refreshUnlessFresh();
        if (!alive)
            co_return;
        // Pages left open from before the lock are closed, so the user starts at the home again.
        if (wasLocked)
            m_navigator->popUntilFirst();
        if (m_biometric)
            m_biometric->authenticated();
        co_await finishBiometricSetup();
        if (!alive)
            co_return;
        recordActivityDetached(m_store, kAccount, QStringLiteral("signed_in"),
            withGoogle ? QStringLiteral("google") : QStringLiteral("apple"));
    } catch (const AppleBrowserSignInCancelled&) {
        // The user's own choice, so no message appears; the flags below are still reset.
        cancelled = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (failure && !cancelled) {
        qCInfo(lcRoot) << "Browser sign-in failed:" << errorMessage(failure);
        showSnackBar(isBrowserUnavailable(failure) ? noBrowserText : notCompletedText);
    }
    // dispose() may already have disposed `m_busy` while this object itself still exists.
    if (!m_busy.isDisposed())
        m_busy.setValue(false);
    m_signingIn = false;
    if (mounted())
        rebuild();
}

// Opens the e-mail page on the navigator around `context`, or on the root's if there is none, and
// goes on once that page has closed. A page left without signing in reports nothing, and the
// method ends there.
QCoro::Task<void> OrvantaApp::emailSignIn(QWidget* context)
{
    if (!m_authService || !mounted())
        co_return;
    const AliveToken alive = m_alive.token();
    Navigator* navigator = Navigator::of(context);
    if (!navigator)
        navigator = m_navigator;
    // Shared between this coroutine and the page's callback, so the slot exists for as long as
    // either of them does.
    auto reported = std::make_shared<std::optional<QString>>();
    auto* page = new EmailAuthPage(
        m_authService->backendClient(), [reported](const QString& userId) { *reported = userId; }, false,
        false, {}, navigator);
    co_await navigator->pushPage(page, QStringLiteral("email-sign-in"));
    if (!alive || !*reported)
        co_return;
    co_await emailAuthenticated(**reported);
}

// The common end of an e-mail sign-in, whether the access gate, the sign-in page or emailSignIn()
// reports it. It takes the same steps as signIn() after the browser, without the busy flags.
QCoro::Task<void> OrvantaApp::emailAuthenticated(QString userId)
{
    const QString user = userId;
    // A report counts only for the user who holds the session: one for user A while B is signed in
    // ends here, before anything is read.
    if (!mounted() || currentUser() != user)
        co_return;
    const AliveToken alive = m_alive.token();
    const bool wasLocked = m_biometric && m_biometric->locked();
    co_await m_data->refreshUnlessFresh();
    // A late report for a user who is no longer the signed-in one changes nothing.
    if (!alive || !mounted() || currentUser() != user)
        co_return;
    if (wasLocked)
        m_navigator->popUntilFirst();
    if (m_biometric)
        m_biometric->authenticated();
    co_await finishBiometricSetup();
    if (!alive)
        co_return;
    recordActivityDetached(m_store, kAccount, QStringLiteral("signed_in"), QStringLiteral("email"));
}

// Only notes the wish. The lock protects a session and nobody is signed in yet, so
// finishBiometricSetup() enables it after the next sign-in.
QCoro::Task<void> OrvantaApp::requestBiometricSetup(QWidget* context)
{
    if (m_signingIn || !m_biometric || !m_biometric->supported())
        co_return;
    const AliveToken alive = m_alive.token();
    const QString method = m_biometric->methodName().value_or(
        textsOf(context ? static_cast<QObject*>(context) : this).biometricAccess());
    const std::optional<bool> answer
        = co_await askBiometricSetup(context ? context : m_homePage.data(), method);
    // An empty answer, from a question closed without a choice, also differs from true and ends
    // here. So does a sign-in completed meanwhile, since it has already passed the point where the
    // wish is taken up.
    if (!alive || !mounted() || answer != true || m_data->signedIn())
        co_return;
    m_biometricSetupPending = true;
    rebuild();
}

QCoro::Task<void> OrvantaApp::finishBiometricSetup()
{
    if (!m_biometricSetupPending || m_finishingBiometricSetup || !m_biometric)
        co_return;
    const AliveToken alive = m_alive.token();
    // Cleared before the first wait, so one wish leads to one attempt; after a failure or a
    // refusal the user has to ask again.
    m_biometricSetupPending = false;
    m_finishingBiometricSetup = true;

    std::exception_ptr failure;
    try {
        std::optional<supabase::Session> session;
        // Without an auth service the session stays empty, the write below is skipped and the lock
        // is enabled directly.
        if (m_authService)
            session = m_authService->backendClient().auth().currentSession();
        bool proceed = true;
        if (m_sessionStorage && session) {
            // The lock is only worth enabling for a session this device keeps: write it first.
            co_await m_sessionStorage->persistSession(session->toText());
            if (!alive)
                co_return;
            // The write takes time, so the same user must still be signed in and the storage still
            // working. Otherwise the lock is left off without an error.
            if (!mounted() || currentUser() != session->user.id
                || m_sessionStorage->isPersistenceUnavailable())
                proceed = false;
        }
        if (proceed && mounted() && m_navigator->currentRoute()) {
            const QString reason = textsOf(m_navigator->currentRoute()->content()).biometricReason();
            const bool enabled = co_await m_biometric->enable(reason);
            if (!alive)
                co_return;
            if (enabled)
                recordActivityDetached(
                    m_store, kAccount, QStringLiteral("changed"), QStringLiteral("biometric"));
        }
    } catch (...) {
        // Kept and thrown again at the end, so the flag is reset and the pages are rebuilt before
        // the caller sees the failure.
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    m_finishingBiometricSetup = false;
    if (mounted())
        rebuild();
    if (failure)
        std::rethrow_exception(failure);
}

// Asks on the page that is on top at this moment. With no page to ask on, the answer is no, so
// consent is not assumed.
QCoro::Task<bool> OrvantaApp::askAiConsent()
{
    if (!mounted() || !m_navigator->currentRoute())
        co_return false;
    QWidget* page = m_navigator->currentRoute()->content();
    if (!page)
        co_return false;
    co_return co_await askAiDataConsent(page);
}

// Ignores a tag that is not offered. A language that could not be stored is still applied, but
// then it lasts only as long as this root.
QCoro::Task<void> OrvantaApp::changeLanguage(QString tag)
{
    const std::optional<LocaleTag> chosen = AppLanguages::savedLocale(tag);
    if (!chosen)
        co_return;
    const AliveToken alive = m_alive.token();
    // Copied before the wait: the journal entry below is written even when the root is gone by
    // then, and so must not read a member.
    PlacesStore* store = m_store;
    // Qualified, because the member languageTag() would otherwise hide the free function that
    // takes a tag.
    if (!co_await m_preferences->setString(kLocaleKey, orvanta::languageTag(*chosen)))
        qCWarning(lcRoot) << "The chosen language could not be stored";
    if (alive && mounted()) {
        m_locale = chosen;
        applyLocale();
        rebuild();
    }
    recordActivityDetached(store, kAccount, QStringLiteral("changed"), QStringLiteral("language"));
    // The push service reads the language through the callback from initState(), so it has to be
    // told to read it again.
    if (alive && m_sharingPush)
        runDetached(m_sharingPush->refresh(), QStringLiteral("sharing push refresh"));
}

// The order matters: the journal entry, the nearby switch-off and the push detachment come while
// the session still exists, and only then does the service end it. The last refresh lets the
// places state notice the sign-out, and through changed() the sign-in page replaces the home.
QCoro::Task<void> OrvantaApp::signOut(QWidget* context)
{
    const QPointer<QWidget> page(context);
    const AliveToken alive = m_alive.token();
    PlacesStore* store = m_store;
    bool failed = false;
    try {
        co_await recordActivity(store, kAccount, QStringLiteral("signed_out"));
        if (!alive)
            co_return;
        // Signing out always completes: the nearby switch-off gets a bounded wait and its failure
        // is only logged (the server ends the visibility by itself within minutes).
        if (m_nearby) {
            NearbyUsers* nearby = m_nearby.get();
            // Takes the pointer as a parameter instead of capturing it: a parameter is copied into
            // the coroutine's frame, whereas a capture would live in the lambda object.
            auto stopped = [](NearbyUsers* users) -> QCoro::Task<void> { co_await users->stop(); };
            try {
                co_await withTimeout(stopped(nearby), kNearbyStopLimitMs, {}, m_clock);
            } catch (...) {
                qCInfo(lcRoot) << "Nearby visibility not switched off:"
                               << errorMessage(std::current_exception());
            }
            if (!alive)
                co_return;
        }
        if (m_sharingPush) {
            co_await m_sharingPush->detach();
            if (!alive)
                co_return;
        }
        if (m_authService) {
            AppleAuthService* service = m_authService;
            co_await service->signOut();
            if (!alive)
                co_return;
        }
        co_await m_data->refresh();
    } catch (...) {
        qCInfo(lcRoot) << "Sign-out failed:" << errorMessage(std::current_exception());
        failed = true;
    }
    // stillShown() also rules out a page that was destroyed, so textsOf() gets a living widget. If
    // the user has moved on, the failure is just logged.
    if (failed && alive && stillShown(page) && m_messenger)
        showSnackBar(textsOf(page).operationFailed());
}

} // namespace orvanta
