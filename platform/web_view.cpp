#include "platform/web_view.h"

#include "core/errors.h"
#include "platform/plugin_library.h"
#include "platform/web_engine_plugin.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QOpenGLContext>
#include <unistd.h>

QT_BEGIN_NAMESPACE
// Qt's own hooks for the process-wide shared context (what Qt::AA_ShareOpenGLContexts sets up when
// given before the application object); the browser engine uses the same two.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
QT_END_NAMESPACE

namespace orvanta {

namespace {

Q_LOGGING_CATEGORY(lcWebView, "orvanta.web_view")

QString contentTypeFor(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"html" || suffix == u"htm")
        return QStringLiteral("text/html");
    if (suffix == u"js" || suffix == u"mjs")
        return QStringLiteral("application/javascript");
    if (suffix == u"css")
        return QStringLiteral("text/css");
    if (suffix == u"json")
        return QStringLiteral("application/json");
    if (suffix == u"svg")
        return QStringLiteral("image/svg+xml");
    return QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name();
}

// The browser engine composes its pages through an OpenGL context shared with the windows, and
// looks for it while its libraries load. Made here, on first use, instead of at start-up.
void ensureSharedGraphicsContext()
{
    if (qt_gl_global_share_context() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    auto* context = new QOpenGLContext;
    context->setFormat(QSurfaceFormat::defaultFormat());
    if (!context->create()) {
        // Without it the engine draws its pages in software.
        qCWarning(lcWebView) << "No shared OpenGL context for the web engine";
        delete context;
        return;
    }
    qt_gl_set_global_share_context(context);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qAddPostRoutine([] {
        QOpenGLContext* shared = qt_gl_global_share_context();
        qt_gl_set_global_share_context(nullptr);
        delete shared;
    });
}

// Loads the Qt WebEngine plug-in once per process; none when it is missing or broken (the map then
// reports the browser engine as unavailable). The library stays loaded: its pages and profiles may
// outlive any one service.
WebViewService* engineService()
{
    static WebViewService* const service = []() -> WebViewService* {
        ensureSharedGraphicsContext();
        auto entry = reinterpret_cast<OrvantaWebEngineEntry>(
            loadPlatformPlugin(QStringLiteral(ORVANTA_WEB_ENGINE_LIBRARY), ORVANTA_WEB_ENGINE_ENTRY_SYMBOL));
        if (!entry)
            return nullptr;
        return entry();
    }();
    return service;
}

} // namespace

void prepareWebEngine()
{
    // Deliberately no shared OpenGL context here (Qt::AA_ShareOpenGLContexts): it would bring up
    // OpenGL with the application object, before the first frame, for a map that may never be
    // opened. The service makes that context just before it loads the engine's plug-in.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

ResourceProvider resourceFolderProvider(const QString& folder)
{
    return [folder](const QUrl& url) -> std::optional<WebResponse> {
        const QString path = QDir::cleanPath(url.path());
        if (!path.startsWith(u'/') || path.contains(QStringLiteral("/../")) || path == QStringLiteral("/.."))
            return std::nullopt;
        QFile file(folder + path);
        if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
            return std::nullopt;
        WebResponse response;
        response.contentType = contentTypeFor(path);
        response.body = file.readAll();
        return response;
    };
}

std::optional<QString> EngineWebViewService::availableVersion() const
{
    WebViewService* loaded = engineService();
    return loaded ? loaded->availableVersion() : std::nullopt;
}

std::shared_ptr<WebEnvironment> EngineWebViewService::createEnvironment(WebEnvironmentOptions options)
{
    WebViewService* loaded = engineService();
    if (!loaded)
        throw StateError(QStringLiteral("Web engine unavailable"));
    return loaded->createEnvironment(std::move(options));
}

void registerWebViewPlugin(PluginRegistrar& registrar)
{
    registrar.publish(std::make_shared<EngineWebViewService>());
}

} // namespace orvanta

