#include "desktop_keyring.h"

#include <QProcess>
#include <QStandardPaths>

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
    return true;
}

} // namespace orvanta::testing
