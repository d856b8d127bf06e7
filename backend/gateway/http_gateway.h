#pragma once

#include "backend/gateway/http.h"
#include "backend/gateway/realtime_socket.h"

#include <QHostAddress>
#include <QObject>
#include <QSslConfiguration>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace boost::asio {
class io_context;
}

namespace orvanta::backend {

// HTTP/1.1 and websockets over TLS on Boost.Beast, with its own I/O threads. Each connection
// reads its next request only once the answer to the last one is written, so a client that
// does not read holds one answer, never a queue of them. A declared body over the cap is
// refused (413) before it is read, a chunked one is cut off at the cap, an oversized head is
// refused (431), ambiguous framing is refused (400), and a request that does not arrive whole
// within its deadline is answered 408. `Handler`, `Admission` and `TooLarge` run on the I/O
// threads and must only read what does not change or guard what they share; a `Reply` may be
// called from any thread until `close` has returned and the handler's own work is done. The
// websocket handler runs on the thread that owns this object. Set every handler before `listen`.
class HttpGateway : public QObject {
    Q_OBJECT
public:
    using Reply = std::function<void(HttpResponse)>;
    using Handler = std::function<void(HttpRequest, Reply)>;
    using TooLarge = std::function<HttpResponse(const QString& path)>;
    using Admission = std::function<std::optional<HttpResponse>(const HttpRequest& head)>;
    using WebSocketHandler = std::function<void(std::unique_ptr<RealtimeSocket>)>;

    HttpGateway(const QSslConfiguration& tls, ConnectionLimits limits, QObject* parent = nullptr);
    ~HttpGateway() override;

    void setHandler(Handler handler);
    void setTooLarge(TooLarge tooLarge);
    void setAdmission(Admission admission);
    // Websockets are accepted on `path` alone, and only from requests the admission lets in.
    void setWebSocketHandler(const QString& path, WebSocketHandler onWebSocket);

    bool listen(const QHostAddress& address, quint16 port);
    // Hands no further request on; what is under way still answers.
    void close();
    // Stops the I/O threads; nothing more runs on `ioContexts`, which live on with this object.
    void stop();
    // Where the I/O threads run, one context each, for work that waits on sockets beside the
    // connections'.
    std::vector<boost::asio::io_context*> ioContexts();
    // The context of the I/O thread that calls, or null on any other thread.
    static boost::asio::io_context* currentIoContext();
    quint16 serverPort() const;
    int connectionCount() const;

    struct Engine;

private:
    std::unique_ptr<Engine> m_engine;
};

} // namespace orvanta::backend
