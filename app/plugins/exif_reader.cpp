// The EXIF reader over exiv2, a library of its own (orvanta_exif.so) that the program loads on the
// first photo it reads: the metadata library costs several milliseconds of loading and relocation,
// which no start-up needs to pay.
#include "plugins/exif_reader.h"

#include <charconv>
#include <exiv2/exiv2.hpp>
#include <mutex>
#include <string>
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
        // HEIC and HEIF photos (the phones' default) are read only once the library is told to.
        Exiv2::enableBMFF(true);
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

// The value as written ("N", "2024:05:01 10:20:30", "51/1 30/1 0/1"), not the library's reading of
// it ("North"). Built directly: the library's own text goes through a string stream, which costs
// more than reading the whole block.
QString printableOf(const Exiv2::Exifdatum& datum, const QList<ExifValue>& values)
{
    if (datum.typeId() == Exiv2::asciiString) {
        const std::string& text = static_cast<const Exiv2::AsciiValue&>(datum.value()).value_;
        const size_t end = text.find('\0');
        return QString::fromLatin1(text.data(), qsizetype(end == std::string::npos ? text.size() : end));
    }
    if (values.isEmpty())
        return QString::fromStdString(datum.toString());
    std::string text;
    text.reserve(size_t(values.size()) * 12);
    char number[24];
    const auto append = [&](qint64 value) {
        const auto end = std::to_chars(number, number + sizeof number, value).ptr;
        text.append(number, end);
    };
    for (const ExifValue& value : values) {
        if (!text.empty())
            text += ' ';
        if (const auto* integer = std::get_if<qint64>(&value)) {
            append(*integer);
        } else {
            append(std::get<ExifRational>(value).numerator);
            text += '/';
            append(std::get<ExifRational>(value).denominator);
        }
    }
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// The program's names of the tags it uses, by the library's directory number and tag number (the
// library's enumeration of directories is internal, so their numbers are looked up once).
struct TagNames {
    int gps = Exiv2::ExifKey("Exif.GPSInfo.GPSLatitude").ifdId();
    int exif = Exiv2::ExifKey("Exif.Photo.DateTimeOriginal").ifdId();
    QString gpsLatitudeRef = QString::fromLatin1(exif_names::gpsLatitudeRef);
    QString gpsLatitude = QString::fromLatin1(exif_names::gpsLatitude);
    QString gpsLongitudeRef = QString::fromLatin1(exif_names::gpsLongitudeRef);
    QString gpsLongitude = QString::fromLatin1(exif_names::gpsLongitude);
    QString dateTimeOriginal = QString::fromLatin1(exif_names::dateTimeOriginal);
    QString dateTimeDigitized = QString::fromLatin1(exif_names::dateTimeDigitized);

    const QString* of(int directory, quint16 tag) const
    {
        if (directory == gps) {
            switch (tag) {
            case 0x0001:
                return &gpsLatitudeRef;
            case 0x0002:
                return &gpsLatitude;
            case 0x0003:
                return &gpsLongitudeRef;
            case 0x0004:
                return &gpsLongitude;
            }
        } else if (directory == exif && tag == 0x9003) {
            return &dateTimeOriginal;
        } else if (directory == exif && tag == 0x9004) {
            return &dateTimeDigitized;
        }
        return nullptr;
    }
};

} // namespace

QByteArrayView jpegMetadataSegments(QByteArrayView bytes, QByteArray& closed)
{
    const auto at = [&bytes](qsizetype i) { return quint8(bytes[i]); };
    if (bytes.size() < 4 || at(0) != 0xFF || at(1) != 0xD8)
        return bytes;
    qsizetype position = 2;
    while (position + 4 <= bytes.size()) {
        if (at(position) != 0xFF)
            return bytes; // no segment where one must be: the library judges the file
        const quint8 marker = at(position + 1);
        if (marker == 0xFF) { // fill byte
            ++position;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9)
            break;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) { // markers without a length
            position += 2;
            continue;
        }
        const qsizetype length = (qsizetype(at(position + 2)) << 8) | at(position + 3);
        if (length < 2 || position + 2 + length > bytes.size())
            break; // a segment cut off: the ones before it are all there is
        position += 2 + length;
    }
    closed.reserve(position + 2);
    closed.append(bytes.first(position));
    closed.append("\xFF\xD9", 2);
    return closed;
}

ExifTags readExifTagsWithLibrary(QByteArrayView bytes)
{
    ExifTags tags;
    if (bytes.isEmpty() || bytes.size() > std::numeric_limits<long>::max())
        return tags;
    prepareExifLibrary();
    static const TagNames names;
    // Photo folders are read as file prefixes, cut anywhere; the library drops every tag of a JPEG
    // that ends inside one of its segments (a long XMP or preview block after the EXIF block, say).
    // Only the complete segments before the image data are handed over, closed.
    QByteArray closed;
    bytes = jpegMetadataSegments(bytes, closed);
    try {
        auto image = Exiv2::ImageFactory::open(
            reinterpret_cast<const Exiv2::byte*>(bytes.data()), long(bytes.size()));
        if (!image.get())
            return tags;
        image->readMetadata();
        const Exiv2::ExifData& data = image->exifData();
        if (data.empty())
            return tags;
        // One pass comparing directory and tag numbers: findKey would build the key text of every
        // entry once per wanted key, which costs as much as reading the block.
        for (const Exiv2::Exifdatum& datum : data) {
            const QString* name = names.of(datum.ifdId(), datum.tag());
            // A tag written twice counts once, as its first entry.
            if (!name || tags.contains(*name))
                continue;
            ExifTag tag;
            tag.values = valuesOf(datum);
            tag.printable = printableOf(datum, tag.values);
            tags.insert(*name, std::move(tag));
        }
    } catch (const std::exception&) {
        // A damaged block means the photo has no usable tags; what was read before it is dropped too,
        // so a half-read block never yields a point.
        return {};
    }
    return tags;
}

} // namespace orvanta

extern "C" Q_DECL_EXPORT void orvanta_read_exif_tags(
    const char* data, qsizetype size, orvanta::ExifTags* tags)
{
    *tags = orvanta::readExifTagsWithLibrary(QByteArrayView(data, size));
}
