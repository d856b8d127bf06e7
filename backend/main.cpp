#include "backend/gateway/options.h"
#include "backend/gateway/server.h"
#include "core/json.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = { -1, -1 };

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = ::write(signalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char** argv)
{
    // Large answers go to the operating system when they are freed. Left to itself, the allocator
    // raises this threshold after each large block it frees, and then keeps a burst of large
    // answers in its heaps long after their clients have gone. Fixing it also fixes the point
    // past which a heap's free top is handed back, at a mere 128 KiB: set as high as the allocator
    // would have raised it, so that small requests do not give memory back and fetch it again.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvanta-backend"));
    qSetMessagePattern(QStringLiteral("%{time yyyy-MM-ddTHH:mm:ss.zzz} %{if-warning}warning: %{endif}"
                                      "%{if-critical}error: %{endif}%{message}"));

    QString problem;
    const auto options = orvanta::backend::parseOptions(QCoreApplication::arguments(), &problem);
    if (!options) {
        const bool help = QCoreApplication::arguments().contains(QStringLiteral("--help"))
            || QCoreApplication::arguments().contains(QStringLiteral("-h"));
        std::fprintf(help ? stdout : stderr, "%s\n", qPrintable(problem));
        return help ? 0 : 2;
    }

    // TERM and INT end the event loop, so the database cluster is stopped cleanly.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return 1;
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        [[maybe_unused]] ssize_t ignored = ::read(signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    std::signal(SIGPIPE, SIG_IGN);

    orvanta::backend::Backend backend(*options);
    try {
        backend.start();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "orvanta-backend: %s\n", error.what());
        return 1;
    }
    // One line on standard output tells scripts and tests where to connect.
    const orvanta::Json ready { { "event", "ready" }, { "url", backend.baseUrl().toStdString() },
        { "port", backend.port() }, { "ca_certificate", backend.authorityCertificate().toStdString() },
        { "publishable_key", options->publishableKey.toStdString() },
        { "service_key_file", backend.serviceKeyFile().toStdString() } };
    std::printf("%s\n", ready.dump().c_str());
    std::fflush(stdout);
    qInfo("listening on %s", qPrintable(backend.baseUrl()));
    return app.exec();
}
