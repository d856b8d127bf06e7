/*
 * Moves a user's photo between the storage bucket and the record the backend keeps of it. The
 * session can change while a request is awaited, so the id read at the start is compared with the
 * current one again at later steps. Saving uploads first, then points the record at the new
 * object, and only then drops the old one; removing hides the photo, deletes the object and clears
 * the record last.
 */
#include "services/profile_photo_store.h"

#include "core/errors.h"
#include "core/ids.h"
#include "supabase/client.h"

#include <QtEndian>

namespace orvanta {

namespace {

constexpr qsizetype kMaxPhotoBytes = 2 * 1024 * 1024;
constexpr quint32 kMaxSide = 1024;

Json ownRecordQuery()
{
    return Json::object();
}

} // namespace

bool safeProfilePhoto(const QByteArray& bytes)
{
    // The size test comes first because the reads below touch bytes 16 to 23; 24 bytes is the
    // least that holds them.
    if (bytes.size() < 24 || bytes.size() > kMaxPhotoBytes)
        return false;
    static const QByteArray signature = QByteArray::fromHex("89504e470d0a1a0a");
    if (!bytes.startsWith(signature))
        return false;
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    // In a PNG the width follows the 8-byte signature and the first chunk's 4-byte length and
    // 4-byte type, so it starts at 16, and the height at 20. Both are big-endian: 00 00 04 00
    // reads as 1024 and passes, 00 00 04 01 is 1025 and fails.
    const quint32 width = qFromBigEndian<quint32>(data + 16);
    const quint32 height = qFromBigEndian<quint32>(data + 20);
    return width >= 1 && width <= kMaxSide && height >= 1 && height <= kMaxSide;
}

ProfilePhotoStore::ProfilePhotoStore(supabase::Client* client)
    : m_client(client)
{ }

QString ProfilePhotoStore::accountCheck(const std::optional<QString>& expected) const
{
    const QString user = m_client->auth().currentUserId();
    // Without `expected` it is enough that someone is signed in; an empty id fails either way.
    if (user.isEmpty() || (expected && *expected != user))
        throw AuthError(QStringLiteral("Account changed"));
    return user;
}

QCoro::Task<Json> ProfilePhotoStore::load(std::optional<QString> userId)
{
    const QString user = accountCheck();
    Json params = Json::object();
    params["p_user"] = userId ? toJson(*userId) : Json(nullptr);
    const Json answer = co_await m_client->rpc(QStringLiteral("get_profile_photo"), params).execute();
    accountCheck(user);
    if (answer.is_null())
        co_return Json(nullptr);
    if (!answer.is_object())
        throw TypeError(QStringLiteral("Invalid profile photo record"));
    Json record = answer;
    const auto path = record.find("path");
    if (path != record.end() && path->is_string()) {
        try {
            const QByteArray bytes = co_await m_client->storage().from(kBucket).download(toQString(*path));
            accountCheck(user);
            // Thrown inside the try, so a refused image takes the same way out as a failed
            // download.
            if (!safeProfilePhoto(bytes))
                throw ArgumentError(QStringLiteral("Invalid profile image"));
            record["bytes"] = Json::binary(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        } catch (...) {
            // The handler also catches the account check above; asking again lets that error
            // through instead of turning it into a missing photo.
            accountCheck(user);
            // Another user's photo that cannot be shown counts as none; the own record stays usable.
            if (optionalString(record, "owner_id") != user)
                co_return Json(nullptr);
        }
    }
    co_return record;
}

QCoro::Task<void> ProfilePhotoStore::save(QByteArray bytes, QString expectedUser)
{
    const QString user = accountCheck(expectedUser);
    if (!safeProfilePhoto(bytes))
        throw ArgumentError(QStringLiteral("Invalid profile image"));
    // Taken now: should the account change while the photo travels, the object sits in this user's
    // folder, where only this user's token may take it back; a sign-out meanwhile tells the service
    // (which then refuses that token) only once this save is over.
    const auto session = m_client->auth().currentSession();
    const QString ownerToken = session ? session->accessToken : QString();
    const std::shared_ptr<void> signOutHold = m_client->auth().holdServiceSignOut();
    // Read before the record changes, since afterwards it no longer names the object to drop.
    const Json old = co_await m_client->rpc(QStringLiteral("get_profile_photo"), ownRecordQuery()).execute();
    accountCheck(user);
    const QString path = user + QLatin1Char('/') + uuidV4() + QStringLiteral(".png");
    supabase::FileOptions options;
    options.contentType = QStringLiteral("image/png");
    options.cacheControl = QStringLiteral("3600");
    options.upsert = false;
    const supabase::StorageBucket bucket = m_client->storage().from(kBucket);
    co_await bucket.upload(path, bytes, options);
    // co_await is not allowed inside a catch handler, so the error is kept here and the cleanup
    // runs after it.
    std::exception_ptr failure;
    try {
        // Within the try, so that an account change during the upload also leads to the cleanup.
        accountCheck(user);
        Json params = Json::object();
        params["p_path"] = toJson(path);
        params["p_expected_user"] = toJson(user);
        co_await m_client->rpc(QStringLiteral("set_profile_photo"), params).execute();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        try {
            const QStringList uploaded { path };
            if (m_client->auth().currentUserId() == user)
                co_await bucket.remove(uploaded);
            else
                co_await bucket.removeAs(uploaded, ownerToken);
        } catch (...) {
            // The record never named the object; what is left only takes space.
        }
        std::rethrow_exception(failure);
    }
    if (old.is_object()) {
        const auto oldPath = old.find("path");
        if (oldPath != old.end() && oldPath->is_string()) {
            try {
                // A change of account at this point skips the cleanup only; the save itself has
                // succeeded.
                accountCheck(user);
                const QStringList previous { toQString(*oldPath) };
                co_await bucket.remove(previous);
            } catch (...) {
                // The new photo is in place; an old object left behind only takes space.
            }
        }
    }
}

QCoro::Task<void> ProfilePhotoStore::visibility(bool visible, QString expectedUser)
{
    accountCheck(expectedUser);
    Json params = Json::object();
    params["p_visible"] = visible;
    // A consent version goes along only when the photo becomes visible; hiding sends null.
    params["p_consent_version"] = visible ? toJson(kConsentVersion) : Json(nullptr);
    params["p_expected_user"] = toJson(expectedUser);
    co_await m_client->rpc(QStringLiteral("set_profile_photo_visibility"), params).execute();
}

// The record is cleared last: if deleting the object fails, it still has the path and a second
// call can carry on.
QCoro::Task<void> ProfilePhotoStore::remove(QString expectedUser)
{
    accountCheck(expectedUser);
    const Json record
        = co_await m_client->rpc(QStringLiteral("get_profile_photo"), ownRecordQuery()).execute();
    if (!record.is_object())
        co_return;
    const auto path = record.find("path");
    if (path == record.end() || path->is_null())
        co_return;
    accountCheck(expectedUser);
    co_await visibility(false, expectedUser);
    // Checked only after hiding, so a record with a malformed path still loses its visibility
    // before the error.
    if (!path->is_string())
        throw TypeError(QStringLiteral("Invalid profile photo record"));
    const QStringList paths { toQString(*path) };
    co_await m_client->storage().from(kBucket).remove(paths);
    accountCheck(expectedUser);
    Json params = Json::object();
    params["p_path"] = nullptr;
    params["p_expected_user"] = toJson(expectedUser);
    co_await m_client->rpc(QStringLiteral("set_profile_photo"), params).execute();
}

} // namespace orvanta
