// How the toolkit is worked from the keyboard and the mouse's second button: the back keys on
// pages, focus rings of icon buttons, rows' own menus and arrow keys in lists.
#include "support/task_capture.h"
#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "toolkit/list_row.h"
#include "toolkit/navigator.h"
#include "toolkit/refreshable_list.h"
#include "toolkit/row_menu.h"
#include "toolkit/shortcut_text.h"
#include "toolkit/style.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <optional>

using namespace orvanta;

namespace {

// Repeats because handling one round of events can post further ones. Deferred deletions are sent
// by hand, since processEvents alone does not carry out deleteLater when no event loop is running.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Sends a key as the window system would: to whatever holds the keyboard.
void press(QKeyCombination key)
{
    // The target is looked up at the moment of the key, so a test also checks where earlier steps
    // left the keyboard. A failed assertion returns from this helper only: the key is not sent and
    // the calling test goes on.
    QWidget* target = QApplication::focusWidget();
    ASSERT_TRUE(target) << "nothing holds the keyboard";
    QTest::keyClick(target, key.key(), key.keyboardModifiers());
}

// A shown and active window with a navigator at depth 1, whose home page holds a focused button.
// The window owns the navigator as its child, so the raw pointers are good only while this object
// lives.
struct Window {
    QWidget window;
    Navigator* navigator;
    QPushButton* homeButton;

    Window()
    {
        window.resize(600, 400);
        auto* layout = new QVBoxLayout(&window);
        navigator = new Navigator(&window);
        layout->addWidget(navigator);
        auto* home = new QWidget;
        homeButton = new QPushButton("Open", home);
        navigator->pushRoute(new Route(home, Route::Kind::page, "home"));
        window.show();
        QApplication::setActiveWindow(&window);
        // A widget reports hasFocus() only in the active window, so the wait has to come before
        // focus is set. EXPECT is used because a fatal assertion returns, which a constructor does
        // not allow.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        homeButton->setFocus(Qt::TabFocusReason);
    }
};

TEST(KeyboardTest, BackKeysCloseAPageOpenedFromAFocusedControl)
{
    // The button that opened the page is hidden with the home: the keyboard must follow the page, or
    // its keys go nowhere the navigator hears.
    const QList<QKeyCombination> keys = { QKeyCombination(Qt::Key_Escape),
        standardShortcut(QKeySequence::Close, QKeySequence(Qt::CTRL | Qt::Key_W))[0] };
    for (const QKeyCombination key : keys) {
        // A fresh window for each key, so every round starts with the home's button focused and
        // goes from depth 2 back to 1.
        Window w;
        auto* page = new QWidget;
        page->setObjectName("page");
        new QLabel("Read only", page);
        w.navigator->pushRoute(new Route(page, Route::Kind::page, "page"));
        settle();
        ASSERT_EQ(w.navigator->depth(), 2);
        // The test has set no focus since the push, and the page holds only a label. The key
        // therefore goes to whatever the navigator itself gave the keyboard to, which is the point
        // checked here.
        press(key);
        settle();
        EXPECT_EQ(w.navigator->depth(), 1) << QKeySequence(key).toString().toStdString();
        EXPECT_TRUE(w.homeButton->hasFocus()) << "the keyboard returns where it was on the home";
    }
}

// Compares a picture of the button without focus to one with it and counts the pixels that clearly
// differ. That way the ring is checked for being visible against each background, not for an exact
// shape or colour.
TEST(KeyboardTest, IconButtonsShowWhereTheKeyboardIs)
{
    struct Case {
        const char* name;
        QColor background;
        QColor icon; // invalid: the theme's
        QColor ring; // invalid: the icon's
    };
    const QList<Case> cases = {
        { "theme colours", Qt::white, {}, {} },
        { "light icon on a dark band", QColor(0x1b, 0x3a, 0x5c), Qt::white, {} },
        { "amber icon, ring of its own", Qt::white, QColor(0xff, 0xa0, 0x00), QColor(0x2a, 0x4d, 0x8f) },
    };
    for (const Case& c : cases) {
        QWidget window;
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, c.background);
        window.setPalette(palette);
        auto* layout = new QVBoxLayout(&window);
        auto* other = new QPushButton("Other", &window);
        auto* button = new IconButton(0xe838, "Rate", &window);
        // Colours are set only where a case names one, so the other cases exercise the button's
        // own defaults.
        if (c.icon.isValid())
            button->setIconColor(c.icon);
        if (c.ring.isValid())
            button->setFocusRingColor(c.ring);
        layout->addWidget(other);
        layout->addWidget(button);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // The other button takes the keyboard first, so the first picture shows no ring. It was
        // created before the icon button and so comes before it in Tab's order: one Tab reaches
        // the button under test.
        other->setFocus(Qt::TabFocusReason);
        settle();
        const QImage before = button->grab().toImage();
        press(QKeyCombination(Qt::Key_Tab));
        settle();
        ASSERT_TRUE(button->hasFocus());
        const QImage after = button->grab().toImage();
        ASSERT_EQ(before.size(), after.size());
        int changed = 0;
        for (int y = 0; y < after.height(); ++y)
            for (int x = 0; x < after.width(); ++x) {
                const QColor a = before.pixelColor(x, y), b = after.pixelColor(x, y);
                // The differences of the three channels are added, and a sum over 120 counts as a
                // clear change, which leaves out faint blending at edges. White turning into the
                // ring colour of the last case gives 213 + 178 + 112 = 503.
                if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green())
                        + std::abs(a.blue() - b.blue())
                    > 120)
                    ++changed;
            }
        EXPECT_GE(changed, 40) << c.name << ": a ring of a few dozen clearly changed pixels";
    }
}

