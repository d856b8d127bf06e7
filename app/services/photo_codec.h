#pragma once

#include <QByteArray>
#include <QSize>
#include <functional>

class QImage;

namespace orvanta {

// Encoders as seams: what a photo becomes depends on the codec library's exact output sizes, which
// tests replace with scripted ones. Both throw StateError "Cannot encode photo" when the codec fails.
using JpegEncoder = std::function<QByteArray(const QImage& image, int quality)>;
using PngEncoder = std::function<QByteArray(const QImage& image)>;

QByteArray encodeJpegBytes(const QImage& image, int quality);
QByteArray encodePngBytes(const QImage& image);

// Whether the JPEG stream `bytes` ends before its end-of-picture marker (cut short in a download
// or a copy); false for bytes that are no JPEG stream. Data after the marker does not count.
bool jpegCutShort(const QByteArray& bytes);

// Decodes the first frame of `bytes` with the platform codec, turned upright by its EXIF orientation;
// with a valid `scaledSize` the codec decodes straight to that size (JPEG scales in the DCT). A frame
// the codec cannot read throws a FormatError with the codec's own message; a JPEG cut short, which
// the codec would fill with grey, throws one too.
QImage decodePhoto(const QByteArray& bytes, QSize scaledSize = {});

// The encoded size without decoding the pixels, before any EXIF rotation; throws like decodePhoto.
QSize encodedPhotoSize(const QByteArray& bytes);

// The image as opaque RGB: areas with alpha are laid on white, since JPEG has no alpha and would
// otherwise turn them black.
QImage opaqueOnWhite(const QImage& image);

// Qt refuses images above 128 MB of pixels by default, which stops at about 40 megapixels; camera
// photos reach 100. Raised once for the process to 512 MB, which still refuses absurd headers.
void allowCameraSizedPhotos();

} // namespace orvanta
