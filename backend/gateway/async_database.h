#pragma once

#include "backend/gateway/fair_workers.h"
#include "backend/gateway/http.h"
#include "backend/gateway/postgres.h"

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace boost::asio {
class io_context;
}

namespace orvanta::backend {

// Transactions of one statement under a caller's role, run on non-blocking connections that wait
// on the transport's own I/O threads: no thread is held while the database works. Each transaction
// goes in one round trip (its opening statements and the statement, pipelined), and a
// connection carries one transaction at a time, so a slow statement holds up nobody queued behind
// it on the same connection. Callers take turns for the connections as for the workers (FairLines).
// `submit` may be called from any thread; `done` runs on an I/O thread and must not block.
class AsyncDatabase {
public:
    using Done = std::function<void(SqlResult result, std::exception_ptr failure)>;

    // Opens up to `connections` connections as the load asks for them.
    AsyncDatabase(boost::asio::io_context& io, QString conninfo, int connections, int share);
    // Only once nothing runs on `io` any more (its threads stopped): transactions still waiting
    // are dropped unanswered.
    ~AsyncDatabase();
    AsyncDatabase(const AsyncDatabase&) = delete;
    AsyncDatabase& operator=(const AsyncDatabase&) = delete;

    // Runs `sql` for `caller` and commits. `failure` holds a SqlError, or SessionEnded when the
    // caller's unconfirmed session has ended; a transaction that got past the look-up confirms it.
    void submit(const QString& line, const Caller& caller, const QString& sql, SqlParams params, Done done);

    struct Link;

private:
    struct Work {
        Caller caller;
        QByteArray sql;
        SqlParams params;
        Done done;
    };
    void start(Link& link, QString line, Work work);
    void finished(Link& link);
    friend struct Link;

    boost::asio::io_context& m_io;
    const QByteArray m_conninfo;
    const int m_connections;
    std::mutex m_mutex;
    FairLines<Work> m_lines;
    std::vector<std::unique_ptr<Link>> m_links;
    std::vector<Link*> m_free;
};

} // namespace orvanta::backend
