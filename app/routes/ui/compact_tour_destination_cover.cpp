/*
 * Draws the cover card of a tour or a single place: a gradient, a picture over it, a shade and the
 * title. The picture is at first a fallback built from the arguments, and a photo found online
 * replaces it once loaded. Showing the card, new arguments or a new language lead to
 * refreshLookup, which starts a lookup only when the lookup key has changed. Results pass through
 * updateFace, which decides what is visible, and arrange, which places and stacks the layers.
 * Since lookups suspend, each resumption must check that the widget is alive and its generation
 * current before using the result.
 */
#include "routes/ui/compact_tour_destination_cover.h"

#include "app_localizations.h"
#include "localization_lookup.h"
#include "services/image_credits.h"
#include "state/appearance_state.h"
#include "toolkit/icons.h"
#include "toolkit/theme.h"
#include "ui/place_pieces/country_labels.h"
#include "ui/place_pieces/location_context_thumbnail.h"
#include "ui/place_pieces/place_photos.h"
#include "ui/shared/archive_cover.h"
#include "ui/shared/image_loader.h"
#include "ui/shared/texts_of.h"

#include <QEvent>
#include <QImageReader>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QStyle>

namespace orvanta {

namespace {

// Paints an image scaled to cover its box, placed by an alignment from -1 (start) to 1 (end).
class CoverImageView : public QWidget {
public:
    // The view takes no mouse events, so clicks reach the card below it.
    CoverImageView(QImage image, qreal alignY, QWidget* parent)
        : QWidget(parent)
        , m_image(std::move(image))
        , m_alignY(alignY)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_image.isNull() || width() <= 0 || height() <= 0)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The larger of the two ratios fills the box and lets the other dimension overflow. A 400
        // by 300 image in a 400 by 170 box keeps scale 1 and overflows by 130; with alignY -0.2, y
        // is -130 * 0.8 / 2 = -52, so 52 pixels are cut at the top and 78 at the bottom.
        const qreal scale = qMax(width() / qreal(m_image.width()), height() / qreal(m_image.height()));
        const QSizeF drawn(m_image.width() * scale, m_image.height() * scale);
        const qreal x = (width() - drawn.width()) / 2;
        const qreal y = (height() - drawn.height()) * (m_alignY + 1) / 2;
        painter.drawImage(QRectF(QPointF(x, y), drawn), m_image);
    }

private:
    QImage m_image;
    qreal m_alignY;
};

// The dark blue-grey shade that keeps the white title readable over any photo.
class CoverShade : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QLinearGradient shade(0, 0, 0, height());
        // Nearly clear at the top and almost opaque at the bottom, where the title sits.
        shade.setColorAt(0, QColor(17, 29, 43, 24));
        shade.setColorAt(1, QColor(17, 29, 43, 237));
        painter.fillRect(rect(), shade);
    }
};

constexpr char32_t kCoverPlaceIcon = 0xe0c8; // location_on

// Gives the one value that the places share in a field, or the empty string when there is none or
// more than one. Blanks are ignored and case counts: "Rome", " Rome " and "" give "Rome", while
// "Rome" and "Milan" give nothing.
QString distinctSingle(const QList<SavedPlace>& places, QString SavedPlace::*field)
{
    QSet<QString> seen;
    QString only;
    for (const SavedPlace& place : places) {
        const QString value = (place.*field).trimmed();
        if (value.isEmpty() || seen.contains(value))
            continue;
        seen.insert(value);
        only = value;
    }
    return seen.size() == 1 ? only : QString();
}

QString coverLanguage(const QObject* context)
{
    return LocaleTag::parse(textsOf(context).localeName()).language;
}

} // namespace

// Compares the whole trimmed, lower-cased text: " JP " matches, "Tokyo, Japan" does not.
bool isJapanDestination(const QString& text)
{
    static const QSet<QString> names { QStringLiteral("jp"), QStringLiteral("japan"),
        QStringLiteral("giappone"), QStringLiteral("japon"), QStringLiteral("japón"),
        QStringLiteral("japonia"), QStringLiteral("japão"), QStringLiteral("日本"), QStringLiteral("일본"),
        QStringLiteral("япония"), QStringLiteral("японія"), QStringLiteral("japani"),
        QStringLiteral("japonsko") };
    return names.contains(text.trimmed().toLower());
}

