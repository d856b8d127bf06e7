#pragma once

// One account registered on the local stand-in backend and signed in on a client of its own, with
// the data layer over that client: what every end-to-end test of the application starts from.

#include "../supabase/support.h"
#include "services/places_store.h"
#include "services/travel_operation.h"
#include "shared_backend.h"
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

// Registers a new account (`who` begins its address) with the mailed code and signs it in;
// `transport` none: the real network transport.
inline StandInAccount signedInAccount(
    const char* who, std::shared_ptr<supabase::HttpTransport> transport = {})
{
    testing::TestBackend* server = testing::sharedBackend();
    supabase::ClientOptions options;
    options.transport = std::move(transport);
    options.url = server->baseUrl();
    options.publishableKey = server->publishableKey();
    options.extraCaCertificates = supabase::loadCaCertificates(server->authorityCertificatePath());
    options.auth.sessionStorage = std::make_shared<supabase::MemorySessionStorage>();
    options.auth.redirectTo = QStringLiteral("orvanta://login-callback");
    StandInAccount account;
    account.client = std::make_unique<supabase::Client>(std::move(options));
    account.email = QStringLiteral("%1-%2@example.org")
                        .arg(QLatin1String(who), QUuid::createUuid().toString(QUuid::Id128).left(12));
    supabase::test::await(account.client->auth().signUp(
        account.email, StandInAccount::kPassword, Json::object(), kStandInDeadline));
    supabase::test::await(account.client->auth().verifyOtp(
        supabase::OtpType::signup, account.email, server->mailedCode(account.email), kStandInDeadline));
    account.id = account.client->auth().currentUserId();
    account.store = std::make_unique<SupabasePlacesStore>(account.client.get(), server->baseUrl());
    return account;
}

} // namespace orvanta::test
