/*
 * Accepts TCP connections, runs TLS on each and turns the bytes into requests for one handler,
 * whose reply goes back on the same connection. The server creates one child object per accepted
 * socket, and that object deletes itself when it ends. Socket signals and two timers drive it
 * through its states: head, body or chunks, waiting for the handler, draining the answer, then
 * head again. Connections share the server's limits, peer counts and budget for buffered bodies
 * without locks, so the work, replies included, belongs on the server's thread. A websocket
 * upgrade leaves this path: its socket is handed on with the handshake unread.
 */
#include "backend/gateway/http_server.h"

#include <QPointer>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

namespace orvanta::backend {

namespace {

// After a refusal with a body still arriving, input is dropped until either bound is passed; then
// the connection is cut even if the client still sends.
constexpr int kLingerMs = 2000;
constexpr qint64 kLingerBytes = 64 * 1024 * 1024;

// A status not listed goes out with the word "Status"; clients act on the number, so the phrase
// may be generic.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}

// Matches whole items of a comma-separated header value, so "keep-alive, Upgrade" holds "upgrade"
// but "upgrade-later" does not.
bool hasToken(const QByteArray& list, const QByteArray& token)
{
    for (const QByteArray& item : list.split(','))
        if (item.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Content-Length and chunk sizes: digits only, and no overflow.
std::optional<qint64> parseLength(const QByteArray& text, int base)
{
    const QByteArray t = text.trimmed();
    // Fifteen hex digits stay below 2^60, so a caller can add a body size to the result without
    // overflowing 64 bits.
    if (t.isEmpty() || t.size() > 15)
        return std::nullopt;
    // The digit check comes before toLongLong because that call would also take a sign, and "-5"
    // must not become a length.
    for (char c : t)
        if (!(std::isdigit(static_cast<unsigned char>(c))
                || (base == 16 && std::isxdigit(static_cast<unsigned char>(c)))))
            return std::nullopt;
    bool ok = false;
    const qint64 value = t.toLongLong(&ok, base);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// The piece after the last CRLF is kept too, so the list holds at least one line and first() is
// valid even for an empty head.
QList<QByteArray> splitLines(const QByteArray& head)
{
    QList<QByteArray> lines;
    qsizetype from = 0;
    while (true) {
        const qsizetype eol = head.indexOf("\r\n", from);
        lines.append(head.mid(from, eol < 0 ? -1 : eol - from));
        if (eol < 0)
            return lines;
        from = eol + 2;
    }
}

HttpResponse plainError(int status, const char* message)
{
    return HttpResponse::json(status, Json { { "code", status }, { "message", message } });
}

} // namespace

// One client connection: TLS, then requests one after another, each answered before the next
// is read.
class HttpConnection : public QObject {
public:
    HttpConnection(HttpServer& server, QSslSocket* socket, QString peer)
        : QObject(&server)
        , m_server(server)
        , m_socket(socket)
        , m_peer(std::move(peer))
    {
        m_socket->setParent(this);
        // What a client sends faster than it is handled waits in the kernel, not here.
        m_socket->setReadBufferSize(256 * 1024);
        // Answers go out whole in one write; waiting to coalesce them only adds latency.
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // One timer serves as handshake, idle, head and linger limit in turn; starting it again
        // replaces the limit that was running.
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, [this] { close(); });
        // Runs from the first byte of a request and is not restarted by later ones, so a body that
        // trickles in cannot extend it. Once the head is parsed the client gets a 408; before that
        // the connection just closes.
        m_requestDeadline.setSingleShot(true);
        connect(&m_requestDeadline, &QTimer::timeout, this, [this] {
            if (m_state == State::Body || m_state == State::Chunked)
                refuse(plainError(408, "The request took too long to arrive"));
            else
                close();
        });
        // Application data may already be decrypted when the handshake ends, and readMore ignores
        // signals until the flag is set, so it is called here once by hand.
        connect(m_socket, &QSslSocket::encrypted, this, [this] {
            m_encrypted = true;
            m_deadline.start(m_server.m_limits.idleMs);
            readMore();
        });
        connect(m_socket, &QSslSocket::readyRead, this, [this] { readMore(); });
        connect(m_socket, &QSslSocket::encryptedBytesWritten, this, [this] { drained(); });
        connect(m_socket, &QSslSocket::disconnected, this, [this] { close(); });
        // An error that leaves the socket connected is passed over; the deadlines still bound such
        // a connection.
        connect(m_socket, &QSslSocket::errorOccurred, this, [this] {
            if (m_socket->state() != QAbstractSocket::ConnectedState)
                close();
        });
        connect(m_socket, &QSslSocket::sslErrors, this, [this] { close(); });
        m_deadline.start(m_server.m_limits.handshakeMs);
        m_socket->startServerEncryption();
    }

    ~HttpConnection() override
    {
        releaseBody();
        // The peer's slot is given back here and not in close(), which can run without the object
        // being gone yet. This keeps it to one decrement per object.
        m_server.connectionClosed(m_peer);
    }

private:
    // Input is read in Head, Body and Chunked only. Waiting lasts until the handler replies,
    // Draining until enough of the answer has left, and nothing leads out of Closing.
    enum class State { Head, Body, Chunked, Waiting, Draining, Closing };

    // Sets aside room for `bytes` more of the body among all connections' bodies; false when
    // the server holds as much as it may.
    bool reserveBody(qint64 bytes)
    {
        // A refused reservation changes nothing: with a limit of 100 and 80 held, asking for 30
        // fails and the count stays at 80.
        if (m_server.m_bufferedBodies + bytes > m_server.m_limits.maxBufferedBodyBytes)
            return false;
        m_server.m_bufferedBodies += bytes;
        m_reserved += bytes;
        return true;
    }

    // Zeroing the share makes a second call harmless, which matters because answer, refuse, close
    // and the destructor may each call it for the same request.
    void releaseBody()
    {
        m_server.m_bufferedBodies -= m_reserved;
        m_reserved = 0;
    }

    HttpResponse busy() const
    {
        HttpResponse response = plainError(503, "The server is busy; try again shortly");
        response.headers.push_back({ "retry-after", "1" });
        return response;
    }

    void close()
    {
        if (m_closed)
            return;
        m_closed = true;
        releaseBody();
        m_deadline.stop();
        m_requestDeadline.stop();
        if (m_socket) {
            // abort() can emit disconnected at once, so the signals are cut first to keep it from
            // calling back into this object.
            m_socket->disconnect(this);
            m_socket->abort();
        }
        // Deletion is deferred because close() may be running inside a socket signal or below
        // process(), whose frames still use this object.
        deleteLater();
    }

    void readMore()
    {
        // Unread bytes stay in the socket; when its read buffer is full, TCP flow control slows
        // the client down.
        if (!m_encrypted || m_closed || m_state == State::Waiting || m_state == State::Draining
            || m_state == State::Closing)
            return;
        // The transaction keeps what readAll returns so that it can be replayed. It starts only
        // with an empty buffer, since bytes already taken out could not be part of it.
        if (m_state == State::Head && m_buffer.isEmpty() && !m_socket->isTransactionStarted())
            m_socket->startTransaction(); // a websocket upgrade must see the request from its start
        const QByteArray data = m_socket->readAll();
        if (!data.isEmpty()) {
            m_buffer += data;
            // Only the first bytes of a head start the two clocks; later head bytes extend
            // neither. Body bytes renew the idle limit, while the request limit keeps running.
            if (m_state == State::Head && !m_headStarted) {
                m_headStarted = true;
                m_deadline.start(m_server.m_limits.requestHeadMs);
                m_requestDeadline.start(m_server.m_limits.requestMs);
            } else if (m_state != State::Head) {
                m_deadline.start(m_server.m_limits.idleMs);
            }
        }
        process();
    }

    // Goes on as long as a step completes, and stops when bytes are missing or the state is one
    // that does not read. The handler may reply inside finishRequest, so state and m_closed are
    // looked at afresh on each turn.
    void process()
    {
        while (!m_closed) {
            if (m_state == State::Head) {
                if (!parseHead())
                    return;
            } else if (m_state == State::Body) {
                // Takes no more than the declared length: with length 10, 4 bytes held and 9
                // buffered, 6 are moved and 3 stay as the start of the next request.
                const qint64 want = m_contentLength - m_request.body.size();
                const qint64 take = std::min<qint64>(want, m_buffer.size());
                m_request.body += m_buffer.left(take);
                m_buffer.remove(0, take);
                if (m_request.body.size() < m_contentLength)
                    return;
                finishRequest();
            } else if (m_state == State::Chunked) {
                if (!parseChunks())
                    return;
            } else {
                return;
            }
        }
    }

    // False while more bytes are needed (or the connection is being closed).
    bool parseHead()
    {
        const ConnectionLimits& limits = m_server.m_limits;
        // A few blank lines before a request are allowed (RFC 9112 2.2).
        while (m_buffer.startsWith("\r\n"))
            m_buffer.remove(0, 2);
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            // Without this check a head that never ends would grow the buffer until the deadline.
            if (m_buffer.size() > limits.maxHeaderBytes)
                refuse(plainError(431, "Request header fields too large"));
            return false;
        }
        // A head that arrives whole in one read skips the check above. The blank line counts too:
        // with a cap of 100, an end at 97 makes 101 and is refused.
        if (end + 4 > limits.maxHeaderBytes) {
            refuse(plainError(431, "Request header fields too large"));
            return false;
        }
        const QByteArray head = m_buffer.left(end);
        // Lines end with CRLF only. A bare CR or LF inside a line would come out again wherever
        // the value is written back (a stored content type, a log line) as a line of its own.
        const QList<QByteArray> lines = splitLines(head);
        for (const QByteArray& line : lines) {
            if (line.contains('\r') || line.contains('\n') || line.contains('\0')) {
                refuse(plainError(400, "Malformed header"));
                return false;
            }
        }
        const QList<QByteArray> requestLine = lines.first().split(' ');
        // Exactly two single spaces are accepted. Any HTTP/1.x version passes, but only the exact
        // text "HTTP/1.0" gets the 1.0 rules for keeping the connection open.
        if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
            refuse(plainError(400, "Malformed request line"));
            return false;
        }
        m_request = HttpRequest {};
        m_request.method = requestLine[0];
        m_request.remote = m_socket->peerAddress();
        m_http10 = requestLine[2] == "HTTP/1.0";
        const QByteArray target = requestLine[1];
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // A line without a name is refused, and so is one that begins with a blank, which is
            // the old way of folding a header over several lines.
            if (colon <= 0 || lines[i].front() == ' ' || lines[i].front() == '\t') {
                refuse(plainError(400, "Malformed header"));
                return false;
            }
            // Names are stored in lower case; the framing loop below compares them with lower-case
            // literals.
            m_request.headers.push_back({ lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed() });
        }
        if (!target.startsWith('/')) {
            refuse(plainError(400, "Malformed request target"));
            return false;
        }
        const QUrl url = QUrl::fromEncoded(target);
        // The path is decoded, but the query is handed over still encoded, so an escaped "&"
        // inside a value stays distinct from a separator.
        m_request.path = url.path(QUrl::FullyDecoded);
        m_request.query = parseQueryString(url.query(QUrl::FullyEncoded).toUtf8());

