#include "backend/gateway/async_database.h"

#include "backend/gateway/caller_scope.h"

#include <QtGlobal>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <libpq-fe.h>
#include <optional>
#include <poll.h>
#include <utility>

namespace asio = boost::asio;

namespace orvanta::backend {

namespace {

// In the list of expected results: the end of a pipeline's part (PQpipelineSync).
constexpr size_t kSync = size_t(-1);

enum class Role { housekeeping, opening, session, answer };

} // namespace

// Whether the gateway still stands: a body can outlive it in a connection that the transport drops
// after the database side went.
struct AsyncDatabase::RowBody::Guard {
    std::mutex mutex;
    AsyncDatabase* owner = nullptr;
};

// One connection in pipeline mode and its transaction under way. Its state is touched only under
// `mutex`: by the thread that starts a transaction, then by the handlers of its waits.
struct AsyncDatabase::Link {
    Link(AsyncDatabase& owner, asio::io_context& io)
        : owner(owner)
        , io(io)
        , timer(io)
    { }
    ~Link() { disconnect(); }

    // Under the lock, these answer true once the transaction is over (`answer` or `failure` set).
    bool begin();
    bool progress();
    bool collect();
    bool lost();
    void record(const PreparedTexts::Expected& expected, const PGresult* result, SqlResult guard);
    void armRead(quint64 wait);
    void armWrite(quint64 wait);
    // Opening a connection waits on its socket like any statement: no I/O thread stops for it.
    bool startConnect();
    bool advanceConnect(int polled);
    bool connectFailed();
    // The transaction's statements, on a connection that is open.
    bool send();
    void disconnect();
    void onReady(quint64 wait);
    // A streamed statement, once its first row is handed over.
    void enterRowMode();
    bool pull();
    bool endStream(bool failed);
    QByteArray takePiece();
    bool releaseDue();
    void onDeadline(quint64 id);

    AsyncDatabase& owner;
    asio::io_context& io; // where its waits run
    std::mutex mutex;
    pg_conn* conn = nullptr;
    std::optional<asio::posix::stream_descriptor> socket;
    bool connecting = false;
    bool fresh = false; // opened, its session settings still to send
    PreparedTexts prepared;
    quint64 waits = 0; // the number of the wait that counts; earlier ones find nothing to do

    QString line;
    std::optional<Work> work;
    int attempt = 0;
    struct Step {
        QByteArray text;
        SqlParams params;
        Reuse reuse;
        Role role;
    };
    std::vector<Step> steps;
    std::vector<PreparedTexts::Expected> expected;
    size_t position = 0;
    bool answered = false;
    bool confirmed = false;
    SqlResult answer;
    std::exception_ptr failure;

