/*
 * Checks the text rules for bullet lists with tables of cases, then drives the note widgets that
 * apply them inside a shown window. Two converters turn a text value and its selection into one
 * readable string and back, so a table row states text, caret and selection together. The widget
 * tests send keys, clicks and input method events, then read both the note object and the field,
 * because the tile edits the note behind the pointer it is given. The tests for stop notes share a
 * fixture, in which make has to build the widget before type can reach its field.
 */
#include "core/async.h"
#include "core/errors.h"
#include "toolkit/buttons.h"
#include "toolkit/formatted_text_edit.h"
#include "toolkit/snackbar.h"
#include "tour_support.h"
#include "tours/ui/tour_notes.h"

#include <QAbstractButton>
#include <QInputMethodEvent>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::tour_test;

namespace {

// A value written with its selection marks: "|" a caret, "[" the base and "]" the extent of a
// selection (either order); no mark leaves no selection.
TextEditingValue marked(const QString& written)
{
    TextEditingValue value;
    int base = -1, extent = -1;
    // Offsets count the text gathered so far, so a mark takes up no position: "a\n• |b" yields the
    // text "a\n• b" with the caret at 4.
    for (const QChar c : written) {
        if (c == u'|')
            base = extent = int(value.text.size());
        else if (c == u'[')
            base = int(value.text.size());
        else if (c == u']')
            extent = int(value.text.size());
        else
            value.text += c;
    }
    // The order of the marks is kept: "]a\nb[" gives base 3 and extent 0, a selection made
    // backwards. With no mark both stay -1.
    value.selection = { base, extent };
    return value;
}

// The inverse of marked, used so that a failed check prints text and selection in the notation of
// the tables.
QString written(const TextEditingValue& value)
{
    const int base = value.selection.baseOffset, extent = value.selection.extentOffset;
    QString result;
    // Runs one step past the last character so that a caret or mark at the very end is written
    // too; the size check below keeps that step from reading a character.
    for (int i = 0; i <= value.text.size(); ++i) {
        // The collapsed case has to come first, or a caret would be written as "[". With both
        // offsets at -1 no position matches and no mark appears.
        if (base == extent && i == base)
            result += u'|';
        else if (i == base)
            result += u'[';
        else if (i == extent)
            result += u']';
        if (i < value.text.size())
            result += value.text[i];
    }
    return result;
}

} // namespace

TEST(ToggleNoteBullets, AddsOrRemovesOnTheSelectedLines)
{
    // One character below the limit: the two of "• " would bring the line to one above it, so the
    // toggle has to leave the value alone.
    const QString longLine(kNoteBulletLimit - 1, u'x');
    // Taking a bullet out moves a caret behind it back by two, while a caret before or inside the
    // bullet ends at the start of the line. A selection that ends right at the start of a line
    // does not include that line, as in "[a\n]b", where b stays bare.
    const struct {
        QString before, after;
    } cases[] = {
        // Only the second of three lines carries a bullet: the others get one.
        { "[one\n• two\nthree]", "• [one\n• two\n• three]" },
        { "• [one\n• two\n• three]", "[one\ntwo\nthree]" }, { "a\n• bo|b\nc", "a\nbo|b\nc" },
        { "a\n|• b", "a\n|b" }, { "a\n•| b", "a\n|b" }, { "a\n• |b", "a\n|b" }, { "[a\n]b", "• [a\n]b" },
        { "]a\nb[", "• ]a\n• b[" }, { "a\nb", "a\n• b|" }, // no selection: the last line
        { "|", "• |" }, { "x\n|", "x\n• |" }, { longLine + "|", longLine + "|" }, // over the limit: unchanged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before.toStdString());
        const TextEditingValue after = toggleNoteBullets(marked(c.before));
        EXPECT_EQ(written(after), c.after);
        EXPECT_FALSE(after.composing.isValid());
    }

    // An open composition blocks the toggle. The whole value is compared, so text, selection and
    // composing range must all come back untouched.
    TextEditingValue composing = marked("ab|");
    composing.composing = { 0, 2 };
    EXPECT_EQ(toggleNoteBullets(composing), composing);
}

