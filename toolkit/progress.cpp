/*
 * Draws progress as a bar or a ring, either filled to a known fraction or as a moving segment when
 * no value is set. Setting the value, showing and hiding all lead to one function that starts or
 * stops a looping animation. Each tick stores a phase from 0 to 1 and asks for a repaint, and the
 * paint code works out the segment from that phase alone.
 */
#include "toolkit/progress.h"

#include "toolkit/motion.h"
#include "toolkit/theme.h"

#include <QPainter>
#include <QVariantAnimation>
#include <cmath>

namespace orvanta {

ProgressIndicator::ProgressIndicator(QWidget* parent)
    : QWidget(parent)
{
    setAccessibleName(QStringLiteral("progress"));
}

void ProgressIndicator::setValue(std::optional<double> value)
{
    // Keeps the fraction within 0 to 1, so 1.3 becomes 1.0 and the painted bar or arc can't
    // overrun its track.
    if (value)
        value = std::clamp(*value, 0.0, 1.0);
    m_value = value;
    updateAnimation();
    update();
}

void ProgressIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateAnimation();
}

void ProgressIndicator::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateAnimation();
}

// Safe to call repeatedly: it acts only when the need for an animation differs from whether one
// exists.
void ProgressIndicator::updateAnimation()
{
    const bool wanted = !m_value && isVisible() && !Motion::reduced() && !Motion::instant();
    if (wanted && !m_animation) {
        m_animation = new QVariantAnimation(this);
        m_animation->setStartValue(0.0);
        m_animation->setEndValue(1.0);
        m_animation->setDuration(1400);
        m_animation->setLoopCount(-1);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_phase = v.toDouble();
            update();
        });
        m_animation->start();
    } else if (!wanted && m_animation) {
        m_animation->stop();
        m_animation->deleteLater();
        // Cleared at once, as deletion is deferred and a later call must be free to make a new
        // animation.
        m_animation = nullptr;
        m_phase = 0.25;
    }
}

LinearProgress::LinearProgress(QWidget* parent)
    : ProgressIndicator(parent)
{
    setObjectName(QStringLiteral("linear-progress"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(4);
}

void LinearProgress::paintEvent(QPaintEvent*)
{
    const ThemeData& theme = Theme::of(this);
    QPainter painter(this);
    const QRectF r = rect();
    painter.fillRect(r, theme.colors.secondaryContainer);
    QRectF bar;
    if (value()) {
        bar = QRectF(0, 0, r.width() * *value(), r.height());
        if (layoutDirection() == Qt::RightToLeft)
            bar.moveRight(r.right());
    } else {
        const double p = phase();
        // A window 0.4 of the width slides from off one end to off the other, cut to the track:
        // phase 0.1 gives 0 to 0.14, 0.5 gives 0.3 to 0.7.
        const double start = std::max(0.0, p * 1.4 - 0.4), end = std::min(1.0, p * 1.4);
        bar = QRectF(r.width() * start, 0, r.width() * (end - start), r.height());
        if (layoutDirection() == Qt::RightToLeft)
            bar.moveRight(r.width() - r.width() * start);
    }
    painter.fillRect(bar, theme.colors.primary);
}

CircularProgress::CircularProgress(QWidget* parent, int diameter)
    : ProgressIndicator(parent)
    , m_diameter(diameter)
{
    setObjectName(QStringLiteral("circular-progress"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CircularProgress::setDiameter(int diameter)
{
    m_diameter = diameter;
    // The size hint follows the diameter, so the layout has to ask for it again.
    updateGeometry();
    update();
}

void CircularProgress::paintEvent(QPaintEvent*)
{
    const ThemeData& theme = Theme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal stroke = std::max(2.0, m_diameter / 10.0);
    // The pen is centred on its path, so half a stroke is left free on each side: 40 pixels with a
    // stroke of 4 gives a 36 pixel circle.
    const qreal side = std::min(width(), height()) - stroke;
    const QRectF r((width() - side) / 2, (height() - side) / 2, side, side);
    QPen pen(theme.colors.primary, stroke, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    if (value()) {
        painter.setPen(QPen(theme.colors.secondaryContainer, stroke));
        painter.drawEllipse(r);
        painter.setPen(pen);
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock; this starts
        // at the top and runs clockwise, so 0.25 spans -1440.
        painter.drawArc(r, 90 * 16, int(-360 * 16 * *value()));
    } else {
        const double p = phase();
        // Two whole turns per loop, while the span grows from 60 to 260 degrees and back, so the
        // loop restarts without a jump.
        const int start = int(90 * 16 - p * 360 * 16 * 2);
        const int span = int(-(60 + 200 * std::sin(p * 3.14159265)) * 16);
        painter.drawArc(r, start, span);
    }
}

} // namespace orvanta
