#pragma once

// Timing a whole program's start under a private Xvfb: from the start of the process to the mapping
// of its window and to a line its log writes once its first real page is on screen, with the
// resident memory, threads and shared libraries of the process at that moment.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace startup {

struct Sample {
    double mappedMs = 0;
    double pageMs = 0; // the program's first page; the bare window's first frame
    double rssMiB = 0;
    // Processor time of the main thread until the first page: a figure that drifts far less than
    // wall time on a shared machine, for judging a change to what the main thread does.
    double mainThreadCpuMs = 0;
    int threads = 0;
    int libraries = 0;
    bool webEngineLoaded = false;
    // Unique memory (private pages, from smaps_rollup) at the first frame.
    double ussMiB = 0;
    double idleRssMiB = 0; // after the settling time, when asked for
    bool idleWebEngineLoaded = false;
    // Unique memory after the settling time, summed over the process and every process below it
    // (the web engine's zygote, renderer and utility processes).
    double idleUssMiB = 0;
    // The program's own unique memory after the settling time, without the processes below it.
    double idleOwnUssMiB = 0;
};

struct ProcessFigures {
    double rssMiB = 0;
    double ussMiB = 0;
    double mainThreadCpuMs = 0;
    int threads = 0;
    int libraries = 0;
    bool webEngineLoaded = false;
};

inline ProcessFigures figuresOf(qint64 pid)
{
    ProcessFigures figures;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                figures.rssMiB = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
            else if (line.startsWith("Threads:"))
                figures.threads = line.mid(8).trimmed().toInt();
        }
    }
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (rollup.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : rollup.readAll().split('\n')) {
            if (line.startsWith("Private_Clean:") || line.startsWith("Private_Dirty:"))
                figures.ussMiB += line.mid(14).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
    }
    // The main thread's time on a processor, in nanoseconds, is the first field of its schedstat.
    QFile schedstat(QStringLiteral("/proc/%1/task/%1/schedstat").arg(pid));
    if (schedstat.open(QIODevice::ReadOnly))
        figures.mainThreadCpuMs = schedstat.readAll().split(' ').value(0).toDouble() / 1e6;
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (maps.open(QIODevice::ReadOnly)) {
        QSet<QByteArray> libraries;
        static const QRegularExpression library(QStringLiteral("\\.so(\\.[0-9]+)*$"));
        for (const QByteArray& line : maps.readAll().split('\n')) {
            const qsizetype slash = line.indexOf('/');
            if (slash < 0)
                continue;
            const QByteArray path = line.mid(slash);
            if (library.match(QString::fromLocal8Bit(path)).hasMatch())
                libraries.insert(path);
        }
        figures.libraries = int(libraries.size());
        // ORVANTA_BENCH_LIBRARIES=1 lists them, to see what a start maps before its first frame.
        static const bool listLibraries = qEnvironmentVariableIsSet("ORVANTA_BENCH_LIBRARIES");
        for (const QByteArray& path : libraries) {
            figures.webEngineLoaded = figures.webEngineLoaded || path.contains("libQt6WebEngineCore");
            if (listLibraries)
                std::fprintf(stderr, "library %d %s\n", int(pid), path.constData());
        }
    }
    return figures;
}

// The processes whose parent is `pid`, with their names.
inline std::vector<std::pair<qint64, QByteArray>> childrenOf(qint64 pid)
{
    std::vector<std::pair<qint64, QByteArray>> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 child = entry.toLongLong(&number);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const QByteArray text = stat.readAll();
        const qsizetype open = text.indexOf('(');
        const qsizetype close = text.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> rest = text.mid(close + 2).split(' ');
        if (rest.size() > 1 && rest[1].toLongLong() == pid)
            children.emplace_back(child, text.mid(open + 1, close - open - 1));
    }
    return children;
}

// Every process below `pid`: its children, theirs, and so on.
inline std::vector<qint64> descendantsOf(qint64 pid)
{
    std::vector<qint64> found;
    for (std::vector<qint64> below { pid }; !below.empty();) {
        const qint64 parent = below.back();
        below.pop_back();
        for (const auto& [child, name] : childrenOf(parent)) {
            found.push_back(child);
            below.push_back(child);
        }
    }
    return found;
}

// Unique memory of a process and of everything below it.
inline double treeUssMiB(qint64 pid)
{
    double total = figuresOf(pid).ussMiB;
    for (qint64 below : descendantsOf(pid))
        total += figuresOf(below).ussMiB;
    return total;
}

