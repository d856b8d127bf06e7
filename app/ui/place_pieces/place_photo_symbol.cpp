/*
 * Shows a place as a square photo and falls back step by step when a photo fails. The symbol turns
 * the place into an ordered candidate list and builds a thumbnail for the first; a failing
 * thumbnail builds the next one inside itself, down to the status icon. A thumbnail signs and
 * fetches its photo in a coroutine, and what it shows changes through setDisplay. A generation
 * number, raised at each start, and the remembered owner decide whether a late answer still
 * counts. Loads wait for the show event, which leaves time to hand over the loader and clock after
 * construction.
 */
#include "ui/place_pieces/place_photo_symbol.h"

#include "app_localizations.h"
#include "core/clock.h"
#include "core/errors.h"
#include "services/photo_source.h"
#include "toolkit/icons.h"
#include "toolkit/theme.h"
#include "ui/place_pieces/place_photos.h"
#include "ui/place_pieces/place_status_icon.h"
#include "ui/shared/image_loader.h"
#include "ui/shared/texts_of.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QTimer>

namespace orvanta {

namespace {

constexpr int kBadgeDiameter = 18;
constexpr int kBadgeCheck = 11;

// Components of fixed size (status icons, placeholder glyphs) sit centred; the rest fill the box.
void placeComponent(QWidget* component, const QRect& box)
{
    // resizeEvent passes null while the picture shows, since no component exists then.
    if (!component)
        return;
    if (component->sizePolicy().horizontalPolicy() == QSizePolicy::Fixed) {
        // A fixed 24 by 24 hint in a 44 by 44 box lands at 10, 10; a hint larger than the box is
        // cut down to it.
        QRect centred(QPoint(), component->sizeHint().boundedTo(box.size()));
        centred.moveCenter(box.center());
        component->setGeometry(centred);
    } else {
        component->setGeometry(box);
    }
}

} // namespace

std::optional<QString> photoRecordPath(const PlacePhotoRecord& photo)
{
    // A record is free-form JSON, so its shape is checked at each step and a bad one counts as
    // having no path.
    if (!photo.is_object())
        return std::nullopt;
    const auto found = photo.find("path");
    if (found == photo.end() || !found->is_string())
        return std::nullopt;
    const QString path = toQString(*found);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::optional<QString> photoOwner(PlacesStore* store)
{
    if (!store)
        return std::nullopt;
    // Only the backend store tells one user from another. For other stores the owner is the same
    // text for whoever is signed in, so just signing in or out changes it.
    if (auto* backend = dynamic_cast<SupabasePlacesStore*>(store))
        return backend->currentUserId();
    if (store->isSignedIn())
        return QStringLiteral("local");
    return std::nullopt;
}

CheckBadge::CheckBadge(int diameter, int checkSize, QWidget* parent)
    : QWidget(parent)
    , m_checkSize(checkSize)
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TranslucentBackground);
    // Clicks on the badge reach the widget underneath, so the badge does not cut a dead spot into
    // a symbol.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CheckBadge::paintEvent(QPaintEvent*)
{
    const ColorScheme& colors = Theme::of(this).colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colors.surface, 1.5));
    painter.setBrush(colors.primary);
    // The pen is centred on the outline, so half its 1.5 width is kept free. At diameter 18 the
    // circle runs from 0.75 to 17.25 and the ring ends exactly at the widget's edge.
    painter.drawEllipse(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
    const QPixmap check
        = materialIconPixmap(MaterialIcons::check, colors.onPrimary, m_checkSize, devicePixelRatioF());
    // The pixmap's size is in device pixels: 22 pixels at ratio 2 count as 11, which centres at
    // 3.5 in an 18 wide badge.
    const QSizeF checkSize = QSizeF(check.size()) / check.devicePixelRatio();
    painter.drawPixmap(
        QPointF((width() - checkSize.width()) / 2, (height() - checkSize.height()) / 2), check);
}

// ---- PlacePhotoThumbnail

PlacePhotoThumbnail::PlacePhotoThumbnail(Inputs inputs, QWidget* parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The owner must be known before startLoad, which loads nothing without one.
    m_photoOwner = photoOwner(m_inputs.store);
    listen();
    // The display already starts as placeholder, but with no component yet setDisplay does not
    // return early and builds one.
    setDisplay(Display::placeholder);
    startLoad();
}

PlacePhotoThumbnail::~PlacePhotoThumbnail() = default;

