#include "platform/web_view.h"

#include "core/errors.h"
#include "platform/plugin_library.h"
#include "platform/web_engine_plugin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <unistd.h>

namespace orvanta {

namespace {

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

// Loads the Qt WebEngine plug-in once per process; none when it is missing or broken (the map then
// reports the browser engine as unavailable). The library stays loaded: its pages and profiles may
// outlive any one service.
WebViewService* engineService()
{
    static WebViewService* const service = []() -> WebViewService* {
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
    // The engine's plug-in has its pages drawn in software, and nothing else draws with OpenGL: the
    // windows go without it (no shared context either), or the first web page would still bring up
    // OpenGL's driver through the display connection. A choice made in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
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
