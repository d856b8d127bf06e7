#pragma once

#include "links/map.h"
#include "models/place_geography.h"
#include "models/tour.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace orvanta {

class Clock;
class PlacesStore;
class TourRouteCache; // routes/tour_route_cache.h

// What other features hand the routes feature: the arguments of the link table's entries.

// The cache's operations for a screen outside the routes feature; both do nothing once the cache is
// gone.
struct TourRouteCacheControl {
    // The stops the screen is about to show (each rebuild).
    std::function<void(const QList<TourStop>& stops, const QString& mode)> plan;
    // Closes the cache at the screen's end: waiting legs fail at once.
    std::function<void()> dispose;
};

// A new route cache for a tour screen, which owns it for the screen's lifetime and hands it to its
// connection rows, its preview and its document. The cache is closed (waiting legs fail) when its
// last owner lets it go; a screen that closes earlier drops its reference in its own disposal.
struct TourRouteCacheArgs {
    // The screen's data store: its backend client routes chains of legs.
    PlacesStore* store = nullptr;
    // Receives the cache at once.
    std::function<void(std::shared_ptr<TourRouteCache> cache)> onCreated;
    // Receives, right after the cache, what a screen that knows only this header calls on it.
    std::function<void(TourRouteCacheControl control)> onControl;
};

// The photo card over the tour or place detail: a credited public photo of the destination or the
// place, with the name over its lower edge.
struct TourDestinationCoverArgs {
    QString title;
    // The tour's planned destination; empty for a place.
    QString destination;
    // The tour's stop places in order, or the one place.
    QList<SavedPlace> places;
    PlacesStore* store = nullptr;
    // Set for a place detail: the cover then looks the place itself up.
    std::optional<SavedPlace> place;
    // Material icon code point drawn faintly over a tour's card (the route icon).
    char32_t icon = 0;
    QWidget* parent = nullptr;
};

// A small public photo of a place for the map dock. `geography` is the caller's city lookup when it
// runs one (none: the finder asks the map page itself).
struct DestinationPhotoArgs {
    SavedPlace place;
    QString language;
    std::function<QCoro::Task<std::optional<PlaceGeography>>()> geography;
};

// A found photo with its credit; `found` false when there is none.
struct DestinationPhoto {
    bool found = false;
    QUrl imageUri;
    QUrl descriptionUri;
    QString artist;
    QString license;
    QString objectName;
    QString credit;
};

// The app-bar button that shows or hides every transfer row of a tour screen.
struct TourConnectionsToggleArgs {
    bool shown = true;
    // The screen flips its own flag.
    std::function<void()> onPressed;
};

// The transfer row between two consecutive stops. The screen names the row (its object name) after
// the two stops' keys.
struct TourConnectionRowArgs {
    TourStop from { SavedPlace {}, QString() };
    TourStop to { SavedPlace {}, QString() };
    // The tour's mode, used while `from` holds no connection to `to`'s point.
    QString mode;
    // The screen's route cache; the row never closes it.
    std::shared_ptr<TourRouteCache> routes;
    // Stores an edited connection; a failure reaches the row, which shows the earlier choice again.
    std::function<QCoro::Task<void>(TourConnection connection)> onChanged;
    // Researches concrete connections for the effective connection (a call of
    // `researchTourConnection`); a failure reaches the row.
    std::function<QCoro::Task<void>(TourConnection connection)> onResearch;
    bool editable = true;
    PlacesStore* store = nullptr;
    // The calendar date of the day the leg arrives (the `to` stop's day) when the tour is dated: the
    // travel-date picker opens there rather than on today.
    std::optional<QDate> arrivalDay;
};

// Asks the AI service for the flights or boats of a dated connection and shows them in a bottom
// sheet above the page's context; completes when the sheet closes, or at once when nothing shows.
// Fails only for a reply of the wrong shape.
struct TourConnectionResearchArgs {
    PlacesStore* store = nullptr;
    TourStop from { SavedPlace {}, QString() };
    TourStop to { SavedPlace {}, QString() };
    TourConnection connection;
};

// Printing a tour: the print options, then the print page for the choice, over the tour detail.
struct TourPrintArgs {
    QString tourName;
    QString travelMode = QStringLiteral("walking");
    // The planning's notes; empty for a tour that is not the user's own (group or received).
    QString tourNotes;
    int days = 1;
    QList<TourStop> stops;
    QList<TourInlineNote> inlineNotes;
    TourPlanning planning;
    PlacesStore* store = nullptr; // the tour's store, for the activity journal
    std::shared_ptr<TourRouteCache> routeCache; // the detail's, so legs routed there are reused
};

// The full-screen editor of a tour's stops on the map ("Draw tour"). It works on copies: the caller's
// stops change only through `onConfirmed`, which hears the new list when the user confirms; leaving
// the screen otherwise calls nothing. The mode and the source are told just before the stops.
struct TourMapEditorArgs {
    QList<TourStop> stops;
    int days = 1; // 1..3650
    QString mode = QStringLiteral("walking"); // the connection rows' default mode; not changed here
    MapBuilder mapBuilder;
    std::function<void(const QString& mode)> onModeChanged;
    PlacesStore* store = nullptr; // reloads the saved places once; the connection rows use it
    QList<SavedPlace> savedPlaces;
    std::optional<PlacePoint> startPoint;
    TourPlaceSource source = TourPlaceSource::mixed;
    std::function<void(TourPlaceSource source)> onSourceChanged;
    TourPlanning planning; // dates of the tour days
    std::function<void(const QList<TourStop>& stops)> onConfirmed;
    // Seams: the nearby search behind a tapped point (else the map page's), and the clock of its
    // time limit.
    std::function<QCoro::Task<QList<SavedPlace>>(PlacePoint point)> nearby;
    Clock* clock = nullptr;
};

// The full-screen preview of a tour's stops with the routed path of each leg.
struct TourPreviewMapArgs {
    QList<TourStop> stops; // in tour order; the preview opens only with at least one
    // The tour's mode, for legs without a stored connection to the next stop's point.
    QString mode = QStringLiteral("walking");
    MapBuilder mapBuilder;
    // The caller's route cache: legs its rows already routed are reused. The preview never closes
    // it; without one every leg counts as unavailable.
    std::shared_ptr<TourRouteCache> routes;
};

// The map on which the user picks which saved places belong to a tour.
struct SavedTourPlacesMapArgs {
    QList<SavedPlace> savedPlaces;
    // Where to look first: the first stop's point, else the tour's start place's, else none.
    std::optional<PlacePoint> startPoint;
    // The saved places that are stops now.
    QSet<QString> selectedIds;
    MapBuilder mapBuilder;
    // Gets the chosen ids when the user confirms; leaving the map any other way calls nothing.
    std::function<void(QSet<QString> selected)> onConfirmed;
};

// The page on which the AI service composes a tour from the editor's planning and the user reviews
// and saves it.
struct TourAiProposalArgs {
    PlacesStore* store = nullptr;
    QString destination;
    QString preferences;
    QString mode = QStringLiteral("walking");
    int days = 1;
    QList<SavedPlace> savedPlaces;
    // The tour's stops now; empty for a tour planned from new places only.
    QList<TourStop> stops;
    MapBuilder mapBuilder;
    TourPlanning planning;
    // Saves the tour with the accepted stops; the page closes only after it succeeded.
    std::function<QCoro::Task<void>(QList<TourStop> stops)> onSave;
    // Gets the saved stops as the page closes after a save; leaving it otherwise calls nothing.
    std::function<void(QList<TourStop> stops)> onSaved;
};

} // namespace orvanta
