#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QtConcurrent/QtConcurrentRun>

#include <type_traits>
#include <utility>

namespace orvanta {

// Runs heavy pure work (decoding, encoding, parsing) on a worker thread and resumes the caller on the
// user-interface thread with its one result. `work` must not touch widgets or shared state.
template <typename F>
auto runInWorker(F work) -> QCoro::Task<std::invoke_result_t<F>>
{
    co_return co_await QtConcurrent::run(std::move(work));
}

} // namespace orvanta
