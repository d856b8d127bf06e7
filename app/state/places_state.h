#pragma once

#include "core/async.h"
#include "core/change_notifier.h"
#include "core/clock.h"
#include "models/folded_place_names.h"
#include "models/place.h"
#include "models/saved_place_index.h"
#include "services/places_store.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <exception>
#include <map>
#include <memory>
#include <optional>

namespace orvanta {

// Collections are read outside the PlacesStore interface. The backend store has them; any other store
// offers them through this interface or has none.
class PlaceCollectionsSource {
public:
    virtual ~PlaceCollectionsSource() = default;
    virtual QCoro::Task<QList<PlaceCollection>> loadCollections() = 0;
};

// One step of a change of the cached places, so that a list follows it row by row instead of starting
// over. The steps of one change come in order, and each step's rows hold for the list as the steps
// before it left it: `removed` rows are where the places stood before the step, `inserted` and
// `changed` rows where they stand after it; rows ascend. `everything` (a new session, a full reload,
// or a change that reorders the places) carries no rows: read `places()` again.
struct PlacesChange {
    enum class Kind { everything, inserted, changed, removed };
    Kind kind = Kind::everything;
    QList<int> rows;
    // The places of `rows`: those now there for inserted and changed, those that left for removed.
    QList<SavedPlace> places;
    // The last step of its change: the list is now `places()`, which a list may take as its own rows
    // (sharing it) instead of changing a copy row by row.
    bool last = true;

    QStringList ids() const;
    bool operator==(const PlacesChange& other) const = default;
};

// The steps that turn `before` into `after`: removals, then insertions, then changes. One
// `everything` step when the places that stay change their order, or when a place has no id or
// shares it; none when nothing changed.
QList<PlacesChange> placesChanges(const QList<SavedPlace>& before, const QList<SavedPlace>& after);

// The one observable cache of the signed-in user's archive: places (newest first), collections, tags
// and account status. Listeners are told after every change; lists of places also hear what changed
// in the places, by id and row (listenPlaceChanges), before the listeners are told.
//
// Two counters keep late answers from overwriting newer data: a refresh applies its answer only while
// the refresh generation is still its own, and writes bump it so that a refresh started before them
// cannot bring back the old state; a change of the signed-in user bumps the session generation, and
// writes apply their answer only while it is unchanged.
class PlacesState : public ChangeNotifier {
public:
    static constexpr qint64 kStaleAfterMs = 30000;

    // Without a store the cache is always signed out. Starts a refresh at once.
    explicit PlacesState(PlacesStore* store, Clock& clock = Clock::system());
    ~PlacesState() override;

    PlacesStore* store() const { return m_store; }
    bool signedIn() const;
    const QList<SavedPlace>& places() const { return m_places; }
    // Whether `places` is the list the cache keeps to write into next (see m_spare): a list that lets
    // go of it need not free it on a worker, and should let go at once.
    bool keepsAsSpare(const QList<SavedPlace>& places) const
    {
        return !m_spare.isEmpty() && places.isSharedWith(m_spare);
    }
    const QList<PlaceTag>& tags() const { return m_tags; }
    const QList<PlaceCollection>& collections() const { return m_collections; }
    const std::optional<AccountStatus>& accountStatus() const { return m_accountStatus; }
    bool loading() const { return m_loading; }
    bool loadFailed() const { return m_loadFailed; }
    bool disposed() const { return isDisposed(); }
    quint64 refreshGeneration() const { return m_refreshGeneration; }
    quint64 sessionGeneration() const { return m_sessionGeneration; }
    // When the last full refresh was applied; none marks the cache stale.
    std::optional<QDateTime> lastRefresh() const { return m_lastRefresh; }

    // Reloads everything; never fails (a failure sets loadFailed and keeps the lists).
    // Callers that ask while a refresh runs for the same account and data share it (a sign-in and
    // the session change it causes both ask); a write, invalidate or account change starts anew.
    QCoro::Task<void> refresh();
    // Unless a refresh is running or the cache was brought up to date less than 30 seconds ago:
    // asks the store what changed since then and applies only that when the store can tell
    // (PlaceChangesSource) and the last full refresh succeeded; reloads everything otherwise.
    QCoro::Task<void> refreshIfStale();
    // Brings the cache up to date from what changed since the last full refresh or catch-up:
    // places written meanwhile replace theirs or come first, places gone are dropped, and
    // collections, tags and account status are read again (they are few). Listeners hear only a
    // change. Falls back to a full refresh when the store cannot tell or the answer does not add
    // up; a failure sets loadFailed as a refresh's does.
    QCoro::Task<void> catchUp();
    // The store answers what changed since the last load (the last full refresh gave it a mark).
    bool canCatchUp() const;
    // Completes once the lists are fresh: at once when the last refresh of this account succeeded
    // less than 30 seconds ago, else with the running refresh or a new one. A sign-in awaits this,
    // so that it shares the load its own session change started.
    QCoro::Task<void> refreshUnlessFresh();
    // Marks the cache stale; a running refresh is superseded by a new one at once.
    void invalidate();

