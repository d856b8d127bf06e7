// The process that hosts the program's web pages. The program starts it with its end of a socket pair
// as a known descriptor and speaks in channel messages: it creates environments and pages, loads
// them, runs scripts and answers the pages' handlers, resources and navigation questions. Visible
// pages are drawn off screen here; their pictures go to the program through shared memory, and what
// the user does there comes back as input events. The browser engine, its libraries and its heap so
// stay out of the program's own process.
#include "core/async.h"
#include "core/errors.h"
#include "platform/web_host/engine_pages.h"
#include "platform/web_host_channel.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWidget>
#include <QRandomGenerator>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>
#include <fcntl.h>
#include <map>
#include <sys/mman.h>
#include <unistd.h>

namespace orvanta {

namespace {

// A shared memory object the program maps to read one page's pictures. Its name is removed once the
// program has opened it; a new one comes when a picture no longer fits.
class FrameMemory {
public:
    // The destructor removes the name and the mapping, so a copy would release the same object
    // twice; hence copying is off.
    FrameMemory() = default;
    FrameMemory(const FrameMemory&) = delete;
    FrameMemory& operator=(const FrameMemory&) = delete;
    ~FrameMemory() { release(); }

    // Returns true when `data()` points to at least `bytes` writable bytes. The memory grows but
    // doesn't shrink: a 640x480 picture at 4 bytes a pixel needs 1,228,800 bytes, a later 800x600
    // one needs 1,920,000 and gets a new object with a new name, and going back to 640x480 keeps
    // the larger one. A pointer from `data()` must not be kept across a call.
    bool ensure(qsizetype bytes)
    {
        if (m_data && bytes <= m_size)
            return true;
        release();
        if (m_failed)
            return false;
        const QByteArray name = QByteArray(kWebHostFramePrefix) + QByteArray::number(getpid()) + '-'
            + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
        // O_EXCL makes a clash of names fail instead of sharing somebody else's object, and mode
        // 0600 limits it to the same user.
        const int fd = shm_open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            m_failed = true; // pictures travel inside the messages instead
            return false;
        }
        void* data = MAP_FAILED;
        // A new shared memory object has length zero, so it must get its size before it is mapped
        // and written to.
        if (ftruncate(fd, off_t(bytes)) == 0)
            data = mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        // The mapping stays valid without the descriptor, so it can be closed whether or not mmap
        // worked.
        close(fd);
        if (data == MAP_FAILED) {
            // `m_name` is not set yet, so `release()` could not remove this name later; it has to
            // go here.
            shm_unlink(name.constData());
            m_failed = true;
            return false;
        }
        m_data = static_cast<uchar*>(data);
        m_size = bytes;
        m_name = name;
        m_linked = true;
        return true;
    }

    uchar* data() const { return m_data; }
    qsizetype size() const { return m_size; }
    QString name() const { return QString::fromLatin1(m_name); }

    // The program keeps its mapping; the name, which still tells this object from the next, goes.
    void unlink()
    {
        // Called after each acknowledged picture, while the object may serve many; the flag turns
        // the repeats into no-ops. `m_name` stays set, so later frame headers still carry the same
        // name.
        if (m_linked)
            shm_unlink(m_name.constData());
        m_linked = false;
    }

private:
    // Order matters: the name must be unlinked before it is cleared, and munmap needs the old size
    // before that is set to zero. Calling it with nothing mapped does no harm, which the first
    // `ensure()` relies on.
    void release()
    {
        unlink();
        m_name.clear();
        if (m_data)
            munmap(m_data, size_t(m_size));
        m_data = nullptr;
        m_size = 0;
    }