    // The rows after the first of a streamed statement, joined, until the body takes them. The
    // connection reads on only while the body waits for more than it has.
    struct Stream {
        quint64 id = 0; // the body it serves
        bool rowMode = false; // libpq hands the rows over one at a time
        bool handedOver = false; // the first row went to the caller with a body
        bool ended = false; // every result read, or the stream failed
        bool failed = false;
        bool released = false; // the link went on to other work
        qint64 size = 0; // the body's, as its caller worked it out
        qint64 delivered = 0;
        qint64 want = 0;
        Joined joined;
        QByteArray pending;
        std::function<void(QByteArray)> reader;
        std::chrono::steady_clock::time_point deadline;
    } stream;
    quint64 streams = 0;
    asio::steady_timer timer;
};

bool AsyncDatabase::Link::startConnect()
{
    disconnect();
    conn = PQconnectStart(owner.m_conninfo.constData());
    if (!conn || PQstatus(conn) == CONNECTION_BAD)
        return connectFailed();
    connecting = true;
    fresh = true;
    // As libpq asks: as if the last poll had asked to wait until the socket takes data.
    return advanceConnect(PGRES_POLLING_WRITING);
}

// Under the lock, with what PQconnectPoll answered last. A wait is armed before the socket is
// looked at, and the socket's state is then read once: readiness that came before the wait was
// armed is seen all the same, as Asio would report it only once.
bool AsyncDatabase::Link::advanceConnect(int polled)
{
    for (;;) {
        if (polled == PGRES_POLLING_OK) {
            connecting = false;
            if (PQsetnonblocking(conn, 1) != 0 || !PQenterPipelineMode(conn))
                return connectFailed();
            return send();
        }
        if (polled != PGRES_POLLING_READING && polled != PGRES_POLLING_WRITING)
            return connectFailed();
        const int descriptor = PQsocket(conn);
        if (descriptor < 0)
            return connectFailed();
        // libpq may move to another socket while it tries the next address.
        if (socket && socket->native_handle() != descriptor) {
            socket->release();
            socket.reset();
        }
        if (!socket)
            socket.emplace(io, descriptor);
        const bool reading = polled == PGRES_POLLING_READING;
        const quint64 wait = ++waits;
        if (reading)
            armRead(wait);
        else
            armWrite(wait);
        pollfd ready { descriptor, short(reading ? POLLIN : POLLOUT), 0 };
        if (::poll(&ready, 1, 0) == 0)
            return false;
        ++waits; // ready already: the wait just armed finds nothing to do
        polled = PQconnectPoll(conn);
    }
}

bool AsyncDatabase::Link::connectFailed()
{
    const QString error = conn ? QString::fromUtf8(PQerrorMessage(conn)).trimmed()
                               : QStringLiteral("out of memory opening a database connection");
    disconnect();
    reportConnectionTrouble();
    failure = std::make_exception_ptr(SqlError(QStringLiteral("08001"), error));
    return true;
}

void AsyncDatabase::Link::disconnect()
{
    ++waits;
    connecting = false;
    if (socket) {
        // The descriptor is libpq's to close.
        socket->release();
        socket.reset();
    }
    if (conn) {
        PQfinish(conn);
        conn = nullptr;
    }
    prepared.forget();
}

bool AsyncDatabase::Link::begin()
{
    answer = {};
    failure = nullptr;
    answered = confirmed = false;
    steps.clear();
    expected.clear();
    position = 0;
    stream = {};
    if (work->started) {
        stream.id = ++streams;
        stream.joined = work->joined;
    }
    if (!conn || PQstatus(conn) != CONNECTION_OK)
        return startConnect();
    return send();
}

bool AsyncDatabase::Link::send()
{
    // As on every other connection: times leave in UTC, and notices stay out of the log. And
    // statements that made way in the cache. All go first, apart: their failure must not stop
    // the rest.
    if (std::exchange(fresh, false)) {
        steps.push_back({ "SET TIME ZONE 'UTC'", {}, Reuse::once, Role::housekeeping });
        steps.push_back({ "SET client_min_messages TO warning", {}, Reuse::once, Role::housekeeping });
    }
    for (const QByteArray& name : prepared.takeEvicted())
        steps.push_back({ "DEALLOCATE " + name, {}, Reuse::once, Role::housekeeping });
    const size_t tidying = steps.size();
    // What a pipeline sends up to its end is one transaction, committed there, or rolled back from
    // the first failure on: neither BEGIN nor COMMIT is needed, and no failure outlives its end.
    for (OpeningStatement& opening : openingStatements(work->caller))
        if (opening.sql != QLatin1String("BEGIN"))
            steps.push_back({ opening.sql.toUtf8(), std::move(opening.params), Reuse::prepared,
                opening.checksSession ? Role::session : Role::opening });
    steps.push_back({ work->sql, work->params, Reuse::prepared, Role::answer });

    prepared.beginPipeline();
    bool sent = true;
    for (size_t i = 0; i < steps.size() && sent; ++i) {
        sent = prepared.send(conn, i, steps[i].text, steps[i].params, steps[i].reuse, expected);
        if (sent && i + 1 == tidying) {
            sent = PQpipelineSync(conn);
            expected.push_back({ kSync, {} });
        }
    }
    if (sent) {
        sent = PQpipelineSync(conn);
        expected.push_back({ kSync, {} });
    }
    if (!sent)
        return lost();
    return progress();
}

bool AsyncDatabase::Link::progress()
{
    if (connecting)
        return advanceConnect(PQconnectPoll(conn));
    const quint64 wait = ++waits;
    const int flushed = PQflush(conn);
    if (flushed < 0)
        return lost();
    // Armed before reading: the descriptor reports new data once, and data that came between a
    // read and a later wait would never be reported.
    armRead(wait);
    if (flushed > 0)
        armWrite(wait);
    if (!PQconsumeInput(conn))
        return lost();
    return collect();
}

bool AsyncDatabase::Link::collect()
{
    while (position < expected.size()) {
        if (PQstatus(conn) == CONNECTION_BAD)
            return lost();
        enterRowMode();
        if (PQisBusy(conn))
            return false;
        PGresult* result = PQgetResult(conn);
        const PreparedTexts::Expected& at = expected[position];
        if (!result) {
            if (at.statement == kSync)
                return lost(); // out of step with the server: start again on a new connection
            ++position; // the end of one statement's results
            continue;
        }
        SqlResult guard(result);
        if (at.statement == kSync) {
            // Before the end, the failure of the commit itself.
            if (PQresultStatus(result) == PGRES_PIPELINE_SYNC)
                ++position;
            else if (!failure && position + 1 == expected.size())
                failure = std::make_exception_ptr(resultError(result, conn));
            continue;
        }
        record(at, result, guard);
        if (stream.handedOver) {
            ++waits;
            return true; // the rest is read as the body asks for it
        }
    }
    ++waits;
    return true;
}

// Only before libpq has begun to read the statement's result, that is before it looks at the
// input once the result before it is done with.
void AsyncDatabase::Link::enterRowMode()
{
    if (stream.id == 0 || stream.rowMode || position >= expected.size())
        return;
    const PreparedTexts::Expected& at = expected[position];
    if (at.statement == kSync || !at.preparedName.isEmpty() || steps[at.statement].role != Role::answer)
        return;
    stream.rowMode = true;
    if (!PQsetSingleRowMode(conn))
        qWarning("gateway: a streamed read could not be read row by row; it is read whole");
}

void AsyncDatabase::Link::record(const PreparedTexts::Expected& at, const PGresult* result, SqlResult guard)
{
    const Step& step = steps[at.statement];
    const ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_SINGLE_TUPLE && step.role == Role::answer && stream.id != 0) {
        stream.pending = stream.joined.open + guard.bytes(0, stream.joined.column);
        answer = std::move(guard);
        answered = true;
        stream.handedOver = true;
        return;
    }
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
        if (!at.preparedName.isEmpty()) {
            prepared.keep(step.text, at.preparedName);
            return;
        }
        if (step.role == Role::session)
            confirmed = true;
        if (step.role == Role::answer) {
            answer = std::move(guard);
            answered = true;
        }
        return;
    }
    if (status == PGRES_PIPELINE_ABORTED)
        return;
    if (step.role == Role::housekeeping || failure)
        return; // the first failure is the one to report; the server skipped what followed it
    const SqlError error = resultError(result, conn);
    failure = step.role == Role::session && endsSession(error) ? std::make_exception_ptr(SessionEnded())
                                                               : std::make_exception_ptr(error);
}

