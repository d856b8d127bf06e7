/*
 * Fills the app's table of links with the sharing screens and widgets, so other features can open
 * them without including their classes. The links that push a page are coroutines: they look up
 * the navigator above the calling widget, make the page its child and wait on pushPage. The widget
 * links hand back a new widget or, for the summary, possibly none. Each entry is set only while it
 * is empty, so one filled earlier stays in place and a second registration changes nothing.
 */
#include "sharing/sharing_links.h"

#include "links/sharing.h"
#include "sharing/ui/nearby_sharing_page.h"
#include "sharing/ui/share_request_notice.h"
#include "sharing/ui/shared_archive_page.h"
#include "sharing/ui/sharing_history_page.h"
#include "sharing/ui/tour_sharing_info.h"
#include "sharing/ui/tour_sharing_page.h"
#include "sharing/ui/tour_sharing_summary.h"
#include "sharing/ui/tour_sharing_swipe.h"
#include "toolkit/navigator.h"
#include "ui/shared/texts_of.h"

namespace orvanta {

void registerSharingLinks(NeighbourLinks& links, const FeatureContext&)
{
    if (!links.tourSharingPage) {
        links.tourSharingPage = [](QWidget* context, const TourSharingArgs& args) -> QCoro::Task<void> {
            // With no navigator above the calling widget the task simply finishes: nothing opens
            // and no error is raised.
            Navigator* navigator = Navigator::of(context);
            if (!navigator)
                co_return;
            // `args` is a reference and is read only here, before the coroutine can suspend. Code
            // added after the co_await would need its own copy.
            co_await navigator->pushPage(
                new TourSharingPage(args, navigator), QStringLiteral("tour-sharing"));
        };
    }
    if (!links.tourSharingSummary) {
        // Null means there is nothing to show, so the caller has to test the result before placing
        // it.
        links.tourSharingSummary = [](const TourSharingSummaryArgs& args) -> QWidget* {
            return TourSharingSummary::showsAnything(args) ? new TourSharingSummary(args, args.parent)
                                                           : nullptr;
        };
    }
    if (!links.tourSharingSwipe) {
        links.tourSharingSwipe
            = [](const TourSharingSwipeArgs& args) -> QWidget* { return new TourSharingSwipe(args); };
    }
    if (!links.tourShareName) {
        links.tourShareName
            = [](const TourShareNameArgs& args) { return tourShareName(args.row, textsOf(args.context)); };
    }
    if (!links.tourSharingInfoPage) {
        links.tourSharingInfoPage
            = [](QWidget* context, const TourSharingInfoPageArgs& args) -> QCoro::Task<void> {
            Navigator* navigator = Navigator::of(context);
            if (!navigator)
                co_return;
            auto* page = new TourSharingInfoPage(
                args.name, args.load, args.addSharing, std::nullopt, std::nullopt, navigator);
            co_await navigator->pushPage(page, QStringLiteral("tour-sharing-info"));
        };
    }
    if (!links.openArchiveTourSharingInfo) {
        links.openArchiveTourSharingInfo
            = [](QWidget* context, const ArchiveTourSharingInfoArgs& args) -> QCoro::Task<void> {
            // The copy lives in the coroutine's frame until the awaited call ends, so the values
            // passed on stay valid even if the caller's `args` is gone by then.
            const ArchiveTourSharingInfoArgs copy = args;
            co_await openArchiveTourSharingInfo(context, copy.store, copy.tour, copy.received);
        };
    }
    if (!links.sharedArchivePage) {
        links.sharedArchivePage = [](QWidget* context, const SharedArchiveArgs& args) -> QCoro::Task<void> {
            const SharedArchiveArgs copy = args;
            Navigator* navigator = Navigator::of(context);
            if (!navigator)
                co_return;
            co_await navigator->pushPage(
                new SharedArchivePage(copy, navigator), QStringLiteral("shared-archive"));
        };
    }
    if (!links.nearbySharingPage) {
        links.nearbySharingPage = [](QWidget* context, const NearbySharingArgs& args) -> QCoro::Task<void> {
            const NearbySharingArgs copy = args;
            Navigator* navigator = Navigator::of(context);
            if (!navigator)
                co_return;
            // Made under the navigator, so it finds the app-wide nearby service above it.
            co_await navigator->pushPage(
                new NearbySharingPage(copy, navigator), QStringLiteral("nearby-sharing"));
        };
    }
    // The notice is made without a parent, so the caller has to place it in its own widget tree.
    // Its constructor already starts the first read of the requests.
    if (!links.shareRequestNotice) {
        links.shareRequestNotice
            = [](const ShareRequestNoticeArgs& args) -> QWidget* { return new ShareRequestNotice(args); };
    }
    if (!links.sharingHistoryPage) {
        links.sharingHistoryPage = [](const SharingHistoryArgs& args) -> QWidget* {
            return new SharingHistoryPage(args.store, std::nullopt, args.insideTab);
        };
    }
}

} // namespace orvanta
