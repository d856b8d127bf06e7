// The signed-in user's account: appearance, activity journal, profile photo and sharing profile.
#include "core/errors.h"
#include "services/profile_photo_store.h"
#include "services/travel_table.h"
#include "supabase/client.h"

#include <QSet>
#include <chrono>

namespace orvanta {

namespace travel_account {

const QSet<QString>& appearanceLayouts()
{
    static const QSet<QString> layouts { QStringLiteral("classic"), QStringLiteral("blue"),
        QStringLiteral("sage"), QStringLiteral("dark") };
    return layouts;
}

// The names saveAppearance accepts. The comparison is case-sensitive: "openSans" passes,
// "opensans" does not.
const QSet<QString>& appearanceTypefaces()
{
    static const QSet<QString> typefaces {
        QStringLiteral("system"),
        QStringLiteral("inter"),
        QStringLiteral("manrope"),
        QStringLiteral("lato"),
        QStringLiteral("roboto"),
        QStringLiteral("openSans"),
        QStringLiteral("montserrat"),
        QStringLiteral("poppins"),
        QStringLiteral("nunito"),
        QStringLiteral("sourceSans3"),
        QStringLiteral("dmSans"),
    };
    return typefaces;
}

// The appearance belongs to one account: "Account changed" once another one (or none) is signed in.
QString appearanceOwner(const TravelCall& call)
{
    const std::optional<QString> owner = call.optionalText("owner");
    // Both sides are optionals, so being signed out (no value) differs from any given owner and
    // throws as well.
    if (!owner || call.currentUser() != owner)
        throw StateError(QStringLiteral("Account changed"));
    return *owner;
}

// Reads the saved appearance from the user's metadata on the auth server; the result is null when
// none was saved.
QCoro::Task<Json> appearance(const TravelCall& call)
{
    const QString owner = appearanceOwner(call);
    std::optional<supabase::User> user;
    try {
        user = co_await call.client.auth().getUser(std::chrono::seconds(10));
    } catch (...) {
        // Unreachable auth server: the session's own copy of the user still says what was saved.
        if (call.currentUser() != owner)
            throw;
        user = call.client.auth().currentUser();
    }
    // Covers both sources of `user`: no user at all, a copy that belongs to someone else, or a
    // sign-in that changed during the wait.
    if (!user || user->id != owner || call.currentUser() != owner)
        throw StateError(QStringLiteral("Account changed"));
    const Json& metadata = user->userMetadata;
    if (metadata.is_object()) {
        const auto entry = metadata.find("orvanta_appearance");
        if (entry != metadata.end())
            co_return *entry;
    }
    co_return Json(nullptr);
}

QCoro::Task<Json> saveAppearance(const TravelCall& call)
{
    const QString owner = appearanceOwner(call);
    const std::optional<QString> layout = call.optionalText("layout");
    const std::optional<QString> typeface = call.optionalText("typeface");
    // Both values are required and checked before any request, so an unknown name never reaches
    // the metadata.
    if (!layout || !typeface || !appearanceLayouts().contains(*layout)
        || !appearanceTypefaces().contains(*typeface))
        throw ArgumentError(QStringLiteral("Invalid appearance"));
    Json appearance = Json::object();
    appearance["layout"] = toJson(*layout);
    appearance["typeface"] = toJson(*typeface);
    supabase::UserAttributes attributes;
    // The nested braces build an object with one key, for example {"orvanta_appearance":
    // {"layout": "sage", "typeface": "inter"}}.
    attributes.data = Json { { "orvanta_appearance", appearance } };
    // Taken before the wait, because the store behind `call` may be gone afterwards. The test
    // below asks the token first: currentUser() reads that store and must not run once it is dead.
    AliveToken alive = call.alive();
    const supabase::User updated = co_await call.client.auth().updateUser(std::move(attributes));
    if (!alive || updated.id != owner || call.currentUser() != owner)
        throw StateError(QStringLiteral("Account changed"));
    // Reached only after the update has succeeded and the account has proved unchanged.
    call.journal(QStringLiteral("account"), QStringLiteral("changed"), QStringLiteral("settings"));
    co_return Json(nullptr);
}

// A missing detail becomes an empty text and a missing succeeded becomes true; kind, verb and
// subject go out as null when absent.
QCoro::Task<Json> recordActivity(const TravelCall& call)
{
    return call.rpc(QStringLiteral("record_app_activity"),
        travelParams({ { "p_kind", call.arg("kind") }, { "p_verb", call.arg("verb") },
            { "p_detail", call.argOr("detail", "") }, { "p_subject", call.arg("subject") },
            { "p_succeeded", call.argOr("succeeded", true) } }));
}

QCoro::Task<Json> activityHistory(const TravelCall& call)
{
    return call.rpc(QStringLiteral("app_activity_history"),
        travelParams({ { "p_before_at", call.arg("before_at") }, { "p_before_id", call.arg("before_id") } }));
}

// Takes image bytes either as a JSON binary value or as an array of integers, and returns a copy
// that no longer depends on `value`.
QByteArray bytesArgument(const Json& value)
{
    if (value.is_binary()) {
        const auto& binary = value.get_binary();
        return QByteArray(reinterpret_cast<const char*>(binary.data()), qsizetype(binary.size()));
    }
    if (value.is_array()) {
        QByteArray bytes;
        bytes.reserve(qsizetype(value.size()));
        for (const Json& element : value) {
            // Each element must be a whole number from 0 to 255: [137, 80] gives two bytes, while
            // 256, -1 or 1.5 throws. An unsigned number too large for qint64 turns negative in the
            // conversion and is refused too.
            if (!element.is_number_integer() || element.get<qint64>() < 0 || element.get<qint64>() > 255)
                throw TypeError(QStringLiteral("Invalid argument: bytes"));
            bytes.append(char(element.get<int>()));
        }
        return bytes;
    }
    throw TypeError(QStringLiteral("Invalid argument: bytes"));
}

QCoro::Task<Json> profilePhoto(const TravelCall& call)
{
    ProfilePhotoStore photos(&call.client);
    // Awaited here rather than handed on as a task: `photos` lives in this coroutine's frame and
    // load still uses it after its waits. A missing or non-text user_id asks for the signed-in
    // user's own photo.
    co_return co_await photos.load(call.optionalText("user_id"));
}

QCoro::Task<Json> saveProfilePhoto(const TravelCall& call)
{
    const QString expected = call.requireText("user_id");
    // The argument is converted before the store is created, so malformed bytes fail without a
    // request.
    const QByteArray bytes = bytesArgument(call.arg("bytes"));
    ProfilePhotoStore photos(&call.client);
    co_await photos.save(bytes, expected);
    co_return Json(nullptr);
}

QCoro::Task<Json> profilePhotoVisibility(const TravelCall& call)
{
    const QString expected = call.requireText("user_id");
    ProfilePhotoStore photos(&call.client);
    // A missing or non-boolean `visible` counts as false and therefore hides the photo.
    co_await photos.visibility(call.isTrue("visible"), expected);
    co_return Json(nullptr);
}

// Also succeeds when there is no photo, since the store's remove then returns early.
QCoro::Task<Json> deleteProfilePhoto(const TravelCall& call)
{
    const QString expected = call.requireText("user_id");
    ProfilePhotoStore photos(&call.client);
    co_await photos.remove(expected);
    co_return Json(nullptr);
}

// The result is null when the owner has no sharing profile yet, because maybeSingle accepts zero
// rows.
QCoro::Task<Json> profile(const TravelCall& call)
{
    co_return co_await call.client.from(QStringLiteral("sharing_profiles"))
        .select()
        .eq(QStringLiteral("user_id"), call.owner)
        .maybeSingle()
        .execute();
}

QCoro::Task<Json> saveProfile(const TravelCall& call)
{
    Json row = call.arguments;
    // Set after the arguments are copied, so a user_id among them is overwritten and the row
    // belongs to the call's owner.
    row["user_id"] = toJson(call.owner);
    supabase::UpsertOptions upsert;
    // With user_id as the conflict key, a second save updates the existing row instead of adding
    // another.
    upsert.onConflict = QStringLiteral("user_id");
    co_await call.client.from(QStringLiteral("sharing_profiles")).upsert(row, upsert).execute();
    co_return Json(nullptr);
}

// Ties operations to the functions above. Fields left out keep the defaults of TravelRow, and the
// named ones must stay in the order in which it declares them.
const TravelRow rows[] = {
    { .operation = TravelOperation::appearance, .run = appearance },
    { .operation = TravelOperation::saveAppearance, .run = saveAppearance },
    { .operation = TravelOperation::recordActivity, .run = recordActivity, .journalsFailure = false },
    { .operation = TravelOperation::activityHistory, .run = activityHistory, .journalsFailure = false },
    { .operation = TravelOperation::profilePhoto, .run = profilePhoto },
    { .operation = TravelOperation::saveProfilePhoto,
        .run = saveProfilePhoto,
        .kind = "photo",
        .detail = "profile_photo" },
    { .operation = TravelOperation::profilePhotoVisibility,
        .run = profilePhotoVisibility,
        .kind = "photo",
        .detail = "profile_photo" },
    { .operation = TravelOperation::deleteProfilePhoto,
        .run = deleteProfilePhoto,
        .kind = "photo",
        .detail = "profile_photo" },
    { .operation = TravelOperation::profile, .run = profile },
    { .operation = TravelOperation::saveProfile, .run = saveProfile },
};

} // namespace travel_account

// The span points into the static table, so it stays valid after the return.
std::span<const TravelRow> travelAccountRows()
{
    return travel_account::rows;
}

} // namespace orvanta
