#include "desktop_host/color_scheme.h"
#include "desktop_host/host_window.h"
#include "desktop_host/window_geometry.h"
#include "engine/engine_view.h"
#include "platform/plugins.h"
#include "platform/single_instance.h"

#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace orvanta;

TEST(WindowGeometry, ScalesByDpiAndTruncates)
{
    struct Case {
        int dpi;
        QRect expected;
    };
    const Case cases[] = {
        { 96, QRect(10, 10, 1280, 720) }, { 144, QRect(15, 15, 1920, 1080) },
        { 120, QRect(12, 12, 1600, 900) }, // 12.5 → 12
        { 168, QRect(17, 17, 2240, 1260) }, // 17.5 → 17
        { 72, QRect(7, 7, 960, 540) }, // 7.5 → 7
    };
    for (const Case& c : cases)
        EXPECT_EQ(scaledWindowGeometry(QPoint(10, 10), QSize(1280, 720), c.dpi), c.expected) << c.dpi;
}

TEST(ColorScheme, OnlyPreferDarkGivesADarkTitleBar)
{
    const auto wrapped = [](const QVariant& value) { return QVariant::fromValue(QDBusVariant(value)); };
    EXPECT_EQ(darkTitleBarFor(QVariant(1u)), true);
    EXPECT_EQ(darkTitleBarFor(wrapped(wrapped(QVariant(1u)))), true); // the portal's double wrapping
    EXPECT_EQ(darkTitleBarFor(QVariant(0u)), false);
    EXPECT_EQ(darkTitleBarFor(QVariant(2u)), false);
    EXPECT_EQ(darkTitleBarFor(QVariant()), std::nullopt);
    EXPECT_EQ(darkTitleBarFor(QVariant(QStringLiteral("dark"))), std::nullopt);
}

TEST(PlatformPlugins, NineInTheirOrderEachWithItsInterface)
{
    Engine engine(EngineProject::fromDataFolder(), QDir::tempPath());
    EngineView view;
    engine.setView(&view);
    registerPlatformPlugins(engine, HostLinks { QStringLiteral("orvanta://group-invite?id=1"), nullptr });
    const PluginRegistry& plugins = engine.plugins();
    EXPECT_EQ(plugins.names(),
        (QStringList { "deep_links", "file_selector", "web_view", "secure_storage", "geolocation",
            "local_auth", "printing", "share", "url_launcher" }));
    auto links = plugins.get<DeepLinks>(QStringLiteral("deep_links"));
    ASSERT_NE(links, nullptr);
    EXPECT_EQ(links->initialLink(), QStringLiteral("orvanta://group-invite?id=1"));
    EXPECT_NE(plugins.get<FileSelector>(QStringLiteral("file_selector")), nullptr);
    EXPECT_NE(plugins.get<WebViewService>(QStringLiteral("web_view")), nullptr);
    EXPECT_NE(plugins.get<SecureStore>(QStringLiteral("secure_storage")), nullptr);
    EXPECT_NE(plugins.get<Geolocation>(QStringLiteral("geolocation")), nullptr);
    EXPECT_NE(plugins.get<LocalAuthentication>(QStringLiteral("local_auth")), nullptr);
    EXPECT_NE(plugins.get<Printing>(QStringLiteral("printing")), nullptr);
    EXPECT_NE(plugins.get<Share>(QStringLiteral("share")), nullptr);
    EXPECT_NE(plugins.get<UrlLauncher>(QStringLiteral("url_launcher")), nullptr);
}

TEST(DeepLinkArgument, FirstLinkOnTheProgramsScheme)
{
    const QString scheme = QStringLiteral(ORVANTA_LINK_SCHEME);
    EXPECT_EQ(deepLinkArgument({ "--verbose", scheme + "://login-callback?code=a", scheme + "://b" }),
        scheme + "://login-callback?code=a");
    EXPECT_EQ(deepLinkArgument({ scheme.toUpper() + "://tour-invite?token=x" }),
        scheme.toUpper() + "://tour-invite?token=x");
    EXPECT_EQ(deepLinkArgument({ "https://example.org/" + scheme, "/home/" + scheme }), QString());
    // Malformed links are links all the same: the running instance judges them.
    EXPECT_EQ(deepLinkArgument({ scheme + "://tour-invite?token=%zz[", "x" }),
        scheme + "://tour-invite?token=%zz[");
}

