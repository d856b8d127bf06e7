// Photos of a gallery analysis: listing a folder, dating photos from a file prefix, the catalog's
// section and the shared metadata read.
#include "gallery/gallery_catalog.h"
#include "gallery/gallery_source.h"
#include "platform/file_selector.h"
#include "services/photo_import_service.h"
#include "support/photo_fixtures.h"
#include "support/travel_support.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// ASSERT_TRUE leaves only this helper, not the calling test, so a file that cannot be opened shows
// up as a recorded failure while the test goes on. Missing folders on the way to the path are made
// first. The QFile closes at the end of the scope, which puts the bytes on disk before the caller
// reads them. Empty bytes still create an empty file, as the "empty.jpg" case needs.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Sets access and modification time to the same instant with nanosecond precision, so that the
// tests can tell how finer digits are cut. The path goes through QFile::encodeName because
// utimensat takes the file system's bytes, not a QString.
void setModified(const QString& path, qint64 seconds, long nanoseconds)
{
    const timespec times[2] = { { seconds, nanoseconds }, { seconds, nanoseconds } };
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

QByteArray datedJpeg(const std::string& tag, const std::string& when)
{
    return withExif(encoded(filled(16, 16), "JPG"), { { tag, when } });
}

// A JPEG whose metadata segments start only after `padding` bytes of comment segments.
QByteArray jpegWithLateExif(const QByteArray& jpeg, qsizetype padding)
{
    // Each comment segment takes 65,537 bytes: a two-byte marker and a length of 0xFFFF, which
    // counts its own two bytes and leaves 0xFFFF - 2 for the filling. Only whole segments are
    // added, so `padding` is a lower bound: asking for 3000 bytes gives one full segment.
    QByteArray comments;
    while (comments.size() < padding) {
        comments += QByteArrayLiteral("\xFF\xFE\xFF\xFF");
        comments += QByteArray(0xFFFF - 2, 'x');
    }
    // The comments go between the two-byte start marker and the rest, so the result is still a
    // well-formed JPEG.
    return jpeg.left(2) + comments + jpeg.mid(2);
}

// The same JPEG with `padding` bytes of comment segments right after its EXIF segment, so that a
// prefix of the file ends inside a segment that follows the metadata.
QByteArray jpegWithCommentsAfterExif(const QByteArray& jpeg, qsizetype padding)
{
    // Walks the segments from just behind the start marker. Each step adds the two marker bytes
    // and the segment's big-endian length, which includes the length field itself: a length of
    // 0x0010 moves the position by 18. The loop stops at marker 0xE1, so the photo passed in must
    // have such a segment.
    qsizetype position = 2;
    while (position + 4 <= jpeg.size() && quint8(jpeg[position + 1]) != 0xE1)
        position += 2 + ((qsizetype(quint8(jpeg[position + 2])) << 8) | quint8(jpeg[position + 3]));
    // Steps over the 0xE1 segment as well, so the position is where the next segment starts.
    position += 2 + ((qsizetype(quint8(jpeg[position + 2])) << 8) | quint8(jpeg[position + 3]));
    // Passing a bare start marker to jpegWithLateExif yields that marker plus the comments, and
    // mid(2) takes the marker off again, which leaves just the comment segments to insert.
    return jpeg.left(position) + jpegWithLateExif(QByteArrayLiteral("\xFF\xD8"), padding).mid(2)
        + jpeg.mid(position);
}

QStringList relativeTo(const QString& root, const QStringList& paths)
{
    QStringList names;
    for (const QString& path : paths)
        names << QDir(root).relativeFilePath(path);
    // Sorted, so that a comparison does not depend on the order in which the folder was read.
    names.sort();
    return names;
}

// Keys run from /photos/0.jpg upwards, and the years cycle through 2015, 2016 and 2017, so photo 3
// is from 2015 again. The readers are empty: these photos serve tests that need only keys and
// dates.
QList<GalleryPhotoRef> datedPhotos(int count)
{
    QList<GalleryPhotoRef> photos;
    for (int i = 0; i < count; ++i) {
        photos << std::make_shared<GalleryPhoto>(QStringLiteral("/photos/%1.jpg").arg(i),
            GalleryPhoto::Reader(), GalleryPhoto::Reader(),
            QDateTime(QDate(2015 + i % 3, 1, 1), QTime(12, 0)), true, GalleryPhoto::MetadataReader());
    }
    return photos;
}

// The photo with a box of `padding` bytes before its media data, so that its EXIF item lies that
// much further on; the item table's file offsets move with it.
QByteArray heicWithPaddingBeforeData(QByteArray heic, quint32 padding)
{
    // A box starts with its four-byte size, followed by its four-letter type, hence the step back
    // by 4 from the type that was found. Both positions are taken before anything is inserted, and
    // the insertion comes last, so they stay valid throughout.
    const qsizetype data = heic.indexOf("mdat") - 4;
    const qsizetype table = heic.indexOf("iloc") - 4;
    // Version 1 with four-byte offsets and lengths and no base offset: the phones' layout.
    EXPECT_EQ(heic.mid(table + 8, 6), QByteArray::fromHex("010000004400"));
    const auto number16 = [&heic](qsizetype at) { return qFromBigEndian<quint16>(heic.constData() + at); };
    qsizetype at = table + 14;
    const int items = number16(at);
    at += 2;
    for (int i = 0; i < items; ++i) {
        // Only extents counted from the start of the file move with the inserted box. Offsets into
        // the item data box are relative to that box and must stay as they are.
        const bool inFile = (number16(at + 2) & 0xF) == 0; // not in the item data box
        const int extents = number16(at + 6);
        // An item's fixed part is eight bytes in this layout, and each extent adds eight more: a
        // four-byte offset, which is rewritten, and a four-byte length, which is not. The position
        // advances for skipped items too, or the next item would be read from the wrong place.
        at += 8;
        for (int extent = 0; extent < extents; ++extent, at += 8)
            if (inFile)
                qToBigEndian<quint32>(
                    qFromBigEndian<quint32>(heic.constData() + at) + padding, heic.data() + at);
    }
    // The box's size field counts its own header, so the box is exactly `padding` bytes long, the
    // same amount that was added to the offsets. It therefore needs a padding of at least 8.
    QByteArray box(qsizetype(padding), '\0');
    qToBigEndian<quint32>(padding, box.data());
    box.replace(4, 4, "free");
    heic.insert(data, box);
    return heic;
}

} // namespace

