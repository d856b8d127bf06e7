#include "backend/gateway/photo_metadata.h"

#include <QByteArray>
#include <cmath>
#include <exiv2/exiv2.hpp>
#include <limits>
#include <mutex>

namespace orvanta::backend {

namespace {

// The library reports every oddity of a damaged file on stderr, which would only fill the stand-in's
// log; and its XMP parser must be set up once before two threads read.
void prepareMetadataLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::LogMsg::setHandler(nullptr);
        Exiv2::XmpParser::initialize();
    });
}

std::optional<double> gpsDegrees(
    const Exiv2::ExifData& data, const char* valueKey, const char* referenceKey, char positive, char negative)
{
    const auto value = data.findKey(Exiv2::ExifKey(valueKey));
    const auto reference = data.findKey(Exiv2::ExifKey(referenceKey));
    if (value == data.end() || reference == data.end() || value->count() != 3)
        return std::nullopt;
    QByteArray letter = QByteArray::fromStdString(reference->value().toString());
    if (const qsizetype end = letter.indexOf('\0'); end >= 0)
        letter.truncate(end);
    letter = letter.trimmed().toUpper();
    if (letter.size() != 1 || (letter[0] != positive && letter[0] != negative))
        return std::nullopt;
    double degrees = 0;
    const double unit[3] = { 1, 60, 3600 };
    for (long i = 0; i < 3; ++i) {
        const Exiv2::Rational part = value->toRational(i);
        // n/0 is infinite and 0/0 not a number: both refused, as is a negative part.
        const double number = double(part.first) / double(part.second);
        if (!std::isfinite(number) || number < 0 || (i > 0 && number >= 60))
            return std::nullopt;
        degrees += number / unit[i];
    }
    return letter[0] == negative ? -degrees : degrees;
}

} // namespace

std::optional<PhotoGpsPoint> photoGpsPoint(QByteArrayView image)
{
    if (image.isEmpty() || image.size() > std::numeric_limits<long>::max())
        return std::nullopt;
    prepareMetadataLibrary();
    try {
        auto file = Exiv2::ImageFactory::open(
            reinterpret_cast<const Exiv2::byte*>(image.data()), long(image.size()));
        if (!file.get())
            return std::nullopt;
        file->readMetadata();
        const Exiv2::ExifData& data = file->exifData();
        const auto latitude
            = gpsDegrees(data, "Exif.GPSInfo.GPSLatitude", "Exif.GPSInfo.GPSLatitudeRef", 'N', 'S');
        const auto longitude
            = gpsDegrees(data, "Exif.GPSInfo.GPSLongitude", "Exif.GPSInfo.GPSLongitudeRef", 'E', 'W');
        if (!latitude || !longitude || std::abs(*latitude) > 90 || std::abs(*longitude) > 180)
            return std::nullopt;
        return PhotoGpsPoint { *latitude, *longitude };
    } catch (const std::exception&) {
        // A damaged block: the photo says nothing usable of where it was taken.
        return std::nullopt;
    }
}

} // namespace orvanta::backend
