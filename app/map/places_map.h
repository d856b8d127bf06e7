#pragma once

#include "links/map.h"
#include "map/map_scene.h"
#include "map/windows_places_map.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace orvanta {

// The application's map: the scene as a visible map, the last camera the user moved to, and the
// full-screen map on a tap.
class PlacesMap : public MapSceneWidget {
    Q_OBJECT
public:
    explicit PlacesMap(MapScene scene, bool expanded = false, QWidget* parent = nullptr);

    void setScene(MapScene scene) override;
    const MapScene& scene() const override { return m_scene; }
    bool expanded() const { return m_expanded; }
    std::optional<MapCameraSnapshot> lastCamera() const { return m_lastCamera; }
    WindowsPlacesMap* view() const { return m_view; }

    // The scene document for the page but its places; without `move` it leaves the view where it is.
    Json arguments(bool move = true) const;
    // Opens the full-screen map at the last camera and takes back the camera it closes with.
    void expand();

    // The builder the root hands to screens: a map that opens full screen on a tap.
    static MapBuilder builder();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void cameraReported(const MapCameraSnapshot& camera);

    MapScene m_scene;
    bool m_expanded;
    std::optional<MapCameraSnapshot> m_lastCamera;
    QPointer<WindowsPlacesMap> m_view;
    // Whether the last document written for the page asked for the dark map.
    mutable bool m_dark = false;
};

} // namespace orvanta
