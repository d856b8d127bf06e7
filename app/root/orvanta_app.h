#pragma once

#include "app_localizations.h"
#include "core/app_lifecycle.h"
#include "core/async.h"
#include "core/change_notifier.h"
#include "core/clock.h"
#include "toolkit/app_bar.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QTranslator;

namespace supabase {
class AuthSubscription;
class Client;
} // namespace supabase

namespace orvanta {

class AiDataConsent;
class AppActivityNavigationObserver;
class AppearanceState;
class AppearanceStore;
class AppleAuthService;
class Printing;
class BiometricAccess;
class CloudGeographyRepair;
class DeepLinks;
class DeviceAccessGate;
class DeviceAuthenticator;
class DeviceSessionStorage;
class DesktopSharingPush;
class IncomingShareService;
class Navigator;
class NearbyUsers;
struct NeighbourLinks;
class PlacesState;
struct ThemeData;
class PlacesStore;
class PreferencesStore;
class SessionBanner;
class SignInPage;
class SnackbarMessenger;
struct SignInPageOptions;

// The root of the screen tree. It creates, wires and finally releases every app-wide state and
// service above the screens (places cache, appearance, device lock, AI data consent, invitation
// links), follows the program's lifecycle, publishes the states to every screen, shows the banner
// when the session cannot be kept, and switches between the signed-in main screen and the sign-in
// page whenever the places cache reports another user. It also owns the sign-in, sign-out and
// language actions that those screens call.
class OrvantaApp : public QWidget, public LifecycleStateObserver {
    Q_OBJECT
public:
    static inline const QString kLocaleKey = QStringLiteral("orvanta.locale");
    static constexpr qint64 kGalleryRetryMs = 30000;
    // How long a sign-out waits for the nearby visibility to be switched off.
    static constexpr qint64 kNearbyStopLimitMs = 5000;

    // What the platform gives the root; tests put their own in.
    struct Environment {
        Clock* clock = nullptr; // none: the system clock
        AppLifecycle* lifecycle = nullptr; // none: the toolkit's
        // Where invitation links arrive (without it the link intake starts nothing).
        DeepLinks* links = nullptr;
        // The backend project's address (its host serves the web form of invitation links) and the
        // program's link scheme.
        QUrl backendUrl;
        QString linkScheme;
        // The device lock's system prompt.
        std::shared_ptr<DeviceAuthenticator> authenticator;
        // The system's preferred languages, most preferred first.
        std::function<QList<LocaleTag>()> deviceLocales;
        // Re-sends the stop requests of interrupted gallery jobs; none until the gallery import
        // provides it.
        std::function<QCoro::Task<void>(PlacesStore*)> retryGalleryStops;
        // Entries between features set before the root fills the rest (tests put stand-ins in).
        std::shared_ptr<NeighbourLinks> neighbours;
        // Printing and PDF export; none: tours offer no printing.
        std::shared_ptr<Printing> printing;
    };

    enum class Home { signIn, signedIn };

    // `store` must outlive the root; `authService` and `sessionStorage` may be none (no browser
    // sign-in and link intake, no device lock and banner).
    OrvantaApp(PreferencesStore* preferences, PlacesStore* store, AppleAuthService* authService,
        DeviceSessionStorage* sessionStorage, Environment environment, QWidget* parent = nullptr);
    ~OrvantaApp() override;

    // Keeps objects that must outlive every state of the root (the process-wide services the
    // entry made) until the root has released its own.
    void keepAlive(std::shared_ptr<void> owned) { m_owned = std::move(owned); }

    // States and pieces, for the screens' builders and for tests.
    PlacesState& data() const { return *m_data; }
    AppearanceState& appearance() const { return *m_appearance; }
    BiometricAccess* biometric() const { return m_biometric.get(); }
    IncomingShareService* incoming() const { return m_incoming.get(); }
    AiDataConsent* aiConsent() const { return m_aiConsent.get(); }
    CloudGeographyRepair* geographyRepair() const { return m_geographyRepair.get(); }
    ValueNotifier<bool>& busy() { return m_busy; }
    Navigator* navigator() const { return m_navigator; }
    SnackbarMessenger* messenger() const { return m_messenger; }
    SessionBanner* banner() const { return m_banner; }
    const NeighbourLinks& neighbours() const { return *m_neighbours; }
    DeviceAccessGate* gate() const { return m_gate; }
    QWidget* homePage() const { return m_homePage; }
    Home home() const { return m_home; }
    bool signingIn() const { return m_signingIn; }
    bool biometricSetupPending() const { return m_biometricSetupPending; }
    bool galleryRetryRunning() const { return m_galleryRetryRunning; }
    bool mounted() const { return !m_disposed; }

