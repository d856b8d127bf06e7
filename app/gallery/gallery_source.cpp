/*
 * Turns picked files, a listed folder or stored keys into photo objects that read their data only
 * when asked. Each photo holds functions bound to its path: one prepares and optimises the whole
 * image, another takes position and capture text from the first bytes and the file status. Listing
 * and metadata reads run in a worker, so what they use is copied or shared, not borrowed from the
 * source. Callers asking for the same photo's metadata share one read through a completion kept in
 * the photo.
 */
#include "gallery/gallery_source.h"

#include "core/async.h"
#include "core/ids.h"
#include "core/worker.h"
#include "platform/file_selector.h"
#include "services/photo_import_service.h"
#include "services/photo_optimizer.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace orvanta {

QString gallerySourceToken(const QString& key)
{
    // Tokens are asked for from the user-interface thread and from workers alike.
    static QMutex mutex;
    static QHash<QString, QString> tokens;
    {
        QMutexLocker lock(&mutex);
        const auto it = tokens.constFind(key);
        if (it != tokens.constEnd())
            return *it;
    }
    // Hashing happens outside the lock so that threads do not wait for each other. Two threads may
    // compute the same token at once, and the second insert then writes the same value again.
    const QString token = sha256Hex(key.toUtf8());
    QMutexLocker lock(&mutex);
    tokens.insert(key, token);
    return token;
}

// ---- GalleryPhoto ---------------------------------------------------------------------------

struct GalleryPhoto::Pending {
    // Filled while a read runs and after it has succeeded; empty before the first read and after a
    // failed one.
    std::optional<Completion<GalleryMetadata>> current;
};

namespace {

// Carries the result of one read to everyone waiting on its completion. The slot is held weakly,
// so a running read does not keep the cache of a destroyed photo alive.
QCoro::Task<void> settleMetadata(QCoro::Task<GalleryMetadata> reading, Completion<GalleryMetadata> completion,
    std::weak_ptr<GalleryPhoto::Pending> weakSlot)
{
    std::optional<GalleryMetadata> value;
    std::exception_ptr error;
    try {
        value.emplace(co_await std::move(reading));
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        // Forgotten before the callers hear of the failure, so that one of them can try again at once.
        const auto slot = weakSlot.lock();
        // Only this read's own entry is cleared. Without the comparison, a late failure could
        // throw away a newer read that has taken the slot.
        if (slot && slot->current && slot->current->sameAs(completion))
            slot->current.reset();
        completion.setError(error);
    } else {
        completion.setValue(std::move(*value));
    }
}

// Every failure, even of a reader that throws before it starts, ends the returned task.
QCoro::Task<GalleryMetadata> readMetadataWith(GalleryPhoto::MetadataReader load, GalleryPhoto::Reader read)
{
    // The light loader is preferred. Without it the whole photo is read and optimised, and a
    // missing capture time becomes an empty text.
    if (load)
        co_return co_await load();
    if (!read)
        throw StateError(QStringLiteral("Photo unavailable"));
    const PhotoDraft draft = co_await read();
    co_return GalleryMetadata { draft.point, draft.capturedAt.value_or(QString()) };
}

QCoro::Task<PhotoDraft> readFile(QString path, bool backgroundSafeJpeg)
{
    PhotoDraft draft = co_await PhotoImportService().prepare(path, true);
    co_return co_await PhotoOptimizer::optimize(std::move(draft), backgroundSafeJpeg);
}

QCoro::Task<PhotoDraft> failRead(QString message)
{
    // The co_return below is not reached, but it makes this function a coroutine. The error
    // therefore arrives when the task is awaited, not as an exception at the call; failMetadata
    // works the same way.
    throw StateError(message);
    co_return PhotoDraft();
}

QCoro::Task<GalleryMetadata> failMetadata(QString message)
{
    throw StateError(message);
    co_return GalleryMetadata();
}

} // namespace

GalleryPhoto::GalleryPhoto(QString key, Reader read, Reader readPreviousEncoding,
    std::optional<QDateTime> date, bool readable, MetadataReader loadMetadata)
    : key(std::move(key))
    , read(std::move(read))
    , readPreviousEncoding(std::move(readPreviousEncoding))
    , date(std::move(date))
    , readable(readable)
    , loadMetadata(std::move(loadMetadata))
    , m_pending(std::make_shared<Pending>())
{ }

bool GalleryPhoto::hasPendingMetadata() const
{
    return m_pending->current.has_value();
}

QCoro::Task<GalleryMetadata> GalleryPhoto::readMetadata()
{
    // Both functions are passed by value, so the running read owns its copies and does not depend
    // on the photo staying alive.
    return readMetadataWith(loadMetadata, read);
}

