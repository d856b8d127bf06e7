/*
 * Shows photos one per page, each starting from a small image and replaced by the full-size one
 * when a coroutine has loaded it. The viewer keeps the photos and their page widgets in two
 * parallel lists, building a page only when it is current or next to it. m_page is the settled
 * target while m_position is where the pages are drawn, so a turn changes m_page first and then
 * animates m_position towards it. Zoom on the current page blocks turning, and drags pan the photo
 * instead. A photo that can't be loaded is reported by its strip index and removed on a later
 * event loop pass.
 */
#include "ui/place_pieces/place_photo_gallery.h"

#include "app_localizations.h"
#include "core/errors.h"
#include "services/photo_source.h"
#include "toolkit/buttons.h"
#include "toolkit/icons.h"
#include "toolkit/motion.h"
#include "toolkit/navigator.h"
#include "toolkit/swipe.h"
#include "ui/shared/texts_of.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace orvanta {

namespace {

// Up to this scale a photo counts as unzoomed, so a tiny leftover zoom doesn't block page turns.
constexpr qreal kZoomedAbove = 1.01;
constexpr int kChevronInset = 16;
constexpr int kChevronSize = 32;
// A drag further than this share of the page, or flung faster than this, turns the page.
constexpr qreal kTurnShare = 0.25;
constexpr qreal kTurnVelocity = 600;

bool zoomedBy(const QTransform& transform)
{
    return qMax(transform.m11(), transform.m22()) > kZoomedAbove;
}

} // namespace

// The loader is held by reference, so it must outlive this widget. Loading starts right here,
// while the strip's image already serves for painting.
GalleryImage::GalleryImage(PlaceGalleryPhoto photo, ImageLoader& loader, QWidget* parent)
    : QWidget(parent)
    , m_photo(std::move(photo))
    , m_loader(loader)
    , m_image(m_photo.image)
{
    setObjectName(QStringLiteral("gallery-photo-%1").arg(m_photo.index));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    runDetached(loadFull(), QStringLiteral("gallery photo"));
}

// The widget can be destroyed during either wait, so the alive token is tested after each one
// before any member is touched, in the error paths too.
QCoro::Task<void> GalleryImage::loadFull()
{
    const AliveToken alive = m_alive.token();
    QString url;
    ImageRequest request;
    try {
        if (!m_photo.loadUrl)
            throw StateError(QStringLiteral("Unavailable photo"));
        url = co_await m_photo.loadUrl();
        if (!alive)
            co_return;
        request.source = photoSource(url);
    } catch (const std::exception&) {
        if (alive)
            fail();
        co_return;
    }
    // Twice the screen's device pixels is as sharp as zooming can use; more only costs memory.
    const QScreen* screen = this->screen();
    // The longer side counts: a 1440 by 900 screen at ratio 2 gives 2880 pixels, and a requested
    // width of 5760. Without a screen, 1920 stands in.
    const int screenPixels = screen
        ? int(qMax(screen->size().width(), screen->size().height()) * screen->devicePixelRatio())
        : 1920;
    request.key = url;
    request.width = 2 * screenPixels;
    QImage full;
    try {
        full = co_await m_loader.load(request);
    } catch (const std::exception&) {
        if (alive)
            fail();
        co_return;
    }
    if (!alive)
        co_return;
    // A load that ends without an exception but with a null image counts as a failure too.
    if (full.isNull()) {
        fail();
        co_return;
    }
    m_image = std::move(full);
    m_full = true;
    update();
}

// Drops the small image as well, so the page paints nothing from here on, and emits the signal at
// most once.
void GalleryImage::fail()
{
    if (m_failed)
        return;
    m_failed = true;
    m_image = QImage();
    update();
    emit unavailable();
}

// The photo's place at scale 1, in widget coordinates: a 1000 by 500 image in a 400 by 400 widget
// becomes 400 by 200 at y = 100. Only the proportions matter, so a full-size photo shaped like the
// small one lands on the same rectangle and an existing zoom still fits. Empty when there is no
// image or no area.
QRectF GalleryImage::fittedRect() const
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return {};
    const QSizeF fitted = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    return { QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted };
}

