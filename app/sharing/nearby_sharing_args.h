#pragma once


namespace orvanta {

class PlacesStore;

// Discovery of nearby users.
struct NearbySharingArgs {
    PlacesStore* store = nullptr;
};

} // namespace orvanta
