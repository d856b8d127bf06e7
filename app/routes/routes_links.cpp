/*
 * Fills the empty slots of the shared link table with callbacks that build this feature's widgets,
 * open its pages, create the route cache and look up map photos. Each slot is tested first, so an
 * entry registered earlier wins and a repeated call changes nothing already set. Most callbacks
 * only pass their arguments on; the route cache, photo and preview map entries also adapt them.
 * Order matters for the preview map, which takes its copy of the expanded map entry while
 * registration runs.
 */
#include "routes/routes_links.h"

#include "links/map.h"
#include "links/routes.h"
#include "routes/destination_photos.h"
#include "routes/tour_route_cache.h"
#include "routes/ui/compact_tour_destination_cover.h"
#include "routes/ui/saved_tour_places_map.h"
#include "routes/ui/tour_ai_proposal_page.h"
#include "routes/ui/tour_connection_research.h"
#include "routes/ui/tour_connection_row.h"
#include "routes/ui/tour_map_editor.h"
#include "routes/ui/tour_preview_map.h"
#include "routes/ui/tour_print_page.h"

namespace orvanta {

// Stays long: one link entry after another, each a few lines that build its page.
void registerRoutesLinks(NeighbourLinks& links, const FeatureContext& feature)
{
    if (!links.tourRouteCache) {
        links.tourRouteCache = [](const TourRouteCacheArgs& args) -> QCoro::Task<void> {
            // Without a store or a receiver no cache is made, and the task simply completes.
            if (args.store && args.onCreated) {
                // Dropping the last reference closes the cache (its destructor disposes it).
                auto cache = std::make_shared<TourRouteCache>(TravelServices::forStore(*args.store));
                // The receiver has to keep a copy of this pointer. The local one ends with this
                // body, and the cache would close with it. Creation is reported before the
                // controls are handed over.
                args.onCreated(cache);
                if (args.onControl) {
                    // The controls hold the cache weakly so that keeping them does not keep it
                    // open; once the last owner is gone, plan and dispose do nothing.
                    const std::weak_ptr<TourRouteCache> weak = cache;
                    TourRouteCacheControl control;
                    control.plan = [weak](const QList<TourStop>& stops, const QString& mode) {
                        if (auto held = weak.lock())
                            held->plan(stops, mode);
                    };
                    control.dispose = [weak] {
                        if (auto held = weak.lock())
                            held->dispose();
                    };
                    args.onControl(std::move(control));
                }
            }
            co_return;
        };
    }
    if (!links.compactTourDestinationCover) {
        links.compactTourDestinationCover = [](const TourDestinationCoverArgs& args) -> QWidget* {
            return new CompactTourDestinationCover(args, args.parent);
        };
    }
    if (!links.destinationPhotoForMapThumbnail) {
        links.destinationPhotoForMapThumbnail
            = [](const DestinationPhotoArgs& args) -> QCoro::Task<DestinationPhoto> {
            // Copied before the first suspension, because args is a reference that the caller may
            // release while the lookup is pending.
            const DestinationPhotoArgs copy = args;
            const DestinationPhotoAnswer photo = co_await TourDestinationPhotos::shared().forMapThumbnail(
                copy.place, copy.language, copy.geography);
            // Only a photo sets found; otherwise the answer goes back with its default fields.
            DestinationPhoto answer;
            if (photo) {
                answer.found = true;
                answer.imageUri = photo->imageUri;
                answer.descriptionUri = photo->descriptionUri;
                answer.artist = photo->artist;
                answer.license = photo->license;
                answer.objectName = photo->objectName;
                answer.credit = photo->credit;
            }
            co_return answer;
        };
    }
    if (!links.tourConnectionRow)
        links.tourConnectionRow
            = [](const TourConnectionRowArgs& args) -> QWidget* { return new TourConnectionRow(args); };
    if (!links.tourConnectionsToggle)
        links.tourConnectionsToggle = [](const TourConnectionsToggleArgs& args) -> QWidget* {
            return new TourConnectionsToggle(args);
        };
    if (!links.researchTourConnection) {
        links.researchTourConnection
            = [](QWidget* context, const TourConnectionResearchArgs& args) -> QCoro::Task<void> {
            co_await researchTourConnection(context, args);
        };
    }
    if (!links.tourMapEditor) {
        links.tourMapEditor = [](QWidget* context, const TourMapEditorArgs& args) -> QCoro::Task<void> {
            // Not a coroutine itself: it returns the editor's own task, so the caller awaits that
            // directly.
            return openTourMapEditor(context, args);
        };
    }
    if (!links.tourPreviewMap) {
        // The preview is the full-screen map already: the maps it shows come in their expanded form
        // (the map feature's entry, registered before this one).
        const auto expand = links.expandedMap;
        // A snapshot by value: an expanded map entry set after this point is not picked up, and
        // with none set the preview keeps the caller's map builder.
        links.tourPreviewMap
            = [expand](QWidget* context, const TourPreviewMapArgs& args) -> QCoro::Task<void> {
            // Works on a copy, as the builder is about to be replaced and the caller's arguments
            // stay as they were.
            TourPreviewMapArgs expanded = args;
            if (expand) {
                expanded.mapBuilder
                    = [expand, given = args.mapBuilder](const MapScene& scene) -> MapSceneWidget* {
                    return expand(ExpandedMapArgs { scene, given });
                };
            }
            co_await openTourPreviewMap(context, std::move(expanded));
        };
    }
    if (!links.savedTourPlacesMap) {
        links.savedTourPlacesMap
            = [](QWidget* context, const SavedTourPlacesMapArgs& args) -> QCoro::Task<void> {
            co_await openSavedTourPlacesMap(context, args);
        };
    }
    if (!links.tourAiProposal) {
        links.tourAiProposal = [](QWidget* context, const TourAiProposalArgs& args) -> QCoro::Task<void> {
            co_await openTourAiProposal(context, args);
        };
    }
    // Without printing support the slot stays empty, and a later registration that has it can
    // still fill it.
    if (!links.tourPrint && feature.printing) {
        // Printing is captured by value since the callback stays in the table after the feature
        // reference of this call has ended.
        links.tourPrint = [printing = feature.printing](
                              QWidget* context, const TourPrintArgs& args) -> QCoro::Task<void> {
            return openTourPrint(context, args, printing);
        };
    }
}

} // namespace orvanta
