#pragma once

#include "toolkit/text_field.h"

#include <QPlainTextEdit>
#include <memory>
#include <vector>

namespace orvanta {

// A multi-line field that runs input rules after each edit by the user, as FormattedLineEdit does for
// one line: the rules see the value before and after the edit with its selection, text an input
// method is still composing is left alone until it is committed, and the caret the rules chose is
// put back. A rule's rewrite is an undo step of its own, as an editor's autocorrection is: undo takes
// it back first, then the user's edit. Line breaks are always "\n". The field grows with its text between a
// least and a most number of visible lines, then scrolls.
class FormattedTextEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit FormattedTextEdit(QWidget* parent = nullptr);

    void addFormatter(std::shared_ptr<const TextInputFormatter> formatter);
    // At most `maxLength` UTF-16 units; an edit that would exceed it keeps the previous value.
    // 0 for none.
    void setMaxLength(int maxLength) { m_maxLength = maxLength; }
    int maxLength() const { return m_maxLength; }
    void setVisibleLines(int least, int most);

    QString text() const;
    // Replaces the text without running the rules (a value from the owner), the caret at its end.
    void setText(const QString& text);
    TextEditingValue editingValue() const;
    // Puts a value in place as if the user had made it, without running the rules.
    void setEditingValue(const TextEditingValue& value);
    bool isComposing() const { return m_composing; }

signals:
    // The user's edit, after the rules, changed the text.
    void edited(const QString& text);

protected:
    void inputMethodEvent(QInputMethodEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void onContentsChanged();
    void applyFormatters();
    enum class Edit { replaceDocument, ownStep };
    void put(const TextEditingValue& value, Edit edit);
    void place(const TextEditingValue& value, Edit edit);
    void fitHeight();

    std::vector<std::shared_ptr<const TextInputFormatter>> m_formatters;
    TextEditingValue m_last;
    int m_maxLength = 0;
    int m_leastLines = 1;
    int m_mostLines = 1;
    int m_preeditLength = 0;
    bool m_composing = false;
    bool m_applying = false;
};

// The text with every CR LF pair and lone CR turned into "\n", as multi-line fields hold it.
QString withPlainLineBreaks(const QString& text);

} // namespace orvanta
