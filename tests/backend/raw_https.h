#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QUrl>

namespace orvanta::testing {

struct RawReply {
    int status = 0; // 0 when no complete answer came
    QByteArray head;
    QByteArray body;
    QByteArray header(const QByteArray& lowerName) const;
};

// One HTTPS connection spoken byte by byte, for what a well-behaved client never sends:
// oversized heads, endless bodies, broken upgrades. It can come from another loopback address
// (127.0.0.2, ...) so that limits per peer can be told apart. Blocking; no event loop needed.
class RawHttps {
public:
    RawHttps(QUrl base, QSslConfiguration tls, QHostAddress source = QHostAddress::LocalHost);

    // TCP only, no TLS handshake: false when the connection is refused.
    bool connectPlain();
    bool connectEncrypted();
    bool write(const QByteArray& bytes);
    RawReply readReply(int ms = 10000);
    // True when the server closes the connection within `ms`.
    bool waitClosed(int ms);
    QSslSocket& socket() { return m_socket; }

private:
    QUrl m_base;
    QSslConfiguration m_tls;
    QHostAddress m_source;
    QSslSocket m_socket;
    QByteArray m_buffer;
};

} // namespace orvanta::testing
