#include "gallery/gallery_session.h"

#include "app_localizations.h"
#include "core/errors.h"
#include "core/ids.h"
#include "gallery/gallery_job_status.h"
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

namespace orvanta {

Q_LOGGING_CATEGORY(lcGallerySession, "orvanta.gallery.session")

namespace {

const QString kImport = QStringLiteral("import");
const QString kAnalysisDetail = QStringLiteral("gallery_analysis");
const QString kInvalidCheckpoint = QStringLiteral("Invalid gallery checkpoint");
const QString kInvalidStatus = QStringLiteral("Invalid gallery job status");
const QString kInvalidResults = QStringLiteral("Invalid gallery results");

Json optionalText(const std::optional<QString>& text)
{
    return text ? toJson(*text) : Json(nullptr);
}

// Years newest first, the undated entry last: the order the picker lists them in.
Json yearsJson(const std::optional<std::set<GalleryCatalog::Year>>& years)
{
    if (!years)
        return Json(nullptr);
    Json list = Json::array();
    for (auto it = years->rbegin(); it != years->rend(); ++it) {
        if (*it)
            list.push_back(**it);
    }
    if (years->count(std::nullopt))
        list.push_back(nullptr);
    return list;
}

// A stored count: integers as they are, reals truncated; none when absent or null; TypeError for
// any other kind.
std::optional<qint64> storedInteger(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (it->is_number_integer())
        return it->get<qint64>();
    if (it->is_number_float()) {
        const double value = it->get<double>();
        if (std::isfinite(value) && std::abs(value) < 9e15)
            return qint64(std::trunc(value));
    }
    throw TypeError(kInvalidCheckpoint);
}

std::optional<double> storedReal(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_number() || !std::isfinite(it->get<double>()))
        throw TypeError(kInvalidCheckpoint);
    return it->get<double>();
}

bool storedTrue(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && *it == Json(true);
}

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

// A number of the job's status: absent or null counts 0; any other kind is a malformed status.
QCoro::Task<void> yieldOnce()
{
    Completion<void> turn;
    QTimer::singleShot(0, [turn]() mutable { turn.setValue(); });
    co_await turn;
}

} // namespace

struct GallerySession::WriteJob {
    GallerySession* self = nullptr;
    AliveToken alive;
    SupabasePlacesStore* store = nullptr;
    Clock* clock = nullptr;
    std::shared_ptr<PreferencesStore> preferences;
    std::optional<QString> owner;
    std::optional<QString> checkpointId;
    QString manifestKey;
    QString catalogKey;
    Completion<void> previous;
    QStringList keys;
    int photosVersion = 0;
    bool writeManifest = false;
    std::optional<QString> catalogJson;
    std::shared_ptr<GalleryCatalog> catalog;
    bool removeCatalog = false;
    Json payload;
};

GallerySession::GallerySession(GallerySessionOptions options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_store(m_options.store)
    , m_clock(m_options.clock ? m_options.clock : &Clock::system())
    , m_lifecycle(m_options.lifecycle ? m_options.lifecycle : &AppLifecycle::instance())
    , m_historyCheckpointId(m_options.historyCheckpointId)
    , m_analysis(m_options.search)
{
    m_pendingStop.setValue();
    m_persistChain.setValue();
    m_analysis.archiveCheckDeferred = true;
    m_analysis.aiStore = m_store;
    m_analysis.clock = m_clock;
    m_cloud = makeCloud();
    m_refinement = makeRefinement();
}

GallerySession::~GallerySession()
{
    dispose();
}

std::shared_ptr<GalleryCloud> GallerySession::makeCloud() const
{
    if (m_options.withoutJobClient || !m_store)
        return nullptr;
    return std::make_shared<GalleryCloud>(m_store, m_options.preferences, *m_clock);
}

std::shared_ptr<GalleryRefinement> GallerySession::makeRefinement() const
{
    const std::shared_ptr<GalleryCloud> cloud = makeCloud();
    if (!cloud)
        return nullptr;
    // The review's own client: its job is a second one beside the recognition job.
    return std::make_shared<GalleryRefinement>(cloud, const_cast<GalleryAnalysis*>(&m_analysis), *m_clock);
}

QString GallerySession::language() const
{
    const QString tag = m_options.languageTag ? m_options.languageTag() : QString();
    return tag.isEmpty() ? QStringLiteral("en") : tag;
}

const AppLocalizations& GallerySession::texts() const
{
    return m_options.texts ? m_options.texts() : textsOf(this);
}

void GallerySession::start()
{
    if (m_started || m_disposed)
        return;
    m_started = true;
    m_lifecycleState = m_lifecycle->state().value_or(LifecycleState::resumed);
    m_lifecycle->addObserver(this);
    m_owner = m_store ? m_store->currentUserId() : std::nullopt;
    m_background.setSuspendAction([this] {
        if (!m_disposed && m_analysing && !m_closing && !m_saving && !m_picking)
            suspendPreparation();
    });
    if (m_store) {
        m_sessionSubscription = m_store->sessionChanges().listen([this](bool) {
            if (m_disposed || sameOwner())
                return;
            m_halted = true;
            update();
            emit closeRequested(m_changed);
        });
    }
    m_analysing = true;
    update();
    runDetached(restoreCheckpoint(), QStringLiteral("gallery checkpoint restore"));
}

void GallerySession::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    if (m_source)
        m_source->cancelIndex();
    if (m_refinement)
        m_refinement->dispose();
    m_halted = true;
    ++m_runGeneration;
    m_background.end();
    m_sessionSubscription.cancel();
    if (m_started)
        m_lifecycle->removeObserver(this);
}

