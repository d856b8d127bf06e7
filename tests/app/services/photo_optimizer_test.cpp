// Re-encoding photos as small JPEGs and thumbnails.
#include "core/errors.h"
#include "services/photo_codec.h"
#include "services/photo_optimizer.h"
#include "support/photo_fixtures.h"
#include "support/task_capture.h"
#include "support/task_wait.h"

#include <QBuffer>
#include <QImageWriter>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// A failed decode is recorded but doesn't stop the test, as ASSERT can't be used in a function
// that returns a value. The caller then gets a null image, whose size fails the next comparison.
QImage decoded(const QByteArray& bytes)
{
    QImage image;
    EXPECT_TRUE(image.loadFromData(bytes));
    return image;
}

// The point and time are fixed values that have nothing to do with the bytes, so finding them in a
// result shows they were carried over from the draft.
PhotoDraft draftOf(QByteArray bytes, QString extension = QStringLiteral("jpg"))
{
    PhotoDraft draft;
    draft.bytes = std::move(bytes);
    draft.extension = extension;
    draft.mimeType = extension == u"png" ? QStringLiteral("image/png") : QStringLiteral("image/jpeg");
    draft.point = PlacePoint { 45.5, 9.25 };
    draft.capturedAt = QStringLiteral("2024:05:01 10:20:30");
    return draft;
}

// An encoder whose output sizes follow a script (the last size repeats), recording each call.
struct ScriptedEncoder {
    // One encoder call, reduced to what the tests compare: the quality asked for and the longer
    // side of the frame passed in.
    struct Call {
        int quality;
        int longerSide;
        bool operator==(const Call&) const = default;
    };
    std::vector<qsizetype> sizes;
    // Shared rather than held by value, because the returned function may be copied: each copy
    // then writes to the one list the test reads.
    std::shared_ptr<std::vector<Call>> calls = std::make_shared<std::vector<Call>>();

    JpegEncoder encoder() const
    {
        return [sizes = sizes, calls = calls](const QImage& image, int quality) {
            // Call n takes entry n, and calls past the end take the last one. The list must not be
            // empty, since its size minus one would wrap around.
            const size_t index = std::min(calls->size(), sizes.size() - 1);
            calls->push_back({ quality, std::max(image.width(), image.height()) });
            // Filler, not a real JPEG. Only its length counts, so results made with this encoder
            // can't be decoded.
            return QByteArray(sizes[index], 'j');
        };
    }
};

// Found by the test framework through the argument's namespace, so a mismatch prints as q88@1600
// instead of raw bytes.
void PrintTo(const ScriptedEncoder::Call& call, std::ostream* out)
{
    *out << "q" << call.quality << "@" << call.longerSide;
}

QString failureOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const Error& error) {
        return error.message();
    }
    return QStringLiteral("(no failure)");
}

} // namespace