// As on the blocking connections: a transaction that never got as far as its answer had no effect
// that anyone saw, and runs once more on a new connection.
bool AsyncDatabase::Link::lost()
{
    const QString error = conn ? QString::fromUtf8(PQerrorMessage(conn)).trimmed() : QString();
    disconnect();
    if (attempt == 0 && !answered) {
        ++attempt;
        return begin();
    }
    reportConnectionTrouble();
    if (!failure)
        failure = std::make_exception_ptr(SqlError(QStringLiteral("08006"), error));
    return true;
}

void AsyncDatabase::Link::armRead(quint64 wait)
{
    socket->async_wait(
        asio::posix::descriptor_base::wait_read, [this, wait](const boost::system::error_code& ec) {
            if (!ec)
                onReady(wait);
        });
}

void AsyncDatabase::Link::armWrite(quint64 wait)
{
    socket->async_wait(
        asio::posix::descriptor_base::wait_write, [this, wait](const boost::system::error_code& ec) {
            if (!ec)
                onReady(wait);
        });
}

void AsyncDatabase::Link::onReady(quint64 wait)
{
    std::function<void(QByteArray)> reader;
    QByteArray piece;
    bool release = false;
    {
        std::lock_guard lock(mutex);
        if (wait != waits)
            return;
        // Once handed over, the rows are read only for a reader that waits for them.
        if (stream.handedOver) {
            if (!stream.reader || !pull())
                return;
            reader = std::exchange(stream.reader, nullptr);
            piece = takePiece();
            release = releaseDue();
        } else {
            if (!work)
                return;
            if (!progress())
                return;
        }
    }
    if (reader)
        reader(std::move(piece));
    if (release)
        owner.release(*this);
    else if (!reader)
        owner.finished(*this);
}

