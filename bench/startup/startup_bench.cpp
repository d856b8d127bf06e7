// Start-up of the whole program against a bare Qt main window: both are started in turn under a
// private Xvfb, several runs each, from a fresh home folder (no stored session, no running instance),
// and timed from the start of the process to the mapping of its window and to its first frame. Each
// reports that frame on its log once it is flushed: the program its first real page, the sign-in page
// ("First page drawn"), since its window may come up with a neutral frame first; the bare window its
// first paint ("First frame drawn"). The resident memory, threads and shared libraries of each
// process are read at that first frame.
//
//     startup_bench [--runs N] [--warmup N] [--program PATH] [--bare PATH] [--marker TEXT] [--compare PATH]
//
// `--marker ""` times a program that writes no such line (an older build) by its window's mapping.
// A window given with --bare has to write the bare window's line ("First frame drawn") as well.
// --compare runs another build of the program in turn with the first (program, bare window, other
// build, bare window, ...): on a machine whose start times drift by several milliseconds within
// minutes, a change is judged only against its base measured in the same minutes.
#include "process_probe.h"

#include <QCoreApplication>
#include <memory>

using namespace startup;

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    int runs = 9;
    int warmup = 1;
    QString program = QStringLiteral(ORVANTA_PROGRAM);
    QString bare = QStringLiteral(BARE_WINDOW_PROGRAM);
    // The program writes this line once its first real page is on screen.
    QByteArray marker = QByteArrayLiteral("First page drawn");
    QString comparedPath;
    const QStringList arguments = application.arguments();
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == u"--runs")
            runs = std::max(1, arguments[i + 1].toInt());
        else if (arguments[i] == u"--warmup")
            warmup = std::max(0, arguments[i + 1].toInt());
        else if (arguments[i] == u"--program")
            program = arguments[i + 1];
        else if (arguments[i] == u"--bare")
            bare = arguments[i + 1];
        else if (arguments[i] == u"--marker")
            marker = arguments[i + 1].toUtf8();
        else if (arguments[i] == u"--compare")
            comparedPath = arguments[i + 1];
    }

    VirtualDisplay display;
    if (!display.start()) {
        std::fprintf(stderr, "startup_bench: Xvfb could not be started\n");
        return 2;
    }
    // Each start from a fresh home folder, deleted after it.
    std::unique_ptr<QTemporaryDir> programHome;
    const QTemporaryDir bareHome;
    const Launch bareLaunch { bare, freshEnvironment(bareHome), bareWindowFrame, {}, 0 };
    const auto programLaunch = [&](const QString& path) {
        programHome = std::make_unique<QTemporaryDir>();
        return Launch { path, freshEnvironment(*programHome), marker, {}, 0 };
    };
    const std::optional<BuildRuns> measured
        = alternateBuilds(display, programLaunch, program, comparedPath, bareLaunch, runs, warmup);
    if (!measured)
        return 1;
    std::printf(
        "runs: %d each (after %d warm-up), alternating, Xvfb %s\n", runs, warmup, qPrintable(display.name()));
    reportBuilds("sign-in page", *measured, comparedPath);
    return 0;
}
