/*
 * Tests the realtime channel protocol without a network: fake websocket connections record what
 * the client sends and deliver what the test writes, and a manual clock drives the timers. The
 * fixture opens one channel with four change subscriptions and plays the server's part in the
 * join. Status and row callbacks append to two lists, so the tests can compare the exact sequence
 * of events. A typical test opens the inbox, accepts the socket, accepts the join and only then
 * delivers changes or advances time.
 */
#include "support/supabase.h"

using namespace supabase;
using namespace supabase::test;
using orvanta::Json;

namespace {

// Turns a status into text so that a whole sequence can be compared as a string list and a failure
// prints readable names.
const char* statusName(ChannelStatus status)
{
    switch (status) {
    case ChannelStatus::subscribed:
        return "subscribed";
    case ChannelStatus::channelError:
        return "channelError";
    case ChannelStatus::timedOut:
        return "timedOut";
    case ChannelStatus::closed:
        return "closed";
    }
    return "?";
}

struct RealtimeFixture : ClientFixture {
    // Kept as a member so that a test can pass the same channel to removeChannel.
    std::shared_ptr<RealtimeChannel> channel;
    QStringList statuses;
    QStringList changes; // "table:type:id"

    // Registers the subscriptions in the order content_shares INSERT, content_shares UPDATE,
    // tour_shares INSERT, tour_shares UPDATE. acceptJoin numbers them in this order, so changing
    // the loops changes which id stands for which subscription.
    void openInbox()
    {
        channel = client->channel("share-inbox-7");
        for (const char* table : { "content_shares", "tour_shares" })
            for (const char* event : { "INSERT", "UPDATE" })
                channel->onPostgresChanges({ .event = event,
                                               .schema = "public",
                                               .table = table,
                                               .filter = "recipient_id=eq.user-1" },
                    [this](const PostgresChange& change) {
                        // The null default keeps a record without an id from raising an exception
                        // inside the callback.
                        changes << change.table + ":" + change.eventType + ":"
                                + orvanta::toQString(change.record.value("id", Json()));
                    });
        channel->subscribe([this](ChannelStatus status, const QString&) { statuses << statusName(status); });
    }

    // Answers the last join on the connection, numbering the subscriptions from `firstId`.
    void acceptJoin(FakeWebSocketHub::Connection& connection, int firstId = 11)
    {
        // After a timeout one connection can hold several joins. Only the newest is answered, and
        // its own ref is echoed so that the client can match the reply.
        const auto joins = connection.sentWith("phx_join");
        ASSERT_FALSE(joins.empty());
        const Json& join = joins.back();
        Json accepted = Json::array();
        int id = firstId;
        for (const auto& change : join["payload"]["config"]["postgres_changes"]) {
            // The reply repeats the requested subscription and adds an id. With firstId 11 the
            // four get 11 to 14, and with 21 they get 21 to 24.
            Json entry = change;
            entry["id"] = id++;
            accepted.push_back(entry);
        }
        connection.deliver({ { "topic", join["topic"] }, { "event", "phx_reply" },
            { "payload", { { "status", "ok" }, { "response", { { "postgres_changes", accepted } } } } },
            { "ref", join["ref"] } });
    }

