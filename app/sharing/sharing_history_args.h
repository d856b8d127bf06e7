#pragma once

namespace orvanta {

class PlacesStore;

// What the sharing history needs from a screen that shows it: the data layer, and whether it sits
// in a tab of another page (then it draws no title bar of its own).
struct SharingHistoryArgs {
    PlacesStore* store = nullptr;
    bool insideTab = false;
};

} // namespace orvanta
