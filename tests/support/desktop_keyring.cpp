#include "desktop_keyring.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace orvanta::testing {

bool startKeyring(const QString& home, const QString& runtime, QString* error)
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (daemon.isEmpty()) {
        *error = QStringLiteral("gnome-keyring-daemon is not installed");
        return false;
    }
    QProcess keyring;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    keyring.setProcessEnvironment(environment);
    keyring.start(daemon,
        { QStringLiteral("--unlock"), QStringLiteral("--components=secrets"),
            QStringLiteral("--daemonize") });
    // The new login keyring's password; without one no default collection is made.
    keyring.write("orvanta-e2e");
    keyring.closeWriteChannel();
    if (!keyring.waitForFinished(20000) || keyring.exitCode() != 0) {
        *error
            = QStringLiteral("keyring did not start: ") + QString::fromUtf8(keyring.readAllStandardError());
        return false;
    }
    // The daemon's first process returns before the daemon has taken its name on the bus. A request
    // sent in that gap has the bus start a keyring of its own, in the real home, where there is no
    // unlocked collection and no display to ask for one on.
    // The watcher comes first, so a name taken between it and the question is seen by one of them.
    const QString name = QStringLiteral("org.freedesktop.secrets");
    QDBusConnection session = QDBusConnection::sessionBus();
    QDBusConnectionInterface* bus = session.interface();
    if (!bus) {
        *error = QStringLiteral("no session bus to find the keyring on");
        return false;
    }
    QDBusServiceWatcher watcher(name, session, QDBusServiceWatcher::WatchForRegistration);
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered, &loop, &QEventLoop::quit);
    QTimer cap; // a generous cap on a real daemon, not a pause
    cap.setSingleShot(true);
    QObject::connect(&cap, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (!bus->isServiceRegistered(name).value()) {
        cap.start(20000);
        loop.exec();
    }
    if (!bus->isServiceRegistered(name).value()) {
        *error = QStringLiteral("keyring started but never took its name on the session bus");
        return false;
    }
    return true;
}

} // namespace orvanta::testing
