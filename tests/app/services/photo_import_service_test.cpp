// Picked and handed-in photos becoming upload drafts: EXIF point and time, size caps, upright frames.
#include "core/errors.h"
#include "core/json.h"
#include "platform/file_selector.h"
#include "services/photo_import_service.h"
#include "support/photo_fixtures.h"
#include "support/task_capture.h"
#include "support/task_wait.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Builds a tag with numbers and no printable text, the reverse of text() below. A reader that
// falls back from one form to the other would show up in the tables.
ExifTag rationals(std::initializer_list<std::pair<qint64, qint64>> parts)
{
    ExifTag tag;
    for (const auto& [numerator, denominator] : parts)
        tag.values.append(ExifRational { numerator, denominator });
    return tag;
}

ExifTag text(const char* printable)
{
    return ExifTag { QString::fromUtf8(printable), {} };
}

// The longitude defaults to 9 degrees east, so a row can vary the latitude alone and still form a
// complete position.
ExifTags gpsTags(ExifTag latitude, const char* latitudeRef,
    ExifTag longitude = rationals({ { 9, 1 }, { 0, 1 }, { 0, 1 } }), const char* longitudeRef = "E")
{
    ExifTags tags;
    tags.insert(QStringLiteral("GPS GPSLatitude"), std::move(latitude));
    tags.insert(QStringLiteral("GPS GPSLatitudeRef"), text(latitudeRef));
    tags.insert(QStringLiteral("GPS GPSLongitude"), std::move(longitude));
    tags.insert(QStringLiteral("GPS GPSLongitudeRef"), text(longitudeRef));
    return tags;
}

// Only E is caught; any other exception escapes and fails the test by itself. The marker for
// success is not empty, so an error with an empty message can still be told apart from it.
template <typename E = Error> QString failureOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const E& error) {
        return error.message();
    }
    return QStringLiteral("(no failure)");
}

// The test framework builds a new fixture for each test, so each has its own folder, which is
// deleted with it.
struct PrepareFixture : ::testing::Test {
    QTemporaryDir dir;

    // Opening with WriteOnly truncates, so a loop may reuse one name and leave only the new bytes.
    // The file is closed, and so flushed, when it goes out of scope at the return.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // The length is the final size of the whole file, not the amount of padding, which lets a test
    // hit a limit to the byte.
    QString sized(const QString& name, qint64 length)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // A whole small photo, padded after its end as some cameras pad theirs.
        file.write(encoded(filled(8, 8), "JPG"));
        EXPECT_TRUE(file.resize(length));
        return path;
    }
};

} // namespace