// Reads results until the body's reader can be answered: what it asked for is in hand while rows
// are still to come, or the results have ended. False when the connection must be waited for (a
// wait is armed). The last rows are read through to the end of the results before they are
// handed on, so that the link is free once the body has taken them.
bool AsyncDatabase::Link::pull()
{
    while (!stream.ended) {
        const qint64 inHand = stream.delivered + stream.pending.size();
        if (stream.pending.size() >= stream.want && stream.want > 0 && inHand < stream.size)
            return true;
        if (position >= expected.size()) {
            if (!failure)
                stream.pending += stream.joined.close;
            return endStream(bool(failure));
        }
        if (!conn || PQstatus(conn) == CONNECTION_BAD)
            return endStream(true);
        if (PQisBusy(conn)) {
            const quint64 wait = ++waits;
            armRead(wait);
            if (!PQconsumeInput(conn))
                return endStream(true);
            if (PQisBusy(conn))
                return false;
        }
        PGresult* result = PQgetResult(conn);
        const PreparedTexts::Expected& at = expected[position];
        if (!result) {
            if (at.statement == kSync)
                return endStream(true);
            ++position;
            continue;
        }
        SqlResult guard(result);
        const ExecStatusType status = PQresultStatus(result);
        if (at.statement == kSync) {
            if (status == PGRES_PIPELINE_SYNC)
                ++position;
            else if (!failure)
                failure = std::make_exception_ptr(resultError(result, conn));
            continue;
        }
        if (status == PGRES_SINGLE_TUPLE) {
            stream.pending += stream.joined.separator;
            stream.pending += guard.bytes(0, stream.joined.column);
        } else if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK && status != PGRES_PIPELINE_ABORTED
            && !failure) {
            const SqlError error = resultError(result, conn);
            qWarning("gateway: a streamed read failed after its first row: %s", qPrintable(error.message()));
            failure = std::make_exception_ptr(error);
        }
    }
    return true;
}

// Under the lock. True: the stream had not ended before.
bool AsyncDatabase::Link::endStream(bool failed)
{
    if (stream.ended)
        return true;
    stream.ended = true;
    stream.failed = failed;
    ++waits;
    timer.cancel();
    // Halfway through a result the connection cannot take other work: closing it ends the
    // statement on the database's side as well. The next transaction opens it again.
    if (failed) {
        stream.pending.clear();
        disconnect();
    }
    return true;
}

QByteArray AsyncDatabase::Link::takePiece()
{
    if (stream.failed)
        return {};
    QByteArray piece;
    if (stream.pending.size() <= stream.want) {
        piece = std::exchange(stream.pending, {});
    } else {
        piece = stream.pending.left(stream.want);
        stream.pending.remove(0, stream.want);
    }
    stream.delivered += piece.size();
    return piece;
}

