#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointF>
#include <QPointer>

class QWidget;

namespace orvanta {

// Turns horizontal drags on a row (mouse or touch) into a swipe: a drag starts once the pointer moved
// more sideways than up or down by the start distance, then reports the offset, and at the end the
// velocity, so the row can open, commit or spring back. Vertical drags stay with the list. Offsets
// are in the row's reading direction: positive towards its end (mirrored right to left).
class SwipeTracker : public QObject {
    Q_OBJECT
public:
    explicit SwipeTracker(QWidget* row, qreal startDistance = 8);

    bool isDragging() const { return m_dragging; }
    qreal offset() const { return m_offset; }

    // Offsets in screen direction (positive to the right) also right to left, for rows whose
    // action side does not mirror.
    void setFollowsReadingDirection(bool follows) { m_followsReading = follows; }
    // Drags that start on any widget inside the row count too; the widget that took the press is
    // told the press ended elsewhere once the drag starts, so it does not act on it.
    void watchDescendants();

signals:
    void dragStarted();
    void dragUpdated(qreal offset);
    // Velocity in logical pixels per second, in the same direction as the offset.
    void dragEnded(qreal offset, qreal velocity);
    void dragCancelled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void press(const QPointF& pos, qint64 time, QWidget* target);
    bool move(const QPointF& pos, qint64 time);
    bool release();
    qreal directed(qreal dx) const;
    void watch(QObject* object);
    qint64 timeOf(const QEvent* event) const;

    QPointer<QWidget> m_row;
    qreal m_startDistance;
    QPointer<QWidget> m_pressTarget;
    bool m_pressed = false, m_dragging = false, m_followsReading = true, m_watchDescendants = false,
         m_endingPress = false;
    QPointF m_origin, m_last;
    qreal m_offset = 0, m_velocity = 0;
    QElapsedTimer m_clock;
    qint64 m_lastTime = 0;
};

} // namespace orvanta
