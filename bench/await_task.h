#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <optional>

// A task's value, with the event loop running until it is there: a benchmark times whole tasks from
// a plain function.
template <typename T> T awaitTask(QCoro::Task<T> task)
{
    std::optional<T> value;
    QEventLoop loop;
    auto run = [](QCoro::Task<T> task, std::optional<T>& value, QEventLoop& loop) -> QCoro::Task<void> {
        value.emplace(co_await std::move(task));
        loop.quit();
    };
    auto runner = run(std::move(task), value, loop);
    if (!value)
        loop.exec();
    return std::move(*value);
}