// Once: when the stream has ended and the body holds nothing more of it.
bool AsyncDatabase::Link::releaseDue()
{
    if (stream.released || !stream.ended || (!stream.failed && !stream.pending.isEmpty()))
        return false;
    stream.released = true;
    return true;
}

void AsyncDatabase::Link::onDeadline(quint64 id)
{
    std::function<void(QByteArray)> reader;
    bool release = false;
    {
        std::lock_guard lock(mutex);
        if (stream.id != id || stream.released || stream.ended)
            return;
        qWarning("gateway: a streamed answer was not taken in time; its connection is closed");
        endStream(true);
        reader = std::exchange(stream.reader, nullptr);
        release = releaseDue();
    }
    if (reader)
        reader({});
    if (release)
        owner.release(*this);
}

AsyncDatabase::AsyncDatabase(Contexts contexts, QString conninfo, int connections, int share)
    : m_contexts(std::move(contexts))
    , m_conninfo(conninfo.toUtf8())
    , m_connections(std::max(1, connections))
    , m_lines(std::clamp(share, 1, std::max(1, connections)))
    , m_guard(std::make_shared<RowBody::Guard>())
{
    m_guard->owner = this;
}

AsyncDatabase::~AsyncDatabase()
{
    std::lock_guard lock(m_guard->mutex);
    m_guard->owner = nullptr;
}

void AsyncDatabase::submit(
    const QString& line, const Caller& caller, const QString& sql, SqlParams params, Done done)
{
    Work work;
    work.caller = caller;
    work.sql = sql.toUtf8();
    work.params = std::move(params);
    work.done = std::move(done);
    enqueue(line, std::move(work));
}

void AsyncDatabase::submitStreamed(const QString& line, const Caller& caller, const QString& sql,
    SqlParams params, Joined joined, std::chrono::milliseconds deadline, Started started)
{
    Work work;
    work.caller = caller;
    work.sql = sql.toUtf8();
    work.params = std::move(params);
    work.started = std::move(started);
    work.joined = std::move(joined);
    work.deadline = deadline;
    enqueue(line, std::move(work));
}

void AsyncDatabase::enqueue(const QString& line, Work work)
{
    asio::io_context* here = m_contexts.current ? m_contexts.current() : nullptr;
    Link* link = nullptr;
    std::optional<std::pair<QString, Work>> next;
    {
        std::lock_guard lock(m_mutex);
        m_lines.push(line, std::move(work));
        if (!m_lines.ready())
            return;
        link = takeFree(here);
        if (!link)
            return;
        next = m_lines.take();
    }
    start(*link, std::move(next->first), std::move(next->second));
}

AsyncDatabase::Link* AsyncDatabase::takeFree(asio::io_context* here)
{
    const auto take = [this](std::vector<Link*>::iterator at) {
        Link* link = *at;
        m_free.erase(at);
        return link;
    };
    if (here) {
        for (auto at = m_free.begin(); at != m_free.end(); ++at)
            if (&(*at)->io == here)
                return take(at);
    }
    if (int(m_links.size()) < m_connections) {
        asio::io_context* io = here;
        if (!io)
            io = m_contexts.all[m_nextContext++ % m_contexts.all.size()];
        m_links.push_back(std::make_unique<Link>(*this, *io));
        return m_links.back().get();
    }
    return m_free.empty() ? nullptr : take(m_free.end() - 1);
}

void AsyncDatabase::start(Link& link, QString line, Work work)
{
    {
        std::lock_guard lock(link.mutex);
        link.line = std::move(line);
        link.work = std::move(work);
        link.attempt = 0;
        if (!link.begin())
            return;
    }
    finished(link);
}

