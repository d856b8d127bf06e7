#include "root/fill_neighbour_links.h"

#include "account/account_deletion.h"
#include "account/sharing_profile.h"
#include "account/ui/admin_users_page.h"
#include "account/ui/delete_account_page.h"
#include "account/ui/sharing_profile_page.h"
#include "gallery/ui/gallery_import_page.h"
#include "account/ui/account_info_page.h"
#include "account/ui/account_settings_page.h"
#include "home/ui/appearance_page.h"
#include "home/ui/home_shell.h"
#include "home/ui/image_credits_page.h"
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
#include "links/account.h"
#include "shell/build_settings.h"
#include "map/full_map.h"
#include "map/windows_home_photo.h"
#include "places/ui/place_detail.h"
#include "places/ui/place_search_page.h"
#include "places/ui/point_picker.h"
#include "places/ui/place_editor.h"
#include "places/ui/location_photos_page.h"
#include "places/ui/collection_contents_page.h"
#include "places/ui/collection_dialogs.h"
#include "places/ui/geography_repair_page.h"
#include "places/ui/photo_compare_page.h"
#include "places/ui/tag_manager_page.h"
#include "links/places.h"
#include "places/ui/place_duplicates_page.h"
#include "links/routes.h"
#include "routes/destination_photos.h"
#include "routes/tour_route_cache.h"
#include "routes/ui/compact_tour_destination_cover.h"
#include "links/sharing.h"
#include "sharing/ui/nearby_sharing_page.h"
#include "sharing/ui/share_request_notice.h"
#include "sharing/ui/shared_archive_page.h"
#include "sharing/ui/sharing_history_page.h"
#include "sharing/ui/tour_sharing_info.h"
#include "sharing/ui/tour_sharing_page.h"
#include "sharing/ui/tour_sharing_summary.h"
#include "sharing/ui/tour_sharing_swipe.h"
#include "ui/shared/texts_of.h"
#include "routes/ui/tour_connection_research.h"
#include "routes/ui/tour_connection_row.h"
#include "routes/ui/tour_map_editor.h"
#include "routes/ui/tour_print_page.h"
#include "routes/ui/saved_tour_places_map.h"
#include "routes/ui/tour_preview_map.h"
#include "routes/ui/tour_ai_proposal_page.h"
#include "toolkit/navigator.h"
#include "tours/ui/tour_detail.h"
#include "tours/ui/tour_editor.h"
#include "tours/ui/tour_list.h"
#include "tours/ui/tours_page.h"
#include "transfer/add_places_to_map.h"
#include "transfer/ui/apple_maps_route_import_page.h"
#include "transfer/ui/archive_export_page.h"
#include "transfer/ui/places_import_page.h"

#include <QLabel>

