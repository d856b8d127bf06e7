#include "platform/web_view.h"

#include "core/errors.h"
#include "core/async.h"
#include "platform/plugin_library.h"
#include "platform/web_host_channel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QMimeDatabase>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QWheelEvent>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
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

// The web host: a process of the program's own that runs the browser engine and its pages (see
// web_host/host_main.cpp). One runs while any environment uses it; one that stopped is replaced by
// the next environment asked for.

const QString kHostStopped = QStringLiteral("Web engine stopped");

QString hostProgram()
{
    return QDir(platformLibraryFolder()).filePath(QStringLiteral(ORVANTA_WEB_HOST_PROGRAM));
}

class RemotePage;
class RemoteEnvironment;

class WebHost : public std::enable_shared_from_this<WebHost> {
public:
    static std::shared_ptr<WebHost> shared()
    {
        static std::weak_ptr<WebHost> current;
        std::shared_ptr<WebHost> host = current.lock();
        if (!host || host->m_lost) {
            host = std::shared_ptr<WebHost>(new WebHost);
            host->start();
            current = host;
        }
        return host;
    }

    ~WebHost()
    {
        // The host ends by itself once its end of the socket closes.
        delete m_channel;
        if (!m_process)
            return;
        if (m_process->state() == QProcess::NotRunning || !QCoreApplication::instance()) {
            delete m_process;
            return;
        }
        QProcess* process = m_process;
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        QTimer::singleShot(10000, process, [process] { process->kill(); });
    }

    bool lost() const { return m_lost; }
    qint64 nextId() { return ++m_nextId; }

    void send(const Json& header, const QByteArray& data = {})
    {
        if (!m_lost)
            m_channel->send(header, data);
    }

    void attachEnvironment(qint64 id, RemoteEnvironment* environment) { m_environments[id] = environment; }
    void detachEnvironment(qint64 id) { m_environments.erase(id); }
    void attachPage(qint64 id, RemotePage* page) { m_pages[id] = page; }
    void detachPage(qint64 id) { m_pages.erase(id); }

private:
    WebHost() = default;

    void start();
    void handle(const WebHostMessage& message);
    void stopped();

    QProcess* m_process = nullptr;
    WebHostChannel* m_channel = nullptr;
    std::map<qint64, RemoteEnvironment*> m_environments;
    std::map<qint64, RemotePage*> m_pages;
    qint64 m_nextId = 0;
    bool m_lost = false;
};

class RemoteEnvironment : public WebEnvironment, public std::enable_shared_from_this<RemoteEnvironment> {
public:
    explicit RemoteEnvironment(WebEnvironmentOptions options)
        : m_host(WebHost::shared())
        , m_options(std::move(options))
        , m_id(m_host->nextId())
    {
        m_host->attachEnvironment(m_id, this);
        m_host->send(Json { { "op", "environment" }, { "id", m_id },
            { "userDataFolder", m_options.userDataFolder.toStdString() }, { "incognito", m_options.incognito },
            { "cacheEnabled", m_options.cacheEnabled } });
    }

    ~RemoteEnvironment() override
    {
        m_host->send(Json { { "op", "drop-environment" }, { "id", m_id } });
        m_host->detachEnvironment(m_id);
    }

    QString userDataFolder() const override { return m_options.userDataFolder; }
    std::unique_ptr<WebController> createHeadless(const WebSettings& settings, const QUrl& url,
                                                  WebCallbacks callbacks) override;
    WebViewWidget* createView(const WebSettings& settings, const QUrl& url, WebCallbacks callbacks,
                              QWidget* parent) override;

    const std::shared_ptr<WebHost>& host() const { return m_host; }
    qint64 id() const { return m_id; }
    Clock& clock() const { return m_options.clock ? *m_options.clock : Clock::system(); }

    void serve(const Json& header)
    {
        const QUrl url(headerText(header, "url"));
        std::optional<WebResponse> response;
        if (m_options.resources)
            response = m_options.resources(url);
        Json reply { { "op", "resource-reply" }, { "id", headerNumber(header, "id") }, { "found", response.has_value() } };
        if (!response) {
            m_host->send(reply);
            return;
        }
        reply["status"] = response->status;
        reply["reason"] = response->reason.toStdString();
        reply["contentType"] = response->contentType.toStdString();
        reply["encoding"] = response->encoding.toStdString();
        m_host->send(reply, response->body);
    }

private:
    std::shared_ptr<WebHost> m_host;
    WebEnvironmentOptions m_options;
    qint64 m_id;
};