// Answers the link's transaction, then gives the link the next one waiting, or frees it. A loop,
// not a chain of calls: with the database away every transaction fails at once. A streamed
// statement that handed its first row over keeps the link until its body is done with it.
void AsyncDatabase::finished(Link& link)
{
    for (;;) {
        Work work;
        QString line;
        SqlResult answer;
        std::exception_ptr failure;
        bool confirmed = false;
        std::shared_ptr<RowBody> body;
        {
            std::lock_guard lock(link.mutex);
            work = std::move(*link.work);
            link.work.reset();
            line = link.line;
            answer = std::exchange(link.answer, {});
            failure = std::exchange(link.failure, nullptr);
            confirmed = link.confirmed;
            if (link.stream.handedOver) {
                body = std::make_shared<RowBody>();
                body->m_guard = m_guard;
                body->m_link = &link;
                body->m_stream = link.stream.id;
                link.stream.deadline = std::chrono::steady_clock::now() + work.deadline;
                body->m_deadline = link.stream.deadline;
                link.timer.expires_at(link.stream.deadline);
                link.timer.async_wait([&link, id = link.stream.id](const boost::system::error_code& ec) {
                    if (!ec)
                        link.onDeadline(id);
                });
            }
        }
        // A look-up that passed confirms the session, whatever failed after it.
        if (confirmed && work.caller.sessionUnconfirmed)
            *work.caller.sessionUnconfirmed = false;
        try {
            if (work.started)
                work.started(std::move(answer), body, failure);
            else
                work.done(std::move(answer), failure);
        } catch (...) {
            // Answers report their own failures; the link must go on whatever happens.
        }
        if (body)
            return; // the body releases the link
        if (!handOn(link, line))
            return;
    }
}

} // namespace orvanta::backend

namespace orvanta::backend {

bool AsyncDatabase::handOn(Link& link, const QString& line)
{
    std::optional<std::pair<QString, Work>> next;
    {
        std::lock_guard lock(m_mutex);
        m_lines.finished(line);
        next = m_lines.take();
        if (!next)
            m_free.push_back(&link);
    }
    if (!next)
        return false;
    std::lock_guard lock(link.mutex);
    link.line = std::move(next->first);
    link.work = std::move(next->second);
    link.attempt = 0;
    return link.begin();
}

void AsyncDatabase::release(Link& link)
{
    const QString line = link.line;
    if (handOn(link, line))
        finished(link);
}

AsyncDatabase::RowBody::~RowBody()
{
    std::lock_guard guard(m_guard->mutex);
    AsyncDatabase* owner = m_guard->owner;
    if (!owner)
        return;
    Link& link = *m_link;
    {
        std::lock_guard lock(link.mutex);
        if (link.stream.id != m_stream || link.stream.released)
            return;
        // Dropped before it was read to the end: the reader went away.
        link.endStream(true);
        link.stream.reader = nullptr;
        link.stream.released = true;
    }
    // Not from here: the next transaction may answer at once, and its answer must not run inside
    // whatever dropped this body.
    asio::post(link.io, [owner, &link] { owner->release(link); });
}

QByteArray AsyncDatabase::RowBody::read(qint64 maxBytes)
{
    // Never called by the transport for a body that can wait; answered as if nothing came.
    Q_UNUSED(maxBytes);
    return {};
}

void AsyncDatabase::RowBody::readAsync(qint64 maxBytes, std::function<void(QByteArray)> ready)
{
    AsyncDatabase* owner = nullptr;
    {
        std::lock_guard guard(m_guard->mutex);
        owner = m_guard->owner;
    }
    if (!owner) {
        ready({});
        return;
    }
    Link& link = *m_link;
    QByteArray piece;
    bool release = false;
    {
        std::lock_guard lock(link.mutex);
        if (link.stream.id != m_stream || link.stream.released) {
            piece.clear();
        } else {
            link.stream.want = std::max<qint64>(1, maxBytes);
            link.stream.size = m_size;
            if (!link.pull()) {
                link.stream.reader = std::move(ready);
                return;
            }
            piece = link.takePiece();
            release = link.releaseDue();
        }
    }
    if (release)
        asio::post(link.io, [owner, &link] { owner->release(link); });
    ready(std::move(piece));
}

} // namespace orvanta::backend
