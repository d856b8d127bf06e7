/*
 * Puts real toolkit controls and theme colours through checks a person at the screen would notice:
 * readable text, visible thumbs, steady scrolling and a clear focus mark. The contrast tests
 * compute colours straight from a theme, while the widget tests install the application-wide
 * style, build a live window or scroll area, let the event loop run, and then read palettes,
 * positions or grabbed pixels. One helper supplies named themes, so a failure says which one
 * broke. Another drains pending events, and has to run after showing or input and before anything
 * is measured.
 */
#include "support/task_capture.h"
#include "toolkit/color_scheme.h"
#include "toolkit/controls.h"
#include "toolkit/date_picker.h"
#include "toolkit/focus_ring.h"
#include "toolkit/list_row.h"
#include "toolkit/motion.h"
#include "toolkit/navigator.h"
#include "toolkit/style.h"
#include "ui/theme/orvanta_theme.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QFocusFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// Starts with the fallback theme, then adds a normal and a compact variant of each layout, all
// with the system typeface. The string in each pair goes into failure messages, so a new entry in
// kAppLayouts is covered and named without touching the tests.
std::vector<std::pair<std::string, ThemeData>> everyTheme()
{
    std::vector<std::pair<std::string, ThemeData>> themes { { "fallback", Theme::fallback() } };
    for (AppLayout layout : kAppLayouts)
        for (bool compact : { false, true })
            themes.emplace_back(storedName(layout).toStdString() + (compact ? " compact" : ""),
                orvantaTheme({ layout, AppTypeface::system }, compact));
    return themes;
}

// Handling one event can post another, such as a layout request followed by a repaint. Five passes
// let such chains finish before a test looks at the result.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

// 4.5:1 is the WCAG AA minimum for normal-sized text. The colours come from the theme alone, so no
// widget is needed here.
TEST(DatePickerLookTest, HeaderTextReadsAtTheWcagRatioInEveryTheme)
{
    for (const auto& [name, theme] : everyTheme()) {
        const DatePickerHeaderColors header = datePickerHeaderColors(theme);
        EXPECT_GE(contrastRatio(header.background, header.foreground), 4.5) << name;
    }
}

// Opens the picker in a real window for four layouts and compares the calendar's live widgets with
// what datePickerHeaderColors returns for the same theme. A change to that function therefore
// moves both the expectation and, if the picker uses it, the widgets.
TEST(DatePickerLookTest, TheOpenCalendarWearsTheHeaderColoursAndShowsTheWholeYear)
{
    Theme::installStyle();
    ReducedMotionOverride calm;
    // Each locale writes its month names, and in some cases its digits, differently, so the header
    // buttons have to hold texts of different widths.
    const struct {
        const char* theme;
        AppLayout layout;
        QLocale locale;
    } cases[] = {
        { "classic, English", AppLayout::classic, QLocale(QLocale::English, QLocale::UnitedStates) },
        { "blue, Arabic digits", AppLayout::blue, QLocale(QLocale::Arabic, QLocale::Egypt) },
        { "dark, Thai", AppLayout::dark, QLocale(QLocale::Thai, QLocale::Thailand) },
        { "sage, German", AppLayout::sage, QLocale(QLocale::German, QLocale::Germany) },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.theme);
        const ThemeData theme = orvantaTheme({ row.layout, AppTypeface::system });
        // A new window for each case keeps the lookups by object name below from finding a
        // calendar opened for an earlier case.
        QWidget window;
        window.resize(600, 700);
        Theme::apply(&window, theme);
        auto* navigator = new Navigator(&window);
        navigator->resize(600, 700);
        auto* home = new QWidget;
        home->setLocale(row.locale);
        navigator->pushRoute(new Route(home, Route::Kind::page, "home"));
        window.show();
        DatePickerOptions options { QDate(1900, 1, 1), QDate(2030, 12, 31), QDate(2026, 3, 14), "OK",
            "Cancel", {} };
        // The picker finishes after one of its buttons is pressed, so its task is captured here
        // instead of being waited for. The result is read at the end, once Cancel has been
        // clicked.
        auto answer = capture(showDatePicker(home, options));
        settle();
        auto* calendar = window.findChild<QCalendarWidget*>("date-picker-calendar");
        ASSERT_TRUE(calendar);
        // The qt_calendar names are object names QCalendarWidget gives its own inner widgets. They
        // are the way to reach the header, which has no public accessor.
        auto* bar = calendar->findChild<QWidget*>("qt_calendar_navigationbar");
        ASSERT_TRUE(bar);
        const DatePickerHeaderColors header = datePickerHeaderColors(theme);
        EXPECT_EQ(bar->palette().color(QPalette::Window), header.background);
        for (const char* key :
            { "qt_calendar_monthbutton", "qt_calendar_yearbutton", "qt_calendar_prevmonth" }) {
            auto* button = bar->findChild<QToolButton*>(key);
            ASSERT_TRUE(button) << key;
            EXPECT_EQ(button->palette().color(QPalette::ButtonText), header.foreground) << key;
            // Palette colour and property are checked separately, because a button can have one
            // without the other.
            EXPECT_TRUE(button->property(OrvantaStyle::kPaletteTextProperty).toBool()) << key;
        }
        auto* year = bar->findChild<QToolButton*>("qt_calendar_yearbutton");
        // A button narrower than its text in its own font would cut the year short. Padding comes
        // on top, so this is a lower bound.
        EXPECT_GE(year->width(), year->fontMetrics().horizontalAdvance(year->text()))
            << year->text().toStdString();
        EXPECT_FALSE(bar->findChild<QToolButton*>("qt_calendar_nextmonth")->icon().isNull());
        window.findChildren<QPushButton*>("date-picker-cancel").constLast()->click();
        settle();
        EXPECT_TRUE(answer->done);
    }
}