        // This must come before the transaction is committed and the head removed, because
        // upgrade() rolls the socket back to the first byte of the request.
        if (m_request.header("upgrade").compare("websocket", Qt::CaseInsensitive) == 0) {
            upgrade();
            return false;
        }
        if (m_socket->isTransactionStarted())
            m_socket->commitTransaction();
        m_buffer.remove(0, end + 4);
        m_headStarted = false;
        m_pipelined = false;

        // One framing, stated once (RFC 9112 6.3): what a second header says differently would be
        // read as the start of another request.
        QByteArray length;
        int lengths = 0;
        int encodings = 0;
        for (const auto& [name, value] : m_request.headers) {
            if (name == "transfer-encoding") {
                ++encodings;
            } else if (name == "content-length") {
                // Repeats of the same value are tolerated: "5" twice passes, "5" and "6" is a 400.
                if (lengths++ > 0 && value != length) {
                    refuse(plainError(400, "Conflicting Content-Length"));
                    return false;
                }
                length = value;
            }
        }
        if (encodings > 1) {
            refuse(plainError(400, "Unsupported transfer encoding"));
            return false;
        }
        const QByteArray encoding = m_request.header("transfer-encoding");
        const bool bodyFollows = !encoding.isEmpty() || (!length.isEmpty() && length.trimmed() != "0");
        // Admission is asked only when a body would have to be read; a request without one goes
        // straight to the handler. The refusal is marked as having a body on its way, so the
        // client gets time to read it.
        if (bodyFollows && m_server.m_admission) {
            if (auto refused = m_server.m_admission(m_request)) {
                refuse(*refused, true);
                return false;
            }
        }
        if (!encoding.isEmpty()) {
            // Both framings at once is how requests are smuggled past proxies.
            if (encoding.trimmed().compare("chunked", Qt::CaseInsensitive) != 0 || !length.isEmpty()) {
                refuse(plainError(400, "Unsupported transfer encoding"));
                return false;
            }
            continueIfAsked();
            m_state = State::Chunked;
            m_chunkLeft = -1;
            m_deadline.start(limits.idleMs);
            return true;
        }
        if (!length.isEmpty()) {
            const auto declared = parseLength(length, 10);
            if (!declared) {
                refuse(plainError(400, "Invalid Content-Length"));
                return false;
            }
            // The size is judged before any room is reserved, so an oversized declaration gets the
            // 413 and not the 503 for a busy server.
            if (*declared > limits.maxBodyBytes) {
                refuse(tooLarge());
                return false;
            }
            m_contentLength = *declared;
            if (m_contentLength > 0) {
                // The whole declared length is booked before the first body byte is read, so
                // bodies that are arriving together cannot outgrow the shared limit halfway.
                if (!reserveBody(m_contentLength)) {
                    refuse(busy(), true);
                    return false;
                }
                continueIfAsked();
                m_state = State::Body;
                m_request.body.reserve(m_contentLength);
                m_deadline.start(limits.idleMs);
                return true;
            }
        }
        // Reached without a length header or with a length of zero: there is nothing to read, so
        // the handler runs at once.
        finishRequest();
        return true;
    }

