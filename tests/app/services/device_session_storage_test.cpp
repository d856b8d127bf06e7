/*
 * Checks where a signed-in session is kept across runs. The session text belongs in the secure
 * store behind a vault; plain preferences hold at most an old copy to be moved and a disabled flag
 * that makes the next start signed out. A storage is initialised first, then persists or removes
 * sessions one at a time, and accessToken answers from what it holds in memory. Failures of the
 * secure store show as isPersistenceUnavailable, while failures of the preferences reach the
 * caller.
 */
#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "services/device_session_storage.h"
#include "support/supabase.h"
#include "support/task_capture.h"

#include <gtest/gtest.h>

using namespace orvanta;
using supabase::test::await;

namespace {

// The first label of the host, "abcdefgh", goes into the session key; the vault key and the
// disabled key put their own prefix before "sb-".
const QUrl kBackend(QStringLiteral("https://abcdefgh.example.co"));
const QString kSessionKey = QStringLiteral("sb-abcdefgh-auth-token");
const QString kVaultKey = QStringLiteral("orvanta.secure.sb-abcdefgh-auth-token");
const QString kDisabledKey = QStringLiteral("orvanta.disabled.sb-abcdefgh-auth-token");

// A vault whose operations are logged and whose writes can be held until the test releases them.
class RecordingVault : public NativeSessionVault {
public:
    // The base is built before the members, so it gets a copy of the pointer and only then is the
    // parameter moved. Both end up sharing one store.
    explicit RecordingVault(std::shared_ptr<MemorySecureStore> store)
        : NativeSessionVault(store)
        , memory(std::move(store))
    { }

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        const QString name = key;
        log.append(QStringLiteral("read"));
        co_return co_await NativeSessionVault::read(name);
    }
    QCoro::Task<void> write(QString key, QString text) override
    {
        const QString name = key;
        const QString value = text;
        // Logged before the gate, so an entry means that a write has started, not that it has
        // finished.
        log.append(QStringLiteral("write ") + value);
        if (holdWrites) {
            Completion<void> gate;
            // The queued copy shares its state with the local gate, so releasing it resumes this
            // write.
            gates.push_back(gate);
            co_await gate;
        }
        // The store is reached only after the gate opens, so failure switches set while a write is
        // held still apply to it.
        co_await NativeSessionVault::write(name, value);
    }
    QCoro::Task<void> remove(QString key) override
    {
        const QString name = key;
        log.append(QStringLiteral("delete"));
        co_await NativeSessionVault::remove(name);
    }

    // Opens the oldest gate; a write must be held, since the queue is not checked for being empty.
    // The gate is taken out first because setValue can resume that write and start the next one,
    // which adds its own gate, before it returns.
    void releaseNext()
    {
        Completion<void> gate = gates.front();
        gates.pop_front();
        gate.setValue();
    }

    std::shared_ptr<MemorySecureStore> memory;
    QStringList log;
    bool holdWrites = false;
    std::deque<Completion<void>> gates;
};

struct SessionStorageTest : ::testing::Test {
    MemoryPreferences preferences;
    std::shared_ptr<MemorySecureStore> secure = std::make_shared<MemorySecureStore>();
    std::shared_ptr<RecordingVault> vault = std::make_shared<RecordingVault>(secure);
    // Declared last because it uses the preferences and the vault: members are built in this order
    // and destroyed in reverse.
    DeviceSessionStorage storage { &preferences, vault, kBackend };

    std::optional<QString> restored() { return await(storage.accessToken()); }
    std::optional<QString> plainCopy() const { return preferences.getString(kSessionKey); }
    // Looks into the store's entries directly, so it adds nothing to the vault's log and does not
    // depend on the read-failure switch.
    std::optional<QString> secureCopy() const
    {
        return secure->entries().contains(kVaultKey)
            ? std::optional<QString>(secure->entries().value(kVaultKey))
            : std::nullopt;
    }
};

} // namespace

