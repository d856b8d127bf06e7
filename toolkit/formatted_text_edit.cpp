/*
 * A user's edit arrives through textChanged or, for an input method, through inputMethodEvent();
 * both lead to applyFormatters(), which runs the rules on the value before and after. The outcome
 * goes through put(), which writes text and selection, records them in m_last and refits the
 * height. m_last is thus the "before" of the next edit. While m_applying is set, the field's own
 * writes do not count as edits, and while m_composing is set the rules wait.
 */
#include "toolkit/formatted_text_edit.h"

#include <QInputMethodEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>
#include <cmath>

namespace orvanta {

QString withPlainLineBreaks(const QString& text)
{
    if (!text.contains(u'\r'))
        return text;
    QString result = text;
    // Pairs go first: "a\r\nb" becomes "a\nb", while replacing lone CRs first would leave two line
    // breaks.
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.replace(u'\r', u'\n');
    return result;
}

FormattedTextEdit::FormattedTextEdit(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, &FormattedTextEdit::onContentsChanged);
    m_last = editingValue();
    fitHeight();
}

void FormattedTextEdit::addFormatter(std::shared_ptr<const TextInputFormatter> formatter)
{
    m_formatters.push_back(std::move(formatter));
}

void FormattedTextEdit::setVisibleLines(int least, int most)
{
    // Keeps 1 <= least <= most, which the clamp in fitHeight() relies on: (0, 0) becomes 1 and 1,
    // (5, 3) becomes 5 and 5.
    m_leastLines = std::max(1, least);
    m_mostLines = std::max(m_leastLines, most);
    fitHeight();
}

QString FormattedTextEdit::text() const
{
    // The document keeps paragraph and line separators; the plain text has "\n" for both.
    return toPlainText();
}

void FormattedTextEdit::setText(const QString& text)
{
    const QString plain = withPlainLineBreaks(text);
    put({ plain, TextSelection::collapsed(int(plain.size())), {} }, Edit::replaceDocument);
}

TextEditingValue FormattedTextEdit::editingValue() const
{
    const QTextCursor cursor = textCursor();
    TextEditingValue value { text(), { cursor.anchor(), cursor.position() }, {} };
    if (m_composing) {
        // The preedit is drawn at the caret but is not part of the text yet.
        const int at = cursor.position();
        value.composing = TextRange { at, at + std::max(1, m_preeditLength) };
    }
    return value;
}

void FormattedTextEdit::setEditingValue(const TextEditingValue& value)
{
    put(value, Edit::ownStep);
}

void FormattedTextEdit::put(const TextEditingValue& value, Edit edit)
{
    // textChanged is emitted during the write, so the flag must be up before place() and down only
    // after it; otherwise the rules would run on their own result.
    m_applying = true;
    place(value, edit);
    m_applying = false;
    // Read back from the field rather than copied from the value, so it holds the selection as
    // clamped.
    m_last = editingValue();
    fitHeight();
}

void FormattedTextEdit::place(const TextEditingValue& value, Edit edit)
{
    // Equal text is not written again, which leaves the undo history alone and only moves the
    // caret. setPlainText() clears that history.
    if (value.text != text()) {
        if (edit == Edit::replaceDocument) {
            setPlainText(value.text);
        } else {
            // An undo step of its own: undo first takes back what a rule did, then the user's edit.
            QTextCursor all(document());
            all.beginEditBlock();
            all.select(QTextCursor::Document);
            all.insertText(value.text);
            all.endEditBlock();
        }
    }
    const int length = int(value.text.size());
    QTextCursor cursor = textCursor();
    // The first call sets the anchor, the second moves only the caret, so a selection made
    // backwards keeps its direction. Offsets outside the text are clamped, as a rule may have
    // shortened it.
    cursor.setPosition(std::clamp(value.selection.baseOffset, 0, length));
    cursor.setPosition(std::clamp(value.selection.extentOffset, 0, length), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

void FormattedTextEdit::inputMethodEvent(QInputMethodEvent* event)
{
    const bool wasComposing = m_composing;
    // Whatever the event commits is judged below, once the preedit state is known.
    m_applying = true;
    QPlainTextEdit::inputMethodEvent(event);
    m_applying = false;
    m_composing = !event->preeditString().isEmpty();
    m_preeditLength = int(event->preeditString().size());
    // m_last still holds the value from before the composition, so the rules later see the whole
    // composed text as one edit.
    if (m_composing)
        return;
    if (wasComposing || !event->commitString().isEmpty() || text() != m_last.text)
        applyFormatters();
}

void FormattedTextEdit::onContentsChanged()
{
    if (m_applying || m_composing)
        return;
    applyFormatters();
}

void FormattedTextEdit::applyFormatters()
{
    if (m_applying)
        return;
    const TextEditingValue before = m_last;
    TextEditingValue value = editingValue();
    if (value.text == before.text) {
        m_last = value;
        return;
    }
    // Each rule gets the same "before" but the previous rule's output, so the order in which they
    // were added matters.
    for (const auto& formatter : m_formatters)
        value = formatter->formatEditUpdate(before, value);
    // Checked after the rules, which may shorten or lengthen the text. With a maximum of 10, a
    // result of 11 units is not cut to 10: the whole edit is dropped.
    if (m_maxLength > 0 && value.text.size() > m_maxLength)
        value = before;

    put(value, Edit::ownStep);
    // put() has renewed m_last, so this compares the final text with the old one; an edit that was
    // dropped or undone by a rule emits nothing.
    if (m_last.text != before.text)
        emit edited(m_last.text);
}

void FormattedTextEdit::changeEvent(QEvent* event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitHeight();
}

void FormattedTextEdit::fitHeight()
{
    const int lines = document()->lineCount();
    // With 2 to 6 visible lines, 1 line of text shows as 2 and 9 lines show as 6 with scrolling.
    // At a line spacing of 20 and margins of 10, those 6 lines make the field 130 high.
    const int shown = std::clamp(lines, m_leastLines, m_mostLines);
    // Scrolling only once the text outgrows the tallest the field may be.
    setVerticalScrollBarPolicy(lines > m_mostLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    const int margins = int(std::ceil(document()->documentMargin() * 2)) + 2 * frameWidth();
    setFixedHeight(shown * fontMetrics().lineSpacing() + margins);
}

} // namespace orvanta
