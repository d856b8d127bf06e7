/*
 * Drives the main analysis of a gallery session from start to end. With a job client, run() leads
 * through runCloud() to a loop that alternates between asking for status and results and
 * announcing photos, until the job is done, halted or overtaken; without one, photos are analysed
 * one after another. Each run raises m_runGeneration and tests it after its waits, which is how
 * interrupt() and suspendPreparation() end a run they cannot cancel directly. m_tracked holds the
 * work in progress and m_pendingStop the latest stop, and new runs wait for that stop before they
 * touch the job. After standby, continueAfterStandby() picks the suspended work up again.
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

// The run of a gallery analysis: the recognition job's loop of status, results and announcements,
// its stop, the standby of the application, and the per-photo path without a job client.

namespace orvanta {

using namespace gallery_session_parts;

namespace {

const QString kInvalidStatus = QStringLiteral("Invalid gallery job status");
const QString kInvalidResults = QStringLiteral("Invalid gallery results");

// Lets the events queued meanwhile run before the loop goes on.
QCoro::Task<void> yieldOnce()
{
    Completion<void> turn;
    // The lambda's copy and the awaited object stand for the same completion; mutable is needed
    // because setValue() is called on the captured copy.
    QTimer::singleShot(0, [turn]() mutable { turn.setValue(); });
    co_await turn;
}

} // namespace

void GallerySession::run()
{
    runDetached(runTask(), QStringLiteral("gallery run"));
}

// Waits for a stop in progress, then chooses between the job and the per-photo path. After a stop
// by hand the receipts are fetched first, and the job is restarted if it is interrupted or the
// stop was never confirmed.
QCoro::Task<void> GallerySession::runTask()
{
    const AliveToken alive = m_alive.token();
    std::exception_ptr failure;
    try {
        Completion<void> stop = m_pendingStop;
        co_await stop;
        if (!alive || !sameOwner() || m_stopping)
            co_return;
        const std::shared_ptr<GalleryCloud> cloud = m_cloud;
        if (!cloud) {
            co_await runPerPhoto();
            co_return;
        }
        if (m_counts.manualStop) {
            co_await cloud->synchronizeReceipts();
            if (!alive)
                co_return;
            if (cloud->jobId && (cloud->interrupted || m_counts.stopPending)) {
                co_await cloud->restart();
                if (!alive)
                    co_return;
            }
        }
        if (!sameOwner())
            co_return;
        // Cleared only once the restart has succeeded. If it throws, both flags stay set and the
        // next run() tries the restart again.
        m_counts.stopPending = false;
        m_counts.manualStop = false;
        update();
        co_await runCloud(true);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && alive && sameOwner())
        reportAnalysisFailure(failure);
}

QCoro::Task<void> GallerySession::runCloud(bool resume)
{
    // Remembered so that continueAfterStandby() can go on in the same mode, announcing photos or
    // only following the job.
    m_resumeMode = resume;
    const std::function<QCoro::Task<void>()> work = [this, resume] { return runCloudImpl(resume); };
    co_await trackProcessing(work);
}

// Publishes the work as m_tracked, so that others can wait for its end, and returns when it has
// ended.
QCoro::Task<void> GallerySession::trackProcessing(std::function<QCoro::Task<void>()> work)
{
    const AliveToken alive = m_alive.token();
    Completion<void> done;
    // Set before work() is called, because the coroutine runs at once up to its first real wait
    // and may already look at m_tracked.
    m_tracked = done;
    std::function<void()> forget = [alive, this, done] {
        // Newer work may have replaced the entry by now; only the work's own entry may be removed.
        if (alive && m_tracked && m_tracked->sameAs(done))
            m_tracked.reset();
    };
    settleInto<void>(work(), done, forget);
    co_await done;
}

// Wraps one cloudLoop() with its bookkeeping: it opens a new generation, turns a failure into a
// report or a suspension, and closes the run if no newer one has taken over.
QCoro::Task<void> GallerySession::runCloudImpl(bool resume)
{
    const AliveToken alive = m_alive.token();
    const std::shared_ptr<GalleryCloud> cloud = m_cloud;
    if (!cloud)
        co_return;
    // Whole years and selections of two or more photos are announced by metadata alone. Only a
    // single photo chosen otherwise is sent as an image.
    const bool metadataOnly = m_selectionKind == QLatin1String("years") || m_photos.size() >= 2;
    const int standbyAtStart = m_standbyCount;
    // Reset so that the first status of this run sets the baseline for the observed speed.
    m_doneAtStart.reset();
    m_runStartedMs = m_clock->elapsedMs();
    const quint64 generation = ++m_runGeneration;
    m_analysing = true;
    m_halted = false;
    m_counts.finished = false;
    update();

    std::exception_ptr failure;
    try {
        co_await cloudLoop(resume, generation, metadataOnly, cloud);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (failure) {
        qCInfo(lcGallerySession) << "gallery run failed:" << errorMessage(failure);
        // A failure of an overtaken run is only logged. In the current run it halts and is
        // reported, unless standby came in between, in which case the run is suspended and
        // continued later.
        if (isRunActive(generation)) {
            if (applicationResumed() && m_standbyCount == standbyAtStart) {
                m_halted = true;
                reportAnalysisFailure(failure);
            } else {
                suspendPreparation();
            }
        }
    }
    // Suspension and interruption raise the number, so this closing step belongs to a run that
    // ended by itself.
    if (!m_disposed && m_runGeneration == generation) {
        m_analysing = false;
        update();
    }
    if (sameOwner() && m_runGeneration == generation && m_counts.finished)
        runDetached(checkArchive(m_runGeneration), QStringLiteral("gallery archive check"));
    if (m_runGeneration == generation)
        m_background.end();
    co_await persistCheckpoint(true);
    if (!alive)
        co_return;
    if (!m_disposed && m_runGeneration == generation) {
        m_analysing = false;
        update();
    }
}

// What one run of the cloud loop carries from one turn to the next.
struct GallerySession::CloudRun {
    bool resume = true;
    bool metadataOnly = false;
    std::shared_ptr<GalleryCloud> cloud;
    // True while the session lives and this run is the current one; tested after each wait before
    // shared state is changed.
    std::function<bool()> active;
    QList<GalleryPhotoRef> photos;
    int count = 0;
    // Finds the session's own photo for a result; results without an entry here get a photo
    // restored from their key.
    QHash<QString, GalleryPhotoRef> byKey;
    // Empty until the first status, and emptied again after a full queue to force a fresh one.
    std::optional<qint64> lastStatusMs;
    bool receiptsTaken = false;
    // Set once the seal call has returned, so that it is sent once per run even if the status does
    // not show it yet.
    bool sealSent = false;
    bool sealed = false;
    // The number of announced photos as the job last reported it, raised locally between two
    // statuses.
    qint64 uploaded = 0;
};

// Prepares or resumes the job and then repeats status, announcement and waiting. With resume false
// it only follows an existing job: it creates nothing, announces nothing and never seals.
QCoro::Task<void> GallerySession::cloudLoop(
    bool resume, quint64 generation, bool metadataOnly, std::shared_ptr<GalleryCloud> cloud)
{
    CloudRun run;
    run.resume = resume;
    run.metadataOnly = metadataOnly;
    run.cloud = std::move(cloud);
    run.active = activeTest(generation);
    if (resume)
        recordActivityDetached(
            m_store, kImport, QStringLiteral("started"), kAnalysisDetail, std::nullopt, true, *m_clock);
    const QString languageTag = language();
    {
        Completion<void> stop = m_pendingStop;
        co_await stop;
    }
    if (!run.active())
        co_return;
    // A copy, so that indexes such as m_counts.next keep their meaning for the whole run.
    run.photos = m_photos;
    run.count = int(run.photos.size());
    for (const GalleryPhotoRef& photo : std::as_const(run.photos))
        run.byKey.insert(photo->key, photo);
    if (resume) {
        m_background.begin(texts().fromPhoto(), texts().galleryProgress(m_counts.next, run.count), run.count);
        m_background.progress(m_counts.next, run.count, texts().galleryProgress(m_counts.next, run.count));
    }
    if (!run.cloud->jobId) {
        // There is no job to follow, and only a resuming run may create one.
        if (!resume)
            co_return;
        co_await run.cloud->create(run.count, languageTag);
    } else if (resume) {
        Json data = Json::object();
        data["total"] = run.count;
        co_await run.cloud->call(QStringLiteral("resume"), data);
    }
    if (!run.active())
        co_return;
    co_await persistCheckpoint(true);

    while (true) {
        if (!run.active())
            co_return;
        // While photos remain, a status younger than kPollMs is good enough and the pass goes
        // straight to announcing. Once everything is announced, each pass asks again.
        const bool recentStatus = run.lastStatusMs && m_clock->elapsedMs() - *run.lastStatusMs < kPollMs
            && m_counts.next < run.count;
        if (!recentStatus) {
            const CloudStep step = co_await cloudStatusStep(run);
            if (step == CloudStep::stop)
                co_return;
            if (step == CloudStep::next)
                continue;
        }
        // Metadata goes out without a limit here. Images are held back while too many wait: with
        // 12 uploaded and 9 done, 3 are waiting, and the next is sent only if that is below
        // kWaitingImages.
        if (run.resume && m_onSourceDevice && m_counts.next < run.count
            && (run.metadataOnly || run.uploaded - m_counts.cloudDone < kWaitingImages)) {
            if (co_await cloudUploadStep(run) == CloudStep::stop)
                co_return;
            continue;
        }
        if (m_counts.next >= run.count) {
            // With everything announced the rest happens in the job, so the background work can
            // end although the loop goes on polling.
            m_background.end();
            // Sealing tells the job that no further photos follow. It comes only after the last
            // announcement, and not again for a job that already reports itself sealed.
            if (run.resume && !run.sealed && !run.sealSent) {
                co_await run.cloud->call(QStringLiteral("seal"));
                run.sealSent = true;
                if (!run.active())
                    co_return;
            }
        }
        // Also reached with photos left, when too many images are waiting; the pause then gives
        // the job time to work through them.
        if (!m_counts.finished) {
            co_await persistCheckpoint(false);
            if (!run.active())
                co_return;
            co_await m_clock->sleep(kPollMs);
            continue;
        }
        if (run.resume)
            recordActivityDetached(
                m_store, kImport, QStringLiteral("completed"), kAnalysisDetail, std::nullopt, true, *m_clock);
        co_return;
    }
}

// Asks the job how far it is, takes its receipts once and the next page of results, and shows the
// progress. A full page asks again at once; a paused or interrupted job halts the run; a job that is
// only followed ends once it has done every announced photo.
QCoro::Task<GallerySession::CloudStep> GallerySession::cloudStatusStep(CloudRun& run)
{
    GalleryCloud& cloud = *run.cloud;
    const Json status = co_await cloud.call(QStringLiteral("status"));
    run.lastStatusMs = m_clock->elapsedMs();
    if (!run.active())
        co_return CloudStep::stop;
    if (!status.is_object())
        throw FormatError(kInvalidStatus);
    if (!run.receiptsTaken && status.value("receipt_ledger", Json(nullptr)) == Json(1)) {
        // Set before the wait, so the ledger is asked for once per run at most.
        run.receiptsTaken = true;
        co_await cloud.synchronizeReceipts(status);
        if (!run.active())
            co_return CloudStep::stop;
        // Skips only the unbroken stretch of received photos. Starting at 0 with photos 0, 1 and 3
        // received, next becomes 2, and photo 3 is still announced in its turn.
        while (m_counts.next < run.count && cloud.received(*run.photos[m_counts.next]))
            ++m_counts.next;
    }
    run.sealed = galleryJobSealed(status);
    // A sealed job takes no more photos, so all count as announced and the upload step is no
    // longer reached.
    if (run.sealed)
        m_counts.next = run.count;
    const QList<Json> rows = co_await cloud.results();
    const GallerySource source(nullptr, m_onSourceDevice);
    for (const Json& row : rows) {
        if (!run.active())
            co_return CloudStep::stop;
        // The ordinal becomes the cursor below; without a whole number the place in the results
        // would be lost, so this ends the run instead of skipping the row.
        const auto ordinal = row.find("ordinal");
        if (ordinal == row.end() || !ordinal->is_number_integer())
            throw FormatError(kInvalidResults);
        const std::optional<QString> key = galleryResultKey(row, cloud.sources, m_onSourceDevice);
        if (key && row.value("state", Json(nullptr)) == Json("done")) {
            const GalleryPhotoRef photo
                = run.byKey.value(*key, nullptr) ? run.byKey.value(*key) : source.restore(*key);
            const auto digest = row.find("digest");
            try {
                m_analysis.receive(row.value("result", Json(nullptr)), photo,
                    digest != row.end() && digest->is_string() ? toQString(*digest) : QString());
            } catch (const TypeError& error) {
                // One malformed row must not stop every later resume at the same place.
                qCWarning(lcGallerySession) << "result row skipped:" << error.what();
            }
        }
        // Moved on after the row was handled, and also for rows that are skipped or not done. A
        // stop in the middle of a page thus leaves the cursor at the last handled row.
        cloud.cursor = ordinal->get<qint64>();
    }
    if (!run.active())
        co_return CloudStep::stop;

    const GalleryJobProgress progress = galleryJobProgress(status);
    run.uploaded = qint64(progress.uploaded);
    showJobProgress(progress, rows.size() < kResultsPage);

    if (progress.state == QLatin1String("paused") || progress.state == QLatin1String("interrupted")) {
        // A stopped job can still have results waiting. The halt is put off until a page comes
        // back that is not full.
        if (rows.size() == kResultsPage) {
            co_await persistCheckpoint(false);
            co_return CloudStep::next;
        }
        m_halted = true;
        update();
        co_return CloudStep::stop;
    }
    if (rows.size() == kResultsPage) {
        co_await persistCheckpoint(false);
        co_await yieldOnce();
        co_return CloudStep::next;
    }
    // Following only: the job has nothing more to give once every announced photo is done.
    if (!run.resume && !run.sealed && m_counts.cloudDone >= run.uploaded)
        co_return CloudStep::stop;
    co_return CloudStep::proceed;
}

// Copies the job's figures into the session and derives the speed. lastPage says that the page
// just read was not full, so no further results are expected.
void GallerySession::showJobProgress(const GalleryJobProgress& progress, bool lastPage)
{
    m_counts.cloudDone = int(progress.done);
    m_counts.total = int(progress.total);
    // The job does not know of photos that could not be read on this device, so they are added to
    // its own failures.
    m_counts.failed = m_counts.readFailed + int(progress.failed);
    // A job that is done while its last page was full still has results to fetch, so it does not
    // count as finished yet.
    m_counts.finished = progress.state == QLatin1String("done") && lastPage;
    if (m_counts.finished)
        m_analysing = false;
    if (!m_doneAtStart)
        m_doneAtStart = m_counts.cloudDone;
    // Only photos done since the run's first status count, while the time runs from the run's
    // start. With 40 done at first and 45 now, 10 seconds give 2 seconds per photo; before the
    // first new one there is no value.
    const int progressed = m_counts.cloudDone - *m_doneAtStart;
    m_observedSeconds = progressed >= 1
        ? std::optional<double>(double(m_clock->elapsedMs() - m_runStartedMs) / 1000.0 / progressed)
        : std::nullopt;
    m_meanSeconds = progress.meanSeconds;
    m_blockedUntil = progress.blockedUntil;
    update();
}

// What one announcement came to.
struct GallerySession::AnnounceTurn {
    bool queueFull = false;
    // Refers to a single photo that could not be sent in any form. Unread photos of a batch appear
    // only in unreadableCount.
    bool unreadable = false;
    int unreadableCount = 0;
};

// Sends the batch and sums up the outcome, leaving waiting, counting and moving on to
// cloudUploadStep(). Only a full queue and an unreadable single photo become part of the result;
// other errors are thrown on.
QCoro::Task<GallerySession::AnnounceTurn> GallerySession::announceBatch(
    CloudRun& run, QList<GalleryPhotoRef> batch)
{
    GalleryCloud& cloud = *run.cloud;
    const std::function<bool()>& active = run.active;
    AnnounceTurn turn;
    try {
        if (batch.size() == 1) {
            const bool sent = co_await cloud.upload(batch.constFirst(), active, run.metadataOnly);
            if (active()) {
                // An image that was not sent although no error occurred is counted as a
                // repetition. It does not raise the uploaded count either.
                if (!sent && !run.metadataOnly)
                    m_analysis.repeated += 1;
                if (sent)
                    run.uploaded += 1;
            }
        } else {
            const QList<GalleryPhotoRef> unread = co_await cloud.uploadMetadataBatch(batch, active);
            if (active()) {
                // Only what was really announced counts: a batch of 10 with 2 unread photos adds
                // 8.
                run.uploaded += batch.size() - unread.size();
                turn.unreadableCount = int(unread.size());
            }
        }
    } catch (const BackendError& error) {
        if (error.message() != QLatin1String("GALLERY_QUEUE_FULL"))
            throw;
        turn.queueFull = true;
    } catch (const GalleryPhotoReadError&) {
        // A batch reports its unread photos through the return value, so a read error thrown from
        // one cannot be tied to a photo.
        if (batch.size() != 1)
            throw;
        turn.unreadable = true;
        turn.unreadableCount = 1;
    }
    // A photo that cannot be decoded here (HEIC, say) still has its metadata: it goes as a
    // metadata item, placed by its position, rather than not at all.
    if (turn.unreadable && !run.metadataOnly && active()) {
        bool sent = false;
        bool announced = true;
        try {
            sent = co_await cloud.upload(batch.constFirst(), active, true);
        } catch (const BackendError&) {
            // A backend error says nothing about the photo and must not be counted as an
            // unreadable file. This handler has to stand before the general one, which would
            // otherwise take it.
            throw;
        } catch (const std::exception&) {
            // Its metadata cannot be read either: it counts as unreadable.
            announced = false;
        }
        if (announced && active()) {
            turn.unreadable = false;
            turn.unreadableCount = 0;
            if (sent)
                run.uploaded += 1;
        }
    }
    co_return turn;
}

// Announces the next photo (or, metadata only, the next batch). A full queue waits and asks for the
// status again; a photo that cannot be decoded goes as metadata; unreadable photos count as failed,
// unless standby closed the files, which suspends the preparation.
QCoro::Task<GallerySession::CloudStep> GallerySession::cloudUploadStep(CloudRun& run)
{
    // The last batch is cut to what is left: with 250 photos and next at 245, it has at most 5.
    const int batchSize
        = run.metadataOnly ? std::min(GalleryCloud::kBatchLimit, run.count - m_counts.next) : 1;
    const QList<GalleryPhotoRef> batch = run.photos.mid(m_counts.next, batchSize);
    const qint64 startedMs = m_clock->elapsedMs();
    const int standbyBefore = m_standbyCount;
    const AnnounceTurn turn = co_await announceBatch(run, batch);
    if (!run.active())
        co_return CloudStep::stop;
    // next has not moved, so the same batch is announced again after the wait. Clearing the time
    // makes the loop ask for a new status first.
    if (turn.queueFull) {
        co_await m_clock->sleep(kQueueFullWaitMs);
        run.lastStatusMs.reset();
        co_return CloudStep::next;
    }
    if (turn.unreadableCount > 0) {
        // Standby may have closed the files under us: wait for the program to come back.
        if (!applicationResumed() || m_standbyCount != standbyBefore) {
            suspendPreparation();
            co_return CloudStep::stop;
        }
        // Both are raised: failed shows the loss at once, and readFailed keeps it when
        // showJobProgress() computes failed anew from the job's figures.
        m_counts.readFailed += turn.unreadableCount;
        m_counts.failed += turn.unreadableCount;
    }
    if (!turn.unreadable) {
        // A smoothed time per photo, in which the newest batch weighs a quarter. With 2.0 seconds
        // so far and 4.0 now, the result is 0.75 * 2.0 + 0.25 * 4.0 = 2.5.
        const double seconds = double(m_clock->elapsedMs() - startedMs) / 1000.0 / double(batch.size());
        m_counts.preparationSeconds
            = m_counts.preparationSeconds ? 0.75 * *m_counts.preparationSeconds + 0.25 * seconds : seconds;
    }
    // Unreadable photos are passed over as well, or the run would stay at the same place.
    m_counts.next += int(batch.size());
    update();
    m_background.progress(m_counts.next, run.count, texts().galleryProgress(m_counts.next, run.count));
    co_await persistCheckpoint(false);
    co_return CloudStep::next;
}

// Stops whatever runs, at once for the user and afterwards for the job. The state changes here
// without waiting, while stopOperation() confirms the stop in the background. A second call during
// a stop does nothing.
void GallerySession::interrupt()
{
    if (m_stopping)
        return;
    m_suspended = false;
    recordActivityDetached(
        m_store, kImport, QStringLiteral("cancelled"), kAnalysisDetail, std::nullopt, true, *m_clock);
    if (m_source)
        m_source->cancelIndex();
    m_background.end();
    // Makes the running loop inactive, so it leaves at its next test. The job, the tracked work
    // and the review are copied here so that the stop keeps to them even if the session replaces
    // them.
    const quint64 generation = ++m_runGeneration;
    const std::shared_ptr<GalleryCloud> cloud = m_cloud;
    const std::optional<Completion<void>> tracked = m_tracked;
    const std::shared_ptr<GalleryRefinement> review = m_reviewRunning ? m_refinement : nullptr;
    m_counts.manualStop = true;
    // Something has to be confirmed only if a job exists or a review was running.
    m_counts.stopPending = (cloud && cloud->jobId) || m_reviewRunning;
    m_stopping = true;
    m_halted = true;
    m_analysing = false;
    update();
    Completion<void> operation;
    // Published before the stop begins, so that a run started from now on finds it and waits.
    m_pendingStop = operation;
    settleInto<void>(stopOperation(generation, cloud, tracked, review), operation);
}

QCoro::Task<void> GallerySession::stopFinished()
{
    Completion<void> operation = m_pendingStop;
    co_await operation;
}

// Asks the job to stop, waits for the local work to end and asks again if needed. A stop that
// stays unconfirmed leaves stopPending set, which makes the next run() restart the job.
QCoro::Task<void> GallerySession::stopOperation(quint64 generation, std::shared_ptr<GalleryCloud> cloud,
    std::optional<Completion<void>> tracked, std::shared_ptr<GalleryRefinement> review)
{
    const AliveToken alive = m_alive.token();
    bool confirmed = true;
    if (review) {
        try {
            co_await review->interrupt();
        } catch (const std::exception& error) {
            confirmed = false;
            qCInfo(lcGallerySession) << "review stop not confirmed:" << error.what();
        }
    } else {
        try {
            if (cloud && cloud->jobId)
                co_await cloud->interrupt();
        } catch (const std::exception& error) {
            confirmed = false;
            qCInfo(lcGallerySession) << "stop not confirmed:" << error.what();
        }
        // Only the end of the work matters here; its failure must not prevent the stop.
        if (tracked) {
            try {
                co_await *tracked;
            } catch (const std::exception&) { }
        }
        // The run may have been creating its job when the stop came, so the first attempt found no
        // id. Now that the work has ended, the id is known and the job can be interrupted. An
        // unconfirmed first attempt is repeated here too.
        if (!confirmed || (cloud && cloud->jobId && !cloud->interrupted)) {
            confirmed = true;
            try {
                co_await cloud->interrupt();
            } catch (const std::exception& error) {
                confirmed = false;
                qCInfo(lcGallerySession) << "stop not confirmed:" << error.what();
            }
        }
    }
    if (!alive)
        co_return;
    // A newer run has its own flags, and a late answer to this stop must not overwrite them.
    if (sameOwner() && m_runGeneration == generation) {
        m_counts.stopPending = !confirmed;
        update();
        if (!confirmed)
            message(texts().galleryStopPending());
    }
    if (!m_disposed && m_runGeneration == generation) {
        m_stopping = false;
        update();
    }
    if (sameOwner())
        co_await persistCheckpoint(true);
}

void GallerySession::didChangeAppLifecycleState(LifecycleState state)
{
    // The hidden state is passed on the way out and again on the way back from paused. Only the
    // way out counts, so hidden, paused, hidden, resumed raises the count by 1.
    if (state == LifecycleState::hidden && m_lifecycleState != LifecycleState::paused)
        ++m_standbyCount;
    m_lifecycleState = state;
    if (state == LifecycleState::resumed)
        runDetached(continueAfterStandby(), QStringLiteral("gallery standby"));
}

// Ends the current run without calling it failed or cancelled, and marks it for continuation.
// Raising the number makes the run leave at its next test.
void GallerySession::suspendPreparation()
{
    // Noted first, so that continueAfterStandby() knows whether to resume the review or the main
    // job.
    m_reviewWasRunning = m_reviewRunning;
    m_suspended = true;
    ++m_runGeneration;
    m_halted = true;
    m_analysing = false;
    update();
    runDetached(persistCheckpoint(true), QStringLiteral("gallery checkpoint"));
    // The program may be back already, and then no further resumed event would come to trigger the
    // continuation.
    if (applicationResumed())
        runDetached(continueAfterStandby(), QStringLiteral("gallery standby"));
}

// Resumes suspended work once the old run has ended. Nothing is resumed after a stop by hand or
// while one of the two jobs is interrupted.
QCoro::Task<void> GallerySession::continueAfterStandby()
{
    const AliveToken alive = m_alive.token();
    const std::shared_ptr<GalleryCloud> cloud = m_cloud;
    const std::shared_ptr<GalleryRefinement> review = m_refinement;
    if (m_counts.manualStop || (cloud && cloud->interrupted) || (review && review->cloud->interrupted)
        || !m_suspended)
        co_return;
    // Called from inside the tracked work itself this only waits for that work to end; it never
    // holds the work up.
    if (m_tracked) {
        Completion<void> tracked = *m_tracked;
        try {
            co_await tracked;
        } catch (const std::exception&) { }
        if (!alive)
            co_return;
    }
    // Tested again because much can change during the wait. If two calls waited for the same work,
    // the first clears m_suspended and the second ends here.
    if (!m_suspended || !sameOwner() || m_closing || m_saving || m_picking || !m_showingResults
        || m_showingYears || !applicationResumed())
        co_return;
    m_suspended = false;
    if (m_reviewWasRunning)
        co_await runRefinement();
    else
        co_await runCloud(m_resumeMode);
}

// Analyses the photos one by one when the session has no job client. m_counts.next moves on only
// past finished or unreadable photos, so a later run begins with the photo at which this one
// stopped.
QCoro::Task<void> GallerySession::runPerPhoto()
{
    if (!sameOwner())
        co_return;
    const AliveToken alive = m_alive.token();
    const quint64 generation = ++m_runGeneration;
    const qint64 startedMs = m_clock->elapsedMs();
    int processed = 0;
    m_analysing = true;
    m_halted = false;
    update();
    recordActivityDetached(
        m_store, kImport, QStringLiteral("started"), kAnalysisDetail, std::nullopt, true, *m_clock);
    const QString languageTag = language();
    const std::function<bool()> active = activeTest(generation);
    const QList<GalleryPhotoRef> photos = m_photos;
    while (m_counts.next < photos.size() && active()) {
        bool unreadable = false;
        std::exception_ptr failure;
        try {
            co_await m_analysis.analyse(photos[m_counts.next], languageTag, active);
        } catch (const GalleryPhotoReadError&) {
            unreadable = true;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!alive)
            co_return;
        if (!active())
            break;
        // An unreadable photo counts as failed and is passed over, without entering the average
        // time or stopping the run.
        if (unreadable) {
            ++m_counts.failed;
            ++m_counts.next;
            update();
            continue;
        }
        // Any other failure ends the run with next unchanged, so the same photo is tried again
        // next time.
        if (failure) {
            m_halted = true;
            reportAnalysisFailure(failure);
            break;
        }
        ++processed;
        ++m_counts.next;
        // The average over this run's successful photos: 3 photos in 12 seconds give 4 seconds
        // each.
        m_photoSeconds = double(m_clock->elapsedMs() - startedMs) / 1000.0 / processed;
        update();
        // Saves each time the position reaches a multiple of ten, so an abrupt end costs little
        // finished work.
        if (m_counts.next % 10 == 0) {
            co_await persistCheckpoint(true);
            if (!alive)
                co_return;
        }
    }
    if (m_runGeneration == generation)
        update();
    // The archive is checked only if the run got through all photos and no newer run has begun.
    if (sameOwner() && m_runGeneration == generation && m_counts.next >= photos.size())
        runDetached(checkArchive(generation), QStringLiteral("gallery archive check"));
    co_await persistCheckpoint(true);
    if (!alive)
        co_return;
    m_analysing = false;
    update();
}

} // namespace orvanta
