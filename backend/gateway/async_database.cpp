#include "backend/gateway/async_database.h"

#include "backend/gateway/caller_scope.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <libpq-fe.h>

#include <optional>
#include <utility>

namespace asio = boost::asio;

namespace orvanta::backend {

namespace {

// In the list of expected results: the end of a pipeline's part (PQpipelineSync).
constexpr size_t kSync = size_t(-1);

enum class Role { housekeeping, opening, session, answer };

} // namespace

// One connection in pipeline mode and its transaction under way. Its state is touched only under
// `mutex`: by the thread that starts a transaction, then by the handlers of its waits.
struct AsyncDatabase::Link {
    explicit Link(AsyncDatabase& owner)
        : owner(owner)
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
    bool connect(QString& error);
    void disconnect();
    void onReady(quint64 wait);

    AsyncDatabase& owner;
    std::mutex mutex;
    pg_conn* conn = nullptr;
    std::optional<asio::posix::stream_descriptor> socket;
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
};

bool AsyncDatabase::Link::connect(QString& error)
{
    disconnect();
    conn = PQconnectdb(owner.m_conninfo.constData());
    if (PQstatus(conn) == CONNECTION_OK) {
        // As on every other connection: times leave in UTC, and notices stay out of the log.
        PQclear(PQexec(conn, "SET TIME ZONE 'UTC'"));
        PQclear(PQexec(conn, "SET client_min_messages TO warning"));
        if (PQsetnonblocking(conn, 1) == 0 && PQenterPipelineMode(conn)) {
            socket.emplace(owner.m_io, PQsocket(conn));
            return true;
        }
    }
    error = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    disconnect();
    return false;
}

void AsyncDatabase::Link::disconnect()
{
    ++waits;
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
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        QString error;
        if (!connect(error)) {
            failure = std::make_exception_ptr(SqlError(QStringLiteral("08001"), error));
            return true;
        }
    }
    // Statements that made way in the cache go first, apart: their failure must not stop the rest.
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
    }
    ++waits;
    return true;
}

void AsyncDatabase::Link::record(const PreparedTexts::Expected& at, const PGresult* result, SqlResult guard)
{
    const Step& step = steps[at.statement];
    const ExecStatusType status = PQresultStatus(result);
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
    if (!failure)
        failure = std::make_exception_ptr(SqlError(QStringLiteral("08006"), error));
    return true;
}

void AsyncDatabase::Link::armRead(quint64 wait)
{
    socket->async_wait(asio::posix::descriptor_base::wait_read, [this, wait](const boost::system::error_code& ec) {
        if (!ec)
            onReady(wait);
    });
}

void AsyncDatabase::Link::armWrite(quint64 wait)
{
    socket->async_wait(asio::posix::descriptor_base::wait_write, [this, wait](const boost::system::error_code& ec) {
        if (!ec)
            onReady(wait);
    });
}

void AsyncDatabase::Link::onReady(quint64 wait)
{
    {
        std::lock_guard lock(mutex);
        if (wait != waits || !work)
            return;
        if (!progress())
            return;
    }
    owner.finished(*this);
}

AsyncDatabase::AsyncDatabase(boost::asio::io_context& io, QString conninfo, int connections, int share)
    : m_io(io)
    , m_conninfo(conninfo.toUtf8())
    , m_connections(std::max(1, connections))
    , m_lines(std::clamp(share, 1, std::max(1, connections)))
{ }

AsyncDatabase::~AsyncDatabase() = default;

void AsyncDatabase::submit(const QString& line, const Caller& caller, const QString& sql, SqlParams params, Done done)
{
    Link* link = nullptr;
    std::optional<std::pair<QString, Work>> next;
    {
        std::lock_guard lock(m_mutex);
        m_lines.push(line, Work { caller, sql.toUtf8(), std::move(params), std::move(done) });
        if (m_free.empty() && int(m_links.size()) < m_connections) {
            m_links.push_back(std::make_unique<Link>(*this));
            m_free.push_back(m_links.back().get());
        }
        if (m_free.empty() || !m_lines.ready())
            return;
        next = m_lines.take();
        link = m_free.back();
        m_free.pop_back();
    }
    start(*link, std::move(next->first), std::move(next->second));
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
// not a chain of calls: with the database away every transaction fails at once.
void AsyncDatabase::finished(Link& link)
{
    for (;;) {
        Work work;
        QString line;
        SqlResult answer;
        std::exception_ptr failure;
        bool confirmed = false;
        {
            std::lock_guard lock(link.mutex);
            work = std::move(*link.work);
            link.work.reset();
            line = link.line;
            answer = std::exchange(link.answer, {});
            failure = std::exchange(link.failure, nullptr);
            confirmed = link.confirmed;
        }
        // A look-up that passed confirms the session, whatever failed after it.
        if (confirmed && work.caller.sessionUnconfirmed)
            *work.caller.sessionUnconfirmed = false;
        try {
            work.done(std::move(answer), failure);
        } catch (...) {
            // Answers report their own failures; the link must go on whatever happens.
        }
        std::optional<std::pair<QString, Work>> next;
        {
            std::lock_guard lock(m_mutex);
            m_lines.finished(line);
            next = m_lines.take();
            if (!next)
                m_free.push_back(&link);
        }
        if (!next)
            return;
        std::lock_guard lock(link.mutex);
        link.line = std::move(next->first);
        link.work = std::move(next->second);
        link.attempt = 0;
        if (!link.begin())
            return;
    }
}

} // namespace orvanta::backend
