// The Qt WebEngine side of the web view service, built as a plug-in library of its own. The program
// loads it only when the first web environment is asked for, so a start without a map maps none of
// the browser engine's libraries and starts none of its threads.
#include "platform/web_engine_plugin.h"

#include "core/async.h"
#include "core/errors.h"
#include "platform/web_view.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <QWheelEvent>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>
#include <map>

namespace orvanta {

namespace {

// Connects the page to the program: settles script calls and forwards handler calls. Runs before the
// page's own scripts, in the page's world.
const char kBridgeScript[] = R"JS(
(function () {
  if (window.__orvantaBridge) return;
  var host = null, queue = [], calls = new Map(), nextId = 1;
  function send(fn) { if (host) fn(host); else queue.push(fn); }
  function text(value) {
    if (value === undefined) return '';
    return JSON.stringify(value);
  }
  function message(error) {
    if (error && error.message !== undefined) return String(error.message);
    return String(error);
  }
  new QWebChannel(qt.webChannelTransport, function (channel) {
    host = channel.objects.orvantaHost;
    host.handlerReply.connect(function (id, ok, payload) {
      var call = calls.get(id);
      if (!call) return;
      calls.delete(id);
      if (ok) call.resolve(payload === '' ? undefined : JSON.parse(payload));
      else call.reject(new Error(payload));
    });
    queue.splice(0).forEach(function (fn) { fn(host); });
  });
  window.__orvantaBridge = {
    settle: function (id, ok, value) {
      var payload;
      try { payload = ok ? text(value) : message(value); }
      catch (e) { ok = false; payload = message(e); }
      send(function (h) { h.settle(id, ok, payload); });
    }
  };
  window.orvantaHost = {
    callHandler: function (name) {
      var args = Array.prototype.slice.call(arguments, 1);
      return new Promise(function (resolve, reject) {
        var id = nextId++;
        calls.set(id, { resolve: resolve, reject: reject });
        send(function (h) { h.invoke(id, String(name), JSON.stringify(args)); });
      });
    }
  };
})();
)JS";

QString bridgeSource()
{
    // Qt's script comes first because the bridge uses the QWebChannel constructor it defines. The
    // joined text is built once and shared by the profiles made later.
    static const QString source = [] {
        QFile channel(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        channel.open(QIODevice::ReadOnly);
        return QString::fromUtf8(channel.readAll()) + QString::fromUtf8(kBridgeScript);
    }();
    return source;
}

// Serves the program's own scheme from the provider function: the provider is asked while the
// request is being started, and its answer becomes either a reply or one of the engine's error
// codes.
class ResourceSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    ResourceSchemeHandler(ResourceProvider provider, QObject* parent)
        : QWebEngineUrlSchemeHandler(parent)
        , m_provider(std::move(provider))
    { }

    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        std::optional<WebResponse> response;
        if (m_provider)
            response = m_provider(job->requestUrl());
        // A missing provider, no answer and an explicit 404 all look the same to the page.
        if (!response || response->status == 404) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // Only 200 to 299 is passed on with its body. Of the rest, 403 becomes a denied request,
        // while 304 or 500 becomes a failed one.
        if (response->status < 200 || response->status >= 300) {
            job->fail(response->status == 403 ? QWebEngineUrlRequestJob::RequestDenied
                                              : QWebEngineUrlRequestJob::RequestFailed);
            return;
        }
        // With an encoding, "text/html" and "utf-8" give "text/html; charset=utf-8".
        QByteArray type = response->contentType.toUtf8();
        if (!response->encoding.isEmpty())
            type += "; charset=" + response->encoding.toUtf8();
        // The engine reads the buffer after this method has returned, so it belongs to the job and
        // goes with it.
        auto buffer = new QBuffer(job);
        buffer->setData(response->body);
        buffer->open(QIODevice::ReadOnly);
        job->reply(type, buffer);
    }

private:
    ResourceProvider m_provider;
};

