#pragma once

#include "core/json.h"
#include "links/transfer.h"
#include "models/place.h"

#include <QCoroTask>

namespace orvanta {

// The import row of a place a screen shows (a tour stop, a guide's place): its saved form without
// its links to collections and tags, "wish" when it has no status, marked as coming from a tour.
Json addToMapRow(const SavedPlace& place);

// Saves those of `args.places` the user does not have yet, after a confirmation, in one call.
// True when they were sent; false when nothing was sent. Never throws: failures show a snackbar.
QCoro::Task<bool> addPlacesToMap(AddPlacesToMapArgs args);

} // namespace orvanta