    uchar* m_data = nullptr;
    qsizetype m_size = 0;
    QByteArray m_name;
    bool m_linked = false;
    // Stays set for the life of this object: after one failure `ensure()` doesn't try again, and
    // the page's pictures go inside the messages from then on.
    bool m_failed = false;
};

// One visible page: its pictures out, the user's input in. A new picture goes once the program took
// the last one; changes in between make one picture.
class ViewFeed : public QObject {
public:
    ViewFeed(qint64 page, WebViewWidget* view, bool transparent, WebHostChannel& channel)
        : m_page(page)
        , m_view(view)
        , m_transparent(transparent)
        , m_channel(channel)
    {
        watch(view);
        // The engine sets its cursor on its Qt Quick item, and Qt applies an item's cursor only
        // for pointers of the window system; while the pointer is over the page, the item's
        // cursor is looked at instead.
        m_cursorWatch.setInterval(50);
        connect(&m_cursorWatch, &QTimer::timeout, this, &ViewFeed::followCursor);
    }

    // The program has opened the memory by now, so the name can go, and the picture may be
    // overwritten. If the page changed during the wait, `changed()` only left `m_dirty` set, and
    // the one new picture is scheduled here.
    void acknowledged()
    {
        m_waiting = false;
        m_memory.unlink();
        if (m_dirty)
            schedule();
    }

    // Each side is limited on its own: 20000x900 becomes 16384x900. A negative size is ignored; a
    // zero one is applied, and `capture()` then sends nothing for it.
    void resize(const QSize& size)
    {
        if (m_view && size.isValid())
            m_view->resize(size.boundedTo(QSize(16384, 16384)));
    }

    void setShown(bool shown)
    {
        if (!m_view)
            return;
        m_view->setVisible(shown);
        // `capture()` gives up while the view is hidden and nothing schedules it again, so showing
        // the view has to ask for a picture itself.
        if (shown)
            changed();
    }

    void focus(bool in)
    {
        if (!m_view)
            return;
        if (in) {
            m_view->activateWindow();
            m_view->setFocus(Qt::OtherFocusReason);
        } else if (QWidget* focused = m_view->focusWidget()) {
            focused->clearFocus();
        }
    }

