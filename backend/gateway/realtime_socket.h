#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

namespace orvanta::backend {

// One accepted websocket as the realtime side sees it. The transport behind it enforces the
// message size cap (closing with 1009) and the closing handshake's deadline; this side only
// reads whole text messages and answers them.
class RealtimeSocket : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The request the handshake came with: its path and query (the key, the protocol version).
    virtual QUrl requestUrl() const = 0;
    virtual void sendText(const QByteArray& utf8) = 0;
    // Starts the closing handshake; `disconnected` follows once it ends or times out.
    virtual void close(quint16 code, const QString& reason) = 0;
    // Drops the connection at once.
    virtual void abort() = 0;

Q_SIGNALS:
    void textMessageReceived(const QString& text);
    void disconnected();
};

} // namespace orvanta::backend
