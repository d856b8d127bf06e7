#pragma once

#include "core/json.h"

#include <QString>
#include <memory>
#include <optional>

namespace orvanta {

class PreferencesStore;

// The generic operations of the data layer's `travel` entry. The value only selects the operation;
// it is never stored or sent.
enum class TravelOperation {
    journey,
    tourCosts,
    findDuplicates,
    mergeDuplicates,
    duplicateMergePlan,
    mergeAllDuplicates,
    deleteJourneyGroup,
    saveTourConnection,
    saveTourStopNotes,
    appearance,
    saveAppearance,
    recordActivity,
    activityHistory,
    cloudGeography,
    profilePhoto,
    saveProfilePhoto,
    profilePhotoVisibility,
    deleteProfilePhoto,
    deleteCollectionFilter,
    fillGeography,
    renameCollection,
    loadTags,
    saveTag,
    deleteTag,
    removePhoto,
    removeImportedPhoto,
    sharingRequests,
    respondShareRequest,
    cancelShare,
    registerPushDevice,
    unregisterPushDevice,
    importPlaces,
    importGallery,
    galleryCheckpoint,
    nearbyVisibility,
    nearbyCloudVisibility,
    nearbyCloudState,
    nearbyCloudUsers,
    resolveNearby,
    contentShares,
    shareContent,
    deleteContentShare,
    receivedContent,
    createInvite,
    listInvites,
    revokeInvite,
    acceptInvite,
    journal,
    saveTravelSettings,
    recordTrip,
    deleteTrip,
    addVisit,
    deleteVisit,
    receivedTours,
    findUsers,
    sharingHistory,
    shares,
    share,
    revokeShare,
    profile,
    saveProfile,
};

inline constexpr int kTravelOperationCount = int(TravelOperation::saveProfile) + 1;

// The operation's name as written in code ("saveTourConnection"), for logs and tests.
QString travelOperationName(TravelOperation operation);

// The journal entry `travel` writes for an operation that changes something the user cares about.
struct TravelActivity {
    QString kind;
    QString detail;
    bool operator==(const TravelActivity&) const = default;
};

// The activity of `operation` with these arguments, or none for an operation that is not journaled.
std::optional<TravelActivity> travelActivity(TravelOperation operation, const Json& arguments);

// The device's preferences, where the gallery checkpoints keep this device's id. The root sets them
// once at start; without them the checkpoint operation fails instead of inventing a new device.
void setTravelPreferences(std::shared_ptr<PreferencesStore> preferences);
std::shared_ptr<PreferencesStore> travelPreferences();

// The preference entry that names this device's gallery checkpoint row.
inline const QString kGalleryDeviceKey = QStringLiteral("orvanta_gallery_device");

} // namespace orvanta
