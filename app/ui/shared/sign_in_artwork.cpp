/*
 * Draws the sign-in artwork as vector shapes, so it stays sharp at any size. `paintArtwork` fits a
 * centred square into the given rectangle and picks the painter for the mark; `ArtworkView` calls
 * it for a widget and `artworkPixmap` for an image. The contour rings are separate:
 * `ContoursLayer` paints them over its whole area, but only after the callback it gave to
 * `afterFirstPage` has run.
 */
#include "ui/shared/sign_in_artwork.h"

#include "shell/frame_callbacks.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace orvanta {

namespace {

// The largest centred square: a rectangle 100 by 40 at the origin gives a square of side 40 at
// (30, 0).
QRectF squareIn(const QRectF& rect)
{
    const qreal side = std::min(rect.width(), rect.height());
    return QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
}

// The product mark: a rounded tile in the brand's sea-to-sky gradient holding a white ring with a
// pin point below it — a place marked on the globe.
void paintOrvantaLogo(QPainter* painter, const QRectF& r)
{
    // Each length below is a fraction of the side, so the proportions hold at any size.
    const qreal s = r.width();
    QLinearGradient tile(r.topLeft(), r.bottomRight());
    tile.setColorAt(0, QColor(0xFF1F6F8B));
    tile.setColorAt(1, QColor(0xFF0E3B5C));
    QPainterPath background;
    background.addRoundedRect(r, s * 0.24, s * 0.24);
    painter->fillPath(background, tile);

    const QPointF centre(r.center().x(), r.top() + s * 0.44);
    const qreal outer = s * 0.26;
    const qreal inner = s * 0.12;
    QPainterPath pin;
    pin.addEllipse(centre, outer, outer);
    QPainterPath point;
    // The triangle's upper corners lie almost on the circle's edge, so the sides run into it
    // without a visible step. With a side of 100 the circle has centre (50, 44) and radius 26, the
    // corners are at y = 62.2 and the tip is at y = 84.
    point.moveTo(centre.x() - outer * 0.72, centre.y() + outer * 0.7);
    point.lineTo(centre.x(), r.top() + s * 0.84);
    point.lineTo(centre.x() + outer * 0.72, centre.y() + outer * 0.7);
    point.closeSubpath();
    pin = pin.united(point);
    QPainterPath hole;
    hole.addEllipse(centre, inner, inner);
    // The hole is cut out of the joined shape rather than painted over it, so the tile's gradient
    // shows through.
    painter->fillPath(pin.subtracted(hole), QColor(0xFFFFFFFF));

    // The horizon line through the ring: the sign-in screens' theme.
    QPen horizon(QColor(0xFFF2B84B), s * 0.035, Qt::SolidLine, Qt::RoundCap);
    // The line lies at the height of the pin's tip, 0.84 of the side, and is drawn last so that it
    // covers the tip.
    painter->setPen(horizon);
    painter->drawLine(
        QPointF(r.left() + s * 0.16, r.top() + s * 0.84), QPointF(r.right() - s * 0.16, r.top() + s * 0.84));
}

// The four-colour "G" of Google's sign-in branding.
void paintGoogleG(QPainter* painter, const QRectF& r)
{
    const qreal s = r.width();
    const qreal stroke = s * 0.2;
    // The pen is centred on the arc, so insetting by half the stroke puts the ring's outer edge on
    // the square: with a side of 100 the stroke is 20 and the inset 10.
    const QRectF ring = r.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    auto arc = [&](QColor color, qreal startDegrees, qreal spanDegrees) {
        painter->setPen(QPen(color, stroke, Qt::SolidLine, Qt::FlatCap));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so 42
        // degrees is passed as 672.
        painter->drawArc(ring, int(startDegrees * 16), int(spanDegrees * 16));
    };
    // Each arc starts where the one before ends: 42 + 106 = 148, 148 + 66 = 214, 214 + 104 = 318,
    // 318 + 42 = 360. The span from 0 to 42 stays open as the gap of the letter, and the flat caps
    // keep the joins from overlapping.
    arc(QColor(0xFFEA4335), 42, 106); // red, top
    arc(QColor(0xFFFBBC05), 148, 66); // yellow, left
    arc(QColor(0xFF34A853), 214, 104); // green, bottom
    arc(QColor(0xFF4285F4), 318, 42); // blue, lower right
    // The crossbar runs from the centre to the right edge, as thick as the ring and centred on the
    // line where the blue arc ends.
    painter->fillRect(QRectF(r.center().x(), r.center().y() - stroke / 2, s / 2, stroke), QColor(0xFF4285F4));
}

// An apple with a bite and a leaf, in one colour.
void paintAppleLogo(QPainter* painter, const QRectF& r, const QColor& tint)
{
    const qreal s = r.width();
    const qreal x = r.left();
    const qreal y = r.top();
    QPainterPath body;
    body.addEllipse(QRectF(x + s * 0.10, y + s * 0.26, s * 0.46, s * 0.66));
    body.addEllipse(QRectF(x + s * 0.40, y + s * 0.26, s * 0.46, s * 0.66));
    // The two ellipses overlap between 0.40 and 0.56 of the side. The default odd-even rule would
    // leave that strip empty; winding fill keeps it solid before `simplified` merges the outlines.
    body.setFillRule(Qt::WindingFill);
    body = body.simplified();
    QPainterPath notch;
    notch.addEllipse(QRectF(x + s * 0.38, y + s * 0.18, s * 0.20, s * 0.14));
    QPainterPath bite;
    bite.addEllipse(QRectF(x + s * 0.74, y + s * 0.38, s * 0.26, s * 0.28));
    body = body.subtracted(notch).subtracted(bite);
    painter->fillPath(body, tint);

    QPainterPath leaf;
    // Built around the origin so that the rotation turns the leaf about its own centre, after the
    // translation has moved that centre to its place.
    leaf.addEllipse(QRectF(-s * 0.06, -s * 0.13, s * 0.12, s * 0.26));
    painter->save();
    painter->translate(x + s * 0.56, y + s * 0.13);
    painter->rotate(40);
    painter->fillPath(leaf, tint);
    painter->restore();
}

} // namespace

