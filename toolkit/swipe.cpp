/*
 * Watches a row's mouse and touch events through an event filter and turns them into drag signals.
 * Both kinds of input run through the same press, move and release steps, which share the press
 * origin, the last position and the state flags. The filter's return value decides who sees an
 * event: mouse presses pass on, so clicks still work, while the moves and left release of a
 * running drag are swallowed.
 */
#include "toolkit/swipe.h"

#include <QChildEvent>
#include <QCoreApplication>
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
    m_clock.start();
}

void SwipeTracker::watchDescendants()
{
    // The flag also lets the filter pick up widgets added later, through ChildAdded; the loop
    // covers those already there.
    m_watchDescendants = true;
    if (m_row)
        for (QObject* child : m_row->children())
            watch(child);
}

void SwipeTracker::watch(QObject* object)
{
    if (!object->isWidgetType())
        return;
    object->removeEventFilter(this);
    object->installEventFilter(this);
    for (QObject* child : object->children())
        watch(child);
}

// Flips the sign only in a right-to-left row that follows reading: a move of 12 to the left, -12,
// becomes 12.
qreal SwipeTracker::directed(qreal dx) const
{
    return m_followsReading && m_row && m_row->layoutDirection() == Qt::RightToLeft ? -dx : dx;
}

qint64 SwipeTracker::timeOf(const QEvent* event) const
{
    // Event times come from the input device (and from the test driver); the clock only stands in
    // for events that carry none.
    const qint64 stamp = static_cast<qint64>(static_cast<const QInputEvent*>(event)->timestamp());
    return stamp > 0 ? stamp : m_clock.elapsed();
}

void SwipeTracker::press(const QPointF& pos, qint64 time, QWidget* target)
{
    m_pressed = true;
    m_dragging = false;
    m_origin = m_last = pos;
    m_offset = 0;
    m_velocity = 0;
    m_lastTime = time;
    m_pressTarget = target;
}

bool SwipeTracker::move(const QPointF& pos, qint64 time)
{
    if (!m_pressed)
        return false;
    const QPointF delta = pos - m_origin;
    if (!m_dragging) {
        // Equal movement counts as vertical: with a start distance of 8, (10, 4) starts a drag,
        // while (7, 0) and (10, 10) do not. The check runs again on the next move.
        if (std::abs(delta.x()) < m_startDistance || std::abs(delta.x()) <= std::abs(delta.y()))
            return false;
        m_dragging = true;
        if (m_pressTarget && m_pressTarget != m_row) {
            // The press now belongs to the swipe: end it far outside the widget that took it.
            const QPointF away(-1e6, -1e6);
            QMouseEvent end(QEvent::MouseButtonRelease, away, m_pressTarget->mapToGlobal(away),
                Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QWidget* target = m_pressTarget;
            m_pressTarget = nullptr;
            // Without this flag the filter would take the release sent below for the user's own:
            // release() would end the drag just begun, and the target would never get the event.
            m_endingPress = true;
            QCoreApplication::sendEvent(target, &end);
            m_endingPress = false;
        }
        emit dragStarted();
    }
    // At least 1 ms, so two events with the same time do not divide by zero. The velocity covers
    // only the latest step: 6 pixels in 8 ms give 750 per second.
    const qint64 dt = std::max<qint64>(1, time - m_lastTime);
    m_velocity = directed(pos.x() - m_last.x()) * 1000.0 / dt;
    m_last = pos;
    m_lastTime = time;
    m_offset = directed(delta.x());
    emit dragUpdated(m_offset);
    return true;
}

// Returns whether a drag ended, which the filter uses to swallow the mouse release. The flags are
// cleared before the signal, so a slot already sees isDragging() as false.
bool SwipeTracker::release()
{
    const bool wasDragging = m_dragging;
    m_pressed = false;
    m_dragging = false;
    m_pressTarget = nullptr;
    if (wasDragging)
        emit dragEnded(m_offset, m_velocity);
    return wasDragging;
}

bool SwipeTracker::eventFilter(QObject* watched, QEvent* event)
{
    // Rows and their children see many other events (paints, layouts): leave those at once.
    switch (event->type()) {
    case QEvent::ChildAdded:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        break;
    default:
        return false;
    }
    if (!m_row || m_endingPress)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // A widget moved out of the row keeps its filter, but its events are ignored here.
    if (!widget || (widget != m_row && !(m_watchDescendants && m_row->isAncestorOf(widget))))
        return false;
    const auto inRow
        = [this, widget](const QPointF& pos) { return widget == m_row ? pos : widget->mapTo(m_row, pos); };
    switch (event->type()) {
    case QEvent::ChildAdded:
        if (m_watchDescendants)
            watch(static_cast<QChildEvent*>(event)->child());
        return false;
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton)
            press(inRow(mouse->position()), timeOf(event), widget);
        return false;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Once dragging, the row's own press handling (a tap) is bypassed.
        return move(inRow(mouse->position()), timeOf(event)) || m_dragging;
    }
    case QEvent::MouseButtonRelease:
        // A drag's release is not a tap.
        return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && release();
    case QEvent::TouchBegin: {
        auto* touch = static_cast<QTouchEvent*>(event);
        if (!touch->points().isEmpty())
            press(inRow(touch->points().first().position()), timeOf(event), nullptr);
        event->accept();
        return true;
    }
    case QEvent::TouchUpdate: {
        auto* touch = static_cast<QTouchEvent*>(event);
        if (!touch->points().isEmpty())
            move(inRow(touch->points().first().position()), timeOf(event));
        return true;
    }
    case QEvent::TouchEnd:
        release();
        return true;
    case QEvent::TouchCancel:
        // Slots run while isDragging() is still true, and no dragEnded follows.
        if (m_dragging)
            emit dragCancelled();
        m_pressed = m_dragging = false;
        return true;
    default:
        return false;
    }
}

} // namespace orvanta
