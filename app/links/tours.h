#pragma once

#include "models/place.h"
#include "models/tour.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace orvanta {

class MapSceneWidget;
class SavedPlaceIndex;
class PlacesStore;
struct MapScene;

// What other features hand the tours screens: the arguments of the link table's entries.

// The side of the Tours tab (the `toursPage` widget) that hears the home's saved places, so the home
// keeps the tab current without knowing the page.
class ToursPlacesReceiver {
public:
    virtual ~ToursPlacesReceiver() = default;
    // Another list than the one the tab has starts a new load.
    virtual void setSavedPlaces(QList<SavedPlace> places) = 0;
    // What the tab lists changed elsewhere (an invitation or a share answered from its notice): the
    // tab loads again, keeping its rows on screen meanwhile.
    virtual void reloadTours() { }
};

// The Tours tab of the home.
struct ToursPageArgs {
    PlacesStore* store = nullptr;
    QList<SavedPlace> places;
    // The app-wide cache's index of its places (it outlives the tab), so that a tour page looks its
    // stops up without indexing 100,000 places again; none: each page indexes `places` itself.
    const SavedPlaceIndex* placeIndex = nullptr;
    // Builds the map of a scene (the home's map builder).
    std::function<MapSceneWidget*(const MapScene& scene)> mapBuilder;
    // Something changed that the places cache should reload.
    std::function<void()> onChanged;
};

// An action of a tour's page asked for from a tour row's menu: the page does it as its own control
// would, asking what that control asks, and then closes, so the user is back at the list.
enum class TourPageAction { edit, share, print, remove };

// One tour on its own page: an own tour (everything can change), a received one (read-only, maybe
// removable) or a group's tour (read-only here; the group screen edits and deletes it through the
// callbacks, and `store` is the group's tour store).
struct TourDetailArgs {
    PlacesStore* store = nullptr;
    TourRecord tour;
    // Builds the map of a scene (the home's map builder).
    std::function<MapSceneWidget*(const MapScene& scene)> mapBuilder;
    QList<SavedPlace> savedPlaces;
    // An index of the saved places kept by someone who outlives the page (the places cache); none:
    // the page indexes `savedPlaces` itself.
    const SavedPlaceIndex* placeIndex = nullptr;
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
    // Opened for one action only (a row's menu); none: the page as a tap opens it.
    std::optional<TourPageAction> action;
};

// One tour row as the Tours tab draws it, for the lists of other features: the card with the
// tour's symbol, name, a line below, the days badge (none when `durationDays` is null) and a
// control at the end in place of the chevron.
struct TourListCardArgs {
    QString name;
    Json icon;
    std::optional<QString> details;
    Json durationDays;
    std::optional<QString> id;
    QWidget* trailing = nullptr;
    std::function<void()> onTap;
    // The row inside a section: the small symbol box, and the days badge after the line below.
    bool dense = false;
};

// A titled box of tour rows as the Tours tab draws its sections, for rows of other features; the
// `emptyText` stands where there are no rows.
struct TourListSectionArgs {
    QString title;
    char32_t icon = 0;
    std::optional<QString> emptyText;
    QList<QWidget*> children;
};

// The Tours tab's row of one tour record, with the read-only people mark when `readOnly`.
struct TourListEntryArgs {
    TourRecord tour;
    std::function<void()> onTap;
    std::function<void()> onSharing;
    bool readOnly = false;
};

// The tour editor: a new tour (no `tour`), optionally started with stops, a transport mode and a
// name, or a stored tour to change.
struct TourEditorArgs {
    PlacesStore* store = nullptr;
    QList<SavedPlace> savedPlaces;
    // Builds the map of a scene (the home's map builder).
    std::function<MapSceneWidget*(const MapScene& scene)> mapBuilder;
    std::optional<TourRecord> tour;
    // Copied when the editor opens; the caller's stops are never changed.
    QList<TourStop> initialStops;
    std::optional<QString> initialMode;
    QString initialName;
    // Called once after a successful save, before the editor closes; also when the save ends after
    // the user has left the editor.
    std::function<void()> onSaved;
};

} // namespace orvanta
