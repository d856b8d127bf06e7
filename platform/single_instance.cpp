#include "platform/single_instance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QtEndian>
#include <algorithm>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvanta {

namespace {

// A link is a short URL; anything longer is not one of ours.
constexpr quint32 kMaxLinkBytes = 64 * 1024;
constexpr char kTaken = 0x01;
constexpr int kPeerTimeoutMs = 5000;

QByteArray frame(const QString& link)
{
    const QByteArray bytes = link.toUtf8();
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(bytes.size()), out.data());
    return out + bytes;
}

// A folder only its owner, this user, can enter (as the runtime folder is made).
bool isPrivateFolder(const QString& path)
{
    struct stat status { };
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode)
        && status.st_uid == ::getuid() && (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

} // namespace

bool peerIsSameUser(qintptr socketDescriptor)
{
    if (socketDescriptor < 0)
        return false;
    ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == getuid();
}

QString deepLinkArgument(const QStringList& arguments)
{
    const QString prefix = QStringLiteral(ORVANTA_LINK_SCHEME ":");
    for (const QString& argument : arguments) {
        if (argument.startsWith(prefix, Qt::CaseInsensitive))
            return argument;
    }
    return {};
}

SingleInstance::SingleInstance(const QString& serverName, QObject* parent)
    : QObject(parent)
    , m_serverName(serverName.isEmpty() ? defaultServerName() : serverName)
{ }

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultServerName()
{
    // The runtime folder is private to the user (mode 0700); Qt creates it when it is missing.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(
        QStringLiteral("orvanta-%1.socket").arg(QStringLiteral(ORVANTA_LINK_SCHEME)));
}

SingleInstance::HandOff SingleInstance::handOffLink(const QString& link, int timeoutMs)
{
    if (link.isEmpty())
        return HandOff::noInstance;
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(timeoutMs))
        return HandOff::noInstance;
    // Someone else's socket in our place is no instance of ours.
    if (!peerIsSameUser(socket.socketDescriptor()))
        return HandOff::noInstance;
    socket.write(frame(link));
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(timeoutMs))
            return HandOff::failed;
    }
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(timeoutMs))
            return HandOff::failed;
    }
    char answer = 0;
    socket.getChar(&answer);
    socket.disconnectFromServer();
    return answer == kTaken ? HandOff::taken : HandOff::failed;
}

bool SingleInstance::listen()
{
    if (m_server)
        return true;
    // Someone answers on the socket: a live instance, leave it alone. (Listening would silently take
    // the name over: the socket is made elsewhere and renamed into place.)
    {
        QLocalSocket probe;
        probe.connectToServer(m_serverName);
        if (probe.waitForConnected(1000)) {
            probe.disconnectFromServer();
            return false;
        }
    }
    // Whatever is left there belongs to an instance that ended without cleaning up.
    QLocalServer::removeServer(m_serverName);
    auto server = new QLocalServer(this);
    // In a folder only this user can enter (the runtime folder), nobody else reaches the socket.
    // Anywhere else Qt's option keeps them out: it makes the socket in a new folder, sets its mode
    // and renames it into place, then removes that folder, which some file systems answer with a
    // synchronous discard (about 2 ms of the start).
    // (A bare name is Qt's to place, in the shared temporary folder.)
    if (!QDir::isAbsolutePath(m_serverName) || !isPrivateFolder(QFileInfo(m_serverName).absolutePath()))
        server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_serverName)) {
        delete server;
        return false;
    }
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

void SingleInstance::accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (!peerIsSameUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A peer that never finishes its message is dropped.
        QTimer::singleShot(kPeerTimeoutMs, socket, [socket] { socket->abort(); });
        readFrom(socket);
    }
}

void SingleInstance::readFrom(QLocalSocket* socket)
{
    if (socket->property("orvantaDone").toBool())
        return;
    // A link longer than any of ours is read past and dropped, but still answered: the second start
    // must end, not open a window of its own.
    const qint64 discarding = socket->property("orvantaDiscard").toLongLong();
    if (discarding > 0) {
        const qint64 left
            = discarding - socket->read(std::min<qint64>(discarding, socket->bytesAvailable())).size();
        socket->setProperty("orvantaDiscard", left);
        if (left == 0) {
            socket->setProperty("orvantaDone", true);
            socket->putChar(kTaken);
            socket->flush();
            socket->disconnectFromServer();
        }
        return;
    }
    if (socket->bytesAvailable() < 4)
        return;
    QByteArray head = socket->peek(4);
    const quint32 size = qFromBigEndian<quint32>(head.constData());
    if (size == 0) {
        socket->abort();
        return;
    }
    if (size > kMaxLinkBytes) {
        socket->read(4);
        socket->setProperty("orvantaDiscard", qint64(size));
        readFrom(socket);
        return;
    }
    if (socket->bytesAvailable() < qint64(4 + size))
        return;
    socket->read(4);
    const QString link = QString::fromUtf8(socket->read(size));
    socket->setProperty("orvantaDone", true);
    QPointer<QLocalSocket> guard(socket);
    emit linkReceived(link);
    if (guard) {
        guard->putChar(kTaken);
        guard->flush();
        guard->disconnectFromServer();
    }
}

} // namespace orvanta
