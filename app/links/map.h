#pragma once

#include "models/map_camera.h"
#include "models/place.h"
#include "models/place_point.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace orvanta {

// What one map shows and who hears its taps. A value: screens build a new one for every change and
// hand it to their map, which updates the page in place.
// How a scene's places came from the places of an earlier scene of the same screen: splices, each
// on the list as the ones before it left it, replacing `remove` places from `at` with `insert`. A map
// that holds that earlier list passes the splices on instead of comparing both lists place by place,
// which at 100,000 places costs more than a frame.
struct MapPlacesEdit {
    struct Splice {
        qsizetype at = 0;
        qsizetype remove = 0;
        QList<SavedPlace> insert;

        bool operator==(const Splice&) const = default;
    };
    quint64 from = 0; // the earlier scene's `placesRevision`
    QList<Splice> splices;
};

// A number no other list of scene places had in this process, for `MapScene::placesRevision`.
quint64 nextMapPlacesRevision();

struct MapScene {
    // None: the default centre. Kept apart from an explicit (20, 0) because only a scene that was
    // never told where to look starts at the world view.
    std::optional<PlacePoint> center;
    QList<SavedPlace> places;
    // Names `places` for a screen that follows its list change by change: two scenes with the same
    // revision have the same places. 0 for a list nobody numbered.
    quint64 placesRevision = 0;
    // How `places` came from the scene numbered `placesEdit->from`, when the screen knows.
    std::shared_ptr<const MapPlacesEdit> placesEdit;
    std::optional<PlacePoint> selectedPoint;
    std::optional<SavedPlace> selectedPlace;
    // Its presence makes the map selectable and keeps it from opening full screen.
    std::function<void(PlacePoint)> onPointSelected;
    std::function<void(SavedPlace)> onPlaceSelected;
    // Its presence makes the provider's points of interest selectable.
    std::function<void(SavedPlace)> onPoiSelected;
    bool preferInlinePlaceSelection = false;
    QString category = QStringLiteral("all");
    bool tour = false; // the places are a tour's stops, in order
    std::optional<QStringList> tourPlaceIds;
    std::optional<QList<QList<PlacePoint>>> routeLines;
    bool showUserLocation = false;
    // A new revision tells a shown map to move to the scene's camera or centre.
    qint64 revision = 0;
    std::optional<MapCameraSnapshot> explicitCamera;
    std::function<void(MapCameraSnapshot)> onCameraChanged;
    // Lets the current-position map centre the scene on the device.
    bool locateOnOpen = false;

    PlacePoint centerPoint() const { return center.value_or(kDefaultMapCenter); }
    bool hasDefaultCenter() const { return !center.has_value(); }
    // The explicit camera; else the world view for a scene with the default centre and no
    // selection; else none.
    std::optional<MapCameraSnapshot> camera() const;
    // A copy looking through `newCamera` (or through this scene's camera when none is given), centred
    // on it, with `changed` as camera callback when given, and category "all".
    MapScene withCamera(std::optional<MapCameraSnapshot> newCamera,
        std::function<void(MapCameraSnapshot)> changed = {}) const;
};

// A map on a screen. Screens keep the widget and hand it each new scene, so the page is updated in
// place rather than reloaded.
class MapSceneWidget : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void setScene(MapScene scene) = 0;
    virtual const MapScene& scene() const = 0;
};

// Builds the map for a scene; may give none (then the caller shows its own).
using MapBuilder = std::function<MapSceneWidget*(const MapScene& scene)>;

// The full-screen map (`NeighbourLinks::fullMap`): `scene` on a page with a close button, centred on
// the device when the scene asks for it. A tap on a place or a point of interest closes the page first
// and then runs the scene's own callback. `onClosedCamera` gets the camera the user ended at; a
// `builder` that gives a map is used instead of the page's own.
struct FullMapArgs {
    MapScene scene;
    MapBuilder builder;
    std::function<void(MapCameraSnapshot)> onClosedCamera;
};

// A map for a page that is the full-screen map already (`NeighbourLinks::expandedMap`): what `given`
// builds for `scene`, except that the program's own map is made again in its expanded form, without
// the control that would open another one above it.
struct ExpandedMapArgs {
    MapScene scene;
    MapBuilder given;
};

// A card with a photo of `place` near `city`, showing `fallback` until (or unless) a photo comes.
struct PlacePhotoCardArgs {
    SavedPlace place;
    QString city;
    QWidget* fallback = nullptr;
};

} // namespace orvanta
