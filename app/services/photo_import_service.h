#pragma once

#include "models/photo_draft.h"
#include "services/exif_tags.h"
#include "services/photo_codec.h"

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

namespace orvanta {

class ImagePicker;

// Turns a picked or handed-in image into an upload-ready PhotoDraft with the GPS point and the raw
// capture time of its EXIF data. Holds no state of its own: create one where it is needed.
class PhotoImportService {
public:
    static constexpr qint64 maxFileBytes = 20'971'520;
    static constexpr qsizetype maxEncodedBytes = 10'485'760;
    // When the lossless form of a camera photo is too large, it travels as a JPEG of this quality.
    static constexpr int fallbackJpegQuality = 92;

    struct Options {
        std::shared_ptr<ImagePicker> picker;
        PngEncoder encodePng = encodePngBytes;
        JpegEncoder encodeJpeg = encodeJpegBytes;
    };

    PhotoImportService() = default;
    explicit PhotoImportService(Options options);

    // One image from the platform picker; none when the user cancels. `requestFullMetadata` asks the
    // platform to keep the image's metadata; a desktop file dialog always hands over the file as it is.
    QCoro::Task<std::optional<PhotoDraft>> pick(bool requestFullMetadata = true);

    // Reads `file` (never changing or removing it) into a draft: above 20,971,520 bytes it fails with
    // StateError "Photo too large" before reading. `gallery` keeps the bytes as read, labelled JPEG,
    // for the optimiser to re-encode; otherwise the first frame, turned upright, becomes a PNG of at
    // most 10,485,760 bytes, or a quality-92 JPEG when the PNG is larger ("Photo too large" when that is
    // too). A frame the codec cannot read fails with the codec's message. Runs off the calling thread.
    QCoro::Task<PhotoDraft> prepare(QString file, bool gallery = false);

    // A plain path or a "file:" URI (percent escapes decoded), prepared without gallery mode.
    QCoro::Task<PhotoDraft> fromPath(QString text);

    // The GPS point of an EXIF tag map; none when a coordinate is missing, malformed or out of range.
    static std::optional<PlacePoint> pointFromTags(const ExifTags& tags);

private:
    Options m_options;
};

} // namespace orvanta