    // Events go to the native window, not to a widget, so that Qt itself finds the child widget
    // under the pointer or with the focus. `sendEvent` delivers before it returns, which is why
    // the events can live on the stack. Until the view has a window, input is dropped; unknown
    // kinds are ignored.
    void input(const Json& header)
    {
        QWindow* window = m_view ? m_view->windowHandle() : nullptr;
        if (!window)
            return;
        const QString kind = headerText(header, "kind");
        const QPointF position(headerReal(header, "x"), headerReal(header, "y"));
        const QPointF global = window->mapToGlobal(position);
        // Modifiers, buttons, scroll phases and keys travel as the plain numbers of Qt's enums, so
        // both ends must agree on those values.
        const auto modifiers = Qt::KeyboardModifiers(int(headerNumber(header, "modifiers")));
        const auto button = Qt::MouseButton(int(headerNumber(header, "button")));
        const auto buttons = Qt::MouseButtons(int(headerNumber(header, "buttons")));
        static const std::map<QString, QEvent::Type> mouse { { QStringLiteral("press"), QEvent::MouseButtonPress },
            { QStringLiteral("release"), QEvent::MouseButtonRelease }, { QStringLiteral("move"), QEvent::MouseMove },
            { QStringLiteral("double"), QEvent::MouseButtonDblClick } };
        if (auto found = mouse.find(kind); found != mouse.end()) {
            QMouseEvent event(found->second, position, position, global, button, buttons, modifiers);
            QCoreApplication::sendEvent(window, &event);
            // Starting a running timer begins its interval anew, so the cursor is looked at 50 ms
            // after the latest move and then repeatedly until "leave" stops it.
            if (found->second == QEvent::MouseMove)
                m_cursorWatch.start();
        } else if (kind == u"wheel") {
            const QPoint pixels(int(headerNumber(header, "pixelX")), int(headerNumber(header, "pixelY")));
            const QPoint angle(int(headerNumber(header, "angleX")), int(headerNumber(header, "angleY")));
            QWheelEvent event(position, global, pixels, angle, buttons, modifiers,
                              Qt::ScrollPhase(int(headerNumber(header, "phase"))), headerFlag(header, "inverted"));
            QCoreApplication::sendEvent(window, &event);
        } else if (kind == u"key-press" || kind == u"key-release") {
            QKeyEvent event(kind == u"key-press" ? QEvent::KeyPress : QEvent::KeyRelease,
                            int(headerNumber(header, "key")), modifiers, quint32(headerNumber(header, "scanCode")),
                            quint32(headerNumber(header, "virtualKey")),
                            quint32(headerNumber(header, "nativeModifiers")), headerText(header, "text"),
                            headerFlag(header, "repeat"), ushort(headerNumber(header, "count", 1)));
            QCoreApplication::sendEvent(window, &event);
        } else if (kind == u"enter") {
            QEnterEvent event(position, position, global);
            QCoreApplication::sendEvent(window, &event);
            m_cursorWatch.start();
        } else if (kind == u"leave") {
            QEvent event(QEvent::Leave);
            QCoreApplication::sendEvent(window, &event);
            m_cursorWatch.stop();
        }
    }

protected:
    // Sees the events of the view and its child widgets but swallows none: the base class returns
    // false, so they go on to their widget. The engine may add widgets after construction, so new
    // children are watched as they appear.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ChildAdded:
            if (auto child = static_cast<QChildEvent*>(event)->child(); child && child->isWidgetType())
                watch(static_cast<QWidget*>(child));
            break;
        case QEvent::Paint:
        case QEvent::UpdateRequest:
            // `render()` in `capture()` sends paint events to these same widgets. Without this
            // test each picture would mark the page as changed and cause the next one, without
            // end.
            if (!m_rendering)
                changed();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Goes down the whole widget tree, because an event filter sees the events of just the object
    // it is installed on. Watching a widget again is harmless: Qt keeps a filter once per object.
    void watch(QWidget* widget)
    {
        widget->installEventFilter(this);
        for (QObject* child : widget->children()) {
            if (child->isWidgetType())
                watch(static_cast<QWidget*>(child));
        }
    }

    void changed()
    {
        m_dirty = true;
        if (!m_waiting)
            schedule();
    }