QCoro::Task<GalleryMetadata> GalleryPhoto::metadata()
{
    // Taken before the read starts: a read that fails at once clears the cache before it returns.
    Completion<GalleryMetadata> pending;
    if (m_pending->current) {
        pending = *m_pending->current;
    } else {
        // The slot is filled before the read starts. QCoro tasks run at once, so a read that fails
        // immediately must find its completion here to clear it; stored afterwards, the failure
        // would stay cached.
        m_pending->current = pending;
        settleMetadata(readMetadata(), pending, m_pending);
    }
    co_return co_await pending;
}

// ---- GallerySource --------------------------------------------------------------------------

const QStringList& GallerySource::photoExtensions()
{
    static const QStringList extensions { QStringLiteral("jpg"), QStringLiteral("jpeg"),
        QStringLiteral("png"), QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("webp"),
        QStringLiteral("tif"), QStringLiteral("tiff") };
    return extensions;
}

GallerySource::GallerySource(FileSelector* selector, bool local)
    : local(local)
    , m_selector(selector)
    , m_cancelled(std::make_shared<std::atomic<bool>>(false))
{ }

bool GallerySource::isPhotoPath(const QString& path)
{
    // The text after the last dot of the whole path: a dotted folder name ("trip.2019/photo") gives
    // no photo extension.
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // Without a dot the whole path is compared. "/a/IMG.JPG" gives "jpg" and matches;
    // "trip.2019/photo" gives "2019/photo" and does not. The text is lowered first, so the list of
    // extensions must stay in lower case.
    const QString extension = (dot < 0 ? path : path.mid(dot + 1)).toLower();
    return photoExtensions().contains(extension);
}

QStringList GallerySource::listPhotos(
    const QString& folder, const std::atomic<bool>& cancelled, const std::function<void()>& onEntry)
{
    namespace fs = std::filesystem;
    const auto unreadable = [] { return StateError(QStringLiteral("Folder unreadable")); };
    std::error_code error;
    // Links are neither followed nor listed: a link loop or a link out of the folder adds nothing.
    fs::recursive_directory_iterator entry(
        fs::path(QFile::encodeName(folder).toStdString()), fs::directory_options::none, error);
    if (error)
        throw unreadable();
    QStringList photos;
    for (const fs::recursive_directory_iterator end; entry != end; entry.increment(error)) {
        if (error)
            throw unreadable();
        // symlink_status describes the link itself, so a link to a photo is not a regular file and
        // is passed over.
        const fs::file_status status = entry->symlink_status(error);
        if (error)
            throw unreadable();
        if (fs::is_regular_file(status)) {
            const QString path = QFile::decodeName(QByteArray::fromStdString(entry->path().native()));
            if (isPhotoPath(path))
                photos << path;
        }
        // Called before the flag is read, so a cancellation made inside the callback stops the
        // listing at this very entry. The photos found so far are returned, without an error.
        if (onEntry)
            onEntry();
        if (cancelled.load())
            return photos;
    }
    // A failed increment turns the iterator into the end iterator, which leaves the loop before
    // the check in its body can run. Without this test, a partial list would pass for a complete
    // one.
    if (error)
        throw unreadable();
    return photos;
}

QCoro::Task<QList<GalleryPhotoRef>> GallerySource::all()
{
    FileDialogOptions options;
    const std::optional<QString> folder = co_await m_selector->selectFolder(options);
    if (!folder || folder->isEmpty())
        co_return {};
    // The worker shares the flag instead of reaching through this, so it can still read it if the
    // source is gone. After a cancelIndex, beginIndex must clear the flag first, or the listing
    // stops after one entry.
    const std::shared_ptr<std::atomic<bool>> cancelled = m_cancelled;
    const QString root = *folder;
    auto list = [root, cancelled] { return listPhotos(root, *cancelled); };
    const QStringList paths = co_await runInWorker(std::move(list));
    QList<GalleryPhotoRef> photos;
    photos.reserve(paths.size());
    for (const QString& path : paths)
        photos << fromFile(path);
    co_return photos;
}

QCoro::Task<QList<GalleryPhotoRef>> GallerySource::selected()
{
    FileDialogOptions options;
    QStringList patterns;
    for (const QString& extension : photoExtensions())
        patterns << QStringLiteral("*.") + extension;
    options.filters = { FileTypeFilter { QStringLiteral("Photos"), patterns } };
    const QStringList files = co_await m_selector->openFiles(options);
    QList<GalleryPhotoRef> photos;
    for (const QString& file : files)
        photos << fromFile(file);
    co_return photos;
}