// Scale stays within 1..5; a zoomed photo pans only as far as its edges reach the viewport's, and an
// axis narrower than the viewport stays centred.
QTransform GalleryImage::clamped(QTransform transform) const
{
    const qreal scale = qBound<qreal>(1.0, qMax(transform.m11(), transform.m22()), maxScale);
    qreal dx = transform.dx(), dy = transform.dy();
    const QRectF base = fittedRect();
    // At scale 1 the fitted rectangle is already centred, so any offset is discarded.
    if (scale <= 1.0 || base.isEmpty())
        return QTransform();
    // Works on one axis. With a viewport of 400, start 50, extent 300 and scale 2, the photo runs
    // from 100 to 700 before the offset, which is therefore held between -300 and -100. At scale
    // 1.2 it is 360 long, fits, and gets the offset -40 that centres it at 20 to 380.
    const auto axis = [](qreal offset, qreal start, qreal extent, qreal viewport, qreal scale) {
        const qreal low = scale * start, length = scale * extent;
        if (length <= viewport)
            return (viewport - length) / 2 - low;
        return qBound(viewport - (low + length), offset, -low);
    };
    dx = axis(dx, base.left(), base.width(), width(), scale);
    dy = axis(dy, base.top(), base.height(), height(), scale);
    return QTransform(scale, 0, 0, scale, dx, dy);
}

// Each zoom and pan goes through here, so m_transform always holds a clamped value. The signal
// fires only when the zoomed state flips, not on every step.
void GalleryImage::setTransformation(const QTransform& transform)
{
    m_transform = clamped(transform);
    update();
    const bool zoomed = zoomedBy(m_transform);
    if (zoomed != m_zoomed) {
        m_zoomed = zoomed;
        emit zoomChanged(zoomed);
    }
}

void GalleryImage::paintEvent(QPaintEvent*)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The image is stretched to the zoomed rectangle, whatever its own resolution, so the small
    // and the full-size photo are drawn alike.
    painter.drawImage(m_transform.mapRect(fittedRect()), m_image);
}

void GalleryImage::mouseDoubleClickEvent(QMouseEvent*)
{
    setTransformation(m_zoomed ? QTransform() : QTransform::fromScale(2, 2));
}

void GalleryImage::mousePressEvent(QMouseEvent* event)
{
    // An ignored press goes on to the parent, which leaves unzoomed drags to page turning.
    if (m_zoomed && event->button() == Qt::LeftButton)
        m_panFrom = event->position();
    else
        event->ignore();
}

void GalleryImage::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_panFrom || !m_zoomed) {
        event->ignore();
        return;
    }
    // The pan is taken from the previous move and not from the press, so after hitting an edge the
    // photo follows again as soon as the pointer turns back.
    const QPointF delta = event->position() - *m_panFrom;
    m_panFrom = event->position();
    QTransform moved = m_transform;
    moved.setMatrix(moved.m11(), 0, 0, 0, moved.m22(), 0, moved.dx() + delta.x(), moved.dy() + delta.y(), 1);
    setTransformation(moved);
}

void GalleryImage::mouseReleaseEvent(QMouseEvent* event)
{
    // The release is ignored even after a pan, so the parent sees it as well.
    m_panFrom.reset();
    event->ignore();
}

void GalleryImage::wheelEvent(QWheelEvent* event)
{
    // One ordinary wheel notch is 120 units and scales by 1.25; smaller deltas from fine-grained
    // devices scale in proportion.
    const qreal steps = event->angleDelta().y() / 120.0;
    if (steps == 0)
        return;
    const qreal current = m_transform.m11();
    const qreal scale = qBound<qreal>(1.0, current * std::pow(1.25, steps), maxScale);
    // Zoom about the pointer: the point under it stays under it.
    const QPointF at = event->position();
    // With the pointer at 100, no offset and a step from 1 to 1.25, dx becomes -25, and the point
    // at 100 maps to 125 - 25 = 100. The ratio uses the bounded scale, so at the limits of 1 and 5
    // it stays 1 and nothing drifts. Clamping may still shift the photo near its edges.
    const qreal ratio = scale / current;
    const qreal dx = at.x() - ratio * (at.x() - m_transform.dx());
    const qreal dy = at.y() - ratio * (at.y() - m_transform.dy());
    setTransformation(QTransform(scale, 0, 0, scale, dx, dy));
    event->accept();
}