void GallerySession::clearPickedPhotos()
{
    if (!m_pickedPhotos)
        return;
    m_pickedPhotos.reset();
    update();
}

void GallerySession::backToYears()
{
    if (m_saving || m_showingYears || m_closing || m_disposed)
        return;
    m_suspended = false;
    ++m_runGeneration;
    m_showingYears = pickerCatalog() != nullptr;
    m_showingResults = false;
    m_reviewRunning = false;
    m_analysing = false;
    m_halted = true;
    m_background.end();
    update();
    runDetached(persistCheckpoint(), QStringLiteral("gallery checkpoint"));
}

bool GallerySession::beginClose(bool forceWrite)
{
    if (m_saving || m_closing || m_disposed)
        return false;
    m_closing = true;
    m_suspended = false;
    ++m_runGeneration;
    m_halted = true;
    if (m_source)
        m_source->cancelIndex();
    m_background.end();
    update();
    runDetached(persistCheckpoint(forceWrite), QStringLiteral("gallery checkpoint"));
    return true;
}

void GallerySession::previousResults()
{
    if (m_closing || m_saving || m_analysing || m_disposed)
        return;
    m_showingYears = false;
    m_pickedPhotos.reset();
    m_indexedCatalog.reset();
    m_showingResults = true;
    update();
    if (m_cloud && m_cloud->jobId)
        runDetached(refreshCloudResults(), QStringLiteral("gallery results refresh"));
    else
        runDetached(checkArchive(m_runGeneration), QStringLiteral("gallery archive check"));
}

void GallerySession::popped()
{
    if (m_disposed)
        return;
    m_halted = true;
    runDetached(persistCheckpoint(), QStringLiteral("gallery checkpoint"));
}

bool GallerySession::sameOwner() const
{
    return !m_disposed && m_store && m_store->isSignedIn() && m_owner && m_store->currentUserId() == m_owner;
}

bool GallerySession::isRunActive(quint64 generation) const
{
    return sameOwner() && !m_halted && m_runGeneration == generation;
}

std::function<bool()> GallerySession::activeTest(quint64 generation) const
{
    const AliveToken alive = m_alive.token();
    return [alive, this, generation] { return alive && isRunActive(generation); };
}

std::optional<std::set<GalleryCatalog::Year>> GallerySession::pickerInitialYears() const
{
    if (m_indexedCatalog || !m_catalog)
        return std::nullopt;
    return m_selectedYears;
}

QString GallerySession::manifestKey() const
{
    return kManifestPrefix + m_owner.value_or(QString()) + QLatin1Char('_')
        + m_historyCheckpointId.value_or(QStringLiteral("current"));
}

void GallerySession::setPhotos(QList<GalleryPhotoRef> photos)
{
    m_photos = std::move(photos);
    ++m_photosVersion;
}

// ---------------------------------------------------------------------------------------------
// The checkpoint

QCoro::Task<Json> GallerySession::checkpointCall(Json arguments) const
{
    if (!m_store)
        throw StateError(QStringLiteral("Sign in required"));
    return withTimeout(m_store->travel(TravelOperation::galleryCheckpoint, std::move(arguments)),
        kCheckpointTimeoutMs, {}, *m_clock);
}

Json GallerySession::snapshot() const
{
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
    payload["photo_choices"] = photoChoices.is_object() ? photoChoices : Json::object();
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
    header["total"] = m_total < 1 ? int(m_photos.size()) : m_total;
    header["done"] = holdsJob ? m_cloudDone : m_next;
    header["source_device"] = optionalText(m_sourceDevice);
    if (m_manualStop)
        header["interrupted"] = true;
    payload["header"] = std::move(header);
    if (holdsJob)
        payload["cloud"] = m_cloud->checkpoint();
    payload["refinement"] = m_refinement ? m_refinement->checkpoint() : Json::object();
    payload["sources"] = Json::array();
    payload["selected_years"] = yearsJson(m_selectedYears);
    payload["next"] = m_next;
    payload["cloud_done"] = m_cloudDone;
    payload["total"] = m_total;
    payload["finished"] = m_finished;
    if (m_manualStop)
        payload["manual_stop"] = true;
    if (m_stopPending)
        payload["stop_pending"] = true;
    payload["failed"] = m_failed;
    payload["read_failed"] = m_readFailed;
    if (m_preparationSeconds)
        payload["preparation_seconds"] = *m_preparationSeconds;
    payload["mark_visited"] = markVisited;
    if (aiPreparationSeconds)
        payload["ai_preparation_seconds"] = *aiPreparationSeconds;
    payload["analysis"] = m_analysis.checkpoint();
    return payload;
}

