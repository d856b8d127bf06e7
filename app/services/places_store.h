#pragma once

#include "core/async.h"
#include "core/json.h"
#include "models/photo_draft.h"
#include "models/place.h"
#include "services/place_quick_actions.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <any>
#include <functional>
#include <memory>
#include <optional>

namespace supabase {
class Client;
struct OrderOptions;
} // namespace supabase

namespace orvanta {

// The selector of the generic operations behind `travel` (services/travel_operation.h).
enum class TravelOperation;
// Per-user consent that every AI request requires (services/ai_data_consent.h).
class AiDataConsent;
// The queue that fills in web information of newly saved places, and one job of it.
class AutomaticPlaceInformation;
struct PlaceInformationJob;

// Ends a listener's subscription to one of the store's streams when destroyed or cancelled.
class StoreSubscription {
public:
    StoreSubscription() = default;
    explicit StoreSubscription(std::function<void()> cancel)
        : m_cancel(std::move(cancel))
    { }
    StoreSubscription(StoreSubscription&& other) noexcept
        : m_cancel(std::exchange(other.m_cancel, {}))
    { }
    StoreSubscription& operator=(StoreSubscription&& other) noexcept
    {
        if (this != &other) {
            cancel();
            m_cancel = std::exchange(other.m_cancel, {});
        }
        return *this;
    }
    StoreSubscription(const StoreSubscription&) = delete;
    StoreSubscription& operator=(const StoreSubscription&) = delete;
    ~StoreSubscription() { cancel(); }

    void cancel()
    {
        if (auto cancel = std::exchange(m_cancel, {}))
            cancel();
    }
    bool active() const { return bool(m_cancel); }

private:
    std::function<void()> m_cancel;
};

// The changes of the signed-in user, as a stream: each listen() remembers the user signed in at that
// moment and then hears true when another user (or a first one) is signed in and false on sign-out.
// Token refreshes and user updates of the same user are not changes.
class SessionChanges {
public:
    using Listen = std::function<StoreSubscription(std::function<void(bool)>)>;

    SessionChanges() = default;
    explicit SessionChanges(Listen listen)
        : m_listen(std::move(listen))
    { }

    [[nodiscard]] StoreSubscription listen(std::function<void(bool signedIn)> onChange) const
    {
        if (!m_listen)
            return {};
        return m_listen(std::move(onChange));
    }

private:
    Listen m_listen;
};

// Values of `travel` arguments that are not JSON: callbacks (the gallery import's `onProgress`) by
// argument name. Byte lists travel inside the JSON map as binary values.
using TravelCallbacks = QHash<QString, std::any>;

// The place import's "readPhoto" callback: the bytes of one photo its rows name under
// "photo_members" (members of the archive being restored). A photo it cannot read is left out.
using ImportPhotoReader = std::function<QCoro::Task<QByteArray>(QString member)>;

// The data layer as screens and services see it. Implemented by SupabasePlacesStore and, for the
// tours of a shared group, by a store that wraps it.
class PlacesStore {
public:
    virtual ~PlacesStore() = default;

