#include "backend/gateway/caller_scope.h"
#include "backend/gateway/functions_service.h"
#include "backend/gateway/postgres.h"
#include "backend/gateway/storage_service.h"
#include "core/json.h"

namespace orvanta::backend {

namespace {

HttpResponse photoRefusal(int status, const char* message)
{
    return HttpResponse::json(status, Json { { "error", message } });
}

QString textField(const Json& body, const char* key)
{
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? toQString(*it) : QString();
}

// A path of the group's own folder: "<group>/…" with no empty segment and no way out of it.
bool underGroupFolder(const QString& path, const QString& group)
{
    if (group.isEmpty() || !path.startsWith(group + QLatin1Char('/')))
        return false;
    const QStringList segments = path.split(QLatin1Char('/'));
    return segments.size() >= 2 && !segments.contains(QString()) && !segments.contains(QStringLiteral(".."))
        && !segments.contains(QStringLiteral("."));
}

} // namespace

// One photo of a group, as its bytes, for an accepted member of that group. Both the membership
// and the object are looked up under the caller's own role, so the storage rules decide as well.
void registerJourneyPhoto(FunctionRegistry& registry)
{
    registry.add(QStringLiteral("journey-photo"), FunctionAccess::SignedIn, [](const FunctionCall& call) {
        const FunctionServices& services = call.services;
        if (!services.pool || !services.storage)
            return photoRefusal(503, "unavailable");
        if (!call.body.is_object())
            return photoRefusal(400, "invalid_request");
        const QString group = textField(call.body, "group");
        const QString path = textField(call.body, "path");
        if (group.isEmpty() || path.isEmpty())
            return photoRefusal(400, "invalid_request");
        if (!underGroupFolder(path, group))
            return photoRefusal(403, "forbidden");
        PgConnection& db = services.pool->local();
        bool member = false;
        {
            CallerTransaction tx(db, call.caller);
            SqlResult r
                = tx.execAndCommit(QStringLiteral("SELECT public.journey_is_member($1)"), { group.toUtf8() });
            member = r.rows() == 1 && r.text(0, 0) == QLatin1String("t");
        }
        if (!member)
            return photoRefusal(403, "forbidden");
        HttpResponse bytes = services.storage->download(QStringLiteral("group-media"), path, call.caller);
        if (bytes.status == 403)
            return photoRefusal(404, "not_found");
        return bytes;
    });
}

} // namespace orvanta::backend