// What the page reaches as "orvantaHost" over the web channel.
class PageBridge : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Both are filled in by makePage; a call that finds one empty is dropped.
    std::function<void(int, bool, const QString&)> onSettle;
    std::function<void(int, const QString&, const QString&)> onInvoke;

public slots:
    void settle(int id, bool ok, const QString& payload)
    {
        if (onSettle)
            onSettle(id, ok, payload);
    }
    void invoke(int id, const QString& name, const QString& argumentsJson)
    {
        if (onInvoke)
            onInvoke(id, name, argumentsJson);
    }

signals:
    // The bridge script looks up the waiting promise by id. With ok the payload is JSON, or empty
    // for undefined; otherwise it is the text of the error.
    void handlerReply(int id, bool ok, const QString& payload);
};

// Puts the engine's navigation requests, those of frames inside the page included, to a callback
// that must decide at once. Without a callback they are all let through.
class DecidingPage : public QWebEnginePage {
public:
    DecidingPage(
        QWebEngineProfile* profile, std::function<NavigationDecision(const NavigationAction&)> decide)
        : QWebEnginePage(profile)
        , m_decide(std::move(decide))
    { }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        if (!m_decide)
            return true;
        return m_decide({ url, isMainFrame, type == NavigationTypeLinkClicked }) == NavigationDecision::allow;
    }

private:
    std::function<NavigationDecision(const NavigationAction&)> m_decide;
};

// Argument names are pasted into script text as parameter names, so they are checked first: "_a1"
// passes, while "1a", "a-b" and an empty name do not.
bool isIdentifier(const std::string& name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_$][A-Za-z0-9_$]*$"));
    return pattern.match(QString::fromStdString(name)).hasMatch();
}

// JSON text as a script literal; U+2028 and U+2029 are escaped for older script parsers.
QString scriptLiteral(const Json& value)
{
    QString text = QString::fromStdString(value.dump());
    text.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    text.replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return text;
}

class EngineWebEnvironment;

// Owns one page and the script calls under way in it. A call is filed under a fresh id, the page
// answers through the bridge with that id, and settle wakes the waiting coroutine. Calls made by
// the page go the other way, through invoke to a handler found by name. A document number, raised
// at each load start, tells calls made in a replaced document from current ones.
class PageController : public WebController {
public:
    PageController(std::shared_ptr<EngineWebEnvironment> environment, QWebEngineProfile* profile,
        const WebSettings& settings, WebCallbacks callbacks, Clock& clock);
    ~PageController() override;

    // The controller keeps ownership, and the pointer is good only until the page is replaced; a
    // holder has to follow the callback below.
    QWebEnginePage* page() const { return m_page.get(); }
    // Told when a page made anew after its renderer ended takes the old one's place.
    void onPageReplaced(std::function<void(QWebEnginePage*)> replaced)
    {
        m_pageReplaced = std::move(replaced);
    }

    QUrl url() const override { return m_page->url(); }
    void load(const QUrl& url) override { m_page->load(url); }
    QCoro::Task<ScriptResult> callAsync(QString functionBody, Json namedArguments, qint64 timeoutMs) override;
    void addHandler(const QString& name, ScriptHandler handler) override
    {
        // A second handler under the same name takes the place of the first.
        m_handlers[name] = std::move(handler);
    }
    // A handler that is already running still finishes and answers, because invoke works on a
    // copy.
    void removeHandler(const QString& name) override { m_handlers.erase(name); }

private:
    struct Pending {
        // A copy of the one callAsync waits on: setting it here ends that wait.
        Completion<ScriptResult> completion;
        // The value of m_document when the call was made.
        quint64 document;
    };
    void settle(int id, ScriptResult result);
    void invoke(int id, const QString& name, const QString& argumentsJson);
    void loadingChanged(const QWebEngineLoadingInfo& info);
    void rendererEnded();
    void makePage();

