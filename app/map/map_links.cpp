/*
 * Fills the map entries of the link table through which other features open maps and photo cards.
 * An entry that is already set is left alone, so whoever sets one first wins.
 */
#include "map/map_links.h"

#include "links/map.h"
#include "map/full_map.h"
#include "map/places_map.h"
#include "map/windows_home_photo.h"

namespace orvanta {

void registerMapLinks(NeighbourLinks& links, const FeatureContext&)
{
    if (!links.fullMap) {
        links.fullMap = [](QWidget* context, const FullMapArgs& args) -> QCoro::Task<void> {
            co_await openFullMap(context, args.scene, args.builder, args.onClosedCamera);
        };
    }
    if (!links.placePhotoCard) {
        links.placePhotoCard = [](const PlacePhotoCardArgs& args) -> QWidget* {
            return windowsHomePhoto(args.place, args.city, args.fallback);
        };
    }
    if (!links.expandedMap) {
        links.expandedMap = [](const ExpandedMapArgs& args) -> MapSceneWidget* {
            MapSceneWidget* built = args.given ? args.given(args.scene) : nullptr;
            // The given builder may return nothing or another kind of map, and both pass through
            // unchanged. Only a PlacesMap that is not expanded is deleted and built again from the
            // same scene as an expanded one.
            if (qobject_cast<PlacesMap*>(built) && !static_cast<PlacesMap*>(built)->expanded()) {
                delete built;
                return new PlacesMap(args.scene, true);
            }
            return built;
        };
    }
}

} // namespace orvanta
