#pragma once

#include "core/async.h"
#include "core/change_notifier.h"
#include "core/clock.h"
#include "core/json.h"
#include "gallery/gallery_analysis.h"
#include "gallery/gallery_cloud.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace orvanta {

// The AI review of an analysis: a second, visual job over the photos that stayed unsettled. It
// uploads the chosen photos one by one while the server works, follows the job's status and
// results, hands each result to the analysis, and keeps its own section of the gallery checkpoint.
// Runs on the user-interface thread; at most one run at a time.
class GalleryRefinement : public ChangeNotifier {
public:
    static constexpr int kSchema = 1;
    static constexpr int kWaitingLimit = 240;
    static constexpr int kResultsPage = 100;
    static constexpr qint64 kPollMs = 3'000;

    using Check = std::function<bool()>;
    using CheckpointCallback = std::function<QCoro::Task<void>()>;

    // The analysis must outlive the review.
    GalleryRefinement(
        std::shared_ptr<GalleryCloud> cloud, GalleryAnalysis* analysis, Clock& clock = Clock::system());
    ~GalleryRefinement() override;

    std::shared_ptr<GalleryCloud> cloud;
    GalleryAnalysis* analysis;
    QList<GalleryUnidentifiedPhoto> targets;
    QString language = QStringLiteral("en");
    QHash<QString, QString> pixelDigests;
    QSet<QString> localFailures;
    QSet<QString> finishedTokens;
    QSet<QString> failedTokens;
    int next = 0;
    int done = 0;
    int failed = 0;
    bool running = false;
    bool paused = false;
    bool complete = false;
    std::optional<QString> blockedUntil;
    std::optional<double> meanSeconds;

    // What the review found among its targets: the places its photos now belong to, and the
    // photos it placed nowhere. Worked out from the analysis, so it holds after a restore too.
    struct Outcome {
        int placesFound = 0;
        int unrecognised = 0;
    };
    Outcome outcome() const;

    // StateError "Resume the existing visual analysis" while a run or a job exists; ArgumentError
    // "No photos to analyse" when no photo is left once repeated ones are dropped.
    void start(const QList<GalleryUnidentifiedPhoto>& photos, const QString& language);
    // A second call while a run is under way shares the first one.
    QCoro::Task<void> run(Check active, CheckpointCallback onCheckpoint, Check inStandby, bool upload = true);
    QCoro::Task<void> interrupt();
    void dispose() override;

    Json checkpoint() const;
    // Ignored while running or for another schema; TypeError for a section whose job is no object.
    void restore(const Json& section, const QList<GalleryPhotoRef>& photos);
    QCoro::Task<void> hydrateUnidentified(
        std::shared_ptr<GalleryCloud> mainCloud, QList<GalleryPhotoRef> photos, Check active);

    // The stand-in of a photo that lives on another device.
    static GalleryPhotoRef remote(const QString& sourceToken);

private:
    bool sameOwner() const;
    void recount();
    QCoro::Task<void> checkpointNow();
    QCoro::Task<void> runImpl(Check active, Check inStandby, bool upload);
    QCoro::Task<void> loop(std::function<bool()> alive, Check inStandby, bool upload);
    // One page of the job's results into the photos they name (by source token or pixel digest);
    // FormatError for a row without its position, a row without names is skipped past.
    void takeResults(const QList<Json>& rows, GalleryCloud& client);
    // The job's status: its pace, a block, whether it is paused or done (only once the last page
    // of results, shorter than a full one, was read).
    void takeStatus(const Json& reply, qsizetype resultRows);
    // Uploads the next photo, or counts it failed when it cannot be read; answers whether it was
    // sent (false for a duplicate or an unreadable photo), none once the run ended meanwhile.
    QCoro::Task<std::optional<bool>> uploadNext(
        std::shared_ptr<GalleryCloud> client, std::function<bool()> alive, Check inStandby);

    std::optional<Completion<void>> m_task;
    CheckpointCallback m_onCheckpoint;
    quint64 m_generation = 0;
    bool m_stopped = false;
    bool m_duplicateSkipped = false;
    Clock& m_clock;
    AliveGuard m_alive;
};

} // namespace orvanta
