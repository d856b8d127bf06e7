/*
 * Pushes committed row changes to WebSocket clients over Phoenix-style channels. A socket enters
 * through addConnection, its messages go to onMessage, and join turns a request into a channel
 * with subscriptions. deliverChanges takes queued changes out of the database and hands them one
 * by one to deliverRow, which asks the database who may read the row before anything is sent. All
 * of it works on m_connections, which owns the sockets and their channels. Raw Connection pointers
 * hold only while listed there, so loops collect what is to be removed and remove it afterwards.
 */
#include "backend/gateway/realtime_service.h"

#include "backend/gateway/auth_service.h"
#include "backend/gateway/caller_scope.h"
#include "backend/gateway/postgres.h"
#include "backend/gateway/schema_cache.h"

#include <QDateTime>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <QUrlQuery>
#include <algorithm>

namespace orvanta::backend {

namespace {

constexpr qint64 kIdleLimitMs = 60000; // clients send a heartbeat every 25-30 s
constexpr quint16 kCloseProtocolError = 1002;
constexpr quint16 kClosePolicyViolated = 1008;

// An anonymous caller has no token that could run out. A signed-in one whose exp claim is missing
// or not a number counts as expired, and so does one whose exp equals the current second: exp 1000
// is over at second 1000.
bool tokenExpired(const Caller& caller)
{
    if (!caller.authenticated)
        return false;
    auto exp = caller.claims.find("exp");
    return exp == caller.claims.end() || !exp->is_number()
        || exp->get<double>() <= double(QDateTime::currentSecsSinceEpoch());
}

// Cuts the prefix by length without looking at it: "realtime:room" gives "room". This relies on
// join, which refuses topics that do not start with it.
QString channelName(const QString& topic)
{
    return topic.mid(QStringLiteral("realtime:").size());
}

} // namespace

// The connection belongs to the calling thread, so repeated calls on one thread reach the same
// session. deliverRow depends on that: it defers a prelude through one call and sends it through
// the next.
PgConnection& RealtimeService::db() const
{
    return m_pool.local();
}

RealtimeService::RealtimeService(ConnectionPool& pool, SchemaCache& schema, AuthService& auth,
    const BackendOptions& options, QObject* parent)
    : QObject(parent)
    , m_pool(pool)
    , m_schema(schema)
    , m_auth(auth)
    , m_options(options)
{
    // With a check every 15 s and a limit of 60 s, a silent socket goes roughly 60 to 75 s after
    // its last message.
    m_sweep.setInterval(15000);
    connect(&m_sweep, &QTimer::timeout, this, &RealtimeService::sweep);
    m_sweep.start();
}

RealtimeService::~RealtimeService()
{
    // Cuts the signals before the members are destroyed, so that a socket going down cannot call
    // drop() and change m_connections while it is being torn down.
    for (auto& connection : m_connections)
        connection->socket->disconnect(this);
}

// Splits a filter into column, operator and values: "price=gte.10" gives price, gte and the single
// value 10. Anything of another form gives nullopt. Whether the column exists is left to the
// caller, and the values stay text until the database casts them.
std::optional<RealtimeService::Filter> RealtimeService::parseFilter(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral("^([A-Za-z_][A-Za-z0-9_]*)=(eq|neq|lt|lte|gt|gte|in)\\.(.*)$"));
    auto m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    Filter out { m.captured(1), m.captured(2), {} };
    const QString value = m.captured(3);
    if (out.op == QLatin1String("in")) {
        // A list needs its brackets and at least one character between them, so "()" is refused.
        // Items lose surrounding spaces and their double quotes: in.(1, "2") gives 1 and 2.
        if (!value.startsWith(QLatin1Char('(')) || !value.endsWith(QLatin1Char(')')) || value.size() < 3)
            return std::nullopt;
        for (const QString& item : value.mid(1, value.size() - 2).split(QLatin1Char(',')))
            out.values.append(item.trimmed().remove(QLatin1Char('"')));
    } else {
        out.values.append(value);
    }
    return out;
}