class RemotePage : public WebController {
public:
    RemotePage(std::shared_ptr<RemoteEnvironment> environment, const WebSettings& settings, WebCallbacks callbacks,
               Json view = Json())
        : m_environment(std::move(environment))
        , m_host(m_environment->host())
        , m_callbacks(std::move(callbacks))
        , m_id(m_host->nextId())
    {
        m_host->attachPage(m_id, this);
        Json header { { "op", "page" }, { "id", m_id }, { "environment", m_environment->id() },
            { "settings", webSettingsToJson(settings) }, { "decides", bool(m_callbacks.navigation) },
            { "newWindows", bool(m_callbacks.newWindow) }, { "view", view.is_object() } };
        if (view.is_object())
            header.update(view);
        m_host->send(header);
    }

    ~RemotePage() override
    {
        m_host->send(Json { { "op", "close" }, { "page", m_id } });
        m_host->detachPage(m_id);
        failPending(QStringLiteral("Page closed"));
    }

    qint64 id() const { return m_id; }
    const std::shared_ptr<WebHost>& host() const { return m_host; }

    QUrl url() const override { return m_url; }

    void load(const QUrl& url) override
    {
        m_url = url;
        if (m_host->lost()) {
            reportStopped();
            return;
        }
        m_host->send(Json { { "op", "load" }, { "page", m_id }, { "url", url.toString(QUrl::FullyEncoded).toStdString() } });
    }

    QCoro::Task<ScriptResult> callAsync(QString functionBody, Json namedArguments, qint64 timeoutMs) override
    {
        if (!namedArguments.is_object())
            throw ArgumentError(QStringLiteral("Script arguments must be named"));
        for (auto it = namedArguments.begin(); it != namedArguments.end(); ++it) {
            if (!isScriptArgumentName(it.key()))
                throw ArgumentError(QStringLiteral("Invalid script argument name"));
        }
        if (m_host->lost())
            co_return ScriptResult { std::nullopt, kHostStopped };
        const qint64 id = m_host->nextId();
        Completion<ScriptResult> completion;
        m_pending[id] = completion;
        m_host->send(Json { { "op", "call" }, { "page", m_id }, { "id", id }, { "body", functionBody.toStdString() },
            { "arguments", std::move(namedArguments) } });

        // Every temporary is named before it is awaited: this compiler mishandles temporaries that
        // live across a suspension inside a co_await expression.
        auto wait = [](Completion<ScriptResult> c) -> QCoro::Task<ScriptResult> { co_return co_await c; };
        QCoro::Task<ScriptResult> waiting = wait(completion);
        if (timeoutMs <= 0) {
            ScriptResult result = co_await std::move(waiting);
            co_return result;
        }
        AliveToken alive = m_alive.token();
        std::function<void()> abort = [this, alive, id] {
            if (alive)
                m_pending.erase(id);
        };
        const QString message = QStringLiteral("Script call timed out");
        QCoro::Task<ScriptResult> limited = withTimeout<ScriptResult>(std::move(waiting), timeoutMs, std::move(abort),
                                                                      m_environment->clock(), message);
        ScriptResult result = co_await std::move(limited);
        co_return result;
    }

    void addHandler(const QString& name, ScriptHandler handler) override
    {
        m_handlers[name] = std::move(handler);
        m_host->send(Json { { "op", "handler" }, { "page", m_id }, { "name", name.toStdString() }, { "present", true } });
    }

    void removeHandler(const QString& name) override
    {
        m_handlers.erase(name);
        m_host->send(Json { { "op", "handler" }, { "page", m_id }, { "name", name.toStdString() }, { "present", false } });
    }

