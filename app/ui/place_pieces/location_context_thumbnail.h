#pragma once

#include "core/async.h"
#include "models/place.h"
#include "models/place_geography.h"

#include <QCoroTask>
#include <QImage>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace orvanta {

class ImageCredits;
class ImageLoader;

// A freely licensed photo of a place or its surroundings, with what its credit needs.
struct LocationContextPhoto {
    QUrl imageUrl;
    QUrl descriptionPage; // identifies the credit
    QString artist;
    QString license;
    QString objectName;
    QString credit;
};

// The looked-up city and country of a place, when the caller has a lookup running; none: no lookup.
using PlaceGeographyLookup = std::function<QCoro::Task<std::optional<PlaceGeography>>()>;

// Finds the map thumbnail photo of a place in a language; none when there is none.
using LocationContextPhotoFinder = std::function<QCoro::Task<std::optional<LocationContextPhoto>>(
    const SavedPlace& place, const QString& language, const PlaceGeographyLookup& geography)>;

// The "User-Agent" of image downloads from public photo hosts: product, version, and the contact
// web address and e-mail the build names (left out when the build names none).
QString publicImageUserAgent(const QString& contactUrl, const QString& contactEmail);
QString publicImageUserAgent();

// The key of one lookup: language, name, city, latitude and longitude. Moving the map does not change
// it; a new language, name, city or point does.
QString locationContextLookupKey(const QString& language, const SavedPlace& place);

// A small public photo of a place for the compact map dock, credited in the image credits, or a
// neutral place symbol while there is none. One lookup per distinct key; an answer that arrives after
// a newer lookup started is dropped. A download that fails leaves the symbol until the key changes.
class LocationContextThumbnail : public QWidget {
    Q_OBJECT
public:
    // Frames what the thumbnail shows (the dock gives it size, corners and position); the caption is
    // never given here.
    using Builder = std::function<QWidget*(QWidget* content, const std::optional<QString>& caption)>;

    LocationContextThumbnail(
        SavedPlace place, Builder builder, PlaceGeographyLookup geography = {}, QWidget* parent = nullptr);
    ~LocationContextThumbnail() override;

    void setPlace(SavedPlace place);
    void setGeography(PlaceGeographyLookup geography) { m_geography = std::move(geography); }
    // Tests; without one the thumbnail asks the link table's map-thumbnail finder.
    void setFinder(LocationContextPhotoFinder finder);
    void setCredits(ImageCredits* credits) { m_credits = credits; }
    void setImageLoader(ImageLoader* loader) { m_loader = loader; }

    const QString& lookupKey() const { return m_lookupKey; }
    int lookupCount() const { return m_lookups; }
    bool showsPhoto() const { return !m_image.isNull(); }
    const QImage& image() const { return m_image; }

    static constexpr int kDecodeHeight = 256;
    // Larger downloads are no photo: the host is not ours to trust with memory.
    static constexpr qint64 kMaxImageBytes = 8LL * 1024 * 1024;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void load();
    QCoro::Task<void> lookup(quint64 generation, QString language, SavedPlace place);
    void showPlaceholder();
    void showImage(const QImage& image);
    void present(QWidget* content);

    SavedPlace m_place;
    Builder m_builder;
    PlaceGeographyLookup m_geography;
    LocationContextPhotoFinder m_finder;
    ImageCredits* m_credits = nullptr;
    ImageLoader* m_loader = nullptr;
    QString m_lookupKey;
    Generation m_generation;
    int m_lookups = 0;
    QImage m_image;
    QVBoxLayout* m_layout;
    QWidget* m_shown = nullptr;
    AliveGuard m_alive;
};

} // namespace orvanta
