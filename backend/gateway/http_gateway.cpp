#include "backend/gateway/http_gateway.h"

#include <QMetaObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <atomic>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>
#include <list>
#include <mutex>
#include <thread>

namespace orvanta::backend {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;
using Strand = asio::any_io_executor;

namespace {

constexpr auto kLinger = std::chrono::milliseconds(2000);
constexpr qint64 kLingerBytes = 64 * 1024 * 1024;
constexpr auto kClosingGrace = std::chrono::milliseconds(1000);
constexpr std::size_t kMaxMessageBytes = 256 * 1024;
// Messages waiting for a websocket client that does not read; past this it is dropped.
constexpr qint64 kMaxOutboxBytes = 16 * 1024 * 1024;
// Besides TLS and HTTP, they wait for the database for table requests and build their answers.
constexpr int kIoThreads = 4;
// The context the calling I/O thread runs, if it is one.
thread_local asio::io_context* tCurrentIo = nullptr;
// What a streamed answer holds at once, per connection.
constexpr qint64 kPieceBytes = 256 * 1024;

HttpResponse plainError(int status, const char* message)
{
    return HttpResponse::json(status, Json { { "code", status }, { "message", message } });
}

HttpResponse busy()
{
    HttpResponse response = plainError(503, "The server is busy; try again shortly");
    response.headers.push_back({ "retry-after", "1" });
    return response;
}

bool hasToken(const QByteArray& list, const QByteArray& token)
{
    for (const QByteArray& item : list.split(','))
        if (item.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QByteArray bytes(beast::string_view text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

bool isParseError(const beast::error_code& ec)
{
    return ec.category() == http::make_error_code(http::error::bad_method).category()
        && ec != http::error::end_of_stream && ec != http::error::partial_message
        && ec != http::error::need_more;
}

// Runs a completion handler so that whatever it throws ends only the connection it belongs to,
// never the I/O thread that every other connection shares.
template <typename Session, typename Handler> auto guarded(std::weak_ptr<Session> session, Handler handler)
{
    return [session = std::move(session), handler = std::move(handler)](auto&&... args) mutable {
        try {
            handler(std::forward<decltype(args)>(args)...);
        } catch (const std::exception& error) {
            if (auto self = session.lock())
                self->failed(error.what());
        } catch (...) {
            if (auto self = session.lock())
                self->failed("an unknown exception");
        }
    };
}

// A request parser that bounds the request target and the header fields before anything is
// stored: Beast's own field store throws for a name or value past 64 KiB, and a head that big
// has no business here anyway. Everything else is kept as Beast's request parser keeps it.
class RequestParser : public http::basic_parser<true> {
public:
    using value_type = http::request<http::string_body>;
    enum class Refused { nothing, target, fields };

    RequestParser(std::size_t maxTarget, std::size_t maxFields)
        : m_maxTarget(maxTarget)
        , m_maxFields(maxFields)
    {
        // The request line and the fields, each at its own cap; past both Beast stops looking for
        // the end of the head.
        header_limit(std::uint32_t(maxTarget + maxFields + 1024));
    }

    value_type& get() { return m_message; }
    value_type release() { return std::move(m_message); }
    Refused refused() const { return m_refused; }

    using ChunkHeader = std::function<void(std::uint64_t, beast::string_view, beast::error_code&)>;
    void on_chunk_header(ChunkHeader callback) { m_onChunkHeader = std::move(callback); }

private:
    void on_request_impl(http::verb method, beast::string_view methodText, beast::string_view target,
        int version, beast::error_code& ec) override
    {
        if (target.size() > m_maxTarget) {
            m_refused = Refused::target;
            ec = http::error::header_limit;
            return;
        }
        m_message.target(target);
        if (method != http::verb::unknown)
            m_message.method(method);
        else
            m_message.method_string(methodText);
        m_message.version(version);
    }

    void on_response_impl(int, beast::string_view, int, beast::error_code&) override { }

    void on_field_impl(http::field name, beast::string_view nameText, beast::string_view value,
        beast::error_code& ec) override
    {
        // As the field stands on the wire: name, colon, blank, value, line end.
        m_fieldBytes += nameText.size() + value.size() + 4;
        if (m_fieldBytes > m_maxFields) {
            m_refused = Refused::fields;
            ec = http::error::header_limit;
            return;
        }
        m_message.insert(name, nameText, value);
    }

    void on_header_impl(beast::error_code& ec) override { ec = {}; }

    void on_body_init_impl(const boost::optional<std::uint64_t>& length, beast::error_code& ec) override
    {
        m_reader.emplace(m_message.base(), m_message.body());
        m_reader->init(length, ec);
    }

    std::size_t on_body_impl(beast::string_view body, beast::error_code& ec) override
    {
        return m_reader->put(asio::buffer(body.data(), body.size()), ec);
    }

    void on_chunk_header_impl(
        std::uint64_t size, beast::string_view extensions, beast::error_code& ec) override
    {
        if (m_onChunkHeader)
            m_onChunkHeader(size, extensions, ec);
    }

    std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view body, beast::error_code& ec) override
    {
        return m_reader->put(asio::buffer(body.data(), body.size()), ec);
    }

    void on_finish_impl(beast::error_code& ec) override
    {
        if (m_reader)
            m_reader->finish(ec);
    }

    std::size_t m_maxTarget;
    std::size_t m_maxFields;
    std::size_t m_fieldBytes = 0;
    Refused m_refused = Refused::nothing;
    value_type m_message;
    std::optional<http::string_body::reader> m_reader;
    ChunkHeader m_onChunkHeader;
};

class HttpSession;

} // namespace

struct HttpGateway::Engine {
    ConnectionLimits limits;
    Handler handler;
    TooLarge tooLarge;
    Admission admission;
    WebSocketHandler onWebSocket;
    QString webSocketPath; // the one path a websocket is accepted on

    // The Qt side every handler runs on; cleared before the I/O threads stop.
    std::mutex contextMutex;
    QObject* context = nullptr;

    std::atomic<int> connections { 0 };
    std::atomic<bool> open { true }; // requests are handed on
    // Connections that hold nothing yet (waiting for TLS or for their next request), the one idle
    // longest first: at the cap it makes way for a newcomer.
    std::mutex idleMutex;
    std::list<std::weak_ptr<HttpSession>> idle;
    std::atomic<qint64> bufferedBodies { 0 }; // bytes set aside for request bodies being read or answered

    // Declared last: destroying them destroys every session, which still use what is above.
    asio::ssl::context tls { asio::ssl::context::tls_server };
    // One context per thread: a request, the database wait it starts on the same thread and its
    // answer then run on that thread alone, with no hand-off between threads on the way. The
    // contexts are declared before the acceptor and the guards that refer to them.
    std::vector<std::unique_ptr<asio::io_context>> ios;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> running;
    std::optional<tcp::acceptor> acceptor;
    std::vector<std::thread> threads;
    std::atomic<unsigned> nextIo { 0 };

    // Runs `work` on the Qt side, unless the gateway is gone.
    template <typename Work> void toQt(Work&& work)
    {
        std::lock_guard lock(contextMutex);
        if (context)
            QMetaObject::invokeMethod(context, std::forward<Work>(work), Qt::QueuedConnection);
    }

    void accept();
    bool makeRoom();
};

namespace {

// One of the server's connection slots, held as long as the socket is open, whatever it carries.
class ConnectionSlot {
public:
    explicit ConnectionSlot(HttpGateway::Engine& engine)
        : m_engine(&engine)
    {
        m_engine->connections += 1;
    }
    ConnectionSlot(ConnectionSlot&& other) noexcept
        : m_engine(std::exchange(other.m_engine, nullptr))
    { }
    ConnectionSlot& operator=(ConnectionSlot&&) = delete;
    ~ConnectionSlot()
    {
        if (m_engine)
            m_engine->connections -= 1;
    }

private:
    HttpGateway::Engine* m_engine;
};

class WebSocketSession;

// The Qt side of a websocket: lives on the gateway's thread and speaks to its session through
// the session's strand.
class WebSocketPeer final : public RealtimeSocket {
public:
    WebSocketPeer(std::weak_ptr<WebSocketSession> session, Strand strand, QUrl url)
        : m_session(std::move(session))
        , m_strand(std::move(strand))
        , m_url(std::move(url))
    { }
    // A socket asked to close keeps its closing handshake, which ends on its own deadline.
    ~WebSocketPeer() override
    {
        if (!m_closing)
            abort();
    }

    QUrl requestUrl() const override { return m_url; }
    void sendText(const QByteArray& utf8) override;
    void close(quint16 code, const QString& reason) override;
    void abort() override;

    void received(const QString& text) { Q_EMIT textMessageReceived(text); }
    void ended() { Q_EMIT disconnected(); }

private:
    std::weak_ptr<WebSocketSession> m_session;
    Strand m_strand;
    QUrl m_url;
    bool m_closing = false;
};

class WebSocketSession : public std::enable_shared_from_this<WebSocketSession> {
public:
    WebSocketSession(HttpGateway::Engine& engine, TlsStream stream, ConnectionSlot slot)
        : m_engine(engine)
        , m_ws(std::move(stream))
        , m_slot(std::move(slot))
        , m_waiting(m_ws.get_executor())
    { }

    Strand strand() { return m_ws.get_executor(); }

    template <typename Handler> auto guard(Handler handler)
    {
        return guarded(weak_from_this(), std::move(handler));
    }

    // A handler threw: this socket ends, and the realtime side hears so once.
    void failed(const char* what)
    {
        qWarning(
            "gateway: a websocket failed and is closed: %s", qPrintable(logSafe(QString::fromUtf8(what))));
        terminate();
        if (!m_ended)
            ended();
    }

    void accept(http::request<http::string_body> request)
    {
        beast::get_lowest_layer(m_ws).expires_never();
        websocket::stream_base::timeout timeout;
        timeout.handshake_timeout = std::chrono::milliseconds(m_engine.limits.requestHeadMs);
        timeout.idle_timeout = websocket::stream_base::none(); // the realtime side sweeps idle sockets
        timeout.keep_alive_pings = false;
        m_ws.set_option(timeout);
        // A message over the cap fails the connection with 1009 before it is buffered.
        m_ws.read_message_max(kMaxMessageBytes);
        const QUrl url(QStringLiteral("wss://127.0.0.1") + QString::fromUtf8(bytes(request.target())));
        m_handshake = std::move(request);
        m_ws.async_accept(m_handshake, guard([self = shared_from_this(), url](beast::error_code ec) {
            if (ec)
                return;
            self->accepted(url);
        }));
    }

    void send(QByteArray text)
    {
        if (m_closing)
            return;
        m_outboxBytes += text.size();
        m_outbox.push_back(std::move(text));
        if (m_outboxBytes > kMaxOutboxBytes) {
            terminate();
            return;
        }
        if (!m_writing)
            writeNext();
    }

    void close(quint16 code, std::string reason)
    {
        if (m_closing)
            return;
        m_closing = true;
        m_closeReason.code = code;
        m_closeReason.reason.assign(
            reason.data(), std::min<std::size_t>(reason.size(), m_closeReason.reason.max_size()));
        if (!m_writing)
            startClose();
    }

    void terminate()
    {
        m_closing = true;
        beast::error_code ignored;
        beast::get_lowest_layer(m_ws).socket().close(ignored);
    }

private:
    void accepted(const QUrl& url)
    {
        const std::weak_ptr<WebSocketSession> weak = weak_from_this();
        const Strand executor = strand();
        holdWhileQtWorks();
        m_engine.toQt([engine = &m_engine, weak, executor, url] {
            if (!engine->onWebSocket)
                return;
            auto peer = std::make_unique<WebSocketPeer>(weak, executor, url);
            QPointer<WebSocketPeer> watched = peer.get();
            engine->onWebSocket(std::move(peer));
            // Messages are read once someone listens.
            if (weak.expired())
                return;
            asio::post(executor, guarded(weak, [weak, watched] {
                if (auto self = weak.lock()) {
                    self->m_waiting.cancel();
                    self->m_peer = watched;
                    self->read();
                }
            }));
        });
    }

    // Nothing of the session's own is pending while the Qt side has its message: this keeps the
    // session alive until the Qt side is done, and goes with the I/O context if that ends first.
    void holdWhileQtWorks()
    {
        m_waiting.expires_at(asio::steady_timer::time_point::max());
        m_waiting.async_wait(guard([self = shared_from_this()](beast::error_code) {}));
    }

    void read()
    {
        m_ws.async_read(m_input, guard([self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) {
                self->ended();
                return;
            }
            QString text = QString::fromUtf8(
                static_cast<const char*>(self->m_input.cdata().data()), qsizetype(self->m_input.size()));
            self->m_input.consume(self->m_input.size());
            // The next message is read once this one is handled: a client that floods waits on
            // its own socket.
            const std::weak_ptr<WebSocketSession> weak = self;
            const Strand executor = self->strand();
            self->holdWhileQtWorks();
            self->m_engine.toQt([peer = self->m_peer, weak, executor, text = std::move(text)] {
                if (peer)
                    peer->received(text);
                if (weak.expired())
                    return;
                asio::post(executor, guarded(weak, [weak] {
                    if (auto again = weak.lock()) {
                        again->m_waiting.cancel();
                        again->read();
                    }
                }));
            });
        }));
    }

    void ended()
    {
        m_ended = true;
        m_closing = true;
        m_engine.toQt([peer = m_peer] {
            if (peer)
                peer->ended();
        });
    }

    void writeNext()
    {
        if (m_outbox.empty()) {
            m_writing = false;
            if (m_closing)
                startClose();
            return;
        }
        m_writing = true;
        m_ws.text(true);
        m_ws.async_write(asio::buffer(m_outbox.front().constData(), std::size_t(m_outbox.front().size())),
            guard([self = shared_from_this()](beast::error_code ec, std::size_t) {
                self->m_outboxBytes -= self->m_outbox.front().size();
                self->m_outbox.pop_front();
                if (ec) {
                    self->m_writing = false;
                    self->terminate();
                    return;
                }
                self->writeNext();
            }));
    }

    void startClose()
    {
        if (m_closeStarted)
            return;
        m_closeStarted = true;
        // The closing handshake does not wait long on a client that never answers it.
        websocket::stream_base::timeout timeout;
        timeout.handshake_timeout = kClosingGrace;
        timeout.idle_timeout = websocket::stream_base::none();
        timeout.keep_alive_pings = false;
        m_ws.set_option(timeout);
        m_ws.async_close(m_closeReason, guard([self = shared_from_this()](beast::error_code ec) {
            if (ec)
                self->terminate();
        }));
    }

    HttpGateway::Engine& m_engine;
    websocket::stream<TlsStream> m_ws;
    ConnectionSlot m_slot;
    beast::flat_buffer m_input;
    std::deque<QByteArray> m_outbox;
    qint64 m_outboxBytes = 0;
    bool m_writing = false;
    bool m_closing = false;
    bool m_closeStarted = false;
    bool m_ended = false;
    websocket::close_reason m_closeReason;
    http::request<http::string_body> m_handshake;
    QPointer<WebSocketPeer> m_peer; // only looked at on the Qt side
    asio::steady_timer m_waiting; // see holdWhileQtWorks
};

void WebSocketPeer::sendText(const QByteArray& utf8)
{
    if (m_session.expired())
        return;
    asio::post(m_strand, guarded(m_session, [session = m_session, utf8] {
        if (auto self = session.lock())
            self->send(utf8);
    }));
}

void WebSocketPeer::close(quint16 code, const QString& reason)
{
    m_closing = true;
    if (m_session.expired())
        return;
    asio::post(m_strand, guarded(m_session, [session = m_session, code, reason = reason.toStdString()] {
        if (auto self = session.lock())
            self->close(code, reason);
    }));
}

// A session that still exists means its I/O context does too.
void WebSocketPeer::abort()
{
    if (m_session.expired())
        return;
    asio::post(m_strand, [session = m_session] {
        if (auto self = session.lock())
            self->terminate();
    });
}

// One client connection: TLS, then requests one after another, each answered and written before
// the next is read.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(HttpGateway::Engine& engine, tcp::socket socket, ConnectionSlot slot)
        : m_engine(engine)
        , m_stream(beast::tcp_stream(std::move(socket)), engine.tls)
        , m_slot(std::move(slot))
        , m_requestTimer(m_stream.get_executor())
        , m_waiting(m_stream.get_executor())
    {
        // Chunks take their room among the bodies held as they are announced.
        m_onChunk = [this](std::uint64_t size, beast::string_view, beast::error_code& ec) {
            if (size > 0 && !reserveBody(qint64(size))) {
                m_busy = true;
                ec = http::error::body_limit;
            }
        };
    }

    ~HttpSession()
    {
        releaseBody();
        std::lock_guard lock(m_engine.idleMutex);
        if (m_idle)
            m_engine.idle.erase(m_idleEntry);
    }

    Strand executor() { return m_stream.get_executor(); }

    template <typename Handler> auto guard(Handler handler)
    {
        return guarded(weak_from_this(), std::move(handler));
    }

    // A handler threw: this connection ends, holding nothing, and every other goes on.
    void failed(const char* what)
    {
        qWarning(
            "gateway: a connection failed and is closed: %s", qPrintable(logSafe(QString::fromUtf8(what))));
        m_requestTimer.cancel();
        m_waiting.cancel();
        releaseBody();
        beast::error_code ignored;
        beast::get_lowest_layer(m_stream).socket().close(ignored);
    }

    void start()
    {
        beast::error_code ignored;
        beast::get_lowest_layer(m_stream).socket().set_option(tcp::no_delay(true), ignored);
        beast::get_lowest_layer(m_stream).expires_after(
            std::chrono::milliseconds(m_engine.limits.handshakeMs));
        m_stream.async_handshake(
            asio::ssl::stream_base::server, guard([self = shared_from_this()](beast::error_code ec) {
                if (!ec)
                    self->nextRequest();
            }));
    }

    // Closes a connection chosen to make room; it was idle when chosen.
    void evict()
    {
        m_requestTimer.cancel();
        beast::get_lowest_layer(m_stream).close();
    }

    // Both under the engine's idleMutex, read by Engine::makeRoom.
    std::list<std::weak_ptr<HttpSession>>::iterator m_idleEntry;
    bool m_idle = false;
    bool m_evicted = false;

    // Waiting for TLS or for a request, the connection holds nothing: it goes to the back of the
    // line of those that may be closed to make room.
    void becomeIdle()
    {
        std::lock_guard lock(m_engine.idleMutex);
        if (m_evicted)
            return;
        if (m_idle)
            m_engine.idle.erase(m_idleEntry);
        m_idleEntry = m_engine.idle.insert(m_engine.idle.end(), weak_from_this());
        m_idle = true;
    }

private:
    const ConnectionLimits& limits() const { return m_engine.limits; }

    // False once the connection was chosen to make room: it is closing.
    bool becomeBusy()
    {
        std::lock_guard lock(m_engine.idleMutex);
        if (m_idle) {
            m_engine.idle.erase(m_idleEntry);
            m_idle = false;
        }
        return !m_evicted;
    }

    bool reserveBody(qint64 size)
    {
        qint64 held = m_engine.bufferedBodies.load();
        do {
            if (held + size > limits().maxBufferedBodyBytes)
                return false;
        } while (!m_engine.bufferedBodies.compare_exchange_weak(held, held + size));
        m_reserved += size;
        return true;
    }

    void releaseBody()
    {
        m_engine.bufferedBodies -= m_reserved;
        m_reserved = 0;
    }

    void nextRequest()
    {
        m_parser.emplace(std::size_t(limits().maxTargetBytes), std::size_t(limits().maxHeaderBytes));
        m_parser->body_limit(boost::none); // the declared length is judged once the head is read
        m_busy = false;
        m_timedOut = false;
        m_parser->on_chunk_header(m_onChunk);
        if (m_buffer.size() > 0) {
            if (becomeBusy())
                readHead();
            return;
        }
        becomeIdle();
        // Between requests a connection may idle; the head's own deadline starts with its first byte.
        beast::get_lowest_layer(m_stream).expires_after(std::chrono::milliseconds(limits().idleMs));
        m_stream.async_read_some(m_buffer.prepare(16 * 1024),
            guard([self = shared_from_this()](beast::error_code ec, std::size_t n) {
                if (ec || !self->becomeBusy())
                    return;
                self->m_buffer.commit(n);
                self->readHead();
            }));
    }

    void readHead()
    {
        m_requestTimer.expires_after(std::chrono::milliseconds(limits().requestMs));
        m_requestTimer.async_wait(guard([weak = weak_from_this()](beast::error_code ec) {
            auto self = weak.lock();
            if (ec || !self)
                return;
            self->m_timedOut = true;
            beast::error_code ignored;
            beast::get_lowest_layer(self->m_stream).socket().cancel(ignored);
        }));
        beast::get_lowest_layer(m_stream).expires_after(std::chrono::milliseconds(limits().requestHeadMs));
        http::async_read_header(m_stream, m_buffer, *m_parser,
            guard([self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHead(ec); }));
    }

    void onHead(beast::error_code ec)
    {
        if (ec) {
            // The target is not echoed back: it may be most of what was sent.
            if (ec == http::error::header_limit && m_parser->refused() == RequestParser::Refused::target)
                refuse(plainError(414, "Request target too long"));
            else if (ec == http::error::header_limit)
                refuse(plainError(431, "Request header fields too large"));
            else if (ec == http::error::bad_content_length)
                refuse(plainError(400, "Conflicting Content-Length"));
            else if (ec == http::error::bad_transfer_encoding)
                refuse(plainError(400, "Unsupported transfer encoding"));
            else if (isParseError(ec))
                refuse(plainError(400, "Malformed header"));
            else
                m_requestTimer.cancel();
            return;
        }
        const auto& head = m_parser->get();
        m_request = HttpRequest {};
        m_request.method = bytes(head.method_string());
        beast::error_code ignored;
        const auto remote = beast::get_lowest_layer(m_stream).socket().remote_endpoint(ignored);
        m_request.remote = QHostAddress(QString::fromStdString(remote.address().to_string()));
        int encodings = 0;
        for (const auto& field : head) {
            const QByteArray value = bytes(field.value());
            // A bare CR or LF inside a value would come out again wherever it is written back (a
            // stored content type, a log line) as a line of its own.
            if (value.contains('\r') || value.contains('\n') || value.contains('\0')) {
                refuse(plainError(400, "Malformed header"));
                return;
            }
            QByteArray name = bytes(field.name_string()).toLower();
            if (name == "transfer-encoding")
                ++encodings;
            m_request.headers.push_back({ std::move(name), value });
        }
        const QByteArray target = bytes(head.target());
        if (head.version() / 10 != 1 || !target.startsWith('/')) {
            refuse(plainError(400, "Malformed request target"));
            return;
        }
        const QUrl url = QUrl::fromEncoded(target);
        m_request.path = url.path(QUrl::FullyDecoded);
        m_request.query = parseQueryString(url.query(QUrl::FullyEncoded).toUtf8());

        if (m_request.header("upgrade").compare("websocket", Qt::CaseInsensitive) == 0) {
            upgrade();
            return;
        }
        const QByteArray encoding = m_request.header("transfer-encoding");
        const QByteArray length = m_request.header("content-length");
        // One framing, stated once (RFC 9112 6.3): both at once is how requests are smuggled.
        if (encodings > 1
            || (!encoding.isEmpty()
                && (encoding.trimmed().compare("chunked", Qt::CaseInsensitive) != 0 || !length.isEmpty()))) {
            refuse(plainError(400, "Unsupported transfer encoding"));
            return;
        }
        const bool bodyFollows
            = head.chunked() || (head.has_content_length() && *m_parser->content_length() > 0);
        if (bodyFollows && m_engine.admission) {
            if (auto refused = m_engine.admission(m_request)) {
                refuse(*refused, true);
                return;
            }
        }
        if (const auto declared = m_parser->content_length()) {
            if (qint64(*declared) > limits().maxBodyBytes) {
                refuse(tooLarge());
                return;
            }
            if (*declared > 0 && !reserveBody(qint64(*declared))) {
                refuse(busy(), true);
                return;
            }
        }
        m_parser->body_limit(std::uint64_t(limits().maxBodyBytes));
        if (m_parser->is_done()) {
            finishRequest();
            return;
        }
        if (m_request.header("expect").compare("100-continue", Qt::CaseInsensitive) == 0) {
            auto proceed = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
            http::async_write(m_stream, *proceed,
                guard([self = shared_from_this(), proceed](beast::error_code ec, std::size_t) {
                    if (!ec)
                        self->readBody();
                }));
            return;
        }
        readBody();
    }

    void readBody()
    {
        beast::get_lowest_layer(m_stream).expires_after(std::chrono::milliseconds(limits().idleMs));
        http::async_read_some(m_stream, m_buffer, *m_parser,
            guard([self = shared_from_this()](beast::error_code ec, std::size_t) {
                if (self->m_timedOut) {
                    self->refuse(plainError(408, "The request took too long to arrive"));
                    return;
                }
                if (ec) {
                    if (self->m_busy)
                        self->refuse(busy(), true);
                    else if (ec == http::error::body_limit)
                        self->refuse(self->tooLarge());
                    else if (isParseError(ec))
                        self->refuse(plainError(400, "Malformed chunk"));
                    else
                        self->m_requestTimer.cancel();
                    return;
                }
                if (self->m_parser->is_done())
                    self->finishRequest();
                else
                    self->readBody();
            }));
    }

    HttpResponse tooLarge() const
    {
        return m_engine.tooLarge ? m_engine.tooLarge(m_request.path) : plainError(413, "Payload too large");
    }

    void upgrade()
    {
        const HttpRequest& r = m_request;
        const auto key = QByteArray::fromBase64Encoding(r.header("sec-websocket-key"));
        // Bytes read past the handshake could not be handed on: a client waits for the answer.
        const bool valid = websocket::is_upgrade(m_parser->get()) && r.header("sec-websocket-version") == "13"
            && key && key.decoded.size() == 16 && m_parser->get().version() == 11 && m_buffer.size() == 0
            && m_engine.onWebSocket;
        if (r.path != m_engine.webSocketPath) {
            refuse(plainError(404, "No websocket here"));
            return;
        }
        if (!valid) {
            refuse(plainError(400, "Invalid websocket handshake"));
            return;
        }
        // The key is checked before the upgrade, as for any request.
        if (m_engine.admission) {
            if (auto refused = m_engine.admission(r)) {
                refuse(*refused);
                return;
            }
        }
        m_requestTimer.cancel();
        auto session = std::make_shared<WebSocketSession>(m_engine, std::move(m_stream), std::move(m_slot));
        session->accept(m_parser->release());
    }

    void finishRequest()
    {
        m_requestTimer.cancel();
        beast::get_lowest_layer(m_stream).expires_never();
        auto& message = m_parser->get();
        m_request.body = QByteArray(message.body().data(), qsizetype(message.body().size()));
        message.body().clear();
        message.body().shrink_to_fit();
        const bool http10 = message.version() == 10;
        const QByteArray connection = m_request.header("connection");
        const bool closeAfter = http10 ? !hasToken(connection, "keep-alive") : hasToken(connection, "close");
        const bool head = m_request.method == "HEAD";
        const std::weak_ptr<HttpSession> weak = weak_from_this();
        const Strand executor = m_stream.get_executor();
        // Callable from any thread while the gateway is open (see HttpGateway::close).
        auto replied = std::make_shared<std::atomic<bool>>(false);
        HttpGateway::Reply reply = [weak, executor, closeAfter, head, replied](HttpResponse response) {
            replied->store(true);
            // A session outlives nothing it runs on: once it is gone, so may be its executor.
            if (weak.expired())
                return;
            // At once when called on an I/O thread (an answer the database gave there), queued from
            // anywhere else.
            asio::dispatch(
                executor, guarded(weak, [weak, closeAfter, head, response = std::move(response)]() mutable {
                    if (auto self = weak.lock())
                        self->answerWhenDue(std::move(response), closeAfter, head);
                }));
        };
        m_waiting.expires_at(asio::steady_timer::time_point::max());
        m_waiting.async_wait(guard([self = shared_from_this()](beast::error_code) {}));
        // Straight from this thread: a request needs no Qt object until a worker has it.
        if (!m_engine.open.load())
            return;
        try {
            m_engine.handler(std::move(m_request), std::move(reply));
        } catch (const std::exception& error) {
            qWarning("gateway: a request failed before it was answered: %s",
                qPrintable(logSafe(QString::fromUtf8(error.what()))));
            if (!replied->load())
                answer(plainError(500, "Internal failure"), true, head);
        }
    }

    // An answer held back (a failed sign-in's delay) waits on the connection's own timer; no
    // worker waits with it.
    void answerWhenDue(HttpResponse response, bool closeAfter, bool head)
    {
        if (response.delayMs <= 0) {
            answer(std::move(response), closeAfter, head);
            return;
        }
        const auto delay = std::chrono::milliseconds(std::exchange(response.delayMs, 0));
        m_waiting.expires_after(delay);
        m_waiting.async_wait(guard([self = shared_from_this(), closeAfter, head,
                                       response = std::move(response)](beast::error_code ec) mutable {
            if (ec != asio::error::operation_aborted)
                self->answer(std::move(response), closeAfter, head);
        }));
    }

    enum class Then { nextRequest, shutdown, drain };

    // The answer's head, and what its body is read from: the handler's bytes, without a copy, or
    // its stream, a piece at a time.
    void encode(HttpResponse& response, bool closeAfter, bool head)
    {
        m_out.emplace();
        m_out->version(11);
        m_out->result(unsigned(response.status));
        for (const auto& [name, value] : response.headers)
            m_out->insert(beast::string_view(name.constData(), std::size_t(name.size())),
                beast::string_view(value.constData(), std::size_t(value.size())));
        const qint64 size = response.stream ? response.stream->size() : response.body.size();
        m_out->set(http::field::content_length, std::to_string(size));
        if (closeAfter)
            m_out->set(http::field::connection, "close");
        m_outBody = head ? QByteArray() : std::move(response.body);
        m_outStream = head || size == 0 ? nullptr : std::move(response.stream);
        m_outLeft = m_outStream ? size : 0;
        response.body.clear();
        response.stream.reset();
        auto& body = m_out->body();
        // Read only; a detaching data() would copy a body the handler still shares.
        body.data = m_outStream || m_outBody.isEmpty()
            ? nullptr
            : const_cast<char*>(std::as_const(m_outBody).constData());
        body.size = m_outStream ? 0 : std::size_t(m_outBody.size());
        body.more = bool(m_outStream);
        m_serializer.emplace(*m_out);
    }

    void write(Then then)
    {
        if (m_outStream) {
            http::async_write_header(m_stream, *m_serializer,
                guard([self = shared_from_this(), then](beast::error_code ec, std::size_t) {
                    if (!ec)
                        self->writePiece(then);
                }));
            return;
        }
        http::async_write(m_stream, *m_serializer,
            guard([self = shared_from_this(), then](beast::error_code ec, std::size_t) {
                if (!ec)
                    self->written(then);
            }));
    }

    // The next piece is read only once the last has gone out: a client that stops reading holds
    // one piece until its deadline ends the connection.
    void writePiece(Then then)
    {
        // The source may wait for its data (rows still coming from the database); the write goes
        // on on the strand once it is there. Whatever keeps the source from answering, the answer
        // ends at its deadline: no socket waits on it without one.
        m_requestTimer.expires_at(m_outStream->deadline());
        m_requestTimer.async_wait(guard([weak = weak_from_this()](beast::error_code ec) {
            auto self = weak.lock();
            if (ec || !self)
                return;
            qWarning("gateway: an answer's body did not come in time; the connection is closed");
            beast::get_lowest_layer(self->m_stream).close();
        }));
        m_outStream->readAsync(
            std::min<qint64>(kPieceBytes, m_outLeft), [self = shared_from_this(), then](QByteArray piece) {
                const Strand executor = self->executor();
                auto send = [self, then, piece = std::move(piece)]() mutable {
                    self->sendPiece(then, std::move(piece));
                };
                asio::dispatch(executor, guarded(std::weak_ptr<HttpSession>(self), std::move(send)));
            });
    }

    void sendPiece(Then then, QByteArray piece)
    {
        m_requestTimer.cancel();
        m_piece = std::move(piece);
        if (m_piece.isEmpty() || m_piece.size() > m_outLeft) {
            // Not the bytes the length promised (the source ended early or failed): the answer
            // cannot be finished, only cut off.
            qWarning("gateway: an answer's body ended early; the connection is closed");
            beast::get_lowest_layer(m_stream).close();
            return;
        }
        m_outLeft -= m_piece.size();
        auto& body = m_out->body();
        body.data = m_piece.data();
        body.size = std::size_t(m_piece.size());
        body.more = m_outLeft > 0;
        beast::get_lowest_layer(m_stream).expires_at(
            std::min(std::chrono::steady_clock::now() + std::chrono::milliseconds(limits().idleMs),
                m_outStream->deadline()));
        http::async_write(m_stream, *m_serializer,
            guard([self = shared_from_this(), then](beast::error_code ec, std::size_t) {
                if (ec == http::error::need_buffer)
                    self->writePiece(then);
                else if (!ec)
                    self->written(then);
            }));
    }

    void written(Then then)
    {
        m_serializer.reset();
        m_out.reset();
        m_outBody.clear();
        m_outStream.reset();
        m_piece.clear();
        switch (then) {
        case Then::nextRequest:
            nextRequest();
            break;
        case Then::shutdown:
            shutdown();
            break;
        case Then::drain:
            drain();
            break;
        }
    }

    void answer(HttpResponse response, bool closeAfter, bool head)
    {
        m_waiting.cancel();
        releaseBody();
        encode(response, closeAfter, head);
        // A client that stops reading is dropped once its answer has made no way for a while.
        beast::get_lowest_layer(m_stream).expires_after(std::chrono::milliseconds(limits().idleMs));
        write(closeAfter ? Then::shutdown : Then::nextRequest);
    }

    // Answers and ends the connection without keeping what else the client sends. After a
    // refused body, what arrives for a little while is read and dropped, so that a client still
    // sending sees the answer instead of a reset connection.
    void refuse(HttpResponse response, bool bodyOnItsWay = false)
    {
        m_requestTimer.cancel();
        releaseBody();
        const bool linger = response.status == 413 || bodyOnItsWay;
        encode(response, true, false);
        beast::get_lowest_layer(m_stream).expires_after(kLinger);
        write(linger ? Then::drain : Then::shutdown);
    }

    void drain()
    {
        m_buffer.clear();
        m_stream.async_read_some(m_buffer.prepare(64 * 1024),
            guard([self = shared_from_this()](beast::error_code ec, std::size_t n) {
                self->m_lingered += qint64(n);
                if (ec || self->m_lingered > kLingerBytes)
                    return;
                self->drain();
            }));
    }

    void shutdown()
    {
        beast::get_lowest_layer(m_stream).expires_after(kClosingGrace);
        m_stream.async_shutdown(guard([self = shared_from_this()](beast::error_code) {
            beast::error_code ignored;
            beast::get_lowest_layer(self->m_stream).socket().shutdown(tcp::socket::shutdown_both, ignored);
        }));
    }

    HttpGateway::Engine& m_engine;
    TlsStream m_stream;
    ConnectionSlot m_slot;
    asio::steady_timer m_requestTimer;
    // Pending while the handler has the request: it keeps the session (and nothing else) alive
    // until the answer comes, and goes with the I/O context if that ends first.
    asio::steady_timer m_waiting;
    beast::flat_buffer m_buffer;
    std::optional<RequestParser> m_parser;
    HttpRequest m_request;
    std::optional<http::response<http::buffer_body>> m_out;
    std::optional<http::response_serializer<http::buffer_body>> m_serializer;
    QByteArray m_outBody;
    std::shared_ptr<BodyStream> m_outStream;
    qint64 m_outLeft = 0;
    QByteArray m_piece;
    qint64 m_reserved = 0; // of the server's room for bodies
    qint64 m_lingered = 0;
    bool m_busy = false; // a chunk found no room among the bodies held
    bool m_timedOut = false;
    RequestParser::ChunkHeader m_onChunk;
};

} // namespace

void HttpGateway::Engine::accept()
{
    // Connections take the threads in turn; each stays on its thread for good.
    asio::io_context& io = *ios[nextIo.fetch_add(1, std::memory_order_relaxed) % ios.size()];
    acceptor->async_accept(asio::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !acceptor->is_open())
            return;
        if (!ec) {
            // Counted over all clients: every local one comes from the same address. At the cap an
            // idle connection makes way; only when every one is busy is the newcomer refused.
            if (connections.load() < limits.maxConnections || makeRoom()) {
                auto session = std::make_shared<HttpSession>(*this, std::move(socket), ConnectionSlot(*this));
                // Joins the line here, in the order connections arrived: from the session's own
                // thread, a later arrival could get in ahead and the wrong one would make way.
                session->becomeIdle();
                asio::dispatch(session->executor(),
                    guarded(std::weak_ptr<HttpSession>(session), [session] { session->start(); }));
            } else {
                beast::error_code ignored;
                socket.close(ignored);
            }
        }
        accept();
    });
}

