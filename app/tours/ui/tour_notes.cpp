/*
 * Backs the bullet editing and the two editors for tour notes. The inline tile works on a note
 * object that it shares with its owner: typing, the bullets button and the red button write into
 * that note, then refresh the tile, then call the owner's onChanged. The stop notes editor keeps
 * typed text in its field, compares it with the notes in its options to tell whether there is
 * something to save, and hands it out through onChanged or an awaited onSave. It also sends an
 * event up its parent chain telling whether any notes are present. New state reaches both widgets
 * through setOptions.
 */
#include "tours/ui/tour_notes.h"

#include "app_localizations.h"
#include "core/async.h"
#include "core/text.h"
#include "toolkit/buttons.h"
#include "toolkit/formatted_text_edit.h"
#include "toolkit/icons.h"
#include "toolkit/progress.h"
#include "toolkit/snackbar.h"
#include "toolkit/theme.h"
#include "ui/shared/bordered_list_entry.h"
#include "ui/shared/initial_capitalization.h"
#include "ui/shared/labeled_input.h"
#include "ui/shared/texts_of.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace orvanta {

namespace {

constexpr char32_t kNoteRedIcon = 0xe23c; // Material "format_color_text"
constexpr char32_t kNoteBulletsIcon = 0xe241; // Material "format_list_bulleted"
constexpr char32_t kNoteMoveIcon = 0xe89f; // Material "open_with"
constexpr char32_t kNoteSaveIcon = 0xe161; // Material "save"

// Where the line holding `offset` begins: one past the last line break before it.
qsizetype noteLineStart(const QString& text, qsizetype offset)
{
    // The guard is needed because lastIndexOf takes a start of -1 as the last character. A missing
    // line break gives -1, and so 0: in "ab\ncd", offset 2 gives 0 and offset 3 gives 3.
    return offset <= 0 ? 0 : text.lastIndexOf(u'\n', offset - 1) + 1;
}

TextEditingValue noteValue(QString text, TextSelection selection)
{
    return { std::move(text), selection, TextRange {} };
}

} // namespace

// Adds a bullet to the touched lines that lack one, or strips the bullets when all touched lines
// have one, and moves both selection ends along with the text. The value comes back unchanged
// while an input method is composing or when the result would be too long.
TextEditingValue toggleNoteBullets(const TextEditingValue& value)
{
    if (value.isComposing())
        return value;
    const QString& text = value.text;
    const qsizetype length = text.size();
    TextSelection selection = value.selection;
    // A field without a caret acts on its last line, as if the caret stood at the end of the text.
    if (selection.baseOffset < 0 || selection.extentOffset < 0)
        selection = TextSelection::collapsed(int(length));
    const qsizetype selStart
        = std::clamp<qsizetype>(std::min(selection.baseOffset, selection.extentOffset), 0, length);
    qsizetype selEnd
        = std::clamp<qsizetype>(std::max(selection.baseOffset, selection.extentOffset), 0, length);

    // The range grows to whole lines, from the start of the first touched line to the break that
    // ends the last one.
    const qsizetype first = noteLineStart(text, selStart);
    // A selection that ends at the start of a line does not take that line in.
    if (selEnd > selStart && text.at(selEnd - 1) == u'\n')
        --selEnd;
    qsizetype last = text.indexOf(u'\n', selEnd);
    if (last < 0)
        last = length;

    const QStringList lines = text.mid(first, last - first).split(u'\n');
    // One line without a bullet is enough to choose adding, and a blank line counts as such. Empty
    // text splits into one empty line, so it gains a bullet.
    const bool remove = std::all_of(
        lines.begin(), lines.end(), [](const QString& line) { return line.startsWith(kNoteBullet); });

    // Line starts are offsets in the old text, in rising order, which lets map stop at the first
    // line beyond its position.
    struct Shift {
        qsizetype lineStart;
        bool bulletRemoved;
        int shift;
    };
    QList<Shift> shifts;
    QStringList changed;
    qsizetype offset = first;
    for (const QString& line : lines) {
        if (remove) {
            changed << line.mid(kNoteBullet.size());
            // The 2 here, in the adding branch and in map's clamp is the length of kNoteBullet and
            // has to change with it.
            shifts.append({ offset, true, -2 });
        } else if (line.startsWith(kNoteBullet)) {
            changed << line;
            shifts.append({ offset, false, 0 });
        } else {
            changed << kNoteBullet + line;
            shifts.append({ offset, false, 2 });
        }
        // The extra 1 steps over the line break that split took out.
        offset += line.size() + 1;
    }
    const QString result = text.left(first) + changed.join(u'\n') + text.mid(last);
    if (result.size() > kNoteBulletLimit)
        return value;

    // Carries an old offset into the new text by adding up the shifts of the lines that start at
    // or before it. Adding to "a\nb" moves offset 3 by 2 for each line, to 7, the end of "• a\n•
    // b".
    const auto map = [&](int position) {
        qsizetype mapped = position;
        for (const Shift& line : shifts) {
            if (line.lineStart > position)
                break;
            // A position inside a removed bullet moves back only as far as its line start. In "•
            // a\n• b", offset 5 loses 2 for the first line and 1 for the second, giving 2, where
            // "b" now begins.
            mapped
                += line.bulletRemoved ? -std::clamp<qsizetype>(position - line.lineStart, 0, 2) : line.shift;
        }
        return int(std::clamp<qsizetype>(mapped, 0, result.size()));
    };
    return noteValue(result, { map(selection.baseOffset), map(selection.extentOffset) });
}

