#pragma once

#include "ui/shared/archive_swipe_row.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <vector>

class QWidget;

namespace orvanta {

class PlacesState;
class PlacesStore;
struct SavedPlace;

// Deletes a stored place by id and completes only once the backend confirmed it.
using PlaceDeletion = std::function<QCoro::Task<void>(QString id)>;
// The data layer's confirmed delete (SupabasePlacesStore::deletePlace); StateError "Deletion not
// confirmed" when the store cannot delete places.
PlaceDeletion storePlaceDeletion(PlacesStore* store);

// The status a row's right swipe sets, named: "Not visited" for a visited place, else "Visited".
QString locationSwipeStatusLabel(const QWidget* context, const SavedPlace& place);

// Whether a row may offer swipe actions for `place`: it has an id, the cache is signed in and holds
// a place with that id (a search result or a place of another account gets none).
bool offersLocationSwipe(const PlacesState& cache, const SavedPlace& place);

// The right swipe of a row: flips the place's visit status through the cache; none where
// offersLocationSwipe is false.
std::function<QCoro::Task<void>()> locationSwipeToggle(PlacesState* cache, const SavedPlace& place);

// The left swipe panel: edit, then delete after a confirmation. The deletion is sent only when the
// signed-in user did not change while the dialog was open and the cache still holds the place; the
// cache is refreshed afterwards. Empty where offersLocationSwipe is false. `deletion` none: the
// cache's store.
std::vector<ArchiveSwipeAction> locationSwipeActions(QWidget* context, PlacesState* cache,
    const SavedPlace& place, std::function<void(const SavedPlace&)> onEdit, PlaceDeletion deletion = {});

} // namespace orvanta
