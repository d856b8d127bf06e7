#pragma once

#include "backend/gateway/fair_workers.h"
#include "backend/gateway/http.h"
#include "backend/gateway/postgres.h"

#include <chrono>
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

    // The contexts the connections wait on, one thread each, and which of them the calling
    // thread runs (null on other threads).
    struct Contexts {
        std::vector<boost::asio::io_context*> all;
        std::function<boost::asio::io_context*()> current;
    };
    // Opens up to `connections` connections as the load asks for them. A transaction goes to a
    // connection that waits on the submitting thread's own context where one is free or may still
    // be opened, so that its answer comes back on the thread that asked, without a hand-off.
    AsyncDatabase(Contexts contexts, QString conninfo, int connections, int share);
    // Only once nothing runs on the contexts any more (their threads stopped): transactions still
    // waiting are dropped unanswered.
    ~AsyncDatabase();
    AsyncDatabase(const AsyncDatabase&) = delete;
    AsyncDatabase& operator=(const AsyncDatabase&) = delete;

    // Runs `sql` for `caller` and commits. `failure` holds a SqlError, or SessionEnded when the
    // caller's unconfirmed session has ended; a transaction that got past the look-up confirms it.
    void submit(const QString& line, const Caller& caller, const QString& sql, SqlParams params, Done done);

    struct Link;

    // How the rows of a streamed statement make one body: the text of `column` of each row,
    // between `open` and `close` and with `separator` between rows.
    struct Joined {
        int column = 0;
        QByteArray open;
        QByteArray separator;
        QByteArray close;
    };
    // The rest of a streamed statement's rows, joined into a body as its reader takes them. The
    // connection stays with it until the last row is read, the body is dropped, or `deadline`
    // has passed (then the connection is closed: the database ends the statement). Its size is
    // the caller's to tell, from the first row.
    class RowBody : public BodyStream {
    public:
        ~RowBody() override;
        void setSize(qint64 size) { m_size = size; }
        qint64 size() const override { return m_size; }
        QByteArray read(qint64 maxBytes) override;
        void readAsync(qint64 maxBytes, std::function<void(QByteArray)> ready) override;
        std::chrono::steady_clock::time_point deadline() const override { return m_deadline; }

    private:
        friend class AsyncDatabase;
        struct Guard;
        std::shared_ptr<Guard> m_guard;
        Link* m_link = nullptr;
        quint64 m_stream = 0;
        qint64 m_size = 0;
        std::chrono::steady_clock::time_point m_deadline;
    };
    // `first` holds the first row, or no row when there were none (then `body` is null and the
    // connection is free again); `failure` as for `submit`, when the statement failed before its
    // first row.
    using Started
        = std::function<void(SqlResult first, std::shared_ptr<RowBody> body, std::exception_ptr failure)>;
    // Runs `sql` for `caller` as `submit` does, but hands its rows over one at a time as they are
    // read (libpq's single-row mode), so that neither libpq nor the gateway holds them all.
    void submitStreamed(const QString& line, const Caller& caller, const QString& sql, SqlParams params,
        Joined joined, std::chrono::milliseconds deadline, Started started);

private:
    struct Work {
        Caller caller;
        QByteArray sql;
        SqlParams params;
        Done done;
        // Set for a streamed statement, in place of `done`.
        Started started;
        Joined joined;
        std::chrono::milliseconds deadline { 0 };
    };
    void enqueue(const QString& line, Work work);
    void start(Link& link, QString line, Work work);
    void finished(Link& link);
    // The link's stream is over: the link goes to the next transaction waiting.
    void release(Link& link);
    // Ends the link's turn on `line` and gives it the next transaction waiting (answering what the
    // link's begin answered), or frees it.
    bool handOn(Link& link, const QString& line);
    friend struct Link;
    friend class RowBody;

    // Under m_mutex: a free link, the caller's own context's first.
    Link* takeFree(boost::asio::io_context* here);

    const Contexts m_contexts;
    size_t m_nextContext = 0; // for links opened from other threads
    const QByteArray m_conninfo;
    const int m_connections;
    std::mutex m_mutex;
    FairLines<Work> m_lines;
    std::vector<std::unique_ptr<Link>> m_links;
    std::vector<Link*> m_free;
    std::shared_ptr<RowBody::Guard> m_guard;
};

} // namespace orvanta::backend
