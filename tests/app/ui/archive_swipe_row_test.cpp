/*
 * Drives swipeable rows with simulated mouse input and checks where they come to rest, what they
 * run and what they offer to accessibility tools. A page fixture supplies the appearance, the
 * snackbars and a fake clock, and the rows take their animation time from that clock. A typical
 * test pulls a row, releases it, lets the clock run and then reads the offset: negative for the
 * panel of actions, positive for the status action. The open row and the time source are shared by
 * all rows, so pages must exist one after another, not side by side.
 */
#include "core/clock.h"
#include "platform/preferences.h"
#include "state/appearance_state.h"
#include "support/task_capture.h"
#include "support/widget_fixtures.h"
#include "toolkit/motion.h"
#include "toolkit/snackbar.h"
#include "toolkit/theme.h"
#include "ui/shared/archive_swipe_row.h"
#include "ui/theme/card_surface.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// A page holding rows, with the appearance in scope, a snackbar host and a fake time source for the
// settle animations.
struct RowPage : test::AppearanceRoot {
    FakeClock clock;
    SnackbarMessenger* snackbars;

    explicit RowPage(bool compact = false)
        : AppearanceRoot(compact)
    {
        // Uses the fake clock as well, so a message's time on screen passes only when a test
        // advances it.
        snackbars = new SnackbarMessenger(&root, &clock);
        ArchiveSwipeRow::setTimeSource(&clock);
        root.show();
    }
    // The clock is a member and goes before the base class with its widgets, so the rows must let
    // go of it first.
    ~RowPage() { ArchiveSwipeRow::setTimeSource(nullptr); }

    // The page's root becomes the parent and owns the row; tests keep a plain pointer that is
    // valid as long as the page.
    ArchiveSwipeRow* add(ArchiveSwipeRow::Config config, int width, int y = 0)
    {
        auto* row = new ArchiveSwipeRow(std::move(config), {}, &root);
        row->setGeometry(0, y, width, 80);
        row->show();
        return row;
    }

    // Counts waiting messages too, so a second one hidden behind the first would be noticed.
    int snackbarCount() const { return (snackbars->isShowing() ? 1 : 0) + snackbars->queuedCount(); }
    // Three seconds in one step, well past the end of a settle animation, and without any real
    // waiting.
    void settle() { clock.advance(3000); }
};

// The style is taken from the index, so the count has to stay within the styles there are; the
// tests use three at most. A counter passed in must outlive the actions, and null means that
// presses are not counted.
std::vector<ArchiveSwipeAction> actions(int count, int* presses = nullptr)
{
    std::vector<ArchiveSwipeAction> list;
    const char* labels[] = { "Edit", "Share", "Delete" };
    for (int i = 0; i < count; ++i)
        list.push_back({ 0xe3c9, labels[i % 3], std::nullopt, ArchiveSwipeActionStyle(i),
            [presses]() -> QCoro::Task<void> {
                if (presses)
                    ++*presses;
                co_return;
            } });
    return list;
}

// Without status the handler stays empty, which is what makes a right pull only give a little. The
// content's text differs when the row is narrowed, so a test can see which variant was built.
ArchiveSwipeRow::Config config(int actionCount, bool status, int* statusRuns = nullptr)
{
    ArchiveSwipeRow::Config c;
    c.builder = [](bool narrowed) {
        auto* label = new QLabel(narrowed ? "Short" : "Cafe Central, Vienna");
        label->setObjectName("row-content");
        return label;
    };
    c.actions = actions(actionCount);
    if (status) {
        c.onStatus = [statusRuns]() -> QCoro::Task<void> {
            if (statusRuns)
                ++*statusRuns;
            co_return;
        };
        c.statusLabel = QString("Mark visited");
    }
    return c;
}

