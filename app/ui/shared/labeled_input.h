#pragma once

#include <QMargins>
#include <QPointer>
#include <QWidget>

namespace orvanta {

// A line of text that screen readers skip: the field it labels carries the text instead.
class SilentLabel : public QWidget {
    Q_OBJECT
public:
    explicit SilentLabel(const QString& text, QWidget* parent = nullptr);
    QString text() const { return m_text; }
    void setText(const QString& text);
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

// An input with its label above it: the label line (with an optional trailing control at its end),
// a gap (4 when compact, else 10), then the input. The input carries the label as its accessible name.
class LabeledInput : public QWidget {
    Q_OBJECT
public:
    LabeledInput(const QString& label, QWidget* input, QMargins padding = {}, QWidget* trailing = nullptr,
        bool trailingLeftToRight = false, QWidget* parent = nullptr);

    SilentLabel* label() const { return m_label; }
    QWidget* input() const { return m_input; }
    QWidget* trailing() const { return m_trailing; }
    int gap() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshGap();

    SilentLabel* m_label;
    QPointer<QWidget> m_input;
    QPointer<QWidget> m_trailing;
    bool m_watching = false;
};

} // namespace orvanta
