#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace orvanta::backend {

class LocalCluster;

// Whether the database is there, kept on a thread of its own. While it is away requests are
// answered 503 at once rather than left waiting on it; the cluster this process started is
// started again when its server stops, after a pause that grows with each failed attempt.
class DatabaseWatch {
public:
    // `cluster` may be null (a server given from outside, which is only watched).
    DatabaseWatch(QString conninfo, LocalCluster* cluster);
    ~DatabaseWatch();
    DatabaseWatch(const DatabaseWatch&) = delete;
    DatabaseWatch& operator=(const DatabaseWatch&) = delete;

    void start();
    bool away() const { return m_away.load(std::memory_order_relaxed); }
    // A connection could not be opened or reopened: look at once. Any thread.
    void troubleSeen();
    // What a client is told to wait, in seconds.
    int retryAfterSeconds() const;

private:
    void run();
    void check(bool suspect);
    bool answers() const;
    void setAway(bool away, const char* why);

    const QString m_conninfo;
    LocalCluster* const m_cluster;
    std::atomic<bool> m_away { false };
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    bool m_suspect = false;
    std::atomic<int> m_attempts { 0 };
    std::chrono::steady_clock::time_point m_nextRestart;
    std::thread m_thread;
};

} // namespace orvanta::backend
