// The `orvanta` executable: hands a deep link to a running instance, or opens the main window and
// runs the application code from data/app.so inside it.
#include "core/async.h"
#include "desktop_host/color_scheme.h"
#ifdef ORVANTA_AUTOMATION
#include "desktop_host/automation_hook.h"
#endif
#include "desktop_host/host_window.h"
#include "engine/engine.h"
#include "engine/engine_project.h"
#include "platform/secure_store.h"
#include "platform/font_setup.h"
#include "platform/single_instance.h"
#include "platform/web_view.h"

#include <QApplication>
#include <cstdio>

using namespace orvanta;

int main(int argc, char** argv)
{
    const QList<QByteArray> arguments = commandLineArguments(argc, argv);
    QStringList texts;
    for (const QByteArray& argument : arguments)
        texts.append(QString::fromUtf8(argument));

    // First, before anything else exists: a running instance takes the link, and this process ends.
    // Only a first start opens a window; one that cannot hand its link over says so and ends.
    const QString link = deepLinkArgument(texts);
    SingleInstance channel;
    if (!link.isEmpty()) {
        switch (channel.handOffLink(link)) {
        case SingleInstance::HandOff::taken:
            return 0;
        case SingleInstance::HandOff::failed:
            std::fprintf(stderr, "orvanta: the running instance did not take the link\n");
            return 1;
        case SingleInstance::HandOff::noInstance:
            break;
        }
    }

    // The environment the program's windows and the web host start with. Set before any worker
    // starts: workers read the environment (fontconfig, the keyring's libraries), and setting a
    // variable may move the whole environment under a reader's feet.
    prepareWebEngine();
    // The stored session is the first thing the start reads: a worker reads it from the keyring over
    // a bus connection of its own while the window is made. The keyring library's session opens
    // after the window's next frame (the window does that).
    readKeyringEarly();
    // Fontconfig's configuration and caches load on a worker while the application object is made
    // (which uses no font).
    applyFontRulesInBackground();
    // The threads the first workers after the application object will want (the font list, the
    // session bus connection, the application library's load), made ahead by a worker while the
    // application object is made: a thread made during that load would wait for its end, and
    // making them on the main thread after the application object cost it about half a millisecond.
    runOnWorkerThread([] { reserveWorkerThreads(3); });

    QApplication application(argc, argv);
#ifdef ORVANTA_AUTOMATION
    startAutomationHook();
#endif
    // The font configuration and the font list, on a worker while the window and the application
    // library load; the application's first text waits for it.
    prepareFontsInBackground();
    // Qt's session bus connection, on a worker before the application library's load begins.
    connectSessionBusInBackground();
    // The workers use the application's font database and D-Bus thread: they are done before the
    // application goes, however early this function returns.
    const struct WorkersDone {
        ~WorkersDone()
        {
            awaitPreparedFonts();
            awaitSessionBusConnection();
        }
    } workersDone;
    QApplication::setApplicationName(QStringLiteral("Orvanta"));
    QApplication::setApplicationDisplayName(QStringLiteral("Orvanta"));
    QApplication::setOrganizationName(QStringLiteral("Orvanta"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANTA_VERSION_TEXT));
    QApplication::setDesktopFileName(QStringLiteral("orvanta"));
    QApplication::setQuitOnLastWindowClosed(false);
    EngineProject project = EngineProject::fromDataFolder(QStringLiteral("data"));
    // Loaded on a worker while the window is made (one of the threads reserved above); the engine
    // waits for it.
    preloadApplicationLibrary(project, QCoreApplication::applicationDirPath());
    channel.listen();

    project.entryArguments = arguments;
    HostLinks links;
    if (!link.isEmpty())
        links.initialLink = link;
    links.channel = &channel;

    EngineHostWindow window(project, links);
    window.setApplicationIcon(QStringLiteral(":/orvanta/icon.png"));
    if (!window.create(QStringLiteral("Orvanta"), QPoint(10, 10), QSize(1280, 720))) {
        std::fprintf(stderr, "orvanta: %s\n", qPrintable(window.errorText()));
        return 1;
    }
    window.setQuitOnClose(true);
    return application.exec();
}