void paintArtwork(QPainter* painter, Artwork artwork, const QRectF& rect, const QColor& tint)
{
    const QRectF r = squareIn(rect);
    if (r.isEmpty())
        return;
    // The mark painters change the pen and the render hint; saving here and restoring at the end
    // gives the caller its painter back unchanged.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    switch (artwork) {
    case Artwork::orvantaLogo:
        paintOrvantaLogo(painter, r);
        break;
    case Artwork::googleG:
        paintGoogleG(painter, r);
        break;
    case Artwork::appleLogo:
        paintAppleLogo(painter, r, tint);
        break;
    }
    painter->restore();
}

QPixmap artworkPixmap(Artwork artwork, int size, qreal dpr, const QColor& tint)
{
    // The pixmap holds device pixels but is painted in logical ones: size 24 at a ratio of 2 makes
    // 48 by 48 pixels, still drawn as 0 to 24.
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    // A new pixmap's contents are undefined until filled, and the artwork leaves its corners
    // uncovered.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintArtwork(&painter, artwork, QRectF(0, 0, size, size), tint);
    return pixmap;
}

ArtworkView::ArtworkView(Artwork artwork, int size, QWidget* parent)
    : QWidget(parent)
    , m_artwork(artwork)
    , m_size(size)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QString());
}

void ArtworkView::setArtworkSize(int size)
{
    if (size == m_size)
        return;
    // The stored size only serves the comparison above; painting uses the widget's rectangle,
    // which `setFixedSize` changes.
    m_size = size;
    setFixedSize(size, size);
    update();
}

void ArtworkView::setTint(const QColor& tint)
{
    if (tint == m_tint)
        return;
    m_tint = tint;
    update();
}

void ArtworkView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintArtwork(&painter, m_artwork, QRectF(rect()), m_tint);
}

void paintContours(QPainter* painter, const QSizeF& size, const QColor& color)
{
    // A fully transparent colour would draw nothing visible, so the work is skipped.
    if (color.alpha() == 0)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->translate(size.width() * 0.85, size.height() * 0.28);
    painter->rotate(qRadiansToDegrees(0.45));
    painter->setPen(QPen(color, 1.4));
    painter->setBrush(Qt::NoBrush);
    // Draws 16 ellipses around one centre, `a` running from 18 to 543. The half-axes grow from
    // 13.5 by 18 to 407.25 by 543, so the outer rings can run past the given size, and nothing
    // here clips them.
    for (int a = 18; a <= 550; a += 35)
        painter->drawEllipse(QPointF(0, 0), 1.5 * a / 2, 2.0 * a / 2);
    painter->restore();
}

ContoursLayer::ContoursLayer(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // Until this callback sets the flag, `paintEvent` returns without drawing; the `update` is
    // what then brings the rings onto the screen.
    afterFirstPage(this, [this] {
        m_drawn = true;
        update();
    });
}

void ContoursLayer::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void ContoursLayer::paintEvent(QPaintEvent*)
{
    if (!m_drawn)
        return;
    QPainter painter(this);
    paintContours(&painter, size(), m_color);
}

} // namespace orvanta
