#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

namespace orvanta::backend {

// What one peer may cost the server before it has proven anything.
struct ConnectionLimits {
    qint64 maxBodyBytes = 52 * 1024 * 1024; // larger bodies are refused before they are read
    // The header fields together, every field included (431 past it). Beast stores no field of
    // 64 KiB or more, so this stays well below that.
    int maxHeaderBytes = 32 * 1024;
    // The request target (414 past it). A guarded write of a place carries its stored web
    // information (up to 16 KiB of JSON, up to three times that once percent-encoded) in its filter.
    int maxTargetBytes = 96 * 1024;
    int handshakeMs = 5000; // from accept to a finished TLS handshake
    int requestHeadMs = 10000; // from the first byte of a request to its last header
    int idleMs = 60000; // between requests, and between pieces of a body
    // From the first byte of a request to the last byte of its body, however it trickles in.
    int requestMs = 120000;
    // Open at once over all clients. Every local client shares one address, so nothing is
    // counted per address: at the cap the connection idle longest makes way for a new one.
    int maxConnections = 2048;
    // Request bodies held at once over all connections: a body that would pass it is answered
    // 503 before it is read.
    qint64 maxBufferedBodyBytes = 256 * 1024 * 1024;
};

struct HttpRequest {
    QByteArray method; // upper case: GET, POST, ...
    QString path; // percent-decoded
    QList<QPair<QString, QString>> query; // decoded ("+" is a blank), in request order
    QList<QPair<QByteArray, QByteArray>> headers; // names in lower case
    QByteArray body;
    QHostAddress remote;

    QByteArray header(const QByteArray& lowerName) const;
    bool hasQuery(const QString& name) const;
    QString queryValue(const QString& name) const;
};

// A body too large to hold whole: the transport reads its next piece only once the last one is
// written, so a client that reads slowly holds one piece, never the whole answer. Read on the
// transport's threads, one piece at a time.
class BodyStream {
public:
    virtual ~BodyStream() = default;
    virtual qint64 size() const = 0;
    // The next piece, at most `maxBytes`; empty when nothing more can be read.
    virtual QByteArray read(qint64 maxBytes) = 0;
    // The same for a source that waits for its data: `ready` gets the piece, on any thread, and
    // never before this call has returned unless the piece was there at once.
    virtual void readAsync(qint64 maxBytes, std::function<void(QByteArray)> ready) { ready(read(maxBytes)); }
    // When the whole body must have gone out; the connection is ended then, however far it got.
    virtual std::chrono::steady_clock::time_point deadline() const
    {
        return std::chrono::steady_clock::time_point::max();
    }
};

struct HttpResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::shared_ptr<BodyStream> stream; // in place of `body` when set
    int delayMs = 0; // held back this long before it is sent, without holding a worker

    static HttpResponse json(int status, const Json& value);
    static HttpResponse jsonText(int status, QByteArray text);
    static HttpResponse empty(int status);
    static HttpResponse html(int status, const QString& page);
    static HttpResponse redirect(const QString& location);
    HttpResponse& withHeader(const QByteArray& name, const QByteArray& value);
};

// Reads outside JSON. Nesting deeper than `maxDepth` counts as invalid: deeply nested input
// would otherwise exhaust the stack of everything that walks it. Throws std::exception when the
// text is not JSON.
Json parseOutsideJson(const QByteArray& text, int maxDepth = 128);

// Outside text for a log line: control characters and backslashes written as escapes, so that
// nothing a client sends can start a line of its own.
QString logSafe(const QString& text);

// Compares a presented key with a secret in time that does not depend on where they differ.
// An empty secret matches nothing.
bool sameSecret(const QString& presented, const QString& secret);

// Splits a raw query string the way the REST protocol reads it.
QList<QPair<QString, QString>> parseQueryString(const QByteArray& raw);

// Who is calling, from the Authorization header.
struct Caller {
    bool authenticated = false;
    QString userId;
    QString sessionId;
    Json claims = Json::object();
    // Set while the token's session is still to be looked up (see AuthService::identify): the
    // caller's first transaction looks it up in the same round trip and clears it.
    std::shared_ptr<bool> sessionUnconfirmed;
    QString role() const { return authenticated ? QStringLiteral("authenticated") : QStringLiteral("anon"); }
};

} // namespace orvanta::backend
