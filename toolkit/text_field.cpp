/*
 * Runs input rules over a line edit and builds a labelled field around it. A user edit or an input
 * method commit leads to applyFormatters(), which passes the value through the formatters in the
 * order they were added, writes the result back and keeps it in m_last as the old value for the
 * next edit. Text set by code skips the rules but still updates m_last. TextField keeps its state
 * in plain members, and refresh() derives the labels, counter and colours from them and the
 * nearest theme.
 */
#include "toolkit/text_field.h"

#include "core/text.h"
#include "toolkit/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace orvanta {

TextEditingValue LengthLimitingFormatter::formatEditUpdate(
    const TextEditingValue& oldValue, const TextEditingValue& newValue) const
{
    // A limit of zero or less means no limit.
    if (m_maxLength <= 0 || graphemeCount(newValue.text) <= m_maxLength)
        return newValue;
    // Text that already was over the limit (set by code) may shrink but not grow.
    if (graphemeCount(oldValue.text) > m_maxLength && newValue.text.size() < oldValue.text.size())
        return newValue;
    // The edit is refused whole, not cut to fit: with a limit of 5 and "hel" in the field, pasting
    // "lo you" leaves "hel".
    return oldValue;
}

FormattedLineEdit::FormattedLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
    // This relies on textEdited arriving before textChanged: the rules still find the value from
    // before the edit in m_last, which the second handler then replaces.
    connect(this, &QLineEdit::textEdited, this, [this] { applyFormatters(); });
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (!m_applying && !m_composing)
            m_last = editingValue();
    });
}

void FormattedLineEdit::addFormatter(std::shared_ptr<const TextInputFormatter> formatter)
{
    m_formatters.push_back(std::move(formatter));
}

TextEditingValue FormattedLineEdit::editingValue() const
{
    TextEditingValue value;
    value.text = text();
    if (hasSelectedText()) {
        // The base is the fixed end and the extent the moving one. Characters 2 to 6 selected
        // leftwards leave the cursor at 2, which gives base 6 and extent 2.
        const int start = selectionStart();
        const int end = start + selectedText().size();
        // The cursor sits at the end the user moved.
        value.selection
            = cursorPosition() == start ? TextSelection { end, start } : TextSelection { start, end };
    } else {
        value.selection = TextSelection::collapsed(cursorPosition());
    }
    if (m_composing) {
        const int at = cursorPosition();
        // text() leaves the composing text out, so this range may reach past the end of
        // value.text. With the cursor at 3 and two composing characters it is 3 to 5.
        value.composing = TextRange { at, at + std::max(1, m_preeditLength) };
    }
    return value;
}

void FormattedLineEdit::inputMethodEvent(QInputMethodEvent* event)
{
    // The base class goes first, while m_composing still holds the previous state. Signals sent
    // when a composition is committed are therefore ignored by the handlers, and m_last keeps the
    // value from before the composition for the rules to compare with.
    QLineEdit::inputMethodEvent(event);
    const bool composing = !event->preeditString().isEmpty();
    m_preeditLength = int(event->preeditString().size());
    // A composition that is cancelled without a commit counts as ended too.
    const bool ended = m_composing && !composing;
    m_composing = composing;
    // The rules see the text once the input method has committed it.
    if (ended || (!composing && !event->commitString().isEmpty()))
        applyFormatters();
}

void FormattedLineEdit::applyFormatters()
{
    // The setText() call below emits textChanged, and a listener may change the field again; the
    // flag stops the rules from running inside themselves.
    if (m_applying)
        return;
    // Composing text is left alone; the rules run when the input method commits.
    if (m_composing)
        return;
    TextEditingValue value = editingValue();
    const TextEditingValue before = m_last;
    // The formatters share one old value, but each gets the new value as the one before it left
    // it, so their order matters.
    for (const auto& formatter : m_formatters)
        value = formatter->formatEditUpdate(before, value);
    m_applying = true;
    // setText() clears the undo history and moves the cursor, so it is called only for a real
    // change.
    if (value.text != text())
        setText(value.text);
    const int length = value.text.size();
    // A formatter may shorten the text and keep its old offsets, or leave them at -1.
    const int base = std::clamp(value.selection.baseOffset, 0, length);
    const int extent = std::clamp(value.selection.extentOffset, 0, length);
    // A negative length selects backwards and so keeps the cursor at the moving end: base 6 and
    // extent 2 become setSelection(6, -4).
    if (base == extent)
        setCursorPosition(extent);
    else
        setSelection(base, extent - base);
    m_applying = false;
    m_last = editingValue();
}

