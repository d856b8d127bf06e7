/*
 * Builds real toolkit widgets, drives them with synthetic clicks, keys and mouse moves, and checks
 * the resulting state, signals and pixels. The tests are independent of each other: signals are
 * collected in local counters and vectors through lambdas that capture by reference, and widgets
 * live on the stack or under a local parent. The icon and glyph tests also touch the application's
 * palette and font, which they save first and put back through a scope guard. They share the
 * glyphColour helpers, which turn a drawn icon into one comparable colour. Where a widget reacts
 * to being shown or placed, the test runs the event loop once before it looks.
 */
#include "core/async.h"
#include "core/scope.h"
#include "toolkit/app_bar.h"
#include "toolkit/buttons.h"
#include "toolkit/color_scheme.h"
#include "toolkit/controls.h"
#include "toolkit/dialogs.h"
#include "toolkit/icons.h"
#include "toolkit/menus.h"
#include "toolkit/motion.h"
#include "toolkit/navigation_bar.h"
#include "toolkit/refreshable_list.h"
#include "toolkit/row_menu.h"
#include "toolkit/scroll_content.h"
#include "toolkit/shortcut_text.h"
#include "toolkit/swipe.h"
#include "toolkit/text_direction.h"
#include "toolkit/text_field.h"
#include "toolkit/theme.h"
#include "toolkit/themed_glyph.h"
#include "toolkit/wrapped_label.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

using namespace orvanta;

// The same widget is tested in both its modes, told apart by the flag right after the segment
// list: false replaces the selection on a click, true adds or removes the clicked segment.
TEST(SegmentedChoiceTest, SingleAndMultipleChoiceKeepTheirRules)
{
    // Declared before the widgets, so it is destroyed after them and holds for their whole life.
    ReducedMotionOverride calm;
    SegmentedChoice single({ { "normal", "Classic" }, { "compact", "Compact" } }, false, true);
    single.setSelected({ "normal" });
    std::vector<QSet<QString>> changes;
    // Connected after the starting selection is set, so whatever setSelected emits cannot count
    // towards the single change expected below.
    QObject::connect(
        &single, &SegmentedChoice::selectionChanged, [&](const QSet<QString>& s) { changes.push_back(s); });
    single.show();
    single.segmentButton("compact")->click();
    single.segmentButton("compact")->click(); // choosing the chosen one again changes nothing
    EXPECT_EQ(single.selected(), QSet<QString> { "compact" });
    ASSERT_EQ(changes.size(), 1u);

    SegmentedChoice multi({ { "wish", "Wish" }, { "visited", "Visited" } }, true, true);
    multi.setSelected({ "wish" });
    multi.show();
    multi.segmentButton("visited")->click();
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // comma between the two strings would split the macro's arguments.
    EXPECT_EQ(multi.selected(), (QSet<QString> { "wish", "visited" }));
    // From {wish, visited} this click leaves {visited}; the next click hits the last selected
    // segment and is refused.
    multi.segmentButton("wish")->click();
    multi.segmentButton("visited")->click(); // the last one stays: never empty unless allowed
    EXPECT_EQ(multi.selected(), QSet<QString> { "visited" });
    // Set after construction and after a refused click: the same click that left {visited} alone
    // now empties it, so the rule is applied at the time of the click.
    multi.setEmptySelectionAllowed(true);
    multi.segmentButton("visited")->click();
    EXPECT_TRUE(multi.selected().isEmpty());
}

