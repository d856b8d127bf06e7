/*
 * Runs work on a private thread pool and waits for the task, checking both a returned value and a
 * thrown error.
 */
#include "core/errors.h"
#include "core/worker.h"
#include "support/task_wait.h"

#include <QThread>
#include <gtest/gtest.h>

using namespace orvanta;

TEST(Worker, RunsOffTheCallersThreadAndHandsBackTheValueOrTheWorksOwnError)
{
    QThreadPool pool;
    QThread* caller = QThread::currentThread();
    const QThread* ran = nullptr;
    EXPECT_EQ(test::waitForTask(runInWorker(
                  [&] {
                      // Written on the pool's thread and read only after waitForTask has returned.
                      ran = QThread::currentThread();
                      return 42;
                  },
                  &pool)),
        42);
    EXPECT_NE(ran, caller);
    try {
        test::waitForTask(
            runInWorker([]() -> int { throw TypeError(QStringLiteral("Invalid place field: id")); }, &pool));
        ADD_FAILURE() << "no failure";
    } catch (const TypeError& error) {
        // Catching TypeError itself shows that the exception's type survives the change of thread,
        // not just its message.
        EXPECT_EQ(error.message(), "Invalid place field: id");
    }
}
