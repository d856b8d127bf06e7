#include "stored_session.h"

#include "test_backend.h"

#include "platform/secure_store.h"
#include "services/device_session_storage.h"
#include "supabase/client.h"

#include <QProcess>
#include <QStandardPaths>
#include <QUuid>
#include <qcoro/qcorotask.h>

namespace orvanta::testing {

namespace {

constexpr std::chrono::seconds deadline { 20 };

template <typename T>
T finish(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}

} // namespace

supabase::Session registeredSession(const TestBackend& server)
{
    supabase::ClientOptions options;
    options.url = server.baseUrl();
    options.publishableKey = server.publishableKey();
    options.extraCaCertificates = supabase::loadCaCertificates(server.authorityCertificatePath());
    options.auth.sessionStorage = std::make_shared<supabase::MemorySessionStorage>();
    options.auth.redirectTo = QStringLiteral("orvanta://login-callback");
    supabase::Client client(std::move(options));
    const QString email = QStringLiteral("root-%1@example.org").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
    finish(client.auth().signUp(email, QStringLiteral("correct horse"), Json::object(), deadline));
    finish(client.auth().verifyOtp(supabase::OtpType::signup, email, server.mailedCode(email), deadline));
    return *client.auth().currentSession();
}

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

bool storeSession(const TestBackend& server, const supabase::Session& session, QString* error)
{
    KeychainSecureStore keyring;
    const QString key = QStringLiteral("orvanta.secure.") + DeviceSessionStorage::sessionKeyFor(server.baseUrl());
    try {
        finish(keyring.write(key, session.toText()));
        if (finish(keyring.read(key)) == session.toText())
            return true;
        *error = QStringLiteral("the keyring gave back another session");
    } catch (const std::exception& failure) {
        *error = QString::fromUtf8(failure.what());
    }
    return false;
}

} // namespace orvanta::testing
