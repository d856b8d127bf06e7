// The GPS point of a tag map; kept apart from the import's asynchronous steps so that the metadata
// fuzz target can build it with coverage (clang 14 cannot instrument coroutines for it).
#include "services/photo_import_service.h"

#include <bit>
#include <cmath>
#include <utility>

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

// A part as an exact fraction, when it is one of the 32-bit numbers EXIF stores.
std::optional<std::pair<quint64, quint64>> exifFraction(const ExifValue& value)
{
    constexpr qint64 kLimit = qint64(1) << 32;
    qint64 numerator = 0, denominator = 1;
    if (const auto* integer = std::get_if<qint64>(&value)) {
        numerator = *integer;
    } else {
        const auto& rational = std::get<ExifRational>(value);
        numerator = rational.numerator;
        denominator = rational.denominator;
    }
    if (numerator < 0 || numerator >= kLimit || denominator <= 0 || denominator >= kLimit)
        return std::nullopt;
    return std::pair { quint64(numerator), quint64(denominator) };
}

// degrees + minutes / 60 + seconds / 3600 as one exact fraction, rounded once to the nearest
// double. Adding the three parts as doubles rounds four times and can land a step off the value the
// photo holds: 135° 46' 21.72" is 135.7727, which such a sum makes 135.77270000000001.
double exactDegrees(const std::pair<quint64, quint64> (&parts)[3])
{
    using Wide = unsigned __int128; // numerators and denominators below 2^32: every product fits
    const auto [d, dq] = parts[0];
    const auto [m, mq] = parts[1];
    const auto [s, sq] = parts[2];
    const Wide denominator = Wide(dq) * mq * sq * 3600;
    const Wide numerator = Wide(d) * mq * sq * 3600 + Wide(m) * dq * sq * 60 + Wide(s) * dq * mq;
    if (numerator == 0)
        return 0;
    // Long division until 64 significant bits are known; what remains only says whether the value
    // lies above them, which is all the rounding needs (folded into the lowest bit).
    const Wide whole = numerator / denominator; // below 2^34
    Wide rest = numerator % denominator;
    quint64 mantissa = quint64(whole);
    int exponent = 0;
    while (std::bit_width(mantissa) < 64) {
        rest <<= 1;
        mantissa <<= 1;
        if (rest >= denominator) {
            rest -= denominator;
            mantissa |= 1;
        }
        --exponent;
    }
    if (rest != 0)
        mantissa |= 1;
    // The conversion rounds to nearest, ties to even; scaling by a power of two is exact here.
    return std::ldexp(double(mantissa), exponent);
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
    std::pair<quint64, quint64> fractions[3];
    bool exact = true;
    for (int i = 0; i < 3; ++i) {
        const auto number = exifNumber(value->values[i]);
        if (!number || !std::isfinite(*number) || *number < 0)
            return std::nullopt;
        parts[i] = *number;
        const auto fraction = exifFraction(value->values[i]);
        exact = exact && fraction;
        if (fraction)
            fractions[i] = *fraction;
    }
    if (parts[1] >= 60 || parts[2] >= 60)
        return std::nullopt;
    const double degrees = exact ? exactDegrees(fractions) : parts[0] + parts[1] / 60 + parts[2] / 3600;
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
