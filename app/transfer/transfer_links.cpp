/*
 * Fills the transfer slots of a NeighbourLinks with lambdas that forward to this feature's own
 * functions. Each slot is set only while it is empty, so a function put there earlier stays in use
 * and a second call replaces nothing. The route import page reaches addPlacesToMap through its
 * slot in the same way.
 */
#include "transfer/transfer_links.h"

#include "links/transfer.h"
#include "transfer/add_places_to_map.h"
#include "transfer/apple_maps_route_import.h"
#include "transfer/ui/apple_maps_route_import_page.h"
#include "transfer/ui/archive_export_page.h"
#include "transfer/ui/places_import_page.h"

namespace orvanta {

void registerTransferLinks(NeighbourLinks& links, const FeatureContext&)
{
    if (!links.placesImportPage)
        links.placesImportPage = [](QWidget* context, const PlacesImportArgs& args) -> QCoro::Task<void> {
            // The coroutine frame keeps only the reference to args, which may dangle once the
            // co_await suspends. onFinished is read after that point, so the copy has to come
            // first.
            const PlacesImportArgs copy = args;
            const bool imported = co_await openPlacesImport(context, copy);
            if (copy.onFinished)
                copy.onFinished(imported);
        };
    if (!links.appleMapsRouteImport)
        links.appleMapsRouteImport = [](const AppleMapsRouteImportArgs& args) -> QCoro::Task<bool> {
            const bool route = AppleMapsRouteImport::canReceive(args.text);
            co_return route;
        };
    if (!links.appleMapsRouteImportPage)
        links.appleMapsRouteImportPage
            = [](QWidget* context, const AppleMapsRouteImportArgs& args) -> QCoro::Task<void> {
            const AppleMapsRouteImportArgs copy = args;
            co_await openAppleMapsRouteImport(context, copy);
        };
    if (!links.appleLinkSummary)
        links.appleLinkSummary = [](const QString& text) { return appleLinkSummary(text); };
    if (!links.addPlacesToMap)
        links.addPlacesToMap = [](const AddPlacesToMapArgs& args) { return addPlacesToMap(args); };
    if (!links.archiveExportPage)
        links.archiveExportPage = [](QWidget* context, const ArchiveExportArgs& args) -> QCoro::Task<void> {
            co_await openArchiveExport(context, args);
        };
}

} // namespace orvanta
