/*
 * Follows and steers a geography job behind the store's travel call by sending it "start",
 * "status" and "cancel" and copying the counts of each reply into the base class. Actions go
 * through send(), which queues them behind the request in flight, then request() and
 * travelBounded(), which adds a time limit. While observing, a timer asks for the status again
 * after each round. Code that resumes after a wait checks the alive token first, then the end flag
 * and account number where it matters, so a late reply for a previous user changes nothing.
 */
#include "places/cloud_geography_repair.h"

#include "core/errors.h"
#include "services/travel_operation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvanta {

namespace {

// A count of the reply: a number truncated toward zero, 0 when missing; any other type fails.
int countOf(const Json& reply, const char* key)
{
    const auto found = reply.find(key);
    if (found == reply.end())
        return 0;
    if (found->is_number_integer()) {
        const auto value
            = found->is_number_unsigned() ? double(found->get<quint64>()) : double(found->get<qint64>());
        // Clamped before the cast, because converting a double outside the int range is undefined:
        // 5000000000 gives 2147483647.
        return int(std::clamp(
            value, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
    }
    if (found->is_number_float()) {
        const double value = found->get<double>();
        // NaN has no int value and the clamp below would not bound it, so it is refused first.
        if (!std::isfinite(value))
            throw TypeError(QStringLiteral("Invalid geography job status"));
        return int(std::clamp(std::trunc(value), double(std::numeric_limits<int>::min()),
            double(std::numeric_limits<int>::max())));
    }
    throw TypeError(QStringLiteral("Invalid geography job status"));
}

} // namespace

CloudGeographyRepair::CloudGeographyRepair(PlacesStore* store, Options options)
    : GeographyRepair(store)
    , m_options(std::move(options))
    , m_clock(m_options.clock ? *m_options.clock : Clock::system())
{
    if (store) {
        // Cancelled in dispose() and the destructor, so the callback never outlives `this`.
        m_accountSubscription = store->sessionChanges().listen([this](bool) { accountChanged(); });
    }
}

CloudGeographyRepair::~CloudGeographyRepair()
{
    m_accountSubscription.cancel();
    m_pollTimer.reset();
}

bool CloudGeographyRepair::signedIn() const
{
    // A missing store counts as signed out, so send() returns before travelBounded() would use it.
    return store() && store()->isSignedIn();
}

bool CloudGeographyRepair::finished() const
{
    // Before the first reply the counts are all zero, and m_loaded keeps that state from passing
    // as finished. The test on m_cancelled makes this and stopped() exclude each other.
    return m_loaded && !running() && !m_busy && !failed() && m_cancelled < 1;
}

bool CloudGeographyRepair::stopped() const
{
    return m_loaded && m_cancelled > 0 && !running();
}

QCoro::Task<void> CloudGeographyRepair::observe()
{
    if (m_ended)
        co_return;
    const AliveToken alive = m_alive.token();
    m_observing = true;
    co_await send(QStringLiteral("status"));
    if (alive)
        schedulePoll();
}

void CloudGeographyRepair::suspend()
{
    // A request already on its way is left alone and its reply is still applied; with this flag
    // off, schedulePoll() just sets no new timer.
    m_observing = false;
    m_pollTimer.reset();
}

QCoro::Task<void> CloudGeographyRepair::run()
{
    if (m_ended)
        co_return;
    const AliveToken alive = m_alive.token();
    advanceGeneration();
    m_observing = true;
    co_await send(QStringLiteral("start"));
    if (alive)
        schedulePoll();
}

void CloudGeographyRepair::stop()
{
    if (m_ended)
        return;
    // Nothing is marked as stopped here: the running flag and cancelled count change when the
    // reply to "cancel" is applied.
    advanceGeneration();
    runDetached(send(QStringLiteral("cancel")), QStringLiteral("geography repair cancel"));
}

void CloudGeographyRepair::dispose()
{
    if (m_ended)
        return;
    // Set first, so that requests woken by the errors below find current() false and do not report
    // a failure.
    m_ended = true;
    suspend();
    m_accountSubscription.cancel();
    GeographyRepair::dispose();
    // Requests on their way end unseen now rather than holding their 15 s timers.
    const auto pending = std::exchange(m_pendingReplies, {});
    // The loop walks a list moved out of the member, because travelBounded() erases its entry from
    // m_pendingReplies when its reply settles.
    for (Completion<Json> reply : pending)
        reply.setError(std::make_exception_ptr(StateError(QStringLiteral("Disposed"))));
}

QCoro::Task<void> CloudGeographyRepair::send(QString action)
{
    if (m_ended || !signedIn())
        co_return;
    const AliveToken alive = m_alive.token();
    const quint64 account = m_account;
    // A loop, since several actions can wait for the same request: if a start and a cancel both
    // wake, the first sets m_inFlight again and the other has to wait once more.
    while (m_inFlight) {
        // The poll on its way answers a status; a start or cancel must still be sent after it.
        if (action == QLatin1String("status"))
            co_return;
        // A copy, because request() resets m_inFlight before it settles this completion.
        Completion<void> running = *m_inFlight;
        co_await running;
        if (!alive || m_ended || account != m_account || !signedIn())
            co_return;
    }
    co_await request(std::move(action), account);
}

QCoro::Task<Json> CloudGeographyRepair::travelBounded(QString action)
{
    const AliveToken alive = m_alive.token();
    // The answer, the time limit and dispose() all settle this one completion, so a single wait
    // covers the three endings.
    Completion<Json> reply;
    m_pendingReplies.push_back(reply);
    // Owned by this frame: it goes when the reply lands, whichever way.
    const std::unique_ptr<Timer> bound = m_clock.start(kRequestTimeoutMs, [reply]() mutable {
        reply.setError(std::make_exception_ptr(TimeoutError(QStringLiteral("Timed out"))));
    });
    Json arguments = Json::object();
    arguments["action"] = action.toStdString();
    settleInto<Json>(store()->travel(TravelOperation::cloudGeography, std::move(arguments)), reply);
    std::optional<Json> value;
    std::exception_ptr error;
    try {
        value.emplace(co_await reply);
    } catch (...) {
        // Kept rather than thrown on at once, so that the entry in m_pendingReplies is removed
        // after a failure too.
        error = std::current_exception();
    }
    if (alive)
        std::erase_if(
            m_pendingReplies, [&](const Completion<Json>& pending) { return pending.sameAs(reply); });
    if (error)
        std::rethrow_exception(error);
    co_return std::move(*value);
}

QCoro::Task<void> CloudGeographyRepair::request(QString action, quint64 account)
{
    const AliveToken alive = m_alive.token();
    const Completion<void> done;
    m_inFlight = done;
    m_busy = true;
    changed();

    // The order matters: the alive token is tested before any member is read, as the object may be
    // gone after a wait. The account is the one send() saw, so a change of user makes this false
    // for good.
    auto current = [&] { return alive && !m_ended && account == m_account; };
    try {
        const Json reply = co_await travelBounded(action);
        if (current() && signedIn()) {
            // This comes before the revision is read because it throws for a reply that is not a
            // map or has a revision of the wrong type.
            applyReply(reply);
            const QString revision = reply.contains("revision") && reply["revision"].is_string()
                ? QString::fromStdString(reply["revision"].get<std::string>())
                : QString();
            // A missing or null revision counts as empty. If replies bring "a", "a", "b", the
            // callback runs for the first "a" and for "b".
            if (revision != m_revision) {
                m_revision = revision;
                if (m_options.onChanged) {
                    // The copy lives in this coroutine's frame, so the callback outlasts m_options
                    // if the object is destroyed during the wait.
                    const auto onChanged = m_options.onChanged;
                    co_await onChanged();
                }
            }
        }
    } catch (...) {
        if (current()) {
            setFailed(true);
            setRunning(false);
            m_waiting = false;
            changed();
        }
    }
    if (alive) {
        // A change of account may have let another request start meanwhile: leave its mark alone.
        if (m_inFlight && m_inFlight->sameAs(done)) {
            m_inFlight.reset();
            m_busy = false;
        }
        if (current())
            changed();
    }
    // Settled last, since waiters in send() test m_inFlight as soon as they wake. It uses only
    // this frame, so they are released even when the object is gone.
    Completion<void>(done).setValue();
}

void CloudGeographyRepair::applyReply(const Json& reply)
{
    if (!reply.is_object())
        throw TypeError(QStringLiteral("Invalid geography job status"));
    if (const auto revision = reply.find("revision");
        revision != reply.end() && !revision->is_string() && !revision->is_null())
        throw TypeError(QStringLiteral("Invalid geography job status"));
    // Everything is read into locals before a member changes: a bad count throws here, the
    // previous counts stay and request() marks the failure.
    const int total = countOf(reply, "total");
    const int checked = countOf(reply, "checked");
    const int updated = countOf(reply, "updated");
    const int unresolved = countOf(reply, "unresolved");
    const int cancelled = countOf(reply, "cancelled");
    const int leased = countOf(reply, "leased");
    const auto runningValue = reply.find("running");
    // Unlike the counts, a missing or non-boolean value does not fail; it reads as not running.
    const bool isRunning
        = runningValue != reply.end() && runningValue->is_boolean() && runningValue->get<bool>();

    setCounts(total, checked, updated, unresolved);
    m_cancelled = cancelled;
    m_loaded = true;
    setRunning(isRunning);
    // A job that is running with a leased count of 0 is waiting; with 1 or more it is not.
    m_waiting = isRunning && leased == 0;
    setFailed(false);
    changed();
}

void CloudGeographyRepair::schedulePoll()
{
    // Dropping the old timer first keeps at most one, however often observe() and run() are
    // called.
    m_pollTimer.reset();
    if (m_ended || !m_observing || !signedIn())
        return;
    // A failed request keeps finished() false, so a passing error does not by itself end the
    // polling, and the next good reply clears it.
    if (m_options.stopWhenFinished && (finished() || stopped()))
        return;
    m_pollTimer
        = m_clock.start(kPollIntervalMs, [this] { runDetached(poll(), QStringLiteral("geography poll")); });
}

QCoro::Task<void> CloudGeographyRepair::poll()
{
    const AliveToken alive = m_alive.token();
    co_await send(QStringLiteral("status"));
    // The timer is set only after send() returns, so a slow reply delays the next poll instead of
    // letting requests pile up.
    if (alive)
        schedulePoll();
}

void CloudGeographyRepair::accountChanged()
{
    if (m_ended)
        return;
    // Quietly: the fresh status below tells the listeners.
    ++m_account;
    m_revision.clear();
    m_cancelled = 0;
    setCounts(0, 0, 0, 0);
    setRunning(false);
    m_busy = false;
    m_waiting = false;
    m_loaded = false;
    // The request of the previous user finishes unseen; the new user's status must not wait for it.
    m_inFlight.reset();
    // Signing out leaves m_observing as it was, so the next sign-in takes up the polling again
    // without a call from outside.
    if (m_observing && signedIn())
        runDetached(observe(), QStringLiteral("geography status"));
    else
        m_pollTimer.reset();
}

} // namespace orvanta
