// Photo work against its budgets:
//  (a) EXIF tags and point of 1,000 photos ≤ 1.3× a bare exiv2 open + readMetadata of the same
//      buffers, and faster than running the exiv2 command once per file;
//  (b) thumbnails of the 1,000 photos optimised to 1600 px ≤ 1.0× `mogrify -thumbnail 240x240
//      -quality 65` over the same files in one process (both on one thread);
//  (c) optimising a 4000 × 3000 photo ≤ 3× one decode + smooth scale to 1600 + one quality-88 encode.
// The corpus (1,000 photos of 3000 × 2000 and 20 of 4000 × 3000, JPEG quality 90, GPS and capture
// time written by exiv2) is generated from a fixed seed into the given folder once and reused.
// Usage: photos_bench [corpus folder [parts, e.g. "ac"]]
#include "../await_task.h"
#include "services/exif_tags.h"
#include "services/photo_codec.h"
#include "services/photo_import_service.h"
#include "services/photo_optimizer.h"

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
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <cstdio>
#include <exiv2/exiv2.hpp>
#include <functional>

using namespace orvanta;

namespace {

// Photos already in the corpus folder are reused by name alone, so a new seed, size or tag shows
// only after the old files are deleted.
constexpr quint32 seed = 20260101;
constexpr int photoCount = 1000;
constexpr int largeCount = 20;

// Draws a red ramp across, a green one down and a blue one fading down, with noise of -3 to 3 on
// each pixel. The shift is drawn from the generator before the noise, so the same seed and size
// give the same picture, and another order of draws would give another one.
QImage scenery(int width, int height, quint32 photoSeed)
{
    QRandomGenerator random(photoSeed);
    QImage image(width, height, QImage::Format_RGB32);
    const int hueShift = int(random.bounded(256));
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const int sky = y * 255 / height;
        for (int x = 0; x < width; ++x) {
            const int grain = int(random.bounded(7)) - 3;
            // The shifted ramp wraps at 256, which puts a sharp vertical edge in the picture: with
            // a shift of 200 and a width of 3000, x = 600 gives 51 + 200 = 251, while x = 700
            // gives 59 + 200 = 259, which becomes 3. The noise can leave 0 to 255, hence the
            // bounds.
            line[x] = qRgb(qBound(0, (x * 255 / width + hueShift) % 256 + grain, 255),
                qBound(0, sky + grain, 255), qBound(0, 255 - sky / 2 + grain, 255));
        }
    }
    return image;
}

QByteArray jpegOf(const QImage& image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

// Writes a position and a capture time derived from the index into a copy of the JPEG. Index 61,
// for example, becomes 61° 1' 12.34" N, 61° 30' E. The fixed seconds and the 30 minutes keep every
// position off 0, 0, even for index 0.
QByteArray tagged(const QByteArray& jpeg, int index)
{
    auto image
        = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(jpeg.data()), long(jpeg.size()));
    image->readMetadata();
    Exiv2::ExifData data;
    data["Exif.GPSInfo.GPSLatitudeRef"] = index % 2 ? "N" : "S";
    data["Exif.GPSInfo.GPSLatitude"]
        = std::to_string(index % 90) + "/1 " + std::to_string(index % 60) + "/1 1234/100";
    data["Exif.GPSInfo.GPSLongitudeRef"] = index % 3 ? "E" : "W";
    data["Exif.GPSInfo.GPSLongitude"] = std::to_string(index % 180) + "/1 30/1 0/1";
    data["Exif.Photo.DateTimeOriginal"] = "2024:05:01 10:20:30";
    image->setExifData(data);
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    // Reading starts at the current position, so the image is rewound first to get the whole file
    // with its new metadata.
    io.seek(0, Exiv2::BasicIo::beg);
    const Exiv2::DataBuf buffer = io.read(long(io.size()));
    // Copies the bytes, since the buffer frees its own when the function returns.
    return QByteArray(reinterpret_cast<const char*>(buffer.pData_), buffer.size_);
}

