#include "desktop_keyring.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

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
    keyring.start(daemon, { QStringLiteral("--unlock"), QStringLiteral("--components=secrets"), QStringLiteral("--daemonize") });
    // The new login keyring's password; without one no default collection is made.
    keyring.write("orvanta-e2e");
    keyring.closeWriteChannel();
    if (!keyring.waitForFinished(20000) || keyring.exitCode() != 0) {
        *error = QStringLiteral("keyring did not start: ") + QString::fromUtf8(keyring.readAllStandardError());
        return false;
    }
    // The daemon's first process returns before the daemon has taken its name on the bus. A request
    // sent in that gap has the bus start a keyring of its own, in the real home, where there is no
    // unlocked collection and no display to ask for one on.
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    const QDeadlineTimer deadline(20000);
    while (!bus || !bus->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value()) {
        if (deadline.hasExpired()) {
            *error = QStringLiteral("keyring started but never took its name on the session bus");
            return false;
        }
        QThread::msleep(5);
    }
    return true;
}

} // namespace orvanta::testing