    // After the paint that changed the page, once the event loop is back.
    void schedule()
    {
        // Many paints in one turn of the event loop lead to a single `capture()`. The timer has
        // this object as its context, so a pending one is dropped if the feed is destroyed first.
        if (m_scheduled)
            return;
        m_scheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_scheduled = false;
            capture();
        });
    }

    // Draws the view into shared memory, or into a byte array if there is none, and sends the
    // header that describes it. An early return leaves `m_dirty` as it is, so a change that could
    // not be drawn yet is not forgotten. While `m_waiting` is set the program may still be reading
    // the memory, so nothing may be drawn into it.
    void capture()
    {
        if (!m_view || !m_dirty || m_waiting || !m_view->isVisible())
            return;
        const qreal ratio = m_view->devicePixelRatioF();
        // The widget's size is in logical pixels, the picture's in device pixels: 640x480 at a
        // ratio of 1.5 gives 960x720, a stride of 3840 and 2,764,800 bytes.
        const QSize pixels = (QSizeF(m_view->size()) * ratio).toSize();
        if (pixels.isEmpty())
            return;
        m_dirty = false;
        const qsizetype stride = qsizetype(pixels.width()) * 4;
        const qsizetype bytes = stride * pixels.height();
        Json header { { "op", "frame" }, { "page", m_page }, { "width", pixels.width() },
            { "height", pixels.height() }, { "stride", stride }, { "ratio", ratio } };
        QByteArray inline_;
        QImage image;
        if (m_memory.ensure(bytes)) {
            // The image wraps the shared memory without copying, so the page is painted straight
            // into what the program reads. The image must not outlive the mapping.
            image = QImage(m_memory.data(), pixels.width(), pixels.height(), stride,
                           QImage::Format_ARGB32_Premultiplied);
            header["memory"] = m_memory.name().toStdString();
            // This is the size of the whole object, which can exceed stride times height once the
            // page has become smaller.
            header["memorySize"] = m_memory.size();
        } else {
            inline_.resize(bytes);
            image = QImage(reinterpret_cast<uchar*>(inline_.data()), pixels.width(), pixels.height(), stride,
                           QImage::Format_ARGB32_Premultiplied);
        }
        // With the ratio set, the painter works in logical units and the view fills the whole
        // picture; without it a view at 1.5 would cover just part of it.
        image.setDevicePixelRatio(ratio);
        m_rendering = true;
        if (m_transparent) {
            // Without the window's own background: what the page leaves clear stays clear.
            image.fill(Qt::transparent);
            // The fill before this is needed because the memory still holds the previous picture,
            // which would show through where the page is clear.
            m_view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        } else {
            m_view->render(&image);
        }
        m_rendering = false;
        m_waiting = true;
        m_channel.send(header, inline_);
    }

    // Searches the Qt Quick items depth first, later children before earlier ones, and stops at
    // the first cursor that isn't the arrow. An item without a cursor of its own reports the
    // arrow, so the search passes over it; if nothing else turns up, the arrow is the answer.
    void followCursor()
    {
        if (!m_view)
            return;
        Qt::CursorShape shape = Qt::ArrowCursor;
        for (QQuickWidget* quick : m_view->findChildren<QQuickWidget*>()) {
            std::vector<QQuickItem*> items { quick->rootObject() };
            while (!items.empty() && shape == Qt::ArrowCursor) {
                QQuickItem* item = items.back();
                items.pop_back();
                if (!item)
                    continue;
                shape = item->cursor().shape();
                const QList<QQuickItem*> children = item->childItems();
                items.insert(items.end(), children.begin(), children.end());
            }
        }
        sendCursor(shape);
    }

    void sendCursor(Qt::CursorShape shape)
    {
        // The timer asks many times a second, but a message goes out just when the shape differs
        // from the last one sent. The program is taken to start with the arrow.
        if (shape == m_cursor)
            return;
        m_cursor = shape;
        m_channel.send(Json { { "op", "cursor" }, { "page", m_page }, { "shape", int(shape) } });
    }

    qint64 m_page;
    QPointer<WebViewWidget> m_view;
    bool m_transparent = false;
    WebHostChannel& m_channel;
    FrameMemory m_memory;
    QTimer m_cursorWatch;
    Qt::CursorShape m_cursor = Qt::ArrowCursor;
    // Together these flags are the feed's state: `m_dirty` a change not yet drawn, `m_waiting` a
    // picture sent but not acknowledged, `m_scheduled` a capture queued in the event loop,
    // `m_rendering` the feed's own drawing under way. `m_dirty` starts as true so that the first
    // showing sends a picture.
    bool m_dirty = true;
    bool m_waiting = false;
    bool m_scheduled = false;
    bool m_rendering = false;
};

// A page is either `headless` or has a `view` with its `feed`; `controller()` needs one of the two
// to be set. The view is a raw pointer but is owned here.
struct HostPage {
    std::unique_ptr<WebController> headless;
    WebViewWidget* view = nullptr;
    std::unique_ptr<ViewFeed> feed;

    WebController& controller() const { return view ? view->controller() : *headless; }

    ~HostPage()
    {
        // The feed goes first, so that it no longer filters events or draws while its view is
        // being destroyed.
        feed.reset();
        delete view;
        headless.reset();
    }
};

