#include "backend/gateway/caller_scope.h"

#include <atomic>

namespace orvanta::backend {

namespace {

std::atomic<int> statementTimeoutMs { 15000 };

} // namespace

void CallerTransaction::setStatementTimeout(int milliseconds)
{
    statementTimeoutMs = milliseconds;
}

CallerTransaction::CallerTransaction(PgConnection& db, const Caller& caller)
    : m_db(db)
{
    m_db.exec(QStringLiteral("BEGIN"));
    try {
        Json claims = caller.claims;
        if (!claims.is_object())
            claims = Json::object();
        claims["role"] = caller.role().toStdString();
        m_db.exec(QStringLiteral("SELECT set_config('request.jwt.claims', $2, true), "
                                 "set_config('request.jwt.claim.sub', $3, true), "
                                 "set_config('request.jwt.claim.role', $1, true), "
                                 "set_config('statement_timeout', $4, true), "
                                 "set_config('role', $1, true)"),
            { caller.role().toUtf8(), QByteArray::fromStdString(claims.dump()), caller.userId.toUtf8(),
                QByteArray::number(statementTimeoutMs.load()) });
    } catch (...) {
        rollback();
        throw;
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
    m_open = false;
    m_db.exec(QStringLiteral("COMMIT"));
}

void CallerTransaction::rollback()
{
    if (!m_open)
        return;
    m_open = false;
    try {
        m_db.exec(QStringLiteral("ROLLBACK"));
    } catch (...) { }
}

} // namespace orvanta::backend
