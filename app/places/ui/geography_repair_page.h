#pragma once

#include "core/app_lifecycle.h"
#include "core/async.h"
#include "core/change_notifier.h"
#include "core/clock.h"
#include "links/places.h"
#include "models/place.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace orvanta {

class AppButton;
class CloudGeographyRepair;
class PlaceListTile;

// What the action button of the page says and does, from the repair's state.
enum class GeographyRepairLabel { retry, stop, complete };
enum class GeographyRepairAction { none, observe, stop, run };
GeographyRepairLabel geographyRepairLabel(bool failed, bool running, int unresolved);
// None (disabled) while a request is on its way; then re-reading the status after a failure,
// stopping a running job, starting one.
GeographyRepairAction geographyRepairAction(bool busy, bool failed, bool running);

// Whether a place still lacks a city (and is not marked as having none) or a country.
bool needsGeographyReview(const SavedPlace& place);

// The places the job left incomplete, loaded from the backend and opened one by one for the user
// to complete; it loads again after each.
class GeographyReviewList : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kLoadTimeoutMs = 15000;
    enum class Phase { loading, failed, shown };

    GeographyReviewList(PlacesStore* store, std::function<QCoro::Task<void>(SavedPlace)> openPlace,
        Clock& clock, QWidget* parent = nullptr);

    Phase phase() const { return m_phase; }
    const QList<SavedPlace>& places() const { return m_places; }
    QCoro::Task<void> load();
    QCoro::Task<void> open(SavedPlace place);

private:
    void build();

    PlacesStore* m_store;
    std::function<QCoro::Task<void>(SavedPlace)> m_openPlace;
    Clock& m_clock;
    Phase m_phase = Phase::loading;
    QList<SavedPlace> m_places;
    bool m_opening = false;
    Generation m_loads;
    QVBoxLayout* m_column;
    AliveGuard m_alive;
};

// What the page takes from its surroundings; tests put their own in.
struct GeographyRepairEnvironment {
    AppLifecycle* lifecycle = nullptr; // none: the toolkit's
    Clock* clock = nullptr; // none: the system clock
};

// "Complete cities and countries": starts, stops and watches the cloud job that completes the
// places' cities and countries, and lists what it could not complete. Polls only while the program
// is in front; the job itself goes on without it.
class GeographyRepairPage : public QWidget, public LifecycleStateObserver {
    Q_OBJECT
public:
    using Environment = GeographyRepairEnvironment;

    explicit GeographyRepairPage(
        GeographyRepairArgs args, Environment environment = {}, QWidget* parent = nullptr);
    ~GeographyRepairPage() override;

    CloudGeographyRepair& repair() const { return *m_repair; }
    GeographyReviewList* reviewList() const { return m_review; }
    AppButton* actionButton() const { return m_action; }

    void rebuild();
    void addStatusLines(QVBoxLayout* column);
    void addProgressLines(QVBoxLayout* column);
    void addActionButton(QVBoxLayout* column);
    void placeReviewList();
    void didChangeAppLifecycleState(LifecycleState state) override;

private:
    void act();

    GeographyRepairArgs m_args;
    AppLifecycle& m_lifecycle;
    // Registered from construction on; gone with the page, or with the lifecycle if that goes first.
    std::optional<ScopedLifecycleObserver> m_observing;
    Clock& m_clock;
    std::unique_ptr<CloudGeographyRepair> m_repair;
    ListenerHandle m_repairListener;
    QWidget* m_status = nullptr; // items 1 to 6, rebuilt on every change
    QVBoxLayout* m_column = nullptr;
    QPointer<GeographyReviewList> m_review;
    AppButton* m_action = nullptr; // inside m_status
    bool m_actionFocus = false;
    QString m_announced; // the live status last announced
    AliveGuard m_alive;
};

// Pushes the page above `context` and completes when it closes.
QCoro::Task<void> openGeographyRepair(QWidget* context, GeographyRepairArgs args);

} // namespace orvanta
