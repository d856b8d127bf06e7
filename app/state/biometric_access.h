#pragma once

#include "core/app_lifecycle.h"
#include "core/async.h"
#include "core/change_notifier.h"
#include "core/clock.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace orvanta {

class LocalAuthentication;
class PreferencesStore;

// The system's own verification of the person at the device.
class DeviceAuthenticator {
public:
    virtual ~DeviceAuthenticator() = default;
    virtual QCoro::Task<bool> supported() = 0;
    // The name of the method to show; none when the system gives none.
    virtual QCoro::Task<std::optional<QString>> method() = 0;
    // Shows the system prompt with `reason`; whether the user passed.
    virtual QCoro::Task<bool> authenticate(QString reason) = 0;
    // Closes a running prompt.
    virtual QCoro::Task<void> cancel() = 0;
};

// The device authenticator over the platform's local authentication. Any method the system offers
// counts (not biometrics only), the system's own error dialogs stay off, and the prompt does not
// survive the program going to the background.
class NativeDeviceAuthenticator : public DeviceAuthenticator {
public:
    explicit NativeDeviceAuthenticator(std::shared_ptr<LocalAuthentication> localAuthentication);

    QCoro::Task<bool> supported() override;
    QCoro::Task<std::optional<QString>> method() override;
    QCoro::Task<bool> authenticate(QString reason) override;
    QCoro::Task<void> cancel() override;

    static inline const QString kMethodName = QStringLiteral("Windows Hello");

private:
    std::shared_ptr<LocalAuthentication> m_localAuthentication;
};

// The optional device lock of the signed-in user: whether the device supports it, whether the user
// enabled it here, whether the program is locked, and whether a system prompt runs. The lock engages
// after 10 minutes or more in the background (and when the program goes to the background during a
// prompt); it lifts when the user passes the prompt or signs in again, and it is forgotten when the
// signed-in user changes. Listeners are told after every change.
//
// Late answers are harmless: raising the challenge generation voids a running prompt, and only the
// newest probe is applied.
class BiometricAccess : public ChangeNotifier {
public:
    using CurrentUser = std::function<std::optional<QString>()>;
    using SessionPersistable = std::function<bool()>;

    static inline const QString kOwnerKey = QStringLiteral("orvanta.biometric.owner");
    static inline const QString kMethodKey = QStringLiteral("orvanta.biometric.method");
    static constexpr qint64 kLockAfterMs = 600000;

    BiometricAccess(PreferencesStore* preferences, std::shared_ptr<DeviceAuthenticator> authenticator,
        CurrentUser currentUser, SessionPersistable sessionPersistable, Clock& clock = Clock::system());
    ~BiometricAccess() override;

    bool supported() const { return m_supported; }
    bool enabled() const { return m_enabled; }
    bool locked() const { return m_locked; }
    bool busy() const { return m_busy; }
    bool obscured() const { return m_obscured; }
    const std::optional<QString>& methodName() const { return m_methodName; }
    const std::optional<QString>& owner() const { return m_owner; }

    // Asks the device whether it supports the prompt, and for its method.
    QCoro::Task<void> probe();
    // Follows the signed-in user: a change forgets the lock of the previous one.
    void syncOwner();
    // Enables the lock for the signed-in user after a passed prompt.
    QCoro::Task<bool> enable(QString reason);
    QCoro::Task<void> disable();
    // Lifts the lock after a passed prompt.
    QCoro::Task<bool> unlock(QString reason);
    // The user signed in: the lock lifts.
    void authenticated();
    void lifecycle(LifecycleState state);

    void dispose() override;

private:
    QCoro::Task<bool> challenge(QString reason, bool enabling);
    void unawaitedClear();
    void cancelPrompt();
    bool storedFor(const std::optional<QString>& user) const;
    void changed();

    PreferencesStore* m_preferences;
    std::shared_ptr<DeviceAuthenticator> m_authenticator;
    CurrentUser m_currentUser;
    SessionPersistable m_sessionPersistable;
    Clock& m_clock;

    std::optional<qint64> m_backgroundSince;
    bool m_obscured = false;
    bool m_suspended = false;
    std::optional<QString> m_owner;
    bool m_enabled = false;
    bool m_locked = false;
    bool m_busy = false;
    bool m_supported = false;
    std::optional<QString> m_methodName;
    std::optional<QString> m_probedMethod;
    quint64 m_challengeGeneration = 0;
    quint64 m_probeGeneration = 0;
    bool m_disposed = false;
    std::optional<Completion<void>> m_pendingClear;
    AliveGuard m_alive;
};

// Publishes the device lock to the screens below a host.
class BiometricScope {
public:
    static void install(QObject* host, BiometricAccess* access);
    static BiometricAccess* maybeOf(const QObject* context);
};

} // namespace orvanta