class VirtualDisplay {
public:
    bool start()
    {
        m_server.setProgram(QStringLiteral("Xvfb"));
        m_server.setArguments({ QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
            QStringLiteral("0"), QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"),
            QStringLiteral("tcp") });
        m_server.start();
        if (!m_server.waitForStarted(5000))
            return false;
        QByteArray number;
        while (!number.contains('\n') && m_server.waitForReadyRead(10000))
            number += m_server.readAllStandardOutput();
        m_name = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        if (number.trimmed().isEmpty())
            return false;
        m_connection = xcb_connect(m_name.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(m_connection))
            return false;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, screen->root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
        return true;
    }

    ~VirtualDisplay()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
        m_server.terminate();
        m_server.waitForFinished(5000);
    }

    QString name() const { return m_name; }

    // True when a top-level window was mapped since the last call.
    bool takeMapped()
    {
        bool mapped = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            if ((event->response_type & ~0x80) == XCB_MAP_NOTIFY)
                mapped = true;
            free(event);
        }
        return mapped;
    }

    int fd() const { return xcb_get_file_descriptor(m_connection); }

private:
    QProcess m_server;
    QString m_name;
    xcb_connection_t* m_connection = nullptr;
};

// The environment of a first start on a fresh machine: an empty home folder and no keyring (no
// session to restore either way). `home` must outlive the start.
inline QProcessEnvironment freshEnvironment(const QTemporaryDir& home)
{
    QDir(home.path()).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    environment.insert(
        QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    return environment;
}

struct Launch {
    QString program;
    QProcessEnvironment environment;
    // The log line of the first real page; empty: the window's mapping is the first frame.
    QByteArray pageMarker;
    // A line the log must hold by the first page (the page that was meant), if any.
    QByteArray requiredLine;
    // How long the process runs on after its first page before its idle memory is read; 0: not read.
    int settleMs = 0;
    QStringList arguments;
};

// The bare window's line once its first paint is flushed: its first frame, timed as the program's
// first page is (the window's mapping comes a few milliseconds before either is drawn).
inline const QByteArray bareWindowFrame = QByteArrayLiteral("First frame drawn");

// One start: until the window is mapped and, with a page marker, until that line is logged.
inline std::optional<Sample> runOnce(VirtualDisplay& display, const Launch& launch)
{
    QProcessEnvironment environment = launch.environment;
    environment.insert(QStringLiteral("DISPLAY"), display.name());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));

    display.takeMapped();
    QProcess process;
    process.setProcessEnvironment(environment);
    // ORVANTA_BENCH_WRAPPER="perf record -g -o /tmp/start.data" runs the program under a profiler
    // (the figures then hold the profiler's cost too).
    static const QStringList wrapper
        = qEnvironmentVariable("ORVANTA_BENCH_WRAPPER").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!wrapper.isEmpty() && launch.program.endsWith(QLatin1String("/orvanta"))) {
        process.setProgram(wrapper.first());
        process.setArguments(wrapper.mid(1) << launch.program);
    } else {
        process.setProgram(launch.program);
        process.setArguments(launch.arguments);
    }
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // The log comes through a pipe of our own, watched beside the display, so the first page's line
    // is timed when it is written: QProcess's own pipe could only be looked at between waits.
    int logPipe[2];
    if (::pipe2(logPipe, O_CLOEXEC) != 0)
        return std::nullopt;
    ::fcntl(logPipe[0], F_SETFL, ::fcntl(logPipe[0], F_GETFL) | O_NONBLOCK);
    const int logWriter = logPipe[1];
    process.setChildProcessModifier([logWriter] { ::dup2(logWriter, STDERR_FILENO); });
    QElapsedTimer clock;
    clock.start();
    process.start();
    ::close(logPipe[1]);
    struct LogReader {
        int fd;
        ~LogReader() { ::close(fd); }
    } logReader { logPipe[0] };
    if (!process.waitForStarted(10000))
        return std::nullopt;

    Sample sample;
    bool mapped = false;
    bool paged = launch.pageMarker.isEmpty();
    QByteArray log;
    auto readLog = [&] {
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(logReader.fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
            if (got > 0)
                log.append(buffer, got);
    };
    auto readFigures = [&] {
        const ProcessFigures figures = figuresOf(process.processId());
        sample.rssMiB = figures.rssMiB;
        sample.ussMiB = figures.ussMiB;
        sample.mainThreadCpuMs = figures.mainThreadCpuMs;
        sample.threads = figures.threads;
        sample.libraries = figures.libraries;
        sample.webEngineLoaded = figures.webEngineLoaded;
    };
    while (!(mapped && paged) && clock.elapsed() < 30000 && process.state() == QProcess::Running) {
        pollfd descriptors[] = { { display.fd(), POLLIN, 0 }, { logReader.fd, POLLIN, 0 } };
        // The program's end (which closes no pipe while its helpers live on) is seen within 50 ms.
        ::poll(descriptors, paged ? 1 : 2, 50);
        process.waitForFinished(0); // notes an early end
        if (!mapped && display.takeMapped()) {
            mapped = true;
            sample.mappedMs = clock.nsecsElapsed() / 1e6;
            if (launch.pageMarker.isEmpty()) {
                sample.pageMs = sample.mappedMs;
                readFigures();
            }
        }
        if (!paged) {
            readLog();
            if (log.contains(launch.pageMarker)) {
                paged = true;
                sample.pageMs = clock.nsecsElapsed() / 1e6;
                readFigures();
            }
        }
    }
    const bool meant = launch.requiredLine.isEmpty() || log.contains(launch.requiredLine);
    if (mapped && paged && meant && launch.settleMs > 0) {
        QThread::msleep(launch.settleMs);
        const ProcessFigures idle = figuresOf(process.processId());
        sample.idleRssMiB = idle.rssMiB;
        sample.idleWebEngineLoaded = idle.webEngineLoaded;
        sample.idleUssMiB = treeUssMiB(process.processId());
        sample.idleOwnUssMiB = idle.ussMiB;
    }
    // The web engine's processes end after the program; the next
    // run starts once they are gone, or they would share the machine with it.
    const std::vector<qint64> descendants = descendantsOf(process.processId());
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    QElapsedTimer ending;
    ending.start();
    const auto running = [](qint64 pid) { return QFile::exists(QStringLiteral("/proc/%1").arg(pid)); };
    while (std::any_of(descendants.begin(), descendants.end(), running) && ending.elapsed() < 5000)
        QThread::msleep(5);
    for (qint64 pid : descendants) {
        if (running(pid))
            ::kill(pid_t(pid), SIGKILL);
    }
    readLog();
    // ORVANTA_BENCH_LOG=1 prints each run's log, to see where a start spends its time (with
    // QT_MESSAGE_PATTERN="%{time process} %{message}" the lines carry their time since the start).
    static const bool printLog = qEnvironmentVariableIsSet("ORVANTA_BENCH_LOG");
    if (printLog)
        std::fprintf(stderr, "--- %s: mapped %.1f ms, first page %.1f ms\n%s\n", qPrintable(launch.program),
            sample.mappedMs, sample.pageMs, log.constData());
    if (!(mapped && paged && meant)) {
        std::fprintf(stderr, "startup bench: %s did not reach its first %s:\n%s\n",
            qPrintable(launch.program), meant ? "frame" : "page as meant", log.right(3000).constData());
        return std::nullopt;
    }
    return sample;
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

template <typename F> inline double medianOf(const std::vector<Sample>& samples, F field)
{
    std::vector<double> values;
    for (const Sample& sample : samples)
        values.push_back(double(field(sample)));
    return median(values);
}

// Starts `program` and the bare window in turn, `warmup` + `runs` times each; false when a start
// failed.
inline bool alternate(VirtualDisplay& display, const std::function<Launch()>& program, const Launch& bare,
    int runs, int warmup, std::vector<Sample>& programRuns, std::vector<Sample>& bareRuns)
{
    for (int i = 0; i < warmup + runs; ++i) {
        const std::optional<Sample> a = runOnce(display, program());
        const std::optional<Sample> b = runOnce(display, bare);
        if (!a || !b)
            return false;
        if (i >= warmup) {
            programRuns.push_back(*a);
            bareRuns.push_back(*b);
        }
    }
    return true;
}

// What a benchmark call measured: the program's starts, the compared build's (when one was given) and
// the bare window's.
struct BuildRuns {
    std::vector<Sample> program;
    std::vector<Sample> compared;
    std::vector<Sample> bare;
};

// The program against the bare window, as `alternate` runs them; with a compared build (a path that
// is not empty), that build takes every other start (program, bare window, compared build, bare
// window, ...), so that a change is judged against its base in the same minutes. `launch` makes one
// start of the build at the path it is given.
inline std::optional<BuildRuns> alternateBuilds(VirtualDisplay& display,
    const std::function<Launch(const QString&)>& launch, const QString& program, const QString& compared,
    const Launch& bare, int runs, int warmup)
{
    const bool comparing = !compared.isEmpty();
    int launched = 0;
    std::vector<Sample> all;
    BuildRuns result;
    if (!alternate(
            display, [&] { return launch(comparing && launched++ % 2 == 1 ? compared : program); }, bare,
            comparing ? 2 * runs : runs, comparing ? 2 * warmup : warmup, all, result.bare))
        return std::nullopt;
    for (std::size_t i = 0; i < all.size(); ++i)
        (comparing && i % 2 == 1 ? result.compared : result.program).push_back(all[i]);
    return result;
}

// What the program's first frame is compared with and the budgets it is held to.
struct Yardstick {
    const char* name = "bare Qt main window";
    double frameBudget = 2.5;
    double ussBudget = 3.0;
};

// The medians side by side and the ratios against the budgets.
inline void report(const char* page, const std::vector<Sample>& programRuns,
    const std::vector<Sample>& bareRuns, const Yardstick& yardstick = {})
{
    const double programMapped = medianOf(programRuns, [](const Sample& s) { return s.mappedMs; });
    const double programPage = medianOf(programRuns, [](const Sample& s) { return s.pageMs; });
    const double bareMapped = medianOf(bareRuns, [](const Sample& s) { return s.mappedMs; });
    const double bareFrame = medianOf(bareRuns, [](const Sample& s) { return s.pageMs; });
    const double programRss = medianOf(programRuns, [](const Sample& s) { return s.rssMiB; });
    const double bareRss = medianOf(bareRuns, [](const Sample& s) { return s.rssMiB; });
    const double programUss = medianOf(programRuns, [](const Sample& s) { return s.ussMiB; });
    const double bareUss = medianOf(bareRuns, [](const Sample& s) { return s.ussMiB; });
    std::printf("%-38s %10s %12s %9s %9s %8s %10s\n", "", "mapped ms", "1st frame ms", "RSS MiB", "USS MiB",
        "threads", "libraries");
    const auto row = [](const QByteArray& name, const std::vector<Sample>& runs, double mapped, double frame,
                         double rss, double uss) {
        std::printf("%-38s %10.1f %12.1f %9.1f %9.1f %8.0f %10.0f\n", name.constData(), mapped, frame, rss,
            uss, medianOf(runs, [](const Sample& s) { return s.threads; }),
            medianOf(runs, [](const Sample& s) { return s.libraries; }));
    };
    row("orvanta (median)", programRuns, programMapped, programPage, programRss, programUss);
    row(QByteArray(yardstick.name) + " (median)", bareRuns, bareMapped, bareFrame, bareRss, bareUss);
    std::printf("ratio first frame (%s) / %s: %.2f (budget %.2f)\n", page, yardstick.name,
        programPage / bareFrame, yardstick.frameBudget);
    std::printf("ratio window mapped / %s mapped: %.2f\n", yardstick.name, programMapped / bareMapped);
    std::printf("main thread processor time to the first frame: %.1f ms (%s: %.1f ms)\n",
        medianOf(programRuns, [](const Sample& s) { return s.mainThreadCpuMs; }), yardstick.name,
        medianOf(bareRuns, [](const Sample& s) { return s.mainThreadCpuMs; }));
    if (yardstick.ussBudget > 0)
        std::printf(
            "unique memory (USS) at the first frame: %.1f MiB, %.2fx the %s's %.1f MiB (budget %.2f)\n",
            programUss, programUss / bareUss, yardstick.name, bareUss, yardstick.ussBudget);
    const long engineAtFirstFrame = std::count_if(
        programRuns.begin(), programRuns.end(), [](const Sample& s) { return s.webEngineLoaded; });
    std::printf(
        "web engine loaded at the first frame: %ld of %zu runs\n", engineAtFirstFrame, programRuns.size());
}

// The program's figures, then the compared build's when there is one.
inline void reportBuilds(
    const char* page, const BuildRuns& runs, const QString& compared, const Yardstick& yardstick = {})
{
    report(page, runs.program, runs.bare, yardstick);
    if (compared.isEmpty())
        return;
    std::printf("\ncompared with %s:\n", qPrintable(compared));
    report(page, runs.compared, runs.bare, yardstick);
}

} // namespace startup
