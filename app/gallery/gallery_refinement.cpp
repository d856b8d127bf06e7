/*
 * Runs a visual review of gallery photos as a cloud job that can be stopped and taken up again.
 * start fixes the targets, run creates or resumes the job, and its loop alternates between polling
 * for results, which go into the analysis, and uploading the next photo. Progress lives in the
 * index `next` and in sets of source tokens, which checkpoint saves and restore reads back. A run
 * belongs to one generation and one account; interrupt, dispose or a change of user makes its
 * `alive` check fail, and it ends at the next test.
 */
#include "gallery/gallery_refinement.h"

#include "core/errors.h"
#include "services/places_store.h"

#include <QLoggingCategory>
#include <algorithm>
#include <climits>
#include <cmath>

namespace orvanta {

Q_LOGGING_CATEGORY(lcGalleryRefinement, "orvanta.gallery.review")

namespace {

const QString kInvalidReview = QStringLiteral("Invalid gallery review");
const QString kInvalidReviewStatus = QStringLiteral("Invalid gallery job status");
const QString kInvalidReviewResults = QStringLiteral("Invalid gallery results");

// The order of a QSet varies, so sorting makes equal sets give equal checkpoints.
Json sortedReviewTokens(const QSet<QString>& tokens)
{
    QStringList list(tokens.begin(), tokens.end());
    list.sort();
    Json array = Json::array();
    for (const QString& token : list)
        array.push_back(toJson(token));
    return array;
}

// A missing or null key means an empty set, while a wrong type throws, so restore can tell an
// absent field from a damaged one.
QSet<QString> reviewTokensAt(const Json& section, const char* key)
{
    QSet<QString> tokens;
    const auto it = section.find(key);
    if (it == section.end() || it->is_null())
        return tokens;
    if (!it->is_array())
        throw TypeError(kInvalidReview);
    for (const Json& token : *it) {
        if (!token.is_string())
            throw TypeError(kInvalidReview);
        tokens.insert(toQString(token));
    }
    return tokens;
}

int reviewCountAt(const Json& section, const char* key)
{
    const auto it = section.find(key);
    if (it == section.end() || it->is_null())
        return 0;
    if (!it->is_number() || !std::isfinite(it->get<double>()))
        throw TypeError(kInvalidReview);
    // The clamp comes before the cast because converting a double outside the int range is
    // undefined. 3.9 gives 3, -2 gives 0, and anything larger than INT_MAX gives INT_MAX.
    return int(std::clamp(std::trunc(it->get<double>()), 0.0, double(INT_MAX)));
}

// Reads a count from a server reply, so a bad value is a FormatError and not the TypeError used
// for a damaged checkpoint. The number is neither truncated nor clamped.
double reviewStatusNumber(const Json& status, const char* key)
{
    const auto it = status.find(key);
    if (it == status.end() || it->is_null())
        return 0;
    if (!it->is_number() || !std::isfinite(it->get<double>()))
        throw FormatError(kInvalidReviewStatus);
    return it->get<double>();
}

} // namespace

GalleryRefinement::GalleryRefinement(
    std::shared_ptr<GalleryCloud> cloud, GalleryAnalysis* analysis, Clock& clock)
    : cloud(std::move(cloud))
    , analysis(analysis)
    , m_clock(clock)
{ }

GalleryRefinement::~GalleryRefinement()
{
    m_stopped = true;
    ++m_generation;
}

// Stands in for a photo that is known by its source token but is not among the local ones, so that
// its results still have something to attach to.
GalleryPhotoRef GalleryRefinement::remote(const QString& sourceToken)
{
    return GallerySource(nullptr, false).restore(QStringLiteral("remote:") + sourceToken);
}

// False also when there is no cloud, no store or nobody signed in. It is asked again after waits,
// because the account can change during them.
bool GalleryRefinement::sameOwner() const
{
    if (!cloud || !cloud->store)
        return false;
    const std::optional<QString> user = cloud->store->currentUserId();
    return user && *user == cloud->owner;
}

GalleryRefinement::Outcome GalleryRefinement::outcome() const
{
    QSet<QString> reviewed;
    for (const GalleryUnidentifiedPhoto& target : targets)
        reviewed.insert(target.digest);
    // A visual result never makes a capture-position place: a target in any other place was
    // recognised by the review.
    QSet<QString> recognised;
    Outcome outcome;
    for (const GalleryCandidateRef& candidate : std::as_const(analysis->candidates)) {
        if (candidate->capturePosition)
            continue;
        bool found = false;
        for (const QString& digest : candidate->digests)
            if (reviewed.contains(digest)) {
                recognised.insert(digest);
                found = true;
            }
        // Adds one per place, however many of its digests were reviewed. With targets a and b and
        // one place holding only a, placesFound is 1 and unrecognised is 1.
        outcome.placesFound += found;
    }
    for (const GalleryUnidentifiedPhoto& target : targets)
        outcome.unrecognised += !recognised.contains(target.digest);
    return outcome;
}

void GalleryRefinement::recount()
{
    // takeResults puts a failed token in both finishedTokens and failedTokens, so server failures
    // count as done too. Five finished tokens, one of them failed, and two local failures give
    // done 7 and failed 3.
    done = int(finishedTokens.size() + localFailures.size());
    failed = int(failedTokens.size() + localFailures.size());
}

QCoro::Task<void> GalleryRefinement::checkpointNow()
{
    if (!m_onCheckpoint)
        co_return;
    // The copy lives in this coroutine's frame, so the callback stays valid if run replaces the
    // member while it is awaited.
    const CheckpointCallback callback = m_onCheckpoint;
    co_await callback();
}

void GalleryRefinement::start(const QList<GalleryUnidentifiedPhoto>& photos, const QString& tag)
{
    // An existing job must be continued through run; starting over would throw away the targets
    // that its results are matched against.
    if (running || cloud->jobId)
        throw StateError(QStringLiteral("Resume the existing visual analysis"));
    targets.clear();
    QSet<QString> tokens;
    for (const GalleryUnidentifiedPhoto& photo : photos) {
        if (tokens.contains(photo.sourceToken))
            continue;
        tokens.insert(photo.sourceToken);
        targets << photo;
    }
    if (targets.isEmpty())
        throw ArgumentError(QStringLiteral("No photos to analyse"));
    language = tag;
    next = 0;
    done = 0;
    failed = 0;
    paused = false;
    complete = false;
    pixelDigests.clear();
    localFailures.clear();
    finishedTokens.clear();
    failedTokens.clear();
    QList<GalleryPhotoRef> list;
    for (const GalleryUnidentifiedPhoto& target : std::as_const(targets))
        list << target.photo;
    cloud->attachSources(list);
    notify();
}

QCoro::Task<void> GalleryRefinement::run(
    Check active, CheckpointCallback onCheckpoint, Check inStandby, bool upload)
{
    // A second call joins the run in progress and its own arguments are ignored. The completion is
    // copied because m_task may be reset while this call waits.
    if (m_task) {
        Completion<void> running = *m_task;
        co_await running;
        co_return;
    }
    m_onCheckpoint = std::move(onCheckpoint);
    const AliveToken alive = m_alive.token();
    Completion<void> task;
    // Stored before runImpl is called, since a QCoro task starts at once and a listener told by
    // its first notify may call run again; that call then joins this one.
    m_task = task;
    // Clears m_task only if it still holds this very task, so a late finish cannot forget a newer
    // run. The token guards against the object being gone.
    std::function<void()> forget = [alive, this, task] {
        if (alive && m_task && m_task->sameAs(task))
            m_task.reset();
    };
    settleInto<void>(runImpl(std::move(active), std::move(inStandby), upload), task, forget);
    co_await task;
}

QCoro::Task<void> GalleryRefinement::runImpl(Check active, Check inStandby, bool upload)
{
    if (!sameOwner() || !active())
        co_return;
    // Without a job there must be targets and leave to upload. With one, a run without upload is
    // still useful, since it collects results.
    if (!cloud->jobId && (!upload || targets.isEmpty()))
        co_return;
    const quint64 generation = ++m_generation;
    m_stopped = false;
    const AliveToken token = m_alive.token();
    const std::shared_ptr<GalleryCloud> client = cloud;
    // The token is tested first because the other conditions read members, which must not be
    // touched once the object is destroyed. Comparing generations ends an older run even after a
    // newer one has set m_stopped back to false.
    const std::function<bool()> alive = [token, this, generation, active] {
        return token && sameOwner() && active() && !m_stopped && m_generation == generation;
    };
    running = true;
    notify();
    std::exception_ptr failure;
    try {
        co_await loop(alive, inStandby, upload);
    } catch (...) {
        // co_await is not allowed inside a catch block, so the error is kept and thrown again
        // after the state has been updated and the checkpoint written.
        failure = std::current_exception();
    }
    // The object is gone here, so only locals may be used.
    if (!token) {
        if (failure)
            std::rethrow_exception(failure);
        co_return;
    }
    running = false;
    // If the account changed during the run, its error does not mark the review as paused and no
    // checkpoint is written under the other user.
    const bool owner = sameOwner();
    if (failure && owner)
        paused = true;
    notify();
    if (owner)
        co_await checkpointNow();
    if (failure)
        std::rethrow_exception(failure);
}

// Applies the rows in order and moves the cursor after each one, so if a row without an ordinal
// throws, the cursor stays at the last row handled.
void GalleryRefinement::takeResults(const QList<Json>& rows, GalleryCloud& client)
{
    for (const Json& row : rows) {
        const auto ordinal = row.find("ordinal");
        if (ordinal == row.end() || !ordinal->is_number())
            throw FormatError(kInvalidReviewResults);
        const qint64 position = qint64(ordinal->get<double>());
        const auto digestAt = row.find("digest");
        const auto tokenAt = row.find("source_token");
        if (digestAt == row.end() || !digestAt->is_string() || tokenAt == row.end()
            || !tokenAt->is_string()) {
            // One malformed row must not end every later resume on the same place.
            qCWarning(lcGalleryRefinement) << "review row skipped at ordinal" << position;
            client.cursor = position;
            continue;
        }
        const QString digest = toQString(*digestAt);
        const QString token = toQString(*tokenAt);
        const Json state = row.value("state", Json(nullptr));
        const bool finished = state == Json("done") || state == Json("failed");
        const auto result = row.find("result");
        for (const GalleryUnidentifiedPhoto& target : std::as_const(targets)) {
            const auto pixels = pixelDigests.constFind(target.sourceToken);
            // A row reaches the target it names and also targets whose uploaded pixels have the
            // same digest. If A and B are identical and the row names A, B matches through
            // pixelDigests, provided its digest is already known.
            if (target.sourceToken != token && (pixels == pixelDigests.constEnd() || *pixels != digest))
                continue;
            if (finished)
                finishedTokens.insert(target.sourceToken);
            if (state == Json("failed"))
                failedTokens.insert(target.sourceToken);
            if (state == Json("done") && result != row.end() && result->is_object()) {
                // A result the analysis rejects is logged and passed over. Its token is already in
                // finishedTokens, so the photo still counts as done.
                try {
                    analysis->receiveRefinement(Json(*result), target);
                } catch (const TypeError& error) {
                    qCWarning(lcGalleryRefinement) << "review result skipped:" << error.what();
                }
            }
        }
        client.cursor = position;
    }
}

// Call it after takeResults for the same poll, because recount works from the token sets filled
// there.
void GalleryRefinement::takeStatus(const Json& reply, qsizetype resultRows)
{
    recount();
    const Json mean = reply.value("mean_seconds", Json(nullptr));
    const Json blocked = reply.value("blocked_until", Json(nullptr));
    meanSeconds = mean.is_number() ? std::optional<double>(mean.get<double>()) : std::nullopt;
    blockedUntil = blocked.is_string() ? std::optional<QString>(toQString(blocked)) : std::nullopt;
    const Json state = reply.value("status", Json(nullptr));
    paused = state == Json("paused") || state == Json("interrupted");
    // A full page may have more rows behind it, so the job counts as complete only once a shorter
    // page has been read.
    complete = state == Json("done") && resultRows < kResultsPage;
}

// Handles targets[next] and returns true if it was sent, false if it was passed over, and nullopt
// if the run ended meanwhile. In the last case `next` does not move, so a later run tries the same
// photo again.
QCoro::Task<std::optional<bool>> GalleryRefinement::uploadNext(
    std::shared_ptr<GalleryCloud> client, std::function<bool()> alive, Check inStandby)
{
    const GalleryUnidentifiedPhoto target = targets[next];
    bool unreadable = false;
    bool sent = false;
    try {
        // A photo already marked unreadable takes the same path as one whose reading fails during
        // the upload.
        if (!target.photo->readable)
            throw GalleryPhotoReadError();
        sent = co_await client->upload(target.photo, alive);
    } catch (const GalleryPhotoReadError&) {
        unreadable = true;
    }
    if (unreadable) {
        // In standby a failed read ends the run instead of being recorded. The photo is not
        // counted as a failure and `next` stays on it for the next run.
        if (inStandby && inStandby())
            throw GalleryPhotoReadError();
        if (!alive())
            co_return std::nullopt;
        localFailures.insert(target.sourceToken);
        recount();
    } else {
        if (!alive())
            co_return std::nullopt;
        // The upload may have waited on another account's session.
        client->check();
        const QString digest = client->digests.value(target.photo->key);
        if (!digest.isEmpty())
            pixelDigests[target.sourceToken] = digest;
        // Rows read before this photo's pixel digest was known could not match it, so the flag
        // asks for a second reading once the last target has been handled.
        if (!sent)
            m_duplicateSkipped = true;
    }
    if (!alive())
        co_return std::nullopt;
    // Advanced before the checkpoint is written, so a restored review does not start with a photo
    // already dealt with.
    ++next;
    notify();
    co_await checkpointNow();
    if (next >= int(targets.size()) && m_duplicateSkipped) {
        // Results announced under another photo's digest must reach every duplicate.
        client->cursor = 0;
        m_duplicateSkipped = false;
    }
    co_return sent;
}

QCoro::Task<void> GalleryRefinement::loop(std::function<bool()> alive, Check inStandby, bool upload)
{
    const std::shared_ptr<GalleryCloud> client = cloud;
    const int count = int(targets.size());
    // With a job and no upload neither call is made: the run only polls what the server already
    // has.
    if (!client->jobId) {
        co_await client->create(count, language, true);
    } else if (upload) {
        Json data = Json::object();
        data["total"] = count;
        co_await client->call(QStringLiteral("resume"), data);
    }
    if (!alive())
        co_return;
    co_await checkpointNow();

    std::optional<Json> status;
    std::optional<qint64> polledAt;
    bool receiptsTaken = false;
    while (true) {
        if (!alive())
            co_return;
        // While photos remain, a status younger than kPollMs is reused, so uploads follow each
        // other without a poll between them. Once `next` reaches count, each round polls.
        const bool recent = status && polledAt && m_clock.elapsedMs() - *polledAt < kPollMs && next < count;
        if (!recent) {
            const Json reply = co_await client->call(QStringLiteral("status"));
            if (!reply.is_object())
                throw FormatError(kInvalidReviewStatus);
            polledAt = m_clock.elapsedMs();
            status = reply;
            if (!alive())
                co_return;
            // Done at most once per run, before the first upload, so that photos the server has
            // already received are not sent again.
            if (!receiptsTaken && reply.value("receipt_ledger", Json(nullptr)) == Json(1)) {
                co_await client->synchronizeReceipts(reply);
                if (!alive())
                    co_return;
                while (next < count) {
                    // `next` is a single index, so it can only skip an unbroken run of received
                    // photos. With receipts for the first, second and fourth it stops at the
                    // third.
                    const std::optional<QString> digest = client->receivedDigest(*targets[next].photo);
                    if (!digest)
                        break;
                    pixelDigests[targets[next].sourceToken] = *digest;
                    ++next;
                }
                receiptsTaken = true;
            }
            const QList<Json> rows = co_await client->results();
            if (!alive())
                co_return;
            takeResults(rows, *client);
            takeStatus(reply, rows.size());
            notify();
            co_await checkpointNow();
            if (!alive())
                co_return;
            // More rows may be waiting, so the checks below that end the run are left for a round
            // with a shorter page.
            if (rows.size() == kResultsPage)
                continue;
            if (complete || paused)
                co_return;
            // A run that may not upload has nothing more to wait for once an unsealed job has
            // worked through what it received: 8 uploaded and 8 done ends it, 8 and 6 keeps
            // polling.
            if (!upload && reply.value("sealed", Json(false)) != Json(true)
                && reviewStatusNumber(reply, "done") >= reviewStatusNumber(reply, "uploaded"))
                co_return;
        }

        const double uploaded = reviewStatusNumber(*status, "uploaded");
        const double serverDone = reviewStatusNumber(*status, "done");
        // Limits how many photos wait on the server, by the last known status. With 12 uploaded
        // and 9 done, 3 are waiting; at kWaitingLimit the loop sleeps and polls instead.
        if (upload && next < count && uploaded - serverDone < kWaitingLimit) {
            const std::optional<bool> sent = co_await uploadNext(client, alive, inStandby);
            if (!sent)
                co_return;
            // Counted locally, because the same status may serve several uploads and the limit
            // would otherwise not notice them. A photo that was not sent adds nothing.
            if (*sent)
                (*status)["uploaded"] = uploaded + 1;
            continue;
        }
        // Sealed only after the last target has been handled. The sleep and the next poll then
        // pick up the new status.
        if (upload && next >= count && status->value("sealed", Json(false)) != Json(true)) {
            co_await client->call(QStringLiteral("seal"));
            if (!alive())
                co_return;
        }
        co_await m_clock.sleep(kPollMs);
    }
}

// Stops locally first, then tells the server, waits for the running task to end and writes a
// checkpoint. Errors from the server call are kept until the end so that the checkpoint is still
// attempted.
QCoro::Task<void> GalleryRefinement::interrupt()
{
    const AliveToken alive = m_alive.token();
    const std::shared_ptr<GalleryCloud> client = cloud;
    // Set before the first wait, so the running loop sees the stop at its next `alive` check while
    // the server call is under way.
    m_stopped = true;
    paused = true;
    ++m_generation;
    notify();
    std::exception_ptr failure;
    if (sameOwner() && client->jobId) {
        try {
            co_await client->interrupt();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!alive)
            co_return;
    }
    if (m_task) {
        Completion<void> task = *m_task;
        // Only the end of the task matters here. Its error goes to whoever awaits run.
        try {
            co_await task;
        } catch (const std::exception&) { }
        if (!alive)
            co_return;
    }
    // The job may have received its id only while the task was ending, or the first attempt may
    // have failed. This attempt replaces the earlier error with its own outcome.
    if (sameOwner() && client->jobId && !client->interrupted) {
        failure = nullptr;
        try {
            co_await client->interrupt();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!alive)
            co_return;
    }
    if (sameOwner())
        co_await checkpointNow();
    if (failure)
        std::rethrow_exception(failure);
}

void GalleryRefinement::dispose()
{
    m_stopped = true;
    ++m_generation;
    ChangeNotifier::dispose();
}

// Saves targets as token and digest only, without the photos; restore finds these again by token
// among the photos it is given.
Json GalleryRefinement::checkpoint() const
{
    Json section = Json::object();
    section["schema"] = kSchema;
    section["cloud"] = cloud->checkpoint();
    section["language"] = toJson(language);
    Json list = Json::array();
    for (const GalleryUnidentifiedPhoto& target : targets)
        list.push_back(
            Json { { "source_token", toJson(target.sourceToken) }, { "digest", toJson(target.digest) } });
    section["targets"] = std::move(list);
    Json pixels = Json::object();
    QStringList keys = pixelDigests.keys();
    keys.sort();
    for (const QString& token : keys)
        pixels[token.toStdString()] = toJson(pixelDigests.value(token));
    section["pixel_digests"] = std::move(pixels);
    section["local_failures"] = sortedReviewTokens(localFailures);
    section["finished_tokens"] = sortedReviewTokens(finishedTokens);
    section["failed_tokens"] = sortedReviewTokens(failedTokens);
    section["next"] = next;
    section["done"] = done;
    section["failed"] = failed;
    section["complete"] = complete;
    section["paused"] = paused;
    section["blocked_until"] = blockedUntil ? toJson(*blockedUntil) : Json(nullptr);
    section["mean_seconds"] = meanSeconds ? Json(*meanSeconds) : Json(nullptr);
    return section;
}

// Does nothing during a run or for another schema, and throws TypeError when a section of the
// right schema is damaged.
void GalleryRefinement::restore(const Json& section, const QList<GalleryPhotoRef>& photos)
{
    if (running || !section.is_object() || section.value("schema", Json(nullptr)) != Json(kSchema))
        return;
    const auto cloudSection = section.find("cloud");
    if (cloudSection == section.end() || !cloudSection->is_object())
        throw TypeError(kInvalidReview);
    QHash<QString, GalleryPhotoRef> byToken;
    for (const GalleryPhotoRef& photo : photos)
        byToken.insert(gallerySourceToken(photo->key), photo);

    // Everything is read before anything changes.
    QList<GalleryUnidentifiedPhoto> restored;
    if (const auto list = section.find("targets"); list != section.end() && !list->is_null()) {
        if (!list->is_array())
            throw TypeError(kInvalidReview);
        for (const Json& entry : *list) {
            if (!entry.is_object() || !entry.value("source_token", Json()).is_string()
                || !entry.value("digest", Json()).is_string())
                throw TypeError(kInvalidReview);
            const QString token = toQString(entry["source_token"]);
            // A photo no longer on the device becomes a remote one. The saved token is kept with
            // it, so incoming rows still match the target.
            const GalleryPhotoRef photo
                = byToken.value(token, nullptr) ? byToken.value(token) : remote(token);
            restored << GalleryUnidentifiedPhoto(photo, toQString(entry["digest"]), token);
        }
    }
    QHash<QString, QString> pixels;
    if (const auto map = section.find("pixel_digests"); map != section.end() && !map->is_null()) {
        if (!map->is_object())
            throw TypeError(kInvalidReview);
        for (auto it = map->begin(); it != map->end(); ++it) {
            if (!it.value().is_string())
                throw TypeError(kInvalidReview);
            pixels.insert(QString::fromStdString(it.key()), toQString(it.value()));
        }
    }
    const QSet<QString> local = reviewTokensAt(section, "local_failures");
    const QSet<QString> finishedSet = reviewTokensAt(section, "finished_tokens");
    const QSet<QString> failedSet = reviewTokensAt(section, "failed_tokens");
    // Kept within the list, since `next` is used as an index: a saved 7 with 5 targets becomes 5,
    // which means nothing is left to upload.
    const int nextAt = std::min(reviewCountAt(section, "next"), int(restored.size()));
    const int doneCount = reviewCountAt(section, "done");
    const int failedCount = reviewCountAt(section, "failed");
    const Json tag = section.value("language", Json(nullptr));
    const Json blocked = section.value("blocked_until", Json(nullptr));
    const Json mean = section.value("mean_seconds", Json(nullptr));

    // Comes before the fields below are assigned, so if it throws they keep their old values.
    cloud->restore(*cloudSection);
    // Results are read again from the start. Repeats do not inflate the counts, because the tokens
    // are kept in sets.
    cloud->cursor = 0;
    language = tag.is_string() ? toQString(tag) : QStringLiteral("en");
    targets = restored;
    pixelDigests = pixels;
    localFailures = local;
    finishedTokens = finishedSet;
    failedTokens = failedSet;
    next = nextAt;
    done = doneCount;
    failed = failedCount;
    complete = section.value("complete", Json(false)) == Json(true);
    paused = section.value("paused", Json(false)) == Json(true);
    blockedUntil = blocked.is_string() ? std::optional<QString>(toQString(blocked)) : std::nullopt;
    meanSeconds = mean.is_number() ? std::optional<double>(mean.get<double>()) : std::nullopt;
    QList<GalleryPhotoRef> list;
    for (const GalleryUnidentifiedPhoto& target : std::as_const(targets))
        list << target.photo;
    cloud->attachSources(list);
}

// Pages through the results of the main job and hands finished rows to the analysis. The sources
// are bound before the early return, so that happens even when there is nothing to read.
QCoro::Task<void> GalleryRefinement::hydrateUnidentified(
    std::shared_ptr<GalleryCloud> mainCloud, QList<GalleryPhotoRef> photos, Check active)
{
    const AliveToken alive = m_alive.token();
    analysis->bindSources(photos);
    if (analysis->unidentifiedComplete || !mainCloud || !mainCloud->jobId)
        co_return;
    QHash<QString, GalleryPhotoRef> byToken;
    for (const GalleryPhotoRef& photo : photos)
        byToken.insert(gallerySourceToken(photo->key), photo);
    qint64 after = 0;
    while (true) {
        if (!alive || !sameOwner() || !active())
            co_return;
        const QList<Json> rows = co_await mainCloud->results(after);
        if (!alive || !sameOwner() || !active())
            co_return;
        for (const Json& row : rows) {
            const auto ordinal = row.find("ordinal");
            // Moved on before the row is examined, so rows that are skipped below do not come back
            // with the next page.
            if (ordinal != row.end() && ordinal->is_number())
                after = qint64(ordinal->get<double>());
            const auto result = row.find("result");
            if (row.value("state", Json(nullptr)) != Json("done") || result == row.end()
                || !result->is_object())
                continue;
            const Json token = row.value("source_token", Json(nullptr));
            const Json digest = row.value("digest", Json(nullptr));
            if (!token.is_string() || !digest.is_string())
                continue;
            const QString source = toQString(token);
            const GalleryPhotoRef photo
                = byToken.value(source, nullptr) ? byToken.value(source) : remote(source);
            try {
                analysis->hydrateUnidentified(*result, photo, toQString(digest), source);
            } catch (const TypeError& error) {
                qCWarning(lcGalleryRefinement) << "unidentified photo skipped:" << error.what();
            }
        }
        // A short page is the last one. Only then is the pass marked as finished; leaving early
        // through the checks above does not mark it.
        if (rows.size() < kResultsPage) {
            analysis->finishUnidentifiedHydration();
            co_return;
        }
    }
}

} // namespace orvanta
