#pragma once

#include "links/home.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

class QObject;
class QWidget;

namespace orvanta {

class IncomingShareService;
class MapSceneWidget;
class PlacesState;
struct MapScene;
class PreferencesStore;
class SharingPush;
class Clock;

// How a screen opens another feature's screen or calls another feature's service without knowing
// it: one table of entries, each feature filling its own (<feature>/<feature>_links.cpp) when the root
// asks. A screen looks the table up (`NeighbourLinks::of`) and leaves out every control whose entry
// is empty, so a feature can land before the features it links to, with no stand-in screens; the
// change that builds a linked screen declares its entry here and fills it in its feature's
// registration, and the controls appear.
//
// An entry's argument type is declared here and defined in links/<feature>.h, the header of the
// feature that fills the entry (the comment at each group names it): a caller includes that header,
// never the feature's own folder, to build the arguments. Results come back through callbacks in the
// arguments.
//
// Kinds of entries:
//   PageLink     pushes a page or dialog above `context` and completes when it closes;
//   WidgetLink   builds a widget for the caller to place (a tab page, a cover, a row, a section);
//   ServiceLink  runs another feature's operation and answers its result.
template <typename Args>
using PageLink = std::function<QCoro::Task<void>(QWidget* context, const Args& args)>;
template <typename Args> using WidgetLink = std::function<QWidget*(const Args& args)>;
template <typename Result, typename Args>
using ServiceLink = std::function<QCoro::Task<Result>(const Args& args)>;

// home/
struct AppearancePageArgs;
struct ImageCreditsPageArgs;
// account/
struct AccountInfoPageArgs;
struct AccountSettingsPageArgs;
struct AdminUsersPageArgs;
struct SharingProfilePageArgs;
struct DeleteAccountPageArgs;
struct SharingProfileCheckArgs;
// map/
struct ExpandedMapArgs;
struct FullMapArgs;
struct PlacePhotoCardArgs;
// places/
struct PlaceDetailArgs;
struct PlaceEditorArgs;
struct PlaceSearchArgs;
struct PointPickerArgs;
struct PhotoCompareArgs;
struct TagManagerArgs;
struct CollectionContentsArgs;
struct CollectionSavedPlacePickerArgs;
struct CollectionNameDialogArgs;
struct RenameCollectionDialogArgs;
struct DeleteCollectionDialogArgs;
struct LocationPhotosArgs;
struct GeographyRepairArgs;
struct PlaceDuplicatesArgs;
struct ArchiveExportArgs;
struct SharedArchiveArgs;
struct NearbySharingArgs;
struct ShareRequestNoticeArgs;
struct JourneyInvitesNoticeArgs;
// tours/
struct ToursPageArgs;
struct TourDetailArgs;
struct TourEditorArgs;
struct TourListCardArgs;
struct TourListEntryArgs;
struct TourListSectionArgs;
// routes/
struct TourRouteCacheArgs;
struct TourConnectionsToggleArgs;
struct TourConnectionRowArgs;
struct TourConnectionResearchArgs;
struct TourPreviewMapArgs;
struct SavedTourPlacesMapArgs;
struct TourMapEditorArgs;
struct TourAiProposalArgs;
struct TourDestinationCoverArgs;
struct DestinationPhotoArgs;
struct DestinationPhoto;
struct TourPrintArgs;
// sharing/
struct SharingHistoryArgs;
struct TourSharingArgs;
struct TourSharingSwipeArgs;
struct TourSharingSummaryArgs;
struct TourShareNameArgs;
struct ArchiveTourSharingInfoArgs;
struct TourSharingInfoPageArgs;
// journeys/
struct JourneyGroupsArgs;
struct JourneyGroupList;
struct JourneyGroupCreateTourArgs;
struct JourneyGroupPageArgs;
struct JourneyExportArgs;
struct TourCostsArgs;
struct GroupToursSectionArgs;
struct GroupTourInvitePickerArgs;
struct GroupTourConversionArgs;
// gallery/
struct GalleryImportArgs;
// transfer/
struct PlacesImportArgs;
struct AppleMapsRouteImportArgs;
struct AppleLinkSummary;
struct AddPlacesToMapArgs;

struct NeighbourLinks {
    // The table published to the screens below `context`; an empty table outside every root, so a
    // screen built on its own (in a test) shows none of its links.
    static const NeighbourLinks& of(const QObject* context);
    // Publishes `links` to everything below `host`; the table must outlive the host's children.
    static void install(QObject* host, NeighbourLinks* links);

    // home/: the signed-in home; the home fills it with HomeShell unless a test put a stand-in there.
    WidgetLink<HomeShellArgs> homeShell;
    WidgetLink<AppearancePageArgs> appearancePage;
    WidgetLink<ImageCreditsPageArgs> imageCreditsPage;

    // account/
    WidgetLink<AccountInfoPageArgs> accountInfoPage;
    WidgetLink<AccountSettingsPageArgs> accountSettingsPage;
    WidgetLink<AdminUsersPageArgs> adminUsersPage;
    WidgetLink<SharingProfilePageArgs> sharingProfilePage;
    WidgetLink<DeleteAccountPageArgs> deleteAccountPage;
    ServiceLink<bool, SharingProfileCheckArgs> ensureSharingProfile;

