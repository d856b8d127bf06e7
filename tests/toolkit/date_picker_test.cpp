/*
 * Opens the date picker on a real navigator, answers it through its buttons or its calendar, and
 * checks the date the awaiting caller receives. The tests start the picker's task with capture and
 * then act on the dialog straight away, because it is up as soon as that call returns. The chevron
 * test needs no dialog: it styles a bare calendar and looks at the drawn icons.
 */
#include "support/glyph_direction.h"
#include "support/task_capture.h"
#include "toolkit/date_picker.h"
#include "toolkit/motion.h"
#include "toolkit/navigator.h"
#include "toolkit/theme.h"

#include <QCalendarWidget>
#include <QGuiApplication>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// Gives a test a shown window with one page route, home, from which the dialogs are opened. The
// navigator is a child of the window and goes with it.
class DatePickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(600, 700);
        navigator = new Navigator(&window);
        navigator->resize(600, 700);
        home = new QWidget;
        navigator->pushRoute(new Route(home, Route::Kind::page, "home"));
        window.show();
    }

    DatePickerOptions options(QDate initial) const
    {
        // The allowed days run from 1 January 1900 to 30 June 2025; the tests vary the initial
        // day.
        return { QDate(1900, 1, 1), QDate(2025, 6, 30), initial, QStringLiteral("OK"),
            QStringLiteral("Cancel"), {} };
    }

    // A closed dialog lingers until deleted later: the newest one is the open one.
    QCalendarWidget* calendar() const
    {
        // value(0) gives a null pointer when nothing is found, so a test can assert that the
        // calendar exists.
        return window.findChildren<QCalendarWidget*>("date-picker-calendar").value(0);
    }
    // constLast() needs a non-empty list, so a dialog with this button must exist.
    void press(const char* name) const { window.findChildren<QPushButton*>(name).constLast()->click(); }

    ReducedMotionOverride calm;
    QWidget window;
    Navigator* navigator = nullptr;
    QWidget* home = nullptr;
};

} // namespace

TEST_F(DatePickerTest, OpensInsideTheRangeAndAnswersTheSelectedDay)
{
    // A stored date after the last allowed day opens at the last day.
    auto answer = capture(showDatePicker(home, options(QDate(2030, 1, 1))));
    ASSERT_TRUE(calendar());
    EXPECT_EQ(calendar()->selectedDate(), QDate(2025, 6, 30));
    EXPECT_EQ(calendar()->maximumDate(), QDate(2025, 6, 30));
    EXPECT_EQ(calendar()->minimumDate(), QDate(1900, 1, 1));

    // Selecting a day does not answer yet; the confirm button does.
    calendar()->setSelectedDate(QDate(2024, 2, 29));
    press("date-picker-confirm");
    ASSERT_TRUE(answer->done);
    // Two layers: the outer value is the task's result, the inner optional is the picked day,
    // empty when none was picked.
    EXPECT_EQ(*answer->value, std::optional<QDate>(QDate(2024, 2, 29)));
}

TEST_F(DatePickerTest, CancelEnterAndBadRanges)
{
    auto cancelled = capture(showDatePicker(home, options(QDate(2020, 5, 5))));
    press("date-picker-cancel");
    ASSERT_TRUE(cancelled->done);
    // Removes the cancelled dialog now, so the lookups by name below find just the one opened
    // next.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(cancelled->value->has_value());

    auto entered = capture(showDatePicker(home, options(QDate(2020, 5, 5))));
    // QCalendarWidget emits this signal on Enter or a double click; it answers with its day
    // without the confirm button.
    emit calendar()->activated(QDate(2020, 5, 7));
    ASSERT_TRUE(entered->done);
    EXPECT_EQ(*entered->value, std::optional<QDate>(QDate(2020, 5, 7)));

    DatePickerOptions backwards = options(QDate(2020, 1, 1));
    // The range now starts in 2025 and ends in 1900. The task must finish at once with no day,
    // without waiting for a press.
    std::swap(backwards.first, backwards.last);
    auto refused = capture(showDatePicker(home, backwards));
    ASSERT_TRUE(refused->done);
    EXPECT_FALSE(refused->value->has_value());
}

// The month buttons' chevrons point back and forward along the reading direction. The icon set turns
// them for a right-to-left program by itself; one chosen for that direction here was turned back.
TEST(DateCalendarChevrons, PointBackAndForwardAlongTheReadingDirection)
{
    const struct {
        const char* name;
        Qt::LayoutDirection direction;
        bool previousPointsLeft;
    } cases[] = {
        { "left to right", Qt::LeftToRight, true },
        { "right to left", Qt::RightToLeft, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the calendar is built, since the direction belongs to the whole application
        // and decides how the icons are drawn. The guard resets it after each round.
        QGuiApplication::setLayoutDirection(c.direction);
        const auto restore = qScopeGuard([] { QGuiApplication::setLayoutDirection(Qt::LeftToRight); });
        QCalendarWidget calendar;
        styleDateCalendar(&calendar, Theme::fallback());
        // These are the names Qt itself gives the month buttons, hence the check below that both
        // were found.
        auto* previous = calendar.findChild<QToolButton*>(QStringLiteral("qt_calendar_prevmonth"));
        auto* next = calendar.findChild<QToolButton*>(QStringLiteral("qt_calendar_nextmonth"));
        ASSERT_TRUE(previous && next);
        const QImage back = previous->icon().pixmap(QSize(20, 20)).toImage();
        const QImage forward = next->icon().pixmap(QSize(20, 20)).toImage();
        EXPECT_EQ(chevronPointsLeft(back, back.rect()), c.previousPointsLeft);
        // The next button must point the opposite way, so two chevrons turned alike fail in either
        // direction.
        EXPECT_EQ(chevronPointsLeft(forward, forward.rect()), !c.previousPointsLeft);
    }
}
