/*
 * Shows one previewed place as a card with text, a picture and an action strip, in one of three
 * arrangements picked from the width, the text scale and whether the place has pictures. New
 * options, a resize, or a font or language change recompute the arrangement, and rebuild() then
 * replaces the whole body where needed. A change that leaves the picture alone only refreshes the
 * strip. In the narrow and regular arrangements a picture passes through a frame callback, which
 * puts the text column beside it. m_arrangement has to be set before rebuild(), which reads it
 * without computing it.
 */
#include "home/ui/compact_map_dock.h"

#include "app_localizations.h"
#include "core/text.h"
#include "links/map.h"
#include "links/neighbour_links.h"
#include "toolkit/clamped_text.h"
#include "toolkit/text_scale.h"
#include "toolkit/theme.h"
#include "ui/place_pieces/place_photos.h"
#include "ui/place_pieces/place_quick_actions.h"
#include "ui/shared/archive_cover.h"
#include "ui/shared/main_add_button.h"
#include "ui/shared/texts_of.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>

namespace orvanta {

namespace {

constexpr int kDockAddButtonSize = 44;
constexpr int kPictureRadius = 12;
constexpr int kCardRadius = 18;
constexpr int kPhotoCardWidth = 352;
constexpr int kRegularPicture = 64;
constexpr int kNarrowPictureHeight = 88;

// A picture clipped to rounded corners; what it holds fills it.
class RoundedPicture : public QWidget {
public:
    explicit RoundedPicture(QWidget* picture)
        : m_picture(picture)
    {
        setObjectName(QStringLiteral("compact-map-place-photo"));
        // setParent() hides a widget, so the picture has to be shown again to appear together with
        // this one.
        picture->setParent(this);
        picture->show();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (m_picture)
            m_picture->setGeometry(rect());
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), kPictureRadius, kPictureRadius);
        // A mask cuts the child widget as well, which a clip path in this widget's own painting
        // would not do. It has to follow the size, so it is built again on every resize.
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }

private:
    // Becomes null if the picture is deleted before this widget, and the resize then skips it.
    QPointer<QWidget> m_picture;
};

// The picture beside the text column: picture first when narrow, text first otherwise, always laid
// out left to right like the map above it.
class DockPhotoRow : public QWidget {
public:
    // Takes both widgets over as children. Their places are computed by hand in resizeEvent(), so
    // there is no layout to add them to.
    DockPhotoRow(QWidget* picture, QWidget* text, bool narrow)
        : m_picture(new RoundedPicture(picture))
        , m_text(text)
        , m_narrow(narrow)
    {
        m_picture->setParent(this);
        m_text->setParent(this);
        setLayoutDirection(Qt::LeftToRight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    QSize sizeHint() const override { return { 240, m_narrow ? kNarrowPictureHeight : kRegularPicture }; }
    QSize minimumSizeHint() const override { return { 48, 48 }; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        const int w = width();
        const int h = height();
        if (m_narrow) {
            // The picture takes about a third of the row, within 48 to 88. A row 240 wide gives
            // int(81.6) = 81, which leaves 240 - 81 - 10 = 149 for the text.
            const int pictureWidth = std::clamp(int(0.34 * w), 48, 88);
            const int pictureHeight = std::min(kNarrowPictureHeight, h);
            m_picture->setGeometry(0, (h - pictureHeight) / 2, pictureWidth, pictureHeight);
            m_text->setGeometry(pictureWidth + 10, 0, std::max(0, w - pictureWidth - 10), h);
        } else {
            // The picture stays square and shrinks with a low row. In a row of 300 by 50 the side
            // is 50, the picture starts at x = 250 and the text gets 240. The std::max() keeps the
            // text width from going negative in a very small row.
            const int side = std::min(kRegularPicture, h);
            m_picture->setGeometry(w - side, (h - side) / 2, side, side);
            m_text->setGeometry(0, 0, std::max(0, w - side - 10), h);
        }
    }

private:
    RoundedPicture* m_picture;
    QWidget* m_text;
    bool m_narrow;
};

// A plain block standing in for the photo while the cover searches.
class PlaceholderBlock : public QWidget {
public:
    PlaceholderBlock() { setObjectName(QStringLiteral("compact-map-place-placeholder")); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::of(this).colors.surfaceContainerHighest);
    }
};

// Links to imported photos count as pictures just like stored photos.
bool hasPictures(const SavedPlace& place)
{
    return !place.photos.isEmpty() || !importedPhotoLinks(place).isEmpty();
}

// The context only supplies the theme's fonts. The line comes back without a parent and gets one
// when it is added to a layout.
ClampedText* nameLine(const QString& name, QWidget* context)
{
    auto* line = new ClampedText(name);
    line->setObjectName(QStringLiteral("compact-map-place-name"));
    line->setMaxLines(2);
    line->setFont(TextStyle { 18, 700, 0, 24 }.font(Theme::of(context).fontFamilies));
    return line;
}

} // namespace

