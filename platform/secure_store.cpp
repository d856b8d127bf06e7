#include "platform/secure_store.h"

#include "core/async.h"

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

// Throws when no keyring can answer because there is no session bus to reach one over.
void requireSessionBus()
{
    if (!sessionBusMayExist(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS")))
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

// What the warm-up read of the stored values calls, beside the names above.
struct GList {
    void* data;
    GList* next;
    GList* prev;
};
using HashFunction = unsigned (*)(const void*);
using EqualFunction = int (*)(const void*, const void*);
using HashTableNew = void* (*)(HashFunction, EqualFunction);
using HashTableInsert = int (*)(void* table, void* key, void* value);
using HashTableLookup = void* (*)(void* table, const void* key);
using Unref = void (*)(void*);
using SearchSync = GList* (*)(void* service, const void* schema, void* attributes, int flags, void* cancellable,
    GError** error);
using ItemGet = void* (*)(void* item);
using ValueText = const char* (*)(void* value);
using ListFree = void (*)(GList* list);
using TypeGet = size_t (*)();
using InstanceIsA = int (*)(void* instance, size_t type);
// SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS, and no SECRET_SEARCH_UNLOCK: nothing is asked of the user.
constexpr int kSearchAllWithSecrets = (1 << 1) | (1 << 3);

// What the warm-up read of `service`'s values found, for the store's first reads.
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

// The values the keyring store keeps for `service` (qtkeychain's items: "server" is the service,
// "user" the key, "type" "plaintext" for text), as far as they can be read without unlocking.
QHash<QString, QString> readServiceValues(void* library, void* backend, const QString& service)
{
    QHash<QString, QString> found;
    const auto serviceType = symbol<TypeGet>(library, "secret_service_get_type");
    const auto isA = symbol<InstanceIsA>(library, "g_type_check_instance_is_a");
    const auto tableNew = symbol<HashTableNew>(library, "g_hash_table_new");
    const auto insert = symbol<HashTableInsert>(library, "g_hash_table_insert");
    const auto lookup = symbol<HashTableLookup>(library, "g_hash_table_lookup");
    const auto tableUnref = symbol<Unref>(library, "g_hash_table_unref");
    const auto strHash = symbol<HashFunction>(library, "g_str_hash");
    const auto strEqual = symbol<EqualFunction>(library, "g_str_equal");
    const auto search = symbol<SearchSync>(library, "secret_service_search_sync");
    const auto attributesOf = symbol<ItemGet>(library, "secret_item_get_attributes");
    const auto secretOf = symbol<ItemGet>(library, "secret_item_get_secret");
    const auto text = symbol<ValueText>(library, "secret_value_get_text");
    const auto valueUnref = symbol<Unref>(library, "secret_value_unref");
    const auto objectUnref = symbol<Unref>(library, "g_object_unref");
    const auto listFree = symbol<ListFree>(library, "g_list_free");
    const auto freeError = symbol<ErrorFree>(library, "g_error_free");
    if (!backend || !serviceType || !isA || !tableNew || !insert || !lookup || !tableUnref || !strHash || !strEqual
        || !search || !attributesOf || !secretOf || !text || !valueUnref || !objectUnref || !listFree)
        return found;
    // Another backend (the library's file store) keeps nothing of this program.
    if (!isA(backend, serviceType()))
        return found;
    QByteArray serviceName = service.toUtf8();
    static char serverKey[] = "server";
    void* attributes = tableNew(strHash, strEqual);
    insert(attributes, serverKey, serviceName.data());
    GError* error = nullptr;
    GList* items = search(backend, nullptr, attributes, kSearchAllWithSecrets, nullptr, &error);
    tableUnref(attributes);
    if (error && freeError)
        freeError(error);
    for (GList* entry = items; entry; entry = entry->next) {
        void* item = entry->data;
        void* itemAttributes = attributesOf(item);
        void* secret = secretOf(item);
        if (itemAttributes && secret) {
            const auto* user = static_cast<const char*>(lookup(itemAttributes, "user"));
            const auto* type = static_cast<const char*>(lookup(itemAttributes, "type"));
            const char* value = text(secret);
            if (user && value && type && qstrcmp(type, "plaintext") == 0)
                found.insert(QString::fromUtf8(user), QString::fromUtf8(value));
        }
        if (secret)
            valueUnref(secret);
        if (itemAttributes)
            tableUnref(itemAttributes);
        objectUnref(item);
    }
    listFree(items);
    return found;
}

bool openKeyringSession(const QString& service)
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
    if (!opened)
        return false;
    // The start's first read is the stored session: read with the session just opened, it needs no
    // round trips of its own on the way to the first page.
    QHash<QString, QString> values = readServiceValues(library, opened, service);
    EarlyValues& early = earlyValues();
    const std::lock_guard<std::mutex> lock(early.mutex);
    if (!early.closed)
        early.values = std::move(values);
    return true;
}

// The value the warm-up read for `key` of `service`, once; none when it read none, when the store
// wrote or removed anything since, or when the warm-up is not done within a short wait.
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
    // The warm-up is on its way and answers sooner than a read of our own would start.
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

// Anything the store writes makes what the warm-up read possibly stale.
void closeEarlyValues()
{
    EarlyValues& early = earlyValues();
    const std::lock_guard<std::mutex> lock(early.mutex);
    early.closed = true;
    early.values.clear();
}

} // namespace

std::shared_future<bool> warmUpKeyring(const QString& service)
{
    std::promise<bool> opened;
    std::shared_future<bool> answer = opened.get_future().share();
    if (!sessionBusMayExist(QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")))) {
        opened.set_value(false);
        return answer;
    }
    {
        EarlyValues& early = earlyValues();
        const std::lock_guard<std::mutex> lock(early.mutex);
        early.service = service;
        early.ready = answer;
        early.values.clear();
        early.closed = false;
    }
    std::thread([opened = std::move(opened), service]() mutable {
        bool done = false;
        try {
            done = openKeyringSession(service);
        } catch (...) {
        }
        opened.set_value(done);
    }).detach();
    return answer;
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