    std::shared_ptr<EngineWebEnvironment> m_environment; // the profile outlives the page
    WebCallbacks m_callbacks;
    Clock& m_clock;
    QWebEngineProfile* m_profile;
    WebSettings m_settings;
    // Stays empty for a headless page, which has no view to tell.
    std::function<void(QWebEnginePage*)> m_pageReplaced;
    std::unique_ptr<QWebEnginePage> m_page;
    QWebChannel* m_channel = nullptr;
    PageBridge* m_bridge = nullptr;
    // Script calls without an answer yet, by id. An entry leaves with its answer, its time limit,
    // the end of its document or renderer, or the end of the controller.
    std::map<int, Pending> m_pending;
    std::map<QString, ScriptHandler> m_handlers;
    // Raised before use, so the first id is 1. It carries on when the page is replaced, so a late
    // answer from the old page does not match a newer call.
    int m_nextCall = 0;
    quint64 m_document = 0;
    // Its tokens tell callbacks that may run late whether this controller still exists.
    AliveGuard m_alive;
};

class EngineWebEnvironment : public WebEnvironment,
                             public std::enable_shared_from_this<EngineWebEnvironment> {
public:
    explicit EngineWebEnvironment(WebEnvironmentOptions options)
        : m_options(std::move(options))
    {
        // The unnamed profile is off the record and keeps nothing on disk. Incognito wins even
        // when a folder is given.
        if (m_options.incognito || m_options.userDataFolder.isEmpty()) {
            m_profile = new QWebEngineProfile();
        } else {
            // The profile's name follows from its folder, so the same folder gives the same name
            // at each start. Twelve of the hash's 40 hex digits are kept, that is 48 bits, enough
            // to tell a handful of folders apart.
            const QByteArray tag
                = QCryptographicHash::hash(m_options.userDataFolder.toUtf8(), QCryptographicHash::Sha1);
            m_profile = new QWebEngineProfile(
                QStringLiteral("orvanta-") + QString::fromLatin1(tag.toHex().left(12)));
            QDir().mkpath(m_options.userDataFolder);
            m_profile->setPersistentStoragePath(m_options.userDataFolder);
            m_profile->setCachePath(QDir(m_options.userDataFolder).filePath(QStringLiteral("cache")));
        }
        // With caching on, the kind follows the profile: an off-the-record one caches in memory, a
        // named one on disk.
        m_profile->setHttpCacheType(m_options.cacheEnabled
                ? (m_profile->isOffTheRecord() ? QWebEngineProfile::MemoryHttpCache
                                               : QWebEngineProfile::DiskHttpCache)
                : QWebEngineProfile::NoCache);
        // Installing a handler does not pass on its ownership; as a child of the profile it lives
        // exactly as long as it is needed.
        m_profile->installUrlSchemeHandler(
            QByteArray(kWebResourceScheme), new ResourceSchemeHandler(m_options.resources, m_profile));
        QWebEngineScript bridge;
        bridge.setName(QStringLiteral("orvanta-bridge"));
        bridge.setSourceCode(bridgeSource());
        bridge.setInjectionPoint(QWebEngineScript::DocumentCreation);
        bridge.setWorldId(QWebEngineScript::MainWorld);
        // Only the page's main frame gets the bridge; frames inside it cannot call handlers
        // through a window.orvantaHost of their own.
        bridge.setRunsOnSubFrames(false);
        // The script belongs to the profile, not to a page, so a page made later, such as a
        // replacement after a crash, has it without further setup.
        m_profile->scripts()->insert(bridge);
    }

    // Deleting the profile in the same turn as its last page upsets the browser engine.
    ~EngineWebEnvironment() override { m_profile->deleteLater(); }

    QString userDataFolder() const override { return m_options.userDataFolder; }

    std::unique_ptr<WebController> createHeadless(
        const WebSettings& settings, const QUrl& url, WebCallbacks callbacks) override
    {
        // The controller holds this environment, and so the profile, for as long as it lives. This
        // needs the environment itself to be owned by a shared_ptr: shared_from_this throws
        // otherwise.
        auto controller = std::make_unique<PageController>(
            shared_from_this(), m_profile, settings, std::move(callbacks), clock());
        // An empty or invalid address leaves the page blank until the caller loads something.
        if (url.isValid())
            controller->load(url);
        return controller;
    }

    WebViewWidget* createView(
        const WebSettings& settings, const QUrl& url, WebCallbacks callbacks, QWidget* parent) override;

    Clock& clock() const { return m_options.clock ? *m_options.clock : Clock::system(); }

private:
    WebEnvironmentOptions m_options;
    QWebEngineProfile* m_profile = nullptr;
};

