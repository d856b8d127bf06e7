// The entry point of the application library (data/app.so), called by the engine once the host has
// registered the plug-ins. It opens the process-wide services and mounts the root of the screen tree.
#include "app_localizations.h"
#include "core/async.h"
#include "engine/engine.h"
#include "engine/engine_view.h"
#include "root/orvanta_app.h"
#include "platform/plugins.h"
#include "services/app_languages.h"
#include "toolkit/motion.h"
#include "toolkit/theme.h"
#include "root/application_start.h"
#include "ui/shared/lifecycle_bridge.h"
#include "ui/theme/typefaces.h"

#include <QLabel>
#include <QLocale>
#include <QLoggingCategory>
#include <QPointer>

namespace {

Q_LOGGING_CATEGORY(lcEntry, "orvanta.entry")

using namespace orvanta;

// What the user sees when the program cannot start: the general failure text of their language.
QWidget* startFailurePage()
{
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

QCoro::Task<void> start(QPointer<EngineView> view, StartEnvironment environment)
{
    const QPointer<EngineView> target = view;
    const StartEnvironment start = environment;
    OrvantaApp* root = nullptr;
    bool failed = false;
    try {
        root = co_await startApplication(start);
    } catch (...) {
        qCCritical(lcEntry) << "Start-up failed:" << errorMessage(std::current_exception());
        failed = true;
    }
    if (!target) {
        delete root;
        co_return;
    }
    target->setRoot(failed ? startFailurePage() : root);
}

} // namespace

ORVANTA_APP_ENTRY(engine)
{
    Theme::installStyle();
    installTypefaces();
    Motion::setReduced(Motion::desktopPrefersReduced());
    bridgeLifecycle(engine->lifecycle());

    StartEnvironment environment;
    environment.settings = BuildSettings::forThisRun();
    const PluginRegistry& plugins = engine->plugins();
    environment.secureStore = plugins.get<SecureStore>(QLatin1String(plugin_names::secureStorage));
    environment.deepLinks = plugins.get<DeepLinks>(QLatin1String(plugin_names::deepLinks));
    environment.localAuthentication = plugins.get<LocalAuthentication>(QLatin1String(plugin_names::localAuthentication));
    environment.urlLauncher = plugins.get<UrlLauncher>(QLatin1String(plugin_names::urlLauncher));
    environment.extraCaCertificates = developmentCertificates(environment.settings);

    runDetached(start(QPointer<EngineView>(engine->view()), environment), QStringLiteral("start-up"));
    return 0;
}
