#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QUrl>
#include <optional>
#include <vector>

namespace orvanta::testing {

struct RawReply {
    int status = 0; // 0 when no complete answer came
    QByteArray head;
    QByteArray body;
    QByteArray header(const QByteArray& lowerName) const;
};

// One side of a TCP connection of this machine as the kernel sees it (from /proc/net/tcp): what
// the server did with a connection shows there before any answer does.
struct TcpSide {
    quint16 localPort = 0;
    quint16 remotePort = 0;
    int state = 0; // the kernel's TCP state: 1 established, 8 waiting for its own close, ...
    qint64 unsent = 0; // written by this side and not yet taken by the other
    qint64 unread = 0; // arrived and not yet read by this side's program
};
std::vector<TcpSide> tcpSides();
// True when the server on `port` has closed every connection whose client closed it.
bool serverClosedWhatClientsClosed(quint16 port);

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
    // The server's side of this connection; none once the server has let it go.
    std::optional<TcpSide> serverSide() const;

private:
    QUrl m_base;
    QSslConfiguration m_tls;
    QHostAddress m_source;
    QSslSocket m_socket;
    QByteArray m_buffer;
};

} // namespace orvanta::testing
