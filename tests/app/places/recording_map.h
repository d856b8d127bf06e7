#pragma once

// Stands in for the web map in widget tests: keeps the last scene it was given, as the real map
// would show it, and paints a plain tinted area with the scene's place count.
#include "map/places_map.h"

#include <QPainter>

namespace orvanta::test {

class RecordingMap : public MapSceneWidget {
public:
    explicit RecordingMap(MapScene scene) : m_scene(std::move(scene)) { }
    void setScene(MapScene scene) override
    {
        m_scene = std::move(scene);
        update();
    }
    const MapScene& scene() const override { return m_scene; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0xd8, 0xe8, 0xd0));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("map: %1 places").arg(m_scene.places.size()));
    }

private:
    MapScene m_scene;
};

} // namespace orvanta::test