    // What the host reports about this page.
    void handle(const WebHostMessage& message)
    {
        const Json& header = message.header;
        const QString op = message.op();
        if (op == u"loadStopped" || op == u"loadFailed") {
            const QUrl url(headerText(header, "url"));
            if (const QUrl current(headerText(header, "current")); current.isValid())
                m_url = current;
            if (op == u"loadFailed") {
                if (m_callbacks.loadFailed)
                    m_callbacks.loadFailed(url, headerText(header, "error"));
            } else if (m_callbacks.loadStopped) {
                m_callbacks.loadStopped(url);
            }
        } else if (op == u"called") {
            ScriptResult result;
            if (header.contains("error"))
                result.error = headerText(header, "error");
            else if (auto value = header.find("value"); value != header.end())
                result.value = *value;
            settle(headerNumber(header, "id"), std::move(result));
        } else if (op == u"invoke") {
            invoke(header);
        } else if (op == u"newWindow") {
            if (m_callbacks.newWindow)
                m_callbacks.newWindow({ QUrl(headerText(header, "url")), headerFlag(header, "user") });
        } else if (onViewMessage) {
            onViewMessage(message);
        }
    }

    bool allows(const Json& header) const
    {
        if (!m_callbacks.navigation)
            return true;
        const NavigationAction action { QUrl(headerText(header, "url")), headerFlag(header, "mainFrame", true),
            headerFlag(header, "link") };
        return m_callbacks.navigation(action) == NavigationDecision::allow;
    }

    void hostStopped()
    {
        // The report is queued first: a call that ends may end this page too.
        reportStopped();
        failPending(kHostStopped);
    }

    std::function<void(const WebHostMessage&)> onViewMessage;

private:
    void reportStopped()
    {
        AliveToken alive = m_alive.token();
        QTimer::singleShot(0, [this, alive] {
            if (alive && m_callbacks.loadFailed)
                m_callbacks.loadFailed(m_url, kHostStopped);
        });
    }

    void settle(qint64 id, ScriptResult result)
    {
        auto it = m_pending.find(id);
        if (it == m_pending.end())
            return;
        Completion<ScriptResult> completion = it->second;
        m_pending.erase(it);
        completion.setValue(std::move(result));
    }

    void failPending(const QString& error)
    {
        auto pending = std::move(m_pending);
        m_pending.clear();
        for (auto& [id, completion] : pending)
            completion.setValue(ScriptResult { std::nullopt, error });
    }

    void invoke(const Json& header)
    {
        const qint64 request = headerNumber(header, "id");
        const QString name = headerText(header, "name");
        std::shared_ptr<WebHost> host = m_host;
        auto found = m_handlers.find(name);
        if (found == m_handlers.end()) {
            host->send(Json { { "op", "answer" }, { "id", request },
                { "error", QStringLiteral("No handler %1").arg(name).toStdString() } });
            return;
        }
        auto arguments = header.find("arguments");
        Json list = arguments != header.end() && arguments->is_array() ? *arguments : Json::array();
        runDetached([](ScriptHandler handler, Json arguments, qint64 request,
                       std::shared_ptr<WebHost> host) -> QCoro::Task<void> {
            Json reply { { "op", "answer" }, { "id", request } };
            try {
                QCoro::Task<std::optional<Json>> answering = handler(std::move(arguments));
                const std::optional<Json> answer = co_await std::move(answering);
                if (answer)
                    reply["value"] = *answer;
            } catch (...) {
                reply["error"] = errorMessage(std::current_exception()).toStdString();
            }
            host->send(reply);
        }(found->second, std::move(list), request, host));
    }

    std::shared_ptr<RemoteEnvironment> m_environment; // the profile outlives the page
    std::shared_ptr<WebHost> m_host;
    WebCallbacks m_callbacks;
    qint64 m_id;
    QUrl m_url;
    std::map<qint64, Completion<ScriptResult>> m_pending;
    std::map<QString, ScriptHandler> m_handlers;
    AliveGuard m_alive;
};

// A page shown inside the program: the host's pictures of it, and the user's input sent back.
class RemoteView : public WebViewWidget {
public:
    RemoteView(std::shared_ptr<RemoteEnvironment> environment, const WebSettings& settings, WebCallbacks callbacks,
               QWidget* parent)
        : WebViewWidget(parent)
        , m_transparent(settings.transparentBackground)
    {
        setFocusPolicy(Qt::StrongFocus);
        setMouseTracking(true);
        setAttribute(Qt::WA_InputMethodEnabled, false);
        if (!m_transparent)
            setAttribute(Qt::WA_OpaquePaintEvent);
        m_page = std::make_unique<RemotePage>(std::move(environment), settings, std::move(callbacks),
                                              Json { { "width", width() }, { "height", height() }, { "shown", false } });
        m_page->onViewMessage = [this](const WebHostMessage& message) { viewMessage(message); };
        m_rest.setSingleShot(true);
        m_rest.setInterval(1000);
        connect(&m_rest, &QTimer::timeout, this, [this] { unmap(); });
    }