TEST(TourNoteBullets, EnterContinuesOrEndsTheList)
{
    // The bullet's two characters and the rest come to the limit less one. The line break still
    // fits exactly, but a further bullet would not, so only the break is kept.
    const QString nearlyFull = kNoteBullet + QString(kNoteBulletLimit - 3, u'x');
    // Each row holds the value before the key, the value the plain edit would give, and what the
    // rule makes of it. Only a single line break typed at a caret in a bullet line counts as
    // Enter. On a bullet with nothing before the caret, both the bullet and the new break go:
    // "a\n• \n|" becomes "a\n|".
    const struct {
        QString before, after, expected;
    } cases[] = {
        { "• one|", "• one\n|", "• one\n• |" }, { "• on|e", "• on\n|e", "• on\n• |e" },
        { "a\n• |", "a\n• \n|", "a\n|" }, { "• |text", "• \n|text", "|text" }, { "one|", "one\n|", "one\n|" },
        { "• one|", "• one\nx|", "• one\nx|" }, // a paste holding a line break
        { "• one|", "• one\n\n|", "• one\n\n|" }, { "[• one]", "\n|", "\n|" },
        { nearlyFull + "|", nearlyFull + "\n|", nearlyFull + "\n|" }, // over the limit
    };
    // One object handles all rows, so anything it kept from one edit would show in a later row.
    TourNoteBullets rule;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after.toStdString());
        EXPECT_EQ(written(rule.formatEditUpdate(marked(c.before), marked(c.after))), c.expected);
    }

    // The same edit as in the first row, which would gain a bullet; the composing range alone
    // makes the rule pass it through.
    TextEditingValue composing = marked("• one\n|");
    composing.composing = { 0, 3 };
    EXPECT_EQ(rule.formatEditUpdate(marked("• one|"), composing), composing);
}

namespace {

// The search goes through all levels below the tile, and the name prefix leaves out buttons that
// belong to other child widgets. Hidden buttons are included, so callers filter for visibility
// themselves.
QList<QAbstractButton*> tileButtons(QWidget* tile)
{
    QList<QAbstractButton*> buttons;
    for (QAbstractButton* button : tile->findChildren<QAbstractButton*>())
        if (button->objectName().startsWith(QStringLiteral("tour-inline-")))
            buttons << button;
    return buttons;
}

} // namespace

TEST(TourInlineNoteTile, ReadOnlyShowsTheTextOnly)
{
    Host host;
    TourInlineNote note(
        0, QStringLiteral("6f1c2f0e-0d6a-4a53-9a43-1c9f2b6d7e01"), QStringLiteral("Bring cash"));
    // The missing change callback is enough to make the tile read-only: the callbacks for moving
    // and removing are set, yet no button is there to call them.
    auto* tile = new TourInlineNoteTile({ &note, {}, [] {}, [] {} }, &host.window);
    host.window.show();
    settle();

    EXPECT_TRUE(tile->isReadOnly());
    EXPECT_EQ(tile->field(), nullptr);
    EXPECT_TRUE(tileButtons(tile).isEmpty());
    ASSERT_NE(tile->textView(), nullptr);
    EXPECT_EQ(tile->textView()->text(), QStringLiteral("Bring cash"));
    EXPECT_FALSE(tile->textView()->textInteractionFlags() & Qt::TextEditable);
}

