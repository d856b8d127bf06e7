// Turning a chosen image file into the small square PNG a profile photo is.
#include "account/profile_photo_picker.h"
#include "platform/file_selector.h"
#include "services/profile_photo_store.h"
#include "support/profile_support.h"

#include <QTemporaryDir>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Bytes that don't decode give a null image, whose size matches none of the expected squares.
QImage decoded(const QByteArray& png)
{
    QImage image;
    image.loadFromData(png, "PNG");
    return image;
}

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

// Black bands left and right of a white centre square: the centre crop shows only white.
QByteArray bandedJpeg(int width, int height)
{
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(Qt::black);
    // Grayscale8 uses one byte per pixel, so pixel counts serve as byte counts for memset. For
    // 8000 x 5000 the side is 5000 and the offset 1500, which makes columns 1500 to 6499 white.
    const int side = std::min(width, height);
    for (int y = 0; y < height; ++y)
        memset(image.scanLine(y) + (width - side) / 2, 0xff, side);
    return encoded(image, "JPEG");
}

// The prefix tells the two exception types apart, and an accepted image gives an empty string. An
// exception of another type is not caught and fails the test.
QString failureText(const QByteArray& bytes)
{
    try {
        prepareProfilePhotoNow(bytes);
    } catch (const StateError& error) {
        return QStringLiteral("state: ") + error.message();
    } catch (const FormatError& error) {
        return QStringLiteral("format: ") + error.message();
    }
    return {};
}

TEST(PrepareProfilePhoto, CentreSquareAtMost512NeverEnlarged)
{
    // The side is the shorter edge, capped at 512: 300 x 200 gives 200, 1 x 3000 gives 1, and 600
    // x 600 is reduced to 512.
    const struct {
        const char* name;
        QByteArray image;
        int side;
    } cases[] = {
        { "8000 x 5000 (exactly 40 MP)", bandedJpeg(8000, 5000), 512 },
        { "300 x 200", solidPng(300, 200), 200 },
        { "1 x 3000", solidPng(1, 3000), 1 },
        { "600 x 600", solidPng(600, 600), 512 },
    };
    for (const auto& c : cases) {
        // The table goes through the awaited variant; the pixel check below uses the immediate
        // one.
        const QByteArray png = await(prepareProfilePhoto(c.image));
        EXPECT_TRUE(safeProfilePhoto(png)) << c.name;
        const QImage out = decoded(png);
        EXPECT_EQ(out.size(), QSize(c.side, c.side)) << c.name;
    }
    // The square comes from the middle: none of the black bands survives, even at its edges.
    const QImage banded = decoded(prepareProfilePhotoNow(bandedJpeg(8000, 5000)));
    // JPEG compression and scaling may shift white a little, so the check asks for more than 200
    // instead of exactly 255.
    for (const QPoint point : { QPoint(0, 0), QPoint(0, 511), QPoint(511, 256), QPoint(256, 256) })
        EXPECT_GT(qGray(banded.pixel(point)), 200) << point.x() << "," << point.y();
}

TEST(PrepareProfilePhoto, TooManyPixelsOrNoImageAreRefusedClearly)
{
    // One column more than the largest accepted case: 40,005,000 pixels against 40,000,000.
    QImage huge(8001, 5000, QImage::Format_Grayscale8);
    huge.fill(Qt::gray);
    const QByteArray png = solidPng(40, 40);
    // 8 bytes of signature, then the IHDR chunk with 4 for length, 4 for type, 13 for data and 4
    // for the checksum, 33 together.
    QByteArray headerOnly = png.left(33); // signature and IHDR: a size, no pixels
    const struct {
        const char* name;
        QByteArray bytes;
        const char* failure;
    } cases[] = {
        { "8001 x 5000", encoded(huge, "PNG"), "state: Image too large" },
        { "text", QByteArray("just some words, not an image"), "format: Invalid image" },
        { "empty", QByteArray(), "format: Invalid image" },
        { "truncated PNG", png.left(png.size() / 2), "format: Invalid image" },
        { "PNG header without pixels", headerOnly, "format: Invalid image" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(failureText(c.bytes), QString::fromLatin1(c.failure)) << c.name;
}

TEST(PickProfilePhoto, TheFileSizeDecidesBeforeAnythingIsRead)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A valid PNG padded to exactly 20 MiB: decoders stop at its end.
    const QString limit = folder.filePath(QStringLiteral("limit.png"));
    {
        // The inner block closes the file, and so flushes it, before the picker's path is read.
        QFile file(limit);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray png = solidPng(700, 300);
        file.write(png);
        // Fills up to the limit exactly, so this file must still pass; its 700 x 300 picture then
        // gives a 300 x 300 square.
        file.write(QByteArray(kMaxPickedPhotoBytes - png.size(), '\0'));
    }
    // One byte longer and of zeros: reading it would fail as "Invalid image", not as too large.
    const QString over = folder.filePath(QStringLiteral("over.png"));
    {
        QFile file(over);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(kMaxPickedPhotoBytes + 1));
    }
    // The answers are used up in the order they are queued, one for each pick below: at the limit,
    // over it, cancelled.
    FakeImagePicker picker;
    picker.answer(limit);
    picker.answer(over);
    picker.answer(std::nullopt);

    const std::optional<QByteArray> photo = await(pickProfilePhoto(picker));
    ASSERT_TRUE(photo);
    EXPECT_EQ(decoded(*photo).size(), QSize(300, 300));
    try {
        await(pickProfilePhoto(picker));
        ADD_FAILURE() << "a file over 20 MiB was accepted";
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), "Image too large");
    }
    EXPECT_EQ(await(pickProfilePhoto(picker)), std::nullopt) << "cancelled";
}

} // namespace
