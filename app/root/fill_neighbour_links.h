#pragma once

#include "links/neighbour_links.h"

namespace orvanta {

// The root's part: sets the entries of the features this build has. Entries already set stay.
void fillNeighbourLinks(NeighbourLinks& links);

} // namespace orvanta
