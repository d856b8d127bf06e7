// Metadata of any photo file, read through the tag map into a point and a capture time (the
// metadata library called directly, as its plug-in does), whole and as a prefix cut anywhere.
#include "plugins/exif_reader.h"
#include "services/photo_import_service.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace orvanta;

namespace {

void read(QByteArrayView bytes)
{
    const ExifTags tags = readExifTagsWithLibrary(bytes);
    const auto point = PhotoImportService::pointFromTags(tags);
    if (point && !point->isValid())
        std::abort();
    (void)tags.value(QString::fromLatin1(exif_names::dateTimeOriginal)).printable.size();
    (void)tags.value(QString::fromLatin1(exif_names::dateTimeDigitized)).printable.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    read(bytes);
    // A folder's photos are read from their first bytes only: the same file cut short.
    if (size > 1)
        read(bytes.first(qsizetype(size) * 2 / 3));
    return 0;
}