// Presses in the middle of the row and moves by `moves` (x deltas, each `ms` after the last),
// keeping the button down.
void pull(ArchiveSwipeRow* row, std::initializer_list<std::pair<int, int>> moves)
{
    // Starting in the middle leaves room for pulls to either side.
    QPoint at(row->width() / 2, 30);
    QTest::mousePress(row, Qt::LeftButton, {}, at);
    // The moves add up: -12 and then -8 ends 20 to the left. The delay before each one sets the
    // speed, so the last 8 in 10 ms count as 800 px/s.
    for (const auto& [dx, ms] : moves) {
        at.rx() += dx;
        QTest::mouseMove(row, at, ms);
    }
}

void release(ArchiveSwipeRow* row)
{
    // Let go at the middle and not at the last position, so the distance has to come from the
    // moves alone.
    QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(row->width() / 2, 30));
}

} // namespace

TEST(ArchiveSwipeRowTest, DragUpdatesFollowTheFingerWithRubberBands)
{
    struct Case {
        const char* name;
        int actions;
        bool status;
        int travel;
        qreal offset;
    };
    // 300 wide: 58 per action, a 174 panel, 0.92 W = 276.
    const Case cases[] = {
        { "right without status: 0.15 of the travel", 3, false, 60, 9 },
        { "right without status: at most 16", 3, false, 200, 16 },
        { "right with status: the finger", 0, true, 100, 100 },
        { "right with status: at most 0.92 W", 0, true, 290, 276 },
        { "left without actions: 0.15 of the travel", 0, true, -60, -9 },
        { "left without actions: at most 16", 0, true, -200, -16 },
        { "left within the panel: the finger", 3, false, -100, -100 },
        { "left past the panel: 0.2 of the excess", 3, false, -224, -184 },
        { "left past the panel: at most 16 more", 3, false, -400, -190 },
    };
    for (const Case& c : cases) {
        RowPage page;
        ArchiveSwipeRow* row = page.add(config(c.actions, c.status), 300);
        pull(row, { { c.travel, 20 } });
        EXPECT_DOUBLE_EQ(row->offset(), c.offset) << c.name;
        release(row);
        page.settle();
    }
}

TEST(ArchiveSwipeRowTest, ReleaseOpensOrClosesByDistanceAndFling)
{
    struct Case {
        const char* name;
        std::initializer_list<std::pair<int, int>> moves;
        bool opens;
    };
    // Without a fling the distance decides, with the border somewhere between 30 and 40. A fling
    // overrules it both ways: 20 is enough to open, and the last case is still 100 open when a
    // quick move of 7 to the right closes it.
    const Case cases[] = {
        { "-30 without fling closes", { { -30, 100 } }, false },
        { "-40 without fling opens", { { -40, 100 } }, true },
        { "-20 with a left fling of 800 px/s opens", { { -12, 100 }, { -8, 10 } }, true },
        { "a right fling of 700 px/s closes even far open", { { -107, 100 }, { 7, 10 } }, false },
    };
    for (const Case& c : cases) {
        RowPage page;
        ArchiveSwipeRow* row = page.add(config(3, false), 300);
        pull(row, c.moves);
        release(row);
        // The drag ends with the release itself, before the animation has run.
        EXPECT_FALSE(row->isDragging());
        page.settle();
        EXPECT_EQ(row->isOpen(), c.opens) << c.name;
        EXPECT_DOUBLE_EQ(row->offset(), c.opens ? -174 : 0) << c.name;
        // The shared open row must agree with the row's own state, in the closing cases too.
        EXPECT_EQ(ArchiveSwipeRow::openRow() == row, c.opens) << c.name;
    }
}

TEST(ArchiveSwipeRowTest, TheSpringMovesOnTheTimeSourceAndEndsExactlyOnTarget)
{
    RowPage page;
    ArchiveSwipeRow* row = page.add(config(3, false), 300);
    pull(row, { { -60, 100 } });
    release(row);
    EXPECT_DOUBLE_EQ(row->offset(), -60) << "nothing moves until time passes";
    page.clock.advance(48);
    // After 48 ms the spring has to be strictly between the release point and the target, so
    // neither a jump nor a standstill passes.
    EXPECT_LT(row->offset(), -60);
    EXPECT_GT(row->offset(), -174);
    page.settle();
    EXPECT_DOUBLE_EQ(row->offset(), -174);
}

