#include "account/profile_photo_picker.h"

#include "core/errors.h"
#include "core/worker.h"
#include "platform/file_selector.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace orvanta {

namespace {

[[noreturn]] void imageTooLarge()
{
    throw StateError(QStringLiteral("Image too large"));
}

// Decoding a 40 MP image at full size (formats that cannot decode scaled) needs 4 bytes a pixel;
// the reader's global limit must allow that, and is never lowered for other readers.
void allowPhotoAllocation()
{
    constexpr int neededMb = int((kMaxPhotoPixels * 4 + (1 << 20) - 1) >> 20);
    if (QImageReader::allocationLimit() != 0 && QImageReader::allocationLimit() < neededMb)
        QImageReader::setAllocationLimit(neededMb);
}

// The centre square of `frame`, at most 512 pixels a side, smoothly filtered.
QImage centreSquare(const QImage& frame)
{
    const int side = std::min(frame.width(), frame.height());
    const int out = std::min(side, kProfilePhotoSide);
    QImage square(
        out, out, frame.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF source((frame.width() - side) / 2.0, (frame.height() - side) / 2.0, side, side);
    painter.drawImage(QRectF(0, 0, out, out), frame, source);
    return square;
}

QByteArray prepareSquarePng(const QByteArray& bytes)
{
    QImage frame;
    {
        QBuffer input;
        input.setData(bytes);
        input.open(QIODevice::ReadOnly);
        QImageReader reader(&input);
        // A camera's picture stands the way it was taken; the header's size is the stored one,
        // which is what the decoder scales.
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        if (!size.isValid() || size.isEmpty())
            throw FormatError(QStringLiteral("Invalid image"));
        const qint64 width = size.width();
        const qint64 height = size.height();
        if (width * height > kMaxPhotoPixels)
            imageTooLarge();
        const double scale = std::min(1.0, double(kPhotoDecodeSide) / double(std::max(width, height)));
        // Halves round away from zero (std::lround), never below one pixel.
        const QSize target(std::max(1L, std::lround(double(width) * scale)),
            std::max(1L, std::lround(double(height) * scale)));
        if (target != size)
            reader.setScaledSize(target);
        frame = reader.read();
        if (frame.isNull())
            throw FormatError(QStringLiteral("Invalid image"));
    }
    QByteArray png;
    {
        const QImage square = centreSquare(frame);
        frame = QImage();
        QBuffer output(&png);
        output.open(QIODevice::WriteOnly);
        QImageWriter writer(&output, "png");
        // A fast deflate level: several times quicker than the default for about a sixth more
        // bytes, far below the 2 MiB limit either way (512 x 512 RGBA is 1 MiB raw).
        writer.setQuality(70);
        if (!writer.write(square))
            png.clear();
    }
    if (png.isEmpty() || png.size() > kMaxProfilePhotoBytes)
        imageTooLarge();
    return png;
}

} // namespace

QByteArray prepareProfilePhotoNow(const QByteArray& bytes)
{
    allowPhotoAllocation();
    return prepareSquarePng(bytes);
}

QCoro::Task<QByteArray> prepareProfilePhoto(QByteArray bytes)
{
    // The limit is process-wide: raised here, on the caller's thread, not inside the worker.
    allowPhotoAllocation();
    auto work = [bytes = std::move(bytes)]() { return prepareSquarePng(bytes); };
    co_return co_await runInWorker(std::move(work));
}

QCoro::Task<std::optional<QByteArray>> pickProfilePhoto(ImagePicker& picker, QString title)
{
    const std::optional<QString> path = co_await picker.pickImage(std::move(title));
    if (!path)
        co_return std::nullopt;
    const QFileInfo info(*path);
    if (info.size() > kMaxPickedPhotoBytes)
        imageTooLarge();
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        throw StateError(QStringLiteral("File unreadable"));
    // Read at most one byte past the limit: a file that grew after the check is refused unread too.
    QByteArray bytes = file.read(kMaxPickedPhotoBytes + 1);
    file.close();
    if (bytes.size() > kMaxPickedPhotoBytes)
        imageTooLarge();
    co_return co_await prepareProfilePhoto(std::move(bytes));
}

} // namespace orvanta
