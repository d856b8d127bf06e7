// The short-link client against a loopback TLS server: a redirect is answered, not followed, as soon
// as its head is in (its endless body is never waited for), and a silent server is left by abort.
#include "support/spin_until.h"
#include "transfer/apple_maps_link_client.h"

#include <QFile>
#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::spinUntil;

namespace {

// Runs a TLS server on the loopback address inside the test's own event loop and points the link
// client at it. SetUp() has the openssl tool make a key and a certificate, loads both into the
// server and starts listening; the tests hand the same certificate to the client. answer() records
// each request's path and replies to "/chain" alone. The tests read the recorded paths to learn
// what was asked and when, and the sockets to see the connection end. Without a TLS backend or a
// working openssl they are skipped.
struct LoopbackTls : ::testing::Test {
    // Holds the key and certificate files and removes them when the fixture goes.
    QTemporaryDir folder;
    QSslServer server;
    QSslCertificate certificate;
    QStringList paths;
    // Not owned here: accepted sockets are children of the server.
    QList<QSslSocket*> sockets;

    void SetUp() override
    {
        if (!QSslSocket::supportsSsl())
            GTEST_SKIP() << "no TLS backend";
        const QString key = folder.filePath(QStringLiteral("key.pem"));
        const QString cert = folder.filePath(QStringLiteral("cert.pem"));
        QProcess openssl;
        // The address is in subjectAltName because the client checks the certificate against the
        // host in link(). "-nodes" leaves the key unencrypted, so it loads without a passphrase.
        openssl.start(QStringLiteral("openssl"),
            { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("1"),
                QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"), key,
                QStringLiteral("-out"), cert });
        // Waiting also fails when the program could not be started, so a machine without openssl
        // skips too.
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            GTEST_SKIP() << "openssl could not make a certificate";
        QFile keyFile(key), certFile(cert);
        ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly) && certFile.open(QIODevice::ReadOnly));
        certificate = QSslCertificate(certFile.readAll(), QSsl::Pem);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(certificate);
        // The algorithm has to match the "ec" key requested above.
        tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem));
        server.setSslConfiguration(tls);
        QObject::connect(&server, &QSslServer::pendingConnectionAvailable, &server, [this] {
            // Takes every waiting connection, as several may be ready by the time this runs.
            while (auto* socket = qobject_cast<QSslSocket*>(server.nextPendingConnection())) {
                sockets << socket;
                QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket] { answer(socket); });
            }
        });
        // No port is given, so the system picks a free one, which link() reads back.
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    }

    void answer(QSslSocket* socket)
    {
        const QByteArray request = socket->readAll();
        // "GET /chain HTTP/1.1" split at spaces has the path as its second part.
        const QByteArray path = request.split(' ').value(1);
        paths << QString::fromLatin1(path);
        if (path == "/chain") {
            // A body that never ends: only the head may matter.
            socket->write(
                "HTTP/1.1 301 Moved Permanently\r\nLocation: /next\r\nContent-Length: 100000000\r\n\r\n");
            socket->write(QByteArray(64 * 1024, 'x'));
        }
        // "/stall" and anything else: silence.
    }

    QUrl link(const char* path) const
    {
        return QUrl(
            QStringLiteral("https://127.0.0.1:%1%2").arg(server.serverPort()).arg(QLatin1String(path)));
    }
};

} // namespace

TEST_F(LoopbackTls, ARedirectIsAnsweredByItsHeadAndNotFollowed)
{
    auto client = makeAppleLinkClient({ certificate });
    std::optional<AppleLinkAnswer> answer;
    // The lambda is a temporary that is gone after this statement while its coroutine still runs,
    // so everything is passed as a parameter; captures would dangle.
    [](AppleLinkClient& client, QUrl url, std::optional<AppleLinkAnswer>& answer) -> QCoro::Task<void> {
        answer = co_await client.get(url);
    }(*client, link("/chain"), answer);
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }, 10000));
    EXPECT_EQ(answer->status, 301);
    // The header's value comes back as sent, not resolved against the request's address.
    EXPECT_EQ(answer->location, QStringLiteral("/next"));
    client->close();
    // Closing lets the connection go; a followed redirect would have asked before the answer came.
    EXPECT_TRUE(spinUntil(
        [&] {
            return std::all_of(sockets.begin(), sockets.end(),
                [](QSslSocket* socket) { return socket->state() == QAbstractSocket::UnconnectedState; });
        },
        10000))
        << "the connection outlived the client's close";
    EXPECT_EQ(paths, QStringList { QStringLiteral("/chain") });
}

TEST_F(LoopbackTls, ASilentServerIsLeftByAbort)
{
    auto client = makeAppleLinkClient({ certificate });
    // Two flags, because done alone would not tell an exception from an ordinary answer.
    bool failed = false;
    bool done = false;
    [](AppleLinkClient& client, QUrl url, bool& failed, bool& done) -> QCoro::Task<void> {
        try {
            co_await client.get(url);
        } catch (const std::exception&) {
            failed = true;
        }
        done = true;
    }(*client, link("/stall"), failed, done);
    // Waiting until the server has the request makes sure abort() meets one in flight.
    ASSERT_TRUE(spinUntil([&] { return paths.contains(QStringLiteral("/stall")); }, 10000));
    EXPECT_FALSE(done);
    client->abort();
    // abort() has to end the pending get() with an exception; otherwise the coroutine would stay
    // suspended and this would time out.
    ASSERT_TRUE(spinUntil([&] { return done; }, 5000));
    EXPECT_TRUE(failed);
    client->close();
}
