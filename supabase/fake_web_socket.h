#pragma once

#include "core/json.h"
#include "supabase/realtime.h"

#include <QStringList>
#include <memory>
#include <vector>

namespace supabase {

// Fake sockets for realtime tests. The hub hands out sockets through factory() and keeps one
// connection record per socket, so a test drives the server side (accept, deliver, drop) and reads
// what the client sent even after the client has discarded the socket.
class FakeWebSocketHub {
public:
    struct Connection {
        QUrl url;
        std::vector<orvanta::Json> sent;
        bool open = false;
        bool closedByClient = false;
        WebSocket* socket = nullptr; // null once the client destroyed it

        void accept(); // the server takes the connection
        void deliver(const orvanta::Json& frame); // a frame from the server
        void drop(); // the server or network ends it
        void refuse(); // the connection never opens
        // Frames the client sent with this event ("phx_join", "heartbeat", …).
        std::vector<orvanta::Json> sentWith(const QString& event) const;
    };

    WebSocketFactory factory();
    const std::vector<std::shared_ptr<Connection>>& connections() const { return m_connections; }
    std::shared_ptr<Connection> latest() const
    {
        return m_connections.empty() ? nullptr : m_connections.back();
    }

private:
    std::vector<std::shared_ptr<Connection>> m_connections;
};

} // namespace supabase