TextField::TextField(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("text-field-label"));
    m_label->hide();
    layout->addWidget(m_label);
    m_input = new FormattedLineEdit(this);
    layout->addWidget(m_input);
    auto* belowRow = new QHBoxLayout;
    belowRow->setContentsMargins(16, 0, 16, 0);
    m_below = new QLabel(this);
    m_below->setObjectName(QStringLiteral("text-field-support"));
    m_below->setWordWrap(true);
    m_below->hide();
    m_counter = new QLabel(this);
    m_counter->setObjectName(QStringLiteral("text-field-counter"));
    m_counter->hide();
    belowRow->addWidget(m_below, 1);
    belowRow->addWidget(m_counter, 0, Qt::AlignTop);
    layout->addLayout(belowRow);
    // Giving focus to the field puts the cursor in the line edit.
    setFocusProxy(m_input);
    // The counter is brought up to date before listeners hear of the change.
    connect(m_input, &QLineEdit::textChanged, this, [this](const QString& text) {
        refresh();
        emit textChanged(text);
    });
    connect(m_input, &QLineEdit::returnPressed, this, [this] { emit submitted(m_input->text()); });
    refresh();
}

void TextField::setLabel(const QString& label)
{
    m_label->setText(label);
    m_label->setVisible(!label.isEmpty());
    // The label is a separate widget, so assistive tools need the name on the input itself.
    m_input->setAccessibleName(label);
}

void TextField::setHint(const QString& hint)
{
    m_input->setPlaceholderText(hint);
}

void TextField::setHelperText(const QString& helper)
{
    m_helper = helper;
    refresh();
}

void TextField::setErrorText(const QString& error)
{
    m_error = error;
    refresh();
}

void TextField::setSupportLineReserved(bool reserved)
{
    m_supportReserved = reserved;
    refresh();
}

void TextField::setMaxLength(int maxLength)
{
    if (m_maxLength == 0 && maxLength > 0)
        m_input->addFormatter(std::make_shared<LengthLimitingFormatter>(maxLength));
    m_maxLength = maxLength;
    refresh();
}

void TextField::showEvent(QShowEvent* event)
{
    // The field may have been placed under another theme since it was built, and the theme is
    // looked up through its parents.
    QWidget::showEvent(event);
    refresh();
}

void TextField::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // refresh() sets palettes and fonts on the child labels, not on this widget, so it does not
    // set off this handler again.
    if (isThemeEvent(event->type()))
        refresh();
}

void TextField::refresh()
{
    const ThemeData& theme = Theme::of(this);
    const bool hasError = !m_error.isEmpty();
    m_input->setProperty("hasError", hasError);
    m_input->setAccessibleDescription(hasError ? m_error : m_helper);
    // Setting a dynamic property does not repaint the widget by itself.
    m_input->update();
    const QString below = hasError ? m_error : m_helper;
    // At most the theme's number of lines; longer texts are cut at the last line.
    QStringList lines = below.split(QLatin1Char('\n'));
    if (lines.size() > theme.helperMaxLines)
        lines = lines.mid(0, theme.helperMaxLines);
    m_below->setText(lines.join(QLatin1Char('\n')));
    m_below->setVisible(!below.isEmpty() || m_supportReserved);
    QPalette palette = m_below->palette();
    palette.setColor(QPalette::WindowText, hasError ? theme.colors.error : theme.colors.onSurfaceVariant);
    m_below->setPalette(palette);
    m_below->setFont(theme.text.bodySmall.font(theme.fontFamilies));
    // The height is measured with the font set just above, so this must stay after setFont().
    m_below->setMinimumHeight(m_supportReserved ? m_below->fontMetrics().lineSpacing() : 0);
    m_counter->setFont(theme.text.bodySmall.font(theme.fontFamilies));
    m_counter->setPalette(palette);
    m_counter->setVisible(m_maxLength > 0);
    // This counts as LengthLimitingFormatter does, so an accented letter made of two code points
    // adds one to the counter.
    if (m_maxLength > 0)
        m_counter->setText(QStringLiteral("%1/%2").arg(graphemeCount(m_input->text())).arg(m_maxLength));
    QPalette labelPalette = m_label->palette();
    labelPalette.setColor(
        QPalette::WindowText, hasError ? theme.colors.error : theme.colors.onSurfaceVariant);
    m_label->setPalette(labelPalette);
    m_label->setFont(theme.text.bodySmall.font(theme.fontFamilies));
}

} // namespace orvanta