void PlacePhotoThumbnail::listen()
{
    // The old subscription ends first, so a replaced store can no longer trigger reloads here.
    m_subscription.cancel();
    if (!m_inputs.store)
        return;
    const AliveToken alive = m_alive.token();
    m_subscription = m_inputs.store->sessionChanges().listen([this, alive](bool) {
        if (alive)
            onSessionChange();
    });
}

void PlacePhotoThumbnail::onSessionChange()
{
    const auto owner = photoOwner(m_inputs.store);
    // A session event for the same owner keeps the picture and any load under way.
    if (owner == m_photoOwner)
        return;
    m_photoOwner = owner;
    startLoad();
}

void PlacePhotoThumbnail::setInputs(Inputs inputs)
{
    const auto pathOf = [](const std::optional<PlacePhotoRecord>& photo) {
        return photo ? photoRecordPath(*photo) : std::nullopt;
    };
    // Both comparisons need the old inputs, so they are made before the move below.
    const bool storeChanged = inputs.store != m_inputs.store;
    // Stored photos are compared by path, so a record whose other fields changed keeps its
    // picture. The corner radius is left out too, as the repaint at the end is enough for it.
    const bool reload = storeChanged || pathOf(inputs.photo) != pathOf(m_inputs.photo)
        || inputs.url != m_inputs.url || inputs.cacheWidth != m_inputs.cacheWidth
        || photoOwner(inputs.store) != m_photoOwner;
    m_inputs = std::move(inputs);
    if (storeChanged)
        listen();
    if (reload) {
        m_photoOwner = photoOwner(m_inputs.store);
        startLoad();
        return;
    }
    // Same photo: only the components may be new.
    if (m_display != Display::image) {
        const Display shown = m_display;
        // setDisplay returns early when the state is unchanged and a component exists. Pretending
        // that the picture shows gets past that check, so the component is built again with the
        // new builders.
        m_display = Display::image;
        setDisplay(shown);
    }
    update();
}

void PlacePhotoThumbnail::startLoad()
{
    // Raised before the owner is looked at, so that signing out also makes a load under way
    // outdated.
    const quint64 generation = m_generation.next();
    m_image = QImage();
    m_loading = false;
    if (!m_photoOwner) {
        m_loadPending = false;
        setDisplay(Display::placeholder);
        return;
    }
    m_loading = true;
    setDisplay(Display::placeholder);
    // The loader is found through the tree, and a thumbnail out of view has no reason to load.
    if (!isVisible()) {
        // The generation is already raised, so showEvent can start the load for the current
        // number. Several restarts while hidden end in one load with the latest inputs.
        m_loadPending = true;
        return;
    }
    m_loadPending = false;
    runDetached(load(generation), QStringLiteral("photo thumbnail"));
}

void PlacePhotoThumbnail::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_loadPending) {
        // Cleared so that hiding and showing the thumbnail again does not load a second time.
        m_loadPending = false;
        const quint64 generation = m_generation.current();
        runDetached(load(generation), QStringLiteral("photo thumbnail"));
    }
}

QCoro::Task<void> PlacePhotoThumbnail::load(quint64 generation)
{
    const AliveToken alive = m_alive.token();
    // The inputs are copied because setInputs may replace them while the coroutine is suspended.
    PlacesStore* store = m_inputs.store;
    const std::optional<QString> owner = m_photoOwner;
    const std::optional<PlacePhotoRecord> photo = m_inputs.photo;
    const std::optional<QString> url = m_inputs.url;
    // Looked up before the first suspension, while the widget is sure to exist.
    ImageLoader& images = loader();
    Clock& time = clock();

    ImageRequest request;
    request.width = std::max(0, m_inputs.cacheWidth);
    request.timeoutMs = loadTimeoutMs;
    QImage image;
    try {
        if (url) {
            request.source = photoSource(*url);
            request.key = *url;
        } else if (photo && store) {
            const QList<QUrl> links
                = co_await withTimeout(store->photoUrls({ *photo }), loadTimeoutMs, {}, time);
            // The link was signed for whoever was signed in when it was asked for: show it only to them.
            if (!alive || !m_generation.isCurrent(generation) || photoOwner(store) != owner)
                co_return;
            if (links.isEmpty() || links.first().isEmpty())
                throw FormatError(QStringLiteral("Photo URL"));
            request.source = photoSource(links.first().toString());
            // Every signing gives a new address; the path names the photo.
            request.key = photoRecordPath(*photo).value_or(links.first().toString());
        } else {
            throw ArgumentError(QStringLiteral("No photo"));
        }
        image = co_await images.load(request);
    } catch (const std::exception&) {
        // A failed signing, a timeout, a bad address or a failed fetch all end as a null image,
        // which finish turns into the fallback.
        image = QImage();
    }
    // Checked again because the fetch was another suspension: the widget may be gone, or a newer
    // load may own the display.
    if (!alive || !m_generation.isCurrent(generation))
        co_return;
    finish(std::move(image));
}

