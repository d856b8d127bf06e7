/*
 * Checks how a tour's stops are shown and moved: first the plain rules that turn a typed position,
 * a density or a width into a result, then the dialog, the tile and the day sheet as live widgets.
 * PageHost puts a page on a navigator in a shown window, and Tile adds one stop tile to that page.
 * Answers of the dialog and the sheet come later, so a test captures the answer, lets settle()
 * open the route, acts through widgets found by object name, and settles again before it reads the
 * answer.
 */
#include "support/task_capture.h"
#include "toolkit/buttons.h"
#include "toolkit/formatted_text_edit.h"
#include "toolkit/motion.h"
#include "toolkit/navigator.h"
#include "toolkit/text_field.h"
#include "tour_support.h"
#include "tours/ui/tour_notes.h"
#include "tours/ui/tour_position_dialog.h"
#include "tours/ui/tour_stop_tile.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::tour_test;

namespace {

// Entries are addressed by an index from 0, but typed positions count from 1: index 1 is "Bari",
// which stands at position 2.
const QStringList kFive { "Ancona", "Bari", "Cefalù", "Dubrovnik", "Elba" };

struct HintCase {
    QStringList labels;
    int index;
    QString typed;
    TourPositionHint::Kind kind;
    // Empty exactly when the kind is range; otherwise the parsed number, so "03" is expected back
    // as 3.
    std::optional<int> position;
    QString name;
};

TEST(TourPositionHintRule, NamesWhereTheEntryLands)
{
    using Kind = TourPositionHint::Kind;
    // The expected name is read from the list with the moved entry taken out. Bari (index 1) to 3
    // leaves Ancona, Cefalù, Dubrovnik, Elba, so place 3 follows Cefalù; Dubrovnik (index 3) to 2
    // follows Ancona. In a list of one, position 1 counts as first, not last. The twenty nines
    // exceed a 64-bit integer and must come out as range, not as a wrapped number.
    const QList<HintCase> cases {
        // Moving down: the entry follows the one that stood at index 2 before the move.
        { kFive, 1, "3", Kind::after, 3, "Cefalù" },
        // Moving up: it follows the entry that is then just before it.
        { kFive, 3, "2", Kind::after, 2, "Ancona" },
        { kFive, 1, "2", Kind::after, 2, "Ancona" },
        { kFive, 1, "1", Kind::first, 1, {} },
        { kFive, 1, "5", Kind::last, 5, {} },
        { kFive, 1, "03", Kind::after, 3, "Cefalù" },
        { kFive, 1, "0", Kind::range, std::nullopt, {} },
        { kFive, 1, "6", Kind::range, std::nullopt, {} },
        { kFive, 1, "", Kind::range, std::nullopt, {} },
        { kFive, 1, "2a", Kind::range, std::nullopt, {} },
        { kFive, 1, "-2", Kind::range, std::nullopt, {} },
        { kFive, 1, "99999999999999999999", Kind::range, std::nullopt, {} },
        { { "Solo" }, 0, "1", Kind::first, 1, {} },
        { { "Solo" }, 0, "2", Kind::range, std::nullopt, {} },
    };
    for (const HintCase& c : cases) {
        const TourPositionHint hint = tourPositionHint(c.labels, c.index, c.typed);
        const std::string at = c.typed.toStdString() + " moving " + std::to_string(c.index);
        EXPECT_EQ(hint.kind, c.kind) << at;
        EXPECT_EQ(hint.position, c.position) << at;
        EXPECT_EQ(hint.name, c.name) << at;
        // The count includes the moved entry and is due for refused input too: 5 when "6" is typed
        // against kFive.
        EXPECT_EQ(hint.count, int(c.labels.size())) << at;
    }
}

// A window with a navigator whose page holds what the test builds, as a screen would.
struct PageHost {
    explicit PageHost(bool compact = false, double textScale = 1.0)
        : host(compact, textScale)
    {
        host.window.resize(720, 640);
        navigator = new Navigator(&host.window);
        navigator->resize(720, 640);
        page = new QWidget;
        column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        navigator->pushRoute(new Route(page, Route::Kind::page, "page"));
        host.window.show();
        settle();
    }

