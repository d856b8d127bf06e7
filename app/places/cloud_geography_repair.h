#pragma once

#include "core/async.h"
#include "core/clock.h"
#include "places/geography_repair.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvanta {

// The client of the backend job that completes missing cities and countries on the server, also
// while the program is closed: it starts and cancels the job and polls its status every 10 s while
// observed. A new job revision (the job changed places) awaits `onChanged`.
//
// One request runs at a time: a status poll arriving meanwhile is dropped (the running request
// answers it), a start or cancel waits for it and is then sent. Replies that arrive after disposal
// or a change of the signed-in user change nothing.
class CloudGeographyRepair : public GeographyRepair {
public:
    static constexpr qint64 kRequestTimeoutMs = 15000;
    static constexpr qint64 kPollIntervalMs = 10000;

    struct Options {
        std::function<QCoro::Task<void>()> onChanged;
        // Ends polling once the job is finished or stopped (the page's own instance).
        bool stopWhenFinished = false;
        Clock* clock = nullptr; // none: the system clock
    };

    CloudGeographyRepair(PlacesStore* store, Options options);
    explicit CloudGeographyRepair(PlacesStore* store)
        : CloudGeographyRepair(store, Options {})
    { }
    ~CloudGeographyRepair() override;

    bool busy() const { return m_busy; }
    bool waiting() const { return m_waiting; }
    int cancelled() const { return m_cancelled; }
    bool loaded() const { return m_loaded; }
    bool observing() const { return m_observing; }
    const QString& revision() const { return m_revision; }
    bool pollScheduled() const { return m_pollTimer && m_pollTimer->isActive(); }

    // Loaded, not running, not busy, not failed and never cancelled.
    bool finished() const;
    // A status was read, the job was cancelled and is not running.
    bool stopped() const;

    // Sends "status" and keeps polling; does nothing once disposed.
    QCoro::Task<void> observe();
    // Stops polling (the request on its way still lands).
    void suspend();
    // Sends "start" and keeps polling.
    QCoro::Task<void> run() override;
    // Sends "cancel" without waiting for it.
    void stop() override;
    void dispose() override;

private:
    QCoro::Task<void> send(QString action);
    QCoro::Task<void> request(QString action, quint64 account);
    QCoro::Task<Json> travelBounded(QString action);
    void applyReply(const Json& reply);
    void schedulePoll();
    QCoro::Task<void> poll();
    void accountChanged();
    bool signedIn() const;

    Options m_options;
    Clock& m_clock;
    bool m_busy = false;
    bool m_waiting = false;
    int m_cancelled = 0;
    bool m_loaded = false;
    bool m_observing = false;
    bool m_ended = false; // disposed
    QString m_revision;
    quint64 m_account = 0;
    std::optional<Completion<void>> m_inFlight;
    // Replies being awaited (one, or two across a change of account); disposal ends their wait.
    std::vector<Completion<Json>> m_pendingReplies;
    std::unique_ptr<Timer> m_pollTimer;
    StoreSubscription m_accountSubscription;
    AliveGuard m_alive;
};

} // namespace orvanta
