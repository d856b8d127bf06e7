// Collections and tags.
#include "core/errors.h"
#include "core/text.h"
#include "services/travel_table.h"
#include "supabase/client.h"

namespace orvanta {

namespace travel_collections {

// The category flag goes to the server as a boolean, while the id is passed as it came, without
// the text check that renameCollection makes.
QCoro::Task<Json> deleteCollectionFilter(const TravelCall& call)
{
    return call.rpc(QStringLiteral("delete_collection_filter"),
        travelParams({ { "p_id", call.arg("id") }, { "p_category", call.isTrue("category") } }));
}

QCoro::Task<Json> renameCollection(const TravelCall& call)
{
    const QString id = call.requireText("id");
    const QString name = trimText(call.requireText("name"));
    const bool tag = call.isTrue("category");
    // The length is counted in code points after trimming, so an emoji that takes two UTF-16 units
    // counts once. A name of 100 code points passes for a collection and is refused for a tag.
    const int limit = tag ? 80 : 120;
    if (name.isEmpty() || codePointCount(name) > limit)
        throw ArgumentError(QStringLiteral("Invalid name"));
    Json change = Json::object();
    change["name"] = toJson(name);
    // A null icon is left out of the change, so a rename without an icon keeps the stored one.
    const Json icon = call.arg("icon");
    if (!icon.is_null())
        change["icon"] = icon;
    // single() asks for exactly one row, so an id that matches nothing ends in an error instead of
    // an empty answer.
    co_return co_await call.client.from(tag ? QStringLiteral("user_tags") : QStringLiteral("collections"))
        .update(change)
        .eq(QStringLiteral("id"), id)
        .select(QStringLiteral("id,name,icon"))
        .single()
        .execute();
}

QCoro::Task<Json> loadTags(const TravelCall& call)
{
    co_return co_await call.client.from(QStringLiteral("user_tags"))
        .select(QStringLiteral("id,name,icon"))
        .order(QStringLiteral("name"), newestFirst())
        .execute();
}

QCoro::Task<Json> saveTag(const TravelCall& call)
{
    const QString name = trimText(call.requireText("name"));
    Json row = Json::object();
    row["name"] = toJson(name);
    // Unlike in renameCollection, the icon is part of the row even when it is null, so saving an
    // existing tag without one clears it.
    row["icon"] = call.arg("icon");
    const std::optional<QString> id = call.optionalText("id");
    // An empty id counts as no id and leads to the insert below.
    if (id && !id->isEmpty())
        co_return co_await call.client.from(QStringLiteral("user_tags"))
            .update(row)
            .eq(QStringLiteral("id"), *id)
            .select(QStringLiteral("id,name,icon"))
            .single()
            .execute();
    co_return co_await call.client.from(QStringLiteral("user_tags"))
        .insert(row)
        .select(QStringLiteral("id,name,icon"))
        .single()
        .execute();
}

QCoro::Task<Json> deleteTag(const TravelCall& call)
{
    return deleteRow(call, QStringLiteral("user_tags"));
}

// None of these rows has a kind, so travelActivity yields nothing for them and a success is not
// journaled by travel.
const TravelRow rows[] = {
    { .operation = TravelOperation::deleteCollectionFilter, .run = deleteCollectionFilter },
    { .operation = TravelOperation::renameCollection, .run = renameCollection },
    { .operation = TravelOperation::loadTags, .run = loadTags },
    { .operation = TravelOperation::saveTag, .run = saveTag },
    { .operation = TravelOperation::deleteTag, .run = deleteTag },
};

} // namespace travel_collections

std::span<const TravelRow> travelCollectionRows()
{
    return travel_collections::rows;
}

} // namespace orvanta