void PlacePhotoThumbnail::finish(QImage image)
{
    m_loading = false;
    // Stored before setDisplay, so that whoever hears displayChanged already finds the new
    // picture.
    m_image = std::move(image);
    setDisplay(m_image.isNull() ? Display::fallback : Display::image);
}

void PlacePhotoThumbnail::setDisplay(Display display)
{
    // A repeated state is skipped, except when a placeholder or fallback has no component: then
    // the builder gets another try.
    if (display == m_display && (display == Display::image || m_component))
        return;
    m_display = display;
    if (m_component) {
        // A component may be the one whose callback brought us here: let it finish first.
        m_component->hide();
        m_component->deleteLater();
        m_component = nullptr;
    }
    // Without a fallback builder the placeholder builder serves for both states.
    const Builder& build
        = display == Display::fallback && m_inputs.fallback ? m_inputs.fallback : m_inputs.placeholder;
    if (display != Display::image && build) {
        m_component = build();
        if (m_component) {
            // Changing the parent hides a widget, so show must follow. For a nested thumbnail that
            // show starts its load, and by then it sits in the tree where the loader is looked up.
            m_component->setParent(this);
            placeComponent(m_component, rect());
            m_component->show();
        }
    }
    update();
    emit displayChanged();
}

void PlacePhotoThumbnail::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeComponent(m_component, rect());
}