// Continues a bulleted list when Enter is pressed, or ends it on an empty item. Returning newValue
// lets the edit through as typed.
TextEditingValue TourNoteBullets::formatEditUpdate(
    const TextEditingValue& oldValue, const TextEditingValue& newValue) const
{
    if (newValue.isComposing())
        return newValue;
    const TextSelection& before = oldValue.selection;
    const TextSelection& after = newValue.selection;
    // Enter is recognised only between two plain carets. The bound on the old caret, with the
    // length test that runs first below, keeps at(caret) inside the new text.
    if (before.baseOffset < 0 || before.baseOffset != before.extentOffset
        || before.baseOffset > oldValue.text.size() || after.baseOffset != after.extentOffset)
        return newValue;
    const qsizetype caret = before.baseOffset;
    const QString& old = oldValue.text;
    // Exactly one line break typed at the caret; a paste or any other edit is not Enter.
    if (newValue.text.size() != old.size() + 1 || newValue.text.at(caret) != u'\n'
        || QStringView(newValue.text).left(caret) != QStringView(old).left(caret)
        || QStringView(newValue.text).mid(caret + 1) != QStringView(old).mid(caret))
        return newValue;

    const qsizetype lineStart = noteLineStart(old, caret);
    // Only the part before the caret is examined, so Enter in front of or inside the bullet stays
    // a plain line break.
    const QString lineBeforeCaret = old.mid(lineStart, caret - lineStart);
    if (!lineBeforeCaret.startsWith(kNoteBullet))
        return newValue;

    TextEditingValue result;
    if (lineBeforeCaret.trimmed() == QStringLiteral("\u2022")) {
        // Enter on an empty list line ends the list.
        result = noteValue(old.left(lineStart) + old.mid(caret), TextSelection::collapsed(int(lineStart)));
    } else {
        // With the caret at 3 in "• a" the text becomes "• a\n• " and the caret lands at 3 + 1 + 2
        // = 6, behind the new bullet.
        result = noteValue(old.left(caret) + u'\n' + kNoteBullet + old.mid(caret),
            TextSelection::collapsed(int(caret + 1 + kNoteBullet.size())));
    }
    // Without room for another bullet, the plain line break is kept.
    if (result.text.size() > kNoteBulletLimit)
        return newValue;
    return result;
}

// --- TourInlineNoteTile ---

TourInlineNoteTile::TourInlineNoteTile(Options options, QWidget* parent)
    : QWidget(parent)
    , m_options(std::move(options))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    build();
}

void TourInlineNoteTile::setOptions(Options options)
{
    // Compared before the move replaces the old options. Another note, or onChanged appearing or
    // vanishing, needs new widgets, since these are made for one note and one mode.
    const bool modeChanged
        = bool(options.onChanged) != bool(m_options.onChanged) || options.note != m_options.note;
    m_options = std::move(options);
    if (modeChanged) {
        build();
        return;
    }
    // The tile's own edits come back here with the text the field already shows, so the field is
    // left alone while the user types.
    if (m_field && withPlainLineBreaks(m_options.note->text) != m_field->text())
        m_field->setText(m_options.note->text);
    refresh();
}

