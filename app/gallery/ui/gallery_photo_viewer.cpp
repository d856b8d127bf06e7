/*
 * Shows a list of photos one at a time in a large dialog, with zooming, dragging and turning by
 * buttons or arrow keys. turnTo() is the one way to another page: it trims the cache, has
 * showPage() start a read if there is none, and present() picks the spinner, the failure text or
 * the picture. A Reading is shared by m_cache and the coroutine that fills it, so a read can end
 * after its page was dropped. Photos are read only when their page is first shown, not ahead.
 */
#include "gallery/ui/gallery_photo_viewer.h"

#include "app_localizations.h"
#include "core/clock.h"
#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "toolkit/icons.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"
#include "toolkit/theme.h"
#include "ui/shared/image_loader.h"
#include "ui/shared/texts_of.h"

#include <QCoroFuture>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtConcurrent>

namespace orvanta {

namespace {

constexpr char32_t kViewerPreviousIcon = 0xe5cb;
constexpr char32_t kViewerNextIcon = 0xe5cc;

// The viewer's own size: wider than a dialog, most of the screen's height.
class PhotoViewerRoute : public DialogRoute {
public:
    explicit PhotoViewerRoute(QWidget* content)
        : DialogRoute(content, true, QStringLiteral("gallery-photo-viewer"))
    { }

protected:
    QRect contentGeometry(const QRect& area) const override
    {
        // The height follows the primary screen, or the area when there is no screen. With a
        // screen 1000 high and an area of 1000 x 900, the width is min(720, 968) = 720 and the
        // height min(780, 868) = 780, centred at 140, 60. At least 1 is kept so a tiny area still
        // gives a valid rectangle.
        const QScreen* screen = QGuiApplication::primaryScreen();
        const int screenHeight = screen ? screen->availableGeometry().height() : area.height();
        const int width = std::max(1, std::min(720, area.width() - 32));
        const int height = std::max(1, std::min(int(0.78 * screenHeight), area.height() - 32));
        return QRect(
            area.x() + (area.width() - width) / 2, area.y() + (area.height() - height) / 2, width, height);
    }
};

// The photo drawn at the view's zoom straight from the decoded image: only what is in view is drawn,
// so eight times the fit costs what the fit costs instead of a picture of that size. Its
// "photoSize" property is the size the photo is drawn at.
class ZoomCanvas : public QWidget {
public:
    explicit ZoomCanvas(QWidget* parent = nullptr)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("gallery-viewer-photo"));
    }
    // The image is borrowed, not copied: it has to stay in place as long as the canvas can paint.
    // ZoomView passes the address of its own member.
    void setPhoto(const QImage* image, const QSize& photo)
    {
        m_image = image;
        m_photo = photo;
        setProperty("photoSize", photo);
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (!m_image || m_image->isNull() || m_photo.isEmpty())
            return;
        QPainter painter(this);
        // Limits the drawing to the part that needs it, which is what keeps a high zoom cheap.
        painter.setClipRect(event->rect());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The canvas is at least as large as the photo, so these offsets aren't negative: a photo
        // of 800 x 400 on a canvas of 800 x 600 starts at y = 100.
        const QRect target(
            QPoint((width() - m_photo.width()) / 2, (height() - m_photo.height()) / 2), m_photo);
        painter.drawImage(target, *m_image);
    }

private:
    const QImage* m_image = nullptr;
    QSize m_photo;
};