// Returns the paths of all photos in index order and generates just those whose file does not
// exist, so an interrupted run is taken up where it stopped.
QStringList corpus(const QString& folder, const QString& prefix, int count, QSize size, quint32 firstSeed)
{
    QDir().mkpath(folder);
    QStringList paths;
    QList<int> missing;
    for (int i = 0; i < count; ++i) {
        paths << QStringLiteral("%1/%2-%3.jpg").arg(folder, prefix).arg(i, 4, 10, QChar(u'0'));
        if (!QFile::exists(paths.last()))
            missing << i;
    }
    if (!missing.isEmpty())
        std::printf("generating %lld photos of %d x %d in %s\n", qlonglong(missing.size()), size.width(),
            size.height(), qPrintable(folder));
    // Runs on several threads and returns when all photos are written. Each photo depends on its
    // index alone, so the order in which the threads finish does not change the corpus.
    QtConcurrent::blockingMap(missing, [&](int i) {
        const QByteArray bytes
            = tagged(jpegOf(scenery(size.width(), size.height(), firstSeed + quint32(i)), 90), i);
        // Written under another name and renamed when complete: a run stopped halfway then leaves
        // a .part file, which the next run overwrites, and not a truncated .jpg that it would take
        // as finished.
        QFile file(paths[i] + QStringLiteral(".part"));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        file.close();
        file.rename(paths[i]);
    });
    return paths;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// The best of `runs` timings of `work`, in milliseconds: the least disturbed by other load.
double best(int runs, const std::function<void()>& work)
{
    double fastest = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        fastest = std::min(fastest, timer.nsecsElapsed() / 1e6);
    }
    return fastest;
}

// Tallies kept by report() for the summary and the exit code; a comparison skipped for want of a
// command enters neither.
int verdicts = 0;
int over = 0;

// Prints one comparison and counts it. With a budget of 1.3, 120 ms against 100 ms is a ratio of
// 1.20 and passes, 150 ms is over; a ratio equal to the budget still passes.
void report(const char* what, double ours, double theirs, double budget)
{
    const double ratio = ours / theirs;
    ++verdicts;
    if (ratio > budget)
        ++over;
    std::printf("%-58s ours %9.1f ms  peer %9.1f ms  ratio %.2f (budget <= %.2f) %s\n", what, ours, theirs,
        ratio, budget, ratio <= budget ? "ok" : "OVER");
}

