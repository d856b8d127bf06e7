/*
 * Keeps the signed-in account's places, collections, tags and account status in memory and tells
 * listeners what changed. A full load replaces the cache as a whole; a catch-up asks for what was
 * written since the stored mark, and turns into a full load when the counts cannot be made to
 * agree. Coroutines save the session or refresh generation before they wait and compare it
 * afterwards, because a sign-out, a newer load or a local write may have run meanwhile. Row
 * listeners are told through announce(), the screens as a whole through notify(), which comes
 * after it. The cached list is shared with whoever reads it, so row edits go through a spare list
 * that saves a full copy.
 */
#include "state/places_state.h"

#include "core/errors.h"
#include "core/worker.h"
#include "models/tour.h"
#include "services/activity_journal.h"
#include "services/automatic_place_information.h"
#include "services/travel_operation.h"

#include <QHash>
#include <QLoggingCategory>
#include <QSet>
#include <QTimer>
#include <algorithm>

namespace orvanta {

Q_LOGGING_CATEGORY(lcPlacesState, "orvanta.places.state")

namespace {

// Replaces a list (empties it without `next`); the one it replaces is freed on a worker when it is
// large, so that a refresh or a sign-out of a large archive does not stop the window.
template <typename T> void replaceList(QList<T>& list, QList<T> next = {})
{
    // The member holds its new value before the old elements are freed. A list of fewer than 1000
    // is freed here, when `previous` goes out of scope.
    QList<T> previous = std::exchange(list, std::move(next));
    if (previous.size() >= 1000)
        releaseInWorker(std::move(previous));
}

// `rows` must index into `from`: the list before the change for removed rows, the list after it
// for inserted and changed ones. Rows 1 and 4 give the two places that stand there, index for
// index with the rows.
PlacesChange rowsChange(PlacesChange::Kind kind, QList<int> rows, const QList<SavedPlace>& from)
{
    PlacesChange change;
    change.kind = kind;
    change.places.reserve(rows.size());
    for (const int row : std::as_const(rows))
        change.places.append(from.at(row));
    change.rows = std::move(rows);
    return change;
}

} // namespace

// A place without an id gives an empty string and is not skipped, so the result stays index for
// index with `places`.
QStringList PlacesChange::ids() const
{
    QStringList ids;
    ids.reserve(places.size());
    for (const SavedPlace& place : places)
        ids.append(place.id.value_or(QString()));
    return ids;
}

// Works out steps that turn one list into the other when applied in turn. From [A, B, C] to [N, A,
// C'] the ids do not line up, so the look-ups run: row 1 removed (counted in the old list), then
// row 0 inserted and row 2 changed (counted in the new one). No steps means nothing changed; a
// single default change means the rows start over.
QList<PlacesChange> placesChanges(const QList<SavedPlace>& before, const QList<SavedPlace>& after)
{
    using Kind = PlacesChange::Kind;
    // Two lists that share their elements are equal, which settles it without comparing a place.
    if (before.size() == after.size() && before.constData() == after.constData())
        return {};
    const QList<PlacesChange> everything { PlacesChange {} };
    // Most writes change places where they stand: the ids line up and no lookup is needed.
    if (before.size() == after.size()) {
        // Collected on the assumption that the ids line up; at the first pair that does not, the
        // loop ends and these rows are discarded.
        QList<int> changed;
        bool aligned = true;
        for (qsizetype i = 0; aligned && i < after.size(); ++i) {
            const SavedPlace& was = before.at(i);
            const SavedPlace& now = after.at(i);
            // Two missing ids would compare equal, so the first test is needed: a place without an
            // id cannot be told from another and ends in a start-over below.
            aligned = was.id && was.id == now.id;
            if (aligned && !(was == now))
                changed.append(int(i));
        }
        if (aligned)
            return changed.isEmpty() ? QList<PlacesChange> {}
                                     : QList { rowsChange(Kind::changed, changed, after) };
    }
    // Rows are matched by id, so a missing or repeated id in either list makes the match ambiguous
    // and the whole list is announced as new.
    QHash<QString, int> afterRows;
    afterRows.reserve(after.size());
    for (qsizetype i = 0; i < after.size(); ++i) {
        const SavedPlace& place = after.at(i);
        if (!place.id || afterRows.contains(*place.id))
            return everything;
        afterRows.insert(*place.id, int(i));
    }
    QSet<QString> beforeIds;
    beforeIds.reserve(before.size());
    QList<int> removed, changed;
    // The new row of the last place found in both lists; it may only grow. From [A, B] to [B, A],
    // A sets it to 1, then B is found at 0, which is a move. The growth also leaves `changed` in
    // ascending order.
    int lastKept = -1;
    for (qsizetype i = 0; i < before.size(); ++i) {
        const SavedPlace& place = before.at(i);
        if (!place.id || beforeIds.contains(*place.id))
            return everything;
        beforeIds.insert(*place.id);
        const auto found = afterRows.constFind(*place.id);
        if (found == afterRows.cend()) {
            removed.append(int(i));
            continue;
        }
        // A list shown in the cache's order cannot follow a move row by row.
        if (found.value() < lastKept)
            return everything;
        lastKept = found.value();
        if (!(place == after.at(found.value())))
            changed.append(found.value());
    }
    // Reading the id without a test relies on the pass that filled afterRows: it returned at the
    // first place without one.
    QList<int> inserted;
    for (qsizetype i = 0; i < after.size(); ++i)
        if (!beforeIds.contains(*after.at(i).id))
            inserted.append(int(i));
    // Removals must come first because their rows count in the old list. Once they are gone and
    // the insertions made, the rows of the changed places are those of the new list.
    QList<PlacesChange> steps;
    if (!removed.isEmpty())
        steps.append(rowsChange(Kind::removed, removed, before));
    if (!inserted.isEmpty())
        steps.append(rowsChange(Kind::inserted, inserted, after));
    if (!changed.isEmpty())
        steps.append(rowsChange(Kind::changed, changed, after));
    return steps;
}

// Subscribes to the store and starts the first load. A null store is allowed: the casts then give
// null, nothing is subscribed, and the load ends as if signed out.
PlacesState::PlacesState(PlacesStore* store, Clock& clock)
    : m_store(store)
    , m_clock(clock)
{
    // Both look-ups get the addresses of the cached list and of its revision, which the methods
    // that replace or edit the list raise.
    m_placeIndex.setOwner(&m_places, &m_placesRevision);
    m_foldedNames.setOwner(&m_places, &m_placesRevision);
    // The callbacks below can be called after this object is gone; they test the token before they
    // touch a member.
    const AliveToken alive = m_alive.token();
    if (auto* backend = dynamic_cast<SupabasePlacesStore*>(m_store)) {
        m_informationSubscription
            = backend->automaticInformation().listenUpdates([this, alive](const SavedPlace& filled) {
                  if (alive && !disposed())
                      scheduleInformation(filled);
              });
    }
    if (m_store) {
        // Signing in and signing out take the same path, so the flag is ignored: the refresh asks
        // signedIn() itself.
        m_sessionSubscription = m_store->sessionChanges().listen([this, alive](bool) {
            if (alive)
                onSessionChange();
        });
    }
    runDetached(refresh(), QStringLiteral("places refresh"));
}

PlacesState::~PlacesState() = default;

// A missing store counts as signed out, so code that has seen true here may use m_store without a
// null test.
bool PlacesState::signedIn() const
{
    return m_store && m_store->isSignedIn();
}

// Empties what belonged to the former account, then loads for the present one. The raised session
// generation makes catch-ups, outlines, saves and queued fills already under way fail their
// comparison when they resume; a full load under way is overtaken by the refresh started at the
// end.
void PlacesState::onSessionChange()
{
    if (disposed())
        return;
    // Another account's places must never be seen, not even until the refresh answers.
    ++m_sessionGeneration;
    setPlacesReloaded();
    dropOutlines();
    replaceList(m_collections);
    replaceList(m_tags);
    m_accountStatus.reset();
    m_lastRefresh.reset();
    m_changeMark.reset();
    m_filledPlaces.clear();
    notify();
    runDetached(refresh(), QStringLiteral("places refresh"));
}

// Queues a fill and arms one timer for the whole batch. Three fills in one turn of the event loop
// make three queue entries, one timer and one write of the list.
void PlacesState::scheduleInformation(const SavedPlace& filled)
{
    // Fills often complete together (two run at a time, and a load queues many): they are taken
    // after the current turn of the event loop, all at once.
    m_filledPlaces.append(filled);
    if (m_informationRefreshScheduled)
        return;
    m_informationRefreshScheduled = true;
    const AliveToken alive = m_alive.token();
    const quint64 session = m_sessionGeneration;
    // The timer has no receiver object that would cancel it, so the token alone tells whether this
    // object still exists.
    QTimer::singleShot(0, [this, alive, session] {
        if (!alive)
            return;
        // Lowered before the session test below: if it stayed up on that return, no later fill
        // would arm a timer again.
        m_informationRefreshScheduled = false;
        // Taking the queue empties it as well, so a fill that arrives from here on belongs to the
        // next batch.
        const QList<SavedPlace> filled = std::exchange(m_filledPlaces, {});
        if (disposed() || session != m_sessionGeneration)
            return;
        // A reload already under way may have read the places before the fills were stored.
        if (m_loading)
            invalidate();
        // The fill wrote the web information alone: the rest of the cached place stays.
        // Written together: the list is copied once for all of them, not once per place.
        QList<std::pair<int, SavedPlace>> written;
        // A fill is skipped when its place has left the cache or already has the same information.
        // If nothing remains, no listener is told.
        for (const SavedPlace& place : filled) {
            const int at = place.id ? m_placeIndex.indexOfId(m_places, *place.id) : -1;
            if (at >= 0 && m_places.at(at).webInfo != place.webInfo)
                written.append({ at, m_places.at(at).withWebInformation(place.webInfo) });
        }
        if (!written.isEmpty()) {
            writeRows(written);
            notify();
        }
    });
}

// To be called when a write is taken into the cache. A load under way finds another generation
// when it resumes and drops its answer; since it then leaves without lowering m_loading, that is
// done here. Forgetting the last refresh lets the next staleness check ask the store again.
void PlacesState::markLocalChange()
{
    ++m_refreshGeneration;
    m_loading = false;
    m_lastRefresh.reset();
}

// Tries the known backend first, then the optional interface; a store with neither has no
// collections, which is not a failure.
QCoro::Task<QList<PlaceCollection>> PlacesState::loadCollections()
{
    if (auto* backend = dynamic_cast<SupabasePlacesStore*>(m_store))
        return backend->loadCollections();
    if (auto* source = dynamic_cast<PlaceCollectionsSource*>(m_store))
        return source->loadCollections();
    // The lambda captures nothing because it is gone at the end of this statement, while a
    // coroutine that suspends would still read its captures.
    return []() -> QCoro::Task<QList<PlaceCollection>> { co_return QList<PlaceCollection> {}; }();
}

// Starts three requests before waiting for the first, so they overlap. It does not throw what they
// throw: the first failure is kept in the result and the others are still awaited. Callers must
// test `failure` before they use the lists, which may be partly filled. The store must not be
// null.
QCoro::Task<PlacesState::Surroundings> PlacesState::loadSurroundings()
{
    auto collectionsTask = loadCollections();
    auto accountTask = m_store->loadAccountStatus();
    auto tagsTask = m_store->travel(TravelOperation::loadTags);
    Surroundings surroundings;
    try {
        surroundings.collections = co_await std::move(collectionsTask);
    } catch (...) {
        surroundings.failure = std::current_exception();
    }
    try {
        surroundings.account = co_await std::move(accountTask);
    } catch (...) {
        surroundings.failure = surroundings.failure ? surroundings.failure : std::current_exception();
    }
    try {
        const Json rows = co_await std::move(tagsTask);
        // An answer that is not an array leaves the tags empty without counting as a failure.
        if (rows.is_array())
            for (const Json& row : rows)
                surroundings.tags.append(PlaceTag::fromJson(row));
    } catch (...) {
        surroundings.failure = surroundings.failure ? surroundings.failure : std::current_exception();
    }
    co_return surroundings;
}

// Callers share a running load as long as it still speaks for the present state. If a load runs as
// generation 5 and a local write makes it 6, the next caller does not join: the flight is dropped
// and a new load runs as 7.
QCoro::Task<void> PlacesState::refresh()
{
    const bool joinable = m_refreshFlight.isPending() && m_flightGeneration == m_refreshGeneration
        && m_flightSession == m_sessionGeneration;
    if (!joinable)
        m_refreshFlight.reset();
    std::function<QCoro::Task<void>()> start = [this] { return load(); };
    QCoro::Task<void> running = m_refreshFlight.run(start);
    co_await std::move(running);
}

// Reads the whole archive and hands it to takeLoaded(). The generation is raised before the first
// wait, so an earlier load still waiting drops its answer. A failed load leaves the cached places
// as they were.
QCoro::Task<void> PlacesState::load()
{
    const quint64 generation = ++m_refreshGeneration;
    // Noted for refresh(), which compares both with the present values to decide whether a later
    // caller may join this load.
    m_flightGeneration = generation;
    m_flightSession = m_sessionGeneration;
    // Tested after the generation was raised, so that a load begun while signed in cannot bring
    // its places back afterwards.
    if (!signedIn()) {
        forgetArchive();
        co_return;
    }
    m_loading = true;
    m_loadFailed = false;
    notify();
    qCInfo(lcPlacesState) << "Loading every place";

    const AliveToken alive = m_alive.token();
    // With nothing to show yet, the map draws outlines first: a large archive's full rows take
    // several times as long to arrive and be read. Asked first, so that the backend answers it first.
    if (m_places.isEmpty()) {
        // Detached, so the full load neither waits for the outlines nor fails with them.
        if (auto* outlines = dynamic_cast<PlaceOutlineSource*>(m_store))
            runDetached(loadOutlines(*outlines, generation), QStringLiteral("place outlines"));
    }
    // The mark is asked first: whatever is written while the places are read is after it.
    PlaceChangesSource* changes = dynamic_cast<PlaceChangesSource*>(m_store);
    // Stays empty when the store cannot tell what changed; without a mark canCatchUp() refuses and
    // later checks load in full.
    std::optional<QCoro::Task<std::optional<QString>>> markTask;
    if (changes)
        markTask.emplace(changes->placeChangeMark());
    // All four start before the first is awaited.
    auto placesTask = m_store->loadPlaces();
    auto surroundingsTask = loadSurroundings();

    // A catch block cannot contain a co_await, so the exception is kept and looked at after the
    // other answers have been awaited.
    std::exception_ptr failure;
    QList<SavedPlace> places;
    try {
        places = co_await std::move(placesTask);
    } catch (...) {
        failure = std::current_exception();
    }
    Surroundings surroundings = co_await std::move(surroundingsTask);
    failure = failure ? failure : surroundings.failure;
    // Without a mark the next staleness check reloads everything, as without a source.
    std::optional<QString> mark;
    if (markTask) {
        try {
            mark = co_await std::move(*markTask);
        } catch (...) { }
    }

    // The token must be tested first, since the other operands read members. The places just read
    // are local, so they can be handed on for freeing even when this object is gone.
    if (!alive || disposed() || m_refreshGeneration != generation) {
        replaceList(places);
        co_return; // a newer refresh or a local change owns the state
    }
    // The cache, the mark and the time of the last refresh stay; m_loadFailed is what makes the
    // next staleness check try again at once.
    if (failure) {
        qCInfo(lcPlacesState) << "Places not loaded:" << errorMessage(failure);
        replaceList(places);
        m_loadFailed = true;
        m_loading = false;
        notify();
        co_return;
    }
    // The session can end during the wait before its change has been handled here; the answer must
    // not enter the cache then.
    if (!signedIn()) {
        replaceList(places);
        dropOutlines();
        m_loading = false;
        notify();
        co_return;
    }
    takeLoaded(std::move(places), std::move(surroundings), std::move(mark));
}

// The state of someone signed out: nothing cached, no mark to catch up from, and neither loading
// nor failed. Listeners get a start-over even if the list was empty before.
void PlacesState::forgetArchive()
{
    setPlacesReloaded();
    dropOutlines();
    replaceList(m_collections);
    replaceList(m_tags);
    m_accountStatus.reset();
    m_lastRefresh.reset();
    m_changeMark.reset();
    m_loading = false;
    m_loadFailed = false;
    notify();
}

// Takes a complete answer without waiting in between, so the final notify() shows places, tags,
// collections and account from the same load. The caller must have ruled out failure and a newer
// generation.
void PlacesState::takeLoaded(QList<SavedPlace> places, Surroundings surroundings, std::optional<QString> mark)
{
    setPlacesReloaded(std::move(places));
    // Comes after the places are set, because it works on the cached list and its present
    // revision.
    prepareAhead();
    dropOutlines();
    replaceList(m_collections, std::move(surroundings.collections));
    m_accountStatus = surroundings.account;
    replaceList(m_tags, std::move(surroundings.tags));
    // Asked for before the places were read, so a write that fell between the two is brought again
    // by the next catch-up and not missed.
    m_changeMark = std::move(mark);
    m_lastRefresh = m_clock.now();
    // The staleness checks subtract this value; of m_lastRefresh they ask only whether it is set.
    m_lastRefreshMs = m_clock.elapsedMs();
    m_loading = false;
    qCInfo(lcPlacesState) << "Loaded" << m_places.size() << "places";
    notify();
}

// Returns early without outlines, so callers need not know whether any were drawn.
void PlacesState::dropOutlines()
{
    if (m_outlines.isEmpty())
        return;
    replaceList(m_outlines);
    // The folding holds the list too; both go on a worker.
    releaseInWorker(std::exchange(m_foldedOutlineNames, FoldedPlaceNames {}));
}

// `generation` is that of the load that started this. Outlines never enter m_places: they have a
// list of their own, which takeLoaded() drops once the records are there.
QCoro::Task<void> PlacesState::loadOutlines(PlaceOutlineSource& source, quint64 generation)
{
    const AliveToken alive = m_alive.token();
    const quint64 session = m_sessionGeneration;
    QList<SavedPlace> outlines;
    try {
        outlines = co_await source.loadPlaceOutlines();
    } catch (...) {
        // The full load reports what went wrong; the map waits for it.
        qCInfo(lcPlacesState) << "Place outlines unavailable:" << errorMessage(std::current_exception());
        co_return;
    }
    // Outlines only stand in for the records of their own load, before those arrive: a newer
    // load, a local write or another account owns the state, and arrived records are the better.
    if (!alive || disposed() || m_refreshGeneration != generation || m_sessionGeneration != session
        || !m_loading || !m_places.isEmpty() || !signedIn() || outlines.isEmpty()) {
        replaceList(outlines);
        co_return;
    }
    qCInfo(lcPlacesState) << "Drawing" << outlines.size() << "place outlines until the places arrive";
    replaceList(m_outlines, std::move(outlines));
    notify();
}

// Returns at once while a load runs, without waiting for it. A failed load or a local write counts
// as stale whatever the time; otherwise kStaleAfterMs must have passed. Asks only for the changes
// where that is possible.
QCoro::Task<void> PlacesState::refreshIfStale()
{
    if (m_loading)
        co_return;
    if (!m_loadFailed && m_lastRefresh && m_clock.elapsedMs() - m_lastRefreshMs < kStaleAfterMs)
        co_return;
    if (canCatchUp())
        co_await catchUp();
    else
        co_await refresh();
}

// A failure rules catching up out, so the attempt after a failed load or catch-up is a full load,
// which clears m_loadFailed when it starts.
bool PlacesState::canCatchUp() const
{
    return !disposed() && signedIn() && !m_loadFailed && m_changeMark
        && dynamic_cast<PlaceChangesSource*>(m_store) != nullptr;
}

// Tests again whether catching up is possible, for callers that did not come through
// refreshIfStale().
QCoro::Task<void> PlacesState::catchUp()
{
    if (!canCatchUp()) {
        co_await refresh();
        co_return;
    }
    // Callers that ask while one runs for the same account share it.
    if (m_catchUpSession != m_sessionGeneration)
        m_catchUpFlight.reset();
    // Noted before the flight starts, so that the next caller of the same session joins it and one
    // of another session drops it.
    m_catchUpSession = m_sessionGeneration;
    std::function<QCoro::Task<void>()> start = [this] { return applyChanges(); };
    QCoro::Task<void> running = m_catchUpFlight.run(start);
    co_await std::move(running);
}

// Returns false for an equal list and then leaves the revision and the listeners alone, so the
// caller can tell whether a notify is due.
bool PlacesState::replacePlaces(QList<SavedPlace> next)
{
    if (next == m_places)
        return false;
    setPlaces(std::move(next));
    return true;
}

// Puts a new list in place without telling the row listeners; the caller must announce the change.
// The spare goes too, since it was a copy of the former list.
void PlacesState::replaceCachedPlaces(QList<SavedPlace> next)
{
    replaceList(m_places, std::move(next));
    replaceList(m_spare);
    ++m_placesRevision;
}

// Replaces the list and tells row listeners the difference as steps. The comparison is skipped
// when nobody listens.
void PlacesState::setPlaces(QList<SavedPlace> next)
{
    QList<SavedPlace> before = std::exchange(m_places, std::move(next));
    replaceList(m_spare);
    ++m_placesRevision;
    if (!m_placeListeners.empty()) {
        QList<PlacesChange> steps = placesChanges(before, m_places);
        for (qsizetype i = 0; i < steps.size(); ++i) {
            // The cache already holds the final list while the steps are told, so until the last
            // one a listener's rows lag behind it. A removal, an insertion and a change carry
            // false, false, true.
            steps[i].last = i + 1 == steps.size();
            announce(steps[i]);
        }
    }
    replaceList(before);
}

// Announces a start-over without comparing the lists, for a new session or a full load, where most
// rows may differ.
void PlacesState::setPlacesReloaded(QList<SavedPlace> next)
{
    replaceCachedPlaces(std::move(next));
    announce(PlacesChange {});
}

// Writes the row but announces nothing; the caller does that.
void PlacesState::replaceRow(int row, SavedPlace place)
{
    replaceRows({ { row, std::move(place) } });
}

// Used for the cache and for the spare alike, so the same edits in the same order leave both
// equal. A row counts in the list as the previous edit left it, and must lie within it.
void PlacesState::applyEdit(QList<SavedPlace>& places, const ListEdit& edit)
{
    switch (edit.kind) {
    case ListEdit::Kind::write:
        places[edit.row] = edit.place;
        break;
    case ListEdit::Kind::insert:
        places.insert(edit.row, edit.place);
        break;
    case ListEdit::Kind::remove:
        places.remove(edit.row);
        break;
    }
}

// The order matters: the list is unshared before it is written, and the revision is raised before
// the edits are noted, because noteSpareEdits() expects the spare to be exactly one revision
// behind.
void PlacesState::editCachedPlaces(const QList<ListEdit>& edits)
{
    unshareCachedPlaces();
    for (const ListEdit& edit : edits)
        applyEdit(m_places, edit);
    ++m_placesRevision;
    noteSpareEdits(edits);
}

// Makes m_places the sole holder of its elements before a write, without copying them all if it
// can: the spare gets the edits it missed and changes places with the shared list. A cache of
// 50000 rows with three noted edits costs three edits instead of 50000 copies.
void PlacesState::unshareCachedPlaces()
{
    if (m_places.isDetached())
        return;
    // The spare serves if its noted edits bring it to the present revision, if no reader still
    // holds it, and if the sizes agree: a spare of 100 with one insertion noted fits a cache of
    // 101. A spare that was emptied fails the last test.
    if (m_spareRevision == m_placesRevision && m_spare.isDetached()
        && m_spare.size() + spareSizeChange() == m_places.size()) {
        for (const ListEdit& edit : std::as_const(m_spareEdits))
            applyEdit(m_spare, edit);
        // From here the spare is the list the readers hold. It can be written again only after
        // they have let it go, which the isDetached() test finds out next time.
        std::swap(m_spare, m_places);
    } else {
        // The first change under the screens: the list they hold stays as it is for them and becomes
        // the spare once they let it go.
        QList<SavedPlace> held = m_places;
        m_places.detach();
        replaceList(m_spare, std::move(held));
    }
    // On both paths the spare now equals the cache as it stands before the coming edit, so it has
    // nothing to catch up on.
    m_spareEdits.clear();
    m_spareRevision = m_placesRevision;
}

// The net number of rows the noted edits add: two insertions and a removal give 1, and writes
// count 0.
qsizetype PlacesState::spareSizeChange() const
{
    qsizetype change = 0;
    for (const ListEdit& edit : m_spareEdits)
        change += edit.kind == ListEdit::Kind::insert ? 1 : edit.kind == ListEdit::Kind::remove ? -1 : 0;
    return change;
}

// Call after the revision was raised. m_spareRevision is the revision the spare reaches once its
// noted edits are made: at 7 with the cache now at 8, the edits are noted and it becomes 8. With a
// gap, or with 60 noted and 5 more coming, the spare is dropped and the next write to a shared
// list copies it.
void PlacesState::noteSpareEdits(const QList<ListEdit>& edits)
{
    // Past a few dozen edits, making them costs about what a copy does.
    constexpr qsizetype kEditsKept = 64;
    if (m_spareRevision + 1 == m_placesRevision && m_spareEdits.size() + edits.size() <= kEditsKept) {
        m_spareEdits.append(edits);
        m_spareRevision = m_placesRevision;
    } else {
        replaceList(m_spare);
        m_spareEdits.clear();
    }
}

// Has a worker make the spare and the look-up index of a long list, so that neither the first edit
// nor the first search pays for them on the window's thread.
void PlacesState::prepareAhead()
{
    // Below this, a copy under the screens or indexing at the first look-up takes a few milliseconds.
    constexpr qsizetype kAheadFrom = 20000;
    if (m_places.size() < kAheadFrom)
        return;
    struct Prepared {
        QList<SavedPlace> spare;
        SavedPlaceIndex index;
    };
    // The values go in as parameters, not captures: a coroutine keeps its parameters in its own
    // frame, while captures would vanish with this temporary lambda at its first wait.
    runDetached(
        [](PlacesState* self, AliveToken alive, quint64 revision,
            QList<SavedPlace> places) -> QCoro::Task<void> {
            Prepared prepared = co_await runInWorker([places = std::move(places)] {
                Prepared made;
                // Built from iterators because a plain copy would share the elements, and a shared
                // spare cannot be written.
                made.spare = QList<SavedPlace>(places.cbegin(), places.cend());
                // The index holds `places` from here on, which keeps the cache from writing into it.
                (void)made.index.indexOfId(places, QString());
                return made;
            });
            // `self` is a bare pointer, so the token is tested before it is used.
            if (!alive || self->disposed())
                co_return;
            // Made for a list that has changed since, neither is that list's.
            self->m_placeIndex.adopt(std::move(prepared.index), self->m_places);
            // An edit during the work has raised the revision, and may have made a spare of its
            // own; in either case this copy is not wanted.
            if (self->m_placesRevision == revision && self->m_spare.isEmpty()) {
                self->m_spare = std::move(prepared.spare);
                self->m_spareEdits.clear();
                self->m_spareRevision = revision;
            } else {
                releaseInWorker(std::move(prepared.spare));
            }
        }(this, m_alive.token(), m_placesRevision, m_places),
        QStringLiteral("places prepared"));
}

// Writes the rows and brings both look-ups along, without announcing. The former places are read
// before the edit because the index needs them to find its old entries. Rows must lie within the
// list.
void PlacesState::replaceRows(const QList<std::pair<int, SavedPlace>>& written)
{
    QList<std::pair<int, SavedPlace>> was;
    QList<int> rows;
    QList<ListEdit> edits;
    was.reserve(written.size());
    rows.reserve(written.size());
    edits.reserve(written.size());
    // A row written twice: the index moves its entries from what it saw there, the row as it was.
    for (const auto& entry : written) {
        was.append({ entry.first, m_places.at(entry.first) });
        rows.append(entry.first);
        edits.append({ ListEdit::Kind::write, entry.first, entry.second });
    }
    editCachedPlaces(edits);
    m_placeIndex.follow(m_places, was);
    m_foldedNames.follow(m_places, rows);
}

// Writes a batch and announces it as one change; notify() is left to the caller.
void PlacesState::writeRows(const QList<std::pair<int, SavedPlace>>& written)
{
    replaceRows(written);
    QList<int> rows;
    rows.reserve(written.size());
    for (const auto& entry : written)
        rows.append(entry.first);
    // Sorted first because std::unique drops only equal neighbours: rows 7, 3, 7 become 3, 7. The
    // announced places are read back from the cache, so a row written twice appears once, with its
    // last value.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    announce(rowsChange(PlacesChange::Kind::changed, std::move(rows), m_places));
}

// New places go to row 0, as the cache runs newest first. The look-ups are told after the list has
// changed; the announcement is the caller's.
void PlacesState::insertFirst(const SavedPlace& place)
{
    editCachedPlaces({ { ListEdit::Kind::insert, 0, place } });
    m_placeIndex.followInserted(m_places, 0);
    m_foldedNames.followInserted(m_places, 0);
}

// `last` is false when another step of the same change follows, as in saveMapPlace(), which tells
// a move as a removal and an insertion.
void PlacesState::announceRow(PlacesChange::Kind kind, int row, const SavedPlace& place, bool last)
{
    announce(PlacesChange { kind, { row }, { place }, last });
}

void PlacesState::announce(const PlacesChange& change)
{
    if (disposed())
        return;
    // A list may end its subscription, or another's, while it is told.
    std::vector<std::pair<quint64, std::shared_ptr<PlacesChangeListener>>> listeners(
        m_placeListeners.cbegin(), m_placeListeners.cend());
    // Works on a copy of the entries, so a listener may alter the map while it runs. The shared
    // pointer keeps a function alive that ends its own subscription, and the count() test passes
    // over one that was ended by an earlier listener or by dispose().
    for (const auto& entry : listeners)
        if (m_placeListeners.count(entry.first))
            (*entry.second)(change);
}

// The returned subscription may outlive this object, hence the token. Ids are counted up and not
// reused, so a late cancel cannot end someone else's subscription.
StoreSubscription PlacesState::listenPlaceChanges(std::function<void(const PlacesChange&)> listener)
{
    const quint64 id = ++m_nextPlaceListener;
    m_placeListeners.emplace(id, std::make_shared<PlacesChangeListener>(std::move(listener)));
    const AliveToken alive = m_alive.token();
    return StoreSubscription([this, alive, id] {
        if (alive)
            m_placeListeners.erase(id);
    });
}

// Brings the cache up to date from what was written since the mark. It rewrites rows where they
// stand, merges new places and drops vanished ones, or gives up and loads everything. m_loading is
// not raised for it.
QCoro::Task<void> PlacesState::applyChanges()
{
    auto* source = dynamic_cast<PlaceChangesSource*>(m_store);
    if (!source || !m_changeMark)
        co_return;
    // Not a refresh of its own: a full refresh or a local write meanwhile owns the state, and this
    // answer, read before it, is dropped.
    const quint64 generation = m_refreshGeneration;
    const quint64 session = m_sessionGeneration;
    const AliveToken alive = m_alive.token();
    // Asked after each wait that precedes a write to the cache. The token comes first because the
    // other tests read members.
    const auto superseded = [&] {
        return !alive || disposed() || m_refreshGeneration != generation || m_sessionGeneration != session
            || !signedIn();
    };

    qCInfo(lcPlacesState) << "Asking what changed among the places";
    auto changesTask = source->loadPlaceChanges(*m_changeMark);
    auto surroundingsTask = loadSurroundings();
    std::exception_ptr failure;
    PlaceChanges changes;
    try {
        changes = co_await std::move(changesTask);
    } catch (...) {
        failure = std::current_exception();
    }
    Surroundings surroundings = co_await std::move(surroundingsTask);
    failure = failure ? failure : surroundings.failure;
    if (superseded())
        co_return;
    // Cache and mark stay as they are; the failure makes the next staleness check a full load.
    if (failure) {
        m_loadFailed = true;
        notify();
        co_return;
    }

    // The usual answer: a few places written elsewhere, none added and none gone. Each replaces its
    // own row as a write here does, with no pass over the archive.
    const auto cached = [this](const SavedPlace& place) { return place.id && holds(*place.id); };
    bool changed = false;
    // Equal counts with no unknown place mean that no row comes or goes: with 500 cached, a total
    // of 500 and two written places that are both cached, just those two rows are written.
    if (!changes.written.isEmpty() && changes.total == m_places.size()
        && std::all_of(changes.written.cbegin(), changes.written.cend(), cached)) {
        changed = rewriteRows(changes.written);
    } else {
        // Written places replace theirs in place; new ones come first, newest first as answered.
        QList<SavedPlace> places;
        // Filled only when something was written; otherwise `merged` refers to the cache itself
        // and no second list is made.
        if (!changes.written.isEmpty())
            places = withWritten(changes.written);
        const QList<SavedPlace>& merged = changes.written.isEmpty() ? m_places : places;
        // Places gone elsewhere: the count says whether any are, the ids which.
        if (changes.total != merged.size()) {
            QStringList ids;
            // With 500 cached and one new place the merged list has 501; a total of 500 then says
            // that one has gone, and the ids are fetched to find which.
            try {
                ids = co_await source->loadPlaceIds();
            } catch (...) {
                failure = std::current_exception();
            }
            if (superseded())
                co_return;
            if (failure) {
                m_loadFailed = true;
                notify();
                co_return;
            }
            std::optional<QList<SavedPlace>> kept = placesStillPresent(merged, ids);
            // A place the answers did not bring (written while they were read): read everything.
            if (!kept) {
                // The answers gathered so far are dropped, mark included; the full load brings its
                // own.
                co_await refresh();
                co_return;
            }
            places = std::move(*kept);
        } else if (changes.written.isEmpty()) {
            places = m_places;
        }

        changed = replacePlaces(std::move(places));
    }
    // The call stands on the left so that it runs even when the places have already changed;
    // behind the || it would be skipped.
    changed = takeSurroundings(std::move(surroundings)) || changed;
    settleChanges(changes, changed);
}

// Closes a catch-up that succeeded. If no new mark came, the old one stays and the next catch-up
// covers the same span again. The time is noted even when nothing changed, as the cache is now
// known to be current.
void PlacesState::settleChanges(const PlaceChanges& changes, bool changed)
{
    if (changes.mark)
        m_changeMark = changes.mark;
    m_lastRefresh = m_clock.now();
    m_lastRefreshMs = m_clock.elapsedMs();
    qCInfo(lcPlacesState).nospace() << "Places: " << changes.written.size() << " written, "
                                    << (changed ? "cache changed" : "nothing changed");
    if (changed)
        notify();
}

// Every place must have an id and be cached, as applyChanges() has tested: the row found is used
// without a check for -1. Places equal to the cached ones are left out; if none differs, nothing
// is written or announced.
bool PlacesState::rewriteRows(const QList<SavedPlace>& written)
{
    QList<std::pair<int, SavedPlace>> changed;
    for (const SavedPlace& place : written) {
        const int at = m_placeIndex.indexOfId(m_places, *place.id);
        if (!(m_places.at(at) == place))
            changed.append({ at, place });
    }
    if (changed.isEmpty())
        return false;
    writeRows(changed);
    return true;
}

// From [A, B] and the written [N, B'] comes [N, A, B']. New places are gathered apart and put in
// front at the end, so the rows looked up in m_places stay valid in the copy throughout.
QList<SavedPlace> PlacesState::withWritten(const QList<SavedPlace>& written) const
{
    QList<SavedPlace> places = m_places;
    QList<SavedPlace> added;
    for (const SavedPlace& place : written) {
        const int at = place.id ? m_placeIndex.indexOfId(m_places, *place.id) : -1;
        if (at >= 0) {
            if (!(places.at(at) == place)) // at(): a read must not copy the list
                places[at] = place;
        } else {
            added.append(place);
        }
    }
    return added.isEmpty() ? places : added + places;
}

// Keeps the places whose id is among `ids`, and those without an id. Of [A, B, C] with the ids A
// and C, [A, C] stays and two are known. With A and D only one of two is known, so D is absent
// from the list and nothing is returned.
std::optional<QList<SavedPlace>> PlacesState::placesStillPresent(
    const QList<SavedPlace>& places, const QStringList& ids)
{
    const QSet<QString> present(ids.cbegin(), ids.cend());
    QList<SavedPlace> kept;
    kept.reserve(places.size());
    qsizetype known = 0;
    for (const SavedPlace& place : places) {
        if (!place.id || present.contains(*place.id)) {
            kept.append(place);
            known += place.id ? 1 : 0;
        }
    }
    // `present` is a set, so an id answered twice counts once.
    if (known != present.size())
        return std::nullopt;
    return kept;
}

// Compares before it takes, so that an answer equal to what is held causes no notify. The caller
// must have tested the failure first: lists left empty by one would replace good ones.
bool PlacesState::takeSurroundings(Surroundings surroundings)
{
    bool changed = false;
    if (!(surroundings.collections == m_collections)) {
        replaceList(m_collections, std::move(surroundings.collections));
        changed = true;
    }
    if (!(surroundings.tags == m_tags)) {
        replaceList(m_tags, std::move(surroundings.tags));
        changed = true;
    }
    if (m_accountStatus != surroundings.account) {
        m_accountStatus = surroundings.account;
        changed = true;
    }
    return changed;
}

// Unlike refreshIfStale(), this loads in full instead of catching up, and while a load runs it
// goes on to refresh(), which can join that load and wait for it.
QCoro::Task<void> PlacesState::refreshUnlessFresh()
{
    if (!m_loading && !m_loadFailed && m_lastRefresh && m_clock.elapsedMs() - m_lastRefreshMs < kStaleAfterMs)
        co_return;
    co_await refresh();
}

// Without a load under way this only makes the cache stale for the next check. With one, the
// flight is dropped first, as refresh() would otherwise join it; the new load raises the
// generation, and the old answer is discarded.
void PlacesState::invalidate()
{
    if (disposed())
        return;
    m_lastRefresh.reset();
    if (m_loading) {
        m_refreshFlight.reset();
        runDetached(refresh(), QStringLiteral("places refresh"));
    }
}

// Returns a copy, which stays valid when the cache changes.
std::optional<SavedPlace> PlacesState::findSavedPlace(const SavedPlace& place) const
{
    const int at = m_placeIndex.indexOfSamePlace(m_places, place);
    if (at < 0)
        return std::nullopt;
    return m_places[at];
}

// The pointer leads into the cached list, so it must not be kept across a change of the cache or a
// co_await. Null when the id is unknown.
const SavedPlace* PlacesState::placeById(const QString& id) const
{
    const int at = m_placeIndex.indexOfId(m_places, id);
    return at >= 0 ? &m_places[at] : nullptr;
}

std::optional<QString> PlacesState::collectionName(const QString& id) const
{
    for (const PlaceCollection& collection : m_collections) {
        if (collection.id == id)
            return collection.name;
    }
    return std::nullopt;
}

// Returns the cached place without a request if there already is one. The result is empty when
// nobody is signed in or the session changed while the store was saving; a failing save throws
// through to the caller.
QCoro::Task<std::optional<SavedPlace>> PlacesState::saveMapPlace(SavedPlace place, QString language)
{
    if (disposed() || !signedIn())
        co_return std::nullopt;
    if (auto cached = findSavedPlace(place))
        co_return cached;
    const quint64 session = m_sessionGeneration;
    const AliveToken alive = m_alive.token();
    SavedPlace saved = co_await m_store->save(std::move(place), std::move(language));
    if (!alive || disposed() || !signedIn() || m_sessionGeneration != session)
        co_return std::nullopt;
    // Rows are found by id, so an answer without one is refused before the cache is touched.
    if (!saved.id || saved.id->isEmpty())
        throw FormatError(QStringLiteral("Location save not confirmed"));
    markLocalChange();
    // Looked up after the wait, because a load or another write may have brought the place in
    // meanwhile.
    const int was = m_placeIndex.indexOfId(m_places, *saved.id);
    if (was < 0) {
        // A new place, the usual answer: one row put first.
        insertFirst(saved);
    } else {
        // A place that was cached moves first, and the next look-up indexes the list anew.
        QList<SavedPlace> places { saved };
        for (const SavedPlace& cached : std::as_const(m_places)) {
            if (cached.id != saved.id)
                places.append(cached);
        }
        // Copied before the list is replaced, and announced with its row in the former list. A
        // place at row 4 is told as row 4 removed, more to follow, then row 0 inserted.
        const SavedPlace left = m_places.at(was);
        replaceCachedPlaces(std::move(places));
        m_placeIndex.followInserted(m_places, 0);
        m_foldedNames.followInserted(m_places, 0);
        announceRow(PlacesChange::Kind::removed, was, left, false);
    }
    announceRow(PlacesChange::Kind::inserted, 0, saved);
    notify();
    co_return saved;
}

QCoro::Task<SavedPlace> PlacesState::toggleVisitStatus(QString placeId)
{
    // Wraps the one store call that differs; quickAction() runs it after its checks and treats the
    // answer. The field name passed along goes into the activity record.
    auto action = [placeId](PlaceQuickActions& actions) { return actions.toggleVisitStatus(placeId); };
    co_return co_await quickAction(placeId, QStringLiteral("visit_status"), action);
}

QCoro::Task<SavedPlace> PlacesState::addPlaceToCollection(QString placeId, QString collectionId, bool tag)
{
    auto action = [placeId, collectionId, tag](PlaceQuickActions& actions) {
        return actions.addPlaceToCollection(placeId, collectionId, tag);
    };
    co_return co_await quickAction(placeId, QStringLiteral("filters"), action);
}

// The shared course of the targeted updates: the place must be cached and the store must support
// them, otherwise this throws before a request is made. The updated place is returned even if the
// session changed meanwhile; the cache is then left alone.
QCoro::Task<SavedPlace> PlacesState::quickAction(
    QString placeId, QString field, std::function<QCoro::Task<SavedPlace>(PlaceQuickActions&)> action)
{
    const bool cached = holds(placeId);
    if (disposed() || !signedIn() || !cached)
        throw StateError(QStringLiteral("Personal location is unavailable"));
    auto* actions = dynamic_cast<PlaceQuickActions*>(m_store);
    if (!actions)
        throw UnsupportedError(QStringLiteral("Targeted location updates are unavailable"));

    const quint64 session = m_sessionGeneration;
    const AliveToken alive = m_alive.token();
    SavedPlace updated = co_await action(*actions);
    // An answer for another place would otherwise be written into this place's row.
    if (updated.id != placeId)
        throw FormatError(QStringLiteral("Update not confirmed"));
    if (alive && !disposed() && signedIn() && m_sessionGeneration == session) {
        markLocalChange();
        const int at = m_placeIndex.indexOfId(m_places, placeId);
        // The place may have left the cache during the wait. There is no row to write then, but
        // the update did happen, so it is still notified and recorded.
        if (at >= 0) {
            replaceRow(at, updated);
            announceRow(PlacesChange::Kind::changed, at, updated);
        }
        notify();
        recordActivityDetached(
            m_store, QStringLiteral("place"), QStringLiteral("changed"), field, placeId, true, m_clock);
    }
    co_return updated;
}

// Deletes a tag or a collection, as `tag` says, and takes it out of every cached place. The store
// confirms by answering with the same id; anything else throws before the cache changes.
QCoro::Task<void> PlacesState::deleteCollectionFilter(QString id, bool tag)
{
    if (!signedIn())
        throw StateError(QStringLiteral("Sign in required"));
    const AliveToken alive = m_alive.token();
    Json arguments = Json::object();
    arguments["id"] = toJson(id);
    arguments["category"] = tag;
    const Json answer
        = co_await m_store->travel(TravelOperation::deleteCollectionFilter, std::move(arguments));
    if (answer != toJson(id))
        throw FormatError(QStringLiteral("Deletion not confirmed"));
    // Confirmed: it stands even when a refresh ran meanwhile, which may have read the lists
    // before the write; that refresh's answer is dropped (markLocalChange below).
    if (!alive || disposed() || !signedIn())
        co_return;
    if (tag) {
        QList<PlaceTag> tags;
        for (const PlaceTag& t : std::as_const(m_tags)) {
            if (t.id != id)
                tags.append(t);
        }
        m_tags = std::move(tags);
    } else {
        QList<PlaceCollection> collections;
        for (const PlaceCollection& c : std::as_const(m_collections)) {
            if (c.id != id)
                collections.append(c);
        }
        m_collections = std::move(collections);
    }
    QList<SavedPlace> places;
    places.reserve(m_places.size());
    for (const SavedPlace& place : std::as_const(m_places))
        places.append(place.withoutCollectionFilter(id, tag));
    // setPlaces() compares the lists, so listeners hear of the rows that had the filter and not of
    // the whole archive.
    setPlaces(std::move(places));
    markLocalChange();
    notify();
}

// Sends the icon only if one is given. The cache takes the name from the store's answer, not from
// the argument, so it shows what was stored; the icon changes only if the answer has one.
QCoro::Task<void> PlacesState::renameCollection(
    QString id, QString name, bool tag, std::optional<QString> icon)
{
    if (!signedIn())
        throw StateError(QStringLiteral("Sign in required"));
    const AliveToken alive = m_alive.token();
    Json arguments = Json::object();
    arguments["id"] = toJson(id);
    arguments["name"] = toJson(name);
    arguments["category"] = tag;
    if (icon)
        arguments["icon"] = toJson(*icon);
    const Json answer = co_await m_store->travel(TravelOperation::renameCollection, std::move(arguments));
    const auto answeredId = optionalString(answer, "id");
    const auto answeredName = optionalString(answer, "name");
    if (answeredId != id || !answeredName)
        throw FormatError(QStringLiteral("Rename was not confirmed"));
    const auto answeredIcon = optionalString(answer, "icon");
    // Confirmed: it stands even when a refresh ran meanwhile, which may have read the lists
    // before the write; that refresh's answer is dropped (markLocalChange below).
    if (!alive || disposed() || !signedIn())
        co_return;
    if (tag) {
        QList<PlaceTag> tags = m_tags;
        // Looping by non-const reference detaches the copy, so readers that still hold the former
        // list do not see it change.
        for (PlaceTag& t : tags) {
            if (t.id == id) {
                t.name = *answeredName;
                t.icon = answeredIcon.value_or(t.icon);
            }
        }
        m_tags = std::move(tags);
    } else {
        QList<PlaceCollection> collections = m_collections;
        for (PlaceCollection& c : collections) {
            if (c.id == id) {
                c.name = *answeredName;
                c.icon = answeredIcon.value_or(c.icon);
            }
        }
        m_collections = std::move(collections);
    }
    markLocalChange();
    notify();
}

// Takes the photos alone from `place`; the other fields stay as cached. A place that is not cached
// is ignored, not added.
void PlacesState::applyPhotoArchive(const SavedPlace& place)
{
    if (disposed() || !signedIn() || !place.id)
        return;
    const int at = m_placeIndex.indexOfId(m_places, *place.id);
    if (at < 0)
        return;
    markLocalChange();
    replaceRow(at, m_places.at(at).withPhotos(place.photos));
    // Read from the cache after the write, so listeners get the merged place and not the argument.
    announceRow(PlacesChange::Kind::changed, at, m_places.at(at));
    notify();
}

// Takes over a whole place: an id already cached keeps its row, an unknown one goes to the top.
void PlacesState::applyStoredPlace(const SavedPlace& place)
{
    if (disposed() || !signedIn() || !place.id || place.id->isEmpty())
        return;
    markLocalChange();
    const int at = m_placeIndex.indexOfId(m_places, *place.id);
    if (at >= 0) {
        replaceRow(at, place);
    } else {
        insertFirst(place);
    }
    // For a place that was not cached `at` is -1, and the maximum turns it into 0, the row
    // insertFirst() used.
    announceRow(at >= 0 ? PlacesChange::Kind::changed : PlacesChange::Kind::inserted, std::max(at, 0), place);
    notify();
}

// Changes the cache alone and sends no request to the store. An id that is not cached does
// nothing, so a second call for the same place is harmless to the listeners.
void PlacesState::removePlace(const QString& id)
{
    if (disposed() || !signedIn())
        return;
    const int at = m_placeIndex.indexOfId(m_places, id);
    if (at < 0)
        return;
    markLocalChange();
    // A copy, not a reference: the edit below takes the row out, and both the index and the
    // announcement still need the place that stood there.
    const SavedPlace left = m_places.at(at);
    editCachedPlaces({ { ListEdit::Kind::remove, at, {} } });
    m_placeIndex.followRemoved(m_places, at, left);
    m_foldedNames.followRemoved(m_places, at);
    announceRow(PlacesChange::Kind::removed, at, left);
    notify();
}

// Can be called again without effect. The raised generation makes loads still waiting drop their
// answers, and clearing the listeners also stops an announcement that is being told at that
// moment.
void PlacesState::dispose()
{
    if (disposed())
        return;
    ++m_refreshGeneration;
    m_sessionSubscription.cancel();
    m_informationSubscription.cancel();
    m_placeListeners.clear();
    ChangeNotifier::dispose();
}

} // namespace orvanta
