#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QtGlobal>
#include <coroutine>
#include <functional>
#include <memory>

namespace orvanta {

// A started timer; destroying it (or cancel()) stops it. Safe to destroy from inside its own callback.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};

// All time the program reads goes through a clock, so tests move time forward instead of sleeping.
class Clock {
public:
    virtual ~Clock() = default;
    // Wall-clock time in UTC.
    virtual QDateTime now() const = 0;
    // Monotonic milliseconds since an arbitrary start; use it for durations and deadlines.
    virtual qint64 elapsedMs() const = 0;
    // Calls fn on the user-interface thread after ms milliseconds, again every ms when repeat is set.
    [[nodiscard]] virtual std::unique_ptr<Timer> start(
        qint64 ms, std::function<void()> fn, bool repeat = false)
        = 0;

    // Suspends the calling coroutine for ms milliseconds of this clock's time.
    QCoro::Task<void> sleep(qint64 ms);

    // The real clock, backed by the system time and Qt timers.
    static Clock& system();
};

class SystemClock : public Clock {
public:
    QDateTime now() const override;
    qint64 elapsedMs() const override;
    std::unique_ptr<Timer> start(qint64 ms, std::function<void()> fn, bool repeat = false) override;
};

// Time stands still until advance() moves it; due timers then fire in time order, each seeing now()
// equal to its own due time.
class FakeClock : public Clock {
public:
    explicit FakeClock(const QDateTime& start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));
    ~FakeClock() override;

    QDateTime now() const override;
    qint64 elapsedMs() const override { return m_elapsed; }
    std::unique_ptr<Timer> start(qint64 ms, std::function<void()> fn, bool repeat = false) override;

    void advance(qint64 ms);
    void setNow(const QDateTime& now);
    int pendingTimers() const;

    struct Entry;

private:
    QDateTime m_start;
    qint64 m_elapsed = 0;
    quint64 m_sequence = 0;
    std::vector<std::shared_ptr<Entry>> m_entries;
};

} // namespace orvanta
