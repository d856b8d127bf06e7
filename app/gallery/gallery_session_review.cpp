/*
 * Runs a second, AI pass over photos that the main analysis left unidentified. chooseAiReview()
 * either lets the user pick photos for a new review job or takes up the unfinished one; both ways
 * lead through runRefinement(), which allows one tracked run at a time, to runRefinementImpl().
 * That run waits for a pending stop, creates the job if asked, and hands GalleryRefinement
 * callbacks that tell it whether to go on, when to save and whether standby came in between.
 * m_runGeneration ties the steps together: a coroutine that wakes up under a newer number leaves
 * the session's state alone.
 */
#include "app_localizations.h"
#include "core/errors.h"
#include "core/ids.h"
#include "gallery/gallery_job_status.h"
#include "gallery/gallery_session.h"
#include "gallery/gallery_session_parts.h"
#include "platform/preferences.h"
#include "services/activity_journal.h"
#include "services/ai_data_consent.h"
#include "services/travel_operation.h"
#include "ui/shared/texts_of.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cmath>

// The AI review of a gallery session: choosing its photos, running it and keeping its checkpoint.

namespace orvanta {

using namespace gallery_session_parts;

namespace {

// Builds the plan shown to the user while choosing. When the analysis does not hold every
// unidentified photo yet and the main job exists, those are fetched first, so that the plan counts
// them too.
QCoro::Task<GalleryRecognitionPlan> prepareReviewPlan(GalleryAnalysis* analysis, AliveToken alive,
    std::function<bool()> check, std::shared_ptr<GalleryRefinement> review,
    std::shared_ptr<GalleryCloud> mainCloud, QList<GalleryPhotoRef> photos)
{
    if (!analysis->unidentifiedComplete && mainCloud && mainCloud->jobId)
        co_await review->hydrateUnidentified(mainCloud, photos, check);
    // The analysis pointer leads into the session, so alive has to be tested after the wait and
    // before the pointer is used again. A session that is gone or has moved on yields an empty
    // plan.
    if (!alive || !check())
        co_return GalleryRecognitionPlan();
    co_return co_await GalleryRecognitionPlan::prepare(*analysis, check);
}

} // namespace

// Catches whatever the choice or the restart throws and reports it, unless the session is gone or
// closing by then. The alive token is taken before the first wait because m_closing may only be
// read while the session exists.
QCoro::Task<void> GallerySession::chooseAiReview()
{
    const AliveToken alive = m_alive.token();
    std::exception_ptr failure;
    try {
        co_await chooseAiReviewImpl();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && alive && !m_closing)
        reportAnalysisFailure(failure);
}

QCoro::Task<void> GallerySession::chooseAiReviewImpl()
{
    if (!sameOwner() || m_analysing || m_saving || m_closing || !m_refinement)
        co_return;
    const AliveToken alive = m_alive.token();
    const std::shared_ptr<GalleryRefinement> review = m_refinement;
    // Without a job, or with a finished one, there is nothing to take up, so a new choice is made.
    // An unfinished job skips this block and is continued below with its old photos.
    if (!review->cloud->jobId || review->complete) {
        if (!m_options.chooseAiPhotos)
            co_return;
        // The number is only read here, not raised: choosing photos is no run. Any run or stop
        // that begins while the chooser is open raises it and so voids the choice.
        const quint64 generation = m_runGeneration;
        const std::function<bool()> current = [alive, this, generation] {
            return alive && sameOwner() && m_runGeneration == generation && !m_closing;
        };
        GalleryAnalysis* analysis = &m_analysis;
        const std::shared_ptr<GalleryCloud> mainCloud = m_cloud;
        const QList<GalleryPhotoRef> photos = m_photos;
        const GalleryPlanPreparer preparer
            = [analysis, alive, current, review, mainCloud, photos](std::function<bool()> mounted) {
                  // The plan is prepared only as long as both sides want it: the session through
                  // current, the chooser through mounted.
                  const std::function<bool()> check = [current, mounted] { return current() && mounted(); };
                  return prepareReviewPlan(analysis, alive, check, review, mainCloud, photos);
              };
        const GalleryAiChooser chooser = m_options.chooseAiPhotos;
        const std::optional<QList<GalleryUnidentifiedPhoto>> chosen
            = co_await chooser(countryFilter, preparer);
        // The chooser can stay open for long, so the conditions from the top are tested again. An
        // empty optional means that nothing was chosen, which differs from an empty list.
        if (!chosen || !current() || m_analysing || m_saving)
            co_return;
        co_await m_store->requireAiConsent();
        if (!current())
            co_return;
        QList<GalleryUnidentifiedPhoto> readable;
        for (const GalleryUnidentifiedPhoto& photo : *chosen) {
            if (photo.photo && photo.photo->readable)
                readable << photo;
        }
        // Kept for startRefinement(), which takes its targets from here and clears the choice once
        // the job has started.
        m_aiChoice = readable;
        if (readable.isEmpty())
            co_return;
        m_analysis.beginRecognition(readable);
        // A completed review cannot take new photos, so it is replaced before runRefinement()
        // reads m_refinement.
        if (review->complete) {
            review->dispose();
            m_refinement = makeRefinement();
        }
        co_await runRefinement(true);
        co_return;
    }
    // A stop still on its way must end first; otherwise its interrupt could reach the job after
    // the restart.
    Completion<void> stop = m_pendingStop;
    co_await stop;
    if (!alive)
        co_return;
    // A restart is needed when the job is known to be interrupted, and also when a stop by hand
    // was never confirmed, since the job may have stopped all the same.
    if (review->cloud->interrupted || (m_counts.manualStop && m_counts.stopPending)) {
        co_await review->cloud->restart();
        if (!alive)
            co_return;
    }
    if (!sameOwner())
        co_return;
    m_counts.stopPending = false;
    m_counts.manualStop = false;
    update();
    co_await runRefinement();
}

// Starts a run only when none is going. Otherwise the arguments are dropped and the caller just
// waits for the tracked work to end.
QCoro::Task<void> GallerySession::runRefinement(bool start, bool upload)
{
    if (!m_analysing) {
        const std::function<QCoro::Task<void>()> work
            = [this, start, upload] { return runRefinementImpl(start, upload); };
        co_await trackProcessing(work);
        co_return;
    }
    if (m_tracked) {
        Completion<void> tracked = *m_tracked;
        co_await tracked;
    }
}

QCoro::Task<void> GallerySession::runRefinementImpl(bool start, bool upload)
{
    const std::shared_ptr<GalleryRefinement> review = m_refinement;
    if (!review || !sameOwner() || m_analysing || m_saving || m_closing)
        co_return;
    const AliveToken alive = m_alive.token();
    // Compared again later: a changed count reveals a standby that began and ended between two
    // looks at the application's state.
    const int standbyAtStart = m_standbyCount;
    // Raising the number makes every older run inactive, so at most one run passes the active
    // test.
    const quint64 generation = ++m_runGeneration;
    const std::function<bool()> active = [alive, this, generation] {
        return alive && sameOwner() && !m_halted && m_runGeneration == generation;
    };
    m_analysing = true;
    m_reviewRunning = true;
    m_halted = false;
    update();
    const QString languageTag = language();
    std::exception_ptr failure;
    try {
        Completion<void> stop = m_pendingStop;
        co_await stop;
        bool proceed = active();
        if (proceed && start && !review->cloud->jobId)
            proceed = co_await startRefinement(review, active, languageTag);
        if (proceed && active()) {
            const int count = int(review->targets.size());
            if (upload)
                m_background.begin(texts().fromPhoto(), texts().photoSearchRunning(), count);
            const qint64 startedMs = m_clock->elapsedMs();
            const int nextAtStart = review->next;
            const int doneAtStart = review->done;
            // Filled after startRefinement(), so it holds the job id known before the run. The
            // checkpoints share it, and a job created during the run shows up as a different id.
            auto seenJob = std::make_shared<std::optional<QString>>(review->cloud->jobId);
            const GalleryRefinement::CheckpointCallback onCheckpoint
                = [this, review, active, upload, startedMs, nextAtStart, doneAtStart, seenJob] {
                      return refinementCheckpoint(
                          review, active, upload, startedMs, nextAtStart, doneAtStart, seenJob);
                  };
            const GalleryRefinement::Check inStandby = [alive, this, standbyAtStart] {
                return !alive || !applicationResumed() || m_standbyCount != standbyAtStart;
            };
            co_await review->run(active, onCheckpoint, inStandby, upload);
            if (alive && active())
                runDetached(checkArchive(generation), QStringLiteral("gallery archive check"));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (failure) {
        qCInfo(lcGallerySession) << "review run failed:" << errorMessage(failure);
        // A failure during or after standby is probably its consequence, so the run is suspended
        // for a later continuation instead of being reported. Suspending raises m_runGeneration,
        // which makes the closing block below skip itself.
        if (sameOwner() && !m_halted && m_runGeneration == generation) {
            if (applicationResumed() && m_standbyCount == standbyAtStart)
                reportAnalysisFailure(failure);
            else
                suspendPreparation();
        }
    }
    if (!m_disposed && m_runGeneration == generation) {
        m_analysing = false;
        m_reviewRunning = false;
        update();
        m_background.end();
        co_await persistCheckpoint(true);
    }
}

// Returns false when the run should not go on: it was overtaken, or no readable target is left.
// Without a choice in m_aiChoice, all unidentified photos are the candidates.
QCoro::Task<bool> GallerySession::startRefinement(
    std::shared_ptr<GalleryRefinement> review, std::function<bool()> active, QString languageTag)
{
    if (!m_analysis.unidentifiedComplete && m_cloud && m_cloud->jobId)
        co_await review->hydrateUnidentified(m_cloud, m_photos, active);
    if (!active())
        co_return false;
    QList<GalleryUnidentifiedPhoto> targets;
    for (const GalleryUnidentifiedPhoto& photo : m_aiChoice ? *m_aiChoice : m_analysis.unidentifiedPhotos()) {
        if (photo.photo && photo.photo->readable)
            targets << photo;
    }
    if (targets.isEmpty()) {
        message(texts().photoLoadFailed());
        co_return false;
    }
    review->start(targets, languageTag);
    m_aiChoice.reset();
    // The old timings belong to an earlier job and would distort the estimate for this one.
    m_aiResultSeconds.reset();
    aiPreparationSeconds.reset();
    co_return true;
}

QCoro::Task<void> GallerySession::refinementCheckpoint(std::shared_ptr<GalleryRefinement> review,
    std::function<bool()> active, bool upload, qint64 startedMs, int nextAtStart, int doneAtStart,
    std::shared_ptr<std::optional<QString>> seenJob)
{
    if (!active())
        co_return;
    // Both rates count only what this run achieved. With next at 3 on start and 7 now, 10 seconds
    // give 10 / (7 - 3) = 2.5 seconds per prepared photo; without progress the previous value
    // stays.
    const double elapsed = double(m_clock->elapsedMs() - startedMs) / 1000.0;
    if (review->next > nextAtStart)
        aiPreparationSeconds = elapsed / (review->next - nextAtStart);
    if (review->done > doneAtStart)
        m_aiResultSeconds = elapsed / (review->done - doneAtStart);
    update();
    const int count = int(review->targets.size());
    if (upload)
        m_background.progress(review->next, count, texts().galleryAiProgress(review->done, count));
    // A new job id, the end and a pause are turning points that are saved by force; ordinary
    // progress leaves the decision to persistCheckpoint().
    const bool force = review->cloud->jobId != *seenJob || review->complete || review->paused;
    *seenJob = review->cloud->jobId;
    co_await persistCheckpoint(force);
}

} // namespace orvanta