// Stays long: a straight list of the tile's widgets, top to bottom.
void TourInlineNoteTile::build()
{
    if (m_body) {
        // The owner may hand over another note from inside one of this tile's own callbacks.
        layout()->removeWidget(m_body);
        m_body->hide();
        m_body->deleteLater();
    }
    // After a build either m_field or m_view is set, and the tool buttons exist only beside
    // m_field. The other methods test these pointers to tell the modes apart.
    m_field = nullptr;
    m_view = nullptr;
    m_red = m_bullets = m_move = m_remove = nullptr;

    const TourInlineNote& note = *m_options.note;
    const AppLocalizations& texts = textsOf(this);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(4);

    if (isReadOnly()) {
        m_view = new QLabel;
        m_view->setTextFormat(Qt::PlainText);
        m_view->setWordWrap(true);
        m_view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        column->addWidget(m_view);
    } else {
        m_field = new FormattedTextEdit;
        m_field->setObjectName(QStringLiteral("tour-inline-text-") + note.id);
        m_field->setPlaceholderText(texts.notes());
        m_field->setFrameShape(QFrame::NoFrame);
        // The text sits on the tile itself.
        m_field->viewport()->setAutoFillBackground(false);
        m_field->setAttribute(Qt::WA_TranslucentBackground);
        m_field->setMaxLength(kNoteBulletLimit);
        // The upper bound is so high that the field in practice grows with its text.
        m_field->setVisibleLines(1, 1 << 20);
        m_field->addFormatter(std::make_shared<InitialCapitalization>());
        m_field->addFormatter(std::make_shared<TourNoteBullets>());
        m_field->setText(note.text);
        connect(m_field, &FormattedTextEdit::edited, this, [this](const QString& text) {
            // The shared note is written first, so refresh and the owner's callback already see
            // the new text.
            m_options.note->text = text;
            changed();
        });
        column->addWidget(m_field);

        // The tools keep their places whatever the reading direction.
        auto* tools = new QWidget;
        tools->setLayoutDirection(Qt::LeftToRight);
        auto* row = new QHBoxLayout(tools);
        row->setContentsMargins(0, 0, 0, 0);
        m_red = new IconButton(kNoteRedIcon, texts.tourNoteRed());
        m_red->setObjectName(QStringLiteral("tour-inline-red-") + note.id);
        m_red->setCheckable(true);
        connect(m_red, &QAbstractButton::clicked, this, [this] { toggleRed(); });
        m_bullets = new IconButton(kNoteBulletsIcon, texts.tourNoteBullets());
        m_bullets->setObjectName(QStringLiteral("tour-inline-bullets-") + note.id);
        connect(m_bullets, &QAbstractButton::clicked, this, [this] { toggleBullets(); });
        m_move = new IconButton(kNoteMoveIcon, texts.moveStop());
        m_move->setObjectName(QStringLiteral("tour-inline-move-") + note.id);
        connect(m_move, &QAbstractButton::clicked, this, [this] {
            if (const std::function<void()> onMove = m_options.onMove)
                onMove();
        });
        m_remove = new IconButton(MaterialIcons::close, texts.remove());
        m_remove->setObjectName(QStringLiteral("tour-inline-remove-") + note.id);
        connect(m_remove, &QAbstractButton::clicked, this, [this] {
            if (const std::function<void()> onRemove = m_options.onRemove)
                onRemove();
        });
        row->addWidget(m_red);
        row->addWidget(m_bullets);
        row->addStretch(1);
        row->addWidget(m_move);
        row->addWidget(m_remove);
        column->addWidget(tools);
    }

    m_body = new BorderedListEntry(content, 16, std::nullopt, this);
    layout()->addWidget(m_body);
    refresh();
    // Covers a rebuild while the tile is in use; before the first show, showEvent gives the focus.
    if (m_shown && m_options.autofocus && m_field)
        m_field->setFocus();
}

