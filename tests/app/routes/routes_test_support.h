#pragma once

// What the route screens' tests share: running a task to its end and letting the event loop turn.

#include "support/task_capture.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QEvent>
#include <memory>

namespace orvanta::routes_test {

// Runs a task to its end, failed or not; the flag tells when it got there.
inline std::shared_ptr<bool> track(QCoro::Task<void> task)
{
    return trackEnd(std::move(task));
}

// Lets posted events, deferred deletions among them, run `turns` times.
inline void settle(int turns = 10)
{
    for (int i = 0; i < turns; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

} // namespace orvanta::routes_test