TEST(ArchiveSwipeRowTest, CommitDistanceAndPanelWidthFollowTheRowWidth)
{
    // Settling takes no time here, so the effects of a release can be checked without advancing
    // the clock.
    ReducedMotionOverride reduced;
    struct Case {
        int width;
        int actions;
        qreal commit;
        qreal panel;
    };
    // 339 and 340 give 0.55 of the width, 186.45 and 187. At 150 that would be 82.5 but the
    // distance is 96, and at 500 it would be 275 but is 240. The panel takes 58 per action at 339
    // and 68 from 340 on: 174 against 204.
    const Case cases[]
        = { { 500, 3, 240, 204 }, { 150, 3, 96, 174 }, { 339, 3, 186.45, 174 }, { 340, 3, 187, 204 } };
    for (const Case& c : cases) {
        RowPage page;
        ArchiveSwipeRow* row = page.add(config(c.actions, true), c.width);
        EXPECT_DOUBLE_EQ(row->commitDistance(), c.commit) << c.width;
        EXPECT_DOUBLE_EQ(row->panelWidth(), c.panel) << c.width;
    }

    // The icon grows exactly at the commit distance; releasing there runs the status action.
    RowPage page;
    int statusRuns = 0;
    ArchiveSwipeRow* row = page.add(config(0, true, &statusRuns), 500);
    // One pixel short of the 240 needed at this width, so the icon must still have its normal
    // size.
    pull(row, { { 239, 50 } });
    EXPECT_DOUBLE_EQ(row->statusIconScale(), 1.0);
    // The position is absolute within the row: the press was at 250, so this is a pull of exactly
    // 240.
    QTest::mouseMove(row, QPoint(250 + 240, 30), 50);
    EXPECT_DOUBLE_EQ(row->offset(), 240);
    EXPECT_DOUBLE_EQ(row->statusIconScale(), 1.14);
    release(row);
    EXPECT_EQ(statusRuns, 1);
    EXPECT_DOUBLE_EQ(row->offset(), 0) << "closed and idle after the action";
    EXPECT_FALSE(row->isBusy());

    // Below the commit distance nothing runs.
    pull(row, { { 200, 50 } });
    release(row);
    EXPECT_EQ(statusRuns, 1);
    EXPECT_DOUBLE_EQ(row->offset(), 0);
}

TEST(ArchiveSwipeRowTest, StartingToDragAnotherRowClosesTheOpenOne)
{
    RowPage page;
    // The rows are 80 high and 100 apart, so a pull on one cannot touch the other.
    ArchiveSwipeRow* first = page.add(config(2, false), 300, 0);
    ArchiveSwipeRow* second = page.add(config(2, false), 300, 100);
    pull(first, { { -80, 100 } });
    release(first);
    page.settle();
    ASSERT_TRUE(first->isOpen());
    EXPECT_EQ(ArchiveSwipeRow::openRow(), first);

    // The new row takes over as soon as it is dragged, before the button is released, and the
    // first one closes meanwhile.
    pull(second, { { -20, 100 } });
    EXPECT_EQ(ArchiveSwipeRow::openRow(), second);
    page.settle();
    EXPECT_FALSE(first->isOpen());
    EXPECT_DOUBLE_EQ(first->offset(), 0);
    release(second);
    page.settle();

    // A tap outside the open row, and a tap on it, close it without reaching the content.
    pull(second, { { -80, 100 } });
    release(second);
    page.settle();
    ASSERT_TRUE(second->isOpen());
    // A point on the page that neither row covers: one ends at y 80, the other at 180, and both
    // are 300 wide.
    QTest::mouseClick(&page.root, Qt::LeftButton, {}, QPoint(600, 400));
    page.settle();
    EXPECT_DOUBLE_EQ(second->offset(), 0);
}

