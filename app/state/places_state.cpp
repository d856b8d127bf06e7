#include "state/places_state.h"

#include "core/errors.h"
#include "core/worker.h"
#include "models/tour.h"
#include "services/activity_journal.h"
#include "services/automatic_place_information.h"
#include "services/travel_operation.h"

#include <QTimer>

namespace orvanta {

namespace {

// Replaces a list (empties it without `next`); the one it replaces is freed on a worker when it is
// large, so that a refresh or a sign-out of a large archive does not stop the window.
template <typename T>
void replaceList(QList<T>& list, QList<T> next = {})
{
    QList<T> previous = std::exchange(list, std::move(next));
    if (previous.size() >= 1000)
        releaseInWorker(std::move(previous));
}

} // namespace

PlacesState::PlacesState(PlacesStore* store, Clock& clock)
    : m_store(store)
    , m_clock(clock)
{
    const AliveToken alive = m_alive.token();
    if (auto* backend = dynamic_cast<SupabasePlacesStore*>(m_store)) {
        m_informationSubscription = backend->automaticInformation().listenUpdates([this, alive](const SavedPlace&) {
            if (alive && !disposed())
                scheduleInformationRefresh();
        });
    }
    if (m_store) {
        m_sessionSubscription = m_store->sessionChanges().listen([this, alive](bool) {
            if (alive)
                onSessionChange();
        });
    }
    runDetached(refresh(), QStringLiteral("places refresh"));
}

PlacesState::~PlacesState() = default;

bool PlacesState::signedIn() const
{
    return m_store && m_store->isSignedIn();
}

void PlacesState::onSessionChange()
{
    if (disposed())
        return;
    // Another account's places must never be seen, not even until the refresh answers.
    ++m_sessionGeneration;
    replaceList(m_places);
    replaceList(m_collections);
    replaceList(m_tags);
    m_accountStatus.reset();
    m_lastRefresh.reset();
    notify();
    runDetached(refresh(), QStringLiteral("places refresh"));
}

void PlacesState::scheduleInformationRefresh()
{
    // Fills often complete together (two run at a time, and a load queues many): one reload after
    // the current turn of the event loop takes them all.
    if (m_informationRefreshScheduled)
        return;
    m_informationRefreshScheduled = true;
    const AliveToken alive = m_alive.token();
    QTimer::singleShot(0, [this, alive] {
        if (!alive)
            return;
        m_informationRefreshScheduled = false;
        if (disposed())
            return;
        // A reload already under way may have read the places before the fills were stored.
        if (m_loading)
            invalidate();
        else
            runDetached(refresh(), QStringLiteral("places refresh"));
    });
}

void PlacesState::markLocalChange()
{
    ++m_refreshGeneration;
    m_loading = false;
    m_lastRefresh.reset();
}

QCoro::Task<QList<PlaceCollection>> PlacesState::loadCollections()
{
    if (auto* backend = dynamic_cast<SupabasePlacesStore*>(m_store))
        return backend->loadCollections();
    if (auto* source = dynamic_cast<PlaceCollectionsSource*>(m_store))
        return source->loadCollections();
    return []() -> QCoro::Task<QList<PlaceCollection>> { co_return QList<PlaceCollection>{}; }();
}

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

QCoro::Task<void> PlacesState::load()
{
    const quint64 generation = ++m_refreshGeneration;
    m_flightGeneration = generation;
    m_flightSession = m_sessionGeneration;
    if (!signedIn()) {
        replaceList(m_places);
        replaceList(m_collections);
        replaceList(m_tags);
        m_accountStatus.reset();
        m_lastRefresh.reset();
        m_loading = false;
        m_loadFailed = false;
        notify();
        co_return;
    }
    m_loading = true;
    m_loadFailed = false;
    notify();

    const AliveToken alive = m_alive.token();
    // All four start before the first is awaited.
    auto placesTask = m_store->loadPlaces();
    auto collectionsTask = loadCollections();
    auto accountTask = m_store->loadAccountStatus();
    auto tagsTask = m_store->travel(TravelOperation::loadTags);

    std::exception_ptr failure;
    QList<SavedPlace> places;
    QList<PlaceCollection> collections;
    AccountStatus account;
    QList<PlaceTag> tags;
    try {
        places = co_await std::move(placesTask);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        collections = co_await std::move(collectionsTask);
    } catch (...) {
        failure = failure ? failure : std::current_exception();
    }
    try {
        account = co_await std::move(accountTask);
    } catch (...) {
        failure = failure ? failure : std::current_exception();
    }
    try {
        const Json rows = co_await std::move(tagsTask);
        if (rows.is_array()) {
            for (const Json& row : rows)
                tags.append(PlaceTag::fromJson(row));
        }
    } catch (...) {
        failure = failure ? failure : std::current_exception();
    }

    if (!alive || disposed() || m_refreshGeneration != generation) {
        replaceList(places);
        co_return; // a newer refresh or a local change owns the state
    }
    if (failure) {
        replaceList(places);
        m_loadFailed = true;
        m_loading = false;
        notify();
        co_return;
    }
    if (!signedIn()) {
        replaceList(places);
        m_loading = false;
        notify();
        co_return;
    }
    replaceList(m_places, std::move(places));
    replaceList(m_collections, std::move(collections));
    m_accountStatus = account;
    replaceList(m_tags, std::move(tags));
    m_lastRefresh = m_clock.now();
    m_lastRefreshMs = m_clock.elapsedMs();
    m_loading = false;
    notify();
}

QCoro::Task<void> PlacesState::refreshIfStale()
{
    if (m_loading)
        co_return;
    if (!m_loadFailed && m_lastRefresh && m_clock.elapsedMs() - m_lastRefreshMs < kStaleAfterMs)
        co_return;
    co_await refresh();
}

QCoro::Task<void> PlacesState::refreshUnlessFresh()
{
    if (!m_loading && !m_loadFailed && m_lastRefresh && m_clock.elapsedMs() - m_lastRefreshMs < kStaleAfterMs)
        co_return;
    co_await refresh();
}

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

std::optional<SavedPlace> PlacesState::findSavedPlace(const SavedPlace& place) const
{
    for (const SavedPlace& cached : m_places) {
        if (sameTourPlace(cached, place))
            return cached;
    }
    return std::nullopt;
}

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
    if (!saved.id || saved.id->isEmpty())
        throw FormatError(QStringLiteral("Location save not confirmed"));
    markLocalChange();
    QList<SavedPlace> places{saved};
    for (const SavedPlace& cached : std::as_const(m_places)) {
        if (cached.id != saved.id)
            places.append(cached);
    }
    m_places = std::move(places);
    notify();
    co_return saved;
}

