/*
 * Shows the first picture that loads from a list of stored photos and then a list of links, with a
 * loading view before and a fallback view when none does. The first show starts search, which
 * tries the candidates one by one through render and hands the result to present, the one place
 * that builds and swaps the view. A generation number marks the search that counts: each start
 * raises it, and an older search ends without changing anything. Coroutines test the alive token
 * after each wait before they touch a member.
 */
#include "ui/shared/archive_cover.h"

#include "core/clock.h"
#include "core/errors.h"
#include "core/json.h"
#include "services/photo_source.h"
#include "services/places_store.h"
#include "ui/shared/image_loader.h"

#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace orvanta {

namespace {

// A record that is no object, or whose path is missing or empty, has no path; such records compare
// equal in archiveCoverNeedsReload.
std::optional<QString> storedPhotoPath(const PlacePhotoRecord& photo)
{
    if (!photo.is_object())
        return std::nullopt;
    const std::optional<QString> path = optionalString(photo, "path");
    if (!path || path->isEmpty())
        return std::nullopt;
    return path;
}

// One entry is kept for each photo, so a changed order or number of photos shows up in the
// comparison too.
QList<std::optional<QString>> storedPhotoPaths(const PlacePhotoRecords& photos)
{
    QList<std::optional<QString>> paths;
    paths.reserve(photos.size());
    for (const PlacePhotoRecord& photo : photos)
        paths.append(storedPhotoPath(photo));
    return paths;
}

// The chosen photo filling its box: scaled to cover it, the overflow cropped. It is decoration, so
// assistive technology skips it. A photo that cannot be drawn tells the cover, which shows its fallback.
class CoverPhoto : public QWidget {
public:
    CoverPhoto(QImage image, std::function<void()> undrawable)
        : m_image(std::move(image))
        , m_undrawable(std::move(undrawable))
    {
        setObjectName(QStringLiteral("archive-cover-photo"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setAccessibleName(QString());
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_image.isNull() || m_image.width() <= 0 || m_image.height() <= 0) {
            // Not from inside a paint: the cover replaces this widget.
            if (m_undrawable)
                QTimer::singleShot(0, this, m_undrawable);
            // Cleared so that further paints of the same bad picture do not report it again.
            m_undrawable = nullptr;
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // A 400 by 300 picture in a 200 by 200 box becomes about 267 by 200 and starts at x = -33,
        // losing the same amount left and right.
        const QSizeF scaled = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
        const QRectF target(
            QPointF((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
        painter.setClipRect(rect());
        painter.drawImage(target, m_image);
    }

private:
    QImage m_image;
    std::function<void()> m_undrawable;
};

} // namespace

// The frame, loading and fallback builders are left out: a std::function cannot be compared, and
// setConfig rebuilds the view for them without a new search.
bool archiveCoverNeedsReload(const ArchiveCoverConfig& before, const ArchiveCoverConfig& after)
{
    return before.store != after.store || before.width != after.width || before.links != after.links
        || storedPhotoPaths(before.photos) != storedPhotoPaths(after.photos);
}

ArchiveCover::ArchiveCover(ArchiveCoverConfig config, QWidget* parent)
    : QWidget(parent)
    , m_config(std::move(config))
{
    setObjectName(QStringLiteral("archive-cover"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // With no view yet, present cannot return early, so the loading builder already runs during
    // construction.
    present(Display::loading);
}

ArchiveCover::~ArchiveCover() = default;

void ArchiveCover::setConfig(ArchiveCoverConfig config)
{
    const bool reload = archiveCoverNeedsReload(m_config, config);
    m_config = std::move(config);
    if (reload) {
        m_image = QImage();
        present(Display::loading);
        // A cover never shown waits for showEvent instead. One that has searched before starts
        // again even while hidden, and the new generation makes a search still running stop
        // counting.
        if (m_started || isVisible()) {
            m_started = false;
            start();
        }
        return;
    }
    // Same candidates: keep the search and what it found; only the views may be new.
    const Display shown = m_display;
    m_display = Display::loading;
    // Without a view, present builds one even for the display already shown. The picture in
    // m_image is kept, so a photo comes back in its new frame without loading.
    if (m_view) {
        m_view->hide();
        m_view->deleteLater();
        m_view = nullptr;
    }
    present(shown);
}

void ArchiveCover::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The image loader is published above the cover, so the search waits until it is in its place.
    if (!m_started)
        start();
}

void ArchiveCover::start()
{
    m_started = true;
    const quint64 generation = m_generation.next();
    runDetached(search(generation), QStringLiteral("archive cover"));
}

bool ArchiveCover::current(quint64 generation) const
{
    return m_generation.isCurrent(generation);
}

QCoro::Task<void> ArchiveCover::search(quint64 generation)
{
    const AliveToken alive = m_alive.token();
    // Taken now: a later configuration belongs to a later search.
    PlacesStore* store = m_config.store;
    const PlacePhotoRecords photos = m_config.photos;
    const QStringList links = m_config.links;
    Clock& clock = m_clock ? *m_clock : Clock::system();
    // The token is tested first, because current reads a member and the cover may be gone.
    const auto stillCurrent = [this, alive, generation] { return alive && current(generation); };

    std::optional<QImage> found;
    for (const PlacePhotoRecord& photo : photos) {
        if (!stillCurrent())
            co_return;
        // Without a store no photo can be signed, but the links below are still tried.
        if (!store)
            break;
        std::optional<QString> address;
        try {
            const QList<QUrl> signedLinks
                = co_await withTimeout(store->photoUrls({ photo }), kStepTimeoutMs, {}, clock);
            if (!signedLinks.isEmpty())
                address = signedLinks.first().toString();
        } catch (...) {
            // A failed signing costs only this candidate; the next check of stillCurrent comes
            // before anything else is used.
            continue;
        }
        if (!stillCurrent())
            co_return;
        if (!address)
            continue;
        // Every signing gives the same object a new address: the cache knows it by its path.
        found = co_await render(generation, *address, storedPhotoPath(photo).value_or(*address));
        // Only the token matters here: for an outdated search render returns nothing, and the next
        // check ends it.
        if (!alive)
            co_return;
        if (found)
            break;
    }
    // Links are tried only when no stored photo could be shown, and each serves as its own cache
    // key.
    for (qsizetype i = 0; !found && i < links.size(); ++i) {
        if (!stillCurrent())
            co_return;
        found = co_await render(generation, links[i], links[i]);
        if (!alive)
            co_return;
    }
    if (!stillCurrent())
        co_return;
    // Set before present, which copies the picture into the photo widget.
    m_image = found ? *found : QImage();
    present(found ? Display::photo : Display::fallback);
}

// Returns nothing for a failure of any kind, so the caller simply moves on to its next candidate.
// The texts are taken by value because a coroutine can outlive references to its caller's
// variables.
QCoro::Task<std::optional<QImage>> ArchiveCover::render(quint64 generation, QString address, QString key)
{
    const AliveToken alive = m_alive.token();
    if (address.isEmpty() || !alive || !current(generation))
        co_return std::nullopt;
    ImageLoader& images = m_loader ? *m_loader : ImageLoader::of(this);
    Clock& clock = m_clock ? *m_clock : Clock::system();
    try {
        ImageRequest request;
        // Refuses http, user information and oversized or foreign data URIs.
        request.source = photoSource(address);
        request.key = key;
        // Read from the present configuration, yet it belongs to this search: a changed width
        // would have started a new generation. A negative width becomes 0.
        request.width = std::max(0, m_config.width);
        request.timeoutMs = kStepTimeoutMs;
        const QImage image = co_await withTimeout(images.load(std::move(request)), kStepTimeoutMs, {}, clock);
        // Both may have changed during the wait, so a picture that arrives late is dropped.
        if (!alive || !current(generation) || image.isNull())
            co_return std::nullopt;
        co_return image;
    } catch (...) {
        co_return std::nullopt;
    }
}

void ArchiveCover::present(Display display)
{
    // The same display with a view in place needs no work; without a view it is built again.
    if (display == m_display && m_view)
        return;
    m_display = display;
    if (m_view) {
        // The view may be the one whose callback brought us here: let it finish first.
        m_view->hide();
        m_view->deleteLater();
        m_view = nullptr;
    }
    QWidget* view = nullptr;
    if (display == Display::photo) {
        // The callback holds the token as well as the cover, so it does nothing once the cover is
        // gone.
        const AliveToken alive = m_alive.token();
        QWidget* photo = new CoverPhoto(m_image, [this, alive] {
            if (alive)
                photoUndrawable();
        });
        // The frame builder receives the photo widget and returns the widget to show; if it
        // returns null, the photo is shown unframed.
        view = m_config.frame ? m_config.frame(photo) : photo;
        if (!view)
            view = photo;
    } else {
        const std::function<QWidget*()>& build
            = display == Display::fallback ? m_config.fallback : m_config.loading;
        // A missing builder, or one that returns null, leaves the cover empty.
        if (build)
            view = build();
    }
    if (view) {
        layout()->addWidget(view);
        view->show();
    }
    m_view = view;
    updateGeometry();
    // Sent last, when the display and its view already agree, so a listener can read the new
    // state.
    emit displayChanged();
}

void ArchiveCover::photoUndrawable()
{
    // The report comes through a timer, and another display may have taken over by then. A picture
    // that cannot be drawn leads straight to the fallback; the remaining candidates are not tried.
    if (m_display != Display::photo)
        return;
    m_image = QImage();
    present(Display::fallback);
}

} // namespace orvanta