PageController::PageController(std::shared_ptr<EngineWebEnvironment> environment, QWebEngineProfile* profile,
    const WebSettings& settings, WebCallbacks callbacks, Clock& clock)
    : m_environment(std::move(environment))
    , m_callbacks(std::move(callbacks))
    , m_clock(clock)
    , m_profile(profile)
    , m_settings(settings)
{
    makePage();
}

// Makes the page with its settings, channel and connections. It runs at construction and again
// after a renderer has ended, so whatever a page needs belongs here and not in the constructor.
void PageController::makePage()
{
    // The callback is copied, not moved, because a replacement page needs it again.
    m_page = std::make_unique<DecidingPage>(m_profile, m_callbacks.navigation);
    QWebEngineSettings* pageSettings = m_page->settings();
    pageSettings->setAttribute(QWebEngineSettings::JavascriptEnabled, m_settings.scriptEnabled);
    pageSettings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, m_settings.multipleWindows);
    pageSettings->setAttribute(
        QWebEngineSettings::PlaybackRequiresUserGesture, m_settings.playbackRequiresUserGesture);
    m_page->setBackgroundColor(m_settings.transparentBackground ? Qt::transparent : Qt::white);

    // The page owns the channel and the channel owns the bridge, so all three go together and the
    // two plain pointers are set anew with each page.
    m_channel = new QWebChannel(m_page.get());
    m_bridge = new PageBridge(m_channel);
    m_channel->registerObject(QStringLiteral("orvantaHost"), m_bridge);
    // The transport object the bridge script opens its channel with exists only in the world named
    // here, so this must be the world that script is injected into.
    m_page->setWebChannel(m_channel, QWebEngineScript::MainWorld);

    // Success with an empty payload means the script returned undefined: the result then has
    // neither value nor error. A returned null comes as the text "null" and is parsed like other
    // JSON.
    m_bridge->onSettle = [this](int id, bool ok, const QString& payload) {
        ScriptResult result;
        if (!ok) {
            result.error = payload;
        } else if (!payload.isEmpty()) {
            try {
                // Text that does not parse becomes the call's error; an exception must not leave a
                // slot that the web channel calls.
                result.value = parseJson(payload.toUtf8());
            } catch (const Error& error) {
                result.error = error.message();
            }
        }
        settle(id, std::move(result));
    };
    m_bridge->onInvoke
        = [this](int id, const QString& name, const QString& arguments) { invoke(id, name, arguments); };
    // The page is both sender and context, so these connections end with it and a replacement page
    // gets its own.
    QObject::connect(m_page.get(), &QWebEnginePage::loadingChanged, m_page.get(),
        [this](const QWebEngineLoadingInfo& info) { loadingChanged(info); });
    QObject::connect(m_page.get(), &QWebEnginePage::renderProcessTerminated, m_page.get(),
        [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
            // An orderly end of the process is passed over; an abnormal exit, a crash and a kill
            // are handled.
            if (status != QWebEnginePage::NormalTerminationStatus)
                rendererEnded();
        });
    QObject::connect(m_page.get(), &QWebEnginePage::newWindowRequested, m_page.get(),
        [this](QWebEngineNewWindowRequest& request) {
            // The callback is only told. Qt drops a request that is not handed to another page
            // with openIn, so no window opens by itself.
            if (m_callbacks.newWindow)
                m_callbacks.newWindow({ request.requestedUrl(), request.isUserInitiated() });
        });
}