bool HttpGateway::Engine::makeRoom()
{
    std::shared_ptr<HttpSession> victim;
    {
        std::lock_guard lock(idleMutex);
        // An entry whose session is already gone is left to that session's destructor.
        for (auto entry = idle.begin(); entry != idle.end(); ++entry) {
            victim = entry->lock();
            if (victim) {
                idle.erase(entry);
                victim->m_idle = false;
                victim->m_evicted = true;
                break;
            }
        }
    }
    if (!victim)
        return false;
    asio::post(
        victim->executor(), guarded(std::weak_ptr<HttpSession>(victim), [victim] { victim->evict(); }));
    return true;
}

HttpGateway::HttpGateway(const QSslConfiguration& tls, ConnectionLimits limits, QObject* parent)
    : QObject(parent)
    , m_engine(std::make_unique<Engine>())
{
    m_engine->limits = limits;
    m_engine->context = this;
    for (int i = 0; i < kIoThreads; ++i)
        m_engine->ios.push_back(std::make_unique<asio::io_context>(1));
    QByteArray chain;
    for (const QSslCertificate& certificate : tls.localCertificateChain())
        chain += certificate.toPem();
    const QByteArray key = tls.privateKey().toPem();
    auto& context = m_engine->tls;
    context.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2
        | asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1
        | asio::ssl::context::single_dh_use);
    context.use_certificate_chain(asio::buffer(chain.constData(), std::size_t(chain.size())));
    context.use_private_key(asio::buffer(key.constData(), std::size_t(key.size())), asio::ssl::context::pem);
}

