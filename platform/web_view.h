#pragma once

#include "core/clock.h"
#include "core/json.h"
#include "platform/platform_service.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace orvanta {

// Pages of the program itself are served under this scheme ("orvanta-app://<host>/<path>") from what
// the environment's resource provider answers.
inline constexpr char kWebResourceScheme[] = "orvanta-app";

// Must run before the application object exists: the program's windows go without OpenGL, and for a
// process running as root (build machines) the browser sandbox, which refuses to run as root, is
// switched off. Loads nothing of the engine.
void prepareWebEngine();

struct WebSettings {
    bool scriptEnabled = true;
    bool contextMenu = false;
    bool zoom = false;
    bool transparentBackground = false;
    bool multipleWindows = false;
    bool playbackRequiresUserGesture = true;
};

struct WebResponse {
    int status = 200;
    QString reason = QStringLiteral("OK");
    QString contentType;
    QString encoding = QStringLiteral("utf-8");
    // Not sent by this engine version; pages carry their policies in <meta> elements.
    QList<QPair<QString, QString>> headers;
    QByteArray body;
};

// Answers a request for the resource scheme; none means "not found".
using ResourceProvider = std::function<std::optional<WebResponse>(const QUrl& url)>;

// Serves the files under `folder` (a resource folder such as ":/web" or a directory): the URL's path
// names the file; the query is ignored; paths leaving the folder are not found.
ResourceProvider resourceFolderProvider(const QString& folder);

// The outcome of a script call: the value the script returned (none for undefined), or its error.
struct ScriptResult {
    std::optional<Json> value;
    std::optional<QString> error;
    bool ok() const { return !error; }
};

enum class NavigationDecision { allow, cancel };

struct NavigationAction {
    QUrl url;
    bool mainFrame = true;
    bool linkActivated = false;
};

struct NewWindowAction {
    QUrl url;
    bool userInitiated = false;
};

// Called by the page with its arguments (a JSON array); the answer may come later. A thrown error
// reaches the page as a rejected promise.
using ScriptHandler = std::function<QCoro::Task<std::optional<Json>>(Json arguments)>;

class WebController;

struct WebCallbacks {
    std::function<void(const QUrl&)> loadStopped;
    std::function<void(const QUrl&, const QString& error)> loadFailed;
    // Every navigation asks; without this callback all are allowed.
    std::function<NavigationDecision(const NavigationAction&)> navigation;
    // A page asking for a new window never gets one; this callback may act on the request.
    std::function<void(const NewWindowAction&)> newWindow;
};

// One page (headless or inside a view).
class WebController {
public:
    virtual ~WebController() = default;
    virtual QUrl url() const = 0;
    virtual void load(const QUrl& url) = 0;
    // Runs `functionBody` as the body of an async function whose parameters are the keys of
    // `namedArguments`, with their values. `timeoutMs` > 0 limits the wait (TimeoutError). A call still
    // open when the page loads a new document ends with the error "Page unloaded".
    virtual QCoro::Task<ScriptResult> callAsync(
        QString functionBody, Json namedArguments = Json::object(), qint64 timeoutMs = 0)
        = 0;
    // The page calls window.orvantaHost.callHandler(name, ...args) and gets a promise of the answer.
    virtual void addHandler(const QString& name, ScriptHandler handler) = 0;
    virtual void removeHandler(const QString& name) = 0;
};

// A visible page.
class WebViewWidget : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual WebController& controller() = 0;
};

struct WebEnvironmentOptions {
    // Cookies, storage and cache of every page of this environment.
    QString userDataFolder;
    ResourceProvider resources;
    bool incognito = false;
    bool cacheEnabled = true;
    Clock* clock = nullptr;
};

// Shared by the pages that use it: one profile, one data folder, one resource provider.
class WebEnvironment {
public:
    virtual ~WebEnvironment() = default;
    virtual QString userDataFolder() const = 0;
    virtual std::unique_ptr<WebController> createHeadless(
        const WebSettings& settings, const QUrl& url, WebCallbacks callbacks)
        = 0;
    virtual WebViewWidget* createView(
        const WebSettings& settings, const QUrl& url, WebCallbacks callbacks, QWidget* parent = nullptr)
        = 0;
};

class WebViewService : public PlatformService {
public:
    // The browser engine's version, none when it is not installed.
    virtual std::optional<QString> availableVersion() const = 0;
    virtual std::shared_ptr<WebEnvironment> createEnvironment(WebEnvironmentOptions options) = 0;
};

// Qt WebEngine, from a plug-in library loaded when the first environment (or the version) is asked
// for. Creating an environment without the plug-in fails with "Web engine unavailable". A page whose
// renderer process ends ends its open calls with "Web engine stopped" and reports its load as failed;
// the next load starts a new renderer.
class EngineWebViewService : public WebViewService {
public:
    std::optional<QString> availableVersion() const override;
    std::shared_ptr<WebEnvironment> createEnvironment(WebEnvironmentOptions options) override;
};

void registerWebViewPlugin(PluginRegistrar& registrar);

} // namespace orvanta