// Identifies what a lookup depends on, so that refreshLookup can skip a repeated one. A tour fills
// the three place fields with blanks to keep the positions fixed, for example
// "it:Roma:Weekend::::Roma/IT". Stored photos are not part of it: changing them rebuilds the
// fallback but starts no new search.
QString compactCoverLookupKey(const QString& language, const TourDestinationCoverArgs& args)
{
    QStringList stops;
    for (const SavedPlace& place : args.places)
        stops.append(place.city + QLatin1Char('/') + place.country);
    QStringList fields { language, args.destination.trimmed(), args.title };
    if (args.place) {
        fields << args.place->name << numberText(args.place->point.latitude)
               << numberText(args.place->point.longitude);
    } else {
        fields << QString() << QString() << QString();
    }
    fields << stops.join(QLatin1Char(';'));
    return fields.join(QLatin1Char(':'));
}

// Picks the search text from the most specific source. A destination that merely repeats the title
// is passed over at first: with both "Summer" and all stops in Kyoto, the subject is "Kyoto".
// Without a single city or country the destination is returned after all, and it may be empty.
QString compactCoverSubject(
    const TourDestinationCoverArgs& args, const CountryLabels* labels, const QString& language)
{
    const QString destination = args.destination.trimmed();
    if (!destination.isEmpty() && destination != args.title.trimmed())
        return destination;
    const QString city = distinctSingle(args.places, &SavedPlace::city);
    if (!city.isEmpty())
        return city;
    const QString country = distinctSingle(args.places, &SavedPlace::country);
    if (!country.isEmpty())
        return countryLabel(labels, language, country.toUpper());
    return destination;
}

ImageCredit compactCoverCredit(const TourDestinationPhoto& photo)
{
    ImageCredit credit;
    credit.source = photo.descriptionUri;
    credit.author = photo.artist;
    credit.license = photo.license;
    credit.title = photo.objectName;
    // Without an object name the title comes from the last part of the description address:
    // "File:Mount_Fuji.jpg" becomes "Mount Fuji.jpg".
    if (credit.title.isEmpty()) {
        QString file = photo.descriptionUri.path().section(QLatin1Char('/'), -1);
        if (const qsizetype at = file.indexOf(QLatin1String("File:")); at >= 0)
            file.remove(at, 5);
        credit.title = file.replace(QLatin1Char('_'), QLatin1Char(' '));
    }
    credit.notice = photo.credit;
    return credit;
}

CompactCoverFallback compactCoverFallback(const TourDestinationCoverArgs& args)
{
    CompactCoverFallback fallback;
    if (args.place)
        return fallback; // a place shows its city rather than its own photos, and never Fuji
    // The first stored photo and the first link are sought independently, so they can come from
    // different places.
    for (const SavedPlace& place : args.places) {
        if (!fallback.stored && !place.photos.isEmpty())
            fallback.stored = place.photos.front();
        if (!fallback.link) {
            const QStringList links = importedPhotoLinks(place);
            if (!links.isEmpty())
                fallback.link = links.front();
        }
    }
    const QString named = args.destination.trimmed().isEmpty() ? args.title : args.destination;
    const bool namesJapan = isJapanDestination(named);
    QSet<QString> countries;
    for (const SavedPlace& place : args.places)
        if (!place.country.trimmed().isEmpty())
            countries.insert(place.country.trimmed());
    // The test for an empty set is needed because all_of is true for no countries, which would
    // make a tour without any country Japanese.
    const bool allJapan = !countries.isEmpty()
        && std::all_of(
            countries.begin(), countries.end(), [](const QString& c) { return isJapanDestination(c); });
    // A tour named after Japan gets the Japan photo even if it has a stored one. Countries alone
    // give it only when nothing is stored: "Spring trip" with stops in "JP" and a stored photo
    // keeps that photo.
    fallback.japan = (namesJapan || allJapan) && (namesJapan || !fallback.stored);
    return fallback;
}

// The functions fetch the shared photo service when they are called, not when the finder is built.
CompactTourDestinationCover::Finder CompactTourDestinationCover::Finder::shared()
{
    Finder finder;
    finder.forPlaceCover = [](SavedPlace place, QString language) {
        return TourDestinationPhotos::shared().forPlaceCover(std::move(place), std::move(language));
    };
    finder.forRotatingDestination = [](QString subject, QString language) {
        return TourDestinationPhotos::shared().forRotatingDestination(
            std::move(subject), std::move(language));
    };
    return finder;
}

