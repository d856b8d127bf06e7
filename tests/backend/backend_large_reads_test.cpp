// Large table reads end to end: they go out row by row as their client takes them, with the
// head and body an answer made whole would have, and a client that does not take them holds
// little of the server and its database connection only until the answer's deadline.
#include "raw_https.h"
#include "test_backend.h"

#include <QFile>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace orvanta::testing;

namespace {

TestBackend* server = nullptr;

constexpr int kAnswerDeadlineMs = 4000;
constexpr int kRows = 40000;
// Procedure answers built whole that one caller may have unread at once.
constexpr int kAnswerShare = 32 * 1024 * 1024;
constexpr int kProcedureAnswer = 12 * 1024 * 1024;

class ServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        const QStringList arguments { QStringLiteral("--set"),
            QStringLiteral("answer_deadline_ms=%1").arg(kAnswerDeadlineMs), QStringLiteral("--set"),
            QStringLiteral("workers=4"), QStringLiteral("--set"),
            QStringLiteral("answer_bytes_per_caller=%1").arg(kAnswerShare) };
        QString error;
        m_backend = TestBackend::start({ arguments }, &error);
        ASSERT_TRUE(m_backend) << error.toStdString();
        server = m_backend.get();
        // About 38 MB of JSON: names with quotes, line breaks and characters of several bytes,
        // whose encoded length differs from their length in characters.
        ASSERT_TRUE(server->runSql(
            QStringLiteral("CREATE TABLE public.read_rows (id integer PRIMARY KEY, name text NOT NULL, "
                           "note text NOT NULL);"
                           "GRANT SELECT ON public.read_rows TO anon, authenticated;"
                           "INSERT INTO public.read_rows SELECT i, CASE WHEN i % 3 = 0 THEN "
                           "'Zürich – 東京 ' || i ELSE 'Row \"' || i || E'\"\\n' END, repeat('x', 900) "
                           "FROM generate_series(1, %1) AS i;"
                           "CREATE FUNCTION public.test_sleep(p_seconds double precision) "
                           "RETURNS integer LANGUAGE sql AS $$ SELECT 1 FROM pg_sleep(p_seconds) $$;"
                           "GRANT EXECUTE ON FUNCTION public.test_sleep TO anon;"
                           "CREATE FUNCTION public.test_large_answer() RETURNS text "
                           "LANGUAGE sql AS $$ SELECT repeat('x', %2) $$;"
                           "GRANT EXECUTE ON FUNCTION public.test_large_answer TO anon;")
                .arg(kRows)
                .arg(kProcedureAnswer),
            &error))
            << error.toStdString();
    }
    void TearDown() override
    {
        server = nullptr;
        m_backend.reset();
    }

private:
    std::unique_ptr<TestBackend> m_backend;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

std::unique_ptr<RawHttps> connected()
{
    auto out = std::make_unique<RawHttps>(server->baseUrl(), server->sslConfiguration());
    return out->connectEncrypted() ? std::move(out) : nullptr;
}

QByteArray get(const QByteArray& path, const QByteArray& headers = {})
{
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + server->publishableKey().toUtf8()
        + "\r\n" + headers + "\r\n";
}

RawReply read(const QByteArray& path, const QByteArray& headers = {})
{
    std::unique_ptr<RawHttps> connection = connected();
    if (!connection || !connection->write(get(path, headers)))
        return {};
    return connection->readReply(120000);
}

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/%1/status").arg(server->processId()));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// How many statements naming `table` match `condition`, the checking statement left out.
QString statementsOf(const QString& table, QLatin1String condition)
{
    return QStringLiteral("(SELECT count(*) FROM pg_stat_activity WHERE %1 AND query LIKE '%%2%' "
                          "AND pid <> pg_backend_pid())")
        .arg(condition, table);
}

// A statement held up by its client is not always seen sending: between two writes it runs
// without waiting. Only its end shows that the deadline has passed.
QString sendingReads(const QString& table)
{
    return statementsOf(table, QLatin1String("wait_event = 'ClientWrite'"));
}

QString runningReads(const QString& table)
{
    return statementsOf(table, QLatin1String("state = 'active'"));
}

// A read of `table` whose client takes nothing: the database blocks sending it, stops at the
// answer's deadline, and the client's connection is closed.
void expectHeldThenClosedAtTheDeadline(RawHttps& stalled, const QString& table)
{
    EXPECT_TRUE(server->databaseShows(sendingReads(table) + QStringLiteral(" = 1"), 30000))
        << "the read was not held up by its client";
    EXPECT_TRUE(
        server->databaseShows(runningReads(table) + QStringLiteral(" = 0"), kAnswerDeadlineMs + 30000))
        << "the read still ran after the deadline";
    // Read only now: reading earlier would let the answer through.
    EXPECT_TRUE(stalled.waitClosed(15000)) << "the answer outlived its deadline";
}

} // namespace