QCoro::Task<void> GallerySession::persistCheckpoint(bool force)
{
    const qint64 now = m_clock->elapsedMs();
    if (!force && m_lastPersistMs && (now - *m_lastPersistMs) / 1000 < kThrottleSeconds)
        co_return;
    m_lastPersistMs = now;
    // Before the restore has ended, or while the stored checkpoint could not be read whole, a write
    // would replace what is stored with what little is held.
    if (!sameOwner() || !m_restored || m_restoreIncomplete)
        co_return;

    auto job = std::make_shared<WriteJob>();
    job->self = this;
    job->alive = m_alive.token();
    job->store = m_store;
    job->clock = m_clock;
    job->preferences = m_options.preferences;
    job->owner = m_owner;
    job->checkpointId = m_historyCheckpointId;
    job->manifestKey = manifestKey();
    job->catalogKey = kCatalogPrefix + m_owner.value_or(QString());
    job->previous = m_persistChain;
    job->photosVersion = m_photosVersion;
    if (m_catalog && m_catalog != m_savedCatalog) {
        job->catalogJson = QString::fromStdString(m_catalog->checkpoint().dump());
        job->catalog = m_catalog;
    }
    job->removeCatalog = !m_catalog && m_savedCatalog;
    job->writeManifest = m_savedSourcesVersion != m_photosVersion || job->catalogJson.has_value();
    if (job->writeManifest) {
        job->keys.reserve(m_photos.size());
        for (const GalleryPhotoRef& photo : m_photos)
            job->keys << photo->key;
    }
    job->payload = snapshot();

    Completion<void> written;
    m_persistChain = written;
    pendingWrites().insert(pendingWriteKey(), written);
    settleInto<void>(writeQueued(job), written);
    co_await written;
}

// The page writes on closing without waiting; a session of the same analysis opened meanwhile
// reads its checkpoint only once that write has landed, or it would restore what came before.
QString GallerySession::pendingWriteKey() const
{
    return m_historyCheckpointId ? *m_historyCheckpointId
                                 : QStringLiteral("current:") + m_owner.value_or(QString());
}

QHash<QString, Completion<void>>& GallerySession::pendingWrites()
{
    static QHash<QString, Completion<void>> writes;
    return writes;
}

QCoro::Task<void> GallerySession::archivedWrites(QString checkpointId)
{
    const auto found = pendingWrites().constFind(checkpointId);
    if (found == pendingWrites().constEnd())
        co_return;
    Completion<void> last = found.value();
    co_await last;
    // Only the last write of that analysis is kept; a newer one may have replaced it meanwhile.
    const auto again = pendingWrites().find(checkpointId);
    if (again != pendingWrites().end() && again.value().isDone())
        pendingWrites().erase(again);
}

QCoro::Task<void> GallerySession::writeQueued(std::shared_ptr<WriteJob> job)
{
    co_await job->previous;
    try {
        if (!job->store || !job->store->isSignedIn() || job->store->currentUserId() != job->owner)
            co_return;
        if (job->writeManifest && job->preferences) {
            co_await job->preferences->setStringList(job->manifestKey, job->keys);
            if (job->catalogJson) {
                if (co_await job->preferences->setString(job->catalogKey, *job->catalogJson) && job->alive)
                    job->self->m_savedCatalog = job->catalog;
            } else if (job->removeCatalog) {
                co_await job->preferences->remove(job->catalogKey);
                if (job->alive)
                    job->self->m_savedCatalog.reset();
            }
            if (job->alive)
                job->self->m_savedSourcesVersion = job->photosVersion;
        }
        Json arguments = Json::object();
        arguments["payload"] = std::move(job->payload);
        if (job->checkpointId)
            arguments["checkpoint_id"] = toJson(*job->checkpointId);
        co_await withTimeout(job->store->travel(TravelOperation::galleryCheckpoint, std::move(arguments)),
            kCheckpointTimeoutMs, {}, *job->clock);
    } catch (const std::exception& error) {
        // The state stays in memory and goes out with the next write.
        qCInfo(lcGallerySession) << "checkpoint not written:" << error.what();
    }
}

QCoro::Task<void> GallerySession::queuedWrites()
{
    // Writes run one after another, so the last one queued ends after all the others.
    Completion<void> last = m_persistChain;
    co_await last;
}