// Takes ownership of the socket. A refused one is closed and released to deleteLater, so the
// object lives until control is back in the event loop. An accepted one starts without an owner,
// thus as anonymous, until a signed-in channel joins on it.
void RealtimeService::addConnection(std::unique_ptr<RealtimeSocket> socket)
{
    const QUrlQuery query(socket->requestUrl());
    const QString key = query.queryItemValue(QStringLiteral("apikey"), QUrl::FullyDecoded);
    if (socket->requestUrl().path() != QLatin1String("/realtime/v1/websocket")) {
        socket->close(kClosePolicyViolated, QStringLiteral("Not found"));
        socket.release()->deleteLater();
        return;
    }
    const QString version = query.queryItemValue(QStringLiteral("vsn"));
    if (!version.isEmpty() && version != QLatin1String("1.0.0") && version != QLatin1String("2.0.0")) {
        socket->close(kCloseProtocolError, QStringLiteral("Unsupported vsn"));
        socket.release()->deleteLater();
        return;
    }
    if (key != m_options.publishableKey) {
        socket->close(kClosePolicyViolated, QStringLiteral("Invalid API key"));
        socket.release()->deleteLater();
        return;
    }
    // Anonymous sockets share one small share between all of them, so that nobody without an
    // account can hold every connection the server has.
    makeRoom(QString(), nullptr);
    auto connection = std::make_unique<Connection>();
    // Only 2.0.0 frames messages as five-element arrays; 1.0.0 and a request without vsn use
    // objects with named keys.
    connection->arrays = version == QLatin1String("2.0.0");
    connection->socket = std::move(socket);
    connection->lastSeen.start();
    // Both handlers capture this pointer. It survives moves inside m_connections, because only the
    // unique_ptr moves, and drop() and evict() disconnect the socket before they free the
    // connection, so neither handler runs with a dangling pointer.
    Connection* raw = connection.get();
    connect(raw->socket.get(), &RealtimeSocket::textMessageReceived, this, [this, raw](const QString& text) {
        // Nothing a client sends may escape the event loop.
        try {
            onMessage(raw, text);
        } catch (const std::exception& error) {
            qWarning("realtime: a message could not be handled: %s", error.what());
        }
    });
    connect(raw->socket.get(), &RealtimeSocket::disconnected, this, [this, raw] { drop(raw); });
    m_connections.push_back(std::move(connection));
}

// Forgets the connection with its channels; a pointer that is not listed is ignored. This can run
// inside the socket's own disconnected signal, so the socket is left to deleteLater instead of
// being destroyed while it emits. Disconnecting before abort() keeps that abort from calling
// drop() again.
void RealtimeService::drop(Connection* connection)
{
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        if (it->get() != connection)
            continue;
        RealtimeSocket* socket = (*it)->socket.release();
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        m_connections.erase(it);
        return;
    }
}

// Makes way for one more connection of `owner`, where an empty owner stands for all anonymous
// sockets together. With a share of 3 and three others listed, 3 + 1 exceeds 3 and the one silent
// for longest is closed. At most one goes per call, which suffices because it is called for each
// connection that enters a group.
void RealtimeService::makeRoom(const QString& owner, const Connection* keep)
{
    const int share = owner.isEmpty() ? m_options.maxAnonymousSockets : m_options.maxUserSockets;
    int count = 0;
    Connection* quietest = nullptr;
    for (auto& connection : m_connections) {
        if (connection->owner != owner || connection.get() == keep)
            continue;
        ++count;
        if (!quietest || connection->lastSeen.elapsed() > quietest->lastSeen.elapsed())
            quietest = connection.get();
    }
    // With the one that asks for room: `keep`, or a newcomer not listed yet.
    if (count + 1 > share && quietest)
        evict(quietest,
            owner.isEmpty() ? QStringLiteral("Too many connections without an account")
                            : QStringLiteral("Too many connections for this account"));
}

// Unlike drop(), this closes with a code and a reason, so the client can tell why it lost the
// connection. The signals are cut first, so the close does not come back through drop().
void RealtimeService::evict(Connection* connection, const QString& reason)
{
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        if (it->get() != connection)
            continue;
        RealtimeSocket* socket = (*it)->socket.release();
        socket->disconnect(this);
        socket->close(kClosePolicyViolated, reason);
        socket->deleteLater();
        m_connections.erase(it);
        return;
    }
}

void RealtimeService::sweep()
{
    // Collected first, because drop() erases from m_connections and would invalidate the loop over
    // it.
    std::vector<Connection*> idle;
    for (auto& connection : m_connections)
        if (connection->lastSeen.elapsed() > kIdleLimitMs)
            idle.push_back(connection.get());
    for (Connection* connection : idle)
        drop(connection);
}