class WebHostServer {
public:
    // The callbacks are set before the channel opens, so they are in place for its first message.
    bool open(int descriptor)
    {
        m_channel.onMessage = [this](WebHostMessage message) { handle(message); };
        m_channel.onClosed = [this] { shutDown(); };
        return m_channel.open(descriptor);
    }

private:
    // The order of the branches matters. Messages about environments, new pages and replies come
    // first, as they need no existing page. Next come those for a page that is gone: they are
    // dropped, except that a "call" gets an error, because the program waits for its result. The
    // last group needs a feed, so a headless page ignores it.
    void handle(const WebHostMessage& message)
    {
        const Json& header = message.header;
        const QString op = message.op();
        const qint64 pageId = headerNumber(header, "page", -1);
        HostPage* page = nullptr;
        if (auto found = m_pages.find(pageId); found != m_pages.end())
            page = found->second.get();

        if (op == u"environment") {
            createEnvironment(header);
        } else if (op == u"drop-environment") {
            m_environments.erase(headerNumber(header, "id", -1));
        } else if (op == u"page") {
            createPage(header);
        } else if (op == u"close") {
            m_pages.erase(pageId);
        } else if (op == u"resource-reply") {
            answerResource(message);
        } else if (op == u"answer") {
            answerHandler(header);
        } else if (!page) {
            // A page closed while this was on its way.
            if (op == u"call")
                m_channel.send(Json { { "op", "called" }, { "page", pageId }, { "id", headerNumber(header, "id") },
                    { "error", "Page closed" } });
        } else if (op == u"load") {
            page->controller().load(QUrl(headerText(header, "url")));
        } else if (op == u"call") {
            const auto arguments = header.find("arguments");
            // The script may run for long, so the call goes on by itself and other messages can be
            // handled meanwhile; `call()` sends the result.
            runDetached(call(pageId, headerNumber(header, "id"), headerText(header, "body"),
                             arguments != header.end() ? *arguments : Json::object()),
                        QStringLiteral("web host"));
        } else if (op == u"handler") {
            const QString name = headerText(header, "name");
            if (headerFlag(header, "present"))
                page->controller().addHandler(name, [this, pageId, name](Json arguments) {
                    return askProgram(pageId, name, std::move(arguments));
                });
            else
                page->controller().removeHandler(name);
        } else if (page->feed) {
            if (op == u"frame-ack")
                page->feed->acknowledged();
            else if (op == u"input")
                page->feed->input(header);
            else if (op == u"resize")
                page->feed->resize(QSize(int(headerNumber(header, "width")), int(headerNumber(header, "height"))));
            else if (op == u"visible")
                page->feed->setShown(headerFlag(header, "shown"));
            else if (op == u"focus")
                page->feed->focus(headerFlag(header, "in"));
        }
    }

    void createEnvironment(const Json& header)
    {
        const qint64 id = headerNumber(header, "id", -1);
        WebEnvironmentOptions options;
        options.userDataFolder = headerText(header, "userDataFolder");
        options.incognito = headerFlag(header, "incognito");
        options.cacheEnabled = headerFlag(header, "cacheEnabled", true);
        m_environments[id] = createEngineEnvironment(
            std::move(options), [this, id](const QUrl& url, std::function<void(std::optional<WebResponse>)> reply) {
                // The engine's reply function waits in `m_resources` under this number until
                // "resource-reply" brings the same number back.
                const qint64 request = ++m_nextRequest;
                m_resources[request] = std::move(reply);
                m_channel.send(Json { { "op", "resource" }, { "id", request }, { "environment", id },
                    { "url", url.toString(QUrl::FullyEncoded).toStdString() } });
            });
    }

