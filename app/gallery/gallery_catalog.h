#pragma once

#include "core/json.h"
#include "gallery/gallery_source.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <functional>
#include <optional>
#include <set>
#include <utility>

namespace orvanta {

// The photos of a listed folder with the capture date of each, grouped into years for the year
// selection. Never changed once built.
class GalleryCatalog {
public:
    static constexpr int kSchema = 1;
    static constexpr qsizetype kMaxPhotos = 50'000;
    static constexpr int kReportEvery = 100;

    using Year = std::optional<int>;

    GalleryCatalog() = default;
    explicit GalleryCatalog(QList<GalleryPhotoRef> photos)
        : photos(std::move(photos))
    { }

    QList<GalleryPhotoRef> photos;

    // Dates every photo (one file prefix at a time, off the user-interface thread) in order, keeping
    // the last photo given for a key at the first position of that key. Reports after the 1st, 101st,
    // … and the last photo, each followed by one turn of the event loop. Stops, with what it dated,
    // once `isActive` turns false.
    static QCoro::Task<GalleryCatalog> index(QList<GalleryPhotoRef> photos, std::function<bool()> isActive,
        std::function<void(int done, int total)> onProgress);

    // The photo's own date, else the EXIF capture date in the first 262,144 bytes of its file; none
    // for library photos and whenever the file cannot be read or carries no valid date.
    static QCoro::Task<std::optional<QDateTime>> fileDate(GalleryPhotoRef photo);
    // The capture date of a file prefix (EXIF DateTimeOriginal, else DateTimeDigitized).
    static std::optional<QDateTime> prefixDate(const QByteArray& prefix);
    // "2021:05:03 18:22:10" or "2021-05-03T18:22:10…" as local time; none for any text that does not
    // name a real calendar date and clock time.
    static std::optional<QDateTime> captureDate(const std::optional<QString>& text);

    Json checkpoint() const;
    // FormatError "Invalid gallery catalog" for a foreign schema, no photo list or more than 50,000
    // photos; a malformed photo fails the whole restore.
    static GalleryCatalog restore(const Json& section, const GallerySource& source);

    // Years in the order each first occurs, with their photo counts; none stands for undated photos.
    QList<std::pair<Year, int>> years() const;
    QList<GalleryPhotoRef> select(const std::set<Year>& years) const;

    static Year yearOf(const GalleryPhoto& photo);
};

} // namespace orvanta
