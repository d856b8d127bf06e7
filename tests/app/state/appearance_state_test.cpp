/*
 * Drives AppearanceState through a scripted store, in-memory preferences and a fake clock, so a
 * test decides when an account answer arrives and when time passes. A sign-in sets the user and
 * fires the store's session callback; the state then reads local choices from preferences and asks
 * the store for the account ones. The store parks these requests as Completion objects, which a
 * test completes with a value or an error, or leaves open to reach the time-out. Listener
 * snapshots show what was announced and in which order. The last test checks how widgets see the
 * compact flag.
 */
#include "core/clock.h"
#include "core/errors.h"
#include "platform/preferences.h"
#include "state/appearance_state.h"
#include "support/task_capture.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QTest>
#include <deque>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// A data layer whose answers the test hands out one by one.
class ScriptedStore : public AppearanceStore {
public:
    // Holds a single listener. The returned function clears it and counts the call, so a test can
    // tell that the subscription was ended exactly once.
    std::function<void()> listenSessionChanges(std::function<void(bool)> onChange) override
    {
        listener = std::move(onChange);
        return [this] {
            listener = nullptr;
            ++unsubscribed;
        };
    }
    // The arguments and the reply are stored before the coroutine suspends, so a test can inspect
    // them as soon as the state has asked. The awaited reply and its copy in readReplies must
    // share one result: the test completes the copy, and that resumes this coroutine.
    QCoro::Task<Json> appearance(Json arguments) override
    {
        reads.push_back(arguments);
        Completion<Json> reply;
        readReplies.push_back(reply);
        co_return co_await reply;
    }
    // Works like the read, but without a value: setValue() lets the save return, while setError()
    // makes the co_await throw into the caller, which is how a failed save is played.
    QCoro::Task<void> saveAppearance(Json arguments) override
    {
        saves.push_back(arguments);
        Completion<void> reply;
        saveReplies.push_back(reply);
        co_await reply;
    }
    void emitSessionChange()
    {
        // Before start() and after the unsubscribe there is no listener, and calling an empty
        // std::function would throw.
        if (listener)
            listener(true);
    }

    std::function<void(bool)> listener;
    int unsubscribed = 0;
    std::vector<Json> reads, saves;
    std::vector<Completion<Json>> readReplies;
    std::vector<Completion<void>> saveReplies;
};

// What a listener could see at the moment it was told. Reading the state after the fact would hide
// intermediate steps, such as an optimistic value that was reverted.
struct Snapshot {
    Appearance value;
    bool compact;
    bool busy;
    bool hasPhoto;
};

class AppearanceStateTest : public ::testing::Test {
protected:
    AppearanceStateTest()
        : state(
            &store, [this] { return user; }, &preferences, clock)
    {
        // Registered before any test calls start(), so the first announcement is recorded too.
        state.addListener([this] {
            snapshots.push_back(
                { state.value(), state.compact(), state.busy(), state.wallpaper().photo.has_value() });
        });
    }

    // A real encoded image, because the stored wallpaper has to survive decoding; at 8 by 8 pixels
    // it stays small enough to be kept as it is.
    static QByteArray smallJpeg()
    {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG");
        return bytes;
    }

    // The user must change before the event is sent, since the state asks for the current user
    // through its callback. Calling it again with another id plays a direct change of user.
    void signIn(const QString& id)
    {
        user = id;
        store.emitSessionChange();
    }

    FakeClock clock;
    ScriptedStore store;
    MemoryPreferences preferences;
    std::optional<QString> user;
    // Declared after the clock, store, preferences and user it is built from, so they exist before
    // it and are destroyed after it.
    AppearanceState state;
    std::vector<Snapshot> snapshots;
};

} // namespace

TEST_F(AppearanceStateTest, SignedOutStartKeepsTheDefaultsAndAsksNothing)
{
    state.start();
    EXPECT_TRUE(store.reads.empty());
    EXPECT_FALSE(state.busy());
    EXPECT_TRUE(snapshots.empty()) << "nothing changed, nobody told";
    EXPECT_EQ(state.value(), Appearance {});
    auto selected = capture(state.select({ AppLayout::dark, AppTypeface::inter }));
    EXPECT_FALSE(*selected->value);
}

