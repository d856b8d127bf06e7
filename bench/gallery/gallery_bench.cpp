// A photo folder of 10,000 files against its budgets (warm cache, same run):
//  - listing + dating every photo (`GalleryCatalog::index`) + its metadata (`GalleryPhoto::metadata`)
//    ≤ 0.5× the wall time of the exiv2 command printing the same tags of the same photos, 500 files
//    per process;
//  - ≤ 0.2 ms of CPU and ≤ 256 KiB read per photo;
//  - the longest stall of the user-interface thread meanwhile < 50 ms.
// The folder (a three-level tree: mostly small JPEGs with EXIF capture times, half of them with GPS;
// some without EXIF, some whose EXIF lies past the first 256 KiB, PNG, WebP and TIFF files, other
// files, and a link loop) is generated from a fixed seed into the given folder once and reused.
// Usage: gallery_bench [corpus folder]
#include "../await_task.h"
#include "core/worker.h"
#include "gallery/gallery_catalog.h"
#include "gallery/gallery_source.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <exiv2/exiv2.hpp>
#include <optional>

using namespace orvanta;

namespace {

// A finished corpus is reused without comparing it with these values: after changing the seed, the
// count or the mix, delete the corpus folder to have it generated again.
constexpr quint32 seed = 20261216;
constexpr int fileCount = 10'000;
// 9,800 photos, for instance, take 20 processes, the last one with 300 files.
constexpr int filesPerPeerProcess = 500;

QByteArray encoded(const QImage& image, const char* format, int quality = 85)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

// A colour gradient with random grain of -4 to 4 per pixel; qBound keeps values such as 254 + 4
// within a byte. It draws from the caller's generator, so the order and the sizes of the calls
// decide everything drawn later.
QImage picture(int width, int height, QRandomGenerator& random)
{
    QImage image(width, height, QImage::Format_RGB32);
    const int shift = int(random.bounded(256));
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int grain = int(random.bounded(9)) - 4;
            line[x] = qRgb(qBound(0, (x * 255 / width + shift) % 256 + grain, 255),
                qBound(0, y * 255 / height + grain, 255), qBound(0, 128 + grain, 255));
        }
    }
    return image;
}

// Writes EXIF tags into a copy of the JPEG held in memory and returns the new bytes. The tags
// depend on `index` alone and not on the random generator.
QByteArray withExif(const QByteArray& jpeg, int index, bool gps)
{
    auto image
        = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(jpeg.data()), long(jpeg.size()));
    image->readMetadata();
    Exiv2::ExifData data;
    char when[32];
    // Index 13 gives "2018:02:14 13:13:31", the seconds being 13 × 7 = 91 mod 60. Days end at 28,
    // so the date exists in every month.
    std::snprintf(when, sizeof when, "%04d:%02d:%02d %02d:%02d:%02d", 2015 + index % 10, 1 + index % 12,
        1 + index % 28, index % 24, index % 60, (index * 7) % 60);
    data["Exif.Photo.DateTimeOriginal"] = std::string(when);
    if (gps) {
        // Rationals for degrees, minutes and seconds: index 4 becomes 4°4′ S, 4°30′ E. Degrees
        // stay below 80 and 170, within the valid ranges.
        data["Exif.GPSInfo.GPSLatitudeRef"] = index % 4 ? "N" : "S";
        data["Exif.GPSInfo.GPSLatitude"]
            = std::to_string(index % 80) + "/1 " + std::to_string(index % 60) + "/1 0/1";
        data["Exif.GPSInfo.GPSLongitudeRef"] = index % 3 ? "E" : "W";
        data["Exif.GPSInfo.GPSLongitude"] = std::to_string(index % 170) + "/1 30/1 0/1";
    }
    image->setExifData(data);
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    // The read starts at the current position, so it has to be set back to the start to get the
    // whole file.
    io.seek(0, Exiv2::BasicIo::beg);
    const Exiv2::DataBuf buffer = io.read(long(io.size()));
    return QByteArray(reinterpret_cast<const char*>(buffer.pData_), buffer.size_);
}

// Comment segments in front of the metadata, pushing it past the first 256 KiB.
QByteArray withLateExif(const QByteArray& jpeg)
{
    // Each segment is a two-byte marker, a length of 0xFFFF that includes its own two bytes, and
    // 65,533 bytes of text: 65,537 bytes in all. Four of them make 262,148, just past 256 KiB
    // (262,144).
    QByteArray comments;
    while (comments.size() < GallerySource::kPrefixBytes) {
        comments += QByteArrayLiteral("\xFF\xFE\xFF\xFF");
        comments += QByteArray(0xFFFF - 2, 'x');
    }
    // The first two bytes are the start-of-image marker, which must stay in front; the comments go
    // between it and everything else.
    return jpeg.left(2) + comments + jpeg.mid(2);
}

// Creates the missing parent folders and replaces an existing file; the file is closed when it
// goes out of scope.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

