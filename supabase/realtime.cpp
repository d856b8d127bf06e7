/*
 * Runs a single WebSocket shared by a set of channels and turns database change events from the
 * server into callbacks. Subscribing marks a channel as joining and opens the socket if needed;
 * once it is open, waiting channels send their join, and the server's reply decides which
 * subscription ids belong to which binding. Incoming frames are parsed once, then handed to the
 * channels whose topic matches. Refs come from one counter on the socket owner and tie replies to
 * requests. When the connection is lost, channels become errored, a delayed reconnect follows, and
 * opening again rejoins them. Callbacks may re-enter this code, so state is set before they run
 * and lists are copied before looping.
 */
#include "supabase/realtime.h"

#include <QLoggingCategory>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

Q_LOGGING_CATEGORY(lcRealtime, "orvanta.supabase.realtime")

namespace supabase {

using orvanta::Json;

namespace {

// Gives an empty string for a non-object, a missing key or null, so callers can compare without
// checking first. Values that are not strings come back as JSON text: a ref sent as the number 3
// reads as "3" and still equals a stored ref.
QString textOf(const Json& object, const char* key)
{
    if (!object.is_object())
        return {};
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    if (it->is_string())
        return orvanta::toQString(*it);
    return orvanta::dumpJson(*it);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Qt socket

QtWebSocket::QtWebSocket(QList<QSslCertificate> extraCaCertificates)
    : m_socket(std::make_unique<QWebSocket>())
    , m_alive(std::make_shared<bool>(true))
{
    if (!extraCaCertificates.isEmpty()) {
        auto ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(extraCaCertificates);
        m_socket->setSslConfiguration(ssl);
    }
    // The handler is copied before the call because the callback may clear or replace onOpen while
    // it runs.
    QObject::connect(m_socket.get(), &QWebSocket::connected, m_socket.get(), [this] {
        if (auto callback = onOpen)
            callback();
    });
    QObject::connect(
        m_socket.get(), &QWebSocket::textMessageReceived, m_socket.get(), [this](const QString& text) {
            if (auto callback = onMessage)
                callback(text);
        });
    // A failed connect never emits disconnected(); the unconnected state covers both. It is reported
    // from the event loop because the owner may destroy this object in the callback.
    QObject::connect(m_socket.get(), &QWebSocket::stateChanged, m_socket.get(),
        [this](QAbstractSocket::SocketState state) {
            if (state != QAbstractSocket::UnconnectedState || m_closedReported)
                return;
            // Set before the report is queued, so further state changes cannot queue a second one;
            // open() clears it for the next connection.
            m_closedReported = true;
            QTimer::singleShot(0, [this, alive = std::weak_ptr<bool>(m_alive)] {
                // The weak pointer expires when the destructor resets m_alive, so a report still
                // queued then returns before it touches the destroyed object.
                if (alive.expired())
                    return;
                if (auto callback = onClose)
                    callback();
            });
        });
}

QtWebSocket::~QtWebSocket()
{
    m_alive.reset();
    if (m_socket) {
        // Signals are cut before abort(), whose state change would otherwise call back into a
        // half-destroyed object. The QWebSocket itself goes through deleteLater() because this
        // destructor may run inside one of its own signals.
        m_socket->disconnect();
        if (m_socket->state() != QAbstractSocket::UnconnectedState)
            m_socket->abort();
        m_socket.release()->deleteLater();
    }
}

void QtWebSocket::open(const QUrl& url)
{
    m_closedReported = false;
    m_socket->open(url);
}

void QtWebSocket::close()
{
    m_socket->close();
}

void QtWebSocket::sendText(const QString& text)
{
    m_socket->sendTextMessage(text);
}

// ---------------------------------------------------------------------------------------------
// Channel

RealtimeChannel::RealtimeChannel(Realtime* realtime, QString name)
    : m_realtime(realtime)
    , m_name(std::move(name))
{ }

// Bindings are sent to the server only as part of a join, so one added after joining is not
// registered there until the next join.
RealtimeChannel& RealtimeChannel::onPostgresChanges(
    PostgresChangeFilter filter, std::function<void(const PostgresChange&)> callback)
{
    m_bindings.push_back(Binding { std::move(filter), std::move(callback), std::nullopt });
    return *this;
}

// Acts only on a closed channel; in another state the call is ignored, including the new callback.
// If a socket exists but is still connecting, connectSocket() does nothing and opened() sends the
// join, because the state is already joining.
void RealtimeChannel::subscribe(StatusCallback callback)
{
    if (m_state != State::closed || !m_realtime)
        return; // already joined or joining
    m_statusCallback = std::move(callback);
    m_state = State::joining;
    m_rejoinAttempts = 0;
    // Lets closed() schedule reconnects; it stays set until the last channel is removed or the
    // owner is destroyed.
    m_realtime->m_wanted = true;
    if (m_realtime->m_connected)
        sendJoin();
    else
        m_realtime->connectSocket();
}

// Does not wait for the server: the state is closed as soon as the leave frame is handed over, so
// a later reply or phx_close for it is ignored. Bindings are kept and subscribe() can be called
// again. The socket stays open, since only removeChannel() closes it.
void RealtimeChannel::unsubscribe()
{
    if (m_state == State::closed || m_state == State::leaving)
        return;
    m_joinTimer.reset();
    m_rejoinTimer.reset();
    m_state = State::leaving;
    if (m_realtime && m_realtime->m_connected)
        m_realtime->push(topic(), QStringLiteral("phx_leave"), Json::object(), m_joinRef);
    m_state = State::closed;
    reportStatus(ChannelStatus::closed);
}

void RealtimeChannel::sendJoin()
{
    if (!m_realtime)
        return;
    m_state = State::joining;
    Json changes = Json::array();
    for (const auto& binding : m_bindings) {
        Json change = Json::object();
        change["event"] = binding.filter.event.toStdString();
        change["schema"] = binding.filter.schema.toStdString();
        change["table"] = binding.filter.table.toStdString();
        // Left out when empty; handle() reads a missing filter as empty text, so the comparison
        // with the server's entry still holds.
        if (!binding.filter.filter.isEmpty())
            change["filter"] = binding.filter.filter.toStdString();
        changes.push_back(change);
    }
    Json config = Json::object();
    config["broadcast"] = Json { { "ack", false }, { "self", false } };
    config["presence"] = Json { { "key", "" } };
    config["postgres_changes"] = changes;
    config["private"] = false;
    Json payload = Json::object();
    payload["config"] = config;
    payload["access_token"] = m_realtime->accessToken().toStdString();

    // The same number serves as ref and join_ref. If the first join used "1" and a rejoin uses
    // "2", a late reply to "1" no longer matches m_joinRef and is dropped.
    const QString ref = m_realtime->nextRef();
    m_joinRef = ref;
    m_realtime->push(topic(), QStringLiteral("phx_join"), payload, ref);

    // The channel owns the timer, so a strong pointer in its callback would keep the channel alive
    // through itself.
    std::weak_ptr<RealtimeChannel> weak = weak_from_this();
    m_joinTimer = m_realtime->m_clock.start(m_realtime->m_options.joinTimeoutMs, [weak] {
        auto self = weak.lock();
        if (!self || self->m_state != State::joining)
            return;
        self->m_state = State::errored;
        self->reportStatus(ChannelStatus::timedOut);
        // The status callback may have unsubscribed just before this. The rejoin timer then still
        // starts, but finds the state is not errored and does nothing.
        self->scheduleRejoin();
    });
}

// Waits longer after each failure: with the default delays 1000, 2000, 5000, then 10000 ms. A
// successful join or a new subscribe() starts the count again. If the socket is down when the
// timer fires, nothing is sent, and opened() rejoins the errored channel instead.
void RealtimeChannel::scheduleRejoin()
{
    if (!m_realtime)
        return;
    std::weak_ptr<RealtimeChannel> weak = weak_from_this();
    m_rejoinTimer = m_realtime->m_clock.start(m_realtime->delayFor(m_rejoinAttempts++), [weak] {
        auto self = weak.lock();
        if (self && self->m_state == State::errored && self->m_realtime && self->m_realtime->m_connected)
            self->sendJoin();
    });
}

void RealtimeChannel::reportStatus(ChannelStatus status, const QString& error)
{
    if (auto callback = m_statusCallback) {
        // The callback may remove the channel and drop the last other reference to it; this one
        // holds it until the call returns. The callback is a copy because a new subscribe() inside
        // it would overwrite the member.
        auto keep = shared_from_this();
        callback(status, error);
    }
}

// Stops both timers because rejoining now depends on the socket and is done by opened(). A channel
// that is already errored is not reported again.
void RealtimeChannel::socketClosed()
{
    m_joinTimer.reset();
    m_rejoinTimer.reset();
    if (m_state == State::joined || m_state == State::joining) {
        m_state = State::errored;
        reportStatus(ChannelStatus::channelError, QStringLiteral("Connection lost"));
    }
}

// Takes the frames of this channel's topic. Replies count only while joining and only with the ref
// of the latest join, so answers to leave or token frames fall through unused.
void RealtimeChannel::handle(const QString& event, const Json& payload, const QString& ref)
{
    auto keep = shared_from_this();
    if (event == QLatin1String("phx_reply")) {
        if (ref.isEmpty() || ref != m_joinRef || m_state != State::joining)
            return;
        m_joinTimer.reset();
        const QString status = textOf(payload, "status");
        const Json response
            = payload.is_object() ? payload.value("response", Json::object()) : Json::object();
        if (status != QLatin1String("ok")) {
            // No rejoin timer is started for a refusal; the channel stays errored until the socket
            // opens again and opened() sends a new join.
            m_state = State::errored;
            QString reason = textOf(response, "reason");
            reportStatus(
                ChannelStatus::channelError, reason.isEmpty() ? QStringLiteral("Join refused") : reason);
            return;
        }
        // The server numbers the subscriptions it accepted; change events name those numbers.
        std::vector<bool> used;
        const Json serverChanges
            = response.is_object() ? response.value("postgres_changes", Json::array()) : Json::array();
        used.assign(serverChanges.is_array() ? serverChanges.size() : 0, false);
        // Each accepted entry is given to at most one binding. Two identical bindings answered
        // with ids 11 and 12 get 11 and 12 in order, not 11 twice. A binding without a matching
        // entry keeps no id and is matched by its own fields when changes arrive.
        for (auto& binding : m_bindings) {
            binding.serverId.reset();
            for (size_t i = 0; i < used.size(); ++i) {
                const Json& entry = serverChanges[i];
                if (used[i] || !entry.is_object() || !entry.contains("id")
                    || !entry["id"].is_number_integer())
                    continue;
                if (textOf(entry, "schema") == binding.filter.schema
                    && textOf(entry, "table") == binding.filter.table
                    && textOf(entry, "event") == binding.filter.event
                    && textOf(entry, "filter") == binding.filter.filter) {
                    binding.serverId = entry["id"].get<qint64>();
                    used[i] = true;
                    break;
                }
            }
        }
        // State and counter are updated before the report, so the callback already sees a joined
        // channel.
        m_state = State::joined;
        m_rejoinAttempts = 0;
        reportStatus(ChannelStatus::subscribed);
        return;
    }
    // Ignored unless joined or joining, so a repeated error does not schedule another rejoin.
    if (event == QLatin1String("phx_error")) {
        if (m_state != State::joined && m_state != State::joining)
            return;
        m_joinTimer.reset();
        m_state = State::errored;
        reportStatus(ChannelStatus::channelError, QStringLiteral("Channel failed"));
        scheduleRejoin();
        return;
    }
    if (event == QLatin1String("phx_close")) {
        if (m_state == State::closed)
            return;
        m_joinTimer.reset();
        m_rejoinTimer.reset();
        m_state = State::closed;
        reportStatus(ChannelStatus::closed);
        return;
    }
    // Passes the server's error text on but leaves the state alone, so this channelError does not
    // lead to a rejoin by itself.
    if (event == QLatin1String("system")) {
        if (textOf(payload, "status") == QLatin1String("error"))
            reportStatus(ChannelStatus::channelError, textOf(payload, "message"));
        return;
    }
    if (event != QLatin1String("postgres_changes") || m_state != State::joined)
        return;
    const Json data = payload.is_object() ? payload.value("data", Json::object()) : Json::object();
    if (!data.is_object())
        return;
    PostgresChange change;
    change.schema = textOf(data, "schema");
    change.table = textOf(data, "table");
    change.eventType = textOf(data, "type");
    if (change.eventType.isEmpty())
        change.eventType = textOf(data, "eventType");
    change.commitTimestamp = textOf(data, "commit_timestamp");
    // A record that is missing or null leaves the default empty object, so callbacks can rely on
    // an object.
    if (data.contains("record") && data["record"].is_object())
        change.record = data["record"];
    if (data.contains("old_record") && data["old_record"].is_object())
        change.oldRecord = data["old_record"];
    const Json ids = payload.value("ids", Json::array());

    // Callbacks are collected first and called afterwards, since one of them may add a binding and
    // reallocate m_bindings during the loop.
    std::vector<std::function<void(const PostgresChange&)>> targets;
    for (const auto& binding : m_bindings) {
        bool match = false;
        // With a server id, only the ids named in the event decide: a binding with id 11 skips an
        // event listing only 12. Otherwise schema, table and event type are compared, with "*"
        // accepting any type.
        if (binding.serverId && ids.is_array()) {
            for (const auto& id : ids)
                if (id.is_number_integer() && id.get<qint64>() == *binding.serverId)
                    match = true;
        } else {
            match = binding.filter.schema == change.schema && binding.filter.table == change.table
                && (binding.filter.event == QLatin1String("*") || binding.filter.event == change.eventType);
        }
        if (match && binding.callback)
            targets.push_back(binding.callback);
    }
    for (auto& target : targets)
        target(change);
}

// ---------------------------------------------------------------------------------------------
// Socket

Realtime::Realtime(QUrl endpoint, QString apiKey, WebSocketFactory factory, orvanta::Clock& clock,
    RealtimeOptions options, std::function<QString()> accessToken)
    : m_endpoint(std::move(endpoint))
    , m_apiKey(std::move(apiKey))
    , m_factory(std::move(factory))
    , m_clock(clock)
    , m_options(std::move(options))
    , m_accessToken(std::move(accessToken))
{
    // delayFor() takes size() - 1 as its last index, which would wrap around on an empty list.
    if (m_options.reconnectDelaysMs.empty())
        m_options.reconnectDelaysMs = { 1000 };
}

Realtime::~Realtime()
{
    // Callers may hold channels longer than this object; with a null pointer their later calls
    // return or skip the socket work.
    for (auto& channel : m_channels)
        channel->m_realtime = nullptr;
    m_wanted = false;
    disconnectSocket();
}

// Only the scheme "http" gives ws; anything else gives wss. The path is extended, so /realtime/v1
// becomes /realtime/v1/websocket.
QUrl Realtime::socketUrl() const
{
    QUrl url = m_endpoint;
    url.setScheme(url.scheme() == QLatin1String("http") ? QStringLiteral("ws") : QStringLiteral("wss"));
    url.setPath(url.path() + QStringLiteral("/websocket"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("apikey"), m_apiKey);
    query.addQueryItem(QStringLiteral("vsn"), QStringLiteral("1.0.0"));
    url.setQuery(query);
    return url;
}

// Falls back to the API key when there is no token source or it returns an empty token.
QString Realtime::accessToken() const
{
    const QString token = m_accessToken ? m_accessToken() : QString();
    return token.isEmpty() ? m_apiKey : token;
}

// Clamps the attempt to the list: with the four default delays, attempt 0 gives 1000 and attempt 7
// uses index 3, giving 10000.
qint64 Realtime::delayFor(int attempt) const
{
    const auto& delays = m_options.reconnectDelaysMs;
    return delays[std::min<size_t>(size_t(std::max(attempt, 0)), delays.size() - 1)];
}

// Makes a new channel even for a name already in use; received() then passes frames of that topic
// to both.
std::shared_ptr<RealtimeChannel> Realtime::channel(const QString& name)
{
    auto channel = std::make_shared<RealtimeChannel>(this, name);
    m_channels.push_back(channel);
    return channel;
}

void Realtime::removeChannel(const std::shared_ptr<RealtimeChannel>& channel)
{
    if (!channel)
        return;
    // Must come before the pointer is cleared, because the leave frame is sent through it.
    channel->unsubscribe();
    std::erase(m_channels, channel);
    channel->m_realtime = nullptr;
    if (m_channels.empty()) {
        m_wanted = false;
        disconnectSocket();
    }
}

// The token is not stored here. Channels that join later read it from the accessToken() source, so
// that source must supply the new token as well.
void Realtime::setAuth(const QString& token)
{
    if (!m_connected)
        return;
    Json payload = Json::object();
    payload["access_token"] = (token.isEmpty() ? m_apiKey : token).toStdString();
    for (const auto& channel : m_channels)
        if (channel->m_state == RealtimeChannel::State::joined)
            push(channel->topic(), QStringLiteral("access_token"), payload, channel->m_joinRef);
}

// An existing socket, even one still connecting, makes this a no-op, so several channels can
// subscribe at once and share it.
void Realtime::connectSocket()
{
    if (m_socket || !m_factory)
        return;
    m_reconnectTimer.reset();
    m_socket = m_factory();
    auto alive = m_alive.token();
    m_socket->onOpen = [this, alive] {
        if (alive)
            opened();
    };
    m_socket->onMessage = [this, alive](const QString& text) {
        if (alive)
            received(text);
    };
    m_socket->onClose = [this, alive] {
        if (alive)
            closed();
    };
    m_socket->open(socketUrl());
}

// Closes without reporting: the handlers are cleared first, so closed() does not run, channels are
// not told and no reconnect is scheduled. A caller that wants those effects calls closed() itself,
// as heartbeat() does.
void Realtime::disconnectSocket()
{
    m_heartbeatTimer.reset();
    m_reconnectTimer.reset();
    m_pendingHeartbeat.clear();
    m_connected = false;
    if (auto socket = std::move(m_socket)) {
        socket->onOpen = nullptr;
        socket->onMessage = nullptr;
        socket->onClose = nullptr;
        socket->close();
    }
}

// One counter serves all channels and heartbeats and carries on across reconnects, so a reply from
// an earlier connection cannot match a newer request.
QString Realtime::nextRef()
{
    return QString::number(++m_ref);
}

QString Realtime::push(
    const QString& topic, const QString& event, const Json& payload, const QString& joinRef)
{
    // A join reuses the ref its channel has already stored; other frames take the next number.
    // Without a connection the frame is dropped, not queued, though its ref is still returned.
    const QString ref = (event == QLatin1String("phx_join") && !joinRef.isEmpty()) ? joinRef : nextRef();
    if (!m_socket || !m_connected)
        return ref;
    Json frame = Json::object();
    frame["topic"] = topic.toStdString();
    frame["event"] = event.toStdString();
    frame["payload"] = payload;
    frame["ref"] = ref.toStdString();
    if (!joinRef.isEmpty())
        frame["join_ref"] = joinRef.toStdString();
    m_socket->sendText(orvanta::dumpJson(frame));
    return ref;
}

void Realtime::opened()
{
    // Set before the joins below, because push() drops frames while this is false.
    m_connected = true;
    m_reconnectAttempts = 0;
    m_pendingHeartbeat.clear();
    m_heartbeatTimer = m_clock.start(
        m_options.heartbeatMs, [this] { heartbeat(); }, true);
    auto channels = m_channels;
    for (const auto& channel : channels)
        if (channel->m_state == RealtimeChannel::State::joining
            || channel->m_state == RealtimeChannel::State::errored)
            channel->sendJoin();
}

void Realtime::heartbeat()
{
    if (!m_connected)
        return;
    // With the default interval, a heartbeat sent at 25 s and still unanswered at 50 s ends the
    // connection.
    if (!m_pendingHeartbeat.isEmpty()) {
        // The last heartbeat was never answered: the connection is dead even if the socket has not
        // noticed yet.
        qCWarning(lcRealtime) << "Heartbeat not answered; reconnecting";
        disconnectSocket();
        // Called by hand because disconnectSocket() has removed the handler that would have led
        // here; this marks the channels errored and schedules the reconnect.
        closed();
        return;
    }
    m_pendingHeartbeat = push(QStringLiteral("phoenix"), QStringLiteral("heartbeat"), Json::object());
}

void Realtime::received(const QString& text)
{
    Json frame;
    try {
        frame = orvanta::parseJson(text.toUtf8());
    } catch (...) {
        qCWarning(lcRealtime) << "Unreadable realtime frame ignored";
        return;
    }
    if (!frame.is_object())
        return;
    const QString topic = textOf(frame, "topic");
    const QString event = textOf(frame, "event");
    const QString ref = textOf(frame, "ref");
    const Json payload = frame.value("payload", Json::object());
    // Heartbeat replies use this topic and end here; only the ref of the outstanding heartbeat
    // clears it.
    if (topic == QLatin1String("phoenix")) {
        if (event == QLatin1String("phx_reply") && ref == m_pendingHeartbeat)
            m_pendingHeartbeat.clear();
        return;
    }
    // Loops over a copy because a callback may add or remove channels; the copied pointers also
    // keep them alive meanwhile.
    auto channels = m_channels;
    for (const auto& channel : channels)
        if (channel->topic() == topic)
            channel->handle(event, payload, ref);
}

// Also runs after a failed connect.
void Realtime::closed()
{
    m_connected = false;
    m_heartbeatTimer.reset();
    m_pendingHeartbeat.clear();
    // Without this, connectSocket() would see a socket and return. It happens before the channels
    // are told, so a status callback that subscribes again can already open a new one.
    m_socket.reset();
    auto channels = m_channels;
    for (const auto& channel : channels)
        channel->socketClosed();
    // Checked after the callbacks, since one of them may have removed the last channel.
    if (m_wanted)
        scheduleReconnect();
}

// The attempt count returns to 0 in opened(), so only failures in a row lengthen the wait.
void Realtime::scheduleReconnect()
{
    const qint64 delay = delayFor(m_reconnectAttempts++);
    m_reconnectTimer = m_clock.start(delay, [this] {
        if (m_wanted)
            connectSocket();
    });
}

} // namespace supabase
