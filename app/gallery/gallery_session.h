#pragma once

#include "core/app_lifecycle.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/json.h"
#include "gallery/gallery_analysis.h"
#include "gallery/gallery_catalog.h"
#include "gallery/gallery_checkpoint_queue.h"
#include "gallery/gallery_cloud.h"
#include "gallery/gallery_failure.h"
#include "gallery/gallery_job_status.h"
#include "gallery/gallery_photo_assignment.h"
#include "gallery/gallery_recognition_plan.h"
#include "gallery/gallery_refinement.h"
#include "gallery/gallery_run_counts.h"
#include "gallery/gallery_source.h"
#include "services/gallery_importer.h"
#include "services/places_store.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace orvanta {

class AppLocalizations;
class FileSelector;
class PreferencesStore;

// Prepares the AI review's plan; the check holds while the asking dialog is open.
using GalleryPlanPreparer = std::function<QCoro::Task<GalleryRecognitionPlan>(std::function<bool()> mounted)>;
// Asks the user which photos the AI review looks at (the options dialog); none when cancelled. It
// must return the dialog's task, not be a coroutine itself.
using GalleryAiChooser = std::function<QCoro::Task<std::optional<QList<GalleryUnidentifiedPhoto>>>(
    std::optional<QString> countryFilter, GalleryPlanPreparer preparePlan)>;

// What a gallery session is given; everything but the store may be left empty.
struct GallerySessionOptions {
    SupabasePlacesStore* store = nullptr;
    // The device's preferences: manifests, the catalog copy and the stop keys of the job client.
    std::shared_ptr<PreferencesStore> preferences;
    FileSelector* files = nullptr;
    Clock* clock = nullptr;
    AppLifecycle* lifecycle = nullptr;
    // The archived analysis to show; none for this device's current one.
    std::optional<QString> historyCheckpointId;
    // The language of the screen's locale; English when empty.
    std::function<QString()> languageTag;
    // The catalogue messages are written in; the application's when empty.
    std::function<const AppLocalizations&()> texts;
    // Name resolution of the analysis; the place search when empty.
    GalleryPlaceSearch search;
    // The AI review's options dialog.
    GalleryAiChooser chooseAiPhotos;
    // When set, the session runs without a job client: the per-photo path.
    bool withoutJobClient = false;
};

// The state of a gallery import and its operations: choosing photos or capture years, starting an
// analysis, running it through the recognition job with stops, standby and restarts, and keeping
// all of it as a checkpoint on the backend that is restored when the gallery opens again and
// archived when a new analysis begins. No widgets: the gallery page renders it and listens to
// `changed`. Everything runs on the user-interface thread; every step after a wait checks that the
// session still exists, the signed-in user is still its owner and its work is still current.
class GallerySession : public QObject, private LifecycleStateObserver {
    Q_OBJECT
public:
    static constexpr qint64 kCheckpointTimeoutMs = 12'000;
    static constexpr qint64 kThrottleSeconds = 30;
    static constexpr qint64 kPollMs = 3'000;
    static constexpr qint64 kQueueFullWaitMs = 3'000;
    static constexpr int kResultsPage = 100;
    static constexpr int kWaitingImages = 240;
    static inline const QString kManifestPrefix = QStringLiteral("orvanta_gallery_sources_");
    static inline const QString kCatalogPrefix = QStringLiteral("orvanta_gallery_catalog_");
    static inline const QStringList kTypeFilters
        = { QStringLiteral("restaurant"), QStringLiteral("bar"), QStringLiteral("museum"),
              QStringLiteral("monument"), QStringLiteral("poi"), QStringLiteral("unverified") };

    explicit GallerySession(GallerySessionOptions options, QObject* parent = nullptr);
    ~GallerySession() override;

    // Set-up: the lifecycle, the owner, the session subscription and the restore (not awaited).
    void start();
    // Tear-down: every running step ends at its next check; nothing is written.
    void dispose();

