#pragma once

#include "core/errors.h"
#include "core/json.h"
#include "models/photo_draft.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <exception>
#include <functional>

namespace supabase {
class Client;
}

namespace orvanta {

enum class GalleryImportPhase { preparing, uploading, saving };

struct GalleryImportProgress {
    GalleryImportPhase phase = GalleryImportPhase::preparing;
    int completedRows = 0; // rows in batches the server confirmed
    int totalRows = 0;
    int currentRow = 0; // 1-based row being prepared; 0 before the first
    bool operator==(const GalleryImportProgress&) const = default;
};

// Yields one photo of a chosen place in its optimised form.
using GalleryPhotoLoader = std::function<QCoro::Task<PhotoDraft>()>;

// One chosen place: its archive row (the place's JSON form for a new personal place, with `photos`,
// `visit_status`, `import_metadata`…) and the readers of its photos, which never leave the program.
struct GalleryPlaceRow {
    Json row;
    QList<GalleryPhotoLoader> photoLoaders;
};

// The user signed in when the run began is no longer the one signed in.
class GalleryImportAccountChanged : public Error {
public:
    GalleryImportAccountChanged()
        : Error(QStringLiteral("Account changed"))
    { }
};

enum class GalleryImportFailureKind { accountChanged, authentication, storage, network, data, rpc };

// How far a failed run came. With `batchMayBeSaved` the last batch was sent and its answer never
// accepted, so the server may hold it although it is not counted.
class GalleryImportFailure : public Error {
public:
    GalleryImportFailure(std::exception_ptr cause, GalleryImportFailureKind kind, int completedRows,
        int totalRows, bool batchMayBeSaved);

    std::exception_ptr cause() const { return m_cause; }
    GalleryImportFailureKind kind() const { return m_kind; }
    int completedRows() const { return m_completedRows; }
    int totalRows() const { return m_totalRows; }
    bool batchMayBeSaved() const { return m_batchMayBeSaved; }
    // "GalleryImportFailure(rpc, completedRows=1, totalRows=3)"
    QString text() const;

private:
    std::exception_ptr m_cause;
    GalleryImportFailureKind m_kind;
    int m_completedRows;
    int m_totalRows;
    bool m_batchMayBeSaved;
};

QString galleryImportFailureKindName(GalleryImportFailureKind kind);
GalleryImportFailureKind galleryImportFailureKind(const std::exception_ptr& error);

// Saves the places chosen from a gallery analysis: checks the rows, reads each photo, stores new
// photos under their content digest in bucket "place-photos", and sends the rows to
// `import_gallery_places` in batches. The first row goes alone; after that up to `batchSize` rows and
// at most 3,800,000 bytes of JSON per request.
class GalleryImporter {
public:
    using Rows = QList<GalleryPlaceRow>;
    using ProgressCallback = std::function<void(const GalleryImportProgress&)>;

    static constexpr qint64 kPhotoReadTimeoutMs = 20000;
    static constexpr qint64 kUploadTimeoutMs = 45000;
    static constexpr qint64 kProcedureTimeoutMs = 60000;
    static constexpr int kBatchSize = 50;
    static constexpr int kMaxRows = 50000;
    static constexpr qsizetype kMaxRequestBytes = 3800000;
    static constexpr int kMaxPhotos = 10;

    GalleryImporter(supabase::Client* client, qint64 photoReadTimeoutMs, qint64 uploadTimeoutMs,
        qint64 procedureTimeoutMs, int batchSize);

    // {"added", "skipped", "ids", "photosSkipped"}; every failure is a GalleryImportFailure.
    QCoro::Task<Json> run(Rows rows, ProgressCallback onProgress = {});

private:
    supabase::Client* m_client;
    qint64 m_photoReadTimeoutMs;
    qint64 m_uploadTimeoutMs;
    qint64 m_procedureTimeoutMs;
    int m_batchSize;
};

} // namespace orvanta
