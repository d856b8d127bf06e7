#pragma once

// One account registered on the local stand-in backend and signed in on a client of its own, with
// the data layer over that client: what every end-to-end test of the application starts from.

#include "services/places_store.h"
#include "services/travel_operation.h"
#include "shared_backend.h"
#include "supabase.h"
#include "supabase/client.h"
#include "supabase/storage.h"

#include <QUuid>
#include <chrono>
#include <memory>

namespace orvanta::test {

inline constexpr std::chrono::seconds kStandInDeadline { 20 };

struct StandInAccount {
    std::unique_ptr<supabase::Client> client;
    std::unique_ptr<SupabasePlacesStore> store;
    QString id;
    QString email;

    static inline const QString kPassword = QStringLiteral("correct horse");

    QCoro::Task<Json> travel(TravelOperation operation, Json arguments = Json::object())
    {
        return store->travel(operation, std::move(arguments));
    }
    // Whether this account can download the object (its own, or one shown to it).
    bool canDownload(const QString& bucket, const QString& path) const
    {
        try {
            supabase::test::await(client->storage().from(bucket).download(path, kStandInDeadline));
            return true;
        } catch (const StorageError&) {
            return false;
        }
    }
};

// A client of the shared stand-in, signed in as a new account "<who>-<random>@example.org" through
// the e-mailed code; `transport` none: the real network transport.
struct SignedUpClient {
    std::unique_ptr<supabase::Client> client;
    QString email;
};

inline SignedUpClient signedUpClient(const char* who, std::shared_ptr<supabase::HttpTransport> transport = {})
{
    testing::TestBackend* server = testing::sharedBackend();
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
        account.email, StandInAccount::kPassword, Json::object(), kStandInDeadline));
    supabase::test::await(account.client->auth().verifyOtp(
        supabase::OtpType::signup, account.email, server->mailedCode(account.email), kStandInDeadline));
    return account;
}

// The same account with the data layer over its client.
inline StandInAccount signedInAccount(
    const char* who, std::shared_ptr<supabase::HttpTransport> transport = {})
{
    SignedUpClient signedUp = signedUpClient(who, std::move(transport));
    StandInAccount account;
    account.client = std::move(signedUp.client);
    account.email = signedUp.email;
    account.id = account.client->auth().currentUserId();
    account.store
        = std::make_unique<SupabasePlacesStore>(account.client.get(), testing::sharedBackend()->baseUrl());
    return account;
}

} // namespace orvanta::test
