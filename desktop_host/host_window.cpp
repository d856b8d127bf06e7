/*
 * Builds a top-level window in two stages: the constructor prepares an empty layout, then create()
 * makes the hidden native window and calls the virtual windowCreated(). The engine's window uses
 * that hook to build its view controller, register the plug-ins, mount the view and queue the
 * application's entry point, in that order. It stays hidden until the view reports a first frame;
 * from then on a tracker passes window and focus state to the engine's lifecycle. Closing and
 * destruction both go through windowDestroyed(), which takes the engine down.
 */
#include "desktop_host/host_window.h"

#include "core/async.h"
#include "desktop_host/color_scheme.h"
#include "desktop_host/window_geometry.h"
#include "engine/engine_view.h"
#include "platform/deep_links.h"
#include "platform/plugins.h"
#include "platform/single_instance.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <QtConcurrent/QtConcurrentRun>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

namespace orvanta {

namespace {

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    // The 0 is only_if_exists: the server creates an atom nobody has named yet. The reply is
    // allocated by xcb and has to be freed here.
    auto cookie = xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    free(reply);
    return atom;
}

} // namespace

HostWindow::HostWindow()
    : QWidget(nullptr)
{
    // Keeps this window out of Qt's own quit-on-last-window logic; closeEvent() decides when the
    // program ends.
    setAttribute(Qt::WA_QuitOnClose, false);
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

HostWindow::~HostWindow() = default;

bool HostWindow::create(const QString& title, QPoint origin, QSize size)
{
    QScreen* screen = QGuiApplication::screenAt(origin);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen) {
        m_error = QStringLiteral("No screen is available for the main window.");
        return false;
    }
    // Qt places windows in device-independent pixels; the physical rectangle follows the truncation
    // rule, then goes back through the screen's scale.
    const qreal ratio = screen->devicePixelRatio();
    // At a ratio of 1.25 the dpi is 120: x = 10 scales to 12.5, is cut to 12, and goes back as 12
    // / 1.25 = 9.6, rounded to 10. A width of 1280 becomes 1600 and returns as 1280.
    const QRect physical = scaledWindowGeometry(origin, size, qRound(ratio * 96));
    setWindowTitle(title);
    move(qRound(physical.x() / ratio), qRound(physical.y() / ratio));
    resize(qRound(physical.width() / ratio), qRound(physical.height() / ratio));
    winId(); // the native window, still hidden
    if (!windowHandle()) {
        m_error = QStringLiteral("The main window cannot be created.");
        return false;
    }

    // Comes after winId(), because applyTheme() returns early without a window handle, and
    // connects before start(), so a change signalled during start() is not missed.
    m_colorScheme = new SystemColorScheme(this);
    connect(m_colorScheme, &SystemColorScheme::changed, this, &HostWindow::applyTheme);
    m_colorScheme->start();
    return windowCreated();
}

void HostWindow::setChildContent(QWidget* child)
{
    // Adding the child to the layout makes this window its parent. The QPointer turns null if the
    // child is deleted elsewhere, as the view controller does with its view.
    m_child = child;
    if (!child)
        return;
    layout()->addWidget(child);
    child->setFocus();
}

void HostWindow::setQuitOnClose(bool quit)
{
    m_quitOnClose = quit;
}

void HostWindow::bringToFront()
{
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void HostWindow::applyTheme(bool dark)
{
    // The X11 interface is null on other platforms such as Wayland, where the call then does
    // nothing.
    auto x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection() || !windowHandle())
        return;
    xcb_connection_t* connection = x11->connection();
    const xcb_atom_t variant = internAtom(connection, "_GTK_THEME_VARIANT");
    const xcb_atom_t utf8 = internAtom(connection, "UTF8_STRING");
    if (variant == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE)
        return;
    const QByteArray value = dark ? QByteArrayLiteral("dark") : QByteArrayLiteral("light");
    // The format of 8 means the length counts bytes, without a terminating zero: 4 for "dark", 5
    // for "light".
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(winId()), variant, utf8, 8,
        uint32_t(value.size()), value.constData());
    // xcb buffers requests, so without the flush the change could sit unsent until some later
    // traffic.
    xcb_flush(connection);
}

void HostWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    // A hidden window can receive further close events; m_destroyed lets only the first accepted
    // one run the teardown. The teardown comes before exit(), so the engine is gone by the time
    // the event loop returns.
    if (event->isAccepted() && !m_destroyed) {
        m_destroyed = true;
        windowDestroyed();
        if (m_quitOnClose)
            QCoreApplication::exit(0);
    }
}

// Has to run before the engine calls the application's entry point, which may look these plug-ins
// up. Each registrar is tied to the plug-in's name and the engine's view.
void registerPlatformPlugins(Engine& engine, const HostLinks& links)
{
    QWidget* view = engine.view();
    PluginRegistry& registry = engine.plugins();
    registerDeepLinksPlugin(*registry.registrarFor(QLatin1String(plugin_names::deepLinks), view),
        links.initialLink, links.channel);
    registerFileSelectorPlugin(*registry.registrarFor(QLatin1String(plugin_names::fileSelector), view));
    registerWebViewPlugin(*registry.registrarFor(QLatin1String(plugin_names::webView), view));
    registerSecureStoragePlugin(*registry.registrarFor(QLatin1String(plugin_names::secureStorage), view));
    registerGeolocationPlugin(*registry.registrarFor(QLatin1String(plugin_names::geolocation), view));
    registerLocalAuthenticationPlugin(
        *registry.registrarFor(QLatin1String(plugin_names::localAuthentication), view));
    registerPrintingPlugin(*registry.registrarFor(QLatin1String(plugin_names::printing), view));
    registerSharePlugin(*registry.registrarFor(QLatin1String(plugin_names::share), view));
    registerUrlLauncherPlugin(*registry.registrarFor(QLatin1String(plugin_names::urlLauncher), view));
}

