/*
 * Runs a small HTTPS server inside the test's own event loop. The start call makes a key and
 * certificate, loads them into the TLS configuration and begins to listen; after that, each
 * connection's bytes gather in a buffer of its own until a whole request head can be cut out,
 * noted and passed to the callback. Replies go out only while the event loop turns. The link and
 * origin hold a usable port only after a successful start, and a client that verifies its peer
 * must be given the certificate, which no authority has signed.
 */
#pragma once

#include <QFile>
#include <QHash>
#include <QPointer>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <functional>

namespace orvanta::test {

// An HTTPS server on 127.0.0.1 with a certificate of its own (made by openssl for one day). Each
// request head is handed to `answer`, which writes the reply on the socket or, for a silent server,
// nothing. Keep-alive connections carry several requests one after another.
class LoopbackHttps : public QObject {
public:
    // The path and the whole request head.
    using Answer = std::function<void(QSslSocket* socket, const QByteArray& path, const QByteArray& head)>;

    // The pointers turn null for sockets that are already deleted, so the list may keep entries of
    // closed connections.
    ~LoopbackHttps() override
    {
        // Sockets outlive this object's members while QObject deletes them: they must not call back.
        for (const QPointer<QSslSocket>& socket : m_sockets)
            if (socket)
                socket->disconnect(this);
    }

    // Empty when the server runs; otherwise why it could not.
    QString start(Answer answer)
    {
        m_answer = std::move(answer);
        if (!QSslSocket::supportsSsl())
            return QStringLiteral("no TLS backend");
        const QString key = m_folder.filePath(QStringLiteral("key.pem"));
        const QString cert = m_folder.filePath(QStringLiteral("cert.pem"));
        QProcess openssl;
        // The key is written without a passphrase so that it can be loaded unattended, and the
        // address stands in subjectAltName because clients match the host against that field.
        openssl.start(QStringLiteral("openssl"),
            { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("1"),
                QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"), key,
                QStringLiteral("-out"), cert });
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            return QStringLiteral("openssl could not make a certificate");
        QFile keyFile(key), certFile(cert);
        if (!keyFile.open(QIODevice::ReadOnly) || !certFile.open(QIODevice::ReadOnly))
            return QStringLiteral("the certificate files are unreadable");
        m_certificate = QSslCertificate(certFile.readAll(), QSsl::Pem);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(m_certificate);
        // The algorithm must match the kind of key requested from openssl above; a mismatch gives
        // a null key.
        tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem));
        m_server.setSslConfiguration(tls);
        QObject::connect(&m_server, &QSslServer::pendingConnectionAvailable, this, [this] {
            // One signal may stand for several waiting connections, so the queue is drained.
            while (auto* socket = qobject_cast<QSslSocket*>(m_server.nextPendingConnection())) {
                m_sockets << socket;
                QObject::connect(socket, &QSslSocket::readyRead, this, [this, socket] { read(socket); });
                QObject::connect(socket, &QSslSocket::disconnected, this, [this, socket] {
                    // The table is keyed by address: a leftover entry would hand its bytes to a
                    // later socket at the same place.
                    m_buffers.remove(socket);
                    // The socket is still emitting its signal here, so it may not be deleted at
                    // once.
                    socket->deleteLater();
                });
            }
        });
        // With no port given the system picks a free one, so servers can run side by side.
        if (!m_server.listen(QHostAddress::LocalHost))
            return QStringLiteral("cannot listen on the loopback address");
        return {};
    }

    QSslCertificate certificate() const { return m_certificate; }
    QUrl link(const QString& path) const
    {
        // The path follows the port directly, so it must begin with a slash.
        return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }
    QString origin() const { return QStringLiteral("https://127.0.0.1:%1").arg(m_server.serverPort()); }
    const QList<QByteArray>& paths() const { return m_paths; }

    static void reply(QSslSocket* socket, int status, const QByteArray& type, const QByteArray& body,
        const QByteArray& extraHeaders = {})
    {
        // The length lets the client find the end of the body while the connection stays open.
        // Each extra header must bring its own line end, since the closing blank line follows
        // directly.
        socket->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: " + type
            + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + extraHeaders + "\r\n");
        socket->write(body);
    }

private:
    // Heads may arrive in pieces or several at once; an unfinished one waits in the buffer.
    // Everything after a blank line counts as the next head, which suits requests without a body.
    void read(QSslSocket* socket)
    {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        for (qsizetype end = buffer.indexOf("\r\n\r\n"); end >= 0; end = buffer.indexOf("\r\n\r\n")) {
            const QByteArray head = buffer.left(end + 4);
            buffer.remove(0, end + 4);
            // "GET /a HTTP/1.1" gives "/a"; a head without a space gives an empty path.
            const QByteArray path = head.split(' ').value(1);
            m_paths << path;
            m_answer(socket, path, head);
        }
    }

    QTemporaryDir m_folder;
    QSslServer m_server;
    QSslCertificate m_certificate;
    Answer m_answer;
    QHash<QSslSocket*, QByteArray> m_buffers;
    QList<QPointer<QSslSocket>> m_sockets;
    QList<QByteArray> m_paths;
};

} // namespace orvanta::test
