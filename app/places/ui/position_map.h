#pragma once

#include "models/map_camera.h"

#include <QObject>

class QWidget;

namespace orvanta {

// The camera of a map that shows where one place is: on the point, close enough to see its
// neighbourhood, far enough to see the streets and places around it.
MapCameraSnapshot positionCamera(PlacePoint point);

// A small map inside a scrolling form must not swallow the wheel: turning it over the map scrolls
// the form, as it does everywhere else on the page. The map zooms with Ctrl held, or once the user
// has clicked into it, until the pointer leaves it again.
//
// Watches `map` and every widget it holds now or later (a web view draws through a child widget
// of its own, made once the page has loaded).
class MapWheelGuard : public QObject {
public:
    explicit MapWheelGuard(QWidget* map);

    bool engaged() const { return m_engaged; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QObject* object);

    QWidget* m_map;
    bool m_engaged = false;
};

} // namespace orvanta
