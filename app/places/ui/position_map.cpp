/*
 * Supplies a camera centred on a point, and an event filter that decides who gets a wheel turn
 * over a map. A press inside the map gives it the wheel until the pointer leaves; before that, a
 * turn without Ctrl is re-sent to the nearest scroll area around the map.
 */
#include "places/ui/position_map.h"

#include <QAbstractScrollArea>
#include <QChildEvent>
#include <QCoreApplication>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

namespace orvanta {

namespace {

constexpr double kPositionDistance = 5000;

} // namespace

MapCameraSnapshot positionCamera(PlacePoint point)
{
    return MapCameraSnapshot { point, kPositionDistance, 0, 0 };
}

MapWheelGuard::MapWheelGuard(QWidget* map)
    : QObject(map)
    , m_map(map)
{
    watch(map);
}

void MapWheelGuard::watch(QObject* object)
{
    // Qt keeps one entry per filter object, so watching the same widget again does not handle its
    // events twice.
    object->installEventFilter(this);
    for (QObject* child : object->children())
        if (child->isWidgetType())
            watch(child);
}

bool MapWheelGuard::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ChildAdded: {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child && child->isWidgetType())
            watch(child);
        break;
    }
    case QEvent::MouseButtonPress:
        m_engaged = true;
        break;
    case QEvent::Leave:
        // Moving between the map's child widgets sends Leave too; only leaving the map itself may
        // end the engagement.
        if (watched == m_map)
            m_engaged = false;
        break;
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (m_engaged || wheel->modifiers().testFlag(Qt::ControlModifier))
            break;
        for (QWidget* above = m_map->parentWidget(); above; above = above->parentWidget()) {
            auto* area = qobject_cast<QAbstractScrollArea*>(above);
            if (!area || !area->verticalScrollBar())
                continue;
            // The form's own bar takes the turn as if the pointer were over it.
            QWheelEvent forwarded(QPointF(), wheel->globalPosition(), wheel->pixelDelta(),
                wheel->angleDelta(), wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                wheel->source());
            QCoreApplication::sendEvent(area->verticalScrollBar(), &forwarded);
            // Consuming the original keeps the map from zooming while the form scrolls.
            return true;
        }
        // Nothing scrolls around the map: the map may have the turn.
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace orvanta