QCoro::Task<void> GallerySession::archive()
{
    const AliveToken alive = m_alive.token();
    if (!m_sessionId)
        m_sessionId = uuidV4();
    const QString id = *m_sessionId;
    QStringList keys;
    for (const GalleryPhotoRef& photo : m_photos)
        keys << photo->key;
    const QString key = kManifestPrefix + m_owner.value_or(QString()) + QLatin1Char('_') + id;
    const std::shared_ptr<PreferencesStore> preferences = m_options.preferences;
    Json arguments = Json::object();
    arguments["payload"] = snapshotFor(true);
    arguments["checkpoint_id"] = toJson(id);
    co_await checkpointCall(std::move(arguments));
    if (preferences)
        co_await preferences->setStringList(key, keys);
    if (!alive)
        throw StateError(QStringLiteral("Interrupted"));
}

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
    if (stored.is_object() && stored.value("schema", Json(nullptr)) == Json(1)
        && stored.contains("analysis")) {
        const Json session = stored.value("session_id", Json(nullptr));
        const QString id
            = session.is_string() && isUuidText(toQString(session)) ? toQString(session) : uuidV4();
        Json arguments = Json::object();
        arguments["payload"] = asHistory(stored);
        arguments["checkpoint_id"] = toJson(id);
        co_await checkpointCall(std::move(arguments));
        if (preferences) {
            const QString current = kManifestPrefix + owner + QStringLiteral("_current");
            const std::optional<QStringList> keys = preferences->getStringList(current);
            if (keys)
                co_await preferences->setStringList(kManifestPrefix + owner + QLatin1Char('_') + id, *keys);
        }
        if (!alive)
            throw StateError(QStringLiteral("Interrupted"));
    }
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
    m_restored = true;
    if (m_disposed || m_closing)
        co_return;
    m_analysing = false;
    m_showingYears = false;
    m_showingResults = m_historyCheckpointId.has_value();
    update();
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
    restoreCheckpointHeader(payload, history);
    const GallerySource source(nullptr, m_onSourceDevice);
    const int photoCount = restoreCheckpointPhotos(source, history);
    const auto years = payload.find("selected_years");
    if (years == payload.end() || years->is_null()) {
        m_selectedYears.reset();
    } else {
        if (!years->is_array())
            throw TypeError(kInvalidCheckpoint);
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
        if (m_cloud->jobId && m_total == 0)
            m_total = photoCount;
    }

    const auto analysis = payload.find("analysis");
    if (analysis == payload.end())
        throw FormatError(kInvalidCheckpoint);
    m_analysis.restore(*analysis, m_photos);

    if (const auto filters = payload.find("type_filters"); filters != payload.end() && !filters->is_null()) {
        if (!filters->is_array())
            throw TypeError(kInvalidCheckpoint);
        QStringList kept;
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
    if (!sourceDevice && !history)
        sourceDevice = thisDevice;
    m_sourceDevice = sourceDevice;
    m_onSourceDevice = !history && !sourceDevice ? true : (thisDevice && thisDevice == sourceDevice);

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
        const auto manifest = [&preferences](const QString& key) -> std::optional<QStringList> {
            if (!preferences->containsKey(key))
                return std::nullopt;
            const std::optional<QStringList> list = preferences->getStringList(key);
            if (!list)
                throw TypeError(kInvalidCheckpoint);
            return list;
        };
        keys = manifest(manifestKey());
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
    const qint64 next = std::clamp<qint64>(storedInteger(payload, "next").value_or(0), 0, photoCount);
    const qint64 cloudDone = storedInteger(payload, "cloud_done").value_or(next);
    const qint64 total = storedInteger(payload, "total").value_or(photoCount);
    const std::optional<QString> countryFilterValue = storedText(payload, "country_filter");
    const auto choices = payload.find("photo_choices");
    if (choices != payload.end() && !choices->is_null() && !choices->is_object())
        throw TypeError(kInvalidCheckpoint);
    const qint64 failedCount = storedInteger(payload, "failed").value_or(0);
    const qint64 readFailedCount = storedInteger(payload, "read_failed").value_or(0);
    const std::optional<double> preparation = storedReal(payload, "preparation_seconds");
    const std::optional<double> aiPreparation = storedReal(payload, "ai_preparation_seconds");
    m_next = int(next);
    m_cloudDone = int(std::clamp<qint64>(cloudDone, 0, INT_MAX));
    m_total = int(std::clamp<qint64>(total, 0, INT_MAX));
    m_finished = storedTrue(payload, "finished");
    countryFilter = countryFilterValue;
    includePhotos = payload.value("include_photos", Json(true)) != Json(false);
    if (choices != payload.end() && choices->is_object()) {
        for (auto it = choices->begin(); it != choices->end(); ++it)
            photoChoices[it.key()] = it.value();
    }
    m_manualStop = storedTrue(payload, "manual_stop");
    m_stopPending = storedTrue(payload, "stop_pending");
    m_failed = int(std::clamp<qint64>(failedCount, 0, INT_MAX));
    m_readFailed = int(std::clamp<qint64>(readFailedCount, 0, INT_MAX));
    m_preparationSeconds = preparation;
    markVisited = payload.value("mark_visited", Json(true)) != Json(false);
    aiPreparationSeconds = aiPreparation;
}