    ~RemoteView() override
    {
        m_page.reset();
        forgetMemory();
    }

    WebController& controller() override { return *m_page; }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        if (!m_transparent)
            painter.fillRect(event->rect(), Qt::white);
        if (!m_frame.isNull())
            painter.drawImage(QPointF(0, 0), m_frame);
    }

    void resizeEvent(QResizeEvent* event) override
    {
        WebViewWidget::resizeEvent(event);
        send(Json { { "op", "resize" }, { "width", width() }, { "height", height() } });
    }

    void showEvent(QShowEvent* event) override
    {
        WebViewWidget::showEvent(event);
        send(Json { { "op", "visible" }, { "shown", true } });
    }

    void hideEvent(QHideEvent* event) override
    {
        WebViewWidget::hideEvent(event);
        send(Json { { "op", "visible" }, { "shown", false } });
    }

    void focusInEvent(QFocusEvent* event) override
    {
        WebViewWidget::focusInEvent(event);
        send(Json { { "op", "focus" }, { "in", true } });
    }

    void focusOutEvent(QFocusEvent* event) override
    {
        WebViewWidget::focusOutEvent(event);
        send(Json { { "op", "focus" }, { "in", false } });
    }

    void mousePressEvent(QMouseEvent* event) override { mouse("press", event); }
    void mouseReleaseEvent(QMouseEvent* event) override { mouse("release", event); }
    void mouseMoveEvent(QMouseEvent* event) override { mouse("move", event); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { mouse("double", event); }

    void wheelEvent(QWheelEvent* event) override
    {
        send(Json { { "op", "input" }, { "kind", "wheel" }, { "x", event->position().x() }, { "y", event->position().y() },
            { "pixelX", event->pixelDelta().x() }, { "pixelY", event->pixelDelta().y() },
            { "angleX", event->angleDelta().x() }, { "angleY", event->angleDelta().y() },
            { "buttons", int(event->buttons()) }, { "modifiers", int(event->modifiers()) },
            { "phase", int(event->phase()) }, { "inverted", event->inverted() } });
        event->accept();
    }

    void keyPressEvent(QKeyEvent* event) override { key("key-press", event); }
    void keyReleaseEvent(QKeyEvent* event) override { key("key-release", event); }

    void enterEvent(QEnterEvent* event) override
    {
        send(Json { { "op", "input" }, { "kind", "enter" }, { "x", event->position().x() }, { "y", event->position().y() } });
    }

    void leaveEvent(QEvent*) override { send(Json { { "op", "input" }, { "kind", "leave" } }); }

private:
    void send(Json header)
    {
        if (!m_page)
            return;
        header["page"] = m_page->id();
        m_page->host()->send(header);
    }

    void mouse(const char* kind, QMouseEvent* event)
    {
        send(Json { { "op", "input" }, { "kind", kind }, { "x", event->position().x() }, { "y", event->position().y() },
            { "button", int(event->button()) }, { "buttons", int(event->buttons()) },
            { "modifiers", int(event->modifiers()) } });
        event->accept();
    }

    void key(const char* kind, QKeyEvent* event)
    {
        send(Json { { "op", "input" }, { "kind", kind }, { "key", event->key() },
            { "modifiers", int(event->modifiers()) }, { "scanCode", event->nativeScanCode() },
            { "virtualKey", event->nativeVirtualKey() }, { "nativeModifiers", event->nativeModifiers() },
            { "text", event->text().toStdString() }, { "repeat", event->isAutoRepeat() }, { "count", event->count() } });
        event->accept();
    }

    void viewMessage(const WebHostMessage& message)
    {
        if (message.op() == u"frame") {
            takeFrame(message);
            // Taken or not, the host may draw the next one.
            send(Json { { "op", "frame-ack" } });
        } else if (message.op() == u"cursor") {
            const qint64 shape = headerNumber(message.header, "shape", Qt::ArrowCursor);
            setCursor(shape >= 0 && shape <= Qt::LastCursor ? Qt::CursorShape(shape) : Qt::ArrowCursor);
        }
    }

    // The host's picture is copied at once: the host draws the next one into the same memory.
    void takeFrame(const WebHostMessage& message)
    {
        const Json& header = message.header;
        const qint64 width = headerNumber(header, "width");
        const qint64 height = headerNumber(header, "height");
        const qint64 stride = headerNumber(header, "stride");
        const double ratio = headerReal(header, "ratio", 1);
        if (width <= 0 || height <= 0 || width > 16384 * 4 || height > 16384 * 4 || stride < width * 4 || ratio <= 0)
            return;
        const qint64 bytes = stride * height;
        const uchar* pixels = nullptr;
        const QString memory = headerText(header, "memory");
        if (memory.isEmpty()) {
            if (message.data.size() < bytes)
                return;
            pixels = reinterpret_cast<const uchar*>(message.data.constData());
        } else {
            if (!mapMemory(memory, headerNumber(header, "memorySize")) || m_mappedSize < bytes)
                return;
            pixels = m_mapped;
        }
        // Into the last picture's memory when the size holds: fresh memory for every picture would
        // be faulted in page by page each time.
        if (m_frame.width() != width || m_frame.height() != height || !m_frame.isDetached())
            m_frame = QImage(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
        const qsizetype line = qsizetype(width) * 4;
        for (qint64 y = 0; y < height; ++y)
            std::memcpy(m_frame.scanLine(int(y)), pixels + y * stride, size_t(line));
        m_frame.setDevicePixelRatio(ratio);
        update();
    }

    // The host's memory stays mapped while pictures come (mapping it again would fault it in page
    // by page each time); at rest it is let go, and the view keeps only its own copy.
    bool mapMemory(const QString& name, qint64 size)
    {
        m_rest.start();
        if (name != m_memoryName || size != m_mappedSize) {
            // Only the host's own objects, by their plain name.
            const QString prefix = QString::fromLatin1(kWebHostFramePrefix);
            if (!name.startsWith(prefix) || name.indexOf(u'/', 1) >= 0 || size <= 0)
                return false;
            forgetMemory();
            const int fd = shm_open(name.toLatin1().constData(), O_RDONLY | O_CLOEXEC, 0);
            struct stat info {};
            if (fd < 0 || fstat(fd, &info) != 0 || info.st_size < size) {
                if (fd >= 0)
                    ::close(fd);
                return false;
            }
            m_memoryFd = fd;
            m_memoryName = name;
            m_mappedSize = size;
        }
        if (!m_mapped) {
            void* data = mmap(nullptr, size_t(m_mappedSize), PROT_READ, MAP_SHARED, m_memoryFd, 0);
            if (data == MAP_FAILED)
                return false;
            m_mapped = static_cast<const uchar*>(data);
        }
        return true;
    }

    void unmap()
    {
        if (m_mapped)
            munmap(const_cast<uchar*>(m_mapped), size_t(m_mappedSize));
        m_mapped = nullptr;
    }

    void forgetMemory()
    {
        unmap();
        if (m_memoryFd >= 0)
            ::close(m_memoryFd);
        m_memoryFd = -1;
        m_memoryName.clear();
        m_mappedSize = 0;
    }

    std::unique_ptr<RemotePage> m_page;
    bool m_transparent = false;
    QImage m_frame;
    QTimer m_rest;
    const uchar* m_mapped = nullptr;
    qint64 m_mappedSize = 0;
    int m_memoryFd = -1;
    QString m_memoryName;
};

std::unique_ptr<WebController> RemoteEnvironment::createHeadless(const WebSettings& settings, const QUrl& url,
                                                                 WebCallbacks callbacks)
{
    auto page = std::make_unique<RemotePage>(shared_from_this(), settings, std::move(callbacks));
    if (url.isValid())
        page->load(url);
    return page;
}

WebViewWidget* RemoteEnvironment::createView(const WebSettings& settings, const QUrl& url, WebCallbacks callbacks,
                                             QWidget* parent)
{
    auto view = new RemoteView(shared_from_this(), settings, std::move(callbacks), parent);
    if (url.isValid())
        view->controller().load(url);
    return view;
}

void WebHost::start()
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        m_lost = true;
        return;
    }
    m_channel = new WebHostChannel;
    m_channel->open(ends[0]);
    m_channel->onMessage = [this](WebHostMessage message) { handle(message); };
    m_channel->onClosed = [this] { stopped(); };

    m_process = new QProcess;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The host draws off screen at the program's scale; it needs no OpenGL.
    const qreal ratio = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
        ? qGuiApp->devicePixelRatio()
        : 1.0;
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(ratio));
    environment.remove(QStringLiteral("QT_SCREEN_SCALE_FACTORS"));
    environment.insert(QStringLiteral("QT_QPA_OFFSCREEN_NO_GLX"), QStringLiteral("1"));
    m_process->setProcessEnvironment(environment);
    m_process->setProcessChannelMode(QProcess::ForwardedChannels);
    const int child = ends[1];
    m_process->setChildProcessModifier([child] {
        // The socket keeps one known number in the host, and survives the exec there.
        if (child == kWebHostDescriptor)
            fcntl(child, F_SETFD, 0);
        else
            dup2(child, kWebHostDescriptor);
    });
    std::weak_ptr<WebHost> self = weak_from_this();
    QObject::connect(m_process, &QProcess::errorOccurred, m_process, [this, self](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart && !self.expired())
            stopped();
    });
    m_process->start(hostProgram(), {});
    ::close(child);
}

