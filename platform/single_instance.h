#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace orvanta {

// Lets a second start of the program hand its deep link to the instance that already runs. The running
// instance listens on a local socket inside the user's private runtime folder; the socket file is
// readable by its owner only, and both ends check the other's user id, so no other user can hand in a
// link or pose as the running instance.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `serverName` is a full socket path; empty means defaultServerName().
    explicit SingleInstance(const QString& serverName = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // <user runtime folder>/orvanta-<link scheme>.socket
    static QString defaultServerName();

    enum class HandOff {
        taken, // a running instance took the link (it judges the link itself)
        noInstance, // nobody listens: this start is the first
        failed, // an instance listens but did not confirm within the time limit
    };

    // Client side, used before any window exists (works without an application object).
    HandOff handOffLink(const QString& link, int timeoutMs = 3000);
    // True when a running instance took the link and confirmed it within `timeoutMs`.
    bool handOff(const QString& link, int timeoutMs = 3000)
    {
        return handOffLink(link, timeoutMs) == HandOff::taken;
    }

    // Server side: starts listening. A socket left behind by an instance that no longer answers is
    // replaced; one that still answers is left alone (false).
    bool listen();
    bool isListening() const;
    QString serverName() const { return m_serverName; }

signals:
    void linkReceived(const QString& link);

private:
    void accept();
    void readFrom(QLocalSocket* socket);

    QString m_serverName;
    QLocalServer* m_server = nullptr;
};

// True when the socket's peer runs as the same user as this process.
bool peerIsSameUser(qintptr socketDescriptor);

// The first argument that names the program's own scheme ("<scheme>:", any case), well formed or
// not: the running instance judges what it is given.
QString deepLinkArgument(const QStringList& arguments);

} // namespace orvanta