// The rest of the service builds messages as objects with named keys; the client's framing is
// applied only here. Array clients get join_ref, ref, topic, event and payload in that fixed
// order, with null for a key the message lacks.
void RealtimeService::send(Connection* connection, const Json& message)
{
    if (!connection->arrays) {
        connection->socket->sendText(QByteArray::fromStdString(message.dump()));
        return;
    }
    const Json framed = Json::array({ message.value("join_ref", Json()), message.value("ref", Json()),
        message.value("topic", Json()), message.value("event", Json()), message.value("payload", Json()) });
    connection->socket->sendText(QByteArray::fromStdString(framed.dump()));
}

void RealtimeService::endSessions(const QStringList& sessionIds)
{
    // The topics are copied, since closeChannel erases the channel they come from. Only the
    // channels of the ended sessions go; the socket stays open for its others.
    std::vector<std::pair<Connection*, QString>> ended;
    for (auto& connection : m_connections)
        for (const Channel& channel : std::as_const(connection->channels))
            if (channel.caller.authenticated && sessionIds.contains(channel.caller.sessionId))
                ended.push_back({ connection.get(), channel.topic });
    for (const auto& [connection, topic] : ended)
        closeChannel(connection, topic, QStringLiteral("The session has ended"));
}

// Echoes `ref` as it was received, so that the client can pair the answer with its request;
// join_ref is left out when the request had none.
void RealtimeService::reply(Connection* connection, const QString& topic, const Json& ref,
    const Json& joinRef, bool ok, const Json& response)
{
    Json message { { "topic", topic.toStdString() }, { "event", "phx_reply" },
        { "payload", { { "status", ok ? "ok" : "error" }, { "response", response } } }, { "ref", ref } };
    if (!joinRef.is_null())
        message["join_ref"] = joinRef;
    send(connection, message);
}

// Ends one channel from the server's side: first a system message that carries the reason, then
// phx_close, whose payload is empty. A topic that is not joined sends nothing, so closing twice
// does no harm. `topic` must not refer to the stored channel's own string, which is gone after the
// erase; callers pass a copy.
void RealtimeService::closeChannel(Connection* connection, const QString& topic, const QString& reason)
{
    auto it = connection->channels.find(topic);
    if (it == connection->channels.end())
        return;
    // Copied before the erase, as the closing message below still needs it.
    const QString joinRef = it->joinRef;
    connection->channels.erase(it);
    send(connection,
        Json { { "topic", topic.toStdString() }, { "event", "system" },
            { "payload",
                { { "channel", channelName(topic).toStdString() }, { "extension", "system" },
                    { "message", reason.toStdString() }, { "status", "error" } } },
            { "ref", nullptr } });
    send(connection,
        Json { { "topic", topic.toStdString() }, { "event", "phx_close" }, { "payload", Json::object() },
            { "ref", joinRef.toStdString() }, { "join_ref", joinRef.toStdString() } });
}

