#include "backend/gateway/postgres.h"

#include <atomic>
#include <libpq-fe.h>
#include <optional>
#include <unordered_map>
#include <utility>

namespace orvanta::backend {

namespace {

QString field(const PGresult* result, int code)
{
    const char* value = PQresultErrorField(result, code);
    return value ? QString::fromUtf8(value) : QString();
}

} // namespace

SqlError resultError(const PGresult* result, pg_conn* conn)
{
    QString code = result ? field(result, PG_DIAG_SQLSTATE) : QString();
    QString message = result ? field(result, PG_DIAG_MESSAGE_PRIMARY) : QString();
    if (message.isEmpty())
        message = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    if (code.isEmpty())
        code = QStringLiteral("08006");
    SqlError error(code, message, result ? field(result, PG_DIAG_MESSAGE_DETAIL) : QString(),
        result ? field(result, PG_DIAG_MESSAGE_HINT) : QString());
    // A procedure's RAISE reports the routine that carries it out; everything else the server
    // says in its own words.
    error.setServerWording(result && field(result, PG_DIAG_SQLSTATE).size() == 5
        && field(result, PG_DIAG_SOURCE_FUNCTION) != QLatin1String("exec_stmt_raise"));
    return error;
}

namespace {

[[noreturn]] void throwResultError(const PGresult* result, pg_conn* conn)
{
    throw resultError(result, conn);
}

} // namespace

SqlError::SqlError(QString code, QString message, QString detail, QString hint)
    : std::runtime_error(message.toStdString())
    , m_code(std::move(code))
    , m_message(std::move(message))
    , m_detail(std::move(detail))
    , m_hint(std::move(hint))
{ }

SqlResult::SqlResult(pg_result* result)
    : m_result(result, PQclear)
{ }

int SqlResult::rows() const
{
    return m_result ? PQntuples(m_result.get()) : 0;
}
int SqlResult::columns() const
{
    return m_result ? PQnfields(m_result.get()) : 0;
}
bool SqlResult::isNull(int row, int column) const
{
    return PQgetisnull(m_result.get(), row, column);
}

QByteArray SqlResult::bytes(int row, int column) const
{
    return QByteArray(PQgetvalue(m_result.get(), row, column), PQgetlength(m_result.get(), row, column));
}

QString SqlResult::columnName(int column) const
{
    return QString::fromUtf8(PQfname(m_result.get(), column));
}

qint64 SqlResult::affectedRows() const
{
    if (!m_result)
        return 0;
    return QByteArray(PQcmdTuples(m_result.get())).toLongLong();
}

PgConnection::~PgConnection()
{
    close();
}

namespace {

std::function<void()>& troubleHandler()
{
    static std::function<void()> handler;
    return handler;
}

} // namespace

void setConnectionTroubleHandler(std::function<void()> handler)
{
    troubleHandler() = std::move(handler);
}

void reportConnectionTrouble()
{
    if (const auto& handler = troubleHandler())
        handler();
}

void PgConnection::open(const QString& conninfo)
{
    close();
    m_conn = PQconnectdb(conninfo.toUtf8().constData());
    if (PQstatus(m_conn) != CONNECTION_OK) {
        QString message = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
        close();
        reportConnectionTrouble();
        throw SqlError(QStringLiteral("08001"), message);
    }
    // Times leave the database in UTC, as the hosted service writes them.
    exec(QStringLiteral("SET TIME ZONE 'UTC'"));
    exec(QStringLiteral("SET client_min_messages TO warning"));
}

void PgConnection::close()
{
    m_prelude.clear();
    m_prepared.forget();
    if (m_conn) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
}

void PgConnection::deferPrelude(
    const QString& sql, const SqlParams& params, std::function<void(const SqlError&)> onError)
{
    m_prelude.push_back({ sql.toUtf8(), params, std::move(onError), Reuse::prepared });
}

bool PgConnection::dropPrelude()
{
    const bool pending = !m_prelude.empty();
    m_prelude.clear();
    return pending;
}

void PreparedTexts::forget()
{
    m_prepared.clear();
    m_recent.clear();
    m_evicted.clear();
    m_preparing.clear();
}

void PreparedTexts::keep(const QByteArray& text, const QByteArray& name)
{
    if (m_prepared.count(text)) {
        m_evicted.push_back(name);
        return;
    }
    m_recent.push_front(text);
    m_prepared.emplace(text, Prepared { name, m_recent.begin() });
    while (m_prepared.size() > kMax) {
        auto oldest = m_prepared.find(m_recent.back());
        m_evicted.push_back(oldest->second.name);
        m_prepared.erase(oldest);
        m_recent.pop_back();
    }
}

bool PreparedTexts::send(pg_conn* conn, size_t index, const QByteArray& text, const SqlParams& params,
    Reuse reuse, std::vector<Expected>& expected)
{
    std::vector<const char*> values;
    std::vector<int> lengths;
    values.reserve(params.size());
    lengths.reserve(params.size());
    for (const SqlParam& param : params) {
        values.push_back(param ? param->constData() : nullptr);
        lengths.push_back(param ? int(param->size()) : 0);
    }
    const int count = int(params.size());
    if (reuse == Reuse::once) {
        expected.push_back({ index, {} });
        return PQsendQueryParams(
            conn, text.constData(), count, nullptr, values.data(), lengths.data(), nullptr, 0);
    }
    QByteArray name;
    bool sent = true;
    if (auto kept = m_prepared.find(text); kept != m_prepared.end()) {
        name = kept->second.name;
        m_recent.splice(m_recent.begin(), m_recent, kept->second.recent);
    } else if (auto pending = m_preparing.find(text); pending != m_preparing.end()) {
        name = pending->second;
    } else {
        name = "orvanta_" + QByteArray::number(++m_nextName);
        sent = PQsendPrepare(conn, name.constData(), text.constData(), count, nullptr);
        m_preparing.emplace(text, name);
        expected.push_back({ index, name });
    }
    expected.push_back({ index, {} });
    return sent
        && PQsendQueryPrepared(conn, name.constData(), count, values.data(), lengths.data(), nullptr, 0);
}

// Texts that made way go in one round trip of their own, and only where a statement may run: an
// aborted transaction refuses everything but its end.
void PgConnection::deallocateEvicted()
{
    const PGTransactionStatusType status = PQtransactionStatus(m_conn);
    if (!m_prepared.hasEvicted() || (status != PQTRANS_IDLE && status != PQTRANS_INTRANS))
        return;
    QByteArray script;
    for (const QByteArray& name : m_prepared.takeEvicted())
        script += "DEALLOCATE " + name + ';';
    PQclear(PQexec(m_conn, script.constData()));
}

void PgConnection::reconnect()
{
    m_prepared.forget();
    PQreset(m_conn);
    if (PQstatus(m_conn) == CONNECTION_OK) {
        PQclear(PQexec(m_conn, "SET TIME ZONE 'UTC'"));
        PQclear(PQexec(m_conn, "SET client_min_messages TO warning"));
    } else {
        reportConnectionTrouble();
    }
}

// A connection that broke earlier (its server went away, and was not back when it was last tried)
// holds no transaction any more: it is opened again before anything is sent on it, so that the
// first request after the server's return is answered instead of failing once more.
void PgConnection::reviveBroken()
{
    if (PQstatus(m_conn) != CONNECTION_BAD)
        return;
    reconnect();
    if (PQstatus(m_conn) != CONNECTION_OK)
        throw SqlError(QStringLiteral("08006"), QString::fromUtf8(PQerrorMessage(m_conn)).trimmed());
}

SqlResult PgConnection::execThen(
    const QString& sql, const SqlParams& params, const QString& tail, Reuse reuse)
{
    if (!m_conn)
        throw SqlError(QStringLiteral("08003"), QStringLiteral("Database connection is closed"));
    return execPipeline(
        { { sql.toUtf8(), params, {}, reuse }, { tail.toUtf8(), {}, {}, Reuse::prepared } }, 0);
}

SqlResult PgConnection::execPipeline(std::vector<Statement> own, size_t answerIndex)
{
    reviveBroken();
    std::vector<Statement> statements = std::exchange(m_prelude, {});
    answerIndex += statements.size();
    for (Statement& statement : own)
        statements.push_back(std::move(statement));
    deallocateEvicted();
    for (int attempt = 0;; ++attempt) {
        const bool idle = PQtransactionStatus(m_conn) == PQTRANS_IDLE;
        bool lost = false;
        std::exception_ptr failure;
        SqlResult answer = sendPipeline(statements, answerIndex, lost, failure);
        if (!lost) {
            if (failure)
                std::rethrow_exception(failure);
            return answer;
        }
        // As with a single statement: a pipeline begun outside a transaction had no effect once
        // the connection dropped, and runs once more on a new one.
        reconnect();
        if (PQstatus(m_conn) == CONNECTION_OK && idle && attempt == 0)
            continue;
        if (failure)
            std::rethrow_exception(failure);
        throw SqlError(QStringLiteral("08006"), QString::fromUtf8(PQerrorMessage(m_conn)).trimmed());
    }
}

SqlResult PgConnection::sendPipeline(
    const std::vector<Statement>& statements, size_t answerIndex, bool& lost, std::exception_ptr& failure)
{
    if (!PQenterPipelineMode(m_conn)) {
        lost = PQstatus(m_conn) == CONNECTION_BAD;
        failure = std::make_exception_ptr(
            SqlError(QStringLiteral("08006"), QString::fromUtf8(PQerrorMessage(m_conn)).trimmed()));
        return {};
    }
    // What comes back, in order: one result for each statement, and one before it for each text
    // prepared in this round trip.
    std::vector<PreparedTexts::Expected> expected;
    m_prepared.beginPipeline();
    bool sent = true;
    for (size_t i = 0; i < statements.size() && sent; ++i)
        sent = m_prepared.send(
            m_conn, i, statements[i].text, statements[i].params, statements[i].reuse, expected);
    if (!sent || !PQpipelineSync(m_conn)) {
        failure = std::make_exception_ptr(
            SqlError(QStringLiteral("08006"), QString::fromUtf8(PQerrorMessage(m_conn)).trimmed()));
        PQexitPipelineMode(m_conn);
        lost = true;
        return {};
    }
    // One result (then a null) per statement, then the sync. The first failure is the one to
    // report; the server skips the statements after it.
    SqlResult answer;
    size_t ran = 0; // statements answered with success, in order
    for (size_t k = 0; k < expected.size() && PQstatus(m_conn) != CONNECTION_BAD; ++k) {
        const size_t i = expected[k].statement;
        while (PGresult* result = PQgetResult(m_conn)) {
            SqlResult guard(result);
            const ExecStatusType status = PQresultStatus(result);
            if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
                if (ran == k)
                    ++ran;
                if (!expected[k].preparedName.isEmpty())
                    m_prepared.keep(statements[i].text, expected[k].preparedName);
                else if (i == answerIndex)
                    answer = guard;
            } else if (status != PGRES_PIPELINE_ABORTED && !failure && PQstatus(m_conn) != CONNECTION_BAD) {
                try {
                    try {
                        throwResultError(result, m_conn);
                    } catch (const SqlError& error) {
                        if (statements[i].onError)
                            statements[i].onError(error);
                        throw;
                    }
                } catch (...) {
                    failure = std::current_exception();
                }
            }
        }
    }
    if (PQstatus(m_conn) == CONNECTION_BAD) {
        PQexitPipelineMode(m_conn);
        lost = true;
        return {};
    }
    while (PGresult* result = PQgetResult(m_conn)) {
        const bool synced = PQresultStatus(result) == PGRES_PIPELINE_SYNC;
        PQclear(result);
        if (synced)
            break;
    }
    PQexitPipelineMode(m_conn);
    // A session the server ended while the connection was idle says so only in answer to the next
    // statement, and the connection is seen to be closed only after that error: lost, unless every
    // statement had already answered (the work is done; the next call reconnects).
    if (PQstatus(m_conn) == CONNECTION_BAD && ran < expected.size()) {
        lost = true;
        return {};
    }
    return answer;
}

