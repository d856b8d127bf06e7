// The travel journal: home, visits, trips and legs.
#include "services/travel_table.h"
#include "supabase/client.h"

namespace orvanta {

namespace travel_journal {

// A QCoro task starts running when it is created, so all four requests are under way before the
// first co_await. Awaiting each one where it is built would run them one after another.
QCoro::Task<Json> journal(const TravelCall& call)
{
    // The four reads go out together.
    QCoro::Task<Json> home = call.client.from(QStringLiteral("travel_settings"))
                                 .select()
                                 .eq(QStringLiteral("owner_id"), call.owner)
                                 .maybeSingle()
                                 .execute();
    QCoro::Task<Json> visits = call.client.from(QStringLiteral("place_visits"))
                                   .select()
                                   .order(QStringLiteral("visited_on"), newestFirst())
                                   .execute();
    QCoro::Task<Json> trips = call.client.from(QStringLiteral("travel_trips"))
                                  .select()
                                  .order(QStringLiteral("started_on"), newestFirst())
                                  .execute();
    QCoro::Task<Json> legs = call.client.from(QStringLiteral("travel_legs"))
                                 .select()
                                 .order(QStringLiteral("traveled_on"), newestFirst())
                                 .execute();
    Json answer = Json::object();
    // The answer is returned only once all four reads have succeeded. The first failure met in
    // this order is thrown to the caller, so a partial journal is never returned. Home is null for
    // a user without a settings row.
    answer["home"] = co_await std::move(home);
    answer["visits"] = co_await std::move(visits);
    answer["trips"] = co_await std::move(trips);
    answer["legs"] = co_await std::move(legs);
    co_return answer;
}

QCoro::Task<Json> saveTravelSettings(const TravelCall& call)
{
    Json row = call.arguments;
    // The owner is set after the arguments are copied, so an owner_id among them is overwritten by
    // the session's own. The upsert below finds its row by this column.
    row["owner_id"] = toJson(call.owner);
    supabase::UpsertOptions upsert;
    // There is one settings row per owner: the first save inserts it and later ones update it.
    upsert.onConflict = QStringLiteral("owner_id");
    co_await call.client.from(QStringLiteral("travel_settings")).upsert(row, upsert).execute();
    co_return Json(nullptr);
}

// The arguments go out unchanged, without the renaming to p_ names seen in other operations, so
// their keys must already be the parameter names the server function expects.
QCoro::Task<Json> recordTrip(const TravelCall& call)
{
    return call.rpc(QStringLiteral("record_trip"), call.arguments);
}

QCoro::Task<Json> deleteTrip(const TravelCall& call)
{
    return deleteRow(call, QStringLiteral("travel_trips"));
}

// The inserted row is not read back. Callers get null and have to load the journal again to see
// the visit with its id.
QCoro::Task<Json> addVisit(const TravelCall& call)
{
    co_await call.client.from(QStringLiteral("place_visits")).insert(call.arguments).execute();
    co_return Json(nullptr);
}

QCoro::Task<Json> deleteVisit(const TravelCall& call)
{
    return deleteRow(call, QStringLiteral("place_visits"));
}

// The four operations that change trips or visits share one kind and detail, so their journal
// entries look alike. Reading the journal and saving the settings have no kind and leave no
// completed entry.
const TravelRow rows[] = {
    { .operation = TravelOperation::journal, .run = journal },
    { .operation = TravelOperation::saveTravelSettings, .run = saveTravelSettings },
    { .operation = TravelOperation::recordTrip, .run = recordTrip, .kind = "tour", .detail = "journey" },
    { .operation = TravelOperation::deleteTrip, .run = deleteTrip, .kind = "tour", .detail = "journey" },
    { .operation = TravelOperation::addVisit, .run = addVisit, .kind = "tour", .detail = "journey" },
    { .operation = TravelOperation::deleteVisit, .run = deleteVisit, .kind = "tour", .detail = "journey" },
};

} // namespace travel_journal

std::span<const TravelRow> travelJournalRows()
{
    return travel_journal::rows;
}

} // namespace orvanta