void RealtimeService::onMessage(Connection* connection, const QString& text)
{
    // Restarted before parsing, so any text message counts as a sign of life, even one that is
    // then ignored.
    connection->lastSeen.restart();
    Json message;
    try {
        message = parseOutsideJson(text.toUtf8());
    } catch (const std::exception&) {
        // Text that does not parse has no ref to answer to, so it is dropped in silence.
        return;
    }
    // Array frames are turned into the object form, so the code below handles one shape. An array
    // of another length stays an array and is ignored by the next check.
    if (connection->arrays && message.is_array() && message.size() == 5)
        message = Json { { "join_ref", message[0] }, { "ref", message[1] }, { "topic", message[2] },
            { "event", message[3] }, { "payload", message[4] } };
    if (!message.is_object() || !message.value("topic", Json()).is_string()
        || !message.value("event", Json()).is_string())
        return;
    const QString topic = QString::fromStdString(message["topic"].get<std::string>());
    const QString event = QString::fromStdString(message["event"].get<std::string>());
    const Json ref = message.value("ref", Json());
    const Json joinRef = message.value("join_ref", Json());
    const Json payload = message.value("payload", Json::object());

    // Heartbeats belong to the socket, not to a joined channel, so they are answered without
    // looking one up.
    if (topic == QLatin1String("phoenix") && event == QLatin1String("heartbeat")) {
        reply(connection, topic, ref, Json(), true, Json::object());
        return;
    }
    if (event == QLatin1String("phx_join")) {
        join(connection, topic, payload, ref, joinRef);
        return;
    }
    if (event == QLatin1String("phx_leave")) {
        // Removing an unknown topic does nothing, so leaving a channel that is already gone still
        // gets its ok and its phx_close.
        connection->channels.remove(topic);
        reply(connection, topic, ref, joinRef, true, Json::object());
        send(connection,
            Json { { "topic", topic.toStdString() }, { "event", "phx_close" }, { "payload", Json::object() },
                { "ref", ref }, { "join_ref", joinRef } });
        return;
    }
    if (event == QLatin1String("access_token")) {
        auto it = connection->channels.find(topic);
        if (it == connection->channels.end())
            return;
        const Json token = payload.is_object() ? payload.value("access_token", Json()) : Json();
        AuthService::Identified who = m_auth.identifyToken(
            token.is_string() ? QString::fromStdString(token.get<std::string>()) : QString());
        // A channel that is signed in may renew its token only for the same user; a token of
        // another user, or one that is refused, closes the channel. A channel joined anonymously
        // has no user to compare with.
        if (!who.caller || (it->caller.authenticated && who.caller->userId != it->caller.userId)) {
            closeChannel(connection, topic, QStringLiteral("Invalid access token"));
            return;
        }
        // Takes effect with the next change, since deliverRow reads the caller and its expiry from
        // the channel each time. Success is not answered.
        it->caller = *who.caller;
        return;
    }
    reply(connection, topic, ref, joinRef, false, Json { { "reason", "unsupported event" } });
}