namespace orvanta {

void fillNeighbourLinks(NeighbourLinks& links, std::shared_ptr<Printing> printing)
{
    // Each feature that builds a linked screen or service sets its entry here, leaving an entry that
    // is already set alone (tests put recording stand-ins in first).
    if (!links.homeShell)
        links.homeShell = [](const HomeShellArgs& args) -> QWidget* { return new HomeShell(args, args.parent); };
    if (!links.appearancePage) {
        links.appearancePage
            = [](const AppearancePageArgs& args) -> QWidget* { return new AppearancePage(args.state, args.parent); };
    }
    if (!links.imageCreditsPage) {
        links.imageCreditsPage = [](const ImageCreditsPageArgs& args) -> QWidget* {
            return new ImageCreditsPage(nullptr, nullptr, args.parent);
        };
    }
    if (!links.accountInfoPage) {
        links.accountInfoPage
            = [](const AccountInfoPageArgs& args) -> QWidget* { return new AccountInfoPage(args.store, args.parent); };
    }
    if (!links.accountSettingsPage) {
        links.accountSettingsPage = [](const AccountSettingsPageArgs& args) -> QWidget* {
            return new AccountSettingsPage(args.actions, args.parent);
        };
    }
    if (!links.adminUsersPage) {
        links.adminUsersPage
            = [](const AdminUsersPageArgs& args) -> QWidget* { return new AdminUsersPage(*args.store, args.parent); };
    }
    if (!links.sharingProfilePage) {
        links.sharingProfilePage = [](const SharingProfilePageArgs& args) -> QWidget* {
            return new SharingProfilePage(args.store, {}, args.parent);
        };
    }
    if (!links.deleteAccountPage) {
        links.deleteAccountPage = [](const DeleteAccountPageArgs& args) -> QWidget* {
            const BuildSettings settings = BuildSettings::forThisRun();
            return new DeleteAccountPage(args.store->client(),
                createAccountDeletion(args.store->client(),
                    AccountDeletionOptions { settings.appleWebClientId, settings.accountDeletionPhrase }),
                args.parent);
        };
    }
    if (!links.ensureSharingProfile) {
        links.ensureSharingProfile = [](const SharingProfileCheckArgs& args) -> QCoro::Task<bool> {
            const SharingProfileCheckArgs copy = args;
            co_return co_await ensureSharingProfile(copy.context, copy.store);
        };
    }
    if (!links.tourRouteCache) {
        links.tourRouteCache = [](const TourRouteCacheArgs& args) -> QCoro::Task<void> {
            if (args.store && args.onCreated) {
                // Dropping the last reference closes the cache (its destructor disposes it).
                auto cache = std::make_shared<TourRouteCache>(TravelServices::forStore(*args.store));
                args.onCreated(cache);
                if (args.onControl) {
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
    if (!links.tourSharingPage) {
        links.tourSharingPage = [](QWidget* context, const TourSharingArgs& args) -> QCoro::Task<void> {
            Navigator* navigator = Navigator::of(context);
            if (!navigator)
                co_return;
            co_await navigator->pushPage(new TourSharingPage(args, navigator), QStringLiteral("tour-sharing"));
        };
    }
    if (!links.tourSharingSummary) {
        links.tourSharingSummary = [](const TourSharingSummaryArgs& args) -> QWidget* {
            return TourSharingSummary::showsAnything(args) ? new TourSharingSummary(args, args.parent) : nullptr;
        };
    }
    if (!links.tourSharingSwipe) {
        links.tourSharingSwipe = [](const TourSharingSwipeArgs& args) -> QWidget* { return new TourSharingSwipe(args); };
    }
    if (!links.tourShareName) {
        links.tourShareName = [](const TourShareNameArgs& args) { return tourShareName(args.row, textsOf(args.context)); };
    }
    if (!links.tourSharingInfoPage) {
        links.tourSharingInfoPage = [](QWidget* context, const TourSharingInfoPageArgs& args) -> QCoro::Task<void> {
            Navigator* navigator = Navigator::of(context);
            if (!navigator)
                co_return;
            auto* page = new TourSharingInfoPage(args.name, args.load, args.addSharing, std::nullopt, std::nullopt, navigator);
            co_await navigator->pushPage(page, QStringLiteral("tour-sharing-info"));
        };
    }
    if (!links.openArchiveTourSharingInfo) {
        links.openArchiveTourSharingInfo = [](QWidget* context, const ArchiveTourSharingInfoArgs& args) -> QCoro::Task<void> {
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
            co_await navigator->pushPage(new SharedArchivePage(copy, navigator), QStringLiteral("shared-archive"));
        };
    }
    if (!links.nearbySharingPage) {
        links.nearbySharingPage = [](QWidget* context, const NearbySharingArgs& args) -> QCoro::Task<void> {
            const NearbySharingArgs copy = args;
            Navigator* navigator = Navigator::of(context);
            if (!navigator)
                co_return;
            // Made under the navigator, so it finds the app-wide nearby service above it.
            co_await navigator->pushPage(new NearbySharingPage(copy, navigator), QStringLiteral("nearby-sharing"));
        };
    }
    if (!links.shareRequestNotice) {
        links.shareRequestNotice = [](const ShareRequestNoticeArgs& args) -> QWidget* { return new ShareRequestNotice(args); };
    }
    if (!links.sharingHistoryPage) {
        links.sharingHistoryPage = [](const SharingHistoryArgs& args) -> QWidget* {
            return new SharingHistoryPage(args.store, std::nullopt, args.insideTab);
        };
    }
    if (!links.compactTourDestinationCover) {
        links.compactTourDestinationCover = [](const TourDestinationCoverArgs& args) -> QWidget* {
            return new CompactTourDestinationCover(args, args.parent);
        };
    }
    if (!links.destinationPhotoForMapThumbnail) {
        links.destinationPhotoForMapThumbnail = [](const DestinationPhotoArgs& args) -> QCoro::Task<DestinationPhoto> {
            const DestinationPhotoArgs copy = args;
            const DestinationPhotoAnswer photo
                = co_await TourDestinationPhotos::shared().forMapThumbnail(copy.place, copy.language, copy.geography);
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
        links.tourConnectionsToggle
            = [](const TourConnectionsToggleArgs& args) -> QWidget* { return new TourConnectionsToggle(args); };
    if (!links.researchTourConnection) {
        links.researchTourConnection = [](QWidget* context, const TourConnectionResearchArgs& args) -> QCoro::Task<void> {
            co_await researchTourConnection(context, args);
        };
    }
    if (!links.tourMapEditor) {
        links.tourMapEditor = [](QWidget* context, const TourMapEditorArgs& args) -> QCoro::Task<void> {
            return openTourMapEditor(context, args);
        };
    }
    if (!links.tourPreviewMap) {
        links.tourPreviewMap = [](QWidget* context, const TourPreviewMapArgs& args) -> QCoro::Task<void> {
            TourPreviewMapArgs expanded = args;
            // The preview is the full-screen map already: the program's map is made again in its
            // expanded form, without the control that would open another one above it.
            expanded.mapBuilder = [given = args.mapBuilder](const MapScene& scene) -> MapSceneWidget* {
                MapSceneWidget* built = given ? given(scene) : nullptr;
                if (qobject_cast<PlacesMap*>(built) && !static_cast<PlacesMap*>(built)->expanded()) {
                    delete built;
                    return new PlacesMap(scene, true);
                }
                return built;
            };
            co_await openTourPreviewMap(context, std::move(expanded));
        };
    }
    if (!links.savedTourPlacesMap) {
        links.savedTourPlacesMap = [](QWidget* context, const SavedTourPlacesMapArgs& args) -> QCoro::Task<void> {
            co_await openSavedTourPlacesMap(context, args);
        };
    }
    if (!links.tourAiProposal) {
        links.tourAiProposal = [](QWidget* context, const TourAiProposalArgs& args) -> QCoro::Task<void> {
            co_await openTourAiProposal(context, args);
        };
    }
    if (!links.tourPrint && printing) {
        links.tourPrint = [printing](QWidget* context, const TourPrintArgs& args) -> QCoro::Task<void> {
            return openTourPrint(context, args, printing);
        };
    }
    if (!links.fullMap) {
        links.fullMap = [](QWidget* context, const FullMapArgs& args) -> QCoro::Task<void> {
            co_await openFullMap(context, args.scene, args.builder, args.onClosedCamera);
        };
    }
    if (!links.placePhotoCard) {
        links.placePhotoCard = [](const PlacePhotoCardArgs& args) -> QWidget* {
            return windowsHomePhoto(args.place, args.city, args.fallback);
        };
    }
    if (!links.placeDetail) {
        links.placeDetail = [](QWidget* context, const PlaceDetailArgs& args) -> QCoro::Task<void> {
            co_await openPlaceDetail(context, args);
        };
    }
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
    if (!links.placeEditor) {
        links.placeEditor = [](QWidget* context, const PlaceEditorArgs& args) -> QCoro::Task<void> {
            const auto onClosed = args.onClosed;
            std::optional<SavedPlace> stored = co_await pushPlaceEditor(context, args);
            if (onClosed)
                onClosed(std::move(stored));
        };
    }
    if (!links.locationPhotosPage) {
        links.locationPhotosPage = [](const LocationPhotosArgs& args) -> QWidget* {
            return new LocationPhotosPage(args.places, args.onOpenPlace, args.onEditPlace);
        };
    }
    if (!links.collectionNameDialog)
        links.collectionNameDialog = [](QWidget* context, const CollectionNameDialogArgs& args) -> QCoro::Task<void> {
            const auto onConfirmed = args.onConfirmed;
            const std::optional<Json> result = co_await showCollectionNameDialog(context);
            if (result && onConfirmed)
                onConfirmed(*result);
        };
    if (!links.tagManager)
        links.tagManager = [](QWidget* context, const TagManagerArgs& args) -> QCoro::Task<void> {
            const TagManagerArgs copy = args;
            if (copy.options.collectionsMode) {
                const std::optional<PlaceFiltersSelection> chosen = co_await chooseTagsAndCollections(context, copy.options);
                if (chosen && copy.onFilters)
                    copy.onFilters(*chosen);
            } else {
                const std::optional<QSet<QString>> chosen = co_await chooseTags(context, copy.options);
                if (chosen && copy.onTags)
                    copy.onTags(*chosen);
            }
        };
    if (!links.collectionContents)
        links.collectionContents = [](QWidget* context, const CollectionContentsArgs& args) -> QCoro::Task<void> {
            Navigator* navigator = Navigator::of(context);
            if (!navigator)
                co_return;
            co_await navigator->pushPage(new CollectionContentsPage(args.options, context),
                QStringLiteral("collection-contents"));
        };
    if (!links.collectionSavedPlacePicker)
        links.collectionSavedPlacePicker = [](QWidget* context, const CollectionSavedPlacePickerArgs& args) -> QCoro::Task<void> {
            const CollectionSavedPlacePickerArgs copy = args;
            std::optional<SavedPlace> chosen
                = co_await pickSavedPlaceForCollection(context, copy.placesState, copy.collectionId, copy.category, copy.rows);
            if (copy.onClosed)
                copy.onClosed(std::move(chosen));
        };
    if (!links.renameCollectionDialog)
        links.renameCollectionDialog = [](QWidget* context, const RenameCollectionDialogArgs& args) -> QCoro::Task<void> {
            const RenameCollectionDialogArgs copy = args;
            const std::optional<bool> result
                = co_await showRenameCollectionDialog(context, copy.name, copy.icon, copy.maxLength, copy.onSave);
            if (copy.onClosed)
                copy.onClosed(result);
        };
    if (!links.deleteCollectionDialog)
        links.deleteCollectionDialog = [](QWidget* context, const DeleteCollectionDialogArgs& args) -> QCoro::Task<void> {
            const DeleteCollectionDialogArgs copy = args;
            const std::optional<bool> result = co_await showDeleteCollectionDialog(context, copy.name, copy.onDelete);
            if (copy.onClosed)
                copy.onClosed(result);
        };
    if (!links.photoCompare) {
        links.photoCompare = [](QWidget* context, const PhotoCompareArgs& args) -> QCoro::Task<void> {
            co_await openPhotoCompare(context, args);
        };
    }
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
            TourListDays* days = args.durationDays.is_null() ? nullptr : new TourListDays(args.durationDays, args.id);
            card.inSection = args.dense;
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
    if (!links.geographyRepairPage)
        links.geographyRepairPage = [](QWidget* context, const GeographyRepairArgs& args) -> QCoro::Task<void> {
            co_await openGeographyRepair(context, args);
        };

    if (!links.placeDuplicatesPage)
        links.placeDuplicatesPage = [](QWidget* context, const PlaceDuplicatesArgs& args) -> QCoro::Task<void> {
            const PlaceDuplicatesArgs copy = args;
            const std::optional<bool> answer = co_await openPlaceDuplicates(context, copy);
            if (copy.onClosed)
                copy.onClosed(answer);
        };

    if (!links.journeyGroups)
        links.journeyGroups = [](const JourneyGroupsArgs& args) -> QCoro::Task<JourneyGroupList> {
            const JourneyGroups client(args.store);
            const QString list = args.list.isEmpty() ? QStringLiteral("list") : args.list;
            JourneyGroupList groups;
            groups.rows = co_await client.list(list);
            co_return groups;
        };
    if (!links.journeyGroupsPage)
        links.journeyGroupsPage = [](QWidget* context, const JourneyGroupsArgs& args) -> QCoro::Task<void> {
            const JourneyGroupsArgs copy = args;
            co_await openJourneyGroupsPage(context, copy);
        };
    // The export page previews, shares and prints through the program's printing: without it the
    // page could do nothing, and the groups page offers no Print.
    if (!links.journeyExportPage && printing)
        links.journeyExportPage = [printing](QWidget* context, const JourneyExportArgs& args) -> QCoro::Task<void> {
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
        links.journeyInvitesNotice = [](const JourneyInvitesNoticeArgs& args) -> QWidget* { return new JourneyInvitesNotice(args); };
    if (!links.createGroupTour)
        links.createGroupTour = [](const JourneyGroupCreateTourArgs& args) -> QCoro::Task<void> {
            const JourneyGroupCreateTourArgs copy = args;
            const JourneyGroups client(copy.store);
            const JourneyGroup group = co_await client.createTour(
                copy.tour, copy.recipients, copy.language, copy.participantRole, copy.request, copy.sourceTourId);
            if (copy.onCreated)
                copy.onCreated(group.json());
        };

    if (!links.groupTourInvitePicker)
        links.groupTourInvitePicker
            = [](const GroupTourInvitePickerArgs& args) -> QWidget* { return new GroupTourInvitePicker(args); };
    if (!links.confirmGroupTourConversion)
        links.confirmGroupTourConversion = [](const GroupTourConversionArgs& args) -> QCoro::Task<bool> {
            const GroupTourConversionArgs copy = args;
            const bool converted = co_await convertTourToGroupTour(copy);
            co_return converted;
        };
    if (!links.groupToursSection)
        links.groupToursSection = [](const GroupToursSectionArgs& args) -> QWidget* { return new GroupToursSection(args); };

    if (!links.toursPage) {
        // The Tours tab lists the group tours and invitations through the groups entry ("" asks
        // for the groups themselves).
        const auto groupsLink = links.journeyGroups;
        links.toursPage = [groupsLink](const ToursPageArgs& args) -> QWidget* {
            TourGroupLists lists;
            if (groupsLink && args.store) {
                PlacesStore* store = args.store;
                lists = [groupsLink, store](const QString& list) -> QCoro::Task<QList<Json>> {
                    JourneyGroupsArgs request;
                    request.store = store;
                    request.list = list.isEmpty() ? QStringLiteral("list") : list;
                    const auto load = groupsLink;
                    const JourneyGroupList groups = co_await load(request);
                    co_return groups.rows;
                };
            }
            return new ToursPage(args, lists);
        };
    }

    if (!links.galleryImportPage)
        links.galleryImportPage = [](QWidget* context, const GalleryImportArgs& args) -> QCoro::Task<void> {
            const GalleryImportArgs copy = args;
            const bool changed = co_await openGalleryImport(context, copy);
            if (copy.onFinished)
                copy.onFinished(changed);
        };

    if (!links.placesImportPage)
        links.placesImportPage = [](QWidget* context, const PlacesImportArgs& args) -> QCoro::Task<void> {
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
        links.appleMapsRouteImportPage = [](QWidget* context, const AppleMapsRouteImportArgs& args) -> QCoro::Task<void> {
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