CompactTourDestinationCover::CompactTourDestinationCover(TourDestinationCoverArgs args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
    , m_finder(Finder::shared())
{
    setObjectName(m_args.place
            ? QStringLiteral("location-cover-") + m_args.place->id.value_or(m_args.place->name)
            : QStringLiteral("compact-tour-cover"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The bottom margin is the gap under the card. Painting and layout use contentsRect(), which
    // leaves it out, and the size hints add the same 10 pixels back.
    setContentsMargins(0, 0, 0, 10);
    // The shade and title must exist before rebuildFallback and updateFace run, because arrange
    // uses both without a null check.
    m_shade = new CoverShade(this);
    m_shade->hide();
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("compact-cover-title"));
    m_title->setWordWrap(true);
    m_title->setAlignment(Qt::AlignLeading | Qt::AlignBottom);
    // Keeps markup characters in a title as literal text.
    m_title->setTextFormat(Qt::PlainText);
    rebuildFallback();
    updateFace();
}

CompactTourDestinationCover::~CompactTourDestinationCover() = default;

int CompactTourDestinationCover::minimumCardHeight() const
{
    return AppearanceScope::isCompact(this) ? 142 : 170;
}

QSize CompactTourDestinationCover::sizeHint() const
{
    return { 400, minimumCardHeight() + 10 };
}

QSize CompactTourDestinationCover::minimumSizeHint() const
{
    return { 120, minimumCardHeight() + 10 };
}

// Asks isHidden() rather than isVisible(), so the answer does not depend on whether the card
// itself is on screen.
bool CompactTourDestinationCover::showsJapanPhoto() const
{
    return m_japan && !m_japan->isHidden() && m_photoImage.isNull();
}

// Compares old and new arguments before the move. For the place only its presence matters to the
// fallback, which is empty for every place. A hidden card does not search now; showEvent does it
// later.
void CompactTourDestinationCover::setArgs(TourDestinationCoverArgs args)
{
    const bool fallbackChanged = args.places != m_args.places || args.destination != m_args.destination
        || args.title != m_args.title || args.store != m_args.store
        || args.place.has_value() != m_args.place.has_value();
    m_args = std::move(args);
    if (fallbackChanged)
        rebuildFallback();
    updateFace();
    if (isVisible())
        refreshLookup();
}

// The search waits until the card is first shown. Later shows cost nothing while the key is the
// same.
void CompactTourDestinationCover::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refreshLookup();
}

void CompactTourDestinationCover::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A new language changes the key and so the search, while a new palette or style only needs
    // the colours and fonts applied again.
    if ((event->type() == QEvent::LanguageChange || event->type() == QEvent::LocaleChange) && isVisible())
        refreshLookup();
    else if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        updateFace();
}

void CompactTourDestinationCover::refreshLookup()
{
    const QString language = coverLanguage(this);
    const QString key = compactCoverLookupKey(language, m_args);
    if (key == m_key)
        return;
    // The key is stored before the search starts, so further calls with the same arguments do not
    // start a second one. It also stays after a search that finds nothing.
    m_key = key;
    ++m_lookups;
    // The old photo goes at once, so the fallback is back on view while the new search runs.
    m_photoImage = QImage();
    if (m_photo) {
        m_photo->deleteLater();
        m_photo = nullptr;
    }
    updateFace();
    // A new generation makes earlier searches stale, and they drop their result when they resume.
    // The task is not awaited; lookup itself catches failures of the search and the download.
    lookup(m_generation.next(), language);
}

QCoro::Task<DestinationPhotoAnswer> CompactTourDestinationCover::tourPhoto(QString language)
{
    const AliveToken alive = m_alive.token();
    const CountryLabels* labels = nullptr;
    CountryLabels loaded;
    // Country names are loaded only when the stops share one country, the sole case in which the
    // subject can need a label.
    if (!distinctSingle(m_args.places, &SavedPlace::country).isEmpty()) {
        try {
            loaded = co_await loadCountryLabels();
            labels = &loaded;
        } catch (...) {
            labels = nullptr; // the code stands in for the name
        }
        // The widget may have been destroyed while the names loaded, and the lines below read its
        // members.
        if (!alive)
            co_return std::nullopt;
    }
    const QString subject = compactCoverSubject(m_args, labels, language);
    m_subject = subject;
    if (subject.isEmpty() || !m_finder.forRotatingDestination)
        co_return std::nullopt;
    // A local copy keeps the function alive in the coroutine's frame should the widget go away
    // during the search.
    const auto find = m_finder.forRotatingDestination;
    co_return co_await find(subject, language);
}