bool hasCommand(const char* name)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Line buffering lets each result appear as soon as it is printed, also when the output goes
    // to a pipe or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                    : QCoreApplication::applicationDirPath() + QStringLiteral("/corpus");
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    allowCameraSizedPhotos();

    const QStringList photos = corpus(
        folder + QStringLiteral("/3000x2000"), QStringLiteral("photo"), photoCount, { 3000, 2000 }, seed);
    // The large photos' seeds start 100,000 further on, clear of the 1,000 used above, so no
    // picture is drawn from the same seed twice.
    const QStringList large = corpus(folder + QStringLiteral("/4000x3000"), QStringLiteral("large"),
        largeCount, { 4000, 3000 }, seed + 100000);

    // A second argument picks the parts to run ("ac"); all by default.
    const QString parts = argc > 2 ? QString::fromLatin1(argv[2]) : QStringLiteral("abc");

    // (a) metadata
    if (parts.contains(u'a')) {
        // Read into memory beforehand, so that neither side's time includes the disk.
        QList<QByteArray> buffers;
        for (const QString& path : photos)
            buffers << readAll(path);
        int points = 0;
        const double ours = best(5, [&] {
            // Reset in each of the five runs; otherwise the printed count would be five times too
            // high.
            points = 0;
            for (const QByteArray& bytes : buffers)
                points += PhotoImportService::pointFromTags(readExifTags(bytes)) ? 1 : 0;
        });
        const double raw = best(5, [&] {
            for (const QByteArray& bytes : buffers) {
                auto image = Exiv2::ImageFactory::open(
                    reinterpret_cast<const Exiv2::byte*>(bytes.data()), long(bytes.size()));
                image->readMetadata();
            }
        });
        std::printf("(a) points found: %d of %d\n", points, int(buffers.size()));
        report("(a) tags + point vs exiv2 open + readMetadata", ours, raw, 1.3);
        if (hasCommand("exiv2")) {
            // Timed once, as a single run already starts 1,000 processes.
            const double command = best(1, [&] {
                for (const QString& path : photos) {
                    QProcess process;
                    process.start(QStringLiteral("exiv2"),
                        { QStringLiteral("-q"), QStringLiteral("-Pkv"), QStringLiteral("-K"),
                            QStringLiteral("Exif.GPSInfo.GPSLatitude"), QStringLiteral("-K"),
                            QStringLiteral("Exif.Photo.DateTimeOriginal"), path });
                    process.waitForFinished(-1);
                }
            });
            report("(a) tags + point vs the exiv2 command once per file", ours, command, 1.0);
        } else {
            std::printf("(a) exiv2 command not found: comparison skipped\n");
        }
    }

    // (b) thumbnails of photos optimised to 1600 px, one thread on both sides
    if (parts.contains(u'b')) {
        // Optimising happens outside the timing and its results are kept between runs. After a
        // change to the optimiser this folder has to be deleted, or the thumbnails are still made
        // from the old files.
        const QString optimised = folder + QStringLiteral("/optimised");
        QDir().mkpath(optimised);
        QStringList files;
        for (const QString& path : photos) {
            files << optimised + u'/' + QFileInfo(path).fileName();
            if (QFile::exists(files.last()))
                continue;
            PhotoDraft draft;
            draft.bytes = readAll(path);
            const PhotoDraft result = awaitTask(PhotoOptimizer::optimize(std::move(draft)));
            QFile file(files.last());
            file.open(QIODevice::WriteOnly);
            file.write(result.bytes);
        }
        // Set after the optimising above and undone at the end of this part, so the limit holds
        // for the thumbnails alone and part (c) gets its threads back.
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        // Reading the files is timed here, because mogrify has to read them too.
        const double ours = best(3, [&] {
            for (const QString& path : files)
                (void)awaitTask(PhotoOptimizer::thumbnail(readAll(path)));
        });
        if (hasCommand("mogrify")) {
            const QString out = folder + QStringLiteral("/thumbnails");
            QDir().mkpath(out);
            const double peer = best(3, [&] {
                QProcess process;
                auto environment = QProcessEnvironment::systemEnvironment();
                environment.insert(QStringLiteral("MAGICK_THREAD_LIMIT"), QStringLiteral("1"));
                process.setProcessEnvironment(environment);
                // The -path option sends the results to another folder; without it mogrify would
                // overwrite the optimised photos, and later runs would measure thumbnails of
                // thumbnails.
                process.start(QStringLiteral("mogrify"),
                    QStringList { QStringLiteral("-path"), out, QStringLiteral("-thumbnail"),
                        QStringLiteral("240x240"), QStringLiteral("-quality"), QStringLiteral("65") }
                        + files);
                process.waitForFinished(-1);
            });
            report("(b) thumbnails vs mogrify -thumbnail 240x240 -quality 65", ours, peer, 1.0);
        } else {
            std::printf("(b) mogrify not found: comparison skipped (ours %.1f ms)\n", ours);
        }
        QThreadPool::globalInstance()->setMaxThreadCount(QThread::idealThreadCount());
    }

    // (c) optimising 4000 x 3000 photos
    if (parts.contains(u'c')) {
        QList<QByteArray> buffers;
        for (const QString& path : large)
            buffers << readAll(path);
        const double ours = best(3, [&] {
            for (const QByteArray& bytes : buffers) {
                PhotoDraft draft;
                draft.bytes = bytes;
                (void)awaitTask(PhotoOptimizer::optimize(std::move(draft)));
            }
        });
        // The photos are 4:3 like the 1600 x 1200 box, so scaling them fills it exactly.
        const double reference = best(3, [&] {
            for (const QByteArray& bytes : buffers) {
                const QImage image = QImage::fromData(bytes);
                (void)jpegOf(image.scaled(1600, 1200, Qt::KeepAspectRatio, Qt::SmoothTransformation), 88);
            }
        });
        report("(c) optimize vs decode + scale to 1600 + one q88 encode", ours, reference, 3.0);
        // Where the time of one photo goes, to read the ratio by.
        QImage image;
        QImage scaled;
        QByteArray q88;
        // These steps feed one another and must stay in this order: the decoded image goes to both
        // filters, and the box filter's result to the encoder. The smooth scale is timed just for
        // comparison and its result dropped.
        const double decode = best(3, [&] { image = decodePhoto(buffers.first()); });
        const double box = best(3, [&] { scaled = PhotoOptimizer::atEdge(image, 1600); });
        const double smooth
            = best(3, [&] { (void)image.scaled(1600, 1200, Qt::KeepAspectRatio, Qt::SmoothTransformation); });
        const double encode = best(3, [&] { q88 = jpegOf(scaled, 88); });
        std::printf(
            "(c) one photo: decode %.1f ms, box filter %.1f ms (Qt smooth %.1f ms), q88 encode %.1f ms "
            "(%lld bytes)\n",
            decode, box, smooth, encode, qlonglong(q88.size()));
    }
    std::printf("%d of %d ratios within budget\n", verdicts - over, verdicts);
    // A script can rely on the exit code: 1 as soon as one ratio is over its budget, 0 otherwise,
    // also when comparisons were skipped or no part was picked.
    return over == 0 ? 0 : 1;
}
