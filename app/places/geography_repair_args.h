#pragma once

#include "models/place.h"

#include <QCoroTask>
#include <functional>

namespace orvanta {

class PlacesStore;

// The city and country completion page; it opens a place in the editor through `openPlace`.
struct GeographyRepairArgs {
    PlacesStore* store = nullptr;
    std::function<QCoro::Task<void>(SavedPlace place)> openPlace;
};

} // namespace orvanta
