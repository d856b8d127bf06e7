// The `orvanta` executable: hands a deep link to a running instance, or opens the main window and
// runs the application code from data/app.so inside it.
#include "desktop_host/color_scheme.h"
#ifdef ORVANTA_AUTOMATION
#include "desktop_host/automation_hook.h"
#endif
#include "desktop_host/host_window.h"
#include "engine/engine.h"
#include "engine/engine_project.h"
#include "platform/font_setup.h"
#include "platform/single_instance.h"
#include "platform/web_view.h"

#include <QApplication>
#include <cstdio>
#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace orvanta;

int main(int argc, char** argv)
{
#ifdef __GLIBC__
    // Large blocks (a whole archive's answer, the map's scene text, the lists built from them) go to
    // the operating system when freed. Left to itself, the allocator raises this threshold after
    // each large block it frees, and then keeps the next ones in its heaps: a start with 100,000
    // places left hundreds of megabytes there. Fixing it also fixes the point past which a heap's
    // free top is handed back (128 KiB by default): 16 MiB, so that everyday work does not give
    // memory back only to fetch it again.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 16 * 1024 * 1024);
#endif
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

    // The environment the program's windows and the web engine start with. Set before any worker
    // starts: setting a variable may move the whole environment under a reader's feet.
    prepareWebEngine();
    QApplication application(argc, argv);
#ifdef ORVANTA_AUTOMATION
    startAutomationHook();
#endif
    // The font configuration and the font list, on a worker while the window and the application
    // library load; the application's first text waits for it.
    prepareFontsInBackground();
    // The font worker uses the application's font database: it is done before the application goes,
    // however early this function returns.
    const struct FontsDone {
        ~FontsDone() { awaitPreparedFonts(); }
    } fontsDone;
    QApplication::setApplicationName(QStringLiteral("Orvanta"));
    QApplication::setApplicationDisplayName(QStringLiteral("Orvanta"));
    QApplication::setOrganizationName(QStringLiteral("Orvanta"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANTA_VERSION_TEXT));
    QApplication::setDesktopFileName(QStringLiteral("orvanta"));
    QApplication::setQuitOnLastWindowClosed(false);
    EngineProject project = EngineProject::fromDataFolder(QStringLiteral("data"));
    // Loaded on the thread pool while the window is made; the engine waits for it.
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
