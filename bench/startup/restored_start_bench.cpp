// Start-up of the whole program with a restored session against a bare Qt main window holding a
// QWebEngineView that loads the same map page with the same scene (startup_bare_web_window): an
// account is registered on the local stand-in backend and its session left in an unlocked keyring,
// as an earlier run would leave it; then the program and the yardstick are started in turn under a
// private Xvfb, from one home folder that keeps what each run stored (camera, sort orders). Timed
// from the start of the process to the home with its map drawn ("Map drawn", after "Showing the
// signed-in home"). The account holds no places, and the yardstick's scene has none either. Unique
// memory (USS) is summed over each process and the web engine's processes below it a few seconds
// after that.
//
// --places 10000,100000 seeds the account with that many places in turn (each count's starts after
// the last's) and times both to "Markers in view drawn": the first picture of the map that holds the
// archive's places, against the bare window handed the same places. The first (warm-up) start leaves
// the camera the map showed, which the later starts restore.
//
// Runs inside a session bus and beside a PostgreSQL cluster of its own:
//
//     dbus-run-session -- pg_virtualenv -t restored_start_bench [--runs N] [--warmup N] [--settle MS]
//         [--program PATH] [--compare PATH] [--marker TEXT] [--places N[,N...]]
//
// --compare runs another build of the program in turn with the first (program, bare window, other
// build, bare window, ...), so that a change is judged against its base in the same minutes.
#include "process_probe.h"
#include "seeded_places.h"
#include "stored_session.h"
#include "test_backend.h"

#include <QCoreApplication>

