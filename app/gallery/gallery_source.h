#pragma once

#include "core/errors.h"
#include "models/photo_draft.h"
#include "models/place_point.h"
#include "services/exif_tags.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace orvanta {

class FileSelector;

// The lowercase hexadecimal SHA-256 of the key's UTF-8 bytes: how the backend knows a photo without
// learning its path. Remembered per key for the whole process, since screens ask for the tokens of
// thousands of photos on every repaint.
QString gallerySourceToken(const QString& key);

// Light-weight facts of a photo, read without decoding it. `captureText` changes whenever the photo
// changes; the recognition job hashes it into the digest of a metadata-only item.
struct GalleryMetadata {
    std::optional<PlacePoint> point;
    QString captureText;
    bool operator==(const GalleryMetadata&) const = default;
};

// Reading a photo for upload failed or took too long; the photo is skipped and counted, the run goes on.
class GalleryPhotoReadError : public Error {
public:
    GalleryPhotoReadError()
        : Error(QStringLiteral("Photo unreadable"))
    { }
};

// One photo of a gallery analysis, shared by reference between the catalog, the page's photo list
// and the job client. Immutable apart from its metadata cache.
class GalleryPhoto {
public:
    using Reader = std::function<QCoro::Task<PhotoDraft>()>;
    using MetadataReader = std::function<QCoro::Task<GalleryMetadata>()>;

    GalleryPhoto(QString key, Reader read, Reader readPreviousEncoding, std::optional<QDateTime> date,
        bool readable, MetadataReader loadMetadata);

    // An absolute file path, "asset:" and a device library id, or "remote:" and a source token.
    QString key;
    // The photo optimised for upload.
    Reader read;
    // The same without the background JPEG path; empty when the photo has none.
    Reader readPreviousEncoding;
    std::optional<QDateTime> date;
    bool readable = true;
    // Empty when the metadata comes from the optimised photo.
    MetadataReader loadMetadata;

    // One read shared by every caller and kept while it succeeds; a failed read is forgotten before
    // its failure reaches the callers, so that the next call reads again.
    QCoro::Task<GalleryMetadata> metadata();
    bool hasPendingMetadata() const;

    // The cache of the pending or finished read; held apart so that a read outliving the photo
    // never touches it.
    struct Pending;

private:
    QCoro::Task<GalleryMetadata> readMetadata();

    std::shared_ptr<Pending> m_pending;
};

using GalleryPhotoRef = std::shared_ptr<GalleryPhoto>;

// Where the photos of an analysis come from: a folder listed recursively, chosen files, or the keys
// of a checkpoint.
class GallerySource {
public:
    static constexpr qint64 kPrefixBytes = 262'144;
    // A HEIC or HEIF photo is read whole up to this size: its metadata items may lie anywhere in it.
    static constexpr qint64 kMaxBoxFileBytes = 128 * 1024 * 1024;
    static const QStringList& photoExtensions();

    // `selector` answers the folder and file dialogs; it must outlive the source.
    explicit GallerySource(FileSelector* selector = nullptr, bool local = true);

    // Photos restored through this source are on this device.
    bool local = true;
    bool cancelled() const { return m_cancelled->load(); }
    void beginIndex() { m_cancelled->store(false); }
    void cancelIndex() { m_cancelled->store(true); }

    // Asks for a folder and lists its photos; a cancelled dialog gives none. A sub-folder that cannot
    // be read fails the whole listing.
    QCoro::Task<QList<GalleryPhotoRef>> all();
    // Asks for photo files; a cancelled dialog gives none.
    QCoro::Task<QList<GalleryPhotoRef>> selected();

    static GalleryPhotoRef fromFile(const QString& path);
    GalleryPhotoRef restore(const QString& key) const;

    // The photo files under `folder` in the order the file system lists them, following no link;
    // stops after the entry at which `cancelled` turns true, and throws on an unreadable entry.
    // Runs on any thread; `onEntry` is called after each entry (tests use it to cancel).
    static QStringList listPhotos(
        const QString& folder, const std::atomic<bool>& cancelled, const std::function<void()>& onEntry = {});
    static bool isPhotoPath(const QString& path);

    // Size and modification time of a file, its EXIF point from the bytes `readPrefix` reads.
    static QCoro::Task<GalleryMetadata> fileMetadata(QString path);
    // The capture text of a file's status: size ":" modification time in microseconds.
    static QString captureTextOf(qint64 size, qint64 modifiedMicroseconds);
    // The first `kPrefixBytes` of a file (the whole of a HEIC or HEIF file up to `kMaxBoxFileBytes`),
    // read with the file's status; fails when it cannot be opened.
    struct Prefix {
        QByteArray bytes;
        qint64 size = 0;
        qint64 modifiedMicroseconds = 0;
    };
    static Prefix readPrefix(const QString& path);

private:
    FileSelector* m_selector;
    std::shared_ptr<std::atomic<bool>> m_cancelled;
};

} // namespace orvanta
