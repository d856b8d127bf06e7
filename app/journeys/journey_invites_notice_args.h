#pragma once

#include <functional>

namespace orvanta {

class PlacesStore;

// The notice of pending group invitations above the home's tabs.
struct JourneyInvitesNoticeArgs {
    PlacesStore* store = nullptr;
    std::function<void()> onOpen;
};

} // namespace orvanta
