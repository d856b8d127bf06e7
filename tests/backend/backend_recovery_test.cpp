// The stand-in when the database cluster it started dies under it: requests are answered 503 with
// Retry-After while it is gone, the cluster is started again without anyone's help, and every
// request after that is answered as before, on whichever worker it lands.
#include "raw_https.h"
#include "test_backend.h"

#include <QFile>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace orvanta::testing;

namespace {

struct Probe {
    const char* what;
    QByteArray request;
    int status; // when the database is there
};

QByteArray request(
    const TestBackend& server, const QByteArray& method, const QByteArray& path, const QByteArray& body)
{
    return method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + server.publishableKey().toUtf8()
        + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\n\r\n" + body;
}

// Sends every probe `rounds` times over as many connections at once, so that the requests spread
// over the workers; the answers in the order sent.
std::vector<RawReply> sendAll(const TestBackend& server, const std::vector<Probe>& probes, int rounds)
{
    std::vector<std::unique_ptr<RawHttps>> connections;
    for (int round = 0; round < rounds; ++round)
        for (const Probe& probe : probes) {
            connections.push_back(std::make_unique<RawHttps>(server.baseUrl(), server.sslConfiguration()));
            if (connections.back()->connectEncrypted())
                connections.back()->write(probe.request);
        }
    std::vector<RawReply> replies;
    for (auto& connection : connections)
        replies.push_back(connection->readReply(15000));
    return replies;
}

qint64 postmasterPid(const TestBackend& server)
{
    QFile lock(server.dataDir() + QStringLiteral("/postgres/data/postmaster.pid"));
    return lock.open(QIODevice::ReadOnly) ? lock.readLine().trimmed().toLongLong() : 0;
}

} // namespace

TEST(BackendRecovery, AKilledDatabaseIsAnswered503AndComesBackByItself)
{
    TestBackend::Options options;
    options.ownCluster = true;
    options.extraArguments = QStringList { QStringLiteral("--set"), QStringLiteral("workers=4") };
    QString error;
    const std::unique_ptr<TestBackend> server = TestBackend::start(options, &error);
    ASSERT_TRUE(server) << error.toStdString();
    ASSERT_TRUE(server->runSql(QStringLiteral("CREATE TABLE public.recovery_rows (id integer PRIMARY KEY);"
                                              "INSERT INTO public.recovery_rows VALUES (1);"
                                              "GRANT SELECT ON public.recovery_rows TO anon;"
                                              "CREATE FUNCTION public.recovery_ping() RETURNS integer "
                                              "LANGUAGE sql AS $$ SELECT 7 $$;"
                                              "GRANT EXECUTE ON FUNCTION public.recovery_ping TO anon;"
                                              "NOTIFY pgrst, 'reload schema';"),
        &error))
        << error.toStdString();
    const std::vector<Probe> probes = {
        { "a table read", request(*server, "GET", "/rest/v1/recovery_rows?select=id", {}), 200 },
        { "a procedure", request(*server, "POST", "/rest/v1/rpc/recovery_ping", "{}"), 200 },
        { "a failed sign-in",
            request(*server, "POST", "/auth/v1/token?grant_type=password",
                R"({"email":"nobody@example.org","password":"wrong password"})"),
            400 },
    };
    // The server has learnt the new table and procedure from the schema reload.
    ASSERT_TRUE(pollUntil([&] {
        const std::vector<RawReply> replies = sendAll(*server, { probes[0], probes[1] }, 1);
        return replies[0].status == probes[0].status && replies[1].status == probes[1].status;
    })) << "the schema reload never reached the server";
    // Every worker holds a database connection of its own before the database goes.
    for (const RawReply& reply : sendAll(*server, probes, 4))
        ASSERT_NE(reply.status, 0);

    const qint64 pid = postmasterPid(*server);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);

    // While it is away each request is answered, and only as it should be or with 503 and a time
    // to come back; then it is back without anyone restarting it.
    bool sawAway = false;
    bool recovered = false;
    std::string wrong; // the first answer that was neither
    std::string withoutRetry;
    pollUntil(
        [&] {
            const std::vector<RawReply> replies = sendAll(*server, probes, 1);
            recovered = true;
            for (size_t i = 0; i < replies.size(); ++i) {
                const RawReply& reply = replies[i];
                if (reply.status != probes[i].status && reply.status != 503) {
                    wrong = std::string(probes[i].what) + " answered " + std::to_string(reply.status) + " "
                        + reply.body.toStdString();
                    return true;
                }
                if (reply.status == 503) {
                    sawAway = true;
                    recovered = false;
                    if (reply.header("retry-after").isEmpty())
                        withoutRetry = probes[i].what;
                }
            }
            return sawAway && recovered;
        },
        120000, 100);
    ASSERT_EQ(wrong, std::string());
    EXPECT_EQ(withoutRetry, std::string()) << "a 503 without a time to come back";
    EXPECT_TRUE(sawAway) << "nothing was answered 503 while the database was away";
    ASSERT_TRUE(recovered) << "the database did not come back";
    EXPECT_NE(postmasterPid(*server), pid);

    // Every worker's connection reconnects on its next use: none answers with the old failure.
    const std::vector<RawReply> after = sendAll(*server, probes, 6);
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i].status, probes[i % probes.size()].status)
            << probes[i % probes.size()].what << ": " << after[i].body.toStdString();
    const std::vector<RawReply> rows = sendAll(*server, { probes[0] }, 1);
    EXPECT_EQ(rows.front().body, QByteArray(R"([{"id":1}])"));
}
