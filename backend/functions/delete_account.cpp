/*
 * Decides whether a signed-in user's account may be deleted and, if so, hands the work to a
 * background task and answers 202 without its result. The checks run from the confirmation over
 * the transfers and the Apple grant to the age of the last sign-in, and the first one that fails
 * ends the request with its own refusal. The checks only read from the database; the writes are
 * all in deleteAccountData, so a refused request has changed nothing.
 */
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

// Gives the digest as 64 lowercase hex characters. It is compared as text with refresh_token_hash,
// so whatever writes that column must use the same form.
QString tokenDigest(const QString& token)
{
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// An empty expected value matches nothing, not even an empty text in the body. An unset deletion
// phrase or Apple client id therefore leads to a refusal instead of letting the request through.
bool textEquals(const Json& body, const char* key, const QString& expected)
{
    const auto it = body.find(key);
    return it != body.end() && it->is_string() && !expected.isEmpty() && toQString(*it) == expected;
}

// Everything of the account goes: its sessions first, so that nothing more is done in its name,
// then its objects in every bucket, then the user with every row that hangs on it.
void deleteAccountData(const FunctionServices& services, const QString& userId, const Json& transfers)
{
    PgConnection& db = services.pool->local();
    // Groups handed over stay with their members; the others go with the account.
    for (auto it = transfers.begin(); it != transfers.end(); ++it) {
        const QByteArray group = QByteArray::fromStdString(it.key());
        const QByteArray owner = QByteArray::fromStdString(it.value().at("owner").get<std::string>());
        // The role has to change before the next statement, which moves owner_id only to a member
        // whose role is already owner.
        db.exec(QStringLiteral("UPDATE public.journey_members SET role = 'owner' WHERE group_id::text = $1 "
                               "AND id::text = $2 AND status = 'accepted'"),
            { group, owner });
        // Raising the revision makes the one that clients hold stale: after a handover at revision
        // 4 the group is at 5, and a transfer that still names 4 no longer fits.
        db.exec(
            QStringLiteral("UPDATE public.journey_groups g SET owner_id = m.id, revision = g.revision + 1 "
                           "FROM public.journey_members m WHERE g.id::text = $1 AND m.group_id = g.id "
                           "AND m.id::text = $2 AND m.role = 'owner' AND g.owner_id::text = $3"),
            { group, owner, userId.toUtf8() });
        // The statements above do not touch the old owner's role, and the drop below skips owner
        // rows, so this membership is deleted directly.
        db.exec(
            QStringLiteral("DELETE FROM public.journey_members WHERE group_id::text = $1 AND id::text = $2"),
            { group, userId.toUtf8() });
    }
    // This leaves the groups that others own. Rows with the owner role are passed over because
    // their groups go with the account.
    db.exec(QStringLiteral("SELECT public.journey_drop_member(group_id, id) FROM public.journey_members "
                           "WHERE id::text = $1 AND role <> 'owner'"),
        { userId.toUtf8() });
    // RETURNING yields the ids of the sessions just removed, which the sessionsEnded callback
    // needs; after the delete they could no longer be looked up.
    SqlResult ended
        = db.exec(QStringLiteral("DELETE FROM auth.sessions WHERE user_id = $1 RETURNING id::text"),
            { userId.toUtf8() });
    QStringList sessions;
    for (int i = 0; i < ended.rows(); ++i)
        sessions.append(ended.text(i, 0));
    if (services.sessionsEnded)
        services.sessionsEnded(sessions);
    // Without a storage service no objects are removed and the log line reports 0.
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
        // The options are as necessary as the database, since they hold the confirmation phrase
        // and the Apple client id.
        if (!services.pool || !services.options)
            return deletionRefusal(503, "unavailable", QStringLiteral("Account deletion is not available"));
        if (!body.is_object() || !textEquals(body, "confirm", services.options->accountDeletionPhrase))
            return deletionRefusal(400, "invalid_request", QStringLiteral("The confirmation is missing"));
        // The map must be present even when there is nothing to hand over; an empty one is
        // accepted and skips the loop below.
        const auto transfers = body.find("transfers");
        if (transfers == body.end() || !transfers->is_object())
            return deletionRefusal(400, "invalid_request", QStringLiteral("The transfers must be a map"));
        PgConnection& db = services.pool->local();
        const QString userId = call.caller.userId;
        // Each transfer hands a group the caller owns, at the revision the caller saw, to one of its
        // other accepted members.
        for (auto it = transfers->begin(); it != transfers->end(); ++it) {
            const Json& transfer = it.value();
            // For a value that is not an object both iterators are set to its end(), so the single
            // test below covers a wrong type as well as a missing field.
            const auto owner = transfer.is_object() ? transfer.find("owner") : transfer.end();
            const auto revision = transfer.is_object() ? transfer.find("revision") : transfer.end();
            if (owner == transfer.end() || !owner->is_string() || revision == transfer.end()
                || !revision->is_number_integer())
                return deletionRefusal(400, "invalid_request", QStringLiteral("A transfer names no owner"));
            // One row means that the whole transfer fits. If the group went from revision 4 to 5
            // after the caller read it, no row comes back and the answer is 409. The ids are
            // compared as text, so a key that is not a valid id matches nothing instead of raising
            // a cast error.
            SqlResult fits = db.exec(
                QStringLiteral("SELECT 1 FROM public.journey_groups g JOIN public.journey_members m "
                               "ON m.group_id = g.id WHERE g.id::text = $1 AND g.owner_id::text = $2 "
                               "AND g.revision = $3::bigint AND m.id::text = $4 AND m.id <> g.owner_id "
                               "AND m.status = 'accepted'"),
                { QByteArray::fromStdString(it.key()), userId.toUtf8(),
                    QByteArray::number(static_cast<qint64>(revision->get<qint64>())),
                    QByteArray::fromStdString(owner->get<std::string>()) });
            if (fits.rows() == 0)
                return deletionRefusal(409, "transfer_conflict",
                    QStringLiteral("A transfer names a group the caller does not coordinate"));
        }
        // EXISTS yields exactly one row, so the first cell can be read without counting rows; "t"
        // is PostgreSQL's text form of true.
        SqlResult apple = db.exec(QStringLiteral("SELECT EXISTS (SELECT 1 FROM auth.identities WHERE "
                                                 "user_id = $1 AND provider = 'apple')"),
            { userId.toUtf8() });
        if (apple.text(0, 0) == QLatin1String("t")) {
            const auto token = body.find("apple_refresh_token");
            if (token == body.end() || !token->is_string() || toQString(*token).isEmpty()
                || !textEquals(body, "apple_client_id", services.options->appleWebClientId))
                return deletionRefusal(
                    400, "invalid_request", QStringLiteral("A fresh Apple grant is required"));
            // The grant must belong to this very user, so a token issued for another account is
            // refused. Only its digest is sent to the database.
            SqlResult grant = db.exec(QStringLiteral("SELECT 1 FROM auth.provider_grants WHERE user_id = $1 "
                                                     "AND provider = 'apple' AND refresh_token_hash = $2"),
                { userId.toUtf8(), tokenDigest(toQString(*token)).toUtf8() });
            if (grant.rows() == 0)
                return deletionRefusal(
                    400, "invalid_request", QStringLiteral("A fresh Apple grant is required"));
        }

        // A sign-in 9 minutes ago passes, one 11 minutes ago does not. A null last_sign_in_at
        // would make the comparison null, which coalesce turns into false, and a user without a
        // row is refused too.
        SqlResult recent
            = db.exec(QStringLiteral("SELECT coalesce(last_sign_in_at >= now() - interval '10 minutes', "
                                     "false) FROM auth.users WHERE id = $1"),
                { userId.toUtf8() });
        if (recent.rows() == 0 || recent.text(0, 0) != QLatin1String("t"))
            return deletionRefusal(
                403, "reauthentication_needed", QStringLiteral("Sign in again to delete the account"));

        // transfers points into the request body, which the background task must not rely on once
        // the handler has returned. The task therefore captures its own copies of the map, the
        // user id and the services.
        const Json handed = *transfers;
        services.background([services, userId, handed] { deleteAccountData(services, userId, handed); });
        return HttpResponse::json(202, Json { { "accepted", true } });
    });
}

} // namespace orvanta::backend
