/*
 * Imports a list of gallery places in one coroutine, GalleryImporter::run, which works through the
 * rows in order. For each row it keeps the photos already listed, reads further ones through their
 * loaders, uploads new ones under a digest path and adds the finished row to a pending batch that
 * flush sends. ImportRun carries the counters, the batch and the starting user through the
 * helpers. Its check is repeated around the awaits, because another user may be signed in when the
 * coroutine resumes. An unreadable photo is merely counted, while a failure that ends the run
 * reaches the caller as a GalleryImportFailure.
 */
#include "services/gallery_importer.h"

#include "core/async.h"
#include "core/ids.h"
#include "supabase/client.h"

#include <QSet>
#include <cmath>

namespace orvanta {

namespace {

// Both values must be JSON numbers, so null or a numeric string fails, and the limits belong to
// the range: 90 with -180 passes, 90.5 with 0 does not. On false photoEntry leaves out the pair
// but keeps the photo.
bool validPoint(const Json& latitude, const Json& longitude)
{
    if (!latitude.is_number() || !longitude.is_number())
        return false;
    const double lat = latitude.get<double>();
    const double lon = longitude.get<double>();
    return std::isfinite(lat) && std::isfinite(lon) && lat >= -90 && lat <= 90 && lon >= -180 && lon <= 180;
}

// An optimised photo as the import stores it: a whole JPEG of at most 500 KiB.
bool acceptedDraft(const PhotoDraft& draft)
{
    const QString extension = draft.extension.toLower();
    if (extension != QLatin1String("jpg") && extension != QLatin1String("jpeg"))
        return false;
    if (draft.mimeType != QLatin1String("image/jpeg"))
        return false;
    const QByteArray& bytes = draft.bytes;
    // Four bytes is the least that holds the two-byte start and end markers tested below without
    // overlap, and it keeps those accesses in bounds. 512000 is 500 * 1024, and a photo of exactly
    // that size passes.
    if (bytes.size() < 4 || bytes.size() > 512000)
        return false;
    return uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xD8 && uchar(bytes[bytes.size() - 2]) == 0xFF
        && uchar(bytes[bytes.size() - 1]) == 0xD9;
}

// Failures of a photo read that end the whole run instead of skipping the photo.
bool endsRun(const std::exception_ptr& error)
{
    // The pointer must hold an exception, since rethrowing a null one is undefined behaviour.
    // Whatever no named handler takes costs just the photo, as with the FormatError that readPhoto
    // throws for a rejected draft.
    try {
        std::rethrow_exception(error);
    } catch (const AuthError&) {
        return true;
    } catch (const StorageError&) {
        return true;
    } catch (const BackendError&) {
        return true;
    } catch (const GalleryImportAccountChanged&) {
        return true;
    } catch (const supabase::NetworkError&) {
        return true;
    } catch (...) {
        return false;
    }
}

qsizetype jsonBytes(const Json& value)
{
    return qsizetype(value.dump().size());
}

} // namespace

GalleryImportFailure::GalleryImportFailure(std::exception_ptr cause, GalleryImportFailureKind kind,
    int completedRows, int totalRows, bool batchMayBeSaved)
    : Error(QStringLiteral("GalleryImportFailure(%1, completedRows=%2, totalRows=%3)")
                .arg(galleryImportFailureKindName(kind))
                .arg(completedRows)
                .arg(totalRows))
    , m_cause(std::move(cause))
    , m_kind(kind)
    , m_completedRows(completedRows)
    , m_totalRows(totalRows)
    , m_batchMayBeSaved(batchMayBeSaved)
{ }

QString GalleryImportFailure::text() const
{
    return message();
}

QString galleryImportFailureKindName(GalleryImportFailureKind kind)
{
    switch (kind) {
    case GalleryImportFailureKind::accountChanged:
        return QStringLiteral("accountChanged");
    case GalleryImportFailureKind::authentication:
        return QStringLiteral("authentication");
    case GalleryImportFailureKind::storage:
        return QStringLiteral("storage");
    case GalleryImportFailureKind::network:
        return QStringLiteral("network");
    case GalleryImportFailureKind::data:
        return QStringLiteral("data");
    case GalleryImportFailureKind::rpc:
        return QStringLiteral("rpc");
    }
    return QStringLiteral("rpc");
}

// Finds the kind by rethrowing the exception and letting the handlers match it. They are tried
// from top to bottom, so a more specific type has to stand above its base class. The pointer must
// not be null.
GalleryImportFailureKind galleryImportFailureKind(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const GalleryImportAccountChanged&) {
        return GalleryImportFailureKind::accountChanged;
    } catch (const supabase::AuthRetryableFetchError&) {
        // Taken ahead of the AuthError handler: a fetch that can be retried is a connection
        // problem and does not mean that the session was refused.
        return GalleryImportFailureKind::network;
    } catch (const AuthError&) {
        return GalleryImportFailureKind::authentication;
    } catch (const StorageError& storage) {
        return storage.statusCode() == QLatin1String("401") ? GalleryImportFailureKind::authentication
                                                            : GalleryImportFailureKind::storage;
    } catch (const BackendError& backend) {
        // PGRST301 and PGRST303 are PostgREST codes for a problem with the JWT, so these two point
        // at the session and not at the procedure.
        if (backend.code() == QLatin1String("PGRST301") || backend.code() == QLatin1String("PGRST303"))
            return GalleryImportFailureKind::authentication;
        return GalleryImportFailureKind::rpc;
    } catch (const TimeoutError&) {
        return GalleryImportFailureKind::network;
    } catch (const supabase::NetworkError&) {
        return GalleryImportFailureKind::network;
    } catch (const FormatError&) {
        return GalleryImportFailureKind::data;
    } catch (const ArgumentError&) {
        return GalleryImportFailureKind::data;
    } catch (...) {
        return GalleryImportFailureKind::rpc;
    }
}

