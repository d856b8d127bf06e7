#pragma once

#include "models/place.h"

#include <functional>
#include <optional>

namespace orvanta {

class MapSceneWidget;
class PlacesStore;
struct MapScene;

// What other features hand the expense groups screens: the arguments of the link table's entries.

// The travel groups list, shown on a page titled `title`.
struct JourneyGroupsArgs {
    PlacesStore* store = nullptr;
    QList<SavedPlace> places;
    // Builds the map of a scene (the home's map builder).
    std::function<MapSceneWidget*(const MapScene& scene)> mapBuilder;
    std::optional<QString> openGroupId;
    std::function<void()> onChanged;
    QString title;
};

// One travel group's page.
struct JourneyGroupPageArgs {
    QString groupId;
    PlacesStore* store = nullptr;
    // Builds the map of a scene (the home's map builder).
    std::function<MapSceneWidget*(const MapScene& scene)> mapBuilder;
    QList<SavedPlace> places;
};

// The notice of pending group invitations above the home's tabs.
struct JourneyInvitesNoticeArgs {
    PlacesStore* store = nullptr;
    std::function<void()> onOpen;
};

} // namespace orvanta