SqlResult PgConnection::exec(const QString& sql, const SqlParams& params, Reuse reuse)
{
    if (!m_conn)
        throw SqlError(QStringLiteral("08003"), QStringLiteral("Database connection is closed"));
    if (!m_prelude.empty() || reuse == Reuse::prepared)
        return execPipeline({ { sql.toUtf8(), params, {}, reuse } }, 0);
    reviveBroken();
    std::vector<const char*> values;
    std::vector<int> lengths;
    values.reserve(params.size());
    lengths.reserve(params.size());
    for (const SqlParam& param : params) {
        values.push_back(param ? param->constData() : nullptr);
        lengths.push_back(param ? int(param->size()) : 0);
    }
    const QByteArray text = sql.toUtf8();
    for (int attempt = 0;; ++attempt) {
        const bool idle = PQtransactionStatus(m_conn) == PQTRANS_IDLE;
        PGresult* result = PQexecParams(
            m_conn, text.constData(), int(params.size()), nullptr, values.data(), lengths.data(), nullptr, 0);
        const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
            return SqlResult(result);
        SqlResult guard(result);
        if (PQstatus(m_conn) != CONNECTION_BAD)
            throwResultError(result, m_conn);
        // A dropped connection (a restarted server) comes back. A statement outside a transaction
        // had no effect and runs once more; inside one, the transaction is lost and fails.
        reconnect();
        if (PQstatus(m_conn) == CONNECTION_OK && idle && attempt == 0)
            continue;
        throwResultError(result, m_conn);
    }
}

