#include "services/photo_codec.h"

#include "core/errors.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <cstring>
#include <mutex>

namespace orvanta {

namespace {

QByteArray encodeWith(const QImage& image, const char* format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    if (image.isNull() || !writer.write(image))
        throw StateError(QStringLiteral("Cannot encode photo"));
    return bytes;
}

} // namespace

QByteArray encodeJpegBytes(const QImage& image, int quality)
{
    return encodeWith(image, "jpeg", quality);
}

QByteArray encodePngBytes(const QImage& image)
{
    return encodeWith(image, "png", -1);
}

QImage opaqueOnWhite(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB32);
    QImage canvas(image.size(), QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.drawImage(0, 0, image);
    painter.end();
    return canvas;
}

void allowCameraSizedPhotos()
{
    static std::once_flag once;
    std::call_once(once, [] { QImageReader::setAllocationLimit(512); });
}

bool jpegCutShort(const QByteArray& bytes)
{
    const auto at = [&bytes](qsizetype i) { return uchar(bytes[i]); };
    const qsizetype size = bytes.size();
    if (size < 4 || at(0) != 0xFF || at(1) != 0xD8)
        return false; // not a JPEG stream: the decoder judges it
    qsizetype pos = 2;
    // Marker by marker, as the decoder reads them: each segment's length carries over its content
    // (an EXIF thumbnail's own markers included), and a scan's entropy-coded data runs to the next
    // marker, since a 0xFF byte inside it is always followed by 0x00 or a restart marker.
    while (pos < size) {
        if (at(pos) != 0xFF) {
            ++pos; // stray bytes between segments, which the decoder skips as well
            continue;
        }
        while (pos < size && at(pos) == 0xFF)
            ++pos; // fill bytes
        if (pos >= size)
            return true;
        const uchar marker = at(pos++);
        if (marker == 0xD9)
            return false; // the end of the picture
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01 || marker == 0x00)
            continue; // stands alone
        if (pos + 2 > size)
            return true;
        const qsizetype length = (qsizetype(at(pos)) << 8) | at(pos + 1);
        if (length < 2 || pos + length > size)
            return true;
        pos += length;
        if (marker != 0xDA)
            continue;
        // The scan's data, up to the marker after it.
        for (;;) {
            const void* found
                = pos < size ? std::memchr(bytes.constData() + pos, 0xFF, size_t(size - pos)) : nullptr;
            if (!found)
                return true;
            pos = static_cast<const char*>(found) - bytes.constData();
            if (pos + 1 >= size)
                return true;
            const uchar next = at(pos + 1);
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7) || next == 0xFF) {
                pos += next == 0xFF ? 1 : 2;
                continue;
            }
            break;
        }
    }
    return true;
}

QImage decodePhoto(const QByteArray& bytes, QSize scaledSize)
{
    // The decoder fills what a JPEG cut short lacks with grey and only warns: such a photo would be
    // kept as a mostly grey picture without a word.
    if (jpegCutShort(bytes))
        throw FormatError(QStringLiteral("Incomplete photo"));
    allowCameraSizedPhotos();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    if (scaledSize.isValid())
        reader.setScaledSize(scaledSize);
    QImage image = reader.read();
    if (image.isNull())
        throw FormatError(reader.errorString());
    return image;
}

QSize encodedPhotoSize(const QByteArray& bytes)
{
    allowCameraSizedPhotos();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        throw FormatError(reader.canRead() ? QStringLiteral("Unsupported image size") : reader.errorString());
    return size;
}

} // namespace orvanta
