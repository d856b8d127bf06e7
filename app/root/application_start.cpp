#include "root/application_start.h"

#include "account/apple_auth_service.h"
#include "engine/engine_view.h"
#include "gallery/gallery_cloud.h"
#include "map/desktop_maps.h"
#include "platform/local_auth.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "platform/url_launcher.h"
#include "root/orvanta_app.h"
#include "routes/destination_photos.h"
#include "services/device_session_storage.h"
#include "services/places_store.h"
#include "services/travel_operation.h"
#include "shell/frame_callbacks.h"
#include "state/biometric_access.h"
#include "supabase/client.h"
#include "ui/shared/image_loader.h"
#include "ui/theme/typefaces.h"

#include <QFile>
#include <QLoggingCategory>
#include <QPointer>
#include <QProcessEnvironment>

namespace orvanta {

Q_LOGGING_CATEGORY(lcStart, "orvanta.start")

namespace {

// The backend client's small store (the PKCE code verifier of a browser sign-in) in the preferences.
class PreferencesAuthStorage : public supabase::LocalStorage {
public:
    explicit PreferencesAuthStorage(std::shared_ptr<PreferencesStore> preferences)
        : m_preferences(std::move(preferences))
    { }
    QCoro::Task<std::optional<QString>> get(QString key) override { co_return m_preferences->getString(key); }
    QCoro::Task<void> set(QString key, QString value) override
    {
        const QString name = key;
        const QString text = value;
        if (!co_await m_preferences->setString(name, text))
            throw StateError(QStringLiteral("Preferences unavailable"));
    }
    QCoro::Task<void> remove(QString key) override
    {
        const QString name = key;
        if (m_preferences->containsKey(name) && !co_await m_preferences->remove(name))
            throw StateError(QStringLiteral("Preferences unavailable"));
    }

private:
    std::shared_ptr<PreferencesStore> m_preferences;
};

QCoro::Task<void> mountWhenStarted(
    QPointer<EngineView> view, StartEnvironment environment, std::function<QWidget*()> failurePage)
{
    const QPointer<EngineView> target = view;
    const StartEnvironment start = environment;
    const std::function<QWidget*()> failed = failurePage;
    OrvantaApp* root = nullptr;
    bool failure = false;
    try {
        root = co_await startApplication(start);
    } catch (...) {
        qCCritical(lcStart) << "Start-up failed:" << errorMessage(std::current_exception());
        failure = true;
    }
    if (!target) {
        delete root;
        firstPageDrawn();
        co_return;
    }
    target->setRoot(failure ? failed() : root);
    // Start-up benchmarks and support read this line: the first real page is on screen. What the
    // page put off until then (afterFirstPage) runs after it.
    target->addNextFrameCallback([] {
        qCInfo(lcStart) << "First page drawn";
        firstPageDrawn();
    });
}

} // namespace

void mountApplication(EngineView* view, StartEnvironment environment, std::function<QWidget*()> failurePage)
{
    // The theme's plain background, nothing to read or to press: it stands until the first page.
    auto* frame = new QWidget;
    frame->setObjectName(QStringLiteral("start-frame"));
    frame->setAutoFillBackground(true);
    view->setRoot(frame);
    holdUntilFirstPage(view);
    // Start-up begins once that frame is drawn. Begun at once, it may answer before the frame (no
    // keyring to wait for), and the first frame, which the host draws off screen before it shows the
    // window, would be the whole page, drawn a second time on screen right after.
    QPointer<EngineView> target(view);
    view->addNextFrameCallback(
        [target, environment = std::move(environment), failurePage = std::move(failurePage)]() mutable {
            if (target)
                runDetached(mountWhenStarted(target, std::move(environment), std::move(failurePage)),
                    QStringLiteral("start-up"));
        });
}

ApplicationServices::ApplicationServices() = default;

ApplicationServices::~ApplicationServices()
{
    QObject::disconnect(linkConnection);
    if (client)
        DesktopMaps::release(*client);
}

QList<QSslCertificate> developmentCertificates(const BuildSettings& settings)
{
    if (!settings.developmentBuild)
        return {};
    const QString path
        = QProcessEnvironment::systemEnvironment().value(QStringLiteral("ORVANTA_DEVELOPMENT_CA"));
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcStart) << "Development certificate authority unreadable:" << path;
        return {};
    }
    return QSslCertificate::fromData(file.readAll(), QSsl::Pem);
}

