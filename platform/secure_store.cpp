#include "platform/secure_store.h"

#include "core/async.h"

#include <QFileInfo>
#include <QUrl>
#include <qt6keychain/keychain.h>

namespace orvanta {

namespace {

SecureStoreError failure(const QKeychain::Job& job)
{
    return SecureStoreError(QStringLiteral("Secure storage unavailable: %1").arg(job.errorString()));
}

// The keyring library still touches a job after announcing that it finished, and the waiting
// coroutine resumes inside that announcement: jobs are deleted once control is back in the loop.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};
template <typename JobType> using JobPointer = std::unique_ptr<JobType, DeleteLater>;

QString sessionBusAddress()
{
    return QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS"));
}

// Throws when no keyring can answer because there is no session bus to reach one over.
void requireSessionBus()
{
    if (!sessionBusMayExist(sessionBusAddress()))
        throw SecureStoreError(QStringLiteral("Secure storage unavailable: no session bus"));
}

template <typename JobType> void prepare(JobType* job, const QString& key)
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
}

// Some back ends finish inside start(): listen before starting. A keyring that never answers (a
// session bus that is gone, say) must not hold the caller forever; the limit leaves time to type the
// keyring's password when it asks for it.
QCoro::Task<void> run(QKeychain::Job* job, Clock& clock)
{
    Completion<void> done;
    QObject::connect(job, &QKeychain::Job::finished, job, [done]() mutable { done.setValue(); });
    job->start();
    auto wait = [](Completion<void> done) -> QCoro::Task<void> { co_await done; };
    QCoro::Task<void> waiting = wait(done);
    const QString message = QStringLiteral("Timed out");
    QCoro::Task<void> limited = withTimeout<void>(
        std::move(waiting), KeychainSecureStore::kAnswerLimitMs, std::function<void()>(), clock, message);
    try {
        co_await std::move(limited);
    } catch (const TimeoutError&) {
        throw SecureStoreError(QStringLiteral("Secure storage unavailable: the keyring does not answer"));
    }
}

} // namespace

bool sessionBusMayExist(const QString& address)
{
    const QStringList entries = address.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (entries.isEmpty())
        return true;
    for (const QString& entry : entries) {
        if (!entry.startsWith(QLatin1String("unix:")))
            return true;
        QString path;
        for (const QString& option : entry.mid(5).split(QLatin1Char(','))) {
            if (option.startsWith(QLatin1String("path=")))
                path = QUrl::fromPercentEncoding(option.mid(5).toUtf8());
        }
        // Abstract, tmpdir and runtime addresses name no file to look at.
        if (path.isEmpty() || QFileInfo::exists(path))
            return true;
    }
    return false;
}

KeychainSecureStore::KeychainSecureStore(QString service, Clock& clock)
    : m_service(std::move(service))
    , m_clock(clock)
{ }

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(const QString& key)
{
    requireSessionBus();
    JobPointer<QKeychain::ReadPasswordJob> job(new QKeychain::ReadPasswordJob(m_service));
    prepare(job.get(), key);
    co_await run(job.get(), m_clock);
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw failure(*job);
    co_return job->textData();
}

QCoro::Task<void> KeychainSecureStore::write(const QString& key, const QString& value)
{
    requireSessionBus();
    JobPointer<QKeychain::WritePasswordJob> job(new QKeychain::WritePasswordJob(m_service));
    prepare(job.get(), key);
    job->setTextData(value);
    co_await run(job.get(), m_clock);
    if (job->error() != QKeychain::NoError)
        throw failure(*job);
}

QCoro::Task<void> KeychainSecureStore::remove(const QString& key)
{
    requireSessionBus();
    JobPointer<QKeychain::DeletePasswordJob> job(new QKeychain::DeletePasswordJob(m_service));
    prepare(job.get(), key);
    co_await run(job.get(), m_clock);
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
    // A copy: QCoro 0.8 moves from a non-const lvalue handed to co_return, which would empty the entry.
    co_return QString(*it);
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
