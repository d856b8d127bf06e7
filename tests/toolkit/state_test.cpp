/*
 * Tests values published down a widget tree, change listeners, lifecycle observers, the counted
 * busy overlay and named animations. Much of it is about lifetimes and order: listeners that leave
 * during a round, a widget or notifier that goes first, a notifier deleted by its own listener.
 * The animation tests depend on a process-wide instant setting that is expected to be on at their
 * start; the one that needs real motion turns it off and puts it back.
 */
#include "core/app_lifecycle.h"
#include "core/change_notifier.h"
#include "core/scope.h"
#include "toolkit/busy_overlay.h"
#include "toolkit/motion.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>
#include <gtest/gtest.h>
#include <memory>

using namespace orvanta;

namespace {
struct Settings {
    int value = 0;
};
// No scope is ever installed for this type, so looking it up must fail.
struct Other { };
} // namespace

TEST(ScopeTest, NearestScopeWinsAndMissingScopesAreReported)
{
    Settings outer { 1 }, inner { 2 };
    QWidget root;
    auto* middle = new QWidget(&root);
    auto* leaf = new QLineEdit(middle);
    Scope<Settings>::install(&root, &outer);
    EXPECT_EQ(Scope<Settings>::maybeOf(leaf)->value, 1);

    // The lookup climbs from the leaf and stops at the first scope: the leaf now gets 2 from its
    // parent, while the root, which lies above that scope, still gets 1.
    Scope<Settings>::install(middle, &inner);
    EXPECT_EQ(Scope<Settings>::of(leaf).value, 2);
    EXPECT_EQ(Scope<Settings>::of(&root).value, 1) << "a scope publishes downwards only";

    // maybeOf() answers a missing scope with null, of() with an exception.
    EXPECT_EQ(Scope<Other>::maybeOf(leaf), nullptr);
    EXPECT_THROW(Scope<Other>::of(leaf), StateError);

    // Installing again replaces the value; removing the scope object ends the publication.
    Settings replaced { 3 };
    auto* scope = Scope<Settings>::install(middle, &replaced);
    EXPECT_EQ(Scope<Settings>::of(leaf).value, 3);
    // Deleting the scope uncovers the root's 1. The replaced value 2 does not come back.
    delete scope;
    EXPECT_EQ(Scope<Settings>::of(leaf).value, 1);
}

TEST(ChangeNotifierTest, ListenersRunAfterEachChangeAndMayRemoveThemselves)
{
    ValueNotifier<int> counter(0);
    std::vector<QString> calls;
    // Declared ahead of the listener, which captures it by reference: the id is known only when
    // addListener() returns, and the listener reads it later, when it runs.
    Listenable::ListenerId first = 0;
    first = counter.addListener([&] {
        calls.push_back("first");
        counter.removeListener(first);
    });
    Listenable::ListenerId second = counter.addListener([&] { calls.push_back("second"); });
    counter.setValue(1);
    counter.setValue(1); // no change, no call
    counter.setValue(2);
    // The change to 1 reaches both listeners, and the first removes itself in that round, so the
    // change to 2 reaches only the second.
    EXPECT_EQ(calls, (std::vector<QString> { "first", "second", "second" }));

    // A listener removed by an earlier one in the same round is not called.
    calls.clear();
    // Listeners run in the order they were added. The second stands before the one that removes
    // it, so it still hears the 3, and the third follows.
    counter.addListener([&] { counter.removeListener(second); });
    counter.addListener([&] { calls.push_back("third"); });
    counter.setValue(3);
    EXPECT_EQ(calls, (std::vector<QString> { "second", "third" }));

    counter.dispose();
    counter.setValue(4);
    EXPECT_EQ(calls.size(), 2u) << "a disposed notifier tells nobody";
}

TEST(ChangeNotifierTest, ListenersEndWithTheirWidgetAndSurviveTheNotifier)
{
    auto notifier = std::make_unique<ValueNotifier<int>>(0);
    int calls = 0;
    auto widget = std::make_unique<QWidget>();
    listenWhileAlive(notifier.get(), widget.get(), [&] { ++calls; });
    notifier->setValue(1);
    // The widget's end takes the listener with it, so the change to 2 is not counted.
    widget.reset();
    notifier->setValue(2);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(notifier->hasListeners());

    // The other order: the handle outlives the notifier.
    ListenerHandle handle(notifier.get(), [&] { ++calls; });
    notifier.reset();
    // The notifier is already gone, so the handle must notice that and not unregister from freed
    // memory. Getting past this line is the whole check.
    handle.reset();
    SUCCEED();
}

TEST(ChangeNotifierTest, ANotifierDestroyedByItsListenerEndsTheRound)
{
    auto* notifier = new ValueNotifier<int>(0);
    int later = 0;
    // The notifier is freed while setValue() is still going through its listeners. It has to
    // notice this and stop without touching its own members, so the next listener is not called.
    notifier->addListener([&] { delete notifier; });
    notifier->addListener([&] { ++later; });
    notifier->setValue(1);
    EXPECT_EQ(later, 0);
}

namespace {
// Records each state before running onChange, so a test can alter the observer list in the middle
// of a report and still see what was heard.
struct LifecycleLog : LifecycleStateObserver {
    std::vector<LifecycleState> seen;
    std::function<void()> onChange;
    void didChangeAppLifecycleState(LifecycleState s) override
    {
        seen.push_back(s);
        if (onChange)
            onChange();
    }
};
} // namespace

