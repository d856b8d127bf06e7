#pragma once

#include "models/tour.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>

namespace orvanta {

class PlacesStore;
class TourRouteCache; // routes/tour_route_cache.h

// What other features hand the routes feature: the arguments of the link table's entries.

// A new route cache for a tour screen, which owns it for the screen's lifetime and hands it to its
// connection rows, its preview and its document. The cache is closed (waiting legs fail) when its
// last owner lets it go; a screen that closes earlier drops its reference in its own disposal.
struct TourRouteCacheArgs {
    // The screen's data store: its backend client routes chains of legs.
    PlacesStore* store = nullptr;
    // Receives the cache at once.
    std::function<void(std::shared_ptr<TourRouteCache> cache)> onCreated;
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

} // namespace orvanta