    // The cached place that is the same place (sameTourPlace), or none.
    std::optional<SavedPlace> findSavedPlace(const SavedPlace& place) const;
    std::optional<QString> collectionName(const QString& id) const;
    // The cached place with this id, or none; looked up in an index built once per list and kept up
    // to date by the writes, additions and removals of single places, so a row or a stop costs no
    // scan of the archive.
    const SavedPlace* placeById(const QString& id) const;
    bool holds(const QString& id) const { return placeById(id) != nullptr; }
    const SavedPlaceIndex& placeIndex() const { return m_placeIndex; }

    // The folded names of `places()`, index for index; folded once per list and kept up to date like
    // the index, so every list that searches or sorts them shares one folding.
    const QList<QString>& foldedNames() const { return m_foldedNames.of(m_places); }

    // What the map draws: `places()`, except while an account's first load is on its way (or
    // failed) with nothing cached, when it is the outlines read ahead of the full records
    // (PlaceOutlineSource): only what a marker and the map's filters need. Lists, details and
    // editors read `places()` alone, so no screen shows or stores a part of a place.
    const QList<SavedPlace>& mapPlaces() const { return showsOutlines() ? m_outlines : m_places; }
    const QList<QString>& mapFoldedNames() const
    {
        return showsOutlines() ? m_foldedOutlineNames.of(m_outlines) : foldedNames();
    }
    // `mapPlaces()` holds outlines: a marker's full record may not be cached yet.
    bool showsOutlines() const { return m_places.isEmpty() && !m_outlines.isEmpty(); }

    // Answers the cached place when it is saved already; otherwise saves it and puts it first. None
    // when signed out, disposed, or the user changed during the save. FormatError "Location save not
    // confirmed" for an answer without id.
    QCoro::Task<std::optional<SavedPlace>> saveMapPlace(SavedPlace place, QString language);
    QCoro::Task<SavedPlace> toggleVisitStatus(QString placeId);
    QCoro::Task<SavedPlace> addPlaceToCollection(QString placeId, QString collectionId, bool tag);
    QCoro::Task<void> deleteCollectionFilter(QString id, bool tag);
    QCoro::Task<void> renameCollection(QString id, QString name, bool tag, std::optional<QString> icon);
    // The place detail changed the photos of a cached place.
    void applyPhotoArchive(const SavedPlace& place);
    // A place the user just stored (an edit, a new place): it replaces the cached place of its id,
    // or comes first. Nothing is reloaded; the next staleness check asks what else changed.
    void applyStoredPlace(const SavedPlace& place);
    // A place whose deletion the backend confirmed leaves the cache.
    void removePlace(const QString& id);

    // Calls `listener` with each step of every change of `places()` until the subscription ends.
    [[nodiscard]] StoreSubscription listenPlaceChanges(std::function<void(const PlacesChange&)> listener);

