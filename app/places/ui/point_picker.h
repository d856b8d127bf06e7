#pragma once

#include "core/async.h"
#include "links/map.h"
#include "links/places.h"
#include "models/place.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;

namespace orvanta {

class AppBar;
class AppButton;
class CurrentPositionMap;
class IconButton;
class PlacesStore;

// Pushes the picker as a full page above `context` and completes with the confirmed selection, or
// none when it was closed otherwise.
QCoro::Task<std::optional<MapSelection>> openPointPicker(QWidget* context, PointPickerArgs args);

// The camera a picker given a point or a centre starts with.
inline constexpr double kPickerCameraDistanceMeters = 2500;

// "Choose on the map": a point of the map, one of the saved places drawn on it or a point of interest
// of the map, confirmed with one button.
class PointPicker : public QWidget {
    Q_OBJECT
public:
    explicit PointPicker(PointPickerArgs args, QWidget* parent = nullptr);
    ~PointPicker() override;

    std::optional<PlacePoint> point() const { return m_point; }
    const std::optional<SavedPlace>& place() const { return m_place; }
    std::optional<MapCameraSnapshot> camera() const { return m_camera; }
    bool showSaved() const { return m_showSaved; }
    const QList<SavedPlace>& saved() const { return m_saved; }
    CurrentPositionMap* map() const { return m_map; }

    // The scene the map is given for the current state.
    MapScene mapScene() const;

    // What the map's taps, the toggle and the confirm button do.
    void selectPoint(PlacePoint point);
    void selectPlace(const SavedPlace& place);
    void cameraChanged(const MapCameraSnapshot& camera);
    void toggleSaved();
    void confirm();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> loadSaved();
    void refresh();

    PointPickerArgs m_args;
    std::optional<PlacePoint> m_point;
    std::optional<SavedPlace> m_place;
    std::optional<MapCameraSnapshot> m_camera;
    bool m_showSaved = true;
    bool m_loadStarted = false;
    QList<SavedPlace> m_saved;

    IconButton* m_toggle = nullptr;
    QLabel* m_hint = nullptr;
    QLabel* m_placeName = nullptr;
    QLabel* m_placeAddress = nullptr;
    QLabel* m_coordinates = nullptr;
    AppButton* m_confirm = nullptr;
    CurrentPositionMap* m_map = nullptr;
    AliveGuard m_alive;
};

} // namespace orvanta
