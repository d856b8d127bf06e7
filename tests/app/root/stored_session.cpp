/*
 * Makes a fresh account on the test backend and puts its session into the desktop keyring.
 * registeredSession takes a short-lived client through sign-up and the mailed code; storeSession
 * writes a session's text and reads it back to compare. Both block on their coroutine tasks
 * through finish, so callers stay plain synchronous code.
 */
#include "stored_session.h"

#include "platform/secure_store.h"
#include "services/device_session_storage.h"
#include "supabase/client.h"
#include "test_backend.h"

#include <QUuid>
#include <qcoro/qcorotask.h>

namespace orvanta::testing {

namespace {

constexpr std::chrono::seconds deadline { 20 };

template <typename T> T finish(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}

} // namespace

supabase::Session registeredSession(const TestBackend& server)
{
    supabase::ClientOptions options;
    options.url = server.baseUrl();
    options.publishableKey = server.publishableKey();
    options.extraCaCertificates = supabase::loadCaCertificates(server.authorityCertificatePath());
    options.auth.sessionStorage = std::make_shared<supabase::MemorySessionStorage>();
    options.auth.redirectTo = QStringLiteral("orvanta://login-callback");
    supabase::Client client(std::move(options));
    // Twelve hex digits of a new UUID keep repeated runs from signing up the same address twice.
    const QString email
        = QStringLiteral("root-%1@example.org").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
    finish(client.auth().signUp(email, QStringLiteral("correct horse"), Json::object(), deadline));
    // The code exists only once signUp has had it mailed, so this order is fixed.
    finish(client.auth().verifyOtp(supabase::OtpType::signup, email, server.mailedCode(email), deadline));
    // Returned by value, as the client ends with this function.
    return *client.auth().currentSession();
}

bool storeSession(const TestBackend& server, const supabase::Session& session, QString* error)
{
    KeychainSecureStore keyring;
    const QString key
        = QStringLiteral("orvanta.secure.") + DeviceSessionStorage::sessionKeyFor(server.baseUrl());
    try {
        finish(keyring.write(key, session.toText()));
        if (finish(keyring.read(key)) == session.toText())
            return true;
        *error = QStringLiteral("the keyring gave back another session");
    } catch (const std::exception& failure) {
        *error = QString::fromUtf8(failure.what());
    }
    return false;
}

} // namespace orvanta::testing
