/*
 * Fills the tour entries of NeighbourLinks, the callables through which the tour editor and detail
 * are opened and the tour widgets are built. Each entry is set only if it is still empty, so one
 * placed earlier stays and a second call replaces nothing. The widget lambdas translate the link's
 * argument structs into the widgets' own options; the page entry also builds on journeyGroups,
 * which is read once, at registration.
 */
#include "tours/tours_links.h"

#include "links/journeys.h"
#include "links/tours.h"
#include "tours/ui/tour_detail.h"
#include "tours/ui/tour_editor.h"
#include "tours/ui/tour_list.h"
#include "tours/ui/tours_page.h"

#include <QLabel>

namespace orvanta {

void registerToursLinks(NeighbourLinks& links, const FeatureContext&)
{
    if (!links.tourEditor)
        links.tourEditor = [](QWidget* context, const TourEditorArgs& args) -> QCoro::Task<void> {
            co_await openTourEditor(context, args);
        };
    if (!links.tourDetail)
        links.tourDetail = [](QWidget* context, const TourDetailArgs& args) -> QCoro::Task<void> {
            co_await openTourDetail(context, args);
        };
    if (!links.tourListCard)
        links.tourListCard = [](const TourListCardArgs& args) -> QWidget* {
            TourListCard::Options card;
            card.name = args.name;
            card.icon = new TourIcon(args.icon);
            card.onTap = args.onTap;
            if (args.id)
                card.nameKey = QStringLiteral("tour-list-name-") + *args.id;
            QLabel* line = nullptr;
            if (args.details) {
                line = new QLabel(*args.details);
                line->setWordWrap(true);
                if (args.id)
                    line->setObjectName(QStringLiteral("tour-list-details-") + *args.id);
            }
            TourListDays* days
                = args.durationDays.is_null() ? nullptr : new TourListDays(args.durationDays, args.id);
            card.inSection = args.dense;
            // In a dense row the days and the detail line share one widget, and line may be null
            // there. Otherwise, which includes a dense row without a duration, each goes into its
            // own slot and either may be null.
            if (args.dense && days) {
                card.details = new TourListSectionDetails(days, line);
            } else {
                card.details = line;
                card.days = days;
            }
            card.help = args.trailing;
            return new TourListCard(std::move(card));
        };
    if (!links.tourListSection)
        links.tourListSection = [](const TourListSectionArgs& args) -> QWidget* {
            TourListSection::Options options;
            options.title = args.title;
            options.icon = args.icon;
            options.emptyText = args.emptyText;
            options.children = args.children;
            return new TourListSection(std::move(options));
        };
    if (!links.tourListEntry)
        links.tourListEntry = [](const TourListEntryArgs& args) -> QWidget* {
            TourListEntry::Options entry;
            entry.tour = args.tour;
            entry.onTap = args.onTap;
            entry.onSharing = args.onSharing;
            entry.readOnly = args.readOnly;
            return new TourListEntry(std::move(entry));
        };
    if (!links.toursPage) {
        // The Tours tab lists the group tours and invitations through the groups entry ("" asks
        // for the groups themselves): the journeys' entry, registered before this one.
        const auto groupsLink = links.journeyGroups;
        // groupsLink is captured by value as it stood at registration, so a journeyGroups entry
        // set later does not reach the page.
        links.toursPage = [groupsLink](const ToursPageArgs& args) -> QWidget* {
            TourGroupLists lists;
            if (groupsLink && args.store) {
                // The loader can run after this call has returned, when args may be gone, so it
                // captures the store pointer by value; the store must outlive the loads.
                PlacesStore* store = args.store;
                lists = [groupsLink, store](const QString& list) -> QCoro::Task<QList<Json>> {
                    JourneyGroupsArgs request;
                    request.store = store;
                    request.list = list.isEmpty() ? QStringLiteral("list") : list;
                    // Captures live in the closure, not in the coroutine's frame. This local copy
                    // lives in the frame, so the callable lasts through the wait even if the
                    // closure is destroyed meanwhile.
                    const auto load = groupsLink;
                    const JourneyGroupList groups = co_await load(request);
                    co_return groups.rows;
                };
            }
            return new ToursPage(args, lists);
        };
    }
}

} // namespace orvanta