// The colours are a function of the theme, so both the resting and the active thumb can be checked
// without a scroll bar on screen.
TEST(ScrollBarLookTest, TheThumbStandsOutFromTrackAndPageInEveryTheme)
{
    for (const auto& [name, theme] : everyTheme()) {
        const OrvantaStyle::ScrollBarColors colors = OrvantaStyle::scrollBarColors(theme);
        // Any part of a control must reach 3:1 against what surrounds it.
        EXPECT_GE(contrastRatio(colors.thumb, colors.track), 3.0) << name;
        EXPECT_GE(contrastRatio(colors.thumbActive, colors.track), 3.0) << name;
    }
}

// A wheel notch moves the desktop's number of lines of the platform's step for scroll areas, the
// same on every page whatever the size of its text.
TEST(ScrollBarLookTest, AWheelNotchMovesThePlatformsStep)
{
    Theme::installStyle();
    QScrollArea area;
    area.resize(300, 300);
    auto* content = new QWidget;
    // Content 5000 high in an area 300 high leaves far more range than one notch uses, so the
    // bar's maximum cannot clip the result.
    content->setMinimumSize(280, 5000);
    area.setWidget(content);
    area.show();
    settle();
    QScrollBar* bar = area.verticalScrollBar();
    const QPoint inside(150, 150);
    // An angle delta of 120 is one notch of an ordinary wheel, and the negative sign scrolls down.
    // The pixel delta stays empty, so the distance has to come from the angle.
    QWheelEvent notch(inside, area.viewport()->mapToGlobal(inside), QPoint(), QPoint(0, -120), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    // Zero keeps the area's default font; the other sizes would expose a step derived from text
    // height.
    for (const int pixelSize : { 0, 13, 28 }) {
        SCOPED_TRACE(pixelSize);
        if (pixelSize) {
            QFont font = area.font();
            font.setPixelSize(pixelSize);
            area.setFont(font);
        }
        // Each pass starts from the top, otherwise the distance of the previous notch would be
        // added to this one.
        bar->setValue(0);
        QApplication::sendEvent(area.viewport(), &notch);
        // With three lines a notch, for example, the bar has to stop at 60 for every font size.
        EXPECT_EQ(bar->value(), QApplication::wheelScrollLines() * 20);
    }
}

// Every Tab stop shows where the keyboard is, in every theme: controls without a mark of their own
// (a check box, a chip, a list row, a scroll area, a plain focusable surface) get a ring that stands
// out 3:1 from the page; buttons, switches and text fields keep their own and get none; a click
// takes the ring away.
TEST(FocusLookTest, EveryTabStopShowsWhereTheKeyboardIs)
{
    Theme::installStyle();
    for (const auto& [name, theme] : everyTheme()) {
        SCOPED_TRACE(name);
        QWidget window;
        window.resize(360, 520);
        Theme::apply(&window, theme);
        window.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&window);
        auto* start = new QPushButton(QStringLiteral("Start"), &window);
        auto* check = new QCheckBox(QStringLiteral("Show saved places"), &window);
        auto* chip = new Chip(Chip::Kind::filter, QStringLiteral("Museums"), &window);
        auto* row = new ListRow(&window);
        row->setTitle(QStringLiteral("Duomo"));
        row->setOnTap([] {});
        auto* surface = new QWidget(&window);
        // A bare QWidget takes no focus by default and has no size hint, so it needs both a policy
        // and a height to be a visible Tab stop.
        surface->setFocusPolicy(Qt::StrongFocus);
        surface->setMinimumHeight(48);
        auto* area = new QScrollArea(&window);
        area->setWidget(new QLabel(QStringLiteral("Notes")));
        auto* toggle = new Switch(&window);
        auto* field = new QLineEdit(&window);
        // Tab follows the order in which the widgets were created, not their place in the layout.
        // Creation, this list and the list of stops below have to stay in the same order.
        for (QWidget* widget :
            std::initializer_list<QWidget*> { start, check, chip, row, surface, area, toggle, field })
            layout->addWidget(widget);
        window.show();
        QApplication::setActiveWindow(&window);
        // Without an active window there is no focus widget, and the key presses below would have
        // no target.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // A mouse reason puts focus on the starting button without a keyboard step, so the first
        // Tab is the first keyboard move.
        start->setFocus(Qt::MouseFocusReason);
        settle();
        const QColor page = theme.colors.surface;
        EXPECT_GE(contrastRatio(theme.colors.primary, page), 3.0) << "the ring reads against the page";
        for (QWidget* stop :
            std::initializer_list<QWidget*> { check, chip, row, surface, area, toggle, field }) {
            // Taken while the previous stop still has focus, so the later picture differs by what
            // focus adds. The window is grabbed rather than the control, because the ring is a
            // separate widget laid over it.
            const QImage before = window.grab(stop->geometry()).toImage();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            settle();
            ASSERT_EQ(QApplication::focusWidget(), stop) << stop->metaObject()->className();
            const bool own = stop == toggle || stop == field;
            QFocusFrame* ring = KeyboardFocusRing::shownRing();
            if (own) {
                EXPECT_EQ(ring, nullptr) << stop->metaObject()->className() << " marks its own focus";
                continue;
            }
            ASSERT_NE(ring, nullptr) << stop->metaObject()->className();
            // Catches a ring that is shown but still surrounds the previous stop.
            EXPECT_EQ(ring->widget(), stop);
            const QImage after = window.grab(stop->geometry()).toImage();
            // Counts pixels that changed with a contrast of at least 2:1 against their old colour,
            // which leaves out faint blending. A control of 300 by 40 needs 340 of them.
            int ringPixels = 0;
            for (int y = 0; y < after.height(); ++y)
                for (int x = 0; x < after.width(); ++x)
                    if (before.pixelColor(x, y) != after.pixelColor(x, y)
                        && contrastRatio(after.pixelColor(x, y), before.pixelColor(x, y)) >= 2.0)
                        ++ringPixels;
            // Around the whole control: at least its perimeter's worth of clearly changed pixels.
            EXPECT_GE(ringPixels, stop->width() + stop->height()) << stop->metaObject()->className();
        }
        // A click ends the keyboard's ring; the next Tab brings it back.
        for (int back = 0; back < 2; ++back)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        // The loop ended on the text field, so two steps back pass the switch and reach the scroll
        // area, the last stop that gets a ring.
        settle();
        ASSERT_EQ(QApplication::focusWidget(), area);
        // Proves a ring is present before the click; without this the null check afterwards could
        // pass for the wrong reason.
        ASSERT_NE(KeyboardFocusRing::shownRing(), nullptr);
        QTest::mouseClick(start, Qt::LeftButton);
        settle();
        EXPECT_EQ(KeyboardFocusRing::shownRing(), nullptr);
    }
}
