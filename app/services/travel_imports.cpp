// The place and gallery imports, and the gallery recognition's checkpoints on the server.
#include "core/errors.h"
#include "core/ids.h"
#include "platform/preferences.h"
#include "services/travel_table.h"
#include "supabase/client.h"

#include <QRegularExpression>
#include <algorithm>

namespace orvanta {

namespace travel_imports {

QCoro::Task<Json> importPlaces(const TravelCall& call)
{
    return call.importPlaces(call.arg("rows"));
}

QCoro::Task<Json> importGallery(const TravelCall& call)
{
    return call.importGallery();
}

// The table holds one row per owner and device_id, the pair saveCheckpoint upserts on. Archived
// analyses share the table and also carry their id in device_id; the payload's kind "history"
// tells them apart.
const QString checkpointTable = QStringLiteral("gallery_checkpoints");

// Accepts hex digits of either case grouped 8-4-4-4-12. Braces, missing dashes and surrounding
// text are refused, and the version digit is not looked at.
bool canonicalUuid(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return pattern.match(text).hasMatch();
}

// This device's id, made and kept the first time a checkpoint operation runs here.
QCoro::Task<QString> galleryDevice()
{
    const std::shared_ptr<PreferencesStore> preferences = travelPreferences();
    if (!preferences)
        throw StateError(QStringLiteral("Gallery device unavailable"));
    // An empty stored value is treated like a missing one and replaced by a new id.
    QString device = preferences->getString(kGalleryDeviceKey).value_or(QString());
    if (device.isEmpty()) {
        device = uuidV4();
        // The write is awaited before the id is handed out, so if it throws, no checkpoint row is
        // made under an id that was not kept.
        co_await preferences->setString(kGalleryDeviceKey, device);
    }
    co_return device;
}

// No id means nullopt, which lets the caller fall back to this device. Anything else that is not a
// UUID string throws, so a malformed id never turns into the device's own row.
std::optional<QString> checkpointArgument(const TravelCall& call)
{
    const Json value = call.arg("checkpoint_id");
    if (value.is_null())
        return std::nullopt;
    if (!value.is_string() || !canonicalUuid(toQString(value)))
        throw FormatError(QStringLiteral("Invalid gallery checkpoint"));
    return toQString(value);
}

// The archived analyses, newest first, fifty a page.
QCoro::Task<Json> listCheckpoints(const TravelCall& call)
{
    const Json offsetValue = call.arg("offset");
    // An offset that is missing or not an integer starts at the first page. Others are clamped: -5
    // becomes 0 and 250000 becomes 100000, which also keeps the casts to int below in range.
    qint64 offset = offsetValue.is_number_integer() ? offsetValue.get<qint64>() : 0;
    offset = std::clamp<qint64>(offset, 0, 100000);
    // Only the header is taken out of each payload, which keeps the list small. Analyses with the
    // same start time are ordered by device_id, so pages stay stable. Both ends of range() are
    // included: offset 50 asks for rows 50 to 99.
    co_return co_await call.client.from(checkpointTable)
        .select(QStringLiteral("device_id,header:payload->header"))
        .eq(QStringLiteral("owner_id"), call.owner)
        .eq(QStringLiteral("payload->>kind"), QStringLiteral("history"))
        .order(QStringLiteral("payload->header->>started_at"), newestFirst())
        .order(QStringLiteral("device_id"), newestFirst())
        .range(int(offset), int(offset) + 49)
        .execute();
}

QCoro::Task<Json> deleteCheckpoint(const TravelCall& call, std::optional<QString> checkpoint, QString device)
{
    // This device's own row is its live checkpoint, never an archived analysis.
    if (!checkpoint || checkpoint->compare(device, Qt::CaseInsensitive) == 0)
        throw StateError(QStringLiteral("Only an archived analysis can be removed"));
    // The kind filter also protects the live row of another device, whose id passes the check
    // above. The select returns the removed row's id, or null when nothing matched, and
    // confirmDeleted judges that answer.
    confirmDeleted(co_await call.client.from(checkpointTable)
                       .remove()
                       .eq(QStringLiteral("owner_id"), call.owner)
                       .eq(QStringLiteral("device_id"), *checkpoint)
                       .eq(QStringLiteral("payload->>kind"), QStringLiteral("history"))
                       .select(QStringLiteral("device_id"))
                       .maybeSingle()
                       .execute());
    co_return Json(nullptr);
}

QCoro::Task<Json> loadCheckpoint(const TravelCall& call, QString device)
{
    const Json row = co_await call.client.from(checkpointTable)
                         .select(QStringLiteral("payload"))
                         .eq(QStringLiteral("owner_id"), call.owner)
                         .eq(QStringLiteral("device_id"), device)
                         .maybeSingle()
                         .execute();
    // Having no checkpoint yet is a normal result and answers null, as does a row without a
    // payload.
    if (!row.is_object())
        co_return Json(nullptr);
    const auto payload = row.find("payload");
    co_return payload == row.end() ? Json(nullptr) : *payload;
}

QCoro::Task<Json> saveCheckpoint(const TravelCall& call, QString device)
{
    Json row = Json::object();
    row["owner_id"] = toJson(call.owner);
    row["device_id"] = toJson(device);
    row["payload"] = call.arg("payload");
    supabase::UpsertOptions upsert;
    // A conflict on this pair updates the existing row, so repeated saves keep a single checkpoint
    // per owner and id.
    upsert.onConflict = QStringLiteral("owner_id,device_id");
    co_await call.client.from(checkpointTable).upsert(row, upsert).execute();
    co_return Json(nullptr);
}

QCoro::Task<Json> galleryCheckpoint(const TravelCall& call)
{
    const QString device = co_await galleryDevice();
    // The user may have switched accounts while galleryDevice was suspended. Without this check
    // the queries would use the former owner's id under the new session.
    if (call.currentUser() != call.owner)
        throw StateError(QStringLiteral("Account changed"));
    // The id is checked before the action is chosen, so a malformed one fails a list too, although
    // listing does not use it.
    const std::optional<QString> checkpoint = checkpointArgument(call);
    const Json action = call.arg("action");
    if (action == Json("list"))
        co_return co_await listCheckpoints(call);
    if (action == Json("delete"))
        co_return co_await deleteCheckpoint(call, checkpoint, device);
    if (action == Json("load"))
        co_return co_await loadCheckpoint(call, checkpoint.value_or(device));
    // Any action other than the three above is handled as a save. Without a checkpoint id it
    // writes this device's live row, the same row a load without an id reads.
    co_return co_await saveCheckpoint(call, checkpoint.value_or(device));
}

// Checkpoint traffic has no kind, so only the two imports leave a completed entry in the journal.
const TravelRow rows[] = {
    { .operation = TravelOperation::importPlaces,
        .run = importPlaces,
        .kind = "import",
        .detail = "file_import" },
    { .operation = TravelOperation::importGallery,
        .run = importGallery,
        .kind = "import",
        .detail = "gallery_import" },
    { .operation = TravelOperation::galleryCheckpoint, .run = galleryCheckpoint },
};

} // namespace travel_imports

std::span<const TravelRow> travelImportRows()
{
    return travel_imports::rows;
}

} // namespace orvanta
