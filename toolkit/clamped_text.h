#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <optional>

namespace orvanta {

// Wrapped text limited to a number of lines, the last one ending in an ellipsis when the text goes on.
// Height follows the width, as a word-wrapped label's does. Screen readers get the whole text.
class ClampedText : public QWidget {
    Q_OBJECT
public:
    explicit ClampedText(const QString& text = {}, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    // None: no limit.
    std::optional<int> maxLines() const { return m_maxLines; }
    void setMaxLines(std::optional<int> lines);
    // None: the palette's text colour.
    void setColor(std::optional<QColor> color);
    // The lines as drawn at `width` (the last one elided when clamped).
    QStringList linesAt(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The height of one line of this text: the font's own, or more where letters of another
    // script come from a taller fallback face (then also sets m_baseline).
    int lineHeight() const;

    // Layouts ask again and again for the same width; a long column of rows asks for each row.
    mutable int m_measuredWidth = -1;
    mutable int m_measuredHeight = 0;
    mutable int m_lineHeight = -1;
    mutable qreal m_baseline = 0; // from a line's top

    QString m_text;
    std::optional<int> m_maxLines;
    std::optional<QColor> m_color;
};

} // namespace orvanta
