#pragma once

#include "links/neighbour_links.h"

#include <memory>

namespace orvanta {

class Printing;

// The root's part: sets the entries of the features this build has. Entries already set stay.
// Without `printing` the tour print entry stays unset.
void fillNeighbourLinks(NeighbourLinks& links, std::shared_ptr<Printing> printing = nullptr);

} // namespace orvanta
