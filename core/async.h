#pragma once

#include "core/clock.h"
#include "core/errors.h"

#include <QCoroTask>
#include <QString>
#include <coroutine>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace orvanta {

// A one-time result that any number of coroutines can await. The first value or error wins; later
// ones are dropped. Copies share the same result.
template <typename T> class Completion {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    struct State {
        bool done = false;
        std::optional<Stored> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };

public:
    Completion()
        : m_state(std::make_shared<State>())
    { }

    bool isDone() const { return m_state->done; }
    bool sameAs(const Completion& other) const { return m_state == other.m_state; }

    template <typename... V> bool setValue(V&&... value)
    {
        if (m_state->done)
            return false;
        if constexpr (std::is_void_v<T>)
            m_state->value.emplace();
        else
            m_state->value.emplace(std::forward<V>(value)...);
        finish();
        return true;
    }

    bool setError(std::exception_ptr error)
    {
        if (m_state->done)
            return false;
        m_state->error = std::move(error);
        finish();
        return true;
    }

    // Awaits the result and moves it out, for the one waiter that owns it (later waiters would find
    // a moved-from value): awaiting the Completion itself copies, as every waiter gets its own.
    auto take()
    {
        struct Taking {
            std::shared_ptr<State> state;
            bool await_ready() const noexcept { return state->done; }
            void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
            T await_resume()
            {
                if (state->error)
                    std::rethrow_exception(state->error);
                if constexpr (!std::is_void_v<T>)
                    return std::move(*state->value);
            }
        };
        return Taking { m_state };
    }

    // Awaitable interface.
    bool await_ready() const noexcept { return m_state->done; }
    void await_suspend(std::coroutine_handle<> handle) { m_state->waiters.push_back(handle); }
    T await_resume() const
    {
        if (m_state->error)
            std::rethrow_exception(m_state->error);
        if constexpr (!std::is_void_v<T>)
            return *m_state->value;
    }

private:
    void finish()
    {
        m_state->done = true;
        auto state = m_state; // waiters may drop every other reference
        auto waiters = std::move(state->waiters);
        state->waiters.clear();
        for (auto handle : waiters)
            handle.resume();
    }

    std::shared_ptr<State> m_state;
};

namespace detail {

template <typename T>
QCoro::Task<void> settle(QCoro::Task<T> task, Completion<T> completion, std::function<void()> beforeSettle)
{
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        try {
            co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        if (beforeSettle)
            beforeSettle();
        if (error)
            completion.setError(error);
        else
            completion.setValue();
    } else {
        std::optional<T> value;
        try {
            value.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
        if (beforeSettle)
            beforeSettle();
        if (error)
            completion.setError(error);
        else
            completion.setValue(std::move(*value));
    }
}

} // namespace detail

// Lets the running task finish on its own and hands its outcome to `completion`.
template <typename T>
void settleInto(QCoro::Task<T> task, Completion<T> completion, std::function<void()> beforeSettle = {})
{
    detail::settle<T>(std::move(task), std::move(completion), std::move(beforeSettle));
}

// One pending result shared by every caller (single flight). While a run is pending, run() joins
// it; once it settles the slot is cleared — but only if it still holds that same run, so a reset()
// followed by a new run is never cleared by the old one finishing.
template <typename T> class SharedTask {
    struct Slot {
        std::optional<Completion<T>> current;
    };

public:
    SharedTask()
        : m_slot(std::make_shared<Slot>())
    { }
    SharedTask(const SharedTask&) = delete;
    SharedTask& operator=(const SharedTask&) = delete;

    bool isPending() const { return m_slot->current.has_value(); }

    // Forgets the pending run; its callers still receive its outcome.
    void reset() { m_slot->current.reset(); }

    QCoro::Task<T> run(std::function<QCoro::Task<T>()> start)
    {
        // Taken before starting: work that settles at once clears the slot before start() returns,
        // and this object may be gone when the result arrives.
        Completion<T> pending;
        if (m_slot->current) {
            pending = *m_slot->current;
        } else {
            m_slot->current = pending;
            std::weak_ptr<Slot> weakSlot = m_slot;
            std::function<void()> clear = [weakSlot, pending] {
                auto slot = weakSlot.lock();
                if (slot && slot->current && slot->current->sameAs(pending))
                    slot->current.reset();
            };
            settleInto<T>(start(), pending, clear);
        }
        co_return co_await pending;
    }

private:
    std::shared_ptr<Slot> m_slot;
};

// GCC 12 destroys a lambda's captures twice when the lambda is written inside a co_await
// expression (a closure temporary converted to std::function). Name such callbacks first:
//     auto abort = [reply] { reply->abort(); };
//     co_await withTimeout(std::move(task), 5000, abort);
// Awaits `task` for at most `ms` of `clock`'s time. On expiry the caller gets TimeoutError at once,
// `abort` is called to stop the work underneath (a network reply, say), and a late result is dropped.
template <typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, qint64 ms, std::function<void()> abort = {},
    Clock& clock = Clock::system(), QString message = QStringLiteral("Timed out"))
{
    Completion<T> completion;
    auto timer = clock.start(ms, [completion, abort, message]() mutable {
        if (completion.isDone())
            return;
        completion.setError(std::make_exception_ptr(TimeoutError(message)));
        if (abort)
            abort();
    });
    settleInto<T>(std::move(task), completion);
    // Only this coroutine awaits the result (the timer merely sets an error): it moves, not copies.
    co_return co_await completion.take();
}

// Counts requests so that a result can tell whether a newer request superseded it.
class Generation {
public:
    quint64 next() { return ++m_value; }
    quint64 current() const { return m_value; }
    bool isCurrent(quint64 generation) const { return generation == m_value; }

private:
    quint64 m_value = 0;
};

class AliveToken {
public:
    AliveToken() = default;
    explicit AliveToken(std::shared_ptr<const bool> flag)
        : m_flag(std::move(flag))
    { }
    bool alive() const { return m_flag && *m_flag; }
    explicit operator bool() const { return alive(); }

private:
    std::shared_ptr<const bool> m_flag;
};

// A member of an object that may be destroyed while one of its coroutines waits; the coroutine keeps
// a token and checks it after every co_await before touching the object again.
class AliveGuard {
public:
    AliveGuard()
        : m_flag(std::make_shared<bool>(true))
    { }
    ~AliveGuard() { *m_flag = false; }
    AliveGuard(const AliveGuard&) = delete;
    AliveGuard& operator=(const AliveGuard&) = delete;

    AliveToken token() const { return AliveToken(m_flag); }

private:
    std::shared_ptr<bool> m_flag;
};

using FailureHandler = std::function<void(const QString& context, std::exception_ptr error)>;

// Where failures of detached tasks without their own handler go (by default: a warning in the log).
void setDetachedFailureHandler(FailureHandler handler);

// Starts a task nobody awaits; a failure is reported, never lost.
void runDetached(QCoro::Task<void> task, const QString& context = {});
void runDetached(QCoro::Task<void> task, std::function<void(std::exception_ptr)> onFailure);

// Waits, in the event loop, until `done` holds (true) or `limitMs` passed (false; negative: no
// limit), looking every `everyMs`: for work another thread finishes that has no signal to await.
QCoro::Task<bool> pollUntil(std::function<bool()> done, int everyMs, int limitMs = -1);

} // namespace orvanta
