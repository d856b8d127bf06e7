#include "toolkit/swipe.h"

#include <QMouseEvent>
#include <QTouchEvent>
#include <QWidget>

#include <cmath>

namespace orvanta {

SwipeTracker::SwipeTracker(QWidget* row, qreal startDistance)
    : QObject(row)
    , m_row(row)
    , m_startDistance(startDistance)
{
    row->setAttribute(Qt::WA_AcceptTouchEvents);
    row->installEventFilter(this);
}

qreal SwipeTracker::directed(qreal dx) const
{
    return m_row && m_row->layoutDirection() == Qt::RightToLeft ? -dx : dx;
}

void SwipeTracker::press(const QPointF& pos)
{
    m_pressed = true;
    m_dragging = false;
    m_origin = m_last = pos;
    m_offset = 0;
    m_velocity = 0;
    m_clock.start();
    m_lastTime = 0;
}

bool SwipeTracker::move(const QPointF& pos)
{
    if (!m_pressed)
        return false;
    const QPointF delta = pos - m_origin;
    if (!m_dragging) {
        if (std::abs(delta.x()) < m_startDistance || std::abs(delta.x()) <= std::abs(delta.y()))
            return false;
        m_dragging = true;
        emit dragStarted();
    }
    const qint64 now = m_clock.elapsed();
    const qint64 dt = std::max<qint64>(1, now - m_lastTime);
    m_velocity = directed(pos.x() - m_last.x()) * 1000.0 / dt;
    m_last = pos;
    m_lastTime = now;
    m_offset = directed(delta.x());
    emit dragUpdated(m_offset);
    return true;
}

bool SwipeTracker::release()
{
    const bool wasDragging = m_dragging;
    m_pressed = false;
    m_dragging = false;
    if (wasDragging)
        emit dragEnded(m_offset, m_velocity);
    return wasDragging;
}

bool SwipeTracker::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_row)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton)
            press(mouse->position());
        return false;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Once dragging, the row's own press handling (a tap) is bypassed.
        return move(mouse->position()) || m_dragging;
    }
    case QEvent::MouseButtonRelease:
        // A drag's release is not a tap.
        return release();
    case QEvent::TouchBegin: {
        auto* touch = static_cast<QTouchEvent*>(event);
        if (!touch->points().isEmpty())
            press(touch->points().first().position());
        event->accept();
        return true;
    }
    case QEvent::TouchUpdate: {
        auto* touch = static_cast<QTouchEvent*>(event);
        if (!touch->points().isEmpty())
            move(touch->points().first().position());
        return true;
    }
    case QEvent::TouchEnd:
        release();
        return true;
    case QEvent::TouchCancel:
        if (m_dragging)
            emit dragCancelled();
        m_pressed = m_dragging = false;
        return true;
    default:
        return false;
    }
}

} // namespace orvanta
