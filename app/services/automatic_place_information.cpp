/*
 * Runs a background queue that fetches web information for new places and records the outcome in
 * each place's web_info. A new place gets a "pending" marker; once it has an id, enqueue() accepts
 * it, pump() starts it when a slot is free, and run() requests, persists and publishes the result
 * before pumping again. The queue's sets and listeners sit in one shared State, which running jobs
 * hold weakly, so destroying the queue lets them end without touching it. Jobs are bound to the
 * owner who queued them, and that owner is checked again before each start and write.
 */
#include "services/automatic_place_information.h"

#include "app_localizations.h"
#include "core/text.h"
#include "services/ai_data_consent.h"

namespace orvanta {

namespace {

// The text `status` of the automatic information marker in `webInfo`, or none.
const Json* informationStatus(const Json& webInfo)
{
    if (!webInfo.is_object())
        return nullptr;
    const auto marker = webInfo.find("_automatic_information");
    if (marker == webInfo.end() || !marker->is_object())
        return nullptr;
    const auto status = marker->find("status");
    if (status == marker->end() || !status->is_string())
        return nullptr;
    // Points into webInfo, so it is valid only while that document exists unchanged.
    return &*status;
}

} // namespace

bool placeInformationFits(const Json& document)
{
    // Counts UTF-8 bytes and not characters, so an "é" written unescaped counts as two. A document
    // of exactly the limit still fits.
    return qsizetype(dumpJson(document).toUtf8().size()) <= kMaxPlaceInformationBytes;
}

Json initialPlaceInformation(const SavedPlace& place, const QString& languageTag)
{
    const bool imported = !place.importMetadata.empty() || place.provider.startsWith(QLatin1String("import"));
    // A place that is already stored, imported, already has web information or has a name shorter
    // than two characters after trimming keeps its web_info as it is, without a marker, and is
    // therefore never queued.
    if (place.id || imported || !place.webInfo.empty() || trimText(place.name).size() < 2)
        return place.webInfo;
    Json marker = Json::object();
    marker["version"] = 1;
    marker["status"] = "pending";
    marker["language"] = toJson(automaticInformationLanguage(toJson(languageTag)));
    Json information = Json::object();
    information["_automatic_information"] = marker;
    return information;
}

bool awaitsAutomaticInformation(const SavedPlace& place)
{
    // The id is required here although the marker is only given to places without one: the marker
    // is set before the first save, and the queue needs the stored row to update.
    if (!place.id || !place.importMetadata.empty() || place.provider.startsWith(QLatin1String("import")))
        return false;
    const Json* status = informationStatus(place.webInfo);
    return status && status->get_ref<const std::string&>() == "pending";
}

std::optional<QString> automaticInformationStatus(const Json& webInfo)
{
    const Json* status = informationStatus(webInfo);
    if (!status)
        return std::nullopt;
    return toQString(*status);
}

QString automaticInformationLanguage(const Json& language)
{
    const QString fallback = QStringLiteral("en");
    if (!language.is_string())
        return fallback;
    // " pt_BR " becomes the parts "pt" and "br", and the first part decides, except for Chinese.
    QStringList parts = trimText(toQString(language))
                            .replace(QLatin1Char('_'), QLatin1Char('-'))
                            .toLower()
                            .split(QLatin1Char('-'));
    QString code = canonicalLanguageCode(parts.value(0));
    // The interface knows these older or alternative codes under their current names.
    if (code == QLatin1String("no"))
        code = QStringLiteral("nb");
    else if (code == QLatin1String("tl"))
        code = QStringLiteral("fil");
    if (code == QLatin1String("zh")) {
        // Only simplified Chinese is offered: a traditional script or region names no interface language.
        const QStringList rest = parts.mid(1);
        // The first four-letter part settles it before any region is read: "zh-Hans-HK" gives
        // "zh-Hans" and "zh-Hant" gives "en". Without a script, "zh-TW" gives "en" and "zh-CN"
        // gives "zh-Hans".
        for (const QString& part : rest)
            if (part.size() == 4)
                return part == QLatin1String("hans") ? QStringLiteral("zh-Hans") : fallback;
        for (const QString& part : rest)
            if (part == QLatin1String("tw") || part == QLatin1String("hk") || part == QLatin1String("mo"))
                return fallback;
        return QStringLiteral("zh-Hans");
    }
    if (!code.isEmpty() && supportedLanguageCodes().contains(code))
        return code;
    return fallback;
}

QString PlaceInformationJob::language() const
{
    // The stored language is normalised again, so an unknown or malformed value in the document
    // still ends as a supported code or "en".
    const Json& info = place.webInfo;
    if (info.is_object()) {
        const auto marker = info.find("_automatic_information");
        if (marker != info.end() && marker->is_object()) {
            const auto language = marker->find("language");
            if (language != marker->end())
                return automaticInformationLanguage(*language);
        }
    }
    return QStringLiteral("en");
}

AutomaticPlaceInformation::AutomaticPlaceInformation(
    CurrentOwner currentOwner, Request request, Persist persist, Clock& clock)
    : m_state(std::make_shared<State>())
{
    m_state->currentOwner = std::move(currentOwner);
    m_state->request = std::move(request);
    m_state->persist = std::move(persist);
    // Kept as a plain pointer: the clock must outlive the queue and the requests it has started.
    m_state->clock = &clock;
}

AutomaticPlaceInformation::~AutomaticPlaceInformation() = default;

void AutomaticPlaceInformation::enqueue(const SavedPlace& place)
{
    State& state = *m_state;
    // The owner is fixed at this moment and travels with the job, so a later change of account can
    // be noticed. Without an owner nothing is queued.
    const std::optional<QString> owner = state.currentOwner ? state.currentOwner() : std::nullopt;
    if (!owner || !awaitsAutomaticInformation(place))
        return;
    PlaceInformationJob job { *owner, place };
    const QString key = job.key();
    // A finished key stays blocked for the life of this queue, also when the stored outcome was
    // "failed". A key whose write did not succeed is not in finished and can be queued again.
    if (state.running.contains(key) || state.finished.contains(key))
        return;
    // A place queued again keeps its turn but waits with its newer form.
    if (!state.pending.contains(key))
        state.pendingOrder.append(key);
    // Replaces an older form of the same place. The key stands once in pendingOrder and once in
    // pending, and pump() depends on the two matching.
    state.pending.insert(key, std::move(job));
    pump(m_state);
}

StoreSubscription AutomaticPlaceInformation::listenUpdates(std::function<void(const SavedPlace&)> onUpdate)
{
    const quint64 id = ++m_state->nextListener;
    // The function is held by a shared pointer so that a copied list keeps it alive while it runs,
    // even if it removes its own entry.
    m_state->listeners.emplace_back(
        id, std::make_shared<std::function<void(const SavedPlace&)>>(std::move(onUpdate)));
    // The subscription may outlive the queue; cancelling it then finds no state and does nothing.
    std::weak_ptr<State> weak = m_state;
    return StoreSubscription([weak, id] {
        if (auto state = weak.lock())
            std::erase_if(state->listeners, [id](const auto& entry) { return entry.first == id; });
    });
}

StoreSubscription AutomaticPlaceInformation::listenSettled(std::function<void(const QString&)> onSettled)
{
    // Both listener lists draw ids from the same counter, and each subscription removes entries
    // from its own list only.
    const quint64 id = ++m_state->nextListener;
    m_state->settledListeners.emplace_back(
        id, std::make_shared<std::function<void(const QString&)>>(std::move(onSettled)));
    std::weak_ptr<State> weak = m_state;
    return StoreSubscription([weak, id] {
        if (auto state = weak.lock())
            std::erase_if(state->settledListeners, [id](const auto& entry) { return entry.first == id; });
    });
}

bool AutomaticPlaceInformation::isUnderWay(const QString& placeId) const
{
    const std::optional<QString> owner = m_state->currentOwner ? m_state->currentOwner() : std::nullopt;
    if (!owner || placeId.isEmpty())
        return false;
    // Has to be the same text that job.key() builds, because both sets are searched by it. Only
    // the current owner's jobs are found; finished ones count as no longer under way.
    const QString key = *owner + QLatin1Char(':') + placeId;
    return m_state->running.contains(key) || m_state->pending.contains(key);
}

void AutomaticPlaceInformation::settle(const std::shared_ptr<State>& state, const QString& placeId)
{
    // Works on a copy, since a listener may subscribe or cancel during the loop. One removed by an
    // earlier listener is skipped, and one added now is first told next time.
    const auto listeners = state->settledListeners;
    for (const auto& [id, listener] : listeners) {
        const bool stillListening = std::any_of(state->settledListeners.begin(),
            state->settledListeners.end(), [id = id](const auto& entry) { return entry.first == id; });
        if (stillListening && *listener)
            (*listener)(placeId);
    }
}

void AutomaticPlaceInformation::publish(const std::shared_ptr<State>& state, const SavedPlace& place)
{
    // A listener may unsubscribe itself or others while being told.
    const auto listeners = state->listeners;
    for (const auto& [id, listener] : listeners) {
        const bool stillListening = std::any_of(state->listeners.begin(), state->listeners.end(),
            [id = id](const auto& entry) { return entry.first == id; });
        if (stillListening && *listener)
            (*listener)(place);
    }
}

void AutomaticPlaceInformation::pump(const std::shared_ptr<State>& state)
{
    // The state is read afresh on each turn because the calls below can re-enter: a listener may
    // enqueue another place, and a job may end at once and pump again. The key leaves both pending
    // containers before any such call.
    while (state->running.size() < kMaxRunning && !state->pendingOrder.isEmpty()) {
        const QString key = state->pendingOrder.takeFirst();
        PlaceInformationJob job = state->pending.take(key);
        const std::optional<QString> owner = state->currentOwner ? state->currentOwner() : std::nullopt;
        // Jobs of a user who is no longer signed in are dropped when their turn comes.
        if (owner != job.owner) {
            // A dropped job is settled too, so that whoever waits for this place is told that
            // nothing more is coming.
            settle(state, job.place.id.value_or(QString()));
            continue;
        }
        // Entered before run() is called, as the coroutine runs at once up to its first
        // suspension. Added later, a job that ends immediately would leave its key behind and
        // occupy a slot for good.
        state->running.insert(key);
        std::function<void(std::exception_ptr)> ignore = [](std::exception_ptr) {};
        runDetached(run(state, key, std::move(job)), std::move(ignore));
    }
}

QCoro::Task<void> AutomaticPlaceInformation::run(
    std::weak_ptr<State> weak, QString key, PlaceInformationJob job)
{
    // Copied out so that no strong reference to the state is held during the request. Holding one
    // would keep the state alive after its queue is destroyed, and the expiry check below would
    // never see it.
    CurrentOwner currentOwner;
    Request request;
    Persist persist;
    Clock* clock = nullptr;
    if (auto state = weak.lock()) {
        currentOwner = state->currentOwner;
        request = state->request;
        persist = state->persist;
        clock = state->clock;
    } else {
        co_return;
    }

    Json information = Json::object();
    // Replaced only by an object reply, so a reply of another shape is recorded as "failed", just
    // like an exception.
    QString status = QStringLiteral("failed");
    bool awaitsConsent = false;
    try {
        QCoro::Task<Json> asked = request(job);
        Json reply = co_await withTimeout<Json>(std::move(asked), kRequestTimeoutMs, {}, *clock);
        if (reply.is_object()) {
            information = std::move(reply);
            status = QStringLiteral("complete");
        }
    } catch (const AiConsentDeclined&) {
        // Not an answer about the place: it keeps waiting until the user allows AI requests.
        awaitsConsent = true;
    } catch (...) {
        // Any other failure, the time limit included, is recorded as "failed" so the place is not
        // asked about again.
    }

    // The queue went away with its data layer while the request ran.
    if (weak.expired())
        co_return;
    try {
        // Without consent, or after a change of account, nothing is written: the stored marker
        // stays "pending" and a later enqueue() can try again.
        if (!awaitsConsent && currentOwner() == job.owner) {
            const auto documentWith = [&job](Json content, const QString& outcome) {
                Json marker = Json::object();
                marker["version"] = 1;
                marker["status"] = toJson(outcome);
                marker["language"] = toJson(job.language());
                // Set after the reply's own content, so a marker of the same name in the reply is
                // overwritten.
                content["_automatic_information"] = std::move(marker);
                return content;
            };
            Json document = documentWith(std::move(information), status);
            // Too large a document is replaced by a bare "failed" marker and not cut short.
            // Writing the marker still ends the pending state, so the same oversized answer is not
            // requested again.
            if (!placeInformationFits(document))
                document = documentWith(Json::object(), QStringLiteral("failed"));
            QCoro::Task<std::optional<SavedPlace>> written = persist(job, std::move(document));
            const std::optional<SavedPlace> stored = co_await std::move(written);
            // No stored place means the guarded update matched nothing, for example because the
            // user edited the place meanwhile. The key is then not marked as finished.
            if (stored && !weak.expired()) {
                if (auto state = weak.lock()) {
                    // Marked even if the account changed during the write, because the row is
                    // already stored; only the notice to listeners depends on the owner.
                    state->finished.insert(key);
                    if (currentOwner() == job.owner)
                        publish(state, *stored);
                }
            }
        }
    } catch (...) {
        // The key stays unfinished: the next save or load of the place queues it again.
    }

    if (auto state = weak.lock()) {
        // The key goes first, so a settled listener that calls isUnderWay() no longer finds this
        // job running; then the free slot is filled. Both try blocks above swallow their
        // exceptions so that this step is reached after a failure too, as otherwise the slot would
        // stay taken.
        state->running.remove(key);
        settle(state, job.place.id.value_or(QString()));
        pump(state);
    }
}

} // namespace orvanta
