#pragma once

// What the gallery's job tests share: a task started and watched to its end.

#include <QCoroTask>
#include <exception>
#include <memory>

namespace orvanta::gallery_test {

// How a started task ended: not yet, well, or with the error it raised.
struct Outcome {
    bool done = false;
    std::exception_ptr error;
};

inline std::shared_ptr<Outcome> started(QCoro::Task<void> task)
{
    auto outcome = std::make_shared<Outcome>();
    [](QCoro::Task<void> work, std::shared_ptr<Outcome> out) -> QCoro::Task<void> {
        try {
            co_await std::move(work);
        } catch (...) {
            out->error = std::current_exception();
        }
        out->done = true;
    }(std::move(task), outcome);
    return outcome;
}

} // namespace orvanta::gallery_test
