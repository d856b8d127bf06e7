/*
 * Plays the server's end of a realtime connection in memory. The factory makes a record that the
 * hub and the socket share, so it outlives the socket. The client's calls write to the record,
 * while the test's calls on it run the client's callbacks synchronously, before they return.
 */
#include "supabase/fake_web_socket.h"

namespace supabase {

namespace {

class FakeWebSocket : public WebSocket {
public:
    explicit FakeWebSocket(std::shared_ptr<FakeWebSocketHub::Connection> connection)
        : m_connection(std::move(connection))
    {
        m_connection->socket = this;
    }
    ~FakeWebSocket() override { m_connection->socket = nullptr; }

    void open(const QUrl& url) override { m_connection->url = url; }
    void close() override
    {
        m_connection->closedByClient = true;
        if (!m_connection->open)
            return;
        m_connection->open = false;
        // The callback is copied first, so it stays valid if the client replaces onClose or
        // destroys this socket inside it.
        if (auto callback = onClose)
            callback();
    }
    void sendText(const QString& text) override
    {
        m_connection->sent.push_back(orvanta::parseJson(text.toUtf8()));
    }

private:
    std::shared_ptr<FakeWebSocketHub::Connection> m_connection;
};

} // namespace

void FakeWebSocketHub::Connection::accept()
{
    open = true;
    if (socket)
        if (auto callback = socket->onOpen)
            callback();
}

void FakeWebSocketHub::Connection::deliver(const orvanta::Json& frame)
{
    // A frame sent before accept() or after the end is dropped without a sign.
    if (socket && open)
        if (auto callback = socket->onMessage)
            callback(orvanta::dumpJson(frame));
}

void FakeWebSocketHub::Connection::drop()
{
    if (!open)
        return;
    open = false;
    if (socket)
        if (auto callback = socket->onClose)
            callback();
}

void FakeWebSocketHub::Connection::refuse()
{
    if (open)
        return;
    // Here onClose fires with no onOpen before it.
    if (socket)
        if (auto callback = socket->onClose)
            callback();
}

std::vector<orvanta::Json> FakeWebSocketHub::Connection::sentWith(const QString& event) const
{
    std::vector<orvanta::Json> frames;
    for (const auto& frame : sent)
        if (frame.value("event", std::string()) == event.toStdString())
            frames.push_back(frame);
    return frames;
}

WebSocketFactory FakeWebSocketHub::factory()
{
    // The lambda holds the hub by raw pointer, so the hub must outlive it.
    return [this]() -> std::unique_ptr<WebSocket> {
        auto connection = std::make_shared<Connection>();
        m_connections.push_back(connection);
        return std::make_unique<FakeWebSocket>(connection);
    };
}

} // namespace supabase