// First, while the server has not yet held a large answer: what it holds afterwards is measured.
TEST(BackendLargeReads, AClientThatStopsReadingHoldsLittleAndOnlyUntilTheDeadline)
{
    const qint64 before = residentKiB();
    // As many as one caller may hold connections for: if they were kept, the caller's next read
    // would wait for ever.
    std::vector<std::unique_ptr<RawHttps>> stalled;
    for (int i = 0; i < 4; ++i) {
        stalled.push_back(connected());
        ASSERT_TRUE(stalled.back());
        ASSERT_TRUE(stalled.back()->write(get("/rest/v1/read_rows?select=*&order=id")));
    }
    // The database blocks on sending once neither the server nor the sockets take more.
    const QString table = QStringLiteral("read_rows");
    ASSERT_TRUE(server->databaseShows(sendingReads(table) + QStringLiteral(" = 4"), 60000))
        << "the reads were not all held up by their clients";
    const qint64 held = residentKiB() - before;
    EXPECT_LT(held, 32 * 1024) << "KiB held for 4 unread answers of 38 MB";

    // At the deadline the database connections are closed, their statements end, and the
    // connections serve others again.
    EXPECT_TRUE(
        server->databaseShows(runningReads(table) + QStringLiteral(" = 0"), kAnswerDeadlineMs + 30000))
        << "the reads still ran after the deadline";
    const RawReply next = read("/rest/v1/read_rows?select=id&id=eq.7");
    EXPECT_EQ(next.status, 200);
    EXPECT_EQ(next.body, QByteArray(R"([{"id":7}])"));
    for (auto& connection : stalled)
        EXPECT_TRUE(connection->waitClosed(30000)) << "a stalled answer's connection was left open";
}

// A procedure's answer is made whole before it goes out; clients that do not read it hold it only
// until the answer deadline, and one caller holds no more than its share meanwhile.
TEST(BackendLargeReads, UnreadProcedureAnswersAreBoundedPerCallerAndDroppedAtTheDeadline)
{
    const QByteArray call = "POST /rest/v1/rpc/test_large_answer HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: "
        + server->publishableKey().toUtf8()
        + "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
    std::vector<std::unique_ptr<RawHttps>> stalled;
    for (int i = 0; i < kAnswerShare / kProcedureAnswer; ++i) {
        stalled.push_back(connected());
        ASSERT_TRUE(stalled.back());
        ASSERT_TRUE(stalled.back()->write(call));
    }
    // The answers are made and wait for their readers once their heads arrive. The connections
    // take no more than a little of them meanwhile.
    for (auto& connection : stalled) {
        connection->socket().setReadBufferSize(64 * 1024);
        ASSERT_TRUE(connection->socket().waitForReadyRead(60000)) << "an answer was never started";
    }
    {
        std::unique_ptr<RawHttps> another = connected();
        ASSERT_TRUE(another && another->write(call));
        const RawReply refused = another->readReply(30000);
        EXPECT_EQ(refused.status, 503) << "a caller with its share of answers unread";
        EXPECT_FALSE(refused.header("retry-after").isEmpty());
    }
    // Past the deadline the unread answers are dropped with their connections, and their room
    // is the caller's again: until then the caller is refused, each try a quick answer.
    RawReply answered;
    EXPECT_TRUE(pollUntil(
        [&] {
            std::unique_ptr<RawHttps> later = connected();
            answered = later && later->write(call) ? later->readReply(60000) : RawReply {};
            return answered.status != 503;
        },
        kAnswerDeadlineMs + 30000, 250))
        << "the unread answers kept the caller's room";
    EXPECT_EQ(answered.status, 200);
    EXPECT_EQ(answered.body.size(), kProcedureAnswer + 2); // a JSON string
    for (auto& connection : stalled) {
        const RawReply partial = connection->readReply(5000);
        EXPECT_EQ(partial.status, 0) << "an answer went out whole after its deadline";
        EXPECT_TRUE(connection->waitClosed(10000)) << "a stalled answer's connection was left open";
    }
}

