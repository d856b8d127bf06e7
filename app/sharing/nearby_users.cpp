/*
 * Keeps the user's own visibility in step with the server and polls the list of users nearby.
 * `start` and `stop` change the local state at once and queue their server calls, so one switch
 * ends before the next begins; `restore` and `poll` run outside that queue. `adopt` turns a server
 * reply into local visibility with an expiry timer and a repeating poll, and `clear` takes it
 * back. Raising `m_generation` outdates the steps already under way, and the alive token is tested
 * before members are touched after an await.
 */
#include "sharing/nearby_users.h"

#include "services/desktop_location.h"
#include "services/travel_operation.h"

#include <QLoggingCategory>
#include <cmath>

Q_LOGGING_CATEGORY(lcNearby, "orvanta.sharing.nearby")

namespace orvanta {

namespace {

// Runs one job once the one before it ended, whatever its outcome. `done` carries no failure,
// so the chain never breaks; `outcome` carries the job's own.
QCoro::Task<void> runQueued(Completion<void> previous, std::function<QCoro::Task<void>()> job,
    Completion<void> done, Completion<void> outcome)
{
    try {
        co_await previous;
    } catch (...) { }
    try {
        co_await job();
        outcome.setValue();
    } catch (...) {
        outcome.setError(std::current_exception());
    }
    done.setValue();
}

QCoro::Task<void> awaitOutcome(Completion<void> outcome)
{
    co_await outcome;
}

} // namespace

NearbyUsers::NearbyUsers(
    PlacesStore* store, CurrentUser currentUser, Clock& clock, AppLifecycle& lifecycle, Locate locate)
    : m_store(store)
    , m_currentUser(std::move(currentUser))
    , m_clock(clock)
    , m_lifecycle(lifecycle)
    , m_locate(std::move(locate))
{
    // The queue starts out completed; otherwise the first job would wait forever for a
    // predecessor.
    m_queue.setValue();
    if (!m_locate)
        m_locate = [] { return DeviceLocationService().locate(); };
    m_lifecycle.addObserver(this);
    m_observing = true;
    // While the lifecycle state is unknown, `m_resumed` keeps its default of true and polling is
    // allowed.
    if (m_lifecycle.state())
        m_resumed = *m_lifecycle.state() == LifecycleState::resumed;
    if (m_store) {
        m_session = m_store->sessionChanges().listen([this](bool signedIn) { sessionChanged(signedIn); });
        if (supported() && m_store->isSignedIn())
            runDetached(restore(), QStringLiteral("nearby restore"));
    }
}

NearbyUsers::~NearbyUsers()
{
    dispose();
}

double NearbyUsers::approximate(double degrees)
{
    // For example, 52.51627 becomes 5251.627, rounds to 5252 and yields 52.52.
    return std::round(degrees * 100.0) / 100.0;
}

std::optional<QString> NearbyUsers::identity() const
{
    // A given `m_currentUser` decides alone, even when it returns none. The fixed text below only
    // tells signed in from signed out.
    if (m_currentUser)
        return m_currentUser();
    if (m_store && m_store->isSignedIn())
        return QStringLiteral("signed-in");
    return std::nullopt;
}

// A step that began at generation 5 is stale once `stop` has raised it to 6, even if the same user
// is still signed in.
bool NearbyUsers::valid(const Step& step) const
{
    return !m_disposed && m_generation == step.generation && m_store && m_store->isSignedIn()
        && identity() == step.identity;
}

QList<Json> NearbyUsers::users() const
{
    return m_users;
}

bool NearbyUsers::hasUser(const QString& id) const
{
    // Reading the id as a string without a check relies on `poll`, which admits only rows whose id
    // is a text.
    for (const Json& user : m_users)
        if (QString::fromStdString(user["id"].get<std::string>()) == id)
            return true;
    return false;
}

// Leaves `m_failed` and `m_generation` alone: a caller that must outdate running steps raises the
// generation itself, and a failure hint can outlast the visibility.
void NearbyUsers::clear()
{
    m_visible = false;
    m_busy = false;
    m_owner.reset();
    m_expiresAt.reset();
    m_users.clear();
    m_expiryTimer.reset();
    m_pollTimer.reset();
    notify();
}

bool NearbyUsers::adopt(const Json& reply, const std::optional<QString>& owner)
{
    const std::optional<QString> text
        = reply.is_object() ? optionalString(reply, "expires_at") : std::nullopt;
    const std::optional<QDateTime> until = parseIso8601(text.value_or(QString()));
    // A reply without a readable deadline is treated like one whose deadline has passed: the local
    // visibility ends.
    if (!until || *until <= m_clock.now()) {
        clear();
        return false;
    }
    m_visible = true;
    m_owner = owner;
    // An unchanged deadline keeps the timer already running; only a new one replaces it.
    if (m_expiresAt != until) {
        m_expiresAt = until;
        m_expiryTimer.reset();
        const AliveToken alive = m_alive.token();
        // A deadline 30 s ahead gives 30000 ms. The clock is read again after the check above, so
        // the gap is kept from going below zero.
        m_expiryTimer = m_clock.start(std::max<qint64>(0, m_clock.now().msecsTo(*until)), [this, alive] {
            if (!alive)
                return;
            // Outdates a poll still waiting for its answer, which could otherwise fill the list
            // again after the expiry.
            ++m_generation;
            clear();
        });
    }
    startPolling();
    return true;
}

void NearbyUsers::startPolling()
{
    m_pollTimer.reset();
    // No timer runs in the background; on return `restore` gets here again through `adopt`.
    if (!m_resumed)
        return;
    const AliveToken alive = m_alive.token();
    m_pollTimer = m_clock.start(
        kPollMs,
        [this, alive] {
            if (alive)
                runDetached(poll(), QStringLiteral("nearby poll"));
        },
        true);
}

QCoro::Task<void> NearbyUsers::poll()
{
    // The call limit equals the poll interval, so an answer can still be outstanding at the next
    // tick. `m_polling` makes that tick pass instead of sending a second request.
    if (!m_visible || !m_resumed || m_disposed || m_polling || !m_owner)
        co_return;
    const AliveToken alive = m_alive.token();
    const Step remembered { m_generation, m_owner };
    m_polling = true;
    PlacesStore* store = m_store;
    try {
        const Json rows = co_await withTimeout(
            store->travel(TravelOperation::nearbyCloudUsers), kCallLimitMs, {}, m_clock);
        if (!alive)
            co_return;
        if (valid(remembered) && m_visible) {
            // The deadline may have passed while the answer was on its way, so it is checked again
            // before the list is shown.
            if (m_expiresAt && *m_expiresAt > m_clock.now()) {
                // Keyed by id: a repeated id keeps its first position with the later row's content.
                QList<Json> listed;
                if (rows.is_array()) {
                    for (const Json& row : rows) {
                        if (!row.is_object() || !row.contains("id") || !row["id"].is_string()
                            || !row.contains("name") || !row["name"].is_string())
                            continue;
                        bool replaced = false;
                        // Rows with the ids a, b, a give two entries: the third row takes the
                        // place of the first, and b stays second.
                        for (Json& earlier : listed)
                            if (earlier["id"] == row["id"]) {
                                earlier = row;
                                replaced = true;
                            }
                        if (!replaced)
                            listed.append(row);
                    }
                }
                m_users = listed;
                m_failed = false;
                notify();
            } else {
                clear();
            }
        }
    } catch (...) {
        if (!alive)
            co_return;
        qCInfo(lcNearby) << "Reading nearby users failed:" << errorMessage(std::current_exception());
        // A failed poll empties the list but keeps the visibility and the timer, so a later
        // successful poll can clear the failure.
        if (valid(remembered)) {
            m_failed = true;
            m_users.clear();
            notify();
        }
    }
    // Reached after success and failure alike; left set, it would make each later poll return at
    // once.
    m_polling = false;
}

QCoro::Task<void> NearbyUsers::queue(std::function<QCoro::Task<void>()> job)
{
    Completion<void> previous = m_queue;
    Completion<void> done;
    Completion<void> outcome;
    // The new tail is in place before the job starts, so a job queued meanwhile waits for this
    // one. The caller gets a task on `outcome` and thus sees this job's failure, while the next in
    // line sees only `done`.
    m_queue = done;
    runDetached(runQueued(previous, std::move(job), done, outcome), [](std::exception_ptr) {});
    return awaitOutcome(outcome);
}

QCoro::Task<void> NearbyUsers::start()
{
    // When there is nothing to switch on, the caller still waits for the last queued job, whose
    // `done` carries no failure.
    if (m_disposed || !supported() || m_visible || m_busy || !m_store || !m_store->isSignedIn())
        return awaitOutcome(m_queue);
    const std::optional<QString> who = identity();
    if (!who)
        return awaitOutcome(m_queue);
    ++m_generation;
    // Set before the server has answered, so that a `stop` during the locating knows whose
    // visibility to switch off.
    m_owner = who;
    m_busy = true;
    m_failed = false;
    m_positionUnavailable = false;
    // Locating can take its whole time limit: the page says what it waits for meanwhile.
    notify();
    const Step remembered { m_generation, who };
    const AliveToken alive = m_alive.token();
    // The job reports through `failed`, never through its future.
    return queue([this, alive, remembered]() -> QCoro::Task<void> {
        if (alive)
            co_await switchOn(remembered);
    });
}

QCoro::Task<void> NearbyUsers::switchOn(Step step)
{
    const AliveToken alive = m_alive.token();
    PlacesStore* store = m_store;
    bool locating = false;
    try {
        // The job may have waited behind another one while a `stop` or sign-out outdated it. The
        // throw skips the locating, and the handler then leaves the state alone.
        if (!valid(step))
            throw StateError(QStringLiteral("Nearby switch-on superseded"));
        // Still true in the handler only if `m_locate` threw, which separates a missing position
        // from a server failure.
        locating = true;
        const PlacePoint position = co_await m_locate();
        locating = false;
        if (!alive)
            co_return;
        if (!valid(step))
            throw StateError(QStringLiteral("Nearby switch-on superseded"));
        const Json on { { "enabled", true }, { "latitude", approximate(position.latitude) },
            { "longitude", approximate(position.longitude) } };
        const Json reply = co_await withTimeout(
            store->travel(TravelOperation::nearbyCloudVisibility, on), kCallLimitMs, {}, m_clock);
        if (!alive)
            co_return;
        if (valid(step)) {
            // `adopt` has already cleared the state when it returns false; throwing adds the
            // failure hint.
            if (!adopt(reply, step.identity))
                throw StateError(QStringLiteral("Invalid availability deadline"));
            // Fills the list right away instead of waiting 15 s for the first tick.
            co_await poll();
            if (!alive)
                co_return;
        } else if (store->isSignedIn() && identity() == step.identity) {
            // Switched off (or superseded) while the server was answering: it must not keep a
            // visibility nobody shows.
            const Json off { { "enabled", false } };
            // Runs only while the same user is signed in, because the call acts for the current
            // session.
            co_await withTimeout(
                store->travel(TravelOperation::nearbyCloudVisibility, off), kCallLimitMs, {}, m_clock);
            if (!alive)
                co_return;
        }
    } catch (...) {
        if (!alive)
            co_return;
        qCInfo(lcNearby) << "Switching nearby visibility on ended:" << errorMessage(std::current_exception());
        if (valid(step)) {
            clear();
            m_failed = true;
            m_positionUnavailable = locating;
        }
    }
    // After a newer `start` or `stop` the busy flag is no longer this step's to reset.
    if (m_generation == step.generation) {
        m_busy = false;
        notify();
    }
}

QCoro::Task<void> NearbyUsers::stop()
{
    if (!m_visible && !m_busy)
        return awaitOutcome(m_queue);
    // Copied first because `clear` resets both, and the queued job needs them.
    const std::optional<QString> owner = m_owner;
    const std::optional<QDateTime> until = m_expiresAt;
    ++m_generation;
    clear();
    const AliveToken alive = m_alive.token();
    return queue([this, alive, owner, until]() -> QCoro::Task<void> {
        if (alive)
            co_await switchOff(owner, until);
    });
}

QCoro::Task<void> NearbyUsers::switchOff(std::optional<QString> owner, std::optional<QDateTime> until)
{
    // After a change of user the call would switch off the visibility of somebody else.
    if (!owner || !m_store || !m_store->isSignedIn() || identity() != owner)
        co_return;
    const AliveToken alive = m_alive.token();
    PlacesStore* store = m_store;
    try {
        const Json off { { "enabled", false } };
        co_await withTimeout(
            store->travel(TravelOperation::nearbyCloudVisibility, off), kCallLimitMs, {}, m_clock);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // Stopping while the position was still being located leaves `until` empty, so nothing is
        // put back. With a deadline ten minutes ahead, the switch returns with that same deadline.
        if (alive && !m_disposed && until && *until > m_clock.now()) {
            // The server still shows the user: so does the switch, with the failure hint.
            adopt(Json { { "expires_at", formatIso8601(*until).toStdString() } }, owner);
            m_failed = true;
            notify();
        }
        // Travels through the queue's `outcome` to whoever awaits `stop`.
        std::rethrow_exception(error);
    }
}

QCoro::Task<void> NearbyUsers::restore()
{
    // During a switch-on the reply to that request decides, so nothing is read here.
    if (m_disposed || !supported() || !m_store || !m_store->isSignedIn() || m_busy)
        co_return;
    const std::optional<QString> who = identity();
    if (!who)
        co_return;
    const Step remembered { m_generation, who };
    const AliveToken alive = m_alive.token();
    PlacesStore* store = m_store;
    try {
        const Json reply = co_await withTimeout(
            store->travel(TravelOperation::nearbyCloudState), kCallLimitMs, {}, m_clock);
        // A `start` or `stop` made during the call has raised the generation and takes precedence
        // over this older answer.
        if (!alive || !valid(remembered))
            co_return;
        if (adopt(reply, who)) {
            co_await poll();
            if (!alive)
                co_return;
        }
        notify();
    } catch (...) {
        if (alive)
            qCInfo(lcNearby) << "Restoring nearby visibility failed:"
                             << errorMessage(std::current_exception());
    }
}

void NearbyUsers::sessionChanged(bool signedIn)
{
    if (m_disposed)
        return;
    // With no owner yet, or the same one, the server is asked again. A sign-out or another user
    // outdates the running steps and clears the state.
    if (signedIn && (!m_owner || identity() == m_owner)) {
        runDetached(restore(), QStringLiteral("nearby restore"));
        return;
    }
    ++m_generation;
    clear();
}

void NearbyUsers::didChangeAppLifecycleState(LifecycleState state)
{
    if (m_disposed)
        return;
    if (state == LifecycleState::resumed) {
        m_resumed = true;
        // The server's deadline may have changed meanwhile, and adopting the reply also restarts
        // the poll timer.
        runDetached(restore(), QStringLiteral("nearby restore"));
        return;
    }
    // The server keeps the user visible; only the list and the poll rest in the background.
    m_resumed = false;
    // The expiry timer keeps running, so the visibility still ends on time in the background.
    m_pollTimer.reset();
    m_users.clear();
    notify();
}

void NearbyUsers::dispose()
{
    if (m_disposed)
        return;
    // Set first, so that `valid` fails for each step still waiting. The destructor calls this too,
    // and the check above makes a second call harmless.
    m_disposed = true;
    ++m_generation;
    m_expiryTimer.reset();
    m_pollTimer.reset();
    m_session.cancel();
    if (m_observing) {
        m_lifecycle.removeObserver(this);
        m_observing = false;
    }
    ChangeNotifier::dispose();
}

} // namespace orvanta
