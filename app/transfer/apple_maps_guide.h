#pragma once

#include "models/place_point.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace orvanta {

// One place of an Apple Maps guide: given either by coordinates (`point`) or by Apple's place
// identifier (`appleId`, "I" and 16 upper-case hexadecimal digits), never both.
struct AppleGuidePlace {
    QString name; // trimmed; may be empty for a place given by identifier
    std::optional<PlacePoint> point;
    std::optional<QString> appleId;
    // The user confirms the place before it is used; never for a place given by coordinates.
    bool needsReview = false;
};

// A guide as its link carries it: a name of 1 to 500 characters and 1 to 200 places in order.
struct AppleGuide {
    QString name;
    QList<AppleGuidePlace> places;
};

// Decodes the payload of a guide link: base64 (standard or URL-safe, percent-escaped or not,
// padded or not) of a Protocol Buffers message. Throws FormatError with one of the fixed guide codes
// ("Guide too large", "Guide name", "Guide size", ..., "Guide integer overflow"), or "Invalid
// base64" / "Invalid UTF-8" for text that is not what the codecs accept.
AppleGuide decodeAppleGuide(const QString& payload);

// The bytes of a payload text, by the tolerant reading above; FormatError "Invalid base64" for
// anything else. No size limit of its own.
QByteArray decodeGuideBase64(const QString& text);

} // namespace orvanta
