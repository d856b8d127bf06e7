/*
 * Looks up the table of links through which features open each other's screens, and sets the
 * entries of the home shell, the place search, the point picker and the location photos. A lookup
 * goes through the scope that install() put on a host object.
 */
#include "root/neighbour_links.h"

#include "home/ui/home_shell.h"
#include "places/ui/place_search_page.h"
#include "places/ui/point_picker.h"
#include "places/ui/location_photos_page.h"
#include "toolkit/scope.h"

namespace orvanta {

const NeighbourLinks& NeighbourLinks::of(const QObject* context)
{
    // One shared empty table, so callers get a valid reference without an installed scope and test
    // the single entry they need.
    static const NeighbourLinks none;
    const NeighbourLinks* links = Scope<NeighbourLinks>::maybeOf(context);
    return links ? *links : none;
}

// The table is passed as a plain pointer, so the caller keeps it alive; OrvantaApp does so through
// `m_neighbours`.
void NeighbourLinks::install(QObject* host, NeighbourLinks* links)
{
    Scope<NeighbourLinks>::install(host, links);
}

void fillNeighbourLinks(NeighbourLinks& links)
{
    // Each feature that builds a linked screen or service sets its entry here, leaving an entry that
    // is already set alone (tests put recording stand-ins in first).
    if (!links.homeShell)
        links.homeShell = [](const HomeShellArgs& args) -> QWidget* { return new HomeShell(args); };
    if (!links.placeSearch) {
        links.placeSearch = [](QWidget* context, const PlaceSearchArgs& args) -> QCoro::Task<void> {
            co_await openPlaceSearch(context, args);
        };
    }
    if (!links.placeSearchPanel)
        links.placeSearchPanel = [](const PlaceSearchArgs& args) -> QWidget* { return new PlaceSearchPage(args); };
    if (!links.pointPicker) {
        links.pointPicker = [](QWidget* context, const PointPickerArgs& args) -> QCoro::Task<void> {
            co_await openPointPicker(context, args);
        };
    }
    if (!links.locationPhotosPage) {
        links.locationPhotosPage = [](const LocationPhotosArgs& args) -> QWidget* {
            return new LocationPhotosPage(args.places, args.onOpenPlace, args.onEditPlace);
        };
    }
}

} // namespace orvanta