QCoro::Task<SavedPlace> PlacesState::toggleVisitStatus(QString placeId)
{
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

QCoro::Task<SavedPlace> PlacesState::quickAction(QString placeId, QString field,
                                                 std::function<QCoro::Task<SavedPlace>(PlaceQuickActions&)> action)
{
    const bool cached = std::any_of(m_places.begin(), m_places.end(),
                                    [&](const SavedPlace& place) { return place.id == placeId; });
    if (disposed() || !signedIn() || !cached)
        throw StateError(QStringLiteral("Personal location is unavailable"));
    auto* actions = dynamic_cast<PlaceQuickActions*>(m_store);
    if (!actions)
        throw UnsupportedError(QStringLiteral("Targeted location updates are unavailable"));

    const quint64 session = m_sessionGeneration;
    const AliveToken alive = m_alive.token();
    SavedPlace updated = co_await action(*actions);
    if (updated.id != placeId)
        throw FormatError(QStringLiteral("Update not confirmed"));
    if (alive && !disposed() && signedIn() && m_sessionGeneration == session) {
        markLocalChange();
        QList<SavedPlace> places = m_places;
        for (SavedPlace& place : places) {
            if (place.id == placeId)
                place = updated;
        }
        m_places = std::move(places);
        notify();
        recordActivityDetached(m_store, QStringLiteral("place"), QStringLiteral("changed"), field, placeId, true,
                               m_clock);
    }
    co_return updated;
}

QCoro::Task<void> PlacesState::deleteCollectionFilter(QString id, bool tag)
{
    if (!signedIn())
        throw StateError(QStringLiteral("Sign in required"));
    const AliveToken alive = m_alive.token();
    Json arguments = Json::object();
    arguments["id"] = toJson(id);
    arguments["category"] = tag;
    const Json answer = co_await m_store->travel(TravelOperation::deleteCollectionFilter, std::move(arguments));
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
    m_places = std::move(places);
    markLocalChange();
    notify();
}

QCoro::Task<void> PlacesState::renameCollection(QString id, QString name, bool tag, std::optional<QString> icon)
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

void PlacesState::applyPhotoArchive(const SavedPlace& place)
{
    if (disposed() || !signedIn() || !place.id)
        return;
    const auto found = std::find_if(m_places.cbegin(), m_places.cend(),
                                    [&](const SavedPlace& cached) { return cached.id == place.id; });
    if (found == m_places.cend())
        return;
    markLocalChange();
    QList<SavedPlace> places = m_places;
    for (SavedPlace& cached : places) {
        if (cached.id == place.id)
            cached = cached.withPhotos(place.photos);
    }
    m_places = std::move(places);
    notify();
}

void PlacesState::dispose()
{
    if (disposed())
        return;
    ++m_refreshGeneration;
    m_sessionSubscription.cancel();
    m_informationSubscription.cancel();
    ChangeNotifier::dispose();
}

} // namespace orvanta