// Stays long: the start's setup, one service after another in the order they depend on.
QCoro::Task<OrvantaApp*> startApplication(StartEnvironment environment)
{
    const StartEnvironment start = environment;
    auto services = std::make_shared<ApplicationServices>();

    // Preferences first: the session storage and the root read them.
    services->preferences = start.preferences ? start.preferences : std::make_shared<SettingsPreferences>();
    // The data layer keeps this device's gallery id in them, and the place rows their choice.
    setTravelPreferences(services->preferences);
    services->deepLinks = start.deepLinks;
    services->urlLauncher = start.urlLauncher;

    // The session storage touches no storage until the client initialises it.
    services->sessionStorage = std::make_shared<DeviceSessionStorage>(services->preferences.get(),
        std::make_shared<NativeSessionVault>(start.secureStore), start.settings.backendUrl);

    // The backend client, with the stored session restored before anything is shown.
    supabase::ClientOptions options;
    options.url = start.settings.backendUrl;
    options.publishableKey = start.settings.publishableKey;
    options.extraCaCertificates = start.extraCaCertificates;
    options.extraCaCertificateSource = start.extraCaCertificateSource;
    options.transport = start.transport;
    options.clock = start.clock;
    if (start.webSocketFactory)
        options.webSocketFactory = start.webSocketFactory;
    options.auth.sessionStorage = services->sessionStorage;
    options.auth.localStorage = std::make_shared<PreferencesAuthStorage>(services->preferences);
    options.auth.autoRefreshToken = true;
    options.auth.detectSessionInLinks = true;
    options.auth.redirectTo = start.settings.signInCallback();
    services->client = std::make_unique<supabase::Client>(std::move(options));
    co_await services->client->initialize();

    // Incoming links: the sign-in callback belongs to the client; everything else is handed on to
    // the link intake, which ignores what is not an invitation.
    std::optional<QString> initialLink = start.deepLinks ? start.deepLinks->initialLink() : std::nullopt;
    if (initialLink && services->client->auth().handleDeepLink(QUrl(*initialLink)))
        initialLink.reset();
    services->links = std::make_unique<ApplicationLinks>(initialLink);
    if (start.deepLinks) {
        supabase::Client* client = services->client.get();
        ApplicationLinks* links = services->links.get();
        services->linkConnection = QObject::connect(
            start.deepLinks.get(), &DeepLinks::linkReceived, links, [client, links](const QString& link) {
                if (!client->auth().handleDeepLink(QUrl(link)))
                    links->deliver(link);
            });
    }

    // The map bridge follows the client's sign-in; its browser loads only when a map is first used.
    DesktopMapsOptions mapOptions;
    mapOptions.webView = start.webView;
    mapOptions.settings = start.settings.map;
    mapOptions.clock = start.clock;
    DesktopMaps::initialize(*services->client, std::move(mapOptions));

    services->store
        = std::make_unique<SupabasePlacesStore>(services->client.get(), start.settings.backendUrl);

    if (start.makeAuthService) {
        services->authService = start.makeAuthService(*services->client);
    } else {
        AppleAuthServiceOptions authOptions;
        authOptions.projectUrl = start.settings.backendUrl;
        authOptions.publishableKey = start.settings.publishableKey;
        authOptions.launchTimeout = AppleAuthService::defaultLaunchTimeout;
        authOptions.callbackTimeout = AppleAuthService::defaultCallbackTimeout;
        authOptions.urlLauncher = start.urlLauncher.get();
        authOptions.clock = start.clock;
        services->authService = createAppleAuthService(*services->client, authOptions);
    }

    OrvantaApp::Environment rootEnvironment;
    rootEnvironment.clock = start.clock;
    rootEnvironment.lifecycle = start.lifecycle;
    rootEnvironment.links = services->links.get();
    rootEnvironment.backendUrl = start.settings.backendUrl;
    rootEnvironment.linkScheme = start.settings.linkScheme;
    rootEnvironment.authenticator = start.authenticator
        ? start.authenticator
        : std::make_shared<NativeDeviceAuthenticator>(start.localAuthentication);
    rootEnvironment.deviceLocales = start.deviceLocales;
    rootEnvironment.neighbours = start.neighbours;
    rootEnvironment.printing = start.printing;
    // Stops of gallery jobs that the server never confirmed are kept in these preferences.
    std::shared_ptr<PreferencesStore> stopPreferences = services->preferences;
    rootEnvironment.retryGalleryStops = [stopPreferences](PlacesStore* store) -> QCoro::Task<void> {
        return GalleryCloud::retryInterruptions(dynamic_cast<SupabasePlacesStore*>(store), stopPreferences);
    };

    // The first page lays out text: the faces must be in place.
    awaitTypefaces();
    auto* root = new OrvantaApp(services->preferences.get(), services->store.get(),
        services->authService.get(), services->sessionStorage.get(), rootEnvironment);
    services->imageLoader = std::make_unique<NetworkImageLoader>(
        services->client->transport(), start.clock ? *start.clock : Clock::system());
    ImageLoader::install(root, services->imageLoader.get());
    // Destination photos travel over the same transport, so the development handler's address is
    // trusted as the stand-in is.
    TourDestinationPhotos::setSharedTransport(services->client->transport());
    root->keepAlive(services);
    co_return root;
}

} // namespace orvanta