// A photo fitted to its page; + and -, or Ctrl with the wheel, zoom about the middle of the view,
// dragging pans.
class ZoomView : public QScrollArea {
public:
    explicit ZoomView(QWidget* parent)
        : QScrollArea(parent)
    {
        setFrameShape(QFrame::NoFrame);
        setAlignment(Qt::AlignCenter);
        m_canvas = new ZoomCanvas;
        setWidget(m_canvas);
        // refresh() alone sets the canvas size; a resizable scroll area would fit the canvas to
        // the viewport and undo the zoom.
        setWidgetResizable(false);
    }
    // Goes back to the fitted size each time. present() calls it whenever a finished page is
    // shown, so turning away and back drops the zoom.
    void setImage(const QImage& image)
    {
        m_image = image;
        m_zoom = 1;
        refresh();
    }
    // Zoom stays between 1, the fit, and 8. The two factors in use, 1.25 and 0.8, cancel each
    // other, so one step in and one out return to about the same size.
    void zoomBy(double factor)
    {
        const double zoom = std::clamp(m_zoom * factor, 1.0, 8.0);
        if (zoom == m_zoom)
            return;
        // The point in the middle of the view stays there.
        const QSize before = m_canvas->size();
        // Measured before refresh() resizes the canvas. With a viewport and canvas 800 wide the
        // middle is 400, a share of 0.5; one step in makes the canvas 1000 wide, and the bar goes
        // to 500 - 400 = 100.
        const QPointF middle(horizontalScrollBar()->value() + viewport()->width() / 2.0,
            verticalScrollBar()->value() + viewport()->height() / 2.0);
        const QPointF share(before.width() > 0 ? middle.x() / before.width() : 0.5,
            before.height() > 0 ? middle.y() / before.height() : 0.5);
        m_zoom = zoom;
        refresh();
        // Set after refresh(), as the bars' range depends on the new canvas size; a value beyond
        // the range is cut to it.
        horizontalScrollBar()->setValue(qRound(share.x() * m_canvas->width() - viewport()->width() / 2.0));
        verticalScrollBar()->setValue(qRound(share.y() * m_canvas->height() - viewport()->height() / 2.0));
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QScrollArea::resizeEvent(event);
        // The fit depends on the page's size, so it is worked out again; the zoom factor itself is
        // kept.
        refresh();
    }
    void wheelEvent(QWheelEvent* event) override
    {
        if (event->modifiers() & Qt::ControlModifier) {
            zoomBy(event->angleDelta().y() > 0 ? 1.25 : 0.8);
            event->accept();
            return;
        }
        QScrollArea::wheelEvent(event);
    }
    void mousePressEvent(QMouseEvent* event) override { m_drag = event->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        const QPoint now = event->position().toPoint();
        // The bars move against the pointer so that the photo follows it: 10 pixels to the right
        // lowers the value by 10. Storing the new position makes each move count only from the
        // last one.
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - (now.x() - m_drag.x()));
        verticalScrollBar()->setValue(verticalScrollBar()->value() - (now.y() - m_drag.y()));
        m_drag = now;
    }

private:
    void refresh()
    {
        if (m_image.isNull())
            return;
        // Fitted to the whole page, so scroll bars coming or going never change the fit.
        const QSize page = maximumViewportSize();
        // For an image of 4000 x 2000 on a page of 800 x 600 the fit is 800 x 400, and at zoom 2
        // the photo is drawn at 1600 x 800.
        const QSize fit = m_image.size().scaled(page, Qt::KeepAspectRatio);
        const QSize shown = fit * m_zoom;
        // Never smaller than the viewport, so a photo that leaves room is centred by the canvas
        // itself.
        m_canvas->resize(shown.expandedTo(viewport()->size()));
        m_canvas->setPhoto(&m_image, shown);
    }

    QImage m_image;
    ZoomCanvas* m_canvas;
    double m_zoom = 1;
    QPoint m_drag;
};

} // namespace

// One attempt to read a photo. A page that was dropped and is shown again gets a new one, so an
// old attempt can be told apart from the current one.
struct GalleryPhotoViewer::Reading {
    enum class State { reading, done, failed } state = State::reading;
    QImage image;
};

// The widgets of one page, all owned by their Qt parents; this struct only points at them.
struct GalleryPhotoViewer::Page {
    QWidget* box = nullptr;
    QStackedLayout* stack = nullptr;
    QWidget* spinner = nullptr;
    QLabel* failed = nullptr;
    ZoomView* view = nullptr;
};