void PgConnection::execScript(const QString& sql)
{
    if (!m_conn)
        throw SqlError(QStringLiteral("08003"), QStringLiteral("Database connection is closed"));
    if (!m_prelude.empty())
        execPipeline({ { QByteArrayLiteral("SELECT 1"), {}, {} } }, 0);
    reviveBroken();
    PGresult* result = PQexec(m_conn, sql.toUtf8().constData());
    SqlResult guard(result);
    ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_EMPTY_QUERY)
        throwResultError(result, m_conn);
}

bool PgConnection::isBroken() const
{
    return !m_conn || PQstatus(m_conn) != CONNECTION_OK;
}

int PgConnection::socket() const
{
    return m_conn ? PQsocket(m_conn) : -1;
}

std::vector<PgConnection::Notification> PgConnection::takeNotifications()
{
    std::vector<Notification> out;
    if (!m_conn)
        return out;
    PQconsumeInput(m_conn);
    while (PGnotify* notify = PQnotifies(m_conn)) {
        out.push_back({ QString::fromUtf8(notify->relname), QString::fromUtf8(notify->extra) });
        PQfreemem(notify);
    }
    return out;
}

namespace {

std::atomic<quint64> nextPoolId { 1 };

// Keyed by pool id, not address: a pool made where an older one was freed must not inherit
// its connections.
std::unordered_map<quint64, std::unique_ptr<PgConnection>>& threadConnections()
{
    thread_local std::unordered_map<quint64, std::unique_ptr<PgConnection>> connections;
    return connections;
}

} // namespace

ConnectionPool::ConnectionPool(QString conninfo)
    : m_conninfo(std::move(conninfo))
    , m_id(nextPoolId++)
{ }

ConnectionPool::~ConnectionPool()
{
    threadConnections().erase(m_id);
}

PgConnection& ConnectionPool::local()
{
    auto& slot = threadConnections()[m_id];
    if (!slot)
        slot = std::make_unique<PgConnection>();
    if (!slot->isOpen())
        slot->open(m_conninfo);
    return *slot;
}

QString quotedIdentifier(const QString& name)
{
    QString out = name;
    out.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

} // namespace orvanta::backend
