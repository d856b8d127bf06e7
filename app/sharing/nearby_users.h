#pragma once

#include "core/app_lifecycle.h"
#include "core/async.h"
#include "core/change_notifier.h"
#include "core/clock.h"
#include "core/json.h"
#include "core/scope.h"
#include "services/places_store.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace orvanta {

// Users who made themselves visible near the signed-in user, and the user's own short-lived
// visibility on the backend. One instance for the whole program, owned by the root; a page without
// one makes its own. The server decides who is near and for how long; this object only follows it:
// visible while the server's expiry lies ahead, polling the list every 15 s while the program is
// in the foreground. Every awaited step checks a generation and the signed-in identity, so an
// answer that arrives after a switch-off, a sign-out or a change of user changes nothing.
class NearbyUsers : public ChangeNotifier, public LifecycleStateObserver {
public:
    using CurrentUser = std::function<std::optional<QString>()>;
    // The device position (degrees); the default asks the device location service.
    using Locate = std::function<QCoro::Task<PlacePoint>()>;

    static constexpr qint64 kPollMs = 15'000;
    // No backend call of the service waits longer than this.
    static constexpr qint64 kCallLimitMs = 15'000;

    // `currentUser` none: the identity is "signed-in" while the store is signed in.
    explicit NearbyUsers(PlacesStore* store, CurrentUser currentUser = {}, Clock& clock = Clock::system(),
        AppLifecycle& lifecycle = AppLifecycle::instance(), Locate locate = {});
    ~NearbyUsers() override;

    // Always on this desktop build.
    static bool supported() { return true; }

    // Switches visibility on; failures show only through failed(). Completes when the job ended.
    QCoro::Task<void> start();
    // Switches visibility off: the local state clears at once; fails when the server refused.
    QCoro::Task<void> stop();
    // Takes over a visibility the server still holds.
    QCoro::Task<void> restore();
    void dispose() override;

    bool visible() const { return m_visible; }
    bool busy() const { return m_busy; }
    bool failed() const { return m_failed; }
    // The last switch-on failed because the computer gave no position (not the server).
    bool positionUnavailable() const { return m_failed && m_positionUnavailable; }
    // The users of the last poll, in the server's order; each has text `id` and `name`.
    QList<Json> users() const;
    bool hasUser(const QString& id) const;
    std::optional<QDateTime> expiresAt() const { return m_expiresAt; }

    void didChangeAppLifecycleState(LifecycleState state) override;

    // Rounds a coordinate to two decimals (about a kilometre), as the consent promises.
    static double approximate(double degrees);

private:
    struct Step {
        quint64 generation;
        std::optional<QString> identity;
    };

    std::optional<QString> identity() const;
    Step step() const { return { m_generation, identity() }; }
    bool valid(const Step& step) const;
    void clear();
    bool adopt(const Json& reply, const std::optional<QString>& owner);
    QCoro::Task<void> poll();
    void startPolling();
    QCoro::Task<void> queue(std::function<QCoro::Task<void>()> job);
    QCoro::Task<void> switchOn(Step step);
    QCoro::Task<void> switchOff(std::optional<QString> owner, std::optional<QDateTime> expiresAt);
    void sessionChanged(bool signedIn);

    PlacesStore* m_store;
    CurrentUser m_currentUser;
    Clock& m_clock;
    AppLifecycle& m_lifecycle;
    Locate m_locate;

    bool m_visible = false;
    bool m_busy = false;
    bool m_failed = false;
    bool m_positionUnavailable = false;
    QList<Json> m_users;
    std::optional<QString> m_owner;
    std::optional<QDateTime> m_expiresAt;
    quint64 m_generation = 0;
    bool m_resumed = true;
    bool m_polling = false;
    bool m_disposed = false;
    std::unique_ptr<Timer> m_expiryTimer;
    std::unique_ptr<Timer> m_pollTimer;
    StoreSubscription m_session;
    Completion<void> m_queue;
    bool m_observing = false;
    AliveGuard m_alive;
};

// Hands the root's NearbyUsers to the screens below it.
using NearbyUsersScope = Scope<NearbyUsers>;

} // namespace orvanta