    // --- State read by the page.
    const std::optional<QString>& owner() const { return m_owner; }
    const std::optional<QString>& historyCheckpointId() const { return m_historyCheckpointId; }
    GalleryAnalysis& analysis() { return m_analysis; }
    GalleryCloud* cloud() const { return m_cloud.get(); }
    GalleryRefinement* refinement() const { return m_refinement.get(); }
    bool reviewRunning() const { return m_reviewRunning; }
    std::optional<double> aiResultSeconds() const { return m_aiResultSeconds; }
    const std::optional<QList<GalleryUnidentifiedPhoto>>& aiChoice() const { return m_aiChoice; }
    // The AI panel's start: not while saving or analysing, nor for photos of another device.
    bool canStartReview() const { return !m_saving && !m_analysing && m_onSourceDevice && m_refinement; }
    const QList<GalleryPhotoRef>& photos() const { return m_photos; }
    std::shared_ptr<GalleryCatalog> catalog() const { return m_catalog; }
    std::shared_ptr<GalleryCatalog> indexedCatalog() const { return m_indexedCatalog; }
    const std::optional<QList<GalleryPhotoRef>>& pickedPhotos() const { return m_pickedPhotos; }
    const std::optional<std::set<GalleryCatalog::Year>>& selectedYears() const { return m_selectedYears; }
    // The picker's catalog and its preselection, as the page hands them to the years view.
    std::shared_ptr<GalleryCatalog> pickerCatalog() const
    {
        return m_indexedCatalog ? m_indexedCatalog : m_catalog;
    }
    std::optional<std::set<GalleryCatalog::Year>> pickerInitialYears() const;
    bool holdsAnalysis() const { return !m_photos.isEmpty() || !m_analysis.candidates.isEmpty(); }

    const std::optional<QString>& sessionId() const { return m_sessionId; }
    const std::optional<QString>& startedAt() const { return m_startedAt; }
    const std::optional<QString>& selectionKind() const { return m_selectionKind; }
    const std::optional<QString>& sourceDevice() const { return m_sourceDevice; }
    bool onSourceDevice() const { return m_onSourceDevice; }

    bool picking() const { return m_picking; }
    bool indexingFolder() const { return m_indexingFolder; }
    int indexedCount() const { return m_indexedCount; }
    int indexTotal() const { return m_indexTotal; }
    bool showingYears() const { return m_showingYears; }
    bool showingResults() const { return m_showingResults; }
    bool analysing() const { return m_analysing; }
    bool halted() const { return m_halted; }
    quint64 runGeneration() const { return m_runGeneration; }
    bool suspended() const { return m_suspended; }
    bool restored() const { return m_restored; }
    bool restoreIncomplete() const { return m_restoreIncomplete; }
    bool checkingArchive() const { return m_checkingArchive; }
    bool closing() const { return m_closing; }
    bool saving() const { return m_saving; }

    int next() const { return m_counts.next; }
    int cloudDone() const { return m_counts.cloudDone; }
    int total() const { return m_counts.total; }
    int failed() const { return m_counts.failed; }
    int readFailed() const { return m_counts.readFailed; }
    bool finished() const { return m_counts.finished; }
    bool manualStop() const { return m_counts.manualStop; }
    bool stopPending() const { return m_counts.stopPending; }
    bool stopping() const { return m_stopping; }
    std::optional<double> preparationSeconds() const { return m_counts.preparationSeconds; }
    std::optional<double> observedSeconds() const { return m_observedSeconds; }
    std::optional<double> meanSeconds() const { return m_meanSeconds; }
    std::optional<double> photoSeconds() const { return m_photoSeconds; }
    const std::optional<QString>& blockedUntil() const { return m_blockedUntil; }
    int standbyCount() const { return m_standbyCount; }
    LifecycleState lifecycleState() const { return m_lifecycleState; }

    // Results-view options kept in the checkpoint.
    QStringList typeFilters;
    std::optional<QString> countryFilter;
    bool includePhotos = true;
    bool markVisited = true;
    Json photoChoices = Json::object();
    QSet<QString> collapsedCountries;
    std::optional<double> aiPreparationSeconds;

    // --- Choosing photos.
    QCoro::Task<void> choose(bool folder);
    QCoro::Task<void> analyseYears(std::set<GalleryCatalog::Year> years, bool selectedPhotos = false);

    // --- Leaving a view or the page.
    // The start view drops the photos picked one by one.
    void clearPickedPhotos();
    // From the results back to the years, or to the start when no catalog is at hand; the job on
    // the backend goes on. Nothing while saving, closing or already on the years.
    void backToYears();
    // Marks the page as leaving: running work ends at its next check and no action starts any
    // more. The checkpoint is written without waiting. False when it may not close now.
    bool beginClose(bool forceWrite = true);
    // Back from the start or years view to the results of the analysis held, brought up to date.
    void previousResults();
    // The route was popped: running work ends and the checkpoint is written.
    void popped();
    bool changedArchive() const { return m_changed; }
    // An analysis opened from the history saved places: the page's result says so when it closes.
    void noteArchiveChanged() { m_changed = true; }

