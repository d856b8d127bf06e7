#pragma once

#include <QCoreApplication>
#include <QEvent>

namespace orvanta::test {

// Runs the work already queued, deferred deletions and zero-time timers included, a few rounds (a popped
// route's page goes only then, a layout request posts the next one). Waits for nothing that has not
// been posted yet: use `spinUntil` or a signal for that.
inline void settleEvents()
{
    for (int i = 0; i < 8; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace orvanta::test
