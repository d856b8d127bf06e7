/*
 * Drives a SnackbarMessenger on a 600 by 400 host with a fake clock, so a timeout comes only when
 * a test advances the time. Where the way of closing matters, a test hands the completion returned
 * by show() to track(), which appends the reason to a list once it arrives. The tests then compare
 * the current text, the queue length and that list, whose order is the order of closing.
 */
#include "core/clock.h"
#include "toolkit/motion.h"
#include "toolkit/snackbar.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <vector>

using namespace orvanta;

namespace {

struct SnackbarTest : ::testing::Test {
    SnackbarTest()
    {
        host.resize(600, 400);
        messenger = new SnackbarMessenger(&host, &clock);
        host.show();
    }

    std::vector<SnackBarClosedReason> reasons;
    // The coroutine takes the completion and the list as parameters because those are copied into
    // its frame; captures would die with the temporary lambda at the first suspension.
    void track(Completion<SnackBarClosedReason> closed)
    {
        [](Completion<SnackBarClosedReason> c, std::vector<SnackBarClosedReason>* out) -> QCoro::Task<void> {
            out->push_back(co_await c);
        }(closed, &reasons);
    }

    ReducedMotionOverride calm;
    // Members die in reverse order, so the host goes first, while the clock and the reasons list
    // still exist.
    FakeClock clock;
    QWidget host;
    SnackbarMessenger* messenger;
};

} // namespace

TEST_F(SnackbarTest, ShowsOneAtATimeInOrderAndEachTimesOut)
{
    track(messenger->show({ "First", {}, {}, 4000, {} }));
    track(messenger->show({ "Second", {}, {}, 2000, {} }));
    EXPECT_EQ(messenger->currentText(), "First");
    EXPECT_EQ(messenger->queuedCount(), 1);
    EXPECT_TRUE(messenger->isVisible());

    // The second message's 2000 count from the moment it appears, not from when it was queued, so
    // it ends at 6000 in all.
    clock.advance(3999);
    EXPECT_EQ(messenger->currentText(), "First");
    clock.advance(1);
    EXPECT_EQ(messenger->currentText(), "Second") << "the next one shows when the first times out";
    clock.advance(1999);
    EXPECT_TRUE(messenger->isShowing());
    clock.advance(1);
    EXPECT_FALSE(messenger->isShowing());
    EXPECT_FALSE(messenger->isVisible());
    EXPECT_EQ(reasons, (std::vector { SnackBarClosedReason::timeout, SnackBarClosedReason::timeout }));
}

TEST_F(SnackbarTest, ActionRunsOnceAndClosesWithItsReason)
{
    int ran = 0;
    track(messenger->show({ "Deleted", "Undo", [&] { ++ran; }, 4000, "undo-snackbar" }));
    EXPECT_EQ(messenger->objectName(), "undo-snackbar");
    auto* action = messenger->findChild<QPushButton*>("snackbar-action");
    ASSERT_TRUE(action && action->isVisible());
    action->click();
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(messenger->isShowing());
    // Going far past the 4000 shows that the click also ended the timeout: no second reason
    // arrives and no timer is left.
    clock.advance(10000);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(reasons, (std::vector { SnackBarClosedReason::action }));
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(SnackbarTest, HideMovesOnWhileClearDropsTheQueue)
{
    track(messenger->show({ "A", {}, {}, 4000, {} }));
    track(messenger->show({ "B", {}, {}, 4000, {} }));
    track(messenger->show({ "C", {}, {}, 4000, {} }));
    // Hiding closes only A, so B moves up. Clearing then closes both B, on show, and C, still
    // waiting, with the reason remove.
    messenger->hideCurrent();
    EXPECT_EQ(messenger->currentText(), "B");
    messenger->clear();
    EXPECT_FALSE(messenger->isShowing());
    EXPECT_EQ(messenger->queuedCount(), 0);
    EXPECT_EQ(reasons,
        (std::vector {
            SnackBarClosedReason::hide, SnackBarClosedReason::remove, SnackBarClosedReason::remove }));
    // A fresh one after clearing shows at once.
    messenger->show({ "D", {}, {}, 4000, {} });
    EXPECT_EQ(messenger->currentText(), "D");
}

TEST_F(SnackbarTest, WidgetsBelowTheHostFindTheMessenger)
{
    auto* child = new QWidget(&host);
    auto* grandChild = new QLabel(child);
    EXPECT_EQ(SnackbarMessenger::maybeOf(grandChild), messenger);
    EXPECT_TRUE(showSnackBar(grandChild, "Operation failed. Try again."));
    EXPECT_EQ(messenger->currentText(), "Operation failed. Try again.");
    // This widget has no host above it, so no messenger is found and the call returns false.
    QWidget stranger;
    EXPECT_FALSE(showSnackBar(&stranger, "lost"));
}

TEST_F(SnackbarTest, StaysAtTheBottomWithinTheHost)
{
    messenger->show({ "Saved", {}, {}, 4000, {} });
    const QRect g = messenger->geometry();
    EXPECT_LE(g.width(), 560);
    EXPECT_GE(g.top(), 0);
    EXPECT_LE(g.bottom(), host.height());
    EXPECT_GT(g.top(), host.height() / 2);
    // The messenger must follow a resize while it is showing: the limits are now the new width of
    // 300 and half the new height, 250.
    host.resize(300, 500);
    EXPECT_LE(messenger->geometry().width(), 300);
    EXPECT_GT(messenger->geometry().top(), 250);
}
