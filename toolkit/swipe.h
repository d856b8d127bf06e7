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

signals:
    void dragStarted();
    void dragUpdated(qreal offset);
    // Velocity in logical pixels per second, in the same direction as the offset.
    void dragEnded(qreal offset, qreal velocity);
    void dragCancelled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void press(const QPointF& pos);
    bool move(const QPointF& pos);
    bool release();
    qreal directed(qreal dx) const;

    QPointer<QWidget> m_row;
    qreal m_startDistance;
    bool m_pressed = false, m_dragging = false;
    QPointF m_origin, m_last;
    qreal m_offset = 0, m_velocity = 0;
    QElapsedTimer m_clock;
    qint64 m_lastTime = 0;
};

} // namespace orvanta