// A name the user typed reaches buttons and menus, which would read its "&" as a shortcut mark.
TEST(MnemonicTest, UserTextShowsEveryAmpersandAndGrabsNoShortcut)
{
    // Qt takes the "&" in "&Tom" as a mark for Alt+T and draws "&&" as a single "&", so "R&&D"
    // handed over as it is would appear as "R&D". The list covers a mark at the start, in the
    // middle and at the end, and runs of two and three.
    const QString texts[] = { "Greece & Italy", "&Tom", "R&&D", "end &", "&&&", "Ünïcode & 東京" };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        // Both checks are needed. Dropping the ampersands would satisfy the shortcut check alone;
        // this one demands that the reader still sees the text exactly as typed.
        EXPECT_EQ(mnemonicShown(mnemonicSafe(text)), text);
        EXPECT_TRUE(QKeySequence::mnemonic(mnemonicSafe(text)).isEmpty());

        // A new host for each text: it owns the widgets the lambdas below create with new and
        // deletes them at the end of the round.
        QWidget host;
        // The widgets are built when label() is called in the loop below, within the same round,
        // so capturing text and host by reference holds.
        const std::pair<const char*, std::function<QString()>> places[] = {
            { "button", [&] { return (new AppButton(ButtonVariant::filled, text, &host))->text(); } },
            { "icon button",
                [&] { return (new AppButton(ButtonVariant::text, 0xe145, text, &host))->text(); } },
            { "dialog action",
                [&] { return (new AppDialog(QString(), &host))->addAction(text, 1)->text(); } },
            { "menu entry",
                [&] { return (new PopupMenuButton(0xe145, "Menu", &host))->addEntry(text, 1)->text(); } },
            { "row menu entry",
                [&] {
                    auto* row = new QWidget(&host);
                    // The entry builder is handed over to be called later, when the menu opens, so
                    // it takes its own copy of the text.
                    RowMenu::attach(row, [text] { return QList<RowMenuEntry> { { text, [] {} } }; });
                    QMenu* menu = RowMenu::of(row)->popup(QPoint());
                    // A missing or empty menu gives an empty string, which differs from all the
                    // texts above, so the check fails with the place's name instead of crashing.
                    const QString shown
                        = menu && !menu->actions().isEmpty() ? menu->actions().first()->text() : QString();
                    // The label was copied out first because the menu's actions may go with it.
                    // Deleting a null menu does nothing.
                    delete menu;
                    return shown;
                } },
        };
        for (const auto& [where, label] : places) {
            const QString shown = label();
            EXPECT_EQ(mnemonicShown(shown), text) << where;
            EXPECT_TRUE(QKeySequence::mnemonic(shown).isEmpty()) << where;
        }
    }
    // A button's text offered again in a row's menu is shown once, not escaped twice.
    QWidget box;
    new QHBoxLayout(&box);
    box.layout()->addWidget(new AppButton(ButtonVariant::text, "Tom & Jerry", &box));
    const QList<RowMenuEntry> offered = RowMenu::entriesOfButtons(&box);
    // Stops the test before first() is called on an empty list. The entry must hold the plain
    // text, because the menu escapes what it is given: an entry of "Tom && Jerry" would be shown
    // with both ampersands.
    ASSERT_EQ(offered.size(), 1);
    EXPECT_EQ(offered.first().text, QStringLiteral("Tom & Jerry"));
}

// Back buttons speak the interface's language once the program publishes its words.
TEST(AppBarTest, TheBackTooltipComesFromThePublishedTexts)
{
    // The page sits below the widget that carries the texts, so the second lookup has to climb to
    // an ancestor. Before anything is installed the built-in "Back" is the answer. The same page
    // answers differently afterwards, so the text is looked up at each call and not kept from the
    // first one.
    QWidget root;
    auto* page = new QWidget(&root);
    EXPECT_EQ(backButtonText(page), QStringLiteral("Back"));
    ToolkitTexts german;
    german.back = QStringLiteral("Zurück");
    Scope<ToolkitTexts>::install(&root, &german);
    EXPECT_EQ(backButtonText(page), QStringLiteral("Zurück"));
}

// Covers keyboard and pointer paths together: a chip's deletion must be reachable by both, and a
// click on its delete area must not count as a click on the chip as well.
TEST(ControlsTest, SwitchTogglesByKeyAndInputChipsReportDeletion)
{
    ReducedMotionOverride calm;
    Switch toggle;
    toggle.show();
    toggle.setFocus();
    QTest::keyClick(&toggle, Qt::Key_Space);
    EXPECT_TRUE(toggle.isChecked());

    Chip chip(Chip::Kind::input, "Beaches");
    // No layout sizes this chip, and the click positions below are worked out from its width and
    // height, so it needs its natural size first.
    chip.resize(chip.sizeHint());
    chip.show();
    int deleted = 0, clicked = 0;
    QObject::connect(&chip, &Chip::deleted, [&] { ++deleted; });
    QObject::connect(&chip, &Chip::clicked, [&] { ++clicked; });
    // 21 pixels in from the right edge falls on the delete mark; 12 pixels in from the left,
    // further down, falls on the chip's body.
    QTest::mouseClick(&chip, Qt::LeftButton, {}, QPoint(chip.width() - 21, chip.height() / 2));
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(clicked, 0);
    QTest::mouseClick(&chip, Qt::LeftButton, {}, QPoint(12, chip.height() / 2));
    EXPECT_EQ(clicked, 1);
    chip.setFocus();
    // Deletes through the keyboard, so the count goes from 1 to 2 without a pointer.
    QTest::keyClick(&chip, Qt::Key_Backspace);
    EXPECT_EQ(deleted, 2);

    Chip filter(Chip::Kind::filter, "Visited");
    const int before = filter.sizeHint().width();
    filter.setChecked(true);
    EXPECT_GT(filter.sizeHint().width(), before) << "room for the check mark";
}

