#pragma once

#include <QCoroTask>
#include <exception>
#include <memory>
#include <optional>

// Starts a task and keeps its outcome, so a test can check it once the fake world has moved on.
template <typename T> struct Captured {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
};

template <typename T> std::shared_ptr<Captured<T>> capture(QCoro::Task<T> task)
{
    auto out = std::make_shared<Captured<T>>();
    [](QCoro::Task<T> t, std::shared_ptr<Captured<T>> o) -> QCoro::Task<void> {
        try {
            o->value.emplace(co_await std::move(t));
        } catch (...) {
            o->error = std::current_exception();
        }
        o->done = true;
    }(std::move(task), out);
    return out;
}

// Starts a task without a value and tells when it has ended, failed or not.
inline std::shared_ptr<bool> trackEnd(QCoro::Task<void> task)
{
    auto done = std::make_shared<bool>(false);
    [](QCoro::Task<void> running, std::shared_ptr<bool> ended) -> QCoro::Task<void> {
        try {
            co_await std::move(running);
        } catch (...) { }
        *ended = true;
    }(std::move(task), done);
    return done;
}
