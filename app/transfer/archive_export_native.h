#pragma once

#include "core/errors.h"
#include "core/json.h"
#include "models/place.h"

#include <QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace orvanta {

class SupabasePlacesStore;

// The written archive: "Orvanta.zip" inside a temporary folder of its own. Whoever holds the result
// owns the folder and must dispose it.
struct ArchiveExportResult {
    QString file;
    QString directory;
    // Deletes the folder with everything in it; only a folder this export made ("orvanta-export-…").
    void dispose() const;
};

// What a photo download answered: the lower-case content type of a body now in the target file.
struct ArchivePhotoDownload {
    QString contentType;
};

// A photo link that the storage refused as expired or no longer valid (400 or 403).
class PhotoLinkRefused : public Error {
public:
    PhotoLinkRefused()
        : Error(QStringLiteral("Photo link refused"))
    { }
};

// Where a photo's body goes while it downloads.
class ArchivePhotoSink {
public:
    virtual ~ArchivePhotoSink() = default;
    // The answer was accepted, with this lower-case content type; the body follows. False when the
    // body cannot be taken (the download then fails).
    virtual bool begin(const QString& contentType) = 0;
    // A piece of the body; false when it could not be kept.
    virtual bool write(const QByteArray& piece) = 0;
    // True while the sink holds as much as it takes for now: the download then stops reading (the
    // network's own buffer holds back the sender) until the sink calls what `whenRoom` handed it.
    virtual bool full() const { return false; }
    // Called on this thread once the sink has room again; an empty function forgets an earlier one.
    virtual void whenRoom(std::function<void()> resume) { Q_UNUSED(resume); }
};

// Everything the export reads from outside. The program's reads the store's backend and fetches
// photos over HTTPS; tests put their own in.
class ArchiveExportSource {
public:
    static constexpr int kPageRows = 500;
    static constexpr qint64 kMaxPhotoBytes = 20 * 1024 * 1024;

    virtual ~ArchiveExportSource() = default;
    virtual std::optional<QString> currentUserId() const = 0;
    // One page of `table`: rows ordered by id, at most kPageRows, after `afterId` when given.
    virtual QCoro::Task<QList<Json>> page(QString table, QString columns, std::optional<QString> afterId) = 0;
    // Signed links of stored photos, in order.
    virtual QCoro::Task<QList<QUrl>> photoUrls(PlacePhotoRecords photos) = 0;
    // Streams the image at `link` into `sink` as it arrives; none when it is no usable image (the sink
    // may then have begun and taken part of a body, which the caller drops). PhotoLinkRefused when
    // the host answered 400 or 403, before the sink began.
    virtual QCoro::Task<std::optional<ArchivePhotoDownload>> downloadPhoto(QUrl link, ArchivePhotoSink& sink)
        = 0;
};

// The source of the signed-in store: paged REST reads with 30 s time-outs and photo downloads over
// HTTPS only (at most 5 redirects, each to HTTPS without user information), 15 s of silence at
// most, status 200 with an "image/*" type, 20 MiB at most. Downloads trust the authorities of the
// store's backend client (the stand-in's development authority) and `extraAuthorities` besides the
// system's.
std::unique_ptr<ArchiveExportSource> storeExportSource(
    SupabasePlacesStore* store, QList<QSslCertificate> extraAuthorities = {});

// The member extension of a photo's content type.
QString archivePhotoExtension(const QString& contentType);

// Reads every row of the user's tables, fetches the photos and writes the archive into a new
// temporary folder under `tempRoot`. `onProgress` hears (places done, places in total) after each
// place. Fails with "Sign in required" without a session and "Session changed" when the user
// changed meanwhile; a failure leaves no folder behind.
QCoro::Task<ArchiveExportResult> exportArchive(
    ArchiveExportSource& source, std::function<void(int done, int total)> onProgress, QString tempRoot = {});

} // namespace orvanta
