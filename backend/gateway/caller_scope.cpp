/*
 * Opens a transaction as a given caller by queueing its opening statements on the connection, so
 * they travel with the first real statement and cost no round trip of their own. A session look-up
 * that succeeds is recorded in a flag shared with the caller, but only once the transaction
 * commits. If nothing ran, ending the transaction just discards the queue.
 */
#include "backend/gateway/caller_scope.h"

#include <atomic>

namespace orvanta::backend {

namespace {

// Shared by all request threads, hence atomic; a change reaches only transactions opened
// afterwards.
std::atomic<int> statementTimeoutMs { 15000 };

} // namespace

void CallerTransaction::setStatementTimeout(int milliseconds)
{
    statementTimeoutMs = milliseconds;
}

std::vector<OpeningStatement> openingStatements(const Caller& caller)
{
    Json claims = caller.claims;
    if (!claims.is_object())
        claims = Json::object();
    claims["role"] = caller.role().toStdString();
    std::vector<OpeningStatement> out;
    out.push_back({ QStringLiteral("BEGIN"), {} });
    // A null pointer or a false flag skips the look-up. One matching row gives 1 / 1; none gives 1
    // / 0, which raises 22012.
    if (caller.sessionUnconfirmed && *caller.sessionUnconfirmed) {
        // Division by zero when the session has ended; before the role changes, as auth.sessions
        // is not the caller's.
        out.push_back({ QStringLiteral("SELECT 1 / (SELECT count(*)::int FROM auth.sessions "
                                       "WHERE id = $1 AND user_id = $2)"),
            { caller.sessionId.toUtf8(), caller.userId.toUtf8() }, true });
    }
    // The final `true` limits each setting to this transaction, so nothing carries over to the
    // connection's next user.
    out.push_back({ QStringLiteral("SELECT set_config('request.jwt.claims', $2, true), "
                                   "set_config('request.jwt.claim.sub', $3, true), "
                                   "set_config('request.jwt.claim.role', $1, true), "
                                   "set_config('statement_timeout', $4, true), "
                                   "set_config('role', $1, true)"),
        { caller.role().toUtf8(), QByteArray::fromStdString(claims.dump()), caller.userId.toUtf8(),
            QByteArray::number(statementTimeoutMs.load()) } });
    return out;
}

bool endsSession(const SqlError& error)
{
    return error.code() == QLatin1String("22012");
}

CallerTransaction::CallerTransaction(PgConnection& db, const Caller& caller)
    : m_db(db)
{
    // Sent with the first statement of the transaction, in the same round trip.
    for (OpeningStatement& statement : openingStatements(caller)) {
        if (!statement.checksSession) {
            m_db.deferPrelude(statement.sql, statement.params);
            continue;
        }
        m_db.deferPrelude(statement.sql, statement.params, [](const SqlError& error) {
            if (endsSession(error))
                throw SessionEnded();
        });
        // Stays null when no look-up was queued.
        m_confirms = caller.sessionUnconfirmed;
    }
}

CallerTransaction::~CallerTransaction()
{
    rollback();
}

void CallerTransaction::commit()
{
    if (!m_open)
        return;
    // Cleared first, so a COMMIT that throws is not followed by a ROLLBACK from the destructor.
    m_open = false;
    if (m_db.dropPrelude())
        return; // nothing ran: there is no transaction to end
    m_db.exec(QStringLiteral("COMMIT"), {}, Reuse::prepared);
    if (m_confirms)
        *m_confirms = false;
}

SqlResult CallerTransaction::execAndCommit(const QString& sql, const SqlParams& params, Reuse reuse)
{
    SqlResult result = m_db.execThen(sql, params, QStringLiteral("COMMIT"), reuse);
    // Reached only on success; if execThen throws, m_open stays true and the destructor rolls
    // back.
    m_open = false;
    if (m_confirms)
        *m_confirms = false;
    return result;
}

void CallerTransaction::rollback()
{
    if (!m_open)
        return;
    m_open = false;
    if (m_db.dropPrelude())
        return;
    // The destructor comes through here, and an exception leaving it would terminate the process.
    try {
        m_db.exec(QStringLiteral("ROLLBACK"), {}, Reuse::prepared);
    } catch (...) { }
}

} // namespace orvanta::backend
