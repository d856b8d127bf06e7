#include "ui/shared/collection_icon.h"

#include "core/text.h"

#include <QFontMetricsF>
#include <QPainter>

namespace orvanta {

CollectionIcon::CollectionIcon(const QString& icon, std::optional<QColor> color, QWidget* parent)
    : QWidget(parent)
    , m_icon(trimText(icon))
    , m_color(std::move(color))
{
    setObjectName(QStringLiteral("collection-icon"));
    setFixedSize(kBox, kBox);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void CollectionIcon::setIcon(const QString& icon)
{
    const QString trimmed = trimText(icon);
    if (trimmed == m_icon)
        return;
    m_icon = trimmed;
    update();
}

void CollectionIcon::setColor(std::optional<QColor> color)
{
    m_color = std::move(color);
    update();
}

void CollectionIcon::paintEvent(QPaintEvent*)
{
    if (m_icon.isEmpty())
        return;
    QPainter painter(this);
    paintIcon(
        &painter, QPoint(0, 0), m_icon, font(), m_color.value_or(palette().color(QPalette::WindowText)));
}

void CollectionIcon::paintIcon(
    QPainter* painter, const QPoint& box, const QString& icon, QFont font, const QColor& pen)
{
    if (icon.isEmpty())
        return;
    font.setPixelSize(kTextSize);
    font.setWeight(QFont::Normal);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    const QFontMetricsF metrics(font);
    // Tight line box (line height 1.0): the glyphs' own bounds, not the font's leading.
    const QRectF bounds = metrics.boundingRect(icon);
    const qreal width = std::max<qreal>(metrics.horizontalAdvance(icon), 1);
    const qreal height = std::max<qreal>(kTextSize, 1);
    const qreal scale = std::min<qreal>({ 1.0, kBox / width, kBox / height });
    painter->save();
    // Cut at the box as the widget's own edges cut it: a glyph taller than the box (a colour
    // emoji's drawing may be) looks the same painted in a list and on the live row over it.
    painter->setClipRect(QRect(box, QSize(kBox, kBox)), Qt::IntersectClip);
    painter->setRenderHint(QPainter::TextAntialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setFont(font);
    painter->setPen(pen);
    painter->translate(box.x() + kBox / 2.0, box.y() + kBox / 2.0);
    painter->scale(scale, scale);
    const qreal baseline = -(bounds.top() + bounds.bottom()) / 2;
    painter->drawText(QPointF(-width / 2, baseline), icon);
    painter->restore();
}

} // namespace orvanta