bool compactMapDockNarrow(double width, double textScale)
{
    // The limit grows with the text: at scale 1.5 it is 390, so a dock 360 wide is narrow there
    // but not at scale 1. A width equal to the limit is not narrow.
    return width < 260 * textScale;
}

QString compactMapDockLocality(const SavedPlace& place, const std::optional<QString>& lookedUpCity)
{
    // A city that trims to nothing counts as missing, so the looked-up one gets its turn.
    const QString own = trimText(place.city);
    if (!own.isEmpty())
        return own;
    return lookedUpCity ? trimText(*lookedUpCity) : QString();
}

SavedPlace compactMapDockThumbnailPlace(const SavedPlace& place, const QString& locality, bool lookupRunning)
{
    // The comparison uses the untrimmed city, so a place whose city has blanks around it still
    // gets a copy with the trimmed one.
    if (lookupRunning || locality == place.city)
        return place;
    return place.withGeography(locality, place.country);
}

bool compactMapDockWideCard(const SavedPlace& place, double width)
{
    return !hasPictures(place) && width >= 560;
}

CompactMapDock::CompactMapDock(CompactMapDockOptions options, QWidget* parent)
    : QWidget(parent)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("compact-map-place"));
    setFixedHeight(kHeight);
    setAttribute(Qt::WA_StyledBackground, false);
    // A new widget has only a default width at this point. resizeEvent() picks another arrangement
    // if the real width calls for it.
    m_arrangement = arrangementAt(width());
    rebuild();
}

CompactMapDock::~CompactMapDock() = default;

QSize CompactMapDock::sizeHint() const
{
    return { 400, kHeight };
}

CompactMapDock::Arrangement CompactMapDock::arrangementAt(int width) const
{
    // Narrow is tested first and wins over the wide card. At text scale 2.5 the narrow limit is
    // 650, so a dock 600 wide is narrow even when the place has no pictures.
    if (compactMapDockNarrow(width, TextScaler::of(this).factor))
        return Arrangement::narrow;
    return compactMapDockWideCard(m_options.place, width) ? Arrangement::wideCard : Arrangement::regular;
}

void CompactMapDock::setOptions(CompactMapDockOptions options)
{
    // A copy, because m_options is overwritten before the two are compared. Of the geography
    // lookup only its presence is compared, since two std::function values cannot be tested for
    // equality.
    const CompactMapDockOptions before = m_options;
    m_options = std::move(options);
    const Arrangement arrangement = arrangementAt(width());
    // What the picture shows depends only on these: the rest is the buttons' state, and rebuilding
    // the picture for a saving flag would search the cover photo again.
    const bool samePicture = arrangement == m_arrangement && before.place == m_options.place
        && before.store == m_options.store && before.lookedUpCity == m_options.lookedUpCity
        && bool(before.geography) == bool(m_options.geography);
    m_arrangement = arrangement;
    if (samePicture && m_body) {
        // Found by the object name that rebuild() gives the strip. If it is not found, control
        // falls through to a full rebuild.
        if (auto* actions
            = m_body->findChild<ui::PlaceQuickActions*>(QStringLiteral("compact-map-actions"))) {
            ui::PlaceQuickActionsOptions strip;
            strip.place = m_options.place;
            strip.onDetails = m_options.onOpen;
            strip.onSave = m_options.onSave;
            strip.saving = m_options.saving;
            strip.iconOnly = m_arrangement != Arrangement::regular;
            // The strip options are put together anew, so the add button already in the strip has
            // to be handed in again.
            strip.trailing = actions->findChild<QWidget*>(QStringLiteral("central-add-place"));
            actions->setOptions(std::move(strip));
            return;
        }
    }
    rebuild();
}

void CompactMapDock::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const Arrangement arrangement = arrangementAt(width());
    // Inside one arrangement the layouts follow the new size by themselves. Only crossing a limit
    // costs a new body, and with it a new picture.
    if (arrangement != m_arrangement) {
        m_arrangement = arrangement;
        rebuild();
    }
}

