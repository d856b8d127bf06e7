#include "core/async.h"

#include <QCoroTimer>
#include <QDebug>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace orvanta {

namespace {

FailureHandler& failureHandler()
{
    static FailureHandler handler;
    return handler;
}

void reportFailure(const QString& context, std::exception_ptr error)
{
    if (auto& handler = failureHandler()) {
        handler(context, error);
        return;
    }
    qWarning().noquote() << "Background task failed" << (context.isEmpty() ? QString() : QStringLiteral("(%1)").arg(context))
                         << errorMessage(error);
}

QCoro::Task<void> watch(QCoro::Task<void> task, std::function<void(std::exception_ptr)> onFailure)
{
    std::exception_ptr error;
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        onFailure(error);
}

// Threads made ahead by reserveWorkerThreads, and the works handed to them.
struct ReservedWorkers {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::packaged_task<void()>> works;
    int waiting = 0;
};

ReservedWorkers& reservedWorkers()
{
    static auto* workers = new ReservedWorkers; // threads may outlive static destruction
    return *workers;
}

} // namespace

void setDetachedFailureHandler(FailureHandler handler)
{
    failureHandler() = std::move(handler);
}

void runDetached(QCoro::Task<void> task, const QString& context)
{
    watch(std::move(task), [context](std::exception_ptr error) { reportFailure(context, error); });
}

void runDetached(QCoro::Task<void> task, std::function<void(std::exception_ptr)> onFailure)
{
    watch(std::move(task), std::move(onFailure));
}

std::shared_future<void> runOnWorkerThread(std::function<void()> work)
{
    std::packaged_task<void()> task(std::move(work));
    std::shared_future<void> done = task.get_future().share();
    ReservedWorkers& workers = reservedWorkers();
    {
        const std::lock_guard<std::mutex> lock(workers.mutex);
        if (workers.waiting > qsizetype(workers.works.size())) {
            workers.works.push_back(std::move(task));
            workers.wake.notify_one();
            return done;
        }
    }
    std::thread(std::move(task)).detach();
    return done;
}

void reserveWorkerThreads(int count, int waitMs)
{
    ReservedWorkers& workers = reservedWorkers();
    for (int i = 0; i < count; ++i) {
        {
            const std::lock_guard<std::mutex> lock(workers.mutex);
            ++workers.waiting;
        }
        std::thread([&workers, waitMs] {
            std::unique_lock<std::mutex> lock(workers.mutex);
            workers.wake.wait_for(lock, std::chrono::milliseconds(waitMs), [&workers] { return !workers.works.empty(); });
            --workers.waiting;
            if (workers.works.empty())
                return;
            std::packaged_task<void()> task = std::move(workers.works.front());
            workers.works.pop_front();
            lock.unlock();
            task();
        }).detach();
    }
}

QCoro::Task<bool> pollUntil(std::function<bool()> done, int everyMs, int limitMs)
{
    const std::function<bool()> check = done;
    const int every = everyMs;
    const int limit = limitMs;
    for (int waited = 0; !check(); waited += every) {
        if (limit >= 0 && waited >= limit)
            co_return false;
        co_await QCoro::sleepFor(std::chrono::milliseconds(every));
    }
    co_return true;
}

} // namespace orvanta