// Local choices need no answer from the store, so they come in a first announcement while busy is
// still true and the layout is still the default. The account answer brings the second one.
TEST_F(AppearanceStateTest, SignInAnnouncesLocalChoicesFirstThenTheAccountOnes)
{
    preferences.setBool(AppearanceState::compactKey("A"), true);
    preferences.setString(
        AppearanceState::wallpaperKey("A"), AppearanceWallpaper { smallJpeg(), true, 30 }.encode());
    state.start();
    signIn("A");
    // One snapshot, not two: the compact flag and the wallpaper are announced together.
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_TRUE(snapshots[0].compact);
    EXPECT_TRUE(snapshots[0].hasPhoto);
    EXPECT_TRUE(snapshots[0].busy);
    EXPECT_EQ(snapshots[0].value.layout, AppLayout::classic);
    ASSERT_EQ(store.reads.size(), 1u);
    EXPECT_EQ(dumpJson(store.reads[0]), R"({"owner":"A"})");

    store.readReplies[0].setValue(Json::parse(R"({"layout":"sage","typeface":"lato"})"));
    ASSERT_EQ(snapshots.size(), 2u);
    EXPECT_EQ(snapshots[1].value, (Appearance { AppLayout::sage, AppTypeface::lato }));
    EXPECT_FALSE(snapshots[1].busy);
}

TEST_F(AppearanceStateTest, ALateAnswerForThePreviousUserIsIgnored)
{
    state.start();
    signIn("A");
    signIn("B");
    ASSERT_EQ(store.reads.size(), 2u);
    // A's reply is completed while B's is open. It must change neither the value nor busy, because
    // busy now belongs to B's load.
    store.readReplies[0].setValue(Json::parse(R"({"layout":"dark"})"));
    EXPECT_EQ(state.value().layout, AppLayout::classic);
    EXPECT_TRUE(state.busy()) << "B's load is still running";
    store.readReplies[1].setValue(Json::parse(R"({"layout":"blue"})"));
    EXPECT_EQ(state.value().layout, AppLayout::blue);
    EXPECT_FALSE(state.busy());
    EXPECT_EQ(state.owner(), QString("B"));
}

TEST_F(AppearanceStateTest, AccountLoadThatNeverAnswersTimesOutToTheDefaults)
{
    state.start();
    signIn("A");
    // Stops one millisecond short of the limit and then adds it, which pins the time-out to
    // exactly kAccountTimeoutMs.
    clock.advance(AppearanceState::kAccountTimeoutMs - 1);
    EXPECT_TRUE(state.busy());
    clock.advance(1);
    EXPECT_FALSE(state.busy());
    EXPECT_EQ(state.value(), Appearance {});
    // The answer arriving afterwards changes nothing.
    store.readReplies[0].setValue(Json::parse(R"({"layout":"dark"})"));
    EXPECT_EQ(state.value(), Appearance {});
}

TEST_F(AppearanceStateTest, SelectIsOptimisticAndRevertsOnFailureOrTimeout)
{
    state.start();
    signIn("A");
    // Gives the state a value that differs from the defaults, so a revert to the previous choice
    // can be told apart from a reset.
    store.readReplies[0].setValue(Json::parse(R"({"layout":"blue","typeface":"inter"})"));

    // Failure: the new choice shows at once, then the previous one returns.
    auto failing = capture(state.select({ AppLayout::dark, AppTypeface::roboto }));
    EXPECT_EQ(state.value().layout, AppLayout::dark);
    EXPECT_TRUE(state.busy());
    ASSERT_EQ(store.saves.size(), 1u);
    EXPECT_EQ(dumpJson(store.saves[0]), R"({"owner":"A","layout":"dark","typeface":"roboto"})");
    auto duringSave = capture(state.select({ AppLayout::sage, AppTypeface::system }));
    EXPECT_FALSE(*duringSave->value) << "one change at a time";
    // The exception must not leave select(): the caller gets false, and both layout and typeface
    // return to blue and inter.
    store.saveReplies[0].setError(std::make_exception_ptr(StateError("Account changed")));
    EXPECT_FALSE(*failing->value);
    EXPECT_EQ(state.value(), (Appearance { AppLayout::blue, AppTypeface::inter }));
    EXPECT_FALSE(state.busy());

    // Time-out after 15 s: reverted too.
    auto slow = capture(state.select({ AppLayout::sage, AppTypeface::nunito }));
    clock.advance(AppearanceState::kAccountTimeoutMs);
    ASSERT_TRUE(slow->done);
    EXPECT_FALSE(*slow->value);
    EXPECT_EQ(state.value().layout, AppLayout::blue);

    // Success.
    auto ok = capture(state.select({ AppLayout::sage, AppTypeface::nunito }));
    // The save that timed out was never answered and its reply is still in the list, so the newest
    // entry is the one that belongs to this call.
    store.saveReplies.back().setValue();
    EXPECT_TRUE(*ok->value);
    EXPECT_EQ(state.value(), (Appearance { AppLayout::sage, AppTypeface::nunito }));
}