TEST_F(SessionStorageTest, KeysFollowTheBackendHost)
{
    EXPECT_EQ(storage.sessionKey(), kSessionKey);
    EXPECT_EQ(storage.vaultKey(), kVaultKey);
    EXPECT_EQ(storage.disabledKey(), kDisabledKey);
    // The rule of the first label holds for an address too: only "127" is used, and the port is
    // left out.
    EXPECT_EQ(DeviceSessionStorage::sessionKeyFor(QUrl(QStringLiteral("https://127.0.0.1:54321"))),
        "sb-127-auth-token");
}

TEST_F(SessionStorageTest, StartTable)
{
    struct Case {
        const char* name;
        std::optional<QString> plain;
        std::optional<QString> secureBefore;
        bool disabled = false;
        bool failReads = false;
        bool failWrites = false;
        // Text the store keeps in place of what is written, so that the write succeeds but reads
        // back differently.
        std::optional<QString> storedInstead;
        // Expectations.
        std::optional<QString> session;
        std::optional<QString> secureAfter;
        bool unavailable = false;
    };
    const QString plain = QStringLiteral("{\"plain\":1}");
    const QString kept = QStringLiteral("{\"secure\":1}");
    // In the disabled case reads are set to fail, yet unavailable is expected to be false, which
    // proves that the secure store was not asked. In the last case the store keeps "other", but
    // the session stays empty because the text did not match.
    const std::vector<Case> cases {
        { "nothing stored", {}, {}, false, false, false, {}, {}, {}, false },
        { "secure copy", {}, kept, false, false, false, {}, kept, kept, false },
        { "plain copy moves into the secure store", plain, {}, false, false, false, {}, plain, plain, false },
        { "secure copy wins over a plain one", plain, kept, false, false, false, {}, kept, kept, false },
        { "disabled flag: signed out, secure store unread", plain, kept, true, true, false, {}, {}, kept,
            false },
        { "secure store unreadable", {}, kept, false, true, false, {}, {}, kept, true },
        { "migration write fails", plain, {}, false, false, true, {}, {}, {}, true },
        { "migration reads back another text", plain, {}, false, false, false, QStringLiteral("other"), {},
            QStringLiteral("other"), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPreferences prefs;
        auto store = std::make_shared<MemorySecureStore>();
        if (c.plain)
            await(prefs.setString(kSessionKey, *c.plain));
        if (c.secureBefore)
            store->put(kVaultKey, *c.secureBefore);
        if (c.disabled)
            await(prefs.setBool(kDisabledKey, true));
        store->setFailReads(c.failReads);
        store->setFailWrites(c.failWrites);
        store->setStoredInstead(c.storedInstead);

        DeviceSessionStorage subject(&prefs, std::make_shared<NativeSessionVault>(store), kBackend);
        await(subject.initialize());

        EXPECT_EQ(await(subject.hasAccessToken()), c.session.has_value());
        EXPECT_EQ(await(subject.accessToken()), c.session);
        EXPECT_EQ(subject.isPersistenceUnavailable(), c.unavailable);
        // Reads are allowed again only after the subject has been checked, so that the store's
        // content can be inspected in the unreadable case.
        store->setFailReads(false);
        EXPECT_EQ(await(store->read(kVaultKey)), c.secureAfter);
        // A plain copy of the session never stays behind, whatever happened to it.
        EXPECT_FALSE(prefs.containsKey(kSessionKey));
        // The flag keeps its earlier value: a failed migration does not set it, unlike a failed
        // persistSession.
        EXPECT_EQ(prefs.getBool(kDisabledKey).value_or(false), c.disabled);
    }
}

TEST_F(SessionStorageTest, PersistVerifiesAndClearsTheDisabledFlag)
{
    await(preferences.setBool(kDisabledKey, true));
    await(storage.initialize());
    EXPECT_TRUE(vault->log.isEmpty());

    await(storage.persistSession(QStringLiteral("s1")));
    // Each write is read back and compared before it counts as saved.
    EXPECT_EQ(vault->log, (QStringList { "write s1", "read" }));
    EXPECT_EQ(secureCopy(), "s1");
    EXPECT_FALSE(preferences.containsKey(kDisabledKey));
    EXPECT_FALSE(storage.isPersistenceUnavailable());
    EXPECT_EQ(restored(), "s1");
}

TEST_F(SessionStorageTest, WriteThatDoesNotReadBackKeepsTheSessionInMemoryOnly)
{
    await(storage.initialize());
    int notified = 0;
    // The listener hears changes in both directions: once when saving becomes unavailable and once
    // more when a later write verifies, hence 2 at the end.
    storage.persistenceUnavailable().addListener([&notified] { ++notified; });

    secure->setStoredInstead(QStringLiteral("garbled"));
    await(storage.persistSession(QStringLiteral("s1")));
    EXPECT_TRUE(storage.isPersistenceUnavailable());
    EXPECT_EQ(notified, 1);
    // The session stays usable in this run although the store holds other text.
    EXPECT_EQ(restored(), "s1");
    // The next start begins signed out rather than with the text the store kept.
    EXPECT_EQ(preferences.getBool(kDisabledKey), true);

    // A later write that verifies lifts the flag again.
    secure->setStoredInstead(std::nullopt);
    await(storage.persistSession(QStringLiteral("s2")));
    EXPECT_FALSE(storage.isPersistenceUnavailable());
    EXPECT_EQ(notified, 2);
    EXPECT_FALSE(preferences.containsKey(kDisabledKey));
}

TEST_F(SessionStorageTest, WritesRunOneAfterAnotherAndAFailureDoesNotBlockTheNext)
{
    await(storage.initialize());
    // Drops what initialize logged, so that the log starts with the first write.
    vault->log.clear();
    vault->holdWrites = true;
    // capture starts the task without waiting for it, so the first write stops at its gate and the
    // second call queues behind it.
    auto first = capture(storage.persistSession(QStringLiteral("sign-in")));
    auto second = capture(storage.persistSession(QStringLiteral("refreshed")));
    // Only the first write started; the second waits for it.
    EXPECT_EQ(vault->log, (QStringList { "write sign-in" }));
    // The token changes when a write gets its turn, not when persistSession is called, so
    // "refreshed" is not visible yet.
    EXPECT_EQ(restored(), "sign-in");

    // Set while the first write is held, so that write fails on release. The second then starts
    // and stops at its own gate, and the switch is turned back before it goes on.
    secure->setFailWrites(true);
    vault->releaseNext();
    EXPECT_TRUE(first->done);
    EXPECT_FALSE(first->error); // the failure shows as the flag, not as an error
    EXPECT_TRUE(storage.isPersistenceUnavailable());
    EXPECT_EQ(vault->log.last(), "write refreshed");

    secure->setFailWrites(false);
    vault->releaseNext();
    EXPECT_TRUE(second->done);
    EXPECT_EQ(secureCopy(), "refreshed");
    EXPECT_FALSE(storage.isPersistenceUnavailable());
    EXPECT_EQ(restored(), "refreshed");
}

TEST_F(SessionStorageTest, PreferenceFailureReachesTheCallerAndTheQueueGoesOn)
{
    await(storage.initialize());
    // A failed write cannot be marked for the next start.
    secure->setFailWrites(true);
    // Two failures are needed for an error: the store refuses the session, and then the disabled
    // flag cannot be saved. The first alone would only show as unavailable.
    preferences.setFailWritesFor(kDisabledKey, true);
    EXPECT_THROW(await(storage.persistSession(QStringLiteral("s1"))), Error);
    EXPECT_FALSE(secureCopy());
    // Signing out writes the same flag, so it throws too. That it runs at all shows that the
    // earlier error did not block the queue.
    EXPECT_THROW(await(storage.removePersistedSession()), Error);

    secure->setFailWrites(false);
    preferences.setFailWritesFor(kDisabledKey, false);
    await(storage.persistSession(QStringLiteral("s2")));
    EXPECT_EQ(secureCopy(), "s2");
}

// The program ended while a refreshed session was being written: the next start still finds a
// session (the one before), not a start signed out.
TEST_F(SessionStorageTest, AProgramEndedDuringAWriteStartsSignedInNextTime)
{
    await(storage.initialize());
    await(storage.persistSession(QStringLiteral("s1")));
    // Held only from here on: "s1" is already stored, and "s2" stops before it touches the store.
    vault->holdWrites = true;
    auto refreshing = capture(storage.persistSession(QStringLiteral("s2")));
    ASSERT_EQ(vault->log.last(), "write s2");

    // A new vault over the same store and preferences stands for the next run; its writes are not
    // held and its log is its own.
    DeviceSessionStorage next(&preferences, std::make_shared<RecordingVault>(secure), kBackend);
    await(next.initialize());
    // This works only because the disabled flag is not set before a write; set in advance, it
    // would make this start signed out.
    EXPECT_EQ(await(next.accessToken()), "s1");
    EXPECT_FALSE(next.isPersistenceUnavailable());

    // Lets the suspended write finish while the storage and the vault still exist.
    vault->releaseNext();
    EXPECT_TRUE(refreshing->done);
    EXPECT_EQ(secureCopy(), "s2");
}

TEST_F(SessionStorageTest, SignOutRemovesEverySessionCopy)
{
    await(storage.initialize());
    await(storage.persistSession(QStringLiteral("s1")));
    // A plain copy that appeared meanwhile (an older version ran) goes too.
    await(preferences.setString(kSessionKey, QStringLiteral("old")));

    await(storage.removePersistedSession());
    EXPECT_FALSE(await(storage.hasAccessToken()));
    EXPECT_FALSE(secureCopy());
    EXPECT_FALSE(preferences.containsKey(kSessionKey));
    // The flag is set even though the deletion worked, which is what keeps the next start signed
    // out below.
    EXPECT_EQ(preferences.getBool(kDisabledKey), true);
    EXPECT_FALSE(storage.isPersistenceUnavailable());

    // The next start stays signed out even if a secure copy came back.
    secure->put(kVaultKey, QStringLiteral("s1"));
    DeviceSessionStorage next(&preferences, vault, kBackend);
    await(next.initialize());
    EXPECT_FALSE(await(next.hasAccessToken()));
}

TEST_F(SessionStorageTest, SignOutWithAStoreThatCannotDelete)
{
    await(storage.initialize());
    await(storage.persistSession(QStringLiteral("s1")));
    await(preferences.setString(kSessionKey, QStringLiteral("old")));
    secure->setFailRemoves(true);

    // A store that cannot delete raises no error here. The flag does the work instead: the next
    // start ignores whatever secure copy is left.
    await(storage.removePersistedSession());
    EXPECT_TRUE(storage.isPersistenceUnavailable());
    EXPECT_EQ(preferences.getBool(kDisabledKey), true);
    EXPECT_FALSE(preferences.containsKey(kSessionKey));
    EXPECT_FALSE(await(storage.hasAccessToken()));
}

TEST_F(SessionStorageTest, WithoutSecureStoreTheSessionLivesForThisRunOnly)
{
    MemoryPreferences prefs;
    await(prefs.setString(kSessionKey, QStringLiteral("plain")));
    // The vault exists but has no store behind it, so nothing can be saved securely.
    DeviceSessionStorage subject(&prefs, std::make_shared<NativeSessionVault>(nullptr), kBackend);
    await(subject.initialize());
    EXPECT_TRUE(subject.isPersistenceUnavailable());
    // The plain copy is removed although there was nowhere to move it.
    EXPECT_FALSE(prefs.containsKey(kSessionKey));

    await(subject.persistSession(QStringLiteral("s1")));
    EXPECT_TRUE(subject.isPersistenceUnavailable());
    EXPECT_EQ(await(subject.accessToken()), "s1");
    EXPECT_FALSE(prefs.containsKey(kSessionKey));
}