namespace {

QProcessEnvironment environmentWith(const QString& runtimeFolder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
    return environment;
}

} // namespace

TEST(Host, ExitsWithOneWhenTheApplicationLibraryIsMissing)
{
    QTemporaryDir folder;
    const QString copy = folder.filePath(QStringLiteral("orvanta"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORVANTA_EXECUTABLE), copy));
    // Repeated: the workers the window starts may still be at work when a start this short ends,
    // and one that outlived the application crashed the process in a few starts out of a hundred.
    for (int start = 0; start < 8; ++start) {
        SCOPED_TRACE(start);
        QProcess host;
        host.setProcessEnvironment(environmentWith(folder.path()));
        host.start(copy, {});
        ASSERT_TRUE(host.waitForFinished(30000));
        EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(host.exitCode(), 1);
        EXPECT_TRUE(host.readAllStandardError().contains("data/app.so is missing"));
    }
}

TEST(Host, SecondStartHandsItsLinkToTheRunningInstanceAndEnds)
{
    QTemporaryDir runtime;
    SingleInstance running(
        QDir(runtime.path()).filePath(QStringLiteral("orvanta-%1.socket").arg(ORVANTA_LINK_SCHEME)));
    ASSERT_TRUE(running.listen());
    QSignalSpy received(&running, &SingleInstance::linkReceived);

    const QString scheme = QStringLiteral(ORVANTA_LINK_SCHEME);
    struct Case {
        const char* name;
        QString link;
        QString delivered; // what the running instance is given
    };
    const QString valid = scheme + QStringLiteral("://tour-invite?token=Zürich");
    const QString malformed = scheme + QStringLiteral("://tour-invite?token=%zz[");
    // Longer than a command-line argument is taken (32,767 units): cut there.
    const QString huge
        = scheme + QStringLiteral("://tour-invite?token=") + QString(100 * 1024, QLatin1Char('a'));
    const Case cases[] = {
        { "valid", valid, valid },
        { "malformed", malformed, malformed },
        { "100 KB", huge, huge.left(32767) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        received.clear();
        QProcess second;
        QProcessEnvironment environment = environmentWith(runtime.path());
        // Nothing to draw on: a second start that tried to open a window would fail.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.remove(QStringLiteral("DISPLAY"));
        second.setProcessEnvironment(environment);
        second.start(QStringLiteral(ORVANTA_EXECUTABLE), { c.link });
        ASSERT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 30000));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
        ASSERT_EQ(received.size(), 1);
        EXPECT_EQ(received.first().first().toString(), c.delivered);
    }
}

TEST(SingleInstance, ALinkBeyondTheLimitIsAnsweredButNotDelivered)
{
    QTemporaryDir runtime;
    const QString name = QDir(runtime.path()).filePath(QStringLiteral("link.socket"));
    SingleInstance running(name);
    ASSERT_TRUE(running.listen());
    QSignalSpy received(&running, &SingleInstance::linkReceived);
    // The client blocks while it waits; the running side answers from its own thread's loop.
    QThread server;
    running.moveToThread(&server);
    server.start();
    SingleInstance second(name);
    const QString link = QStringLiteral("orvanta://x?") + QString(100 * 1024, QLatin1Char('b'));
    EXPECT_EQ(second.handOffLink(link), SingleInstance::HandOff::taken);
    server.quit();
    server.wait();
    EXPECT_EQ(received.size(), 0);
    EXPECT_EQ(SingleInstance(QDir(runtime.path()).filePath(QStringLiteral("none.socket"))).handOffLink(link),
        SingleInstance::HandOff::noInstance);
}