// The starting page is forced into range: 7 with three photos opens page 2, and an empty list
// gives 0. m_photos is declared before m_page, so its size is already known there.
PlacePhotoGallery::PlacePhotoGallery(QList<PlaceGalleryPhoto> photos, int initialIndex,
    std::function<void(int)> onUnavailable, SessionChanges sessionChanges, QWidget* parent)
    : QWidget(parent)
    , m_photos(std::move(photos))
    , m_onUnavailable(std::move(onUnavailable))
    , m_page(qBound(0, initialIndex, qMax(0, int(m_photos.size()) - 1)))
    , m_position(m_page)
{
    setObjectName(QStringLiteral("place-photo-gallery-page"));
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    black.setColor(QPalette::WindowText, Qt::white);
    setPalette(black);
    setFocusPolicy(Qt::StrongFocus);

    const AppLocalizations& texts = textsOf(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(this);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(4, 4, 4, 4);
    auto* close = new IconButton(MaterialIcons::close, texts.close(), bar);
    close->setObjectName(QStringLiteral("close-photo-gallery"));
    close->setIconColor(Qt::white);
    // The buttons never take focus, so after a click the arrow keys and Escape still reach the
    // viewer.
    close->setFocusPolicy(Qt::NoFocus);
    connect(close, &QAbstractButton::clicked, this, &PlacePhotoGallery::leave);
    m_counter = new QLabel(bar);
    m_counter->setObjectName(QStringLiteral("photo-gallery-counter"));
    m_counter->setAlignment(Qt::AlignCenter);
    QFont font = m_counter->font();
    font.setPointSizeF(font.pointSizeF() * 1.25);
    m_counter->setFont(font);
    barRow->addWidget(close);
    barRow->addWidget(m_counter, 1);
    // Balances the close button's width, so the counter is centred in the whole bar.
    barRow->addSpacing(close->sizeHint().width());
    column->addWidget(bar);

    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("place-photo-gallery"));
    column->addWidget(m_body, 1);

    // The chevrons are children of the viewer and stand outside its layout; layoutPages places
    // them over the photos.
    const auto chevron = [&](char32_t icon, const QString& help, const QString& key, int step) {
        auto* button = new IconButton(icon, help, this);
        button->setObjectName(key);
        button->setIconSize(kChevronSize);
        button->setFocusPolicy(Qt::NoFocus);
        button->setStyleSheet(
            QStringLiteral("QToolButton { background: rgba(0, 0, 0, 138); border-radius: %1px; }")
                .arg(button->sizeHint().height() / 2));
        connect(button, &QAbstractButton::clicked, this, [this, step] { move(step); });
        return button;
    };
    m_previous = chevron(
        MaterialIcons::chevronLeft, texts.previousPage(), QStringLiteral("photo-gallery-previous"), -1);
    m_next = chevron(MaterialIcons::chevronRight, texts.nextPage(), QStringLiteral("photo-gallery-next"), +1);

    m_swipe = new SwipeTracker(m_body);
    // layoutPages puts the next photo to the right in every language, so drag offsets must keep
    // their physical direction.
    m_swipe->setFollowsReadingDirection(false);
    m_swipe->watchDescendants();
    connect(m_swipe, &SwipeTracker::dragUpdated, this, [this](qreal offset) {
        if (m_zoomed)
            return;
        m_dragOffset = offset;
        layoutPages();
    });
    connect(m_swipe, &SwipeTracker::dragEnded, this, &PlacePhotoGallery::settleDrag);
    // A cancelled drag settles with no distance and no speed, so it slides back to the current
    // page.
    connect(m_swipe, &SwipeTracker::dragCancelled, this, [this] { settleDrag(0, 0); });

    m_session = sessionChanges.listen([this](bool signedIn) {
        if (!signedIn)
            leave();
    });

    // Null entries keep m_pages as long as m_photos; ensurePages fills them in later.
    for (int i = 0; i < m_photos.size(); ++i)
        m_pages.append(nullptr);
    refreshControls();
}

PlacePhotoGallery::~PlacePhotoGallery()
{
    // The listener captures this viewer, so it must not be called once destruction has begun.
    m_session.cancel();
}

QCoro::Task<void> PlacePhotoGallery::open(QWidget* context, QList<PlaceGalleryPhoto> photos, int initialIndex,
    std::function<void(int)> onUnavailable, SessionChanges sessionChanges)
{
    Navigator* navigator = Navigator::of(context, true);
    // Without a navigator or any photo, the task completes at once and no viewer is built.
    if (!navigator || photos.isEmpty())
        co_return;
    auto* gallery = new PlacePhotoGallery(
        std::move(photos), initialIndex, std::move(onUnavailable), std::move(sessionChanges), navigator);
    co_await navigator->push(new Route(gallery, Route::Kind::page, QStringLiteral("place-photo-gallery")));
}

