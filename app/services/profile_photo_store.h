#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <optional>

namespace supabase {
class Client;
}

namespace orvanta {

// Whether `bytes` look like a profile photo the program accepts: a PNG of at most 2 MiB whose header
// gives a width and a height of 1 to 1024. Nothing else of the file is examined.
bool safeProfilePhoto(const QByteArray& bytes);

// The signed-in user's profile photo (bucket `profile-photos`) and its record, which the backend keeps
// behind three remote procedures. Lives for one operation; every step checks again that the account
// that started it is still signed in ("Account changed" otherwise).
class ProfilePhotoStore {
public:
    static inline const QString kBucket = QStringLiteral("profile-photos");
    static inline const QString kConsentVersion = QStringLiteral("profile-photo-visibility-v1");

    explicit ProfilePhotoStore(supabase::Client* client);

    // The photo record of `userId` (none: the signed-in user) with the image under `bytes` when it
    // could be fetched and passes safeProfilePhoto; null when there is none, or when another user's
    // image cannot be shown.
    QCoro::Task<Json> load(std::optional<QString> userId);
    // Stores the PNG as the photo of `expectedUser` under a new name, then drops the old object.
    QCoro::Task<void> save(QByteArray bytes, QString expectedUser);
    QCoro::Task<void> visibility(bool visible, QString expectedUser);
    // Withdraws visibility, removes the object and clears the record.
    QCoro::Task<void> remove(QString expectedUser);

private:
    QString accountCheck(const std::optional<QString>& expected = std::nullopt) const;

    supabase::Client* m_client;
};

} // namespace orvanta
