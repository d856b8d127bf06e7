/*
 * Speaks HTTP over a bare socket, so that tests decide which bytes go out and when, and see how
 * the server treats the connection. A connection is opened first, plain or encrypted, then bytes
 * are written and replies read one at a time. Bytes beyond one reply wait in a buffer shared by
 * successive reads. The kernel's table of TCP connections shows the server's end of the same
 * connection, which works because both ends are on one machine.
 */
#include "raw_https.h"

#include <QDeadlineTimer>
#include <QFile>

namespace orvanta::testing {

// The name is compared as given, so it must be in lower case. The first match wins, and trimming
// also removes the carriage return left by the split.
QByteArray RawReply::header(const QByteArray& lowerName) const
{
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == lowerName)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

std::vector<TcpSide> tcpSides()
{
    // Lines such as "0: 0100007F:1F90 0100007F:C350 01 00000000:00000000 ...", in hexadecimal.
    std::vector<TcpSide> out;
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return out;
    table.readLine(); // the column names
    while (!table.atEnd()) {
        const QList<QByteArray> fields = table.readLine().simplified().split(' ');
        if (fields.size() < 5)
            continue;
        const QList<QByteArray> queues = fields[4].split(':');
        TcpSide side;
        // Ports follow the colon in hexadecimal: 1F90 is 8080 and C350 is 50000.
        side.localPort = quint16(fields[1].mid(fields[1].indexOf(':') + 1).toUInt(nullptr, 16));
        side.remotePort = quint16(fields[2].mid(fields[2].indexOf(':') + 1).toUInt(nullptr, 16));
        side.state = fields[3].toInt(nullptr, 16);
        side.unsent = queues.value(0).toLongLong(nullptr, 16);
        side.unread = queues.value(1).toLongLong(nullptr, 16);
        out.push_back(side);
    }
    return out;
}

bool serverClosedWhatClientsClosed(quint16 port)
{
    // State 8 is CLOSE_WAIT: the other end has closed and this end has not yet.
    constexpr int kCloseWait = 8;
    for (const TcpSide& side : tcpSides())
        if (side.localPort == port && side.state == kCloseWait)
            return false;
    return true;
}

RawHttps::RawHttps(QUrl base, QSslConfiguration tls, QHostAddress source)
    : m_base(std::move(base))
    , m_tls(std::move(tls))
    , m_source(std::move(source))
{
    m_socket.setSslConfiguration(m_tls);
    m_socket.setPeerVerifyName(m_base.host());
}

bool RawHttps::connectPlain()
{
    if (!m_socket.bind(m_source))
        return false;
    m_socket.connectToHost(m_base.host(), quint16(m_base.port()));
    return m_socket.waitForConnected(10000);
}

bool RawHttps::connectEncrypted()
{
    if (!m_socket.bind(m_source))
        return false;
    m_socket.connectToHostEncrypted(m_base.host(), quint16(m_base.port()));
    if (!m_socket.waitForEncrypted(10000))
        return false;
    // Sends small writes at once instead of holding them back to be joined.
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return true;
}

std::optional<TcpSide> RawHttps::serverSide() const
{
    const quint16 server = quint16(m_base.port());
    const quint16 client = m_socket.localPort();
    // A local connection is listed once from each end; the server's row is the one with its port
    // as the local one.
    for (const TcpSide& side : tcpSides())
        if (side.localPort == server && side.remotePort == client)
            return side;
    return std::nullopt;
}

bool RawHttps::write(const QByteArray& bytes)
{
    if (m_socket.write(bytes) != bytes.size())
        return false;
    // Both counts must reach zero, since bytes that left the plain buffer may still wait in
    // encrypted form.
    while (m_socket.bytesToWrite() > 0 || m_socket.encryptedBytesToWrite() > 0)
        if (!m_socket.waitForBytesWritten(10000))
            return false;
    return true;
}

RawReply RawHttps::readReply(int ms)
{
    RawReply out;
    QDeadlineTimer deadline(ms);
    qsizetype headEnd = -1;
    qint64 length = -1;
    while (true) {
        m_buffer += m_socket.readAll();
        if (headEnd < 0) {
            headEnd = m_buffer.indexOf("\r\n\r\n");
            if (headEnd >= 0) {
                out.head = m_buffer.left(headEnd);
                const QList<QByteArray> statusLine = out.head.left(out.head.indexOf("\r\n")).split(' ');
                out.status = statusLine.size() > 1 ? statusLine[1].toInt() : 0;
                // Without this header the length is 0, and the reply ends with its head.
                length = out.header("content-length").toLongLong();
            }
        }
        // The 4 is the blank line that ends the head: with a head of 100 bytes and a length of 20,
        // 124 bytes are needed.
        if (headEnd >= 0 && m_buffer.size() - headEnd - 4 >= length) {
            out.body = m_buffer.mid(headEnd + 4, length);
            m_buffer.remove(0, headEnd + 4 + length);
            return out;
        }
        if (deadline.hasExpired() || m_socket.state() != QAbstractSocket::ConnectedState)
            break;
        m_socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    }
    // What arrived so far stays buffered, and the caller gets the head, if it was complete,
    // without status or body.
    m_buffer += m_socket.readAll();
    RawReply incomplete;
    incomplete.head = out.head;
    return incomplete;
}

bool RawHttps::waitClosed(int ms)
{
    QDeadlineTimer deadline(ms);
    while (m_socket.state() != QAbstractSocket::UnconnectedState) {
        if (deadline.hasExpired())
            return false;
        // Incoming data is discarded, not buffered for readReply.
        m_socket.readAll();
        m_socket.waitForReadyRead(int(std::max<qint64>(1, std::min<qint64>(200, deadline.remainingTime()))));
    }
    return true;
}

} // namespace orvanta::testing
