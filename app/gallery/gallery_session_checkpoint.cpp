/*
 * Turns the state of a gallery session into one JSON payload, stores it and builds the session up
 * again from it. Saving takes a snapshot at once and hands it to a write queue along with the
 * photo manifest and catalog copy, which stay in device preferences. Restoring first waits for a
 * pending write of the same analysis, then loads the payload and applies its sections in order.
 * Two flags join both paths: nothing is saved until a restore has ended, nor after one that
 * failed, until the stored row has been archived. Coroutines check an alive token after waiting,
 * before they touch members.
 */
#include "app_localizations.h"
#include "core/errors.h"
#include "core/ids.h"
#include "gallery/gallery_checkpoint_queue.h"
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

// The checkpoint of a gallery session: its snapshot, the queue of writes that outlives the page,
// the archive of a replaced analysis and the restore, section by section.

namespace orvanta {

using namespace gallery_session_parts;

namespace {

const QString kInvalidCheckpoint = QStringLiteral("Invalid gallery checkpoint");

// An absent text becomes an explicit null, which storedText reads back as absent, so the pair
// round-trips.
Json optionalText(const std::optional<QString>& text)
{
    return text ? toJson(*text) : Json(nullptr);
}

// Years newest first, the undated entry last: the order the picker lists them in.
Json yearsJson(const std::optional<std::set<GalleryCatalog::Year>>& years)
{
    // No choice of years gives null, while an empty choice gives an empty array; applyCheckpoint
    // keeps the two apart.
    if (!years)
        return Json(nullptr);
    Json list = Json::array();
    // An empty optional sorts before every number, so the undated entry sits at the front of the
    // set. Walking backwards gives the newest year first; the undated entry is skipped here and
    // appended below. A set of undated, 2021 and 2023 becomes [2023, 2021, null].
    for (auto it = years->rbegin(); it != years->rend(); ++it) {
        if (*it)
            list.push_back(**it);
    }
    if (years->count(std::nullopt))
        list.push_back(nullptr);
    return list;
}

// A missing key and a null both mean no text, but any other type throws instead of being treated
// as absent. An empty string counts as a present value.
std::optional<QString> storedText(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw TypeError(kInvalidCheckpoint);
    return toQString(*it);
}

bool isUuidText(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return pattern.match(text).hasMatch();
}

// The payload with "kind": "history" in its place after "started_at".
Json asHistory(const Json& payload)
{
    Json history = Json::object();
    bool placed = false;
    for (auto it = payload.begin(); it != payload.end(); ++it) {
        // A kind already in the payload is dropped wherever it stands, so the result holds just
        // the one set here. Without a "started_at" it is added after the loop.
        if (it.key() == "kind")
            continue;
        history[it.key()] = it.value();
        if (it.key() == "started_at") {
            history["kind"] = "history";
            placed = true;
        }
    }
    if (!placed)
        history["kind"] = "history";
    return history;
}

} // namespace

// The one way to the checkpoint operation for loading and archiving. It throws without a store,
// and the time limit keeps a caller from waiting forever on a silent backend.
QCoro::Task<Json> GallerySession::checkpointCall(Json arguments) const
{
    if (!m_store)
        throw StateError(QStringLiteral("Sign in required"));
    return withTimeout(m_store->travel(TravelOperation::galleryCheckpoint, std::move(arguments)),
        kCheckpointTimeoutMs, {}, *m_clock);
}

Json GallerySession::snapshot() const
{
    // A session opened from the history holds a checkpoint id, so its snapshot keeps the history
    // mark. archive() asks for that mark directly, since it turns a current analysis into a
    // history entry.
    return snapshotFor(m_historyCheckpointId.has_value());
}

Json GallerySession::snapshotFor(bool history) const
{
    const bool holdsJob = m_cloud && m_cloud->jobId;
    Json payload = Json::object();
    Json filters = Json::array();
    for (const QString& filter : typeFilters)
        filters.push_back(toJson(filter));
    payload["type_filters"] = std::move(filters);
    payload["country_filter"] = optionalText(countryFilter);
    payload["include_photos"] = includePhotos;
    // Restoring rejects choices that are neither null nor an object, so anything else held here is
    // written as an empty object.
    payload["photo_choices"] = photoChoices.is_object() ? photoChoices : Json::object();
    // restoreSteps and archiveStored accept only this number. Raising it here alone would make
    // every new checkpoint unreadable to both.
    payload["schema"] = 1;
    payload["session_id"] = optionalText(m_sessionId);
    payload["started_at"] = optionalText(m_startedAt);
    if (history)
        payload["kind"] = "history";
    Json header = Json::object();
    header["started_at"] = optionalText(m_startedAt);
    if (m_selectionKind)
        header["selection_kind"] = toJson(*m_selectionKind);
    header["years"] = yearsJson(m_selectedYears);
    // A total that was never set falls back to the photos held: total 0 with 40 photos is written
    // as 40.
    header["total"] = m_counts.total < 1 ? int(m_photos.size()) : m_counts.total;
    // With a cloud job, progress is what the cloud has finished; otherwise it is the local
    // position in the run.
    header["done"] = holdsJob ? m_counts.cloudDone : m_counts.next;
    header["source_device"] = optionalText(m_sourceDevice);
    if (m_counts.manualStop)
        header["interrupted"] = true;
    payload["header"] = std::move(header);
    if (holdsJob)
        payload["cloud"] = m_cloud->checkpoint();
    payload["refinement"] = m_refinement ? m_refinement->checkpoint() : Json::object();
    // Left empty on purpose: photo keys stay on the device, in the manifest that persistCheckpoint
    // and archive write.
    payload["sources"] = Json::array();
    payload["selected_years"] = yearsJson(m_selectedYears);
    m_counts.writeTo(payload);
    payload["mark_visited"] = markVisited;
    if (aiPreparationSeconds)
        payload["ai_preparation_seconds"] = *aiPreparationSeconds;
    payload["analysis"] = m_analysis.checkpoint();
    return payload;
}

QCoro::Task<void> GallerySession::persistCheckpoint(bool force)
{
    const qint64 now = m_clock->elapsedMs();
    // Elapsed time is cut to whole seconds before the comparison, so 1999 ms counts as 1 second. A
    // forced call skips the wait but still restarts it for the calls that follow.
    if (!force && m_lastPersistMs && (now - *m_lastPersistMs) / 1000 < kThrottleSeconds)
        co_return;
    m_lastPersistMs = now;
    // Before the restore has ended, or while the stored checkpoint could not be read whole, a write
    // would replace what is stored with what little is held.
    if (!sameOwner() || !m_restored || m_restoreIncomplete)
        co_return;

    // The write carries its own store, clock, preferences and keys, because the queue may finish
    // it after this session is gone.
    GalleryCheckpointQueue::Write write;
    write.store = m_store;
    write.clock = m_clock;
    write.timeoutMs = kCheckpointTimeoutMs;
    write.preferences = m_options.preferences;
    write.owner = m_owner;
    write.checkpointId = m_historyCheckpointId;
    write.manifestKey = manifestKey();
    write.catalogKey = kCatalogPrefix + m_owner.value_or(QString());
    std::shared_ptr<GalleryCatalog> catalog;
    // Change is detected by pointer, not by content: a catalog altered in place would not be
    // written again. A changed catalog has to arrive as a new object.
    if (m_catalog && m_catalog != m_savedCatalog) {
        write.catalogJson = QString::fromStdString(m_catalog->checkpoint().dump());
        catalog = m_catalog;
    }
    // Removal is asked for only when a copy is known to be stored and the session no longer holds
    // a catalog.
    write.removeCatalog = !m_catalog && m_savedCatalog;
    // The manifest goes out when the photo list has moved on since the last one stored, and also
    // with every new catalog copy.
    write.writeManifest = m_savedSourcesVersion != m_photosVersion || write.catalogJson.has_value();
    if (write.writeManifest) {
        write.keys.reserve(m_photos.size());
        for (const GalleryPhotoRef& photo : m_photos)
            write.keys << photo->key;
    }
    // Taken before the first wait, so the stored payload shows the session as it was when the
    // write was queued.
    write.payload = snapshot();
    // What landed is remembered, so that the next write leaves out what is stored already.
    const AliveToken alive = m_alive.token();
    // The callback can run after the session has ended, hence the token. It records the catalog
    // that was sent, not m_catalog, which may have been replaced meanwhile and would then wrongly
    // count as stored.
    write.catalogWritten = [alive, this, catalog] {
        if (alive)
            m_savedCatalog = catalog;
    };
    write.catalogRemoved = [alive, this] {
        if (alive)
            m_savedCatalog.reset();
    };
    // The version is captured when queueing. If photos change from version 5 to 6 while the write
    // waits, 5 is recorded and the next write sends the manifest again.
    write.manifestWritten = [alive, this, version = m_photosVersion] {
        if (alive)
            m_savedSourcesVersion = version;
    };

    Completion<void> written = m_writes.enqueue(pendingWriteKey(), std::move(write));
    co_await written;
}

// The page writes on closing without waiting; a session of the same analysis opened meanwhile
// reads its checkpoint only once that write has landed, or it would restore what came before.
QString GallerySession::pendingWriteKey() const
{
    // The key must come out the same for every session of one analysis, since restoreSteps waits
    // on it: a history entry uses its checkpoint id, the current analysis its owner.
    return m_historyCheckpointId ? *m_historyCheckpointId
                                 : QStringLiteral("current:") + m_owner.value_or(QString());
}

// Takes any key of the write queue, not only a history id: restoreSteps also passes the "current:"
// form.
QCoro::Task<void> GallerySession::archivedWrites(QString checkpointId)
{
    co_await GalleryCheckpointQueue::settled(std::move(checkpointId));
}

QCoro::Task<void> GallerySession::queuedWrites()
{
    co_await m_writes.drained();
}

// Stores the analysis held in memory as a history entry under its session id. archiveStored does
// the same for the row already stored, without going through memory.
QCoro::Task<void> GallerySession::archive()
{
    const AliveToken alive = m_alive.token();
    // A new id is kept in the session, so a second attempt after a failed call archives under the
    // same id.
    if (!m_sessionId)
        m_sessionId = uuidV4();
    const QString id = *m_sessionId;
    // Keys, manifest key and preferences are copied to locals before the first wait; the steps
    // after it then need no members.
    QStringList keys;
    for (const GalleryPhotoRef& photo : m_photos)
        keys << photo->key;
    const QString key = kManifestPrefix + m_owner.value_or(QString()) + QLatin1Char('_') + id;
    const std::shared_ptr<PreferencesStore> preferences = m_options.preferences;
    Json arguments = Json::object();
    arguments["payload"] = snapshotFor(true);
    arguments["checkpoint_id"] = toJson(id);
    // The backend goes first: if this call throws, no manifest is left behind for an entry that
    // was not stored.
    co_await checkpointCall(std::move(arguments));
    if (preferences)
        co_await preferences->setStringList(key, keys);
    // Checked only after the manifest is written, so the archive is complete even if the session
    // has ended. The throw keeps the caller from carrying on with it.
    if (!alive)
        throw StateError(QStringLiteral("Interrupted"));
}

// Moves the stored current row into the history as it is. This serves a restore that ended early,
// where a snapshot of memory would hold less than the row does.
QCoro::Task<void> GallerySession::archiveStored()
{
    const AliveToken alive = m_alive.token();
    const std::shared_ptr<PreferencesStore> preferences = m_options.preferences;
    const QString owner = m_owner.value_or(QString());
    Json load = Json::object();
    load["action"] = "load";
    const Json stored = co_await checkpointCall(std::move(load));
    if (!alive)
        throw StateError(QStringLiteral("Interrupted"));
    if (!sameOwner())
        throw StateError(QStringLiteral("Account changed"));
    // Anything else, including no row at all, is not archived, and the flag at the end is still
    // cleared.
    if (stored.is_object() && stored.value("schema", Json(nullptr)) == Json(1)
        && stored.contains("analysis")) {
        // The row keeps its own session id when that has the form of a UUID; an id such as "abc",
        // or none, is replaced by a fresh one.
        const Json session = stored.value("session_id", Json(nullptr));
        const QString id
            = session.is_string() && isUuidText(toQString(session)) ? toQString(session) : uuidV4();
        Json arguments = Json::object();
        arguments["payload"] = asHistory(stored);
        arguments["checkpoint_id"] = toJson(id);
        co_await checkpointCall(std::move(arguments));
        if (preferences) {
            // The history entry gets its own copy of the photo keys, since the current manifest is
            // overwritten by the next analysis. Without one, the entry has no keys on this device.
            const QString current = kManifestPrefix + owner + QStringLiteral("_current");
            const std::optional<QStringList> keys = preferences->getStringList(current);
            if (keys)
                co_await preferences->setStringList(kManifestPrefix + owner + QLatin1Char('_') + id, *keys);
        }
        if (!alive)
            throw StateError(QStringLiteral("Interrupted"));
    }
    // From here persistCheckpoint may write over the current row again. A throw above leaves the
    // flag set, so the row stays protected.
    m_restoreIncomplete = false;
}

QCoro::Task<void> GallerySession::restoreCheckpoint()
{
    const AliveToken alive = m_alive.token();
    try {
        co_await restoreSteps();
    } catch (const std::exception& error) {
        if (!alive)
            co_return;
        // What was restored before the failing step stays; the stored row is left as it is.
        m_restoreIncomplete = true;
        qCInfo(lcGallerySession) << "checkpoint restore ended early:" << error.what();
    }
    if (!alive)
        co_return;
    // Set after a failed restore too, so the page can open; m_restoreIncomplete is then what holds
    // back the writes.
    m_restored = true;
    if (m_disposed || m_closing)
        co_return;
    m_analysing = false;
    m_showingYears = false;
    m_showingResults = m_historyCheckpointId.has_value();
    update();
    // Only history entries need this: their results are shown at once and brought up to date in
    // the background, from the cloud job if there is one, otherwise against the saved places.
    if (m_historyCheckpointId) {
        if (m_cloud && m_cloud->jobId)
            runDetached(refreshCloudResults(), QStringLiteral("gallery results refresh"));
        else
            runDetached(checkArchive(m_runGeneration), QStringLiteral("gallery archive check"));
    }
}

QCoro::Task<void> GallerySession::restoreSteps()
{
    const AliveToken alive = m_alive.token();
    co_await archivedWrites(pendingWriteKey());
    if (!alive || !sameOwner())
        co_return;
    Json load = Json::object();
    load["action"] = "load";
    if (m_historyCheckpointId)
        load["checkpoint_id"] = toJson(*m_historyCheckpointId);
    const Json payload = co_await checkpointCall(std::move(load));
    if (!alive || !sameOwner())
        co_return;
    if (payload.is_null())
        co_return; // no checkpoint yet
    if (!payload.is_object() || payload.value("schema", Json(nullptr)) != Json(1))
        throw FormatError(kInvalidCheckpoint);
    applyCheckpoint(payload);
}

// Takes a checkpoint the backend answered, section by section in the order they depend on one
// another: a section that cannot be read throws and leaves the later ones as they were.
void GallerySession::applyCheckpoint(const Json& payload)
{
    const bool history = m_historyCheckpointId.has_value();
    // The header comes first because it settles m_onSourceDevice, which the photo source on the
    // next line is built with. The photos follow, as the counters, cloud job and analysis all rely
    // on them.
    restoreCheckpointHeader(payload, history);
    const GallerySource source(nullptr, m_onSourceDevice);
    const int photoCount = restoreCheckpointPhotos(source, history);
    const auto years = payload.find("selected_years");
    if (years == payload.end() || years->is_null()) {
        m_selectedYears.reset();
    } else {
        if (!years->is_array())
            throw TypeError(kInvalidCheckpoint);
        // Gathered in a local set, so a bad entry throws before the current choice is touched.
        std::set<GalleryCatalog::Year> chosen;
        for (const Json& year : *years) {
            if (year.is_null())
                chosen.insert(std::nullopt);
            else if (year.is_number_integer())
                chosen.insert(year.get<int>());
            else
                throw TypeError(kInvalidCheckpoint);
        }
        m_selectedYears = chosen;
    }
    restoreCatalogCopy(source, history);
    restoreCheckpointCounters(payload, photoCount);
    if (m_cloud) {
        m_cloud->attachSources(m_photos);
        // Has to follow the counters, which would overwrite it: a job with a stored total of 0
        // takes the number of photos restored.
        if (m_cloud->jobId && m_counts.total == 0)
            m_counts.total = photoCount;
    }

    // The one section that must be present. Its absence ends the restore with an error, but the
    // sections applied above stay.
    const auto analysis = payload.find("analysis");
    if (analysis == payload.end())
        throw FormatError(kInvalidCheckpoint);
    m_analysis.restore(*analysis, m_photos);

    if (const auto filters = payload.find("type_filters"); filters != payload.end() && !filters->is_null()) {
        if (!filters->is_array())
            throw TypeError(kInvalidCheckpoint);
        QStringList kept;
        // Unknown and repeated filters are dropped quietly rather than failing the restore. A
        // missing or null list keeps the filters already set.
        for (const Json& filter : *filters) {
            if (filter.is_string() && kTypeFilters.contains(toQString(filter))
                && !kept.contains(toQString(filter)))
                kept << toQString(filter);
        }
        typeFilters = kept;
    }

    m_analysis.bindSources(m_photos);

    if (const auto refinement = payload.find("refinement");
        refinement != payload.end() && refinement->is_object() && m_refinement) {
        // A refinement that cannot be read does not fail the restore: the error is logged, the
        // rest stands and later writes remain allowed.
        try {
            m_refinement->restore(*refinement, m_photos);
        } catch (const std::exception& error) {
            qCInfo(lcGallerySession) << "review section ignored:" << error.what();
        }
    }
    update();
}

// The cloud job, the device the analysis belongs to and the session's ids.
void GallerySession::restoreCheckpointHeader(const Json& payload, bool history)
{
    const std::shared_ptr<PreferencesStore> preferences = m_options.preferences;
    if (const auto cloud = payload.find("cloud"); cloud != payload.end() && cloud->is_object() && m_cloud)
        m_cloud->restore(Json(*cloud));

    Json header = Json::object();
    if (const auto found = payload.find("header"); found != payload.end() && !found->is_null()) {
        if (!found->is_object())
            throw TypeError(kInvalidCheckpoint);
        header = *found;
    }
    const std::optional<QString> thisDevice
        = preferences ? preferences->getString(kGalleryDeviceKey) : std::optional<QString>();
    std::optional<QString> sourceDevice = storedText(header, "source_device");
    // A current analysis that names no device is taken to belong to this one. A history entry is
    // not, as it may come from elsewhere.
    if (!sourceDevice && !history)
        sourceDevice = thisDevice;
    m_sourceDevice = sourceDevice;
    // The first case is left only when this device has no key stored either. Otherwise both keys
    // must exist and match: stored "A" on device "B" gives false, as does a history entry without
    // a device.
    m_onSourceDevice = !history && !sourceDevice ? true : (thisDevice && thisDevice == sourceDevice);

    // All four are read before any is assigned, so a value of the wrong type leaves the ids and
    // times as they were.
    const std::optional<QString> sessionId = storedText(payload, "session_id");
    const std::optional<QString> startedAt = storedText(payload, "started_at");
    const std::optional<QString> headerStarted = storedText(header, "started_at");
    const std::optional<QString> selectionKind = storedText(header, "selection_kind");
    m_sessionId = sessionId;
    m_startedAt = startedAt ? startedAt : headerStarted;
    m_selectionKind = selectionKind;
}

// The photos of this device's manifest; answers how many.
int GallerySession::restoreCheckpointPhotos(const GallerySource& source, bool history)
{
    const std::shared_ptr<PreferencesStore> preferences = m_options.preferences;
    // Photo keys never leave the device: only this device's manifest names them.
    std::optional<QStringList> keys;
    if (preferences) {
        // A manifest that is absent gives nothing, but one that is present and unreadable throws,
        // so it is not mistaken for an empty photo list.
        const auto manifest = [&preferences](const QString& key) -> std::optional<QStringList> {
            if (!preferences->containsKey(key))
                return std::nullopt;
            const std::optional<QStringList> list = preferences->getStringList(key);
            if (!list)
                throw TypeError(kInvalidCheckpoint);
            return list;
        };
        keys = manifest(manifestKey());
        // The current analysis may also lie under the key without a suffix. A history entry does
        // not look there, as those photos belong to the current one.
        if (!keys && !history)
            keys = manifest(kManifestPrefix + m_owner.value_or(QString()));
    }
    QList<GalleryPhotoRef> photos;
    for (const QString& key : keys.value_or(QStringList()))
        photos << source.restore(key);
    setPhotos(photos);
    // The manifest already holds this list.
    m_savedSourcesVersion = m_photosVersion;
    return int(photos.size());
}

// The catalog copy this device keeps of the owner's current analysis; a damaged copy is dropped.
void GallerySession::restoreCatalogCopy(const GallerySource& source, bool history)
{
    const std::shared_ptr<PreferencesStore> preferences = m_options.preferences;
    if (!history && preferences) {
        const QString catalogKey = kCatalogPrefix + m_owner.value_or(QString());
        try {
            const std::optional<QString> text = preferences->getString(catalogKey);
            if (text) {
                const Json section = Json::parse(text->toStdString());
                auto catalog = std::make_shared<GalleryCatalog>(GalleryCatalog::restore(section, source));
                // Both pointers are set to the same object, so the next persistCheckpoint sees no
                // change and does not write the copy back.
                m_catalog = catalog;
                m_savedCatalog = catalog;
            }
        } catch (const std::exception&) {
            m_catalog.reset();
        }
    }
}

void GallerySession::restoreCheckpointCounters(const Json& payload, int photoCount)
{
    // Counters and options: read whole before any is taken.
    const GalleryRunCounts counts = GalleryRunCounts::read(payload, photoCount);
    const std::optional<QString> countryFilterValue = storedText(payload, "country_filter");
    const auto choices = payload.find("photo_choices");
    if (choices != payload.end() && !choices->is_null() && !choices->is_object())
        throw TypeError(kInvalidCheckpoint);
    const std::optional<double> aiPreparation = galleryStoredReal(payload, "ai_preparation_seconds");
    m_counts = counts;
    countryFilter = countryFilterValue;
    // Only a literal false turns the option off; a missing key or a null leaves it on.
    // mark_visited below follows the same rule.
    includePhotos = payload.value("include_photos", Json(true)) != Json(false);
    if (choices != payload.end() && choices->is_object()) {
        // Stored choices are merged in: they replace entries with the same key and leave the
        // others in place.
        for (auto it = choices->begin(); it != choices->end(); ++it)
            photoChoices[it.key()] = it.value();
    }
    markVisited = payload.value("mark_visited", Json(true)) != Json(false);
    aiPreparationSeconds = aiPreparation;
}

QCoro::Task<void> GallerySession::checkArchive(quint64 generation)
{
    // One check per run generation: a second call for the same one returns at once, while a newer
    // generation may start beside an older check.
    if (m_archiveCheck == generation || !sameOwner())
        co_return;
    const AliveToken alive = m_alive.token();
    m_archiveCheck = generation;
    m_checkingArchive = true;
    update();
    try {
        // The token is tested first because the other conditions read members, which must not
        // happen once the session is gone.
        const std::function<bool()> isActive
            = [alive, this, generation] { return alive && sameOwner() && m_runGeneration == generation; };
        co_await m_analysis.resolvePending(language(), isActive);
        if (!alive)
            co_return;
        const QList<SavedPlace> places
            = co_await withTimeout(m_store->loadPlaces(), kCheckpointTimeoutMs, {}, *m_clock);
        if (!alive)
            co_return;
        // Loading the places takes time, so owner and generation are tested again; places of a
        // former account or run must not reach this analysis.
        if (sameOwner() && m_runGeneration == generation) {
            try {
                m_analysis.reconcileArchive(places);
                update();
            } catch (const std::exception&) { }
        }
    } catch (const std::exception& error) {
        if (!alive)
            co_return;
        qCInfo(lcGallerySession) << "archive check ended early:" << error.what();
    }
    // Only the latest check clears the mark. If generation 4 starts while 3 is running, 3 finds 4
    // recorded here and leaves the busy state to it.
    if (!m_disposed && m_archiveCheck == generation) {
        m_checkingArchive = false;
        m_archiveCheck.reset();
        update();
    }
}

QCoro::Task<void> GallerySession::refreshCloudResults()
{
    const AliveToken alive = m_alive.token();
    co_await runCloud(false);
    if (!alive)
        co_return;
    // The refinement follows the main cloud run and only if it has a job of its own. Owner and
    // page state are read again, as both may have changed during the wait.
    if (sameOwner() && m_showingResults && !m_closing && m_refinement && m_refinement->cloud->jobId)
        co_await runRefinement(false, false);
}

} // namespace orvanta
