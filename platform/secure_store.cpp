#include "platform/secure_store.h"

#include "core/async.h"
#include "platform/secret_service_read.h"

#include <QFileInfo>
#include <QHash>
#include <QUrl>
#include <dlfcn.h>
#include <qt6keychain/keychain.h>
#include <mutex>
#include <thread>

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
template <typename JobType>
using JobPointer = std::unique_ptr<JobType, DeleteLater>;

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

template <typename JobType>
void prepare(JobType* job, const QString& key)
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
    QCoro::Task<void> limited
        = withTimeout<void>(std::move(waiting), KeychainSecureStore::kAnswerLimitMs, std::function<void()>(), clock, message);
    try {
        co_await std::move(limited);
    } catch (const TimeoutError&) {
        throw SecureStoreError(QStringLiteral("Secure storage unavailable: the keyring does not answer"));
    }
}

// What the warm-up calls in libsecret and GLib. The program does not link them: linked, the library
// and its GLib stack would be mapped before `main`, on the main thread.
struct GError {
    quint32 domain;
    int code;
    char* message;
};
using ReadyCallback = void (*)(void* source, void* result, void* data);
using BackendGet = void (*)(int flags, void* cancellable, ReadyCallback callback, void* data);
using BackendGetFinish = void* (*)(void* result, GError** error);
using ServiceGetSync = void* (*)(int flags, void* cancellable, GError** error);
using ContextNew = void* (*)();
using ContextCall = void (*)(void* context);
using ContextIteration = int (*)(void* context, int mayBlock);
using ErrorFree = void (*)(GError* error);
// SECRET_BACKEND_OPEN_SESSION and SECRET_SERVICE_OPEN_SESSION alike.
constexpr int kOpenSession = 1 << 1;

template <typename Function>
Function symbol(void* library, const char* name)
{
    return reinterpret_cast<Function>(dlsym(library, name));
}

struct BackendAnswer {
    BackendGetFinish finish = nullptr;
    bool done = false;
    void* backend = nullptr;
    GError* error = nullptr;
};

// Password calls (the keyring store's) reach the Secret Service through the library's default
// backend, which it caches apart from the service that secret_service_get hands out. So the warm-up
// asks for that backend, the same way the library's own blocking calls do: on a main context of this
// thread, turned until the answer is in. What the library keeps is the backend with its open session.
void* openDefaultBackend(void* library, BackendGet get, GError** error)
{
    const auto newContext = symbol<ContextNew>(library, "g_main_context_new");
    const auto push = symbol<ContextCall>(library, "g_main_context_push_thread_default");
    const auto pop = symbol<ContextCall>(library, "g_main_context_pop_thread_default");
    const auto unref = symbol<ContextCall>(library, "g_main_context_unref");
    const auto iterate = symbol<ContextIteration>(library, "g_main_context_iteration");
    BackendAnswer answer;
    answer.finish = symbol<BackendGetFinish>(library, "secret_backend_get_finish");
    if (!newContext || !push || !pop || !unref || !iterate || !answer.finish)
        return nullptr;
    void* context = newContext();
    push(context);
    get(kOpenSession, nullptr, [](void*, void* result, void* data) {
        auto* answer = static_cast<BackendAnswer*>(data);
        answer->backend = answer->finish(result, &answer->error);
        answer->done = true;
    }, &answer);
    while (!answer.done)
        iterate(context, 1);
    pop(context);
    unref(context);
    *error = answer.error;
    return answer.backend;
}

// What the early read of `service`'s values found, for the store's first reads.
struct EarlyValues {
    std::mutex mutex;
    QString service;
    std::shared_future<bool> ready;
    QHash<QString, QString> values;
    bool closed = false; // a write or removal happened: the values may be stale
};

EarlyValues& earlyValues()
{
    static EarlyValues values;
    return values;
}

