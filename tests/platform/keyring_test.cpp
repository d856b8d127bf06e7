// The keyring store against a real desktop keyring on the test's own session bus, with the keyring
// session opened ahead of time as the host does at its start.
#include "desktop_keyring.h"
#include "platform/secure_store.h"
#include "task_wait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

template <typename T>
T wait(QCoro::Task<T>&& task)
{
    return test::waitForTask(std::move(task), 20000);
}

} // namespace

TEST(KeyringWarmUp, TheStoreReadsBackWhatItWroteWhileAndAfterTheSessionOpens)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "runs inside dbus-run-session";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QString error;
    ASSERT_TRUE(orvanta::testing::startKeyring(home.path(), runtime, &error)) << error.toStdString();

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
