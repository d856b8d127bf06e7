#pragma once

// What the account tests against the shared stand-in backend need: fresh addresses, a client of the
// stand-in, and the browser's side of the development consent page.
#include "auth_support.h"
#include "http_client.h"
#include "shared_backend.h"

#include <QRegularExpression>
#include <QUuid>

namespace orvanta::test {

// An address no other test uses: the prefix and twelve random hex digits.
inline QString freshAddress(const char* prefix)
{
    return QStringLiteral("%1-%2@example.org")
        .arg(QString::fromLatin1(prefix), QUuid::createUuid().toString(QUuid::Id128).left(12));
}

// A backend client of the shared stand-in; the session lives in memory.
inline std::unique_ptr<supabase::Client> standInClient()
{
    orvanta::testing::TestBackend* server = orvanta::testing::sharedBackend();
    supabase::ClientOptions options;
    options.url = server->baseUrl();
    options.publishableKey = server->publishableKey();
    options.extraCaCertificates = supabase::loadCaCertificates(server->authorityCertificatePath());
    options.auth.sessionStorage = std::make_shared<supabase::MemorySessionStorage>();
    options.auth.localStorage = std::make_shared<supabase::MemoryLocalStorage>();
    options.auth.redirectTo = QStringLiteral("orvanta://login-callback");
    return std::make_unique<supabase::Client>(std::move(options));
}

// A plain HTTPS client of the stand-in (the browser, or a caller outside the program).
inline orvanta::testing::HttpClient standInHttp()
{
    orvanta::testing::TestBackend* server = orvanta::testing::sharedBackend();
    return orvanta::testing::HttpClient(
        server->baseUrl(), server->publishableKey(), server->sslConfiguration());
}

// The browser opens the authorisation `address`, the person enters `email` on the development consent
// page and then the code mailed to it; answers the link the page sends the browser to (empty when
// none).
inline QString allowOnConsentPage(const QUrl& address, const QString& email)
{
    orvanta::testing::HttpClient browser = standInHttp();
    const auto page = browser.send(
        "GET", address.path() + QLatin1Char('?') + address.query(QUrl::FullyEncoded), {}, {}, false);
    EXPECT_EQ(page.status, 200) << page.body.toStdString();
    const auto flow = QRegularExpression(QStringLiteral("name=\"flow\" value=\"([^\"]+)\""))
                          .match(QString::fromUtf8(page.body));
    EXPECT_TRUE(flow.hasMatch());
    const QByteArray form = "flow=" + QUrl::toPercentEncoding(flow.captured(1))
        + "&email=" + QUrl::toPercentEncoding(email) + "&action=allow";
    const auto asked = browser.send("POST", QStringLiteral("/auth/v1/authorize/consent"), form,
        { { "Content-Type", "application/x-www-form-urlencoded" } }, false);
    EXPECT_EQ(asked.status, 200) << asked.body.toStdString();
    const QString code = orvanta::testing::sharedBackend()->mailedCode(email, QStringLiteral("sign_in"));
    const QByteArray proof = "flow=" + QUrl::toPercentEncoding(flow.captured(1))
        + "&code=" + QUrl::toPercentEncoding(code) + "&action=allow";
    const auto answer = browser.send("POST", QStringLiteral("/auth/v1/authorize/consent"), proof,
        { { "Content-Type", "application/x-www-form-urlencoded" } }, false);
    EXPECT_TRUE(answer.status == 302 || answer.status == 303) << answer.status;
    return QString::fromUtf8(answer.header("location"));
}

} // namespace orvanta::test