// Checks the whole request before it stores the channel, so a refused join leaves an earlier
// channel of the same topic as it was. The socket may still have gained its owner by then. A join
// that succeeds replaces that earlier channel.
void RealtimeService::join(
    Connection* connection, const QString& topic, const Json& payload, const Json& ref, const Json& joinRef)
{
    auto refuse = [&](const QString& reason) {
        reply(connection, topic, ref, joinRef, false, Json { { "reason", reason.toStdString() } });
    };
    if (!topic.startsWith(QLatin1String("realtime:")) || topic.size() > 200)
        return refuse(QStringLiteral("Topics start with realtime:"));
    if (!payload.is_object())
        return refuse(QStringLiteral("The join payload must be an object"));
    const Json token = payload.value("access_token", Json());
    AuthService::Identified who = m_auth.identifyToken(
        token.is_string() ? QString::fromStdString(token.get<std::string>()) : QString());
    if (!who.caller)
        return refuse(QStringLiteral("Invalid token: ") + who.reason);

    Channel channel;
    channel.topic = topic;
    // closeChannel later sends this back as the channel's reference. The join_ref is preferred,
    // then the message's own ref; a reference that is not a string ends up empty.
    channel.joinRef = joinRef.is_string() ? QString::fromStdString(joinRef.get<std::string>())
        : ref.is_string()                 ? QString::fromStdString(ref.get<std::string>())
                                          : QString();
    channel.caller = *who.caller;
    // The first signed-in channel makes the socket its user's: it counts against that user's
    // share from now on, no longer against the anonymous one.
    if (connection->owner.isEmpty() && channel.caller.authenticated) {
        // Set once for the life of the socket: later channels find an owner and leave it. Passing
        // the connection as `keep` counts it in the user's share but spares it from eviction.
        connection->owner = channel.caller.userId;
        makeRoom(connection->owner, connection);
    }
    const Json config = payload.value("config", Json::object());
    const Json changes = config.is_object() ? config.value("postgres_changes", Json::array()) : Json::array();
    if (!changes.is_array())
        return refuse(QStringLiteral("postgres_changes must be a list"));
    // Every change is checked against every subscription: both counts stay bounded.
    if (!connection->channels.contains(topic)
        && connection->channels.size() >= m_options.maxChannelsPerSocket)
        return refuse(QStringLiteral("Too many channels on this connection (at most %1)")
                          .arg(m_options.maxChannelsPerSocket));
    if (int(changes.size()) > m_options.maxSubscriptionsPerChannel)
        return refuse(QStringLiteral("Too many postgres_changes on this channel (at most %1)")
                          .arg(m_options.maxSubscriptionsPerChannel));
    Json accepted = Json::array();
    for (const Json& change : changes) {
        if (!change.is_object())
            return refuse(QStringLiteral("Each postgres_changes entry must be an object"));
        // A missing key takes the fallback, while a value that is not text becomes empty and fails
        // the checks below: no event means "*", but an event of 5 is refused as unknown.
        auto textField = [&](const char* key, const char* fallback) {
            auto it = change.find(key);
            if (it == change.end())
                return QString::fromLatin1(fallback);
            return it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
        };
        const QString event = textField("event", "*");
        const QString schema = textField("schema", "public");
        const QString table = textField("table", "");
        const QString filterText = change.value("filter", Json()).is_string()
            ? QString::fromStdString(change["filter"].get<std::string>())
            : QString();
        if (event != QLatin1String("*") && event != QLatin1String("INSERT")
            && event != QLatin1String("UPDATE") && event != QLatin1String("DELETE"))
            return refuse(QStringLiteral("Unknown event ") + event);
        const TableInfo* info = m_schema.table(table);
        if (!info || !info->realtime) {
            // The table may have gained its change feed after the schema was cached, so the cache
            // is brought up to date and asked once more before the join is refused.
            m_schema.refreshIfChanged(db());
            info = m_schema.table(table);
        }
        if (schema != QLatin1String("public") || !info || !info->realtime)
            return refuse(QStringLiteral(
                "Unable to subscribe to changes with given parameters: %1.%2 has no change feed")
                              .arg(schema, table));
        Subscription sub;
        // Numbered across the whole service, so ids never repeat between sockets or joins; a
        // refused join leaves a gap. The client learns the ids from the join's reply and finds
        // them again in each delivered change.
        sub.id = m_nextSubscription++;
        sub.event = event;
        sub.table = table;
        sub.filterText = filterText;
        if (!filterText.isEmpty()) {
            sub.filter = parseFilter(filterText);
            // The column must be one of the table's own, since readWhere writes its name into SQL.
            if (!sub.filter || !info->column(sub.filter->column))
                return refuse(QStringLiteral("Invalid filter ") + filterText);
        }
        Json entry { { "id", sub.id }, { "event", event.toStdString() }, { "schema", "public" },
            { "table", table.toStdString() } };
        if (!filterText.isEmpty())
            entry["filter"] = filterText.toStdString();
        accepted.push_back(entry);
        channel.subscriptions.push_back(sub);
    }
    // Each change is checked for every subscription: one user's count stays bounded however many
    // sockets it opens. Anonymous channels are bounded by their socket's caps.
    if (channel.caller.authenticated
        && subscriptionsOf(channel.caller.userId, connection, topic) + int(channel.subscriptions.size())
            > m_options.maxSubscriptionsPerUser)
        return refuse(QStringLiteral("Too many postgres_changes for this user (at most %1)")
                          .arg(m_options.maxSubscriptionsPerUser));
    connection->channels.insert(topic, channel);
    reply(connection, topic, ref, joinRef, true, Json { { "postgres_changes", accepted } });
    if (!channel.subscriptions.empty())
        send(connection,
            Json { { "topic", topic.toStdString() }, { "event", "system" },
                { "payload",
                    { { "channel", channelName(topic).toStdString() }, { "extension", "postgres_changes" },
                        { "message", "Subscribed to PostgreSQL" }, { "status", "ok" } } },
                { "ref", nullptr } });
}

