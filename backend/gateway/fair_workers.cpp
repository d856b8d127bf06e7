#include "backend/gateway/fair_workers.h"

#include <QThreadPool>

namespace orvanta::backend {

FairWorkers::FairWorkers(QThreadPool& pool, int workers, int share)
    : m_pool(pool)
    , m_workers(std::max(1, workers))
    , m_share(std::clamp(share, 1, std::max(1, workers)))
{ }

void FairWorkers::offer(const QString& caller, Line& line)
{
    if (!line.inTurn && !line.waiting.empty() && line.running < m_share) {
        line.inTurn = true;
        m_turns.push_back(caller);
    }
}

void FairWorkers::submit(const QString& caller, std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        Line& line = m_lines[caller];
        line.waiting.push_back(std::move(job));
        offer(caller, line);
        if (m_turns.empty() || m_drainers >= m_workers)
            return;
        ++m_drainers;
    }
    m_pool.start([this] { drain(); });
}

// A pool thread takes turns until no caller may start anything more.
void FairWorkers::drain()
{
    std::unique_lock lock(m_mutex);
    while (!m_turns.empty()) {
        const QString caller = m_turns.front();
        m_turns.pop_front();
        Line& line = m_lines[caller];
        line.inTurn = false;
        std::function<void()> job = std::move(line.waiting.front());
        line.waiting.pop_front();
        ++line.running;
        offer(caller, line); // to the back of the line of turns
        lock.unlock();
        try {
            job();
        } catch (...) {
            // Jobs answer their own failures; the count must hold whatever happens.
        }
        job = nullptr;
        lock.lock();
        Line& after = m_lines[caller];
        --after.running;
        offer(caller, after);
        if (after.running == 0 && after.waiting.empty())
            m_lines.erase(caller);
    }
    --m_drainers;
}

} // namespace orvanta::backend