// An active window with a list of three rows that logs what happens: ran collects the texts of the
// actions in the order they ran, refreshes counts the calls of the refresh handler. The handlers
// keep a pointer to this object, so it must stay where it was built.
struct List {
    QWidget window;
    RefreshableList* list;
    QList<ListRow*> rows;
    QStringList ran;
    int refreshes = 0;

    List()
    {
        window.resize(400, 400);
        auto* layout = new QVBoxLayout(&window);
        list = new RefreshableList(&window);
        // The co_return makes this lambda a coroutine, as the task type asks, though it waits for
        // nothing. The count goes up before the task ends.
        list->setOnRefresh([this]() -> QCoro::Task<void> {
            ++refreshes;
            co_return;
        });
        layout->addWidget(list);
        for (const char* name : { "Duomo", "Brera", "Navigli" }) {
            auto* row = new ListRow;
            row->setTitle(name);
            row->setObjectName(name);
            // Capturing the bare pointer by value is enough: it points to a string literal, which
            // lasts as long as the program.
            row->setOnTap([this, name] { ran << QStringLiteral("open ") + name; });
            list->addRow(row);
            rows << row;
        }
        window.show();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Sends a right click's menu event to the target and returns the menu that is open afterwards,
    // or null if there is none. An event the target ignores is passed on to its parents, so a
    // label inside a row can reach the row's menu. The menu has to open without waiting for a
    // choice, or sendEvent would not return before it closed. The caller closes the menu.
    QMenu* menuOn(QWidget* target)
    {
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), target->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(target, &event);
        settle();
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }
};

// Separators carry no entry's text and are skipped, so expectations list the entries alone.
QStringList texts(const QMenu* menu)
{
    QStringList out;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            out << action->text();
    return out;
}

TEST(KeyboardTest, RowsOfferTheirOwnActionsAndTheListKeepsItsRefreshElsewhere)
{
    List l;
    ListRow* row = l.rows[1];
    // Only "Delete place" passes the extra true, and it is the entry the Delete key is expected to
    // run further down. "Hidden" has an empty action, which is what keeps it out of the menu.
    RowMenu::attach(row, [&l] {
        return QList<RowMenuEntry> { { "Open", [&l] { l.ran << "open"; } },
            { "Edit", [&l] { l.ran << "edit"; } }, { "Delete place", [&l] { l.ran << "delete"; }, true },
            { "Hidden", {} } };
    });
    // A right click on the title, a child of the row, reaches the row's menu.
    QLabel* title = row->findChild<QLabel*>();
    ASSERT_TRUE(title);
    QMenu* menu = l.menuOn(title);
    ASSERT_TRUE(menu);
    EXPECT_EQ(texts(menu), QStringList({ "Open", "Edit", "Delete place" }))
        << "entries without an action are left out";
    // The index counts separators too, which texts() leaves out, so 1 means "Edit" only while no
    // separator stands before it. Triggering an action from code does not close the menu, hence
    // the explicit close before the next step.
    menu->actions().at(1)->trigger();
    menu->close();
    settle();
    EXPECT_EQ(l.ran, QStringList({ "edit" }));

    // The Delete key on the focused row runs the entry that removes it (which asks for itself).
    row->setFocus(Qt::TabFocusReason);
    press(QKeyCombination(Qt::Key_Delete));
    settle();
    EXPECT_EQ(l.ran, QStringList({ "edit", "delete" }));

    // A row without a menu, and the space between rows, still offer the list's refresh.
    QMenu* plain = l.menuOn(l.rows[0]);
    ASSERT_TRUE(plain);
    EXPECT_EQ(texts(plain).size(), 1);
    EXPECT_TRUE(plain->actions().first()->text().contains("Refresh"));
    plain->close();
    settle();
    l.rows[0]->setFocus(Qt::TabFocusReason);
    // The log already holds "edit" and "delete", so a size that stays at 2 shows that this second
    // Delete ran nothing.
    press(QKeyCombination(Qt::Key_Delete));
    settle();
    EXPECT_EQ(l.ran.size(), 2) << "Delete does nothing on a row that removes nothing";
}

