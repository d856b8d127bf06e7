#pragma once

// Drives the real program, started as a process, over the automation hook of its test build: finds
// widgets by object name, clicks, types, chooses and presses keys, and collects Qt's warnings.

#include <QJsonArray>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <functional>

namespace orvanta::testing {

class WalkDriver {
public:
    WalkDriver(QString program, QProcessEnvironment environment, QString socketPath);
    ~WalkDriver();

    // Starts the program and connects to its hook; false (with `error`) when either fails.
    bool start(QString* error);
    // Ends the program at once, as a crash or a killed session would.
    void kill();
    // Quits as a user does (Ctrl+Q) and waits for the program to end by itself; false (with `error`)
    // when it did not, or ended otherwise than cleanly.
    bool quit(QString* error);
    bool running() const { return m_process.state() == QProcess::Running; }
    // Everything the program printed so far.
    QByteArray output();

    // One request; an answer with "ok": false when the hook refused or the program is gone.
    QJsonObject call(const QJsonObject& request);
    // The shown widgets matching {"name": …} or {"prefix": …}.
    QJsonArray find(const QJsonObject& match);
    // Waits until a widget matching `match` is shown; false after `timeoutMs`.
    bool waitFor(const QJsonObject& match, int timeoutMs = 10000);
    // Waits until a widget matching one of `matches` is shown; the first such match's index, or -1
    // after `timeoutMs`.
    int waitForAny(const QList<QJsonObject>& matches, int timeoutMs = 10000);
    // Asks `condition` of the running program until it holds; false after `timeoutMs` or once the
    // program is gone. The one place the walk waits on the program.
    bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);
    // Waits for it, then clicks it; false (with `error`) when it never showed or the click failed.
    bool click(const QJsonObject& match, QString* error, int timeoutMs = 10000);
    bool type(const QString& name, const QString& text, QString* error);
    bool choose(const QString& name, const QString& data, QString* error);
    bool key(const QString& key, QString* error);
    // Right-clicks the widget named `name` and chooses the entry at `index` of the menu it opens.
    bool menu(const QString& name, int index, QString* error);
    // The texts shown inside the first shown widget matching `match`.
    QStringList textsInside(const QJsonObject& match);
    QStringList takeWarnings();

    static QJsonObject named(const QString& name, int index = 0)
    {
        return QJsonObject { { QStringLiteral("name"), name }, { QStringLiteral("index"), index } };
    }
    static QJsonObject prefixed(const QString& prefix, int index = 0)
    {
        return QJsonObject { { QStringLiteral("prefix"), prefix }, { QStringLiteral("index"), index } };
    }

private:
    // Waits for `match`, then sends `request` until it is answered "ok" or the cap.
    bool act(const QJsonObject& match, const QJsonObject& request, QString* error, int timeoutMs = 10000);
    bool connectHook(int timeoutMs);
    // Waits a moment for the program's end and says how it came.
    QString howItEnded();

    QString m_program;
    QProcessEnvironment m_environment;
    QString m_socketPath;
    QProcess m_process;
    QLocalSocket m_socket;
    QByteArray m_output;
};

} // namespace orvanta::testing