    // Declared ahead of host so that it is built first and destroyed last, and thus covers the
    // window's whole life.
    ReducedMotionOverride calm;
    Host host;
    Navigator* navigator = nullptr;
    QWidget* page = nullptr;
    QVBoxLayout* column = nullptr;
};

TEST(TourPositionDialogTest, ConfirmsOnlyAValidPositionAndReturnsIt)
{
    PageHost ui;
    auto answer = capture(showTourPositionDialog(ui.page, kFive, 1));
    // The dialog is looked up on the current route, so its push has to be worked off first;
    // otherwise the cast below could meet the page itself and give null.
    settle();
    auto* dialog = qobject_cast<TourPositionDialog*>(ui.navigator->currentRoute()->content());
    ASSERT_NE(dialog, nullptr);
    FormattedLineEdit* field = dialog->findChild<FormattedLineEdit*>("tour-new-position");
    QPushButton* confirm = dialog->findChild<QPushButton*>("confirm-tour-move");
    ASSERT_TRUE(field && confirm);
    // The field starts with the entry's present position counted from 1: index 1 gives "2".
    EXPECT_EQ(field->text(), "2");
    EXPECT_EQ(field->window()->focusWidget(), field);
    EXPECT_EQ(field->inputMethodHints() & Qt::ImhDigitsOnly, Qt::ImhDigitsOnly);
    EXPECT_EQ(dialog->titleLabel()->text(), "Move");

    QTest::keyClicks(field, "x");
    EXPECT_EQ(field->text(), "2") << "letters never reach the field";
    // Without the selection the 6 would be added to the 2 instead of replacing it.
    field->selectAll();
    QTest::keyClicks(field, "6");
    EXPECT_FALSE(confirm->isEnabled());
    EXPECT_EQ(dialog->hintLabel()->text(), "From 1 to 5");

    field->selectAll();
    QTest::keyClicks(field, "3");
    EXPECT_TRUE(confirm->isEnabled());
    EXPECT_EQ(dialog->hintLabel()->text(), "After “Cefalù”");
    const QString name = renderFolder() + QStringLiteral("/tour-position-dialog.png");
    EXPECT_TRUE(ui.host.window.grab().toImage().save(name)) << name.toStdString();

    confirm->click();
    settle();
    ASSERT_TRUE(answer->done);
    EXPECT_EQ(*answer->value, std::optional<int>(3));

    // Cancel answers nothing.
    auto cancelled = capture(showTourPositionDialog(ui.page, kFive, 4));
    settle();
    auto* second = ui.navigator->currentRoute()->content();
    second->findChild<QPushButton*>("cancel-tour-move")->click();
    settle();
    ASSERT_TRUE(cancelled->done);
    // Two layers: done says that an answer came, the empty optional inside says that no position
    // was chosen.
    EXPECT_EQ(*cancelled->value, std::nullopt);
}

TEST(TourStopLayoutRules, ChoiceActionsAndWidths)
{
    struct LayoutCase {
        bool compact, editable, firstStopDate;
        TourStopLayout layout;
    };
    // In these cases a tile that is not compact is regular whatever the other flags say. In
    // compact density an editor gets compactEditor with or without a first stop date, while a
    // viewer falls back to regular once that date is present.
    for (const LayoutCase& c : QList<LayoutCase> {
             { true, false, false, TourStopLayout::compactViewer },
             { true, true, false, TourStopLayout::compactEditor },
             { true, true, true, TourStopLayout::compactEditor },
             { true, false, true, TourStopLayout::regular },
             { false, false, false, TourStopLayout::regular },
             { false, true, true, TourStopLayout::regular },
         })
        EXPECT_EQ(tourStopLayout(c.compact, c.editable, c.firstStopDate), c.layout)
            << c.compact << c.editable << c.firstStopDate;

    // Add to my map is an icon action of the compact viewer only; elsewhere it is a button.
    const TourStopActionSet viewer = tourStopActionSet(TourStopLayout::compactViewer, false, true, true);
    EXPECT_EQ(viewer, (TourStopActionSet { false, true, true, false, true }));
    EXPECT_EQ(viewer.count(), 3);
    EXPECT_EQ(tourStopActionSet(TourStopLayout::regular, false, true, true).count(), 2);
    EXPECT_EQ(tourStopActionSet(TourStopLayout::compactEditor, true, false, false),
        (TourStopActionSet { true, true, false, true, false }));

    struct WidthCase {
        double width;
        int actions;
        double scale;
        bool beside;
    };
    // Each pair sits on either side of the limit, which is inclusive and grows with the text:
    // three actions need 236 at scale 1.0 and 288 at 1.5.
    for (const WidthCase& c : QList<WidthCase> {
             { 236, 3, 1.0, true }, { 235, 3, 1.0, false }, { 288, 3, 1.5, true }, { 287, 3, 1.5, false } })
        EXPECT_EQ(tourStopActionsBeside(c.width, c.actions, c.scale), c.beside) << c.width << " " << c.scale;
    EXPECT_FALSE(tourStopRegularInOneRow(599));
    EXPECT_TRUE(tourStopRegularInOneRow(600));
    // Four actions in a row take 4 * 48 - 4 = 188; when they are not beside the text the box is 2
    // * 48 - 4 = 92, the width of two.
    EXPECT_EQ(tourStopActionsBoxWidth(4, false), 92);
    EXPECT_EQ(tourStopActionsBoxWidth(4, true), 188);
}

SavedPlace stopPlace(const QString& name, const QString& city = "Split", const QString& country = "HR")
{
    SavedPlace place;
    place.id = "p-" + name;
    place.name = name;
    place.city = city;
    place.country = country;
    return place;
}

struct Tile {
    // Here compact sets just the density of the surrounding host; the options carry a compact flag
    // of their own, so a compact test sets both.
    explicit Tile(TourStopTile::Options options, bool compact = false, int width = 700)
        : ui(compact)
    {
        tile = new TourStopTile(std::move(options), ui.page);
        ui.column->addWidget(tile);
        // Takes up the spare height, so the tile is not stretched over the page.
        ui.column->addStretch(1);
        resize(width);
    }
    void resize(int width)
    {
        ui.host.window.resize(width, 640);
        // No layout ties the navigator to the window, so both are given the width; settle() then
        // lets the tile arrange itself again.
        ui.navigator->resize(width, 640);
        settle();
    }
    template <typename T = QAbstractButton> T* find(const QString& key) const
    {
        // Null when the tile has no such child, which some checks expect; the default T finds a
        // button of any class.
        return tile->findChild<T*>(key);
    }

