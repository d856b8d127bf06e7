#pragma once

#include "models/place.h"

#include <functional>

class QWidget;

namespace orvanta {

class PlacesState;

// What the home shell hands the Photos tab: the cache, and how a row opens or edits its place
// (`context` is the tab, for the screens they push).
struct LocationPhotosArgs {
    PlacesState* places = nullptr;
    std::function<void(QWidget* context, const SavedPlace& place)> onOpenPlace;
    std::function<void(QWidget* context, const SavedPlace& place)> onEditPlace;
};

} // namespace orvanta
