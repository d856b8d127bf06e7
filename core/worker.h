#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace orvanta {

namespace detail {

// What a worker hands back: the value or the error it ended with. Held by pointer, so that the
// future's copy of it costs nothing however large the value is.
template <typename R> struct WorkerOutcome {
    std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
    std::exception_ptr error;
};

template <typename R> QCoro::Task<R> awaitOutcome(QFuture<std::shared_ptr<WorkerOutcome<R>>> future)
{
    const std::shared_ptr<WorkerOutcome<R>> outcome = co_await future;
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<R>)
        co_return std::move(*outcome->value);
}

} // namespace detail

// Runs heavy pure work (decoding, encoding, parsing) on a worker thread of `pool` (the global pool
// when none) and resumes the caller on its own thread with the one result, or with the error the
// work threw, unchanged. `work` must not touch widgets or shared state.
// (Not a coroutine itself: the work is handed to the pool before any coroutine frame holds it.)
template <typename F>
auto runInWorker(F work, QThreadPool* pool = nullptr) -> QCoro::Task<std::invoke_result_t<F>>
{
    using R = std::invoke_result_t<F>;
    auto run = [work = std::move(work)]() mutable {
        auto outcome = std::make_shared<detail::WorkerOutcome<R>>();
        try {
            if constexpr (std::is_void_v<R>) {
                work();
                outcome->value.emplace(true);
            } else {
                outcome->value.emplace(work());
            }
        } catch (...) {
            outcome->error = std::current_exception();
        }
        return outcome;
    };
    return detail::awaitOutcome<R>(
        QtConcurrent::run(pool ? pool : QThreadPool::globalInstance(), std::move(run)));
}

// Frees `value` on a worker thread of `pool` (the global pool when none). Tens of thousands of small
// blocks, made on a worker by a decode, take the caller's thread longer to free than a frame lasts.
template <typename T> void releaseInWorker(T value, QThreadPool* pool = nullptr)
{
    auto release = [value = std::move(value)]() mutable { T released = std::move(value); };
    (void)QtConcurrent::run(pool ? pool : QThreadPool::globalInstance(), std::move(release));
}

} // namespace orvanta