    PageHost ui;
    TourStopTile* tile = nullptr;
};

TEST(TourStopTileTest, DetailEntryShowsAPlainDayAndFollowsTheWidth)
{
    int details = 0;
    TourStopTile::Options options;
    options.place = stopPlace("Diocletian's Palace");
    options.position = 3;
    options.day = 2;
    options.showAddToMap = true;
    options.onDetails = [&] { ++details; };
    options.date = QDate(2026, 5, 14);
    Tile t(options, false, 800);

    TourStopDay* day = t.tile->dayButton();
    ASSERT_NE(day, nullptr);
    EXPECT_EQ(day->objectName(), "tour-day-3");
    EXPECT_FALSE(day->isChangeable());
    EXPECT_FALSE(day->showsExpandIcon());
    day->click();
    settle();
    EXPECT_EQ(t.ui.navigator->currentRoute()->content(), t.ui.page) << "a plain day opens nothing";

    EXPECT_TRUE(t.tile->actionsBeside());
    EXPECT_EQ(t.tile->actionsBox()->objectName(), "tour-stop-actions-3");
    // Details is the one icon action here, so the box is 48 - 4 = 44 wide.
    EXPECT_EQ(t.tile->actionsBox()->width(), 1 * 48 - 4);
    EXPECT_EQ(t.find<QLabel>("tour-stop-date-3")->text(), "Thu, May 14, 2026");
    ASSERT_NE(t.find("details-tour-stop-3"), nullptr);
    t.find("details-tour-stop-3")->click();
    EXPECT_EQ(details, 1);
    EXPECT_EQ(t.find("add-tour-stop-3"), nullptr) << "outside the compact viewer it is a button";
    QAbstractButton* add = t.find("add-tour-stop-place-3");
    ASSERT_NE(add, nullptr);
    EXPECT_FALSE(add->isEnabled()) << "no callback, no action";

    t.resize(400);
    EXPECT_FALSE(t.tile->actionsBeside());
    // Below the text the box has the two-action width of 92 even though it holds one.
    EXPECT_EQ(t.tile->actionsBox()->width(), 92);
    const QString name = renderFolder() + QStringLiteral("/tour-stop-regular-narrow.png");
    EXPECT_TRUE(t.tile->grab().toImage().save(name)) << name.toStdString();
}

TEST(TourStopTileTest, CompactViewerMovesItsActionsBelowWhenNarrow)
{
    TourStopTile::Options options;
    options.place = stopPlace("A name long enough to need its two lines and then more words still", "", "");
    options.compact = true;
    options.showAddToMap = true;
    options.position = 1;
    options.notes = new TourStopNotes({ QString(), true, [](const QString&) {}, {} });
    options.onAddToMap = [] {};
    Tile t(options, true, 600);
    EXPECT_EQ(t.tile->layoutKind(), TourStopLayout::compactViewer);
    EXPECT_EQ(t.tile->dayButton(), nullptr);
    for (const char* key : { "details-tour-stop-1", "toggle-tour-stop-notes-1", "add-tour-stop-1" })
        EXPECT_NE(t.find(key), nullptr) << key;
    EXPECT_FALSE(t.find("details-tour-stop-1")->isEnabled());
    EXPECT_TRUE(t.find("add-tour-stop-1")->isEnabled());
    EXPECT_TRUE(t.tile->actionsBeside());
    const QString name = renderFolder() + QStringLiteral("/tour-stop-compact-viewer.png");
    EXPECT_TRUE(t.tile->grab().toImage().save(name)) << name.toStdString();
    // Three actions at scale 1.0 need 236, so 200 is too narrow whatever margins the tile has.
    t.resize(200);
    EXPECT_FALSE(t.tile->actionsBeside());
}

TEST(TourStopTileTest, NotesKeepTheirTextAndTheMarkFollowsIt)
{
    TourStopTile::Options options;
    options.place = stopPlace("Old town");
    options.editable = true;
    options.compact = true;
    options.days = 3;
    options.position = 2;
    options.hasNotes = false;
    options.notes = new TourStopNotes({ QString(), true, [](const QString&) {}, {} });
    options.date = QDate(2026, 5, 15);
    options.onMove = [] {};
    Tile t(options, true, 420);
    EXPECT_EQ(t.tile->layoutKind(), TourStopLayout::compactEditor);
    EXPECT_FALSE(t.find("remove-tour-stop-2")->isEnabled());
    EXPECT_TRUE(t.find("move-tour-stop-2")->isEnabled());
    EXPECT_EQ(t.find<QLabel>("tour-stop-date-2")->text(), "May 15, 2026");

    QAbstractButton* toggle = t.find("toggle-tour-stop-notes-2");
    ASSERT_NE(toggle, nullptr);
    EXPECT_FALSE(t.tile->notes()->isVisible());
    toggle->click();
    settle();
    ASSERT_TRUE(t.tile->notes()->isVisible());
    FormattedTextEdit* field = t.tile->notes()->field();
    // keyClicks sends to the field directly; focus is taken so that the check after closing has
    // something to lose.
    field->setFocus();
    QTest::keyClicks(field, "Ferry at 9");
    // hasNotes was passed as false, so this comes from the text typed into the field.
    EXPECT_TRUE(t.tile->notesPresent());
    const QString name = renderFolder() + QStringLiteral("/tour-stop-compact-editor-notes.png");
    EXPECT_TRUE(t.tile->grab().toImage().save(name)) << name.toStdString();

    toggle->click();
    settle();
    EXPECT_FALSE(t.tile->notes()->isVisible());
    EXPECT_FALSE(field->hasFocus()) << "closing takes the keyboard out of the hidden notes";
    toggle->click();
    settle();
    EXPECT_EQ(field->text(), "Ferry at 9");

    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    // Blank text does not count as notes: three spaces leave the mark off, and the x after them
    // sets it again.
    QTest::keyClicks(field, "   ");
    EXPECT_FALSE(t.tile->notesPresent());
    QTest::keyClicks(field, "x");
    EXPECT_TRUE(t.tile->notesPresent());

    // The owner's new flag wins over the last report.
    TourStopTile::Options next = options;
    next.hasNotes = false;
    // next is a copy of options and carries the same notes pointer, so the field and its text stay
    // in use across these calls.
    t.tile->setOptions(next);
    EXPECT_TRUE(t.tile->notesPresent()) << "the same flag keeps the report";
    next.hasNotes = true;
    t.tile->setOptions(next);
    EXPECT_TRUE(t.tile->notesPresent());
    // The field holds three spaces and an x, so four backspaces empty it; the report of empty text
    // then outweighs hasNotes being true.
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_FALSE(t.tile->notesPresent());
    // The flag is already true, so passing true again would keep the report of empty notes. Going
    // to false and back makes it differ from the last one, and the mark returns although the field
    // is empty.
    next.hasNotes = false;
    t.tile->setOptions(next);
    next.hasNotes = true;
    t.tile->setOptions(next);
    EXPECT_TRUE(t.tile->notesPresent()) << "a different flag forgets the report";
    EXPECT_EQ(field->text(), "") << "the notes component survives new options";
}

TEST(TourStopDaySheet, ReportsTheChosenDayAndNothingWhenDismissed)
{
    PageHost ui;
    // Day 3 is a change, day 2 the day already set; picking the current day must still answer with
    // 2 and not look like a dismissal.
    for (int pick : { 3, 2 }) {
        auto chosen = capture(chooseTourDay(ui.page, 2, 4));
        settle();
        QWidget* sheet = ui.navigator->currentRoute()->content()->findChild<QWidget*>("tour-day-sheet");
        ASSERT_NE(sheet, nullptr);
        auto* current = sheet->findChild<QPushButton*>("tour-day-choice-2");
        EXPECT_TRUE(current->isChecked());
        EXPECT_EQ(current->text(), "Day 2");
        if (pick == 3) {
            const QString name = renderFolder() + QStringLiteral("/tour-day-sheet.png");
            EXPECT_TRUE(ui.host.window.grab().toImage().save(name)) << name.toStdString();
        }
        sheet->findChild<QPushButton*>(QStringLiteral("tour-day-choice-%1").arg(pick))->click();
        settle();
        ASSERT_TRUE(chosen->done);
        EXPECT_EQ(*chosen->value, std::optional<int>(pick));
    }
    auto dismissed = capture(chooseTourDay(ui.page, 1, 2));
    settle();
    // Taking the route away without a choice must still complete the answer, or the caller would
    // wait for ever.
    ui.navigator->pop();
    settle();
    ASSERT_TRUE(dismissed->done);
    EXPECT_EQ(*dismissed->value, std::nullopt);

    // Through the editor's day button: the chosen day reaches the owner.
    QList<int> days;
    TourStopTile::Options options;
    options.place = stopPlace("Hvar");
    options.editable = true;
    options.days = 3;
    options.day = 1;
    options.position = 4;
    options.onDayChanged = [&](int day) { days << day; };
    options.onFirstStopDate = [] {};
    auto* tile = new TourStopTile(options, ui.page);
    ui.column->addWidget(tile);
    settle();
    EXPECT_EQ(tile->layoutKind(), TourStopLayout::regular);
    ASSERT_NE(tile->findChild<QAbstractButton*>("tour-first-stop-date"), nullptr);
    const QString name = renderFolder() + QStringLiteral("/tour-stop-regular-editor.png");
    EXPECT_TRUE(tile->grab().toImage().save(name)) << name.toStdString();
    tile->dayButton()->click();
    settle();
    ui.navigator->currentRoute()->content()->findChild<QPushButton*>("tour-day-choice-1")->click();
    settle();
    // Day 1 was already the stop's day, yet the owner is told, and exactly once.
    EXPECT_EQ(days, QList<int> { 1 });
}

} // namespace
