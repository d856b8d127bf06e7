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
    { }
};

// The name chosen for the copy of a converted tour is already used by another group of the user.
class JourneyConversionNameTaken : public Error {
public:
    JourneyConversionNameTaken()
        : Error(QStringLiteral("Conversion name taken"))
    { }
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
    // Opens the invitations; ends when the user left them. The count is read again then.
    std::function<QCoro::Task<void>()> onOpen;
    // Another number of invitations than the last poll found: other lists of them are out of date.
    std::function<void(int count)> onCountChanged = {};
};

// The export page of one group: its PDF as a preview, shared or printed, and its spreadsheet. The
// group object as the groups service answered it (members and entries included).
struct JourneyExportArgs {
    Json group;
};

// The people picker of a new group tour inside the tour editor. The editor owns the chosen people
// (user rows as the user search answers them, each with "id") and their role ("editor" or
// "viewer"); the picker reports every change through the callbacks and is redrawn with the new
// values (`GroupTourInvitePickerView`). `enabled` false (while the editor saves) disables every
// control and searching.
struct GroupTourInvitePickerArgs {
    PlacesStore* store = nullptr;
    QList<Json> people;
    std::function<void(QList<Json> people)> onPeopleChanged;
    bool enabled = true;
    QString role = QStringLiteral("editor");
    std::function<void(QString role)> onRoleChanged;
    // Times the search's pause and limit; none: the system clock.
    Clock* clock = nullptr;
};

// What the widget of the `groupTourInvitePicker` entry offers its host besides being a widget: new
// values after a change, keeping what the user typed and found.
class GroupTourInvitePickerView {
public:
    virtual ~GroupTourInvitePickerView() = default;
    virtual void redraw(const GroupTourInvitePickerArgs& args) = 0;
};

// Turning a saved personal tour into a group tour, asked from the tour's page. The entry finds the
// group made from the tour before, asks the user (overwrite that group's itinerary, or add the tour
// under another name), converts, and answers true; false when the user cancelled or `context`
// closed meanwhile. Failures are thrown as they come (`JourneyConversionNameTaken`,
// `JourneyConflict`, others).
struct GroupTourConversionArgs {
    QWidget* context = nullptr;
    PlacesStore* store = nullptr;
    QString tourId;
    QString tourName;
    // Once the user confirmed: the existing group's row (none when there is none) and the copy name
    // (none: convert, or overwrite the existing group). Answers the request id to convert under, so
    // that the caller can keep one id for a repeated attempt of the same choice.
    std::function<QString(const std::optional<Json>& existing, const std::optional<QString>& copyName)>
        onConfirmed;
    // The group the tour became, after the backend confirmed it.
    std::function<void(const Json& group)> onConverted;
    // Times the requests; none: the backend client's clock.
    Clock* clock = nullptr;
};

} // namespace orvanta
