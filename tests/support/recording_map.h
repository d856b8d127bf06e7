#pragma once

// A stand-in for the map widget that screens build from a scene (it paints a plain tinted area with
// the scene's place count, so renders show where the map sits), and the event flush widget tests of
// maps need.

#include "map/places_map.h"
#include "settle_events.h"

#include <QPainter>
#include <QWheelEvent>

namespace orvanta::test {

// A map that only remembers what it was handed: every scene in order (a test can fire the callbacks
// of an older one, as a page still showing it would), the last one as its own.
class RecordingMap : public MapSceneWidget {
public:
    explicit RecordingMap(MapScene scene)
        : m_scene(std::move(scene))
    {
        scenes.append(m_scene);
    }
    void setScene(MapScene scene) override
    {
        m_scene = std::move(scene);
        scenes.append(m_scene);
        ++updates;
        update();
    }
    const MapScene& scene() const override { return m_scene; }
    QList<MapScene> scenes;
    int updates = 0;
    int wheelTurns = 0; // turns the map took, as a real map zooms with them

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        ++wheelTurns;
        event->accept();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0xd8, 0xe8, 0xd0));
        painter.drawText(
            rect(), Qt::AlignCenter, QStringLiteral("map: %1 places").arg(m_scene.places.size()));
    }

private:
    MapScene m_scene;
};

} // namespace orvanta::test
