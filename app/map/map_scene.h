#pragma once

#include "core/json.h"
#include "models/map_camera.h"
#include "models/place.h"
#include "models/place_point.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

namespace orvanta {

// What one map shows and who hears its taps. A value: screens build a new one for every change and
// hand it to their map, which updates the page in place.
struct MapScene {
    // None: the default centre. Kept apart from an explicit (20, 0) because only a scene that was
    // never told where to look starts at the world view.
    std::optional<PlacePoint> center;
    QList<SavedPlace> places;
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

// What the scene document says beyond the scene itself.
struct MapDocumentContext {
    bool expanded = false; // inside the full-screen map
    bool dark = false;
    QString unconfiguredMessage;
};

// The scene document the map page is started and updated with, keys in the page's order. Without
// `move` it leaves out `camera` and `center`, so the page keeps its view.
Json mapSceneDocument(const MapScene& scene, const MapDocumentContext& context, bool move = true);
Json mapPointJson(const PlacePoint& point);

// Whether a scene handed to a shown map moves its view: a new revision or a new centre (a NaN
// coordinate never equals anything, so it always moves).
bool mapSceneMoves(const MapScene& before, const MapScene& after);

// A page event's point: numeric `latitude` and `longitude` forming a valid point.
std::optional<PlacePoint> mapEventPoint(const Json& event);
// The unsaved place of a "poiSelected" event: none without a point, without a text name that is not
// blank and holds at most 200 characters, or when an optional key is present and not text.
std::optional<SavedPlace> poiPlaceFromEvent(const Json& event);

// Links a map or photo page may open outside the program: https, no user information, and a host
// equal to `domain` or under it. An empty domain allows nothing.
bool externalMapLinkAllowed(const QUrl& url, const QString& domain);
// Credit links of the place photo card: the same rule for the photo domain, or https to exactly the
// provider's short-link host.
bool photoCreditLinkAllowed(const QUrl& url, const QString& domain, const QString& shortLinkHost);

} // namespace orvanta