TEST(ArchiveSwipeRowTest, BusyRowsRunOneOperationAndShowOneSnackbarOnFailure)
{
    RowPage page;
    int calls = 0;
    // Holds the operation open for as long as the test wants, so the busy state can be looked at.
    // The copies captured by the action share its state.
    Completion<void> finish;
    ArchiveSwipeRow::Config c = config(0, false);
    c.actions.push_back({ 0xe872, "Delete", QString("Del"), ArchiveSwipeActionStyle::destructive,
        [&calls, finish]() -> QCoro::Task<void> {
            ++calls;
            co_await Completion<void>(finish);
            throw StateError("Deletion not confirmed");
        } });
    ArchiveSwipeRow* row = page.add(c, 300);
    pull(row, { { -60, 100 } });
    release(row);
    page.settle();
    ASSERT_TRUE(row->isOpen());
    auto* button = row->findChild<QAbstractButton*>();
    ASSERT_NE(button, nullptr);
    // The tooltip gives the full label, not the short one passed beside it.
    EXPECT_EQ(button->toolTip(), "Delete");
    QTest::mouseClick(button, Qt::LeftButton);
    // Busy from the click on, although the operation waits until the row has closed; that gap must
    // not let a second press in.
    EXPECT_TRUE(row->isBusy());
    page.settle(); // the row closes before the operation runs
    EXPECT_EQ(calls, 1);
    EXPECT_DOUBLE_EQ(row->offset(), 0);

    // While busy: no second run by the accessibility path, and drags do nothing.
    row->runAccessibleAction("Delete");
    pull(row, { { -60, 100 } });
    release(row);
    EXPECT_DOUBLE_EQ(row->offset(), 0);
    EXPECT_EQ(calls, 1);

    // The error comes out of the wait inside the action. The row has to catch it, become usable
    // again and show a general message instead of the error's own text.
    finish.setError(std::make_exception_ptr(StateError("Deletion not confirmed")));
    page.settle();
    EXPECT_FALSE(row->isBusy());
    EXPECT_DOUBLE_EQ(row->offset(), 0);
    EXPECT_EQ(page.snackbarCount(), 1);
    EXPECT_EQ(page.snackbars->currentText(), "Operation failed. Try again.");
}

TEST(ArchiveSwipeRowTest, StatusActionShowsProgressOnTheUncoveredLayer)
{
    RowPage page;
    Completion<void> finish;
    ArchiveSwipeRow::Config c = config(0, true);
    c.onStatus = [finish]() -> QCoro::Task<void> { co_await Completion<void>(finish); };
    ArchiveSwipeRow* row = page.add(c, 300);
    // Started by name and without a drag, so the row has to move aside by itself to uncover the
    // progress.
    row->runAccessibleAction("Mark visited");
    page.settle();
    EXPECT_TRUE(row->isBusy());
    EXPECT_TRUE(row->showsProgress());
    // 0.88 of 300 is 264: the row stays there while the action runs and returns to 0 only when it
    // finishes.
    EXPECT_DOUBLE_EQ(row->offset(), 0.88 * 300);
    finish.setValue();
    page.settle();
    EXPECT_FALSE(row->isBusy());
    EXPECT_DOUBLE_EQ(row->offset(), 0);
    // Success is silent; only a failure brings up a message.
    EXPECT_EQ(page.snackbarCount(), 0);
}