// The corpus; a marker file records that it is complete.
void generate(const QString& root)
{
    if (QFile::exists(root + QStringLiteral("/.complete")))
        return;
    std::printf("generating %d files in %s\n", fileCount, qPrintable(root));
    // Without the marker the whole folder is deleted, whatever it holds. This clears away a
    // half-finished corpus, but it also means that the path given to the program must name a
    // folder that may be lost.
    QDir(root).removeRecursively();
    // One generator supplies the pictures first and then the kind of each file, so adding or
    // moving a draw changes the whole mix.
    QRandomGenerator random(seed);
    const QByteArray baseJpeg = encoded(picture(160, 120, random), "jpeg");
    const QImage small = picture(96, 72, random);
    const QByteArray png = encoded(small, "png");
    const QByteArray webp = encoded(small, "webp");
    const QByteArray tiff = encoded(small, "tiff");
    for (int i = 0; i < fileCount; ++i) {
        // File 1234 goes to year-4/month-3/day-2. The 10,000 files spread evenly over 1,000
        // folders, ten in each.
        const QString folder = QStringLiteral("%1/year-%2/month-%3/day-%4")
                                   .arg(root)
                                   .arg(i % 10)
                                   .arg((i / 10) % 10)
                                   .arg((i / 100) % 10);
        // Out of a hundred: 85 JPEGs with a date (GPS for even indices), 8 without EXIF, 2 with
        // late EXIF, one each of PNG, WebP and TIFF, and 2 that are no photos.
        const int kind = int(random.bounded(100));
        if (kind < 85)
            writeFile(folder + QStringLiteral("/IMG_%1.jpg").arg(i, 5, 10, QChar(u'0')),
                withExif(baseJpeg, i, i % 2 == 0));
        else if (kind < 93)
            writeFile(folder + QStringLiteral("/plain_%1.JPG").arg(i), baseJpeg);
        else if (kind < 95)
            writeFile(
                folder + QStringLiteral("/late_%1.jpeg").arg(i), withLateExif(withExif(baseJpeg, i, true)));
        else if (kind < 96)
            writeFile(folder + QStringLiteral("/image_%1.png").arg(i), png);
        else if (kind < 97)
            writeFile(folder + QStringLiteral("/image_%1.webp").arg(i), webp);
        else if (kind < 98)
            writeFile(folder + QStringLiteral("/image_%1.tiff").arg(i), tiff);
        else
            writeFile(folder + QStringLiteral("/notes_%1.txt").arg(i), "not a photo");
    }
    // Made after the loop, since the folder year-0 has to exist. It points back to the root, so a
    // listing that followed links without a check would go round in circles.
    QFile::link(root, root + QStringLiteral("/year-0/loop"));
    // Must stay the last step: a run that is interrupted earlier leaves no marker, and the next
    // one starts afresh.
    writeFile(root + QStringLiteral("/.complete"), "");
}