void CompactMapDock::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Fonts and the add button's text are fixed when the body is built, so the body is replaced
    // even if the arrangement stays the same.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LanguageChange) {
        m_arrangement = arrangementAt(width());
        rebuild();
    }
}

void CompactMapDock::paintEvent(QPaintEvent*)
{
    const ThemeData& theme = Theme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Rounded on top only: the bottom edge meets the window's.
    painter.setClipRect(rect());
    QPainterPath card;
    // The shape is 18 taller than needed, which pushes its lower corners out of view. At a height
    // of 130 it ends at 147.5 and its lower curves begin at 129.5. The half-pixel offset centres
    // the one-pixel outline on the pixels.
    card.addRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1 + kCardRadius), kCardRadius, kCardRadius);
    painter.setBrush(theme.colors.surface);
    painter.setPen(QPen(theme.colors.outline, 1));
    painter.drawPath(card);
}

QWidget* CompactMapDock::textColumn(bool singleLineLocality, QWidget* parent)
{
    const ThemeData& theme = Theme::of(this);
    const QString locality = compactMapDockLocality(m_options.place, m_options.lookedUpCity);
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // With a single-line locality, as on the wide card, equal stretches above and below centre the
    // text. Otherwise locality and name share the height one to two.
    if (singleLineLocality)
        layout->addStretch(1);
    // Without a locality neither the line nor its spacing is added, so the name moves up with no
    // gap.
    if (!locality.isEmpty()) {
        auto* place = new ClampedText(locality, column);
        place->setObjectName(QStringLiteral("compact-map-place-locality"));
        place->setMaxLines(singleLineLocality ? 1 : 2);
        place->setFont(theme.text.labelSmall.font(theme.fontFamilies));
        place->setColor(theme.colors.onSurfaceVariant);
        layout->addWidget(place, singleLineLocality ? 0 : 1);
        layout->addSpacing(4);
    }
    layout->addWidget(nameLine(m_options.place.name, this), singleLineLocality ? 0 : 2);
    layout->addStretch(singleLineLocality ? 1 : 0);
    return column;
}

QWidget* CompactMapDock::photoLayout(QWidget* picture, bool narrow)
{
    // The text column is made without a parent because the row adopts it.
    return new DockPhotoRow(picture, textColumn(false, nullptr), narrow);
}

// Wraps the thumbnail's content in the frame, or leaves it bare when the frame is empty. The
// builder ignores its second argument, since the text column takes its locality from m_options.
QWidget* CompactMapDock::thumbnail(const SavedPlace& place, std::function<QWidget*(QWidget*)> frame)
{
    LocationContextThumbnail::Builder builder;
    if (frame)
        builder = [frame](QWidget* content, const std::optional<QString>&) { return frame(content); };
    else
        builder = [](QWidget* content, const std::optional<QString>&) { return content; };
    return new LocationContextThumbnail(place, std::move(builder), m_options.geography);
}

QWidget* CompactMapDock::buildContent(bool narrow, QWidget* parent)
{
    const QString locality = compactMapDockLocality(m_options.place, m_options.lookedUpCity);
    // A lookup that is set counts as running, so the place then goes to the thumbnail unchanged.
    const SavedPlace thumbnailPlace
        = compactMapDockThumbnailPlace(m_options.place, locality, bool(m_options.geography));
    // The callbacks below are handed to other widgets and might be called after the dock is gone.
    // The frame then returns the bare picture and the fallback returns null.
    QPointer<CompactMapDock> self(this);
    const std::function<QWidget*(QWidget*)> frame = [self, narrow](QWidget* picture) -> QWidget* {
        return self ? self->photoLayout(picture, narrow) : picture;
    };
    const QStringList links = importedPhotoLinks(m_options.place);
    // Without a store even photo links are left aside and the thumbnail is used. Either way the
    // result already contains the text column, because the frame adds it, so callers must not add
    // another.
    if (!m_options.store || (m_options.place.photos.isEmpty() && links.isEmpty())) {
        QWidget* content = thumbnail(thumbnailPlace, frame);
        content->setParent(parent);
        return content;
    }
    ArchiveCoverConfig cover;
    cover.store = m_options.store;
    // The newest photo first.
    cover.photos = PlacePhotoRecords(m_options.place.photos.rbegin(), m_options.place.photos.rend());
    cover.links = links;
    cover.width = kCoverWidth;
    cover.fallback = [self, thumbnailPlace, frame]() -> QWidget* {
        return self ? self->thumbnail(thumbnailPlace, frame) : nullptr;
    };
    // Goes through the same frame, so name and locality are readable while the photo is still
    // being searched.
    cover.loading = [frame] { return frame(new PlaceholderBlock); };
    cover.frame = frame;
    return new ArchiveCover(std::move(cover), parent);
}

