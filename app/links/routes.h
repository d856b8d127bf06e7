#pragma once

#include <functional>
#include <memory>

namespace orvanta {

class PlacesStore;
class TourRouteCache; // routes/tour_route_cache.h

// What other features hand the routes feature: the arguments of the link table's entries.

// A new route cache for a tour screen, which owns it for the screen's lifetime and hands it to its
// connection rows, its preview and its document. The cache is closed (waiting legs fail) when its
// last owner lets it go; a screen that closes earlier drops its reference in its own disposal.
struct TourRouteCacheArgs {
    // The screen's data store: its backend client routes chains of legs.
    PlacesStore* store = nullptr;
    // Receives the cache at once.
    std::function<void(std::shared_ptr<TourRouteCache> cache)> onCreated;
};

} // namespace orvanta
