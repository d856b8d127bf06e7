#pragma once

#include "core/errors.h"

#include <QCoroTask>
#include <QString>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

// Starts a task and keeps its outcome, so a test can check it once the fake world has moved on
// (a task that waits on a prompt, a dialog or a gate the test opens next). A task without a value
// keeps `true` once it has ended well.
template <typename T> struct Captured {
    bool done = false;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;

    // Whether it failed with an error of type E.
    template <typename E> bool failedWith() const
    {
        if (!error)
            return false;
        try {
            std::rethrow_exception(error);
        } catch (const E&) {
            return true;
        } catch (...) {
            return false;
        }
    }
    // The message of the failure ("" when none), as the program would show it.
    QString message() const { return error ? orvanta::errorMessage(error) : QString(); }
};

template <typename T> std::shared_ptr<Captured<T>> capture(QCoro::Task<T> task)
{
    auto out = std::make_shared<Captured<T>>();
    [](QCoro::Task<T> t, std::shared_ptr<Captured<T>> o) -> QCoro::Task<void> {
        // The coroutine's own copy keeps the outcome alive after the test let go of it.
        auto keep = o;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(t);
                keep->value.emplace(true);
            } else {
                keep->value.emplace(co_await std::move(t));
            }
        } catch (...) {
            keep->error = std::current_exception();
        }
        keep->done = true;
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