    // --- Saving the chosen places.
    static constexpr qint64 kSaveLoadTimeoutMs = 20'000;
    static constexpr qint64 kSaveReloadTimeoutMs = 10'000;
    // The key that names a candidate's place across restores: JSON of provider, provider id,
    // latitude, longitude and name, in that order; nulls without a place.
    static QString assignmentKey(const GalleryCandidate& candidate);
    // Addable and selected, over every location result whatever the filters.
    QList<GalleryCandidateRef> chosenCandidates() const;
    // Which photos go with which chosen place, completed from the stored photo choices.
    GalleryPhotoAssignment photoPlan(const QList<GalleryCandidateRef>& chosen) const;
    // Keeps the assignment page's answer: a key or null per digest; the checkpoint is awaited.
    QCoro::Task<void> keepAssignments(QHash<QString, GalleryCandidateRef> decisions);
    // The importer's rows of the pending candidates: each with at most ten photo readers of the plan
    // when photos are saved, none otherwise.
    static GalleryImporter::Rows importRows(const QList<GalleryCandidateRef>& pending,
        const GalleryPhotoAssignment& plan, bool withPhotos, bool visited);
    QCoro::Task<void> save(QList<GalleryCandidateRef> chosen);
    const std::optional<GalleryImportProgress>& saveProgress() const { return m_saveProgress; }

    // --- The AI review.
    QCoro::Task<void> chooseAiReview();
    QCoro::Task<void> runRefinement(bool start = false, bool upload = true);

    // --- The checkpoint.
    Json snapshot() const;
    QCoro::Task<void> persistCheckpoint(bool force = true);
    QCoro::Task<void> restoreCheckpoint();
    QCoro::Task<void> checkArchive(quint64 generation);
    QCoro::Task<void> refreshCloudResults();
    bool sameOwner() const;
    QString manifestKey() const;
    // Writes that are queued or running have ended.
    QCoro::Task<void> queuedWrites();
    // The writes of an analysis (an archived one's id, or a pendingWriteKey) that a closed page
    // left under way have ended: a removal waits for them, or the last write would bring the row
    // back, and so does a session opening the same analysis, or it would restore what came before.
    static QCoro::Task<void> archivedWrites(QString checkpointId);

    // --- The run.
    void run();
    QCoro::Task<void> runTask();
    QCoro::Task<void> runCloud(bool resume = true);
    void interrupt();
    // The last stop operation has ended.
    QCoro::Task<void> stopFinished();
    void reportAnalysisFailure(std::exception_ptr error);
    void message(const QString& text);
    // The analysis without a job client: one AI request per photo.
    QCoro::Task<void> runPerPhoto();

    void didChangeAppLifecycleState(LifecycleState state) override;

signals:
    // The state changed; the page repaints.
    void changed();
    // A snackbar that does not persist.
    void messageShown(const QString& text);
    // The account changed: the page closes with `changed` as its result.
    void closeRequested(bool changed);

private:
    bool isRunActive(quint64 generation) const;
    std::function<bool()> activeTest(quint64 generation) const;
    void update() { emit changed(); }
    Clock& clock() const { return *m_clock; }
    QString language() const;
    const AppLocalizations& texts() const;
    std::shared_ptr<GalleryCloud> makeCloud() const;
    QCoro::Task<Json> checkpointCall(Json arguments) const;

    QCoro::Task<void> chooseTask(bool folder, quint64 generation);
    QCoro::Task<void> archive();
    QCoro::Task<void> archiveStored();
    Json snapshotFor(bool history) const;
    // The key of this analysis among the writes still under way: an archived one's id, or the
    // current analysis of its owner.
    QString pendingWriteKey() const;
    QCoro::Task<void> restoreSteps();
    void applyCheckpoint(const Json& payload);
    void restoreCheckpointHeader(const Json& payload, bool history);
    int restoreCheckpointPhotos(const GallerySource& source, bool history);
    void restoreCatalogCopy(const GallerySource& source, bool history);
    void restoreCheckpointCounters(const Json& payload, int photoCount);
    QCoro::Task<void> trackProcessing(std::function<QCoro::Task<void>()> work);
    QCoro::Task<void> runCloudImpl(bool resume);
    QCoro::Task<void> cloudLoop(
        bool resume, quint64 generation, bool metadataOnly, std::shared_ptr<GalleryCloud> cloud);
    // One turn of the cloud loop: go on with the turn, start the next one, or end the run.
    enum class CloudStep { proceed, next, stop };
    struct CloudRun;
    QCoro::Task<CloudStep> cloudStatusStep(CloudRun& run);
    QCoro::Task<CloudStep> cloudUploadStep(CloudRun& run);
    // Announces the next photos; a photo that cannot be decoded goes as a metadata item.
    struct AnnounceTurn;
    QCoro::Task<AnnounceTurn> announceBatch(CloudRun& run, QList<GalleryPhotoRef> batch);
    void showJobProgress(const GalleryJobProgress& progress, bool lastPage);
    QCoro::Task<void> stopOperation(quint64 generation, std::shared_ptr<GalleryCloud> cloud,
        std::optional<Completion<void>> tracked, std::shared_ptr<GalleryRefinement> review);
    void suspendPreparation();
    std::shared_ptr<GalleryRefinement> makeRefinement() const;
    QCoro::Task<void> chooseAiReviewImpl();
    QCoro::Task<void> runRefinementImpl(bool start, bool upload);
    // Hands a fresh review its photos (the AI choice or every unidentified readable one); false when
    // the run ended meanwhile or no photo can be read, which the user is told.
    QCoro::Task<bool> startRefinement(
        std::shared_ptr<GalleryRefinement> review, std::function<bool()> active, QString languageTag);
    QCoro::Task<void> refinementCheckpoint(std::shared_ptr<GalleryRefinement> review,
        std::function<bool()> active, bool upload, qint64 startedMs, int nextAtStart, int doneAtStart,
        std::shared_ptr<std::optional<QString>> seenJob);
    QCoro::Task<void> continueAfterStandby();
    void setPhotos(QList<GalleryPhotoRef> photos);
    void resetRunState();
    // Marks the chosen candidates the archive holds already; answers the others, still to be saved.
    static QList<GalleryCandidateRef> notYetSaved(
        const QList<GalleryCandidateRef>& chosen, const QList<SavedPlace>& archive);
    // The message after a save: the backend's counts, plus `alreadySaved` among the skipped.
    QString saveSummary(const Json& answer, int alreadySaved) const;
    QCoro::Task<void> recoverSave(std::exception_ptr error, QList<GalleryCandidateRef> pending);
    void endSave();
    bool applicationResumed() const { return m_lifecycleState == LifecycleState::resumed; }