TEST(KeyboardTest, ArrowsWalkTheRowsAndEnterOpensTheCurrentOne)
{
    List l;
    l.rows[0]->setFocus(Qt::TabFocusReason);
    press(QKeyCombination(Qt::Key_Down));
    EXPECT_TRUE(l.rows[1]->hasFocus());
    press(QKeyCombination(Qt::Key_Down));
    // The focus is on the last row by now, so this Down has nowhere to go and must neither wrap
    // round to the first row nor leave the list.
    press(QKeyCombination(Qt::Key_Down));
    EXPECT_TRUE(l.rows[2]->hasFocus()) << "the last row keeps the keyboard";
    // Up leads from the last row to the middle one, so the "open Brera" that Enter logs confirms
    // both the position and the row's own action. Had the walk wrapped round, another name would
    // be logged.
    press(QKeyCombination(Qt::Key_Up));
    press(QKeyCombination(Qt::Key_Return));
    settle();
    EXPECT_EQ(l.ran, QStringList({ "open Brera" }));
    press(QKeyCombination(Qt::Key_F5));
    settle();
    EXPECT_EQ(l.refreshes, 1);
}

TEST(KeyboardTest, F5OutsideTheListsRefreshesEveryListThePageShows)
{
    Window w;
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* search = new QLineEdit(page);
    layout->addWidget(search);
    int refreshes[2] = { 0, 0 };
    RefreshableList* lists[2];
    for (int i = 0; i < 2; ++i) {
        lists[i] = new RefreshableList(page);
        // The index is copied because the loop variable changes and then ends, while the counters
        // are taken by reference so that the test sees them grow.
        lists[i]->setOnRefresh([&refreshes, i]() -> QCoro::Task<void> {
            ++refreshes[i];
            co_return;
        });
        auto* row = new ListRow;
        row->setTitle(QStringLiteral("Row"));
        lists[i]->addRow(row);
        layout->addWidget(lists[i]);
    }
    w.navigator->pushRoute(new Route(page, Route::Kind::page, "page"));
    settle();
    // The search field lies on the page but in neither list, so no list is nearer to the key than
    // the other and both have to refresh.
    search->setFocus(Qt::TabFocusReason);
    press(QKeyCombination(Qt::Key_F5));
    settle();
    EXPECT_EQ(refreshes[0], 1);
    EXPECT_EQ(refreshes[1], 1);

    // Inside a list the key is that list's alone.
    lists[1]->findChild<ListRow*>()->setFocus(Qt::TabFocusReason);
    // The second list now holds the keyboard, so its count goes from 1 to 2 while the first one's
    // stays at 1.
    press(QKeyCombination(Qt::Key_F5));
    settle();
    EXPECT_EQ(refreshes[0], 1);
    EXPECT_EQ(refreshes[1], 2);
    EXPECT_EQ(w.navigator->depth(), 2) << "F5 is no back key";
}

} // namespace

