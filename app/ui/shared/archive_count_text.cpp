/*
 * Paints one line of text whose font shrinks with the widget's width. The size is worked out again
 * at each paint from the current width, so a resize needs no handling of its own, while the size
 * hints always use the full font size.
 */
#include "ui/shared/archive_count_text.h"

#include "toolkit/theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace orvanta {

ArchiveCountText::ArchiveCountText(const QString& text, const QString& key, qreal size, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_size(size)
{
    setObjectName(key.isEmpty() ? QStringLiteral("archive-count-text") : key);
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ArchiveCountText::setText(const QString& text)
{
    m_text = text;
    setAccessibleName(text);
    // The new text may prefer another width, so the parent layout has to ask again besides the
    // repaint.
    updateGeometry();
    update();
}

QFont ArchiveCountText::fontAt(qreal size) const
{
    const ThemeData& theme = Theme::of(this);
    TextStyle style = theme.text.bodyLarge;
    style.size = size;
    style.weight = 500;
    style.letterSpacing = 0;
    QFont font = style.font(theme.fontFamilies);
    // Whole pixels, rounded down, so a fitted count never runs past its width.
    font.setPixelSize(std::max(1, int(std::floor(size))));
    return font;
}

qreal ArchiveCountText::fittedSizeFor(int width) const
{
    const qreal natural = QFontMetricsF(fontAt(m_size)).horizontalAdvance(m_text);
    // Empty text has no advance and leaves here, which also keeps the division below from dividing
    // by zero.
    if (natural <= width || natural <= 0)
        return m_size;
    // Text 100 wide at size 25 in a width of 60 gets 25 * 60 / 100 = 15.
    return std::max<qreal>(1, m_size * width / natural);
}

QSize ArchiveCountText::sizeHint() const
{
    const QFontMetricsF metrics(fontAt(m_size));
    return QSize(int(std::ceil(metrics.horizontalAdvance(m_text))), int(std::ceil(metrics.height())));
}

QSize ArchiveCountText::minimumSizeHint() const
{
    // Any width is accepted, but the height stays that of the full size, so a shrunken count does
    // not change its row's height.
    return QSize(0, sizeHint().height());
}

void ArchiveCountText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const qreal size = fittedSize();
    painter.setFont(fontAt(size));
    painter.setPen(Theme::of(this).colors.onSurface);
    painter.drawText(rect(), Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine, m_text);
}

} // namespace orvanta