TEST(TourInlineNoteTile, EditsTheNoteInPlace)
{
    Host host;
    const QString id = QStringLiteral("6f1c2f0e-0d6a-4a53-9a43-1c9f2b6d7e01");
    TourInlineNote note(3, id, QStringLiteral("• bread"));
    int changes = 0, moves = 0, removals = 0;
    // The counters are captured by reference, so copies of these options held by the tile still
    // count into the same variables.
    TourInlineNoteTile::Options options { &note, [&] { ++changes; }, [&] { ++moves; }, [&] { ++removals; } };
    auto* tile = new TourInlineNoteTile(options, &host.window);
    auto* layout = new QVBoxLayout(&host.window);
    layout->addWidget(tile);
    host.window.resize(420, 300);
    host.window.show();
    settle();

    FormattedTextEdit* field
        = host.window.findChild<FormattedTextEdit*>(QStringLiteral("tour-inline-text-") + id);
    ASSERT_NE(field, nullptr);
    QStringList order;
    // The order is checked for buttons the user can see; one that is explicitly hidden would
    // otherwise take part with a meaningless position.
    for (QAbstractButton* button : tileButtons(tile))
        if (button->isVisibleTo(&host.window))
            order << button->objectName();
    // Sorting by position in window coordinates makes the check about what is seen from left to
    // right, whatever the order of creation or the parent of each button.
    std::sort(order.begin(), order.end(), [&](const QString& a, const QString& b) {
        return host.window.findChild<QWidget*>(a)->mapTo(&host.window, QPoint()).x()
            < host.window.findChild<QWidget*>(b)->mapTo(&host.window, QPoint()).x();
    });
    EXPECT_EQ(order,
        (QStringList { "tour-inline-red-" + id, "tour-inline-bullets-" + id, "tour-inline-move-" + id,
            "tour-inline-remove-" + id }));

    // Enter at the end of a list line continues the list; on an empty list line it ends it.
    field->setFocus();
    field->moveCursor(QTextCursor::End);
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClicks(field, QStringLiteral("milk"));
    EXPECT_EQ(note.text, QStringLiteral("• bread\n• milk"));
    EXPECT_EQ(field->textCursor().position(), note.text.size());
    // The first Enter opens a third line holding just a bullet; the second takes that bullet away
    // and leaves the line empty, hence the text ending in a line break.
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(note.text, QStringLiteral("• bread\n• milk\n"));
    EXPECT_GT(changes, 0);

    // Cleared so that the next two clicks can be counted exactly: one notice for the colour and
    // one for the bullets.
    changes = 0;
    tile->redButton()->click();
    EXPECT_TRUE(note.red);
    EXPECT_TRUE(tile->redButton()->isChecked());
    // The caret still stands in the empty last line, so that line alone gains a bullet and the two
    // above keep theirs.
    tile->bulletsButton()->click();
    EXPECT_EQ(note.text, QStringLiteral("• bread\n• milk\n• "));
    EXPECT_EQ(changes, 2);
    tile->moveButton()->click();
    tile->removeButton()->click();
    EXPECT_EQ(std::pair(moves, removals), std::pair(1, 1));

    // The owner changed the note (undo, say): the field follows; CR LF breaks read as one.
    note.text = QStringLiteral("Ferry\r\nat 9");
    // The options hold the same note pointer as before, and the new text must reach the field all
    // the same.
    tile->setOptions(options);
    EXPECT_EQ(field->toPlainText(), QStringLiteral("Ferry\nat 9"));

    // Another note from inside the tile's own callback: the tile rebuilds for it.
    TourInlineNote other(4, QStringLiteral("00000000-0000-0000-0000-000000000000"), QStringLiteral("Other"));
    TourInlineNoteTile::Options switched { &other, [&] {}, {}, {} };
    // The switch happens while the tile is still handling the click, so the tile must cope with
    // losing its current parts in the middle of its own work.
    options.onChanged = [&] { tile->setOptions(switched); };
    tile->setOptions(options);
    tile->redButton()->click();
    settle();
    // The note was red before the click, so false here shows that the change was written to the
    // first note before the callback switched to the other one.
    EXPECT_FALSE(note.red);
    ASSERT_NE(
        host.window.findChild<FormattedTextEdit*>(QStringLiteral("tour-inline-text-") + other.id), nullptr);
    EXPECT_EQ(tile->field()->text(), QStringLiteral("Other"));

    options.onChanged = [&] { ++changes; };
    options.enabled = false;
    tile->setOptions(options);
    // Widgets released with deleteLater live on until these events are delivered, and tileButtons
    // could still find them beside the new ones. The field is fetched again afterwards because the
    // earlier pointer belongs to a replaced part.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the replaced parts go
    field = tile->field();
    EXPECT_FALSE(field->isEnabled());
    for (QAbstractButton* button : tileButtons(tile))
        EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
}