GalleryImporter::GalleryImporter(supabase::Client* client, qint64 photoReadTimeoutMs, qint64 uploadTimeoutMs,
    qint64 procedureTimeoutMs, int batchSize)
    : m_client(client)
    , m_photoReadTimeoutMs(photoReadTimeoutMs)
    , m_uploadTimeoutMs(uploadTimeoutMs)
    , m_procedureTimeoutMs(procedureTimeoutMs)
    , m_batchSize(batchSize)
{ }

namespace {

// One pass over the rows.
struct ImportRun {
    supabase::Client* client;
    QString owner;
    GalleryImporter::ProgressCallback onProgress;
    qint64 procedureTimeoutMs;
    GalleryImportProgress progress;
    // These totals and ids cover confirmed batches only; what belongs to the pending batch waits
    // in batch, pendingBytes and batchPhotoSkips until flush moves it over.
    qint64 added = 0;
    qint64 skipped = 0;
    qint64 photosSkipped = 0;
    Json ids = Json::array();
    Json batch = Json::array();
    qsizetype pendingBytes = 2; // the brackets of the array
    qint64 batchPhotoSkips = 0;
    bool batchMayBeSaved = false;

    // The user who started is still the one signed in.
    void check() const
    {
        // An empty id on either side counts as signed out; only two different non-empty ids count
        // as an account change. The two cases lead to different failure kinds.
        const QString now = client->auth().currentUserId();
        if (owner.isEmpty() || now.isEmpty())
            throw AuthError(QStringLiteral("Sign in required"));
        if (now != owner)
            throw GalleryImportAccountChanged();
    }

    Json result() const
    {
        Json result = Json::object();
        result["added"] = added;
        result["skipped"] = skipped;
        result["ids"] = ids;
        result["photosSkipped"] = photosSkipped;
        return result;
    }