// Builds the SQL condition under which `caller` may read a row of `table`, narrowed by the filter.
// An empty answer means no access: the table is unknown, the role has no read condition, or the
// filter's column is gone since the join. For price=gte.10 on a numeric column of items it adds
// AND "items"."price" >= ($2->>0)::numeric and puts "10" into `values`; the values themselves
// never enter the SQL text.
QString RealtimeService::readWhere(
    const Caller& caller, const QString& table, const Filter* filter, Json* values) const
{
    const TableInfo* info = m_schema.table(table);
    if (!info)
        return {};
    const QString condition = info->readCondition.value(caller.role());
    if (condition.isEmpty())
        return {};
    // The brackets keep the policy's condition whole: an OR inside it would otherwise bind more
    // loosely than the AND added for the filter and let rows past it.
    QString where = QLatin1Char('(') + condition + QLatin1Char(')');
    *values = Json::array();
    if (filter) {
        const ColumnInfo* column = info->column(filter->column);
        if (!column)
            return {};
        static const QHash<QString, QString> ops = {
            { QStringLiteral("eq"), QStringLiteral(" = ") },
            { QStringLiteral("neq"), QStringLiteral(" <> ") },
            { QStringLiteral("lt"), QStringLiteral(" < ") },
            { QStringLiteral("lte"), QStringLiteral(" <= ") },
            { QStringLiteral("gt"), QStringLiteral(" > ") },
            { QStringLiteral("gte"), QStringLiteral(" >= ") },
        };
        const QString lhs = quotedIdentifier(table) + QLatin1Char('.') + quotedIdentifier(column->name);
        QStringList placeholders;
        for (const QString& value : filter->values) {
            // The index is read before the value is appended, so it equals the value's position:
            // the first is ->>0, the second ->>1.
            placeholders.append(QStringLiteral("($2->>%1)::").arg(values->size()) + column->type);
            values->push_back(value.toStdString());
        }
        where += QStringLiteral(" AND ")
            + (filter->op == QLatin1String("in") ? lhs + QStringLiteral(" IN (")
                        + placeholders.join(QStringLiteral(", ")) + QLatin1Char(')')
                                                 : lhs + ops.value(filter->op) + placeholders.value(0));
    }
    return where;
}

// Counts the user's subscriptions on all sockets except those of `topic` on `except`, which the
// join under way would replace. With a limit of 100, 90 held and 20 of them on this topic,
// rejoining with 30 gives 70 + 30 and passes.
int RealtimeService::subscriptionsOf(
    const QString& userId, const Connection* except, const QString& topic) const
{
    int count = 0;
    for (const auto& connection : m_connections)
        for (const Channel& channel : std::as_const(connection->channels))
            if (channel.caller.authenticated && channel.caller.userId == userId
                && !(connection.get() == except && channel.topic == topic))
                count += int(channel.subscriptions.size());
    return count;
}

// Deletes the queued changes and reads them in the same statement, so each is taken once and an id
// already gone yields no row. The rows go even when nobody is connected, which keeps the queue
// from growing. A change that fails after this point is not tried again.
void RealtimeService::deliverChanges(const QList<qint64>& ids)
{
    if (ids.isEmpty())
        return;
    // One statement for all that arrived together: this runs on the server thread, which every
    // client's connection waits for.
    QByteArray list = "{";
    // Writes a PostgreSQL array literal: ids 3 and 5 become {3,5}.
    for (qsizetype i = 0; i < ids.size(); ++i)
        list += (i ? "," : "") + QByteArray::number(ids[i]);
    list += '}';
    SqlResult r = db().exec(
        QStringLiteral("DELETE FROM realtime.changes WHERE id = ANY($1::bigint[]) RETURNING id, schema_name, "
                       "table_name, kind, record::text, old_record::text, "
                       "to_char(commit_timestamp AT TIME ZONE 'UTC', "
                       "'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')"),
        { list });
    if (r.rows() == 0 || m_connections.empty())
        return;
    // RETURNING promises no order, so the rows are sorted by id and each keeps its row number: ids
    // 12 and 11 in rows 0 and 1 become (11, 1), (12, 0).
    std::vector<std::pair<qint64, int>> order;
    for (int row = 0; row < r.rows(); ++row)
        order.push_back({ r.bytes(row, 0).toLongLong(), row });
    std::sort(order.begin(), order.end());

    // Sessions that ended since their channels joined get nothing more; one query for all.
    QStringList sessions;
    for (auto& connection : m_connections)
        for (const Channel& channel : std::as_const(connection->channels))
            if (channel.caller.authenticated && !sessions.contains(channel.caller.sessionId))
                sessions.append(channel.caller.sessionId);
    QSet<QString> live;
    if (!sessions.isEmpty()) {
        SqlResult alive
            = db().exec(QStringLiteral("SELECT id::text FROM auth.sessions WHERE id = ANY($1::uuid[])"),
                { (QLatin1Char('{') + sessions.join(QLatin1Char(',')) + QLatin1Char('}')).toUtf8() });
        for (int i = 0; i < alive.rows(); ++i)
            live.insert(alive.text(i, 0));
    }
    // Each change is caught on its own, so one that fails does not hold back those after it.
    for (const auto& [id, row] : order) {
        try {
            deliverRow(r, row, live);
        } catch (const std::exception& error) {
            qWarning("realtime: change %lld not delivered: %s", static_cast<long long>(id), error.what());
        }
    }
}

