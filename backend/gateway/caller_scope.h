#pragma once

#include "backend/gateway/http.h"
#include "backend/gateway/postgres.h"

namespace orvanta::backend {

// The caller's session ended: thrown by a CallerTransaction that looked the session up.
class SessionEnded : public std::runtime_error {
public:
    SessionEnded()
        : std::runtime_error("the session has ended")
    { }
};

// The statements that open a transaction for `caller`, in order: BEGIN, the look-up of the
// caller's session while it is unconfirmed (it fails with SQLSTATE 22012 once the session has
// ended, so that the server skips what follows), and the caller's role, claims and time-out.
struct OpeningStatement {
    QString sql;
    SqlParams params;
    bool checksSession = false;
};
std::vector<OpeningStatement> openingStatements(const Caller& caller);
// The session look-up's failure, as the caller's session ending.
bool endsSession(const SqlError& error);

// One transaction under the caller's database role, with the verified token's claims where
// auth.uid() and the row-level security policies read them. Rolls back unless committed.
class CallerTransaction {
public:
    CallerTransaction(PgConnection& db, const Caller& caller);
    ~CallerTransaction();
    CallerTransaction(const CallerTransaction&) = delete;
    CallerTransaction& operator=(const CallerTransaction&) = delete;

    void commit();
    void rollback();
    // The transaction's last statement: runs `sql` and commits in the same round trip (with the
    // opening statements, when nothing ran yet). On failure the transaction rolls back as usual.
    SqlResult execAndCommit(const QString& sql, const SqlParams& params = {}, Reuse reuse = Reuse::once);

    // How long one statement of a request may run before it is cut off (the whole server).
    static void setStatementTimeout(int milliseconds);

private:
    PgConnection& m_db;
    bool m_open = true;
    std::shared_ptr<bool> m_confirms; // the caller's session, confirmed by this transaction
};

} // namespace orvanta::backend