    // map/
    PageLink<FullMapArgs> fullMap;
    // The place photo card of the map dock; none leaves the dock with its thumbnail.
    WidgetLink<PlacePhotoCardArgs> placePhotoCard;
    // What a page that is the full-screen map already shows for a scene (links/map.h).
    std::function<MapSceneWidget*(const ExpandedMapArgs& args)> expandedMap;

    // places/
    PageLink<PlaceDetailArgs> placeDetail;
    PageLink<PlaceEditorArgs> placeEditor;
    PageLink<PlaceSearchArgs> placeSearch;
    WidgetLink<PlaceSearchArgs> placeSearchPanel; // the embedded variant, for the home panel
    PageLink<PointPickerArgs> pointPicker;
    PageLink<PhotoCompareArgs> photoCompare;
    PageLink<TagManagerArgs> tagManager;
    PageLink<CollectionContentsArgs> collectionContents;
    PageLink<CollectionSavedPlacePickerArgs> collectionSavedPlacePicker;
    PageLink<CollectionNameDialogArgs> collectionNameDialog;
    PageLink<RenameCollectionDialogArgs> renameCollectionDialog;
    PageLink<DeleteCollectionDialogArgs> deleteCollectionDialog;
    WidgetLink<LocationPhotosArgs> locationPhotosPage;
    PageLink<GeographyRepairArgs> geographyRepairPage;
    PageLink<PlaceDuplicatesArgs> placeDuplicatesPage;

    // tours/
    WidgetLink<ToursPageArgs> toursPage;
    PageLink<TourDetailArgs> tourDetail;
    PageLink<TourEditorArgs> tourEditor;
    WidgetLink<TourListCardArgs> tourListCard;
    WidgetLink<TourListEntryArgs> tourListEntry;
    WidgetLink<TourListSectionArgs> tourListSection;

    // routes/
    ServiceLink<void, TourRouteCacheArgs> tourRouteCache;
    WidgetLink<TourConnectionsToggleArgs> tourConnectionsToggle;
    WidgetLink<TourConnectionRowArgs> tourConnectionRow;
    PageLink<TourConnectionResearchArgs> researchTourConnection;
    PageLink<TourPreviewMapArgs> tourPreviewMap;
    PageLink<SavedTourPlacesMapArgs> savedTourPlacesMap;
    PageLink<TourMapEditorArgs> tourMapEditor;
    PageLink<TourAiProposalArgs> tourAiProposal;
    WidgetLink<TourDestinationCoverArgs> compactTourDestinationCover;
    ServiceLink<DestinationPhoto, DestinationPhotoArgs> destinationPhotoForMapThumbnail;
    PageLink<TourPrintArgs> tourPrint;

    // sharing/
    WidgetLink<SharingHistoryArgs> sharingHistoryPage;
    PageLink<TourSharingArgs> tourSharingPage;
    WidgetLink<TourSharingSwipeArgs> tourSharingSwipe;
    WidgetLink<TourSharingSummaryArgs> tourSharingSummary;
    std::function<QString(const TourShareNameArgs&)> tourShareName;
    PageLink<ArchiveTourSharingInfoArgs> openArchiveTourSharingInfo;
    PageLink<TourSharingInfoPageArgs> tourSharingInfoPage;
    PageLink<SharedArchiveArgs> sharedArchivePage;
    PageLink<NearbySharingArgs> nearbySharingPage;
    WidgetLink<ShareRequestNoticeArgs> shareRequestNotice;

    // journeys/
    ServiceLink<JourneyGroupList, JourneyGroupsArgs> journeyGroups;
    ServiceLink<void, JourneyGroupCreateTourArgs> createGroupTour;
    PageLink<JourneyGroupsArgs> journeyGroupsPage;
    PageLink<JourneyGroupPageArgs> journeyGroupPage;
    PageLink<JourneyExportArgs> journeyExportPage;
    PageLink<TourCostsArgs> tourCostsPage;
    WidgetLink<GroupToursSectionArgs> groupToursSection;
    WidgetLink<GroupTourInvitePickerArgs> groupTourInvitePicker;
    WidgetLink<JourneyInvitesNoticeArgs> journeyInvitesNotice;
    ServiceLink<bool, GroupTourConversionArgs> confirmGroupTourConversion;

    // gallery/
    PageLink<GalleryImportArgs> galleryImportPage;

    // transfer/
    PageLink<PlacesImportArgs> placesImportPage;
    // Whether `text` holds an Apple Maps link that looks like a route or a guide.
    ServiceLink<bool, AppleMapsRouteImportArgs> appleMapsRouteImport;
    PageLink<AppleMapsRouteImportArgs> appleMapsRouteImportPage;
    // The first Apple Maps link of a text, when it parses as a route or guide; none otherwise.
    std::function<std::optional<AppleLinkSummary>(const QString& text)> appleLinkSummary;
    ServiceLink<bool, AddPlacesToMapArgs> addPlacesToMap;
    PageLink<ArchiveExportArgs> archiveExportPage;
};

} // namespace orvanta
