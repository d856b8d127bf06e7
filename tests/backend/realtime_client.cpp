/*
 * Drives one websocket to the test server and turns its signals into blocking calls. Incoming text
 * messages are collected in one list in order of arrival, and the waiting calls spin a local event
 * loop, because the socket delivers nothing while no loop runs. A test opens the socket, pushes
 * messages or joins a topic, then takes matching messages out of the list. Messages that no call
 * has asked for stay there for later ones.
 */
#include "realtime_client.h"

#include "test_backend.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace orvanta::testing {

RealtimeClient::RealtimeClient(const TestBackend& server, QString version)
    : m_server(server)
    , m_version(std::move(version))
{
    QObject::connect(&m_socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
        Json message = Json::parse(text.toStdString());
        // Only an array of exactly five elements is rebuilt as an object; anything else is stored
        // as it was parsed.
        if (message.is_array() && message.size() == 5)
            message = Json { { "join_ref", message[0] }, { "ref", message[1] }, { "topic", message[2] },
                { "event", message[3] }, { "payload", message[4] } };
        m_received.push_back(std::move(message));
    });
}

bool RealtimeClient::open()
{
    QUrl url = m_server.baseUrl();
    url.setScheme(QStringLiteral("wss"));
    url.setPath(QStringLiteral("/realtime/v1/websocket"));
    url.setQuery(QStringLiteral("apikey=%1&vsn=%2").arg(m_server.publishableKey(), m_version));
    m_socket.setSslConfiguration(m_server.sslConfiguration());
    QEventLoop loop;
    QObject::connect(&m_socket, &QWebSocket::connected, &loop, &QEventLoop::quit);
    QObject::connect(&m_socket, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    m_socket.open(url);
    // The loop ends alike on success, on a disconnect or after ten seconds, so the result comes
    // from the socket's state and not from what ended the wait.
    loop.exec();
    return isOpen();
}

bool RealtimeClient::close(int ms)
{
    if (m_socket.state() == QAbstractSocket::UnconnectedState)
        return true;
    QEventLoop loop;
    QObject::connect(&m_socket, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    m_socket.close();
    // A close that completes at once has already emitted its signal, and quitting a loop that is
    // not running yet has no effect. Entering the loop then would wait out the whole timeout.
    if (m_socket.state() != QAbstractSocket::UnconnectedState)
        loop.exec();
    return m_socket.state() == QAbstractSocket::UnconnectedState;
}

int RealtimeClient::waitClosedByServer(int ms)
{
    // A socket that is already down is not waited for: the code of that earlier close is returned
    // at once.
    if (m_socket.state() != QAbstractSocket::UnconnectedState) {
        QEventLoop loop;
        QObject::connect(&m_socket, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return m_socket.state() == QAbstractSocket::UnconnectedState ? int(m_socket.closeCode()) : 0;
}

void RealtimeClient::push(const Json& message)
{
    // Fields the message lacks go out as null, so the others keep their positions in the array.
    if (m_version == QLatin1String("2.0.0")) {
        const Json framed = Json::array(
            { message.value("join_ref", Json()), message.value("ref", Json()), message.value("topic", Json()),
                message.value("event", Json()), message.value("payload", Json()) });
        m_socket.sendTextMessage(QString::fromStdString(framed.dump()));
        return;
    }
    m_socket.sendTextMessage(QString::fromStdString(message.dump()));
}

std::optional<Json> RealtimeClient::next(const std::function<bool(const Json&)>& match, int ms)
{
    QElapsedTimer timer;
    timer.start();
    // The list is searched before each pause, so a message that came earlier is found without
    // delay. With `ms` at 0 the list is not searched at all.
    while (timer.elapsed() < ms) {
        for (auto it = m_received.begin(); it != m_received.end(); ++it) {
            if (match(*it)) {
                Json found = *it;
                // Taking the message out lets the same matcher find the following one on the next
                // call.
                m_received.erase(it);
                return found;
            }
        }
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return std::nullopt;
}

std::optional<Json> RealtimeClient::reply(const std::string& ref)
{
    return next(
        [&](const Json& m) { return m.value("event", "") == "phx_reply" && m.value("ref", Json()) == ref; });
}

// Copies what has arrived so far and neither waits nor removes anything, so repeated calls return
// the same changes again.
std::vector<Json> RealtimeClient::changes() const
{
    std::vector<Json> out;
    for (const Json& m : m_received)
        if (m.value("event", "") == "postgres_changes")
            out.push_back(m);
    return out;
}

// The ref also serves as join_ref. The reply is found by ref alone, not by topic, so each join on
// a connection needs a ref of its own.
std::optional<Json> RealtimeClient::join(
    const std::string& topic, const Json& changes, const QString& accessToken, const std::string& ref)
{
    push(Json { { "topic", topic }, { "event", "phx_join" },
        { "payload",
            { { "config", { { "postgres_changes", changes } } },
                { "access_token", accessToken.toStdString() } } },
        { "ref", ref }, { "join_ref", ref } });
    return reply(ref);
}

} // namespace orvanta::testing