// The calls are taken out before the page goes and answered after it: whatever the page still
// reports while it is being deleted finds no entry to settle, and a caller resumed here sees its
// call already gone.
PageController::~PageController()
{
    auto pending = std::move(m_pending);
    m_pending.clear();
    m_page.reset();
    for (auto& [id, call] : pending)
        call.completion.setValue(ScriptResult { std::nullopt, QStringLiteral("Page closed") });
}

// A load start only raises the document number; the end of a load settles older calls and then
// reports. A call filed in document 3 is stale once the next load has made the number 4 and ended,
// since 3 < 4. One made after that start carries 4 and keeps waiting.
void PageController::loadingChanged(const QWebEngineLoadingInfo& info)
{
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        ++m_document;
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
    case QWebEngineLoadingInfo::LoadStoppedStatus:
    case QWebEngineLoadingInfo::LoadFailedStatus:
        break;
    }
    // Calls made in a document that has been replaced will never be answered.
    std::vector<int> stale;
    // The ids are gathered first because settle erases from this map, and a caller it resumes may
    // add to it, either of which would disturb the walk.
    for (const auto& [id, call] : m_pending) {
        if (call.document < m_document)
            stale.push_back(id);
    }
    for (int id : stale)
        settle(id, ScriptResult { std::nullopt, QStringLiteral("Page unloaded") });

    // A load stopped halfway is reported like a finished one; only a failed load brings an error
    // text.
    if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
        if (m_callbacks.loadFailed)
            m_callbacks.loadFailed(info.url(), info.errorString());
    } else if (m_callbacks.loadStopped) {
        m_callbacks.loadStopped(info.url());
    }
}

// The document went with its renderer: its calls will never be answered, and the page shows nothing
// until it loads again (which starts a new renderer).
void PageController::rendererEnded()
{
    ++m_document;
    // Emptied before the first completion is set, since a resumed caller may itself change the map
    // while the loop runs.
    auto pending = std::move(m_pending);
    m_pending.clear();
    for (auto& [id, call] : pending)
        call.completion.setValue(ScriptResult { std::nullopt, QStringLiteral("Web engine stopped") });
    // Qt WebEngine 6.4 does not bring the page's web channel to the renderer that a later load
    // starts: the page is made anew (the old one goes once its signal is done), and the view shows
    // the new one.
    const QUrl url = m_page->url();
    // The pointer must be released before makePage assigns to it: the assignment would otherwise
    // delete the old page in the middle of its own signal.
    m_page.release()->deleteLater();
    makePage();
    // The view moves to the new page before the callback hears of the failure, so a load made from
    // that callback goes to the page on show. Nothing is reloaded here; the callback is given the
    // address that was lost.
    if (m_pageReplaced)
        m_pageReplaced(m_page.get());
    if (m_callbacks.loadFailed)
        m_callbacks.loadFailed(url, QStringLiteral("Web engine stopped"));
}

void PageController::settle(int id, ScriptResult result)
{
    // An unknown id is no error: the call may have timed out, been unloaded or been answered
    // already.
    auto it = m_pending.find(id);
    if (it == m_pending.end())
        return;
    // Copied out and erased before it is set, because setting it may resume the caller at once.
    // That caller may start another call or end this controller, so no member is touched
    // afterwards.
    Completion<ScriptResult> completion = it->second.completion;
    m_pending.erase(it);
    completion.setValue(std::move(result));
}

