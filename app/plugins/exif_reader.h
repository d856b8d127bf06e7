#pragma once

#include "services/exif_tags.h"

namespace orvanta {

// `readExifTags` done by the metadata library itself, in the plug-in that links it.
ExifTags readExifTagsWithLibrary(QByteArrayView bytes);

// The segments of a JPEG before its image data (up to the start of scan), closed with an end marker
// in `closed`; the bytes unchanged when they are no JPEG.
QByteArrayView jpegMetadataSegments(QByteArrayView bytes, QByteArray& closed);

} // namespace orvanta

// The plug-in's entry point: fills `tags` from the encoded image in data[0, size).
extern "C" Q_DECL_EXPORT void orvanta_read_exif_tags(
    const char* data, qsizetype size, orvanta::ExifTags* tags);