TEST(KeyboardTest, HomeAndEndReachTheEndsOfALongList)
{
    QWidget window;
    window.resize(400, 400);
    auto* layout = new QVBoxLayout(&window);
    // Longer than the window many times over.
    auto* list = new RefreshableList(&window);
    for (int index = 0; index < 300; ++index) {
        auto* row = new ListRow;
        row->setOnTap([] {});
        row->setTitle(QStringLiteral("Row %1").arg(index));
        row->setObjectName(QStringLiteral("row-%1").arg(index));
        list->addRow(row);
    }
    layout->addWidget(list);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    settle();
    QWidget* first = list->content()->findChild<QWidget*>(QStringLiteral("row-0"));
    ASSERT_TRUE(first);
    first->setFocus(Qt::TabFocusReason);

    // The steps run in order on the same list, and each one starts at the end opposite to the one
    // it should reach. A key that does nothing therefore fails, as the focus and the scroll bar
    // would still be where the step before left them.
    const struct {
        QKeyCombination key;
        const char* focused;
        bool atEnd;
    } steps[] = {
        { QKeyCombination(Qt::Key_End), "row-299", true },
        { QKeyCombination(Qt::ControlModifier, Qt::Key_Home), "row-0", false },
        { QKeyCombination(Qt::ControlModifier, Qt::Key_End), "row-299", true },
        { QKeyCombination(Qt::Key_Home), "row-0", false },
    };
    for (const auto& step : steps) {
        press(step.key);
        settle();
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus) << step.focused;
        EXPECT_EQ(focus->objectName().toStdString(), step.focused);
        QScrollBar* bar = list->verticalScrollBar();
        // Focus alone would not show that the row came into view, so the scroll bar must also
        // stand at its very end, past any margin around the rows.
        EXPECT_EQ(bar->value(), step.atEnd ? bar->maximum() : bar->minimum()) << step.focused;
    }
}

TEST(KeyboardTest, EnterPressesTheFocusedButton)
{
    Window w;
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* save = new AppButton(ButtonVariant::filled, "Save", page);
    auto* rate = new IconButton(0xe838, "Rate", page);
    layout->addWidget(save);
    layout->addWidget(rate);
    w.navigator->pushRoute(new Route(page, Route::Kind::page, "page"));
    settle();
    // Return and the keypad's Enter press a button, while Return with Shift must not. The icon
    // button is tried as well because it is a different class from the one with a label.
    const struct {
        QAbstractButton* button;
        QKeyCombination key;
        bool pressed;
    } cases[] = {
        { save, QKeyCombination(Qt::Key_Return), true },
        { save, QKeyCombination(Qt::KeypadModifier, Qt::Key_Enter), true },
        { save, QKeyCombination(Qt::ShiftModifier, Qt::Key_Return), false },
        { rate, QKeyCombination(Qt::Key_Return), true },
    };
    for (const auto& c : cases) {
        int clicks = 0;
        const QMetaObject::Connection counting
            = QObject::connect(c.button, &QAbstractButton::clicked, [&clicks] { ++clicks; });
        c.button->setFocus(Qt::TabFocusReason);
        press(c.key);
        settle();
        EXPECT_EQ(clicks, c.pressed ? 1 : 0)
            << c.button->text().toStdString() << " " << QKeySequence(c.key).toString().toStdString();
        // The handler refers to this round's counter, and the same button comes up in several
        // rounds. Left connected, it would write to a variable that no longer exists.
        QObject::disconnect(counting);
    }
}

// Covers Enter with the focus in the dialog's field, with the confirming button disabled, and with
// the focus on the cancel button, where Enter must press that button and not the confirming one.
TEST(KeyboardTest, EnterConfirmsADialogUnlessItsConfirmationIsOff)
{
    const struct {
        const char* name;
        bool confirmEnabled;
        bool focusCancel;
        QVariant closedWith; // invalid: the dialog stays
    } cases[] = {
        { "from its field", true, false, QStringLiteral("save") },
        { "confirmation off", false, false, QVariant() },
        { "on the cancel button", true, true, QStringLiteral("cancel") },
    };
    for (const auto& c : cases) {
        Window w;
        auto* dialog = new AppDialog("Name the trip");
        auto* field = new QLineEdit;
        dialog->setBody(field);
        QPushButton* cancel = dialog->addAction("Cancel", QStringLiteral("cancel"));
        QPushButton* save = dialog->addAction("Save", QStringLiteral("save"));
        save->setEnabled(c.confirmEnabled);
        auto* route = new DialogRoute(dialog);
        // An empty optional means that the dialog is still open, which a plain QVariant could not
        // tell from a dialog closed without a value.
        std::optional<QVariant> closed;
        QObject::connect(route, &Route::popped, [&closed](const QVariant& result) { closed = result; });
        w.navigator->pushRoute(route);
        settle();
        (c.focusCancel ? static_cast<QWidget*>(cancel) : field)->setFocus(Qt::TabFocusReason);
        press(QKeyCombination(Qt::Key_Return));
        settle();
        // A valid expected value means that the dialog must have closed. With the confirmation off
        // both sides are false, and the comparison of values below is skipped.
        EXPECT_EQ(closed.has_value(), c.closedWith.isValid()) << c.name;
        if (closed)
            EXPECT_EQ(*closed, c.closedWith) << c.name;
    }
}

