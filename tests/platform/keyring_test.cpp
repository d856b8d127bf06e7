// The keyring store against a real desktop keyring on the test's own session bus, with the values
// read and the keyring library's session opened ahead of time as the host does at its start.
#include "desktop_keyring.h"
#include "platform/secure_store.h"
#include "task_wait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <qt6keychain/keychain.h>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

template <typename T>
T wait(QCoro::Task<T>&& task)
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

TEST(KeyringWarmUp, TheStoreReadsBackWhatItWroteWhileAndAfterTheSessionOpens)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "runs inside dbus-run-session";
    QString error;
    ASSERT_TRUE(ensureKeyring(&error)) << error.toStdString();

    KeychainSecureStore store(QStringLiteral("OrvantaKeyringTest"));
    // The first use of the store races the warm-up, as a start with a quick first page does.
    const std::shared_future<bool> warming = warmUpKeyring();
    wait(store.write(QStringLiteral("session"), QStringLiteral("first {\"token\":\"é\"}")));
    EXPECT_EQ(wait(store.read(QStringLiteral("session"))), QStringLiteral("first {\"token\":\"é\"}"));
    ASSERT_EQ(warming.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(warming.get());

    // Once the session is open, the store goes on through it.
    const std::shared_future<bool> again = warmUpKeyring();
    ASSERT_EQ(again.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(again.get());
    wait(store.write(QStringLiteral("session"), QStringLiteral("second")));
    EXPECT_EQ(wait(store.read(QStringLiteral("session"))), QStringLiteral("second"));
    wait(store.remove(QStringLiteral("session")));
    EXPECT_EQ(wait(store.read(QStringLiteral("session"))), std::nullopt);
}

TEST(KeyringEarlyRead, TheFirstReadOfAKeyTakesWhatTheEarlyReadFoundUnlessTheStoreWroteSince)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "runs inside dbus-run-session";
    QString error;
    ASSERT_TRUE(ensureKeyring(&error)) << error.toStdString();
    const QString service = QStringLiteral("OrvantaEarlyRead");
    KeychainSecureStore store(service);
    wait(store.write(QStringLiteral("session"), QStringLiteral("stored by an earlier run")));
    wait(store.write(QStringLiteral("other"), QStringLiteral("kept")));

    // A start: the early read finds the values; then the entry goes behind the store's back. The
    // first read still answers from the early read (no round trip of its own), once.
    const std::shared_future<bool> reading = readKeyringEarly(service);
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    ASSERT_TRUE(reading.get());
    ASSERT_TRUE(removeDirectly(service, QStringLiteral("session")));
    EXPECT_EQ(wait(store.read(QStringLiteral("session"))), QStringLiteral("stored by an earlier run"));
    EXPECT_EQ(wait(store.read(QStringLiteral("session"))), std::nullopt) << "taken once";

    // After a write, nothing the early read found is used: the keyring answers.
    ASSERT_TRUE(readKeyringEarly(service).get());
    ASSERT_TRUE(removeDirectly(service, QStringLiteral("other")));
    wait(store.write(QStringLiteral("session"), QStringLiteral("new")));
    EXPECT_EQ(wait(store.read(QStringLiteral("other"))), std::nullopt);
    EXPECT_EQ(wait(store.read(QStringLiteral("session"))), QStringLiteral("new"));
}