void TourInlineNoteTile::refresh()
{
    const ThemeData& theme = Theme::of(this);
    const TourInlineNote& note = *m_options.note;
    const QFont font = theme.text.bodyLarge.font(theme.fontFamilies);
    const QColor color = note.red ? theme.colors.error : theme.colors.onSurface;
    QWidget* textWidget = m_field ? static_cast<QWidget*>(m_field) : m_view;
    textWidget->setFont(font);
    QPalette palette = textWidget->palette();
    // A label paints its text with WindowText and a text editor with Text, so setting both roles
    // serves either widget.
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::WindowText, color);
    textWidget->setPalette(palette);
    if (m_view) {
        m_view->setText(note.text);
        // The tool buttons are null in read-only mode, so nothing below may run for it.
        return;
    }
    const AppLocalizations& texts = textsOf(this);
    m_field->setPlaceholderText(texts.notes());
    m_red->setHelpText(texts.tourNoteRed());
    m_bullets->setHelpText(texts.tourNoteBullets());
    m_move->setHelpText(texts.moveStop());
    m_remove->setHelpText(texts.remove());
    m_field->setEnabled(m_options.enabled);
    for (IconButton* button : { m_red, m_bullets, m_move, m_remove })
        button->setEnabled(m_options.enabled);
    // The note decides the checked state, whatever the click did to the checkable button.
    m_red->setChecked(note.red);
    m_red->setIconColor(note.red ? theme.colors.error : QColor());
}

void TourInlineNoteTile::changed()
{
    refresh();
    // A copy: the owner may hand this tile new options, and so a new callback, from inside it.
    const std::function<void()> onChanged = m_options.onChanged;
    if (onChanged)
        onChanged();
}

void TourInlineNoteTile::toggleBullets()
{
    if (!m_field)
        return;
    const TextEditingValue value = toggleNoteBullets(m_field->editingValue());
    m_field->setEditingValue(value);
    // Stored here directly, so the note is right whether or not setEditingValue emits edited.
    m_options.note->text = value.text;
    changed();
    m_field->setFocus();
}

void TourInlineNoteTile::toggleRed()
{
    if (!m_field)
        return;
    m_options.note->red = !m_options.note->red;
    changed();
}

void TourInlineNoteTile::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Built before it joined its page: the page's language and theme apply from now on.
    refresh();
    // Focus is taken on the first show only; hiding and showing the tile again does not pull it
    // back.
    if (!m_shown && m_options.autofocus && m_field)
        m_field->setFocus();
    m_shown = true;
}

void TourInlineNoteTile::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // refresh needs the widgets that build creates, so events before the first build are passed
    // over.
    if ((isThemeEvent(event->type()) || event->type() == QEvent::LanguageChange) && m_body)
        refresh();
}

// --- TourStopNotePresence ---

TourStopNotePresence::TourStopNotePresence(bool hasNotes)
    : QEvent(eventType())
    , m_hasNotes(hasNotes)
{ }

