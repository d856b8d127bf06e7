#pragma once

#include "core/change_notifier.h"
#include "supabase/auth.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace orvanta {

class PreferencesStore;
class SecureStore;

// The session's place in the system's secure store. Every operation fails by throwing; a missing
// entry reads as none.
class NativeSessionVault {
public:
    // `store` none: every operation fails, as on a system without a keyring.
    explicit NativeSessionVault(std::shared_ptr<SecureStore> store);
    virtual ~NativeSessionVault() = default;

    virtual QCoro::Task<std::optional<QString>> read(QString key);
    virtual QCoro::Task<void> write(QString key, QString text);
    virtual QCoro::Task<void> remove(QString key);

private:
    SecureStore& store() const;
    std::shared_ptr<SecureStore> m_store;
};

// Where the backend client keeps the signed-in session: in the secure store only. Each write is
// read back and compared; `persistenceUnavailable` tells when the session cannot be kept on this
// device (the root shows a banner then, and the device lock refuses to work). A plain copy left in
// the preferences by an earlier version moves into the secure store and never stays behind.
//
// Writes are queued: each starts when the one before it has ended, and one that fails never holds
// up the next. The session text itself is kept in memory, so the client's reads never wait.
class DeviceSessionStorage : public supabase::SessionStorage {
public:
    DeviceSessionStorage(
        PreferencesStore* preferences, std::shared_ptr<NativeSessionVault> vault, const QUrl& backendUrl);
    ~DeviceSessionStorage() override;

    // "sb-" + the first label of the backend host + "-auth-token": the client's own name for the
    // session, and the key of an earlier version's plain copy in the preferences.
    QString sessionKey() const { return m_sessionKey; }
    QString vaultKey() const { return QStringLiteral("orvanta.secure.") + m_sessionKey; }
    // While set, the next start begins signed out: after a sign-out, and after a write that did not
    // verify.
    QString disabledKey() const { return QStringLiteral("orvanta.disabled.") + m_sessionKey; }

    static QString sessionKeyFor(const QUrl& backendUrl);

    ValueNotifier<bool>& persistenceUnavailable() { return m_persistenceUnavailable; }
    // Set while the session is being written to the secure store and read back: usually a moment,
    // but as long as the user takes when the desktop asks for a keyring password first.
    ValueNotifier<bool>& writingToKeyring() { return m_writingToKeyring; }
    bool isPersistenceUnavailable() const { return m_persistenceUnavailable.value(); }

    // supabase::SessionStorage.
    QCoro::Task<void> initialize() override;
    QCoro::Task<bool> hasAccessToken() override;
    QCoro::Task<std::optional<QString>> accessToken() override;
    QCoro::Task<void> persistSession(QString sessionText) override;
    QCoro::Task<void> removePersistedSession() override;

private:
    QCoro::Task<void> restore();
    QCoro::Task<void> persistStep(QString text);
    QCoro::Task<void> removeStep();
    QCoro::Task<void> serialize(std::function<QCoro::Task<void>()> step);
    // Writes `text` and reads it back; throws when the store keeps another text.
    QCoro::Task<void> writeVerified(QString text);
    // Removes the plain copy when there is one; throws when the preferences refuse.
    QCoro::Task<void> removePlainCopy();

    PreferencesStore* m_preferences;
    std::shared_ptr<NativeSessionVault> m_vault;
    QString m_sessionKey;
    ValueNotifier<bool> m_persistenceUnavailable { false };
    ValueNotifier<bool> m_writingToKeyring { false };
    std::optional<QString> m_sessionText;
    std::optional<orvanta::Completion<void>> m_writeChain;
};

} // namespace orvanta