TEST(ArchiveSwipeRowTest, InertRowsHaveNoGesturesNorAccessibilityActions)
{
    struct Case {
        const char* name;
        bool enabled;
        int actions;
        bool status;
    };
    // Two different reasons for doing nothing: an enabled row with nothing to run, and a disabled
    // one that has both kinds of action.
    const Case cases[] = { { "no actions and no status", true, 0, false }, { "disabled", false, 3, true } };
    for (const Case& c : cases) {
        RowPage page;
        int statusRuns = 0;
        ArchiveSwipeRow::Config cfg = config(c.actions, c.status, &statusRuns);
        cfg.enabled = c.enabled;
        ArchiveSwipeRow* row = page.add(cfg, 300);
        // Pulled both ways, since each side has its own rule; even the slight give of a missing
        // action must not appear.
        pull(row, { { -100, 50 } });
        release(row);
        pull(row, { { 200, 50 } });
        release(row);
        EXPECT_DOUBLE_EQ(row->offset(), 0) << c.name;
        EXPECT_EQ(statusRuns, 0) << c.name;
        EXPECT_TRUE(row->accessibleActionNames().isEmpty()) << c.name;
    }

    // Disabling an open row resets it at once.
    RowPage page;
    ArchiveSwipeRow* row = page.add(config(2, false), 300);
    pull(row, { { -80, 100 } });
    release(row);
    page.settle();
    ASSERT_TRUE(row->isOpen());
    ArchiveSwipeRow::Config disabled = config(2, false);
    disabled.enabled = false;
    // No time is advanced after this, so the row has to jump to 0 and stop being the shared open
    // row within the call.
    row->setConfig(disabled);
    EXPECT_DOUBLE_EQ(row->offset(), 0);
    EXPECT_FALSE(row->isOpen());
    EXPECT_EQ(ArchiveSwipeRow::openRow(), nullptr);
}

TEST(ArchiveSwipeRowTest, AccessibilityOffersEachPanelActionThenTheStatusAction)
{
    RowPage page;
    int presses = 0;
    ArchiveSwipeRow::Config c = config(0, true);
    c.actions = actions(3, &presses);
    ArchiveSwipeRow* row = page.add(c, 300);
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(row);
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->actionInterface(), nullptr);
    // The panel's actions come first in list order and the status action last, so a screen reader
    // gets the same names as the buttons.
    EXPECT_EQ(
        node->actionInterface()->actionNames(), QStringList({ "Edit", "Share", "Delete", "Mark visited" }));
    // The action is chosen by its name. One press after settling shows that it ran once and that
    // the other two did not run.
    node->actionInterface()->doAction("Share");
    page.settle();
    EXPECT_EQ(presses, 1);
    EXPECT_FALSE(row->isBusy());
}

TEST(ArchiveSwipeRowTest, ContentIsSqueezedInTheRegularLayoutAndPushedInTheCompactOne)
{
    // Both layouts start from the same release with the panel 174 wide, so the only difference is
    // what happens to the content.
    for (bool compact : { false, true }) {
        RowPage page(compact);
        ArchiveSwipeRow* row = page.add(config(3, false), 300);
        pull(row, { { -100, 100 } });
        release(row);
        page.settle();
        const QRect surface = row->surfaceGeometry();
        if (compact) {
            // Pushed: the surface keeps its full width of 300 and moves left by the panel's 174.
            EXPECT_EQ(surface, QRect(-174, 0, 300, row->height()));
            EXPECT_FALSE(row->isNarrowed());
        } else {
            // Squeezed: the surface is 300 less 174, that is 126 wide, and starts at -10. It ends
            // at 116, which leaves 10 free before the panel at 126.
            EXPECT_EQ(surface, QRect(-10, 0, 300 - 174, row->height()));
            EXPECT_TRUE(row->isNarrowed());
            EXPECT_EQ(qobject_cast<QLabel*>(row->content())->text(), "Short");
        }
    }
}

