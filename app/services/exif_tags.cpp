#include "services/exif_tags.h"

#include "platform/plugin_library.h"

namespace orvanta {

ExifTags readExifTags(QByteArrayView bytes)
{
    using Reader = void (*)(const char*, qsizetype, ExifTags*);
    // Loaded with the first photo read; a missing plug-in is logged once and reads no tags.
    static const auto reader = reinterpret_cast<Reader>(
        loadPlatformPlugin(QStringLiteral("orvanta_exif.so"), "orvanta_read_exif_tags"));
    ExifTags tags;
    if (reader && !bytes.isEmpty())
        reader(bytes.data(), bytes.size(), &tags);
    return tags;
}

} // namespace orvanta
