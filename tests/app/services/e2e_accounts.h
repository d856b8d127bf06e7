#pragma once

// New accounts on the shared stand-in backend for the application's end-to-end tests.
#include "../../supabase/support.h"
#include "shared_backend.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QUuid>
#include <chrono>
#include <functional>
#include <memory>

namespace orvanta::test {

inline constexpr std::chrono::seconds kE2eDeadline { 20 };

struct SignedUpClient {
    std::unique_ptr<supabase::Client> client;
    QString email;
};

// A client of the shared stand-in, signed in as a new account "<who>-<random>@example.org" through
// the e-mailed code; `transport` none means the real one.
inline SignedUpClient signedUpClient(const char* who, std::shared_ptr<supabase::HttpTransport> transport = {})
{
    orvanta::testing::TestBackend* server = orvanta::testing::sharedBackend();
    supabase::ClientOptions options;
    options.transport = std::move(transport);
    options.url = server->baseUrl();
    options.publishableKey = server->publishableKey();
    options.extraCaCertificates = supabase::loadCaCertificates(server->authorityCertificatePath());
    options.auth.sessionStorage = std::make_shared<supabase::MemorySessionStorage>();
    options.auth.redirectTo = QStringLiteral("orvanta://login-callback");
    SignedUpClient account;
    account.client = std::make_unique<supabase::Client>(std::move(options));
    account.email = QStringLiteral("%1-%2@example.org")
                        .arg(QLatin1String(who), QUuid::createUuid().toString(QUuid::Id128).left(12));
    supabase::test::await(account.client->auth().signUp(
        account.email, QStringLiteral("correct horse"), Json::object(), kE2eDeadline));
    supabase::test::await(account.client->auth().verifyOtp(
        supabase::OtpType::signup, account.email, server->mailedCode(account.email), kE2eDeadline));
    return account;
}

// Runs the event loop until `done` holds or `ms` pass; answers whether it holds.
inline bool eventually(const std::function<bool()>& done, int ms = 20000)
{
    QDeadlineTimer timer(ms);
    while (!done() && !timer.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return done();
}

} // namespace orvanta::test
