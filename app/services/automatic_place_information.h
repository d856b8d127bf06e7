#pragma once

#include "core/async.h"
#include "core/clock.h"
#include "core/json.h"
#include "models/place.h"
#include "services/places_store.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvanta {

// The largest web information document, as JSON text in UTF-8 bytes, that is stored as it is. The
// document travels again as a filter value of the next guarded write, so an unbounded answer would
// make every later write of the place fail.
inline constexpr qsizetype kMaxPlaceInformationBytes = 16384;

// Whether `document` is small enough to be stored (see kMaxPlaceInformationBytes).
bool placeInformationFits(const Json& document);

// What a place that is being saved stores as its web information: a new place made by hand (no id,
// no import metadata, not from an import provider, no document yet, a name of at least two
// characters) starts with the pending marker in the interface language `languageTag` names; every
// other place keeps its own document.
Json initialPlaceInformation(const SavedPlace& place, const QString& languageTag);

// The status of the automatic information marker of a web information document ("pending",
// "complete", "failed"), or none when the document carries no readable marker.
std::optional<QString> automaticInformationStatus(const Json& webInfo);

// Whether the place is one the queue takes: stored, neither imported nor from an import provider,
// and its marker "pending". Pure: a large read checks its places on the worker that decodes them.
bool awaitsAutomaticInformation(const SavedPlace& place);

// The interface language a marker's `language` names ("it", "zh-Hans"), "en" when it names none.
QString automaticInformationLanguage(const Json& language);

// One place waiting for its web information: the owner signed in when it was queued and the place as
// it was then (its id is set).
struct PlaceInformationJob {
    QString owner;
    SavedPlace place;

    QString key() const { return owner + QLatin1Char(':') + place.id.value_or(QString()); }
    // The language of the place's marker, resolved against the interface languages; "en" otherwise.
    QString language() const;
};

// Fills in the web information of newly saved places in the background: at most two requests at a
// time, in the order the places were queued, and only for the user who is signed in. A result is
// written back only while that user is still signed in, and each place is completed at most once
// while the queue lives. A request refused for want of the user's AI consent writes nothing: the
// place stays pending and is queued again by the next load. An answer too large to store is stored
// as a failure.
class AutomaticPlaceInformation {
public:
    using CurrentOwner = std::function<std::optional<QString>()>;
    // The reply object of the information request.
    using Request = std::function<QCoro::Task<Json>(PlaceInformationJob)>;
    // Writes the document; answers the stored place, or none when nothing was written.
    using Persist = std::function<QCoro::Task<std::optional<SavedPlace>>(PlaceInformationJob, Json)>;

    static constexpr int kMaxRunning = 2;
    static constexpr qint64 kRequestTimeoutMs = 65000;

    AutomaticPlaceInformation(
        CurrentOwner currentOwner, Request request, Persist persist, Clock& clock = Clock::system());
    ~AutomaticPlaceInformation();
    AutomaticPlaceInformation(const AutomaticPlaceInformation&) = delete;
    AutomaticPlaceInformation& operator=(const AutomaticPlaceInformation&) = delete;

    // Queues the place when it still waits for its information; returns at once.
    void enqueue(const SavedPlace& place);

    // The places whose information was stored, as read back. Listeners run in the order they came.
    [[nodiscard]] StoreSubscription listenUpdates(std::function<void(const SavedPlace&)> onUpdate);

    // Hears the id of each place whose turn ended, whatever came of it (stored, failed, refused,
    // dropped for another user): a screen showing the fill's progress ends it there.
    [[nodiscard]] StoreSubscription listenSettled(std::function<void(const QString& placeId)> onSettled);

    // Whether the place with that id waits or runs for the user signed in now. A pending marker alone
    // says nothing: a request refused for want of consent leaves it behind with nobody working on it.
    bool isUnderWay(const QString& placeId) const;

    int runningCount() const { return int(m_state->running.size()); }
    int pendingCount() const { return int(m_state->pendingOrder.size()); }
    bool isFinished(const QString& key) const { return m_state->finished.contains(key); }

private:
    struct State {
        CurrentOwner currentOwner;
        Request request;
        Persist persist;
        Clock* clock;
        QStringList pendingOrder;
        QHash<QString, PlaceInformationJob> pending;
        QSet<QString> running;
        QSet<QString> finished;
        quint64 nextListener = 0;
        std::vector<std::pair<quint64, std::shared_ptr<std::function<void(const SavedPlace&)>>>> listeners;
        std::vector<std::pair<quint64, std::shared_ptr<std::function<void(const QString&)>>>>
            settledListeners;
    };

    static void pump(const std::shared_ptr<State>& state);
    static QCoro::Task<void> run(std::weak_ptr<State> state, QString key, PlaceInformationJob job);
    static void publish(const std::shared_ptr<State>& state, const SavedPlace& place);
    static void settle(const std::shared_ptr<State>& state, const QString& placeId);

    std::shared_ptr<State> m_state;
};

} // namespace orvanta