TEST(SingleInstance, OthersCannotReachTheSocketWhateverItsFolder)
{
    // In a folder only its owner enters, the folder keeps others out; anywhere else the socket
    // itself must.
    for (const QFileDevice::Permissions folderMode :
        { QFileDevice::Permissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner),
            QFileDevice::Permissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                | QFileDevice::ExeOther) }) {
        QTemporaryDir folder;
        ASSERT_TRUE(QFile::setPermissions(folder.path(), folderMode));
        const QString name = QDir(folder.path()).filePath(QStringLiteral("link.socket"));
        SingleInstance running(name);
        ASSERT_TRUE(running.listen());
        struct stat folderStatus {
        }, socketStatus {};
        ASSERT_EQ(::stat(QFile::encodeName(folder.path()).constData(), &folderStatus), 0);
        ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &socketStatus), 0);
        const mode_t others = S_IRWXG | S_IRWXO;
        EXPECT_TRUE((folderStatus.st_mode & others) == 0 || (socketStatus.st_mode & others) == 0)
            << std::oct << folderStatus.st_mode << " " << socketStatus.st_mode;
        // The same user still hands a link over.
        EXPECT_FALSE(SingleInstance(name).listen());
    }
    // A bare name is placed by Qt in the shared temporary folder, whatever folder the process is in.
    QTemporaryDir privateFolder;
    const struct BackToFolder {
        QString folder = QDir::currentPath();
        ~BackToFolder() { QDir::setCurrent(folder); }
    } back;
    ASSERT_TRUE(QDir::setCurrent(privateFolder.path()));
    const QString bare = QStringLiteral("orvanta-test-%1.socket").arg(QCoreApplication::applicationPid());
    {
        SingleInstance running(bare);
        ASSERT_TRUE(running.listen());
        struct stat socketStatus { };
        ASSERT_EQ(
            ::stat(QFile::encodeName(QDir(QDir::tempPath()).filePath(bare)).constData(), &socketStatus), 0);
        EXPECT_EQ(socketStatus.st_mode & (S_IRWXG | S_IRWXO), 0u) << std::oct << socketStatus.st_mode;
    }
}

TEST(SingleInstance, ReplacesAStaleSocketButNotALiveOne)
{
    QTemporaryDir runtime;
    const QString name = QDir(runtime.path()).filePath(QStringLiteral("link.socket"));
    {
        QFile stale(name);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly)); // left behind by a crashed instance
    }
    SingleInstance first(name);
    EXPECT_TRUE(first.listen());
    SingleInstance second(name);
    EXPECT_FALSE(second.listen());
    EXPECT_TRUE(first.isListening());
    // Without a link there is nothing to hand over.
    EXPECT_FALSE(second.handOff(QString()));
}

TEST(HostWindow, ClosingTheMainWindowEndsTheEventLoopWithZero)
{
    HostWindow window;
    ASSERT_TRUE(window.create(QStringLiteral("Orvanta"), QPoint(10, 10), QSize(1280, 720)));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Orvanta"));
    window.setQuitOnClose(true);
    window.show();
    QTimer::singleShot(0, &window, &QWidget::close);
    QTimer::singleShot(5000, [] { QCoreApplication::exit(3); }); // a loop that never ends fails the test
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

TEST(HostWindow, ResizedShownAndClosedAtOnceWhileItsBufferIsStillBeingMappedIn)
{
    // A large window gives the worker that maps in its pixel buffer the most to do: the buffer is
    // replaced, drawn into and freed right after the window is made, each of which must wait for it.
    // Shown at its own size, the window goes on without waiting until it draws.
    const struct {
        QSize size;
        bool resized;
    } cases[] = { { QSize(3840, 2160), true }, { QSize(2560, 1440), true }, { QSize(3840, 2160), false } };
    for (const auto& [size, resized] : cases) {
        auto window = std::make_unique<HostWindow>();
        ASSERT_TRUE(window->create(QStringLiteral("Orvanta"), QPoint(0, 0), size));
        if (resized)
            window->resize(size / 2);
        window->show();
        window->repaint();
        QCoreApplication::processEvents();
        window.reset();
    }
    auto window = std::make_unique<HostWindow>();
    ASSERT_TRUE(window->create(QStringLiteral("Orvanta"), QPoint(0, 0), QSize(3840, 2160)));
    window.reset(); // never shown
}
