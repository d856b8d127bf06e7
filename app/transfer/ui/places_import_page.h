#pragma once

#include "core/async.h"
#include "links/transfer.h"
#include "models/place.h"
#include "transfer/parse_import.h"
#include "transfer/places_import.h"

#include <QAbstractListModel>
#include <QSet>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QListView;

namespace orvanta {

class AppButton;
class AppLocalizations;
class FileSelector;
class LinearProgress;

// The rows of the preview: one per place of the document, checkable when the place may be imported.
class ImportPreviewModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        detailRole = Qt::UserRole + 1,
        positionRole,
        // QStringList: the name, the detail lines whole (the row elides them), then the action.
        paintedTextsRole,
    };

    ImportPreviewModel(const ImportDocument* document, const QSet<QString>* saved, QObject* parent = nullptr);

    void reset();
    void placeChanged(int row);
    void setLoading(bool loading);
    bool duplicate(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    void selectionChanged();

private:
    const ImportDocument* m_document;
    const QSet<QString>* m_saved;
    bool m_loading = false;
};

// What the page takes from its surroundings; tests put their own in.
struct PlacesImportEnvironment {
    std::shared_ptr<FileSelector> files; // none: the system's dialogs
    // Decodes a file (none: on the worker thread).
    std::function<QCoro::Task<ImportDocument>(ImportFile file)> decode;
    // Reads one photo member of the archive file at `path` (none: on the worker thread).
    std::function<QCoro::Task<QByteArray>(QString path, QString member)> readMember;
    // The place search the positioning opens (none: the neighbour link).
    std::function<QCoro::Task<std::optional<SavedPlace>>(QString query)> search;
};

// "Import places": previews a file's places, marks what cannot or need not be imported, and
// imports the selection into the archive in one call.
class PlacesImportPage : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kMaxFileBytes = 20 * 1024 * 1024;
    static constexpr int kTimeoutMs = 30000;
    // A restored photo is at most as large as the export lets one be, and gets this long to upload.
    static constexpr qint64 kMaxPhotoBytes = 20 * 1024 * 1024;
    static constexpr int kPhotoTimeoutMs = 60000;

    explicit PlacesImportPage(
        PlacesImportArgs args, PlacesImportEnvironment environment = {}, QWidget* parent = nullptr);
    ~PlacesImportPage() override;

    bool loading() const { return m_loading; }
    bool failed() const { return m_failed; }
    const std::optional<ImportDocument>& document() const { return m_document; }
    // The places that would be imported, in document order.
    QList<ImportedPlace> selectedPlaces() const;
    bool duplicate(const ImportedPlace& place) const;
    std::optional<QString> collectionId() const { return m_collectionId; }
    void setCollectionId(std::optional<QString> id);
    ImportPreviewModel* model() const { return m_model; }
    QCoro::Task<void> loaded() const;

    QCoro::Task<void> choose();
    // Gives the page back while a chosen file is still being decoded and stops the decoder at its
    // next row; what it had read is dropped.
    void cancelDecoding();
    bool decoding() const { return m_decoding; }
    QCoro::Task<void> position(int row);
    QCoro::Task<void> importSelection();

signals:
    // An import finished: the page closes with true.
    void imported();

private:
    QCoro::Task<void> load();
    void apply(ImportDocument document);
    void clearDocument();
    QCoro::Task<ImportDocument> decode(ImportFile file);
    void showState();

    PlacesImportArgs m_args;
    PlacesImportEnvironment m_environment;
    std::optional<ImportDocument> m_document;
    QString m_archivePath; // the ZIP file the document's photos are read from
    QList<PlaceCollection> m_collections;
    QSet<QString> m_savedFingerprints;
    std::optional<QString> m_collectionId;
    bool m_loading = true;
    bool m_failed = false;
    bool m_decoding = false;
    quint64 m_chooseGeneration = 0;
    std::shared_ptr<std::atomic_bool> m_stopDecoding; // the running decoding's cancel flag
    int m_added = 0;
    int m_skipped = 0;
    Completion<void> m_loaded;

    ImportDocument m_shown; // what the model shows (the document, or an empty one)
    ImportPreviewModel* m_model;
    AppButton* m_choose;
    LinearProgress* m_progress;
    AppButton* m_cancelDecoding;
    QLabel* m_failure;
    QWidget* m_documentBox;
    QWidget* m_filler;
    QLabel* m_count;
    QLabel* m_ignored;
    QComboBox* m_collection;
    QListView* m_list;
    QWidget* m_bottomBar;
    AppButton* m_import;
    AliveGuard m_alive;
};

// Why a place cannot be imported: what of its name and coordinates is missing, or that a text is
// too long. Only for a place that is not valid.
QString importInvalidReason(const ImportedPlace& place, const AppLocalizations& texts);

// The rows of the backend's place import for `places`; with `withPhotos`, a place restored from
// the program's archive also names its photo members ("photo_members"), which the store uploads.
Json placesImportRows(
    const QList<ImportedPlace>& places, const std::optional<QString>& collectionId, bool withPhotos);
qsizetype archivePhotoCount(const QList<ImportedPlace>& places);

// Pushes the page above `context` and completes when it closes; true after a finished import.
QCoro::Task<bool> openPlacesImport(QWidget* context, PlacesImportArgs args);

} // namespace orvanta
