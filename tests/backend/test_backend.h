#pragma once

#include <QProcess>
#include <QSslConfiguration>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <functional>
#include <memory>

namespace orvanta::testing {

// Asks `done` again every `everyMs` until it holds: false when it still does not after `ms`. For
// the stand-in's state, which changes out of the test's sight; the limit is a generous cap, not a
// measure. The event loop does not run meanwhile, so the raw connections a test holds read nothing.
// The pause is all there is to wait on: nothing the test holds becomes ready when what it asks
// about happens. A peer learns nothing when the server reads its bytes or closes its own end of
// connections the client already closed (the kernel's queues in /proc/net/tcp tell), the database
// announces no change to pg_stat_activity, and the server tells no one when it has room again, has
// learnt a schema or finished a background deletion: only a fresh request's answer shows that.
bool pollUntil(const std::function<bool()>& done, int ms = 30000, int everyMs = 20);

// A running orvanta-backend for end-to-end tests: HTTPS on a free port of 127.0.0.1, a fresh
// temporary data folder, and a fresh database on the PostgreSQL server named by the PG*
// environment (as pg_virtualenv sets it), or an own cluster in the data folder when there is
// none. The server ends with this object.
class TestBackend {
public:
    struct Options {
        QStringList extraArguments; // e.g. {"--max-body", "65536"}
        QString program; // another build of the server; empty: $ORVANTA_BACKEND, else this build's
        bool ownCluster = false; // the server's own cluster even where the environment names a server
    };

    // Returns nullptr and sets `error` when the server does not come up.
    static std::unique_ptr<TestBackend> start(const Options& options, QString* error);
    static std::unique_ptr<TestBackend> start(QString* error) { return start(Options {}, error); }
    ~TestBackend();

    QUrl baseUrl() const { return m_baseUrl; }
    QString publishableKey() const { return m_publishableKey; }
    // The key development tools present (the mailbox), read from the file the server names.
    QString serviceKey() const { return m_serviceKey; }
    QString authorityCertificatePath() const { return m_authority; }
    qint64 processId() const { return m_process.processId(); }
    // The server's data folder (stored objects live under storage/objects).
    QString dataDir() const { return m_dir.filePath(QStringLiteral("data")); }
    // The database the server uses, as the owner (for fixtures and for comparing with direct access).
    QString conninfo() const { return m_conninfo; }
    // TLS settings that trust the development certificate authority (and nothing else).
    QSslConfiguration sslConfiguration() const;

    // Runs SQL as the database owner (fixtures that no client may create, such as test tables).
    // Returns false and sets `error` on failure.
    bool runSql(const QString& sql, QString* error = nullptr) const;
    // Polls the database (as its owner) until the SQL boolean `condition` holds: false when it
    // still does not after `ms`. For what the server does out of the client's sight (statements it
    // runs, rows it writes later); the limit is a generous cap, not a measure.
    bool databaseShows(const QString& condition, int ms = 30000) const;
    // The newest code of `kind` ("signup" or "recovery") the development mailbox holds for `email`;
    // empty when none was mailed.
    QString mailedCode(const QString& email, const QString& kind = QStringLiteral("signup")) const;

private:
    TestBackend() = default;

    QTemporaryDir m_dir;
    QProcess m_process;
    QUrl m_baseUrl;
    QString m_publishableKey;
    QString m_serviceKey;
    QString m_authority;
    QString m_conninfo;
};

} // namespace orvanta::testing
