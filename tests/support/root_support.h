#pragma once

#include "supabase.h"

#include <QCoroTask>
#include <optional>

namespace orvanta::test {

using supabase::test::await;

// Starts a task and keeps its outcome for later inspection, for tasks that wait on something the
// test does next (a prompt, a dialog).
template <typename T> struct Started {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
};

template <typename T> QCoro::Task<void> runInto(QCoro::Task<T> task, std::shared_ptr<Started<T>> into)
{
    auto target = into;
    try {
        target->value.emplace(co_await std::move(task));
    } catch (...) {
        target->error = std::current_exception();
    }
    target->done = true;
}

template <typename T> std::shared_ptr<Started<T>> start(QCoro::Task<T>&& task)
{
    auto into = std::make_shared<Started<T>>();
    runInto<T>(std::move(task), into);
    return into;
}

inline QCoro::Task<void> runVoid(QCoro::Task<void> task, std::shared_ptr<Started<bool>> into)
{
    auto target = into;
    try {
        co_await std::move(task);
        target->value.emplace(true);
    } catch (...) {
        target->error = std::current_exception();
    }
    target->done = true;
}

inline std::shared_ptr<Started<bool>> startVoid(QCoro::Task<void>&& task)
{
    auto into = std::make_shared<Started<bool>>();
    runVoid(std::move(task), into);
    return into;
}

} // namespace orvanta::test
