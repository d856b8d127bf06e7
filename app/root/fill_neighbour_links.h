#pragma once

#include "links/neighbour_links.h"

#include <memory>

namespace orvanta {

class Printing;

// The root's part: has every feature of this build set its entries. Entries already set stay.
// Without `printing` the entries that print stay unset.
void fillNeighbourLinks(NeighbourLinks& links, std::shared_ptr<Printing> printing = nullptr);

} // namespace orvanta