    // Builds a change message as the server would send it. The ids name the subscriptions it is
    // meant for, independently of table and type, so a test can pair them freely.
    static Json change(const char* table, const char* type, const char* id, Json ids)
    {
        return { { "topic", "realtime:share-inbox-7" }, { "event", "postgres_changes" },
            { "payload",
                { { "ids", ids },
                    { "data",
                        { { "schema", "public" }, { "table", table },
                            { "commit_timestamp", "2026-01-01T12:00:00Z" }, { "type", type },
                            { "record", { { "id", id }, { "recipient_id", "user-1" } } },
                            { "old_record", Json::object() } } } } },
            { "ref", nullptr } };
    }
};

TEST_F(RealtimeFixture, JoinCarriesTheSubscriptionsAndTheAccessToken)
{
    signIn();
    openInbox();
    ASSERT_EQ(sockets.connections().size(), 1u);
    auto connection = sockets.latest();
    EXPECT_EQ(connection->url.toString(),
        "wss://abcdefgh.example.co/realtime/v1/websocket?apikey=pk-test&vsn=1.0.0");
    EXPECT_TRUE(connection->sent.empty()); // nothing goes out before the socket is open

    connection->accept();
    ASSERT_EQ(connection->sent.size(), 1u);
    const Json& join = connection->sent[0];
    EXPECT_EQ(join["topic"], "realtime:share-inbox-7");
    EXPECT_EQ(join["event"], "phx_join");
    // A join opens its own exchange, so its ref and join_ref are the same.
    EXPECT_EQ(join["ref"], join["join_ref"]);
    EXPECT_EQ(join["payload"]["access_token"], "access-1");
    EXPECT_EQ(join["payload"]["config"]["postgres_changes"],
        J(R"([{"event":"INSERT","schema":"public","table":"content_shares","filter":"recipient_id=eq.user-1"},
                    {"event":"UPDATE","schema":"public","table":"content_shares","filter":"recipient_id=eq.user-1"},
                    {"event":"INSERT","schema":"public","table":"tour_shares","filter":"recipient_id=eq.user-1"},
                    {"event":"UPDATE","schema":"public","table":"tour_shares","filter":"recipient_id=eq.user-1"}])"));
    EXPECT_TRUE(statuses.isEmpty());

    acceptJoin(*connection);
    EXPECT_EQ(statuses, QStringList({ "subscribed" }));

    // Id 13 is the third subscription, tour_shares INSERT. In the next message 12 matches
    // content_shares UPDATE and the unknown 99 does no harm. The last message names only 99, so no
    // callback may run.
    connection->deliver(change("tour_shares", "INSERT", "s-1", Json::array({ 13 })));
    connection->deliver(change("content_shares", "UPDATE", "s-2", Json::array({ 12, 99 })));
    connection->deliver(change("content_shares", "DELETE", "s-3", Json::array({ 99 })));
    EXPECT_EQ(changes, QStringList({ "tour_shares:INSERT:s-1", "content_shares:UPDATE:s-2" }));

    // A refreshed token reaches the joined channel.
    http->enqueueJson(200, sessionJson("user-1", "access-2", "refresh-2", now() + 3600));
    await(client->auth().refreshSession());
    const auto tokens = connection->sentWith("access_token");
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0]["payload"]["access_token"], "access-2");
    EXPECT_EQ(tokens[0]["topic"], "realtime:share-inbox-7");
}

