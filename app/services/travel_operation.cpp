/*
 * Runs a travel operation for the signed-in user and journals how it ended. The areas' rows are
 * gathered once into a table indexed by the enum value, which serves both the dispatch and the
 * choice of journal entry. travel() notes the user and the activity, then travelImpl checks
 * session and arguments and runs the row's function. An entry is written only if the store is
 * still alive and the same user is signed in. The preferences slot is shared state that must be
 * filled before a gallery checkpoint operation runs.
 */
#include "services/travel_operation.h"

#include "core/errors.h"
#include "platform/preferences.h"
#include "services/activity_journal.h"
#include "services/places_store.h"
#include "services/travel_table.h"
#include "supabase/client.h"

#include <array>

namespace orvanta {

namespace {

// Indexed by the enum value, so the order must match TravelOperation exactly. A name left out
// still compiles: it shifts the ones after it and leaves a null pointer in the last slot.
constexpr std::array<const char*, kTravelOperationCount> kNames {
    "journey",
    "tourCosts",
    "findDuplicates",
    "mergeDuplicates",
    "duplicateMergePlan",
    "mergeAllDuplicates",
    "deleteJourneyGroup",
    "saveTourConnection",
    "saveTourStopNotes",
    "appearance",
    "saveAppearance",
    "recordActivity",
    "activityHistory",
    "cloudGeography",
    "profilePhoto",
    "saveProfilePhoto",
    "profilePhotoVisibility",
    "deleteProfilePhoto",
    "deleteCollectionFilter",
    "fillGeography",
    "renameCollection",
    "loadTags",
    "saveTag",
    "deleteTag",
    "removePhoto",
    "removeImportedPhoto",
    "sharingRequests",
    "respondShareRequest",
    "cancelShare",
    "registerPushDevice",
    "unregisterPushDevice",
    "importPlaces",
    "importGallery",
    "galleryCheckpoint",
    "nearbyVisibility",
    "nearbyCloudVisibility",
    "nearbyCloudState",
    "nearbyCloudUsers",
    "resolveNearby",
    "contentShares",
    "shareContent",
    "deleteContentShare",
    "receivedContent",
    "createInvite",
    "listInvites",
    "revokeInvite",
    "acceptInvite",
    "journal",
    "saveTravelSettings",
    "recordTrip",
    "deleteTrip",
    "addVisit",
    "deleteVisit",
    "receivedTours",
    "findUsers",
    "sharingHistory",
    "shares",
    "share",
    "revokeShare",
    "profile",
    "saveProfile",
};

// A local static is built on first use, so the slot is ready whatever the order in which other
// globals are initialised.
std::shared_ptr<PreferencesStore>& preferencesSlot()
{
    static std::shared_ptr<PreferencesStore> preferences;
    return preferences;
}

// An enum class can hold any cast integer, so values are checked here before they index an array.
bool knownOperation(TravelOperation operation)
{
    return int(operation) >= 0 && int(operation) < kTravelOperationCount;
}

} // namespace

QString travelOperationName(TravelOperation operation)
{
    if (!knownOperation(operation))
        return QStringLiteral("unknown");
    return QLatin1String(kNames[std::size_t(operation)]);
}

std::span<const std::span<const TravelRow>> travelAreas()
{
    static const std::array areas {
        travelGroupRows(),
        travelPlaceRows(),
        travelCollectionRows(),
        travelAccountRows(),
        travelSharingRows(),
        travelTourRows(),
        travelNearbyRows(),
        travelImportRows(),
        travelJournalRows(),
    };
    return areas;
}

const TravelRow* travelRow(TravelOperation operation)
{
    // Built once, on the first call. Slots that no row claims stay null, and if two rows name the
    // same operation the later area wins. The table points into the areas' rows, so those must
    // live as long as the program.
    static const auto table = [] {
        std::array<const TravelRow*, kTravelOperationCount> rows {};
        for (std::span<const TravelRow> area : travelAreas()) {
            for (const TravelRow& row : area) {
                if (knownOperation(row.operation))
                    rows[std::size_t(row.operation)] = &row;
            }
        }
        return rows;
    }();
    return knownOperation(operation) ? table[std::size_t(operation)] : nullptr;
}

std::optional<TravelActivity> travelActivity(TravelOperation operation, const Json& arguments)
{
    const TravelRow* row = travelRow(operation);
    if (!row || !row->kind)
        return std::nullopt;
    // The condition always receives an object, because the conditions search it by key. A journey
    // with action "get" yields no activity, while one without an action yields "sharing" and
    // "journey".
    if (row->when && !row->when(arguments.is_object() ? arguments : Json::object()))
        return std::nullopt;
    return TravelActivity { QLatin1String(row->kind), QLatin1String(row->detail) };
}

void setTravelPreferences(std::shared_ptr<PreferencesStore> preferences)
{
    preferencesSlot() = std::move(preferences);
}

std::shared_ptr<PreferencesStore> travelPreferences()
{
    return preferencesSlot();
}

QCoro::Task<Json> SupabasePlacesStore::travel(
    TravelOperation operation, Json arguments, TravelCallbacks callbacks)
{
    const std::optional<QString> user = currentUserId();
    // This has to be worked out before the arguments are moved into travelImpl.
    const std::optional<TravelActivity> activity = travelActivity(operation, arguments);
    const TravelRow* row = travelRow(operation);
    // An operation without a row counts as one whose failure is journaled.
    const bool journalsFailure = !row || row->journalsFailure;
    Clock& clock = m_client->clock();
    // The store may be destroyed while the operation is suspended, so the token is tested first,
    // before any member is touched again.
    AliveToken alive = m_alive.token();
    std::exception_ptr failure;
    try {
        Json answer = co_await travelImpl(operation, std::move(arguments), std::move(callbacks));
        if (alive && activity && currentUserId() == user)
            recordActivityDetached(this, activity->kind, QStringLiteral("completed"), activity->detail,
                std::nullopt, true, clock);
        co_return answer;
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed operation without an activity is filed under "app" and "operation". After an
    // account switch nothing is written, since the entry would land in the wrong user's journal.
    if (alive && journalsFailure && currentUserId() == user) {
        recordActivityDetached(this, activity ? activity->kind : QStringLiteral("app"),
            QStringLiteral("failed"), activity ? activity->detail : QStringLiteral("operation"), std::nullopt,
            false, clock);
    }
    std::rethrow_exception(failure);
}

QCoro::Task<Json> SupabasePlacesStore::travelImpl(
    TravelOperation operation, Json arguments, TravelCallbacks callbacks)
{
    // The session comes first, so a signed-out caller gets that error even when the operation or
    // its arguments are wrong as well.
    const QString owner = requireSession();
    if (arguments.is_null())
        arguments = Json::object();
    if (!arguments.is_object())
        throw TypeError(QStringLiteral("Invalid arguments"));
    const TravelRow* row = travelRow(operation);
    if (!row)
        throw ArgumentError(QStringLiteral("Unknown operation"));
    // The call lives in this coroutine's frame and the operations hold it by reference. Awaiting
    // the run here keeps it alive until they finish; returning their task instead would leave them
    // with a dangling reference.
    const TravelCall call { *this, *m_client, owner, arguments, std::move(callbacks), row->timeout };
    co_return co_await row->run(call);
}

} // namespace orvanta
