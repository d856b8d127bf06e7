/*
 * Shows a place's photos as a row of thumbnails, with removal and a full gallery. A change of the
 * lists clears the results, raises the generation and queues one load, which signs the stored
 * photos, fetches everything in batches and publishes the result at the end. The row is then
 * recreated from the loaded photos, the hidden indexes, the busy flag and the removal functions.
 * One numbering runs through loading, hiding, removal and the gallery: stored photos come first,
 * links continue after them. Removal runs the owner's function; the lists here change when the
 * owner sets new ones.
 */
#include "ui/place_pieces/place_photos.h"

#include "app_localizations.h"
#include "core/errors.h"
#include "services/outside_link.h"
#include "services/photo_source.h"
#include "services/places_store.h"
#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "toolkit/icons.h"
#include "toolkit/snackbar.h"
#include "toolkit/theme.h"
#include "ui/place_pieces/place_photo_gallery.h"
#include "ui/shared/texts_of.h"

#include <QHBoxLayout>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcPlacePhotos, "orvanta.places.photos")

namespace orvanta {

namespace {

constexpr int kGap = 8;
constexpr int kRadius = 12;
constexpr int kDeleteInset = 4;

bool usableLink(const QString& text)
{
    // Strict parsing makes malformed text an invalid address instead of quietly correcting it.
    return isOpenableLink(QUrl(text, QUrl::StrictMode));
}

// One thumbnail: the photo cropped to fill its box with rounded corners. A photo that cannot be drawn
// asks the strip to hide it instead of showing a broken image.
class PhotoThumbnail : public QWidget {
public:
    PhotoThumbnail(QImage image, QSize size, std::function<void()> onFailed, std::function<void()> onTap,
        QWidget* parent)
        : QWidget(parent)
        , m_image(std::move(image))
        , m_onFailed(std::move(onFailed))
        , m_onTap(std::move(onTap))
    {
        setFixedSize(size);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_image.isNull()) {
            // The callback is taken out before it is called, so further paints before the
            // thumbnail goes do not report the failure again.
            if (auto failed = std::exchange(m_onFailed, {}))
                failed();
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), kRadius, kRadius);
        painter.setClipPath(clip);
        // A 300 by 200 photo in a 120 by 120 box scales to 180 by 120 and starts at x -30, so 30
        // pixels are cropped on each side.
        const QSizeF scaled = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
        const QRectF target(
            QPointF((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
        painter.drawImage(target, m_image);
        if (hasFocus()) {
            // The focus ring is drawn without the clip, whose rounded edge would cut into it. The
            // inset of 1 keeps the 2 wide pen inside the widget.
            painter.setClipping(false);
            painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kRadius, kRadius);
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Releasing outside the thumbnail cancels the tap.
        if (rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
            && m_onTap) {
            m_onTap();
            return;
        }
        // Other keys go to the base class, so that parents can still handle them.
        QWidget::keyPressEvent(event);
    }

private:
    QImage m_image;
    std::function<void()> m_onFailed;
    std::function<void()> m_onTap;
};

} // namespace

QStringList importedPhotoLinks(const SavedPlace& place)
{
    QStringList links;
    // Import metadata may have any shape; whatever does not fit gives no links rather than an
    // error.
    if (!place.importMetadata.is_object())
        return links;
    const auto found = place.importMetadata.find("photo_links");
    if (found == place.importMetadata.end() || !found->is_array())
        return links;
    for (const Json& entry : *found) {
        if (!entry.is_string())
            continue;
        const QString text = toQString(entry);
        // The first of equal links keeps its place: usable links a, b and a again give a, b.
        if (usableLink(text) && !links.contains(text))
            links.append(text);
    }
    return links;
}

PlacePhotos::PlacePhotos(PlacesStore* store, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
{
    setObjectName(QStringLiteral("place-photos"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kGap);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    m_rowHost = new QWidget(scroll);
    m_row = new QHBoxLayout(m_rowHost);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(kGap);
    scroll->setWidget(m_rowHost);
    m_scroll = scroll;
    column->addWidget(scroll);
    auto* missing = new QWidget(this);
    m_missing = new QVBoxLayout(missing);
    m_missing->setContentsMargins(0, 0, 0, 0);
    m_missing->setSpacing(0);
    column->addWidget(missing);
    rebuild();
    // The load runs from the event loop, so lists set right after construction are part of it.
    scheduleLoad();
}

PlacePhotos::~PlacePhotos() = default;

void PlacePhotos::setPhotos(PlacePhotoRecords photos)
{
    // The new list is not compared with the old one: setting equal photos also loads everything
    // again.
    m_photos = std::move(photos);
    scheduleLoad();
}

void PlacePhotos::setLinks(QStringList links)
{
    m_links = std::move(links);
    scheduleLoad();
}

void PlacePhotos::setOnRemovePhoto(std::function<QCoro::Task<void>(int)> remove)
{
    m_onRemovePhoto = std::move(remove);
    // Whether a photo has a delete button depends on this function, so the row is built again;
    // loaded pictures are kept.
    rebuild();
}

void PlacePhotos::setOnRemoveLink(std::function<QCoro::Task<void>(QString)> remove)
{
    m_onRemoveLink = std::move(remove);
    rebuild();
}

void PlacePhotos::setOnLoaded(std::function<void(int)> onLoaded)
{
    // Called with the number shown after a finished load and again whenever a photo gets hidden.
    m_onLoaded = std::move(onLoaded);
}

void PlacePhotos::setThumbnailSize(QSize size)
{
    m_thumbnailSize = size;
    rebuild();
}

void PlacePhotos::setShowUnavailable(bool show)
{
    m_showUnavailable = show;
    rebuild();
}

// Every change of the lists starts over: the older load sees a newer generation at its next check and
// drops its result. Changes made together (photos, then links) share one load.
void PlacePhotos::scheduleLoad()
{
    m_generation.next();
    // Hidden and loaded indexes refer to the old lists and would point at other photos in the new
    // ones.
    m_hidden.clear();
    m_ready.clear();
    m_loading = true;
    // Until the load is done no photo counts as missing, so delete buttons for unavailable photos
    // do not flash up meanwhile.
    m_loadDone = false;
    rebuild();
    if (m_loadScheduled)
        return;
    m_loadScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_loadScheduled = false;
        // The generation is read when the timer fires, not when it was set, so the one queued load
        // belongs to the latest change.
        runDetached(load(m_generation.current()), QStringLiteral("place photos"));
    });
}

QCoro::Task<void> PlacePhotos::load(quint64 generation)
{
    const AliveToken alive = m_alive.token();
    // Copies, because the setters may replace the lists while this coroutine is suspended.
    const PlacePhotoRecords photos = m_photos;
    const QStringList links = m_links;

    QList<QUrl> urls;
    if (!photos.isEmpty() && m_store) {
        try {
            urls = co_await m_store->photoUrls(photos);
        } catch (const std::exception& error) {
            // The backend signs all or nothing; one refused path (outside the user's folder, say)
            // leaves every stored photo out.
            qCInfo(lcPlacePhotos) << "Photo addresses not signed:" << error.what();
            urls.clear();
        }
        // Addresses are matched to photos by position, so a list of another length cannot be used
        // at all.
        if (urls.size() != photos.size())
            urls.clear();
    }
    if (!alive || !m_generation.isCurrent(generation))
        co_return;

    struct Entry {
        int index;
        QString url;
        QString key;
    };
    QList<Entry> entries;
    for (int i = 0; i < urls.size(); ++i) {
        // A photo without an address is left out, but the others keep their own index.
        if (urls[i].isEmpty())
            continue;
        const auto path = photos[i].is_object() ? optionalString(photos[i], "path") : std::nullopt;
        // The path is preferred as the key because it stays the same while the signed address
        // changes.
        entries.append({ i, urls[i].toString(), path.value_or(urls[i].toString()) });
    }
    for (int j = 0; j < links.size(); ++j)
        entries.append({ int(photos.size()) + j, links[j], links[j] });

    QList<ReadyPhoto> ready;
    for (int start = 0; start < entries.size(); start += batchSize) {
        // Tasks start at once; awaiting them one after another lets the batch load together.
        std::vector<QCoro::Task<std::optional<ReadyPhoto>>> batch;
        // The upper bound covers a short last batch: with a batch size of 3, seven entries would
        // load as 3, 3 and 1.
        for (int k = start; k < qMin(start + batchSize, int(entries.size())); ++k)
            batch.push_back(loadOne(entries[k].index, entries[k].url, entries[k].key));
        for (auto& task : batch) {
            std::optional<ReadyPhoto> photo = co_await std::move(task);
            // A photo that failed is simply absent from the result, and its index tells
            // missingIndexes which one it was.
            if (photo)
                ready.append(std::move(*photo));
        }
        // Checked after each batch, so an outdated load stops before asking for more photos.
        if (!alive || !m_generation.isCurrent(generation))
            co_return;
    }

    std::sort(ready.begin(), ready.end(),
        [](const ReadyPhoto& a, const ReadyPhoto& b) { return a.index < b.index; });
    // Published in one go after the last batch, so the row does not grow while photos arrive.
    m_ready = std::move(ready);
    m_loading = false;
    m_loadDone = true;
    rebuild();
    emit loadFinished();
    // The owner is told from the event loop, after this coroutine has finished. If the lists
    // changed in between, for instance in answer to loadFinished, the old count is not reported.
    QTimer::singleShot(0, this, [this, generation] {
        if (m_generation.isCurrent(generation) && m_onLoaded)
            m_onLoaded(shownCount());
    });
}

QCoro::Task<std::optional<PlacePhotos::ReadyPhoto>> PlacePhotos::loadOne(int index, QString url, QString key)
{
    ReadyPhoto photo;
    photo.index = index;
    photo.url = url;
    try {
        photo.request.source = photoSource(url);
    } catch (const std::exception&) {
        // Failures become an empty result instead of an exception, so one bad photo does not end
        // the loop that awaits its batch.
        co_return std::nullopt;
    }
    photo.request.key = key;
    photo.request.width = decodeWidth;
    photo.request.timeoutMs = loadTimeoutMs;
    try {
        // The limit is set twice: the request carries it for the loader, and withTimeout bounds
        // the wait here.
        photo.image = co_await withTimeout<QImage>(loader().load(photo.request), loadTimeoutMs, {}, clock());
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    co_return photo;
}

QList<int> PlacePhotos::shownIndexes() const
{
    QList<int> shown;
    for (const ReadyPhoto& photo : m_ready)
        if (!m_hidden.contains(photo.index))
            shown.append(photo.index);
    return shown;
}

QList<int> PlacePhotos::missingIndexes() const
{
    QList<int> missing;
    // Before the load is done every photo would look missing.
    if (!m_showUnavailable || !m_loadDone)
        return missing;
    const QList<int> shown = shownIndexes();
    // Just stored photos are listed, including those hidden after a failed drawing. With 4 stored
    // photos and 0, 2 and 5 shown, the missing ones are 1 and 3; link 5 plays no part.
    for (int i = 0; i < m_photos.size(); ++i)
        if (!shown.contains(i))
            missing.append(i);
    return missing;
}

int PlacePhotos::shownCount() const
{
    return int(shownIndexes().size());
}

QSize PlacePhotos::sizeHint() const
{
    // A hidden strip asks for no room in its parent.
    if (isHidden())
        return { 0, 0 };
    return QWidget::sizeHint();
}

void PlacePhotos::rebuild()
{
    while (QLayoutItem* item = m_row->takeAt(0)) {
        // Widgets are deleted at once, so rebuild must not run inside an event of one of them.
        // hidePhoto therefore uses a timer, and removePhoto gets here after the dialog's answer.
        // The stretch item has no widget, and deleting null does nothing.
        delete item->widget();
        delete item;
    }
    while (QLayoutItem* item = m_missing->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<int> shown = shownIndexes();
    const QList<int> missing = missingIndexes();
    // During a load nothing is shown and nothing counts as missing, so the whole strip is hidden
    // until the result is in.
    const bool empty = (m_photos.isEmpty() && m_links.isEmpty()) || (shown.isEmpty() && missing.isEmpty());
    setVisible(!empty);
    if (empty)
        return;

    const AppLocalizations& texts = textsOf(this);
    const int storedCount = int(m_photos.size());
    for (const ReadyPhoto& photo : m_ready) {
        if (m_hidden.contains(photo.index))
            continue;
        // Copied for the lambdas, which outlive this loop's reference into m_ready.
        const int index = photo.index;
        auto* thumbnail = new PhotoThumbnail(
            photo.image, m_thumbnailSize, [this, index] { hidePhoto(index); },
            [this, index] { openPhoto(index); }, m_rowHost);
        thumbnail->setObjectName(QStringLiteral("place-photo-thumbnail-%1").arg(index));
        // Stored photos and links have separate removal functions, so one kind may be removable
        // while the other is not.
        const bool removable = index < storedCount ? bool(m_onRemovePhoto) : bool(m_onRemoveLink);
        if (removable) {
            // As a child of the thumbnail the button is deleted along with it.
            auto* remove = new IconButton(MaterialIcons::deleteOutline, texts.removePhoto(), thumbnail);
            remove->setObjectName(QStringLiteral("delete-place-photo-%1").arg(index));
            remove->setAutoFillBackground(false);
            remove->setStyleSheet(
                QStringLiteral("QToolButton { background: palette(button); border-radius: %1px; }")
                    .arg(remove->sizeHint().height() / 2));
            remove->setEnabled(!m_busy);
            remove->adjustSize();
            // A 32 wide button on a 120 wide thumbnail would sit at x 84, leaving 4 pixels to the
            // right edge and to the top.
            remove->move(m_thumbnailSize.width() - remove->width() - kDeleteInset, kDeleteInset);
            connect(remove, &QAbstractButton::clicked, this,
                [this, index] { runDetached(removePhoto(index), QStringLiteral("remove photo")); });
        }
        m_row->addWidget(thumbnail);
    }
    // The stretch takes the spare width, so a few thumbnails stay together at the start.
    m_row->addStretch(1);
    // With nothing but missing photos the scroll area takes no height, and the delete buttons
    // below stand alone.
    m_scroll->setFixedHeight(shown.isEmpty() ? 0 : m_thumbnailSize.height());
    m_scroll->setVisible(!shown.isEmpty());

    for (int index : missing) {
        auto* button
            = new AppButton(ButtonVariant::text, MaterialIcons::deleteOutline, texts.removePhoto(), this);
        button->setObjectName(QStringLiteral("delete-place-photo-%1").arg(index));
        // Unlike the button on a thumbnail, this one appears even without a removal function, but
        // disabled.
        button->setEnabled(!m_busy && bool(m_onRemovePhoto));
        connect(button, &QAbstractButton::clicked, this,
            [this, index] { runDetached(removePhoto(index), QStringLiteral("remove photo")); });
        m_missing->addWidget(button, 0, Qt::AlignLeft);
    }
    updateGeometry();
}

void PlacePhotos::hidePhoto(int index)
{
    const AliveToken alive = m_alive.token();
    // The request may come from a thumbnail's paint event, and rebuild deletes that thumbnail, so
    // the work waits for the event loop. The timer is dropped if the strip goes first.
    QTimer::singleShot(0, this, [this, index] {
        // A thumbnail and the gallery may both report the same photo; the second report changes
        // nothing and does not call the owner again.
        if (m_hidden.contains(index))
            return;
        m_hidden.insert(index);
        rebuild();
        if (m_onLoaded)
            m_onLoaded(shownCount());
    });
}

QCoro::Task<void> PlacePhotos::removePhoto(int index)
{
    // One removal at a time: while the owner's function runs, further requests are ignored.
    if (m_busy)
        co_return;
    const AliveToken alive = m_alive.token();
    const int storedCount = int(m_photos.size());
    // With 3 stored photos index 2 is a stored one and index 4 is the second link. An index past
    // the last link is refused below.
    const bool isLink = index >= storedCount;
    if (isLink && (index - storedCount >= m_links.size() || !m_onRemoveLink))
        co_return;
    if (!isLink && (index < 0 || !m_onRemovePhoto))
        co_return;
    // The link's text is taken now, since the lists may change while the dialog is open.
    const QString link = isLink ? m_links[index - storedCount] : QString();

    const AppLocalizations& texts = textsOf(this);
    auto* dialog = new AppDialog(texts.removePhoto());
    dialog->setText(texts.removePhotoConfirm());
    dialog->addAction(texts.cancel(), false);
    QPushButton* confirm = dialog->addAction(texts.removePhoto(), true, int(ButtonVariant::filled));
    confirm->setObjectName(QStringLiteral("confirm-photo-removal"));
    const QVariant answer = co_await showAppDialog(this, dialog);
    // Anything but a clear yes counts as no, including an answer that is not a bool.
    if (!alive || answer.metaType() != QMetaType::fromType<bool>() || !answer.toBool())
        co_return;

    m_busy = true;
    // Building the row again with the busy flag set disables its delete buttons.
    rebuild();
    // Named before awaiting: the owner's function may replace the strip's own copy meanwhile.
    auto removeLink = m_onRemoveLink;
    auto removeStored = m_onRemovePhoto;
    bool failed = false;
    try {
        if (isLink)
            co_await removeLink(link);
        else
            co_await removeStored(index);
    } catch (const std::exception& error) {
        qCInfo(lcPlacePhotos) << "Photo not removed:" << error.what();
        failed = true;
    }
    // The owner's function may have led to the strip being deleted, so this comes before any use
    // of its members.
    if (!alive)
        co_return;
    if (failed)
        showSnackBar(this, texts.operationFailed());
    m_busy = false;
    // This enables the buttons again. The photo itself leaves the row when the owner sets the
    // shortened list.
    rebuild();
}

void PlacePhotos::openPhoto(int index)
{
    runDetached(openGallery(index), QStringLiteral("photo viewer"));
}

QCoro::Task<void> PlacePhotos::openGallery(int index)
{
    // Kept for comparison: an index reported by the gallery has a meaning here just as long as
    // both lists are unchanged.
    const PlacePhotoRecords photosAtOpening = m_photos;
    const QStringList linksAtOpening = m_links;
    QList<PlaceGalleryPhoto> gallery;
    int initial = 0;
    PlacesStore* store = m_store;
    for (const ReadyPhoto& photo : m_ready) {
        if (m_hidden.contains(photo.index))
            continue;
        if (photo.index == index)
            initial = int(gallery.size());
        PlaceGalleryPhoto entry;
        entry.index = photo.index;
        entry.image = photo.image;
        if (photo.index >= photosAtOpening.size()) {
            const QString link = photo.url;
            // A coroutine lambda reads its captures from the function object, so loadUrl must
            // outlive the task it returns. The same holds for the stored photos below.
            entry.loadUrl = [link]() -> QCoro::Task<QString> { co_return QString(link); };
        } else {
            const PlacePhotoRecord record = photosAtOpening[photo.index];
            entry.loadUrl = [store, record]() -> QCoro::Task<QString> {
                if (!store)
                    throw StateError(QStringLiteral("Unavailable photo"));
                // Signed anew when the gallery asks, so the address does not date from the strip's
                // own load.
                const QList<QUrl> urls = co_await store->photoUrls({ record });
                // One record must give exactly one address; any other count is treated as an
                // unavailable photo.
                if (urls.size() != 1)
                    throw StateError(QStringLiteral("Unavailable photo"));
                co_return urls.first().toString();
            };
        }
        gallery.append(std::move(entry));
    }
    if (gallery.isEmpty())
        co_return;
    const AliveToken alive = m_alive.token();
    auto onUnavailable = [this, alive, photosAtOpening, linksAtOpening](int photoIndex) {
        // The alive token comes first, because the strip may be gone before the gallery reports
        // and its lists could not be read then.
        if (alive && m_photos == photosAtOpening && m_links == linksAtOpening)
            hidePhoto(photoIndex);
    };
    co_await PlacePhotoGallery::open(
        this, std::move(gallery), initial, onUnavailable, store ? store->sessionChanges() : SessionChanges());
}

} // namespace orvanta