// Looks up the counter and support labels by object name, so renaming them in the widget breaks
// this test.
TEST(TextFieldTest, LimitCountsCharactersAndErrorsReplaceHelpText)
{
    TextField field;
    field.setLabel("Name");
    field.setHelperText("As on the map");
    field.setMaxLength(5);
    field.show();
    // Seven letters against a limit of five: the last two keystrokes are dropped and "Venez"
    // stays.
    QTest::keyClicks(field.input(), "Venezia");
    EXPECT_EQ(field.text(), "Venez");
    auto* counter = field.findChild<QLabel*>("text-field-counter");
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->text(), "5/5");
    auto* support = field.findChild<QLabel*>("text-field-support");
    EXPECT_EQ(support->text(), "As on the map");
    // The error appears in the very label that held the help text, so the support pointer found
    // earlier stays good.
    field.setErrorText("Invalid name");
    EXPECT_EQ(support->text(), "Invalid name");
    EXPECT_TRUE(field.input()->property("hasError").toBool());
    EXPECT_EQ(field.input()->accessibleName(), "Name");
    // Emoji with modifiers count as one character each.
    field.setText({});
    // Sent as an input method commit so that both emoji arrive whole in one string. Each is a
    // thumb plus a skin tone, four UTF-16 units, so the commit is eight units long: a limit
    // counted in units would cut it at five, while counted as characters it is 2 of 5. The field
    // was emptied first because "Venez" had used up the limit.
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("👍🏽👍🏽"));
    QApplication::sendEvent(field.input(), &commit);
    EXPECT_EQ(counter->text(), "2/5");
}

// The refresh is held open by a gate the test controls, so the second key press surely arrives
// while the first refresh is still running.
TEST(RefreshableListTest, F5RunsOneRefreshAtATime)
{
    RefreshableList list;
    list.resize(300, 400);
    int started = 0;
    Completion<void> gate;
    // Counts the start, then suspends at the gate until setValue is called, which keeps the list
    // in its refreshing state without any timing.
    list.setOnRefresh([&]() -> QCoro::Task<void> {
        ++started;
        co_await gate;
    });
    list.show();
    list.setFocus();
    QTest::keyClick(&list, Qt::Key_F5);
    QTest::keyClick(&list, Qt::Key_F5);
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(list.isRefreshing());
    // Resumes the waiting coroutine directly: the list is expected to be idle on the next line,
    // with no event loop run in between.
    gate.setValue();
    EXPECT_FALSE(list.isRefreshing());
    // True means a refresh was started. The count reaching 2 shows that a finished refresh no
    // longer blocks the next one.
    EXPECT_TRUE(list.refresh());
    EXPECT_EQ(started, 2);
}

// Three drags on one row, with a single vector collecting the end offsets. Its size after each
// drag tells whether that drag counted as a swipe.
TEST(SwipeTrackerTest, HorizontalDragsSwipeAndVerticalOnesDoNot)
{
    QWidget row;
    row.resize(300, 60);
    SwipeTracker tracker(&row);
    std::vector<qreal> ends;
    QObject::connect(
        &tracker, &SwipeTracker::dragEnded, [&](qreal offset, qreal) { ends.push_back(offset); });
    row.show();

    // Moves 2 pixels across and 30 down, so the tracker must leave it alone and report no end.
    QTest::mousePress(&row, Qt::LeftButton, {}, QPoint(150, 30));
    QTest::mouseMove(&row, QPoint(152, 60));
    QTest::mouseRelease(&row, Qt::LeftButton, {}, QPoint(152, 60));
    EXPECT_TRUE(ends.empty()) << "mostly vertical: the list scrolls";

    QTest::mousePress(&row, Qt::LeftButton, {}, QPoint(150, 30));
    // Built by hand so that it surely carries the held left button, and so that the very same
    // event can be sent again for the right-to-left case. From x 150 to 90 it travels 60 pixels
    // left and only 2 down.
    QMouseEvent move(QEvent::MouseMove, QPointF(90, 32), row.mapToGlobal(QPointF(90, 32)), Qt::NoButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&row, &move);
    QTest::mouseRelease(&row, Qt::LeftButton, {}, QPoint(90, 32));
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0], -60);

    // Right to left, the same movement points towards the row's end.
    row.setLayoutDirection(Qt::RightToLeft);
    QTest::mousePress(&row, Qt::LeftButton, {}, QPoint(150, 30));
    QApplication::sendEvent(&row, &move);
    QTest::mouseRelease(&row, Qt::LeftButton, {}, QPoint(90, 32));
    ASSERT_EQ(ends.size(), 2u);
    // The offset is measured along the reading direction: 90 - 150 = -60 on screen becomes 60 once
    // the row runs right to left.
    EXPECT_EQ(ends[1], 60);
}

