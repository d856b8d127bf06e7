#pragma once

#include <functional>
#include <optional>

namespace orvanta {

class PlacesStore;

// The duplicate places page. With `closeWhenEmpty` it closes by itself, answering false, when the
// first check finds no duplicates; `onClosed` hears its answer (none when it closed otherwise).
struct PlaceDuplicatesArgs {
    PlacesStore* store = nullptr;
    bool closeWhenEmpty = true;
    std::function<void(std::optional<bool> answer)> onClosed;
};

} // namespace orvanta
