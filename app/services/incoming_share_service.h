#pragma once

#include "core/change_notifier.h"

#include <QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>

namespace orvanta {

class DeepLinks;

// One queued incoming thing: exactly one of the first five fields is set.
struct IncomingItem {
    std::optional<QString> photoPath;
    std::optional<QString> filePath;
    std::optional<QString> sharedText;
    std::optional<QString> inviteToken; // 43 characters of A–Z, a–z, 0–9, "_" and "-"
    std::optional<QString> groupId; // a UUID in lower case
    bool truncated = false;
    bool appleRoute = false;

    static IncomingItem invite(const QString& token);
    static IncomingItem group(const QString& id);

    friend bool operator==(const IncomingItem&, const IncomingItem&) = default;
};

// Tour and journey-group invitation links opened on this computer, from the link the program was
// started with and from links handed over by later starts. Their form is checked strictly; accepted
// ones wait in `items` until the home shell takes them. The sign-in callback travels the same way
// but belongs to the backend client; on this platform no shared photos, files or texts arrive.
class IncomingShareService : public QObject, public ChangeNotifier {
    Q_OBJECT
public:
    // `backendUrl`: the backend project's address, whose host serves the web form of the links;
    // `scheme`: the program's own link scheme.
    IncomingShareService(DeepLinks* links, QUrl backendUrl, QString scheme, QObject* parent = nullptr);
    ~IncomingShareService() override;

    const QUrl& backendUrl() const { return m_backendUrl; }
    const QList<IncomingItem>& items() const { return m_items; }

    // Listens to incoming links and takes the start link.
    QCoro::Task<void> start();
    // Queues an item the platform handed over (a shared photo, file or text), once.
    void add(const IncomingItem& item);
    // Drops the item and deletes its photo or file when that is a copy this program made in its own
    // temporary folder; a file anywhere else is the user's and stays.
    void remove(const IncomingItem& item);
    // Where copies of handed-over files are kept (a folder of its own under the system's temporary
    // folder unless set).
    QString temporaryFolder() const { return m_temporaryFolder; }
    void setTemporaryFolder(const QString& folder) { m_temporaryFolder = folder; }
    void dispose() override;

    // Queues the link when it is a well-formed invitation; answers whether it was one.
    bool handleLink(const QString& link);

private:
    bool invitationLink(const QUrl& link, const QString& kind) const;
    // The resolved path of a file inside the temporary folder; none for anything else.
    std::optional<QString> ownCopy(const QString& path) const;
    void changed();

    DeepLinks* m_links;
    QUrl m_backendUrl;
    QString m_scheme;
    QList<IncomingItem> m_items;
    QString m_temporaryFolder;
    QMetaObject::Connection m_linkSubscription;
    bool m_disposed = false;
};

} // namespace orvanta
