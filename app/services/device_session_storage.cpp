#include "services/device_session_storage.h"

#include "core/errors.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"

#include <QLoggingCategory>

namespace orvanta {

Q_LOGGING_CATEGORY(lcSession, "orvanta.session")

namespace {

const QString kUnavailable = QStringLiteral("Session persistence unavailable");

} // namespace

NativeSessionVault::NativeSessionVault(std::shared_ptr<SecureStore> store)
    : m_store(std::move(store))
{ }

SecureStore& NativeSessionVault::store() const
{
    if (!m_store)
        throw SecureStoreError(QStringLiteral("Secure storage unavailable"));
    return *m_store;
}

QCoro::Task<std::optional<QString>> NativeSessionVault::read(QString key)
{
    const QString name = key;
    co_return co_await store().read(name);
}

QCoro::Task<void> NativeSessionVault::write(QString key, QString text)
{
    const QString name = key;
    const QString value = text;
    co_await store().write(name, value);
}

QCoro::Task<void> NativeSessionVault::remove(QString key)
{
    const QString name = key;
    co_await store().remove(name);
}

DeviceSessionStorage::DeviceSessionStorage(
    PreferencesStore* preferences, std::shared_ptr<NativeSessionVault> vault, const QUrl& backendUrl)
    : m_preferences(preferences)
    , m_vault(std::move(vault))
    , m_sessionKey(sessionKeyFor(backendUrl))
{ }

DeviceSessionStorage::~DeviceSessionStorage() = default;

QString DeviceSessionStorage::sessionKeyFor(const QUrl& backendUrl)
{
    return QStringLiteral("sb-") + backendUrl.host().section(QLatin1Char('.'), 0, 0)
        + QStringLiteral("-auth-token");
}

QCoro::Task<void> DeviceSessionStorage::initialize()
{
    if (m_preferences->getBool(disabledKey()).value_or(false)) {
        // Signed out (or the last write did not verify): the next session starts from a sign-in,
        // and whatever an earlier version left in plain text goes now.
        try {
            co_await removePlainCopy();
        } catch (...) {
            qCWarning(lcSession) << "Plain session copy could not be removed:"
                                 << errorMessage(std::current_exception());
        }
        co_return;
    }
    bool restored = true;
    try {
        co_await restore();
    } catch (...) {
        qCWarning(lcSession) << "Stored session unavailable:" << errorMessage(std::current_exception());
        restored = false;
    }
    if (restored)
        co_return;
    m_sessionText.reset();
    m_persistenceUnavailable.setValue(true);
    // A copy that could not be moved into the secure store is dropped rather than left in plain
    // text: the user signs in again.
    try {
        co_await removePlainCopy();
    } catch (...) {
        qCWarning(lcSession) << "Plain session copy could not be removed:"
                             << errorMessage(std::current_exception());
    }
}

QCoro::Task<void> DeviceSessionStorage::restore()
{
    m_sessionText = co_await m_vault->read(vaultKey());
    const bool plainExists = m_preferences->containsKey(m_sessionKey);
    const std::optional<QString> plain = m_preferences->getString(m_sessionKey);
    if (!m_sessionText && plain) {
        co_await writeVerified(*plain);
        m_sessionText = plain;
    }
    if (plainExists)
        co_await removePlainCopy();
}

QCoro::Task<bool> DeviceSessionStorage::hasAccessToken()
{
    co_return m_sessionText.has_value();
}

QCoro::Task<std::optional<QString>> DeviceSessionStorage::accessToken()
{
    co_return std::optional<QString>(m_sessionText);
}

QCoro::Task<void> DeviceSessionStorage::persistSession(QString sessionText)
{
    const QString text = sessionText;
    std::function<QCoro::Task<void>()> step = [this, text] { return persistStep(text); };
    co_await serialize(std::move(step));
}

QCoro::Task<void> DeviceSessionStorage::removePersistedSession()
{
    std::function<QCoro::Task<void>()> step = [this] { return removeStep(); };
    co_await serialize(std::move(step));
}

QCoro::Task<void> DeviceSessionStorage::serialize(std::function<QCoro::Task<void>()> step)
{
    const std::function<QCoro::Task<void>()> run = step;
    std::optional<Completion<void>> previous = m_writeChain;
    Completion<void> done;
    m_writeChain = done;
    if (previous)
        co_await *previous; // never fails: every step settles its link with a value
    std::exception_ptr error;
    try {
        co_await run();
    } catch (...) {
        error = std::current_exception();
    }
    done.setValue();
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<void> DeviceSessionStorage::persistStep(QString text)
{
    const QString session = text;
    m_sessionText = session;
    // The disabled flag is set once a write has failed, not before it starts: a mark set ahead of
    // the write outlasts a program ended during it (every start refreshes the session, and the
    // keyring takes its time), and the next start would begin signed out although the store holds
    // a session, this one or the one before, whose refresh token the backend still honours.
    bool written = true;
    try {
        co_await writeVerified(session);
    } catch (...) {
        qCWarning(lcSession) << "Session could not be kept:" << errorMessage(std::current_exception());
        written = false;
    }
    if (!written) {
        // The store may hold another session than the one in use now: the next start begins
        // signed out.
        m_persistenceUnavailable.setValue(true);
        if (!co_await m_preferences->setBool(disabledKey(), true))
            throw StateError(QStringLiteral("Preferences unavailable"));
        co_return;
    }
    try {
        co_await removePlainCopy();
        if (m_preferences->containsKey(disabledKey()) && !co_await m_preferences->remove(disabledKey()))
            throw StateError(QStringLiteral("Preferences unavailable"));
        m_persistenceUnavailable.setValue(false);
    } catch (...) {
        // A disabled flag left from a sign-out or a failed write stays: the next start begins
        // signed out.
        qCWarning(lcSession) << "Session could not be kept:" << errorMessage(std::current_exception());
        m_persistenceUnavailable.setValue(true);
    }
}

QCoro::Task<void> DeviceSessionStorage::removeStep()
{
    m_sessionText.reset();
    if (!co_await m_preferences->setBool(disabledKey(), true))
        throw StateError(QStringLiteral("Preferences unavailable"));
    co_await removePlainCopy();
    try {
        co_await m_vault->remove(vaultKey());
    } catch (...) {
        qCWarning(lcSession) << "Stored session could not be removed:"
                             << errorMessage(std::current_exception());
        m_persistenceUnavailable.setValue(true);
    }
}

QCoro::Task<void> DeviceSessionStorage::writeVerified(QString text)
{
    const QString expected = text;
    // The first write on a desktop without a keyring makes the desktop ask for a new keyring
    // password: the write then waits for the user, and the screens say so.
    m_writingToKeyring.setValue(true);
    std::optional<QString> stored;
    try {
        co_await m_vault->write(vaultKey(), expected);
        stored = co_await m_vault->read(vaultKey());
    } catch (...) {
        m_writingToKeyring.setValue(false);
        throw;
    }
    m_writingToKeyring.setValue(false);
    if (stored != expected)
        throw StateError(kUnavailable);
}

QCoro::Task<void> DeviceSessionStorage::removePlainCopy()
{
    if (!m_preferences->containsKey(m_sessionKey))
        co_return;
    if (!co_await m_preferences->remove(m_sessionKey))
        throw StateError(QStringLiteral("Preferences unavailable"));
}

} // namespace orvanta
