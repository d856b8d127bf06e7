// The GPS point of a tag map; kept apart from the import's asynchronous steps so that the metadata
// fuzz target can build it with coverage (clang 14 cannot instrument coroutines for it).
#include "services/photo_import_service.h"

#include <cmath>

namespace orvanta {

namespace {

std::optional<double> exifNumber(const ExifValue& value)
{
    if (const auto* integer = std::get_if<qint64>(&value))
        return double(*integer);
    const auto& rational = std::get<ExifRational>(value);
    // 0/0 is NaN and n/0 infinite: both are refused below, as is any negative part.
    return double(rational.numerator) / double(rational.denominator);
}

std::optional<double> coordinate(
    const ExifTags& tags, const char* valueName, const char* referenceName, QChar positive, QChar negative)
{
    const auto value = tags.constFind(QString::fromLatin1(valueName));
    const auto reference = tags.constFind(QString::fromLatin1(referenceName));
    if (value == tags.constEnd() || reference == tags.constEnd())
        return std::nullopt;
    const QStringView trimmed = QStringView(reference->printable).trimmed();
    const QChar letter = trimmed.size() == 1 ? trimmed.front().toUpper() : QChar();
    if (value->values.size() != 3 || (letter != positive && letter != negative))
        return std::nullopt;
    double parts[3];
    for (int i = 0; i < 3; ++i) {
        const auto number = exifNumber(value->values[i]);
        if (!number || !std::isfinite(*number) || *number < 0)
            return std::nullopt;
        parts[i] = *number;
    }
    if (parts[1] >= 60 || parts[2] >= 60)
        return std::nullopt;
    const double degrees = parts[0] + parts[1] / 60 + parts[2] / 3600;
    return letter == negative ? -degrees : degrees;
}

} // namespace

std::optional<PlacePoint> PhotoImportService::pointFromTags(const ExifTags& tags)
{
    const auto latitude = coordinate(tags, exif_names::gpsLatitude, exif_names::gpsLatitudeRef, u'N', u'S');
    const auto longitude
        = coordinate(tags, exif_names::gpsLongitude, exif_names::gpsLongitudeRef, u'E', u'W');
    if (!latitude || !longitude)
        return std::nullopt;
    const PlacePoint point { *latitude, *longitude };
    if (!point.isValid())
        return std::nullopt;
    return point;
}

} // namespace orvanta
