// Place duplicates, the places' geography and place photos.
#include "core/errors.h"
#include "core/text.h"
#include "services/travel_table.h"
#include "supabase/client.h"

#include <QRegularExpression>

namespace orvanta {

namespace travel_places {

QCoro::Task<Json> findDuplicates(const TravelCall& call)
{
    return call.rpc(QStringLiteral("find_place_duplicates"));
}

QCoro::Task<Json> duplicateMergePlan(const TravelCall& call)
{
    return call.rpc(QStringLiteral("place_duplicate_merge_plan"));
}

// The parameters are built first and captured by value, while the call is captured by reference
// and must outlive the tracked action. The row has no kind, so travel adds no completed entry of
// its own.
QCoro::Task<Json> mergeDuplicates(const TravelCall& call)
{
    const Json sent = travelParams({ { "p_keep", call.arg("keep") }, { "p_duplicate", call.arg("duplicate") },
        { "p_keep_version", call.arg("keep_version") },
        { "p_duplicate_version", call.arg("duplicate_version") } });
    return call.tracked(QStringLiteral("place"), QStringLiteral("merge_duplicates"),
        [&call, sent]() { return call.rpc(QStringLiteral("merge_place_duplicates"), sent); });
}

QCoro::Task<Json> mergeAllDuplicates(const TravelCall& call)
{
    const Json sent = travelParams({ { "p_token", call.arg("token") } });
    return call.tracked(QStringLiteral("place"), QStringLiteral("merge_duplicates"),
        [&call, sent]() { return call.rpc(QStringLiteral("merge_all_place_duplicates"), sent); });
}

QCoro::Task<Json> cloudGeography(const TravelCall& call)
{
    // A missing action asks for the status, which matches geographyChanges treating it as a mere
    // question.
    return call.rpc(QStringLiteral("place_geography_control"),
        travelParams({ { "p_action", call.argOr("action", "status") } }));
}

// Asking how far the backend's fill has come changes nothing.
bool geographyChanges(const Json& arguments)
{
    const auto action = arguments.find("action");
    return action != arguments.end() && !action->is_null() && *action != Json("status");
}

// A value read back from a row for a compare-and-set filter: null needs `is`, anything else `eq`.
void guardEqual(supabase::FilterBuilder& builder, const QString& column, const Json& value)
{
    // In SQL a comparison with null is never true, so an equality filter on an empty column would
    // match no row and the update would never happen.
    if (value.is_null())
        builder.is(column, nullptr);
    else if (value.is_number_float())
        builder.eq(column, value.get<double>());
    else
        builder.eq(column, supabase::FilterValue(value));
}

// Comparing as doubles makes 48 and 48.0 equal. Two nulls are not the same number, so a row
// without coordinates is never taken as unmoved.
bool sameNumber(const Json& a, const Json& b)
{
    return a.is_number() && b.is_number() && a.get<double>() == b.get<double>();
}

// A missing key reads as null, so callers need not tell an absent column from an empty one.
Json field(const Json& row, const char* key)
{
    const auto it = row.find(key);
    return it == row.end() ? Json(nullptr) : *it;
}

// Anything that is not text reads as empty, so a null city counts as still to be filled.
QString rowText(const Json& row, const char* key)
{
    const Json value = field(row, key);
    return value.is_string() ? toQString(value) : QString();
}

// The city trimmed and the country trimmed in capitals; ArgumentError "Invalid geography" unless the
// city fits 200 UTF-16 units and the country is empty or two letters.
std::pair<QString, QString> validGeography(const TravelCall& call)
{
    const Json cityArgument = call.arg("city");
    const Json countryArgument = call.arg("country");
    // Null is allowed and means that nothing is offered for that field; a number or an object is
    // an error.
    if ((!cityArgument.is_null() && !cityArgument.is_string())
        || (!countryArgument.is_null() && !countryArgument.is_string()))
        throw ArgumentError(QStringLiteral("Invalid geography"));
    const QString city = cityArgument.is_string() ? trimText(toQString(cityArgument)) : QString();
    const QString country
        = countryArgument.is_string() ? trimText(toQString(countryArgument)).toUpper() : QString();
    static const QRegularExpression countryPattern(QStringLiteral("^[A-Z]{2}$"));
    // The country is already trimmed and in capitals here, so " de " passes as "DE" while "DEU" is
    // refused.
    if (city.size() > 200 || (!country.isEmpty() && !countryPattern.match(country).hasMatch()))
        throw ArgumentError(QStringLiteral("Invalid geography"));
    return { city, country };
}

// Fills only what is still empty, and only while the row has not moved or been filled by another
// writer: the update is guarded by everything the read saw.
QCoro::Task<Json> fillGeography(const TravelCall& call)
{
    const QString id = call.requireText("id");
    const QString table = call.isTrue("visit") ? QStringLiteral("place_visits") : QStringLiteral("places");
    const auto [city, country] = validGeography(call);
    // A visit and a place are read through the same columns, so the rest of the method works for
    // either table. A row of another owner is not found and ends in null.
    const Json row = co_await call.client.from(table)
                         .select(QStringLiteral("id,latitude,longitude,city,country"))
                         .eq(QStringLiteral("id"), id)
                         .eq(QStringLiteral("owner_id"), call.owner)
                         .maybeSingle()
                         .execute();
    if (!row.is_object())
        co_return Json(nullptr);
    // The place was moved meanwhile: its old geography would be wrong for the new spot.
    if (!sameNumber(field(row, "latitude"), call.arg("latitude"))
        || !sameNumber(field(row, "longitude"), call.arg("longitude")))
        co_return Json(nullptr);
    // Each field is decided on its own. With a stored city "Lyon", no stored country and an offer
    // of "Paris" and "FR", only the country enters the change.
    Json change = Json::object();
    if (trimText(rowText(row, "city")).isEmpty() && !city.isEmpty())
        change["city"] = toJson(city);
    if (trimText(rowText(row, "country")).isEmpty() && !country.isEmpty())
        change["country"] = toJson(country);
    // With nothing to fill, the row is returned as read and no update is sent.
    if (change.empty())
        co_return row;
    supabase::FilterBuilder update = call.client.from(table).update(change);
    update.eq(QStringLiteral("id"), id).eq(QStringLiteral("owner_id"), call.owner);
    // The guards use the raw values that were read, not the trimmed ones, since they must equal
    // what is stored. If another writer sets the city first, a guard that expects null no longer
    // matches and that writer's value stays.
    for (const char* column : { "latitude", "longitude", "city", "country" })
        guardEqual(update, QLatin1String(column), field(row, column));
    // When a guard fails, no row is updated and the answer is null, the same as for a row that is
    // missing or has moved.
    update.select(QStringLiteral("id,city,country")).maybeSingle();
    co_return co_await update.execute();
}

QCoro::Task<Json> removePhoto(const TravelCall& call)
{
    const QString path = call.requireText("path");
    const Json removal = travelParams({ { "p_id", call.arg("id") }, { "p_path", toJson(path) },
        { "p_kind", call.argOr("kind", "place") } });
    // The place must give up its reference before the stored file is considered, or its own entry
    // would still count as a use of the photo.
    const Json answer = co_await call.rpc(QStringLiteral("remove_place_photo"), removal);
    // Another place or tour stop may show the same stored photo; it stays while one does.
    const QStringList paths { path };
    // If this step throws, the caller sees a failure although the photo is already gone from the
    // place.
    co_await call.removeUnreferencedPhotos(paths);
    co_return answer;
}

QCoro::Task<Json> removeImportedPhoto(const TravelCall& call)
{
    const Json id = call.arg("id");
    const Json removal = travelParams({ { "p_id", id }, { "p_url", call.arg("url") } });
    const Json answer = co_await call.rpc(QStringLiteral("remove_imported_place_photo"), removal);
    // The server confirms by returning the id it was sent. The string check matters when the id is
    // null: a null answer would equal it and pass as a confirmation.
    if (!answer.is_string() || answer != id)
        throw StateError(QStringLiteral("Photo removal not confirmed"));
    co_return answer;
}

// Only cloudGeography has a kind, and its condition keeps status questions out of the journal.
const TravelRow rows[] = {
    { .operation = TravelOperation::findDuplicates, .run = findDuplicates },
    { .operation = TravelOperation::mergeDuplicates, .run = mergeDuplicates },
    { .operation = TravelOperation::duplicateMergePlan, .run = duplicateMergePlan },
    { .operation = TravelOperation::mergeAllDuplicates, .run = mergeAllDuplicates },
    { .operation = TravelOperation::cloudGeography,
        .run = cloudGeography,
        .kind = "geography",
        .detail = "geography",
        .when = geographyChanges },
    { .operation = TravelOperation::fillGeography, .run = fillGeography },
    { .operation = TravelOperation::removePhoto, .run = removePhoto },
    { .operation = TravelOperation::removeImportedPhoto, .run = removeImportedPhoto },
};

} // namespace travel_places

std::span<const TravelRow> travelPlaceRows()
{
    return travel_places::rows;
}

} // namespace orvanta
