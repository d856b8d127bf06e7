#pragma once

#include "journeys/journey_groups.h"
#include "models/place.h"

#include <QCoroTask>
#include <QList>
#include <functional>

class QWidget;

namespace orvanta {

class MapSceneWidget;
class PlacesStore;
struct MapScene;

// A group's tour as the tour screens get it: a copy of the body's tour carrying the group's id, so
// those screens never see (nor write to) the own tour it was copied from. None without a tour.
std::optional<Json> groupTourForScreens(const JourneyGroup& group);

// Who the group tour's detail lists: the members with tour access other than the user, the accepted
// ones and, for the owner only, those who have not answered yet; in the members' order.
QList<Json> groupTourDetailMembers(const JourneyGroup& group);

// Opens the tour detail for the tour of `group`, read-only with the group's own edit and delete,
// and completes when it is closed. The detail is shown anew whenever the group it shows changes
// (a save from its editor gives a new revision), and closes when the tour is gone.
QCoro::Task<void> openJourneyTourDetail(QWidget* context, JourneyGroups client, JourneyGroup group,
    std::function<MapSceneWidget*(const MapScene& scene)> mapBuilder, std::function<void()> onChanged,
    QList<SavedPlace> places, PlacesStore* store);

} // namespace orvanta