void PlacePhotoThumbnail::paintEvent(QPaintEvent*)
{
    if (m_display != Display::image)
        return;
    if (m_image.isNull() || m_image.width() <= 0 || m_image.height() <= 0) {
        // Cannot draw it: show what stands in for a photo that cannot be shown.
        const AliveToken alive = m_alive.token();
        // Swapping the component creates and removes child widgets, which must not happen during
        // painting, so it waits for the event loop. The state is tested again because a new load
        // may have begun by then.
        QTimer::singleShot(0, this, [this, alive] {
            if (alive && m_display == Display::image)
                setDisplay(Display::fallback);
        });
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_inputs.cornerRadius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), m_inputs.cornerRadius, m_inputs.cornerRadius);
        painter.setClipPath(clip);
    }
    // The picture covers the box and its overflow is cropped evenly: 200 by 100 in a 50 by 50 box
    // scales to 100 by 50 and starts at x -25.
    const QSizeF scaled = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
    const QRectF target(QPointF((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
    painter.drawImage(target, m_image);
}

ImageLoader& PlacePhotoThumbnail::loader() const
{
    return m_loader ? *m_loader : ImageLoader::of(this);
}

Clock& PlacePhotoThumbnail::clock() const
{
    return m_clock ? *m_clock : Clock::system();
}

// ---- PlacePhotoSymbol

QList<PhotoSymbolCandidate> photoSymbolCandidates(const SavedPlace& place, bool includeAllPhotos)
{
    QList<PhotoSymbolCandidate> candidates;
    const std::optional<PlacePhotoRecord> iconPhoto = place.iconPhoto();
    // An icon link is looked up just when no icon record exists, so at most one of the two leads
    // the list.
    const std::optional<QString> iconLink = iconPhoto ? std::nullopt : place.iconPhotoLink();
    if (iconLink)
        candidates.append({ std::nullopt, iconLink });

    QSet<QString> paths;
    if (iconPhoto) {
        // The dereference needs iconPhoto to give a record with a usable path.
        paths.insert(*photoRecordPath(*iconPhoto));
        candidates.append({ iconPhoto, std::nullopt });
    }
    if (includeAllPhotos) {
        for (const PlacePhotoRecord& photo : place.photos) {
            // Records without a path are left out, and the icon's path is already in the set. With
            // icon b and photos a, b, c the order is b, a, c.
            const auto path = photoRecordPath(photo);
            if (!path || paths.contains(*path))
                continue;
            paths.insert(*path);
            candidates.append({ photo, std::nullopt });
        }
        for (const QString& link : importedPhotoLinks(place))
            if (link != iconLink)
                candidates.append({ std::nullopt, link });
    }
    return candidates;
}

PlacePhotoSymbol::PlacePhotoSymbol(
    PlacesStore* store, SavedPlace place, qreal size, bool includeAllPhotos, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_place(std::move(place))
    , m_size(size)
    , m_includeAll(includeAllPhotos)
{
    // The size is fixed before rebuild, which places the badge by the widget's width and height.
    setFixedSize(sizeHint());
    rebuild();
}

void PlacePhotoSymbol::setPlace(SavedPlace place)
{
    // An equal place keeps the chain and its loaded picture instead of starting over.
    if (place == m_place)
        return;
    m_place = std::move(place);
    rebuild();
}

void PlacePhotoSymbol::setImageLoader(ImageLoader* loader)
{
    m_loader = loader;
    // Thumbnails receive the loader when they are built, so a new one needs a new chain.
    rebuild();
}

void PlacePhotoSymbol::setClock(Clock* clock)
{
    m_clock = clock;
    rebuild();
}

void PlacePhotoSymbol::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (m_badge && (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange))
        m_badge->setAccessibleName(textsOf(this).visitedPlacesLabel());
}

QSize PlacePhotoSymbol::sizeHint() const
{
    // The overhang is added on both sides: size 40 gives an edge of 44, and 40.5 is rounded up to
    // 41 and gives 45.
    const int edge = int(std::ceil(m_size)) + 2 * badgeOverhang;
    return { edge, edge };
}

void PlacePhotoSymbol::rebuild()
{
    // The old chain goes at once: its fallbacks would build links of candidates that changed.
    delete m_square;
    delete m_badge;
    // hasBadge and changeEvent test this pointer, so it must not keep the deleted badge when no
    // new one follows.
    m_badge = nullptr;
    m_candidates = photoSymbolCandidates(m_place, m_includeAll);

    const int edge = int(std::ceil(m_size));
    m_square = new QWidget(this);
    m_square->setGeometry(badgeOverhang, badgeOverhang, edge, edge);
    QWidget* content = m_candidates.isEmpty() ? buildStatusIcon(m_square) : buildLink(0, m_square);
    placeComponent(content, m_square->rect());
    setObjectName(m_candidates.isEmpty() ? QString() : QStringLiteral("location-photo-symbol"));
    // A child added to a parent that is already visible stays hidden until it is shown.
    m_square->show();

    // The badge depends on having candidates, not on a loaded photo, so it stays even when the
    // whole chain fails and the status icon shows.
    if (!m_candidates.isEmpty() && m_place.visitStatus == QStringLiteral("visited")) {
        m_badge = new CheckBadge(kBadgeDiameter, kBadgeCheck, this);
        m_badge->setAccessibleName(textsOf(this).visitedPlacesLabel());
        const int y = height() - kBadgeDiameter;
        // The end corner is on the left in right-to-left layouts. With an edge of 44 the badge
        // otherwise sits at 26, 26 and ends 2 pixels beyond the square.
        const int x = isRightToLeft() ? 0 : width() - kBadgeDiameter;
        m_badge->move(x, y);
        m_badge->raise();
        m_badge->show();
    }
}

QWidget* PlacePhotoSymbol::buildStatusIcon(QWidget* parent)
{
    return new PlaceStatusIcon(m_place, parent);
}

QWidget* PlacePhotoSymbol::buildLink(int index, QWidget* parent)
{
    const PhotoSymbolCandidate& candidate = m_candidates[index];
    PlacePhotoThumbnail::Inputs inputs;
    inputs.store = m_store;
    inputs.photo = candidate.photo;
    inputs.url = candidate.link;
    inputs.cacheWidth = decodeWidth;
    inputs.cornerRadius = cornerRadius;
    inputs.placeholder = [this] { return buildStatusIcon(nullptr); };
    // The lambda keeps the index, not the candidate, and looks it up in m_candidates when called.
    // With two candidates, link 0 falls back to link 1, and link 1 to the status icon.
    if (index + 1 < m_candidates.size())
        inputs.fallback = [this, index] { return buildLink(index + 1, nullptr); };
    else
        inputs.fallback = inputs.placeholder;
    auto* thumbnail = new PlacePhotoThumbnail(std::move(inputs), parent);
    // Setting these after construction is early enough: a new widget is not visible, so its load
    // is still pending.
    thumbnail->setImageLoader(m_loader);
    thumbnail->setClock(m_clock);
    return thumbnail;
}

} // namespace orvanta
