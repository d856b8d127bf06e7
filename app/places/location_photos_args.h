#pragma once

#include "models/place.h"

#include <QCoroTask>
#include <functional>
#include <optional>

namespace orvanta {

class PlacesState;

// The Photos tab of the home: the photos of the cached places, opening and editing places.
struct LocationPhotosArgs {
    PlacesState* places = nullptr;
    std::function<void(SavedPlace place)> openPlace;
    std::function<QCoro::Task<std::optional<SavedPlace>>(std::optional<SavedPlace> place)> editPlace;
};

} // namespace orvanta
