#pragma once

#include "core/json.h"

#include <QWebSocket>
#include <functional>
#include <optional>
#include <vector>

namespace orvanta::testing {

class TestBackend;

// A websocket client of the realtime channel protocol that waits for messages. Messages are
// written and read as objects; under protocol version 2.0.0 they travel as
// [join_ref, ref, topic, event, payload] arrays.
class RealtimeClient {
public:
    explicit RealtimeClient(const TestBackend& server, QString version = QStringLiteral("1.0.0"));

    bool open();
    bool isOpen() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    // Closes from this side and waits for the server to end the connection; false when it does not
    // within `ms`. `code` is the close code the server sent, if any.
    bool close(int ms = 5000);
    // Waits for the server to close; returns its close code (0 when it stays open).
    int waitClosedByServer(int ms = 5000);

    void push(const Json& message);
    void pushText(const QString& text) { m_socket.sendTextMessage(text); }

    // The next message that matches, waiting up to `ms`.
    std::optional<Json> next(const std::function<bool(const Json&)>& match, int ms = 10000);
    std::optional<Json> reply(const std::string& ref);
    std::vector<Json> changes() const;
    // Joins `topic` with the given postgres_changes and token; returns the reply.
    std::optional<Json> join(
        const std::string& topic, const Json& changes, const QString& accessToken, const std::string& ref);

private:
    const TestBackend& m_server;
    QString m_version;
    QWebSocket m_socket;
    std::vector<Json> m_received;
};

} // namespace orvanta::testing