TEST(ArchiveSwipeRowTest, RightToLeftTheLeftPullStillOpensThePanelAtTheRightEdge)
{
    RowPage page;
    // Set before the row is added, so the row is laid out from right to left from the start.
    page.root.setLayoutDirection(Qt::RightToLeft);
    ArchiveSwipeRow* row = page.add(config(3, false), 300);
    pull(row, { { -80, 100 } });
    release(row);
    page.settle();
    ASSERT_TRUE(row->isOpen());
    const QList<QAbstractButton*> buttons = row->findChildren<QAbstractButton*>();
    ASSERT_EQ(buttons.size(), 3);
    int right = 0;
    // Takes the outermost right edge of the buttons in the row's own coordinates; 300 means that
    // the panel touches the row's right side.
    for (QAbstractButton* button : buttons)
        right = std::max(right, button->mapTo(row, QPoint(button->width(), 0)).x());
    EXPECT_EQ(right, 300);
    EXPECT_EQ(buttons[0]->toolTip(), "Edit") << "list order, left to right";
    // The direction must not mirror the order either: the first action stays to the left of the
    // last.
    EXPECT_LT(buttons[0]->mapTo(row, QPoint()).x(), buttons[2]->mapTo(row, QPoint()).x());
}

TEST(ArchiveSwipeRowTest, ReducedMotionMakesEverySettleInstant)
{
    RowPage page;
    ArchiveSwipeRow* row = page.add(config(3, false), 300);
    pull(row, { { -60, 100 } });
    release(row);
    page.clock.advance(16);
    // Makes sure the spring is still under way, otherwise the override below would have nothing to
    // cut short.
    ASSERT_GT(row->offset(), -174);
    {
        // Turned on while the spring runs: the next frame ends it on the target.
        ReducedMotionOverride reduced;
        page.clock.advance(16);
        EXPECT_DOUBLE_EQ(row->offset(), -174);
        // From -174 this leads to -24, so the release has to close the row, and it must do so
        // without a tick of the clock.
        pull(row, { { 150, 100 } });
        release(row);
        EXPECT_DOUBLE_EQ(row->offset(), 0) << "closed without any time passing";
    }
}

TEST(ArchiveSwipeRowTest, StatusPalettesAreMadeOncePerBrightness)
{
    RowPage page;
    // The first row may have to make the palettes; the count is taken after it, so that the 20
    // rows below should add nothing.
    page.add(config(0, true), 300);
    const int before = ArchiveSwipeRow::statusPaletteGenerations();
    for (int i = 0; i < 20; ++i)
        page.add(config(0, true), 300, 90 * i);
    EXPECT_EQ(ArchiveSwipeRow::statusPaletteGenerations(), before);
    const auto& light = ArchiveSwipeRow::statusPalettes(false);
    const auto& dark = ArchiveSwipeRow::statusPalettes(true);
    // One more is allowed because the brightness not used so far may be made on this first
    // request.
    EXPECT_LE(ArchiveSwipeRow::statusPaletteGenerations(), before + 1);
    EXPECT_NE(light.visit.primary, light.wish.primary);
    // The surfaces must really differ in brightness, so one palette returned for both themes would
    // fail.
    EXPECT_LT(relativeLuminance(dark.visit.surface), relativeLuminance(light.visit.surface));
}

TEST(ArchiveSwipeRowTest, TheSurfaceLetsABackgroundPhotoShowThrough)
{
    ReducedMotionOverride reduced;
    RowPage page;
    // The visibility is installed on a parent of its own, so it can be switched for this row
    // alone.
    auto* holder = new QWidget(&page.root);
    holder->resize(300, 80);
    auto* row = new ArchiveSwipeRow(config(1, true), {}, holder);
    row->resize(300, 80);
    holder->show();
    QImage image(300, 80, QImage::Format_ARGB32_Premultiplied);
    // Clears the image, then draws only the child widgets and not the holder's own background, so
    // whatever alpha is found comes from the row. The pixel is near the lower right corner of the
    // resting row.
    const auto alphaAtRest = [&] {
        image.fill(Qt::transparent);
        row->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return qAlpha(image.pixel(280, 70));
    };
    WallpaperVisibility::install(holder, true);
    EXPECT_EQ(alphaAtRest(), 0) << "transparent while a photo shows";
    // The same row is drawn again after the switch, so it has to follow the change without being
    // rebuilt.
    WallpaperVisibility::install(holder, false);
    EXPECT_EQ(alphaAtRest(), 255) << "the theme's surface otherwise";
}
