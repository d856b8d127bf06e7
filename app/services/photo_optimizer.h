#pragma once

#include "models/photo_draft.h"
#include "services/photo_codec.h"

#include <QCoroTask>
#include <QSize>

class QImage;

namespace orvanta {

// Re-encodes photos as small JPEGs for the gallery import and the appearance background: at most
// 512,000 bytes and 1600 px on the longer side, alpha laid on white, no metadata carried over (point
// and capture time stay in the draft). All pixel work runs in background workers, one per call.
class PhotoOptimizer {
public:
    static constexpr int maxEdge = 1600;
    static constexpr qsizetype maxBytes = 512'000;
    static constexpr int thumbnailEdge = 240;

    // `backgroundSafeJpeg` decodes JPEG input at full size in a worker; false (or input that is not
    // JPEG) lets the platform codec decode straight to the target size first. Both turn the photo
    // upright by its EXIF orientation. Fails with StateError "Cannot decode photo", "Cannot encode
    // photo" or "Photo optimization failed", or with the codec's own message for unreadable bytes.
    // `encoder` replaces the JPEG codec (tests script its output sizes).
    static QCoro::Task<PhotoDraft> optimize(
        PhotoDraft draft, bool backgroundSafeJpeg = true, JpegEncoder encoder = encodeJpegBytes);

    // A quality-65 JPEG whose longer side is 240 px (smaller photos are enlarged), sampled by nearest
    // neighbour from a decode at a reduced scale.
    static QCoro::Task<QByteArray> thumbnail(QByteArray jpeg);

    // The size a `size` image takes when its longer side is brought to `edge`: each side rounded half
    // away from zero and kept within 1..its own length, so an image is never enlarged.
    static QSize sizeAtEdge(QSize size, int edge);
    // `image` averaged down to sizeAtEdge (each target pixel the exact area mean of what it covers).
    static QImage atEdge(const QImage& image, int edge);
    // The quality ladder and the shrink loop; throws "Photo optimization failed" when even the last
    // try is too large.
    static QByteArray encodeJpeg(const QImage& image, const JpegEncoder& encoder = encodeJpegBytes);

private:
    static QByteArray optimizeJpeg(const QByteArray& bytes, const JpegEncoder& encoder);
    static QByteArray optimizedFrame(const QByteArray& bytes);
    static QByteArray jpeg(const QByteArray& png, const JpegEncoder& encoder);
};

} // namespace orvanta
