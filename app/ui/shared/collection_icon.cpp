#include "ui/shared/collection_icon.h"

#include "core/text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <algorithm>
#include <cmath>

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

namespace {

// Space kept free along the box's edges, so that antialiasing never reaches the edge it is cut at.
constexpr int kInset = 1;

// The icon drawn at the text size and cut to the pixels it covers. The fonts' metrics cannot place
// an emoji: a colour emoji's bitmap runs past the ascent of its font, and a variation selector or a
// sequence the shaper leaves in pieces brings in further fonts whose line boxes differ, so the
// glyphs are measured by drawing them. Cached, since painted rows draw the same few icons again.
QPixmap iconInk(const QString& icon, const QFont& font, const QColor& pen, qreal ratio)
{
    const QString key = QStringLiteral("orvanta-collection-icon:%1:%2:%3:%4")
                            .arg(icon, font.key(), QString::number(pen.rgba()), QString::number(ratio));
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;

    const QFontMetricsF metrics(font);
    // Room for glyphs that overhang their advance or the line on any side.
    const qreal margin = CollectionIcon::kTextSize;
    const QSizeF logical(metrics.horizontalAdvance(icon) + 2 * margin, metrics.height() + 2 * margin);
    QImage canvas((logical * ratio).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setFont(font);
        painter.setPen(pen);
        painter.drawText(QPointF(margin, margin + metrics.ascent()), icon);
    }
    int left = canvas.width(), top = canvas.height(), right = -1, bottom = -1;
    for (int y = 0; y < canvas.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
        for (int x = 0; x < canvas.width(); ++x) {
            if (qAlpha(line[x]) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    QImage ink;
    if (right >= 0) {
        ink = canvas.copy(QRect(QPoint(left, top), QPoint(right, bottom)));
        ink.setDevicePixelRatio(ratio);
    }
    const QPixmap pixmap = QPixmap::fromImage(ink);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

} // namespace

void CollectionIcon::paintIcon(
    QPainter* painter, const QPoint& box, const QString& icon, QFont font, const QColor& pen)
{
    if (icon.isEmpty())
        return;
    font.setPixelSize(kTextSize);
    font.setWeight(QFont::Normal);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap ink = iconInk(icon, font, pen, ratio);
    if (ink.isNull())
        return;
    // Centred on what is drawn, and shrunk only when that is larger than the box.
    const QSizeF size = QSizeF(ink.size()) / ratio;
    const qreal room = kBox - 2 * kInset;
    const qreal scale = std::min<qreal>({ 1.0, room / size.width(), room / size.height() });
    const QSizeF drawn = size * scale;
    const QPointF centre(box.x() + kBox / 2.0, box.y() + kBox / 2.0);
    // Whole device pixels, so that an icon drawn at its own size stays as sharp as text.
    const auto snapped = [ratio](qreal value) { return std::round(value * ratio) / ratio; };
    const QPointF topLeft(snapped(centre.x() - drawn.width() / 2), snapped(centre.y() - drawn.height() / 2));
    painter->save();
    // Cut at the box as the widget's own edges cut it, so that a list's painted icon and the live
    // row over it look the same.
    painter->setClipRect(QRect(box, QSize(kBox, kBox)), Qt::IntersectClip);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawPixmap(QRectF(topLeft, drawn), ink, QRectF(ink.rect()));
    painter->restore();
}

} // namespace orvanta
