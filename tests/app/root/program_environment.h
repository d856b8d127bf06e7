#pragma once

// The environment the tests start the real program in: a virtual display, a home and runtime
// folder of the test's own (its keyring lives there), and the stand-in as the backend.

#include "test_backend.h"

#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace orvanta::testing {

inline QProcessEnvironment programEnvironment(
    const TestBackend& server, const QTemporaryDir& home, const QString& runtime)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("ORVANTA_BACKEND_URL"), server.baseUrl().toString());
    environment.insert(QStringLiteral("ORVANTA_PUBLISHABLE_KEY"), server.publishableKey());
    environment.insert(QStringLiteral("ORVANTA_DEVELOPMENT_CA"), server.authorityCertificatePath());
    // ORVANTA_WALK_LOG_RULES adds rules for a run looked into (with QT_MESSAGE_PATTERN for times).
    QString rules = QStringLiteral("orvanta.root.info=true");
    if (const QString more = qEnvironmentVariable("ORVANTA_WALK_LOG_RULES"); !more.isEmpty())
        rules += QLatin1Char(';') + more;
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), rules);
    environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    return environment;
}

} // namespace orvanta::testing