// Builds the widgets of all pages at once but reads only the first photo, through turnTo(0). The
// list must hold at least one photo, because the zoom keys index m_pages without a check;
// showGalleryPhotos() sees to that.
GalleryPhotoViewer::GalleryPhotoViewer(QList<GalleryPhotoRef> photos, Clock* clock, QWidget* parent)
    : QWidget(parent)
    , m_photos(std::move(photos))
    , m_clock(clock)
{
    setObjectName(QStringLiteral("gallery-photo-viewer"));
    setFocusPolicy(Qt::StrongFocus);
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, theme.colors.surface);
    setPalette(palette);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 8, 12);
    auto* top = new QHBoxLayout();
    m_counter = new QLabel(this);
    m_counter->setObjectName(QStringLiteral("gallery-viewer-counter"));
    m_counter->setFont(theme.text.titleSmall.font(theme.fontFamilies));
    top->addWidget(m_counter, 1);
    auto* previous = new IconButton(kViewerPreviousIcon, QString(), this);
    previous->setObjectName(QStringLiteral("gallery-viewer-previous"));
    // No check at either end is needed here, since turnTo() ignores an index outside the list.
    connect(previous, &IconButton::clicked, this, [this] { turnTo(m_current - 1); });
    top->addWidget(previous);
    auto* next = new IconButton(kViewerNextIcon, QString(), this);
    next->setObjectName(QStringLiteral("gallery-viewer-next"));
    connect(next, &IconButton::clicked, this, [this] { turnTo(m_current + 1); });
    top->addWidget(next);
    auto* close = new IconButton(MaterialIcons::close, texts.cancel(), this);
    close->setObjectName(QStringLiteral("gallery-viewer-close"));
    connect(close, &IconButton::clicked, this, [this] { closeRoute(this); });
    top->addWidget(close);
    column->addLayout(top);

    m_stack = new QStackedWidget(this);
    for (int i = 0; i < m_photos.size(); ++i) {
        auto* page = new Page;
        page->box = new QWidget(m_stack);
        page->box->setObjectName(QStringLiteral("gallery-viewer-page-%1").arg(i));
        page->stack = new QStackedLayout(page->box);
        page->spinner = new QWidget(page->box);
        auto* centre = new QVBoxLayout(page->spinner);
        centre->addWidget(new CircularProgress(page->spinner, 32), 0, Qt::AlignCenter);
        page->stack->addWidget(page->spinner);
        page->failed = new QLabel(texts.photoImportFailed(), page->box);
        page->failed->setObjectName(QStringLiteral("gallery-viewer-failed-%1").arg(i));
        page->failed->setWordWrap(true);
        page->failed->setAlignment(Qt::AlignCenter);
        page->stack->addWidget(page->failed);
        page->view = new ZoomView(page->box);
        page->stack->addWidget(page->view);
        m_stack->addWidget(page->box);
        m_pages << page;
    }
    column->addWidget(m_stack, 1);
    turnTo(0);
}

GalleryPhotoViewer::~GalleryPhotoViewer()
{
    // Deletes the Page structs only; their widgets go with the widget tree.
    qDeleteAll(m_pages);
}

QString GalleryPhotoViewer::counterText() const
{
    return locale().toString(m_current + 1) + QStringLiteral(" / ") + locale().toString(int(m_photos.size()));
}

QList<int> GalleryPhotoViewer::cachedPages() const
{
    QList<int> pages = m_cache.keys();
    std::sort(pages.begin(), pages.end());
    return pages;
}

void GalleryPhotoViewer::turnTo(int index)
{
    if (index < 0 || index >= m_photos.size())
        return;
    // Set before the text is made, since counterText() reads it. Turning from page 3 to 4 then
    // drops the reading of page 2, two steps away, and keeps that of 3. The loop runs over a copy
    // of the keys, so it can remove from the cache.
    m_current = index;
    m_counter->setText(counterText());
    // Only the shown photo and its neighbours stay in memory.
    for (const int page : m_cache.keys())
        if (std::abs(page - index) > 1)
            m_cache.remove(page);
    showPage(index);
    m_stack->setCurrentIndex(index);
}

