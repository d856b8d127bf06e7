#pragma once

#include <QLineEdit>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class QLabel;

namespace orvanta {

struct TextRange {
    int start = -1;
    int end = -1;
    bool isValid() const { return start >= 0 && end >= start; }
    bool isCollapsed() const { return start == end; }
    bool operator==(const TextRange&) const = default;
};

struct TextSelection {
    int baseOffset = -1;
    int extentOffset = -1;
    static TextSelection collapsed(int offset) { return { offset, offset }; }
    bool operator==(const TextSelection&) const = default;
};

// The text of a field with its selection and the range an input method is still composing.
struct TextEditingValue {
    QString text;
    TextSelection selection;
    TextRange composing;

    // An input method is composing part of the text (a non-empty composing range).
    bool isComposing() const { return composing.isValid() && !composing.isCollapsed(); }
    bool operator==(const TextEditingValue&) const = default;
};

// A rule that rewrites a field's value while the user types: it gets the value before and after an
// edit and answers the value to use.
class TextInputFormatter {
public:
    virtual ~TextInputFormatter() = default;
    virtual TextEditingValue formatEditUpdate(
        const TextEditingValue& oldValue, const TextEditingValue& newValue) const = 0;
};

// Keeps at most `maxLength` user-perceived characters; an edit that would exceed it keeps the old value.
class LengthLimitingFormatter : public TextInputFormatter {
public:
    explicit LengthLimitingFormatter(int maxLength)
        : m_maxLength(maxLength)
    { }
    TextEditingValue formatEditUpdate(
        const TextEditingValue& oldValue, const TextEditingValue& newValue) const override;

private:
    int m_maxLength;
};

// A line edit that runs input rules after each edit by the user, but leaves text that an input method
// is still composing alone until it is committed.
class FormattedLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit FormattedLineEdit(QWidget* parent = nullptr);

    void addFormatter(std::shared_ptr<const TextInputFormatter> formatter);
    TextEditingValue editingValue() const;
    bool isComposing() const { return m_composing; }

protected:
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    void applyFormatters();

    std::vector<std::shared_ptr<const TextInputFormatter>> m_formatters;
    TextEditingValue m_last;
    bool m_composing = false;
    int m_preeditLength = 0;
    bool m_applying = false;
};

// A text field with a label above, a hint inside, and below it either the error text or the helper
// text, plus a counter when a length limit is set.
class TextField : public QWidget {
    Q_OBJECT
public:
    explicit TextField(QWidget* parent = nullptr);

    FormattedLineEdit* input() const { return m_input; }
    QString text() const { return m_input->text(); }
    void setText(const QString& text) { m_input->setText(text); }

    void setLabel(const QString& label);
    void setHint(const QString& hint);
    void setHelperText(const QString& helper);
    // A non-empty error replaces the helper text and marks the field.
    void setErrorText(const QString& error);
    // Keeps one line below the field even while it is empty, so that a form does not move when an
    // error appears there.
    void setSupportLineReserved(bool reserved);
    QString errorText() const { return m_error; }
    // Counts user-perceived characters and refuses input beyond the limit; 0 for none.
    void setMaxLength(int maxLength);
    void addFormatter(std::shared_ptr<const TextInputFormatter> formatter)
    {
        m_input->addFormatter(std::move(formatter));
    }

signals:
    void textChanged(const QString& text);
    void submitted(const QString& text);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    QLabel* m_label;
    FormattedLineEdit* m_input;
    QLabel* m_below;
    QLabel* m_counter;
    QString m_helper, m_error;
    int m_maxLength = 0;
    bool m_supportReserved = false;
};

} // namespace orvanta