    void dispose() override;

private:
    // Replaces the cached places (empties them without `next`), freeing the old list on a worker when
    // it is large; the index and the folded names know it changed.
    void replaceCachedPlaces(QList<SavedPlace> next = {});
    // Makes `next` the cached places and tells the lists what changed: row by row, or `everything`.
    void setPlaces(QList<SavedPlace> next);
    void setPlacesReloaded(QList<SavedPlace> next = {});
    void announce(const PlacesChange& change);
    // One step on one row, for the writes that know their row and must not compare the whole list.
    void announceRow(PlacesChange::Kind kind, int row, const SavedPlace& place, bool last = true);
    // Puts `place` at `row` of the cached places; the index and the folded names follow that one row.
    // The row is written in place while nothing else holds the list. While a screen holds it, the
    // write goes into the spare list (below) brought up to date; only when there is none is the list
    // copied, the records sharing their JSON and photos, but still one pass over the archive (about
    // 150 ms at 100,000 places).
    void replaceRow(int row, SavedPlace place);
    // The same for several rows written together (a row may come twice; the last write holds): the
    // list is copied at most once for all of them.
    void replaceRows(const QList<std::pair<int, SavedPlace>>& written);
    // One change of the cached places' rows, as the cache makes it and the spare replays it.
    struct ListEdit {
        enum class Kind { write, insert, remove };
        Kind kind;
        int row;
        SavedPlace place; // written or inserted
    };
    static void applyEdit(QList<SavedPlace>& places, const ListEdit& edit);
    // Makes `edits` on the cached places in place (a list no screen holds, with the same rows: the
    // spare brought up to date, or a copy), raises their revision once and has the spare note them.
    void editCachedPlaces(const QList<ListEdit>& edits);
    void unshareCachedPlaces();
    // After the cached places were edited and their revision raised once: the spare takes note of
    // the edits, to make them itself when it is next written into, or is let go when it cannot.
    void noteSpareEdits(const QList<ListEdit>& edits);
    // How many rows the spare's edits add (less those they take away): a spare that would not come
    // out the size of the list is not brought up to date but let go.
    qsizetype spareSizeChange() const;
    // A large list gets its spare and its index made on a worker once loaded, so that neither the
    // first write under the screens copies it nor the first look-up indexes it.
    void prepareAhead();
    // replaceRows, then one change of the written rows for the lists.
    void writeRows(const QList<std::pair<int, SavedPlace>>& written);
    // Puts `place` first, the index and the folded names following that one row.
    void insertFirst(const SavedPlace& place);
    void onSessionChange();
    // Takes the web information of filled places into the cached ones, all that completed in one
    // turn of the event loop together, with one notification.
    void scheduleInformation(const SavedPlace& filled);
    QCoro::Task<void> applyChanges();
    // Replaces the places list when `next` differs from it; answers whether it did.
    bool replacePlaces(QList<SavedPlace> next);
    // Local writes replace entries and leave the reload to the next refreshIfStale.
    void markLocalChange();
    QCoro::Task<void> load();
    // Reads the outlines beside the load of `generation` and shows them until its records come.
    QCoro::Task<void> loadOutlines(PlaceOutlineSource& source, quint64 generation);
    // Forgets the outlines: the places came, or the account changed.
    void dropOutlines();
    QCoro::Task<QList<PlaceCollection>> loadCollections();
    // What a look at the archive reads beside its places. `failure` is the first of its questions'.
    struct Surroundings {
        QList<PlaceCollection> collections;
        AccountStatus account;
        QList<PlaceTag> tags;
        std::exception_ptr failure;
    };
    // Asks all three at once on the call; the places' question is awaited beside it.
    QCoro::Task<Surroundings> loadSurroundings();
    // The signed-out state: no places, collections, tags or account, nothing loading.
    void forgetArchive();
    // Takes a whole load's answers as the cache.
    void takeLoaded(QList<SavedPlace> places, Surroundings surroundings, std::optional<QString> mark);
    // Writes places answered as changed, all of them cached, each into its own row; announces the
    // rows that differ and answers whether any did.
    bool rewriteRows(const QList<SavedPlace>& written);
    // The cached places with `written` in their rows, places not cached first in answered order.
    QList<SavedPlace> withWritten(const QList<SavedPlace>& written) const;
    // `places` without those whose id is not among `ids`; none when an id in `ids` has no place
    // (written while the answers were read).
    static std::optional<QList<SavedPlace>> placesStillPresent(
        const QList<SavedPlace>& places, const QStringList& ids);
    // Takes the collections, tags and account status; answers whether any differed.
    bool takeSurroundings(Surroundings surroundings);
    // Ends a look at what changed: the new mark, the time of the look, and one notification if the
    // cache changed.
    void settleChanges(const PlaceChanges& changes, bool changed);
    QCoro::Task<SavedPlace> quickAction(
        QString placeId, QString field, std::function<QCoro::Task<SavedPlace>(PlaceQuickActions&)> action);

    PlacesStore* m_store;
    Clock& m_clock;
    StoreSubscription m_sessionSubscription;
    StoreSubscription m_informationSubscription;

    QList<SavedPlace> m_places;
    // Raised on every change of m_places: the index and the folded names know the list by it, so
    // that a row written in place is no copy of the list on their account.
    quint64 m_placesRevision = 0;
    // The list the screens held when the cache last changed its list under them. Once they have all
    // moved on to the cache's list it is the cache's alone again, and the next change under the
    // screens goes into it instead of into a copy of the whole archive: it is m_places before
    // m_spareEdits, and only while m_spareRevision is m_placesRevision (any other change of the list
    // lets it go).
    QList<SavedPlace> m_spare;
    QList<ListEdit> m_spareEdits;
    quint64 m_spareRevision = 0;
    QList<SavedPlace> m_outlines; // read ahead of the first load's records; see mapPlaces()
    QList<PlaceTag> m_tags;
    QList<PlaceCollection> m_collections;
    std::optional<AccountStatus> m_accountStatus;
    bool m_loading = false;
    bool m_loadFailed = false;
    bool m_informationRefreshScheduled = false;
    QList<SavedPlace> m_filledPlaces; // fills waiting for the end of the event-loop turn
    quint64 m_refreshGeneration = 0;
    quint64 m_sessionGeneration = 0;
    SharedTask<void> m_refreshFlight;
    quint64 m_flightGeneration = 0; // the refresh generation the running load applies to
    quint64 m_flightSession = 0; // the session generation it was started in
    std::optional<QDateTime> m_lastRefresh;
    std::optional<QString> m_changeMark; // the store's mark after the last load or catch-up
    SharedTask<void> m_catchUpFlight;
    quint64 m_catchUpSession = 0;
    qint64 m_lastRefreshMs = 0; // monotonic time of m_lastRefresh
    AliveGuard m_alive;

    using PlacesChangeListener = std::function<void(const PlacesChange&)>;
    std::map<quint64, std::shared_ptr<PlacesChangeListener>> m_placeListeners;
    quint64 m_nextPlaceListener = 0;

    FoldedPlaceNames m_foldedNames;
    FoldedPlaceNames m_foldedOutlineNames;
    SavedPlaceIndex m_placeIndex;
};

} // namespace orvanta
