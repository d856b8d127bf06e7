#pragma once

#include "links/map.h"

namespace orvanta {

// Whether a scene may be centred on the device: it asks for it, shows no selection, and is not a tour
// with stops (whose stops decide the view).
bool currentPositionUnbound(const MapScene& scene);

// The scene centred on the device position: markers, selection, callbacks and route kept; the user's
// location shown; the revision raised by `locatedCount` so a shown map moves. A scene that looks at
// the world (or has no camera) comes in to 600 m; a closer camera keeps its distance, heading and
// pitch.
MapScene locatedMapScene(const MapScene& scene, PlacePoint located, qint64 locatedCount);

inline constexpr double kLocatedDistanceMeters = 600;
inline constexpr qint64 kLocateTimeoutMs = 15000;

} // namespace orvanta

#include "core/app_lifecycle.h"
#include "core/async.h"
#include "services/desktop_location.h"

#include <memory>

namespace orvanta {

// Wraps a map and centres its scene on the device position when it opens and whenever the program
// comes back to the foreground, until the user presses on the map.
class CurrentPositionMap : public MapSceneWidget, public LifecycleStateObserver {
    Q_OBJECT
public:
    CurrentPositionMap(MapScene scene, MapBuilder builder, QWidget* parent = nullptr);
    ~CurrentPositionMap() override;

    void setScene(MapScene scene) override;
    const MapScene& scene() const override { return m_scene; }
    // What the inner map was handed last.
    MapSceneWidget* map() const { return m_map; }
    std::optional<PlacePoint> located() const { return m_located; }
    bool touched() const { return m_touched; }
    // Looks the position up (15 s at most) when the scene allows it.
    QCoro::Task<void> locate();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void didChangeAppLifecycleState(LifecycleState state) override;
    bool unbound() const { return currentPositionUnbound(m_scene); }
    void rebuild();

    MapScene m_scene;
    MapBuilder m_builder;
    DeviceLocationService m_service;
    std::optional<PlacePoint> m_located;
    qint64 m_locatedCount = 0;
    quint64 m_request = 0;
    bool m_active = true;
    bool m_touched = false;
    QPointer<MapSceneWidget> m_map;
    std::unique_ptr<ScopedLifecycleObserver> m_lifecycle;
    AliveGuard m_alive;
};

} // namespace orvanta
