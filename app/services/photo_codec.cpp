#include "services/photo_codec.h"

#include "core/errors.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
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

QImage decodePhoto(const QByteArray& bytes, QSize scaledSize)
{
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