    // Resumes wherever the last call ran out of bytes, with the position held in m_chunkLeft. For
    // "5\r\nhello\r\n0\r\n\r\n" it goes from -1 to 5, to 0 after "hello", to -1 after the CRLF, to
    // -2 at the zero size, and the empty line finishes the request.
    bool parseChunks()
    {
        const ConnectionLimits& limits = m_server.m_limits;
        while (true) {
            if (m_chunkLeft < 0) {
                const qsizetype eol = m_buffer.indexOf("\r\n");
                if (eol < 0) {
                    if (m_buffer.size() > 1024)
                        refuse(plainError(400, "Malformed chunk"));
                    return false;
                }
                QByteArray sizeText = m_buffer.left(eol);
                // Chunk extensions after the semicolon are ignored.
                if (const qsizetype semicolon = sizeText.indexOf(';'); semicolon >= 0)
                    sizeText.truncate(semicolon);
                const auto size = parseLength(sizeText, 16);
                if (!size) {
                    refuse(plainError(400, "Malformed chunk"));
                    return false;
                }
                m_buffer.remove(0, eol + 2);
                if (*size == 0) {
                    m_chunkLeft = -2; // trailers follow
                } else {
                    // The announced size counts before its data is read, so the body never grows
                    // past the cap.
                    if (m_request.body.size() + *size > limits.maxBodyBytes) {
                        refuse(tooLarge());
                        return false;
                    }
                    // The total is not known in advance, so room is booked chunk by chunk;
                    // releaseBody gives the sum back.
                    if (!reserveBody(*size)) {
                        refuse(busy(), true);
                        return false;
                    }
                    m_chunkLeft = *size;
                }
            }
            if (m_chunkLeft == -2) {
                // Trailer fields are read and dropped, up to the empty line.
                const qsizetype eol = m_buffer.indexOf("\r\n");
                if (eol < 0) {
                    if (m_buffer.size() > limits.maxHeaderBytes)
                        refuse(plainError(431, "Request header fields too large"));
                    return false;
                }
                m_buffer.remove(0, eol + 2);
                if (eol == 0) {
                    finishRequest();
                    return true;
                }
                continue;
            }
            if (m_chunkLeft > 0) {
                const qint64 take = std::min<qint64>(m_chunkLeft, m_buffer.size());
                m_request.body += m_buffer.left(take);
                m_buffer.remove(0, take);
                m_chunkLeft -= take;
                if (m_chunkLeft > 0)
                    return false;
            }
            // The CRLF behind the data may arrive in pieces. m_chunkLeft stays 0 meanwhile, so the
            // next call skips the branches above and comes back here.
            if (m_buffer.size() < 2)
                return false;
            if (!m_buffer.startsWith("\r\n")) {
                refuse(plainError(400, "Malformed chunk"));
                return false;
            }
            m_buffer.remove(0, 2);
            m_chunkLeft = -1;
        }
    }

