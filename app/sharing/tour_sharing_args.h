#pragma once

#include <QString>

namespace orvanta {

class PlacesStore;

// Sharing one tour, or the whole archive (content id and kind "archive").
struct TourSharingArgs {
    PlacesStore* store = nullptr;
    QString contentId;
    QString contentKind;
};

} // namespace orvanta
