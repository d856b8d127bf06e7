/*
 * Builds the widgets of the gallery review: candidate tiles, a preview of picked photos, a summary
 * card and a panel for a search without results. A tile first turns its candidate into plain
 * content, then builds its widgets from that content, and user actions leave through callbacks
 * given to the constructors. Photos are read in detached coroutines that can outlive the widget
 * that started them, so after waiting they check a QPointer or an alive token before touching a
 * widget. The thumbnail and the mark that one was tried are kept on the candidate, not on the
 * tile, so they outlast a rebuilt tile.
 */
#include "gallery/ui/gallery_review_panels.h"

#include "app_localizations.h"
#include "core/async.h"
#include "services/photo_optimizer.h"
#include "toolkit/buttons.h"
#include "toolkit/icons.h"
#include "toolkit/progress.h"
#include "toolkit/text_scale.h"
#include "toolkit/theme.h"
#include "toolkit/themed_glyph.h"
#include "toolkit/wrap_layout.h"
#include "ui/place_pieces/place_location_text.h"
#include "ui/shared/bordered_list_entry.h"
#include "ui/shared/image_loader.h"
#include "ui/shared/texts_of.h"

#include <QAccessible>
#include <QCheckBox>
#include <QCoroFuture>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace orvanta {

namespace {

constexpr char32_t kPanelBrokenImageIcon = 0xe3ad;
constexpr char32_t kPanelImageSearchIcon = 0xe43f;
constexpr char32_t kPanelCalendarIcon = 0xe935;
constexpr char32_t kPanelImageIcon = 0xe3f4;
constexpr char32_t kPanelPlaceIcon = 0xe55f;

bool blank(const QString& text)
{
    // Text made of spaces counts as blank, so a place whose fields hold nothing but whitespace
    // does not claim the location line in galleryTileContent.
    return text.trimmed().isEmpty();
}

// The image scaled to fill `size` and cut to it around its centre.
QPixmap coverPixmap(const QImage& image, QSize size, qreal dpr)
{
    // The work is done in device pixels so the picture stays sharp on dense screens: a size of
    // 52x60 at a ratio of 2 asks for 104x120.
    const QSize device = size * dpr;
    // Expanding keeps the proportions and makes both sides at least as large as asked, so the cut
    // below has no empty edge. At a ratio of 1, a 120x90 image for 52x60 becomes 80x60, and the
    // cut starts at x = (80 - 52) / 2 = 14 and y = 0.
    const QImage scaled = image.scaled(device, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const QRect cut((scaled.width() - device.width()) / 2, (scaled.height() - device.height()) / 2,
        device.width(), device.height());
    QPixmap pixmap = QPixmap::fromImage(scaled.copy(cut));
    // The ratio is set after the cut so that Qt draws the device-sized pixmap at the logical size;
    // without it a pixmap for a ratio of 2 would appear twice as large.
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

// The parent must not be null, because its pixel ratio decides the resolution of the glyph.
QLabel* iconLabel(char32_t icon, const QColor& color, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(materialIconPixmap(icon, color, size, parent->devicePixelRatioF()));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The colour goes in through the palette and not a style sheet, so a caller can pass muted as
// false and set its own WindowText afterwards, as the status line of a tile does.
QLabel* smallLine(const QString& text, const ThemeData& theme, QWidget* parent, bool muted = true)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(theme.text.bodySmall.font(theme.fontFamilies));
    if (muted) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, theme.colors.onSurfaceVariant);
        label->setPalette(palette);
    }
    return label;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Candidate tile

GalleryTileContent galleryTileContent(const GalleryCandidate& candidate, const AppLocalizations& texts)
{
    // The content is worked out from the candidate alone and touches no widget. The rules below
    // are independent of each other except where a line names an earlier result, such as
    // placeLocation, which suppresses the query and region lines.
    GalleryTileContent content;
    content.title = candidate.displayName();
    // A candidate without a display name still needs a title, which also serves as the accessible
    // name of its check box.
    if (content.title.isEmpty())
        content.title = texts.connectionUnavailable();
    // A candidate placed by capture position reports its photos as a group, even when there are
    // none; others report them through photoCount further down. The two counts are therefore never
    // both set.
    if (candidate.capturePosition)
        content.groupCount = int(candidate.photos.size());
    const std::optional<SavedPlace>& place = candidate.place;
    // One usable field of the place is enough. This is true only when the place is present, which
    // lets buildText dereference the place without another test.
    content.placeLocation
        = place && (!blank(place->city) || !blank(place->country) || !blank(place->address));
    if (!content.placeLocation) {
        const QString query = candidate.query.trimmed();
        // The query is left out when it merely repeats the name: the name "Louvre" with the query
        // " louvre" adds no line, while "Louvre Paris" does.
        if (!query.isEmpty() && query.compare(candidate.name.trimmed(), Qt::CaseInsensitive) != 0)
            content.lines << query;
        const QString region = candidate.region.trimmed();
        // The region is left out when the query already contains it, whatever the case: the region
        // "Paris" adds nothing to the query "Louvre, paris". The test looks at the query even when
        // the query line itself was left out.
        if (!region.isEmpty() && !candidate.query.toLower().contains(region.toLower()))
            content.lines << region;
    }
    if (!candidate.capturePosition && !candidate.photos.isEmpty())
        content.photoCount = int(candidate.photos.size());
    // A candidate that is both existing and added reads as existing, because that test comes
    // first.
    if (candidate.existing)
        content.status = GalleryTileContent::Status::existing;
    else if (candidate.added)
        content.status = GalleryTileContent::Status::added;
    // A stored candidate gets the check even if canAdd would still hold, so it cannot be selected
    // again. One that is neither stored nor addable gets nothing at its end.
    if (candidate.existing || candidate.added)
        content.trailing = GalleryTileContent::Trailing::check;
    else if (candidate.canAdd())
        content.trailing = GalleryTileContent::Trailing::checkbox;
    if (!candidate.capturePosition) {
        // One type other than "other" brings in the whole list, "other" included: "other" with
        // "museum" shows both, while "other" alone or an empty list leaves the type line out.
        for (const QString& type : candidate.types) {
            if (type != QLatin1String("other")) {
                content.types = candidate.types;
                break;
            }
        }
    }
    // The way to the map is offered just while the candidate is not stored and has no position
    // yet.
    content.chooseOnMap = !candidate.existing && !candidate.added && !candidate.hasPosition();
    return content;
}

QCoro::Task<QByteArray> makeCandidateThumbnail(GalleryCandidateRef candidate)
{
    // Stays empty unless both the read and the optimizer succeed, since it is assigned only from
    // the finished thumbnail. An empty result therefore covers a candidate without readable photos
    // as well as a failure.
    QByteArray bytes;
    try {
        const QList<GalleryPhotoRef> photos = candidate->readablePhotos();
        if (!photos.isEmpty()) {
            const PhotoDraft draft = co_await photos.constFirst()->read();
            bytes = co_await PhotoOptimizer::thumbnail(draft.bytes);
        }
    } catch (...) {
        // An unreadable photo keeps the placeholder.
    }
    // The test comes after the waits because a thumbnail may have been stored in the meantime, and
    // that one is kept. The bytes made here are returned in either case.
    if (!bytes.isEmpty() && !candidate->thumbnail)
        candidate->thumbnail = bytes;
    co_return bytes;
}

// Static, with its own reference to the candidate and a guarded pointer to the button, so it does
// not depend on the tile. If the tile is deleted during the read, the thumbnail is still stored on
// the candidate and just the icon is skipped.
QCoro::Task<void> GalleryCandidateTile::loadThumbnail(
    GalleryCandidateRef candidate, QPointer<QToolButton> button)
{
    const QByteArray bytes = co_await makeCandidateThumbnail(candidate);
    if (bytes.isEmpty())
        co_return;
    // The button may have gone while the photo was read; the QPointer is null then.
    if (!button)
        co_return;
    QImage image;
    try {
        image = decodeImage(bytes, 120);
    } catch (...) {
        // Bytes that cannot be decoded are treated like an empty image, so the placeholder stays
        // on the button.
        image = QImage();
    }
    if (!image.isNull())
        button->setIcon(QIcon(coverPixmap(image, QSize(52, 60), button->devicePixelRatioF())));
}

GalleryCandidateTile::GalleryCandidateTile(
    GalleryCandidateRef candidate, bool busy, Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_candidate(std::move(candidate))
{
    const AppLocalizations& texts = textsOf(this);
    const GalleryCandidate& c = *m_candidate;
    // The content must be set before the build methods run, since buildText, addTrailing and
    // addFooter read m_content instead of deciding anew.
    m_content = galleryTileContent(c, texts);
    const QString digest = c.originDigest;
    setObjectName(QStringLiteral("gallery-candidate-") + digest);

    auto* inner = new QWidget();
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    column->addLayout(row);

    // Without a readable photo there is no thumbnail button at all, and the text starts at the
    // left edge of the row.
    if (!c.readablePhotos().isEmpty())
        row->addWidget(buildThumbnail(inner, actions.onPreview), 0, Qt::AlignTop);
    // The stretch of 1 gives the text the spare width, which pushes the check or the box to the
    // far end.
    row->addLayout(buildText(inner), 1);
    addTrailing(row, inner, busy, actions.onSelect);
    addFooter(column, inner, busy, actions);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new BorderedListEntry(inner, 8, std::nullopt, this));
}

// The candidate's cover: its stored thumbnail, or a placeholder while one is made.
QToolButton* GalleryCandidateTile::buildThumbnail(QWidget* inner, std::function<void()> onPreview)
{
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    const GalleryCandidate& c = *m_candidate;
    const QString digest = c.originDigest;
    auto* thumbnail = new QToolButton(inner);
    thumbnail->setObjectName(QStringLiteral("gallery-thumbnail-") + digest);
    thumbnail->setFixedSize(52, 60);
    thumbnail->setIconSize(QSize(52, 60));
    thumbnail->setAutoRaise(true);
    thumbnail->setAccessibleName(texts.placePhotosTitle());
    thumbnail->setToolTip(texts.placePhotosTitle());
    // The placeholder and the cover are both built at this ratio, so swapping one for the other
    // does not change the size of the icon.
    const qreal dpr = devicePixelRatioF();
    QImage image;
    if (c.thumbnail) {
        try {
            // Thumbnails are a few kilobytes: decoding them here costs less than a round trip.
            image = decodeImage(*c.thumbnail, 120);
        } catch (...) {
            // A stored thumbnail that fails to decode falls through to the placeholder. No new one
            // is made for it, because the test further down asks for a candidate without any
            // thumbnail.
            image = QImage();
        }
    }
    if (!image.isNull()) {
        thumbnail->setIcon(QIcon(coverPixmap(image, QSize(52, 60), dpr)));
    } else {
        // The pixmap is allocated in device pixels but painted in logical ones once its ratio is
        // set. The 24-pixel glyph is centred in 52x60, which gives (52 - 24) / 2 = 14 and (60 -
        // 24) / 2 = 18.
        QPixmap tile(QSize(52, 60) * dpr);
        tile.setDevicePixelRatio(dpr);
        tile.fill(theme.colors.primaryContainer);
        QPainter painter(&tile);
        painter.drawPixmap(14, 18,
            materialIconPixmap(MaterialIcons::photoLibrary, theme.colors.onPrimaryContainer, 24, dpr));
        // Painting ends before the pixmap is copied into the icon, because a pixmap should not be
        // shared while a painter is still active on it.
        painter.end();
        thumbnail->setIcon(QIcon(tile));
        // The cloud's recognition makes no thumbnail: the tile makes one from the candidate's
        // first readable photo, once per candidate, and shows it when it is ready.
        if (!c.thumbnail && !c.thumbnailTried) {
            // The mark is set before the work starts and lives on the candidate, so a tile built
            // again during the read, or after a failed one, does not start another.
            m_candidate->thumbnailTried = true;
            runDetached(loadThumbnail(m_candidate, thumbnail), QStringLiteral("gallery thumbnail"));
        }
    }
    connect(thumbnail, &QToolButton::clicked, this, [onPreview = std::move(onPreview)] {
        if (onPreview)
            onPreview();
    });
    return thumbnail;
}

// Title, then the lines the candidate's content asks for, then its status.
QVBoxLayout* GalleryCandidateTile::buildText(QWidget* inner)
{
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    const GalleryCandidate& c = *m_candidate;
    const QString digest = c.originDigest;
    auto* text = new QVBoxLayout();
    text->setSpacing(2);
    auto* title = new QLabel(m_content.title, inner);
    title->setObjectName(QStringLiteral("gallery-title-") + digest);
    title->setWordWrap(true);
    title->setFont(theme.text.titleSmall.font(theme.fontFamilies));
    text->addWidget(title);
    // This tests whether a count is present, not whether it is above zero, so a group count of 0
    // would still get its line.
    if (m_content.groupCount)
        text->addWidget(smallLine(texts.galleryPhotoGroupCount(*m_content.groupCount), theme, inner));
    if (m_content.placeLocation) {
        auto* location = new PlaceLocationText(*c.place, std::nullopt, std::nullopt, inner);
        location->setObjectName(QStringLiteral("gallery-location-") + digest);
        text->addWidget(location);
    }
    for (const QString& line : m_content.lines)
        text->addWidget(smallLine(line, theme, inner));
    if (m_content.photoCount)
        text->addWidget(smallLine(texts.galleryPhotosCount(*m_content.photoCount), theme, inner));
    if (m_content.status != GalleryTileContent::Status::none) {
        // The muted colour is switched off because the line gets the primary colour just below.
        auto* status
            = smallLine(m_content.status == GalleryTileContent::Status::existing ? texts.alreadyOnMap()
                                                                                 : texts.placeSaved(),
                theme, inner, false);
        status->setObjectName(QStringLiteral("gallery-status-") + digest);
        QPalette palette = status->palette();
        palette.setColor(QPalette::WindowText, theme.colors.primary);
        status->setPalette(palette);
        text->addWidget(status);
    }
    return text;
}

// A check once stored, a box to select it while it can be.
void GalleryCandidateTile::addTrailing(
    QHBoxLayout* row, QWidget* inner, bool busy, std::function<void(bool selected)> onSelect)
{
    const GalleryCandidate& c = *m_candidate;
    const QString digest = c.originDigest;
    // With Trailing::none neither branch runs and the row ends with the text.
    if (m_content.trailing == GalleryTileContent::Trailing::check) {
        auto* check = new ThemedGlyphLabel(MaterialIcons::checkCircle, &ColorScheme::primary, 24, inner);
        check->setAlignment(Qt::AlignCenter);
        check->setObjectName(QStringLiteral("gallery-stored-") + digest);
        row->addWidget(check, 0, Qt::AlignTop);
    } else if (m_content.trailing == GalleryTileContent::Trailing::checkbox) {
        auto* box = new QCheckBox(inner);
        box->setObjectName(QStringLiteral("gallery-select-") + digest);
        // The box starts from the candidate's own flag. A click is only reported through onSelect;
        // the tile does not write the flag itself, so the receiver has to keep it.
        box->setChecked(c.selected);
        box->setEnabled(!busy);
        box->setAccessibleName(m_content.title);
        // The clicked signal comes from a user's click and not from setChecked, so setting the box
        // from code does not call onSelect.
        connect(box, &QCheckBox::clicked, this, [onSelect = std::move(onSelect)](bool checked) {
            if (onSelect)
                onSelect(checked);
        });
        row->addWidget(box, 0, Qt::AlignTop);
    }
}

// Below the row: the place types, and the way to a place on the map when none was found.
void GalleryCandidateTile::addFooter(QVBoxLayout* column, QWidget* inner, bool busy, const Actions& actions)
{
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    const QString digest = m_candidate->originDigest;
    if (!m_content.types.isEmpty()) {
        QStringList labels;
        // Without a typeLabel callback the raw type names are shown.
        for (const QString& type : m_content.types)
            labels << (actions.typeLabel ? actions.typeLabel(type) : type);
        auto* types = smallLine(labels.join(QStringLiteral(" · ")), theme, inner);
        types->setObjectName(QStringLiteral("gallery-types-") + digest);
        column->addWidget(types);
    }
    if (m_content.chooseOnMap) {
        auto* locate
            = new AppButton(ButtonVariant::outlined, MaterialIcons::search, texts.chooseOnMap(), inner);
        locate->setObjectName(QStringLiteral("gallery-locate-") + digest);
        locate->setEnabled(!busy);
        // The callback is copied into the handler because actions is a reference to the
        // constructor's argument, which is gone by the time of a click.
        connect(locate, &AppButton::clicked, this, [onLocate = actions.onLocate] {
            if (onLocate)
                onLocate();
        });
        column->addWidget(locate, 0, Qt::AlignLeft);
    }
}

// ---------------------------------------------------------------------------------------------
// Selected preview

struct GallerySelectedPreview::Square {
    // One square of the preview. The stack shows one of three pages: a spinner while reading, the
    // image, or the broken glyph for both kinds of failure.
    QWidget* box = nullptr;
    QStackedLayout* stack = nullptr;
    QLabel* image = nullptr;
    QLabel* broken = nullptr;
    SquareState state = SquareState::reading;
    // Kept at its decoded size; present scales and cuts it to the square.
    QImage decoded;
};

GallerySelectedPreview::GallerySelectedPreview(QList<GalleryPhotoRef> photos, QWidget* parent)
    : QWidget(parent)
    , m_photos(std::move(photos))
{
    setObjectName(QStringLiteral("gallery-selected-preview"));
    auto* flow = new WrapLayout(this, 8);
    // Six photos give four squares, two give two and an empty list gives none. The photos beyond
    // the limit stay in m_photos but are not read here.
    const int shown = std::min<int>(kShown, int(m_photos.size()));
    // All the squares are built before the first read starts, so a read finds its square under the
    // same index however soon it finishes.
    for (int i = 0; i < shown; ++i) {
        auto* square = new Square;
        square->box = new QWidget(this);
        square->box->setObjectName(QStringLiteral("gallery-preview-%1").arg(i));
        square->box->setFixedSize(kSquare, kSquare);
        square->stack = new QStackedLayout(square->box);
        auto* spinner = new QWidget(square->box);
        auto* centre = new QVBoxLayout(spinner);
        centre->addWidget(new CircularProgress(spinner, 24), 0, Qt::AlignCenter);
        // The spinner is added first, and a stacked layout shows its first page until told
        // otherwise, so a square starts out as reading without a call to present.
        square->stack->addWidget(spinner);
        square->image = new QLabel(square->box);
        square->stack->addWidget(square->image);
        square->broken
            = new ThemedGlyphLabel(kPanelBrokenImageIcon, &ColorScheme::onSurfaceVariant, 36, square->box);
        square->broken->setAlignment(Qt::AlignCenter);
        square->stack->addWidget(square->broken);
        flow->addWidget(square->box);
        m_squares << square;
    }
    // Each photo is read once for the life of the preview: a rebuild of the page keeps it.
    for (int i = 0; i < shown; ++i)
        runDetached(read(i), QStringLiteral("gallery preview"));
}

QList<GallerySelectedPreview::SquareState> GallerySelectedPreview::states() const
{
    // The states come in the order of the squares, which is the order of the photos.
    QList<SquareState> states;
    for (const Square* square : m_squares)
        states << square->state;
    return states;
}

QCoro::Task<void> GallerySelectedPreview::read(int index)
{
    // The token and the photo are taken into the coroutine before the first wait. After a wait the
    // widget may be gone, so no member may be used until the token has been checked.
    const AliveToken alive = m_alive.token();
    const GalleryPhotoRef photo = m_photos[index];
    PhotoDraft draft;
    bool readOk = true;
    try {
        draft = co_await photo->read();
    } catch (...) {
        // The failure is only noted here; showing it needs the square, which may be touched only
        // after the check below.
        readOk = false;
    }
    if (!alive)
        co_return;
    Square* square = m_squares[index];
    if (!readOk) {
        square->state = SquareState::failed;
        // Just a failed read explains itself in a tooltip. A photo that was read but cannot be
        // decoded shows the same glyph without one.
        square->broken->setToolTip(textsOf(this).photoImportFailed());
        present(index);
        co_return;
    }
    const QByteArray bytes = draft.bytes;
    // Decoding runs on a worker thread to keep the interface responsive. The lambda holds its own
    // copy of the bytes and uses no member, so it can finish after the widget has gone.
    const QImage image = co_await QtConcurrent::run([bytes] {
        try {
            return decodeImage(bytes, kDecodeWidth);
        } catch (...) {
            // The exception is turned into a null image on the worker, which the code after the
            // wait reads as undecodable.
            return QImage();
        }
    });
    // Checked a second time because the widget may also go during the decoding; the square pointer
    // taken earlier must not be used before this.
    if (!alive)
        co_return;
    // The state is set before present is called, because present chooses the page from it.
    square->state = image.isNull() ? SquareState::undecodable : SquareState::shown;
    square->decoded = image;
    present(index);
}

void GallerySelectedPreview::present(int index)
{
    Square* square = m_squares[index];
    if (square->state == SquareState::shown) {
        // The image is decoded for a width of 240, twice the square's 120, which leaves enough
        // pixels for a screen ratio of 2.
        square->image->setPixmap(coverPixmap(square->decoded, QSize(kSquare, kSquare), devicePixelRatioF()));
        square->stack->setCurrentWidget(square->image);
    } else if (square->state != SquareState::reading) {
        // Reached for failed and undecodable alike; a square that is still reading keeps its
        // spinner.
        square->stack->setCurrentWidget(square->broken);
    }
}

// ---------------------------------------------------------------------------------------------
// Review summary

int galleryAnalysedMetric(int total, int processed, bool complete)
{
    // With 40 photos of which 37 were processed, the figure is 37 during the analysis and 40 once
    // it is complete.
    return complete ? total : processed;
}

bool gallerySummaryNarrow(int width, double textScale)
{
    // Either condition is enough. A width of 299 is narrow at any text size; at 300 or more the
    // text decides, so a scale of 1.4 gives 19.6 and stays wide, while 1.5 gives 21 and is narrow.
    return width < 300 || 14 * textScale > 20;
}

GallerySummaryContours::GallerySummaryContours(QWidget* parent)
    : QWidget(parent)
{
    // The circles are a backdrop on the card, so mouse events pass through them to what lies
    // beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

QList<int> GallerySummaryContours::radii(const QSize& size)
{
    QList<int> radii;
    // The largest radius is bounded by the width and by 200. A card 320 wide gets 42, 67, 92, 117,
    // 142, 167 and 192; one 100 wide gets the first three; one narrower than 42 gets none.
    const int limit = std::min(size.width(), 200);
    for (int radius = 42; radius <= limit; radius += 25)
        radii << radius;
    return radii;
}

void GallerySummaryContours::setColor(const QColor& color)
{
    // Palette and style events often bring the same colour again, and this spares the repaint. The
    // colour starts out invalid, so the first valid one passes.
    if (!shouldRepaint(color))
        return;
    m_color = color;
    update();
}

void GallerySummaryContours::paintEvent(QPaintEvent*)
{
    ++m_paints;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The transparency goes on a copy, so m_color stays the colour that was set and shouldRepaint
    // compares like with like.
    QColor line = m_color;
    line.setAlphaF(0.08);
    painter.setPen(QPen(line, 1));
    // The centre lies outside the widget, 16 to the right and 12 below its corner, so just the
    // upper left arcs are visible.
    const QPointF centre(width() + 16, height() + 12);
    for (int radius : radii(size()))
        painter.drawEllipse(centre, radius, radius);
}

GalleryReviewSummary::GalleryReviewSummary(
    int total, int processed, int located, int toCreate, bool complete, QWidget* parent)
    : QWidget(parent)
{
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    const QString progress = texts.galleryProgress(processed, total);
    // Screen readers hear every change of the progress without moving to the card.
    setAccessibleName(progress);
    setAccessibleDescription(QStringLiteral("live"));

    // The figures are fixed when the card is built. Later events change just the arrangement of
    // the metrics and the colour of the circles.
    m_card = new QWidget();
    m_contours = new GallerySummaryContours(m_card);
    m_contours->setColor(theme.colors.primary);
    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(12);

    auto* header = new QHBoxLayout();
    // This stretch and the one after the heading share the spare width and keep the badge and
    // heading together in the middle.
    header->addStretch(1);
    auto* badge = new QLabel(m_card);
    badge->setFixedSize(36, 36);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(materialIconPixmap(complete ? MaterialIcons::check : kPanelImageSearchIcon,
        theme.colors.onPrimaryContainer, 20, devicePixelRatioF()));
    // A radius of 18 on a label of 36x36 gives a full circle.
    badge->setStyleSheet(
        QStringLiteral("background:%1;border-radius:18px;").arg(theme.colors.primaryContainer.name()));
    header->addWidget(badge);
    auto* heading = new QLabel(complete ? texts.galleryAnalysisComplete() : progress, m_card);
    heading->setObjectName(QStringLiteral("gallery-summary-heading"));
    heading->setWordWrap(true);
    heading->setFont(theme.text.titleSmall.font(theme.fontFamilies));
    header->addWidget(heading, 0);
    header->addStretch(1);
    column->addLayout(header);

    // Builds one figure with its caption. The name is used for the box and, with "-value" added,
    // for the number, and the number is written in the widget's locale.
    const auto metric = [&](const QString& name, int number, const QString& label) {
        auto* box = new QWidget(m_card);
        box->setObjectName(name);
        auto* lines = new QVBoxLayout(box);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(2);
        auto* figure = new QLabel(locale().toString(number), box);
        figure->setObjectName(name + QStringLiteral("-value"));
        figure->setAlignment(Qt::AlignCenter);
        figure->setFont(theme.text.headlineSmall.font(theme.fontFamilies));
        lines->addWidget(figure);
        auto* caption = smallLine(label, theme, box);
        caption->setAlignment(Qt::AlignCenter);
        lines->addWidget(caption);
        return box;
    };
    m_metrics[0] = metric(QStringLiteral("gallery-metric-analysed"),
        galleryAnalysedMetric(total, processed, complete), texts.galleryPhotosAnalysedLabel());
    m_metrics[1]
        = metric(QStringLiteral("gallery-metric-located"), located, texts.galleryPhotosLocatedLabel());
    m_metrics[2]
        = metric(QStringLiteral("gallery-metric-create"), toCreate, texts.galleryLocationsToCreate());
    // The metrics are made as children of the card and move into this box when arrange adds them
    // to its grid.
    m_metricsBox = new QWidget(m_card);
    column->addWidget(m_metricsBox);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new BorderedListEntry(m_card, 0, std::nullopt, this));
    // The circles are in no layout, so they are lowered beneath their siblings here and get their
    // geometry in resizeEvent.
    m_contours->lower();
    // A first arrangement is needed so the metrics are in a layout at once. The width may not be
    // final yet, and resizeEvent calls arrange again when it changes.
    arrange();
}

void GalleryReviewSummary::arrange()
{
    const bool narrow = gallerySummaryNarrow(width(), TextScaler::of(this).factor);
    // Resizes come often, so the grid is rebuilt only when the narrow state flips. m_arranged lets
    // the first call through, when m_narrow holds no real result yet.
    if (m_arranged && narrow == m_narrow)
        return;
    m_narrow = narrow;
    m_arranged = true;
    // A widget accepts a new layout only once its old one is gone. Deleting a layout leaves its
    // widgets alive, so the metrics can be placed again; on the first call there is nothing to
    // delete.
    delete m_metricsBox->layout();
    auto* grid = new QGridLayout(m_metricsBox);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    if (narrow) {
        // The first metric spans both columns of the top row, with the other two side by side
        // below it.
        grid->addWidget(m_metrics[0], 0, 0, 1, 2);
        grid->addWidget(m_metrics[1], 1, 0);
        grid->addWidget(m_metrics[2], 1, 1);
    } else {
        for (int i = 0; i < 3; ++i)
            grid->addWidget(m_metrics[i], 0, i);
    }
}

void GalleryReviewSummary::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The circles follow the card by hand, since no layout holds them.
    m_contours->setGeometry(m_card->rect());
    arrange();
}

void GalleryReviewSummary::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Theme changes arrive as palette or style events; setColor ignores those that leave the
    // primary colour as it was.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        m_contours->setColor(Theme::of(this).colors.primary);
}