QCoro::Task<void> GallerySession::checkArchive(quint64 generation)
{
    if (m_archiveCheck == generation || !sameOwner())
        co_return;
    const AliveToken alive = m_alive.token();
    m_archiveCheck = generation;
    m_checkingArchive = true;
    update();
    try {
        const std::function<bool()> isActive
            = [alive, this, generation] { return alive && sameOwner() && m_runGeneration == generation; };
        co_await m_analysis.resolvePending(language(), isActive);
        if (!alive)
            co_return;
        const QList<SavedPlace> places
            = co_await withTimeout(m_store->loadPlaces(), kCheckpointTimeoutMs, {}, *m_clock);
        if (!alive)
            co_return;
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
    if (sameOwner() && m_showingResults && !m_closing && m_refinement && m_refinement->cloud->jobId)
        co_await runRefinement(false, false);
}

// ---------------------------------------------------------------------------------------------
// Choosing photos

QCoro::Task<void> GallerySession::choose(bool folder)
{
    if (m_analysing || m_saving || m_closing || m_stopping || m_historyCheckpointId)
        co_return;
    m_suspended = false;
    const quint64 generation = ++m_runGeneration;
    m_analysing = true;
    m_picking = true;
    m_halted = false;
    m_indexingFolder = folder;
    m_showingYears = false;
    m_showingResults = false;
    m_indexedCount = 0;
    m_indexTotal = 0;
    update();
    co_await chooseTask(folder, generation);
}

QCoro::Task<void> GallerySession::chooseTask(bool folder, quint64 generation)
{
    const AliveToken alive = m_alive.token();
    const auto current
        = [alive, this, generation] { return alive && sameOwner() && m_runGeneration == generation; };
    bool failed = false;
    try {
        auto source = std::make_shared<GallerySource>(m_options.files, true);
        m_source = source;
        source->beginIndex();
        const QList<GalleryPhotoRef> listed = folder ? co_await source->all() : co_await source->selected();
        if (current()) {
            m_picking = false;
            if (!folder && !listed.isEmpty()) {
                // One photo per key, at the key's first position, the last photo given for it.
                QList<GalleryPhotoRef> unique;
                QHash<QString, qsizetype> at;
                for (const GalleryPhotoRef& photo : listed) {
                    const auto found = at.constFind(photo->key);
                    if (found != at.constEnd()) {
                        unique[*found] = photo;
                    } else {
                        at.insert(photo->key, unique.size());
                        unique << photo;
                    }
                }
                m_pickedPhotos = unique;
                m_indexedCatalog.reset();
                update();
            } else if (folder && !listed.isEmpty()) {
                update();
                const std::function<bool()> isActive = [current, this] { return current() && !m_halted; };
                const std::function<void(int, int)> onProgress = [alive, this](int done, int total) {
                    if (!alive || m_disposed)
                        return;
                    m_indexedCount = done;
                    m_indexTotal = total;
                    update();
                };
                GalleryCatalog catalog = co_await GalleryCatalog::index(listed, isActive, onProgress);
                if (current() && !m_halted) {
                    m_indexedCatalog = std::make_shared<GalleryCatalog>(std::move(catalog));
                    m_pickedPhotos.reset();
                    m_showingYears = true;
                    m_showingResults = false;
                    m_indexingFolder = false;
                }
            }
        }
    } catch (const std::exception& error) {
        failed = true;
        qCInfo(lcGallerySession) << "photo choice failed:" << error.what();
    }
    if (!alive)
        co_return;
    if (failed && current())
        message(texts().photoImportFailed());
    if (!m_disposed && m_runGeneration == generation) {
        m_analysing = false;
        m_picking = false;
        m_indexingFolder = false;
        update();
    }
}

void GallerySession::resetRunState()
{
    m_reviewRunning = false;
    m_reviewWasRunning = false;
    aiPreparationSeconds.reset();
    m_aiResultSeconds.reset();
    m_aiChoice.reset();
    m_onSourceDevice = true;
    m_total = 0;
    m_cloudDone = 0;
    m_readFailed = 0;
    m_failed = 0;
    m_next = 0;
    m_finished = false;
    m_stopping = false;
    m_stopPending = false;
    m_manualStop = false;
    m_blockedUntil.reset();
    m_observedSeconds.reset();
    m_meanSeconds.reset();
    m_preparationSeconds.reset();
    m_photoSeconds.reset();
    collapsedCountries.clear();
    typeFilters.clear();
    countryFilter.reset();
    photoChoices = Json::object();
}

QCoro::Task<void> GallerySession::analyseYears(std::set<GalleryCatalog::Year> years, bool selectedPhotos)
{
    std::shared_ptr<GalleryCatalog> sourceCatalog;
    if (selectedPhotos && m_pickedPhotos)
        sourceCatalog = std::make_shared<GalleryCatalog>(*m_pickedPhotos);
    else
        sourceCatalog = m_indexedCatalog ? m_indexedCatalog : m_catalog;
    if (!sameOwner() || m_saving || m_analysing || (!m_showingYears && !selectedPhotos) || !sourceCatalog)
        co_return;
    const AliveToken alive = m_alive.token();
    m_suspended = false;
    const quint64 generation = ++m_runGeneration;
    m_analysing = true;
    update();
    const auto current
        = [alive, this, generation] { return alive && sameOwner() && m_runGeneration == generation; };
    std::exception_ptr failure;
    try {
        co_await queuedWrites();
        if (!alive)
            co_return;
        if (m_restoreIncomplete) {
            // The stored analysis could not be read here: it becomes history before it is replaced.
            co_await archiveStored();
        } else if (holdsAnalysis()) {
            co_await archive();
        }
        if (current()) {
            const std::shared_ptr<PreferencesStore> preferences = m_options.preferences;
            m_sourceDevice = preferences ? preferences->getString(kGalleryDeviceKey) : std::nullopt;
            m_sessionId = uuidV4();
            m_startedAt = formatIso8601(m_clock->now().toUTC());
            m_selectionKind = selectedPhotos ? QStringLiteral("selected_photos") : QStringLiteral("years");
            m_analysis.reset();
            m_catalog = selectedPhotos ? nullptr : sourceCatalog;
            m_indexedCatalog.reset();
            if (selectedPhotos)
                m_selectedYears.reset();
            else
                m_selectedYears = years;
            setPhotos(selectedPhotos ? sourceCatalog->photos : sourceCatalog->select(years));
            m_pickedPhotos.reset();
            m_cloud = makeCloud();
            if (m_refinement)
                m_refinement->dispose();
            m_refinement = makeRefinement();
            resetRunState();
            m_showingYears = false;
            m_showingResults = true;
            m_savedSourcesVersion.reset();
            update();
            if (m_cloud)
                m_cloud->attachSources(m_photos);
            co_await persistCheckpoint(true);
            if (!alive)
                co_return;
            if (current())
                co_await runTask();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (failure && current())
        reportAnalysisFailure(failure);
    if (!m_disposed && m_runGeneration == generation) {
        m_analysing = false;
        update();
    }
}

// ---------------------------------------------------------------------------------------------
// The run

void GallerySession::run()
{
    runDetached(runTask(), QStringLiteral("gallery run"));
}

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
        if (m_manualStop) {
            co_await cloud->synchronizeReceipts();
            if (!alive)
                co_return;
            if (cloud->jobId && (cloud->interrupted || m_stopPending)) {
                co_await cloud->restart();
                if (!alive)
                    co_return;
            }
        }
        if (!sameOwner())
            co_return;
        m_stopPending = false;
        m_manualStop = false;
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
    m_resumeMode = resume;
    const std::function<QCoro::Task<void>()> work = [this, resume] { return runCloudImpl(resume); };
    co_await trackProcessing(work);
}

QCoro::Task<void> GallerySession::trackProcessing(std::function<QCoro::Task<void>()> work)
{
    const AliveToken alive = m_alive.token();
    Completion<void> done;
    m_tracked = done;
    std::function<void()> forget = [alive, this, done] {
        if (alive && m_tracked && m_tracked->sameAs(done))
            m_tracked.reset();
    };
    settleInto<void>(work(), done, forget);
    co_await done;
}

QCoro::Task<void> GallerySession::runCloudImpl(bool resume)
{
    const AliveToken alive = m_alive.token();
    const std::shared_ptr<GalleryCloud> cloud = m_cloud;
    if (!cloud)
        co_return;
    const bool metadataOnly = m_selectionKind == QLatin1String("years") || m_photos.size() >= 2;
    const int standbyAtStart = m_standbyCount;
    m_doneAtStart.reset();
    m_runStartedMs = m_clock->elapsedMs();
    const quint64 generation = ++m_runGeneration;
    m_analysing = true;
    m_halted = false;
    m_finished = false;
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
        if (isRunActive(generation)) {
            if (applicationResumed() && m_standbyCount == standbyAtStart) {
                m_halted = true;
                reportAnalysisFailure(failure);
            } else {
                suspendPreparation();
            }
        }
    }
    if (!m_disposed && m_runGeneration == generation) {
        m_analysing = false;
        update();
    }
    if (sameOwner() && m_runGeneration == generation && m_finished)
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
    std::function<bool()> active;
    QList<GalleryPhotoRef> photos;
    int count = 0;
    QHash<QString, GalleryPhotoRef> byKey;
    std::optional<qint64> lastStatusMs;
    bool receiptsTaken = false;
    bool sealSent = false;
    bool sealed = false;
    qint64 uploaded = 0;
};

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
    run.photos = m_photos;
    run.count = int(run.photos.size());
    for (const GalleryPhotoRef& photo : std::as_const(run.photos))
        run.byKey.insert(photo->key, photo);
    if (resume) {
        m_background.begin(texts().fromPhoto(), texts().galleryProgress(m_next, run.count), run.count);
        m_background.progress(m_next, run.count, texts().galleryProgress(m_next, run.count));
    }
    if (!run.cloud->jobId) {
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
        const bool recentStatus
            = run.lastStatusMs && m_clock->elapsedMs() - *run.lastStatusMs < kPollMs && m_next < run.count;
        if (!recentStatus) {
            const CloudStep step = co_await cloudStatusStep(run);
            if (step == CloudStep::stop)
                co_return;
            if (step == CloudStep::next)
                continue;
        }
        if (run.resume && m_onSourceDevice && m_next < run.count
            && (run.metadataOnly || run.uploaded - m_cloudDone < kWaitingImages)) {
            if (co_await cloudUploadStep(run) == CloudStep::stop)
                co_return;
            continue;
        }
        if (m_next >= run.count) {
            m_background.end();
            if (run.resume && !run.sealed && !run.sealSent) {
                co_await run.cloud->call(QStringLiteral("seal"));
                run.sealSent = true;
                if (!run.active())
                    co_return;
            }
        }
        if (!m_finished) {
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
        run.receiptsTaken = true;
        co_await cloud.synchronizeReceipts(status);
        if (!run.active())
            co_return CloudStep::stop;
        while (m_next < run.count && cloud.received(*run.photos[m_next]))
            ++m_next;
    }
    run.sealed = galleryJobSealed(status);
    if (run.sealed)
        m_next = run.count;
    const QList<Json> rows = co_await cloud.results();
    const GallerySource source(nullptr, m_onSourceDevice);
    for (const Json& row : rows) {
        if (!run.active())
            co_return CloudStep::stop;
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
        cloud.cursor = ordinal->get<qint64>();
    }
    if (!run.active())
        co_return CloudStep::stop;

    const GalleryJobProgress progress = galleryJobProgress(status);
    run.uploaded = qint64(progress.uploaded);
    showJobProgress(progress, rows.size() < kResultsPage);

    if (progress.state == QLatin1String("paused") || progress.state == QLatin1String("interrupted")) {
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
    if (!run.resume && !run.sealed && m_cloudDone >= run.uploaded)
        co_return CloudStep::stop;
    co_return CloudStep::proceed;
}

void GallerySession::showJobProgress(const GalleryJobProgress& progress, bool lastPage)
{
    m_cloudDone = int(progress.done);
    m_total = int(progress.total);
    m_failed = m_readFailed + int(progress.failed);
    m_finished = progress.state == QLatin1String("done") && lastPage;
    if (m_finished)
        m_analysing = false;
    if (!m_doneAtStart)
        m_doneAtStart = m_cloudDone;
    const int progressed = m_cloudDone - *m_doneAtStart;
    m_observedSeconds = progressed >= 1
        ? std::optional<double>(double(m_clock->elapsedMs() - m_runStartedMs) / 1000.0 / progressed)
        : std::nullopt;
    m_meanSeconds = progress.meanSeconds;
    m_blockedUntil = progress.blockedUntil;
    update();
}

// Announces the next photo (or, metadata only, the next batch). A full queue waits and asks for the
// status again; a photo that cannot be decoded goes as metadata; unreadable photos count as failed,
// unless standby closed the files, which suspends the preparation.
QCoro::Task<GallerySession::CloudStep> GallerySession::cloudUploadStep(CloudRun& run)
{
    GalleryCloud& cloud = *run.cloud;
    const std::function<bool()>& active = run.active;
    const int batchSize = run.metadataOnly ? std::min(GalleryCloud::kBatchLimit, run.count - m_next) : 1;
    const QList<GalleryPhotoRef> batch = run.photos.mid(m_next, batchSize);
    const qint64 startedMs = m_clock->elapsedMs();
    const int standbyBefore = m_standbyCount;
    bool queueFull = false;
    bool unreadable = false;
    int unreadableCount = 0;
    try {
        if (batch.size() == 1) {
            const bool sent = co_await cloud.upload(batch.constFirst(), active, run.metadataOnly);
            if (active()) {
                if (!sent && !run.metadataOnly)
                    m_analysis.repeated += 1;
                if (sent)
                    run.uploaded += 1;
            }
        } else {
            const QList<GalleryPhotoRef> unread = co_await cloud.uploadMetadataBatch(batch, active);
            if (active()) {
                run.uploaded += batch.size() - unread.size();
                unreadableCount = int(unread.size());
            }
        }
    } catch (const BackendError& error) {
        if (error.message() != QLatin1String("GALLERY_QUEUE_FULL"))
            throw;
        queueFull = true;
    } catch (const GalleryPhotoReadError&) {
        if (batch.size() != 1)
            throw;
        unreadable = true;
        unreadableCount = 1;
    }
    // A photo that cannot be decoded here (HEIC, say) still has its metadata: it goes as a
    // metadata item, placed by its position, rather than not at all.
    if (unreadable && !run.metadataOnly && active()) {
        bool sent = false;
        bool announced = true;
        try {
            sent = co_await cloud.upload(batch.constFirst(), active, true);
        } catch (const BackendError&) {
            throw;
        } catch (const std::exception&) {
            // Its metadata cannot be read either: it counts as unreadable.
            announced = false;
        }
        if (announced && active()) {
            unreadable = false;
            unreadableCount = 0;
            if (sent)
                run.uploaded += 1;
        }
    }
    if (!active())
        co_return CloudStep::stop;
    if (queueFull) {
        co_await m_clock->sleep(kQueueFullWaitMs);
        run.lastStatusMs.reset();
        co_return CloudStep::next;
    }
    if (unreadableCount > 0) {
        // Standby may have closed the files under us: wait for the program to come back.
        if (!applicationResumed() || m_standbyCount != standbyBefore) {
            suspendPreparation();
            co_return CloudStep::stop;
        }
        m_readFailed += unreadableCount;
        m_failed += unreadableCount;
    }
    if (!unreadable) {
        const double seconds = double(m_clock->elapsedMs() - startedMs) / 1000.0 / double(batch.size());
        m_preparationSeconds = m_preparationSeconds ? 0.75 * *m_preparationSeconds + 0.25 * seconds : seconds;
    }
    m_next += int(batch.size());
    update();
    m_background.progress(m_next, run.count, texts().galleryProgress(m_next, run.count));
    co_await persistCheckpoint(false);
    co_return CloudStep::next;
}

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
    const quint64 generation = ++m_runGeneration;
    const std::shared_ptr<GalleryCloud> cloud = m_cloud;
    const std::optional<Completion<void>> tracked = m_tracked;
    const std::shared_ptr<GalleryRefinement> review = m_reviewRunning ? m_refinement : nullptr;
    m_manualStop = true;
    m_stopPending = (cloud && cloud->jobId) || m_reviewRunning;
    m_stopping = true;
    m_halted = true;
    m_analysing = false;
    update();
    Completion<void> operation;
    m_pendingStop = operation;
    settleInto<void>(stopOperation(generation, cloud, tracked, review), operation);
}

QCoro::Task<void> GallerySession::stopFinished()
{
    Completion<void> operation = m_pendingStop;
    co_await operation;
}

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
        if (tracked) {
            try {
                co_await *tracked;
            } catch (const std::exception&) { }
        }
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
    if (sameOwner() && m_runGeneration == generation) {
        m_stopPending = !confirmed;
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
    if (state == LifecycleState::hidden && m_lifecycleState != LifecycleState::paused)
        ++m_standbyCount;
    m_lifecycleState = state;
    if (state == LifecycleState::resumed)
        runDetached(continueAfterStandby(), QStringLiteral("gallery standby"));
}

void GallerySession::suspendPreparation()
{
    m_reviewWasRunning = m_reviewRunning;
    m_suspended = true;
    ++m_runGeneration;
    m_halted = true;
    m_analysing = false;
    update();
    runDetached(persistCheckpoint(true), QStringLiteral("gallery checkpoint"));
    if (applicationResumed())
        runDetached(continueAfterStandby(), QStringLiteral("gallery standby"));
}

QCoro::Task<void> GallerySession::continueAfterStandby()
{
    const AliveToken alive = m_alive.token();
    const std::shared_ptr<GalleryCloud> cloud = m_cloud;
    const std::shared_ptr<GalleryRefinement> review = m_refinement;
    if (m_manualStop || (cloud && cloud->interrupted) || (review && review->cloud->interrupted)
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
    if (!m_suspended || !sameOwner() || m_closing || m_saving || m_picking || !m_showingResults
        || m_showingYears || !applicationResumed())
        co_return;
    m_suspended = false;
    if (m_reviewWasRunning)
        co_await runRefinement();
    else
        co_await runCloud(m_resumeMode);
}

// ---------------------------------------------------------------------------------------------
// The AI review

namespace {

QCoro::Task<GalleryRecognitionPlan> prepareReviewPlan(GalleryAnalysis* analysis, AliveToken alive,
    std::function<bool()> check, std::shared_ptr<GalleryRefinement> review,
    std::shared_ptr<GalleryCloud> mainCloud, QList<GalleryPhotoRef> photos)
{
    if (!analysis->unidentifiedComplete && mainCloud && mainCloud->jobId)
        co_await review->hydrateUnidentified(mainCloud, photos, check);
    if (!alive || !check())
        co_return GalleryRecognitionPlan();
    co_return co_await GalleryRecognitionPlan::prepare(*analysis, check);
}

} // namespace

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
    if (!review->cloud->jobId || review->complete) {
        if (!m_options.chooseAiPhotos)
            co_return;
        const quint64 generation = m_runGeneration;
        const std::function<bool()> current = [alive, this, generation] {
            return alive && sameOwner() && m_runGeneration == generation && !m_closing;
        };
        GalleryAnalysis* analysis = &m_analysis;
        const std::shared_ptr<GalleryCloud> mainCloud = m_cloud;
        const QList<GalleryPhotoRef> photos = m_photos;
        const GalleryPlanPreparer preparer
            = [analysis, alive, current, review, mainCloud, photos](std::function<bool()> mounted) {
                  const std::function<bool()> check = [current, mounted] { return current() && mounted(); };
                  return prepareReviewPlan(analysis, alive, check, review, mainCloud, photos);
              };
        const GalleryAiChooser chooser = m_options.chooseAiPhotos;
        const std::optional<QList<GalleryUnidentifiedPhoto>> chosen
            = co_await chooser(countryFilter, preparer);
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
        m_aiChoice = readable;
        if (readable.isEmpty())
            co_return;
        m_analysis.beginRecognition(readable);
        if (review->complete) {
            review->dispose();
            m_refinement = makeRefinement();
        }
        co_await runRefinement(true);
        co_return;
    }
    Completion<void> stop = m_pendingStop;
    co_await stop;
    if (!alive)
        co_return;
    if (review->cloud->interrupted || (m_manualStop && m_stopPending)) {
        co_await review->cloud->restart();
        if (!alive)
            co_return;
    }
    if (!sameOwner())
        co_return;
    m_stopPending = false;
    m_manualStop = false;
    update();
    co_await runRefinement();
}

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
    const int standbyAtStart = m_standbyCount;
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
    const double elapsed = double(m_clock->elapsedMs() - startedMs) / 1000.0;
    if (review->next > nextAtStart)
        aiPreparationSeconds = elapsed / (review->next - nextAtStart);
    if (review->done > doneAtStart)
        m_aiResultSeconds = elapsed / (review->done - doneAtStart);
    update();
    const int count = int(review->targets.size());
    if (upload)
        m_background.progress(review->next, count, texts().galleryAiProgress(review->done, count));
    const bool force = review->cloud->jobId != *seenJob || review->complete || review->paused;
    *seenJob = review->cloud->jobId;
    co_await persistCheckpoint(force);
}

