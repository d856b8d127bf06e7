// The program's memory as its archive grows: a restored session on the local stand-in backend, the
// program started on the home with an empty archive, then with N places (100,000 unless told), and its
// own unique memory (USS, from smaps_rollup, without the web engine's processes) read once it has
// settled. Budget: at most 4 KB per place above the empty archive's. The web engine's processes are
// reported beside it.
//
// Runs inside a session bus and beside a PostgreSQL cluster of its own:
//
//     dbus-run-session -- pg_virtualenv -t archive_memory_bench [--places N] [--runs N] [--settle MS]
//         [--program PATH]
//
// ORVANTA_BENCH_WRAPPER="heaptrack -o /tmp/home" runs the program under a heap profiler (the own
// figures are then the wrapper's, and the later run's profile replaces the earlier one's).
#include "process_probe.h"
#include "seeded_places.h"
#include "stored_session.h"
#include "test_backend.h"

#include <QCoreApplication>

using namespace startup;

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    int places = 100000;
    int runs = 3;
    int settleMs = 20000;
    QString programPath = QStringLiteral(ORVANTA_PROGRAM);
    const QStringList arguments = application.arguments();
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == u"--places")
            places = std::max(1, arguments[i + 1].toInt());
        else if (arguments[i] == u"--runs")
            runs = std::max(1, arguments[i + 1].toInt());
        else if (arguments[i] == u"--settle")
            settleMs = std::max(0, arguments[i + 1].toInt());
        else if (arguments[i] == u"--program")
            programPath = arguments[i + 1];
    }
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        std::fprintf(
            stderr, "archive_memory_bench: run it inside dbus-run-session (the keyring needs a bus)\n");
        return 2;
    }
    QString error;
    const std::unique_ptr<orvanta::testing::TestBackend> server
        = orvanta::testing::TestBackend::start(&error);
    if (!server) {
        std::fprintf(
            stderr, "archive_memory_bench: the stand-in backend did not start: %s\n", qPrintable(error));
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
        std::fprintf(stderr, "archive_memory_bench: no stored session: %s\n", qPrintable(error));
        return 2;
    }
    environment.insert(QStringLiteral("ORVANTA_BACKEND_URL"), server->baseUrl().toString());
    environment.insert(QStringLiteral("ORVANTA_PUBLISHABLE_KEY"), server->publishableKey());
    environment.insert(QStringLiteral("ORVANTA_DEVELOPMENT_CA"), server->authorityCertificatePath());
    environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    environment.insert(
        QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("orvanta.root.info=true;orvanta.map.info=true"));

    VirtualDisplay display;
    if (!display.start()) {
        std::fprintf(stderr, "archive_memory_bench: Xvfb could not be started\n");
        return 2;
    }
    const Launch program { programPath, environment, QByteArrayLiteral("Map drawn"),
        QByteArrayLiteral("Showing the signed-in home"), settleMs };
    const auto measure = [&](const char* what) -> std::optional<std::pair<double, double>> {
        std::vector<Sample> samples;
        for (int i = 0; i < runs; ++i) {
            const std::optional<Sample> sample = runOnce(display, program);
            if (!sample)
                return std::nullopt;
            samples.push_back(*sample);
            std::printf("  %s, run %d: own USS %.1f MiB, with the web engine's processes %.1f MiB\n", what,
                i + 1, sample->idleOwnUssMiB, sample->idleUssMiB);
            std::fflush(stdout);
        }
        return std::pair { medianOf(samples, [](const Sample& s) { return s.idleOwnUssMiB; }),
            medianOf(samples, [](const Sample& s) { return s.idleUssMiB; }) };
    };

    const auto empty = measure("empty archive");
    if (!empty)
        return 1;
    const QString seed = seedPlacesSql(session.user.id, 1, places);
    if (!server->runSql(seed, &error)) {
        std::fprintf(stderr, "archive_memory_bench: the places were not stored: %s\n", qPrintable(error));
        return 2;
    }
    const auto full = measure("full archive");
    if (!full)
        return 1;
    const double perPlaceKiB = (full->first - empty->first) * 1024.0 / places;
    std::printf("idle on the home, %.0f s after the map was first drawn, median of %d runs each:\n",
        settleMs / 1000.0, runs);
    std::printf("  own USS: %.1f MiB empty, %.1f MiB with %d places: %.2f KiB per place (budget 4 KB: %s)\n",
        empty->first, full->first, places, perPlaceKiB, perPlaceKiB * 1024 <= 4000 ? "met" : "MISSED");
    std::printf("  with the web engine's processes: %.1f MiB empty, %.1f MiB full: %.2f KiB per place\n",
        empty->second, full->second, (full->second - empty->second) * 1024.0 / places);
    return 0;
}
