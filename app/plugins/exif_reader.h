#pragma once

#include "services/exif_tags.h"

namespace orvanta {

// `readExifTags` done by the metadata library itself, in the plug-in that links it.
ExifTags readExifTagsWithLibrary(QByteArrayView bytes);

} // namespace orvanta

// The plug-in's entry point: fills `tags` from the encoded image in data[0, size).
extern "C" Q_DECL_EXPORT void orvanta_read_exif_tags(const char* data, qsizetype size, orvanta::ExifTags* tags);
