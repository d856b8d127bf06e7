#include "services/exif_tags.h"

#include <array>
#include <exiv2/exiv2.hpp>
#include <mutex>
#include <utility>

namespace orvanta {

namespace {

// The library logs every oddity of a damaged file to stderr; a photo folder full of them would flood
// the log, and a damaged block only means "no tags" here. Its XMP parser must be set up once before
// two threads read at the same time.
void prepareExifLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::LogMsg::setHandler(nullptr);
        Exiv2::XmpParser::initialize();
    });
}

QList<ExifValue> valuesOf(const Exiv2::Exifdatum& datum)
{
    QList<ExifValue> values;
    const long count = datum.count();
    switch (datum.typeId()) {
    case Exiv2::unsignedByte:
    case Exiv2::unsignedShort:
    case Exiv2::unsignedLong:
    case Exiv2::signedByte:
    case Exiv2::signedShort:
    case Exiv2::signedLong:
        values.reserve(count);
        for (long i = 0; i < count; ++i)
            values.append(qint64(datum.toLong(i)));
        break;
    case Exiv2::unsignedRational:
        // Read as unsigned: the signed view would turn a large numerator or denominator negative.
        if (const auto* typed = dynamic_cast<const Exiv2::URationalValue*>(&datum.value())) {
            values.reserve(qsizetype(typed->value_.size()));
            for (const Exiv2::URational& value : typed->value_)
                values.append(ExifRational { qint64(value.first), qint64(value.second) });
        }
        break;
    case Exiv2::signedRational:
        values.reserve(count);
        for (long i = 0; i < count; ++i) {
            const Exiv2::Rational value = datum.toRational(i);
            values.append(ExifRational { value.first, value.second });
        }
        break;
    default:
        break;
    }
    return values;
}

} // namespace

ExifTags readExifTags(QByteArrayView bytes)
{
    ExifTags tags;
    if (bytes.isEmpty() || bytes.size() > std::numeric_limits<long>::max())
        return tags;
    prepareExifLibrary();
    // Only the keys the program uses: copying every tag of a large maker-note block would cost more
    // than reading it.
    static const std::array<std::pair<const char*, const char*>, 5> keys { {
        { "Exif.GPSInfo.GPSLatitude", exif_names::gpsLatitude },
        { "Exif.GPSInfo.GPSLatitudeRef", exif_names::gpsLatitudeRef },
        { "Exif.GPSInfo.GPSLongitude", exif_names::gpsLongitude },
        { "Exif.GPSInfo.GPSLongitudeRef", exif_names::gpsLongitudeRef },
        { "Exif.Photo.DateTimeOriginal", exif_names::dateTimeOriginal },
    } };
    try {
        auto image = Exiv2::ImageFactory::open(
            reinterpret_cast<const Exiv2::byte*>(bytes.data()), long(bytes.size()));
        if (!image.get())
            return tags;
        image->readMetadata();
        const Exiv2::ExifData& data = image->exifData();
        if (data.empty())
            return tags;
        for (const auto& [key, name] : keys) {
            const auto datum = data.findKey(Exiv2::ExifKey(key));
            if (datum == data.end())
                continue;
            ExifTag tag;
            // toString, not print: print() interprets ("North"), the map keeps what is written.
            tag.printable = QString::fromStdString(datum->toString());
            tag.values = valuesOf(*datum);
            tags.insert(QString::fromLatin1(name), std::move(tag));
        }
    } catch (const std::exception&) {
        // A damaged block means the photo has no usable tags; what was read before it is dropped too,
        // so a half-read block never yields a point.
        return {};
    }
    return tags;
}

} // namespace orvanta