TEST(PointFromTags, TableOfCoordinates)
{
    struct Case {
        const char* name;
        ExifTags tags;
        std::optional<PlacePoint> expected;
    };
    ExifTags twoValues = gpsTags(rationals({ { 45, 1 }, { 30, 1 } }), "N");
    // Starts complete and loses one reference, so nothing but its absence can explain the missing
    // point.
    ExifTags missingRef = gpsTags(rationals({ { 45, 1 }, { 30, 1 }, { 0, 1 } }), "N");
    missingRef.remove(QStringLiteral("GPS GPSLongitudeRef"));
    // Degrees 10 and minutes 6 as plain integers: 10 + 6/60 = 10.1.
    ExifTags integers = gpsTags(ExifTag { {}, { qint64(10), qint64(6), qint64(0) } }, "N");
    // The value is degrees + minutes/60 + seconds/3600, so 45, 30, 36 gives 45 + 0.5 + 0.01 =
    // 45.51. S and W negate it: 2 degrees 30 minutes west is -2.5. Minutes and seconds must stay
    // below 60, though 59.999 is accepted. A zero or negative denominator, a negative part or a
    // latitude above 90 gives no point at all, not a clamped one.
    const Case cases[] = {
        { "three rationals", gpsTags(rationals({ { 45, 1 }, { 30, 1 }, { 36, 1 } }), "N"),
            PlacePoint { 45.51, 9 } },
        { "reference trimmed and upper-cased", gpsTags(rationals({ { 45, 1 }, { 30, 1 }, { 0, 1 } }), " s "),
            PlacePoint { -45.5, 9 } },
        { "west longitude",
            gpsTags(rationals({ { 1, 1 }, { 0, 1 }, { 0, 1 } }), "N",
                rationals({ { 2, 1 }, { 30, 1 }, { 0, 1 } }), "W"),
            PlacePoint { 1, -2.5 } },
        { "integers count as numbers", integers, PlacePoint { 10.1, 9 } },
        { "E as latitude reference", gpsTags(rationals({ { 45, 1 }, { 0, 1 }, { 0, 1 } }), "E"),
            std::nullopt },
        { "minutes 59.999 kept", gpsTags(rationals({ { 10, 1 }, { 59999, 1000 }, { 0, 1 } }), "N"),
            PlacePoint { 10 + 59.999 / 60, 9 } },
        { "minutes 60", gpsTags(rationals({ { 10, 1 }, { 60, 1 }, { 0, 1 } }), "N"), std::nullopt },
        { "seconds 60", gpsTags(rationals({ { 10, 1 }, { 0, 1 }, { 60, 1 } }), "N"), std::nullopt },
        { "denominator 0", gpsTags(rationals({ { 10, 0 }, { 0, 1 }, { 0, 1 } }), "N"), std::nullopt },
        { "zero over zero", gpsTags(rationals({ { 10, 1 }, { 0, 0 }, { 0, 1 } }), "N"), std::nullopt },
        { "negative value", gpsTags(rationals({ { -10, 1 }, { 0, 1 }, { 0, 1 } }), "N"), std::nullopt },
        { "negative denominator", gpsTags(rationals({ { 10, 1 }, { 5, -1 }, { 0, 1 } }), "N"), std::nullopt },
        { "latitude 91", gpsTags(rationals({ { 91, 1 }, { 0, 1 }, { 0, 1 } }), "N"), std::nullopt },
        { "two values", twoValues, std::nullopt },
        { "text instead of numbers", gpsTags(text("45 30 0"), "N"), std::nullopt },
        { "missing reference", missingRef, std::nullopt },
        { "no tags", ExifTags {}, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto point = PhotoImportService::pointFromTags(c.tags);
        // Stops the test on a mismatch, so neither optional below is read while empty.
        ASSERT_EQ(point.has_value(), c.expected.has_value());
        if (point) {
            EXPECT_NEAR(point->latitude, c.expected->latitude, 1e-9);
            EXPECT_NEAR(point->longitude, c.expected->longitude, 1e-9);
        }
    }
}

// Degrees, minutes and seconds are one exact value: the point is the double nearest to it, whose
// shortest text is what the photo says (adding the parts as doubles can land a step off).
TEST(PointFromTags, TheNearestDoubleToTheExactValue)
{
    // In the first row, 135 degrees 46 minutes 21.72 seconds is 488,781.72 / 3600 = 135.7727
    // exactly. Rows without a text have no short decimal form worth comparing, so only their
    // double is checked.
    const struct {
        ExifRational seconds;
        qint64 degrees, minutes;
        double expected;
        const char* text;
    } cases[] = {
        { { 2172, 100 }, 135, 46, 135.7727, "135.7727" },
        { { 156, 100 }, 34, 58, 34.9671, "34.9671" },
        { { 46999, 1000 }, 141, 14, 141.24638861111112, nullptr },
        { { 121, 3 }, 120, 34, 120.57787037037038, nullptr },
        { { 441606, 10000 }, 160, 54, 160.91226683333332, nullptr },
        { { 45784, 1000 }, 71, 38, 71.6460511111111, nullptr },
        { { 1, 3 }, 0, 0, 9.259259259259259e-05, nullptr },
        { { 0, 1 }, 0, 0, 0.0, "0.0" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // Mixes integers and a rational in one tag, so the reader has to accept both kinds side by
        // side.
        const ExifTag longitude { {}, { qint64(c.degrees), qint64(c.minutes), c.seconds } };
        const auto point = PhotoImportService::pointFromTags(
            gpsTags(rationals({ { 1, 1 }, { 0, 1 }, { 0, 1 } }), "N", longitude, "E"));
        ASSERT_TRUE(point);
        // Compared exactly on purpose: a tolerance, as in the table above, would hide a result
        // that is one step off.
        EXPECT_EQ(point->longitude, c.expected);
        if (c.text)
            EXPECT_EQ(numberText(point->longitude), QString::fromLatin1(c.text));
    }
}

TEST(ExifTags, ReadsTheTagsAJpegCarries)
{
    const QByteArray photo = withGps(encoded(filled(32, 24), "JPG"));
    const ExifTags tags = readExifTags(photo);
    EXPECT_EQ(tags.value(QStringLiteral("GPS GPSLatitudeRef")).printable, "N");
    // Zero degrees, 7 minutes and 30 seconds is 7.5/60 = 0.125, which comes out negative below
    // because the photo lies west of Greenwich.
    EXPECT_EQ(tags.value(QStringLiteral("GPS GPSLongitude")).values,
        (QList<ExifValue> { ExifRational { 0, 1 }, ExifRational { 7, 1 }, ExifRational { 30, 1 } }));
    EXPECT_EQ(tags.value(QStringLiteral("EXIF DateTimeOriginal")).printable, "2024:05:01 10:20:30");
    const auto point = PhotoImportService::pointFromTags(tags);
    ASSERT_TRUE(point);
    EXPECT_NEAR(point->latitude, 51.51, 1e-9);
    EXPECT_NEAR(point->longitude, -0.125, 1e-9);
}

TEST(ExifTags, DamagedOrMistypedMetadataGivesNoPoint)
{
    const QByteArray plain = encoded(filled(32, 24), "JPG");
    const QByteArray tagged = withGps(plain);
    // Text where numbers belong: no point, but the capture time is still read.
    const QByteArray mistyped = withExif(plain,
        { { "Exif.GPSInfo.GPSLatitudeRef", "N" }, { "Exif.GPSInfo.GPSLatitude", "short:45" },
            { "Exif.GPSInfo.GPSLongitudeRef", "E" }, { "Exif.GPSInfo.GPSLongitude", "0/0 0/0 0/0" },
            { "Exif.Photo.DateTimeOriginal", "2020:01:02 03:04:05" } });
    const ExifTags mistypedTags = readExifTags(mistyped);
    EXPECT_FALSE(PhotoImportService::pointFromTags(mistypedTags));
    EXPECT_EQ(mistypedTags.value(QStringLiteral("EXIF DateTimeOriginal")).printable, "2020:01:02 03:04:05");

    // From nothing at all to metadata cut off part way. The reader must come back normally for
    // each of them: an exception would leave the loop and fail the test.
    for (const QByteArray& bytes : { QByteArray(), QByteArray("\xff"), QByteArray("\xff\xd8\xff\xe1\xff\xff"),
             tagged.left(40), tagged.left(120), QByteArray(4096, '\x00') }) {
        SCOPED_TRACE(bytes.size());
        EXPECT_FALSE(PhotoImportService::pointFromTags(readExifTags(bytes)));
    }
    // A prefix that holds the whole metadata block is enough: photo folders are indexed from prefixes.
    EXPECT_TRUE(PhotoImportService::pointFromTags(readExifTags(tagged.left(tagged.size() / 3))));
}

TEST_F(PrepareFixture, SizeLimitIsCheckedBeforeReading)
{
    PhotoImportService service;
    // The limit is 20 × 1024 × 1024 = 20,971,520 bytes and includes that size; one byte more is
    // refused. Passing true keeps the file's own bytes, which is why the draft has exactly the
    // file's length.
    const PhotoDraft exact = waitForTask(service.prepare(sized("exact.jpg", 20'971'520), true));
    EXPECT_EQ(exact.bytes.size(), 20'971'520);
    EXPECT_EQ(failureOf([&] { waitForTask(service.prepare(sized("over.jpg", 20'971'521), true)); }),
        "Photo too large");
    EXPECT_EQ(
        failureOf([&] { waitForTask(service.prepare(dir.filePath("missing.jpg"))); }), "Cannot read photo");
}

TEST_F(PrepareFixture, PngCapAndTheJpegFallback)
{
    // The picture is real because it has to decode, but both encoders are replaced below, so their
    // output sizes are exact and owe nothing to the image.
    const QString path = write("photo.png", encoded(filled(20, 10), "PNG"));
    struct Case {
        const char* name;
        qsizetype pngBytes;
        qsizetype jpegBytes;
        QString extension; // empty: fails with "Photo too large"
    };
    // The cap is 10 × 1024 × 1024 = 10,485,760 bytes, inclusive, and holds for the JPEG as well as
    // the PNG. An empty PNG counts as a failed encoding and leads to the JPEG too.
    const Case cases[] = {
        { "exactly at the cap", 10'485'760, 10, QStringLiteral("png") },
        { "one byte over: JPEG instead", 10'485'761, 10, QStringLiteral("jpg") },
        { "no PNG at all: JPEG instead", 0, 10, QStringLiteral("jpg") },
        { "JPEG over the cap too", 10'485'761, 10'485'761, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Records each JPEG attempt. It shows that the fallback isn't run when the PNG fits, and
        // that otherwise it runs once, at quality 92.
        std::vector<int> jpegQualities;
        PhotoImportService::Options options;
        // The encoders hold the case and the list by reference. That works because each pass waits
        // for its task before either goes out of scope.
        options.encodePng = [&](const QImage&) { return QByteArray(c.pngBytes, 'p'); };
        options.encodeJpeg = [&](const QImage&, int quality) {
            jpegQualities.push_back(quality);
            return QByteArray(c.jpegBytes, 'j');
        };
        PhotoImportService service(options);
        if (c.extension.isEmpty()) {
            EXPECT_EQ(failureOf([&] { waitForTask(service.prepare(path)); }), "Photo too large");
            continue;
        }
        const PhotoDraft draft = waitForTask(service.prepare(path));
        EXPECT_EQ(draft.extension, c.extension);
        EXPECT_EQ(draft.mimeType, c.extension == u"png" ? "image/png" : "image/jpeg");
        EXPECT_EQ(draft.bytes.size(), c.extension == u"png" ? c.pngBytes : c.jpegBytes);
        EXPECT_EQ(jpegQualities, c.extension == u"png" ? std::vector<int> {} : std::vector<int> { 92 });
    }
}

TEST_F(PrepareFixture, GalleryModeKeepsTheBytesAndReadsTheTags)
{
    const QByteArray png = encoded(filled(20, 10), "PNG");
    // The temporary service lives until the end of the full expression, so it outlasts the wait
    // inside it. Storing the task and waiting in a later statement would lose that.
    const PhotoDraft fromPng = waitForTask(PhotoImportService().prepare(write("a.png", png), true));
    EXPECT_EQ(fromPng.bytes, png);
    // In gallery mode the draft is labelled as a JPEG even though the bytes kept here are a PNG.
    EXPECT_EQ(fromPng.extension, "jpg");
    EXPECT_EQ(fromPng.mimeType, "image/jpeg");
    EXPECT_FALSE(fromPng.point);

    const QByteArray tagged = withGps(encoded(filled(20, 10), "JPG"));
    const QString path = write("tagged.jpg", tagged);
    const PhotoDraft fromJpeg = waitForTask(PhotoImportService().prepare(path, true));
    EXPECT_EQ(fromJpeg.bytes, tagged);
    ASSERT_TRUE(fromJpeg.point);
    EXPECT_NEAR(fromJpeg.point->latitude, 51.51, 1e-9);
    EXPECT_EQ(fromJpeg.capturedAt, "2024:05:01 10:20:30");

    // The picked file is only ever read.
    const PhotoDraft converted = waitForTask(PhotoImportService().prepare(path));
    EXPECT_EQ(converted.extension, "png");
    EXPECT_EQ(converted.capturedAt, "2024:05:01 10:20:30");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), tagged);
}

TEST_F(PrepareFixture, FileUriWithEscapesIsReadFromItsPath)
{
    write("my photo.jpg", encoded(filled(20, 10), "JPG"));
    const QString uri = QUrl::fromLocalFile(dir.filePath("my photo.jpg")).toString(QUrl::FullyEncoded);
    // Makes sure the space really was escaped; otherwise the test would pass without any decoding
    // of the path.
    ASSERT_TRUE(uri.contains("%20"));
    const PhotoDraft draft = waitForTask(PhotoImportService().fromPath(uri));
    EXPECT_EQ(draft.extension, "png");
    QImage image;
    ASSERT_TRUE(image.loadFromData(draft.bytes, "PNG"));
    EXPECT_EQ(image.size(), QSize(20, 10));
}

TEST_F(PrepareFixture, PortraitPhotoComesOutUpright)
{
    // Stored landscape, left half red and right half blue; orientation 6 turns it a quarter clockwise.
    QImage stored(40, 20, QImage::Format_RGB32);
    // Turning 40 × 20 a quarter clockwise gives 20 × 40 and brings the left side to the top, so
    // red must end up above blue. A turn the other way would have the same size with the colours
    // swapped.
    stored.fill(Qt::blue);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            stored.setPixel(x, y, qRgb(255, 0, 0));
    const QByteArray photo
        = withExif(encoded(stored, "JPG", 95), { { "Exif.Image.Orientation", "short:6" } });
    const PhotoDraft draft = waitForTask(PhotoImportService().prepare(write("portrait.jpg", photo)));
    QImage image;
    ASSERT_TRUE(image.loadFromData(draft.bytes));
    ASSERT_EQ(image.size(), QSize(20, 40));
    // Both samples lie well away from the colour border at row 20, and the threshold of 200 leaves
    // room for JPEG loss.
    EXPECT_GT(qRed(image.pixel(10, 5)), 200);
    EXPECT_GT(qBlue(image.pixel(10, 35)), 200);
}

TEST_F(PrepareFixture, CameraPhotoTooLargeAsPngTravelsAsJpeg)
{
    const QByteArray photo = withGps(encoded(cameraLike(4000, 3000), "JPG", 90));
    // Twelve million pixels take a while to encode, hence the longer wait.
    const PhotoDraft draft = waitForTask(PhotoImportService().prepare(write("camera.jpg", photo)), 60000);
    EXPECT_EQ(draft.extension, "jpg");
    EXPECT_LE(draft.bytes.size(), 10'485'760);
    EXPECT_TRUE(draft.point);
    QImage image;
    ASSERT_TRUE(image.loadFromData(draft.bytes, "JPG"));
    // The fallback changes the format only: the frame keeps its full size, and the file still has
    // to fit under the cap.
    EXPECT_EQ(image.size(), QSize(4000, 3000));
}

TEST_F(PrepareFixture, UnreadableImagesFailWithTheCodecMessage)
{
    QByteArray hugePng = encoded(filled(4, 4), "PNG");
    // IHDR width and height at 100,000 × 100,000 (the CRC no longer matches, as in a forged file).
    const char dimension[] = { 0, 1, char(0x86), char(0xA0) };
    // In a PNG the width starts at byte 16, after the 8-byte signature and the header chunk's
    // 4-byte length and 4-byte type. The height follows at byte 20.
    hugePng.replace(16, 4, QByteArray(dimension, 4));
    hugePng.replace(20, 4, QByteArray(dimension, 4));
    const QByteArray jpeg = encoded(filled(64, 64), "JPG");
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        { "empty", QByteArray() },
        { "truncated JPEG", jpeg.left(jpeg.size() / 4) },
        { "JPEG header only", jpeg.left(2) },
        { "PNG claiming 100,000 × 100,000", hugePng },
        { "text", QByteArray("not an image") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(QStringLiteral("bad.jpg"), c.bytes);
        const QString failure = failureOf([&] { waitForTask(PhotoImportService().prepare(path)); });
        // The exact wording is left to the decoder. The test asks only that the failure is
        // reported and isn't mistaken for the size limit.
        EXPECT_NE(failure, "(no failure)");
        EXPECT_NE(failure, "Photo too large");
    }
}

// A JPEG cut short is refused where its bytes are kept as they are too (the gallery's photos), not
// stored to show grey where its end is missing.
TEST_F(PrepareFixture, AJpegCutShortIsRefusedInEitherMode)
{
    const QByteArray whole = withGps(encoded(cameraLike(320, 240), "JPG"));
    for (const bool gallery : { false, true }) {
        SCOPED_TRACE(gallery ? "gallery" : "picked");
        const QString cut = write(QStringLiteral("cut.jpg"), whole.left(whole.size() / 2));
        EXPECT_EQ(
            failureOf([&] { waitForTask(PhotoImportService().prepare(cut, gallery)); }), "Incomplete photo");
        // The whole photo is the control: without it, a service that refused every file would
        // pass.
        const QString kept = write(QStringLiteral("whole.jpg"), whole);
        EXPECT_EQ(
            failureOf([&] { waitForTask(PhotoImportService().prepare(kept, gallery)); }), "(no failure)");
    }
}

TEST_F(PrepareFixture, PickPreparesTheChosenFileOrAnswersNone)
{
    // The two answers are used up in order: first a dismissed dialog, then a file. Both services
    // share this picker, which is why it counts two requests at the end.
    auto picker = std::make_shared<FakeImagePicker>();
    picker->answer(std::nullopt);
    picker->answer(write("picked.jpg", withGps(encoded(filled(20, 10), "JPG"))));
    PhotoImportService service(PhotoImportService::Options { picker });
    // Dismissing the dialog is an ordinary outcome: it gives an empty optional and throws nothing.
    EXPECT_FALSE(waitForTask(service.pick()));
    const auto draft = waitForTask(PhotoImportService(PhotoImportService::Options { picker }).pick(false));
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->extension, "png");
    EXPECT_TRUE(draft->point);
    EXPECT_EQ(picker->requests(), 2);
}

