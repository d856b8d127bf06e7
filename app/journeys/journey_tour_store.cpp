/*
 * Stands between the tour screens and the application's store for one group's tour. A save turns
 * the stops into the group's form, uploads their pending photos, sends the tour at the group's
 * current revision and keeps the group that comes back, so the next save starts from the new
 * revision. The request id and the payload of the last unfinished save are remembered together:
 * they let a retry repeat the same request and photo names, and both are cleared only by a save
 * that succeeds. Account data, personal tours and other travel calls pass straight through to the
 * inner store.
 */
#include "journeys/journey_tour_store.h"

#include "core/errors.h"
#include "core/ids.h"
#include "supabase/auth.h"
#include "supabase/client.h"
#include "supabase/storage.h"

namespace orvanta {

namespace {

// Erased from each stop by `groupStop` just before sending. A key the stop does not have is simply
// skipped.
const char* const kPersonalStopKeys[]
    = { "notes", "rating", "visited_on", "collection_ids", "tag_ids", "import_metadata" };

// The save was refused as a whole (nothing of it can be stored): its uploads may go.
bool refused(const std::exception_ptr& error)
{
    // Rethrowing is the way to find the type behind an exception_ptr, and the pointer must not be
    // null. Any type not named here counts as an open outcome, so `saveTour` keeps its photos once
    // the tour has been sent.
    try {
        std::rethrow_exception(error);
    } catch (const BackendError&) {
        return true;
    } catch (const JourneyConflict&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The stops in the form the comparison of two saves reads: a pending photo counts by its bytes'
// digest, so an unchanged tour compares equal before anything is uploaded.
Json comparableStops(const QList<Json>& stops)
{
    // Works on copies, so the caller's stops keep their photo bytes for the upload. A photo with
    // digest D and extension jpg is compared as "D.jpg", and a pending value that gives no photo
    // becomes null. A stop that is no object passes unchanged here; `saveTour` throws on it later.
    Json list = Json::array();
    for (Json stop : stops) {
        if (stop.is_object()) {
            if (const auto pending = stop.find("pending_photo"); pending != stop.end()) {
                const std::optional<PhotoDraft> photo = PhotoDraft::fromPendingValue(*pending);
                *pending = photo ? toJson(sha256Hex(photo->bytes) + QLatin1Char('.') + photo->extension)
                                 : Json(nullptr);
            }
        }
        list.push_back(std::move(stop));
    }
    return list;
}

Json tourRecord(
    const QString& name, int days, const QString& mode, const QString& icon, const Json& plan, Json stops)
{
    // Builds both the compared payload and the tour that is sent, so a field added here also makes
    // a changed value count as a new save.
    Json tour = Json::object();
    tour["name"] = toJson(name);
    tour["duration_days"] = days;
    tour["mode"] = toJson(mode);
    tour["icon"] = toJson(icon);
    tour["tour_stops"] = std::move(stops);
    tour["planning"] = plan;
    return tour;
}

// A stop as the group stores it: only photos inside the group's own folder (anything else would
// point members at objects they cannot read) and nothing of the user's personal notes.
Json groupStop(Json stop, const Json& photos, const QString& groupId)
{
    Json kept = Json::array();
    // The trailing slash keeps groups with a common prefix apart: for group "g1" the path
    // "g1/a.jpg" stays, while "g10/a.jpg" is dropped.
    const QString folder = groupId + QLatin1Char('/');
    for (const Json& record : photos)
        if (record.is_object() && record.contains("path") && record["path"].is_string()
            && toQString(record["path"]).startsWith(folder))
            kept.push_back(record);
    // Written even when nothing was kept, so that the stop's former photo list never survives the
    // filter.
    stop["photos"] = std::move(kept);
    for (const char* key : kPersonalStopKeys)
        stop.erase(key);
    return stop;
}

QString sessionToken(SupabasePlacesStore* backend)
{
    // An empty token stands for a store that is not the Supabase one, or for no session.
    // `saveTour` removes nothing in that case.
    if (!backend)
        return {};
    const auto session = backend->client().auth().currentSession();
    return session ? session->accessToken : QString();
}

// Removes what a failed save stored, as the user who stored it.
QCoro::Task<void> removeUploaded(SupabasePlacesStore* backend, QStringList paths, QString ownerToken)
{
    // Errors end here because the caller is about to rethrow the failure of the save itself, which
    // a failed cleanup must not replace.
    try {
        const supabase::StorageBucket bucket
            = backend->client().storage().from(QStringLiteral("group-media"));
        co_await bucket.removeAs(paths, ownerToken);
    } catch (const std::exception&) {
        // Left behind: a later retry stores under the same names.
    }
}

} // namespace

JourneyTourStore::JourneyTourStore(PlacesStore* store, JourneyGroups client, JourneyGroup group)
    : m_store(store)
    , m_client(std::move(client))
    , m_group(std::move(group))
{ }

QCoro::Task<Json> JourneyTourStore::reloadGroup()
{
    // The client and the id are copied into the coroutine before it waits. The fresh group is only
    // returned: `m_group` changes when the caller hands it to `replaceGroup`.
    const JourneyGroups client = m_client;
    const QString id = m_group.id();
    const JourneyGroup fresh = co_await client.get(id);
    co_return fresh.json();
}

void JourneyTourStore::replaceGroup(Json group)
{
    // The pending request stays, so saving the same tour again after a reload reuses its request
    // id but goes out with the new group's revision.
    m_group = JourneyGroup(std::move(group));
}

QCoro::Task<void> JourneyTourStore::saveTour(QString name, int days, QString mode, QString icon,
    QList<Json> stops, std::optional<QString> id, Json planning)
{
    Q_UNUSED(id);
    const QString groupId = m_group.id();
    // Planning that is no object becomes an empty one. "start" is erased before the payload is
    // built, so a change to it alone neither reaches the group nor starts a new request.
    Json plan = planning.is_object() ? planning : Json::object();
    plan.erase("start");
    const auto tourOf
        = [&](Json tourStops) { return tourRecord(name, days, mode, icon, plan, std::move(tourStops)); };
    // Compared before uploading: a retry of the same tour carries the same request id and stores
    // its photos under the same names.
    const QString payload = QString::fromStdString(tourOf(comparableStops(stops)).dump());
    // If a save with request R1 fails, saving the identical tour again uses R1 again; changing the
    // days from 3 to 4 first draws a new id. After a success nothing is pending, so even an
    // identical tour gets a new id.
    if (!m_lastPayload || *m_lastPayload != payload || !m_pendingRequest) {
        m_pendingRequest = uuidV4();
        m_lastPayload = payload;
    }
    // From here on the save works with its own copies of the request, client and group, since the
    // members may change while it waits for an upload.
    const QString request = *m_pendingRequest;
    const JourneyGroups client = m_client;
    const JourneyGroup group = m_group;
    SupabasePlacesStore* backend = dynamic_cast<SupabasePlacesStore*>(m_store);
    const QString ownerToken = sessionToken(backend);

    PlacesStore* inner = m_store;
    const std::optional<QString> owner = inner->currentUserId();
    QStringList uploaded;
    // Tells a failure before the tour was sent from one after it. If the third upload fails, this
    // is still false and the first two photos are removed; once it is true, they are removed only
    // when `refused` recognises the error.
    bool sending = false;
    std::exception_ptr failure;
    try {
        Json written = Json::array();
        for (qsizetype position = 0; position < stops.size(); ++position) {
            Json stop = stops[position];
            if (!stop.is_object())
                throw TypeError(QStringLiteral("A stop must be a map"));
            stop.erase("place_id");
            Json photos
                = stop.contains("photos") && stop["photos"].is_array() ? stop["photos"] : Json::array();
            if (const auto pending = stop.find("pending_photo"); pending != stop.end()) {
                // The draft is read before the key is erased, because erasing invalidates the
                // iterator. A pending value that gives no photo is dropped and the stop is saved
                // without it.
                const std::optional<PhotoDraft> photo = PhotoDraft::fromPendingValue(*pending);
                stop.erase("pending_photo");
                if (photo) {
                    // Derived from request, stop position and content, so a retry arrives at the
                    // same name. The same picture on stops 0 and 3 gets two names and is stored
                    // twice.
                    const QString name = uuidV5(request + QLatin1Char('/') + QString::number(position)
                        + QLatin1Char('/') + sha256Hex(photo->bytes));
                    const JourneyGroups::StoredPhoto stored
                        = co_await client.storePhoto(groupId, *photo, name);
                    // An object found from an earlier attempt is not listed: the backend may
                    // already hold a tour that points to it, so a failure now must not remove it.
                    // Listing comes before the account check, so that a photo stored just before
                    // an account change is still cleaned up.
                    if (stored.stored)
                        uploaded.append(stored.path);
                    if (inner->currentUserId() != owner)
                        throw StateError(QStringLiteral("Account changed"));
                    photos.push_back(Json { { "path", stored.path.toStdString() } });
                }
            }
            written.push_back(groupStop(std::move(stop), photos, groupId));
        }
        Json data = Json::object();
        data["tour"] = tourOf(std::move(written));
        sending = true;
        JourneyGroup saved
            = co_await client.change(group, QStringLiteral("save_tour"), std::move(data), request);
        m_group = std::move(saved);
        // Reached only after the backend accepted the tour. On every failure the request and
        // payload stay for the retry.
        m_pendingRequest.reset();
        m_lastPayload.reset();
        co_return;
    } catch (...) {
        // Kept for later because a coroutine cannot co_await inside a catch handler, and the
        // cleanup has to wait for the storage.
        failure = std::current_exception();
    }
    // What this save stored goes again (with the token of the user who stored it, should the account
    // have changed) unless the backend may hold the tour (a lost answer): the retry carries the same
    // request and names, and finds its photos stored.
    if (!uploaded.isEmpty() && backend && (!sending || refused(failure)) && !ownerToken.isEmpty())
        co_await removeUploaded(backend, uploaded, ownerToken);
    std::rethrow_exception(failure);
}

QCoro::Task<void> JourneyTourStore::deleteTour(QString id)
{
    Q_UNUSED(id);
    throw StateError(QStringLiteral("Group editor cannot delete personal tours"));
    // Never reached, but it makes this function a coroutine: the error travels in the task and
    // appears when the caller awaits it.
    co_return;
}

SavedPlace ownCopyOfGroupPlace(const SavedPlace& place)
{
    // Starts from an empty place and copies field by field, so whatever is not listed, including
    // fields added to SavedPlace later, stays out of the user's archive.
    SavedPlace copy;
    copy.name = place.name;
    copy.point = place.point;
    copy.address = place.address;
    copy.description = place.description;
    copy.provider = place.provider;
    copy.providerId = place.providerId;
    copy.icon = place.icon;
    copy.city = place.city;
    copy.country = place.country;
    copy.category = QStringLiteral("other");
    copy.cityUnavailable = false;
    copy.webInfo = Json::object();
    copy.importMetadata = Json::object();
    return copy;
}

QCoro::Task<SavedPlace> JourneyTourStore::save(SavedPlace place, QString language)
{
    PlacesStore* store = m_store;
    co_return co_await store->save(ownCopyOfGroupPlace(place), std::move(language));
}

QCoro::Task<QList<Json>> JourneyTourStore::loadTours()
{
    // Returns the inner store's task as it is, without a coroutine of its own, as the other plain
    // forwards below do.
    return m_store->loadTours();
}

QCoro::Task<QList<QUrl>> JourneyTourStore::photoUrls(PlacePhotoRecords photos)
{
    const JourneyGroups client = m_client;
    const QStringList texts = co_await client.photoUrls(std::move(photos));
    // An unreadable photo keeps its slot as an empty QUrl, so the result lines up with the records
    // by position.
    QList<QUrl> urls;
    for (const QString& text : texts)
        urls.append(text.isEmpty() ? QUrl() : QUrl(text));
    co_return urls;
}

QCoro::Task<AccountStatus> JourneyTourStore::loadAccountStatus()
{
    return m_store->loadAccountStatus();
}

QCoro::Task<QList<SavedPlace>> JourneyTourStore::loadPlaces()
{
    return m_store->loadPlaces();
}

QCoro::Task<Json> JourneyTourStore::aiRequest(Json request)
{
    return m_store->aiRequest(std::move(request));
}

SessionChanges JourneyTourStore::sessionChanges()
{
    return m_store->sessionChanges();
}

bool JourneyTourStore::isSignedIn() const
{
    return m_store->isSignedIn();
}

std::optional<QString> JourneyTourStore::currentUserId() const
{
    return m_store->currentUserId();
}

QCoro::Task<Json> JourneyTourStore::travel(
    TravelOperation operation, Json arguments, TravelCallbacks callbacks)
{
    return m_store->travel(operation, std::move(arguments), std::move(callbacks));
}

} // namespace orvanta
