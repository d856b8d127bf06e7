#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <type_traits>
#include <utility>

namespace orvanta {

namespace detail {
template <typename R>
QCoro::Task<R> awaitFuture(QFuture<R> future)
{
    co_return co_await future;
}
} // namespace detail

// Runs heavy pure work (decoding, encoding, parsing) on a worker thread and resumes the caller on the
// user-interface thread with its one result. `work` must not touch widgets or shared state.
// (Not a coroutine itself: the work is handed to the pool before any coroutine frame holds it.)
template <typename F>
auto runInWorker(F work) -> QCoro::Task<std::invoke_result_t<F>>
{
    return detail::awaitFuture(QtConcurrent::run(std::move(work)));
}

} // namespace orvanta