QEvent::Type TourStopNotePresence::eventType()
{
    // registerEventType hands out a new number per call, so the static keeps one number for
    // senders and receivers alike.
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

// Offers the notice to the ancestors of `from`, nearest first, until one accepts it. `from` itself
// is not asked, and a null `from` sends nothing.
void TourStopNotePresence::dispatch(QWidget* from, bool hasNotes)
{
    for (QWidget* widget = from ? from->parentWidget() : nullptr; widget; widget = widget->parentWidget()) {
        TourStopNotePresence notice(hasNotes);
        // Events start out accepted; without this the first ancestor would end the walk even if it
        // ignored the notice.
        notice.ignore();
        QCoreApplication::sendEvent(widget, &notice);
        if (notice.isAccepted())
            return;
    }
}

// --- TourStopNotes ---

TourStopNotes::TourStopNotes(Options options, QWidget* parent)
    : QWidget(parent)
    , m_options(std::move(options))
{
    const AppLocalizations& texts = textsOf(this);
    m_field = new FormattedTextEdit;
    m_field->setObjectName(QStringLiteral("tour-stop-notes"));
    m_field->setVisibleLines(2, 6);
    m_field->setMaxLength(kMaxLength);
    m_field->addFormatter(std::make_shared<InitialCapitalization>());
    m_field->setText(m_options.notes);
    connect(m_field, &FormattedTextEdit::edited, this, &TourStopNotes::onEdited);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_input = new LabeledInput(texts.notes(), m_field);
    layout->addWidget(m_input);

    m_saveBox = new QStackedWidget;
    auto* button = new AppButton(ButtonVariant::tonal, kNoteSaveIcon, texts.save());
    button->setObjectName(QStringLiteral("tour-stop-notes-save"));
    connect(button, &QAbstractButton::clicked, this, [this] {
        if (canSave())
            runDetached(save(), QStringLiteral("stop notes"));
    });
    m_save = button;
    auto* progressBox = new QWidget;
    auto* progressRow = new QHBoxLayout(progressBox);
    progressRow->setContentsMargins(0, 0, 0, 0);
    auto* progress = new CircularProgress(progressBox, 20);
    progress->setObjectName(QStringLiteral("tour-stop-notes-saving"));
    progressRow->addWidget(progress, 0, Qt::AlignCenter);
    // The order matters: refresh selects page 0 for the button and page 1 for the progress ring.
    // The stack is sized for its largest page, so switching does not move the layout.
    m_saveBox->addWidget(m_save);
    m_saveBox->addWidget(progressBox);
    m_saveBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(m_saveBox, 0, Qt::AlignLeading);
    refresh();
}

void TourStopNotes::setOptions(Options options)
{
    // Taken before the move, since the old notes are needed to tell whether the user has typed.
    // With notes "a" and "ab" in the field, new notes "c" leave "ab" in place, while new notes
    // "ab" leave nothing to save.
    const QString previous = withPlainLineBreaks(m_options.notes);
    m_options = std::move(options);
    // Adopted only while the field still shows the notes it had, so typed text is never lost.
    if (m_field->text() == previous && withPlainLineBreaks(m_options.notes) != previous)
        m_field->setText(m_options.notes);
    refresh();
}

bool TourStopNotes::canSave() const
{
    // The stored notes are compared with their line breaks made plain, so a different kind of
    // break alone does not count as an edit.
    return m_options.onSave && m_options.enabled && !m_saving
        && m_field->text() != withPlainLineBreaks(m_options.notes);
}

bool TourStopNotes::event(QEvent* event)
{
    // The texts are read again on show because the constructor may run before the widget has
    // joined its page.
    if (event->type() == QEvent::Show || event->type() == QEvent::LanguageChange) {
        const AppLocalizations& texts = textsOf(this);
        m_input->label()->setText(texts.notes());
        m_field->setAccessibleName(texts.notes());
        m_save->setText(texts.save());
    }
    return QWidget::event(event);
}

void TourStopNotes::refresh()
{
    const bool editable = m_options.onChanged || m_options.onSave;
    m_field->setReadOnly(!editable);
    // Locked while saving, so the text on screen stays the one handed to onSave.
    m_field->setEnabled(m_options.enabled && !m_saving);
    m_saveBox->setVisible(bool(m_options.onSave));
    m_saveBox->setCurrentIndex(m_saving ? 1 : 0);
    m_save->setEnabled(canSave());
}

void TourStopNotes::onEdited(const QString& text)
{
    if (m_options.onChanged)
        m_options.onChanged(text);
    // Notes made of white space alone are reported as absent.
    TourStopNotePresence::dispatch(this, !trimText(text).isEmpty());
    // Runs last, so the Save button is judged against any options the owner set during the
    // callback.
    refresh();
}

// Hands the current text to onSave and shows progress until it finishes. A failure keeps the typed
// text in the field, and Save becomes available again as long as that text differs from the stored
// notes.
QCoro::Task<void> TourStopNotes::save()
{
    if (!canSave())
        co_return;
    // The widget can be destroyed during the wait. The callback and the text are copied into the
    // coroutine, so they also outlast a setOptions call.
    QPointer<TourStopNotes> self = this;
    const auto onSave = m_options.onSave;
    const QString text = m_field->text();
    // Set before the wait, this makes canSave false, so a second call returns at once.
    m_saving = true;
    refresh();
    bool failed = false;
    try {
        co_await onSave(text);
    } catch (...) {
        failed = true;
    }
    // No member may be touched after the wait until this check has passed, which is why the
    // handler above only records the failure.
    if (!self)
        co_return;
    if (failed)
        showSnackBar(this, textsOf(this).operationFailed());
    m_saving = false;
    refresh();
}

} // namespace orvanta