QCoro::Task<void> CompactTourDestinationCover::lookup(quint64 generation, QString language)
{
    const AliveToken alive = m_alive.token();
    // Copied before the first wait, because the credit is recorded before the check that the
    // widget still exists.
    ImageCredits* credits = m_credits;
    DestinationPhotoAnswer photo;
    try {
        if (m_args.place) {
            const auto find = m_finder.forPlaceCover;
            if (find)
                photo = co_await find(*m_args.place, language);
        } else {
            photo = co_await tourPhoto(language);
        }
    } catch (...) {
        photo.reset();
    }
    if (photo) {
        // Every photo received is credited, whether or not this card still shows it; the register
        // keeps one entry per photo and a failure there must not cost the cover.
        ImageCredits& register_ = credits ? *credits : ImageCredits::shared();
        runDetached(register_.record(compactCoverCredit(*photo)), [](std::exception_ptr) {});
    }
    // The alive test must come first: the generation is a member and cannot be read once the
    // widget is gone.
    if (!alive || !m_generation.isCurrent(generation) || !photo)
        co_return;

    ImageRequest request;
    request.key = photo->imageUri.toString();
    request.source = ImageSource::fromNetwork(photo->imageUri);
    request.headers.append({ QByteArrayLiteral("User-Agent"), publicImageUserAgent().toUtf8() });
    // Asks for device pixels, with kFallbackWidth as the lower bound: a card 400 wide at a ratio
    // of 2 needs 800.
    request.width = qMax(kFallbackWidth, int(width() * devicePixelRatioF()));
    request.maxBytes = kMaxImageBytes;
    ImageLoader& loader = m_loader ? *m_loader : ImageLoader::of(this);
    QImage image;
    try {
        image = co_await loader.load(std::move(request));
    } catch (...) {
        co_return; // too big, undecodable or unreachable: the fallback stays
    }
    // The download was another wait, so both checks are repeated before any member is changed.
    if (!alive || !m_generation.isCurrent(generation) || image.isNull())
        co_return;
    // The image and its view are set together, as updateFace reads the image to decide whether the
    // view shows. The new child stays hidden until updateFace shows it, since the card may already
    // be on screen.
    m_photoImage = image;
    m_photo = new CoverImageView(image, -0.2, this);
    m_photo->setObjectName(QStringLiteral("compact-cover-photo"));
    updateFace();
}

// Replaces the fallback layer, leaving at most one of the Japan photo and the archive cover. It
// only creates and places the layer; callers follow with updateFace, which sets its visibility.
void CompactTourDestinationCover::rebuildFallback()
{
    if (m_archive) {
        m_archive->deleteLater();
        m_archive = nullptr;
    }
    if (m_japan) {
        m_japan->deleteLater();
        m_japan = nullptr;
    }
    const CompactCoverFallback fallback = compactCoverFallback(m_args);
    if (fallback.japan) {
        QImageReader reader(kJapanAsset);
        // Decodes at twice the fallback width in a 16:9 shape, so a width of 400 would give 800 by
        // 450.
        reader.setScaledSize(QSize(kFallbackWidth * 2, kFallbackWidth * 2 * 9 / 16));
        auto* japan = new CoverImageView(reader.read(), -0.25, this);
        japan->setObjectName(QStringLiteral("compact-tour-japan-photo"));
        japan->setAccessibleName(QString()); // decoration: the title says what the card is
        japan->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_japan = japan;
    } else if (fallback.stored || fallback.link) {
        ArchiveCoverConfig config;
        config.store = m_args.store;
        if (fallback.stored)
            config.photos = { *fallback.stored };
        if (fallback.link)
            config.links = { *fallback.link };
        config.width = kFallbackWidth;
        // Empty widgets let the card's gradient show through while the stored photo loads or when
        // it fails.
        config.fallback = [] { return new QWidget; };
        config.loading = [] { return new QWidget; };
        m_archive = new ArchiveCover(std::move(config), this);
        m_archive->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The archive cover settles its display on its own, and the shade and title colour must
        // follow it.
        connect(m_archive, &ArchiveCover::displayChanged, this, [this] { updateFace(); });
    }
    arrange();
}