TEST_F(AppearanceStateTest, SelectWhileTheAccountLoadsOrAfterAUserChangeAnswersFalse)
{
    state.start();
    signIn("A");
    // While the account values are still loading, a choice is refused at once and nothing is sent
    // to the store.
    auto early = capture(state.select({ AppLayout::dark, AppTypeface::system }));
    EXPECT_FALSE(*early->value);
    EXPECT_TRUE(store.saves.empty());
    // A null answer also ends the load, so the next select() gets as far as the store.
    store.readReplies[0].setValue(Json(nullptr));

    auto save = capture(state.select({ AppLayout::dark, AppTypeface::system }));
    // The user changes while A's save is open. The save then succeeds, but its result is reported
    // as false and the dark layout shown for A does not carry over to B.
    signIn("B");
    store.saveReplies[0].setValue();
    EXPECT_FALSE(*save->value) << "saved for a user who is no longer signed in";
    EXPECT_EQ(state.value(), Appearance {}) << "B starts from the defaults";
}

TEST_F(AppearanceStateTest, CompactSavesLocallyAndRevertsWhenTheWriteFails)
{
    state.start();
    signIn("A");
    store.readReplies[0].setValue(Json(nullptr));

    // The count is compared before and after because false is already in force: the call must
    // answer true without touching the preferences.
    const int writes = preferences.writeCount();
    auto same = capture(state.selectCompact(false));
    EXPECT_TRUE(*same->value);
    EXPECT_EQ(preferences.writeCount(), writes) << "the value in force is not written again";

    auto ok = capture(state.selectCompact(true));
    EXPECT_TRUE(*ok->value);
    EXPECT_EQ(preferences.getBool(AppearanceState::compactKey("A")), true);

    preferences.setFailWrites(true);
    // The index of the first snapshot the failing call will add. From there the first entry shows
    // the new value and the last one the restored value, hence at least two more.
    const size_t before = snapshots.size();
    auto failed = capture(state.selectCompact(false));
    EXPECT_FALSE(*failed->value);
    EXPECT_TRUE(state.compact());
    ASSERT_GE(snapshots.size(), before + 2);
    EXPECT_FALSE(snapshots[before].compact) << "applied at once";
    EXPECT_TRUE(snapshots.back().compact) << "then restored";
}

TEST_F(AppearanceStateTest, WallpaperIsSavedOnlyForTheSignedInOwner)
{
    state.start();
    signIn("A");
    const AppearanceWallpaper next { smallJpeg(), true, 25 };

    // The second argument names the owner the photo was chosen for. A different owner, or none, is
    // refused, and no key is written for either user.
    auto foreign = capture(state.selectWallpaper(next, QString("B")));
    EXPECT_FALSE(*foreign->value);
    auto none = capture(state.selectWallpaper(next, std::nullopt));
    EXPECT_FALSE(*none->value);
    EXPECT_FALSE(preferences.containsKey(AppearanceState::wallpaperKey("B")));
    EXPECT_FALSE(preferences.containsKey(AppearanceState::wallpaperKey("A")));

    // The wallpaper does not wait for the account appearance.
    EXPECT_TRUE(state.busy());
    auto saved = capture(state.selectWallpaper(next, QString("A")));
    EXPECT_TRUE(*saved->value);
    EXPECT_EQ(state.wallpaper(), next);
    EXPECT_EQ(AppearanceWallpaper::read(preferences.value(AppearanceState::wallpaperKey("A"))), next);

    preferences.setFailWrites(true);
    // Removing the photo follows the same rule as setting one: if the write fails, the previous
    // wallpaper stays in force and the busy flag is cleared.
    auto failed = capture(state.selectWallpaper({ std::nullopt, false, 25 }, QString("A")));
    EXPECT_FALSE(*failed->value);
    EXPECT_EQ(state.wallpaper(), next);
    EXPECT_FALSE(state.wallpaperBusy());
}