void GalleryPhotoViewer::showPage(int index)
{
    // A failed reading counts as present, so the photo isn't tried again until its page has been
    // dropped from the cache and is shown anew.
    if (!m_cache.contains(index)) {
        auto reading = std::make_shared<Reading>();
        // Stored before the read starts, because read() presents its result only if the cache
        // still holds this same reading.
        m_cache.insert(index, reading);
        runDetached(read(index, reading), QStringLiteral("gallery photo viewer"));
    }
    present(index);
}

// Fills `reading` and shows it if it is still the current one for its page. Timeouts, read errors
// and undecodable bytes all end as a null image, which becomes the failed state.
QCoro::Task<void> GalleryPhotoViewer::read(int index, std::shared_ptr<Reading> reading)
{
    const AliveToken alive = m_alive.token();
    const GalleryPhotoRef photo = m_photos[index];
    QImage image;
    try {
        const PhotoDraft draft
            = co_await withTimeout(photo->read(), kReadTimeoutMs, {}, m_clock ? *m_clock : Clock::system());
        const QByteArray bytes = draft.bytes;
        // Decoded on a pool thread from a copy of the bytes, without touching the viewer, which
        // may be closed meanwhile.
        image = co_await QtConcurrent::run([bytes] {
            try {
                return decodeImage(bytes, 0);
            } catch (...) {
                return QImage();
            }
        });
    } catch (...) {
        image = QImage();
    }
    // `reading` is kept alive by the coroutine, but m_cache and the pages belong to the viewer, so
    // its life is tested first.
    if (!alive)
        co_return;
    reading->image = image;
    reading->state = image.isNull() ? Reading::State::failed : Reading::State::done;
    // A reading dropped meanwhile shows nothing: its page reads again when it comes back.
    if (m_cache.value(index) == reading)
        present(index);
}

// Brings a page in line with its reading; calling it again is harmless apart from resetting the
// zoom. A page without a reading shows the spinner.
void GalleryPhotoViewer::present(int index)
{
    Page* page = m_pages[index];
    const std::shared_ptr<Reading> reading = m_cache.value(index);
    if (!reading || reading->state == Reading::State::reading) {
        page->stack->setCurrentWidget(page->spinner);
    } else if (reading->state == Reading::State::failed) {
        page->stack->setCurrentWidget(page->failed);
    } else {
        page->view->setImage(reading->image);
        page->stack->setCurrentWidget(page->view);
    }
}

void GalleryPhotoViewer::keyPressEvent(QKeyEvent* event)
{
    // In a right-to-left layout the next photo lies to the left, so the arrows swap their steps.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    switch (event->key()) {
    case Qt::Key_Left:
        turnTo(m_current + (rtl ? 1 : -1));
        return;
    case Qt::Key_Right:
        turnTo(m_current + (rtl ? -1 : 1));
        return;
    case Qt::Key_Plus:
    // On many keyboards plus shares a key with "=", so zooming in works without Shift too.
    case Qt::Key_Equal:
        m_pages[m_current]->view->zoomBy(1.25);
        return;
    case Qt::Key_Minus:
        m_pages[m_current]->view->zoomBy(0.8);
        return;
    default:
        // Other keys go on to the base class, which lets them travel up to the dialog.
        QWidget::keyPressEvent(event);
    }
}

// Ends when the viewer has been closed. An empty list or a context without a navigator ends it at
// once, with nothing shown.
QCoro::Task<void> showGalleryPhotos(QWidget* context, QList<GalleryPhotoRef> photos, Clock* clock)
{
    if (photos.isEmpty())
        co_return;
    Navigator* navigator = Navigator::of(context, true);
    if (!navigator)
        co_return;
    auto* viewer = new GalleryPhotoViewer(std::move(photos), clock);
    co_await navigator->push(new PhotoViewerRoute(viewer));
}

} // namespace orvanta
