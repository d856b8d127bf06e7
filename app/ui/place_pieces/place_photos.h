#pragma once

#include "core/async.h"
#include "core/clock.h"
#include "models/place.h"
#include "ui/shared/image_loader.h"

#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QStringList>
#include <QWidget>
#include <functional>

class QHBoxLayout;
class QVBoxLayout;

namespace orvanta {

class PlacesStore;
class PlacePhotoGallery;

// The imported photo links of a place that can be shown: texts of "photo_links" that are https
// addresses with a host and no user information, each once, in their order. A value that is not a
// list gives none.
QStringList importedPhotoLinks(const SavedPlace& place);

// A horizontal strip of a place's stored photos followed by its imported links. Each photo shows only
// once it has loaded; failures are left out (or, with `showUnavailable`, listed as remove buttons).
// Strip indexes: stored photo i is i, link j is the number of stored photos + j.
//
// setPhotos and setLinks always start a new load and forget hidden photos: owners call them with a
// place they just received, not on every rebuild.
class PlacePhotos : public QWidget {
    Q_OBJECT
public:
    static constexpr int batchSize = 3;
    static constexpr qint64 loadTimeoutMs = 12000;
    static constexpr int decodeWidth = 500;

    explicit PlacePhotos(PlacesStore* store, QWidget* parent = nullptr);
    ~PlacePhotos() override;

    void setPhotos(PlacePhotoRecords photos);
    void setLinks(QStringList links);
    // Absent: stored photos (links) show no remove control.
    void setOnRemovePhoto(std::function<QCoro::Task<void>(int index)> remove);
    void setOnRemoveLink(std::function<QCoro::Task<void>(QString link)> remove);
    // Told how many photos are shown, after each load and each hide.
    void setOnLoaded(std::function<void(int count)> onLoaded);
    void setThumbnailSize(QSize size);
    void setShowUnavailable(bool show);
    // Tests: the loader and clock instead of the published loader and the system clock.
    void setImageLoader(ImageLoader* loader) { m_loader = loader; }
    void setClock(Clock* clock) { m_clock = clock; }

    const PlacePhotoRecords& photos() const { return m_photos; }
    const QStringList& links() const { return m_links; }
    // Strip indexes shown as thumbnails, and of stored photos listed as missing.
    QList<int> shownIndexes() const;
    QList<int> missingIndexes() const;
    bool isLoading() const { return m_loading; }
    bool isBusy() const { return m_busy; }

    // Hides the photo at `index` after the current event (a thumbnail that failed to draw, a photo the
    // viewer found unavailable).
    void hidePhoto(int index);
    // Opens the viewer at the shown photo with strip index `index`.
    void openPhoto(int index);
    // Asks for confirmation and removes the photo with strip index `index` through the owner.
    QCoro::Task<void> removePhoto(int index);

    QSize sizeHint() const override;

signals:
    void loadFinished();

private:
    struct ReadyPhoto {
        int index = 0;
        QString url;
        ImageRequest request;
        QImage image;
    };

    void scheduleLoad();
    QCoro::Task<void> load(quint64 generation);
    QCoro::Task<std::optional<ReadyPhoto>> loadOne(int index, QString url, QString key);
    void rebuild();
    QCoro::Task<void> openGallery(int index);
    ImageLoader& loader() const { return m_loader ? *m_loader : ImageLoader::of(this); }
    Clock& clock() const { return m_clock ? *m_clock : Clock::system(); }
    int shownCount() const;

    PlacesStore* m_store;
    ImageLoader* m_loader = nullptr;
    Clock* m_clock = nullptr;
    PlacePhotoRecords m_photos;
    QStringList m_links;
    std::function<QCoro::Task<void>(int)> m_onRemovePhoto;
    std::function<QCoro::Task<void>(QString)> m_onRemoveLink;
    std::function<void(int)> m_onLoaded;
    QSize m_thumbnailSize { 160, 140 };
    bool m_showUnavailable = false;

    Generation m_generation;
    bool m_loadScheduled = false;
    bool m_loading = false;
    bool m_loadDone = false;
    bool m_busy = false;
    QList<ReadyPhoto> m_ready;
    QSet<int> m_hidden;

    QHBoxLayout* m_row = nullptr;
    QWidget* m_rowHost = nullptr;
    QVBoxLayout* m_missing = nullptr;
    QWidget* m_scroll = nullptr;
    AliveGuard m_alive;
};

} // namespace orvanta