// ---------------------------------------------------------------------------------------------
// Empty state

GalleryReviewEmpty::GalleryReviewEmpty(
    std::function<void()> onOtherPhotos, std::function<void()> onOtherYear, QWidget* parent)
    : QWidget(parent)
{
    const AppLocalizations& texts = textsOf(this);
    const ThemeData& theme = Theme::of(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 24, 0, 24);
    column->setSpacing(10);

    // Decoration only: assistive technology has nothing to read here.
    auto* art = new QWidget(this);
    // The three labels are placed by fixed coordinates and overlap. Later siblings are drawn above
    // earlier ones, so the order of creation puts the pin over the front picture and that over the
    // back one.
    art->setFixedSize(120, 96);
    art->setAccessibleName(QString());
    auto* back = new QLabel(art);
    back->setGeometry(18, 14, 56, 70);
    back->setStyleSheet(
        QStringLiteral("background:%1;border-radius:10px;").arg(theme.colors.primaryContainer.name()));
    auto* front = iconLabel(kPanelImageIcon, theme.colors.onSurfaceVariant, 28, art);
    front->setGeometry(42, 8, 56, 70);
    front->setStyleSheet(QStringLiteral("background:%1;border:1px solid %2;border-radius:10px;")
                             .arg(theme.colors.surface.name(), theme.colors.outlineVariant.name()));
    auto* pin = iconLabel(kPanelPlaceIcon, theme.colors.onPrimary, 18, art);
    pin->setGeometry(82, 60, 30, 30);
    pin->setStyleSheet(QStringLiteral("background:%1;border-radius:15px;").arg(theme.colors.primary.name()));
    column->addWidget(art, 0, Qt::AlignHCenter);

    auto* title = new QLabel(texts.galleryTryAnotherPhoto(), this);
    title->setObjectName(QStringLiteral("gallery-empty-title"));
    title->setWordWrap(true);
    title->setAlignment(Qt::AlignCenter);
    title->setFont(theme.text.titleMedium.font(theme.fontFamilies));
    column->addWidget(title);
    auto* note = smallLine(texts.galleryNoLocation(), theme, this);
    note->setAlignment(Qt::AlignCenter);
    // Replaces the small font set by smallLine, while the muted colour is kept.
    note->setFont(theme.text.bodyMedium.font(theme.fontFamilies));
    column->addWidget(note);

    // A missing callback means no button, so there is never one that does nothing. The test has to
    // come before the callback is moved into the connection.
    if (onOtherPhotos) {
        auto* other = new AppButton(
            ButtonVariant::outlined, MaterialIcons::photoLibrary, texts.galleryChooseOtherPhotos(), this);
        other->setObjectName(QStringLiteral("gallery-other-photos"));
        connect(other, &AppButton::clicked, this, std::move(onOtherPhotos));
        column->addWidget(other, 0, Qt::AlignHCenter);
    }
    if (onOtherYear) {
        auto* year = new AppButton(
            ButtonVariant::outlined, kPanelCalendarIcon, texts.galleryChooseAnotherYear(), this);
        year->setObjectName(QStringLiteral("gallery-other-year"));
        connect(year, &AppButton::clicked, this, std::move(onOtherYear));
        column->addWidget(year, 0, Qt::AlignHCenter);
    }
}

} // namespace orvanta
