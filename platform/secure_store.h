#pragma once

#include "core/clock.h"
#include "core/errors.h"
#include "platform/platform_service.h"

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <optional>

namespace orvanta {

// The secure store could not do what was asked (no keyring, access refused, …).
class SecureStoreError : public StateError {
public:
    using StateError::StateError;
};

// Secrets kept by the system's keyring. Every failure is reported as SecureStoreError; a missing entry
// is not a failure (read answers none, remove does nothing).
class SecureStore : public PlatformService {
public:
    virtual QCoro::Task<std::optional<QString>> read(const QString& key) = 0;
    virtual QCoro::Task<void> write(const QString& key, const QString& value) = 0;
    virtual QCoro::Task<void> remove(const QString& key) = 0;
};

// False when the session bus named by a D-Bus address list (DBUS_SESSION_BUS_ADDRESS) certainly does not
// exist: every entry is a unix socket path with nothing at that path. Anything else (abstract sockets,
// TCP, no address at all, which the bus library resolves or autolaunches) may exist.
bool sessionBusMayExist(const QString& address);

// The desktop keyring (Secret Service or KWallet) through qtkeychain. When no keyring is reachable the
// store fails; it never falls back to keeping secrets in a plain file. Without a session bus it fails at
// once: the keyring library would load its D-Bus stack only to find that out, on the way to the first
// page.
class KeychainSecureStore : public SecureStore {
public:
    static constexpr qint64 kAnswerLimitMs = 120000;
    explicit KeychainSecureStore(QString service = QStringLiteral("Orvanta"), Clock& clock = Clock::system());
    QCoro::Task<std::optional<QString>> read(const QString& key) override;
    QCoro::Task<void> write(const QString& key, const QString& value) override;
    QCoro::Task<void> remove(const QString& key) override;

private:
    QString m_service;
    Clock& m_clock;
};

// In memory, for tests: each operation can be made to fail, and writes can be made to keep another
// value than the one given (to show a write that does not read back).
class MemorySecureStore : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(const QString& key) override;
    QCoro::Task<void> write(const QString& key, const QString& value) override;
    QCoro::Task<void> remove(const QString& key) override;

    void setFailReads(bool fail) { m_failReads = fail; }
    void setFailWrites(bool fail) { m_failWrites = fail; }
    void setFailRemoves(bool fail) { m_failRemoves = fail; }
    void setStoredInstead(std::optional<QString> value) { m_storedInstead = std::move(value); }

    const QMap<QString, QString>& entries() const { return m_entries; }
    void put(const QString& key, const QString& value) { m_entries.insert(key, value); }

private:
    QMap<QString, QString> m_entries;
    bool m_failReads = false;
    bool m_failWrites = false;
    bool m_failRemoves = false;
    std::optional<QString> m_storedInstead;
};

void registerSecureStoragePlugin(PluginRegistrar& registrar);

} // namespace orvanta