// The reference is the same read asking for the total, which the server still answers as one
// value made by the database: the body must be the same byte for byte.
TEST(BackendLargeReads, ReadsGoOutWithTheHeadAndBodyOfAWholeAnswer)
{
    struct Case {
        const char* name;
        QByteArray path;
        QByteArray range; // the Range header, if any
        QByteArray contentRange;
    };
    const std::vector<Case> cases {
        { "every row, streamed", "/rest/v1/read_rows?select=*&order=id", {}, "0-39999/*" },
        { "a range to the end, streamed", "/rest/v1/read_rows?select=*&order=id", "30000-", "30000-39999/*" },
        { "past the first rows, gathered whole", "/rest/v1/read_rows?select=id,name&order=id.desc&limit=3000",
            {}, "0-2999/*" },
        { "no rows", "/rest/v1/read_rows?select=*&id=lt.0", {}, "*/*" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray range = c.range.isEmpty() ? QByteArray() : "Range: " + c.range + "\r\n";
        const RawReply reply = read(c.path, range);
        const RawReply whole = read(c.path, range + "Prefer: count=exact\r\n");
        ASSERT_EQ(reply.status, 200) << reply.head.toStdString();
        ASSERT_EQ(whole.status, 200) << whole.head.toStdString();
        EXPECT_EQ(reply.body.size(), whole.body.size());
        EXPECT_TRUE(reply.body == whole.body) << "the bodies differ";
        EXPECT_EQ(reply.header("content-length"), QByteArray::number(reply.body.size()));
        EXPECT_EQ(reply.header("content-type"), whole.header("content-type"));
        EXPECT_EQ(reply.header("content-range"), c.contentRange);
        EXPECT_EQ(reply.header("transfer-encoding"), QByteArray());
    }
}

// A table the server has not heard of yet (its schema notice still on the way) is looked up on a
// worker; the read must still go out as its client takes it, not be gathered whole first and then
// wait on its client with no deadline.
TEST(BackendLargeReads, AReadOfATableJustCreatedIsStreamedToo)
{
    // The notice is held back: the schema moves on without the server being told, as when its
    // notification has not been handled yet.
    QString error;
    ASSERT_TRUE(
        server->runSql(QStringLiteral("ALTER EVENT TRIGGER orvanta_schema_changes DISABLE;"
                                      "CREATE VIEW public.fresh_rows AS SELECT * FROM public.read_rows;"
                                      "GRANT SELECT ON public.fresh_rows TO anon, authenticated;"
                                      "ALTER EVENT TRIGGER orvanta_schema_changes ENABLE;"
                                      "SELECT nextval('realtime.schema_version');"),
            &error))
        << error.toStdString();
    std::unique_ptr<RawHttps> stalled = connected();
    ASSERT_TRUE(stalled);
    ASSERT_TRUE(stalled->write(get("/rest/v1/fresh_rows?select=*&order=name")));
    expectHeldThenClosedAtTheDeadline(*stalled, QStringLiteral("fresh_rows"));
}

// The same table, learnt by the server while the request waited for a worker: the read must
// still go out as its client takes it.
TEST(BackendLargeReads, AReadOfATableLearntWhileItWaitedIsStreamedToo)
{
    QString error;
    ASSERT_TRUE(
        server->runSql(QStringLiteral("ALTER EVENT TRIGGER orvanta_schema_changes DISABLE;"
                                      "CREATE VIEW public.late_rows AS SELECT * FROM public.read_rows;"
                                      "GRANT SELECT ON public.late_rows TO anon, authenticated;"
                                      "ALTER EVENT TRIGGER orvanta_schema_changes ENABLE;"),
            &error))
        << error.toStdString();
    // The caller's share of the workers is taken by slow calls, so the read waits in its line.
    std::vector<std::unique_ptr<RawHttps>> busy;
    const QByteArray call = R"({"p_seconds":3})";
    for (int i = 0; i < 3; ++i) {
        busy.push_back(connected());
        ASSERT_TRUE(busy.back());
        ASSERT_TRUE(busy.back()->write("POST /rest/v1/rpc/test_sleep HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: "
            + server->publishableKey().toUtf8() + "\r\nContent-Type: application/json\r\nContent-Length: "
            + QByteArray::number(call.size()) + "\r\n\r\n" + call));
    }
    ASSERT_TRUE(
        server->databaseShows(QStringLiteral("(SELECT count(*) FROM pg_stat_activity WHERE query LIKE "
                                             "'%test_sleep%' AND pid <> pg_backend_pid()) = 3"),
            30000))
        << "the slow calls did not start";
    std::unique_ptr<RawHttps> stalled = connected();
    ASSERT_TRUE(stalled);
    ASSERT_TRUE(stalled->write(get("/rest/v1/late_rows?select=*&order=id")));
    ASSERT_TRUE(pollUntil([&] {
        const std::optional<TcpSide> side = stalled->serverSide();
        return side && side->unread == 0;
    })) << "the server never read the request";
    // Any later change to the schema tells the server, which then learns the view too.
    ASSERT_TRUE(server->runSql(QStringLiteral("CREATE TABLE public.later_rows (id integer);"), &error))
        << error.toStdString();
    expectHeldThenClosedAtTheDeadline(*stalled, QStringLiteral("late_rows"));
}
