/*
 * Brings a photo under a byte limit by trying JPEG qualities first and then shrinking the picture.
 * The optimize coroutine picks one of two routes by the input's leading bytes and a flag: one
 * worker that decodes at full size and averages down, or two in turn with a PNG handed between
 * them. Both end in encodeJpeg, which lays the image on white and searches for a size that fits.
 * The averaging works on 4-byte pixels with shared fixed-point weights, one axis per pass.
 * Thumbnails take a separate, cheaper path without a byte limit.
 */
#include "services/photo_optimizer.h"

#include "core/errors.h"
#include "core/worker.h"

#include <QImage>
#include <algorithm>
#include <cmath>
#include <vector>

namespace orvanta {

namespace {

constexpr int ladderQualities[] = { 88, 82, 76 };
constexpr int shrinkQuality = 78;
constexpr int shrinkAttempts = 6;
constexpr double shrinkFactor = 0.9;
constexpr int firstShrinkCap = 1400;
constexpr int smallestShrinkEdge = 80;
constexpr int lastTryQuality = 60;
constexpr int thumbnailQuality = 65;
constexpr int weightOne = 1 << 16;

// For each target index of a box-filtered axis: the first source index it covers and the share of
// each covered source index, in 1/65536, summing to exactly 65536.
struct BoxTaps {
    // Target i reads weights[offsets[i]] up to but not including weights[offsets[i + 1]], applied
    // to consecutive source indices from first[i].
    std::vector<int> first;
    std::vector<int> offsets; // into weights, one more entry than targets
    std::vector<quint32> weights;
};

// Shrinking 5 pixels to 2 gives a scale of 2.5, so target 0 covers source 0, 1 and half of 2. The
// shares round to 26214, 26214 and 13107, which sum to 65535, and the missing 1 goes to the second
// 26214.
BoxTaps boxTaps(int sourceLength, int targetLength)
{
    BoxTaps taps;
    taps.first.resize(size_t(targetLength));
    taps.offsets.resize(size_t(targetLength) + 1);
    const double scale = double(sourceLength) / double(targetLength);
    for (int i = 0; i < targetLength; ++i) {
        const double start = i * scale;
        // The product can round to slightly past the source length, so the end and both indices
        // are held inside the source.
        const double end = std::min(double(sourceLength), (i + 1) * scale);
        const int first = std::min(sourceLength - 1, int(std::floor(start)));
        // An end on a pixel boundary must not pull in the next pixel: an end of 5.0 stops at index
        // 4, one of 2.5 at index 2.
        const int last = std::min(sourceLength - 1, std::max(first, int(std::ceil(end)) - 1));
        taps.first[size_t(i)] = first;
        taps.offsets[size_t(i)] = int(taps.weights.size());
        quint32 sum = 0;
        size_t largest = taps.weights.size();
        quint32 largestWeight = 0;
        for (int j = first; j <= last; ++j) {
            const double overlap = std::min(end, double(j + 1)) - std::max(start, double(j));
            const auto weight = quint32(std::lround(std::max(0.0, overlap) / scale * weightOne));
            if (weight >= largestWeight) {
                largest = taps.weights.size();
                largestWeight = weight;
            }
            taps.weights.push_back(weight);
            // The sum may also come out above 65536; the unsigned difference then wraps, and
            // adding it wraps back to the right smaller weight.
            sum += weight;
        }
        // Rounding leaves the shares a little off 1: the largest share takes the difference, so a
        // flat area keeps its exact value.
        taps.weights[largest] += quint32(weightOne) - sum;
    }
    taps.offsets[size_t(targetLength)] = int(taps.weights.size());
    return taps;
}

// Rows of 4-byte pixels averaged along x into `targetWidth` columns.
QImage averageAlongX(const QImage& source, int targetWidth)
{
    QImage target(targetWidth, source.height(), source.format());
    const BoxTaps taps = boxTaps(source.width(), targetWidth);
    for (int y = 0; y < source.height(); ++y) {
        const uchar* in = source.constScanLine(y);
        uchar* out = target.scanLine(y);
        for (int x = 0; x < targetWidth; ++x) {
            // Starting at half a unit makes the shift by 16 round to nearest instead of down. As
            // the weights of a target sum to 65536, a channel reaches at most 255 * 65536 + 32768,
            // which fits 32 bits and shifts back to 255.
            quint32 sum[4] = { weightOne / 2, weightOne / 2, weightOne / 2, weightOne / 2 };
            const uchar* pixel = in + size_t(taps.first[size_t(x)]) * 4;
            for (int k = taps.offsets[size_t(x)]; k < taps.offsets[size_t(x) + 1]; ++k, pixel += 4) {
                const quint32 w = taps.weights[size_t(k)];
                sum[0] += w * pixel[0];
                sum[1] += w * pixel[1];
                sum[2] += w * pixel[2];
                sum[3] += w * pixel[3];
            }
            for (int c = 0; c < 4; ++c)
                out[x * 4 + c] = uchar(sum[c] >> 16);
        }
    }
    return target;
}

// Columns averaged along y into `targetHeight` rows, a whole row at a time.
QImage averageAlongY(const QImage& source, int targetHeight)
{
    QImage target(source.width(), targetHeight, source.format());
    const BoxTaps taps = boxTaps(source.height(), targetHeight);
    const size_t rowBytes = size_t(source.width()) * 4;
    // One running sum per byte of a row, so source rows are read from start to end instead of
    // jumping down each column.
    std::vector<quint32> sums(rowBytes);
    for (int y = 0; y < targetHeight; ++y) {
        std::fill(sums.begin(), sums.end(), quint32(weightOne / 2));
        int row = taps.first[size_t(y)];
        for (int k = taps.offsets[size_t(y)]; k < taps.offsets[size_t(y) + 1]; ++k, ++row) {
            const quint32 w = taps.weights[size_t(k)];
            const uchar* in = source.constScanLine(row);
            for (size_t i = 0; i < rowBytes; ++i)
                sums[i] += w * in[i];
        }
        uchar* out = target.scanLine(y);
        for (size_t i = 0; i < rowBytes; ++i)
            out[i] = uchar(sums[i] >> 16);
    }
    return target;
}

// JPEG size goes roughly with the pixel count, so the edge goes with the square root of the size
// ratio, less a tenth as margin. An edge of 1600 at 800,000 bytes gives 1600 * 0.8 * 0.9, about
// 1152. Callers pass only sizes above maxBytes, so the result is always below the edge.
int shrunkEdge(int edge, qsizetype size)
{
    return int(std::floor(edge * std::sqrt(double(PhotoOptimizer::maxBytes) / double(size)) * shrinkFactor));
}

// Reads only the point and the capture time of `from`, whose bytes optimize has already moved
// away.
PhotoDraft jpegDraft(QByteArray bytes, const PhotoDraft& from)
{
    PhotoDraft draft;
    draft.bytes = std::move(bytes);
    draft.extension = QStringLiteral("jpg");
    draft.mimeType = QStringLiteral("image/jpeg");
    draft.point = from.point;
    draft.capturedAt = from.capturedAt;
    return draft;
}

} // namespace

// A 4000x3000 image at edge 1600 has the factor 0.4 and becomes 1600x1200. The lower bound matters
// for narrow strips: 1000x3 at edge 80 would round to a height of 0. The longer side is a divisor,
// so it must be positive.
QSize PhotoOptimizer::sizeAtEdge(QSize size, int edge)
{
    const double factor = double(edge) / double(std::max(size.width(), size.height()));
    const int width = std::clamp(int(std::round(size.width() * factor)), 1, std::max(1, size.width()));
    const int height = std::clamp(int(std::round(size.height() * factor)), 1, std::max(1, size.height()));
    return { width, height };
}

QImage PhotoOptimizer::atEdge(const QImage& image, int edge)
{
    const QSize target = sizeAtEdge(image.size(), edge);
    // An image already small enough comes back in its own pixel format; a resized one is RGB32 or
    // premultiplied ARGB32.
    if (target == image.size())
        return image;
    // Averaging premultiplied pixels keeps transparent neighbours from bleeding their colour in.
    QImage pixels
        = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32_Premultiplied
        ? image
        : image.convertToFormat(
            image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    // Along y first: that pass adds whole rows at once and leaves the per-pixel pass along x fewer
    // rows to work on.
    if (target.height() != pixels.height())
        pixels = averageAlongY(pixels, target.height());
    if (target.width() != pixels.width())
        pixels = averageAlongX(pixels, target.width());
    return pixels;
}

// Calls the encoder at most ten times: three qualities at full size, up to six shrinks and a last
// try. Exceptions from the encoder pass through and end the search.
QByteArray PhotoOptimizer::encodeJpeg(const QImage& image, const JpegEncoder& encoder)
{
    const QImage canvas = opaqueOnWhite(image);
    QByteArray bytes;
    for (const int quality : ladderQualities) {
        bytes = encoder(canvas, quality);
        if (bytes.size() <= maxBytes)
            return bytes;
    }
    // Here `bytes` is the quality-76 result, the smallest step of the ladder, and its size drives
    // the first estimate. At 1600 px, 520,000 bytes would suggest 1428, which the cap lowers to
    // 1400.
    const int longer = std::max(canvas.width(), canvas.height());
    int edge = std::clamp(std::min(shrunkEdge(longer, bytes.size()), firstShrinkCap), 1, longer);
    for (int attempt = 0; attempt < shrinkAttempts; ++attempt) {
        // Each attempt resizes the full canvas again, so the blur of earlier attempts does not add
        // up.
        bytes = encoder(atEdge(canvas, edge), shrinkQuality);
        if (bytes.size() <= maxBytes)
            return bytes;
        if (edge <= smallestShrinkEdge)
            break;
        // The edge is above 80 here, so the clamp's bounds are in order, and the upper one makes
        // every attempt smaller than the one before.
        edge = std::clamp(shrunkEdge(edge, bytes.size()), smallestShrinkEdge, edge - 1);
    }
    bytes = encoder(atEdge(canvas, std::min(longer, smallestShrinkEdge)), lastTryQuality);
    if (bytes.size() <= maxBytes)
        return bytes;
    throw StateError(QStringLiteral("Photo optimization failed"));
}

// Box-averages the full decode for an even reduction. A FormatError from the decoder reaches the
// caller unchanged, unlike in optimizedFrame.
QByteArray PhotoOptimizer::optimizeJpeg(const QByteArray& bytes, const JpegEncoder& encoder)
{
    QImage image = decodePhoto(bytes);
    if (std::max(image.width(), image.height()) > maxEdge)
        image = atEdge(image, maxEdge);
    return encodeJpeg(image, encoder);
}

QByteArray PhotoOptimizer::optimizedFrame(const QByteArray& bytes)
{
    // Outside the try block on purpose: unreadable headers keep the codec's message, while a
    // failure in the decode below becomes "Cannot decode photo".
    const QSize size = encodedPhotoSize(bytes);
    const double factor
        = std::clamp(double(maxEdge) / double(std::max(size.width(), size.height())), 0.0, 1.0);
    const QSize target(std::clamp(int(std::round(size.width() * factor)), 1, maxEdge),
        std::clamp(int(std::round(size.height() * factor)), 1, maxEdge));
    QImage frame;
    try {
        frame = decodePhoto(bytes, target);
    } catch (const FormatError&) {
        throw StateError(QStringLiteral("Cannot decode photo"));
    }
    QByteArray png;
    // A failed encode leaves `png` empty, so the check below covers both an exception and an empty
    // result.
    try {
        png = encodePngBytes(frame);
    } catch (const StateError&) { }
    if (png.isEmpty())
        throw StateError(QStringLiteral("Cannot decode photo"));
    return png;
}

// Second half of the route begun by optimizedFrame. PNG is lossless and keeps alpha, so encodeJpeg
// still gets the decoded pixels to lay on white.
QByteArray PhotoOptimizer::jpeg(const QByteArray& png, const JpegEncoder& encoder)
{
    QImage image;
    if (!image.loadFromData(png, "PNG"))
        throw StateError(QStringLiteral("Cannot encode photo"));
    return encodeJpeg(image, encoder);
}

QCoro::Task<PhotoDraft> PhotoOptimizer::optimize(
    PhotoDraft draft, bool backgroundSafeJpeg, JpegEncoder encoder)
{
    // JPEG streams open with FF D8. The casts are needed because a signed char holding FF would
    // compare as -1. This has to run before the bytes are moved out below.
    const bool jpegInput
        = draft.bytes.size() >= 2 && uchar(draft.bytes[0]) == 0xFF && uchar(draft.bytes[1]) == 0xD8;
    QByteArray bytes = std::move(draft.bytes);
    QByteArray result;
    if (backgroundSafeJpeg && jpegInput) {
        auto work = [bytes = std::move(bytes), encoder] { return optimizeJpeg(bytes, encoder); };
        result = co_await runInWorker(std::move(work));
    } else {
        // The closures own their bytes and encoder, so nothing in the worker refers back to this
        // coroutine's variables.
        auto decode = [bytes = std::move(bytes)] { return optimizedFrame(bytes); };
        QByteArray png = co_await runInWorker(std::move(decode));
        auto encode = [png = std::move(png), encoder] { return jpeg(png, encoder); };
        result = co_await runInWorker(std::move(encode));
    }
    co_return jpegDraft(std::move(result), draft);
}

QCoro::Task<QByteArray> PhotoOptimizer::thumbnail(QByteArray jpeg)
{
    auto work = [jpeg = std::move(jpeg)] {
        // Decoding at a reduced DCT scale is several times cheaper; keeping at least twice the target
        // edge leaves nearest-neighbour sampling enough pixels to pick from.
        QSize full;
        QSize reduced;
        // If the size cannot be read, both sizes stay invalid and the decode below runs unscaled,
        // raising its own error if it fails too.
        try {
            full = encodedPhotoSize(jpeg);
            const int longer = std::max(full.width(), full.height());
            // Tries the strongest reduction first: a longer side of 4000 passes at 8 with 500 px,
            // one of 1000 only at 2. Below 960 no divisor fits and the photo is decoded in full.
            for (const int divisor : { 8, 4, 2 }) {
                if (longer / divisor >= 2 * thumbnailEdge) {
                    reduced = QSize(full.width() / divisor, full.height() / divisor);
                    break;
                }
            }
        } catch (const FormatError&) { }
        const QImage image = decodePhoto(jpeg, reduced);
        // The proportions come from the full size: a reduced decode rounds each side on its own.
        QSize shape = full.isValid() ? full : image.size();
        // The full size is from before the EXIF rotation, but the image is already upright. A
        // 4000x3000 photo stored on its side is swapped to 3000x4000, giving a 180x240 thumbnail.
        if ((image.width() > image.height()) != (shape.width() > shape.height()))
            shape.transpose();
        const QSize target = shape.width() >= shape.height()
            ? QSize(thumbnailEdge,
                std::max(1, int(std::round(double(shape.height()) * thumbnailEdge / shape.width()))))
            : QSize(std::max(1, int(std::round(double(shape.width()) * thumbnailEdge / shape.height()))),
                thumbnailEdge);
        const QImage scaled = image.scaled(target, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        return encodeJpegBytes(opaqueOnWhite(scaled), thumbnailQuality);
    };
    co_return co_await runInWorker(std::move(work));
}

} // namespace orvanta
