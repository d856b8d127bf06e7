#pragma once

#include "core/app_lifecycle.h"
#include "core/clock.h"
#include "localization_lookup.h"
#include "platform/deep_links.h"
#include "shell/build_settings.h"

#include <QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QSslCertificate>
#include <functional>
#include <memory>
#include <optional>

namespace supabase {
class Client;
class HttpTransport;
class WebSocket;
} // namespace supabase

namespace orvanta {

struct NeighbourLinks;

class AppleAuthService;
class DeviceAuthenticator;
class EngineView;
class DeviceSessionStorage;
class LocalAuthentication;
class Printing;
class OrvantaApp;
class PlacesStore;
class PreferencesStore;
class SecureStore;
class SupabasePlacesStore;
class UrlLauncher;
class WebViewService;

// Invitation links for the application: every incoming link that is not the backend client's
// sign-in callback. Links that arrive before the link intake listens are kept for it.
class ApplicationLinks : public BufferedDeepLinks {
    Q_OBJECT
public:
    explicit ApplicationLinks(std::optional<QString> initialLink, QObject* parent = nullptr)
        : BufferedDeepLinks(parent)
        , m_initialLink(std::move(initialLink))
    { }
    std::optional<QString> initialLink() const override { return m_initialLink; }

private:
    std::optional<QString> m_initialLink;
};

// What start-up is given: the build's settings and the platform's services (tests put their own in).
struct StartEnvironment {
    BuildSettings settings = BuildSettings::compiledIn();
    std::shared_ptr<PreferencesStore> preferences; // none: the program's preferences file
    std::shared_ptr<SecureStore> secureStore; // none: the session cannot be kept
    std::shared_ptr<DeepLinks> deepLinks;
    std::shared_ptr<LocalAuthentication> localAuthentication;
    std::shared_ptr<UrlLauncher> urlLauncher;
    std::shared_ptr<WebViewService> webView; // none: maps report the browser as missing
    std::shared_ptr<Printing> printing; // none: tours offer no printing
    QList<QSslCertificate> extraCaCertificates;
    // More of them, read at the client's first connection: parsing starts the TLS library, which the
    // first page does not need.
    std::function<QList<QSslCertificate>()> extraCaCertificateSource;
    std::shared_ptr<supabase::HttpTransport> transport; // none: the network
    std::function<std::unique_ptr<supabase::WebSocket>()> webSocketFactory; // none: Qt WebSockets
    Clock* clock = nullptr;
    AppLifecycle* lifecycle = nullptr;
    std::function<QList<LocaleTag>()> deviceLocales;
    std::shared_ptr<DeviceAuthenticator> authenticator; // none: over localAuthentication
    // Makes the browser sign-in service over the client; none: the real one.
    std::function<std::unique_ptr<AppleAuthService>(supabase::Client&)> makeAuthService;
    // Entries between features set ahead of the root's own (tests put stand-ins in).
    std::shared_ptr<NeighbourLinks> neighbours;
};

// The objects the entry makes once; they live as long as the root that keeps them.
class ImageLoader;

struct ApplicationServices {
    ApplicationServices();
    ~ApplicationServices();

    std::shared_ptr<PreferencesStore> preferences;
    std::shared_ptr<DeepLinks> deepLinks;
    std::shared_ptr<UrlLauncher> urlLauncher;
    std::shared_ptr<DeviceSessionStorage> sessionStorage;
    std::unique_ptr<supabase::Client> client;
    std::unique_ptr<ApplicationLinks> links;
    std::unique_ptr<SupabasePlacesStore> store;
    std::unique_ptr<AppleAuthService> authService;
    // Photo views fetch over the client's transport, which trusts the development authority too.
    std::unique_ptr<ImageLoader> imageLoader;
    QMetaObject::Connection linkConnection;
};

// Opens the process-wide services in their order (preferences, session storage, the backend client
// with its stored session, the map bridge, the data layer, the browser sign-in service) and answers
// the root of the screen tree over them, not yet placed anywhere. Fails when the preferences or the
// backend client cannot be opened; a session that cannot be restored only means starting signed out.
QCoro::Task<OrvantaApp*> startApplication(StartEnvironment environment);

// Mounts the application into `view`: a neutral frame at once, so that the window and its first frame
// never wait for start-up (the secure store of a stored session may sit behind an unlock prompt), then,
// with start-up begun once that frame is drawn, the root once startApplication answers, or
// `failurePage()` when it fails. Logs "First page drawn" once the first real page is on screen.
void mountApplication(EngineView* view, StartEnvironment environment, std::function<QWidget*()> failurePage);

// The development certificate authority named by ORVANTA_DEVELOPMENT_CA, in development builds.
QList<QSslCertificate> developmentCertificates(const BuildSettings& settings);

} // namespace orvanta
