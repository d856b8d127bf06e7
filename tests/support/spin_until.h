#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>

namespace orvanta::test {

// Runs the event loop, deferred deletions included, until `done` holds or `ms` of real time passed
// (for answers that come over real sockets or from worker threads).
template <typename Predicate> bool spinUntil(Predicate done, int ms = 30'000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

} // namespace orvanta::test