    GallerySessionOptions m_options;
    SupabasePlacesStore* m_store;
    Clock* m_clock;
    AppLifecycle* m_lifecycle;
    std::optional<QString> m_historyCheckpointId;
    std::optional<QString> m_owner;
    GalleryAnalysis m_analysis;
    // Shared with the calls under way: a client replaced by a new analysis lives until they end.
    std::shared_ptr<GalleryCloud> m_cloud;
    std::shared_ptr<GalleryRefinement> m_refinement;
    std::optional<QList<GalleryUnidentifiedPhoto>> m_aiChoice;
    std::optional<double> m_aiResultSeconds;
    std::shared_ptr<GallerySource> m_source;
    GalleryBackground m_background;

    QList<GalleryPhotoRef> m_photos;
    int m_photosVersion = 0;
    std::optional<int> m_savedSourcesVersion;
    std::shared_ptr<GalleryCatalog> m_catalog;
    std::shared_ptr<GalleryCatalog> m_savedCatalog;
    std::shared_ptr<GalleryCatalog> m_indexedCatalog;
    std::optional<QList<GalleryPhotoRef>> m_pickedPhotos;
    std::optional<std::set<GalleryCatalog::Year>> m_selectedYears;

    std::optional<QString> m_sessionId;
    std::optional<QString> m_startedAt;
    std::optional<QString> m_selectionKind;
    std::optional<QString> m_sourceDevice;
    bool m_onSourceDevice = true;

    bool m_picking = false;
    bool m_indexingFolder = false;
    int m_indexedCount = 0;
    int m_indexTotal = 0;
    bool m_showingYears = false;
    bool m_showingResults = false;
    bool m_analysing = false;
    bool m_halted = false;
    quint64 m_runGeneration = 0;
    bool m_suspended = false;
    bool m_restored = false;
    // The stored checkpoint could not be read whole: it is not overwritten until a new analysis has
    // archived it.
    bool m_restoreIncomplete = false;
    bool m_checkingArchive = false;
    std::optional<quint64> m_archiveCheck;
    bool m_closing = false;
    bool m_saving = false;
    std::optional<GalleryImportProgress> m_saveProgress;
    bool m_disposed = false;
    bool m_started = false;
    bool m_changed = false;

    bool m_stopping = false;
    GalleryRunCounts m_counts;
    std::optional<double> m_observedSeconds;
    std::optional<double> m_meanSeconds;
    std::optional<double> m_photoSeconds;
    std::optional<QString> m_blockedUntil;
    std::optional<int> m_doneAtStart;
    qint64 m_runStartedMs = 0;
    bool m_resumeMode = true;
    bool m_reviewRunning = false;
    bool m_reviewWasRunning = false;
    LifecycleState m_lifecycleState = LifecycleState::resumed;
    int m_standbyCount = 0;

    Completion<void> m_pendingStop;
    std::optional<Completion<void>> m_tracked;
    GalleryCheckpointQueue m_writes;
    std::optional<qint64> m_lastPersistMs;

    StoreSubscription m_sessionSubscription;
    AliveGuard m_alive;
};

} // namespace orvanta