    // The account is checked before the callback, so the listener gets no progress once the user
    // has changed. The callback runs inside the run, and an exception it throws ends the run.
    void report(GalleryImportPhase phase)
    {
        progress.phase = phase;
        check();
        if (onProgress)
            onProgress(progress);
    }
};

// Sends the pending batch; its rows count once the server's answer was accepted.
QCoro::Task<void> flush(ImportRun& run)
{
    if (run.batch.empty())
        co_return;
    run.check();
    run.report(GalleryImportPhase::saving);
    // Set after check and report, which can throw while nothing has been sent, but before the
    // request. From here until the counts are accepted a throw leaves it true, because a timeout,
    // for one, does not tell whether the server stored the rows.
    run.batchMayBeSaved = true;
    Json parameters = Json::object();
    parameters["p_rows"] = run.batch;
    const Json reply = co_await run.client->rpc(QStringLiteral("import_gallery_places"), parameters)
                           .execute(std::chrono::milliseconds(run.procedureTimeoutMs));
    run.check();
    // A missing key reads as null, which then fails the type tests below just as a wrong type
    // does.
    const auto field = [&reply](const char* key) {
        const auto it = reply.find(key);
        return it == reply.end() ? Json(nullptr) : *it;
    };
    if (!reply.is_object() || !field("added").is_number() || !field("skipped").is_number()
        || !field("ids").is_array())
        throw FormatError(QStringLiteral("Invalid gallery import response"));
    const Json ids = field("ids");
    for (const Json& id : ids)
        if (!id.is_string())
            throw FormatError(QStringLiteral("Invalid gallery import response"));
    // The reply has to account for each row sent: for a batch of 50, 48 added and 2 skipped pass,
    // 48 and 1 do not. Fractions are dropped before the comparison.
    const qint64 added = qint64(field("added").get<double>());
    const qint64 skipped = qint64(field("skipped").get<double>());
    if (added < 0 || skipped < 0 || added + skipped != qint64(run.batch.size()))
        throw FormatError(QStringLiteral("Invalid gallery import counts"));
    run.added += added;
    run.skipped += skipped;
    for (const Json& id : ids)
        run.ids.push_back(id);
    run.progress.completedRows += int(run.batch.size());
    run.photosSkipped += run.batchPhotoSkips;
    // The batch is settled before the last report, so a throw from the check or the callback there
    // does not mark confirmed rows as uncertain.
    run.batchMayBeSaved = false;
    run.batch = Json::array();
    run.pendingBytes = 2;
    run.batchPhotoSkips = 0;
    run.report(GalleryImportPhase::saving);
}

// Readers carried in the row itself can only be data, which reads no photo: they leave the row and
// count as that many unreadable photos.
int dropRowReaders(Json& row)
{
    const auto readers = row.find("photo_loaders");
    if (readers == row.end())
        return 0;
    if (!readers->is_array())
        throw FormatError(QStringLiteral("Invalid photo readers"));
    const int count = int(readers->size());
    row.erase(readers);
    return count;
}

// The photos a row carries already, each path once and at most `kMaxPhotos`; those over the limit
// are counted in `skips`.
Json keepExistingPhotos(Json& row, QSet<QString>& keptPaths, qint64& skips)
{
    // Photos without a text path cannot be compared, so they are kept up to the limit. A repeated
    // path is passed over without counting as skipped: of 12 photos whose second repeats the
    // first, 10 are kept and 1 is counted.
    Json kept = Json::array();
    const auto photos = row.find("photos");
    if (photos == row.end())
        return kept;
    if (!photos->is_array())
        throw FormatError(QStringLiteral("Invalid existing photos"));
    for (const Json& photo : *photos) {
        if (!photo.is_object())
            throw FormatError(QStringLiteral("Invalid existing photo"));
        const auto path = photo.find("path");
        const bool textPath = path != photo.end() && path->is_string();
        if (textPath && keptPaths.contains(toQString(*path)))
            continue;
        if (kept.size() >= std::size_t(GalleryImporter::kMaxPhotos)) {
            ++skips;
            continue;
        }
        if (textPath)
            keptPaths.insert(toQString(*path));
        kept.push_back(photo);
    }
    // Written after the loop, because the iterator still points into the row while the loop reads
    // it. A row that had no such key gets it in run, with its first stored photo.
    row["photos"] = kept;
    return kept;
}

// One photo of the device, read and checked; none when it is skipped (unreadable, late or not an
// optimised JPEG). A failure that ends the whole run (the session, the account) is thrown.
QCoro::Task<std::optional<PhotoDraft>> readPhoto(
    ImportRun& run, GalleryPhotoLoader loader, qint64 timeoutMs, Clock& clock)
{
    std::optional<PhotoDraft> draft;
    std::exception_ptr readFailure;
    try {
        if (!loader)
            throw FormatError(QStringLiteral("Invalid local photo reader"));
        QCoro::Task<PhotoDraft> reading = loader();
        draft = co_await withTimeout<PhotoDraft>(std::move(reading), timeoutMs, {}, clock);
        // An account change thrown here is caught below, recognised by endsRun and thrown again,
        // whereas a rejected draft turns into a skip.
        run.check();
        if (!acceptedDraft(*draft))
            throw FormatError(QStringLiteral("Invalid optimized local photo"));
    } catch (...) {
        readFailure = std::current_exception();
    }
    if (!readFailure)
        co_return draft;
    if (endsRun(readFailure))
        std::rethrow_exception(readFailure);
    // A read that failed by itself never reached the check above, so the account is tested here
    // before the photo is passed over.
    run.check();
    run.report(GalleryImportPhase::preparing);
    co_return std::nullopt;
}

QCoro::Task<void> uploadPhoto(
    supabase::StorageBucket bucket, QString path, QByteArray bytes, qint64 timeoutMs)
{
    supabase::FileOptions options;
    options.contentType = QStringLiteral("image/jpeg");
    options.cacheControl = QStringLiteral("3600");
    // With upsert off an existing object is not overwritten, and the refusal this brings is taken
    // as success below. That works because the path is built from the digest of the bytes, so an
    // equal path stands for equal content.
    options.upsert = false;
    std::exception_ptr uploadFailure;
    try {
        co_await bucket.upload(path, bytes, options, std::chrono::milliseconds(timeoutMs));
    } catch (const StorageError& error) {
        // The same photo stored by an earlier run is already where it belongs.
        if (error.statusCode() != QLatin1String("409")
            && error.message().toLower() != QLatin1String("duplicate"))
            uploadFailure = std::current_exception();
    } catch (...) {
        uploadFailure = std::current_exception();
    }
    if (uploadFailure)
        std::rethrow_exception(uploadFailure);
}

// A stored photo as the row lists it: where it is, its digest, and where and when it was taken.
Json photoEntry(const QString& path, const QString& digest, const PhotoDraft& draft)
{
    Json entry = Json::object();
    entry["path"] = toJson(path);
    entry["sha256"] = toJson(digest);
    if (draft.point) {
        const Json latitude = draft.point->latitude;
        const Json longitude = draft.point->longitude;
        if (validPoint(latitude, longitude)) {
            entry["latitude"] = latitude;
            entry["longitude"] = longitude;
        }
    }
    if (draft.capturedAt)
        entry["captured_at"] = toJson(*draft.capturedAt);
    return entry;
}

} // namespace

