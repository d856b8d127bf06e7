/*
 * Keeps the m_away flag in step with the database from a background thread. run() sleeps until its
 * interval passes or troubleSeen() wakes it, then has check() restart the program's own cluster if
 * its server died and ping the server when there is reason to. The mutex guards m_stopping and
 * m_suspect; m_away and m_attempts are atomic for readers on other threads, and m_nextRestart is
 * touched by the watching thread alone.
 */
#include "backend/gateway/database_watch.h"

#include "backend/gateway/cluster.h"

#include <QtGlobal>
#include <algorithm>
#include <libpq-fe.h>

namespace orvanta::backend {

namespace {

constexpr auto kCalmInterval = std::chrono::milliseconds(1000);
constexpr auto kAwayInterval = std::chrono::milliseconds(250);
// Restarts of a cluster whose server keeps stopping wait longer each time, up to this.
constexpr int kMaxBackoffSeconds = 30;

} // namespace

DatabaseWatch::DatabaseWatch(QString conninfo, LocalCluster* cluster)
    : m_conninfo(std::move(conninfo))
    , m_cluster(cluster)
{ }

DatabaseWatch::~DatabaseWatch()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void DatabaseWatch::start()
{
    m_thread = std::thread([this] { run(); });
}

void DatabaseWatch::troubleSeen()
{
    {
        std::lock_guard lock(m_mutex);
        m_suspect = true;
    }
    m_wake.notify_all();
}

int DatabaseWatch::retryAfterSeconds() const
{
    // Grows with the restart attempts: 1 second at none, 2 after one, 16 after four, and from five
    // on 32 cut down to 30.
    return m_cluster ? std::clamp(1 << std::min(m_attempts.load(), 5), 1, kMaxBackoffSeconds) : 5;
}

void DatabaseWatch::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        m_wake.wait_for(
            lock, away() ? kAwayInterval : kCalmInterval, [this] { return m_stopping || m_suspect; });
        if (m_stopping)
            break;
        // Taken and cleared under the lock, so trouble reported during the check sets it anew and
        // the next wait returns at once.
        const bool suspect = std::exchange(m_suspect, false);
        // A restart can take over a minute; holding the lock would block troubleSeen() callers for
        // as long.
        lock.unlock();
        try {
            check(suspect);
        } catch (const std::exception& error) {
            qWarning("database: checking on the server failed: %s", error.what());
        }
        lock.lock();
    }
}

void DatabaseWatch::check(bool suspect)
{
    if (m_cluster && !m_cluster->serverRunning()) {
        setAway(true, "the server of the cluster stopped");
        const auto now = std::chrono::steady_clock::now();
        if (now < m_nextRestart)
            return;
        ++m_attempts;
        // Gives pauses of 1, 2, 4, 8, 16 and then 30 seconds, counted from before the attempt.
        const int backoff = std::min(1 << std::min(m_attempts - 1, 5), kMaxBackoffSeconds);
        m_nextRestart = now + std::chrono::seconds(backoff);
        qWarning("database: starting the cluster's server again (attempt %d)", m_attempts.load());
        try {
            m_cluster->restart();
            qWarning("database: the cluster's server runs again");
        } catch (const std::exception& error) {
            qWarning("database: the cluster's server did not start (%s); next attempt in %d s", error.what(),
                backoff);
            return;
        }
    } else if (!suspect && !away()) {
        // With no trouble reported, a living server process is enough and no ping is spent.
        return;
    }
    if (answers()) {
        // The count starts over only once the server takes connections, not as soon as restart()
        // returns.
        m_attempts = 0;
        m_nextRestart = {};
        setAway(false, nullptr);
    } else {
        setAway(true, "the server does not answer");
    }
}

bool DatabaseWatch::answers() const
{
    // A server still starting or shutting down answers, but takes no connection: that is away too.
    const QByteArray conninfo = m_conninfo.toUtf8();
    // The final argument 1 lets libpq expand the whole connection string given as dbname;
    // connect_timeout comes later and so overrides one inside it.
    const char* const keywords[] = { "dbname", "connect_timeout", nullptr };
    const char* const values[] = { conninfo.constData(), "2", nullptr };
    return PQpingParams(keywords, values, 1) == PQPING_OK;
}

void DatabaseWatch::setAway(bool away, const char* why)
{
    if (m_away.exchange(away) == away)
        return;
    if (away)
        qWarning("database: unreachable (%s); requests that need it are answered 503 until it is back", why);
    else
        qWarning("database: reachable again");
}

} // namespace orvanta::backend
