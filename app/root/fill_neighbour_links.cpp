#include "root/fill_neighbour_links.h"

#include "account/account_links.h"
#include "gallery/gallery_links.h"
#include "home/home_links.h"
#include "journeys/journeys_links.h"
#include "links/feature_context.h"
#include "map/map_links.h"
#include "places/places_links.h"
#include "routes/routes_links.h"
#include "sharing/sharing_links.h"
#include "tours/tours_links.h"
#include "transfer/transfer_links.h"

namespace orvanta {

void fillNeighbourLinks(NeighbourLinks& links, std::shared_ptr<Printing> printing)
{
    const FeatureContext feature { std::move(printing) };
    // Two features read another's entry while they register theirs: the tour preview the map's
    // expanded map, the Tours tab the journeys' groups. Those two register first.
    registerHomeLinks(links, feature);
    registerAccountLinks(links, feature);
    registerMapLinks(links, feature);
    registerPlacesLinks(links, feature);
    registerJourneysLinks(links, feature);
    registerToursLinks(links, feature);
    registerRoutesLinks(links, feature);
    registerSharingLinks(links, feature);
    registerGalleryLinks(links, feature);
    registerTransferLinks(links, feature);
}

} // namespace orvanta