// Nothing is opened here, so a missing file shows up only when one of the three functions runs.
// The first two differ only in the JPEG setting passed to the optimiser.
GalleryPhotoRef GallerySource::fromFile(const QString& path)
{
    return std::make_shared<GalleryPhoto>(
        path, [path] { return readFile(path, true); }, [path] { return readFile(path, false); }, std::nullopt,
        true, [path] { return fileMetadata(path); });
}

GalleryPhotoRef GallerySource::restore(const QString& key) const
{
    // Tested before the form of the key, so that a path from another device is not opened here.
    // Such a photo is marked unreadable, and its metadata fails too, because without a loader it
    // falls back on the failing reader.
    if (!local) {
        const QString message = QStringLiteral("Photo belongs to another device");
        return std::make_shared<GalleryPhoto>(
            key, [message] { return failRead(message); }, GalleryPhoto::Reader(), std::nullopt, false,
            GalleryPhoto::MetadataReader());
    }
    if (key.startsWith(QLatin1String("asset:"))) {
        // No device photo library on this platform: its photos exist only on the device that made them.
        const QString message = QStringLiteral("Photo unavailable");
        return std::make_shared<GalleryPhoto>(
            key, [message] { return failRead(message); }, [message] { return failRead(message); },
            std::nullopt, true, [message] { return failMetadata(message); });
    }
    return fromFile(key);
}

// A size of 2048 and a time of 1700000000123456 give "2048:1700000000123456".
QString GallerySource::captureTextOf(qint64 size, qint64 modifiedMicroseconds)
{
    return QString::number(size) + QLatin1Char(':') + QString::number(modifiedMicroseconds);
}

GallerySource::Prefix GallerySource::readPrefix(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const int file = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        throw StateError(QStringLiteral("Photo unavailable"));
    // Closes the descriptor on each way out, including the exceptions thrown below.
    struct Closer {
        int file;
        ~Closer() { ::close(file); }
    } closer { file };
    // Microseconds from the file system's own time: Qt's file information keeps milliseconds only,
    // and a coarser time would change every digest announced before.
    struct stat status { };
    if (::fstat(file, &status) != 0)
        throw StateError(QStringLiteral("Photo unavailable"));
    Prefix prefix;
    prefix.size = qint64(status.st_size);
    // Whole microseconds, the rest cut off: 5 seconds and 123456789 nanoseconds give 5123456.
    prefix.modifiedMicroseconds
        = qint64(status.st_mtim.tv_sec) * 1'000'000 + qint64(status.st_mtim.tv_nsec / 1000);
    qint64 got = 0;
    // Continues from the bytes already read, so a second call with a larger size extends the
    // buffer without reading the start again. read() may deliver less than asked or be interrupted
    // by a signal, hence the loop; zero means the end of the file, and the buffer is then cut to
    // what arrived.
    const auto readUpTo = [&](qint64 wanted) {
        prefix.bytes.resize(qsizetype(wanted));
        while (got < wanted) {
            const ssize_t n = ::read(file, prefix.bytes.data() + got, size_t(wanted - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw StateError(QStringLiteral("Photo unavailable"));
            if (n == 0)
                break;
            got += n;
        }
        prefix.bytes.truncate(qsizetype(got));
    };
    readUpTo(std::min<qint64>(kPrefixBytes, std::max<qint64>(prefix.size, 0)));
    // A HEIC or HEIF file (boxes, the first a "ftyp") keeps its EXIF item wherever its item table
    // says, often after the image data, and a box cut short fails the whole read: such a file is
    // handed over whole.
    const bool boxes = got >= 12 && QByteArrayView(prefix.bytes).sliced(4, 4) == QByteArrayView("ftyp");
    // A 3,000,000-byte HEIC file is first read to 262,144 bytes and then to its end. Above the
    // size limit only the prefix is kept.
    if (boxes && prefix.size > got && prefix.size <= kMaxBoxFileBytes)
        readUpTo(prefix.size);
    return prefix;
}

// The blocking file access runs in a worker. Size and time come from the same open descriptor as
// the bytes, so they describe the same file even if the path is replaced meanwhile.
QCoro::Task<GalleryMetadata> GallerySource::fileMetadata(QString path)
{
    auto read = [path] {
        const Prefix prefix = readPrefix(path);
        GalleryMetadata metadata;
        metadata.point = PhotoImportService::pointFromTags(readExifTags(prefix.bytes));
        metadata.captureText = captureTextOf(prefix.size, prefix.modifiedMicroseconds);
        return metadata;
    };
    co_return co_await runInWorker(std::move(read));
}

} // namespace orvanta
