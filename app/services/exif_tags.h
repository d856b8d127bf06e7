#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <variant>

namespace orvanta {

// One rational value of a tag as the file stores it; the denominator may be zero.
struct ExifRational {
    qint64 numerator = 0;
    qint64 denominator = 1;
    bool operator==(const ExifRational&) const = default;
};

using ExifValue = std::variant<qint64, ExifRational>;

// One tag: its text as written (a reference letter stays "N", a time stays "2024:05:01 10:20:30") and
// its numeric values. Tags of any other kind (text, floats, undefined bytes) carry no values.
struct ExifTag {
    QString printable;
    QList<ExifValue> values;
    bool operator==(const ExifTag&) const = default;
};

// Tags named by directory and tag joined with a blank: "GPS GPSLatitude", "GPS GPSLatitudeRef",
// "GPS GPSLongitude", "GPS GPSLongitudeRef", "EXIF DateTimeOriginal", "EXIF DateTimeDigitized".
// Readers that take metadata from elsewhere (a file prefix, a sidecar) build the same map themselves.
using ExifTags = QHash<QString, ExifTag>;

namespace exif_names {
inline constexpr auto gpsLatitude = "GPS GPSLatitude";
inline constexpr auto gpsLatitudeRef = "GPS GPSLatitudeRef";
inline constexpr auto gpsLongitude = "GPS GPSLongitude";
inline constexpr auto gpsLongitudeRef = "GPS GPSLongitudeRef";
inline constexpr auto dateTimeOriginal = "EXIF DateTimeOriginal";
inline constexpr auto dateTimeDigitized = "EXIF DateTimeDigitized";
} // namespace exif_names

// Reads the tags above from an encoded image (JPEG, PNG, TIFF, WebP… whatever the metadata library
// knows) in memory. Unreadable, truncated or absent metadata gives an empty map; never throws.
// Safe to call from several threads at once.
ExifTags readExifTags(QByteArrayView bytes);

} // namespace orvanta
