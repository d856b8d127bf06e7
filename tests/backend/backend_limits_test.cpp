// The stand-in under load and attack, end to end over HTTPS: a server with small caps and short
// deadlines, spoken to by well-behaved clients and by raw connections, all from this machine.
#include "backend/gateway/postgres.h"
#include "http_client.h"
#include "raw_https.h"
#include "realtime_client.h"
#include "test_backend.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// Borrowed from ServerEnvironment, which owns the process: SetUp fills it once the server runs and
// TearDown clears it. The helpers below dereference it unchecked, so they may run only inside
// tests, not while static objects are being built.
TestBackend* server = nullptr;

// The server's own cap on one request body. The case that declares 900000 bytes without a key
// stays under these 1048576, so its 401 must come from the missing key and not from the size.
constexpr int kMaxBody = 1024 * 1024;
constexpr int kHandshakeMs = 500;
// The idle-connection test opens this many idle sockets beside one busy one, thirteen against room
// for twelve. The realtime tests go to 14 and 16 for the same reason, so they scale with this
// value.
constexpr int kMaxConnections = 12;
// Sleeps in the tests are fractions of this: 0.8 gives 1.2 s and 0.9 gives 1.35 s, which must
// finish, and 2 gives 3 s, which must be cut off. Changing it moves them all together.
constexpr int kStatementTimeoutMs = 1500;
// Deadline for a request to arrive. The trickling body needs 40 bytes at up to 300 ms each, about
// 12 s, so it meets this limit long before it is complete.
constexpr int kRequestMs = 3000;
// Deliberately odd: each test socket takes two subscriptions, so two sockets use 4 of the 5 and
// the third would need 6. The refusal then comes from the user's cap, while the socket's own cap
// of two is kept.
constexpr int kPerUserSubscriptions = 5;
// Room for two bodies of nearly full size. Two declared bodies of 1047552 bytes take 2095104 of
// 2097152, and the 2048 bytes left cannot hold a third.
constexpr int kBufferedBodies = 2 * kMaxBody;
// Shared by five separate limits, so one loop can test them alike: two calls pass and the third is
// refused.
constexpr int kPerUserCalls = 2;
// The quota arithmetic in the growth test hangs on this: 7192 bytes fit, 2000 more do not, and
// replacing the first object with 8092 bytes does. Other tests that upload must stay below it as
// well.
constexpr int kStorageQuota = 8192;
// Of the 14 anonymous sockets opened in the realtime test, the newest three stay and the first
// eleven are closed.
constexpr int kAnonymousSockets = 3;
// Long enough that no step of a test crosses them by itself: tests move past them by ageing rows.
constexpr int kRefreshReuseSeconds = 60;
// Has to stay well above the reuse interval. Tests age tokens by 61 s to leave that interval, and
// a lifetime near it would turn the answers they expect into session_expired.
constexpr int kRefreshTokenSeconds = 3600;

// Starts one server for the whole program, so tables, accounts and counters left by one test are
// there for the next. Tests therefore make their own accounts, and a table name may be used by one
// test only.
class ServerEnvironment : public ::testing::Environment {
public:
    // An ASSERT that fails here leaves the function at once, and googletest then runs none of the
    // tests. The server pointer is set before the SQL because runSql is reached through it, and
    // the SQL must be done before a test can call test_sleep.
    void SetUp() override
    {
        // Yields the two arguments of one setting, the switch and its name=value text, so that the
        // list below can be extended one setting at a time.
        auto set = [](const QString& setting) { return QStringList { QStringLiteral("--set"), setting }; };
        QStringList arguments { QStringLiteral("--max-body"), QString::number(kMaxBody) };
        arguments << set(QStringLiteral("max_buffered_bytes=%1").arg(kBufferedBodies));
        // The plain numbers here are relied on further down. auth_failure_limit=3 makes six wrong
        // passwords twice the limit and twelve wrong codes four times it. auth_email_limit=10 lets
        // ten mails pass and stops the eleventh. workers=4 leaves one worker free when a single
        // caller holds its share of three.
        arguments << set(QStringLiteral("handshake_ms=%1").arg(kHandshakeMs))
                  << set(QStringLiteral("max_connections=%1").arg(kMaxConnections))
                  << set(QStringLiteral("request_ms=%1").arg(kRequestMs))
                  << set(QStringLiteral("statement_timeout_ms=%1").arg(kStatementTimeoutMs))
                  << set(QStringLiteral("refresh_reuse_seconds=%1").arg(kRefreshReuseSeconds))
                  << set(QStringLiteral("refresh_token_seconds=%1").arg(kRefreshTokenSeconds))
                  << set(QStringLiteral("auth_failure_limit=3"))
                  << set(QStringLiteral("auth_peer_failure_limit=6"))
                  << set(QStringLiteral("auth_email_limit=10"))
                  << set(QStringLiteral("realtime_max_channels=2"))
                  << set(QStringLiteral("realtime_max_subscriptions=2"))
                  << set(QStringLiteral("realtime_max_user_subscriptions=%1").arg(kPerUserSubscriptions))
                  << set(QStringLiteral("realtime_max_anonymous_sockets=%1").arg(kAnonymousSockets))
                  << set(QStringLiteral("workers=4"));
        // Growth per user: small enough to reach in a test.
        arguments << set(QStringLiteral("user_search_limit=%1").arg(kPerUserCalls))
                  << set(QStringLiteral("share_request_limit=%1").arg(kPerUserCalls))
                  << set(QStringLiteral("tour_invite_limit=%1").arg(kPerUserCalls))
                  << set(QStringLiteral("group_invitation_limit=%1").arg(kPerUserCalls))
                  << set(QStringLiteral("nearby_position_limit=%1").arg(kPerUserCalls))
                  << set(QStringLiteral("storage_quota_bytes=%1").arg(kStorageQuota));
        QString error;
        m_backend = TestBackend::start({ arguments }, &error);
        ASSERT_TRUE(m_backend) << error.toStdString();
        server = m_backend.get();
        // A procedure whose duration the caller picks. It is granted to signed-in users alone, so
        // callers need an access token, and its name shows up in the query text of
        // pg_stat_activity, which is how tests see that a call is running.
        ASSERT_TRUE(server->runSql(
            QStringLiteral("CREATE FUNCTION public.test_sleep(p_seconds double precision) RETURNS integer "
                           "LANGUAGE sql AS $$ SELECT 1 FROM pg_sleep(p_seconds) $$;"
                           "GRANT EXECUTE ON FUNCTION public.test_sleep TO authenticated;"),
            &error))
            << error.toStdString();
    }
    void TearDown() override
    {
        // Cleared before the server goes, so the shared pointer does not dangle while the process
        // object is being destroyed.
        server = nullptr;
        m_backend.reset();
    }

private:
    std::unique_ptr<TestBackend> m_backend;
};

// The variable exists to make the registration happen during static initialisation, before the
// tests run. googletest takes ownership of the environment and deletes it, so nothing here may do
// so.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

// A fresh client with the publishable key and no user. Setting accessToken on the result makes its
// later requests act as that account.
HttpClient client()
{
    return HttpClient(server->baseUrl(), server->publishableKey(), server->sslConfiguration());
}

// The source address lets a test appear as a different loopback client, such as 127.0.0.9. The
// result is built directly in the caller's variable; tests that keep a list of connections hold
// them through unique_ptr instead.
RawHttps raw(const char* source = "127.0.0.1")
{
    return RawHttps(server->baseUrl(), server->sslConfiguration(), QHostAddress(QString::fromLatin1(source)));
}

// Callers pass complete header lines, each with its own CRLF, because the last CRLF added here is
// the blank line that ends the head. No body length is added: a request with a body must declare
// it in `headers`. Cases that need the key left out write their head by hand.
QByteArray requestHead(const QByteArray& method, const QByteArray& path, const QByteArray& headers = {})
{
    return method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: "
        + server->publishableKey().toUtf8() + "\r\n" + headers + "\r\n";
}

// The length is taken from the encoded text, since Content-Length counts bytes and a character
// outside ASCII takes more than one.
QByteArray jsonRequest(const QByteArray& path, const Json& body)
{
    const QByteArray text = QByteArray::fromStdString(body.dump());
    return requestHead("POST", path,
               "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(text.size())
                   + "\r\n")
        + text;
}

