/*
 * Provides time and timers from two clocks, one built on QTimer and the system time, the other
 * moved by hand through advance. Both return a Timer whose destruction cancels the callback, so a
 * caller must keep it for as long as the call is wanted. Clock::sleep uses the same start method,
 * so a coroutine sleeping on the fake clock resumes inside advance.
 */
#include "core/clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <algorithm>

namespace orvanta {

namespace {

// Lives in the sleeping coroutine's frame until the co_await ends, which keeps the timer alive
// until it fires.
struct SleepAwaiter {
    Clock& clock;
    qint64 ms;
    std::unique_ptr<Timer> timer;

    // Even a sleep of 0 ms suspends and goes through the clock's timer.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        timer = clock.start(std::max<qint64>(ms, 0), [handle] { handle.resume(); });
    }
    void await_resume() noexcept { }
};

class QtTimer : public Timer {
public:
    QtTimer(qint64 ms, std::function<void()> fn, bool repeat)
        : m_timer(new QTimer)
        , m_alive(std::make_shared<bool>(true))
    {
        m_timer->setSingleShot(!repeat);
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setInterval(std::chrono::milliseconds(ms));
        QObject::connect(m_timer, &QTimer::timeout, m_timer, [alive = m_alive, fn = std::move(fn)] {
            if (!*alive)
                return;
            auto keep = alive;
            auto call = fn;
            call();
        });
        m_timer->start();
    }
    ~QtTimer() override
    {
        *m_alive = false;
        if (m_timer) {
            m_timer->stop();
            // Deferred because this destructor can run inside the timeout signal itself: a sleep
            // that ends destroys its timer from the callback.
            m_timer->deleteLater();
        }
    }
    void cancel() override
    {
        *m_alive = false;
        if (m_timer)
            m_timer->stop();
    }
    bool isActive() const override { return *m_alive && m_timer && m_timer->isActive(); }

private:
    QPointer<QTimer> m_timer;
    std::shared_ptr<bool> m_alive;
};

QElapsedTimer& monotonic()
{
    // Started by the first call, so only the difference between two readings has a meaning.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}

} // namespace

QCoro::Task<void> Clock::sleep(qint64 ms)
{
    co_await SleepAwaiter { *this, ms, nullptr };
}

Clock& Clock::system()
{
    static SystemClock clock;
    return clock;
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

qint64 SystemClock::elapsedMs() const
{
    return monotonic().elapsed();
}

std::unique_ptr<Timer> SystemClock::start(qint64 ms, std::function<void()> fn, bool repeat)
{
    return std::make_unique<QtTimer>(std::max<qint64>(ms, 0), std::move(fn), repeat);
}

struct FakeClock::Entry {
    qint64 due;
    qint64 interval;
    // Orders entries with the same due time: the one scheduled first runs first.
    quint64 sequence;
    bool repeat;
    bool active = true;
    std::function<void()> fn;
};

namespace {
// Holds the entry weakly; cancelling also drops the callback, so whatever it captured is released
// at once rather than at the clock's next advance.
class FakeTimer : public Timer {
public:
    explicit FakeTimer(std::weak_ptr<FakeClock::Entry> entry)
        : m_entry(std::move(entry))
    { }
    ~FakeTimer() override { cancel(); }
    void cancel() override
    {
        if (auto e = m_entry.lock()) {
            e->active = false;
            e->fn = nullptr;
        }
    }
    bool isActive() const override
    {
        auto e = m_entry.lock();
        return e && e->active;
    }

private:
    std::weak_ptr<FakeClock::Entry> m_entry;
};
} // namespace

FakeClock::FakeClock(const QDateTime& start)
    : m_start(start.toUTC())
{ }

FakeClock::~FakeClock() = default;

QDateTime FakeClock::now() const
{
    return m_start.addMSecs(m_elapsed);
}

std::unique_ptr<Timer> FakeClock::start(qint64 ms, std::function<void()> fn, bool repeat)
{
    // A delay of 0 or less is due at once but still waits for the next advance; advance(0) is
    // enough to run it.
    ms = std::max<qint64>(ms, 0);
    auto entry
        = std::make_shared<Entry>(Entry { m_elapsed + ms, ms, ++m_sequence, repeat, true, std::move(fn) });
    m_entries.push_back(entry);
    return std::make_unique<FakeTimer>(entry);
}

void FakeClock::advance(qint64 ms)
{
    const qint64 target = m_elapsed + std::max<qint64>(ms, 0);
    // Searches afresh on each turn, as a callback may start or cancel timers, and new ones due by
    // the target run in this same advance. A 10 ms repeating timer started at 0 runs at 10 and 20
    // under advance(25), then waits for 30.
    for (;;) {
        std::erase_if(m_entries, [](const auto& e) { return !e->active; });
        auto next = std::min_element(m_entries.begin(), m_entries.end(), [](const auto& a, const auto& b) {
            return a->due != b->due ? a->due < b->due : a->sequence < b->sequence;
        });
        if (next == m_entries.end() || (*next)->due > target)
            break;
        auto entry = *next;
        // Time steps to the due moment before the call, so the callback reads that moment from
        // now().
        m_elapsed = std::max(m_elapsed, entry->due);
        // A repeating entry with interval 0 would stay due and keep the loop from ending, so it
        // runs once.
        if (entry->repeat && entry->interval > 0) {
            entry->due += entry->interval;
            entry->sequence = ++m_sequence;
        } else {
            entry->active = false;
        }
        // A copy, because the timer may be cancelled (and its callback dropped) while it runs.
        auto fn = entry->fn;
        if (!entry->repeat)
            entry->fn = nullptr;
        if (fn)
            fn();
        // Lets Qt deliver the events the callback posted before the next timer is chosen.
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
    }
    m_elapsed = target;
}

void FakeClock::setNow(const QDateTime& now)
{
    // Moves the start, not the elapsed time, so pending timers keep their remaining delay. Setting
    // 12:00:00 after 5,000 ms stores 11:59:55.
    m_start = now.toUTC().addMSecs(-m_elapsed);
}

int FakeClock::pendingTimers() const
{
    // Cancelled entries stay in the list until the next advance, so the flag is counted and not
    // the size.
    return int(std::count_if(m_entries.begin(), m_entries.end(), [](const auto& e) { return e->active; }));
}

} // namespace orvanta
