#pragma once

#include <memory>

namespace orvanta {

class Printing;

// What the root hands each feature when the feature fills its entries of the link table: the
// program-wide services an entry needs that no screen can find above itself. A feature registers its
// entries in <feature>/<feature>_links.cpp and leaves an entry already set alone (tests put recording
// stand-ins in first).
struct FeatureContext {
    // The program's printing; none leaves the entries that print unset.
    std::shared_ptr<Printing> printing;
};

} // namespace orvanta