// The most memory the server process has held so far.
qint64 peakMemoryKiB()
{
    // Reads the kernel's high-water mark, which does not fall when memory is freed. The difference
    // of two readings thus catches growth that was given back in between. Gives -1 if the process
    // entry cannot be opened or has no such line.
    QFile status(QStringLiteral("/proc/%1/status").arg(server->processId()));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A line such as "VmHWM:   51200 kB" loses its six-character label, then the padding, and the
    // first word left is 51200, already in KiB.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// What the server process holds in memory now.
qint64 residentKiB()
{
    // Unlike the peak, this figure can go down again. It suits a before-and-after measurement late
    // in the run, where a peak set by an earlier test could hide new growth.
    QFile status(QStringLiteral("/proc/%1/status").arg(server->processId()));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// The tokens are those of the session made at sign-up and are not updated by a refresh, so a test
// that rotates them must keep the new ones itself. The password is the same for each account,
// "correct horse", and tests that sign in again write it out.
struct Account {
    QString email;
    QString id;
    QString accessToken;
    QString refreshToken;
};

// Signs up, reads the mailed code from the server and trades it for a session. If the verification
// is refused, the answer lacks the fields read below and at() throws, which fails the calling test
// on the spot instead of handing it an empty account.
Account newAccount(const char* who)
{
    Account account;
    // Twelve random hex digits keep the address distinct from those of other tests. The server
    // counts failures and mails by address, so a reused one could begin with some of its allowance
    // spent.
    account.email = QStringLiteral("%1-%2@example.org")
                        .arg(QLatin1String(who), QUuid::createUuid().toString(QUuid::Id128).left(12));
    HttpClient http = client();
    http.postJson(QStringLiteral("/auth/v1/signup"),
        Json { { "email", account.email.toStdString() }, { "password", "correct horse" } });
    const Json session = http.postJson(QStringLiteral("/auth/v1/verify"),
                                 Json { { "type", "signup" }, { "email", account.email.toStdString() },
                                     { "token", server->mailedCode(account.email).toStdString() } })
                             .json();
    account.id = toQString(session.at("user").at("id"));
    account.accessToken = toQString(session.at("access_token"));
    account.refreshToken = toQString(session.at("refresh_token"));
    return account;
}

// Moves the account's refresh tokens `seconds` into the past, as if that time had gone by: the
// server judges their age by the database's clock against these rows.
void ageRefreshTokens(const Account& account, int seconds)
{
    QString error;
    // Both times move by the same amount on the tokens of all the user's sessions, so their order
    // is kept. A token not yet revoked has a null revoked_at, and null minus an interval stays
    // null, so ageing does not revoke it. A failure here ends this helper but not the test that
    // called it.
    ASSERT_TRUE(server->runSql(QStringLiteral("UPDATE auth.refresh_tokens SET "
                                              "created_at = created_at - make_interval(secs => %1), "
                                              "revoked_at = revoked_at - make_interval(secs => %1) "
                                              "WHERE session_id IN (SELECT id FROM auth.sessions "
                                              "WHERE user_id = '%2')")
                                   .arg(seconds)
                                   .arg(account.id),
        &error))
        << error.toStdString();
}

} // namespace

// Defined first, and so run first in googletest's default order, before other tests can raise the
// memory peak it compares with. The refused requests and the held bodies both fall between the two
// readings.
TEST(BackendLimits, RequestsAreBoundedBeforeTheyAreRead)
{
    const qint64 before = peakMemoryKiB();
    // An unreadable process entry gives -1, which would make the growth worked out at the end
    // meaningless.
    ASSERT_GT(before, 0);

    struct Case {
        const char* what;
        QByteArray request;
        qint64 streamBytes; // body bytes sent after the request, unasked
        int status;
    };
    // Despite its name this holds the upgrade headers without a Sec-WebSocket-Key. The cases add
    // that line themselves, leave it out, or give it a value that is too short.
    const QByteArray key = "Sec-WebSocket-Version: 13\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n";
    // The first two cases reach the same 413 by different ways: a declared 1 GiB can be refused
    // from the head, while a chunked body announces no total and passes the cap only as its chunks
    // arrive. The upgrade cases each break one condition, so their statuses show which check
    // answered.
    const Case cases[] = {
        { "a declared 1 GiB body, with 32 MiB of it sent",
            requestHead("POST", "/rest/v1/places",
                "Content-Type: application/json\r\nContent-Length: 1073741824\r\n"),
            32 << 20, 413 },
        { "a chunked body past the cap",
            requestHead("POST", "/rest/v1/places",
                "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n"),
            32 << 20, 413 },
        { "a declared body without the key is answered from the head",
            "POST /rest/v1/places HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
            "Content-Length: 900000\r\n\r\n",
            0, 401 },
        { "a 128 KiB header",
            requestHead("GET", "/rest/v1/places", "X-Filler: " + QByteArray(128 * 1024, 'a') + "\r\n"), 0,
            431 },
        { "both framings at once",
            requestHead("POST", "/rest/v1/places", "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n"), 0,
            400 },
        { "a websocket upgrade without a key", requestHead("GET", "/realtime/v1/websocket", key), 0, 400 },
        { "a websocket upgrade with a bad key",
            requestHead("GET", "/realtime/v1/websocket", key + "Sec-WebSocket-Key: short\r\n"), 0, 400 },
        { "a websocket upgrade on another path",
            requestHead("GET", "/rest/v1/places", key + "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"), 0,
            404 },
        { "a websocket upgrade without the project's key",
            "GET /realtime/v1/websocket HTTP/1.1\r\nHost: 127.0.0.1\r\n" + key
                + "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
            0, 401 },
    };
    for (const Case& c : cases) {
        RawHttps connection = raw();
        ASSERT_TRUE(connection.connectEncrypted()) << c.what;
        ASSERT_TRUE(connection.write(c.request)) << c.what;
        // Recognises a head whose last line announces chunks. The case with both framings matches
        // as well, but it streams no bytes, so nothing is sent for it in either form.
        const bool chunked = c.request.contains("chunked\r\n\r\n");
        const QByteArray piece(1 << 20, 'x');
        // A chunk is its size in hexadecimal, CRLF, the data and CRLF; one MiB is written as
        // 100000. The first chunk is exactly as large as kMaxBody, so the second is the one that
        // goes past the cap.
        const QByteArray chunk = QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        for (qint64 sent = 0; sent < c.streamBytes; sent += piece.size())
            if (!connection.write(chunked ? chunk : piece))
                break; // the server stopped listening: as it should
        const RawReply reply = connection.readReply();
        EXPECT_EQ(reply.status, c.status) << c.what << "\n" << reply.head.toStdString();
        // The connection cannot be kept for another request: body bytes still on their way would
        // be taken for the start of the next head.
        EXPECT_TRUE(connection.waitClosed(5000)) << c.what << ": a refused request ends its connection";
    }
    // Bodies held at once are bounded over all connections: two unfinished bodies fill the room,
    // a third is turned away before it is read, and the room comes back when they end.
    {
        // Each declares 1047552 bytes, under the cap for one body, so a refusal can come only from
        // the room shared by all connections.
        const QByteArray declared = requestHead("POST", "/rest/v1/places",
            "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(kMaxBody - 1024)
                + "\r\n");
        std::vector<std::unique_ptr<RawHttps>> held;
        for (int i = 0; i < 2; ++i) {
            held.push_back(std::make_unique<RawHttps>(
                server->baseUrl(), server->sslConfiguration(), QHostAddress(QStringLiteral("127.0.0.1"))));
            ASSERT_TRUE(held.back()->connectEncrypted());
            // One byte of the body is sent and the rest withheld, which leaves the request
            // unfinished and its room taken for as long as the connection stays.
            ASSERT_TRUE(held.back()->write(declared + "{"));
        }
        for (const auto& connection : held)
            ASSERT_TRUE(pollUntil([&] {
                // Nothing unread on the server's side of the socket means it has taken in the
                // head. Without this wait the third request could get there before the first two
                // had claimed their room, and be let in.
                const std::optional<TcpSide> side = connection->serverSide();
                return side && side->unread == 0;
            })) << "the server never read a held body's head";
        RawHttps third = raw();
        ASSERT_TRUE(third.connectEncrypted());
        // Just the head goes out, so the 503 has to be decided from the declared length before a
        // byte of the body is there.
        ASSERT_TRUE(third.write(declared));
        EXPECT_EQ(third.readReply(5000).status, 503) << "a body past the server's room";
        held.clear();
        // The server notices the closed connections in its own time, so this tries again until an
        // answer other than 503 comes. Which one does not matter: the request is not signed in and
        // may well be refused for that, but it was no longer turned away for lack of room.
        EXPECT_TRUE(pollUntil(
            [&] {
                RawHttps later = raw();
                return later.connectEncrypted() && later.write(jsonRequest("/rest/v1/places", Json::object()))
                    && later.readReply().status != 503;
            },
            30000, 100))
            << "the room comes back when bodies end";
    }
    // 64 MiB went out; had it been kept, the server would have grown by that much.
    EXPECT_LT(peakMemoryKiB() - before, 16 * 1024) << "KiB grown";
    EXPECT_EQ(client().get(QStringLiteral("/auth/v1/settings")).status, 200) << "still serving";
}

// Heads at and around every size that matters: the fields' cap (32 KiB), the largest field the
// parser could store (64 KiB - 1), just past it, and the request line's own cap (96 KiB). Each is
// answered on its own connection, and the server is still there for the next one.
TEST(BackendLimits, OversizedHeadsAreRefusedAndEndOnlyTheirConnection)
{
    constexpr int KiB = 1024;
    // `size` is the length of the value alone; the field name, separator and line end add 12
    // bytes. A 31 KiB value therefore still leaves room under the 32 KiB cap for the other fields
    // of the request.
    const auto value = [](int size) { return "X-Filler: " + QByteArray(size, 'v') + "\r\n"; };
    // The leading "X-" is counted in, so the name is exactly `size` bytes long. `size` must be at
    // least 2.
    const auto name = [](int size) { return "X-" + QByteArray(size - 2, 'n') + ": v\r\n"; };
    // A line takes 18 to 21 bytes, depending on the digits of its number. 1000 fields come to
    // 19890 bytes, under the 32768 of the cap; 2000 come to 40890, past it; 3300 come to 68190,
    // past 64 KiB as well.
    const auto many = [](int count) {
        QByteArray out;
        for (int i = 0; i < count; ++i)
            out += "X-F" + QByteArray::number(i) + ": 0123456789\r\n";
        return out;
    };
    // The fixed part of the target is 22 characters long and is taken off the padding, so the
    // whole target has exactly `size` bytes. Changing the path means changing the 22.
    const auto target = [](int size) { return "/auth/v1/settings?pad=" + QByteArray(size - 22, 'p'); };
    struct Case {
        const char* what;
        QByteArray path;
        QByteArray fields;
        int status;
    };
    // The statuses tell the caps apart: 431 for the fields and 414 for the target. In the last
    // case the target is just at its cap and passes, so the fields decide. The 90 KiB limit value
    // gets through as a head and is refused with 400 for what it says, not for its size.
    const Case cases[] = {
        { "a value just under the cap", "/auth/v1/settings", value(31 * KiB), 200 },
        { "a value of 32 KiB", "/auth/v1/settings", value(32 * KiB), 431 },
        { "a value of 64 KiB - 3", "/auth/v1/settings", value(64 * KiB - 3), 431 },
        { "a value of 64 KiB - 2", "/auth/v1/settings", value(64 * KiB - 2), 431 },
        { "a value of 64 KiB - 1", "/auth/v1/settings", value(64 * KiB - 1), 431 },
        { "a value of 64 KiB", "/auth/v1/settings", value(64 * KiB), 431 },
        { "a value of 96 KiB", "/auth/v1/settings", value(96 * KiB), 431 },
        { "a name of 64 KiB - 2", "/auth/v1/settings", name(64 * KiB - 2), 431 },
        { "a name of 64 KiB", "/auth/v1/settings", name(64 * KiB), 431 },
        { "a name of 96 KiB", "/auth/v1/settings", name(96 * KiB), 431 },
        { "many small fields under the cap", "/auth/v1/settings", many(1000), 200 },
        { "many small fields past the cap", "/auth/v1/settings", many(2000), 431 },
        { "many small fields of 64 KiB together", "/auth/v1/settings", many(3300), 431 },
        { "a long request target with short fields", target(90 * KiB), {}, 200 },
        { "a target past its cap", target(97 * KiB), {}, 414 },
        { "a long target the REST protocol refuses", "/rest/v1/places?limit=" + QByteArray(90 * KiB, 'x'), {},
            400 },
        { "a target at its cap and fields of 64 KiB", target(96 * KiB), value(64 * KiB), 431 },
    };
    for (const Case& c : cases) {
        RawHttps connection = raw();
        ASSERT_TRUE(connection.connectEncrypted()) << c.what;
        // Whether the write succeeds is not checked, since the server may answer and hang up
        // before it has taken the whole head. "Connection: close" makes the accepted requests end
        // their connection too, so the wait for closing below holds for each case.
        connection.write(requestHead("GET", c.path, c.fields + "Connection: close\r\n"));
        const RawReply reply = connection.readReply();
        EXPECT_EQ(reply.status, c.status) << c.what << "\n" << reply.head.toStdString();
        EXPECT_LT(reply.body.size(), 4 * KiB) << c.what << ": the answer does not echo the head";
        EXPECT_TRUE(connection.waitClosed(5000)) << c.what;
        // An ASSERT on a new connection after each case, so that a server brought down by one head
        // is reported with that case and the loop stops there.
        ASSERT_EQ(client().get(QStringLiteral("/auth/v1/settings")).status, 200)
            << "still serving after " << c.what;
    }
}

// Requests whose framing or header values could be read two ways, and requests that never finish.
TEST(BackendLimits, AmbiguousOrEndlessRequestsAreRefused)
{
    struct Case {
        const char* what;
        QByteArray request;
        QByteArray trickle; // sent one byte at a time after the request, a byte per 300 ms
        int status;
    };
    const QByteArray post = "Content-Type: application/json\r\n";
    // In the first case a length of 2 ends the body after "[]" and makes the GET a second request,
    // while a length of 40 makes the GET part of the body. In the bare CR case, a reader that ends
    // lines at a lone CR would see an extra Set-Cookie header. A single 400 and a closed
    // connection leave neither reading open.
    const Case cases[] = {
        { "two different lengths",
            requestHead("POST", "/rest/v1/places", post + "Content-Length: 2\r\nContent-Length: 40\r\n")
                + "[]" + requestHead("GET", "/auth/v1/settings"),
            {}, 400 },
        { "a length list", requestHead("POST", "/rest/v1/places", post + "Content-Length: 2, 40\r\n") + "[]",
            {}, 400 },
        { "two transfer encodings",
            requestHead("POST", "/rest/v1/places",
                post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n"),
            {}, 400 },
        { "a bare CR in a value",
            requestHead("GET", "/auth/v1/settings", "X-Note: a\rSet-Cookie: injected=1\r\n"), {}, 400 },
        { "a bare LF ending a line", requestHead("GET", "/auth/v1/settings", "X-Note: a\nX-Other: b\r\n"), {},
            400 },
        { "a body that trickles past the request deadline",
            requestHead("POST", "/rest/v1/rpc/test_sleep", post + "Content-Length: 40\r\n"),
            QByteArray(40, ' '), 408 },
    };
    for (const Case& c : cases) {
        RawHttps connection = raw();
        ASSERT_TRUE(connection.connectEncrypted()) << c.what;
        ASSERT_TRUE(connection.write(c.request)) << c.what;
        // Waiting for an answer also sets the pace: a byte goes out, then up to 300 ms pass. About
        // ten of the 40 bytes are sent when the 3 s deadline comes. A time-out that started afresh
        // with each byte would not fire here, so the 408 shows that the request as a whole is
        // timed.
        for (char byte : c.trickle) {
            if (!connection.write(QByteArray(1, byte)) || connection.socket().waitForReadyRead(300))
                break; // the server answered or hung up
        }
        const RawReply reply = connection.readReply(kRequestMs * 2);
        EXPECT_EQ(reply.status, c.status) << c.what << "\n" << reply.head.toStdString();
        EXPECT_TRUE(connection.waitClosed(5000)) << c.what << ": a refused request ends its connection";
    }
}

// Every local client comes from the same address, so what is bounded is what connections hold: at
// the cap, the connection idle longest makes way, and one with a request under way never does.
TEST(BackendLimits, IdleConnectionsNeverLockOthersOut)
{
    struct Case {
        const char* what;
        const char* idleFrom;
        bool tls; // idle between requests rather than before the handshake
    };
    const Case cases[] = {
        { "sockets that never start TLS, from the clients' own address", "127.0.0.1", false },
        { "kept-alive connections between requests", "127.0.0.1", true },
        { "sockets from another loopback address", "127.0.0.9", false },
    };
    // One account serves the three cases. It is needed because test_sleep is not granted to
    // callers without a sign-in.
    const Account sleeper = newAccount("busy-connection");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A request under way, which must outlast everything below.
        RawHttps busy = raw();
        // Connected before the idle ones, so it is the oldest connection of all. If age alone
        // decided who makes way, this one would go first.
        ASSERT_TRUE(busy.connectEncrypted());
        // One second is below the 1.5 s statement time-out, so the call ends with a 200 if its
        // connection is left alone.
        const QByteArray sleep = QByteArray::fromStdString(Json { { "p_seconds", 1.0 } }.dump());
        ASSERT_TRUE(busy.write(requestHead("POST", "/rest/v1/rpc/test_sleep",
                                   "Authorization: Bearer " + sleeper.accessToken.toUtf8()
                                       + "\r\nContent-Type: application/json\r\nContent-Length: "
                                       + QByteArray::number(sleep.size()) + "\r\n")
            + sleep));
        // The checking statement contains the text test_sleep itself and would find itself, hence
        // the comparison with pg_backend_pid(). Until the call shows up here, its connection might
        // not yet count as busy when the idle ones fill the server.
        ASSERT_TRUE(server->databaseShows(QStringLiteral(
            "EXISTS (SELECT 1 FROM pg_stat_activity WHERE state = 'active' AND query LIKE '%test_sleep%' "
            "AND pid <> pg_backend_pid())")))
            << "the request under way never reached the database";

        std::vector<std::unique_ptr<RawHttps>> idle;
        for (int i = 0; i < kMaxConnections; ++i) {
            idle.push_back(std::make_unique<RawHttps>(server->baseUrl(), server->sslConfiguration(),
                QHostAddress(QString::fromLatin1(c.idleFrom))));
            if (c.tls) {
                // A full request and answer puts the connection into the state between two
                // requests; a handshake alone would not.
                ASSERT_TRUE(idle.back()->connectEncrypted()) << i;
                ASSERT_TRUE(idle.back()->write(requestHead("GET", "/auth/v1/settings"))) << i;
                ASSERT_EQ(idle.back()->readReply().status, 200) << i;
            } else {
                ASSERT_TRUE(idle.back()->connectPlain()) << i;
            }
        }
        // Everyone else is still served, and the oldest idle connection is what made way.
        EXPECT_EQ(client().get(QStringLiteral("/auth/v1/settings")).status, 200);
        // The first socket opened has been idle longest, so it is the one that must be gone once
        // the cap was passed.
        EXPECT_TRUE(idle.front()->waitClosed(kHandshakeMs / 2));
        EXPECT_EQ(busy.readReply(5000).status, 200) << "a request under way is never cut off to make room";
        idle.clear();
        // The next case starts from a server that has let go of these.
        ASSERT_TRUE(
            pollUntil([] { return serverClosedWhatClientsClosed(quint16(server->baseUrl().port())); }));
    }
}

// Asks the database to sleep `seconds` as `who`, through the REST procedure call.
QNetworkReply* sleepCall(QNetworkAccessManager& network, const Account& who, double seconds)
{
    // Returns at once with the call under way; it moves on only while an event loop runs. The
    // caller owns the reply and must destroy it before the manager, which the tests do by
    // declaring the manager first.
    QNetworkRequest request(QUrl(server->baseUrl().toString() + QStringLiteral("/rest/v1/rpc/test_sleep")));
    request.setSslConfiguration(server->sslConfiguration());
    request.setRawHeader("apikey", server->publishableKey().toUtf8());
    request.setRawHeader("Authorization", "Bearer " + who.accessToken.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    return network.post(request, QByteArray::fromStdString(Json { { "p_seconds", seconds } }.dump()));
}

// The reply's status once it finished, waiting 30 s at most.
int replyStatus(QNetworkReply* reply)
{
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    // A reply that has already finished does not send its signal again, so entering the loop for
    // it would waste the full 30 s. When the time runs out or no answer came, there is no status
    // attribute and the result is 0.
    if (!reply->isFinished())
        loop.exec();
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

TEST(BackendLimits, ASlowQueryHoldsUpOnlyItself)
{
    Account slow = newAccount("slow");
    Account fast = newAccount("fast");
    QNetworkAccessManager network;

    // Well inside the time-out, but long enough to see who waits for whom.
    std::unique_ptr<QNetworkReply> running(sleepCall(network, slow, kStatementTimeoutMs / 1000.0 * 0.8));
    // The slow call must be running in the database before the quick one is sent.
    const QString sleeping = QStringLiteral(
        "DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_stat_activity WHERE state = 'active' AND query LIKE "
        "'%test_sleep%' AND pid <> pg_backend_pid()) THEN RAISE EXCEPTION 'not yet'; END IF; END $$");
    // The DO block raises an error until the slow call is seen running, so runSql returning true
    // means that it is. Events must be processed between tries, because the posted request leaves
    // this process only when the event loop turns. The loop also ends if the slow call is already
    // over.
    for (int tries = 0; tries < 500 && !running->isFinished() && !server->runSql(sleeping); ++tries)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::unique_ptr<QNetworkReply> quick(sleepCall(network, fast, 0));
    EXPECT_EQ(replyStatus(quick.get()), 200);
    // Has to be checked before waiting on the slow reply. Waiting for the quick one turned the
    // event loop for both, so had the slow one come back first it would be marked finished here.
    EXPECT_FALSE(running->isFinished()) << "the one-row call came back while the slow one still ran";
    EXPECT_EQ(replyStatus(running.get()), 200);

    // Past the statement time-out: the protocol's error, not a failure of the server.
    std::unique_ptr<QNetworkReply> tooLong(sleepCall(network, slow, kStatementTimeoutMs / 1000.0 * 2));
    // A sleep of 3 s against a time-out of 1.5 s. The 504 and the body's 57014, PostgreSQL's code
    // for a cancelled query, show that the statement was stopped and the error passed on in the
    // protocol's form.
    EXPECT_EQ(replyStatus(tooLong.get()), 504);
    EXPECT_EQ(parseJson(tooLong->readAll()).value("code", Json()), "57014");
}

// A user who keeps every worker busy with deep queries holds all but a quarter of them at most: the
// others answer everyone else meanwhile.
TEST(BackendLimits, OneUsersDeepQueriesLeaveWorkersToOthers)
{
    Account deep = newAccount("deep");
    Account other = newAccount("other");
    QNetworkAccessManager network;
    // Raw connections, so that the client's own per-host connection cap does not queue them.
    std::vector<std::unique_ptr<RawHttps>> deepCalls;
    // 1.35 s: inside the statement time-out, yet long enough for the other user's call to come and
    // go while the first ones still sleep.
    const QByteArray sleep
        = QByteArray::fromStdString(Json { { "p_seconds", kStatementTimeoutMs / 1000.0 * 0.9 } }.dump());
    // Eight calls against a share of three run in three rounds, about 4 s in all. The 20 s allowed
    // for each read at the end leave room for that.
    for (int i = 0; i < 8; ++i) {
        deepCalls.push_back(std::make_unique<RawHttps>(
            server->baseUrl(), server->sslConfiguration(), QHostAddress(QStringLiteral("127.0.0.1"))));
        ASSERT_TRUE(deepCalls.back()->connectEncrypted());
        ASSERT_TRUE(deepCalls.back()->write(requestHead("POST", "/rest/v1/rpc/test_sleep",
                                                "Authorization: Bearer " + deep.accessToken.toUtf8()
                                                    + "\r\nContent-Type: application/json\r\nContent-Length: "
                                                    + QByteArray::number(sleep.size()) + "\r\n")
            + sleep));
    }
    // The user's share of the workers is taken: three of four.
    ASSERT_TRUE(server->databaseShows(
        QStringLiteral("(SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND query LIKE "
                       "'%test_sleep%' AND pid <> pg_backend_pid()) >= 3")))
        << "the deep queries did not start";
    // With three workers held and five more deep calls waiting, this answer depends on the fourth
    // worker being kept for other users.
    std::unique_ptr<QNetworkReply> quick(sleepCall(network, other, 0));
    EXPECT_EQ(replyStatus(quick.get()), 200);
    int answered = 0;
    // Data that has already arrived is looked for first, because waitForReadyRead reports only
    // what is new. Each silent connection costs 20 ms, so the whole check takes about 160 ms and
    // ends before the first sleeps do.
    for (auto& c : deepCalls)
        answered += c->socket().bytesAvailable() > 0 || c->socket().waitForReadyRead(20) ? 1 : 0;
    EXPECT_EQ(answered, 0) << "the other user waited for deep queries to end";
    // Besides proving that waiting calls are not dropped, reading them to the end leaves the
    // workers free for the next test.
    for (auto& c : deepCalls)
        EXPECT_EQ(c->readReply(20000).status, 200) << "every deep query is still answered";
}

// Table reads and writes wait for the database without a worker: with every worker held by slow
// procedure calls, they are still answered at once.
TEST(BackendLimits, TableRequestsNeedNoFreeWorker)
{
    const Account first = newAccount("busy-a");
    const Account second = newAccount("busy-b");
    const Account reader = newAccount("reader");
    const QByteArray sleep
        = QByteArray::fromStdString(Json { { "p_seconds", kStatementTimeoutMs / 1000.0 * 0.9 } }.dump());
    // Four workers; one caller holds three of them at most.
    std::vector<std::unique_ptr<RawHttps>> calls;
    for (int i = 0; i < 4; ++i) {
        // Two callers are needed to occupy all four workers: three calls for the first, which is
        // its full share, and one for the second.
        const Account& who = i < 3 ? first : second;
        calls.push_back(std::make_unique<RawHttps>(
            server->baseUrl(), server->sslConfiguration(), QHostAddress(QStringLiteral("127.0.0.1"))));
        ASSERT_TRUE(calls.back()->connectEncrypted());
        ASSERT_TRUE(calls.back()->write(requestHead("POST", "/rest/v1/rpc/test_sleep",
                                            "Authorization: Bearer " + who.accessToken.toUtf8()
                                                + "\r\nContent-Type: application/json\r\nContent-Length: "
                                                + QByteArray::number(sleep.size()) + "\r\n")
            + sleep));
    }
    // Waits for all four, not three as in the test before: with one worker still free, the table
    // requests could pass without showing anything.
    ASSERT_TRUE(server->databaseShows(
        QStringLiteral("(SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND query LIKE "
                       "'%test_sleep%' AND pid <> pg_backend_pid()) >= 4")))
        << "the procedure calls did not all start";

    // A third account, which has no calls running, so its requests are not held back by a share of
    // its own. Being new, it has no other places, and the row it writes is the whole list it reads
    // back.
    HttpClient http = client();
    http.accessToken = reader.accessToken;
    EXPECT_EQ(http.postJson(QStringLiteral("/rest/v1/places"),
                      Json { { "name", "Pantheon" }, { "latitude", 41.9 }, { "longitude", 12.5 } })
                  .status,
        201);
    const HttpReply read = http.get(QStringLiteral("/rest/v1/places?select=name"));
    EXPECT_EQ(read.status, 200);
    EXPECT_EQ(read.json(), Json::parse(R"([{"name":"Pantheon"}])"));
    // The four calls must still be silent now. If one had ended, a worker would have been free and
    // the answers above would prove nothing.
    int answered = 0;
    for (auto& call : calls)
        answered += call->socket().bytesAvailable() > 0 || call->socket().waitForReadyRead(20) ? 1 : 0;
    EXPECT_EQ(answered, 0) << "the table requests waited for the procedure calls to end";
    for (auto& call : calls)
        EXPECT_EQ(call->readReply(20000).status, 200);
}

// A large object goes out as its client takes it: clients that ask for it and never read cost the
// server a piece each, not the object.
TEST(BackendLimits, LargeDownloadsAreNotHeldWhole)
{
    Account owner = newAccount("large-object");
    HttpClient http = client();
    http.accessToken = owner.accessToken;
    const QString path = owner.id + QStringLiteral("/large.jpg");
    // A small real upload creates the database row and the file, 1024 bytes and within the storage
    // quota. The file is then enlarged underneath, as the server would refuse an upload of the
    // size wanted here.
    ASSERT_EQ(http.send("POST", QStringLiteral("/storage/v1/object/place-photos/") + path,
                      QByteArray(1024, 'j'), { { "Content-Type", "image/jpeg" } })
                  .status,
        200);
    // Grown on disk past what any upload here may send: 64 MiB, sparse.
    QString fileId;
    {
        // The storage interface does not give the name of the file on disk, so it is read from the
        // database directly. The block closes this connection before memory is measured and the
        // downloads begin.
        backend::PgConnection db;
        db.open(server->conninfo());
        fileId = db.exec(QStringLiteral("SELECT file_id::text FROM storage.objects WHERE name = $1"),
                       { path.toUtf8() })
                     .text(0, 0);
    }
    // Objects lie in folders named by the first two characters of their file id, and this path has
    // to follow that layout.
    QFile stored(
        server->dataDir() + QStringLiteral("/storage/objects/") + fileId.left(2) + QLatin1Char('/') + fileId);
    // Extending a file this way takes up hardly any disk space, and the new part reads as zeros.
    // The database row is left as it was, so the length expected below, 67108864, has to come from
    // the file itself.
    ASSERT_TRUE(stored.resize(64 << 20)) << stored.fileName().toStdString();

    // Taken after the upload and before the first download, so that what the server needed for
    // storing the object is not counted.
    const qint64 before = residentKiB();
    std::vector<std::unique_ptr<RawHttps>> readers;
    for (int i = 0; i < 8; ++i) {
        readers.push_back(std::make_unique<RawHttps>(
            server->baseUrl(), server->sslConfiguration(), QHostAddress(QStringLiteral("127.0.0.1"))));
        ASSERT_TRUE(readers.back()->connectEncrypted());
        ASSERT_TRUE(readers.back()->write(
            requestHead("GET", "/storage/v1/object/authenticated/place-photos/" + path.toUtf8(),
                "Authorization: Bearer " + owner.accessToken.toUtf8() + "\r\n")));
    }
    // Measured once every download is held up by its reader: the server has written all its
    // socket takes and has the next piece in hand.
    ASSERT_TRUE(pollUntil([&] {
        // Bytes the server has written but the reader's side has not taken mean that this download
        // is blocked. Each one must be in that state at the same moment; measured earlier, the
        // server might not yet hold what it is going to hold.
        for (const auto& reader : readers) {
            const std::optional<TcpSide> side = reader->serverSide();
            if (!side || side->unsent == 0)
                return false;
        }
        return true;
    })) << "the downloads were not all held up by their readers";
    const qint64 held = residentKiB() - before;
    // 48 MiB over eight downloads allows about 6 MiB each. Holding the objects whole would take
    // 512 MiB.
    EXPECT_LT(held, 48 * 1024) << "KiB held for 8 unread 64 MiB downloads";

    // A client that does read gets every byte.
    RawHttps& reader = *readers.front();
    qint64 received = 0;
    QByteArray buffered;
    // The bound lies 100 bytes past the expected size on purpose: the loop runs on until the
    // connection falls silent, so surplus bytes would be counted and the exact comparison below
    // would fail.
    while (received < (64 << 20) + 100 && reader.socket().waitForReadyRead(5000)) {
        buffered += reader.socket().readAll();
        const qsizetype headEnd = buffered.indexOf("\r\n\r\n");
        // While nothing is counted, data is collected until the blank line shows that the head is
        // complete. What follows its four bytes is the start of the body; from then on only sizes
        // are added and the data is dropped, so the test itself does not hold 64 MiB.
        if (received == 0 && headEnd >= 0) {
            EXPECT_TRUE(buffered.startsWith("HTTP/1.1 200")) << buffered.left(200).toStdString();
            EXPECT_TRUE(buffered.contains("Content-Length: 67108864")
                || buffered.contains("content-length: 67108864"));
            received = buffered.size() - (headEnd + 4);
            buffered.clear();
        } else if (received > 0) {
            received += buffered.size();
            buffered.clear();
        }
    }
    EXPECT_EQ(received, qint64(64 << 20));
}

// What one local client can do to someone else's account: every client of this machine comes from
// the same addresses, so limits are about accounts, never about where a request comes from.
TEST(BackendLimits, AuthAbuseNeverTakesOrLocksAnAccount)
{
    // Opens a new connection for each request. If it cannot connect, the reply is empty, and the
    // status checks of the callers fail on it.
    const auto post = [](const char* path, const Json& body) {
        RawHttps connection = raw();
        if (!connection.connectEncrypted())
            return RawReply {};
        connection.write(jsonRequest(path, body));
        return connection.readReply();
    };
    const auto signIn = [&](const QString& email, const char* password) {
        return post("/auth/v1/token?grant_type=password",
            Json { { "email", email.toStdString() }, { "password", password } });
    };
    // The browser's side of the development consent page: a flow, then form posts to it.
    const auto startFlow = [] {
        // Starts a sign-in and returns the flow id from the page's hidden field, or an empty
        // string if the page has none. The challenge has 43 characters, the shortest length PKCE
        // allows.
        HttpClient browser = client();
        const HttpReply page = browser.send("GET",
            QStringLiteral("/auth/v1/authorize?provider=google&redirect_to=orvanta://login-callback"
                           "&code_challenge=%1&code_challenge_method=plain")
                .arg(QStringLiteral("c").repeated(43)),
            {}, {}, false);
        const auto found = QRegularExpression(QStringLiteral("name=\"flow\" value=\"([^\"]+)\""))
                               .match(QString::fromUtf8(page.body));
        return found.captured(1);
    };
    // One form post of the page's two steps: `field` is "email" to name an address, then "code" to
    // prove it. The values are percent-encoded because characters such as & or + would change the
    // meaning of the form.
    const auto consent = [](const QString& flow, const QString& field, const QString& value) {
        HttpClient browser = client();
        const QByteArray form = "flow=" + QUrl::toPercentEncoding(flow) + '&' + field.toUtf8() + '='
            + QUrl::toPercentEncoding(value) + "&action=allow";
        return browser.send("POST", QStringLiteral("/auth/v1/authorize/consent"), form,
            { { "Content-Type", "application/x-www-form-urlencoded" } }, false);
    };
    struct Case {
        const char* what;
        // Runs one case as a function of its own. An ASSERT that fails inside it leaves that
        // function only, so the remaining cases are still tried.
        std::function<void()> run;
    };
    const Case cases[] = {
        { "the mailbox answers only the service key",
            [&] {
                Account account = newAccount("mailed");
                const QString path = QStringLiteral("/auth/v1/dev/mailbox?email=") + account.email;
                EXPECT_EQ(client().get(path).status, 401) << "the publishable key reads no codes";
                EXPECT_EQ(client().send("GET", path, {}, {}, false).status, 401);
                HttpClient tool(server->baseUrl(), server->serviceKey(), server->sslConfiguration());
                EXPECT_EQ(tool.get(path).status, 200);
            } },
        { "the consent page signs in only with the code mailed for its own sign-in",
            [&] {
                Account owner = newAccount("provider");
                // Two sign-ins for the same address: this one knows the address but not the mail,
                // the other belongs to the owner. They are kept apart by their flow ids alone,
                // which is what the case tests.
                const QString attackers = startFlow();
                const QString owners = startFlow();
                ASSERT_FALSE(attackers.isEmpty());
                const HttpReply named = consent(attackers, QStringLiteral("email"), owner.email);
                EXPECT_EQ(named.status, 200);
                EXPECT_TRUE(named.header("location").isEmpty()) << "an address alone signs nobody in";
                EXPECT_EQ(consent(attackers, QStringLiteral("code"), QStringLiteral("000000")).status, 400);
                ASSERT_EQ(consent(owners, QStringLiteral("email"), owner.email).status, 200);
                const QString ownersCode = server->mailedCode(owner.email, QStringLiteral("sign_in"));
                // The code is right and fresh but was mailed for the other flow. The owner then
                // uses the same code with success, so the refusal here did not use it up.
                EXPECT_EQ(consent(attackers, QStringLiteral("code"), ownersCode).status, 400)
                    << "a code proves the address for the sign-in it was mailed for only";
                const HttpReply proven = consent(owners, QStringLiteral("code"), ownersCode);
                EXPECT_EQ(proven.status, 303);
                EXPECT_TRUE(proven.header("location").startsWith("orvanta://login-callback?code="));
            } },
        { "wrong codes on the consent page are capped per address",
            [&] {
                const QString email = QStringLiteral("guessed-%1@example.org")
                                          .arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
                const QString flow = startFlow();
                ASSERT_EQ(consent(flow, QStringLiteral("email"), email).status, 200);
                int refused = 0;
                // Tries 000000, 000001 and so on, padded to six digits, and stops at the first
                // 429. Twenty tries are more than the twelve wrong codes, four times the failure
                // limit, that an address is allowed.
                for (int i = 0; i < 20 && refused != 429; ++i)
                    refused = consent(
                        flow, QStringLiteral("code"), QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0')))
                                  .status;
                EXPECT_EQ(refused, 429);
            } },
        { "wrong passwords slow the account down but never lock its owner out",
            [&] {
                Account owner = newAccount("guessed");
                // Twice the failure limit, and still each wrong guess gets 400, not 429. The right
                // password must work straight after them, without a waiting time.
                for (int i = 0; i < 6; ++i)
                    EXPECT_EQ(signIn(owner.email, "guess").status, 400) << i;
                EXPECT_EQ(signIn(owner.email, "correct horse").status, 200);
            } },
        { "an address keeps a few live sign-up codes however often it signs up",
            [&] {
                const QString email = QStringLiteral("repeated-%1@example.org")
                                          .arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
                const Json again { { "email", email.toStdString() }, { "password", "the same one" } };
                ASSERT_EQ(post("/auth/v1/signup", again).status, 200);
                // Read before the repeats, while it is the newest code. Four more sign-ups and one
                // resend follow, six mails in all, which stays below the ten that an address may
                // be sent.
                const QString first = server->mailedCode(email);
                for (int i = 0; i < 4; ++i)
                    ASSERT_EQ(post("/auth/v1/signup", again).status, 200);
                ASSERT_EQ(
                    post("/auth/v1/resend", Json { { "type", "signup" }, { "email", email.toStdString() } })
                        .status,
                    200);
                backend::PgConnection db;
                db.open(server->conninfo());
                // Counted in the database, because no answer of the server tells how many codes
                // are live: of the six mailed, three remain.
                EXPECT_EQ(
                    db.exec(QStringLiteral("SELECT count(*) FROM auth.one_time_codes c JOIN auth.users u "
                                           "ON u.id = c.user_id WHERE u.email = $1"),
                          { email.toUtf8() })
                        .text(0, 0),
                    QStringLiteral("3"));
                const auto verify = [&](const QString& code) {
                    return post("/auth/v1/verify",
                        Json { { "type", "signup" }, { "email", email.toStdString() },
                            { "token", code.toStdString() } });
                };
                // The oldest is refused as one of the codes that were removed, and the newest
                // works, so it is age that decides. The sign-in after it shows that the repeats
                // left the password usable.
                EXPECT_EQ(verify(first).status, 403) << "the oldest code made room";
                EXPECT_EQ(verify(server->mailedCode(email)).status, 200);
                EXPECT_EQ(signIn(email, "the same one").status, 200);
            } },
        { "wrong codes count per address over every kind of code",
            [&] {
                const QString email = QStringLiteral("guessed-all-%1@example.org")
                                          .arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
                ASSERT_EQ(post("/auth/v1/signup",
                              Json { { "email", email.toStdString() }, { "password", "a password" } })
                              .status,
                    200);
                const QString flow = startFlow();
                ASSERT_EQ(consent(flow, QStringLiteral("email"), email).status, 200);
                // Twelve wrong sign-in codes (four times the failure limit) use up the address's
                // guesses: its sign-up code is refused too, even the right one.
                for (int i = 0; i < 12; ++i)
                    consent(
                        flow, QStringLiteral("code"), QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0')));
                const RawReply verified = post("/auth/v1/verify",
                    Json { { "type", "signup" }, { "email", email.toStdString() },
                        { "token", server->mailedCode(email).toStdString() } });
                EXPECT_EQ(verified.status, 429) << verified.body.toStdString();
            } },
        { "a password change ends the other sessions, not its own",
            [&] {
                Account account = newAccount("changing");
                // Gives the account a second session beside the one from newAccount. The password
                // is then changed with the first session's token, so the second is the one that
                // must end.
                const RawReply other = signIn(account.email, "correct horse");
                ASSERT_EQ(other.status, 200);
                const QString otherToken = toQString(parseJson(other.body).at("access_token"));
                HttpClient http = client();
                http.accessToken = account.accessToken;
                ASSERT_EQ(http.send("PUT", QStringLiteral("/auth/v1/user"),
                                  QByteArray::fromStdString(Json { { "password", "battery staple" } }.dump()),
                                  { { "Content-Type", "application/json" } })
                              .status,
                    200);
                EXPECT_EQ(http.get(QStringLiteral("/auth/v1/user")).status, 200)
                    << "the changing session stays";
                http.accessToken = otherToken;
                EXPECT_EQ(http.get(QStringLiteral("/auth/v1/user")).status, 403) << "another session ends";
            } },
        { "mails are counted per address, so one client cannot silence the others",
            [&] {
                const auto resend = [&](const char* email) {
                    return post("/auth/v1/resend", Json { { "type", "signup" }, { "email", email } }).status;
                };
                // Ten mails use up the address's limit and the eleventh is refused. The second
                // address is asked straight after, from the same machine, so a count by origin
                // would refuse it too.
                for (int i = 0; i < 10; ++i)
                    ASSERT_EQ(resend("flooded@example.org"), 200) << i;
                EXPECT_EQ(resend("flooded@example.org"), 429);
                EXPECT_EQ(resend("someone-else@example.org"), 200);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.run();
    }
}

TEST(BackendLimits, AReusedRefreshTokenAnswersWithinTheIntervalAndRevokesAfterIt)
{
    Account account = newAccount("reuse");
    HttpClient http = client();
    auto refresh = [&](const QString& token) {
        return http.postJson(QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
            Json { { "refresh_token", token.toStdString() } });
    };
    // Trades the sign-up token, say A, for B. Presenting A again at once must return B itself and
    // not a further token, so two racing refreshes end up with the same one.
    HttpReply first = refresh(account.refreshToken);
    ASSERT_EQ(first.status, 200);
    const QString current = toQString(first.json().at("refresh_token"));
    HttpReply racing = refresh(account.refreshToken);
    ASSERT_EQ(racing.status, 200) << "a reuse within the interval";
    EXPECT_EQ(toQString(racing.json().at("refresh_token")), current);
    // The client goes on with its new token: the old one is now two rotations behind.
    HttpReply second = refresh(current);
    ASSERT_EQ(second.status, 200);
    const QString latest = toQString(second.json().at("refresh_token"));

    // B has been traded for C by now. That step matters: had B not been used, the late attempt
    // with A would be answered with B again, as the next test shows. 61 s puts the uses just
    // outside the reuse interval.
    ageRefreshTokens(account, kRefreshReuseSeconds + 1);
    HttpReply late = refresh(account.refreshToken);
    EXPECT_EQ(late.status, 400);
    EXPECT_EQ(late.json().value("error_code", Json()), "refresh_token_already_used");
    // The whole session is over: its current refresh token and its access tokens too.
    EXPECT_EQ(refresh(latest).status, 400);
    // The newest access token has not expired by its own lifetime, so the 403 and
    // session_not_found show that the server looks up the session and does not go by the token
    // alone.
    http.accessToken = toQString(second.json().at("access_token"));
    HttpReply user = http.get(QStringLiteral("/auth/v1/user"));
    EXPECT_EQ(user.status, 403);
    EXPECT_EQ(user.json().value("error_code", Json()), "session_not_found");
}

// A client that dies between the service's answer and storing it starts again with the token it
// had: as long as the token that replaced it was never used, that one is handed out again.
TEST(BackendLimits, ALostRefreshAnswerCanBeFetchedAgainAfterTheInterval)
{
    Account account = newAccount("lost-answer");
    HttpClient http = client();
    auto refresh = [&](const QString& token) {
        return http.postJson(QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
            Json { { "refresh_token", token.toStdString() } });
    };
    HttpReply lost = refresh(account.refreshToken);
    ASSERT_EQ(lost.status, 200);
    // The replacement is noted here for comparison but not used, as if the client had never
    // received it. Using it would turn the next request into a reuse.
    const QString unseen = toQString(lost.json().at("refresh_token"));

    ageRefreshTokens(account, kRefreshReuseSeconds + 1);
    HttpReply again = refresh(account.refreshToken);
    ASSERT_EQ(again.status, 200) << again.json().dump();
    // It must be the same token, not a new one, so the session keeps a single line of tokens. The
    // refresh after it shows that this token can still be traded.
    EXPECT_EQ(toQString(again.json().at("refresh_token")), unseen);
    HttpReply next = refresh(unseen);
    EXPECT_EQ(next.status, 200) << "the session goes on";
}

TEST(BackendLimits, RefreshTokensExpire)
{
    Account account = newAccount("expiring");
    // The token was never traded, so its age of 3601 s is the only ground for refusing it, and the
    // code is session_expired instead of refresh_token_already_used.
    ageRefreshTokens(account, kRefreshTokenSeconds + 1);
    HttpReply late = client().postJson(QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
        Json { { "refresh_token", account.refreshToken.toStdString() } });
    EXPECT_EQ(late.status, 400);
    EXPECT_EQ(late.json().value("error_code", Json()), "session_expired");
}

TEST(BackendLimits, RealtimeChannelsAndSubscriptionsAreCapped)
{
    QString error;
    ASSERT_TRUE(server->runSql(
        QStringLiteral("CREATE TABLE public.test_feed (id bigserial PRIMARY KEY, owner_id uuid NOT NULL "
                       "DEFAULT auth.uid());"
                       "ALTER TABLE public.test_feed ENABLE ROW LEVEL SECURITY;"
                       "GRANT SELECT ON public.test_feed TO authenticated;"
                       "CREATE POLICY feed_read ON public.test_feed FOR SELECT TO authenticated "
                       "USING (owner_id = auth.uid());"
                       "SELECT realtime.enable_changes('public.test_feed');"),
        &error))
        << error.toStdString();
    Account account = newAccount("channels");
    RealtimeClient feed(*server);
    ASSERT_TRUE(feed.open());
    // The same subscription is repeated to go past the cap of two, so equal entries are expected
    // to count one by one and not be merged.
    const Json one = Json::array({ { { "event", "*" }, { "schema", "public" }, { "table", "test_feed" } } });
    Json three = one;
    three.push_back(one[0]);
    three.push_back(one[0]);
    struct Case {
        const char* what;
        std::string topic;
        Json changes;
        const char* status;
    };
    // Order matters, since all joins go over one socket. The refused join of b must not take a
    // channel's place, or the next one would fail. Joining b again replaces it and does not count
    // as a third, so only c goes over the cap of two.
    const Case cases[] = {
        { "a first channel", "realtime:a", one, "ok" },
        { "more subscriptions than a channel may hold", "realtime:b", three, "error" },
        { "a second channel", "realtime:b", one, "ok" },
        { "joining a channel again", "realtime:b", one, "ok" },
        { "a third channel", "realtime:c", one, "error" },
    };
    int ref = 0;
    for (const Case& c : cases) {
        // Each join has its own ref, so the reply belongs to this attempt and not to an earlier
        // one on the same topic.
        const auto reply = feed.join(c.topic, c.changes, account.accessToken, std::to_string(++ref));
        ASSERT_TRUE(reply) << c.what;
        EXPECT_EQ(reply->at("payload").at("status"), c.status) << c.what << ": " << reply->dump();
    }
}

namespace {

// Creates `table` with a change feed while schema change notices are held back, as if the notice
// had not reached the server yet.
void createUnannouncedFeed(const QString& table)
{
    QString error;
    // Under the replica role PostgreSQL does not fire ordinary triggers, event triggers among
    // them, so the one that announces schema changes stays silent. The setting lasts for the
    // database session it is made in. The table name is pasted into the SQL and must be a plain
    // identifier.
    ASSERT_TRUE(server->runSql(QStringLiteral("SET session_replication_role = replica;"
                                              "CREATE TABLE public.%1 (id bigserial PRIMARY KEY);"
                                              "GRANT SELECT ON public.%1 TO authenticated;"
                                              "SELECT realtime.enable_changes('public.%1');")
                                   .arg(table),
        &error))
        << error.toStdString();
}

} // namespace

TEST(BackendLimits, AMessageOver256KiBClosesItsSocketWith1009)
{
    RealtimeClient feed(*server);
    ASSERT_TRUE(feed.open());
    // 300 KiB of a one-byte character, so 307200 bytes against a cap of 262144. The text is not
    // valid JSON, which does not matter: the expected 1009 is the WebSocket code for a message
    // that is too big.
    feed.pushText(QString(300 * 1024, QLatin1Char('x')));
    EXPECT_EQ(feed.waitClosedByServer(20000), 1009);
}

// What one client can do to the realtime side, and to everyone else through it.
TEST(BackendLimits, RealtimeAbuseHurtsOnlyTheAbuser)
{
    Account account = newAccount("realtime-abuse");
    const auto feedOf = [](const char* table) {
        return Json::array({ { { "event", "*" }, { "schema", "public" }, { "table", table } } });
    };
    struct Case {
        const char* what;
        std::function<void()> run;
    };
    const Case cases[] = {
        { "sockets without an account share a small share; the quietest make way, a user's socket stays",
            [&] {
                RealtimeClient mine(*server);
                ASSERT_TRUE(mine.open());
                // The join carries the account's access token, which is what sets this socket
                // apart: the others below are opened the same way but never join.
                const auto joined
                    = mine.join("realtime:own", feedOf("content_shares"), account.accessToken, "j");
                ASSERT_TRUE(joined);
                ASSERT_EQ(joined->at("payload").at("status"), "ok") << joined->dump();
                // More than the server has connections for, had each of them kept its own.
                std::vector<std::unique_ptr<RealtimeClient>> anonymous;
                for (int i = 0; i < kMaxConnections + 2; ++i) {
                    anonymous.push_back(std::make_unique<RealtimeClient>(*server));
                    ASSERT_TRUE(anonymous.back()->open()) << "anonymous socket " << i;
                }
                // With 14 sockets and a share of three, indexes 0 to 10 must have been closed,
                // with 1008, the WebSocket code for a breach of policy. None of them has sent
                // anything since opening, so the earliest are the quietest.
                for (int i = 0; i + kAnonymousSockets < int(anonymous.size()); ++i)
                    EXPECT_EQ(anonymous[size_t(i)]->waitClosedByServer(5000), 1008)
                        << "anonymous socket " << i;
                for (size_t i = anonymous.size() - kAnonymousSockets; i < anonymous.size(); ++i)
                    EXPECT_TRUE(anonymous[i]->isOpen()) << "the newest anonymous socket " << i;
                // Being open on the client's side could be out of date, so a heartbeat is sent and
                // its answer awaited: the server must still be serving this socket.
                mine.push(Json { { "topic", "phoenix" }, { "event", "heartbeat" },
                    { "payload", Json::object() }, { "ref", "h" } });
                EXPECT_TRUE(mine.reply("h")) << "a signed-in socket never makes way for anonymous ones";
                RawHttps after = raw();
                ASSERT_TRUE(after.connectEncrypted());
                ASSERT_TRUE(after.write(requestHead("GET", "/auth/v1/settings")));
                EXPECT_EQ(after.readReply().status, 200);
            } },
        { "closed websockets give their connection back",
            [&] {
                // Sixteen rounds against room for twelve connections: if closed sockets kept their
                // places, the room would be used up before the loop ends.
                for (int i = 0; i < kMaxConnections + 4; ++i) {
                    RealtimeClient feed(*server);
                    ASSERT_TRUE(feed.open()) << "reconnect " << i;
                    ASSERT_TRUE(feed.close()) << "reconnect " << i;
                }
                RawHttps after = raw();
                ASSERT_TRUE(after.connectEncrypted());
                ASSERT_TRUE(after.write(requestHead("GET", "/auth/v1/settings")));
                EXPECT_EQ(after.readReply().status, 200);
            } },
        { "one user's subscriptions are capped over all its sockets; each still gets what it may read",
            [&] {
                QString error;
                // The policies let users read and insert their own rows only, and owner_id fills
                // itself from the caller's token. The grant on the sequence is needed because the
                // default of a bigserial column draws from it with the rights of whoever inserts.
                ASSERT_TRUE(server->runSql(
                    QStringLiteral(
                        "CREATE TABLE public.test_user_feed (id bigserial PRIMARY KEY, owner_id uuid "
                        "NOT NULL DEFAULT auth.uid());"
                        "ALTER TABLE public.test_user_feed ENABLE ROW LEVEL SECURITY;"
                        "GRANT SELECT, INSERT ON public.test_user_feed TO authenticated;"
                        "GRANT USAGE ON SEQUENCE public.test_user_feed_id_seq TO authenticated;"
                        "CREATE POLICY own_read ON public.test_user_feed FOR SELECT TO authenticated "
                        "USING (owner_id = auth.uid());"
                        "CREATE POLICY own_write ON public.test_user_feed FOR INSERT TO authenticated "
                        "WITH CHECK (owner_id = auth.uid());"
                        "SELECT realtime.enable_changes('public.test_user_feed');"),
                    &error))
                    << error.toStdString();
                Account writer = newAccount("many-sockets");
                Account other = newAccount("bystander");
                // Two subscriptions that both match a row of the writer, one without a filter and
                // one by owner. This doubles the count for each socket and also lets the test see
                // how overlapping subscriptions are delivered.
                const Json mine = Json::array(
                    { { { "event", "INSERT" }, { "schema", "public" }, { "table", "test_user_feed" } },
                        { { "event", "INSERT" }, { "schema", "public" }, { "table", "test_user_feed" },
                            { "filter", ("owner_id=eq." + writer.id).toStdString() } } });
                std::vector<std::unique_ptr<RealtimeClient>> sockets;
                for (int i = 0; i < 3; ++i) {
                    sockets.push_back(std::make_unique<RealtimeClient>(*server));
                    ASSERT_TRUE(sockets.back()->open());
                    const auto joined = sockets.back()->join("realtime:mine", mine, writer.accessToken, "j");
                    ASSERT_TRUE(joined);
                    EXPECT_EQ(joined->at("payload").at("status"), i < 2 ? "ok" : "error")
                        << "socket " << i << ": " << joined->dump();
                }
                RealtimeClient bystander(*server);
                ASSERT_TRUE(bystander.open());
                const auto joined = bystander.join("realtime:mine", mine, other.accessToken, "j");
                ASSERT_TRUE(joined);
                EXPECT_EQ(joined->at("payload").at("status"), "ok") << "another user's cap is its own";

                HttpClient http = client();
                http.accessToken = writer.accessToken;
                // An empty object is enough, as both columns have defaults; the row belongs to the
                // writer through its access token.
                ASSERT_EQ(
                    http.postJson(QStringLiteral("/rest/v1/test_user_feed"), Json::object()).status, 201);
                const auto isChange
                    = [](const Json& m) { return m.value("event", "") == "postgres_changes"; };
                for (int i = 0; i < 2; ++i) {
                    const auto change = sockets[size_t(i)]->next(isChange);
                    ASSERT_TRUE(change) << "socket " << i;
                    // One message that names both subscriptions, not one message for each.
                    EXPECT_EQ(change->at("payload").at("ids").size(), 2u) << change->dump();
                }
                // The bystander's unfiltered subscription matches the row, so only the read policy
                // keeps it away. The check comes after the writer's sockets have received the
                // change, when it has been sent out, so half a second of silence is enough.
                EXPECT_FALSE(bystander.next(isChange, 500)) << "a row its owner alone reads";
            } },
        { "joins naming unknown tables never reload the schema on their own",
            [&] {
                createUnannouncedFeed(QStringLiteral("test_unannounced"));
                RealtimeClient feed(*server);
                ASSERT_TRUE(feed.open());
                // Even rounds name a table that does not exist, odd ones a table that does but has
                // not been announced. Both must get the same error, however often they ask.
                for (int i = 0; i < 50; ++i) {
                    const auto reply = feed.join("realtime:x" + std::to_string(i % 2),
                        feedOf(i % 2 ? "test_unannounced" : "no_such_table"), account.accessToken,
                        "u" + std::to_string(i));
                    ASSERT_TRUE(reply);
                    EXPECT_EQ(reply->at("payload").at("status"), "error") << i;
                }
                HttpClient http = client();
                http.accessToken = account.accessToken;
                EXPECT_EQ(http.get(QStringLiteral("/rest/v1/test_unannounced")).status, 404);
                // The next announced change brings it in.
                ASSERT_TRUE(server->runSql(QStringLiteral("CREATE TABLE public.test_announced (id int)")));
                // Joined at once, without retrying. The announced change concerned another table,
                // so taking it in must have refreshed the server's whole view of the schema.
                const auto reply
                    = feed.join("realtime:y", feedOf("test_unannounced"), account.accessToken, "y");
                ASSERT_TRUE(reply);
                EXPECT_EQ(reply->at("payload").at("status"), "ok") << reply->dump();
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.run();
    }
}

// One user can neither flood others with invitations, requests and searches nor fill the disk:
// each kind counts per user and answers 429 (413 for storage) in the protocol's error shape.
TEST(BackendLimits, GrowthIsLimitedPerUserWithClearAnswers)
{
    Account sender = newAccount("grower");
    Account recipient = newAccount("grown-for");
    HttpClient http = client();
    http.accessToken = sender.accessToken;
    // Takes the client as an argument so that the same call can be made as different users.
    const auto rpc = [&](HttpClient& as, const char* name, const Json& args) {
        return as.postJson(QStringLiteral("/rest/v1/rpc/") + QLatin1String(name), args);
    };
    // Dividing by 100 accepts any success status, whether or not the procedure returns a body.
    ASSERT_EQ(rpc(http, "save_tour_with_planning",
                  Json { { "p_name", "Walk" }, { "p_days", 1 }, { "p_mode", "walking" },
                      { "p_icon", nullptr }, { "p_stops", Json::array() } })
                  .status
            / 100,
        2);
    const std::string tourId = http.get(QStringLiteral("/rest/v1/tours?select=id")).json()[0].at("id");
    const Json group = rpc(http, "journey_groups_api",
        Json { { "p_action", "create" }, { "p_data", { { "name", "Trip" }, { "currency", "EUR" } } },
            { "p_request", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() } })
                           .json();
    ASSERT_TRUE(group.contains("id")) << group.dump();

    struct Case {
        // More than a label: the server's refusal must contain these words, so rewording a name
        // here breaks the check on the message.
        const char* what;
        std::function<HttpReply()> call;
    };
    const Case cases[] = {
        { "user searches",
            [&] {
                return rpc(http, "find_sharing_users", Json { { "p_query", recipient.email.toStdString() } });
            } },
        { "share requests",
            [&] {
                return rpc(http, "request_share",
                    Json { { "p_kind", "archive" }, { "p_content", sender.id.toStdString() },
                        { "p_recipient", recipient.id.toStdString() } });
            } },
        { "invitation links",
            [&] {
                return rpc(http, "create_tour_invite", Json { { "p_tour_id", tourId } });
            } },
        { "group invitations",
            [&] {
                // The group is read again before each invitation, because the call must name the
                // revision it expects and the invitation before may have changed it. These reads
                // are not invitations and must not use up the limit.
                const Json current = rpc(
                    http, "journey_groups_api", Json { { "p_action", "get" }, { "p_group", group.at("id") } })
                                         .json();
                return rpc(http, "journey_groups_api",
                    Json { { "p_action", "invite" }, { "p_group", group.at("id") },
                        { "p_data", { { "recipient", recipient.id.toStdString() }, { "role", "viewer" } } },
                        { "p_request", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() },
                        { "p_expected", current.at("revision") } });
            } },
        { "position updates",
            [&] {
                return rpc(http, "nearby_cloud_visibility",
                    Json { { "p_enabled", true }, { "p_latitude", 48.2 }, { "p_longitude", 16.37 } });
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Two calls succeed and the one after the loop is refused. Each case has to start with its
        // counter untouched, so calls of these kinds must not be made as this user before the
        // loop.
        for (int i = 0; i < kPerUserCalls; ++i) {
            const HttpReply allowed = c.call();
            EXPECT_EQ(allowed.status / 100, 2) << i << ": " << allowed.body.toStdString();
        }
        const HttpReply refused = c.call();
        EXPECT_EQ(refused.status, 429) << refused.body.toStdString();
        // PT followed by a status is how PostgREST lets SQL choose the HTTP status, so the 429
        // comes from within the database function. A missing Retry-After header would convert to 0
        // and fail the last check.
        EXPECT_EQ(refused.json().value("code", Json()), "PT429");
        EXPECT_TRUE(
            toQString(refused.json().value("message", Json(""))).contains(QString::fromLatin1(c.what)))
            << refused.body.toStdString();
        EXPECT_GT(refused.header("retry-after").toInt(), 0);
    }
    HttpClient other = client();
    other.accessToken = recipient.accessToken;
    EXPECT_EQ(
        rpc(other, "find_sharing_users", Json { { "p_query", sender.email.toStdString() } }).status, 200)
        << "another user's searches count apart";
    // The sender has just run out of position updates and can still turn visibility off, so that
    // way of calling must not be counted.
    EXPECT_EQ(rpc(http, "nearby_cloud_visibility", Json { { "p_enabled", false } }).status, 200)
        << "switching off always works";

    // Caps on what waits at once hold whoever writes: fifty open links of one tour are the most.
    HttpClient recipientHttp = client();
    // The recipient takes over here because it has created no invitation links yet. With its own
    // allowance of two untouched, a 429 can come only from the number of open links.
    recipientHttp.accessToken = recipient.accessToken;
    ASSERT_EQ(rpc(recipientHttp, "save_tour_with_planning",
                  Json { { "p_name", "Many links" }, { "p_days", 1 }, { "p_mode", "walking" },
                      { "p_icon", nullptr }, { "p_stops", Json::array() } })
                  .status
            / 100,
        2);
    const std::string busyTour
        = recipientHttp.get(QStringLiteral("/rest/v1/tours?select=id")).json()[0].at("id");
    QString error;
    // Fifty links are written straight into the table, past the procedure and its count per user.
    // Hashing the numbers 1 to 50 gives each row a token hash of its own.
    ASSERT_TRUE(server->runSql(
        QStringLiteral("INSERT INTO public.tour_invites (tour_id, owner_id, token_hash) SELECT '%1', '%2', "
                       "encode(sha256(i::text::bytea), 'hex') FROM generate_series(1, 50) i")
            .arg(QString::fromStdString(busyTour), recipient.id),
        &error))
        << error.toStdString();
    const HttpReply capped = rpc(recipientHttp, "create_tour_invite", Json { { "p_tour_id", busyTour } });
    EXPECT_EQ(capped.status, 429) << capped.body.toStdString();
    // The advice to revoke a link tells this refusal from the one for too many calls, which has
    // the same status.
    EXPECT_TRUE(toQString(capped.json().value("message", Json(""))).contains(QLatin1String("revoke")));

    // Storage: a quota over all of a user's objects; replacing an object counts only the new bytes.
    const auto store = [&](const char* name, int bytes, bool upsert) {
        return http.send("POST",
            QStringLiteral("/storage/v1/object/place-photos/") + sender.id + QLatin1Char('/')
                + QLatin1String(name),
            QByteArray(bytes, 'q'),
            { { "Content-Type", "image/jpeg" }, { "x-upsert", upsert ? "true" : "false" } });
    };
    // 7192 bytes are stored first. Another 2000 would make 9192 against a quota of 8192 and are
    // refused. The replacement of 8092 bytes fits only if the 7192 it replaces are no longer
    // counted; added together they would be 15284.
    EXPECT_EQ(store("a.jpg", kStorageQuota - 1000, false).status, 200);
    const HttpReply full = store("b.jpg", 2000, false);
    EXPECT_EQ(full.status, 413) << full.body.toStdString();
    EXPECT_EQ(full.json().value("statusCode", Json()), "413");
    EXPECT_EQ(store("a.jpg", kStorageQuota - 100, true).status, 200);
}

// Sign-ups over all addresses: counting each one, whatever the address, tells nobody which are
// registered.
TEST(BackendLimits, SignUpsAreLimitedOverAllAddresses)
{
    QString error;
    // A server of its own, since the limit covers all addresses: set on the shared one, it would
    // stop the other tests from making accounts. It ends with this test, and the helpers that use
    // the shared server must not be used here.
    std::unique_ptr<TestBackend> small
        = TestBackend::start({ { QStringLiteral("--set"), QStringLiteral("auth_signup_limit=3") } }, &error);
    ASSERT_TRUE(small) << error.toStdString();
    HttpClient http(small->baseUrl(), small->publishableKey(), small->sslConfiguration());
    int statuses[5];
    // Five different addresses with one sign-up each, so no limit per address can be what refuses
    // them.
    for (int i = 0; i < 5; ++i)
        statuses[i] = http.postJson(QStringLiteral("/auth/v1/signup"),
                              Json { { "email", QStringLiteral("crowd-%1@example.org").arg(i).toStdString() },
                                  { "password", "a password" } })
                          .status;
    // Index 2 is the third sign-up, the last one allowed; the fourth and fifth are refused.
    EXPECT_EQ(statuses[2], 200);
    EXPECT_EQ(statuses[3], 429);
    EXPECT_EQ(statuses[4], 429);
}
