// The real program against the local stand-in backend: started under a virtual display with a
// session that an earlier run left in the desktop keyring, it opens on the signed-in home.
#include "program_environment.h"
#include "stored_session.h"
#include "test_backend.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::testing;

TEST(RootEndToEnd, StoredSessionOpensTheSignedInHome)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "runs inside dbus-run-session";
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs inside xvfb-run";
    QString error;
    const std::unique_ptr<TestBackend> server = TestBackend::start(&error);
    ASSERT_TRUE(server) << error.toStdString();

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_TRUE(startKeyring(home.path(), runtime, &error)) << error.toStdString();

    // What an earlier run of the program left behind: the session in the keyring, nothing else.
    const supabase::Session session = registeredSession(*server);
    ASSERT_TRUE(storeSession(*server, session, &error)) << error.toStdString();

    QProcess program;
    program.setProcessEnvironment(programEnvironment(*server, home, runtime));
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(ORVANTA_EXECUTABLE), {});
    ASSERT_TRUE(program.waitForStarted(10000));

    QByteArray output;
    QElapsedTimer waited;
    waited.start();
    bool signedIn = false;
    while (!signedIn && waited.elapsed() < 60000 && program.state() == QProcess::Running) {
        program.waitForReadyRead(500);
        output += program.readAll();
        signedIn = output.contains("Showing the signed-in home");
    }
    // It stays there while the cache loads with the restored session: a session the service
    // refused would have ended before the load tells how it went.
    const QRegularExpression loaded(QStringLiteral("Loaded \\d+ places"));
    const auto loadEnded = [&] {
        return loaded.match(QString::fromUtf8(output)).hasMatch() || output.contains("Places not loaded");
    };
    while (signedIn && !loadEnded() && waited.elapsed() < 60000 && program.state() == QProcess::Running) {
        program.waitForReadyRead(500);
        output += program.readAll();
    }
    EXPECT_TRUE(loaded.match(QString::fromUtf8(output)).hasMatch()) << output.toStdString();
    EXPECT_EQ(program.state(), QProcess::Running) << output.toStdString();
    program.terminate();
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished(5000);
    }
    output += program.readAll();
    EXPECT_TRUE(signedIn) << output.toStdString();
    EXPECT_FALSE(output.contains("Showing the sign-in page")) << output.toStdString();
    EXPECT_FALSE(output.contains("Stored session unavailable")) << output.toStdString();
    // The session stays where it was; no plain copy appeared in the preferences.
    QFile preferences(home.filePath(QStringLiteral("config/Orvanta/preferences.json")));
    if (preferences.open(QIODevice::ReadOnly))
        EXPECT_FALSE(preferences.readAll().contains(session.refreshToken.toUtf8()));
}