// The colour of a drawn glyph: its most opaque pixel.
QColor glyphColour(const QPixmap& pixmap)
{
    // Antialiased edges are partly transparent and may carry imprecise colours, so the most opaque
    // pixel stands for the glyph. Among equals the first one wins, row by row. A blank or null
    // pixmap leaves the transparent start value, whose rgb() reads as black.
    const QImage image = pixmap.toImage();
    QColor best(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > best.alpha())
                best = image.pixelColor(x, y);
    return best;
}

// Reads the icon the button holds in its normal state at 24 × 24, not a grab of the screen, so
// hover or focus effects do not enter the comparison.
QColor glyphColour(const QAbstractButton& button)
{
    return glyphColour(button.icon().pixmap(QSize(24, 24)));
}

// A page builds its buttons before it is placed in the window; once placed, they draw in the
// window's theme, also when that theme is already the application's (a dark window's).
TEST(IconButtonTest, ButtonsBuiltBeforeTheirWindowDrawInItsTheme)
{
    // The application's palette and font outlive the test, so they are saved before a theme is
    // applied and would otherwise colour the tests that follow.
    const QPalette palette = QApplication::palette();
    const QFont font = QApplication::font();
    const auto restore = qScopeGuard([&] {
        QApplication::setPalette(palette);
        QApplication::setFont(font);
    });
    for (const bool dark : { false, true }) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const ThemeData theme = ThemeData::fromScheme(ColorScheme::fromSeed(QColor(0x24, 0x63, 0xEB), dark));
        QWidget window;
        Theme::apply(&window, theme);
        // Without a parent, so the buttons made next cannot reach the window's theme while they
        // are being built.
        auto* page = new QWidget;
        auto* row = new QHBoxLayout(page);
        // Takes a different way into the window than the other two: it has no parent at all until
        // the layout adopts it, while they are children of the page from the start.
        auto* loose = new IconButton(MaterialIcons::arrowForward, QStringLiteral("Search"));
        row->addWidget(loose);
        auto* child = new IconButton(MaterialIcons::close, QStringLiteral("Close"), page);
        row->addWidget(child);
        auto* text = new AppButton(ButtonVariant::text, MaterialIcons::add, QStringLiteral("Add"), page);
        row->addWidget(text);
        (new QVBoxLayout(&window))->addWidget(page);
        window.show();
        // Delivers pending events, so that a colour change made in answer to one is done before
        // the icons are read.
        QApplication::processEvents();
        const QColor icon = theme.button(ButtonVariant::icon).foreground;
        EXPECT_EQ(glyphColour(*loose).rgb(), icon.rgb());
        EXPECT_EQ(glyphColour(*child).rgb(), icon.rgb());
        EXPECT_EQ(glyphColour(*text).rgb(), theme.button(ButtonVariant::text).foreground.rgb());
    }
}

