#pragma once

#include <functional>

namespace orvanta {

class PlacesStore;

// The live notice of incoming share requests above the home's map. It reports whether it shows
// requests through `onVisibility`.
struct ShareRequestNoticeArgs {
    PlacesStore* store = nullptr;
    std::function<void()> onOpen;
    std::function<void(bool visible)> onVisibility;
};

} // namespace orvanta