TEST(PhotoOptimizer, LargePhotosAreBroughtTo1600AndSmallOnesKept)
{
    // The two settings take different routes through the optimizer but must give the same frame
    // size and keep the same draft fields.
    for (const bool backgroundSafe : { true, false }) {
        SCOPED_TRACE(backgroundSafe);
        const PhotoDraft large = waitForTask(
            PhotoOptimizer::optimize(draftOf(encoded(filled(4000, 3000), "JPG")), backgroundSafe), 30000);
        EXPECT_EQ(decoded(large.bytes).size(), QSize(1600, 1200));
        EXPECT_LE(large.bytes.size(), 512'000);
        EXPECT_EQ(large.extension, "jpg");
        EXPECT_EQ(large.mimeType, "image/jpeg");
        EXPECT_EQ(large.point, (PlacePoint { 45.5, 9.25 }));
        EXPECT_EQ(large.capturedAt, "2024:05:01 10:20:30");

        // A longer side of exactly 1600 is already within the limit, so the frame keeps its size.
        const PhotoDraft kept = waitForTask(
            PhotoOptimizer::optimize(draftOf(encoded(filled(1600, 1200), "JPG")), backgroundSafe));
        EXPECT_EQ(decoded(kept.bytes).size(), QSize(1600, 1200));
    }
}

TEST(PhotoOptimizer, BothPathsTurnThePhotoUpright)
{
    const QByteArray photo
        = withExif(encoded(filled(3200, 1600), "JPG"), { { "Exif.Image.Orientation", "short:6" } });
    for (const bool backgroundSafe : { true, false }) {
        SCOPED_TRACE(backgroundSafe);
        const PhotoDraft result
            = waitForTask(PhotoOptimizer::optimize(draftOf(photo), backgroundSafe), 30000);
        // Turned upright, 3200 × 1600 becomes 1600 × 3200 and then fits the limit as 800 × 1600.
        // Without the turn the result would be 1600 × 800.
        EXPECT_EQ(decoded(result.bytes).size(), QSize(800, 1600));
    }
}

TEST(PhotoOptimizer, QualityLadderAndShrinkSequence)
{
    constexpr qsizetype over = 600'000;
    // Qualities 88, 82 and 76 are tried at full size, stopping at the first result of at most
    // 512,000 bytes. After that the expected sides follow side × sqrt(512,000 / bytes) × 0.9, cut
    // to a whole number: 2,048,000 bytes at 1600 gives 1600 × 0.5 × 0.9 = 720. With 520,000 bytes
    // the formula gives about 1428, so the cap of 1400 applies. There are at most six such shrinks
    // at quality 78, then one last try at quality 60.
    const struct {
        const char* name;
        QSize size;
        std::vector<qsizetype> sizes;
        std::vector<ScriptedEncoder::Call> calls;
        bool fails;
    } cases[] = {
        { "exactly the target at 88", { 1600, 1200 }, { 512'000 }, { { 88, 1600 } }, false },
        { "second step of the ladder", { 1600, 1200 }, { 512'001, 400'000 }, { { 88, 1600 }, { 82, 1600 } },
            false },
        { "first shrink from the quality-76 size", { 1600, 1200 }, { over, over, 2'048'000, 400'000 },
            { { 88, 1600 }, { 82, 1600 }, { 76, 1600 }, { 78, 720 } }, false },
        { "first shrink capped at 1400", { 1600, 1200 }, { over, over, 520'000, 400'000 },
            { { 88, 1600 }, { 82, 1600 }, { 76, 1600 }, { 78, 1400 } }, false },
        { "six shrinks, then the last try", { 1600, 1200 },
            { over, over, over, over, over, over, over, over, over, 100 },
            { { 88, 1600 }, { 82, 1600 }, { 76, 1600 }, { 78, 1330 }, { 78, 1105 }, { 78, 918 }, { 78, 763 },
                { 78, 634 }, { 78, 527 }, { 60, 80 } },
            false },
        { "shrink stops at 80 px and fails", { 1600, 1200 }, { 10'000'000 },
            { { 88, 1600 }, { 82, 1600 }, { 76, 1600 }, { 78, 325 }, { 78, 80 }, { 60, 80 } }, true },
        { "last try keeps a side under 80 px", { 50, 40 }, { over },
            { { 88, 50 }, { 82, 50 }, { 76, 50 }, { 78, 41 }, { 60, 50 } }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedEncoder script { c.sizes };
        const QByteArray png = encoded(filled(c.size.width(), c.size.height()), "PNG");
        const QString failure = failureOf([&] {
            const PhotoDraft result
                = waitForTask(PhotoOptimizer::optimize(draftOf(png, "png"), true, script.encoder()));
            // Reached only if the optimizer succeeds. The draft must hold the output of the last
            // call made: after two calls with two scripted sizes, that is the second size.
            EXPECT_EQ(result.bytes.size(), c.sizes[std::min(c.calls.size(), c.sizes.size()) - 1]);
        });
        EXPECT_EQ(failure, c.fails ? "Photo optimization failed" : "(no failure)");
        EXPECT_EQ(*script.calls, c.calls);
    }
}

TEST(PhotoOptimizer, TransparentAreasBecomeWhite)
{
    QImage image(40, 20, QImage::Format_ARGB32);
    // A transparent pixel here has zero in each colour channel, so simply dropping the alpha would
    // leave black. Near-white in the left half proves the photo was laid over white.
    image.fill(Qt::transparent);
    for (int y = 0; y < 20; ++y)
        for (int x = 20; x < 40; ++x)
            image.setPixel(x, y, qRgba(0, 0, 200, 255));
    const PhotoDraft result = waitForTask(PhotoOptimizer::optimize(draftOf(encoded(image, "PNG"), "png")));
    EXPECT_EQ(result.extension, "jpg");
    EXPECT_EQ(result.mimeType, "image/jpeg");
    EXPECT_EQ(result.point, (PlacePoint { 45.5, 9.25 }));
    const QImage back = decoded(result.bytes);
    EXPECT_FALSE(back.hasAlphaChannel());
    const QRgb corner = back.pixel(2, 2);
    EXPECT_GT(qRed(corner), 245);
    EXPECT_GT(qGreen(corner), 245);
    EXPECT_GT(qBlue(corner), 245);
    // The right half was opaque blue with no red in it. A low red value shows that the white went
    // only where the image was transparent.
    EXPECT_LT(qRed(back.pixel(35, 10)), 40);
}

TEST(PhotoOptimizer, UnreadableInputFailsInTheDecoder)
{
    for (const bool backgroundSafe : { true, false }) {
        SCOPED_TRACE(backgroundSafe);
        for (const QByteArray& bytes : { QByteArray("\xff"), QByteArray("\xff\xd8"), QByteArray() }) {
            const QString failure
                = failureOf([&] { waitForTask(PhotoOptimizer::optimize(draftOf(bytes), backgroundSafe)); });
            EXPECT_NE(failure, "(no failure)");
            // This message is for photos that decode but can't be made small enough. Unreadable
            // bytes must fail earlier, with the decoder's own error.
            EXPECT_NE(failure, "Photo optimization failed");
        }
    }
}

// A photo cut short decodes with grey where its end is missing: it is refused as unreadable wherever
// the cut falls (in its metadata, early or late in the picture, just before its end marker), while a
// whole one, with bytes a camera appended after it, is taken. Progressive photos end scan by scan.
TEST(PhotoOptimizer, APhotoCutShortIsRefused)
{
    QByteArray progressive;
    {
        // The inner block ends the writer and the buffer before the bytes are used.
        QBuffer buffer(&progressive);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setProgressiveScanWrite(true);
        ASSERT_TRUE(writer.write(cameraLike(640, 480, 3)));
    }
    const struct {
        const char* name;
        QByteArray whole;
    } photos[] = {
        { "baseline with GPS", withGps(encoded(cameraLike(640, 480), "JPG")) },
        { "progressive", withGps(progressive) },
    };
    for (const auto& photo : photos) {
        const QByteArray& whole = photo.whole;
        // If the uncut photo were already judged incomplete, the refusals below would prove
        // nothing.
        ASSERT_FALSE(jpegCutShort(whole)) << photo.name;
        // The end marker is two bytes long, so the last two rows remove all of it and then half of
        // it. The rows marked as taken keep a check that refuses everything from passing.
        const struct {
            const char* name;
            QByteArray bytes;
            bool taken;
        } cases[] = {
            { "whole", whole, true },
            { "with bytes appended", whole + QByteArray(64, 'x'), true },
            { "cut in its metadata", whole.left(40), false },
            { "cut at a tenth", whole.left(whole.size() / 10), false },
            { "cut at a quarter", whole.left(whole.size() / 4), false },
            { "cut in half", whole.left(whole.size() / 2), false },
            { "cut at nine tenths", whole.left(whole.size() * 9 / 10), false },
            { "without its end marker", whole.left(whole.size() - 2), false },
            { "with half its end marker", whole.left(whole.size() - 1), false },
        };
        for (const auto& cut : cases) {
            for (const bool backgroundSafe : { true, false }) {
                SCOPED_TRACE(std::string(photo.name) + ", " + cut.name
                    + (backgroundSafe ? ", as JPEG" : ", as frame"));
                const QString failure = failureOf(
                    [&] { waitForTask(PhotoOptimizer::optimize(draftOf(cut.bytes), backgroundSafe)); });
                if (cut.taken)
                    EXPECT_EQ(failure, "(no failure)");
                else
                    EXPECT_NE(failure, "(no failure)");
            }
        }
    }
}

TEST(PhotoOptimizer, BoxFilterAveragesAndNeverEnlarges)
{
    EXPECT_EQ(PhotoOptimizer::sizeAtEdge({ 4000, 3000 }, 1600), QSize(1600, 1200));
    EXPECT_EQ(PhotoOptimizer::sizeAtEdge({ 4, 1 }, 2), QSize(2, 1)); // 0.5 rounds away from zero
    // The short side would scale to 0.53 and must still be one pixel, as an image can't have a
    // side of zero.
    EXPECT_EQ(PhotoOptimizer::sizeAtEdge({ 3000, 1 }, 1600), QSize(1600, 1));
    EXPECT_EQ(PhotoOptimizer::sizeAtEdge({ 100, 50 }, 240), QSize(100, 50));

    // Columns 0, 0, 255, 255 into three: each target pixel is the mean of the 4/3 source pixels it covers.
    QImage strip(4, 1, QImage::Format_RGB32);
    for (int x = 0; x < 4; ++x)
        strip.setPixel(x, 0, x < 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    const QImage three = PhotoOptimizer::atEdge(strip, 3);
    ASSERT_EQ(three.size(), QSize(3, 1));
    EXPECT_EQ(qRed(three.pixel(0, 0)), 0);
    // The middle target covers source columns from 1.33 to 2.67, two thirds of a pixel on each
    // side of the edge. The mean is 127.5, so rounding either way is accepted.
    EXPECT_NEAR(qRed(three.pixel(1, 0)), 128, 1);
    EXPECT_EQ(qRed(three.pixel(2, 0)), 255);

    // A checkerboard halves into flat grey: every target pixel averages two black and two white.
    QImage board(8, 6, QImage::Format_RGB32);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            board.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    const QImage half = PhotoOptimizer::atEdge(board, 4);
    ASSERT_EQ(half.size(), QSize(4, 3));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_NEAR(qGreen(half.pixel(x, y)), 128, 1);

    EXPECT_EQ(PhotoOptimizer::atEdge(board, 20).size(), QSize(8, 6));
}

TEST(PhotoOptimizer, ThumbnailsHave240OnTheLongerSide)
{
    // Unlike the optimizer's frames, thumbnails are enlarged too: 100 × 50 becomes 240 × 120. The
    // shorter side is rounded: 1067 × 240 / 1600 = 160.05 gives 160.
    const struct {
        QSize size;
        QSize expected;
    } cases[] = {
        { { 100, 50 }, { 240, 120 } },
        { { 50, 100 }, { 120, 240 } },
        { { 1600, 1067 }, { 240, 160 } },
        { { 3000, 3000 }, { 240, 240 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size.width());
        const QByteArray thumbnail
            = waitForTask(PhotoOptimizer::thumbnail(encoded(filled(c.size.width(), c.size.height()), "JPG")));
        EXPECT_EQ(thumbnail.left(2), QByteArray("\xff\xd8"));
        EXPECT_EQ(decoded(thumbnail).size(), c.expected);
    }
    EXPECT_NE(failureOf([] { waitForTask(PhotoOptimizer::thumbnail(QByteArray("\xff\xd8\xff"))); }),
        "(no failure)");
}

TEST(PhotoOptimizer, ConcurrentCallsKeepTheirOwnResults)
{
    const QSize sizes[] = { { 2400, 1200 }, { 300, 200 }, { 1200, 2400 }, { 640, 480 } };
    std::vector<std::shared_ptr<Captured<PhotoDraft>>> runs;
    for (const QSize size : sizes) {
        PhotoDraft draft = draftOf(encoded(filled(size.width(), size.height()), "JPG"));
        // The width serves as a label for the run. The four widths differ, so a draft that ended
        // up with another run's result would show the wrong one.
        draft.capturedAt = QString::number(size.width());
        runs.push_back(capture(PhotoOptimizer::optimize(std::move(draft))));
    }
    // All four tasks have been started by now and may overlap. The wait covers them together, in
    // whatever order they finish.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::all_of(runs.begin(), runs.end(), [](auto& r) { return r->done; }); }, 30000));
    const QSize expected[] = { { 1600, 800 }, { 300, 200 }, { 800, 1600 }, { 640, 480 } };
    for (size_t i = 0; i < runs.size(); ++i) {
        // A run can be done without a value, so this has to hold before the result is read.
        ASSERT_TRUE(runs[i]->value);
        EXPECT_EQ(decoded(runs[i]->value->bytes).size(), expected[i]);
        EXPECT_EQ(runs[i]->value->capturedAt, QString::number(sizes[i].width()));
    }
}