    // Called only after the head has passed its checks, so a client that waits for this go-ahead
    // does not send a body that is refused on its head alone.
    void continueIfAsked()
    {
        if (m_request.header("expect").compare("100-continue", Qt::CaseInsensitive) == 0)
            m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    }

    // refuse() recognises an oversized body by status 413, so a custom answer with another status
    // is closed without the time for dropping input.
    HttpResponse tooLarge() const
    {
        return m_server.m_tooLarge ? m_server.m_tooLarge(m_request.path)
                                   : plainError(413, "Payload too large");
    }

    void upgrade()
    {
        const HttpRequest& r = m_request;
        const auto key = QByteArray::fromBase64Encoding(r.header("sec-websocket-key"));
        // Besides the handshake fields, this needs a websocket handler to be set and the request
        // still replayable from the socket, which rules out one whose start was read along with
        // the request before it.
        const bool valid = r.method == "GET" && hasToken(r.header("connection"), "upgrade")
            && r.header("sec-websocket-version") == "13" && key && key.decoded.size() == 16 && !m_http10
            && m_server.m_webSockets && !m_pipelined && m_socket->isTransactionStarted();
        if (!valid) {
            refuse(plainError(400, "Invalid websocket handshake"));
            return;
        }
        // The websocket side reads the handshake again from the start.
        m_socket->rollbackTransaction();
        m_deadline.stop();
        m_state = State::Closing;
        // Set directly instead of through close(), which would abort the socket that is being
        // handed on. Timers that still fire find the flag and do nothing.
        m_closed = true;
        QSslSocket* socket = m_socket;
        socket->disconnect(this);
        // Without this the socket would be deleted along with its parent, this connection.
        socket->setParent(nullptr);
        m_socket = nullptr;
        // The websocket server holds the socket from here on; this connection is done. The slot
        // goes back when the socket disconnects: the websocket side keeps a closed socket alive
        // until it is itself deleted, which a close from the client never brings about.
        HttpServer& server = m_server;
        // The release hangs on two signals, disconnected and destroyed; the shared flag lets only
        // the first of them count.
        auto released = std::make_shared<bool>(false);
        const auto release = [&server, peer = m_peer, released] {
            if (std::exchange(*released, true))
                return;
            server.connectionClosed(peer);
        };
        QObject::connect(socket, &QAbstractSocket::disconnected, &server, release);
        QObject::connect(socket, &QObject::destroyed, &server, release);
        // The destructor of this object takes one off, so a peer at 3 goes to 4 here, back to 3
        // when this object is deleted, and to 2 when the socket goes. Counting precedes the
        // hand-over so that a disconnect during it finds its entry.
        server.m_perPeer[m_peer] += 1; // counted again until the socket goes
        server.m_connections += 1;
        server.m_webSockets->handleConnection(socket);
        deleteLater();
    }

