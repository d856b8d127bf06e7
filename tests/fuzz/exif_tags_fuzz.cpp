// Metadata of any photo file, read through the tag map into a point and a capture time (the
// metadata library called directly, as its plug-in does).
#include "services/photo_import_service.h"
#include "plugins/exif_reader.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace orvanta;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ExifTags tags = readExifTagsWithLibrary(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    const auto point = PhotoImportService::pointFromTags(tags);
    if (point && !point->isValid())
        std::abort();
    (void)tags.value(QString::fromLatin1(exif_names::dateTimeOriginal)).printable.size();
    return 0;
}