    // The language the user chose (none: the device's languages decide), and the one in force.
    const std::optional<LocaleTag>& chosenLocale() const { return m_locale; }
    LocaleTag locale() const;
    // The catalogue code of the language in force ("it", "zh-Hans").
    QString languageTag() const;

    // The signed-in user of the backend client, or none.
    std::optional<QString> currentUser() const;
    supabase::Client* backendClient() const;

    // What the sign-in page is given in the current state.
    SignInPageOptions signInPageOptions();

    // The sign-in reactions. `context` is the calling page: its catalogue and navigator are used.
    QCoro::Task<void> signIn(QWidget* context, bool google = false);
    QCoro::Task<void> emailSignIn(QWidget* context);
    QCoro::Task<void> emailAuthenticated(QString userId);
    QCoro::Task<void> requestBiometricSetup(QWidget* context);
    QCoro::Task<void> finishBiometricSetup();
    QCoro::Task<bool> askAiConsent();
    QCoro::Task<void> changeLanguage(QString tag);
    // The sign-out action of the signed-in main screen.
    QCoro::Task<void> signOut(QWidget* context);

    void didChangeAppLifecycleState(LifecycleState state) override;

private:
    void initState();
    void build();
    void dispose();
    void rebuild();
    void replaceHome(Home home);
    ThemeData appTheme() const;
    void applyTheme();
    void applyLocale();
    void changed();
    void retryGalleryStops();
    QCoro::Task<void> runGalleryRetry();
    // Quits once every page with work under way agreed.
    QCoro::Task<void> quitWhenAllowed();
    void showSnackBar(const QString& text);

    std::shared_ptr<void> m_owned; // first: released last

    PreferencesStore* m_preferences;
    PlacesStore* m_store;
    AppleAuthService* m_authService;
    DeviceSessionStorage* m_sessionStorage;
    Environment m_environment;
    Clock& m_clock;
    AppLifecycle& m_lifecycle;

    std::unique_ptr<AppearanceStore> m_appearanceStore;
    std::unique_ptr<AppActivityNavigationObserver> m_activityNavigation;
    std::optional<LocaleTag> m_locale;
    std::unique_ptr<AppearanceState> m_appearance;
    std::unique_ptr<PlacesState> m_data;
    ValueNotifier<bool> m_busy { false };
    std::unique_ptr<BiometricAccess> m_biometric;
    std::unique_ptr<NearbyUsers> m_nearby;
    std::unique_ptr<Timer> m_galleryRetryTimer;
    bool m_galleryRetryRunning = false;
    bool m_quitAsked = false;
    std::shared_ptr<AiDataConsent> m_aiConsent;
    std::unique_ptr<CloudGeographyRepair> m_geographyRepair;
    std::unique_ptr<IncomingShareService> m_incoming;
    std::unique_ptr<DesktopSharingPush> m_sharingPush;
    std::shared_ptr<NeighbourLinks> m_neighbours;
    // Neighbours of later features take their places here, in this order of creation (and the
    // reverse order of disposal): nearby users after the device lock, the geography repair after
    // the AI data consent, sharing notifications after it.

    ListenerHandle m_appearanceListener;
    ListenerHandle m_dataListener;
    ListenerHandle m_incomingListener;
    ListenerHandle m_biometricListener;
    std::unique_ptr<supabase::AuthSubscription> m_sessionEndWatch;
    // The address whose session the service ended (a refused refresh), until someone signs in.
    std::optional<QString> m_endedSessionEmail;
    bool m_lifecycleRegistered = false;

    bool m_signingIn = false;
    bool m_biometricSetupPending = false;
    bool m_finishingBiometricSetup = false;
    bool m_disposed = false;

    QWidget* m_shell = nullptr;
    SessionBanner* m_banner = nullptr;
    DeviceAccessGate* m_gate = nullptr;
    Navigator* m_navigator = nullptr;
    SnackbarMessenger* m_messenger = nullptr;
    QPointer<QWidget> m_homePage;
    Home m_home = Home::signIn;
    std::unique_ptr<QTranslator> m_toolkitTranslator;
    ToolkitTexts m_toolkitTexts;
    AliveGuard m_alive;
};

} // namespace orvanta
