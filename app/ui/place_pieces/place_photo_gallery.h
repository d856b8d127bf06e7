#pragma once

#include "core/async.h"
#include "services/places_store.h"
#include "ui/shared/image_loader.h"

#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QTransform>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;

namespace orvanta {

class IconButton;
class SwipeTracker;

// One photo handed to the viewer: its strip index (reported back when it turns out unavailable), the
// smaller image the strip already shows, and how to get the address of the full-size photo.
struct PlaceGalleryPhoto {
    int index = 0;
    QImage image;
    std::function<QCoro::Task<QString>()> loadUrl;
};

// One page of the viewer: the strip's image until the full-size photo arrives, in a zoom area
// (scale 1 to 5; panning only while zoomed, never past the photo's edges; double click toggles 2x).
class GalleryImage : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal maxScale = 5;

    GalleryImage(PlaceGalleryPhoto photo, ImageLoader& loader, QWidget* parent = nullptr);

    const PlaceGalleryPhoto& photo() const { return m_photo; }
    bool isZoomed() const { return m_zoomed; }
    bool hasFullImage() const { return m_full; }
    const QTransform& transformation() const { return m_transform; }
    void resetZoom() { setTransformation(QTransform()); }
    void setTransformation(const QTransform& transform);

signals:
    void unavailable();
    void zoomChanged(bool zoomed);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QCoro::Task<void> loadFull();
    QRectF fittedRect() const;
    QTransform clamped(QTransform transform) const;
    void fail();

    PlaceGalleryPhoto m_photo;
    ImageLoader& m_loader;
    QImage m_image;
    bool m_full = false;
    bool m_failed = false;
    QTransform m_transform;
    bool m_zoomed = false;
    std::optional<QPointF> m_panFrom;
    AliveGuard m_alive;
};

// The full-screen viewer of a place's photos: one photo per page on black, paged by dragging, by the
// chevrons and by the arrow keys; closes on Escape, with the close button, when its last photo turns
// out unavailable and on sign-out.
class PlacePhotoGallery : public QWidget {
    Q_OBJECT
public:
    static constexpr int pageAnimationMs = 220;

    PlacePhotoGallery(QList<PlaceGalleryPhoto> photos, int initialIndex,
        std::function<void(int index)> onUnavailable, SessionChanges sessionChanges,
        QWidget* parent = nullptr);
    ~PlacePhotoGallery() override;

    // Pushes the viewer as a full-screen page over the root navigator of `context`; completes when it
    // closes.
    static QCoro::Task<void> open(QWidget* context, QList<PlaceGalleryPhoto> photos, int initialIndex,
        std::function<void(int index)> onUnavailable, SessionChanges sessionChanges);

    int page() const { return m_page; }
    int count() const { return int(m_photos.size()); }
    bool isZoomed() const { return m_zoomed; }
    QList<int> photoIndexes() const;
    GalleryImage* currentImage() const;

    // Moves one page back (-1) or forward (+1), animated; nothing while zoomed.
    void move(int step);
    // A photo (by strip index) could not be shown: it leaves the viewer and the owner is told, once.
    void reportUnavailable(int index);
    void leave();

signals:
    void closed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void setPage(int page);
    void jumpTo(int page);
    // Slides the pages from `from` to the page `target` (at once when motion is reduced).
    void turnTo(qreal from, int target);
    void layoutPages();
    void ensurePages();
    void refreshControls();
    void setZoomed(bool zoomed);
    void settleDrag(qreal offset, qreal velocity);

    QList<PlaceGalleryPhoto> m_photos;
    QList<QPointer<GalleryImage>> m_pages;
    std::function<void(int)> m_onUnavailable;
    QSet<int> m_reported;
    StoreSubscription m_session;
    int m_page = 0;
    bool m_zoomed = false;
    qreal m_position = 0; // in pages, fractional while dragging or animating
    qreal m_dragOffset = 0;
    bool m_closed = false;

    QWidget* m_body = nullptr;
    QLabel* m_counter = nullptr;
    IconButton* m_previous = nullptr;
    IconButton* m_next = nullptr;
    SwipeTracker* m_swipe = nullptr;
    AliveGuard m_alive;
};

} // namespace orvanta