QCoro::Task<Json> GalleryImporter::run(Rows rows, ProgressCallback onProgress)
{
    supabase::Client* client = m_client;
    Clock& clock = client->clock();
    ImportRun run { client, client->auth().currentUserId(), std::move(onProgress), m_procedureTimeoutMs,
        GalleryImportProgress { GalleryImportPhase::preparing, 0, int(rows.size()), 0 } };
    // Spans all rows of the run: a photo that two places share is uploaded once but listed in
    // both.
    QSet<QString> uploaded;

    std::exception_ptr failure;
    try {
        // Stands inside the try, so a missing sign-in also arrives as a GalleryImportFailure, even
        // for an empty list.
        run.check();
        if (rows.size() > kMaxRows)
            throw ArgumentError(QStringLiteral("Invalid gallery import size"));
        const supabase::StorageBucket bucket = client->storage().from(QStringLiteral("place-photos"));

        for (GalleryPlaceRow& source : rows) {
            run.progress.currentRow += 1;
            run.check();
            run.report(GalleryImportPhase::preparing);
            if (!source.row.is_object())
                throw FormatError(QStringLiteral("Invalid gallery location"));
            Json row = source.row;
            const int invalidReaders = dropRowReaders(row);
            qint64 rowSkips = 0;
            QSet<QString> keptPaths;
            Json kept = keepExistingPhotos(row, keptPaths, rowSkips);
            // Tested before any photo is read, so a row that is already too large causes no
            // uploads. The 2 stands for the brackets of an array holding this row alone.
            if (jsonBytes(row) + 2 > kMaxRequestBytes)
                throw FormatError(QStringLiteral("Gallery location too large"));

            QList<GalleryPhotoLoader> loaders = source.photoLoaders;
            for (int i = 0; i < invalidReaders; ++i)
                loaders.append(GalleryPhotoLoader {});
            for (const GalleryPhotoLoader& loader : loaders) {
                // Photos kept from the row use up the limit first: with 8 kept and 5 loaders that
                // all yield new photos, 2 are stored and 3 count as skipped.
                if (kept.size() >= std::size_t(kMaxPhotos)) {
                    ++rowSkips;
                    continue;
                }
                const std::optional<PhotoDraft> draft
                    = co_await readPhoto(run, loader, m_photoReadTimeoutMs, clock);
                if (!draft) {
                    ++rowSkips;
                    continue;
                }
                const QString digest = sha256Hex(draft->bytes);
                const QString path = run.owner + QLatin1Char('/') + digest + QStringLiteral(".jpg");
                // A photo the row already lists is neither repeated nor counted as skipped.
                if (keptPaths.contains(path))
                    continue;
                if (!uploaded.contains(path)) {
                    run.report(GalleryImportPhase::uploading);
                    co_await uploadPhoto(bucket, path, draft->bytes, m_uploadTimeoutMs);
                    run.check();
                    uploaded.insert(path);
                }
                kept.push_back(photoEntry(path, digest, *draft));
                row["photos"] = kept;
                keptPaths.insert(path);
            }

            // Measured again because photo entries may have been added since the first test. The 1
            // is the comma: rows of 100 and 50 bytes bring pendingBytes to 2 + 100 = 102 and then
            // to 102 + 51 = 153.
            const qsizetype size = jsonBytes(row) + (run.batch.empty() ? 0 : 1);
            if (size + 2 > kMaxRequestBytes)
                throw FormatError(QStringLiteral("Gallery location too large"));
            // When this row would push the pending batch over the limit, that batch goes out first
            // and the row opens the next one.
            if (!run.batch.empty() && run.pendingBytes + size > kMaxRequestBytes)
                co_await flush(run);
            run.batch.push_back(std::move(row));
            run.pendingBytes += size;
            run.batchPhotoSkips += rowSkips;
            // The first row goes alone, so a refusal shows before the bulk is sent.
            if (int(run.batch.size()) >= m_batchSize || run.progress.completedRows == 0)
                co_await flush(run);
        }
        // Sends what is left over. With 120 small rows and a batch size of 50 the requests hold 1,
        // 50, 50 and 19 rows, the last one sent from here.
        co_await flush(run);
        co_return run.result();
    } catch (...) {
        failure = std::current_exception();
    }
    throw GalleryImportFailure(failure, galleryImportFailureKind(failure), run.progress.completedRows,
        run.progress.totalRows, run.batchMayBeSaved);
}

} // namespace orvanta