    // Creates a tour (`id` none) or replaces one; the stop maps are TourStop::toJson rows, whose
    // `pending_photo` is uploaded and recorded in `photos` first.
    virtual QCoro::Task<void> saveTour(QString name, int days, QString mode, QString icon, QList<Json> stops,
        std::optional<QString> id, Json planning)
        = 0;
    virtual QCoro::Task<void> deleteTour(QString id) = 0;
    // Stores the place (and its pending photo); `language` is the language of the automatic place
    // information of a new place. Answers the place as the backend stored it.
    virtual QCoro::Task<SavedPlace> save(SavedPlace place, QString language) = 0;
    // Raw tour rows with `tour_stops` and `tour_planning`, newest first.
    virtual QCoro::Task<QList<Json>> loadTours() = 0;
    // Signed links of the photos' paths, in the same order, valid for 300 seconds.
    virtual QCoro::Task<QList<QUrl>> photoUrls(PlacePhotoRecords photos) = 0;
    virtual QCoro::Task<AccountStatus> loadAccountStatus() = 0;
    // Every place of the signed-in user, newest first.
    virtual QCoro::Task<QList<SavedPlace>> loadPlaces() = 0;
    // Sends `request` ({action, …}) to the AI function; answers its `result` map.
    virtual QCoro::Task<Json> aiRequest(Json request) = 0;
    virtual SessionChanges sessionChanges() = 0;
    virtual bool isSignedIn() const = 0;
    // The signed-in user's id, or none; a store that cannot tell answers none.
    virtual std::optional<QString> currentUserId() const { return std::nullopt; }
    // The generic operation entry: one remote procedure, table, storage, auth or profile-photo request
    // per operation; answers what the backend returned.
    virtual QCoro::Task<Json> travel(
        TravelOperation operation, Json arguments = Json::object(), TravelCallbacks callbacks = {})
        = 0;
};

// Newest rows first, rows without the ordering value last: how every list of the archive reads.
supabase::OrderOptions newestFirst();

// The columns of a place row as every place read asks for them: the row and its collection ids.
inline const QString kPlaceColumns = QStringLiteral("*,place_collection_memberships(collection_id)");

// What changed among the signed-in user's places since a mark an earlier answer gave.
struct PlaceChanges {
    QList<SavedPlace> written; // places written at or after the mark (some a little before), newest first
    qint64 total = 0; // how many places the archive holds now
    std::optional<QString> mark; // where the next question starts; none: as before
};

// Lets a cache that holds the archive ask only for what changed instead of reading it again.
// Marks are the store's own: a cache keeps the latest one it was given and hands it back.
class PlaceChangesSource {
public:
    virtual ~PlaceChangesSource() = default;
    // The mark of the archive as it is now; none for an empty archive. Asked before a full load,
    // so that what is written during that load is asked for again.
    virtual QCoro::Task<std::optional<QString>> placeChangeMark() = 0;
    // The places written since `mark`, and the number of places there are.
    virtual QCoro::Task<PlaceChanges> loadPlaceChanges(QString mark) = 0;
    // The ids of every place: asked only when the count says places went away.
    virtual QCoro::Task<QStringList> loadPlaceIds() = 0;
};

// Lets a cache draw the map of a large archive before its full records arrive: the few columns a
// marker and the map's filters read are a fraction of a place's row and arrive long before it.
class PlaceOutlineSource {
public:
    virtual ~PlaceOutlineSource() = default;
    // Every place of the signed-in user with only id, name, point, icon, status, category,
    // collections and tags (kPlaceOutlineColumns), newest first as loadPlaces answers.
    virtual QCoro::Task<QList<SavedPlace>> loadPlaceOutlines() = 0;
};

// The columns of a place outline: what the map draws and its filters test, nothing more.
inline const QString kPlaceOutlineColumns
    = QStringLiteral("id,name,latitude,longitude,icon,visit_status,category,collection_id,tag_ids,"
                     "place_collection_memberships(collection_id)");

// The one data layer between the screens and the backend. It keeps no cache: every read goes to the
// backend. It sets no time-outs of its own except where an operation names one; callers wrap its
// operations in their own.
class SupabasePlacesStore : public PlacesStore,
                            public PlaceQuickActions,
                            public PlaceChangesSource,
                            public PlaceOutlineSource {
public:
    static inline const QString kPhotoBucket = QStringLiteral("place-photos");
    static constexpr int kSignedLinkSeconds = 300;

    // `projectUrl` is the backend project's base address (the tour sharing page builds invite links
    // from it).
    SupabasePlacesStore(supabase::Client* client, QUrl projectUrl);
    ~SupabasePlacesStore() override;
    SupabasePlacesStore(const SupabasePlacesStore&) = delete;
    SupabasePlacesStore& operator=(const SupabasePlacesStore&) = delete;

    supabase::Client& client() const { return *m_client; }
    QUrl projectUrl() const { return m_projectUrl; }
    // Set once by the root after it created the consent; none until then.
    std::shared_ptr<AiDataConsent> aiConsent() const { return m_aiConsent; }
    void setAiConsent(std::shared_ptr<AiDataConsent> consent) { m_aiConsent = std::move(consent); }

    std::optional<QString> currentUserId() const override;

    // PlacesStore.
    QCoro::Task<void> saveTour(QString name, int days, QString mode, QString icon, QList<Json> stops,
        std::optional<QString> id, Json planning) override;
    QCoro::Task<void> deleteTour(QString id) override;
    QCoro::Task<SavedPlace> save(SavedPlace place, QString language) override;
    QCoro::Task<QList<Json>> loadTours() override;
    QCoro::Task<QList<QUrl>> photoUrls(PlacePhotoRecords photos) override;
    QCoro::Task<AccountStatus> loadAccountStatus() override;
    QCoro::Task<QList<SavedPlace>> loadPlaces() override;
    QCoro::Task<Json> aiRequest(Json request) override; // ai_requests.cpp
    SessionChanges sessionChanges() override;
    bool isSignedIn() const override;
    QCoro::Task<Json> travel(TravelOperation operation, Json arguments = Json::object(),
        TravelCallbacks callbacks = {}) override; // travel_operation.cpp

    // PlaceChangesSource over `updated_at`. A question asks from the backend's time at the start
    // of the previous one less kChangeOverlapMs, so that a write whose transaction began
    // before that question but ended after it is still found (a statement ends within 15 s).
    static constexpr qint64 kChangeOverlapMs = 120000;
    // Tests shorten the overlap to see that a question brings only what changed.
    void setChangeOverlapMs(qint64 ms) { m_changeOverlapMs = ms; }
    QCoro::Task<std::optional<QString>> placeChangeMark() override;
    QCoro::Task<PlaceChanges> loadPlaceChanges(QString mark) override;
    QCoro::Task<QStringList> loadPlaceIds() override;
    // PlaceOutlineSource: the outline columns of every place, read as loadPlaces reads its rows.
    QCoro::Task<QList<SavedPlace>> loadPlaceOutlines() override;

    // Collections, ordered by name descending.
    QCoro::Task<QList<PlaceCollection>> loadCollections();
    // ArgumentError "Collection name required" for a blank name; the name is stored trimmed.
    QCoro::Task<PlaceCollection> createCollection(
        QString name, qint64 color, QString description, QString icon);
    // Deletes the place once the backend confirms the row ("Deletion not confirmed" otherwise), then
    // removes those of its photo objects that no other place or tour stop of the user still uses.
    QCoro::Task<void> deletePlace(QString id);
    // The administrators' user list: `admin_users` with p_filter, p_search, p_offset.
    QCoro::Task<Json> loadAdminUsers(QString filter, int offset, QString search);
    // Completes once the user allowed AI data sharing; AiConsentDeclined otherwise.
    QCoro::Task<void> requireAiConsent(); // ai_requests.cpp

    // PlaceQuickActions, forwarded unchanged to one PlaceQuickActionsClient made on first use.
    QCoro::Task<SavedPlace> toggleVisitStatus(QString placeId) override;
    QCoro::Task<SavedPlace> addPlaceToCollection(QString placeId, QString collectionId, bool tag) override;

    // The queue that fills in web information of new places, made on first use with the store's
    // current-owner function, fetcher and persister. Its updates are the places it wrote.
    AutomaticPlaceInformation& automaticInformation(); // ai_requests.cpp

    // Sends the written stops (a JSON list) and answers what the backend answered.
    using StopSender = std::function<QCoro::Task<Json>(Json stops)>;

private:
    friend struct PlacesStoreTestAccess;
    // The operations behind `travel` build on the store's own steps (services/travel_table.h).
    friend struct TravelCall;

    // AuthError "Sign in required" unless a user is signed in; answers that user's id.
    QString requireSession() const;

    // Uploads the stops' pending photos (repeatable names when `request` is given, where "409"
    // counts as stored), records them in `photos`, re-checks the owner, and calls `send`. On any
    // failure the objects this call uploaded are removed again.
    QCoro::Task<Json> writeTourStops(
        QList<Json> stops, StopSender send, std::optional<QString> request = std::nullopt);

    // The paths among `paths` that no place or tour stop of the signed-in user names any more
    // (deduplicated, in order). Fails when the backend cannot tell.
    QCoro::Task<QStringList> unreferencedPhotos(QStringList paths);
    // Removes those of `paths` that nothing names any more, in one request; never fails.
    QCoro::Task<void> removeUnreferencedPhotos(QStringList paths);
    // Removes objects that this call uploaded and nothing can refer to, in one request; never fails.
    // After a switch of account the objects sit in the former user's folder, so they are removed
    // with that user's access token (`ownerToken`), which the write captured when it started.
    QCoro::Task<void> discardUploads(QStringList paths, QString owner, QString ownerToken);
    // The access token of the signed-in session, or "".
    QString currentAccessToken() const;

    // Hands places to the automatic information queue, which picks those still pending.
    void enqueueAutomaticInformation(const QList<SavedPlace>& places); // ai_requests.cpp
    // The automatic "place_info" request of one job (never asks for consent).
    QCoro::Task<Json> fetchAutomaticInformation(PlaceInformationJob job); // ai_requests.cpp
    // Writes fetched information back with guarded updates; none when the place changed meanwhile.
    QCoro::Task<std::optional<SavedPlace>> persistAutomaticInformation(PlaceInformationJob job,
        Json information); // ai_requests.cpp
    // The place import behind `travel` importPlaces: uploads the photos the rows name through the
    // "readPhoto" callback into the caller's folder, then stores the rows in one call. Photos of
    // rows the backend skipped, or of a failed import, are removed again.
    QCoro::Task<Json> importPlaces(Json rows, TravelCallbacks callbacks);
    // The gallery importer behind `travel` importGallery.
    QCoro::Task<Json> importGallery(Json arguments, TravelCallbacks callbacks); // ai_requests.cpp
    // The dispatcher behind `travel`: the session check, then the operation's row.
    QCoro::Task<Json> travelImpl(TravelOperation operation, Json arguments,
        TravelCallbacks callbacks); // travel_operation.cpp

    supabase::Client* m_client;
    QUrl m_projectUrl;
    std::shared_ptr<AiDataConsent> m_aiConsent;
    std::unique_ptr<PlaceQuickActionsClient> m_quickActions;
    std::shared_ptr<AutomaticPlaceInformation> m_automaticInformation;
    qint64 m_changeOverlapMs = kChangeOverlapMs;
    AliveGuard m_alive;
};

} // namespace orvanta