// Glyphs kept in a theme colour take the theme they end up in: built before their page is placed in
// a dark window, or shown before the theme turns dark.
TEST(ThemedGlyphTest, GlyphsShowTheColoursOfTheThemeTheyAreShownIn)
{
    const QPalette palette = QApplication::palette();
    const QFont font = QApplication::font();
    // A failed ASSERT returns from the test at once; the guard restores the application's look on
    // that path too.
    const auto restore = qScopeGuard([&] {
        QApplication::setPalette(palette);
        QApplication::setFont(font);
    });
    const ThemeData light = ThemeData::fromScheme(ColorScheme::fromSeed(QColor(0x24, 0x63, 0xEB), false));
    const ThemeData dark = ThemeData::fromScheme(ColorScheme::fromSeed(QColor(0x24, 0x63, 0xEB), true));
    // If both themes gave a role the same colour, a glyph that never changed would pass the checks
    // below, so the test stops here in that case.
    ASSERT_NE(light.colors.onSecondaryContainer.rgb(), dark.colors.onSecondaryContainer.rgb());
    ASSERT_NE(light.colors.primary.rgb(), dark.colors.primary.rgb());

    struct Glyph {
        const char* name;
        // A pointer to member, so one row of the table can read its expected colour from either
        // theme: light.colors.*role before the switch, dark.colors.*role after it.
        QColor ColorScheme::*role;
        std::function<QWidget*(QWidget* page)> make;
        std::function<QColor(QWidget*)> shown;
    };
    const Glyph glyphs[] = {
        { "tonal button", &ColorScheme::onSecondaryContainer,
            [](QWidget* page) {
                return new FilledTonalIconButton(MaterialIcons::close, QStringLiteral("Close"), page);
            },
            [](QWidget* widget) { return glyphColour(*static_cast<QAbstractButton*>(widget)); } },
        { "glyph label", &ColorScheme::primary,
            [](QWidget* page) {
                // The label is told its role here, and the row names the same one for the expected
                // colour; the two must be changed together.
                return new ThemedGlyphLabel(MaterialIcons::info, &ColorScheme::primary, 24, page);
            },
            [](QWidget* widget) { return glyphColour(static_cast<QLabel*>(widget)->pixmap()); } },
    };
    for (const Glyph& glyph : glyphs)
        for (const bool switched : { false, true }) {
            SCOPED_TRACE(testing::Message() << glyph.name << (switched ? ", theme switched" : ", placed"));
            QWidget window;
            // Both variants end in the dark theme. Unswitched, the window is dark before the page
            // is placed in it; switched, it starts light and turns dark while shown.
            Theme::apply(&window, switched ? light : dark);
            auto* page = new QWidget;
            QWidget* widget = glyph.make(page);
            (new QVBoxLayout(page))->addWidget(widget);
            (new QVBoxLayout(&window))->addWidget(page);
            window.show();
            QApplication::processEvents();
            if (switched) {
                // Proves the glyph was really drawn light first, so the dark colour found
                // afterwards must come from the switch.
                EXPECT_EQ(glyph.shown(widget).rgb(), (light.colors.*glyph.role).rgb());
                Theme::apply(&window, dark);
                QApplication::processEvents();
            }
            EXPECT_EQ(glyph.shown(widget).rgb(), (dark.colors.*glyph.role).rgb());
        }
}

TEST(LayoutDirectionTest, ArabicAndHebrewReadRightToLeft)
{
    // Region suffixes may follow a hyphen or an underscore, and "iw", the former code for Hebrew,
    // counts like "he".
    for (const char* code : { "ar", "he", "iw", "ar-EG", "he_IL", "fa" })
        EXPECT_EQ(layoutDirectionFor(code), Qt::RightToLeft) << code;
    // An empty code falls back to left to right, and a script suffix as in "zh-Hans" does not
    // disturb the answer.
    for (const char* code : { "en", "hi", "zh-Hans", "th", "" })
        EXPECT_EQ(layoutDirectionFor(code), Qt::LeftToRight) << code;
}

// Unlike a segmented choice, which stays silent when the chosen segment is clicked again, the bar
// reports the repeat: two clicks on index 1 give {1, 1} while the selected index stays 1.
TEST(NavigationBarTest, ReselectingTheCurrentDestinationIsReported)
{
    NavigationBar bar({ { 0xe88a, 0, "Map", "nav-map" }, { 0xe896, 0, "Collections", "nav-collections" } });
    std::vector<int> chosen;
    QObject::connect(&bar, &NavigationBar::destinationSelected, [&](int i) { chosen.push_back(i); });
    bar.show();
    // The cast is unchecked, so it relies on the bar building its destinations as QAbstractButton.
    static_cast<QAbstractButton*>(bar.destinationWidget(1))->click();
    static_cast<QAbstractButton*>(bar.destinationWidget(1))->click();
    EXPECT_EQ(bar.selectedIndex(), 1);
    EXPECT_EQ(chosen, (std::vector<int> { 1, 1 }));
}