ForegroundFocusTracker::ForegroundFocusTracker(QWidget* window, Lifecycle& lifecycle)
    : m_window(window)
    , m_lifecycle(lifecycle)
{
    // The filter catches changes to this window, the signal those of the whole application.
    // Neither reports the state at construction, so the creator calls sync() once itself.
    window->installEventFilter(this);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &ForegroundFocusTracker::sync);
}

void ForegroundFocusTracker::sync()
{
    if (!m_window)
        return;
    // Reads the complete state afresh instead of deriving it from the event, so both triggers can
    // share this method.
    LifecycleSignals state;
    state.windowVisible = m_window->isVisible();
    state.minimised = m_window->isMinimized();
    state.focused = m_window->isActiveWindow();
    state.applicationState = QGuiApplication::applicationState();
    m_lifecycle.report(lifecycleStateFor(state));
}

bool ForegroundFocusTracker::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
        case QEvent::WindowStateChange:
        case QEvent::Show:
        case QEvent::Hide:
            sync();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

EngineHostWindow::EngineHostWindow(EngineProject project, HostLinks links)
    : m_project(std::move(project))
    , m_links(links)
{
    // The channel is borrowed and must outlive this window's use of it. A link from a second start
    // also brings the window forward.
    if (m_links.channel)
        connect(m_links.channel, &SingleInstance::linkReceived, this, &HostWindow::bringToFront);
}

EngineHostWindow::~EngineHostWindow()
{
    // In a destructor the virtual call resolves to this class's version. After an earlier close
    // both pointers are already empty and nothing happens.
    windowDestroyed();
}

Engine* EngineHostWindow::engine() const
{
    return m_viewController ? m_viewController->engine() : nullptr;
}

bool EngineHostWindow::windowCreated()
{
    if (!HostWindow::windowCreated())
        return false;
    QString error;
    // Assignment alone would build the new controller while the old one still existed; the reset
    // ends the old engine first.
    m_viewController.reset();
    m_viewController = EngineViewController::create(
        width(), height(), m_project, QCoreApplication::applicationDirPath(), &error);
    if (!m_viewController || !m_viewController->engine() || !m_viewController->view()) {
        setErrorText(error.isEmpty() ? QStringLiteral("The engine view cannot be created.") : error);
        return false;
    }
    Engine* engine = m_viewController->engine();
    registerPlatformPlugins(*engine, m_links);
    setChildContent(m_viewController->view());
    // Connected before run(). As run() defers the entry point to the event loop, exit(1) finds a
    // running loop to end, and the process returns 1.
    connect(engine, &Engine::startFailed, this, [](const QString& message) {
        fprintf(stderr, "orvanta: %s\n", qPrintable(message));
        QCoreApplication::exit(1);
    });
    // The view holds this callback until it has a root widget, so the window stays hidden for as
    // long as the application takes to mount one.
    m_viewController->view()->addNextFrameCallback([this] { firstFrameShown(); });
    engine->run();
    return true;
}

void EngineHostWindow::firstFrameShown()
{
    show();
    EngineView* view = m_viewController ? m_viewController->view() : nullptr;
    // The view has already taken out the batch of callbacks it is running, so one added here waits
    // for another frame, now drawn on screen.
    if (!m_applicationIcon.isEmpty() && view) {
        // After the next frame (a sign-in page's first), and then only handing the image to the
        // window on the main thread: a worker reads it, in the form a pixmap takes as it is.
        view->addNextFrameCallback([this] {
            auto* decoded = new QFutureWatcher<QImage>(this);
            // Connected before setFuture(), so that a quick read cannot finish unnoticed. The
            // watcher is deleted later because it is still emitting its signal here; a failed read
            // gives a null image and leaves the icon alone.
            connect(decoded, &QFutureWatcher<QImage>::finished, this, [decoded] {
                const QImage image = decoded->result();
                decoded->deleteLater();
                if (!image.isNull())
                    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(image)));
            });
            // The path is copied into the worker, which therefore never touches the window.
            decoded->setFuture(QtConcurrent::run([path = m_applicationIcon] {
                // Read as PNG and nothing else: looking for a reader, even for a named format,
                // loads every image plug-in to ask it first.
                QImageReader reader(path, "png");
                reader.setAutoDetectImageFormat(false);
                return reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            }));
        });
    }
    // The lifecycle stays unknown to the application until its window is on screen.
    if (Engine* current = engine(); current && !m_focusTracker)
        m_focusTracker = std::make_unique<ForegroundFocusTracker>(this, current->lifecycle());
    // show() ran before the tracker's event filter existed, so this call delivers the first
    // report.
    if (m_focusTracker)
        m_focusTracker->sync();
}

void EngineHostWindow::windowDestroyed()
{
    // The tracker keeps a reference to the lifecycle inside the engine, so it has to go before the
    // controller that owns the engine.
    m_focusTracker.reset();
    m_viewController.reset();
}

} // namespace orvanta
