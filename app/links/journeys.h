#pragma once

#include "core/errors.h"
#include "core/json.h"
#include "models/place.h"

#include <QCoroTask>

#include <functional>
#include <optional>

class QWidget;

namespace orvanta {

class Clock;
class MapSceneWidget;
class PlacesStore;
struct MapScene;

// What other features hand the expense groups screens: the arguments of the link table's entries.

// The group changed on the server after the revision a write expected, or the backend refused the
// write as a serialization conflict. Declared here so that every screen writing a group (the tour
// screens among them) can tell it apart without knowing the groups feature.
class JourneyConflict : public Error {
public:
    JourneyConflict()
        : Error(QStringLiteral("Journey conflict"))
    {
    }
};

// The name chosen for the copy of a converted tour is already used by another group of the user.
class JourneyConversionNameTaken : public Error {
public:
    JourneyConversionNameTaken()
        : Error(QStringLiteral("Conversion name taken"))
    {
    }
};

// What the tour screens may ask of the store of a group's tour (the groups feature's journey tour
// store): a tour screen handed a PlacesStore tells a group tour by `dynamic_cast` to this, reads the
// group it edits, and after a JourneyConflict reloads it and takes it over to write again.
class GroupTourStore {
public:
    virtual ~GroupTourStore() = default;
    // The group object the store writes against.
    virtual Json groupJson() const = 0;
    // Reads the group afresh from the backend; answers its object without taking it over.
    virtual QCoro::Task<Json> reloadGroup() = 0;
    // Takes `group` (a group object as `reloadGroup` answered it) as the one the next save expects.
    virtual void replaceGroup(Json group) = 0;
};

// The groups of the signed-in user ("list") or the invitations waiting for an answer
// ("invitations"), each row as the backend answered it.
struct JourneyGroupList {
    QList<Json> rows;
};

// Asks for a group tour to be created from the tour editor: the tour object as the editor built it,
// the invitees' user ids, their role ("editor" or "viewer"), the request id (reused by a retry of
// the same tour), the saved tour it was made from, and the app's language. The created group object
// reaches `onCreated`.
struct JourneyGroupCreateTourArgs {
    PlacesStore* store = nullptr;
    Json tour;
    QStringList recipients;
    QString participantRole = QStringLiteral("editor");
    QString request;
    std::optional<QString> sourceTourId;
    QString language;
    std::function<void(const Json& group)> onCreated;
};

// The travel groups list, shown on a page titled `title`.
struct JourneyGroupsArgs {
    PlacesStore* store = nullptr;
    QList<SavedPlace> places;
    // Builds the map of a scene (the home's map builder).
    std::function<MapSceneWidget*(const MapScene& scene)> mapBuilder;
    std::optional<QString> openGroupId;
    std::function<void()> onChanged;
    QString title;
    // For the `journeyGroups` entry: "list" or "invitations".
    QString list = QStringLiteral("list");
};

// One travel group's page.
struct JourneyGroupPageArgs {
    QString groupId;
    PlacesStore* store = nullptr;
    // Builds the map of a scene (the home's map builder).
    std::function<MapSceneWidget*(const MapScene& scene)> mapBuilder;
    QList<SavedPlace> places;
    // The title until the group has loaded.
    std::optional<QString> name;
    // The section shown first (0: the expenses).
    int initialTab = 0;
    // Handed on to the group tour's detail.
    std::function<void()> onChanged;
};

// A tour's expenses page: the tour's store (a group's tour store for a group's tour), the tour
// record as the tour detail holds it, and the group's id for a group's tour.
struct TourCostsArgs {
    PlacesStore* store = nullptr;
    Json tour;
    std::optional<QString> groupId;
    // Times the requests; none: the system clock.
    Clock* clock = nullptr;
};

// The Tours tab's block of group tours and invitations to them: the rows as the tab loaded them
// (groups whose `tour` is a map, invitations that give the tour), handed on to the screens it opens
// together with the cached places and the map builder. `refresh` reloads the tab; `invalidate` tells
// the places cache that a group screen may have changed the user's places.
struct GroupToursSectionArgs {
    PlacesStore* store = nullptr;
    QList<Json> groups;
    QList<Json> invitations;
    QList<SavedPlace> places;
    // Builds the map of a scene (the home's map builder).
    std::function<MapSceneWidget*(const MapScene& scene)> mapBuilder;
    std::function<void()> refresh;
    std::function<void()> invalidate;
    // Where the section is placed: its texts and links are those of this widget's screen.
    QWidget* parent = nullptr;
    // Times the group requests; none: the backend client's clock.
    Clock* clock = nullptr;
};

// The notice of pending group invitations above the home's tabs.
struct JourneyInvitesNoticeArgs {
    PlacesStore* store = nullptr;
    std::function<void()> onOpen;
};

// The export page of one group: its PDF as a preview, shared or printed, and its spreadsheet. The
// group object as the groups service answered it (members and entries included).
struct JourneyExportArgs {
    Json group;
};

} // namespace orvanta