TEST_F(AppearanceStateTest, APhotoTheReaderWouldDropIsReencodedOrRefusedNeverReportedSaved)
{
    state.start();
    signIn("A");

    // Noise at full quality is far beyond the stored limit.
    QImage noise(1200, 900, QImage::Format_RGB32);
    // A fixed seed gives the same picture on every run. The unsigned product wraps at 32 bits by
    // definition, and the shift by 8 leaves 24 bits, one byte for each colour channel.
    // Neighbouring pixels hardly resemble each other, so JPEG can save little.
    quint32 seed = 7;
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, (seed = seed * 1664525u + 1013904223u) >> 8);
    QByteArray big;
    QBuffer buffer(&big);
    buffer.open(QIODevice::WriteOnly);
    noise.save(&buffer, "JPEG", 100);
    // Without this check the test could pass with a photo that fits the limit and never needs
    // encoding again.
    ASSERT_GT(big.size(), AppearanceWallpaper::kPhotoLimit);

    auto saved = capture(state.selectWallpaper({ big, true, 20 }, QString("A")));
    // This result may arrive through the event loop, which qWaitFor keeps running for up to 20
    // seconds; the fake clock has no part in it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved->done; }, 20000));
    EXPECT_TRUE(*saved->value);
    // What the next start reads is what the user was told was saved.
    const auto reread = AppearanceWallpaper::read(preferences.value(AppearanceState::wallpaperKey("A")));
    ASSERT_TRUE(reread.photo.has_value());
    EXPECT_TRUE(reread.enabled);
    // The state must hold the photo as it was stored, not the larger one passed in, or the picture
    // would differ after a restart.
    EXPECT_EQ(reread, state.wallpaper());

    // Bytes that cannot be decoded cannot be encoded again either, so the call answers false and
    // the wallpaper saved above stays.
    auto refused = capture(state.selectWallpaper({ QByteArray("not a photo"), true, 20 }, QString("A")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return refused->done; }, 20000));
    EXPECT_FALSE(*refused->value);
    EXPECT_EQ(state.wallpaper(), reread);
    EXPECT_FALSE(state.wallpaperBusy());
}

TEST_F(AppearanceStateTest, DisposeEndsTheSubscriptionAndLateAnswersTouchNothing)
{
    state.start();
    signIn("A");
    // Taken after the sign-in announcement, so any later difference would be a call made after
    // dispose().
    auto listenerCalls = snapshots.size();
    state.dispose();
    EXPECT_EQ(store.unsubscribed, 1);
    store.readReplies[0].setValue(Json::parse(R"({"layout":"dark"})"));
    EXPECT_EQ(state.value().layout, AppLayout::classic);
    EXPECT_EQ(snapshots.size(), listenerCalls);
    auto after = capture(state.selectCompact(true));
    EXPECT_FALSE(*after->value);
}

// The leaf has no state of its own and finds the one installed on its parent. Without an installed
// state it gets the regular insets of 20; with the compact flag on, they shrink to 12.
TEST(AppearanceScopeTest, PageInsetsFollowTheCompactFlag)
{
    MemoryPreferences preferences;
    std::optional<QString> user = QString("A");
    preferences.setBool(AppearanceState::compactKey("A"), true);
    AppearanceState state(
        nullptr, [&] { return user; }, &preferences);
    QWidget root;
    auto* leaf = new QWidget(&root);
    EXPECT_FALSE(AppearanceScope::isCompact(leaf));
    EXPECT_EQ(AppearanceScope::pageInsets(leaf), QMargins(20, 20, 20, 20));
    AppearanceScope::install(&root, &state);
    int changes = 0;
    // The watch is set before start(), so loading A's stored flag counts as the one expected
    // change.
    EXPECT_EQ(AppearanceScope::watch(leaf, [&] { ++changes; }), &state);
    state.start();
    EXPECT_TRUE(AppearanceScope::isCompact(leaf));
    EXPECT_EQ(AppearanceScope::pageInsets(leaf), QMargins(12, 12, 12, 12));
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(state.busy()) << "without a store nothing is loaded";
}