void GallerySession::reportAnalysisFailure(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AiConsentDeclined&) {
        return;
    } catch (...) { }
    const GalleryFailure failure = GalleryFailure::fromError(error);
    qCInfo(lcGallerySession) << "analysis failed:" << errorMessage(error);
    recordActivityDetached(
        m_store, kImport, QStringLiteral("failed"), failure.detail(), std::nullopt, false, *m_clock);
    message(failure.message(texts()));
}

void GallerySession::message(const QString& text)
{
    emit messageShown(text);
}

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
    while (m_next < photos.size() && active()) {
        bool unreadable = false;
        std::exception_ptr failure;
        try {
            co_await m_analysis.analyse(photos[m_next], languageTag, active);
        } catch (const GalleryPhotoReadError&) {
            unreadable = true;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!alive)
            co_return;
        if (!active())
            break;
        if (unreadable) {
            ++m_failed;
            ++m_next;
            update();
            continue;
        }
        if (failure) {
            m_halted = true;
            reportAnalysisFailure(failure);
            break;
        }
        ++processed;
        ++m_next;
        m_photoSeconds = double(m_clock->elapsedMs() - startedMs) / 1000.0 / processed;
        update();
        if (m_next % 10 == 0) {
            co_await persistCheckpoint(true);
            if (!alive)
                co_return;
        }
    }
    if (m_runGeneration == generation)
        update();
    if (sameOwner() && m_runGeneration == generation && m_next >= photos.size())
        runDetached(checkArchive(generation), QStringLiteral("gallery archive check"));
    co_await persistCheckpoint(true);
    if (!alive)
        co_return;
    m_analysing = false;
    update();
}

} // namespace orvanta
