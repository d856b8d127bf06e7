#pragma once

#include <QByteArray>
#include <QString>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

struct pg_conn;
struct pg_result;

namespace orvanta::backend {

// Told, on whatever thread saw it, each time a connection to the database could not be opened or
// reopened: the server may be gone. Set once, before any connection is used.
void setConnectionTroubleHandler(std::function<void()> handler);
void reportConnectionTrouble();

// `name` as a quoted SQL identifier ("a""b" for a"b), for names checked against the schema.
QString quotedIdentifier(const QString& name);

// A failed statement, with the SQLSTATE code and the parts of the server's message that the
// protocols hand back to the client.
class SqlError : public std::runtime_error {
public:
    SqlError(QString code, QString message, QString detail = {}, QString hint = {});
    const QString& code() const { return m_code; }
    const QString& message() const { return m_message; }
    const QString& detail() const { return m_detail; }
    const QString& hint() const { return m_hint; }
    // The server's own wording (a failed cast, a constraint, a limit), as opposed to a message a
    // procedure raised for its caller or one the gateway wrote: such text names internals and is
    // not for clients.
    bool serverWording() const { return m_serverWording; }
    void setServerWording(bool value) { m_serverWording = value; }

private:
    QString m_code;
    QString m_message;
    QString m_detail;
    QString m_hint;
    bool m_serverWording = false;
};

// The error a failed result (or, without one, the connection) reports.
SqlError resultError(const pg_result* result, pg_conn* conn);

// Statement parameters travel as text (or NULL); the statement casts them to the column types,
// so no value is ever spliced into SQL.
using SqlParam = std::optional<QByteArray>;
using SqlParams = std::vector<SqlParam>;

class SqlResult {
public:
    SqlResult() = default;
    explicit SqlResult(pg_result* result);
    int rows() const;
    int columns() const;
    bool isNull(int row, int column) const;
    QByteArray bytes(int row, int column) const;
    QString text(int row, int column) const { return QString::fromUtf8(bytes(row, column)); }
    QString columnName(int column) const;
    // Rows touched by an INSERT, UPDATE or DELETE without RETURNING.
    qint64 affectedRows() const;

private:
    std::shared_ptr<pg_result> m_result;
};

// Whether a statement's text is kept prepared on the connection: for texts that recur (fixed ones,
// and those built from a request's shape with every value bound), so that the server parses and
// rewrites them once per connection, not once per run. The server plans them again when a table
// they read changes or when they run under another role, so row-level security holds as for a
// statement sent whole. Only texts whose result columns never change with the schema qualify.
enum class Reuse { once, prepared };

// The texts kept prepared on one database session, by name, and how a pipeline sends a statement
// through them: a text new to the session is prepared in the same round trip as its first run.
// Keeps at most kMax; the least recently used make way, to be deallocated by the owner.
class PreparedTexts {
public:
    static constexpr size_t kMax = 256;

    // One result the pipeline will answer, in order: a statement's, or the prepare before it.
    struct Expected {
        size_t statement;
        QByteArray preparedName; // set for the result of a prepare
    };
    // Call before sending a pipeline: texts prepared in its round trip are known only by it.
    void beginPipeline() { m_preparing.clear(); }
    // Queues statement `index` in pipeline mode; false when libpq refused to queue it.
    bool send(pg_conn* conn, size_t index, const QByteArray& text, const SqlParams& params, Reuse reuse,
        std::vector<Expected>& expected);
    // The prepare of `text` as `name` succeeded.
    void keep(const QByteArray& text, const QByteArray& name);
    std::vector<QByteArray> takeEvicted() { return std::exchange(m_evicted, {}); }
    bool hasEvicted() const { return !m_evicted.empty(); }
    // A new session holds none of the old one's prepared statements.
    void forget();

private:
    struct Prepared {
        QByteArray name;
        std::list<QByteArray>::iterator recent;
    };
    std::unordered_map<QByteArray, Prepared> m_prepared;
    std::list<QByteArray> m_recent; // the most recently used first
    std::vector<QByteArray> m_evicted; // names still to deallocate, when no transaction is open
    std::unordered_map<QByteArray, QByteArray> m_preparing; // text → name, in this round trip
    quint64 m_nextName = 0;
};

// One synchronous libpq connection, used by one thread at a time.
class PgConnection {
public:
    // Texts kept prepared on one connection at most; the least recently used make way.
    static constexpr size_t kMaxPrepared = PreparedTexts::kMax;

    PgConnection() = default;
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Throws SqlError when the server cannot be reached.
    void open(const QString& conninfo);
    bool isOpen() const { return m_conn != nullptr; }
    bool isBroken() const;
    void close();

    SqlResult exec(const QString& sql, const SqlParams& params = {}, Reuse reuse = Reuse::once);
    // Statements that open a transaction (BEGIN, the caller's settings) are held back and sent in
    // one round trip with the statement that follows them, since nothing reads their results;
    // their errors surface there. A transaction whose prelude was never sent has nothing to end:
    // dropPrelude() tells whether one was pending. Their texts are fixed, so they are kept prepared.
    // `onError` may throw an exception of its own in place of the statement's SqlError.
    void deferPrelude(
        const QString& sql, const SqlParams& params = {}, std::function<void(const SqlError&)> onError = {});
    // Runs `sql` and then `tail` (COMMIT, kept prepared) in the same round trip as any held prelude;
    // answers the result of `sql`. When `sql` fails, `tail` is skipped and the transaction stays
    // open (aborted).
    SqlResult execThen(
        const QString& sql, const SqlParams& params, const QString& tail, Reuse reuse = Reuse::once);
    bool dropPrelude();
    // Several statements without parameters (migrations).
    void execScript(const QString& sql);

    // LISTEN support: the socket to watch, and the notifications received so far.
    int socket() const;
    struct Notification {
        QString channel;
        QString payload;
    };
    std::vector<Notification> takeNotifications();

private:
    struct Statement {
        QByteArray text;
        SqlParams params;
        std::function<void(const SqlError&)> onError;
        Reuse reuse = Reuse::once;
    };
    // Sends the held prelude and `statements` in one round trip; answers the result of `answer`
    // (an index into `statements`).
    SqlResult execPipeline(std::vector<Statement> statements, size_t answer);
    SqlResult sendPipeline(
        const std::vector<Statement>& statements, size_t answer, bool& lost, std::exception_ptr& failure);
    void reconnect();
    void reviveBroken();
    void deallocateEvicted();

    pg_conn* m_conn = nullptr;
    std::vector<Statement> m_prelude;
    PreparedTexts m_prepared;
};

// One connection per thread that asks: requests run on a few worker threads, each with its own
// connection, so a slow statement holds up only its own worker.
class ConnectionPool {
public:
    explicit ConnectionPool(QString conninfo);
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    const QString& conninfo() const { return m_conninfo; }
    // The calling thread's connection, opened on first use and again after it broke.
    PgConnection& local();

private:
    QString m_conninfo;
    quint64 m_id;
};

// Runs `body` inside BEGIN/COMMIT; any exception rolls the transaction back and is rethrown.
template <typename Body> auto inTransaction(PgConnection& db, Body&& body) -> decltype(body())
{
    db.exec(QStringLiteral("BEGIN"));
    try {
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            db.exec(QStringLiteral("COMMIT"));
        } else {
            auto result = body();
            db.exec(QStringLiteral("COMMIT"));
            return result;
        }
    } catch (...) {
        try {
            db.exec(QStringLiteral("ROLLBACK"));
        } catch (...) { }
        throw;
    }
}

} // namespace orvanta::backend
