/*
 * Offers this feature's screens and group operations to the rest of the program by filling the
 * empty slots of the links table with functions. A slot that is already set is left alone, so an
 * earlier registration wins and a repeated call replaces nothing. The groups page has to be
 * registered before the invitations notice, whose condition reads that slot. The functions take
 * their arguments by reference, and the coroutines among them copy or use up what they need before
 * they first wait.
 */
#include "journeys/journeys_links.h"

#include "journeys/journey_groups.h"
#include "journeys/ui/group_tour_conversion.h"
#include "journeys/ui/group_tour_invite_picker.h"
#include "journeys/ui/group_tours_section.h"
#include "journeys/ui/journey_export_page.h"
#include "journeys/ui/journey_group_page.h"
#include "journeys/ui/journey_groups_page.h"
#include "journeys/ui/journey_invites_notice.h"
#include "journeys/ui/tour_costs_page.h"
#include "links/journeys.h"

namespace orvanta {

void registerJourneysLinks(NeighbourLinks& links, const FeatureContext& feature)
{
    if (!links.journeyGroups)
        links.journeyGroups = [](const JourneyGroupsArgs& args) -> QCoro::Task<JourneyGroupList> {
            // `args` is not copied here because it is last read before the co_await; only the
            // client and the rows are needed afterwards.
            const JourneyGroups client(args.store);
            const QString list = args.list.isEmpty() ? QStringLiteral("list") : args.list;
            JourneyGroupList groups;
            groups.rows = co_await client.list(list);
            co_return groups;
        };
    if (!links.journeyGroupsPage)
        links.journeyGroupsPage = [](QWidget* context, const JourneyGroupsArgs& args) -> QCoro::Task<void> {
            // A coroutine frame keeps a reference parameter as a reference, and the caller's
            // object may be gone once the page waits. The copy lives in the frame until the page's
            // task ends; the other functions with a `copy` rely on the same.
            const JourneyGroupsArgs copy = args;
            co_await openJourneyGroupsPage(context, copy);
        };
    // The export page previews, shares and prints through the program's printing: without it the
    // page could do nothing, and the groups page offers no Print.
    if (!links.journeyExportPage && feature.printing)
        links.journeyExportPage = [printing = feature.printing](
                                      QWidget* context, const JourneyExportArgs& args) -> QCoro::Task<void> {
            // Not a coroutine: `printing` belongs to the closure, not to a coroutine frame, so it
            // is handed over during the call and the page's task is returned directly.
            return openJourneyExport(context, args, printing);
        };
    if (!links.tourCostsPage)
        links.tourCostsPage = [](QWidget* context, const TourCostsArgs& args) -> QCoro::Task<void> {
            const TourCostsArgs copy = args;
            co_await openTourCostsPage(context, copy);
        };
    if (!links.journeyGroupPage)
        links.journeyGroupPage = [](QWidget* context, const JourneyGroupPageArgs& args) -> QCoro::Task<void> {
            const JourneyGroupPageArgs copy = args;
            co_await openJourneyGroupPage(context, copy);
        };
    // The notice leads to the groups screen, where invitations are answered: without that screen it
    // would be a row that opens nothing.
    if (!links.journeyInvitesNotice && links.journeyGroupsPage)
        links.journeyInvitesNotice
            = [](const JourneyInvitesNoticeArgs& args) -> QWidget* { return new JourneyInvitesNotice(args); };
    if (!links.createGroupTour)
        links.createGroupTour = [](const JourneyGroupCreateTourArgs& args) -> QCoro::Task<void> {
            const JourneyGroupCreateTourArgs copy = args;
            const JourneyGroups client(copy.store);
            // The request id comes from the caller and is passed on unchanged, so repeating a
            // failed creation under the same id is up to the caller.
            const JourneyGroup group = co_await client.createTour(copy.tour, copy.recipients, copy.language,
                copy.participantRole, copy.request, copy.sourceTourId);
            // Runs only after the group was created: a failure leaves through the task and skips
            // the callback.
            if (copy.onCreated)
                copy.onCreated(group.json());
        };
    if (!links.groupTourInvitePicker)
        links.groupTourInvitePicker = [](const GroupTourInvitePickerArgs& args) -> QWidget* {
            // Each call makes a new widget that nothing here keeps or deletes.
            return new GroupTourInvitePicker(args);
        };
    if (!links.confirmGroupTourConversion)
        links.confirmGroupTourConversion = [](const GroupTourConversionArgs& args) -> QCoro::Task<bool> {
            const GroupTourConversionArgs copy = args;
            const bool converted = co_await convertTourToGroupTour(copy);
            co_return converted;
        };
    if (!links.groupToursSection)
        links.groupToursSection
            = [](const GroupToursSectionArgs& args) -> QWidget* { return new GroupToursSection(args); };
}

} // namespace orvanta
