/*
 * Finds one photo for a place, records its credit, downloads it and swaps it in for a place
 * symbol. Being shown, or a change of place or language while visible, leads to load(), which
 * starts the lookup coroutine only when the lookup key differs from the last one. The coroutine
 * can wait for the finder, the credit register and the image loader; the alive token and the
 * generation number then tell it whether its answer is still wanted. Symbol and photo both reach
 * the layout through present(), which replaces the widget shown before.
 */
#include "ui/place_pieces/location_context_thumbnail.h"

#include "app_localizations.h"
#include "core/json.h"
#include "links/neighbour_links.h"
#include "links/routes.h"
#include "localization_lookup.h"
#include "services/image_credits.h"
#include "services/photo_source.h"
#include "toolkit/icons.h"
#include "toolkit/theme.h"
#include "ui/shared/image_loader.h"
#include "ui/shared/texts_of.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

#ifndef ORVANTA_CONTACT_URL
#define ORVANTA_CONTACT_URL ""
#endif
#ifndef ORVANTA_CONTACT_EMAIL
#define ORVANTA_CONTACT_EMAIL ""
#endif

namespace orvanta {

namespace {

constexpr char32_t placeIcon = 0xe55f;

} // namespace

QString publicImageUserAgent(const QString& contactUrl, const QString& contactEmail)
{
    QString agent = QStringLiteral("Orvanta/2.0");
    QStringList contact;
    // Parts that are blank after trimming are dropped: "x" and "y" give "Orvanta/2.0 (x; y)", an
    // empty first part gives "Orvanta/2.0 (y)", and two empty ones leave the bare product name.
    for (const QString& part : { contactUrl.trimmed(), contactEmail.trimmed() })
        if (!part.isEmpty())
            contact.append(part);
    if (!contact.isEmpty())
        agent += QStringLiteral(" (") + contact.join(QStringLiteral("; ")) + QLatin1Char(')');
    return agent;
}

QString publicImageUserAgent()
{
    return publicImageUserAgent(QStringLiteral(ORVANTA_CONTACT_URL), QStringLiteral(ORVANTA_CONTACT_EMAIL));
}

QString locationContextLookupKey(const QString& language, const SavedPlace& place)
{
    return language + QLatin1Char(':') + place.name + QLatin1Char(':') + place.city + QLatin1Char(':')
        + numberText(place.point.latitude) + QLatin1Char(':') + numberText(place.point.longitude);
}

LocationContextThumbnail::LocationContextThumbnail(
    SavedPlace place, Builder builder, PlaceGeographyLookup geography, QWidget* parent)
    : QWidget(parent)
    , m_place(std::move(place))
    , m_builder(std::move(builder))
    , m_geography(std::move(geography))
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    showPlaceholder();
}

LocationContextThumbnail::~LocationContextThumbnail() = default;

void LocationContextThumbnail::setPlace(SavedPlace place)
{
    m_place = std::move(place);
    // A hidden thumbnail only keeps the new place; showEvent() starts its lookup later, so nothing
    // is fetched for a widget nobody sees.
    if (isVisible())
        load();
}

void LocationContextThumbnail::setFinder(LocationContextPhotoFinder finder)
{
    m_finder = std::move(finder);
}

void LocationContextThumbnail::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    load();
}

void LocationContextThumbnail::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LocaleChange) {
        if (isVisible())
            load();
    } else if (event->type() == QEvent::PaletteChange && m_image.isNull()) {
        // The symbol's colours are fixed in its pixmap and palette when it is made, so a new
        // palette needs a new placeholder. A loaded photo is left alone.
        showPlaceholder();
    }
}

void LocationContextThumbnail::load()
{
    const QString language = LocaleTag::parse(textsOf(this).localeName()).language;
    const QString key = locationContextLookupKey(language, m_place);
    if (key == m_lookupKey)
        return;
    // Stored before the lookup starts, so another show or language event during the wait returns
    // above instead of starting a second lookup.
    m_lookupKey = key;
    ++m_lookups;
    m_image = QImage();
    showPlaceholder();
    // Taking the next generation outdates lookups still running. The returned task is dropped on
    // purpose: a QCoro task starts at once and runs on without its handle.
    lookup(m_generation.next(), language, m_place);
}

