/*
 * Sets up and tears down a gallery session, moves it between its views, and takes the user from
 * choosing photos to a running analysis. Choosing leaves either single picks or an indexed
 * catalog; starting an analysis archives the one held, turns that choice into the photo list,
 * renews the job clients, writes a checkpoint and then runs. Each new action bumps a run
 * generation, and a coroutine compares its own copy after a wait, so superseded work ends without
 * touching newer state. start() must come first, because without the owner it records no analysis
 * can begin.
 */
#include "gallery/gallery_session.h"

#include "app_localizations.h"
#include "core/errors.h"
#include "core/ids.h"
#include "gallery/gallery_job_status.h"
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

namespace orvanta {

using namespace gallery_session_parts;

Q_LOGGING_CATEGORY(lcGallerySession, "orvanta.gallery.session")

GallerySession::GallerySession(GallerySessionOptions options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_store(m_options.store)
    , m_clock(m_options.clock ? m_options.clock : &Clock::system())
    , m_lifecycle(m_options.lifecycle ? m_options.lifecycle : &AppLifecycle::instance())
    , m_historyCheckpointId(m_options.historyCheckpointId)
    , m_analysis(m_options.search)
{
    // Fulfilled from the outset, so that a wait for the last stop does not hang when no stop was
    // ever begun.
    m_pendingStop.setValue();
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
    // Null here also leaves the session without a review, since makeRefinement() builds on this;
    // users of either pointer have to test it.
    if (m_options.withoutJobClient || !m_store)
        return nullptr;
    return std::make_shared<GalleryCloud>(m_store, m_options.preferences, *m_clock);
}

// The review keeps a plain pointer to m_analysis. It stays valid across analyses because
// analyseYears() resets that object in place.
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
    // The owner is fixed once here. sameOwner() compares the store's user with it from then on, so
    // another account or a sign-out makes running work inactive.
    m_owner = m_store ? m_store->currentUserId() : std::nullopt;
    // The system's file dialog, a save and a closing page are left alone; only an analysis in
    // progress is suspended.
    m_background.setSuspendAction([this] {
        if (!m_disposed && m_analysing && !m_closing && !m_saving && !m_picking)
            suspendPreparation();
    });
    if (m_store) {
        m_sessionSubscription = m_store->sessionChanges().listen([this](bool) {
            // A session event that leaves the same user signed in, such as a renewed token,
            // changes nothing.
            if (m_disposed || sameOwner())
                return;
            m_halted = true;
            update();
            emit closeRequested(m_changed);
        });
    }
    // Raised before the restore is launched, so that choose() and analyseYears() return at once as
    // long as it is set.
    m_analysing = true;
    update();
    runDetached(restoreCheckpoint(), QStringLiteral("gallery checkpoint restore"));
}

void GallerySession::dispose()
{
    // The destructor calls this too, so a session already disposed by hand stops here. Setting the
    // flag first makes sameOwner() false for everything that follows.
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
    // Coroutines of the old run now fail their generation test, so their closing steps cannot
    // clear the flags of a run started later.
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
    // Drops a catalog that was indexed but never analysed; pickerCatalog() then falls back to the
    // one the held analysis came from.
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
    // Unlike beginClose(), this neither bumps the generation nor marks the session as closing; the
    // halt alone makes isRunActive() false.
    m_halted = true;
    runDetached(persistCheckpoint(), QStringLiteral("gallery checkpoint"));
}

bool GallerySession::sameOwner() const
{
    // m_owner is tested for a value because two empty optionals compare equal: without it, a
    // missing user would match a missing owner.
    return !m_disposed && m_store && m_store->isSignedIn() && m_owner && m_store->currentUserId() == m_owner;
}

bool GallerySession::isRunActive(quint64 generation) const
{
    return sameOwner() && !m_halted && m_runGeneration == generation;
}

std::function<bool()> GallerySession::activeTest(quint64 generation) const
{
    const AliveToken alive = m_alive.token();
    // The token is tested first, so `this` is not touched once the session has been destroyed.
    return [alive, this, generation] { return alive && isRunActive(generation); };
}

std::optional<std::set<GalleryCatalog::Year>> GallerySession::pickerInitialYears() const
{
    // The selected years belong to m_catalog, so a freshly indexed catalog gets no preselection.
    if (m_indexedCatalog || !m_catalog)
        return std::nullopt;
    return m_selectedYears;
}

QString GallerySession::manifestKey() const
{
    // Owner "u1" gives "orvanta_gallery_sources_u1_current", and with the history id "h7"
    // "orvanta_gallery_sources_u1_h7".
    return kManifestPrefix + m_owner.value_or(QString()) + QLatin1Char('_')
        + m_historyCheckpointId.value_or(QStringLiteral("current"));
}

void GallerySession::setPhotos(QList<GalleryPhotoRef> photos)
{
    m_photos = std::move(photos);
    // Goes up even when the new list equals the old one, so a version noted earlier no longer
    // matches.
    ++m_photosVersion;
}

// Choosing photos

QCoro::Task<void> GallerySession::choose(bool folder)
{
    if (m_analysing || m_saving || m_closing || m_stopping || m_historyCheckpointId)
        co_return;
    m_suspended = false;
    const quint64 generation = ++m_runGeneration;
    m_analysing = true;
    m_picking = true;
    // backToYears() leaves the halt set; if it stayed, the folder index below would count as
    // inactive from its first check.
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
    // Leaves m_halted out on purpose of the test: a halted choice is still the current one and may
    // report its failure, while indexing adds the halt itself.
    const auto current
        = [alive, this, generation] { return alive && sameOwner() && m_runGeneration == generation; };
    bool failed = false;
    try {
        // The local pointer keeps the source alive during the wait even if m_source is replaced or
        // cleared meanwhile.
        auto source = std::make_shared<GallerySource>(m_options.files, true);
        m_source = source;
        source->beginIndex();
        const QList<GalleryPhotoRef> listed = folder ? co_await source->all() : co_await source->selected();
        if (current()) {
            // The dialog is over, so from here the background action may suspend the indexing. An
            // empty list keeps earlier picks and catalogs.
            m_picking = false;
            if (!folder && !listed.isEmpty()) {
                // One photo per key, at the key's first position, the last photo given for it.
                QList<GalleryPhotoRef> unique;
                QHash<QString, qsizetype> at;
                for (const GalleryPhotoRef& photo : listed) {
                    const auto found = at.constFind(photo->key);
                    if (found != at.constEnd()) {
                        // With A1, B and A2, where A1 and A2 share a key, the list grows from [A1]
                        // to [A1, B] and ends as [A2, B].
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
                // The run may have been halted or superseded during the wait; its catalog is then
                // discarded.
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
    // Reported only after the alive check, because the exception may arrive when the session is
    // already gone.
    if (failed && current())
        message(texts().photoImportFailed());
    // Weaker than current(): the flags are cleared even if the account changed, but not when a
    // newer run owns them.
    if (!m_disposed && m_runGeneration == generation) {
        m_analysing = false;
        m_picking = false;
        m_indexingFolder = false;
        update();
    }
}

// Clears what belonged to the previous analysis. includePhotos and markVisited are not touched, so
// those two options carry over to the next one.
void GallerySession::resetRunState()
{
    m_reviewRunning = false;
    m_reviewWasRunning = false;
    aiPreparationSeconds.reset();
    m_aiResultSeconds.reset();
    m_aiChoice.reset();
    m_onSourceDevice = true;
    m_counts = GalleryRunCounts();
    m_stopping = false;
    m_blockedUntil.reset();
    m_observedSeconds.reset();
    m_meanSeconds.reset();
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
    // Single picks may start from any view, a choice of years only from the years view.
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
        // Earlier writes end first, so that none of them lands after the old analysis has been
        // archived.
        co_await queuedWrites();
        if (!alive)
            co_return;
        if (m_restoreIncomplete) {
            // The stored analysis could not be read here: it becomes history before it is replaced.
            co_await archiveStored();
        } else if (holdsAnalysis()) {
            // Has to precede the resets below, which drop the candidates and photos being
            // archived.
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
            // sourceCatalog still holds the catalog, so the photos can be taken from it after the
            // members are cleared.
            m_indexedCatalog.reset();
            if (selectedPhotos)
                m_selectedYears.reset();
            else
                m_selectedYears = years;
            setPhotos(selectedPhotos ? sourceCatalog->photos : sourceCatalog->select(years));
            m_pickedPhotos.reset();
            m_cloud = makeCloud();
            // The old review points at the same m_analysis, so it is ended before a new one takes
            // over.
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
            // The new analysis is stored before any work starts, and the run begins only if it is
            // still current after that wait.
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

void GallerySession::reportAnalysisFailure(std::exception_ptr error)
{
    // Rethrowing sorts the error by type. A declined consent is the user's own choice and ends
    // here without log, activity entry or message; any other error goes on below. The pointer must
    // not be null.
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

} // namespace orvanta