    void finishRequest()
    {
        // Set before the handler runs, because a reply given inside that call already moves the
        // state on to the next request.
        m_state = State::Waiting;
        m_deadline.stop();
        m_requestDeadline.stop();
        // HTTP/1.0 closes unless the client asks for keep-alive; 1.1 stays open unless it asks for
        // close. Both flags are worked out now because the request is moved away below.
        const bool closeAfter = m_http10 ? !hasToken(m_request.header("connection"), "keep-alive")
                                         : hasToken(m_request.header("connection"), "close");
        const bool head = m_request.method == "HEAD";
        // The handler may keep the reply longer than the connection lives; the answer is then
        // dropped. QPointer does not guard against deletion on another thread, so the reply has to
        // be called on this one.
        QPointer<HttpConnection> self(this);
        m_server.m_handler(std::move(m_request), [self, closeAfter, head](HttpResponse response) {
            if (self)
                self->answer(response, closeAfter, head);
        });
    }

    void write(const HttpResponse& response, bool closeAfter, bool head)
    {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
            + reasonPhrase(response.status) + "\r\n";
        for (const auto& [name, value] : response.headers)
            out += name + ": " + value + "\r\n";
        // Length and connection headers are added here, so a response must not bring its own. For
        // HEAD the length still tells the size of the body that is left out.
        out += "content-length: " + QByteArray::number(response.body.size()) + "\r\n";
        if (closeAfter)
            out += "connection: close\r\n";
        out += "\r\n";
        if (!head)
            out += response.body;
        m_socket->write(out);
    }