void CompactMapDock::rebuild()
{
    // The old body leaves the layout and is hidden at once so that it takes no room beside the new
    // one. deleteLater() keeps it alive until control is back in the event loop, as the call may
    // come from one of its own buttons.
    if (m_body) {
        if (layout())
            layout()->removeWidget(m_body);
        m_body->hide();
        m_body->deleteLater();
    }
    const AppLocalizations& texts = textsOf(this);
    auto* body = new QWidget(this);
    m_body = body;
    const bool narrow = m_arrangement == Arrangement::narrow;
    const bool wide = m_arrangement == Arrangement::wideCard;

    const std::function<void()> onAdd = m_options.onAdd;
    MainAddButton* add = mainAddButton(
        this, QStringLiteral("central-add-place"),
        [onAdd] {
            if (onAdd)
                onAdd();
        },
        texts.addPlace(), kDockAddButtonSize);
    ui::PlaceQuickActionsOptions strip;
    strip.place = m_options.place;
    strip.onDetails = m_options.onOpen;
    strip.onSave = m_options.onSave;
    strip.saving = m_options.saving;
    // Beside the content there is room for icons only, while the regular arrangement gives the
    // strip a row of its own. setOptions() applies the same rule when it refreshes the strip.
    strip.iconOnly = narrow || wide;
    strip.trailing = add;
    auto* actions = new ui::PlaceQuickActions(std::move(strip), body);
    actions->setObjectName(QStringLiteral("compact-map-actions"));

    if (wide) {
        auto* row = new QHBoxLayout(body);
        row->setContentsMargins(8, 3, 8, 3);
        row->setSpacing(0);
        // The text takes what the fixed parts leave. At the smallest wide width, 560, the margins
        // use 16, the card 352 and the spacing 8, so text and actions share 184.
        row->addWidget(textColumn(true, body), 1);
        const QString locality = compactMapDockLocality(m_options.place, m_options.lookedUpCity);
        // The card falls back on the destination thumbnail, small at its centre right.
        auto* fallback = new QWidget;
        auto* fallbackLayout = new QHBoxLayout(fallback);
        fallbackLayout->setContentsMargins(0, 0, 0, 0);
        fallbackLayout->addStretch(1);
        QWidget* small
            = thumbnail(compactMapDockThumbnailPlace(m_options.place, locality, bool(m_options.geography)),
                [](QWidget* picture) -> QWidget* { return new RoundedPicture(picture); });
        // The thumbnail sits in a layout here and not in a DockPhotoRow, so its size has to be
        // fixed by hand.
        small->setFixedSize(kRegularPicture, kRegularPicture);
        fallbackLayout->addWidget(small, 0, Qt::AlignVCenter);
        // The link may be empty. The fallback then serves as the card itself, and the parent and
        // width set below apply to it in the same way.
        const auto& photoCard = NeighbourLinks::of(this).placePhotoCard;
        QWidget* card
            = photoCard ? photoCard(PlacePhotoCardArgs { m_options.place, locality, fallback }) : fallback;
        card->setParent(body);
        card->setFixedWidth(kPhotoCardWidth);
        row->addWidget(card);
        row->addSpacing(8);
        row->addWidget(actions, 0, Qt::AlignVCenter);
    } else if (narrow) {
        auto* row = new QHBoxLayout(body);
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(8);
        row->addWidget(buildContent(true, body), 1);
        row->addWidget(actions, 0, Qt::AlignVCenter);
    } else {
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(12, 8, 12, 8);
        column->setSpacing(6);
        column->addWidget(buildContent(false, body), 1);
        column->addWidget(actions);
    }
    // The first call creates the outer layout and later calls reuse it, since a widget can hold
    // only one. The cast relies on no other code here giving the dock a layout.
    auto* outer = layout() ? static_cast<QVBoxLayout*>(layout()) : new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(body);
    // A child added to a parent that is already visible stays hidden until it is shown.
    body->show();
}

} // namespace orvanta
