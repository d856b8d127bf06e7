/*
 * Starts a real server process for a test, learns from its first output line how to reach it, and
 * offers helpers that look at its state through SQL or the development mailbox. Starting follows a
 * fixed order: temporary folder, database if a shared server is used, process, ready line, key
 * file. The object is handed out only after the last step. The helpers connect anew on each call,
 * so polling carries no session state from one try to the next.
 */
#include "test_backend.h"

#include "backend/gateway/postgres.h"
#include "core/json.h"
#include "http_client.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSslCertificate>
#include <QTest>
#include <QUuid>
#include <unistd.h>

#ifndef ORVANTA_BACKEND_EXECUTABLE
#error "ORVANTA_BACKEND_EXECUTABLE must name the orvanta-backend program"
#endif

namespace orvanta::testing {

namespace {

bool environmentHasServer()
{
    return qEnvironmentVariableIsSet("PGHOST") || qEnvironmentVariableIsSet("PGPORT")
        || qEnvironmentVariableIsSet("PGDATABASE");
}

} // namespace

// The condition is asked before the deadline is checked, so it runs at least once even with `ms`
// at 0. A call in progress is not interrupted, so a slow one can overrun the limit.
bool pollUntil(const std::function<bool()>& done, int ms, int everyMs)
{
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qSleep(everyMs);
    }
    return true;
}

