/*
 * Checks when a note widget shows that a session is being written to the system keyring, using a
 * vault whose writes stay suspended until the test answers them. Persisting a session reaches the
 * vault's write, which parks on a gate. The storage's writing flag and the note are looked at
 * while the write is parked and again after it has been answered. The event loop has to be pumped
 * after starting a write and after answering it, before the results are read.
 */
#include "account/ui/auth_horizon.h"
#include "account/ui/keyring_wait_note.h"
#include "core/async.h"
#include "core/errors.h"
#include "core/scope.h"
#include "l10n/localization_scope.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "services/device_session_storage.h"

#include <QCoreApplication>
#include <QTest>
#include <QVBoxLayout>
#include <deque>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// Writes wait until the test lets them through, as while the desktop asks for a keyring password.
class PromptingVault : public NativeSessionVault {
public:
    explicit PromptingVault(std::shared_ptr<MemorySecureStore> store)
        : NativeSessionVault(std::move(store))
    { }
    QCoro::Task<void> write(QString key, QString text) override
    {
        const QString name = key;
        const QString value = text;
        Completion<void> gate;
        // The queue gets a copy while the local one is awaited; this works because copies of a
        // Completion share one state, so setting the queued copy resumes the write.
        gates.push_back(gate);
        co_await gate;
        // Read only after the gate opens, so answer() has to set it before releasing the gate. A
        // refusal skips the base write, and nothing reaches the memory store.
        if (refuse)
            throw StateError(QStringLiteral("Keyring dismissed"));
        co_await NativeSessionVault::write(name, value);
    }
    // Releases the oldest waiting write. One must be waiting, as front() on an empty deque is
    // undefined.
    void answer(bool accepted)
    {
        refuse = !accepted;
        Completion<void> gate = gates.front();
        gates.pop_front();
        gate.setValue();
    }
    std::deque<Completion<void>> gates;
    bool refuse = false;
};

// The flag turns true when the task ends, by success or by exception alike, so it says "finished",
// not "stored".
std::shared_ptr<bool> captureDone(QCoro::Task<void> task)
{
    auto done = std::make_shared<bool>(false);
    // Captures nothing on purpose: the closure dies at the end of this statement while the
    // coroutine may still be suspended, but parameters live on in its frame.
    [](QCoro::Task<void> t, std::shared_ptr<bool> d) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) { }
        *d = true;
    }(std::move(task), done);
    return done;
}

void settle()
{
    // Handling one event can queue another, so a single pass may not be enough.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

TEST(KeyringWaitNoteTest, SaysSoOnlyWhileTheFirstWriteWaitsForTheDesktop)
{
    MemoryPreferences preferences;
    auto vault = std::make_shared<PromptingVault>(std::make_shared<MemorySecureStore>());
    DeviceSessionStorage storage(&preferences, vault, QUrl(QStringLiteral("https://abcdefgh.example.co")));
    // Declared after the storage, so it is destroyed first, and the note with it, while the
    // storage still exists.
    QWidget root;
    installLocalizations(&root);
    Scope<DeviceSessionStorage>::install(&root, &storage);
    auto* layout = new QVBoxLayout(&root);
    // With 0 here the note shows within settle(); the other test omits the argument and gets no
    // note in the same span.
    auto* note = new KeyringWaitNote(&root, 0);
    layout->addWidget(note);
    root.show();
    settle();
    EXPECT_FALSE(note->noteShown());

    // Accepted prompt, then a dismissed one: the note goes either way, and the text is the catalogue's.
    for (bool accepted : { true, false }) {
        SCOPED_TRACE(accepted);
        auto persisted = captureDone(storage.persistSession(QStringLiteral("{\"s\":1}")));
        settle();
        // One in both rounds, because answer() removed the first round's gate.
        ASSERT_EQ(vault->gates.size(), 1u);
        EXPECT_TRUE(storage.writingToKeyring().value());
        EXPECT_TRUE(note->noteShown());
        auto* text = note->findChild<ThemedText*>(QStringLiteral("keyring-wait-text"));
        ASSERT_TRUE(text);
        EXPECT_EQ(text->plainText(), QStringLiteral("Waiting for the system keyring…"));

        vault->answer(accepted);
        settle();
        EXPECT_TRUE(*persisted);
        EXPECT_FALSE(storage.writingToKeyring().value());
        EXPECT_FALSE(note->noteShown());
    }
}

TEST(KeyringWaitNoteTest, AQuickKeyringNeverShowsTheNote)
{
    MemoryPreferences preferences;
    auto vault = std::make_shared<PromptingVault>(std::make_shared<MemorySecureStore>());
    DeviceSessionStorage storage(&preferences, vault, QUrl(QStringLiteral("https://abcdefgh.example.co")));
    QWidget root;
    installLocalizations(&root);
    Scope<DeviceSessionStorage>::install(&root, &storage);
    auto* note = new KeyringWaitNote(&root);
    root.show();
    settle();
    auto persisted = captureDone(storage.persistSession(QStringLiteral("{\"s\":1}")));
    settle();
    // settle() runs five event passes without sleeping, so the default delay has not run out.
    EXPECT_FALSE(note->noteShown()) << "a write still within the delay";
    vault->answer(true);
    settle();
    EXPECT_TRUE(*persisted);
    EXPECT_FALSE(note->noteShown());
}