TEST(TourInlineNoteTile, CompositionWaitsForTheCommit)
{
    Host host;
    TourInlineNote note(0, std::nullopt, QStringLiteral("• a"));
    int changes = 0;
    auto* tile = new TourInlineNoteTile({ &note, [&] { ++changes; }, {}, {} }, &host.window);
    host.window.show();
    settle();
    FormattedTextEdit* field = tile->field();
    field->setFocus();
    field->moveCursor(QTextCursor::End);

    // Preedit text is displayed by the field without being part of its document, so the note must
    // not change yet.
    QInputMethodEvent composing(QStringLiteral("\n"), {});
    QCoreApplication::sendEvent(field, &composing);
    EXPECT_TRUE(field->isComposing());
    tile->toggleBullets();
    EXPECT_EQ(note.text, QStringLiteral("• a")) << "no bullet edit while composing";

    // An event with a commit string and no preedit text ends the composition: "b" goes in behind
    // "• a", giving four characters with the caret after the last.
    QInputMethodEvent committed;
    committed.setCommitString(QStringLiteral("b"));
    QCoreApplication::sendEvent(field, &committed);
    EXPECT_FALSE(field->isComposing());
    EXPECT_EQ(note.text, QStringLiteral("• ab"));
    EXPECT_EQ(field->textCursor().position(), 4);
    EXPECT_GT(changes, 0);
}

TEST(TourInlineNoteTile, Render)
{
    Host host;
    TourInlineNote plain(0, std::nullopt, QStringLiteral("• Bread\n• Olive oil\n• Ferry tickets"));
    TourInlineNote red(1, std::nullopt, QStringLiteral("Museum closed on Mondays"), true);
    TourInlineNote shown(2, std::nullopt, QStringLiteral("Shared note: meet at the harbour at 9"));
    auto* layout = new QVBoxLayout(&host.window);
    layout->addWidget(new TourInlineNoteTile({ &plain, [] {}, [] {}, [] {} }));
    layout->addWidget(new TourInlineNoteTile({ &red, [] {}, [] {}, [] {} }));
    // Without callbacks this tile takes its read-only form, so the picture shows both forms
    // together.
    layout->addWidget(new TourInlineNoteTile({ &shown, {}, {}, {} }));
    layout->addStretch(1);
    host.window.resize(420, 520);
    host.window.show();
    settle();
    const QString name = renderFolder() + QStringLiteral("/tour-inline-notes.png");
    // Only the saving is checked; the picture itself is for a person to look at.
    EXPECT_TRUE(host.window.grab().toImage().save(name)) << name.toStdString();
}

namespace {

// Members are built in the order written: the messenger needs the window, and the listener takes
// the address of the presence list. The window goes last and takes its child widgets with it.
struct StopNotes : ::testing::Test {
    Host host;
    SnackbarMessenger* messenger = new SnackbarMessenger(&host.window);
    TourStopNotes* notes = nullptr;
    QList<bool> presence;

    // Records the presence notices that reach the window, as a stop tile would.
    struct Listener : QObject {
        QList<bool>* seen;
        explicit Listener(QList<bool>* seen)
            : seen(seen)
        { }
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() != TourStopNotePresence::eventType())
                return false;
            // The cast relies on the type check above. Returning true afterwards stops the notice
            // at the window.
            seen->append(static_cast<TourStopNotePresence*>(event)->hasNotes());
            event->accept();
            return true;
        }
    } listener { &presence };

    // Can be called again once the former widget is deleted. Installing the same filter a second
    // time only moves it, so no notice is recorded twice.
    void make(TourStopNotes::Options options)
    {
        // Nested below the window, as the field sits deep inside a stop tile.
        auto* inner = new QWidget(&host.window);
        notes = new TourStopNotes(std::move(options), inner);
        auto* layout = new QVBoxLayout(inner);
        layout->addWidget(notes);
        layout->addStretch(1);
        host.window.installEventFilter(&listener);
        host.window.resize(420, 260);
        // The window has no layout for this widget, so it has to be sized by hand.
        inner->resize(420, 260);
        host.window.show();
        settle();
    }

    void type(const QString& text)
    {
        notes->field()->setFocus();
        notes->field()->moveCursor(QTextCursor::End);
        QTest::keyClicks(notes->field(), text);
    }
};

} // namespace