// `error` must point to a string, because the failure branches write to it without a check.
std::unique_ptr<TestBackend> TestBackend::start(const Options& options, QString* error)
{
    // Ownership starts here, so an early return runs the destructor, which stops a process already
    // started, and the temporary folder goes with the object.
    std::unique_ptr<TestBackend> backend(new TestBackend);
    if (!backend->m_dir.isValid()) {
        *error = QStringLiteral("Cannot create a temporary folder");
        return nullptr;
    }
    // Under root the cluster runs as the postgres user, which must be able to pass through.
    if (::geteuid() == 0)
        QFile::setPermissions(backend->m_dir.path(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ExeOther);
    // Port 0 lets the system choose a free port; the real one is known only from the URL in the
    // ready line.
    QStringList arguments { QStringLiteral("--data"), backend->m_dir.filePath(QStringLiteral("data")),
        QStringLiteral("--port"), QStringLiteral("0") };
    if (environmentHasServer() && !options.ownCluster) {
        // A database of its own on the shared server, so parallel runs never meet.
        const QString database
            = QStringLiteral("orvanta_test_") + QUuid::createUuid().toString(QUuid::Id128).left(16);
        try {
            backend::PgConnection admin;
            admin.open(QStringLiteral("dbname=postgres"));
            // The name is joined into the statement because CREATE DATABASE takes no parameters.
            // Its fixed prefix and 16 hex digits need no quoting.
            admin.exec(QStringLiteral("CREATE DATABASE ") + database);
        } catch (const std::exception& failure) {
            *error = QStringLiteral("Cannot create the test database: ") + QString::fromUtf8(failure.what());
            return nullptr;
        }
        // Only the database is named; host and port are left to the PG* environment, which the
        // server process inherits.
        backend->m_conninfo = QStringLiteral("dbname=") + database;
        arguments << QStringLiteral("--postgres") << backend->m_conninfo;
    }
    arguments << options.extraArguments;

    QString program = options.program;
    if (program.isEmpty())
        program = qEnvironmentVariable("ORVANTA_BACKEND");
    if (program.isEmpty())
        program = QStringLiteral(ORVANTA_BACKEND_EXECUTABLE);
    backend->m_process.setProgram(program);
    backend->m_process.setArguments(arguments);
    // The server's error output goes straight to the test's own, while standard output stays
    // readable here for the ready line.
    backend->m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    backend->m_process.start();
    if (!backend->m_process.waitForStarted(10000)) {
        *error = QStringLiteral("Cannot start %1").arg(program);
        return nullptr;
    }
    // The server prints one JSON line when it listens.
    QDeadlineTimer deadline(120000);
    QByteArray line;
    // The line may arrive in pieces, so they are joined until the newline comes. Waiting in slices
    // of 200 ms lets the loop notice a server that has exited instead of sitting out the two
    // minutes.
    while (!line.endsWith('\n')) {
        if (backend->m_process.state() != QProcess::Running || deadline.hasExpired()) {
            *error = QStringLiteral("orvanta-backend did not come up (exit code %1)")
                         .arg(backend->m_process.exitCode());
            return nullptr;
        }
        if (backend->m_process.canReadLine() || backend->m_process.waitForReadyRead(200))
            line += backend->m_process.readLine();
    }
    Json ready;
    try {
        ready = parseJson(line.trimmed());
    } catch (const std::exception&) {
        *error = QStringLiteral("Unexpected first line from orvanta-backend: ") + QString::fromUtf8(line);
        return nullptr;
    }
    backend->m_baseUrl = QUrl(toQString(ready.at("url")));
    backend->m_publishableKey = toQString(ready.at("publishable_key"));
    backend->m_authority = toQString(ready.at("ca_certificate"));
    // The ready line gives the path of the service key, not the key itself, so the file has to be
    // read before the object is complete.
    QFile serviceKey(toQString(ready.at("service_key_file")));
    if (!serviceKey.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read the service key in %1").arg(serviceKey.fileName());
        return nullptr;
    }
    backend->m_serviceKey = QString::fromLatin1(serviceKey.readAll().trimmed());
    // Still empty means that the branch for the shared server was not taken.
    if (backend->m_conninfo.isEmpty()) {
        // An own cluster: reach it the way the server does.
        const QString sockets = backend->m_dir.filePath(QStringLiteral("data/postgres/run"));
        backend->m_conninfo = QStringLiteral("host='%1' user=postgres dbname=orvanta").arg(sockets);
    }
    return backend;
}

TestBackend::~TestBackend()
{
    // The process must end before the members are destroyed, because the temporary folder that
    // holds its data is removed with them. It gets up to a minute to finish by itself before it is
    // killed.
    if (m_process.state() == QProcess::Running) {
        m_process.terminate();
        if (!m_process.waitForFinished(60000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

QSslConfiguration TestBackend::sslConfiguration() const
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // This replaces the default list of authorities and does not add to it.
    config.setCaCertificates(QSslCertificate::fromPath(m_authority));
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return config;
}

bool TestBackend::runSql(const QString& sql, QString* error) const
{
    try {
        backend::PgConnection db;
        db.open(m_conninfo);
        db.execScript(sql);
        return true;
    } catch (const std::exception& failure) {
        if (error)
            *error = QString::fromUtf8(failure.what());
        return false;
    }
}

bool TestBackend::databaseShows(const QString& condition, int ms) const
{
    // runSql reports success or failure but no rows, so the condition is wrapped in a block that
    // fails while it is false. An SQL error, such as a table not created yet, also counts as not
    // yet and is tried again. A condition that yields NULL counts as holding, since IF does not
    // take its branch on NULL.
    const QString check
        = QStringLiteral("DO $$ BEGIN IF NOT (%1) THEN RAISE EXCEPTION 'not yet'; END IF; END $$")
              .arg(condition);
    return pollUntil([&] { return runSql(check); }, ms, 50);
}

// Asks the mailbox once and does not wait, so a test that expects a code still on its way has to
// call again.
QString TestBackend::mailedCode(const QString& email, const QString& kind) const
{
    HttpClient http(baseUrl(), serviceKey(), sslConfiguration());
    // The mailbox lists the newest message first.
    const Json box = http.get(QStringLiteral("/auth/v1/dev/mailbox?email=") + email).json();
    for (const Json& message : box)
        if (message.value("kind", std::string()) == kind.toStdString())
            return toQString(message.at("code"));
    return {};
}

} // namespace orvanta::testing
