#pragma once

#include "core/async.h"
#include "core/json.h"
#include "services/places_store.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace orvanta {

class AppButton;
class Clock;
class LinearProgress;
struct PlaceDuplicatesArgs;

// The lines that describe one place of a pair (a places row): the address; the city and the
// country joined by " · "; latitude and longitude with five decimals. Empty lines are left out.
QString duplicatePlaceDescription(const Json& place);

// One pair as the backend reported it, read for its card. `mergeable` is false when either place
// lacks a text id, since nothing could be sent back for it.
struct DuplicatePairView {
    QString title; // the keep place's name; empty unless text
    QString keepDescription;
    QString duplicateDescription;
    bool mergeable = false;

    static DuplicatePairView of(const Json& pair);
};

// "Check duplicates": the pairs of places the backend holds for the same place saved twice, merged
// one pair at a time after a confirmation or all at once from a plan the backend prepares. Which
// place stays and what is carried over is the backend's to decide: the page sends back its ids and
// opaque versions. With `closeWhenEmpty` the page closes with false when its first successful
// check finds nothing; later empty checks show "No duplicates found".
class PlaceDuplicatesPage : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kRequestMs = 30'000;
    static constexpr qint64 kMergeAllMs = 60'000;

    // `clock` none: the system clock.
    PlaceDuplicatesPage(
        PlacesStore* store, bool closeWhenEmpty = true, Clock* clock = nullptr, QWidget* parent = nullptr);
    ~PlaceDuplicatesPage() override;

    const QList<Json>& pairs() const { return m_pairs; }
    bool loading() const { return m_loading; }
    bool failed() const { return m_failed; }
    bool confirming() const { return m_confirming; }
    // Whether the merge buttons take a tap now.
    bool canMerge() const { return !m_loading && !m_confirming; }

    QCoro::Task<void> load();
    QCoro::Task<void> mergePair(int index);
    QCoro::Task<void> mergeAll();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<bool> confirm(QString title, QString text, QString confirmKey);
    // Still on screen with the generation `generation`.
    bool current(quint64 generation) const { return !m_closed && generation == m_generation; }
    // Stops every step still on its way; closeWith also takes the page off the screen.
    void leave();
    void closeWith(const QVariant& result);
    void showState();
    void rebuildCards();
    void showFailure(const std::exception_ptr& failure);
    Clock& clock() const;
    template <typename T> QCoro::Task<T> bounded(QCoro::Task<T> task, qint64 ms);

    PlacesStore* m_store;
    bool m_closeWhenEmpty;
    Clock* m_clock;
    QList<Json> m_pairs;
    bool m_loading = true;
    bool m_failed = false;
    bool m_confirming = false;
    bool m_firstLoad = true;
    bool m_closed = false;
    quint64 m_generation = 0;
    StoreSubscription m_session;
    AliveGuard m_alive;

    LinearProgress* m_progress;
    QWidget* m_failure;
    QLabel* m_empty;
    AppButton* m_mergeAll;
    QVBoxLayout* m_cards;
    QList<AppButton*> m_mergeButtons;
    QPointer<QWidget> m_dialog;
    QPointer<QObject> m_watchedRoute;
};

// Pushes the page above `context`; completes when it closes, with false when it closed by itself
// because the first check found nothing, none otherwise.
// `clock` none: the system clock.
QCoro::Task<std::optional<bool>> openPlaceDuplicates(
    QWidget* context, const PlaceDuplicatesArgs& args, Clock* clock = nullptr);

} // namespace orvanta
