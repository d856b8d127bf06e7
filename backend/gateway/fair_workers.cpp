#include "backend/gateway/fair_workers.h"

#include <QThreadPool>

namespace orvanta::backend {

FairWorkers::FairWorkers(QThreadPool& pool, int workers, int share)
    : m_pool(pool)
    , m_workers(std::max(1, workers))
    , m_lines(std::clamp(share, 1, std::max(1, workers)))
{ }

void FairWorkers::submit(const QString& caller, std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_lines.push(caller, std::move(job));
        if (!m_lines.ready() || m_drainers >= m_workers)
            return;
        ++m_drainers;
    }
    m_pool.start([this] { drain(); });
}

// A pool thread takes turns until no caller may start anything more.
void FairWorkers::drain()
{
    std::unique_lock lock(m_mutex);
    while (auto next = m_lines.take()) {
        lock.unlock();
        try {
            next->second();
        } catch (...) {
            // Jobs answer their own failures; the count must hold whatever happens.
        }
        next->second = nullptr;
        lock.lock();
        m_lines.finished(next->first);
    }
    --m_drainers;
}

} // namespace orvanta::backend
