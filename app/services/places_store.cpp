/*
 * Loads, saves and deletes the signed-in user's places, collections and tours in the backend,
 * together with the photos in storage. Loads hand their parser to `executeReading`; incremental
 * loads pass a change mark from one question to the next. Writes with photos keep one order:
 * upload the files, call the backend function whose rows name them, then remove files that nothing
 * uses. `mayBeStored` steers the clean-up after a failure: a refused write lets the new files be
 * discarded at once, an uncertain one requires asking the backend which paths are in use.
 */
#include "services/places_store.h"

#include "core/errors.h"
#include "core/ids.h"
#include "core/json_document.h"
#include "core/text.h"
#include "services/automatic_place_information.h"
#include "supabase/client.h"

#include <QSet>
#include <chrono>

namespace orvanta {

namespace {

supabase::FileOptions photoUpload(const PhotoDraft& photo)
{
    supabase::FileOptions options;
    options.contentType = photo.mimeType;
    options.cacheControl = QStringLiteral("3600");
    // An existing object is not overwritten: a second upload to the same path fails, which
    // `writeTourStops` relies on to recognise a photo stored by an earlier attempt.
    options.upsert = false;
    return options;
}

// `photos` of a place or stop map as a list; absent or null is the empty list.
Json photoList(const Json& map)
{
    const auto it = map.find("photos");
    if (it == map.end() || it->is_null())
        return Json::array();
    if (!it->is_array())
        throw TypeError(QStringLiteral("photos must be a list"));
    return *it;
}

// Entries that are not maps or have no usable path are skipped, so one odd record does not block
// the clean-up of the others.
QStringList photoPaths(const Json& photos)
{
    QStringList paths;
    for (const Json& photo : photos)
        if (photo.is_object()) {
            const auto path = optionalString(photo, "path");
            if (path && !path->isEmpty())
                paths.append(*path);
        }
    return paths;
}

// The record of a freshly stored photo: `path`, then the point and the capture time when known.
Json photoRecord(const QString& path, const PhotoDraft& photo)
{
    Json record = Json::object();
    record["path"] = toJson(path);
    if (photo.point) {
        record["latitude"] = photo.point->latitude;
        record["longitude"] = photo.point->longitude;
    }
    if (photo.capturedAt)
        record["captured_at"] = toJson(*photo.capturedAt);
    return record;
}

// Rethrows the stored exception to learn its type. A BackendError counts as an answer that refused
// the write, so nothing was stored; anything else, such as a lost connection, leaves the outcome
// open.
bool isBackendRefusal(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const BackendError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

supabase::OrderOptions newestFirst()
{
    supabase::OrderOptions options;
    options.ascending = false;
    // PostgreSQL puts nulls first in a descending order unless told otherwise. `placeChangeMark`
    // reads a single row, which could then be one without a time.
    options.nullsFirst = false;
    return options;
}

SupabasePlacesStore::SupabasePlacesStore(supabase::Client* client, QUrl projectUrl)
    : m_client(client)
    , m_projectUrl(std::move(projectUrl))
{ }

SupabasePlacesStore::~SupabasePlacesStore() = default;

std::optional<QString> SupabasePlacesStore::currentUserId() const
{
    const QString id = m_client->auth().currentUserId();
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

bool SupabasePlacesStore::isSignedIn() const
{
    return currentUserId().has_value();
}

QString SupabasePlacesStore::requireSession() const
{
    const auto user = currentUserId();
    if (!user)
        throw AuthError(QStringLiteral("Sign in required"));
    return *user;
}

SessionChanges SupabasePlacesStore::sessionChanges()
{
    // The client is captured instead of `this`, so the stream does not depend on the store, but
    // the client must outlive it.
    supabase::Client* client = m_client;
    return SessionChanges([client](std::function<void(bool)> onChange) {
        // The last user reported, shared by the handler's calls. It starts with the present user,
        // so an event for the same account, such as a token refresh, is not a change. Example: A
        // again gives nothing, signing out gives false, and a direct switch from A to B gives true
        // although someone was signed in all along.
        auto seen = std::make_shared<std::optional<QString>>();
        const QString current = client->auth().currentUserId();
        if (!current.isEmpty())
            *seen = current;
        auto onEvent = [seen, onChange = std::move(onChange)](const supabase::AuthState& state) {
            std::optional<QString> user;
            if (state.session && !state.session->user.id.isEmpty())
                user = state.session->user.id;
            if (user == *seen)
                return;
            *seen = user;
            if (onChange)
                onChange(user.has_value());
        };
        // Errors of the auth stream are not changes of the user.
        auto onError = [](std::exception_ptr) {};
        auto subscription = std::make_shared<supabase::AuthSubscription>(
            client->auth().onAuthStateChange(std::move(onEvent), std::move(onError)));
        // The closure owns the auth subscription through the shared pointer, which keeps it alive
        // for as long as the store's subscription holds the closure.
        return StoreSubscription([subscription] { subscription->cancel(); });
    });
}

QCoro::Task<QList<SavedPlace>> SupabasePlacesStore::loadPlaces()
{
    requireSession();
    // A large archive is parsed, read into records and searched for places still waiting for their
    // information off the caller's thread; only those few are queued here.
    struct Loaded {
        QList<SavedPlace> places;
        QList<SavedPlace> awaiting;
    };
    std::function<Loaded(const QByteArray&)> read = [](const QByteArray& body) {
        Loaded loaded { SavedPlace::listFromAnswer(body), {} };
        for (const SavedPlace& place : std::as_const(loaded.places))
            if (awaitsAutomaticInformation(place))
                loaded.awaiting.append(place);
        return loaded;
    };
    const Loaded loaded = co_await m_client->from(QStringLiteral("places"))
                              .select(kPlaceColumns)
                              .order(QStringLiteral("created_at"), newestFirst())
                              .executeReading(std::move(read));
    enqueueAutomaticInformation(loaded.awaiting);
    co_return loaded.places;
}

QCoro::Task<QList<SavedPlace>> SupabasePlacesStore::loadPlaceOutlines()
{
    requireSession();
    // Outlines are not queued for their information: the full rows, read beside them, are.
    std::function<QList<SavedPlace>(const QByteArray&)> read
        = [](const QByteArray& body) { return SavedPlace::listFromAnswer(body); };
    co_return co_await m_client->from(QStringLiteral("places"))
        .select(kPlaceOutlineColumns)
        .order(QStringLiteral("created_at"), newestFirst())
        .executeReading(std::move(read));
}

namespace {

// A change mark: `server` is a time the backend's clock had certainly reached when this process's
// steady clock read `seenAt`; `askedAt` is when the question that gave it was sent. Each question
// asks from the backend's time at the previous one's start, less the overlap, so that the window
// follows the backend's clock without reading it and a row is asked for again only briefly.
struct ChangeMark {
    // The server time is paired with `seenAt`, so that later readings of the steady clock can move
    // it forward. That clock has an arbitrary starting point, so a mark means nothing to a later
    // run of the program.
    QDateTime server;
    qint64 seenAt = 0;
    qint64 askedAt = 0;

    // Three parts joined by "|", a character the ISO time does not contain: the server time with
    // microseconds, then `seenAt`, then `askedAt`, both in milliseconds. `read` takes exactly this
    // form and answers none for anything else.
    QString text() const
    {
        return formatIso8601(server.toUTC(), 6) + QLatin1Char('|') + QString::number(seenAt)
            + QLatin1Char('|') + QString::number(askedAt);
    }
    static std::optional<ChangeMark> read(const QString& text)
    {
        const QStringList parts = text.split(QLatin1Char('|'));
        if (parts.size() != 3)
            return std::nullopt;
        const auto server = parseIso8601(parts[0]);
        bool seenOk = false;
        bool askedOk = false;
        ChangeMark mark { server.value_or(QDateTime()), parts[1].toLongLong(&seenOk),
            parts[2].toLongLong(&askedOk) };
        if (!server || !seenOk || !askedOk)
            return std::nullopt;
        return mark;
    }
    // The backend's time when the question that gave this mark was sent, at the least.
    QDateTime askedServerTime() const { return server.addMSecs(-std::max<qint64>(0, seenAt - askedAt)); }
    // The same mark a while later by this process's clock.
    ChangeMark at(qint64 now, qint64 asked) const
    {
        // Example: with `seenAt` 5200 and `now` 65200 the server time moves on by 60 seconds. The
        // lower bound of zero keeps it from ever moving back.
        return ChangeMark { server.addMSecs(std::max<qint64>(0, now - seenAt)), now, asked };
    }
};

// The steady clock is used because it does not jump when the user or the system sets the time, so
// differences between two readings remain true durations.
qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The newest `updated_at` of the rows; rows without a readable one are left out.
std::optional<QDateTime> newestWrite(const Json& rows)
{
    std::optional<QDateTime> newest;
    for (const Json& row : rows)
        if (row.is_object())
            if (const auto text = optionalString(row, "updated_at"))
                if (const auto time = parseIso8601(*text); time && (!newest || *time > *newest))
                    newest = time;
    return newest;
}

} // namespace

QCoro::Task<std::optional<QString>> SupabasePlacesStore::placeChangeMark()
{
    requireSession();
    // Read before the request is sent. A later reading would move the start of the next window
    // forward and could leave out rows written while this question was under way.
    const qint64 asked = steadyMs();
    const Json rows = co_await m_client->from(QStringLiteral("places"))
                          .select(QStringLiteral("updated_at"))
                          .order(QStringLiteral("updated_at"), newestFirst())
                          .limit(1)
                          .execute();
    if (!rows.is_array())
        throw TypeError(QStringLiteral("Places must be a list"));
    const std::optional<QDateTime> newest = newestWrite(rows);
    // With no rows, or no readable time, there is no backend time to build a mark on.
    if (!newest)
        co_return std::nullopt;
    // The newest write happened before the answer: the backend's clock had reached it by then. The
    // full load that goes with this mark started with it, so "asked" is this question's start too.
    co_return ChangeMark { *newest, steadyMs(), asked }.text();
}

// Answers the places written since the mark, the total number of places and the mark for the next
// question. A deleted place cannot appear among the written ones; only the total reflects it.
QCoro::Task<PlaceChanges> SupabasePlacesStore::loadPlaceChanges(QString markText)
{
    requireSession();
    const std::optional<ChangeMark> mark = ChangeMark::read(markText);
    if (!mark)
        throw ArgumentError(QStringLiteral("Invalid change mark"));
    const qint64 asked = steadyMs();
    // The window opens when the previous question was sent, less the overlap. Example: for a mark
    // with server time T, `seenAt` 5200 and `askedAt` 5000, it opens 200 ms plus the overlap
    // before T. Rows near the edge can therefore come twice, and the caller must accept a place it
    // already has.
    const QString since = formatIso8601(mark->askedServerTime().addMSecs(-m_changeOverlapMs).toUTC(), 6);
    struct Written {
        QList<SavedPlace> places;
        std::optional<QDateTime> newest;
    };
    // Usually nothing or a few rows; another device's import may bring thousands, read off the
    // caller's thread like a full load.
    std::function<Written(const QByteArray&)> read = [](const QByteArray& body) {
        const Json rows = parseAnswer(body);
        if (!rows.is_array())
            throw TypeError(QStringLiteral("Places must be a list"));
        Written written;
        written.places.reserve(qsizetype(rows.size()));
        for (const Json& row : rows)
            written.places.append(SavedPlace::fromJson(row));
        written.newest = newestWrite(rows);
        return written;
    };
    // Both start before the first is awaited.
    auto rowsTask = m_client->from(QStringLiteral("places"))
                        .select(kPlaceColumns)
                        .gte(QStringLiteral("updated_at"), since)
                        .order(QStringLiteral("created_at"), newestFirst())
                        .executeReading(std::move(read));
    auto countTask = m_client->from(QStringLiteral("places")).select(QStringLiteral("id")).executeCount();
    Written written = co_await std::move(rowsTask);
    PlaceChanges changes;
    // The two answers come from separate requests, so a write between them may be counted in one
    // and not in the other.
    changes.total = co_await std::move(countTask);
    QList<SavedPlace> awaiting;
    for (const SavedPlace& place : std::as_const(written.places))
        if (awaitsAutomaticInformation(place))
            awaiting.append(place);
    enqueueAutomaticInformation(awaiting);
    // The old server time is carried forward by the time passed since, so the mark advances even
    // when no row was written. A row stamped later than this estimate proves that the backend's
    // clock is further on and raises it; an earlier one changes nothing.
    ChangeMark next = mark->at(steadyMs(), asked);
    if (written.newest && *written.newest > next.server)
        next.server = *written.newest;
    changes.mark = next.text();
    changes.written = std::move(written.places);
    co_return changes;
}

QCoro::Task<QStringList> SupabasePlacesStore::loadPlaceIds()
{
    requireSession();
    std::function<QStringList(const QByteArray&)> read = [](const QByteArray& body) {
        const Json rows = parseAnswer(body);
        if (!rows.is_array())
            throw TypeError(QStringLiteral("Places must be a list"));
        QStringList ids;
        ids.reserve(qsizetype(rows.size()));
        // A row without an id is left out, while an answer that is no list fails the load.
        for (const Json& row : rows)
            if (const auto id = optionalString(row, "id"))
                ids.append(*id);
        return ids;
    };
    co_return co_await m_client->from(QStringLiteral("places"))
        .select(QStringLiteral("id"))
        .executeReading(std::move(read));
}

QCoro::Task<QList<PlaceCollection>> SupabasePlacesStore::loadCollections()
{
    requireSession();
    std::function<QList<PlaceCollection>(const QByteArray&)> read = &PlaceCollection::listFromAnswer;
    co_return co_await m_client->from(QStringLiteral("collections"))
        .select()
        .order(QStringLiteral("name"), newestFirst())
        .executeReading(std::move(read));
}

QCoro::Task<PlaceCollection> SupabasePlacesStore::createCollection(
    QString name, qint64 color, QString description, QString icon)
{
    requireSession();
    const QString trimmed = trimText(name);
    if (trimmed.isEmpty())
        throw ArgumentError(QStringLiteral("Collection name required"));
    Json row = Json::object();
    row["name"] = toJson(trimmed);
    row["description"] = toJson(description);
    row["icon"] = toJson(icon);
    row["color"] = color;
    // The insert asks for its row back, so the caller gets the collection as stored, not as sent.
    const Json stored
        = co_await m_client->from(QStringLiteral("collections")).insert(row).select().single().execute();
    co_return PlaceCollection::fromJson(stored);
}

QCoro::Task<QList<Json>> SupabasePlacesStore::loadTours()
{
    requireSession();
    std::function<QList<Json>(const QByteArray&)> read = [](const QByteArray& body) {
        // One row that is not a map fails the whole load, so the caller never gets a silently
        // shortened list of tours.
        return readRows<Json>(body, QStringLiteral("Tours must be a list"), [](const auto& row) {
            if (!row.isObject())
                throw TypeError(QStringLiteral("A tour must be a map"));
            return row.toJson();
        });
    };
    co_return co_await m_client->from(QStringLiteral("tours"))
        .select(QStringLiteral("*,tour_stops(*),tour_planning(options)"))
        .order(QStringLiteral("created_at"), newestFirst())
        .executeReading(std::move(read));
}

QCoro::Task<AccountStatus> SupabasePlacesStore::loadAccountStatus()
{
    requireSession();
    const Json answer = co_await m_client->rpc(QStringLiteral("my_account_status")).execute();
    co_return AccountStatus::fromJson(answer);
}

QCoro::Task<Json> SupabasePlacesStore::loadAdminUsers(QString filter, int offset, QString search)
{
    requireSession();
    Json params = Json::object();
    params["p_filter"] = toJson(filter);
    params["p_search"] = toJson(search);
    params["p_offset"] = offset;
    const Json answer = co_await m_client->rpc(QStringLiteral("admin_users"), params).execute();
    if (!answer.is_object())
        throw TypeError(QStringLiteral("The user list must be a map"));
    co_return answer;
}

QCoro::Task<QList<QUrl>> SupabasePlacesStore::photoUrls(PlacePhotoRecords photos)
{
    requireSession();
    // All paths are collected before the first signing starts, so a record without a path fails
    // the call with no request sent.
    QStringList paths;
    for (const PlacePhotoRecord& photo : photos) {
        const auto path = photo.is_object() ? optionalString(photo, "path") : std::nullopt;
        if (!path)
            throw TypeError(QStringLiteral("A photo needs a path"));
        paths.append(*path);
    }
    const supabase::StorageBucket bucket = m_client->storage().from(kPhotoBucket);
    // All signings run at once; the answer keeps the order of the photos.
    std::vector<QCoro::Task<QUrl>> signings;
    signings.reserve(paths.size());
    for (const QString& path : paths)
        signings.push_back(bucket.createSignedUrl(path, kSignedLinkSeconds));
    QList<QUrl> links;
    std::exception_ptr failure;
    // Each task is awaited even after a failure, so no signing is still running when the method
    // ends. The first error is then thrown in place of a partial list, whose positions would no
    // longer match the photos.
    for (auto& signing : signings) {
        try {
            links.append(co_await std::move(signing));
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return links;
}

QCoro::Task<void> SupabasePlacesStore::deletePlace(QString id)
{
    requireSession();
    // The photo paths are read first, since the row that names them is gone after the deletion.
    const Json row = co_await m_client->from(QStringLiteral("places"))
                         .select(QStringLiteral("photos"))
                         .eq(QStringLiteral("id"), id)
                         .single()
                         .execute();
    const QStringList paths = photoPaths(photoList(row));
    // The deletion asks for the id of the removed row, because a delete that matches nothing is
    // not an error in itself.
    const Json deleted = co_await m_client->from(QStringLiteral("places"))
                             .remove()
                             .eq(QStringLiteral("id"), id)
                             .select(QStringLiteral("id"))
                             .maybeSingle()
                             .execute();
    // A delete that the row rules turned into nothing must neither report success nor cost the
    // surviving place its photos.
    if (!deleted.is_object() || optionalString(deleted, "id") != id)
        throw StateError(QStringLiteral("Deletion not confirmed"));
    // Another row may use the same files, so they go through the reference check instead of being
    // removed outright.
    if (!paths.isEmpty())
        co_await removeUnreferencedPhotos(paths);
}

// Uploads a pending photo, sends the place to `save_place`, then drops files the place no longer
// names. Whatever fails on the way, the original error reaches the caller after the new upload was
// dealt with.
QCoro::Task<SavedPlace> SupabasePlacesStore::save(SavedPlace place, QString language)
{
    const QString owner = requireSession();
    if (!place.point.isValid() || trimText(place.name).isEmpty())
        throw ArgumentError(QStringLiteral("A name and a valid location are required"));
    // Kept from the start: if the account changes during the upload, the file can be removed only
    // with the first owner's token.
    const QString ownerToken = currentAccessToken();

    // The photos stored before this save, to find afterwards those it dropped. A place without an
    // id has none.
    QStringList previous;
    if (place.id) {
        const Json row = co_await m_client->from(QStringLiteral("places"))
                             .select(QStringLiteral("photos"))
                             .eq(QStringLiteral("id"), *place.id)
                             .single()
                             .execute();
        previous = photoPaths(photoList(row));
    }

    Json object = place.toJson();
    object["web_info"] = initialPlaceInformation(place, language);

    std::optional<QString> uploaded;
    // Once save_place was sent without being refused, the row may hold the new photo.
    bool mayBeStored = false;
    std::exception_ptr failure;
    try {
        if (place.pendingPhoto) {
            const PhotoDraft& photo = *place.pendingPhoto;
            const QString path = owner + QLatin1Char('/') + uuidV4() + QLatin1Char('.') + photo.extension;
            // Noted before the upload, so that a file is cleaned up even when it arrived but its
            // confirmation was lost.
            uploaded = path;
            co_await m_client->storage().from(kPhotoBucket).upload(path, photo.bytes, photoUpload(photo));
            // A place that started under one account is never finished under another.
            if (currentUserId() != owner)
                throw StateError(QStringLiteral("Account changed"));
            // The list is built from the place's own records with the new one last; without a
            // pending photo the list from `toJson` is sent as it is.
            Json photos = Json::array();
            for (const PlacePhotoRecord& record : place.photos)
                photos.push_back(record);
            photos.push_back(photoRecord(path, photo));
            object["photos"] = photos;
        }

        Json params = Json::object();
        params["p_place"] = object;
        params["p_id"] = place.id ? toJson(*place.id) : Json(nullptr);
        Json answer;
        try {
            // Set before sending, because from here on an error may hide a completed write. Only a
            // refusal takes it back; an answer of the wrong shape below leaves it true.
            mayBeStored = true;
            answer = co_await m_client->rpc(QStringLiteral("save_place"), params).execute();
        } catch (...) {
            mayBeStored = !isBackendRefusal(std::current_exception());
            throw;
        }
        if (!answer.is_object())
            throw TypeError(QStringLiteral("The saved place must be a map"));

        // The stored answer decides, not the list that was sent. Example: with a and b before and
        // b and c in the answer, a is an orphan. A failed removal is swallowed, so the save still
        // succeeds.
        const QStringList kept = photoPaths(photoList(answer));
        QStringList orphans;
        for (const QString& path : previous)
            if (!kept.contains(path))
                orphans.append(path);
        if (!orphans.isEmpty())
            co_await removeUnreferencedPhotos(orphans);

        SavedPlace saved = SavedPlace::fromJson(answer);
        const QList<SavedPlace> queued { saved };
        enqueueAutomaticInformation(queued);
        co_return saved;
    } catch (...) {
        failure = std::current_exception();
    }
    // C++ does not allow `co_await` inside a catch handler, so the error is stored there and the
    // clean-up waits until here. A successful save has already returned.
    if (uploaded) {
        const QStringList paths { *uploaded };
        if (mayBeStored)
            co_await removeUnreferencedPhotos(paths);
        else
            co_await discardUploads(paths, owner, ownerToken);
    }
    std::rethrow_exception(failure);
}

namespace {

// The media type of a photo an import archive carries, by its extension; empty for a kind the
// store does not take.
QString importPhotoType(const QString& extension)
{
    // The keys are in lower case, so the caller must lower the extension before asking.
    static const QHash<QString, QString> types = { { QStringLiteral("jpg"), QStringLiteral("image/jpeg") },
        { QStringLiteral("png"), QStringLiteral("image/png") },
        { QStringLiteral("heic"), QStringLiteral("image/heic") },
        { QStringLiteral("webp"), QStringLiteral("image/webp") } };
    return types.value(extension);
}

// A photo member's bytes; empty when it cannot be read, since a damaged member costs its own
// photo, not the places.
QCoro::Task<QByteArray> readImportPhoto(ImportPhotoReader read, QString name)
{
    try {
        co_return co_await read(name);
    } catch (...) {
        co_return QByteArray();
    }
}

} // namespace

// Uploads the photos that the rows name in `photo_members`, puts their records into `photos`, and
// sends all rows in one call. A member that is missing, unreadable or of an unknown kind costs
// only that photo.
QCoro::Task<Json> SupabasePlacesStore::importPlaces(Json rows, TravelCallbacks callbacks)
{
    const QString owner = requireSession();
    const QString ownerToken = currentAccessToken();
    ImportPhotoReader read;
    // The pointer form of `any_cast` gives null for a value of another type instead of throwing.
    // Without a reader the rows are still imported, just without new photos.
    if (const auto it = callbacks.constFind(QStringLiteral("readPhoto")); it != callbacks.constEnd())
        if (const auto* reader = std::any_cast<ImportPhotoReader>(&*it))
            read = *reader;
    QStringList uploaded;
    bool mayBeStored = false;
    std::exception_ptr failure;
    try {
        const supabase::StorageBucket bucket = m_client->storage().from(kPhotoBucket);
        if (rows.is_array()) {
            for (Json& row : rows) {
                if (!row.is_object())
                    continue;
                const auto members = row.find("photo_members");
                if (members == row.end())
                    continue;
                // Copied before the erase, which destroys the original. The key is dropped even
                // when no photo can be read, so `photo_members` is not sent on.
                const Json names = *members;
                row.erase(members);
                if (!read || !names.is_array())
                    continue;
                Json photos = photoList(row);
                for (const Json& member : names) {
                    if (!member.is_string())
                        continue;
                    const QString name = toQString(member);
                    // The part after the last dot, in lower case: "trip/a.b/IMG.JPG" gives "jpg".
                    const QString extension = name.section(QLatin1Char('.'), -1).toLower();
                    const QString mimeType = importPhotoType(extension);
                    if (mimeType.isEmpty())
                        continue;
                    QByteArray bytes = co_await readImportPhoto(read, name);
                    if (bytes.isEmpty())
                        continue;
                    const PhotoDraft photo { std::move(bytes), extension, mimeType, std::nullopt,
                        std::nullopt };
                    const QString path = owner + QLatin1Char('/') + uuidV4() + QLatin1Char('.') + extension;
                    // Unlike an unreadable member, a failed upload ends the import; the files
                    // stored until then are cleaned up below.
                    co_await bucket.upload(path, photo.bytes, photoUpload(photo));
                    // Recorded before the account check, so that a switch at this moment still
                    // gets this file discarded.
                    uploaded.append(path);
                    if (currentUserId() != owner)
                        throw StateError(QStringLiteral("Account changed"));
                    photos.push_back(photoRecord(path, photo));
                }
                row["photos"] = std::move(photos);
            }
        }
        Json params = Json::object();
        params["p_rows"] = std::move(rows);
        try {
            // As in `save`: uncertain from the moment of sending, settled only by a refusal.
            mayBeStored = true;
            const Json answer = co_await m_client->rpc(QStringLiteral("import_places"), params).execute();
            // Rows the backend skipped as already saved leave their photos unreferenced.
            if (!uploaded.isEmpty())
                co_await removeUnreferencedPhotos(uploaded);
            co_return answer;
        } catch (...) {
            mayBeStored = !isBackendRefusal(std::current_exception());
            throw;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached only after a failure. After a refusal the files go at once; otherwise rows may
    // already name them and the backend is asked first.
    if (!uploaded.isEmpty()) {
        if (mayBeStored)
            co_await removeUnreferencedPhotos(uploaded);
        else
            co_await discardUploads(uploaded, owner, ownerToken);
    }
    std::rethrow_exception(failure);
}

QCoro::Task<void> SupabasePlacesStore::saveTour(QString name, int days, QString mode, QString icon,
    QList<Json> stops, std::optional<QString> id, Json planning)
{
    supabase::Client* client = m_client;
    // A coroutine lambda reads its captures from the closure, so the closure must outlive the
    // call. `writeTourStops` holds it as a parameter in its own frame until the send has ended.
    StopSender send = [client, name, days, mode, icon, id, planning](Json written) -> QCoro::Task<Json> {
        Json params = Json::object();
        params["p_name"] = toJson(name);
        params["p_days"] = days;
        params["p_mode"] = toJson(mode);
        params["p_icon"] = toJson(icon);
        params["p_stops"] = std::move(written);
        params["p_id"] = id ? toJson(*id) : Json(nullptr);
        params["p_planning"] = planning;
        co_await client->rpc(QStringLiteral("save_tour_with_planning"), params).execute();
        co_return Json(nullptr);
    };
    co_await writeTourStops(std::move(stops), std::move(send));
}

// Uploads the pending photo of each stop in order, replaces it with a stored record, and gives the
// finished list to `send`. The way the stops are written is thus the caller's, while uploads,
// account checks and clean-up are shared.
QCoro::Task<Json> SupabasePlacesStore::writeTourStops(
    QList<Json> stops, StopSender send, std::optional<QString> request)
{
    const QString owner = requireSession();
    const QString ownerToken = currentAccessToken();
    QStringList uploaded;
    bool mayBeStored = false;
    std::exception_ptr failure;
    try {
        const supabase::StorageBucket bucket = m_client->storage().from(kPhotoBucket);
        Json written = Json::array();
        for (qsizetype position = 0; position < stops.size(); ++position) {
            Json stop = stops[position];
            if (!stop.is_object())
                throw TypeError(QStringLiteral("A stop must be a map"));
            std::optional<PhotoDraft> photo;
            if (const auto pending = stop.find("pending_photo"); pending != stop.end()) {
                // The key is erased even if it yields no photo, so the raw draft is never sent
                // with the stop.
                photo = PhotoDraft::fromPendingValue(*pending);
                stop.erase(pending);
            }
            if (photo) {
                // With a request id the name is derived from it, the position and the content, so
                // a repeat arrives at the same path. Example: stop 2 of request r hashes "r/2/"
                // plus the digest of the bytes. The position keeps the same picture on two stops
                // apart, and changed bytes give a new name.
                const QString name = request ? uuidV5(*request + QLatin1Char('/') + QString::number(position)
                                         + QLatin1Char('/') + sha256Hex(photo->bytes))
                                             : uuidV4();
                const QString path = owner + QLatin1Char('/') + name + QLatin1Char('.') + photo->extension;
                bool stored = true;
                try {
                    co_await bucket.upload(path, photo->bytes, photoUpload(*photo));
                } catch (const StorageError& error) {
                    // A repeated request finds its photos already stored; they are not ours to
                    // remove when this attempt fails.
                    if (!(request && error.statusCode() == QLatin1String("409")))
                        throw;
                    stored = false;
                }
                // Only files this attempt stored are listed, since the list is what the clean-up
                // removes.
                if (stored)
                    uploaded.append(path);
                if (currentUserId() != owner)
                    throw StateError(QStringLiteral("Account changed"));
                // The new record is appended, so photos the stop already had stay in front.
                Json photos = photoList(stop);
                photos.push_back(photoRecord(path, *photo));
                stop["photos"] = photos;
            }
            written.push_back(std::move(stop));
        }
        if (currentUserId() != owner)
            throw StateError(QStringLiteral("Account changed"));
        try {
            // An exception from `send` counts as a possible write unless it is a BackendError, so
            // a sender should let that type through unchanged.
            mayBeStored = true;
            Json answer = co_await send(std::move(written));
            co_return answer;
        } catch (...) {
            mayBeStored = !isBackendRefusal(std::current_exception());
            throw;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // A repeatable request whose send may have gone through leaves its photos alone: the rows it
    // may have written are not all ones the reference check sees, and sending the request again
    // finds the photos stored.
    if (!uploaded.isEmpty() && !(mayBeStored && request)) {
        if (mayBeStored)
            co_await removeUnreferencedPhotos(uploaded);
        else
            co_await discardUploads(uploaded, owner, ownerToken);
    }
    std::rethrow_exception(failure);
}

QCoro::Task<void> SupabasePlacesStore::deleteTour(QString id)
{
    requireSession();
    // Read while the stops can still be found by their tour; afterwards their photo paths would be
    // lost.
    const Json stops = co_await m_client->from(QStringLiteral("tour_stops"))
                           .select(QStringLiteral("photos"))
                           .eq(QStringLiteral("tour_id"), id)
                           .execute();
    QStringList paths;
    if (stops.is_array())
        for (const Json& stop : stops)
            if (stop.is_object())
                for (const QString& path : photoPaths(photoList(stop)))
                    if (!paths.contains(path))
                        paths.append(path);
    const Json deleted = co_await m_client->from(QStringLiteral("tours"))
                             .remove()
                             .eq(QStringLiteral("id"), id)
                             .select(QStringLiteral("id"))
                             .maybeSingle()
                             .execute();
    // No row back means that nothing was deleted, so the photos must stay untouched.
    if (!deleted.is_object())
        throw StateError(QStringLiteral("Tour was not deleted"));
    if (paths.isEmpty())
        co_return;
    // From here on the tour is gone, so trouble with the photos is no longer reported as a failed
    // deletion.
    QStringList removable;
    try {
        removable = co_await unreferencedPhotos(paths);
    } catch (...) {
        // Without knowing what else uses them, the objects stay.
        co_return;
    }
    const supabase::StorageBucket bucket = m_client->storage().from(kPhotoBucket);
    // One object at a time, so that a failure costs only that file and the loop goes on with the
    // rest.
    for (const QString& path : removable) {
        try {
            const QStringList one { path };
            co_await bucket.remove(one);
        } catch (...) { }
    }
}

// Drops empty and repeated paths, asks the backend which are in use, and returns the others in
// their first order. Example: a, b, a with b in use gives a. Errors go to the caller, which must
// then remove nothing.
QCoro::Task<QStringList> SupabasePlacesStore::unreferencedPhotos(QStringList paths)
{
    QStringList unique;
    for (const QString& path : paths)
        if (!path.isEmpty() && !unique.contains(path))
            unique.append(path);
    if (unique.isEmpty())
        co_return unique;
    Json list = Json::array();
    for (const QString& path : unique)
        list.push_back(toJson(path));
    Json params = Json::object();
    params["p_paths"] = list;
    const Json inUse = co_await m_client->rpc(QStringLiteral("photo_paths_in_use"), params).execute();
    // Reading a malformed answer as "none in use" would delete photos that places still show.
    if (!inUse.is_array())
        throw TypeError(QStringLiteral("The paths in use must be a list"));
    QSet<QString> used;
    for (const Json& path : inUse)
        if (path.is_string())
            used.insert(toQString(path));
    QStringList free;
    for (const QString& path : unique)
        if (!used.contains(path))
            free.append(path);
    co_return free;
}

// For files that rows may name: the check comes first, and an error in it skips the removal
// altogether.
QCoro::Task<void> SupabasePlacesStore::removeUnreferencedPhotos(QStringList paths)
{
    try {
        const QStringList removable = co_await unreferencedPhotos(paths);
        if (!removable.isEmpty())
            co_await m_client->storage().from(kPhotoBucket).remove(removable);
    } catch (...) {
        // Clean-up only: a failure leaves an unused object behind, never a broken place.
    }
}

// Empty without a session; `discardUploads` takes that as having no token to act with.
QString SupabasePlacesStore::currentAccessToken() const
{
    const auto session = m_client->auth().currentSession();
    return session ? session->accessToken : QString();
}

// Removes files without a reference check, so it is meant only for uploads whose write was refused
// or never sent.
QCoro::Task<void> SupabasePlacesStore::discardUploads(QStringList paths, QString owner, QString ownerToken)
{
    if (paths.isEmpty())
        co_return;
    try {
        const supabase::StorageBucket bucket = m_client->storage().from(kPhotoBucket);
        // The same user removes the files through the present session. After a switch the token
        // kept from the start acts for the first owner; without one the files stay. Errors are
        // swallowed, so the caller can still throw the original failure.
        if (currentUserId() == owner)
            co_await bucket.remove(paths);
        else if (!ownerToken.isEmpty())
            co_await bucket.removeAs(paths, ownerToken);
    } catch (...) { }
}

QCoro::Task<SavedPlace> SupabasePlacesStore::toggleVisitStatus(QString placeId)
{
    // Made on first use and then kept, because the running toggles live in this object: a new one
    // per call would not know of a flight already under way, and a double swipe would start two.
    if (!m_quickActions)
        m_quickActions = std::make_unique<PlaceQuickActionsClient>(m_client);
    co_return co_await m_quickActions->toggleVisitStatus(std::move(placeId));
}

QCoro::Task<SavedPlace> SupabasePlacesStore::addPlaceToCollection(
    QString placeId, QString collectionId, bool tag)
{
    if (!m_quickActions)
        m_quickActions = std::make_unique<PlaceQuickActionsClient>(m_client);
    co_return co_await m_quickActions->addPlaceToCollection(std::move(placeId), std::move(collectionId), tag);
}

} // namespace orvanta
