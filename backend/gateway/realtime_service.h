#pragma once

#include "backend/gateway/http.h"
#include "backend/gateway/options.h"
#include "backend/gateway/realtime_socket.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <memory>
#include <vector>

namespace orvanta::backend {

class AuthService;
class ConnectionPool;
class PgConnection;
class SchemaCache;
class SqlResult;

// The realtime gateway: the channel protocol over a websocket with postgres-change
// subscriptions. Committed row changes arrive as database notifications; each reaches only
// the subscribers whose filter matches and whose read policies allow the row.
class RealtimeService : public QObject {
    Q_OBJECT
public:
    RealtimeService(ConnectionPool& pool, SchemaCache& schema, AuthService& auth,
        const BackendOptions& options, QObject* parent = nullptr);
    ~RealtimeService() override;

    void addConnection(std::unique_ptr<RealtimeSocket> socket);
    // Change rows of realtime.changes were committed (in the order of `ids`).
    void deliverChanges(const QList<qint64>& ids);
    int connectionCount() const { return int(m_connections.size()); }
    // These sessions signed out or were revoked: their channels end now.
    void endSessions(const QStringList& sessionIds);

    struct Filter {
        QString column;
        QString op; // eq, neq, lt, lte, gt, gte, in
        QStringList values;
    };
    // "recipient_id=eq.<id>"; nullopt when the text is not a filter.
    static std::optional<Filter> parseFilter(const QString& text);

private:
    // Row `row` of the deleted change rows, to the subscribers it concerns.
    void deliverRow(const SqlResult& r, int row, const QSet<QString>& liveSessions);

    struct Subscription {
        int id = 0;
        QString event; // INSERT, UPDATE, DELETE or *
        QString table;
        QString filterText;
        std::optional<Filter> filter;
    };
    struct Channel {
        QString topic;
        QString joinRef;
        Caller caller;
        std::vector<Subscription> subscriptions;
    };
    struct Connection {
        std::unique_ptr<RealtimeSocket> socket;
        QHash<QString, Channel> channels;
        QElapsedTimer lastSeen;
        // The signed-in user whose channels it carries; empty while it has none (anonymous).
        QString owner;
        bool arrays = false; // protocol 2.0.0 frames messages as [join_ref, ref, topic, event, payload]
    };

    void onMessage(Connection* connection, const QString& text);
    void join(Connection* connection, const QString& topic, const Json& payload, const Json& ref,
        const Json& joinRef);
    void send(Connection* connection, const Json& message);
    void reply(Connection* connection, const QString& topic, const Json& ref, const Json& joinRef, bool ok,
        const Json& response);
    // The condition under which `caller` reads a row of `table` that passes `filter` (its values
    // read from $2 as a JSON array, into `values`); empty when the caller reads none.
    QString readWhere(const Caller& caller, const QString& table, const Filter* filter, Json* values) const;
    // Subscriptions the channels of `userId` hold, on every socket but `except`'s `topic`.
    int subscriptionsOf(const QString& userId, const Connection* except, const QString& topic) const;
    void closeChannel(Connection* connection, const QString& topic, const QString& reason);
    void sweep();
    void drop(Connection* connection);
    // Keeps the sockets of `owner` (anonymous when empty) within their share: the one that has
    // been silent longest, `keep` aside, makes way.
    void makeRoom(const QString& owner, const Connection* keep);
    // Ends a socket made to make way, saying why.
    void evict(Connection* connection, const QString& reason);

    PgConnection& db() const;
    ConnectionPool& m_pool;
    SchemaCache& m_schema;
    AuthService& m_auth;
    BackendOptions m_options;
    std::vector<std::unique_ptr<Connection>> m_connections;
    int m_nextSubscription = 1;
    QTimer m_sweep;
};

} // namespace orvanta::backend
