// Saving the chosen candidates of an analysis: the photo plan, the assignment keys and the save
// with its recovery after a failure.
#include "app_localizations.h"
#include "core/json.h"
#include "gallery/gallery_failure.h"
#include "gallery/gallery_session.h"
#include "models/tour.h"
#include "services/gallery_importer.h"
#include "services/travel_operation.h"

#include <any>

namespace orvanta {

// The key is the text form of a place's identity, and keepAssignments and photoPlan compare it as
// a plain string. Changing a field or its formatting would leave choices already stored in
// photoChoices matching no candidate. Candidates without a place all get the same key, with every
// field null.
QString GallerySession::assignmentKey(const GalleryCandidate& candidate)
{
    Json key = Json::object();
    const std::optional<SavedPlace>& place = candidate.place;
    key["provider"] = place ? toJson(place->provider) : Json(nullptr);
    key["id"] = place && place->providerId ? toJson(*place->providerId) : Json(nullptr);
    key["latitude"] = place ? Json(place->point.latitude) : Json(nullptr);
    key["longitude"] = place ? Json(place->point.longitude) : Json(nullptr);
    key["name"] = place ? toJson(place->name) : Json(nullptr);
    return dumpJson(key);
}

// Gives one row per pending candidate, in the same order. recoverSave depends on that order,
// because it reads a failure's count of completed rows as a prefix of pending. Photos are handed
// over as readers that this function does not call.
GalleryImporter::Rows GallerySession::importRows(const QList<GalleryCandidateRef>& pending,
    const GalleryPhotoAssignment& plan, bool withPhotos, bool visited)
{
    GalleryImporter::Rows rows;
    for (const GalleryCandidateRef& candidate : pending) {
        GalleryPlaceRow row { GalleryAnalysis::row(*candidate, visited), {} };
        if (withPhotos) {
            for (const GalleryPhotoRef& photo : plan.photosFor(candidate))
                row.photoLoaders << GalleryPhotoLoader(photo->read);
        }
        rows << row;
    }
    return rows;
}

QList<GalleryCandidateRef> GallerySession::chosenCandidates() const
{
    QList<GalleryCandidateRef> chosen;
    for (const GalleryCandidateRef& candidate : m_analysis.locationResults())
        if (candidate->canAdd() && candidate->selected)
            chosen << candidate;
    return chosen;
}

GalleryPhotoAssignment GallerySession::photoPlan(const QList<GalleryCandidateRef>& chosen) const
{
    // The plan starts from its own assignments, and the stored choices then override it only for
    // photos shared between several candidates.
    GalleryPhotoAssignment plan(m_analysis.candidates, chosen);
    if (!photoChoices.is_object())
        return plan;
    for (const GalleryPhotoChoice& choice : plan.shared()) {
        const auto stored = photoChoices.find(choice.digest.toStdString());
        // No stored entry and a stored null differ. Without an entry the plan's own assignment
        // stays, while a null goes on to the insert below with an empty reference, meaning the
        // user gave the photo to no place.
        if (stored == photoChoices.end())
            continue;
        GalleryCandidateRef assigned;
        if (stored->is_string()) {
            const QString key = toQString(*stored);
            for (const GalleryCandidateRef& candidate : choice.candidates) {
                if (assignmentKey(*candidate) == key) {
                    assigned = candidate;
                    break;
                }
            }
        }
        // A key that names no holder any more leaves the photo with no place.
        plan.assignments.insert(choice.digest, assigned);
    }
    return plan;
}

QCoro::Task<void> GallerySession::keepAssignments(QHash<QString, GalleryCandidateRef> decisions)
{
    if (!sameOwner())
        co_return;
    if (!photoChoices.is_object())
        photoChoices = Json::object();
    // Merges the new decisions into the stored ones, so digests not mentioned keep their earlier
    // choice. An empty reference is written as null, which photoPlan reads back as a decision for
    // no place.
    for (auto it = decisions.cbegin(); it != decisions.cend(); ++it)
        photoChoices[it.key().toStdString()]
            = it.value() ? toJson(assignmentKey(*it.value())) : Json(nullptr);
    update();
    co_await persistCheckpoint();
}

// Splits the chosen candidates into those still to be sent, which it returns, and those already in
// the archive. The latter are changed through their shared references, so the session's own
// results lose the selection too.
QList<GalleryCandidateRef> GallerySession::notYetSaved(
    const QList<GalleryCandidateRef>& chosen, const QList<SavedPlace>& archive)
{
    QList<GalleryCandidateRef> pending;
    for (const GalleryCandidateRef& candidate : chosen) {
        // Starting from canAdd() ends the archive loop before a candidate that cannot be added has
        // its place dereferenced.
        bool known = !candidate->canAdd();
        for (const SavedPlace& place : archive) {
            if (known)
                break;
            known = sameTourPlace(*candidate->place, place);
        }
        if (known) {
            candidate->existing = true;
            candidate->selected = false;
        } else {
            pending << candidate;
        }
    }
    return pending;
}

// Counts that are missing or not integers read as zero. Places filtered out before the import are
// added to the skipped ones: with 5 chosen, 3 sent and an answer of 2 added and 1 skipped, the
// text reports 2 added and 3 skipped.
QString GallerySession::saveSummary(const Json& answer, int alreadySaved) const
{
    const auto count = [&answer](const char* key) {
        return answer.is_object() && answer.contains(key) && answer[key].is_number_integer()
            ? answer[key].get<int>()
            : 0;
    };
    QString summary = texts().importResult(count("added"), count("skipped") + alreadySaved);
    const int photosSkipped = count("photosSkipped");
    if (photosSkipped > 0)
        summary += QLatin1Char('\n') + texts().galleryPhotosSkipped(photosSkipped);
    return summary;
}

// Runs one save at a time: m_saving is tested and set with no suspension in between, so a second
// call finds it set and returns. After that point, each exit taken while the session is alive must
// pass through endSave, or later saves would be refused.
QCoro::Task<void> GallerySession::save(QList<GalleryCandidateRef> chosen)
{
    if (m_saving || chosen.isEmpty() || !sameOwner() || !m_store)
        co_return;
    for (const GalleryCandidateRef& candidate : chosen)
        if (!candidate->hasPosition())
            co_return;
    // The session can be destroyed during any co_await below. The token lives in the coroutine's
    // own frame, so it is tested first, before sameOwner() or a member is touched.
    const AliveToken alive = m_alive.token();
    // What the save works with is fixed now: later changes of the options do not reach it.
    const bool withPhotos = includePhotos;
    const bool visited = markVisited;
    const GalleryPhotoAssignment plan = photoPlan(chosen);
    m_saving = true;
    m_saveProgress.reset();
    update();

    // Declared outside the try block because recoverSave needs it. It is still empty when loading
    // the places fails, and then no candidate is marked as added.
    QList<GalleryCandidateRef> pending;
    // C++ does not allow co_await inside a catch handler, so the exception is kept here and the
    // recovery runs after the block.
    std::exception_ptr failure;
    try {
        for (const GalleryCandidateRef& candidate : chosen)
            candidate->confirmed = true;
        const QList<SavedPlace> places
            = co_await withTimeout(m_store->loadPlaces(), kSaveLoadTimeoutMs, {}, *m_clock);
        if (!alive || !sameOwner()) {
            if (alive)
                endSave();
            co_return;
        }
        m_analysis.archive = places;
        pending = notYetSaved(chosen, places);
        const GalleryImporter::Rows rows = importRows(pending, plan, withPhotos, visited);
        // Everything chosen is already in the archive, so no import is started. The checkpoint
        // still has to keep the marks that notYetSaved has just set.
        if (rows.isEmpty()) {
            update();
            message(texts().alreadyOnMap());
            co_await persistCheckpoint();
            if (alive)
                endSave();
            co_return;
        }
        // The callback may be called after the session is gone or the account has changed, so it
        // carries its own copy of the token and tests it before using this.
        GalleryImporter::ProgressCallback progress = [this, alive](const GalleryImportProgress& report) {
            if (!alive || !sameOwner())
                return;
            m_saveProgress = report;
            update();
        };
        // std::any gives its content back only for the exact stored type, so the receiver must ask
        // for GalleryImporter::Rows and GalleryImporter::ProgressCallback. Changing either type
        // here means changing the receiver as well.
        TravelCallbacks callbacks { { QStringLiteral("rows"), std::any(rows) },
            { QStringLiteral("onProgress"), std::any(progress) } };
        const Json answer
            = co_await m_store->travel(TravelOperation::importGallery, Json::object(), callbacks);
        if (!alive)
            co_return;
        // Another account's save marks nothing and says nothing.
        if (!sameOwner()) {
            endSave();
            co_return;
        }
        for (const GalleryCandidateRef& candidate : pending) {
            candidate->added = true;
            candidate->selected = false;
        }
        m_changed = true;
        runDetached(persistCheckpoint(), QStringLiteral("gallery checkpoint"));
        message(saveSummary(answer, int(chosen.size() - pending.size())));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    // When the account has changed, the failure is dropped without a message or marks, and only
    // the saving state is reset.
    if (failure && sameOwner()) {
        co_await recoverSave(failure, pending);
        if (!alive)
            co_return;
    }
    endSave();
}

// Marks what was saved before the failure, so that a new attempt sends only the rest. With 60
// pending and 40 completed rows, candidates 0 to 39 become added. The parameters are taken by
// value because they must survive the suspension at the reload.
QCoro::Task<void> GallerySession::recoverSave(std::exception_ptr error, QList<GalleryCandidateRef> pending)
{
    const AliveToken alive = m_alive.token();
    int completed = 0;
    bool batchMayBeSaved = false;
    bool authentication = false;
    std::exception_ptr cause = error;
    try {
        // Rethrowing is the way to learn the type behind an exception_ptr. An import failure
        // supplies its progress and its inner cause; for other errors the count stays 0 and the
        // error itself is the cause.
        std::rethrow_exception(error);
    } catch (const GalleryImportFailure& failure) {
        completed = failure.completedRows();
        batchMayBeSaved = failure.batchMayBeSaved();
        authentication = failure.kind() == GalleryImportFailureKind::authentication;
        cause = failure.cause() ? failure.cause() : error;
    } catch (...) { }
    // Only the rows the backend confirmed count as saved.
    for (int i = 0; i < std::min<int>(completed, int(pending.size())); ++i) {
        pending[i]->added = true;
        pending[i]->selected = false;
    }
    if (completed > 0)
        m_changed = true;
    // The last batch may have reached the backend without being confirmed. The archive is loaded
    // again, and candidates found in it are marked as existing instead of added.
    if (batchMayBeSaved) {
        try {
            const QList<SavedPlace> places
                = co_await withTimeout(m_store->loadPlaces(), kSaveReloadTimeoutMs, {}, *m_clock);
            if (alive && sameOwner()) {
                for (const GalleryCandidateRef& candidate : pending) {
                    if (candidate->added || !candidate->place)
                        continue;
                    for (const SavedPlace& place : places) {
                        if (sameTourPlace(*candidate->place, place)) {
                            candidate->existing = true;
                            candidate->selected = false;
                            m_changed = true;
                            break;
                        }
                    }
                }
                m_analysis.archive = places;
            }
        } catch (...) {
            // The reload only refines the marks: without it the rest stays chosen for the next try.
        }
        if (!alive || !sameOwner())
            co_return;
    }
    runDetached(persistCheckpoint(), QStringLiteral("gallery checkpoint"));
    const bool signIn = authentication || GalleryFailure::fromError(cause).kind == GalleryFailure::session;
    message(signIn ? texts().gallerySaveSession() : texts().gallerySaveFailed());
}

// Touches members without testing the token, so callers make sure the session is alive first.
void GallerySession::endSave()
{
    m_saving = false;
    m_saveProgress.reset();
    update();
}

} // namespace orvanta