TEST_F(RealtimeFixture, HeartbeatEvery25SecondsAndReconnectWhenUnanswered)
{
    openInbox();
    auto first = sockets.latest();
    first->accept();
    acceptJoin(*first);
    EXPECT_EQ(first->sent[0]["payload"]["access_token"], "pk-test"); // signed out: the key

    // One millisecond before the interval nothing may be sent, and the next millisecond brings the
    // first heartbeat.
    clock.advance(24'999);
    EXPECT_TRUE(first->sentWith("heartbeat").empty());
    clock.advance(1);
    auto beats = first->sentWith("heartbeat");
    ASSERT_EQ(beats.size(), 1u);
    EXPECT_EQ(beats[0]["topic"], "phoenix");
    EXPECT_EQ(beats[0]["payload"], Json::object());
    // Echoing the heartbeat's ref marks it as answered, which keeps the connection alive when the
    // next one is due at 50 seconds.
    first->deliver({ { "topic", "phoenix" }, { "event", "phx_reply" },
        { "payload", { { "status", "ok" }, { "response", Json::object() } } }, { "ref", beats[0]["ref"] } });

    clock.advance(25'000);
    EXPECT_EQ(first->sentWith("heartbeat").size(), 2u);
    EXPECT_EQ(sockets.connections().size(), 1u);
    // The second heartbeat goes unanswered: at the third the connection counts as dead.
    clock.advance(25'000);
    EXPECT_TRUE(first->closedByClient);
    EXPECT_EQ(statuses, QStringList({ "subscribed", "channelError" }));
    // The dead connection is closed at 75 seconds, but the replacement is opened only after a
    // further second.
    EXPECT_EQ(sockets.connections().size(), 1u);
    clock.advance(1000);
    ASSERT_EQ(sockets.connections().size(), 2u);
    auto second = sockets.latest();
    second->accept();
    // The channel joins again by itself on the new socket, without another subscribe call.
    EXPECT_EQ(second->sentWith("phx_join").size(), 1u);
    acceptJoin(*second, 21);
    EXPECT_EQ(statuses, QStringList({ "subscribed", "channelError", "subscribed" }));
    // The new join was numbered from 21, so changes must now be routed by the new ids.
    second->deliver(change("content_shares", "INSERT", "s-9", Json::array({ 21 })));
    EXPECT_EQ(changes, QStringList({ "content_shares:INSERT:s-9" }));
}

TEST_F(RealtimeFixture, ReconnectBacksOffOneTwoFiveThenTenSeconds)
{
    openInbox();
    sockets.latest()->accept();
    acceptJoin(*sockets.latest());
    sockets.latest()->drop();
    EXPECT_EQ(statuses.last(), "channelError");

    // Waits between failed attempts, in milliseconds; the last value repeats to show that the
    // delay stops growing.
    const qint64 delays[] = { 1000, 2000, 5000, 10000, 10000 };
    size_t expected = 1;
    for (qint64 delay : delays) {
        clock.advance(delay - 1);
        EXPECT_EQ(sockets.connections().size(), expected) << "before " << delay;
        clock.advance(1);
        EXPECT_EQ(sockets.connections().size(), ++expected) << "at " << delay;
        // Refusing the new socket starts the next wait. The loop thus goes from one connection to
        // six, and the 10 seconds after it open the seventh.
        sockets.latest()->refuse();
    }
    // A connection that stays up resets the back-off.
    clock.advance(10'000);
    sockets.latest()->accept();
    acceptJoin(*sockets.latest());
    EXPECT_EQ(statuses.last(), "subscribed");
    sockets.latest()->drop();
    const size_t before = sockets.connections().size();
    // After the successful join the wait is back to one second instead of ten.
    clock.advance(1000);
    EXPECT_EQ(sockets.connections().size(), before + 1);
}

TEST_F(RealtimeFixture, JoinWithoutAnswerTimesOutAndIsRetried)
{
    openInbox();
    auto connection = sockets.latest();
    connection->accept();
    clock.advance(10'000);
    EXPECT_EQ(statuses, QStringList({ "timedOut" }));
    clock.advance(1000);
    // The retry uses the same socket, so the second join appears on the first connection. The 11
    // seconds elapsed are still short of a heartbeat.
    EXPECT_EQ(connection->sentWith("phx_join").size(), 2u);
    acceptJoin(*connection);
    EXPECT_EQ(statuses, QStringList({ "timedOut", "subscribed" }));
}

TEST_F(RealtimeFixture, RemovingTheLastChannelLeavesAndCloses)
{
    openInbox();
    auto connection = sockets.latest();
    connection->accept();
    acceptJoin(*connection);
    client->removeChannel(channel);
    const auto leaves = connection->sentWith("phx_leave");
    ASSERT_EQ(leaves.size(), 1u);
    EXPECT_EQ(leaves[0]["topic"], "realtime:share-inbox-7");
    EXPECT_EQ(statuses, QStringList({ "subscribed", "closed" }));
    EXPECT_TRUE(connection->closedByClient);
    EXPECT_FALSE(client->realtime().isConnected());
    // No reconnect and no heartbeat after that.
    clock.advance(60'000);
    EXPECT_EQ(sockets.connections().size(), 1u);
    EXPECT_TRUE(connection->sentWith("heartbeat").empty());
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(RealtimeFixture, RefusedJoinReportsTheFailure)
{
    openInbox();
    auto connection = sockets.latest();
    connection->accept();
    const Json join = connection->sentWith("phx_join").back();
    connection->deliver({ { "topic", "realtime:share-inbox-7" }, { "event", "phx_reply" },
        { "payload", { { "status", "error" }, { "response", { { "reason", "Invalid JWT" } } } } },
        { "ref", join["ref"] } });
    EXPECT_EQ(statuses, QStringList({ "channelError" }));
    // Id 11 would belong to the first subscription if the join had been accepted. After a refusal
    // no ids are assigned, so the change must be ignored.
    connection->deliver(change("content_shares", "INSERT", "s-1", Json::array({ 11 })));
    EXPECT_TRUE(changes.isEmpty());
}

} // namespace