// Runs functionBody as the body of an async function with the argument names as its parameters. A
// script that throws, a page that unloads and a renderer that ends all come back in the result's
// error; bad arguments and a passed time limit are thrown instead.
QCoro::Task<ScriptResult> PageController::callAsync(
    QString functionBody, Json namedArguments, qint64 timeoutMs)
{
    // A null value is refused too: a script without arguments takes an empty object.
    if (!namedArguments.is_object())
        throw ArgumentError(QStringLiteral("Script arguments must be named"));
    int id = 0;
    Completion<ScriptResult> completion;
    AliveToken alive = m_alive.token();
    {
        // The arguments and the script made of them (tens of megabytes for a scene of 100,000
        // places) are the page's once handed over: gone before the wait for its answer, not held
        // by this frame until the page has run them.
        QStringList names;
        QStringList values;
        // Names and values are collected in one walk, so each parameter lines up with its value in
        // the call.
        for (auto it = namedArguments.begin(); it != namedArguments.end(); ++it) {
            if (!isIdentifier(it.key()))
                throw ArgumentError(QStringLiteral("Invalid script argument name"));
            names.append(QString::fromStdString(it.key()));
            values.append(scriptLiteral(it.value()));
        }
        namedArguments = Json();
        id = ++m_nextCall;
        // Filed before the script is handed over, so that the answer has an entry to find.
        m_pending[id] = Pending { completion, m_document };
        // With id 7, body "return a+b" and arguments a=1 and b=2, this runs "(async function(a,b){
        // return a+b })(1,2)" and settles 7 with the payload "3". The line breaks around the body
        // keep a closing "//" comment from swallowing the brace. The last three texts go in with
        // one arg call, so a "%4" inside the body is not taken for a placeholder. The outer
        // function returns at once: true says started, not finished.
        const QString script
            = QStringLiteral("(function(){var b=window.__orvantaBridge;if(!b)return false;var id=%1;"
                             "try{Promise.resolve((async function(%2){\n%3\n})(%4)).then("
                             "function(v){b.settle(id,true,v);},function(e){b.settle(id,false,e);});}"
                             "catch(e){b.settle(id,false,e);}return true;})()")
                  .arg(id)
                  .arg(names.join(u','), functionBody, values.join(u','));
        // This callback hears only whether the script started; the result comes over the bridge.
        // It gets false when the page has no bridge, and an empty value, also false, when the text
        // does not parse, for instance because of a syntax error in the body. Without this the
        // caller would wait for an answer that nobody sends.
        m_page->runJavaScript(
            script, QWebEngineScript::MainWorld, [this, alive, id](const QVariant& started) {
                if (alive && !started.toBool())
                    settle(id, ScriptResult { std::nullopt, QStringLiteral("Script could not run") });
            });
    }

    // Every temporary is named before it is awaited: this compiler mishandles temporaries that live
    // across a suspension inside a co_await expression.
    auto wait = [](Completion<ScriptResult> c) -> QCoro::Task<ScriptResult> { co_return co_await c; };
    QCoro::Task<ScriptResult> waiting = wait(completion);
    // Zero or less means no limit: the wait then lasts until an answer, or until the document, its
    // renderer or the controller ends.
    if (timeoutMs <= 0) {
        ScriptResult result = co_await std::move(waiting);
        co_return result;
    }
    // Only the entry is forgotten. The script runs on in the page, and its late answer finds no
    // call to settle.
    std::function<void()> abort = [this, alive, id] {
        if (alive)
            m_pending.erase(id);
    };
    const QString message = QStringLiteral("Script call timed out");
    QCoro::Task<ScriptResult> limited
        = withTimeout<ScriptResult>(std::move(waiting), timeoutMs, std::move(abort), m_clock, message);
    ScriptResult result = co_await std::move(limited);
    co_return result;
}