    void createPage(const Json& header)
    {
        const qint64 id = headerNumber(header, "id", -1);
        auto environment = m_environments.find(headerNumber(header, "environment", -1));
        // An unknown environment or an id already in use is ignored, so an existing page is not
        // replaced.
        if (environment == m_environments.end() || m_pages.count(id))
            return;
        const auto settingsField = header.find("settings");
        const WebSettings settings = webSettingsFromJson(settingsField != header.end() ? *settingsField : Json());
        WebCallbacks callbacks;
        callbacks.loadStopped = [this, id](const QUrl& url) {
            m_channel.send(Json { { "op", "loadStopped" }, { "page", id }, { "url", url.toString().toStdString() },
                { "current", currentUrl(id) } });
        };
        callbacks.loadFailed = [this, id](const QUrl& url, const QString& error) {
            m_channel.send(Json { { "op", "loadFailed" }, { "page", id }, { "url", url.toString().toStdString() },
                { "error", error.toStdString() }, { "current", currentUrl(id) } });
        };
        // Without this callback the engine has no question to put, which spares such pages a round
        // trip for each navigation.
        if (headerFlag(header, "decides"))
            callbacks.navigation = [this, id](const NavigationAction& action) { return decide(id, action); };
        if (headerFlag(header, "newWindows"))
            callbacks.newWindow = [this, id](const NewWindowAction& action) {
                m_channel.send(Json { { "op", "newWindow" }, { "page", id },
                    { "url", action.url.toString().toStdString() }, { "user", action.userInitiated } });
            };

        auto page = std::make_unique<HostPage>();
        if (headerFlag(header, "view")) {
            page->view = environment->second->createView(settings, QUrl(), std::move(callbacks));
            page->feed = std::make_unique<ViewFeed>(id, page->view, settings.transparentBackground, m_channel);
            // The size comes before the showing, so that the first picture already has the
            // program's dimensions.
            page->feed->resize(QSize(int(headerNumber(header, "width", 640)), int(headerNumber(header, "height", 480))));
            page->feed->setShown(headerFlag(header, "shown"));
        } else {
            page->headless = environment->second->createHeadless(settings, QUrl(), std::move(callbacks));
        }
        // The page is entered last. A callback that came during its creation would not find it,
        // and `currentUrl()` would give an empty string.
        m_pages[id] = std::move(page);
    }

    // What the page shows now, which a refused or failed navigation leaves as it was.
    std::string currentUrl(qint64 page) const
    {
        auto found = m_pages.find(page);
        return found != m_pages.end() ? found->second->controller().url().toString().toStdString() : std::string();
    }

    // The program decides while the engine waits: navigation questions are answered at once.
    NavigationDecision decide(qint64 page, const NavigationAction& action)
    {
        const qint64 request = ++m_nextRequest;
        m_channel.send(Json { { "op", "navigation" }, { "id", request }, { "page", page },
            { "url", action.url.toString(QUrl::FullyEncoded).toStdString() }, { "mainFrame", action.mainFrame },
            { "link", action.linkActivated } });
        // Blocks until the reply with this request's number is there; matching on both op and id
        // keeps another question's answer from being taken for this one. No answer counts as a
        // refusal.
        const std::optional<WebHostMessage> answer = m_channel.waitFor(
            [request](const WebHostMessage& message) {
                return message.op() == u"navigation-reply" && headerNumber(message.header, "id") == request;
            },
            30000);
        return answer && headerFlag(answer->header, "allow") ? NavigationDecision::allow : NavigationDecision::cancel;
    }

    void answerResource(const WebHostMessage& message)
    {
        auto found = m_resources.find(headerNumber(message.header, "id", -1));
        if (found == m_resources.end())
            return;
        // The entry is taken out before the reply runs: the engine may ask for another resource
        // from within it, which changes the map, and a second answer with the same number then
        // finds nothing.
        auto reply = std::move(found->second);
        m_resources.erase(found);
        if (!headerFlag(message.header, "found")) {
            reply(std::nullopt);
            return;
        }
        WebResponse response;
        response.status = int(headerNumber(message.header, "status", 200));
        response.reason = headerText(message.header, "reason");
        response.contentType = headerText(message.header, "contentType");
        response.encoding = headerText(message.header, "encoding");
        response.body = message.data;
        reply(std::move(response));
    }

