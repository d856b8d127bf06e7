/*
 * Finds the capture dates of a photo list, groups the photos by year, and saves or rebuilds the
 * dated list. Indexing first makes the list unique by key, then dates each photo in turn: its own
 * date if it has one, else one read in a worker from the EXIF tags at the start of its file. The
 * checkpoint holds just keys and dates, so rebuilding it needs a source that supplies the readers
 * again. Year counts and year selection share one grouping rule, in which undated photos form a
 * group of their own.
 */
#include "gallery/gallery_catalog.h"

#include "core/errors.h"
#include "core/worker.h"

#include <QCoroTimer>
#include <QHash>
#include <QRegularExpression>
#include <chrono>

namespace orvanta {

namespace {

// One turn of the event loop, so that the screen repaints between progress reports.
QCoro::Task<void> yieldToEventLoop()
{
    // Even a zero wait suspends the coroutine; it is resumed by a timer once control is back in
    // the event loop.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

} // namespace

// Only the start of the text is matched, so whatever follows the seconds is ignored, including a
// fraction or a zone offset: "2021-05-03T18:22:10+09:00" gives 18:22:10 local time.
std::optional<QDateTime> GalleryCatalog::captureDate(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(\d{4})[:\-](\d{2})[:\-](\d{2})[T ](\d{2}):(\d{2}):(\d{2}))"));
    const QRegularExpressionMatch match = pattern.match(*text);
    if (!match.hasMatch())
        return std::nullopt;
    // Each capture is two or four ASCII digits, so toInt cannot fail or overflow here; range
    // errors are left to the date and time checks below.
    int numbers[6];
    for (int i = 0; i < 6; ++i)
        numbers[i] = match.capturedView(i + 1).toInt();
    // The six numbers must name a real day and clock time (no month 13, no 30 February, no all-zero
    // date). They are checked on their own rather than through a local time built from them: a time
    // in the hour that clocks skip in spring is still a capture time.
    const QDate date(numbers[0], numbers[1], numbers[2]);
    const QTime time(numbers[3], numbers[4], numbers[5]);
    if (!date.isValid() || !time.isValid() || date.year() != numbers[0] || date.month() != numbers[1]
        || date.day() != numbers[2] || time.hour() != numbers[3] || time.minute() != numbers[4]
        || time.second() != numbers[5])
        return std::nullopt;
    const QDateTime local(date, time, Qt::LocalTime);
    if (local.isValid())
        return local;
    // Inside the skipped hour: the same distance from the start of that day.
    const QDateTime shifted = date.startOfDay(Qt::LocalTime).addSecs(QTime(0, 0).secsTo(time));
    // On a day whose clocks jump from 02:00 to 03:00, 02:30 becomes midnight plus 9,000 elapsed
    // seconds, which reads 03:30.
    return shifted.isValid() ? std::optional<QDateTime>(shifted) : std::nullopt;
}

std::optional<QDateTime> GalleryCatalog::prefixDate(const QByteArray& prefix)
{
    const ExifTags tags = readExifTags(prefix);
    auto it = tags.constFind(QString::fromLatin1(exif_names::dateTimeOriginal));
    // The second tag is tried only when the first is absent. A first tag that is present but holds
    // no valid date yields none, without a look at the second.
    if (it == tags.constEnd())
        it = tags.constFind(QString::fromLatin1(exif_names::dateTimeDigitized));
    if (it == tags.constEnd())
        return std::nullopt;
    return captureDate(it->printable);
}

// The photo is taken by value, so the coroutine keeps it alive while the worker reads.
QCoro::Task<std::optional<QDateTime>> GalleryCatalog::fileDate(GalleryPhotoRef photo)
{
    if (photo->date)
        co_return photo->date;
    // These keys are not file paths and must not reach the prefix reader.
    if (photo->key.startsWith(QLatin1String("asset:")) || photo->key.startsWith(QLatin1String("remote:")))
        co_return std::nullopt;
    const QString path = photo->key;
    // Runs in the worker, so it captures a copy of the path and nothing of the photo. A failed
    // read becomes an empty date, which lets indexing go on to the next photo.
    auto read = [path]() -> std::optional<QDateTime> {
        try {
            return prefixDate(GallerySource::readPrefix(path).bytes);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    co_return co_await runInWorker(std::move(read));
}

// Photos are dated one at a time, so the result keeps the order of the unique list. `isActive`
// must be callable, while `onProgress` may be empty.
QCoro::Task<GalleryCatalog> GalleryCatalog::index(QList<GalleryPhotoRef> photos,
    std::function<bool()> isActive, std::function<void(int done, int total)> onProgress)
{
    // Unique by key: the first position of a key, the photo given last for it.
    QList<GalleryPhotoRef> unique;
    // Maps each key to its index in `unique`. For A1, B, A2, where A1 and A2 share a key, the list
    // becomes A2, B and the total is 2.
    QHash<QString, qsizetype> positions;
    positions.reserve(photos.size());
    for (const GalleryPhotoRef& photo : photos) {
        const auto it = positions.constFind(photo->key);
        if (it == positions.constEnd()) {
            positions.insert(photo->key, unique.size());
            unique << photo;
        } else {
            unique[*it] = photo;
        }
    }
    const int total = int(unique.size());
    QList<GalleryPhotoRef> dated;
    dated.reserve(total);
    for (int i = 0; i < total; ++i) {
        if (!isActive())
            break;
        const GalleryPhotoRef& photo = unique[i];
        const std::optional<QDateTime> date = co_await fileDate(photo);
        // Asked again because the answer may have changed during the read; the photo just read is
        // then left out.
        if (!isActive())
            break;
        // A new object carries the date, so the photo passed in stays as it was. Undated photos
        // are kept too, with an empty date.
        dated << std::make_shared<GalleryPhoto>(
            photo->key, photo->read, GalleryPhoto::Reader(), date, true, photo->loadMetadata);
        // With 250 photos this reports 1, 101, 201 and 250; the second condition supplies the last
        // one.
        if (i % kReportEvery == 0 || i == total - 1) {
            if (onProgress)
                onProgress(i + 1, total);
            co_await yieldToEventLoop();
        }
    }
    co_return GalleryCatalog(std::move(dated));
}

// Readers cannot be saved, so an entry is just a key and a date. An undated photo is written with
// a null date, which restore() reads back as undated.
Json GalleryCatalog::checkpoint() const
{
    Json list = Json::array();
    for (const GalleryPhotoRef& photo : photos) {
        Json entry = Json::object();
        entry["key"] = toJson(photo->key);
        entry["date"] = photo->date ? toJson(formatIso8601(photo->date->toLocalTime(), 3)) : Json(nullptr);
        list.push_back(std::move(entry));
    }
    Json section = Json::object();
    section["schema"] = kSchema;
    section["photos"] = std::move(list);
    return section;
}

// Everything is checked while a local list is built, so an exception leaves no half-filled catalog
// behind.
GalleryCatalog GalleryCatalog::restore(const Json& section, const GallerySource& source)
{
    const auto invalid = [] { return FormatError(QStringLiteral("Invalid gallery catalog")); };
    if (!section.is_object())
        throw invalid();
    const auto schema = section.find("schema");
    const auto list = section.find("photos");
    // The size is checked before space is reserved and before any entry is read.
    if (schema == section.end() || !schema->is_number() || *schema != Json(kSchema) || list == section.end()
        || !list->is_array() || qsizetype(list->size()) > kMaxPhotos)
        throw invalid();
    QList<GalleryPhotoRef> photos;
    photos.reserve(qsizetype(list->size()));
    for (const Json& element : *list) {
        if (!element.is_object())
            throw TypeError(QStringLiteral("Invalid gallery catalog photo"));
        const QString key = requireString(element, "key", QStringLiteral("Invalid gallery catalog photo"));
        const auto dateField = element.find("date");
        std::optional<QDateTime> date;
        // A missing date and a null one both mean undated. Any other value that is not a string,
        // or a string that does not parse, is an error rather than an undated photo.
        if (dateField != element.end() && !dateField->is_null()) {
            if (!dateField->is_string())
                throw TypeError(QStringLiteral("Invalid gallery catalog photo"));
            date = parseIso8601(toQString(*dateField));
            if (!date)
                throw FormatError(QStringLiteral("Invalid gallery catalog date"));
        }
        // The source rebuilds the readers and the readable flag from the key; only the date comes
        // from the saved entry.
        const GalleryPhotoRef restored = source.restore(key);
        photos << std::make_shared<GalleryPhoto>(
            key, restored->read, GalleryPhoto::Reader(), date, restored->readable, restored->loadMetadata);
    }
    return GalleryCatalog(std::move(photos));
}

// An undated photo gives an empty Year, which is a group like any other in years() and select().
GalleryCatalog::Year GalleryCatalog::yearOf(const GalleryPhoto& photo)
{
    return photo.date ? Year(photo.date->date().year()) : Year();
}

// A linear search keeps the order of first occurrence, which a map would lose. Photos from 2021,
// undated, 2021 and 2019 give 2021 with 2, none with 1, and 2019 with 1.
QList<std::pair<GalleryCatalog::Year, int>> GalleryCatalog::years() const
{
    QList<std::pair<Year, int>> counts;
    for (const GalleryPhotoRef& photo : photos) {
        const Year year = yearOf(*photo);
        auto it = std::find_if(
            counts.begin(), counts.end(), [&year](const auto& entry) { return entry.first == year; });
        if (it == counts.end())
            counts.append({ year, 1 });
        else
            ++it->second;
    }
    return counts;
}

// Uses the same grouping as years(), so choosing one year returns as many photos as its count
// there. An empty Year in the set selects the undated photos; an empty set selects nothing.
QList<GalleryPhotoRef> GalleryCatalog::select(const std::set<Year>& years) const
{
    QList<GalleryPhotoRef> chosen;
    for (const GalleryPhotoRef& photo : photos) {
        if (years.count(yearOf(*photo)))
            chosen << photo;
    }
    return chosen;
}

} // namespace orvanta
