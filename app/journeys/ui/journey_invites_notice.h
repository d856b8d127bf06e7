#pragma once

#include "core/app_lifecycle.h"
#include "core/async.h"
#include "links/journeys.h"
#include "services/places_store.h"

#include <QWidget>
#include <memory>

namespace orvanta {

class Clock;
class ListRow;
class Timer;

// The home's notice of group invitations waiting for an answer: takes no room while there is
// none, else one row that opens the groups screen. Polls every 20 s while someone is signed in and
// the program is not paused (also while it is inactive or hidden).
class JourneyInvitesNotice : public QWidget, public LifecycleStateObserver {
    Q_OBJECT
public:
    static constexpr qint64 kPollMs = 20000;

    explicit JourneyInvitesNotice(JourneyInvitesNoticeArgs args, QWidget* parent = nullptr,
        Clock* clock = nullptr, AppLifecycle* lifecycle = nullptr);
    ~JourneyInvitesNotice() override;

    int count() const { return m_count; }
    bool loading() const { return m_loading; }
    ListRow* row() const { return m_row; }

    QCoro::Task<void> poll();
    // Opens the invitations through the home and counts them again once the user is back.
    QCoro::Task<void> openInvitations();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    void didChangeAppLifecycleState(LifecycleState state) override;

signals:
    void countChanged(int count);

protected:
    void changeEvent(QEvent* event) override;

private:
    void sessionChanged();
    void refresh();

    JourneyInvitesNoticeArgs m_args;
    Clock* m_clock;
    AppLifecycle* m_lifecycle;
    int m_count = 0;
    quint64 m_generation = 0;
    bool m_loading = false;
    std::unique_ptr<Timer> m_timer;
    StoreSubscription m_session;
    std::unique_ptr<ScopedLifecycleObserver> m_observer;
    QWidget* m_card = nullptr;
    ListRow* m_row = nullptr;
    AliveGuard m_alive;
};

} // namespace orvanta