TEST_F(StopNotes, SaveFollowsTheTextAndTheOwner)
{
    // Holds the save open until the test sets a value, which gives time to look at the widget
    // while it is saving.
    Completion<void> gate;
    QStringList saved;
    TourStopNotes::Options options { QStringLiteral("Museum"), true, {},
        [&](QString text) -> QCoro::Task<void> {
            saved << text;
            co_await gate;
        } };
    make(options);
    QAbstractButton* save = notes->saveButton();
    EXPECT_TRUE(save->isVisible());
    EXPECT_FALSE(save->isEnabled());

    type(QStringLiteral(" closes at 5"));
    EXPECT_TRUE(save->isEnabled());
    EXPECT_EQ(presence.last(), true);

    save->click();
    // The callback runs up to its first wait within the click, so the text is already recorded
    // here without running the event loop.
    EXPECT_EQ(saved, QStringList { "Museum closes at 5" });
    EXPECT_TRUE(notes->isSaving());
    EXPECT_FALSE(notes->field()->isEnabled());
    EXPECT_FALSE(save->isVisible());
    gate.setValue();
    settle();
    EXPECT_FALSE(notes->isSaving());
    EXPECT_TRUE(save->isEnabled()) << "still differs from the notes the owner holds";

    // A finished save does not change what the field is compared with. The button goes off once
    // the owner hands back the saved text as its own notes.
    options.notes = QStringLiteral("Museum closes at 5");
    notes->setOptions(options);
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(messenger->isShowing());

    // New notes from the owner replace the field only while it still shows the previous ones.
    options.notes = QStringLiteral("Closed on Mondays");
    notes->setOptions(options);
    EXPECT_EQ(notes->field()->text(), QStringLiteral("Closed on Mondays"));
    // The added mark makes the field differ from the owner's notes, so the next notes must not
    // overwrite what was typed.
    type(QStringLiteral("!"));
    options.notes = QStringLiteral("Open daily");
    notes->setOptions(options);
    EXPECT_EQ(notes->field()->text(), QStringLiteral("Closed on Mondays!"));

    const QString name = renderFolder() + QStringLiteral("/tour-stop-notes.png");
    EXPECT_TRUE(host.window.grab().toImage().save(name)) << name.toStdString();

    // The space replaces all the text, and notes made of blanks alone count as none.
    notes->field()->selectAll();
    QTest::keyClick(notes->field(), Qt::Key_Space);
    EXPECT_EQ(presence.last(), false);
}

TEST_F(StopNotes, FailedSaveKeepsTheText)
{
    // The unreachable co_return makes the lambda a coroutine, so the error is kept in the task and
    // surfaces where the widget awaits it instead of at the call.
    make({ QString(), true, {}, [](QString) -> QCoro::Task<void> {
              throw Error(QStringLiteral("Update not confirmed"));
              co_return;
          } });
    type(QStringLiteral("Ticket 12"));
    notes->saveButton()->click();
    settle();
    // The user reads a general message, not the text of the error that was thrown.
    EXPECT_EQ(messenger->currentText(), QStringLiteral("Operation failed. Try again."));
    EXPECT_EQ(notes->field()->text(), QStringLiteral("Ticket 12"));
    EXPECT_FALSE(notes->isSaving());
    EXPECT_TRUE(notes->saveButton()->isEnabled());
}

TEST_F(StopNotes, WithoutCallbacksItOnlyShows)
{
    QStringList changes;
    make({ QStringLiteral("Lunch"), true, {}, {} });
    EXPECT_TRUE(notes->field()->isReadOnly());
    EXPECT_FALSE(notes->saveButton()->isVisibleTo(&host.window));

    delete notes;
    // A change callback alone makes the field editable but brings no save button, since there is
    // nothing to save through. It receives the full text, not just the typed character.
    make({ QStringLiteral("Lunch"), true, [&](const QString& text) { changes << text; }, {} });
    EXPECT_FALSE(notes->field()->isReadOnly());
    EXPECT_FALSE(notes->saveButton()->isVisibleTo(&host.window));
    type(QStringLiteral("!"));
    EXPECT_EQ(changes, QStringList { "Lunch!" });
}
