#pragma once

#include <QString>
#include <deque>
#include <functional>
#include <mutex>
#include <unordered_map>

class QThreadPool;

namespace orvanta::backend {

// Hands requests to the database workers one caller at a time, in turn: a caller runs at most
// `share` requests at once and waits in its own line beyond that, so one user's deep queries
// leave the other workers to everyone else. Callers with work waiting are served round robin.
// `submit` may be called from any thread.
class FairWorkers {
public:
    FairWorkers(QThreadPool& pool, int workers, int share);

    void submit(const QString& caller, std::function<void()> job);

private:
    struct Line {
        std::deque<std::function<void()>> waiting;
        int running = 0;
        bool inTurn = false; // listed in m_turns
    };
    void drain();
    void offer(const QString& caller, Line& line);

    QThreadPool& m_pool;
    const int m_workers;
    const int m_share;
    std::mutex m_mutex;
    std::unordered_map<QString, Line> m_lines;
    std::deque<QString> m_turns; // callers that may start a request now, in order
    int m_drainers = 0;
};

} // namespace orvanta::backend
