/*
 * Drives a server-side gallery job: creates it, announces photos to it, fetches results, and stops
 * or restarts it. A photo is known by a token made from its key and by a digest of its content or
 * capture text; a receipt linking the two marks it as received, so a resumed run can pass over it.
 * Methods that wait take a life token first and test it after each wait, along with the signed-in
 * account, before touching the client's state. Stop requests are also noted in the preferences and
 * shared across the process, so they can outlast one client and be retried later.
 */
#include "gallery/gallery_cloud.h"

#include "core/errors.h"
#include "core/ids.h"
#include "platform/preferences.h"
#include "services/places_store.h"
#include "supabase/client.h"
#include "supabase/postgrest.h"
#include "supabase/storage.h"

#include <QRegularExpression>
#include <chrono>
#include <cmath>

namespace orvanta {

namespace {

const QString kAccountChanged = QStringLiteral("Account changed");

// Being signed out fails just like being signed in as someone else.
void checkOwner(SupabasePlacesStore* store, const QString& owner)
{
    const std::optional<QString> user = store->currentUserId();
    if (!user || *user != owner)
        throw StateError(kAccountChanged);
}

// All job actions go through one remote procedure; `p_job` is null when no job id is given. It is
// a free function taking its arguments by value, so a stop request can use it without a client
// object.
QCoro::Task<Json> callJob(SupabasePlacesStore* store, QString action, std::optional<QString> job, Json data)
{
    Json parameters = Json::object();
    parameters["p_action"] = toJson(action);
    parameters["p_job"] = job ? toJson(*job) : Json(nullptr);
    parameters["p_data"] = std::move(data);
    co_return co_await store->client()
        .rpc(QStringLiteral("gallery_job"), parameters)
        .execute(std::chrono::milliseconds(GalleryCloud::kCallTimeoutMs));
}

// Accepts 64 lower-case hex digits, the length of a SHA-256 digest in hex; upper-case digits are
// refused.
bool isHexDigest(const Json& value)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{64}$"));
    return value.is_string() && pattern.match(toQString(value)).hasMatch();
}

// Compares the whole message, so a refusal with extra text around the code does not count.
bool isBackendRefusal(const BackendError& error, const char* message)
{
    return error.message() == QLatin1String(message);
}

// Stop requests in flight, by stop key, shared by every client of the process: a retry pass and the
// user's own stop never send two requests for one job at once.
QHash<QString, Completion<void>>& interruptions()
{
    static QHash<QString, Completion<void>> requests;
    return requests;
}

// The key the last retry pass handled; the next pass goes on after it.
QString& lastRetriedKey()
{
    static QString key;
    return key;
}

// Marks the stop in the preferences, sends it, then clears the mark. It works on copies and never
// on a client, so it can finish after the client that started it is gone; the store must live
// until then.
QCoro::Task<void> sendInterruption(SupabasePlacesStore* store, std::shared_ptr<PreferencesStore> preferences,
    QString owner, QString job, QString key)
{
    // Without preferences a failed stop could not be remembered, so nothing is sent.
    if (!preferences)
        throw StateError(QStringLiteral("Preferences unavailable"));
    checkOwner(store, owner);
    // The key stays behind when the request fails, so that a later pass sends it again.
    co_await preferences->setBool(key, true);
    // The failure is carried out of the handlers because co_await is not allowed inside a catch
    // block, and the mark may have to be removed first.
    std::exception_ptr failure;
    bool unknownJob = false;
    try {
        co_await callJob(store, QStringLiteral("interrupt"), job, Json::object());
    } catch (const BackendError& error) {
        // A job the server no longer knows can never be stopped: nothing is left to retry.
        unknownJob = isBackendRefusal(error, "GALLERY_JOB_NOT_FOUND");
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    // For an unknown job the mark goes, yet the failure is still thrown below, so the caller does
    // not take the job for stopped.
    if (!failure || unknownJob)
        co_await preferences->remove(key);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace

// The owner is fixed here. A client made while nobody is signed in has an empty owner and does not
// adopt a later sign-in.
GalleryCloud::GalleryCloud(
    SupabasePlacesStore* store, std::shared_ptr<PreferencesStore> preferences, Clock& clock)
    : store(store)
    , owner(store->currentUserId().value_or(QString()))
    , m_preferences(std::move(preferences))
    , m_clock(clock)
{ }

GalleryCloud::~GalleryCloud() = default;

// Checks the 8-4-4-4-12 shape of a lower-case UUID, not its version digits. Ids from the server,
// from checkpoints and from preference keys all pass through here before use.
bool GalleryCloud::isJobId(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    return pattern.match(text).hasMatch();
}

// The token is part of the hashed text, so two photos with the same capture text still get
// different digests. A changed capture text gives the same photo a new digest.
QString GalleryCloud::metadataDigest(const QString& sourceToken, const QString& captureText)
{
    return sha256Hex((QStringLiteral("capture-v1:") + sourceToken + QLatin1Char(':') + captureText).toUtf8());
}

// retryInterruptions() recovers the job id by cutting off the prefix, owner and underscore, so
// both places must build the key alike.
QString GalleryCloud::stopKey() const
{
    return kStopPrefix + owner + QLatin1Char('_') + jobId.value_or(QString());
}

void GalleryCloud::check() const
{
    checkOwner(store, owner);
}

// To be called after each wait. The token comes first because the client may have been destroyed
// meanwhile, and the account check reads its members. An empty `isActive` counts as active.
void GalleryCloud::step(const AliveToken& alive, const std::function<bool()>& isActive) const
{
    if (!alive)
        throw StateError(QStringLiteral("Interrupted"));
    check();
    if (isActive && !isActive())
        throw StateError(QStringLiteral("Interrupted"));
}

// Uses the job id held at the moment of the call; callers that wait must check for themselves that
// the job is still the same.
QCoro::Task<Json> GalleryCloud::call(QString action, Json data)
{
    return callJob(store, std::move(action), jobId, std::move(data));
}

// The client's job state changes only after a valid reply, so a failed creation leaves the former
// job in place.
QCoro::Task<void> GalleryCloud::create(int total, QString language, bool visual)
{
    const AliveToken alive = m_alive.token();
    check();
    if (visual) {
        // Only a visual job needs consent to be created; consent is asked before the server hears
        // of the job.
        co_await store->requireAiConsent();
        step(alive, {});
    }
    Json data = Json::object();
    data["total"] = total;
    data["language"] = toJson(language);
    const Json reply
        = co_await call(visual ? QStringLiteral("create_visual") : QStringLiteral("create"), data);
    step(alive, {});
    const auto id = reply.is_object() ? reply.find("id") : reply.end();
    if (!reply.is_object() || id == reply.end() || !id->is_string() || !isJobId(toQString(*id)))
        throw FormatError(QStringLiteral("Invalid gallery job"));
    jobId = toQString(*id);
    // Receipts belong to one job; kept over, they would make the new job skip photos it never
    // received.
    receipts.clear();
    interrupted = false;
    createVisual = visual;
}

// Builds the entry that describes one photo to the server. The schema mark is set only on image
// entries of a visual job, never on metadata entries.
Json GalleryCloud::item(const QString& digest, const QString& token, bool metadataOnly,
    const std::optional<PlacePoint>& point) const
{
    Json item = Json::object();
    item["digest"] = toJson(digest);
    item["source_token"] = toJson(token);
    if (metadataOnly)
        item["metadata_only"] = true;
    else if (createVisual)
        item["recognition_schema"] = 2;
    if (point) {
        const bool valid = std::isfinite(point->latitude) && std::isfinite(point->longitude)
            && std::abs(point->latitude) <= 90 && std::abs(point->longitude) <= 180;
        // A latitude of 91 or a value that is not finite is left out of a metadata entry, which is
        // then sent without a point. An image entry sends the position as it was given.
        if (valid || !metadataOnly) {
            Json position = Json::object();
            position["latitude"] = point->latitude;
            position["longitude"] = point->longitude;
            item["point"] = std::move(position);
        }
    }
    return item;
}

// Starts with the current encoding; only announce() itself asks for the previous one, after a
// refusal by the server.
QCoro::Task<bool> GalleryCloud::upload(
    GalleryPhotoRef photo, std::function<bool()> isActive, bool metadataOnly)
{
    return announce(std::move(photo), std::move(isActive), metadataOnly, false);
}

// Reads the metadata alone and uploads no image. A timeout or read error passes to the caller, and
// the receipt is written only after the server has replied, so a failed photo is tried again.
QCoro::Task<bool> GalleryCloud::announceMetadata(GalleryPhotoRef photo, std::function<bool()> isActive)
{
    const AliveToken alive = m_alive.token();
    const QString key = photo->key;
    const QString token = gallerySourceToken(key);
    const GalleryMetadata metadata
        = co_await withTimeout<GalleryMetadata>(photo->metadata(), kMetadataTimeoutMs, {}, m_clock);
    step(alive, isActive);
    const QString digest = metadataDigest(token, metadata.captureText);
    const Json announced = item(digest, token, true, metadata.point);
    const Json reply = co_await call(QStringLiteral("prepare"), announced);
    step(alive, isActive);
    if (!reply.is_object())
        throw FormatError(QStringLiteral("Invalid gallery job reply"));
    // Token and digest both lead back to the photo's key.
    sources[token] = key;
    sources[digest] = key;
    hashes.insert(digest);
    receipts[token] = digest;
    // True unless the server marks the photo as a duplicate; a missing field counts as not a
    // duplicate.
    co_return reply.value("duplicate", Json(false)) != Json(true);
}

// Stores the image as owner/job/digest.jpg, so a job id must be set. Upsert is off: a second
// upload of the same content is answered with a conflict, which is treated as success below.
QCoro::Task<void> GalleryCloud::uploadImage(QString digest, QByteArray bytes)
{
    supabase::FileOptions options;
    options.contentType = QStringLiteral("image/jpeg");
    options.cacheControl = QStringLiteral("3600");
    options.upsert = false;
    const QString path
        = owner + QLatin1Char('/') + *jobId + QLatin1Char('/') + digest + QStringLiteral(".jpg");
    try {
        co_await store->client().storage().from(kBucket).upload(
            path, bytes, options, std::chrono::milliseconds(kUploadTimeoutMs));
    } catch (const StorageError& error) {
        // The object is named by its content: one already there is this very image.
        if (error.statusCode() != QLatin1String("409") && error.message() != QLatin1String("Duplicate"))
            throw;
    }
}

// Goes from cheap to costly: an existing receipt, then the metadata path, then consent, reading,
// hashing, announcing and uploading. The answer is true for a photo received now or before, and
// false for a duplicate.
QCoro::Task<bool> GalleryCloud::announce(
    GalleryPhotoRef photo, std::function<bool()> isActive, bool metadataOnly, bool previousEncoding)
{
    const AliveToken alive = m_alive.token();
    step(alive, isActive);
    const QString key = photo->key;
    const QString token = gallerySourceToken(key);
    // A photo the job already has is not read or sent again; only the lookup tables are filled,
    // since a resumed run may not have them yet.
    if (const auto receipt = receipts.constFind(token); receipt != receipts.constEnd()) {
        const QString digest = *receipt;
        digests[key] = digest;
        sources[token] = key;
        sources[digest] = key;
        co_return true;
    }

    if (metadataOnly)
        co_return co_await announceMetadata(photo, isActive);

    co_await store->requireAiConsent();
    step(alive, isActive);
    PhotoDraft draft;
    try {
        // The earlier encoding is used only when asked for and when the photo offers it.
        const GalleryPhoto::Reader& reader
            = previousEncoding && photo->readPreviousEncoding ? photo->readPreviousEncoding : photo->read;
        // A timeout is reported as a read error too, so callers see one kind of failure for a
        // photo that cannot be read.
        draft = co_await withTimeout<PhotoDraft>(reader(), kReadTimeoutMs, {}, m_clock);
    } catch (const std::exception&) {
        throw GalleryPhotoReadError();
    }
    step(alive, isActive);
    // An optimised photo that is still too large, or no JPEG, cannot be sent; it is skipped like an
    // unreadable one rather than ending the run on it at every resume.
    if (draft.bytes.size() > kMaxImageBytes || draft.mimeType != QLatin1String("image/jpeg"))
        throw GalleryPhotoReadError();
    const QString digest = sha256Hex(draft.bytes);
    // Recorded before the duplicate test, so that a duplicate photo can also be found by its
    // digest.
    digests[key] = digest;
    sources[token] = key;
    // The same bytes were already announced through this client under some key, so the server is
    // not asked again.
    if (hashes.contains(digest))
        co_return false;

    const Json announced = item(digest, token, false, draft.point);
    Json reply;
    bool sourceChanged = false;
    try {
        reply = co_await call(QStringLiteral("prepare"), announced);
    } catch (const BackendError& error) {
        // Only this one refusal leads to a second attempt, and only if an earlier encoding exists.
        // On that attempt `previousEncoding` is true, so a repeated refusal is thrown and the
        // recursion ends after one level.
        if (error.code() != QLatin1String("P0001") || !isBackendRefusal(error, "GALLERY_SOURCE_CHANGED")
            || previousEncoding || !photo->readPreviousEncoding)
            throw;
        // Only noted here, because the retry has to wait and co_await is not allowed in a catch
        // block.
        sourceChanged = true;
    }
    if (sourceChanged) {
        // The server holds this photo under the bytes of the earlier encoding: announce those.
        step(alive, isActive);
        co_return co_await announce(photo, isActive, false, true);
    }
    step(alive, isActive);
    if (!reply.is_object())
        throw FormatError(QStringLiteral("Invalid gallery job reply"));
    // The image must be in storage before the job is told to process it, so `enqueue` follows the
    // upload and repeats the same entry as `prepare`.
    if (reply.value("needs_upload", Json(false)) == Json(true)) {
        co_await uploadImage(digest, draft.bytes);
        step(alive, isActive);
        co_await call(QStringLiteral("enqueue"), announced);
        step(alive, isActive);
    }
    sources[token] = key;
    sources[digest] = key;
    // Recorded last: if the upload or `enqueue` throws, no receipt exists and the next attempt
    // starts the photo afresh instead of passing over it.
    hashes.insert(digest);
    receipts[token] = digest;
    co_return reply.value("duplicate", Json(false)) != Json(true);
}

// Reads the metadata of all photos first, then announces them in one call. The answer lists the
// photos that could not be read, which get no receipt.
QCoro::Task<QList<GalleryPhotoRef>> GalleryCloud::uploadMetadataBatch(
    QList<GalleryPhotoRef> photos, std::function<bool()> isActive)
{
    if (photos.isEmpty() || photos.size() > kBatchLimit)
        throw ArgumentError(QStringLiteral("Metadata batch size"));
    const AliveToken alive = m_alive.token();
    struct Announced {
        QString key;
        QString token;
        QString digest;
    };
    QList<Announced> announced;
    QList<GalleryPhotoRef> unreadable;
    Json items = Json::array();
    for (const GalleryPhotoRef& photo : photos) {
        // Outside the try block on purpose: an interruption must end the batch, not be counted as
        // an unreadable photo.
        step(alive, isActive);
        std::optional<GalleryMetadata> metadata;
        try {
            metadata
                = co_await withTimeout<GalleryMetadata>(photo->metadata(), kMetadataTimeoutMs, {}, m_clock);
        } catch (const std::exception&) {
            // A photo deleted or unreadable since the listing is counted and skipped; sending the
            // batch without it keeps one lost file from stopping the whole analysis.
            unreadable << photo;
        }
        if (!metadata)
            continue;
        const QString token = gallerySourceToken(photo->key);
        const QString digest = metadataDigest(token, metadata->captureText);
        items.push_back(item(digest, token, true, metadata->point));
        // Kept in step with `items`, one entry each, so that the number of answers can be compared
        // below.
        announced << Announced { photo->key, token, digest };
    }
    step(alive, isActive);
    // With nothing readable there is nothing to announce, and the server is not called.
    if (announced.isEmpty())
        co_return unreadable;
    Json data = Json::object();
    data["items"] = std::move(items);
    const Json reply = co_await call(QStringLiteral("prepare_batch"), data);
    const auto invalid = [] { return FormatError(QStringLiteral("Invalid metadata batch response")); };
    // The server must answer once per entry sent: three photos with one unreadable need exactly
    // two answers.
    if (!reply.is_array() || qsizetype(reply.size()) != announced.size())
        throw invalid();
    for (const Json& answer : reply) {
        // Metadata entries have no image to send, so a request for an upload, or no statement
        // about it, makes the whole reply invalid.
        if (!answer.is_object() || answer.value("needs_upload", Json(nullptr)) != Json(false))
            throw invalid();
    }
    step(alive, isActive);
    // Reached only when all answers have passed, so an invalid reply leaves no receipt for part of
    // the batch.
    for (const Announced& entry : announced) {
        sources[entry.token] = entry.key;
        sources[entry.digest] = entry.key;
        receipts[entry.token] = entry.digest;
    }
    co_return unreadable;
}

// Looks up the token made from the key, so it needs no file access, and another object for the
// same photo gives the same answer.
bool GalleryCloud::received(const GalleryPhoto& photo) const
{
    return receipts.contains(gallerySourceToken(photo.key));
}

std::optional<QString> GalleryCloud::receivedDigest(const GalleryPhoto& photo) const
{
    const auto it = receipts.constFind(gallerySourceToken(photo.key));
    return it == receipts.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

// Asks for the rows after the given position, or after the stored cursor. The cursor is not moved
// here: the caller advances it, and until then a repeated call asks from the same place.
QCoro::Task<QList<Json>> GalleryCloud::results(std::optional<qint64> after)
{
    const AliveToken alive = m_alive.token();
    check();
    Json data = Json::object();
    data["after"] = after.value_or(cursor);
    const Json reply = co_await call(QStringLiteral("results"), data);
    step(alive, {});
    if (!reply.is_array())
        throw FormatError(QStringLiteral("Invalid gallery results"));
    QList<Json> rows;
    rows.reserve(qsizetype(reply.size()));
    for (const Json& row : reply) {
        if (!row.is_object())
            throw FormatError(QStringLiteral("Invalid gallery results"));
        rows << row;
    }
    co_return rows;
}

// Replaces the local receipts with the server's own record, fetched page by page. A status the
// caller already has can be passed in to save one request.
QCoro::Task<void> GalleryCloud::synchronizeReceipts(std::optional<Json> serverStatus)
{
    if (!jobId)
        co_return;
    const AliveToken alive = m_alive.token();
    check();
    const QString job = *jobId;
    // The client may be gone or hold another job after a wait; receipts of the old job must not be
    // stored under the new one. The token is tested before `jobId` is read.
    const auto sameJob = [this, &job, &alive] {
        if (!alive)
            throw StateError(QStringLiteral("Interrupted"));
        if (jobId != job)
            throw StateError(QStringLiteral("Gallery job changed"));
    };
    Json status;
    if (serverStatus) {
        status = *serverStatus;
    } else {
        status = co_await call(QStringLiteral("status"));
        sameJob();
    }
    if (!status.is_object())
        throw FormatError(QStringLiteral("Invalid gallery job status"));
    interrupted = status.value("status", Json(nullptr)) == Json("interrupted");
    // Without this ledger the server has no list to offer, so the local receipts stay as they are;
    // the interrupted flag has been updated all the same.
    if (status.value("receipt_ledger", Json(nullptr)) != Json(1))
        co_return;
    QHash<QString, QString> fresh;
    qint64 after = 0;
    while (true) {
        Json data = Json::object();
        data["after"] = after;
        const Json page = co_await call(QStringLiteral("transfers"), data);
        sameJob();
        if (!page.is_array() || page.size() > std::size_t(kTransfersPage))
            throw FormatError(QStringLiteral("Invalid transfer receipts"));
        for (const Json& receipt : page) {
            // A missing field becomes null and then fails the type checks below. It is called only
            // after the receipt is known to be an object.
            const auto field = [&receipt](const char* name) {
                const auto it = receipt.find(name);
                return it == receipt.end() ? Json() : *it;
            };
            if (!receipt.is_object())
                throw FormatError(QStringLiteral("Invalid transfer receipt"));
            const Json ordinal = field("ordinal");
            const Json token = field("source_token");
            const Json digest = field("digest");
            const Json got = field("received");
            // Ordinals must rise strictly, across pages too: after 7, another 7 is refused. This
            // also guarantees that each full page moves the position on, so the loop cannot ask
            // for the same page forever.
            if (!ordinal.is_number_integer() || ordinal.get<qint64>() <= after || !isHexDigest(token)
                || !isHexDigest(digest) || !got.is_boolean())
                throw FormatError(QStringLiteral("Invalid transfer receipt"));
            const auto reusable = receipt.find("reusable");
            if (reusable != receipt.end() && !reusable->is_boolean())
                throw FormatError(QStringLiteral("Invalid transfer availability"));
            // A transfer that arrived but can no longer be reused gets no receipt, so the photo is
            // sent again. A missing `reusable` counts as reusable.
            if (got.get<bool>() && (reusable == receipt.end() || reusable->get<bool>()))
                fresh[toQString(token)] = toQString(digest);
            after = ordinal.get<qint64>();
        }
        // A short page is the last one. When the total is an exact multiple of the page size, one
        // more request returns an empty page and ends the loop.
        if (page.size() != std::size_t(kTransfersPage))
            break;
    }
    sameJob();
    check();
    // Swapped in whole at the end, so an error on a later page leaves the former receipts
    // untouched.
    receipts = std::move(fresh);
}

// Links tokens back to the keys of the given photos without reading them. Entries are added or
// overwritten, and none is removed.
void GalleryCloud::attachSources(const QList<GalleryPhotoRef>& photos)
{
    for (const GalleryPhotoRef& photo : photos)
        sources[gallerySourceToken(photo->key)] = photo->key;
}

// Stops the job, joining a request already under way for the same key instead of sending another.
// Without a job it does nothing.
QCoro::Task<void> GalleryCloud::interrupt()
{
    const AliveToken alive = m_alive.token();
    check();
    if (!jobId)
        co_return;
    const QString key = stopKey();
    QHash<QString, Completion<void>>& running = interruptions();
    Completion<void> request;
    if (const auto it = running.constFind(key); it != running.constEnd()) {
        request = *it;
    } else {
        // Registered before the request starts, so that any call made in the meantime finds it and
        // waits for it.
        running.insert(key, request);
        // Captures no client, which may be gone by then. It removes the entry only if it is still
        // this request, since a newer one may be stored under the same key.
        std::function<void()> forget = [key, request] {
            QHash<QString, Completion<void>>& requests = interruptions();
            const auto entry = requests.constFind(key);
            if (entry != requests.constEnd() && entry->sameAs(request))
                requests.remove(key);
        };
        settleInto<void>(sendInterruption(store, m_preferences, owner, *jobId, key), request, forget);
    }
    co_await request;
    step(alive, {});
    // Set only once the request has ended without an exception and this client is still alive with
    // the same account.
    interrupted = true;
}

// Settles any earlier stop before the job is started again, then reloads the receipts, since the
// server decides what it still holds.
QCoro::Task<void> GalleryCloud::restart()
{
    const AliveToken alive = m_alive.token();
    const QString key = stopKey();
    if (const auto it = interruptions().constFind(key); it != interruptions().constEnd()) {
        // Waits on a copy, because the table entry may be removed when the request ends.
        Completion<void> running = *it;
        co_await running;
        step(alive, {});
    }
    if (!m_preferences)
        throw StateError(QStringLiteral("Preferences unavailable"));
    check();
    // The mark means that an earlier stop never got through. It is sent first, which clears the
    // mark; otherwise a later retry pass would stop the restarted job. If it fails, the restart is
    // not sent.
    if (m_preferences->getBool(key).value_or(false)) {
        co_await interrupt();
        step(alive, {});
    }
    co_await call(QStringLiteral("restart"));
    step(alive, {});
    interrupted = false;
    co_await synchronizeReceipts();
}

// Sends again the stops that failed earlier for the signed-in user, a limited number per pass.
// Keys of other accounts stay untouched until their owner is signed in.
QCoro::Task<void> GalleryCloud::retryInterruptions(
    SupabasePlacesStore* store, std::shared_ptr<PreferencesStore> preferences)
{
    if (!store || !preferences)
        co_return;
    const std::optional<QString> user = store->currentUserId();
    if (!user)
        co_return;
    const QString prefix = kStopPrefix + *user + QLatin1Char('_');
    QStringList keys;
    for (const QString& key : preferences->keys()) {
        // Only keys this program wrote: a job id that is no id never reaches a request.
        if (key.startsWith(prefix) && isJobId(key.mid(prefix.size())))
            keys << key;
    }
    // Sorted so that the order is the same in each pass and the comparison with the last key makes
    // sense.
    keys.sort();
    if (keys.isEmpty())
        co_return;
    // Start after the key the last pass ended on, so that a stop that always fails cannot keep the
    // others waiting.
    qsizetype start = 0;
    const QString last = lastRetriedKey();
    // With keys a, b, c and b handled last, this pass goes c, a, b. If no key is greater, `start`
    // equals the size and the modulo below wraps it to 0.
    while (start < keys.size() && keys[start] <= last)
        ++start;
    // Never more than the number of keys, so no stop is sent twice in one pass.
    const qsizetype count = std::min<qsizetype>(kRetryPerPass, keys.size());
    for (qsizetype i = 0; i < count; ++i) {
        const QString key = keys[(start + i) % keys.size()];
        // The account can change while a stop is awaited, and the remaining keys belong to the
        // former user.
        if (store->currentUserId() != user)
            co_return;
        // Noted before the attempt, so a stop that fails still moves the next pass on.
        lastRetriedKey() = key;
        GalleryCloud client(store, preferences);
        client.jobId = key.mid(prefix.size());
        try {
            co_await client.interrupt();
        } catch (const std::exception&) {
            // Left for a later pass; the next stop follows.
        }
    }
}

// Receipts are not saved: synchronizeReceipts() gets them from the server. The two optional fields
// are written only when set, and restore() reads their absence as false.
Json GalleryCloud::checkpoint() const
{
    Json section = Json::object();
    section["id"] = jobId ? toJson(*jobId) : Json(nullptr);
    section["cursor"] = cursor;
    if (interrupted)
        section["interrupted"] = true;
    if (createVisual)
        section["recognition_schema"] = 2;
    return section;
}

// Takes over a saved job. Receipts are dropped even before the section is checked, so none of a
// former job survive.
void GalleryCloud::restore(const Json& section)
{
    receipts.clear();
    if (!section.is_object())
        throw FormatError(QStringLiteral("Invalid gallery job"));
    const Json id = section.value("id", Json(nullptr));
    // A null or missing id means that there is no job; any other value must be a valid id, as it
    // ends up in storage paths and preference keys.
    if (!id.is_null() && (!id.is_string() || !isJobId(toQString(id))))
        throw FormatError(QStringLiteral("Invalid gallery job"));
    jobId = id.is_string() ? std::optional<QString>(toQString(id)) : std::nullopt;
    interrupted = section.value("interrupted", Json(nullptr)) == Json(true);
    createVisual = section.value("recognition_schema", Json(nullptr)) == Json(2);
    const Json position = section.value("cursor", Json(nullptr));
    const double at = position.is_number() ? position.get<double>() : 0.0;
    // Below 9e15 a double holds whole numbers exactly, so the conversion is faithful and cannot
    // overflow. A fraction is cut off, 12.7 becoming 12; a larger or non-numeric value restarts
    // from 0.
    cursor = std::isfinite(at) && std::abs(at) < 9e15 ? qint64(at) : 0;
    // Optional, like the hashes below. Entries are added to those already held, and those that are
    // not strings are passed over without failing the restore.
    if (const auto it = section.find("sources"); it != section.end() && it->is_object()) {
        for (const auto& [token, key] : it->items()) {
            if (key.is_string())
                sources[QString::fromStdString(token)] = toQString(key);
        }
    }
    if (const auto it = section.find("hashes"); it != section.end() && it->is_array()) {
        for (const Json& digest : *it) {
            if (digest.is_string())
                hashes.insert(toQString(digest));
        }
    }
}

} // namespace orvanta
