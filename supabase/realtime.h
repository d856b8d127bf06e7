#pragma once

#include "core/async.h"
#include "core/clock.h"
#include "core/json.h"

#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <vector>

class QWebSocket;

namespace supabase {

// The socket under realtime: opened once, then text frames both ways until it closes. onClose
// fires once per opened socket, whether the peer, the network or close() ended it.
class WebSocket {
public:
    virtual ~WebSocket() = default;
    virtual void open(const QUrl& url) = 0;
    virtual void close() = 0;
    virtual void sendText(const QString& text) = 0;

    std::function<void()> onOpen;
    std::function<void(const QString&)> onMessage;
    std::function<void()> onClose;
};

using WebSocketFactory = std::function<std::unique_ptr<WebSocket>()>;

// Over Qt WebSockets; certificate verification stays on, with extra trusted authorities.
class QtWebSocket : public WebSocket {
public:
    explicit QtWebSocket(QList<QSslCertificate> extraCaCertificates = {});
    ~QtWebSocket() override;
    void open(const QUrl& url) override;
    void close() override;
    void sendText(const QString& text) override;

private:
    std::unique_ptr<QWebSocket> m_socket;
    std::shared_ptr<bool> m_alive;
    bool m_closedReported = false;
};

struct RealtimeOptions {
    qint64 heartbeatMs = 25000;
    std::vector<qint64> reconnectDelaysMs { 1000, 2000, 5000, 10000 }; // the last one repeats
    qint64 joinTimeoutMs = 10000;
};

struct PostgresChangeFilter {
    QString event = QStringLiteral("*"); // INSERT, UPDATE, DELETE or *
    QString schema = QStringLiteral("public");
    QString table;
    QString filter; // "recipient_id=eq.<id>"; empty for every row
};

struct PostgresChange {
    QString schema;
    QString table;
    QString eventType; // INSERT, UPDATE, DELETE
    QString commitTimestamp;
    orvanta::Json record = orvanta::Json::object();
    orvanta::Json oldRecord = orvanta::Json::object();
};

enum class ChannelStatus { subscribed, channelError, timedOut, closed };

class Realtime;

// One channel of the realtime socket with its postgres-change subscriptions. Create it through
// Realtime::channel (or Client::channel), register the changes, then subscribe.
class RealtimeChannel : public std::enable_shared_from_this<RealtimeChannel> {
public:
    enum class State { closed, joining, joined, errored, leaving };
    using StatusCallback = std::function<void(ChannelStatus status, const QString& error)>;

    RealtimeChannel(Realtime* realtime, QString name);

    QString name() const { return m_name; }
    QString topic() const { return QStringLiteral("realtime:") + m_name; }
    State state() const { return m_state; }

    RealtimeChannel& onPostgresChanges(
        PostgresChangeFilter filter, std::function<void(const PostgresChange&)> callback);
    // Joins the channel (connecting the socket when needed) and keeps it joined across reconnects.
    void subscribe(StatusCallback callback = {});
    // Leaves the channel; the status callback then hears "closed".
    void unsubscribe();

private:
    friend class Realtime;
    struct Binding {
        PostgresChangeFilter filter;
        std::function<void(const PostgresChange&)> callback;
        std::optional<qint64> serverId;
    };

    void sendJoin();
    void handle(const QString& event, const orvanta::Json& payload, const QString& ref);
    void reportStatus(ChannelStatus status, const QString& error = {});
    void socketClosed();
    void scheduleRejoin();

    Realtime* m_realtime;
    QString m_name;
    State m_state = State::closed;
    std::vector<Binding> m_bindings;
    StatusCallback m_statusCallback;
    QString m_joinRef;
    int m_rejoinAttempts = 0;
    std::unique_ptr<orvanta::Timer> m_joinTimer;
    std::unique_ptr<orvanta::Timer> m_rejoinTimer;
};

// The realtime socket under /realtime/v1/websocket (the Phoenix channel protocol, vsn 1.0.0):
// connects when a channel subscribes, sends a heartbeat every 25 s, reconnects after 1, 2, 5 and
// then every 10 s and re-joins its channels, and closes when the last channel is removed.
class Realtime {
public:
    Realtime(QUrl endpoint, QString apiKey, WebSocketFactory factory, orvanta::Clock& clock,
        RealtimeOptions options, std::function<QString()> accessToken);
    ~Realtime();

    std::shared_ptr<RealtimeChannel> channel(const QString& name);
    // Leaves the channel and forgets it; the socket closes with the last channel.
    void removeChannel(const std::shared_ptr<RealtimeChannel>& channel);
    const std::vector<std::shared_ptr<RealtimeChannel>>& channels() const { return m_channels; }

    // Sends a new access token to every joined channel (after a refresh or sign-in).
    void setAuth(const QString& token);
    bool isConnected() const { return m_connected; }
    QUrl socketUrl() const;

private:
    friend class RealtimeChannel;

    void connectSocket();
    void disconnectSocket();
    QString push(const QString& topic, const QString& event, const orvanta::Json& payload,
        const QString& joinRef = {});
    QString nextRef();
    void opened();
    void received(const QString& text);
    void closed();
    void heartbeat();
    void scheduleReconnect();
    QString accessToken() const;
    qint64 delayFor(int attempt) const;

    QUrl m_endpoint;
    QString m_apiKey;
    WebSocketFactory m_factory;
    orvanta::Clock& m_clock;
    RealtimeOptions m_options;
    std::function<QString()> m_accessToken;
    std::unique_ptr<WebSocket> m_socket;
    bool m_connected = false;
    bool m_wanted = false;
    quint64 m_ref = 0;
    QString m_pendingHeartbeat;
    int m_reconnectAttempts = 0;
    std::unique_ptr<orvanta::Timer> m_heartbeatTimer;
    std::unique_ptr<orvanta::Timer> m_reconnectTimer;
    std::vector<std::shared_ptr<RealtimeChannel>> m_channels;
    orvanta::AliveGuard m_alive;
};

} // namespace supabase