// Works in four steps whose order matters: collect the channels concerned and the checks they
// need, run the checks in one query, send to those who passed, and only then close the channels
// found expired or ended. `live` holds the sessions that still exist.
void RealtimeService::deliverRow(const SqlResult& r, int row, const QSet<QString>& live)
{
    if (r.text(row, 1) != QLatin1String("public"))
        return;
    const QString table = r.text(row, 2);
    const QString kind = r.text(row, 3);
    const QByteArray record = r.isNull(row, 4) ? QByteArray() : r.bytes(row, 4);
    const QByteArray oldRecord = r.isNull(row, 5) ? QByteArray() : r.bytes(row, 5);
    const bool deleted = kind == QLatin1String("DELETE");
    const TableInfo* info = m_schema.table(table);
    if (!info)
        return;

    // Every subscriber's question goes into one query for this change; subscribers who ask the
    // same (same reader, same filter) share one answer.
    Json checks = Json::array();
    // Maps a question to its index in `checks`, or to -1 when the caller has no access, so that a
    // refusal is worked out only once too.
    QHash<QString, int> checkOf;
    const auto checkFor
        = [&](const Caller& caller, const Filter* filter, const QString& filterText, bool old) {
              Json claims = caller.claims.is_object() ? caller.claims : Json::object();
              // What differs between sessions of one user decides nothing a read policy asks.
              for (const char* volatileClaim : { "exp", "iat", "session_id" })
                  claims.erase(volatileClaim);
              claims["role"] = caller.role().toStdString();
              const QString claimsText = QString::fromStdString(claims.dump());
              // The separator keeps the parts from running into each other, and the last letter
              // tells a check of the old row from one of the new. Two sessions of one user with
              // the same claims otherwise and the same filter text thus share a check.
              const QString key = claimsText + QChar(0x1f) + filterText + QChar(0x1f) + (old ? u'o' : u'n');
              auto found = checkOf.constFind(key);
              if (found != checkOf.constEnd())
                  return found.value();
              Json values;
              const QString where = readWhere(caller, table, filter, &values);
              int index = -1;
              if (!where.isEmpty()) {
                  index = int(checks.size());
                  checks.push_back(Json { { "role", caller.role().toStdString() },
                      { "claims", claimsText.toStdString() }, { "sub", caller.userId.toStdString() },
                      { "where", where.toStdString() }, { "values", values }, { "old", old } });
              }
              checkOf.insert(key, index);
              return index;
          };

    // Points into m_connections and a channel map, so no channel may be added or removed between
    // collecting these and the last send.
    struct Pending {
        Connection* connection;
        const Channel* channel;
        std::vector<std::pair<int, int>> subscriptions; // id, check
        int oldCheck = -1;
    };
    std::vector<Pending> pending;
    std::vector<std::pair<Connection*, QString>> expired;
    std::vector<std::pair<Connection*, QString>> ended;
    for (auto& connection : m_connections) {
        for (auto it = connection->channels.cbegin(); it != connection->channels.cend(); ++it) {
            const Channel& channel = it.value();
            Pending asked { connection.get(), &channel, {}, -1 };
            for (const Subscription& sub : channel.subscriptions) {
                if (sub.table != table || (sub.event != QLatin1String("*") && sub.event != kind))
                    continue;
                // Looked at only when a subscription matches, so an expired channel is closed by
                // the first change that would have concerned it. Token and session belong to the
                // whole channel, hence its earlier matches are cleared and the loop ends.
                if (tokenExpired(channel.caller)) {
                    expired.push_back({ connection.get(), channel.topic });
                    asked.subscriptions.clear();
                    break;
                }
                if (channel.caller.authenticated && !live.contains(channel.caller.sessionId)) {
                    ended.push_back({ connection.get(), channel.topic });
                    asked.subscriptions.clear();
                    break;
                }
                const int check
                    = checkFor(channel.caller, sub.filter ? &*sub.filter : nullptr, sub.filterText, deleted);
                // A negative index means the caller may not read the table at all, so the
                // subscription is left out before the query.
                if (check >= 0)
                    asked.subscriptions.push_back({ sub.id, check });
            }
            if (asked.subscriptions.empty())
                continue;
            // The earlier form of an updated row goes only to those who could read it too.
            if (!oldRecord.isEmpty() && !deleted)
                asked.oldCheck = checkFor(channel.caller, nullptr, QString(), true);
            pending.push_back(std::move(asked));
        }
    }

    // Starts as all false: if the query fails or returns too few rows, the unanswered checks count
    // as not visible and nothing is sent for them.
    std::vector<bool> answers(checks.size(), false);
    if (!checks.empty()) {
        // A change of a deleted row is checked against its last form.
        const QByteArray current = deleted ? oldRecord : record;
        try {
            // BEGIN and the timeout wait for the query and travel with it in one round trip. The
            // timeout is set for this transaction only, and the ROLLBACK that follows ends it, as
            // the check has nothing to keep.
            db().deferPrelude(QStringLiteral("BEGIN"));
            db().deferPrelude(QStringLiteral("SELECT set_config('statement_timeout', $1, true)"),
                { QByteArray::number(m_options.statementTimeoutMs) });
            SqlResult seen = db().execThen(
                QStringLiteral("SELECT unnest(realtime.visible_to($1, $2::jsonb, $3::jsonb, $4::jsonb))"),
                { table.toUtf8(), current.isEmpty() ? SqlParam() : SqlParam(current),
                    oldRecord.isEmpty() ? SqlParam() : SqlParam(oldRecord),
                    QByteArray::fromStdString(checks.dump()) },
                QStringLiteral("ROLLBACK"));
            // Rows are matched by position: row i answers checks[i]. PostgreSQL writes true as
            // "t"; a NULL reads as empty text and counts as not visible.
            for (int i = 0; i < seen.rows() && i < int(answers.size()); ++i)
                answers[size_t(i)] = seen.text(i, 0) == QLatin1String("t");
        } catch (const SqlError& error) {
            // A prelude that was never sent is discarded first, so that no BEGIN goes out with the
            // ROLLBACK. The ROLLBACK is needed because a failed query skips the one behind it and
            // leaves this thread's connection in an aborted transaction, which would refuse later
            // statements.
            db().dropPrelude();
            try {
                db().exec(QStringLiteral("ROLLBACK"));
            } catch (...) { }
            qWarning("realtime: visibility check on %s failed: %s", qPrintable(table),
                qPrintable(error.message()));
        }
    }

    Json columns = Json::array();
    for (const ColumnInfo& c : info->columns)
        columns.push_back({ { "name", c.name.toStdString() }, { "type", c.typeName.toStdString() } });
    for (const Pending& asked : pending) {
        // A channel gets one message per change, listing only the subscriptions that passed: if 4
        // and 7 matched but only 4 may see the row, ids is [4].
        Json ids = Json::array();
        for (const auto& [id, check] : asked.subscriptions)
            if (answers[size_t(check)])
                ids.push_back(id);
        if (ids.empty())
            continue;
        Json data { { "schema", "public" }, { "table", table.toStdString() },
            { "commit_timestamp", r.text(row, 6).toStdString() }, { "type", kind.toStdString() },
            { "columns", columns }, { "errors", nullptr } };
        if (!record.isEmpty())
            data["record"] = Json::parse(record.toStdString());
        // For a delete, the ids above were already checked against this old form. For an update it
        // needs its own answer, and without one the key is left out while the new record is still
        // sent.
        if (!oldRecord.isEmpty() && (deleted || (asked.oldCheck >= 0 && answers[size_t(asked.oldCheck)])))
            data["old_record"] = Json::parse(oldRecord.toStdString());
        send(asked.connection,
            Json { { "topic", asked.channel->topic.toStdString() }, { "event", "postgres_changes" },
                { "payload", { { "ids", ids }, { "data", data } } }, { "ref", nullptr } });
    }
    // Closed only now, because closeChannel erases from the maps that the pending entries point
    // into.
    for (const auto& [connection, topic] : expired)
        closeChannel(connection, topic, QStringLiteral("Token has expired"));
    for (const auto& [connection, topic] : ended)
        closeChannel(connection, topic, QStringLiteral("The session has ended"));
}

} // namespace orvanta::backend