HttpGateway::~HttpGateway()
{
    {
        std::lock_guard lock(m_engine->contextMutex);
        m_engine->context = nullptr;
    }
    if (m_engine->acceptor) {
        beast::error_code ignored;
        m_engine->acceptor->close(ignored);
    }
    stop();
}

void HttpGateway::stop()
{
    m_engine->running.clear();
    for (const auto& io : m_engine->ios)
        io->stop();
    for (std::thread& thread : m_engine->threads)
        thread.join();
    m_engine->threads.clear();
}

std::vector<boost::asio::io_context*> HttpGateway::ioContexts()
{
    std::vector<boost::asio::io_context*> out;
    for (const auto& io : m_engine->ios)
        out.push_back(io.get());
    return out;
}

boost::asio::io_context* HttpGateway::currentIoContext()
{
    return tCurrentIo;
}

void HttpGateway::close()
{
    m_engine->open = false;
}

void HttpGateway::setHandler(Handler handler)
{
    m_engine->handler = std::move(handler);
}
void HttpGateway::setTooLarge(TooLarge tooLarge)
{
    m_engine->tooLarge = std::move(tooLarge);
}
void HttpGateway::setAdmission(Admission admission)
{
    m_engine->admission = std::move(admission);
}
void HttpGateway::setWebSocketHandler(const QString& path, WebSocketHandler onWebSocket)
{
    m_engine->webSocketPath = path;
    m_engine->onWebSocket = std::move(onWebSocket);
}

