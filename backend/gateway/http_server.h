#pragma once

#include "backend/gateway/http.h"

#include <QHash>
#include <QSslConfiguration>
#include <QTcpServer>
#include <functional>
#include <memory>

class QWebSocket;
class QWebSocketServer;

namespace orvanta::backend {

// HTTP/1.1 over TLS with bounded requests: a declared body over the cap is refused (413) before
// it is read, a chunked body is cut off at the cap, an oversized head is refused (431), and a
// connection that does not finish its TLS handshake or its request head in time is dropped. The
// handler answers on its own time (requests of one connection are answered in order); websocket
// upgrades with a valid handshake are handed to `onWebSocket`, others are answered 400.
class HttpServer : public QTcpServer {
    Q_OBJECT
public:
    using Reply = std::function<void(HttpResponse)>;
    using Handler = std::function<void(HttpRequest, Reply)>;
    // The answer to a body over the cap, in the shape of the protocol behind `path`.
    using TooLarge = std::function<HttpResponse(const QString& path)>;
    // Looks at a request's head before its body is read; an answer refuses the request.
    using Admission = std::function<std::optional<HttpResponse>(const HttpRequest& head)>;

    HttpServer(QSslConfiguration tls, ConnectionLimits limits, QObject* parent = nullptr);
    ~HttpServer() override;

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    void setTooLarge(TooLarge tooLarge) { m_tooLarge = std::move(tooLarge); }
    void setAdmission(Admission admission) { m_admission = std::move(admission); }
    void setWebSocketHandler(std::function<void(std::unique_ptr<QWebSocket>)> onWebSocket);

    int connectionCount() const { return m_connections; }
    qint64 bufferedBodyBytes() const { return m_bufferedBodies; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    friend class HttpConnection;
    void connectionClosed(const QString& peer);

    QSslConfiguration m_tls;
    ConnectionLimits m_limits;
    Handler m_handler;
    TooLarge m_tooLarge;
    Admission m_admission;
    qint64 m_bufferedBodies = 0; // bytes set aside for request bodies being read or answered
    std::unique_ptr<QWebSocketServer> m_webSockets;
    QHash<QString, int> m_perPeer;
    int m_connections = 0;
};

} // namespace orvanta::backend