using namespace startup;

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    int runs = 9;
    int warmup = 1;
    int settleMs = 4000;
    QString programPath = QStringLiteral(ORVANTA_PROGRAM);
    QString comparedPath;
    // An older build that does not log its map's drawing is timed to this line of its home instead.
    QByteArray marker = QByteArrayLiteral("Map drawn");
    std::vector<int> placeCounts;
    const QStringList arguments = application.arguments();
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == u"--runs")
            runs = std::max(1, arguments[i + 1].toInt());
        else if (arguments[i] == u"--warmup")
            warmup = std::max(0, arguments[i + 1].toInt());
        else if (arguments[i] == u"--settle")
            settleMs = std::max(0, arguments[i + 1].toInt());
        else if (arguments[i] == u"--program")
            programPath = arguments[i + 1];
        else if (arguments[i] == u"--compare")
            comparedPath = arguments[i + 1];
        else if (arguments[i] == u"--marker")
            marker = arguments[i + 1].toUtf8();
        else if (arguments[i] == u"--places") {
            for (const QString& count : arguments[i + 1].split(QLatin1Char(','), Qt::SkipEmptyParts))
                placeCounts.push_back(std::max(1, count.toInt()));
            std::sort(placeCounts.begin(), placeCounts.end());
        }
    }
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        std::fprintf(
            stderr, "restored_start_bench: run it inside dbus-run-session (the keyring needs a bus)\n");
        return 2;
    }

    if (!placeCounts.empty() && marker == "Map drawn")
        marker = QByteArrayLiteral("Markers in view drawn");
    QString error;
    const std::unique_ptr<orvanta::testing::TestBackend> server
        = orvanta::testing::TestBackend::start(&error);
    if (!server) {
        std::fprintf(
            stderr, "restored_start_bench: the stand-in backend did not start: %s\n", qPrintable(error));
        return 2;
    }
    const QTemporaryDir home;
    QProcessEnvironment environment = freshEnvironment(home);
    environment.insert(
        QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
    const QString runtime = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
    const supabase::Session session = orvanta::testing::registeredSession(*server);
    if (!orvanta::testing::startKeyring(home.path(), runtime, &error)
        || !orvanta::testing::storeSession(*server, session, &error)) {
        std::fprintf(stderr, "restored_start_bench: no stored session: %s\n", qPrintable(error));
        return 2;
    }
    environment.insert(QStringLiteral("ORVANTA_BACKEND_URL"), server->baseUrl().toString());
    environment.insert(QStringLiteral("ORVANTA_PUBLISHABLE_KEY"), server->publishableKey());
    environment.insert(QStringLiteral("ORVANTA_DEVELOPMENT_CA"), server->authorityCertificatePath());
    environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));

    VirtualDisplay display;
    if (!display.start()) {
        std::fprintf(stderr, "restored_start_bench: Xvfb could not be started\n");
        return 2;
    }
    environment.insert(
        QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("orvanta.root.info=true;orvanta.map.info=true"));
    const Launch program { programPath, environment, marker, QByteArrayLiteral("Showing the signed-in home"),
        settleMs };
    Launch bare { QStringLiteral(BARE_WEB_WINDOW_PROGRAM), environment, QByteArrayLiteral("Map drawn"), {},
        settleMs };
    bare.arguments = QStringList { QStringLiteral(MAP_PAGE_FOLDER) };
    const auto launch = [&](const QString& path) {
        Launch start = program;
        start.program = path;
        return start;
    };
    // One count's starts: the program (and the compared build) against the bare window.
    const auto measure = [&](const char* heading) -> bool {
        if (heading)
            std::printf("\n%s:\n", heading);
        const std::optional<BuildRuns> measured
            = alternateBuilds(display, launch, programPath, comparedPath, bare, runs, warmup);
        if (!measured)
            return false;
        const std::vector<Sample>& programRuns = measured->program;
        std::printf("runs: %d each (after %d warm-up), alternating, Xvfb %s, restored session\n", runs,
            warmup, qPrintable(display.name()));
        const Yardstick yardstick { "bare QWebEngineView window", 1.5, 0 };
        const QByteArray timedTo = marker == "Map drawn" ? QByteArray("home with its map drawn")
                                                         : QByteArray("home, to \"") + marker + '"';
        reportBuilds(timedTo.constData(), *measured, comparedPath, yardstick);
        const double bareUss = medianOf(measured->bare, [](const Sample& s) { return s.idleUssMiB; });
        const auto idle = [&](const char* build, const std::vector<Sample>& runs) {
            const double uss = medianOf(runs, [](const Sample& s) { return s.idleUssMiB; });
            const long engineIdle = std::count_if(
                runs.begin(), runs.end(), [](const Sample& s) { return s.idleWebEngineLoaded; });
            std::printf(
                "%s: idle unique memory (USS) %.1f s after the first frame, summed with the web engine's "
                "processes: %.1f MiB against the yardstick's %.1f MiB, ratio %.2f (budget 1.30; web engine "
                "in "
                "the program's process in %ld of %zu runs)\n",
                build, settleMs / 1000.0, uss, bareUss, uss / bareUss, engineIdle, runs.size());
        };
        if (settleMs == 0)
            return true;
        idle("orvanta", programRuns);
        if (!comparedPath.isEmpty())
            idle(qPrintable(comparedPath), measured->compared);
        return true;
    };
    if (placeCounts.empty())
        return measure(nullptr) ? 0 : 1;
    int seeded = 0;
    const QString sceneFile = home.filePath(QStringLiteral("bench-scene.json"));
    for (const int count : placeCounts) {
        if (!server->runSql(seedPlacesSql(session.user.id, seeded + 1, count), &error)) {
            std::fprintf(stderr, "restored_start_bench: the places were not stored: %s\n", qPrintable(error));
            return 2;
        }
        seeded = count;
        QFile scene(sceneFile);
        if (!scene.open(QIODevice::WriteOnly | QIODevice::Truncate) || scene.write(seededScene(count)) < 0) {
            std::fprintf(stderr, "restored_start_bench: the bare window's scene was not written\n");
            return 2;
        }
        scene.close();
        bare.arguments = QStringList { QStringLiteral(MAP_PAGE_FOLDER), sceneFile };
        bare.pageMarker = marker;
        const QByteArray heading = QByteArray::number(count) + " places";
        if (!measure(heading.constData()))
            return 1;
    }
    return 0;
}
