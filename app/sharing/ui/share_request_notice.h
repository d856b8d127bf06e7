#pragma once

#include "core/app_lifecycle.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/json.h"
#include "links/sharing.h"

#include <QList>
#include <QSet>
#include <QWidget>
#include <memory>
#include <optional>

namespace supabase {
class Client;
class RealtimeChannel;
} // namespace supabase

namespace orvanta {

class ReceivedContentCard;

// What tells two requests apart: kind, id and sending time, so a request sent anew after a
// dismissal shows again.
QString shareRequestKey(const Json& request);
// The rows of a `sharing_requests` answer: null is none; anything but a list of maps is a failure.
QList<Json> shareRequestRows(const Json& reply);

// The card above the home's tabs while other users wait for an answer. A realtime channel on both
// share tables keeps it current; every change addressed to the user reads the requests again, and
// only the newest read counts. Dismissing hides what is pending now, for as long as this notice
// lives; nothing is sent.
class ShareRequestNotice : public QWidget, public LifecycleStateObserver {
    Q_OBJECT
public:
    static constexpr qint64 kTimeoutMs = 15'000;

    // `realtime` none: the channel goes through the store's own backend client.
    explicit ShareRequestNotice(ShareRequestNoticeArgs args, QWidget* parent = nullptr,
        supabase::Client* realtime = nullptr, AppLifecycle& lifecycle = AppLifecycle::instance(),
        Clock& clock = Clock::system());
    ~ShareRequestNotice() override;

    QCoro::Task<void> refresh();
    QCoro::Task<void> open();
    void dismiss();

    const QList<Json>& requests() const { return m_requests; }
    std::optional<Json> firstVisible() const;
    bool busy() const { return m_busy; }
    bool hasChannel() const { return m_channel != nullptr; }
    QString channelName() const;
    // Counts every refresh started and every invalidation (pause, hide, detach).
    quint64 generation() const { return m_generation; }
    ReceivedContentCard* card() const { return m_card; }

    void didChangeAppLifecycleState(LifecycleState state) override;

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void connectChannel();
    void disconnectChannel();
    void rebuild();
    void reportVisibility();
    void relayout();

    ShareRequestNoticeArgs m_args;
    supabase::Client* m_realtime;
    AppLifecycle& m_lifecycle;
    // Registered from construction on; gone with the page, or with the lifecycle if that goes first.
    std::optional<ScopedLifecycleObserver> m_observing;
    Clock& m_clock;
    const quint64 m_identity;
    std::shared_ptr<supabase::RealtimeChannel> m_channel;
    QList<Json> m_requests;
    QSet<QString> m_dismissed;
    bool m_busy = false;
    quint64 m_generation = 0;
    ReceivedContentCard* m_card = nullptr;
    AliveGuard m_alive;
};

} // namespace orvanta
