#pragma once

#include <QCoroTask>
#include <QTest>
#include <exception>
#include <optional>
#include <type_traits>

namespace orvanta::test {

// Runs a task to its end on the event loop (at most timeoutMs) and hands back its value or
// rethrows its error. QCoro's own waitFor hangs on a task that throws, hence this.
template <typename T> T waitForTask(QCoro::Task<T>&& task, int timeoutMs = 10000)
{
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    bool done = false;
    [](QCoro::Task<T> task, auto& value, std::exception_ptr& error, bool& done) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                value = true;
            } else {
                value = co_await std::move(task);
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    }(std::move(task), value, error, done);
    (void)QTest::qWaitFor([&] { return done; }, timeoutMs);
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return *value;
}

} // namespace orvanta::test