bool HttpGateway::listen(const QHostAddress& address, quint16 port)
{
    beast::error_code ec;
    const tcp::endpoint endpoint(asio::ip::make_address(address.toString().toStdString(), ec), port);
    if (ec)
        return false;
    auto& acceptor = m_engine->acceptor.emplace(*m_engine->ios.front());
    acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        acceptor.bind(endpoint, ec);
    if (!ec)
        acceptor.listen(1024, ec);
    if (ec) {
        m_engine->acceptor.reset();
        return false;
    }
    m_engine->accept();
    // A context with nothing to wait for would let its thread end.
    for (const auto& io : m_engine->ios)
        m_engine->running.push_back(asio::make_work_guard(*io));
    for (const auto& io : m_engine->ios)
        m_engine->threads.emplace_back([io = io.get()] {
            tCurrentIo = io;
            // The last line of defence: a handler that threw past its connection's own guard costs
            // that handler, not the thread every other connection on it shares.
            for (;;) {
                try {
                    io->run();
                    return;
                } catch (const std::exception& error) {
                    qWarning("gateway: an I/O handler failed: %s",
                        qPrintable(logSafe(QString::fromUtf8(error.what()))));
                } catch (...) {
                    qWarning("gateway: an I/O handler failed");
                }
            }
        });
    return true;
}

quint16 HttpGateway::serverPort() const
{
    if (!m_engine->acceptor)
        return 0;
    beast::error_code ec;
    const auto endpoint = m_engine->acceptor->local_endpoint(ec);
    return ec ? 0 : endpoint.port();
}

int HttpGateway::connectionCount() const
{
    return m_engine->connections.load();
}

} // namespace orvanta::backend