    void answer(const HttpResponse& response, bool closeAfter, bool head)
    {
        if (m_closed)
            return;
        write(response, closeAfter, head);
        // The body's room stays booked while the handler works and is freed only now, so slow
        // handlers count against the limit as well.
        releaseBody();
        if (closeAfter) {
            closeAfterWrite();
            return;
        }
        // The next request waits until this answer has mostly left: a client that sends but
        // does not read holds one answer here, never a queue of them.
        if (unsent() > m_server.m_limits.maxUnsentBytes) {
            m_state = State::Draining;
            m_deadline.start(m_server.m_limits.idleMs);
            return;
        }
        nextRequest();
    }

    // Adds the plain bytes not yet encrypted to the encrypted bytes not yet sent; either alone
    // would miss part of the answer.
    qint64 unsent() const { return m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite(); }

    void drained()
    {
        if (m_closed || m_state != State::Draining)
            return;
        // Writing progresses: the client reads, slowly perhaps, but it reads.
        m_deadline.start(m_server.m_limits.idleMs);
        if (unsent() <= m_server.m_limits.maxUnsentBytes)
            nextRequest();
    }

    void nextRequest()
    {
        m_state = State::Head;
        m_request = HttpRequest {};
        m_contentLength = 0;
        m_deadline.start(m_server.m_limits.idleMs);
        // Bytes already read belong to the next request. They cannot be given back to the
        // socket, so that request cannot be a websocket upgrade.
        m_pipelined = !m_buffer.isEmpty();
        if (m_pipelined) {
            m_headStarted = true;
            m_deadline.start(m_server.m_limits.requestHeadMs);
            m_requestDeadline.start(m_server.m_limits.requestMs);
        }
        process();
        // Bytes that came in during Waiting or Draining have already had their readyRead signal,
        // and no other need follow, so they are fetched here. If process() has moved on to a state
        // that does not read, this returns at once.
        readMore();
    }

    // Answers and ends the connection without keeping what else the client sends. After a
    // refused body, what arrives for a little while is read and dropped, so that a client still
    // sending sees the answer instead of a reset connection.
    void refuse(const HttpResponse& response, bool bodyOnItsWay = false)
    {
        if (m_socket->isTransactionStarted())
            m_socket->commitTransaction();
        write(response, true, false);
        releaseBody();
        if (response.status != 413 && !bodyOnItsWay) {
            closeAfterWrite(); // nothing more is on its way
            return;
        }
        m_state = State::Closing;
        m_requestDeadline.stop();
        m_buffer.clear();
        m_deadline.start(kLingerMs);
        // Drops the normal handlers, so that later input is no longer parsed. The deadline timer
        // is a separate sender and still closes the connection.
        m_socket->disconnect(this);
        connect(m_socket, &QSslSocket::disconnected, this, [this] { close(); });
        connect(m_socket, &QSslSocket::readyRead, this, [this] {
            m_lingered += m_socket->skip(m_socket->bytesAvailable());
            if (m_lingered > kLingerBytes)
                close();
        });
    }

