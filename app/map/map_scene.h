#pragma once

#include "core/json.h"
#include "links/map.h"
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

// What the scene document says beyond the scene itself.
struct MapDocumentContext {
    bool expanded = false; // inside the full-screen map
    bool dark = false;
    QString unconfiguredMessage;
};

// The scene document the map page is started and updated with, keys in the page's order. Without
// `move` it leaves out `camera` and `center`, so the page keeps its view.
// Without `places` it leaves out the place list too: a map holds that as the scene's own list and
// writes it only for a page that needs all of it.
Json mapSceneDocument(
    const MapScene& scene, const MapDocumentContext& context, bool move = true, bool places = true);
Json mapPointJson(const PlacePoint& point);
// A place as the page reads it, and a list of them.
Json mapPlaceJson(const SavedPlace& place);
Json mapPlacesJson(const QList<SavedPlace>& places);
// Whether two places look the same on the map (what `mapPlaceJson` writes), and two lists.
bool sameMapPlace(const SavedPlace& a, const SavedPlace& b);
bool sameMapPlaces(const QList<SavedPlace>& a, const QList<SavedPlace>& b);
// The differences of `next` from the list a page holds, as `mapPlacesChanges` gives them, without
// writing either list whole.
std::optional<Json> mapPlaceListChanges(const QList<SavedPlace>& held, const QList<SavedPlace>& next);
// A screen's splices (`MapPlacesEdit`) as the page reads them; none when more than
// `kMaxPlaceChanges` places would go over, as above.
std::optional<Json> mapPlaceSplicesJson(const QList<MapPlacesEdit::Splice>& splices);
// Whether `splices`, applied to `held`, change what the map draws: a place comes or goes, or one
// that takes another's spot looks different on the map.
bool mapPlaceSplicesDraw(const QList<SavedPlace>& held, const QList<MapPlacesEdit::Splice>& splices);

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