    // The arguments are taken by value because the coroutine outlives the call that started it.
    QCoro::Task<std::optional<Json>> askProgram(qint64 page, QString name, Json arguments)
    {
        const qint64 request = ++m_nextRequest;
        Completion<std::optional<Json>> answer;
        // Stored before the message is sent, so the answer finds its entry. The map holds a copy
        // of `answer`; `answerHandler()` completes it and so wakes the wait below.
        m_answers[request] = answer;
        m_channel.send(Json { { "op", "invoke" }, { "id", request }, { "page", page },
            { "name", name.toStdString() }, { "arguments", std::move(arguments) } });
        std::optional<Json> value = co_await answer;
        co_return value;
    }

    // Three outcomes: "error" makes the waiting `askProgram()` throw, "value" is its result, and
    // neither gives an empty optional. A "value" of JSON null still counts as a value.
    void answerHandler(const Json& header)
    {
        auto found = m_answers.find(headerNumber(header, "id", -1));
        if (found == m_answers.end())
            return;
        Completion<std::optional<Json>> answer = found->second;
        m_answers.erase(found);
        if (header.contains("error")) {
            answer.setError(std::make_exception_ptr(Error(headerText(header, "error"))));
            return;
        }
        const auto value = header.find("value");
        answer.setValue(value != header.end() ? std::optional<Json>(*value) : std::nullopt);
    }

    // Ends in one "called" message, whether the script gives a value, an error or neither. The
    // page is looked up by `at()` inside the try block, so a missing page also becomes an error
    // reply.
    QCoro::Task<void> call(qint64 page, qint64 id, QString body, Json arguments)
    {
        Json reply { { "op", "called" }, { "page", page }, { "id", id } };
        try {
            QCoro::Task<ScriptResult> running
                = m_pages.at(page)->controller().callAsync(std::move(body), std::move(arguments), 0);
            const ScriptResult result = co_await std::move(running);
            if (result.error)
                reply["error"] = result.error->toStdString();
            else if (result.value)
                reply["value"] = *result.value;
        } catch (...) {
            reply["error"] = errorMessage(std::current_exception()).toStdString();
        }
        m_channel.send(reply);
    }

    // The program went away: the pages go before their profiles, and those on the next turn.
    void shutDown()
    {
        // Handlers still waiting for the program end with an error, since no answer can come any
        // more.
        for (auto& [id, answer] : m_answers)
            answer.setError(std::make_exception_ptr(Error(QStringLiteral("Page closed"))));
        m_answers.clear();
        m_resources.clear();
        m_pages.clear();
        m_environments.clear();
        // Posted, not called directly: `quit()` has no effect before `exec()` is running, while a
        // posted call is still seen once the loop starts.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }

    // Members are destroyed in reverse order, so the channel, which the feeds refer to, outlives
    // the pages, and the pages go before their environments.
    WebHostChannel m_channel;
    std::map<qint64, std::shared_ptr<WebEnvironment>> m_environments;
    std::map<qint64, std::unique_ptr<HostPage>> m_pages;
    std::map<qint64, std::function<void(std::optional<WebResponse>)>> m_resources;
    std::map<qint64, Completion<std::optional<Json>>> m_answers;
    // One counter serves resources, navigation questions and handler calls, so a number is not
    // shared between kinds. The first is 1, so the -1 used for a missing id matches no request.
    qint64 m_nextRequest = 0;
};

} // namespace

} // namespace orvanta

int main(int argc, char** argv)
{
    // Nothing here is shown on a screen of its own: the program shows the pictures.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // This and the platform setting must come before the application object, which reads the
    // platform as it is constructed.
    orvanta::prepareEngine();
    QApplication application(argc, argv);
    // Otherwise closing the last visible page could end the process while headless pages are still
    // in use.
    application.setQuitOnLastWindowClosed(false);
    // The descriptor is the program's to give; the engine's own processes do not inherit it.
    fcntl(orvanta::kWebHostDescriptor, F_SETFD, FD_CLOEXEC);
    // Declared after the application, so the pages and environments are gone before the
    // application object is destroyed.
    orvanta::WebHostServer server;
    if (!server.open(orvanta::kWebHostDescriptor))
        return 2;
    return application.exec();
}
