#include "platform/secure_store.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

namespace orvanta {

namespace {

SecureStoreError failure(const QKeychain::Job& job)
{
    return SecureStoreError(QStringLiteral("Secure storage unavailable: %1").arg(job.errorString()));
}

template <typename JobType>
void prepare(JobType* job, const QString& key)
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
}

} // namespace

KeychainSecureStore::KeychainSecureStore(QString service)
    : m_service(std::move(service))
{
}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(const QString& key)
{
    auto job = std::make_unique<QKeychain::ReadPasswordJob>(m_service);
    prepare(job.get(), key);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw failure(*job);
    co_return job->textData();
}

QCoro::Task<void> KeychainSecureStore::write(const QString& key, const QString& value)
{
    auto job = std::make_unique<QKeychain::WritePasswordJob>(m_service);
    prepare(job.get(), key);
    job->setTextData(value);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    if (job->error() != QKeychain::NoError)
        throw failure(*job);
}

QCoro::Task<void> KeychainSecureStore::remove(const QString& key)
{
    auto job = std::make_unique<QKeychain::DeletePasswordJob>(m_service);
    prepare(job.get(), key);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw failure(*job);
}

QCoro::Task<std::optional<QString>> MemorySecureStore::read(const QString& key)
{
    if (m_failReads)
        throw SecureStoreError(QStringLiteral("Secure storage unavailable"));
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<void> MemorySecureStore::write(const QString& key, const QString& value)
{
    if (m_failWrites)
        throw SecureStoreError(QStringLiteral("Secure storage unavailable"));
    m_entries.insert(key, m_storedInstead.value_or(value));
    co_return;
}

QCoro::Task<void> MemorySecureStore::remove(const QString& key)
{
    if (m_failRemoves)
        throw SecureStoreError(QStringLiteral("Secure storage unavailable"));
    m_entries.remove(key);
    co_return;
}

void registerSecureStoragePlugin(PluginRegistrar& registrar)
{
    registrar.publish(std::make_shared<KeychainSecureStore>());
}

} // namespace orvanta