bool openKeyringSession()
{
    // The name the keyring store's library loads: the same object, so that its own load is free.
    void* library = dlopen("libsecret-1.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (!library)
        return false;
    GError* error = nullptr;
    // The reference is kept for the life of the process, and the library with it: the library
    // caches this object and hands it to every later call, which is the point.
    void* opened = nullptr;
    if (const auto get = symbol<BackendGet>(library, "secret_backend_get")) {
        opened = openDefaultBackend(library, get, &error);
    } else if (const auto getService = symbol<ServiceGetSync>(library, "secret_service_get_sync")) {
        // Before backends (libsecret < 0.19) password calls share this one.
        opened = getService(kOpenSession, nullptr, &error);
    }
    if (error) {
        if (const auto freeError = symbol<ErrorFree>(library, "g_error_free"))
            freeError(error);
    }
    return opened != nullptr;
}

// Work the start does not wait for: its answer (for tests) comes through the future, a throw is a
// false answer, and the exit never waits for the thread.
std::shared_future<bool> answerOnDetachedThread(std::function<bool()> work)
{
    std::promise<bool> promise;
    std::shared_future<bool> answer = promise.get_future().share();
    std::thread([promise = std::move(promise), work = std::move(work)]() mutable {
        bool done = false;
        try {
            done = work();
        } catch (...) {
        }
        promise.set_value(done);
    }).detach();
    return answer;
}

std::shared_future<bool> answeredAtOnce(bool value)
{
    std::promise<bool> promise;
    promise.set_value(value);
    return promise.get_future().share();
}

// The value the early read found for `key` of `service`, once; none when it found none, when the
// store wrote or removed anything since, or when the early read is not done within a short wait.
QCoro::Task<std::optional<QString>> takeEarlyValue(QString service, QString key)
{
    EarlyValues& early = earlyValues();
    std::shared_future<bool> ready;
    {
        const std::lock_guard<std::mutex> lock(early.mutex);
        if (early.closed || early.service != service || !early.ready.valid())
            co_return std::nullopt;
        ready = early.ready;
    }
    // The early read is on its way and answers sooner than a read of our own would start.
    const auto done = [ready] { return ready.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    if (!co_await pollUntil(done, 2, 2000))
        co_return std::nullopt;
    const std::lock_guard<std::mutex> lock(early.mutex);
    if (early.closed)
        co_return std::nullopt;
    const auto found = early.values.constFind(key);
    if (found == early.values.cend())
        co_return std::nullopt;
    const QString value = *found;
    early.values.erase(found);
    co_return value;
}

// Anything the store writes makes what the early read found possibly stale.
void closeEarlyValues()
{
    EarlyValues& early = earlyValues();
    const std::lock_guard<std::mutex> lock(early.mutex);
    early.closed = true;
    early.values.clear();
}

} // namespace

std::shared_future<bool> readKeyringEarly(const QString& service)
{
    const QString address = sessionBusAddress();
    if (!sessionBusMayExist(address))
        return answeredAtOnce(false);
    EarlyValues& early = earlyValues();
    const std::lock_guard<std::mutex> lock(early.mutex);
    early.service = service;
    early.values.clear();
    early.closed = false;
    early.ready = answerOnDetachedThread([address, service] {
        std::optional<QHash<QString, QString>> values = secret_service::readServiceValues(address, service);
        if (!values)
            return false;
        EarlyValues& early = earlyValues();
        const std::lock_guard<std::mutex> lock(early.mutex);
        if (!early.closed)
            early.values = std::move(*values);
        return true;
    });
    return early.ready;
}

std::shared_future<bool> warmUpKeyring()
{
    if (!sessionBusMayExist(sessionBusAddress()))
        return answeredAtOnce(false);
    return answerOnDetachedThread(&openKeyringSession);
}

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
{
}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(const QString& key)
{
    requireSessionBus();
    if (std::optional<QString> early = co_await takeEarlyValue(m_service, key))
        co_return early;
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
    closeEarlyValues();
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
    closeEarlyValues();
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