// Serves one callHandler promise of the page: finds the handler, runs it detached and replies
// under the page's id. These ids are counted by the page's script and have nothing to do with
// those of callAsync.
void PageController::invoke(int id, const QString& name, const QString& argumentsJson)
{
    // The handler may outlast the page. The reply is tied to the bridge that asked: if that is
    // gone it is dropped, and it does not go to a replacement page, whose script counts its ids
    // from 1 again.
    QPointer<PageBridge> bridge = m_bridge;
    auto reply = [bridge](int id, bool ok, const QString& payload) {
        if (bridge)
            emit bridge->handlerReply(id, ok, payload);
    };
    auto found = m_handlers.find(name);
    if (found == m_handlers.end()) {
        reply(id, false, QStringLiteral("No handler %1").arg(name));
        return;
    }
    Json arguments;
    try {
        arguments = parseJson(argumentsJson.toUtf8());
    } catch (const Error&) {
        // Arguments that do not parse, or are not a list, reach the handler as an empty list; the
        // call itself goes on.
        arguments = Json::array();
    }
    if (!arguments.is_array())
        arguments = Json::array();
    // A copy, since the handler may be removed or replaced while it runs.
    ScriptHandler handler = found->second;
    // The lambda captures nothing and takes all it needs as parameters, which the coroutine's
    // frame keeps. Captures would live in the lambda object, which is gone at the end of this
    // statement while the handler may still be suspended.
    runDetached([](ScriptHandler handler, Json arguments, int id,
                    std::function<void(int, bool, const QString&)> reply) -> QCoro::Task<void> {
        try {
            QCoro::Task<std::optional<Json>> answering = handler(std::move(arguments));
            const std::optional<Json> answer = co_await std::move(answering);
            // No answer travels as an empty payload, which the page's promise turns into
            // undefined.
            reply(id, true, answer ? QString::fromStdString(answer->dump()) : QString());
        } catch (...) {
            reply(id, false, errorMessage(std::current_exception()));
        }
    }(std::move(handler), std::move(arguments), id, reply));
}

// Keeps Ctrl+wheel, Ctrl+plus/minus and pinch gestures from zooming the page.
class ZoomBlocker : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ChildAdded:
            // Input goes to widgets inside the view, which may be made late, so each new child
            // gets the filter, and through it that child's own children. The child may still be
            // under construction here: nothing beyond isWidgetType can be asked of it.
            if (auto child = static_cast<QChildEvent*>(event)->child(); child && child->isWidgetType())
                child->installEventFilter(this);
            break;
        case QEvent::Wheel:
            if (static_cast<QWheelEvent*>(event)->modifiers() & Qt::ControlModifier)
                return true;
            break;
        // Stops all native gestures, not pinching alone.
        case QEvent::NativeGesture:
            return true;
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride: {
            auto key = static_cast<QKeyEvent*>(event);
            // Ctrl with the equals key counts because plus shares that key on many keyboards, and
            // Ctrl+0 because it resets the zoom.
            if ((key->modifiers() & Qt::ControlModifier)
                && (key->key() == Qt::Key_Plus || key->key() == Qt::Key_Minus || key->key() == Qt::Key_Equal
                    || key->key() == Qt::Key_0))
                return true;
            break;
        }
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Shows a controller's page in a widget and owns that controller, so page and widget end together.
// The page it shows can change during its life, when the controller replaces one whose renderer
// ended.
class EngineWebView : public WebViewWidget {
public:
    EngineWebView(std::unique_ptr<PageController> controller, const WebSettings& settings, QWidget* parent)
        : WebViewWidget(parent)
        , m_controller(std::move(controller))
    {
        auto layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_view = new QWebEngineView(this);
        m_view->setPage(m_controller->page());
        m_controller->onPageReplaced([this](QWebEnginePage* page) { m_view->setPage(page); });
        m_view->setContextMenuPolicy(settings.contextMenu ? Qt::DefaultContextMenu : Qt::NoContextMenu);
        if (!settings.zoom) {
            auto blocker = new ZoomBlocker(m_view);
            m_view->installEventFilter(blocker);
            // The filter is set on the children that exist already; those added later are caught
            // by the filter itself.
            for (QObject* child : m_view->children()) {
                if (child->isWidgetType())
                    child->installEventFilter(blocker);
            }
        }
        layout->addWidget(m_view);
        // Focus given to this widget passes to the view, so that keys reach the page.
        setFocusProxy(m_view);
    }

    // Without this body the controller, a member, would go before QWidget deletes its children,
    // and the view would be left with a page already deleted.
    ~EngineWebView() override
    {
        // The view lets go of the page before the page goes.
        delete m_view;
        m_controller.reset();
    }

    WebController& controller() override { return *m_controller; }

private:
    QWebEngineView* m_view = nullptr;
    std::unique_ptr<PageController> m_controller;
};