    // Lets the answer leave before disconnecting, but for two seconds at most, after which the
    // deadline aborts the socket.
    void closeAfterWrite()
    {
        m_state = State::Closing;
        m_requestDeadline.stop();
        m_deadline.start(2000);
        m_socket->disconnect(this);
        connect(m_socket, &QSslSocket::disconnected, this, [this] { close(); });
        connect(m_socket, &QSslSocket::bytesWritten, this, [this] {
            if (m_socket->bytesToWrite() == 0 && m_socket->encryptedBytesToWrite() == 0)
                m_socket->disconnectFromHost();
        });
        // If the answer has already left, no further bytesWritten would come to trigger the check
        // above, so it is made once here.
        if (m_socket->bytesToWrite() == 0 && m_socket->encryptedBytesToWrite() == 0)
            m_socket->disconnectFromHost();
    }

    HttpServer& m_server;
    // Null after an upgrade, when the socket belongs to the websocket side.
    QSslSocket* m_socket;
    // Key into the server's peer counts, kept here because the destructor needs it when the socket
    // may be gone.
    QString m_peer;
    QTimer m_deadline;
    QTimer m_requestDeadline;
    // Bytes taken from the socket and not yet used; they may reach into the next request.
    QByteArray m_buffer;
    HttpRequest m_request;
    State m_state = State::Head;
    qint64 m_contentLength = 0;
    // Above 0: data bytes left in the chunk; 0: its closing CRLF is due; -1: a size line is due;
    // -2: trailers are being read.
    qint64 m_chunkLeft = -1;
    bool m_headStarted = false; // the request head deadline runs
    bool m_encrypted = false;
    bool m_closed = false;
    bool m_http10 = false;
    bool m_pipelined = false; // the buffer held the start of this request before it was parsed
    qint64 m_lingered = 0;
    qint64 m_reserved = 0; // of the server's room for bodies
};

HttpServer::HttpServer(QSslConfiguration tls, ConnectionLimits limits, QObject* parent)
    : QTcpServer(parent)
    , m_tls(std::move(tls))
    , m_limits(limits)
{
    // The kernel queue of connections that are not yet accepted; Qt's default is 50.
    setListenBacklogSize(1024);
}

HttpServer::~HttpServer()
{
    // Connections tell the server when they end: they go while it is still whole.
    const QObjectList kids = children();
    // Left to the QObject base, the children would be deleted after the members their destructors
    // use. The list is a copy because each deletion changes children(), and the cast gives null
    // for other children, which delete ignores.
    for (QObject* child : kids)
        delete dynamic_cast<HttpConnection*>(child);
}

void HttpServer::setWebSocketHandler(std::function<void(std::unique_ptr<QWebSocket>)> onWebSocket)
{
    // Non-secure because TLS already ended in the socket that upgrade() passes in; this server is
    // not told to listen itself.
    m_webSockets = std::make_unique<QWebSocketServer>(
        QStringLiteral("orvanta-backend"), QWebSocketServer::NonSecureMode);
    m_webSockets->setHandshakeTimeout(std::chrono::milliseconds(m_limits.requestHeadMs));
    QWebSocketServer* server = m_webSockets.get();
    connect(server, &QWebSocketServer::newConnection, this, [server, onWebSocket] {
        // Each pending socket is taken out in the loop, and its ownership passes to the handler.
        while (server->hasPendingConnections())
            onWebSocket(std::unique_ptr<QWebSocket>(server->nextPendingConnection()));
    });
}

void HttpServer::incomingConnection(qintptr descriptor)
{
    auto socket = std::make_unique<QSslSocket>();
    if (!socket->setSocketDescriptor(descriptor))
        return;
    const QString peer = socket->peerAddress().toString();
    // Checked before TLS starts, so a peer over its limit costs no handshake and gets no HTTP
    // answer. With a limit of 8, the eighth connection finds 7 and passes; the ninth finds 8 and
    // is aborted.
    if (m_perPeer.value(peer) >= m_limits.maxConnectionsPerPeer) {
        socket->abort();
        return;
    }
    m_perPeer[peer] += 1;
    m_connections += 1;
    socket->setSslConfiguration(m_tls);
    // Owned by the server as its parent until close() or an upgrade schedules its deletion; its
    // destructor undoes the two counts above.
    new HttpConnection(*this, socket.release(), peer);
}

void HttpServer::connectionClosed(const QString& peer)
{
    m_connections -= 1;
    // Entries are removed at zero, or the map would keep one for each address ever seen.
    if (--m_perPeer[peer] <= 0)
        m_perPeer.remove(peer);
}

} // namespace orvanta::backend
