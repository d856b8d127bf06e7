#pragma once

#include "models/place.h"
#include "models/tour.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace orvanta {

class MapSceneWidget;
class PlacesStore;
struct MapScene;

// One tour on its own page: an own tour (everything can change), a received one (read-only, maybe
// removable) or a group's tour (read-only here; the group screen edits and deletes it through the
// callbacks, and `store` is the group's tour store).
struct TourDetailArgs {
    PlacesStore* store = nullptr;
    TourRecord tour;
    // Builds the map of a scene (the home's map builder).
    std::function<MapSceneWidget*(const MapScene& scene)> mapBuilder;
    QList<SavedPlace> savedPlaces;
    bool readOnly = false;
    // A read-only tour the user may take off the list (ends the share).
    bool removable = false;
    // Who shared the tour; none: the record's `sender_name`.
    std::optional<QString> senderName;
    // Group tours: the members who can see the tour, each with `name` and `status`.
    std::optional<QList<Json>> members;
    // Group tours: the group's own editor and delete, when the group allows them.
    std::function<QCoro::Task<void>()> onEdit;
    std::function<QCoro::Task<void>()> onDelete;
    // The tour or the user's places changed through the page.
    std::function<void()> onChanged;
};

} // namespace orvanta
