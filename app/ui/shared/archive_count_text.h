#pragma once

#include <QWidget>

namespace orvanta {

// A count in the on-surface colour, weight 500, at the given size, aligned to the start and scaled
// down (never up) to fit the width it gets. The key becomes its object name.
class ArchiveCountText : public QWidget {
    Q_OBJECT
public:
    explicit ArchiveCountText(
        const QString& text, const QString& key = {}, qreal size = 25, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    // The font size actually drawn at the current width.
    qreal fittedSize() const { return fittedSizeFor(width()); }
    qreal fittedSizeFor(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont fontAt(qreal size) const;
    QString m_text;
    qreal m_size;
};

} // namespace orvanta
