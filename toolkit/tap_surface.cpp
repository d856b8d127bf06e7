/*
 * Reports a tap from a left release inside the widget or from Return, Enter or Space, and paints a
 * translucent rounded layer while it is hovered or focused. Enter and leave events record the
 * hover state and ask for a repaint, which reads it.
 */
#include "toolkit/tap_surface.h"

#include "toolkit/theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace orvanta {

TapSurface::TapSurface(QWidget* parent, qreal cornerRadius)
    : QWidget(parent)
    , m_radius(cornerRadius)
{
    setTappable(true);
}

void TapSurface::setTappable(bool tappable)
{
    setFocusPolicy(tappable ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TapSurface::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    // A release outside gives no tap, so dragging off the widget drops the press; the release
    // SwipeTracker sends at (-1e6, -1e6) fails this test too.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit tapped();
}

void TapSurface::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit tapped();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TapSurface::paintEvent(QPaintEvent*)
{
    if (!m_hovered && !hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor overlay = Theme::of(this).colors.onSurface;
    // Focus wins when the widget is also hovered: 0.12 rather than 0.06.
    overlay.setAlphaF(hasFocus() ? 0.12 : 0.06);
    painter.setPen(Qt::NoPen);
    painter.setBrush(overlay);
    painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
}

void TapSurface::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    m_hovered = true;
    update();
}

void TapSurface::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_hovered = false;
    update();
}

} // namespace orvanta