// CPU time of the whole process, worker threads included; only the difference between two calls is
// of use.
double cpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Bytes this process read through read(2) and friends so far.
qint64 bytesRead()
{
    // rchar also counts reads answered from the page cache, so a warm cache does not hide them. It
    // is a running total, to be used as a difference; -1 means that it could not be read.
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// The results of one pass. listedMs, indexedMs and wallMs all count from the same start, so the
// indexing alone took indexedMs - listedMs.
struct Run {
    double wallMs = 0;
    double cpuMs = 0;
    qint64 bytes = 0;
    int photos = 0;
    int dated = 0;
    int located = 0;
    int reports = 0;
    qint64 stallMs = 0;
    double listedMs = 0;
    double indexedMs = 0;
};

// Runs the three stages in turn, listing in a worker, indexing, then reading each photo's
// metadata, while a timer on the calling thread records how long that thread was kept from its
// events.
Run ours(const QString& root)
{
    Run run;
    // A probe on the user-interface thread: the longest gap between its ticks is the longest stall.
    QElapsedTimer sinceTick;
    qint64 worst = 0;
    QTimer probe;
    probe.setInterval(5);
    // restart() returns the milliseconds since the last tick and starts counting again. An idle
    // thread shows gaps of about 5 ms; work that holds it for 60 ms shows up as a gap of at least
    // that.
    QObject::connect(&probe, &QTimer::timeout, [&] { worst = std::max(worst, sinceTick.restart()); });
    const qint64 bytesBefore = bytesRead();
    const double cpuBefore = cpuMs();
    QElapsedTimer wall;
    wall.start();
    sinceTick.start();
    probe.start();

    // As `GallerySource::all` lists: in a worker.
    auto list = [root] {
        // Never set, so the listing runs to its end.
        std::atomic<bool> cancelled = false;
        return GallerySource::listPhotos(root, cancelled);
    };
    // Awaited on the thread of the probe, whose ticks can arrive only while an event loop runs
    // here.
    const QStringList paths = awaitTask(runInWorker(std::move(list)));
    run.listedMs = wall.nsecsElapsed() / 1e6;
    QList<GalleryPhotoRef> photos;
    photos.reserve(paths.size());
    for (const QString& path : paths)
        photos << GallerySource::fromFile(path);
    auto onProgress = [&run](int, int) { ++run.reports; };
    const GalleryCatalog catalog = awaitTask(GalleryCatalog::index(
        photos, [] { return true; }, onProgress));
    run.indexedMs = wall.nsecsElapsed() / 1e6;
    // Metadata is awaited one photo at a time, so this stage gains nothing from overlapping reads.
    // The dates counted here were set on the photos earlier, while positions come from the
    // metadata.
    for (const GalleryPhotoRef& photo : catalog.photos) {
        const GalleryMetadata metadata = awaitTask(photo->metadata());
        run.located += metadata.point ? 1 : 0;
        run.dated += photo->date ? 1 : 0;
    }

    probe.stop();
    run.wallMs = wall.nsecsElapsed() / 1e6;
    run.cpuMs = cpuMs() - cpuBefore;
    run.bytes = bytesRead() - bytesBefore;
    run.photos = int(catalog.photos.size());
    run.stallMs = worst;
    return run;
}

// Runs the exiv2 command over the photos in batches, one process after another, and returns the
// total wall time with process starts included.
double peer(const QStringList& photos)
{
    QElapsedTimer wall;
    wall.start();
    for (qsizetype at = 0; at < photos.size(); at += filesPerPeerProcess) {
        QProcess process;
        // Discarded, so that neither a terminal nor a pipe reader adds to the time.
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(QStringLiteral("exiv2"),
            QStringList { QStringLiteral("-q"), QStringLiteral("-Pkv"), QStringLiteral("-K"),
                QStringLiteral("Exif.Photo.DateTimeOriginal"), QStringLiteral("-K"),
                QStringLiteral("Exif.Photo.DateTimeDigitized"), QStringLiteral("-K"),
                QStringLiteral("Exif.GPSInfo.GPSLatitudeRef"), QStringLiteral("-K"),
                QStringLiteral("Exif.GPSInfo.GPSLatitude"), QStringLiteral("-K"),
                QStringLiteral("Exif.GPSInfo.GPSLongitudeRef"), QStringLiteral("-K"),
                QStringLiteral("Exif.GPSInfo.GPSLongitude") }
                + photos.mid(at, filesPerPeerProcess));
        // -1 waits without limit; the default would give up after 30 seconds and let the next
        // batch start beside this one.
        process.waitForFinished(-1);
    }
    return wall.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Line buffering shows each result as soon as it is printed, even when the output goes to a
    // pipe or a file. It has to be set before the first output.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                  : QCoreApplication::applicationDirPath() + QStringLiteral("/corpus");
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    generate(root);

    (void)ours(root); // warms the page cache and loads the metadata plug-in
    const Run run = ours(root);
    // The budget is for the sum over all threads: 9,800 photos at 0.2 ms allow 1,960 ms of CPU.
    const double perPhotoCpu = run.cpuMs / run.photos;
    const double perPhotoBytes = double(run.bytes) / run.photos;
    std::printf("photos %d, dated %d, with a position %d, progress reports %d\n", run.photos, run.dated,
        run.located, run.reports);
    std::printf("ours: listed after %.1f ms, dated after %.1f ms, metadata read after %.1f ms\n",
        run.listedMs, run.indexedMs, run.wallMs);
    std::printf("ours: wall %.1f ms, CPU %.1f ms (%.3f ms per photo, budget <= 0.200) %s\n", run.wallMs,
        run.cpuMs, perPhotoCpu, perPhotoCpu <= 0.2 ? "ok" : "OVER");
    std::printf("read %.1f KiB per photo (budget <= 256) %s\n", perPhotoBytes / 1024,
        perPhotoBytes <= 256 * 1024 ? "ok" : "OVER");
    std::printf("longest user-interface stall %lld ms (budget < 50) %s\n", qlonglong(run.stallMs),
        run.stallMs < 50 ? "ok" : "OVER");

    if (QStandardPaths::findExecutable(QStringLiteral("exiv2")).isEmpty()) {
        std::printf("exiv2 command not found: comparison skipped\n");
        return 0;
    }
    std::atomic<bool> cancelled = false;
    // Listed by the same function as in ours(), so both sides read the same photos.
    const QStringList photos = GallerySource::listPhotos(root, cancelled);
    (void)peer(photos);
    const double theirs = peer(photos);
    // Our time includes finding the files, while the command is handed the finished list: 900 ms
    // against 2,000 ms gives 0.45, within the budget.
    const double ratio = run.wallMs / theirs;
    std::printf("exiv2 command, %d files per process: wall %.1f ms\n", filesPerPeerProcess, theirs);
    std::printf("ratio %.2f (budget <= 0.50) %s\n", ratio, ratio <= 0.5 ? "ok" : "OVER");
    // Zero even when a line says OVER: the verdicts are printed, not returned.
    return 0;
}
