/*
 * Runs the program as a child process and steers it over a local socket, with one line of JSON for
 * each request and each answer. start launches the process and connects; after that the lookups
 * and actions go through call, which turns failures into ordinary answers with "ok" false.
 * Everything is synchronous: waits poll the program instead of running an event loop, and call
 * also collects what the program printed, so that text can go into error messages.
 */
#include "walk_driver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QThread>

namespace orvanta::testing {

namespace {

constexpr int kPollMs = 25;
constexpr int kAnswerMs = 30000;

} // namespace

WalkDriver::WalkDriver(QString program, QProcessEnvironment environment, QString socketPath)
    : m_program(std::move(program))
    , m_environment(std::move(environment))
    , m_socketPath(std::move(socketPath))
{
    // The program learns its socket path from this variable, so it has to be in the environment
    // before the process receives it.
    m_environment.insert(QStringLiteral("ORVANTA_AUTOMATION_SOCKET"), m_socketPath);
    m_process.setProcessEnvironment(m_environment);
    // With stderr merged into stdout, one readAll collects both in the order they were printed.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

WalkDriver::~WalkDriver()
{
    kill();
}

bool WalkDriver::start(QString* error)
{
    // A program that was killed can leave its socket file behind, so the path is cleared before
    // the new one starts.
    QFile::remove(m_socketPath);
    m_process.start(m_program, {});
    if (!m_process.waitForStarted(10000)) {
        *error = QStringLiteral("the program did not start: ") + m_process.errorString();
        return false;
    }
    if (!connectHook(30000)) {
        *error = QStringLiteral("the program's hook never answered; it printed:\n")
            + QString::fromUtf8(output());
        return false;
    }
    return true;
}

// The process counts as started before its socket exists, so early connections fail and are tried
// again until the time is up. Checking running() ends the wait early when the program dies during
// start-up.
bool WalkDriver::connectHook(int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeoutMs && running()) {
        // abort brings the socket back to the unconnected state, which connectToServer needs after
        // a failed try.
        m_socket.abort();
        m_socket.connectToServer(m_socketPath);
        if (m_socket.waitForConnected(500))
            return true;
        QThread::msleep(50);
    }
    return false;
}

// Also works when the process never started or has already ended; the last output() call keeps
// what was printed up to the end.
void WalkDriver::kill()
{
    m_socket.abort();
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    output();
}

bool WalkDriver::quit(QString* error)
{
    // The answer may not come: the program can close its hook before it is written.
    call(QJsonObject { { QStringLiteral("op"), QStringLiteral("key") },
        { QStringLiteral("key"), QStringLiteral("Ctrl+Q") } });
    if (!m_process.waitForFinished(30000)) {
        *error = QStringLiteral("the program still runs 30 s after Ctrl+Q");
        return false;
    }
    output();
    // Both checks are needed, since an exit code has its usual meaning only after a normal exit.
    if (m_process.exitStatus() != QProcess::NormalExit || m_process.exitCode() != 0) {
        *error = howItEnded();
        return false;
    }
    return true;
}

// The process's end is noticed only when its state is polled: a program that crashed otherwise
// looks as if it still ran, with its hook gone.
QString WalkDriver::howItEnded()
{
    if (!m_process.waitForFinished(5000))
        return QStringLiteral("the program still runs (it hangs, or closed its hook)");
    output();
    // After a crash on Unix, QProcess reports the signal number as the exit code.
    return m_process.exitStatus() == QProcess::CrashExit
        ? QStringLiteral("the program crashed (signal %1)").arg(m_process.exitCode())
        : QStringLiteral("the program ended with exit code %1").arg(m_process.exitCode());
}

QByteArray WalkDriver::output()
{
    // Nothing runs an event loop here: what the program printed reaches the process object only
    // when its pipe is read, and a full pipe would stall the program's next log line.
    while (m_process.state() == QProcess::Running && m_process.waitForReadyRead(0)) { }
    // The text accumulates over the driver's life, so each call returns everything printed so far,
    // not just the new part.
    m_output += m_process.readAll();
    return m_output;
}

// Sends one request and blocks for its answer. Failures here take the shape of a refusal by the
// program, {"ok": false, "error": ...}, so callers handle both in one way.
QJsonObject WalkDriver::call(const QJsonObject& request)
{
    const auto gone = [](const QString& why) {
        return QJsonObject { { QStringLiteral("ok"), false }, { QStringLiteral("error"), why } };
    };
    if (!running())
        return gone(QStringLiteral("the program is not running"));
    if (m_socket.state() != QLocalSocket::ConnectedState)
        return gone(QStringLiteral("the hook's connection dropped; ") + howItEnded());
    m_socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    if (!m_socket.waitForBytesWritten(kAnswerMs))
        return gone(QStringLiteral("the request could not be sent"));
    QElapsedTimer waited;
    waited.start();
    while (!m_socket.canReadLine()) {
        // Waiting in slices of 100 ms lets a dead program be noticed long before the 30 s cap. A
        // slice without data is no failure by itself; it ends the wait only if the connection is
        // gone too.
        if (waited.elapsed() > kAnswerMs || !running()
            || (!m_socket.waitForReadyRead(100) && m_socket.state() != QLocalSocket::ConnectedState))
            return gone(QStringLiteral("no answer; ") + howItEnded());
    }
    output();
    return QJsonDocument::fromJson(m_socket.readLine()).object();
}

// A failed call has no "widgets" entry and so gives an empty array, the same as no match.
QJsonArray WalkDriver::find(const QJsonObject& match)
{
    QJsonObject request = match;
    request[QStringLiteral("op")] = QStringLiteral("find");
    return call(request).value(QStringLiteral("widgets")).toArray();
}

bool WalkDriver::waitFor(const QJsonObject& match, int timeoutMs)
{
    return waitForAny({ match }, timeoutMs) == 0;
}

// Returns the position of the first match in list order that shows, or -1 when the time runs out
// or the program ends. Earlier entries win if several show in the same round.
int WalkDriver::waitForAny(const QList<QJsonObject>& matches, int timeoutMs)
{
    int shownAt = -1;
    waitUntil(
        [&] {
            for (qsizetype at = 0; at < matches.size(); ++at) {
                const int index = matches[at].value(QStringLiteral("index")).toInt(0);
                const qsizetype shown = find(matches[at]).size();
                // An index counts from 0, so index 2 needs at least three widgets found, and a
                // missing index needs one. A negative index accepts any number above zero.
                if (index < 0 ? shown > 0 : shown > index) {
                    shownAt = int(at);
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return shownAt;
}

bool WalkDriver::waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (running()) {
        if (condition())
            return true;
        // The time is checked after the condition, so even a timeout of 0 tests once. A condition
        // that itself blocks in call can overrun the limit.
        if (waited.elapsed() > timeoutMs)
            return false;
        QThread::msleep(kPollMs);
    }
    return false;
}

// Waits for `match` to show, then sends `request` until it is accepted. Each phase has its own
// timeoutMs, so the whole can take about twice that. The error reported is the one from the last
// answer.
bool WalkDriver::act(const QJsonObject& match, const QJsonObject& request, QString* error, int timeoutMs)
{
    const QString what
        = match.value(QStringLiteral("name")).toString() + match.value(QStringLiteral("prefix")).toString();
    if (!waitFor(match, timeoutMs)) {
        *error = QStringLiteral("\"%1\" never showed").arg(what);
        return false;
    }
    // A control may show disabled for a moment while its page finishes loading, and a page that
    // rebuilds its rows (new data arrived) replaces the control between the wait and the request:
    // ask again until the cap, as a user would reach for the control again.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const QJsonObject answer = call(request);
        if (answer.value(QStringLiteral("ok")).toBool())
            return true;
        if (waited.elapsed() > timeoutMs || !running()) {
            *error = QStringLiteral("\"%1\": %2").arg(what, answer.value(QStringLiteral("error")).toString());
            return false;
        }
        QThread::msleep(kPollMs);
    }
}

bool WalkDriver::click(const QJsonObject& match, QString* error, int timeoutMs)
{
    // The request keeps all of the match's criteria, so the click is asked for with the same ones
    // the wait used.
    QJsonObject request = match;
    request[QStringLiteral("op")] = QStringLiteral("click");
    return act(match, request, error, timeoutMs);
}

bool WalkDriver::type(const QString& name, const QString& text, QString* error)
{
    return act(named(name),
        QJsonObject { { QStringLiteral("op"), QStringLiteral("type") }, { QStringLiteral("name"), name },
            { QStringLiteral("text"), text } },
        error);
}

bool WalkDriver::choose(const QString& name, const QString& data, QString* error)
{
    return act(named(name),
        QJsonObject { { QStringLiteral("op"), QStringLiteral("choose") }, { QStringLiteral("name"), name },
            { QStringLiteral("data"), data } },
        error);
}

// Sent once, without the waiting and retrying of act, as there is no control to wait for. `error`
// is overwritten on success too.
bool WalkDriver::key(const QString& key, QString* error)
{
    const QJsonObject answer = call(
        QJsonObject { { QStringLiteral("op"), QStringLiteral("key") }, { QStringLiteral("key"), key } });
    *error = answer.value(QStringLiteral("error")).toString();
    return answer.value(QStringLiteral("ok")).toBool();
}

// The index travels in the request only, so it does not change how many widgets the wait asks for.
bool WalkDriver::menu(const QString& name, int index, QString* error)
{
    return act(named(name),
        QJsonObject { { QStringLiteral("op"), QStringLiteral("menu") }, { QStringLiteral("name"), name },
            { QStringLiteral("index"), index } },
        error);
}

QStringList WalkDriver::textsInside(const QJsonObject& match)
{
    QJsonObject request = match;
    request[QStringLiteral("op")] = QStringLiteral("inside");
    QStringList texts;
    for (const QJsonValue& widget : call(request).value(QStringLiteral("widgets")).toArray()) {
        const QString text = widget.toObject().value(QStringLiteral("text")).toString();
        // Blank texts are dropped, but the others keep their surrounding spaces.
        if (!text.trimmed().isEmpty())
            texts.append(text);
    }
    return texts;
}

// A failed call also yields an empty list, so an empty result alone does not show that the program
// answered.
QStringList WalkDriver::takeWarnings()
{
    QStringList warnings;
    const QJsonObject answer = call(QJsonObject { { QStringLiteral("op"), QStringLiteral("warnings") } });
    for (const QJsonValue& warning : answer.value(QStringLiteral("warnings")).toArray())
        warnings.append(warning.toString());
    return warnings;
}

} // namespace orvanta::testing