// Content given to a scroll area that is not shown yet is measured only at the width it is shown
// at, and keeps its own background setting.
TEST(ScrollContentTest, ContentIsMeasuredOnlyAtTheWidthItIsShownAt)
{
    struct Paragraph : QLabel {
        using QLabel::QLabel;
        // Records the widths the layout asks about. It is mutable because heightForWidth is const.
        mutable QList<int> asked;
        int heightForWidth(int width) const override
        {
            asked.append(width);
            return QLabel::heightForWidth(width);
        }
    };
    QWidget screen;
    auto* column = new QVBoxLayout(&screen);
    // With no margins here and no frame on the scroll area, the viewport can take the full 500
    // pixels the screen is given below.
    column->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(&screen);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    column->addWidget(scroll);
    auto* content = new QWidget;
    auto* rows = new QVBoxLayout(content);
    auto* paragraph = new Paragraph(QStringLiteral("A paragraph long enough to wrap when it is narrow"));
    paragraph->setWordWrap(true);
    rows->addWidget(paragraph);

    setScrollContentWhenShown(scroll, content);
    // While the area is hidden the content is not yet its widget, but already a child of the
    // viewport, so it has an owner even if the area is never shown.
    EXPECT_EQ(scroll->widget(), nullptr);
    EXPECT_EQ(content->parentWidget(), scroll->viewport());
    screen.resize(500, 300);
    screen.show();
    QCoreApplication::processEvents();

    EXPECT_EQ(scroll->widget(), content);
    EXPECT_TRUE(paragraph->isVisible());
    // QScrollArea::setWidget turns this property on, so the helper has to put the content's own
    // setting back afterwards.
    EXPECT_FALSE(content->autoFillBackground());
    // Never at the width of a new widget, below what the paragraph itself asks for.
    const QList<int> asked = paragraph->asked;
    // An empty record would let the loop below pass without checking anything.
    ASSERT_FALSE(asked.isEmpty());
    // Asked after the record was copied, so a measurement made by sizeHint itself could not slip
    // into the widths being checked.
    const int preferred = paragraph->sizeHint().width();
    for (int width : asked)
        EXPECT_GE(width, preferred);

    // Given to a scroll area already on screen, the content goes in at once.
    auto* other = new QWidget;
    // QScrollArea deletes the widget it replaces, so content and paragraph must not be used from
    // here on.
    setScrollContentWhenShown(scroll, other);
    EXPECT_EQ(scroll->widget(), other);
}

// A wrapped label answers each height as a fresh label would, whatever changed since it was last
// asked: the kept heights go with what they were measured for.
TEST(WrappedLabelTest, HeightsFollowEveryChangeTheyDependOn)
{
    // The large first paragraph makes the height depend on the markup being read as rich text: as
    // plain text the tags themselves are shown, in the normal font.
    const QString markup
        = QStringLiteral("<p style=\"font-size:40px\">Big</p> and a tail long enough to wrap");
    struct Case {
        const char* change;
        std::function<void(QLabel&)> apply;
    };
    const Case cases[] = {
        { "text", [](QLabel& l) { l.setText(QStringLiteral("Short")); } },
        { "format", [](QLabel& l) { l.setTextFormat(Qt::PlainText); } },
        { "font",
            [](QLabel& l) {
                QFont f = l.font();
                f.setPixelSize(30);
                l.setFont(f);
            } },
        { "wrapping", [](QLabel& l) { l.setWordWrap(false); } },
        { "margins", [](QLabel& l) { l.setContentsMargins(0, 20, 0, 20); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        // The plain QLabel gets the same setup and the same change, so it serves as the reference
        // and no pixel heights, which vary with the fonts installed, are written down.
        WrappedLabel label(markup);
        QLabel fresh(markup);
        // The cast gives the braced list a single element type; a WrappedLabel* beside a QLabel*
        // would not compile.
        for (QLabel* l : { static_cast<QLabel*>(&label), &fresh }) {
            l->setTextFormat(Qt::RichText);
            l->setWordWrap(true);
        }
        // Width 80 comes twice, so its second answer can come from the kept heights and must still
        // match.
        for (int width : { 80, 160, 80 })
            EXPECT_EQ(label.heightForWidth(width), fresh.heightForWidth(width));
        c.apply(label);
        c.apply(fresh);
        // The widths measured before the change are asked again: a height kept from then would
        // differ from the reference wherever the change affects it.
        for (int width : { 80, 160 })
            EXPECT_EQ(label.heightForWidth(width), fresh.heightForWidth(width)) << width;
    }
}