// The place detail and the editor add one photo per pick: the desktop dialog they open must not
// take several names typed into its name field and hand back only the first.
TEST(FileImagePickerDialog, TakesOneFileAndNeverSeveral)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const char* name : { "a.png", "b.png" }) {
        QFile file(folder.filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QWidget window;
    FileImagePicker picker(std::make_shared<DialogFileSelector>(&window));
    // The task is only started here, not waited for, because this same thread has to operate the
    // dialog before there is an answer.
    auto picked = capture(picker.pickImage(QStringLiteral("Add photo")));
    QApplication::processEvents();
    QFileDialog* dialog = window.findChild<QFileDialog*>();
    ASSERT_TRUE(dialog);
    dialog->setDirectory(folder.path());
    // These are the object names inside Qt's own file dialog. A native system dialog has no such
    // children, so the test depends on the Qt one being shown.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_TRUE(name && buttons);
    QPushButton* open = buttons->button(QDialogButtonBox::Open);
    ASSERT_TRUE(open);

    // Quoted names separated by a space are how Qt's file dialog takes several files at once.
    name->setText(QStringLiteral("\"a.png\" \"b.png\""));
    EXPECT_FALSE(open->isEnabled()) << "two photos named";
    // Called by name because accept is a protected slot, and because clicking the disabled button
    // would do nothing. It covers acceptance by a route other than the button.
    QMetaObject::invokeMethod(dialog, "accept");
    QApplication::processEvents();
    EXPECT_FALSE(picked->done) << "the dialog stays open instead of keeping one and dropping one";

    name->setText(QStringLiteral("b.png"));
    EXPECT_TRUE(open->isEnabled());
    QMetaObject::invokeMethod(dialog, "accept");
    // The answer may need several rounds of events to arrive. The bound of 20 turns a missing
    // answer into a failed check instead of a hang.
    for (int i = 0; i < 20 && !picked->done; ++i)
        QApplication::processEvents();
    ASSERT_TRUE(picked->done);
    // There are two layers: the outer optional says the task delivered a result, the inner one
    // that a file was chosen.
    ASSERT_TRUE(picked->value && *picked->value);
    EXPECT_EQ(QFileInfo(**picked->value).fileName(), "b.png");
}