TEST(GallerySource, HeicPhotosAreDatedAndLocatedWhereverTheirExifLies)
{
    QFile fixture(QStringLiteral(ORVANTA_PHOTO_FIXTURES "/arezzo.heic"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QByteArray heic = fixture.readAll();
    QTemporaryDir dir;
    // The second file pushes the EXIF item beyond GallerySource::kPrefixBytes. Point and date must
    // come out the same as for the untouched file, so reading the prefix alone is not enough for
    // HEIC photos, whereas a JPEG with metadata that late stays undated in
    // DatesFilesFromTheirFirstBytes.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        { "IMG_0001.HEIC", heic },
        { "exif-past-the-prefix.heic",
            heicWithPaddingBeforeData(heic, quint32(GallerySource::kPrefixBytes)) },
    };
    for (const auto& entry : cases) {
        const QString path = dir.path() + QLatin1Char('/') + QLatin1String(entry.name);
        writeFile(path, entry.bytes);
        const GalleryMetadata metadata = await(GallerySource::fileMetadata(path));
        ASSERT_TRUE(metadata.point) << entry.name;
        EXPECT_NEAR(metadata.point->latitude, 43.4674, 1e-6) << entry.name;
        EXPECT_NEAR(metadata.point->longitude, 11.8851, 1e-6) << entry.name;
        EXPECT_EQ(await(GalleryCatalog::fileDate(GallerySource::fromFile(path))),
            QDateTime(QDate(2026, 5, 1), QTime(10, 20, 30)))
            << entry.name;
    }
}

TEST(GallerySource, ListsPhotosOfTheFolderAndItsSubFoldersWithoutFollowingLinks)
{
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/pick");
    // A sibling of the picked folder, so its photo can be reached only through the links made
    // below.
    const QString elsewhere = dir.path() + QStringLiteral("/elsewhere");
    // The contents are single letters, not images, so the listing has to decide by file name. The
    // upper-case suffix counts as well.
    writeFile(root + QStringLiteral("/a.JPG"), "a");
    writeFile(root + QStringLiteral("/b.tiff"), "b");
    writeFile(root + QStringLiteral("/c.txt"), "c");
    writeFile(root + QStringLiteral("/sub/d.heic"), "d");
    // The dot belongs to the folder, not to the file. A suffix taken from the last dot of the
    // whole path would be wrong here; the file has none and is left out.
    writeFile(root + QStringLiteral("/trip.2019/photo"), "e");
    writeFile(elsewhere + QStringLiteral("/linked.jpg"), "f");
    ASSERT_TRUE(QFile::link(elsewhere, root + QStringLiteral("/linked")));
    // This link leads back to the root from inside it. A listing that followed folder links would
    // meet the same photos again and again.
    ASSERT_TRUE(QFile::link(root, root + QStringLiteral("/sub/loop")));
    ASSERT_TRUE(
        QFile::link(elsewhere + QStringLiteral("/linked.jpg"), root + QStringLiteral("/file-link.jpg")));

    FakeFileSelector selector;
    selector.answer({ root });
    GallerySource source(&selector);
    const QList<GalleryPhotoRef> photos = await(source.all());
    QStringList paths;
    for (const GalleryPhotoRef& photo : photos) {
        paths << photo->key;
        EXPECT_TRUE(photo->readable);
        EXPECT_TRUE(photo->readPreviousEncoding);
        EXPECT_TRUE(photo->loadMetadata);
    }
    EXPECT_EQ(relativeTo(root, paths), (QStringList { "a.JPG", "b.tiff", "sub/d.heic" }));
    ASSERT_EQ(selector.requests().size(), 1);
    EXPECT_EQ(selector.requests()[0].kind, QStringLiteral("folder"));

    // The dialog cancelled: nothing, no failure.
    selector.answer({});
    // An empty answer stands for the cancelled dialog, and all() then gives an empty list instead
    // of throwing.
    EXPECT_TRUE(await(source.all()).isEmpty());

    // A sub-folder nobody may open ends the listing with a failure (root may open anything).
    if (::geteuid() != 0) {
        QDir().mkpath(root + QStringLiteral("/closed"));
        ::chmod(QFile::encodeName(root + QStringLiteral("/closed")).constData(), 0);
        selector.answer({ root });
        // A failed EXPECT does not end the test, so the folder gets its rights back afterwards,
        // before QTemporaryDir removes the tree.
        EXPECT_EQ(failureOf<StateError>(source.all()), QStringLiteral("Folder unreadable"));
        ::chmod(QFile::encodeName(root + QStringLiteral("/closed")).constData(), 0700);
    }
}

TEST(GallerySource, StopsTheListingAtTheEntryWhereItIsCancelled)
{
    QTemporaryDir dir;
    for (int i = 0; i < 6; ++i)
        writeFile(dir.path() + QStringLiteral("/%1.jpg").arg(i), "x");
    std::atomic<bool> cancelled = false;
    int entries = 0;
    // The callback runs once for each entry and raises the flag during the second one. That entry
    // is still kept, and the third is never reached, so both counts are 2. All six files are
    // photos, which makes the result independent of the order on disk.
    const QStringList found = GallerySource::listPhotos(dir.path(), cancelled, [&] {
        if (++entries == 2)
            cancelled = true;
    });
    EXPECT_EQ(found.size(), 2);
    EXPECT_EQ(entries, 2);
}

TEST(GallerySource, SelectedFilesAskForPhotosInTheDialogsOrder)
{
    FakeFileSelector selector;
    // Given in reverse alphabetical order, so a source that sorted its result would fail. The
    // paths need not exist, since only the keys are checked.
    selector.answer({ "/p/z.png", "/p/a.jpg" });
    GallerySource source(&selector);
    const QList<GalleryPhotoRef> photos = await(source.selected());
    ASSERT_EQ(photos.size(), 2);
    EXPECT_EQ(photos[0]->key, QStringLiteral("/p/z.png"));
    EXPECT_EQ(photos[1]->key, QStringLiteral("/p/a.jpg"));
    const FileDialogOptions& options = selector.requests()[0].options;
    ASSERT_EQ(options.filters.size(), 1);
    EXPECT_EQ(options.filters[0].label, QStringLiteral("Photos"));
    EXPECT_EQ(options.filters[0].patterns.size(), 8);
}

TEST(GallerySource, CaptureTextFollowsSizeAndMicrosecondModificationTime)
{
    QTemporaryDir dir;
    const QString first = dir.path() + QStringLiteral("/first.jpg");
    const QString second = dir.path() + QStringLiteral("/second.jpg");
    const QByteArray photo = withGps(encoded(filled(16, 16), "JPG"));
    writeFile(first, photo);
    writeFile(second, photo);
    // The capture text is the file size, a colon and the modification time in whole microseconds:
    // 1,700,000,000 s and 123,456,789 ns become 1700000000123456, with the last 789 ns cut off,
    // not rounded.
    setModified(first, 1'700'000'000, 123'456'789);
    setModified(second, 1'700'000'000, 123'456'789);

    const GalleryMetadata metadata = await(GallerySource::fileMetadata(first));
    EXPECT_EQ(metadata.captureText, QString::number(photo.size()) + QStringLiteral(":1700000000123456"));
    ASSERT_TRUE(metadata.point);
    EXPECT_NEAR(metadata.point->latitude, 51.51, 0.001);
    // Another path with the same size and time gives the same text, so the path plays no part in
    // it.
    EXPECT_EQ(await(GallerySource::fileMetadata(second)).captureText, metadata.captureText);

    // Only 211 ns later, but across a microsecond boundary, so the last digit goes from 6 to 7
    // although the bytes are unchanged. The file system must keep times at least that finely.
    setModified(second, 1'700'000'000, 123'457'000);
    EXPECT_EQ(await(GallerySource::fileMetadata(second)).captureText,
        QString::number(photo.size()) + QStringLiteral(":1700000000123457"));
    // A missing file raises an error here, while GalleryCatalog::fileDate answers the same
    // situation with no date.
    EXPECT_THROW(await(GallerySource::fileMetadata(dir.path() + QStringLiteral("/gone.jpg"))), StateError);
}

TEST(GallerySource, MetadataIsReadOnceWhileItSucceedsAndAgainAfterAFailure)
{
    int reads = 0;
    bool fail = true;
    // The reader captures the counter and the flag by reference, so changing `fail` later decides
    // how the next read ends.
    auto photo = std::make_shared<GalleryPhoto>(QStringLiteral("/p/a.jpg"), GalleryPhoto::Reader(),
        GalleryPhoto::Reader(), std::nullopt, true, [&]() -> QCoro::Task<GalleryMetadata> {
            ++reads;
            // Suspends the read, so that it is still under way when the second of two simultaneous
            // callers asks.
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            if (fail)
                throw StateError(QStringLiteral("Photo unavailable"));
            co_return GalleryMetadata { std::nullopt, QStringLiteral("1:2") };
        });
    EXPECT_EQ(failureOf<StateError>(photo->metadata()), QStringLiteral("Photo unavailable"));
    EXPECT_FALSE(photo->hasPendingMetadata());
    fail = false;
    // Two callers at once share one read; a later call gets the kept result.
    auto first = photo->metadata();
    auto second = photo->metadata();
    EXPECT_EQ(await(std::move(first)).captureText, QStringLiteral("1:2"));
    EXPECT_EQ(await(std::move(second)).captureText, QStringLiteral("1:2"));
    EXPECT_EQ(await(photo->metadata()).captureText, QStringLiteral("1:2"));
    // One failed read and one shared successful read; the third successful call added none.
    EXPECT_EQ(reads, 2);

    // Photos of another device and of a device library this platform lacks never read, and keep no
    // failed read.
    const struct {
        GallerySource source;
        const char* key;
        const char* failure;
        bool readable;
    } kinds[] = {
        { GallerySource(nullptr, false), "/elsewhere/a.jpg", "Photo belongs to another device", false },
        { GallerySource(nullptr, true), "asset:ABC-1", "Photo unavailable", true },
    };
    for (const auto& kind : kinds) {
        const GalleryPhotoRef restored = kind.source.restore(QString::fromLatin1(kind.key));
        // Being readable does not promise that a read succeeds: the device library key counts as
        // readable and fails all the same.
        EXPECT_EQ(restored->readable, kind.readable) << kind.key;
        // The second attempt must fail in the same way, with nothing left pending from the first.
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_EQ(failureOf<StateError>(restored->metadata()), QString::fromLatin1(kind.failure))
                << kind.key;
            EXPECT_FALSE(restored->hasPendingMetadata());
        }
        EXPECT_EQ(failureOf<StateError>(restored->read()), QString::fromLatin1(kind.failure)) << kind.key;
    }
    EXPECT_EQ(GallerySource().restore(QStringLiteral("/here/a.jpg"))->key, QStringLiteral("/here/a.jpg"));
}

TEST(GalleryCatalog, CaptureDatesNameRealDaysAndTimes)
{
    // All accepted texts mean this local clock time. A zone offset, a fraction and trailing text
    // are ignored, so "+02:00" does not shift the hour. The time of day is required, and a leading
    // space is enough to refuse the text.
    const QDateTime may(QDate(2021, 5, 3), QTime(18, 22, 10), Qt::LocalTime);
    const struct {
        std::optional<QString> text;
        std::optional<QDateTime> date;
    } cases[] = {
        { QStringLiteral("2021:05:03 18:22:10"), may },
        { QStringLiteral("2021-05-03T18:22:10+02:00"), may },
        { QStringLiteral("2021:05:03 18:22:10.250 and more"), may },
        { QStringLiteral("2021:02:30 10:00:00"), std::nullopt },
        { QStringLiteral("2021:13:01 10:00:00"), std::nullopt },
        { QStringLiteral("0000:00:00 00:00:00"), std::nullopt },
        { QStringLiteral("2021:05:03 24:00:00"), std::nullopt },
        { QStringLiteral("2021:05:03"), std::nullopt },
        { QStringLiteral(" 2021:05:03 18:22:10"), std::nullopt },
        { QString(), std::nullopt },
        { std::nullopt, std::nullopt },
    };
    for (const auto& entry : cases)
        EXPECT_EQ(GalleryCatalog::captureDate(entry.text), entry.date)
            << entry.text.value_or("(null)").toStdString();
}

TEST(GalleryCatalog, CaptureTimesInTheSkippedSpringHourStayDated)
{
    const QByteArray previous = qgetenv("TZ");
    // Clocks in Berlin went from 02:00 straight to 03:00 on 28 March 2021, so 02:30 never occurred
    // there. The tzset call makes the C library take up the changed variable.
    qputenv("TZ", "Europe/Berlin");
    ::tzset();
    const std::optional<QDateTime> date = GalleryCatalog::captureDate(QStringLiteral("2021:03:28 02:30:00"));
    ASSERT_TRUE(date);
    // Only the day is checked; which time stands in for the missing one is left open.
    EXPECT_EQ(date->date(), QDate(2021, 3, 28));
    qputenv("TZ", previous);
    ::tzset();
}

TEST(GalleryCatalog, DatesFilesFromTheirFirstBytes)
{
    QTemporaryDir dir;
    const QByteArray original = datedJpeg("Exif.Photo.DateTimeOriginal", "2019:07:14 09:30:00");
    const QByteArray digitized = datedJpeg("Exif.Photo.DateTimeDigitized", "2018:01:02 03:04:05");
    const QByteArray big = withExif(encoded(cameraLike(900, 900), "JPG", 100),
        { { "Exif.Photo.DateTimeOriginal", "2017:06:01 08:00:00" } });
    ASSERT_GT(big.size(), GallerySource::kPrefixBytes) << "the photo must outgrow the prefix";
    // The two padded JPEGs differ only in where the comments lie. Before the EXIF segment they
    // push it out of the prefix and the photo has no date; behind it the prefix ends inside a
    // comment, yet the date is found. The digitized time serves when it is the only one present.
    const struct {
        const char* name;
        QByteArray bytes;
        std::optional<QDateTime> date;
    } cases[] = {
        { "original.jpg", original, QDateTime(QDate(2019, 7, 14), QTime(9, 30)) },
        { "digitized.jpg", digitized, QDateTime(QDate(2018, 1, 2), QTime(3, 4, 5)) },
        { "large.jpg", big, QDateTime(QDate(2017, 6, 1), QTime(8, 0)) },
        { "late.jpg", jpegWithLateExif(original, GallerySource::kPrefixBytes), std::nullopt },
        { "long-segment-after-exif.jpg", jpegWithCommentsAfterExif(original, GallerySource::kPrefixBytes),
            QDateTime(QDate(2019, 7, 14), QTime(9, 30)) },
        { "plain.jpg", encoded(filled(16, 16), "JPG"), std::nullopt },
        // An EXIF block whose first directory lies far outside it.
        { "bogus-offset.jpg", QByteArray::fromHex("ffd8ffe100124578696600004d4d002a7fffffff0000ffd9"),
            std::nullopt },
        { "image.png", encoded(filled(16, 16), "PNG"), std::nullopt },
        { "empty.jpg", QByteArray(), std::nullopt },
    };
    for (const auto& entry : cases) {
        const QString path = dir.path() + QLatin1Char('/') + QLatin1String(entry.name);
        writeFile(path, entry.bytes);
        EXPECT_EQ(await(GalleryCatalog::fileDate(GallerySource::fromFile(path))), entry.date) << entry.name;
    }
    // A file that cannot be read counts as undated and does not raise an error. The same holds for
    // the device library photo below, whose reads fail.
    EXPECT_EQ(
        await(GalleryCatalog::fileDate(GallerySource::fromFile(dir.path() + "/missing.jpg"))), std::nullopt);
    EXPECT_EQ(
        await(GalleryCatalog::fileDate(GallerySource().restore(QStringLiteral("asset:1")))), std::nullopt);
}

TEST(GalleryCatalog, ExifOfAPrefixCutAnywhereAfterTheMetadata)
{
    // The 3000 bytes are rounded up to one whole comment segment of 65,537 bytes, so the cut at
    // comment + 1000 falls well inside it.
    const QByteArray photo = jpegWithCommentsAfterExif(withGps(encoded(cameraLike(200, 200), "JPG")), 3000);
    const qsizetype comment = photo.indexOf(QByteArrayLiteral("\xFF\xFE"));
    const qsizetype scan = photo.indexOf(QByteArrayLiteral("\xFF\xDA"));
    ASSERT_GT(comment, 0);
    // Makes sure that the markers found lie in the expected order. An earlier match of the scan
    // marker, inside the metadata for instance, would put the cuts in the wrong places.
    ASSERT_GT(scan, comment);
    const struct {
        qsizetype cut;
        bool tags;
    } cases[] = {
        { photo.size(), true }, { (scan + photo.size()) / 2, true }, { scan, true },
        { comment + 1000, true }, // inside the segment after the EXIF block
        { comment, true }, { 40, false }, // inside the EXIF block
    };
    for (const auto& entry : cases) {
        const ExifTags tags = readExifTags(QByteArrayView(photo).first(entry.cut));
        EXPECT_EQ(tags.contains(QString::fromLatin1(exif_names::dateTimeOriginal)), entry.tags) << entry.cut;
        // Date and position come and go together: a cut inside the EXIF block yields neither, and
        // a cut at its end or later yields both.
        EXPECT_EQ(PhotoImportService::pointFromTags(tags).has_value(), entry.tags) << entry.cut;
    }
}

TEST(GalleryCatalog, IndexReportsEveryHundredPhotosAndKeepsKeysUnique)
{
    QList<std::pair<int, int>> reports;
    const GalleryCatalog catalog = await(GalleryCatalog::index(
        datedPhotos(250), [] { return true; },
        [&](int done, int total) {
            reports.append({ done, total });
        }));
    // The first number counts from 1 and names the photo just reached, so reports come at 1, 101
    // and 201, with a closing one at the full 250.
    EXPECT_EQ(reports, (QList<std::pair<int, int>> { { 1, 250 }, { 101, 250 }, { 201, 250 }, { 250, 250 } }));
    ASSERT_EQ(catalog.photos.size(), 250);
    EXPECT_FALSE(catalog.photos[0]->readPreviousEncoding);

    // The last photo given for a key, at that key's first position.
    QList<GalleryPhotoRef> photos = datedPhotos(3);
    photos << std::make_shared<GalleryPhoto>(photos[0]->key, GalleryPhoto::Reader(), GalleryPhoto::Reader(),
        QDateTime(QDate(2001, 1, 1), QTime(0, 0)), false, GalleryPhoto::MetadataReader());
    const GalleryCatalog unique = await(GalleryCatalog::index(photos, [] { return true; }, {}));
    ASSERT_EQ(unique.photos.size(), 3);
    EXPECT_EQ(unique.photos[0]->key, photos[0]->key);
    EXPECT_EQ(unique.photos[0]->date->date().year(), 2001);
    // The duplicate was built with false where the other photos have true, yet the catalog's entry
    // is readable.
    EXPECT_TRUE(unique.photos[0]->readable);

    // Stopped: what was dated so far.
    int asked = 0;
    // The sixth question gets the answer to stop. Five agreeing answers cover only two of the ten
    // photos, so the question is put more than once per photo, and stopping returns a shorter
    // catalog instead of failing.
    const GalleryCatalog stopped
        = await(GalleryCatalog::index(datedPhotos(10), [&] { return ++asked <= 5; }, {}));
    EXPECT_EQ(stopped.photos.size(), 2);
}

TEST(GalleryCatalog, SectionRoundTripsAndRefusesForeignOrOversizedSections)
{
    QList<GalleryPhotoRef> photos = datedPhotos(3);
    photos << std::make_shared<GalleryPhoto>(QStringLiteral("/photos/undated.jpg"), GalleryPhoto::Reader(),
        GalleryPhoto::Reader(), std::nullopt, true, GalleryPhoto::MetadataReader());
    const GalleryCatalog catalog(photos);
    const Json section = catalog.checkpoint();
    EXPECT_EQ(section["photos"][0], J(R"({"key":"/photos/0.jpg","date":"2015-01-01T12:00:00.000"})"));
    EXPECT_EQ(section["photos"][3]["date"], Json(nullptr));

    // A source for keys of another device: the dates survive the round trip, the photos are no
    // longer readable, and writing the restored catalog again gives the identical section.
    GallerySource other(nullptr, false);
    const GalleryCatalog restored = GalleryCatalog::restore(section, other);
    ASSERT_EQ(restored.photos.size(), 4);
    EXPECT_EQ(restored.photos[1]->date, photos[1]->date);
    EXPECT_FALSE(restored.photos[1]->readable);
    EXPECT_EQ(restored.checkpoint(), section);

    using Years = QList<std::pair<GalleryCatalog::Year, int>>;
    EXPECT_EQ(catalog.years(), (Years { { 2015, 1 }, { 2016, 1 }, { 2017, 1 }, { std::nullopt, 1 } }));
    // The selection keeps the catalog's order and hands out the same photo objects, not copies. An
    // empty year picks the undated photos.
    const QList<GalleryPhotoRef> chosen = catalog.select({ 2016, std::nullopt });
    ASSERT_EQ(chosen.size(), 2);
    EXPECT_EQ(chosen[0], photos[1]);
    EXPECT_EQ(chosen[1], photos[3]);

    Json full = J(R"({"schema":1,"photos":[]})");
    // Fills the section to exactly the limit, which is still accepted; the one photo added
    // afterwards makes it too large.
    for (int i = 0; i < GalleryCatalog::kMaxPhotos; ++i)
        full["photos"].push_back(Json { { "key", "/p/" + std::to_string(i) }, { "date", nullptr } });
    EXPECT_EQ(GalleryCatalog::restore(full, GallerySource()).photos.size(), GalleryCatalog::kMaxPhotos);
    full["photos"].push_back(Json { { "key", "/p/last" }, { "date", nullptr } });

    const Json refused[] = { full, J(R"({"schema":2,"photos":[]})"), J(R"({"schema":"1","photos":[]})"),
        J(R"({"schema":1,"photos":{}})"), J(R"({"schema":1})"), J("[]") };
    // Restoring is an ordinary call, while failureOf takes a task, so the call is wrapped in a
    // small coroutine that turns the exception into the task's failure.
    for (const Json& section : refused)
        EXPECT_EQ(failureOf<FormatError>([&]() -> QCoro::Task<void> {
            GalleryCatalog::restore(section, GallerySource());
            co_return;
        }()),
            QStringLiteral("Invalid gallery catalog"));
    const Json malformed[] = { J(R"({"schema":1,"photos":[{"key":1}]})"), J(R"({"schema":1,"photos":[3]})"),
        J(R"({"schema":1,"photos":[{"key":"/a","date":"yesterday"}]})"),
        J(R"({"schema":1,"photos":[{"key":"/a","date":5}]})") };
    // A bad entry inside a well-formed section has to raise an Error, but neither its exact type
    // nor its message is fixed here.
    for (const Json& section : malformed)
        EXPECT_THROW(GalleryCatalog::restore(section, GallerySource()), Error) << section.dump();
}
