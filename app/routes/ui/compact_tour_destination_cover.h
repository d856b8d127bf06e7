#pragma once

#include "core/async.h"
#include "links/routes.h"
#include "models/place.h"
#include "routes/destination_photos.h"
#include "services/image_credits.h"
#include "ui/place_pieces/country_labels.h"
#include "ui/shared/archive_cover.h"

#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;

namespace orvanta {

class ImageLoader;

// The 13 ways the program's languages write Japan (and its code), compared trimmed and lower-cased.
bool isJapanDestination(const QString& text);

// What starts a new lookup: language, destination, title, the place and every stop's city and country.
QString compactCoverLookupKey(const QString& language, const TourDestinationCoverArgs& args);

// The text a tour's photo is looked up for: a destination other than the title; else the one city
// of all stops; else the destination, or the name of the one country of all stops in `language`.
QString compactCoverSubject(
    const TourDestinationCoverArgs& args, const CountryLabels* labels, const QString& language);

// The credit of a shown photo; without an object name the title is the description page's file name.
ImageCredit compactCoverCredit(const TourDestinationPhoto& photo);

// What a tour card shows while it has no photo of its own.
struct CompactCoverFallback {
    bool japan = false;
    std::optional<PlacePhotoRecord> stored;
    std::optional<QString> link;
};
CompactCoverFallback compactCoverFallback(const TourDestinationCoverArgs& args);

// The header card of the tour and place detail: a credited public photo of the destination or the
// place, else the tour's own fallback (the built-in Fuji photo for Japan tours, a stop's stored photo)
// or the bare gradient, with the name over its lower edge. The credit goes to the image credit
// register; the card shows none.
class CompactTourDestinationCover : public QWidget {
    Q_OBJECT
public:
    // The finder's two operations; tests put scripted ones in.
    struct Finder {
        std::function<QCoro::Task<DestinationPhotoAnswer>(SavedPlace place, QString language)> forPlaceCover;
        std::function<QCoro::Task<DestinationPhotoAnswer>(QString subject, QString language)>
            forRotatingDestination;
        static Finder shared();
    };

    static constexpr int kFallbackWidth = 540;
    static constexpr qint64 kMaxImageBytes = 8LL * 1024 * 1024;
    static constexpr int kRadius = 16;
    inline static const QString kJapanAsset = QStringLiteral(":/assets/tour_covers/japan-fuji.jpg");

    explicit CompactTourDestinationCover(TourDestinationCoverArgs args, QWidget* parent = nullptr);
    ~CompactTourDestinationCover() override;

    void setArgs(TourDestinationCoverArgs args);
    void setFinder(Finder finder) { m_finder = std::move(finder); }
    void setCredits(ImageCredits* credits) { m_credits = credits; }
    void setImageLoader(ImageLoader* loader) { m_loader = loader; }

    const QString& lookupKey() const { return m_key; }
    int lookups() const { return m_lookups; }
    // The subject of the last tour lookup (empty: no lookup was made).
    const QString& lastSubject() const { return m_subject; }
    bool showsPhoto() const { return !m_photoImage.isNull(); }
    bool showsJapanPhoto() const;
    ArchiveCover* storedCover() const { return m_archive; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshLookup();
    void rebuildFallback();
    void arrange();
    void updateFace();
    QCoro::Task<void> lookup(quint64 generation, QString language);
    QCoro::Task<DestinationPhotoAnswer> tourPhoto(QString language);
    int minimumCardHeight() const;

    TourDestinationCoverArgs m_args;
    Finder m_finder;
    ImageCredits* m_credits = nullptr;
    ImageLoader* m_loader = nullptr;
    QString m_key;
    QString m_subject;
    Generation m_generation;
    int m_lookups = 0;
    QImage m_photoImage;
    QPointer<ArchiveCover> m_archive;
    QWidget* m_japan = nullptr;
    QWidget* m_photo = nullptr;
    QWidget* m_shade = nullptr;
    QLabel* m_title = nullptr;
    AliveGuard m_alive;
};

} // namespace orvanta
