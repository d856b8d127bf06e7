// The entry point of the application library (data/app.so), called by the engine once the host has
// registered the plug-ins. It opens the process-wide services and mounts the root of the screen tree.
#include "app_localizations.h"
#include "core/async.h"
#include "engine/engine.h"
#include "platform/plugins.h"
#include "root/application_start.h"
#include "services/app_languages.h"
#include "toolkit/motion.h"
#include "toolkit/theme.h"
#include "ui/shared/lifecycle_bridge.h"
#include "ui/theme/orvanta_theme.h"
#include "ui/theme/typefaces.h"

#include <QCoreApplication>
#include <QFuture>
#include <QLabel>
#include <QLocale>
#include <QtConcurrent/QtConcurrentRun>

namespace {

using namespace orvanta;

// What the user sees when the program cannot start: the general failure text of their language.
QWidget* startFailurePage()
{
    awaitTypefaces();
    QList<LocaleTag> device;
    for (const QString& name : QLocale::system().uiLanguages())
        device.append(LocaleTag::parse(name));
    const auto texts = lookupAppLocalizations(AppLanguages::resolve(device, AppLanguages::releasedLocales()));
    auto* page = new QLabel(texts->operationFailed());
    page->setObjectName(QStringLiteral("start-failure"));
    page->setAlignment(Qt::AlignCenter);
    page->setWordWrap(true);
    return page;
}

} // namespace

ORVANTA_APP_ENTRY(engine)
{
    Theme::installStyle();
    installTypefacesInBackground();
    // The default appearance's colour scheme, some thirty tones of a few hundred colour conversions
    // each, is kept once made: made beside the window's show, the first page finds it ready. The
    // schemes kept go with the process, so the application waits for it before it ends.
    static QFuture<void> scheme = QtConcurrent::run([] { layoutColorScheme(Appearance().layout); });
    qAddPostRoutine([] { scheme.waitForFinished(); });
    Motion::setReduced(Motion::desktopPrefersReduced());
    bridgeLifecycle(engine->lifecycle());

    StartEnvironment environment;
    environment.settings = BuildSettings::forThisRun();
    const PluginRegistry& plugins = engine->plugins();
    environment.secureStore = plugins.get<SecureStore>(QLatin1String(plugin_names::secureStorage));
    environment.deepLinks = plugins.get<DeepLinks>(QLatin1String(plugin_names::deepLinks));
    environment.localAuthentication
        = plugins.get<LocalAuthentication>(QLatin1String(plugin_names::localAuthentication));
    environment.urlLauncher = plugins.get<UrlLauncher>(QLatin1String(plugin_names::urlLauncher));
    environment.webView = plugins.get<WebViewService>(QLatin1String(plugin_names::webView));
    environment.printing = plugins.get<Printing>(QLatin1String(plugin_names::printing));
    environment.extraCaCertificateSource
        = [settings = environment.settings] { return developmentCertificates(settings); };

    mountApplication(engine->view(), environment, startFailurePage);
    return 0;
}
