#pragma once

// The table behind `travel`: one row per operation, each naming the small function that runs it.
// The rows live by area in travel_<area>.cpp next to their functions; the entry in
// travel_operation.cpp applies what every operation shares (the session check, the journal pair,
// the time-out) and then runs the row. Internal to the data layer: callers use `travel`.

#include "core/json.h"
#include "services/places_store.h"
#include "services/travel_operation.h"
#include "supabase/http.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <utility>

namespace orvanta {

class Clock;

// One run of one operation: what its function may use of the store and the arguments it was given.
// It lives in the entry's frame for as long as the function runs.
struct TravelCall {
    SupabasePlacesStore& store;
    supabase::Client& client;
    // The user signed in when the operation began.
    QString owner;
    // Always a map.
    const Json& arguments;
    TravelCallbacks callbacks;
    // The row's time-out, applied to the remote procedure the operation sends through `rpc`.
    supabase::Timeout timeout;

    // An argument; absent reads as null.
    Json arg(const char* key) const;
    Json argOr(const char* key, Json fallback) const;
    // TypeError "Invalid argument: <key>" unless the argument is a text.
    QString requireText(const char* key) const;
    std::optional<QString> optionalText(const char* key) const;
    // Only a boolean true counts: "yes", 1 and null do not.
    bool isTrue(const char* key) const;

    QCoro::Task<Json> rpc(QString procedure, Json parameters = Json::object()) const;
    // `work` between a journal entry "started" and its outcome (activity_journal.h).
    QCoro::Task<Json> tracked(QString kind, QString detail, std::function<QCoro::Task<Json>()> work) const;
    // Written in the background; the answer never waits for it.
    void journal(QString kind, QString verb, QString detail) const;

    std::optional<QString> currentUser() const;
    Clock& clock() const;
    // False once the store is gone: nothing of it may be touched after an await then.
    AliveToken alive() const;

    // The store's own steps that operations build on.
    QCoro::Task<Json> writeTourStops(
        QList<Json> stops, SupabasePlacesStore::StopSender send, std::optional<QString> request) const;
    QCoro::Task<void> removeUnreferencedPhotos(QStringList paths) const;
    QCoro::Task<Json> importPlaces(Json rows) const;
    QCoro::Task<Json> importGallery() const;
};

using TravelStep = QCoro::Task<Json> (*)(const TravelCall& call);

struct TravelRow {
    TravelOperation operation;
    TravelStep run;
    // The journal pair written when the operation ends (kind and detail), none when both are null;
    // `when`, if given, decides on the arguments whether this call has the pair.
    const char* kind = nullptr;
    const char* detail = nullptr;
    bool (*when)(const Json& arguments) = nullptr;
    supabase::Timeout timeout = std::nullopt;
    // The journal's own operations are never journaled, so a failing journal cannot feed itself.
    bool journalsFailure = true;
};

// The rows of each area, in the order the areas are listed here.
std::span<const TravelRow> travelGroupRows(); // travel_groups.cpp
std::span<const TravelRow> travelPlaceRows(); // travel_places.cpp
std::span<const TravelRow> travelCollectionRows(); // travel_collections.cpp
std::span<const TravelRow> travelAccountRows(); // travel_account.cpp
std::span<const TravelRow> travelSharingRows(); // travel_sharing.cpp
std::span<const TravelRow> travelTourRows(); // travel_tours.cpp
std::span<const TravelRow> travelNearbyRows(); // travel_nearby.cpp
std::span<const TravelRow> travelImportRows(); // travel_imports.cpp
std::span<const TravelRow> travelJournalRows(); // travel_journal.cpp

// Every area's rows.
std::span<const std::span<const TravelRow>> travelAreas();

// The row of `operation`, or none for a value outside the enumeration.
const TravelRow* travelRow(TravelOperation operation);

// Parameters of a remote procedure, in the order given.
Json travelParams(std::initializer_list<std::pair<const char*, Json>> entries);

// "Deletion not confirmed" unless a delete that selects its row got one back.
void confirmDeleted(const Json& deleted);

// Deletes the row of `table` whose id is the "id" argument, confirmed as above.
QCoro::Task<Json> deleteRow(const TravelCall& call, QString table);

} // namespace orvanta
