#pragma once

#include "core/json.h"
#include "models/place_point.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace orvanta {

// A photo ready for upload. "jpg" always travels with "image/jpeg" and "png" with "image/png"; the
// extension becomes the suffix of the storage path.
struct PhotoDraft {
    QByteArray bytes;
    QString extension;
    QString mimeType;
    std::optional<PlacePoint> point;
    // The capture time exactly as the photo's metadata gives it ("2024:05:01 10:20:30"); never parsed.
    std::optional<QString> capturedAt;

    bool operator==(const PhotoDraft&) const = default;

    // A tour-stop row carries the draft under `pending_photo` until the tour store uploads it. The value
    // lives only in memory (the bytes are a JSON binary value) and must never leave the program: the
    // store removes it from the row before sending.
    Json toPendingValue() const;
    // Reads what toPendingValue wrote; none for anything else.
    static std::optional<PhotoDraft> fromPendingValue(const Json& value);
};

} // namespace orvanta