// Strip indexes, not page positions: they keep their original values, so gaps appear once photos
// are removed.
QList<int> PlacePhotoGallery::photoIndexes() const
{
    QList<int> indexes;
    for (const PlaceGalleryPhoto& photo : m_photos)
        indexes.append(photo.index);
    return indexes;
}

// Null when the page isn't built yet or there are no photos; callers must check.
GalleryImage* PlacePhotoGallery::currentImage() const
{
    return m_page < m_pages.size() ? m_pages[m_page].data() : nullptr;
}

// Pages are built around the current one only, so opening a long strip fetches at most three
// full-size photos at once.
void PlacePhotoGallery::ensurePages()
{
    // Pages load through the loader published above the viewer, so they wait until it is placed.
    if (!isVisible())
        return;
    for (int i = 0; i < m_photos.size(); ++i) {
        // Pages already built further away are kept, with their loaded photos, so going back
        // doesn't load them again.
        const bool near = std::abs(i - m_page) <= 1;
        if (near && !m_pages[i]) {
            auto* image = new GalleryImage(m_photos[i], ImageLoader::of(this), m_body);
            // The strip index is captured because the position i goes stale as soon as an earlier
            // photo is removed.
            const int index = m_photos[i].index;
            connect(image, &GalleryImage::unavailable, this, [this, index] { reportUnavailable(index); });
            connect(image, &GalleryImage::zoomChanged, this, [this, image](bool zoomed) {
                // Neighbouring pages can change their zoom too, but only the page in view may lock
                // the controls.
                if (image == currentImage() && zoomed != m_zoomed)
                    setZoomed(zoomed);
            });
            image->show();
            m_pages[i] = image;
        }
    }
    layoutPages();
}

void PlacePhotoGallery::layoutPages()
{
    const int w = m_body->width(), h = m_body->height();
    for (int i = 0; i < m_pages.size(); ++i) {
        // Unbuilt pages are skipped. With a width of 400, position 1 and a drag of -100, page 1
        // sits at x = -100 and page 2 at 300.
        if (GalleryImage* image = m_pages[i])
            image->setGeometry(qRound((i - m_position) * w + m_dragOffset), 0, w, h);
    }
    const QRect body = m_body->geometry();
    for (IconButton* button : { m_previous, m_next }) {
        button->adjustSize();
        const int x = button == m_previous ? kChevronInset : width() - kChevronInset - button->width();
        button->move(x, body.center().y() - button->height() / 2);
        // Pages are created after the chevrons, so the buttons are raised again on each layout.
        button->raise();
    }
}

void PlacePhotoGallery::refreshControls()
{
    const int m = count();
    m_counter->setText(QStringLiteral("%1 / %2").arg(m_page + 1).arg(m));
    const bool several = m > 1;
    m_previous->setVisible(several);
    m_next->setVisible(several);
    m_previous->setEnabled(m_page > 0 && !m_zoomed);
    m_next->setEnabled(m_page < m - 1 && !m_zoomed);
    for (IconButton* button : { m_previous, m_next })
        button->setIconColor(button->isEnabled() ? QColor(Qt::white) : QColor(255, 255, 255, 61));
}

// Leaves m_position alone: the pages stay where they are drawn until turnTo slides them, and
// ensurePages has by then built the new neighbours.
void PlacePhotoGallery::setPage(int page)
{
    if (page == m_page)
        return;
    m_page = page;
    if (GalleryImage* image = currentImage())
        image->resetZoom();
    m_zoomed = false;
    ensurePages();
    refreshControls();
}

void PlacePhotoGallery::setZoomed(bool zoomed)
{
    m_zoomed = zoomed;
    refreshControls();
}

void PlacePhotoGallery::move(int step)
{
    if (m_zoomed || m_body->width() <= 0)
        return;
    // Counted from m_page, not from the drawn position, so a second press during a slide goes one
    // page further, starting from wherever the pages are at that moment.
    const int target = m_page + step;
    if (target < 0 || target >= count())
        return;
    const qreal from = m_position;
    setPage(target);
    turnTo(from, target);
}