WebViewWidget* EngineWebEnvironment::createView(
    const WebSettings& settings, const QUrl& url, WebCallbacks callbacks, QWidget* parent)
{
    auto controller = std::make_unique<PageController>(
        shared_from_this(), m_profile, settings, std::move(callbacks), clock());
    // The widget belongs to its parent in Qt's way; without one, whoever called has to delete it.
    auto view = new EngineWebView(std::move(controller), settings, parent);
    if (url.isValid())
        view->controller().load(url);
    return view;
}

// Pages are composed and shown in software. The map draws in two dimensions, which needs no graphics
// processor, and OpenGL without one (software OpenGL, as in a virtual machine) brought more than
// 100 MiB into the process (the driver and its shader compiler) with the first page. Set before the
// engine starts, which happens with the first profile.
QLoggingCategory::CategoryFilter otherLogFilter = nullptr;

// As it starts, the engine describes the shared OpenGL context on its "qt.webenginecontext" log at
// info level, whether or not there is one, and without one it reads a null context (Qt 6.4). That
// level stays off whatever the logging rules say.
void keepEngineContextLogQuiet(QLoggingCategory* category)
{
    // The earlier filter applies the logging rules, so it runs first and the levels set below have
    // the last word. It is still null while installFilter runs, which passes the existing
    // categories through the new filter before it returns the old one.
    if (otherLogFilter)
        otherLogFilter(category);
    if (qstrcmp(category->categoryName(), "qt.webenginecontext") == 0) {
        category->setEnabled(QtDebugMsg, false);
        category->setEnabled(QtInfoMsg, false);
    }
}

void drawInSoftware()
{
    // Has to come before the first Qt Quick window is made; the web view draws through Qt Quick.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // Flags set from outside are kept and the new one is added behind them. Whole words are
    // compared, so a longer flag such as "--disable-gpu-compositing" is not mistaken for it.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.split(' ').contains("--disable-gpu"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.isEmpty() ? "--disable-gpu" : flags + " --disable-gpu");
    otherLogFilter = QLoggingCategory::installFilter(&keepEngineContextLogQuiet);
}

// The program's pages are served under their own scheme. Registered when this library loads, which
// is before the first profile exists: the engine reads the registrations once, at its own start.
void registerResourceScheme()
{
    QWebEngineUrlScheme scheme { QByteArray(kWebResourceScheme) };
    // Host syntax gives the addresses a host but no port or user name, so pages under different
    // hosts have different origins. As a secure scheme it is treated like https, and CORS requests
    // to it are permitted.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

class LoadedWebViewService : public WebViewService {
public:
    std::optional<QString> availableVersion() const override
    {
        // The engine runs its pages in a helper program, so the version is given only when that
        // program can be executed. A path in the environment comes before Qt's own folder, as it
        // does for the engine.
        QString process = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
        if (process.isEmpty())
            process = QDir(QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath))
                          .filePath(QStringLiteral("QtWebEngineProcess"));
        if (!QFileInfo(process).isExecutable())
            return std::nullopt;
        return QString::fromLatin1(qWebEngineChromiumVersion());
    }

    std::shared_ptr<WebEnvironment> createEnvironment(WebEnvironmentOptions options) override
    {
        return std::make_shared<EngineWebEnvironment>(std::move(options));
    }
};

} // namespace

} // namespace orvanta

// The entry the program looks up, with C linkage so that its name stays unmangled. The
// process-wide setup runs once, at the first call and before a service is handed out, because it
// must precede the first profile. Each call makes a new service and keeps no hold on it.
extern "C" Q_DECL_EXPORT orvanta::WebViewService* ORVANTA_WEB_ENGINE_ENTRY()
{
    static const bool registered = [] {
        orvanta::drawInSoftware();
        orvanta::registerResourceScheme();
        return true;
    }();
    Q_UNUSED(registered);
    return new orvanta::LoadedWebViewService;
}

#include "web_engine_plugin.moc"
