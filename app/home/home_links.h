#pragma once

#include "links/feature_context.h"
#include "links/neighbour_links.h"

namespace orvanta {

// Sets the link table's entries of the home feature; an entry already set stays.
void registerHomeLinks(NeighbourLinks& links, const FeatureContext& feature);

} // namespace orvanta