TEST(AppLifecycleTest, ObserversHearChangesOnlyAndMayLeaveWhileBeingTold)
{
    AppLifecycle lifecycle;
    EXPECT_FALSE(lifecycle.state().has_value());
    // Before the first report the state is empty, and that counts as resumed; a reported inactive
    // does not.
    EXPECT_TRUE(lifecycle.resumedOrUnknown());
    LifecycleLog a, b;
    {
        // Registered before b, so a is told first and can remove b before its turn. The end of
        // this block unregisters a, which is why a never sees hidden.
        ScopedLifecycleObserver keepA(&a, lifecycle);
        lifecycle.addObserver(&b);
        a.onChange = [&] { lifecycle.removeObserver(&b); };
        lifecycle.report(LifecycleState::resumed);
        // The same state again is no change: a records resumed only once.
        lifecycle.report(LifecycleState::resumed);
        lifecycle.report(LifecycleState::inactive);
        EXPECT_FALSE(lifecycle.resumedOrUnknown());
    }
    lifecycle.report(LifecycleState::hidden);
    EXPECT_EQ(a.seen, (std::vector { LifecycleState::resumed, LifecycleState::inactive }));
    EXPECT_TRUE(b.seen.empty()) << "removed by an earlier observer before its turn";
}

TEST(BusyOverlayTest, CoversTheHostUntilTheLastHolderIsDone)
{
    QWidget host;
    host.resize(300, 200);
    auto* button = new QPushButton("Save", &host);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    host.show();
    {
        // Both guards share the host's one overlay. The inner guard's end lowers the count from 2
        // to 1, so the overlay stays; the outer guard's end brings it to 0.
        BusyGuard outer(&host);
        {
            BusyGuard inner(&host);
        }
        BusyOverlay* overlay = BusyOverlay::of(&host);
        EXPECT_TRUE(overlay->isBusy());
        EXPECT_EQ(overlay->geometry(), host.rect());
        QTest::mouseClick(&host, Qt::LeftButton, {}, button->geometry().center());
        // childAt() tells which widget lies topmost at the button's centre, and so which one a
        // real click there would reach.
        QWidget* hit = host.childAt(button->geometry().center());
        EXPECT_EQ(hit, overlay) << "the overlay takes the clicks meant for covered controls";
    }
    EXPECT_FALSE(BusyOverlay::of(&host)->isVisible());
    EXPECT_EQ(host.childAt(button->geometry().center()), button);
    EXPECT_EQ(clicks, 0);
}

TEST(MotionTest, ReducedMotionMakesAnimationsInstant)
{
    ReducedMotionOverride calm(true);
    QObject owner;
    double last = -1;
    bool done = false;
    // With reduced motion there is no animation object: the final value and the end callback have
    // both been delivered by the time the call returns, so they can be checked at once.
    auto* animation = Motion::animate(
        &owner, "x", 0.0, 1.0, 200, [&](const QVariant& v) { last = v.toDouble(); }, [&] { done = true; });
    EXPECT_EQ(animation, nullptr);
    EXPECT_EQ(last, 1.0);
    EXPECT_TRUE(done);
}

TEST(MotionTest, InstantMotionEndsAtOnceWhileTheUsersWishStands)
{
    ASSERT_TRUE(Motion::instant()) << "the test programs' main makes motion instant";
    ReducedMotionOverride moving(false);
    QObject owner;
    double last = -1;
    bool done = false;
    EXPECT_EQ(Motion::animate(
                  &owner, "x", 0.0, 1.0, 200, [&](const QVariant& v) { last = v.toDouble(); },
                  [&] { done = true; }),
        nullptr);
    EXPECT_EQ(last, 1.0);
    EXPECT_TRUE(done);
    // The instant setting and the user's wish are separate: motion was skipped, yet reduced()
    // still reports the wish set above.
    EXPECT_FALSE(Motion::reduced());
}

TEST(MotionTest, RealMotionRunsItsCourseAndAStopHoldsIt)
{
    // The destructor turns instant motion on again even when a failed ASSERT leaves the test
    // early; otherwise later tests in this process would run with real timers.
    struct RealMotion {
        RealMotion() { Motion::setInstant(false); }
        ~RealMotion() { Motion::setInstant(true); }
    } real;
    ReducedMotionOverride moving(false);
    QObject owner;
    QList<double> seen;
    int done = 0;
    const auto step = [&](const QVariant& v) { seen << v.toDouble(); };
    QPointer<QVariantAnimation> running = Motion::animate(&owner, "x", 0.0, 1.0, 60, step, [&] { ++done; });
    ASSERT_TRUE(running);
    EXPECT_EQ(done, 0);
    QSignalSpy finished(running.data(), &QVariantAnimation::finished);
    ASSERT_TRUE(finished.wait(10'000)); // a generous cap on the real animation timer
    EXPECT_EQ(done, 1);
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.last(), 1.0);

    // A stop leaves the value where it stood and never reports the end.
    seen.clear();
    // With a duration of 60'000 the animation cannot come near its end before the stop, so any
    // value seen must be below 1.0, and done keeps the 1 from the first run.
    QPointer<QVariantAnimation> stopped
        = Motion::animate(&owner, "x", 0.0, 1.0, 60'000, step, [&] { ++done; });
    ASSERT_TRUE(stopped);
    Motion::stop(&owner, "x");
    EXPECT_EQ(stopped->state(), QAbstractAnimation::Stopped);
    for (const double value : seen)
        EXPECT_LT(value, 1.0);
    EXPECT_EQ(done, 1);
}
