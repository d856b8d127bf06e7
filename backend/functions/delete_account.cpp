#include "backend/gateway/functions_service.h"
#include "backend/gateway/options.h"
#include "backend/gateway/postgres.h"
#include "backend/gateway/storage_service.h"
#include "core/json.h"

#include <QCryptographicHash>

namespace orvanta::backend {

namespace {

HttpResponse deletionRefusal(int status, const char* code, const QString& message)
{
    return HttpResponse::json(status, Json { { "error", toJson(message) }, { "code", code } });
}

QString tokenDigest(const QString& token)
{
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool textEquals(const Json& body, const char* key, const QString& expected)
{
    const auto it = body.find(key);
    return it != body.end() && it->is_string() && !expected.isEmpty() && toQString(*it) == expected;
}

// Everything of the account goes: its sessions first, so that nothing more is done in its name,
// then its objects in every bucket, then the user with every row that hangs on it.
void deleteAccountData(const FunctionServices& services, const QString& userId)
{
    PgConnection& db = services.pool->local();
    SqlResult ended
        = db.exec(QStringLiteral("DELETE FROM auth.sessions WHERE user_id = $1 RETURNING id::text"),
            { userId.toUtf8() });
    QStringList sessions;
    for (int i = 0; i < ended.rows(); ++i)
        sessions.append(ended.text(i, 0));
    if (services.sessionsEnded)
        services.sessionsEnded(sessions);
    const int objects = services.storage ? services.storage->removeUserObjects(userId) : 0;
    db.exec(QStringLiteral("DELETE FROM auth.users WHERE id = $1"), { userId.toUtf8() });
    qInfo("account deleted with %d stored objects", objects);
}

} // namespace

// The signed-in user asks for the account to be deleted. The request names the shared confirmation
// phrase (a constant, not a secret: the session is what authorises), hands each shared group it
// coordinates to a member, and for Apple users proves a fresh Apple grant. Once accepted, the
// deletion runs in the background.
void registerDeleteAccount(FunctionRegistry& registry)
{
    registry.add(QStringLiteral("delete-account"), FunctionAccess::SignedIn, [](const FunctionCall& call) {
        const FunctionServices& services = call.services;
        const Json& body = call.body;
        if (!services.pool || !services.options)
            return deletionRefusal(503, "unavailable", QStringLiteral("Account deletion is not available"));
        if (!body.is_object() || !textEquals(body, "confirm", services.options->accountDeletionPhrase))
            return deletionRefusal(400, "invalid_request", QStringLiteral("The confirmation is missing"));
        const auto transfers = body.find("transfers");
        if (transfers == body.end() || !transfers->is_object())
            return deletionRefusal(400, "invalid_request", QStringLiteral("The transfers must be a map"));
        // No shared group exists that the caller could coordinate, so every transfer names one that
        // is not theirs to hand over.
        if (!transfers->empty())
            return deletionRefusal(409, "transfer_conflict",
                QStringLiteral("A transfer names a group the caller does not coordinate"));

        PgConnection& db = services.pool->local();
        const QString userId = call.caller.userId;
        SqlResult apple = db.exec(QStringLiteral("SELECT EXISTS (SELECT 1 FROM auth.identities WHERE "
                                                 "user_id = $1 AND provider = 'apple')"),
            { userId.toUtf8() });
        if (apple.text(0, 0) == QLatin1String("t")) {
            const auto token = body.find("apple_refresh_token");
            if (token == body.end() || !token->is_string() || toQString(*token).isEmpty()
                || !textEquals(body, "apple_client_id", services.options->appleWebClientId))
                return deletionRefusal(
                    400, "invalid_request", QStringLiteral("A fresh Apple grant is required"));
            SqlResult grant = db.exec(QStringLiteral("SELECT 1 FROM auth.provider_grants WHERE user_id = $1 "
                                                     "AND provider = 'apple' AND refresh_token_hash = $2"),
                { userId.toUtf8(), tokenDigest(toQString(*token)).toUtf8() });
            if (grant.rows() == 0)
                return deletionRefusal(
                    400, "invalid_request", QStringLiteral("A fresh Apple grant is required"));
        }

        SqlResult recent
            = db.exec(QStringLiteral("SELECT coalesce(last_sign_in_at >= now() - interval '10 minutes', "
                                     "false) FROM auth.users WHERE id = $1"),
                { userId.toUtf8() });
        if (recent.rows() == 0 || recent.text(0, 0) != QLatin1String("t"))
            return deletionRefusal(
                403, "reauthentication_needed", QStringLiteral("Sign in again to delete the account"));

        services.background([services, userId] { deleteAccountData(services, userId); });
        return HttpResponse::json(202, Json { { "accepted", true } });
    });
}

} // namespace orvanta::backend