void PlacePhotoGallery::settleDrag(qreal offset, qreal velocity)
{
    m_dragOffset = 0;
    // A drag on a zoomed photo pans it; the pages never followed it.
    if (m_zoomed) {
        layoutPages();
        return;
    }
    const int w = qMax(1, m_body->width());
    // Turns the drag into a page fraction so nothing jumps when m_dragOffset is cleared: at width
    // 400, a drag of -120 moves position 0 to 0.3, which draws page 0 at -120 as before. As 120 is
    // over a quarter of 400, the target is page 1.
    m_position -= offset / w;
    int target = m_page;
    // The direction comes from the offset's sign, and the speed only decides whether to turn. At
    // the first and last page the bound leaves the target unchanged and the pages slide back.
    if (!m_zoomed && (std::abs(offset) > w * kTurnShare || std::abs(velocity) > kTurnVelocity))
        target = qBound(0, m_page + (offset < 0 ? 1 : -1), count() - 1);
    const qreal from = m_position;
    setPage(target);
    turnTo(from, target);
}

void PlacePhotoGallery::turnTo(qreal from, int target)
{
    // The name "page" is the handle by which jumpTo stops this animation.
    Motion::animate(this, "page", from, qreal(target), pageAnimationMs, [this](const QVariant& value) {
        m_position = value.toReal();
        layoutPages();
    });
}

void PlacePhotoGallery::jumpTo(int page)
{
    // A running slide would keep writing m_position towards an index that may no longer be right
    // after a removal.
    Motion::stop(this, "page");
    m_position = page;
    m_dragOffset = 0;
    ensurePages();
}

void PlacePhotoGallery::reportUnavailable(int index)
{
    if (m_reported.contains(index))
        return;
    m_reported.insert(index);
    // Runs after the page's signal has returned, so the page isn't removed in the middle of its
    // own call. The position is looked up only then, since other removals may have shifted it.
    QTimer::singleShot(0, this, [this, index] {
        if (m_closed)
            return;
        int position = -1;
        for (int i = 0; i < m_photos.size(); ++i)
            if (m_photos[i].index == index)
                position = i;
        if (position < 0)
            return;
        if (m_onUnavailable)
            m_onUnavailable(index);
        // The last photo stays in the list while the viewer closes, so there is still a valid
        // page.
        if (m_photos.size() == 1) {
            leave();
            return;
        }
        m_photos.removeAt(position);
        if (QPointer<GalleryImage> page = m_pages.takeAt(position))
            page->deleteLater();
        // Removing a photo before the current one shifts it down, so page 2 becomes 1 and the same
        // photo stays in view. If the current photo goes, its successor takes its index, or the
        // bound steps back when it was the last.
        if (position < m_page)
            --m_page;
        m_page = qBound(0, m_page, int(m_photos.size()) - 1);
        if (GalleryImage* image = currentImage())
            image->resetZoom();
        // The zoomed page may be the one just removed, which sends no zoomChanged, so the flag is
        // cleared by hand.
        m_zoomed = false;
        jumpTo(m_page);
        refreshControls();
    });
}

void PlacePhotoGallery::leave()
{
    if (m_closed)
        return;
    Route* route = Navigator::routeOf(this);
    // While another route lies on top nothing happens, and m_closed stays false so that a later
    // call can still close the viewer.
    if (route && !route->isCurrent())
        return;
    // Set before the signal, so a repeated call does nothing and removals still queued are
    // dropped.
    m_closed = true;
    m_session.cancel();
    emit closed();
    if (route && route->navigator()) {
        QPointer<Navigator> navigator = route->navigator();
        // The timer belongs to the navigator, not to this widget, and both pointers are tested
        // again because either object may be gone when it fires.
        QPointer<Route> target = route;
        // Removing the route deletes this widget: leave the current event first.
        QTimer::singleShot(0, navigator, [navigator, target] {
            if (navigator && target)
                navigator->removeRoute(target);
        });
    }
}

void PlacePhotoGallery::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        move(-1);
        break;
    case Qt::Key_Right:
        move(+1);
        break;
    case Qt::Key_Escape:
        leave();
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void PlacePhotoGallery::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The pages and chevrons are in no layout, so they have to be placed again at each new size.
    layoutPages();
}

void PlacePhotoGallery::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The first pages are built here, since ensurePages does nothing while the viewer is hidden.
    ensurePages();
    setFocus(Qt::OtherFocusReason);
}

} // namespace orvanta
