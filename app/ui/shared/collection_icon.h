#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <optional>

namespace orvanta {

// The icon text of a collection or tag (usually one emoji), drawn at size 26 on one line and shrunk to
// fit a 32 × 32 box, in `color` or else the surrounding text colour. It ignores the text scale: the
// box is fixed. Screen readers skip it; the row's name carries the meaning.
class CollectionIcon : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBox = 32;
    static constexpr int kTextSize = 26;

    explicit CollectionIcon(
        const QString& icon, std::optional<QColor> color = std::nullopt, QWidget* parent = nullptr);

    QString icon() const { return m_icon; }
    void setIcon(const QString& icon);
    std::optional<QColor> color() const { return m_color; }
    void setColor(std::optional<QColor> color);

    QSize sizeHint() const override { return { kBox, kBox }; }
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Draws `icon` (trimmed) as the widget does, in a kBox square at `box`'s top left, in `font`
    // resized; for lists that paint their rows and put a live one with this widget over them.
    static void paintIcon(
        QPainter* painter, const QPoint& box, const QString& icon, QFont font, const QColor& pen);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_icon; // trimmed
    std::optional<QColor> m_color;
};

} // namespace orvanta
