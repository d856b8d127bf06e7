/*
 * Puts the app's content behind the device's own authentication and keeps two preference entries:
 * the user who asked for the lock and the method used. syncOwner() derives the locked state from
 * them and the current user, lifecycle() locks again after enough time in the background, and
 * enable() and unlock() both go through challenge(), which shows the prompt. A session can end
 * during any wait, so whatever makes a running prompt obsolete advances m_challengeGeneration, and
 * challenge() checks it before acting on a result. m_busy keeps two prompts from overlapping.
 */
#include "state/biometric_access.h"

#include "core/scope.h"
#include "platform/local_auth.h"
#include "platform/preferences.h"

#include <QLoggingCategory>

namespace orvanta {

Q_LOGGING_CATEGORY(lcDeviceLock, "orvanta.device_lock")

namespace {

// The shared pointer keeps the authenticator alive until the cancel ends, even when the object
// that asked is gone. A failure is swallowed, since nobody waits for the result.
QCoro::Task<void> cancelQuietly(std::shared_ptr<DeviceAuthenticator> authenticator)
{
    const std::shared_ptr<DeviceAuthenticator> target = authenticator;
    try {
        co_await target->cancel();
    } catch (...) { }
}

// Removes both entries after the removals queued before; `done` settles when they are gone.
QCoro::Task<void> clearEntries(
    PreferencesStore* preferences, std::optional<Completion<void>> previous, Completion<void> done)
{
    std::optional<Completion<void>> before = previous;
    Completion<void> finished = done;
    if (before) {
        // Waiting only keeps the order; a failed earlier removal must not stop this one.
        try {
            co_await *before;
        } catch (...) { }
    }
    try {
        co_await preferences->remove(BiometricAccess::kOwnerKey);
        co_await preferences->remove(BiometricAccess::kMethodKey);
    } catch (...) { }
    // Settled even when a removal failed, or a challenge() waiting for it would never go on.
    finished.setValue();
}

// Writes the owner and the method; false when a write failed, after removing what it wrote.
QCoro::Task<bool> storeEntries(PreferencesStore* preferences, QString user, std::optional<QString> method)
{
    if (!co_await preferences->setString(BiometricAccess::kOwnerKey, user)) {
        co_await preferences->remove(BiometricAccess::kOwnerKey);
        co_return false;
    }
    if (!method) {
        // Without this, a method left from an earlier enabling would be taken for this one's.
        co_await preferences->remove(BiometricAccess::kMethodKey);
    } else if (!co_await preferences->setString(BiometricAccess::kMethodKey, *method)) {
        co_await preferences->remove(BiometricAccess::kOwnerKey);
        co_await preferences->remove(BiometricAccess::kMethodKey);
        co_return false;
    }
    co_return true;
}

// Removes both entries while they still name `user`.
QCoro::Task<void> removeEntriesOf(PreferencesStore* preferences, QString user)
{
    // Another user's entries may have been written in the meantime, and those must stay.
    if (preferences->getString(BiometricAccess::kOwnerKey) != user)
        co_return;
    co_await preferences->remove(BiometricAccess::kOwnerKey);
    co_await preferences->remove(BiometricAccess::kMethodKey);
}

} // namespace

NativeDeviceAuthenticator::NativeDeviceAuthenticator(std::shared_ptr<LocalAuthentication> localAuthentication)
    : m_localAuthentication(std::move(localAuthentication))
{ }

QCoro::Task<bool> NativeDeviceAuthenticator::supported()
{
    // Without a native service the device counts as unsupported, so probe() leaves enabling
    // unavailable.
    if (!m_localAuthentication)
        co_return false;
    co_return co_await m_localAuthentication->isDeviceSupported();
}

QCoro::Task<std::optional<QString>> NativeDeviceAuthenticator::method()
{
    co_return std::optional<QString>(kMethodName);
}

QCoro::Task<bool> NativeDeviceAuthenticator::authenticate(QString reason)
{
    const QString text = reason;
    if (!m_localAuthentication)
        co_return false;
    LocalAuthOptions options;
    options.biometricOnly = false;
    options.useErrorDialogs = false;
    options.sensitiveTransaction = true;
    options.stickyAuth = false;
    co_return co_await m_localAuthentication->authenticate(text, options);
}

QCoro::Task<void> NativeDeviceAuthenticator::cancel()
{
    if (m_localAuthentication)
        co_await m_localAuthentication->stopAuthentication();
}

BiometricAccess::BiometricAccess(PreferencesStore* preferences,
    std::shared_ptr<DeviceAuthenticator> authenticator, CurrentUser currentUser,
    SessionPersistable sessionPersistable, Clock& clock)
    : m_preferences(preferences)
    , m_authenticator(std::move(authenticator))
    , m_currentUser(std::move(currentUser))
    , m_sessionPersistable(std::move(sessionPersistable))
    , m_clock(clock)
{
    // Runs during construction so that a stored lock is already in force when the state is first
    // read.
    syncOwner();
}

BiometricAccess::~BiometricAccess() = default;

void BiometricAccess::changed()
{
    if (!m_disposed)
        notify();
}

bool BiometricAccess::storedFor(const std::optional<QString>& user) const
{
    return user && m_preferences->getString(kOwnerKey) == *user;
}

void BiometricAccess::syncOwner()
{
    const std::optional<QString> user = m_currentUser();
    if (user == m_owner)
        return;
    const std::optional<QString> previousOwner = m_owner;
    const bool previousLocked = m_locked;

    m_owner = user;
    m_backgroundSince.reset();
    // A prompt answered after this point was meant for the previous user, and challenge() discards
    // its result.
    ++m_challengeGeneration;

    // A program that starts with the session of the user who enabled the lock starts locked.
    const bool stored = storedFor(user);
    m_enabled = stored;
    m_locked = stored;
    const std::optional<QString> storedMethod = m_preferences->getString(kMethodKey);
    m_methodName = stored && storedMethod ? storedMethod : m_probedMethod;

    if (previousOwner) {
        // Signed out or replaced: the lock is forgotten. Content that was locked stays locked
        // until a sign-in lifts it, but no prompt is offered for another user's lock.
        m_enabled = false;
        // Example: user B replaces user A while the content is locked. m_locked stays true with
        // m_enabled false, so challenge() refuses to prompt and authenticated() lifts the lock. If
        // A signs out and nobody follows, m_locked becomes false.
        m_locked = previousLocked && user.has_value();
        unawaitedClear();
    }
    changed();
}

void BiometricAccess::unawaitedClear()
{
    Completion<void> done;
    // Removals form a chain: each waits for the one before, and challenge() waits for the latest.
    // A removal still queued therefore cannot wipe entries that a new enabling has just written.
    const std::optional<Completion<void>> previous = m_pendingClear;
    m_pendingClear = done;
    runDetached(clearEntries(m_preferences, previous, done), QStringLiteral("device lock entries"));
    cancelPrompt();
}

void BiometricAccess::cancelPrompt()
{
    runDetached(cancelQuietly(m_authenticator), QStringLiteral("device prompt"));
}

QCoro::Task<void> BiometricAccess::probe()
{
    if (m_disposed)
        co_return;
    const quint64 generation = ++m_probeGeneration;
    const AliveToken alive = m_alive.token();
    const std::shared_ptr<DeviceAuthenticator> authenticator = m_authenticator;
    bool isSupported = false;
    std::optional<QString> method;
    try {
        isSupported = co_await authenticator->supported();
        if (isSupported)
            method = co_await authenticator->method();
    } catch (...) {
        qCInfo(lcDeviceLock) << "Device authentication unavailable:"
                             << errorMessage(std::current_exception());
        // An exception counts as unsupported, even one from method() after supported() has
        // answered yes.
        isSupported = false;
        method.reset();
    }
    // When probes overlap, only the one started last may report.
    if (!alive || m_disposed || generation != m_probeGeneration)
        co_return;
    m_supported = isSupported;
    m_probedMethod = isSupported ? method : std::nullopt;
    const std::optional<QString> storedMethod = m_preferences->getString(kMethodKey);
    // While the lock is on, the method stored when it was enabled takes precedence over the probed
    // one.
    m_methodName = m_enabled && storedMethod ? storedMethod : m_probedMethod;
    changed();
}

QCoro::Task<bool> BiometricAccess::enable(QString reason)
{
    const QString text = reason;
    // A successful enabling ends by clearing m_locked, so a locked session must not come in by
    // this route.
    if (!m_supported || !m_sessionPersistable() || m_locked)
        co_return false;
    co_return co_await challenge(text, true);
}

QCoro::Task<bool> BiometricAccess::unlock(QString reason)
{
    const QString text = reason;
    co_return co_await challenge(text, false);
}

QCoro::Task<void> BiometricAccess::disable()
{
    // Turning the lock off while locked would open the content without a prompt, and during a
    // prompt it would race with the entries being written.
    if (m_locked || m_busy)
        co_return;
    ++m_challengeGeneration;
    const AliveToken alive = m_alive.token();
    // Held in a local because the second removal starts after a wait, when this object may be
    // gone.
    PreferencesStore* preferences = m_preferences;
    co_await preferences->remove(kOwnerKey);
    co_await preferences->remove(kMethodKey);
    if (!alive)
        co_return;
    m_enabled = false;
    m_backgroundSince.reset();
    m_methodName = m_probedMethod;
    changed();
}

void BiometricAccess::authenticated()
{
    // Comes first because it may carry a lock over to the new user, which the lines below then
    // lift.
    syncOwner();
    ++m_challengeGeneration;
    m_locked = false;
    m_backgroundSince.reset();
    changed();
}

QCoro::Task<bool> BiometricAccess::challenge(QString reason, bool enabling)
{
    const QString text = reason;
    if (m_busy || m_suspended || m_disposed || !m_owner || !m_sessionPersistable())
        co_return false;
    // Unlocking when nothing is locked answers false and shows no prompt.
    if (!enabling && !(m_locked && m_enabled && storedFor(m_owner)))
        co_return false;

    const QString user = *m_owner;
    // Noted, not advanced: m_busy already excludes a second challenge, so a later mismatch means
    // that a change of user, a sign-in, a move to the background or disposal came between.
    const quint64 generation = m_challengeGeneration;
    const AliveToken alive = m_alive.token();
    const std::shared_ptr<DeviceAuthenticator> authenticator = m_authenticator;
    PreferencesStore* preferences = m_preferences;
    m_busy = true;
    changed();

    // Checked only while the object exists.
    const auto stillValid = [this, generation, user] {
        return !m_disposed && generation == m_challengeGeneration && m_currentUser() == user;
    };
    // Leaves m_locked alone, so a failed unlock stays locked and a lock set by lifecycle() during
    // the prompt holds.
    const auto fail = [this] {
        m_busy = false;
        changed();
        return false;
    };
    const auto succeed = [this] {
        m_locked = false;
        m_backgroundSince.reset();
        m_busy = false;
        changed();
        return true;
    };

    try {
        if (m_pendingClear) {
            // Copied, since syncOwner() may replace m_pendingClear during the wait.
            Completion<void> pendingClear = *m_pendingClear;
            co_await pendingClear;
            if (!alive)
                co_return false;
        }
        // Checked again before prompting, because the wait may have spanned a sign-out or a move
        // to the background.
        if (!stillValid() || !m_sessionPersistable())
            co_return fail();

        const bool passed = co_await authenticator->authenticate(text);
        if (!alive)
            co_return false;
        if (!passed || !stillValid() || !m_sessionPersistable())
            co_return fail();
        // An unlock ends here: its entries are already stored, and only enabling has something to
        // write.
        if (!enabling)
            co_return succeed();

        const std::optional<QString> method = co_await authenticator->method();
        if (!alive)
            co_return false;
        if (!stillValid() || !m_sessionPersistable())
            co_return fail();

        const bool stored = co_await storeEntries(preferences, user, method);
        if (!alive)
            co_return false;
        // The prompt has passed, but the lock is not turned on without its entries: it would be
        // missing at the next start.
        if (!stored)
            co_return fail();
        if (stillValid() && m_sessionPersistable()) {
            m_enabled = true;
            m_methodName = method;
            co_return succeed();
        }
        // Overtaken while writing: what this run stored must not unlock another session.
        co_await removeEntriesOf(preferences, user);
        if (!alive)
            co_return false;
        co_return fail();
    } catch (...) {
        qCInfo(lcDeviceLock) << "Device prompt failed:" << errorMessage(std::current_exception());
        if (!alive)
            co_return false;
        co_return fail();
    }
}

void BiometricAccess::lifecycle(LifecycleState state)
{
    if (m_disposed)
        return;
    const qint64 now = m_clock.elapsedMs();
    if (state == LifecycleState::resumed) {
        // The limit itself counts: left at 1000, a return at 1000 + kLockAfterMs locks, and one
        // millisecond earlier does not.
        if (m_enabled && m_backgroundSince && now - *m_backgroundSince >= kLockAfterMs)
            m_locked = true;
        // Each absence is timed on its own; short ones do not add up.
        m_backgroundSince.reset();
        m_suspended = false;
        m_obscured = false;
    } else {
        // Raised on the first state other than resumed, before any lock applies, and dropped on
        // return.
        m_obscured = m_enabled;
        // A prompt takes the focus away; that alone does not count as time in the background.
        if (m_enabled && !m_busy && !m_backgroundSince)
            m_backgroundSince = now;
        if (state == LifecycleState::paused || state == LifecycleState::hidden
            || state == LifecycleState::detached) {
            // Blocks new prompts until the app is resumed.
            m_suspended = true;
            // Here time counts even during a prompt. An earlier start is kept: focus lost at 1000
            // and paused at 1200 is measured from 1000.
            if (m_enabled && !m_backgroundSince)
                m_backgroundSince = now;
            // A prompt overtaken by the background is cancelled and its result discarded; with the
            // lock on, the content locks at once instead of after kLockAfterMs.
            if (m_busy) {
                ++m_challengeGeneration;
                cancelPrompt();
                if (m_enabled)
                    m_locked = true;
            }
        }
    }
    changed();
}

void BiometricAccess::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    // A challenge() still running now ends as failed whatever the prompt answers, and changed() no
    // longer notifies.
    ++m_challengeGeneration;
    cancelPrompt();
    ChangeNotifier::dispose();
}

void BiometricScope::install(QObject* host, BiometricAccess* access)
{
    Scope<BiometricAccess>::install(host, access);
}

BiometricAccess* BiometricScope::maybeOf(const QObject* context)
{
    return Scope<BiometricAccess>::maybeOf(context);
}

} // namespace orvanta