TEST(KeyboardTest, EscapeStillClosesAPageThatRebuiltUnderTheKeyboard)
{
    Window w;
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* field = new QLineEdit(page);
    layout->addWidget(field);
    w.navigator->pushRoute(new Route(page, Route::Kind::page, "page"));
    settle();
    field->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(field->hasFocus());
    // The page builds its content anew: the control holding the keyboard goes.
    delete field;
    layout->addWidget(new QLineEdit(page));
    settle();
    // The new field was never given the keyboard, so the key goes to whatever took over from the
    // deleted one. If nothing did, press() itself reports it.
    press(QKeyCombination(Qt::Key_Escape));
    settle();
    EXPECT_EQ(w.navigator->depth(), 1);
}

// Every sheet is a menu: Up and Down walk its entries in Tab's order, the first Down from the sheet
// itself reaching the first one, and the ends stay put; a field keeps its own arrows.
TEST(KeyboardTest, ArrowsWalkTheEntriesOfASheet)
{
    Window w;
    auto* menu = new QWidget;
    auto* column = new QVBoxLayout(menu);
    QList<ListRow*> rows;
    for (const char* name : { "first", "second", "third" }) {
        auto* row = new ListRow(menu);
        row->setObjectName(name);
        row->setTitle(name);
        row->setOnTap([] {});
        column->addWidget(row);
        rows.append(row);
    }
    auto* field = new QLineEdit(menu);
    column->addWidget(field);
    auto shown = capture(showBottomSheet(w.navigator, menu, SheetOptions { .name = "menu" }));
    settle();
    // Gives an empty name when nothing has the keyboard, so lost focus shows up as a failed
    // comparison and not as a crash.
    const auto focused
        = [] { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(); };
    // One continuous walk: each step starts from the row the step before reached. The second Up in
    // a row finds the focus on the first entry already and must leave it there.
    const struct {
        Qt::Key key;
        const char* focused;
    } steps[] = {
        { Qt::Key_Down, "first" },
        { Qt::Key_Down, "second" },
        { Qt::Key_Up, "first" },
        { Qt::Key_Up, "first" },
        { Qt::Key_Down, "second" },
        { Qt::Key_Down, "third" },
    };
    for (const auto& step : steps) {
        press(QKeyCombination(step.key));
        EXPECT_EQ(focused(), QString::fromLatin1(step.focused));
    }
    // The name is set so that a failure can be told apart: if Up did nothing, the comparison would
    // show "field" in place of "third".
    field->setObjectName("field");
    field->setFocus();
    press(QKeyCombination(Qt::Key_Up));
    EXPECT_EQ(focused(), "third") << "Up from the field, which has no use for it, goes to the entry above";
}

TEST(KeyboardTest, AChosenTabWearsItsVariantNotAPressedVeil)
{
    // The program's style on these two alone: the rest of this program keeps the platform's.
    OrvantaStyle style;
    // Declared after the style, so the window and its buttons are destroyed before it. setStyle
    // does not take ownership, and the buttons must not outlive the style they use.
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    // Both buttons share variant, label and style and differ only in being checked, so any
    // difference in colour at the same point comes from the checked state.
    auto* chosen = new AppButton(ButtonVariant::tonal, "Search", &window);
    chosen->setCheckable(true);
    chosen->setChecked(true);
    auto* plain = new AppButton(ButtonVariant::tonal, "Search", &window);
    chosen->setStyle(&style);
    plain->setStyle(&style);
    layout->addWidget(chosen);
    layout->addWidget(plain);
    window.show();
    settle();
    const QImage a = chosen->grab().toImage();
    const QImage b = plain->grab().toImage();
    // The sizes must agree first, or one point would not mean the same place on both buttons.
    ASSERT_EQ(a.size(), b.size());
    // Beside the label, inside the rounded ends: the panel's own colour.
    const QPoint inside(a.width() / 2, 6);
    EXPECT_EQ(a.pixelColor(inside), b.pixelColor(inside));
}