void WebHost::handle(const WebHostMessage& message)
{
    // What a page reports may end its environment, and the last one this host.
    const std::shared_ptr<WebHost> keep = shared_from_this();
    const QString op = message.op();
    const Json& header = message.header;
    if (op == u"resource") {
        auto environment = m_environments.find(headerNumber(header, "environment", -1));
        if (environment != m_environments.end())
            environment->second->serve(header);
        else
            send(Json { { "op", "resource-reply" }, { "id", headerNumber(header, "id") }, { "found", false } });
        return;
    }
    auto page = m_pages.find(headerNumber(header, "page", -1));
    if (op == u"navigation") {
        // Always answered: the engine waits for it.
        const bool allow = page != m_pages.end() && page->second->allows(header);
        send(Json { { "op", "navigation-reply" }, { "id", headerNumber(header, "id") }, { "allow", allow } });
        return;
    }
    if (op == u"invoke" && page == m_pages.end()) {
        send(Json { { "op", "answer" }, { "id", headerNumber(header, "id") }, { "error", "Page closed" } });
        return;
    }
    if (page != m_pages.end())
        page->second->handle(message);
}

void WebHost::stopped()
{
    if (m_lost)
        return;
    m_lost = true;
    const std::shared_ptr<WebHost> keep = shared_from_this();
    qWarning("The web host stopped; its pages are gone.");
    const auto pages = m_pages;
    for (auto& [id, page] : pages) {
        if (m_pages.count(id))
            page->hostStopped();
    }
}

} // namespace

void prepareWebEngine()
{
    // Nothing in the program draws with OpenGL (the web host draws its pages in software, in its own
    // process): the windows go without it, and no OpenGL driver comes through the display
    // connection. A choice made in the environment is kept. The web host inherits the sandbox flag.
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
    QString process = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    if (process.isEmpty())
        process = QDir(QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath))
                      .filePath(QStringLiteral("QtWebEngineProcess"));
    if (!QFileInfo(process).isExecutable() || !QFileInfo(hostProgram()).isExecutable())
        return std::nullopt;
    return QStringLiteral(ORVANTA_WEB_ENGINE_VERSION);
}

std::shared_ptr<WebEnvironment> EngineWebViewService::createEnvironment(WebEnvironmentOptions options)
{
    if (!QFileInfo(hostProgram()).isExecutable())
        throw StateError(QStringLiteral("Web engine unavailable"));
    return std::make_shared<RemoteEnvironment>(std::move(options));
}

void registerWebViewPlugin(PluginRegistrar& registrar)
{
    registrar.publish(std::make_shared<EngineWebViewService>());
}

} // namespace orvanta

