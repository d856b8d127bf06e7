#pragma once

#include "core/async.h"
#include "core/change_notifier.h"
#include "core/json.h"
#include "links/sharing.h"

#include <QWidget>
#include <functional>
#include <memory>

class QVBoxLayout;

namespace orvanta {

class AppLocalizations;
class NearbyUsers;
class Switch;

// The line under the visibility switch: a failure first, then an empty list while visible, then
// how to start; none while visible users are listed.
// While switching on, what it waits for; a switch-on that found no position says so.
enum class NearbyHint { none, failed, noPosition, locating, noUsers, start };
NearbyHint nearbyHint(
    bool visible, bool failed, bool hasUsers, bool switchingOn = false, bool noPosition = false);
QString nearbyHintText(NearbyHint hint, const AppLocalizations& texts);

// Where the user becomes visible to users nearby and shares a tour with one of them. A thin screen
// over the app-wide nearby service (or its own, made and disposed with the page when there is
// none); the offer itself is made on the tour sharing page with the user chosen.
class NearbySharingPage : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kTimeoutMs = 15'000;

    explicit NearbySharingPage(NearbySharingArgs args, QWidget* parent = nullptr);
    ~NearbySharingPage() override;

    QCoro::Task<void> setVisibility(bool on);
    QCoro::Task<void> shareWith(Json user);

    bool busy() const { return m_busy; }
    NearbyUsers* nearby() const { return m_nearby; }
    bool ownsNearby() const { return m_ownsNearby; }

private:
    QCoro::Task<void> run(std::function<QCoro::Task<void>()> action);
    QCoro::Task<void> switchOn();
    QCoro::Task<void> share(Json user);
    void rebuild();

    NearbySharingArgs m_args;
    NearbyUsers* m_nearby = nullptr;
    std::unique_ptr<NearbyUsers> m_ownNearby;
    bool m_ownsNearby = false;
    Listenable::ListenerId m_listener = 0;
    std::weak_ptr<bool> m_nearbyLifetime;
    bool m_busy = false;
    Switch* m_switch = nullptr;
    QVBoxLayout* m_column = nullptr;
    AliveGuard m_alive;
};

} // namespace orvanta
