// The keyring store against a real desktop keyring on the test's own session bus.
#include "platform/secure_store.h"
#include "support/desktop_keyring.h"
#include "support/task_wait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <qt6keychain/keychain.h>

using namespace orvanta;

namespace {

template <typename T> T wait(QCoro::Task<T>&& task)
{
    return test::waitForTask(std::move(task), 20000);
}

// One keyring daemon per session bus: started by the first test, kept for the others.
bool ensureKeyring(QString* error)
{
    static QTemporaryDir home;
    static bool started = false;
    if (started)
        return true;
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    started = home.isValid() && orvanta::testing::startKeyring(home.path(), runtime, error);
    return started;
}

// Removes an entry behind the store's back, as another program (or an earlier run) would.
bool removeDirectly(const QString& service, const QString& key)
{
    QKeychain::DeletePasswordJob job(service);
    job.setAutoDelete(false);
    job.setKey(key);
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, [&] { finished = true; });
    job.start();
    return QTest::qWaitFor([&] { return finished; }, 20000) && job.error() == QKeychain::NoError;
}

} // namespace

TEST(KeyringStore, ReadsBackWhatItWroteAndFollowsChangesMadeBehindItsBack)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "runs inside dbus-run-session";
    QString error;
    ASSERT_TRUE(ensureKeyring(&error)) << error.toStdString();
    const QString service = QStringLiteral("OrvantaKeyringTest");
    KeychainSecureStore store(service);

    EXPECT_EQ(wait(store.read(QStringLiteral("never written"))), std::nullopt);
    // Reads and writes started together, as a start whose first page comes quickly does.
    QCoro::Task<void> first
        = store.write(QStringLiteral("session"), QStringLiteral("first {\"token\":\"é\"}"));
    QCoro::Task<void> other = store.write(QStringLiteral("other"), QStringLiteral("kept"));
    wait(std::move(first));
    wait(std::move(other));
    EXPECT_EQ(wait(store.read(QStringLiteral("session"))), QStringLiteral("first {\"token\":\"é\"}"));
    wait(store.write(QStringLiteral("session"), QStringLiteral("second")));
    EXPECT_EQ(wait(store.read(QStringLiteral("session"))), QStringLiteral("second"));

    // Nothing is remembered in the program: an entry removed by another program is gone for it too.
    ASSERT_TRUE(removeDirectly(service, QStringLiteral("session")));
    EXPECT_EQ(wait(store.read(QStringLiteral("session"))), std::nullopt);
    EXPECT_EQ(wait(store.read(QStringLiteral("other"))), QStringLiteral("kept"));
    wait(store.remove(QStringLiteral("other")));
    wait(store.remove(QStringLiteral("other"))); // removing what is gone is no failure
    EXPECT_EQ(wait(store.read(QStringLiteral("other"))), std::nullopt);
}
