/*
 * Gives the operation functions their view of one call: typed access to its JSON arguments, and
 * thin forwards to the client and the store behind it. The argument readers build on arg, which
 * turns a missing key into null, so absent and null are treated alike. The free functions at the
 * end build procedure parameters and make a deletion prove that it removed a row.
 */
#include "core/errors.h"
#include "services/activity_journal.h"
#include "services/travel_table.h"
#include "supabase/client.h"

namespace orvanta {

Json TravelCall::arg(const char* key) const
{
    const auto it = arguments.find(key);
    return it == arguments.end() ? Json(nullptr) : *it;
}

Json TravelCall::argOr(const char* key, Json fallback) const
{
    Json value = arg(key);
    // Only null gives way to the fallback: a `succeeded` of false stays false.
    return value.is_null() ? fallback : value;
}

QString TravelCall::requireText(const char* key) const
{
    const Json value = arg(key);
    if (!value.is_string())
        throw TypeError(QStringLiteral("Invalid argument: ") + QLatin1String(key));
    return toQString(value);
}

std::optional<QString> TravelCall::optionalText(const char* key) const
{
    const Json value = arg(key);
    if (value.is_string())
        return toQString(value);
    return std::nullopt;
}

bool TravelCall::isTrue(const char* key) const
{
    const Json value = arg(key);
    // Strict on purpose of type: the number 1 and the text "true" both give false.
    return value.is_boolean() && value.get<bool>();
}

QCoro::Task<Json> TravelCall::rpc(QString procedure, Json parameters) const
{
    co_return co_await client.rpc(procedure, parameters).execute(timeout);
}

QCoro::Task<Json> TravelCall::tracked(
    QString kind, QString detail, std::function<QCoro::Task<Json>()> work) const
{
    co_return co_await trackedActivity<Json>(&store, kind, detail, std::move(work), clock());
}

void TravelCall::journal(QString kind, QString verb, QString detail) const
{
    recordActivityDetached(&store, kind, verb, detail, std::nullopt, true, clock());
}

std::optional<QString> TravelCall::currentUser() const
{
    return store.currentUserId();
}

Clock& TravelCall::clock() const
{
    return client.clock();
}

// Lets a coroutine notice, after a wait, that the store is gone before it touches the store again.
AliveToken TravelCall::alive() const
{
    return store.m_alive.token();
}

QCoro::Task<Json> TravelCall::writeTourStops(
    QList<Json> stops, SupabasePlacesStore::StopSender send, std::optional<QString> request) const
{
    co_return co_await store.writeTourStops(std::move(stops), std::move(send), std::move(request));
}

QCoro::Task<void> TravelCall::removeUnreferencedPhotos(QStringList paths) const
{
    co_await store.removeUnreferencedPhotos(std::move(paths));
}

QCoro::Task<Json> TravelCall::importPlaces(Json rows) const
{
    co_return co_await store.importPlaces(std::move(rows), callbacks);
}

QCoro::Task<Json> TravelCall::importGallery() const
{
    co_return co_await store.importGallery(arguments, callbacks);
}

Json travelParams(std::initializer_list<std::pair<const char*, Json>> entries)
{
    Json object = Json::object();
    // A key listed twice keeps its last value.
    for (const auto& [key, value] : entries)
        object[key] = value;
    return object;
}

void confirmDeleted(const Json& deleted)
{
    if (!deleted.is_object())
        throw StateError(QStringLiteral("Deletion not confirmed"));
}

QCoro::Task<Json> deleteRow(const TravelCall& call, QString table)
{
    const QString id = call.requireText("id");
    // Asks for the deleted row's id back. If no row matched, maybeSingle yields null and
    // confirmDeleted throws, so a deletion that removed nothing is not reported as done.
    confirmDeleted(co_await call.client.from(table)
                       .remove()
                       .eq(QStringLiteral("id"), id)
                       .select(QStringLiteral("id"))
                       .maybeSingle()
                       .execute());
    co_return Json(nullptr);
}

} // namespace orvanta
