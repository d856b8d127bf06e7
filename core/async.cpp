/*
 * Runs tasks that nobody awaits and polls conditions from the event loop. Both runDetached
 * overloads go through watch, which catches what the task throws and hands it to a callback. The
 * overload with a context ends at the process-wide handler, or in the log when none is set.
 */
#include "core/async.h"

#include <QCoroTimer>
#include <QDebug>
#include <chrono>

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
    qWarning().noquote() << "Background task failed"
                         << (context.isEmpty() ? QString() : QStringLiteral("(%1)").arg(context))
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

QCoro::Task<bool> pollUntil(std::function<bool()> done, int everyMs, int limitMs)
{
    const std::function<bool()> check = done;
    const int every = everyMs;
    const int limit = limitMs;
    // Adds up the requested sleeps, not measured time: with everyMs 50 and limitMs 120 it looks at
    // 0, 50, 100 and 150, then gives up. The condition is tested before the limit, so success
    // after the last sleep still counts.
    for (int waited = 0; !check(); waited += every) {
        if (limit >= 0 && waited >= limit)
            co_return false;
        co_await QCoro::sleepFor(std::chrono::milliseconds(every));
    }
    co_return true;
}

} // namespace orvanta