// A found photo hides the fallback without deleting it. The shade and white title appear only over
// a real picture, so an archive cover counts once it displays a photo; otherwise the title takes
// the theme colour that suits the gradient. It ends with arrange because a new font or text
// changes the title's height.
void CompactTourDestinationCover::updateFace()
{
    const ThemeData& theme = Theme::of(this);
    const bool photo = !m_photoImage.isNull();
    if (m_japan)
        m_japan->setVisible(!photo);
    if (m_archive)
        m_archive->setVisible(!photo);
    if (m_photo)
        m_photo->setVisible(photo);
    const bool imageShown = photo || (m_japan && !m_japan->isHidden())
        || (m_archive && m_archive->display() == ArchiveCover::Display::photo);
    m_shade->setVisible(imageShown);

    TextStyle style = theme.text.headlineSmall;
    style.weight = 700;
    m_title->setFont(style.font(theme.fontFamilies));
    QPalette palette = m_title->palette();
    const QColor onContainer = theme.colors.onPrimaryContainer.isValid() ? theme.colors.onPrimaryContainer
                                                                         : theme.colors.onPrimary;
    palette.setColor(QPalette::WindowText, imageShown ? QColor(Qt::white) : onContainer);
    m_title->setPalette(palette);
    m_title->setText(m_args.title);
    arrange();
    update();
}

void CompactTourDestinationCover::arrange()
{
    const QRect card = contentsRect();
    for (QWidget* layer : { static_cast<QWidget*>(m_archive.data()), m_japan, m_photo, m_shade })
        if (layer)
            layer->setGeometry(card);
    // Drawing order: stored photo, Japan photo, found photo, shade, title.
    if (m_archive)
        m_archive->lower();
    if (m_japan)
        m_japan->raise();
    if (m_photo)
        m_photo->raise();
    m_shade->raise();
    const int inset = 14;
    const int textWidth = qMax(1, card.width() - 2 * inset);
    // The title takes its wrapped height, capped to stay inside the insets: at most 142 on a card
    // 170 high.
    const int textHeight = qMin(m_title->heightForWidth(textWidth) > 0 ? m_title->heightForWidth(textWidth)
                                                                       : m_title->sizeHint().height(),
        card.height() - 2 * inset);
    // QRect::bottom() is the last row inside, hence the + 1. On a card of 170 from the top, a
    // title 60 high starts at 170 - 14 - 60 = 96. visualRect mirrors the box for right-to-left
    // layouts.
    m_title->setGeometry(QStyle::visualRect(layoutDirection(), card,
        QRect(card.left() + inset, card.bottom() + 1 - inset - textHeight, textWidth, textHeight)));
    m_title->raise();
    QPainterPath rounded;
    rounded.addRoundedRect(card, kRadius, kRadius);
    // The mask also cuts the corners of the child layers, which the clip path in paintEvent does
    // not reach.
    QRegion mask(rounded.toFillPolygon().toPolygon());
    mask += QRect(
        0, card.bottom() + 1, width(), height() - card.bottom() - 1); // the gap below is empty anyway
    setMask(mask);
}

void CompactTourDestinationCover::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange();
}

// Paints the base that shows while no picture covers it. The gradient runs from the leading to the
// trailing edge, so its colours swap in right-to-left layouts.
void CompactTourDestinationCover::paintEvent(QPaintEvent*)
{
    const ThemeData& theme = Theme::of(this);
    const QRect card = contentsRect();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath rounded;
    rounded.addRoundedRect(card, kRadius, kRadius);
    painter.setClipPath(rounded);
    const QColor start = theme.colors.secondaryContainer.isValid() ? theme.colors.secondaryContainer
                                                                   : theme.colors.secondary;
    const QColor end
        = theme.colors.primaryContainer.isValid() ? theme.colors.primaryContainer : theme.colors.primary;
    QLinearGradient gradient(card.topLeft(), card.topRight());
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    gradient.setColorAt(0, rtl ? end : start);
    gradient.setColorAt(1, rtl ? start : end);
    painter.fillRect(card, gradient);
    // Tours, but not places, get a large faint icon, with the location pin when none is set.
    if (!m_args.place) {
        const char32_t icon = m_args.icon ? m_args.icon : kCoverPlaceIcon;
        QColor ink = theme.colors.onPrimaryContainer.isValid() ? theme.colors.onPrimaryContainer
                                                               : theme.colors.onPrimary;
        ink.setAlphaF(0.12);
        const QPixmap glyph = materialIconPixmap(icon, ink, 145, devicePixelRatioF());
        // The icon overhangs the card by 10 on the trailing side and 16 at the top, and the clip
        // path cuts it there. On a card 400 wide from 0 it spans 265 to 410 before mirroring.
        const QRect box(card.right() + 1 + 10 - 145, card.top() - 16, 145, 145);
        painter.drawPixmap(QStyle::visualRect(layoutDirection(), card, box), glyph);
    }
}

} // namespace orvanta
