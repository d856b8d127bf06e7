#pragma once

#include "core/async.h"
#include "gallery/gallery_source.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QWidget>
#include <memory>

class QLabel;
class QStackedWidget;

namespace orvanta {

class Clock;

// A candidate's photos full size, one page each: the counter, a close button, and the photo fitted
// to the page, which the wheel with Ctrl or the + and - keys zoom and dragging pans. Only the shown
// photo and its neighbours stay read; a photo further away is read again when it comes back.
class GalleryPhotoViewer : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kReadTimeoutMs = 45'000;

    GalleryPhotoViewer(QList<GalleryPhotoRef> photos, Clock* clock = nullptr, QWidget* parent = nullptr);
    ~GalleryPhotoViewer() override;

    int current() const { return m_current; }
    void turnTo(int index);
    // The pages whose readings are kept, in order.
    QList<int> cachedPages() const;
    QString counterText() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Reading;
    struct Page;
    void showPage(int index);
    void present(int index);
    QCoro::Task<void> read(int index, std::shared_ptr<Reading> reading);

    QList<GalleryPhotoRef> m_photos;
    Clock* m_clock;
    int m_current = 0;
    QHash<int, std::shared_ptr<Reading>> m_cache;
    QList<Page*> m_pages;
    QLabel* m_counter = nullptr;
    QStackedWidget* m_stack = nullptr;
    AliveGuard m_alive;
};

// Shows the viewer over `context`'s navigator; ends when it is closed. Nothing when no photo is
// readable.
QCoro::Task<void> showGalleryPhotos(QWidget* context, QList<GalleryPhotoRef> photos, Clock* clock = nullptr);

} // namespace orvanta