// Language and place are taken by value, so the coroutine keeps its own copies while setPlace()
// may replace m_place during a wait.
QCoro::Task<void> LocationContextThumbnail::lookup(quint64 generation, QString language, SavedPlace place)
{
    const AliveToken alive = m_alive.token();
    // Copied out now because the credit step runs before the alive check, when the widget and its
    // members may already be gone.
    ImageCredits* ownCredits = m_credits;
    ImageLoader* ownLoader = m_loader;
    std::optional<LocationContextPhoto> photo;
    LocationContextPhotoFinder finder = m_finder;
    if (!finder) {
        if (const auto linked = NeighbourLinks::of(this).destinationPhotoForMapThumbnail) {
            finder = [linked](const SavedPlace& place, const QString& language,
                         const PlaceGeographyLookup& geography)
                -> QCoro::Task<std::optional<LocationContextPhoto>> {
                DestinationPhotoArgs args;
                args.place = place;
                args.language = language;
                args.geography = geography;
                const DestinationPhoto found = co_await linked(args);
                if (!found.found)
                    co_return std::nullopt;
                co_return LocationContextPhoto { found.imageUri, found.descriptionUri, found.artist,
                    found.license, found.objectName, found.credit };
            };
        }
    }
    if (finder) {
        // The finder takes this by reference, so a local copy must last through the wait, whatever
        // setGeography() does meanwhile.
        const PlaceGeographyLookup geography = m_geography;
        try {
            photo = co_await finder(place, language, geography);
        } catch (...) {
            photo.reset();
        }
    }
    if (photo) {
        ImageCredit credit;
        credit.source = photo->descriptionPage;
        credit.author = photo->artist;
        credit.license = photo->license;
        credit.title = photo->objectName;
        credit.notice = photo->credit;
        // The credit is the register's business; the photo shows whether or not it could be kept.
        ImageCredits& credits = ownCredits ? *ownCredits : ImageCredits::shared();
        try {
            co_await credits.record(std::move(credit));
        } catch (...) { }
    }
    // The first use of the widget after the waits: it may have been destroyed, or a newer lookup
    // may own it.
    if (!alive || !m_generation.isCurrent(generation) || !photo)
        co_return;

    ImageRequest request;
    request.key = photo->imageUrl.toString();
    request.source = ImageSource::fromNetwork(photo->imageUrl);
    request.headers.append({ QByteArrayLiteral("User-Agent"), publicImageUserAgent().toUtf8() });
    request.maxBytes = kMaxImageBytes;
    ImageLoader& loader = ownLoader ? *ownLoader : ImageLoader::of(this);
    QImage image;
    try {
        image = co_await loader.load(std::move(request));
    } catch (...) {
        co_return; // the symbol stays; this key is not tried again
    }
    if (!alive || !m_generation.isCurrent(generation) || image.isNull())
        co_return;
    // Only taller images are reduced, keeping their proportions: 1200 x 800 becomes 384 x 256,
    // while one 200 high stays as it is.
    if (image.height() > kDecodeHeight)
        image = image.scaledToHeight(kDecodeHeight, Qt::SmoothTransformation);
    showImage(image);
}

void LocationContextThumbnail::showPlaceholder()
{
    const ThemeData& theme = Theme::of(this);
    const QColor box = theme.colors.surfaceContainerHighest.isValid() ? theme.colors.surfaceContainerHighest
                                                                      : theme.colors.surface;
    const QColor symbol
        = theme.colors.onSurfaceVariant.isValid() ? theme.colors.onSurfaceVariant : theme.colors.onSurface;
    auto* placeholder = new QLabel;
    placeholder->setObjectName(QStringLiteral("location-context-photo-unavailable"));
    placeholder->setAlignment(Qt::AlignCenter);
    placeholder->setAutoFillBackground(true);
    QPalette palette = placeholder->palette();
    palette.setColor(QPalette::Window, box);
    placeholder->setPalette(palette);
    placeholder->setPixmap(materialIconPixmap(placeIcon, symbol, 28, devicePixelRatioF()));
    placeholder->setMinimumSize(48, 48);
    present(placeholder);
}

void LocationContextThumbnail::showImage(const QImage& image)
{
    m_image = image;
    auto* view = new QLabel;
    view->setObjectName(QStringLiteral("location-context-photo"));
    view->setAlignment(Qt::AlignCenter);
    view->setScaledContents(true);
    view->setPixmap(QPixmap::fromImage(image));
    // An explicit minimum overrides the label's own hint, which follows the pixmap, so the layout
    // can make the photo smaller than its pixels.
    view->setMinimumSize(1, 1);
    present(view);
}

void LocationContextThumbnail::present(QWidget* content)
{
    // The builder may wrap the content in a frame; without a builder, or when it returns null, the
    // content is shown bare.
    QWidget* framed = m_builder ? m_builder(content, std::nullopt) : content;
    if (!framed)
        framed = content;
    if (m_shown) {
        m_layout->removeWidget(m_shown);
        m_shown->deleteLater();
    }
    m_shown = framed;
    m_layout->addWidget(framed);
}

} // namespace orvanta
