/*
 * Measures and paints the rows of a results model and keeps two real widgets lying over its first
 * and last rows. Heights come from sizeHint, which wraps texts to the viewport's width less the
 * insets; paint then lays a candidate out with the same function that measured it, so the two
 * agree as long as both use the same fonts and constants. The view relays the rows whenever
 * insets, blocks or width change, and moves the blocks after each relayout or scroll. Activation,
 * by signal or by the Space key, ends in the caller's `activate`.
 */
#include "gallery/ui/gallery_results_view.h"

#include "gallery/ui/gallery_results_model.h"
#include "toolkit/icons.h"
#include "toolkit/theme.h"
#include "ui/shared/country_flag.h"
#include "ui/theme/card_surface.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>

namespace orvanta {

namespace {

// The spacing of the widget rows the painted rows stand for.
constexpr int kCardPaddingH = 12, kCardPaddingV = 10, kCardRadius = 14;
// kBelowGap is used twice in a card: above the `below` text and above the action button.
constexpr int kThumbnailToText = 12, kTextToTrailing = 12, kBetweenLines = 2, kBelowGap = 6;
constexpr int kTrailingIcon = 24;
constexpr int kHeaderTop = 8, kHeaderBottom = 4, kHeaderDivider = 3, kHeaderSpacing = 6;
constexpr int kHeaderMinimum = 48, kHeaderPaddingH = 8, kHeaderPaddingV = 6, kFlagToName = 10;
// In logical pixels; flag() multiplies by the device pixel ratio for the pixmap it caches.
constexpr QSize kFlag { 36, 27 };
constexpr int kHeadingPaddingH = 4, kHeadingPaddingV = 6;
// These replace the pixel sizes of the theme's body fonts for the two location lines; the family
// and the rest of the font stay the theme's.
constexpr int kCityPixels = 13, kAddressPixels = 12;

// Measuring and painting both take their fonts from here. A font chosen elsewhere for one of them
// would wrap the text differently and leave it cut off or with a gap beneath.
QFont lineFont(const ThemeData& theme, GalleryResultRow::Line line)
{
    switch (line) {
    case GalleryResultRow::Line::title:
        return theme.text.titleSmall.font(theme.fontFamilies);
    case GalleryResultRow::Line::city: {
        QFont font = theme.text.bodyMedium.font(theme.fontFamilies);
        font.setPixelSize(kCityPixels);
        return font;
    }
    case GalleryResultRow::Line::address: {
        QFont font = theme.text.bodySmall.font(theme.fontFamilies);
        font.setPixelSize(kAddressPixels);
        return font;
    }
    // Muted and status lines share the small body font and differ in colour alone, see lineColour.
    case GalleryResultRow::Line::muted:
    case GalleryResultRow::Line::status:
        break;
    }
    return theme.text.bodySmall.font(theme.fontFamilies);
}

QColor lineColour(const ThemeData& theme, GalleryResultRow::Line line)
{
    switch (line) {
    case GalleryResultRow::Line::title:
        return theme.colors.onSurface;
    case GalleryResultRow::Line::status:
        return theme.colors.primary;
    default:
        return theme.colors.onSurfaceVariant;
    }
}

// The height `text` takes when wrapped at `width`. The rectangle offered is 1 << 20 pixels tall,
// so the height never limits the wrapping, and a width of zero or less is raised to 1. An empty
// text takes no room at all, not even one line.
int wrappedHeight(const QFont& font, const QString& text, int width)
{
    if (text.isEmpty())
        return 0;
    return QFontMetrics(font)
        .boundingRect(QRect(0, 0, std::max(1, width), 1 << 20), Qt::TextWordWrap, text)
        .height();
}

// Built once to measure and again to paint, so the button drawn is the size the row made room for.
// The rectangle starts at the origin and only its size counts here; the painter sets position,
// direction, palette and state.
QStyleOptionButton actionButton(const GalleryResultRow& row, const ThemeData& theme, const QStyle* style)
{
    QStyleOptionButton button;
    button.text = row.action;
    button.icon = QIcon(materialIconPixmap(MaterialIcons::search, theme.colors.primary, 18, 2.0));
    button.iconSize = QSize(18, 18);
    button.fontMetrics = QFontMetrics(theme.text.labelLarge.font(theme.fontFamilies));
    // The content is the label plus 18 pixels for the icon, and as tall as the larger of the two;
    // the style then adds its own frame and margins around it.
    const QSize content(
        button.fontMetrics.horizontalAdvance(row.action) + 18, std::max(18, button.fontMetrics.height()));
    button.rect
        = QRect(QPoint(0, 0), style->sizeFromContents(QStyle::CT_PushButton, &button, content, nullptr));
    return button;
}

// The style's indicator width serves as both sides: the boxes are laid out as squares.
int indicatorSize(const QStyle* style)
{
    return style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, nullptr);
}

// Where the parts of a candidate's card lie, left to right, from the row's content rectangle; the
// painter mirrors them for right-to-left.
struct CandidateGeometry {
    // The bordered surface, without the gap that parts it from the next row; `height` below
    // includes that gap.
    QRect card;
    QRect thumbnail; // empty without one
    QRect trailing; // empty without a check or box
    QRect title;
    // One rectangle for each of the row's `lines`, in the same order.
    QList<QRect> lines;
    QRect below;
    QRect action;
    int height = 0;
};

// Works downwards from the content's top: texts between thumbnail and trailing mark, then `below`
// and the button across the full inner width. Only the left, top and width of `content` matter, so
// rowHeight can pass a rectangle one pixel tall.
CandidateGeometry candidateGeometry(
    const GalleryResultRow& row, const QRect& content, const ThemeData& theme, const QStyle* style)
{
    CandidateGeometry g;
    // The extra 1 on each side is the card's border. The bottom is left alone because the height
    // is what is being worked out. With content 400 wide at x 0, `inner` runs from x 13 to 386 and
    // starts 11 below the top.
    const QRect inner = content.adjusted(1 + kCardPaddingH, 1 + kCardPaddingV, -1 - kCardPaddingH, 0);
    int textLeft = inner.left();
    if (row.hasThumbnail) {
        g.thumbnail = QRect(inner.topLeft(), GalleryResultDelegate::kThumbnail);
        // QRect::right() is the last pixel inside, hence the + 1. In the 400-wide example the
        // thumbnail covers 13 to 64 and the text starts at 77.
        textLeft = g.thumbnail.right() + 1 + kThumbnailToText;
    }
    int textRight = inner.right();
    if (row.trailing != GalleryResultRow::Trailing::none) {
        const int side
            = row.trailing == GalleryResultRow::Trailing::check ? kTrailingIcon : indicatorSize(style);
        g.trailing = QRect(inner.right() - side + 1, inner.top(), side, side);
        // A check 24 wide then covers 363 to 386 and the text ends at 350, which leaves 274 pixels
        // for it.
        textRight = g.trailing.left() - kTextToTrailing - 1;
    }
    // A very narrow view can leave no room between the two sides; the text column still keeps one
    // pixel.
    const int textWidth = std::max(1, textRight - textLeft + 1);
    int y = inner.top();
    const QFont titleFont = lineFont(theme, GalleryResultRow::Line::title);
    g.title = QRect(textLeft, y, textWidth, wrappedHeight(titleFont, row.title, textWidth));
    // `y` is the first free pixel below what has been placed. An empty title has height 0, so its
    // bottom lies one above its top and `y` does not move.
    y = g.title.bottom() + 1;
    for (const GalleryResultRow::Text& line : row.lines) {
        y += kBetweenLines;
        const QRect rect(
            textLeft, y, textWidth, wrappedHeight(lineFont(theme, line.line), line.text, textWidth));
        g.lines << rect;
        y = rect.bottom() + 1;
    }
    // What follows must clear the tallest of the three columns. A short text beside the 60-pixel
    // thumbnail, which starts at 11, gives 71, the thumbnail's end.
    int bottom = std::max({ y, g.thumbnail.isEmpty() ? 0 : g.thumbnail.bottom() + 1,
        g.trailing.isEmpty() ? 0 : g.trailing.bottom() + 1 });
    if (!row.below.isEmpty()) {
        const QFont font = lineFont(theme, GalleryResultRow::Line::muted);
        g.below = QRect(
            inner.left(), bottom + kBelowGap, inner.width(), wrappedHeight(font, row.below, inner.width()));
        bottom = g.below.bottom() + 1;
    }
    if (!row.action.isEmpty()) {
        const QStyleOptionButton button = actionButton(row, theme, style);
        g.action = QRect(QPoint(inner.left(), bottom + kBelowGap), button.rect.size());
        bottom = g.action.bottom() + 1;
    }
    // Adds the lower padding, the border and the gap to the next row. From a bottom of 71 and a
    // top of 0 this makes 71 + 10 + 1 + 8 = 90, of which the card takes 82.
    g.height = bottom + kCardPaddingV + 1 - content.top() + GalleryResultDelegate::kCardGap;
    g.card
        = QRect(content.left(), content.top(), content.width(), g.height - GalleryResultDelegate::kCardGap);
    return g;
}

// `rect` is given as for left-to-right and mirrored here within `frame`, so callers must not
// mirror it first. In a frame 400 wide at x 0, a text at 77 to 350 lands at 49 to 322 in a
// right-to-left row.
void drawText(QPainter* painter, const QRect& rect, const QRect& frame, Qt::LayoutDirection direction,
    const QFont& font, const QColor& colour, const QString& text)
{
    painter->setFont(font);
    painter->setPen(colour);
    // The rectangle is already the visual one: an absolute side keeps the painter, which reads in the
    // row's direction, from mirroring it once more onto a right-to-left row's far side.
    painter->drawText(QStyle::visualRect(direction, frame, rect),
        int(QStyle::visualAlignment(direction, Qt::AlignLeft) | Qt::AlignTop | Qt::TextWordWrap), text);
}

void drawBox(QPainter* painter, const QRect& rect, Qt::CheckState state, bool enabled,
    const QStyleOptionViewItem& option)
{
    // The base style draws a box only for a button's option.
    QStyleOptionButton box;
    // initFrom fills in the state, rectangle and direction of the whole list, so it has to come
    // first. The lines after it replace those with the row's own; otherwise focus or hover on the
    // list would show on the box.
    box.initFrom(option.widget);
    box.rect = rect;
    box.direction = option.direction;
    box.state = QStyle::State_None;
    if (enabled)
        box.state |= QStyle::State_Enabled;
    box.state |= state == Qt::Checked   ? QStyle::State_On
        : state == Qt::PartiallyChecked ? QStyle::State_NoChange
                                        : QStyle::State_Off;
    option.widget->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, nullptr);
}

// The ring needs both the row's focus state and the list itself holding the keyboard focus; it
// goes away while focus is in another widget.
void drawFocus(
    QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect, const ThemeData& theme)
{
    if (!(option.state & QStyle::State_HasFocus) || !option.widget || !option.widget->hasFocus())
        return;
    // A candidate's card leaves its surface brush set on the painter. Without this the ring, drawn
    // last, would be filled and cover the card's contents.
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(theme.colors.primary, 2));
    // A pen 2 wide is centred on its path, so insetting by 1 keeps the whole stroke inside `rect`.
    painter->drawRoundedRect(QRectF(rect).adjusted(1, 1, -1, -1), kCardRadius, kCardRadius);
}

// Null for an invalid index, one of another model or one past the end. The pointer leads into the
// model's own list, so use it at once and do not keep it across a change of rows.
const GalleryResultRow* rowOf(const QModelIndex& index)
{
    const auto* model = qobject_cast<const GalleryResultsModel*>(index.model());
    return model && index.row() < model->rowCount() ? &model->rowAt(index.row()) : nullptr;
}

} // namespace

GalleryResultDelegate::GalleryResultDelegate(QAbstractItemView* view)
    : QStyledItemDelegate(view)
    , m_view(view)
{ }

// The side insets apply to each row, the top one just to the head and the bottom one just to the
// foot, so they add no space between rows. rowHeight adds the same amounts to those two rows;
// change both together.
QRect GalleryResultDelegate::content(const QRect& row, const QModelIndex& index) const
{
    const GalleryResultRow* shown = rowOf(index);
    const bool head = shown && shown->kind == GalleryResultRow::Kind::head;
    const bool foot = shown && shown->kind == GalleryResultRow::Kind::foot;
    return row.adjusted(
        m_insets.left(), head ? m_insets.top() : 0, -m_insets.right(), foot ? -m_insets.bottom() : 0);
}

// `width` is the width inside the side insets, as sizeHint passes it.
int GalleryResultDelegate::rowHeight(const GalleryResultRow& row, int width, const ThemeData& theme) const
{
    const QStyle* style = m_view->style();
    switch (row.kind) {
    case GalleryResultRow::Kind::head:
    case GalleryResultRow::Kind::foot: {
        auto* view = qobject_cast<GalleryResultsView*>(m_view);
        QWidget* block
            = view ? (row.kind == GalleryResultRow::Kind::head ? view->head() : view->foot()) : nullptr;
        // Without a block the row collapses to nothing, its inset included.
        if (!block)
            return 0;
        const int room = (row.kind == GalleryResultRow::Kind::head ? m_insets.top() : m_insets.bottom());
        const int height
            = block->hasHeightForWidth() ? block->heightForWidth(width) : block->sizeHint().height();
        // The block's wish, but never less than its minimum, plus the inset that content() takes
        // off again: a head wanting 120 under a top inset of 16 gives a row of 136.
        return std::max(height, block->minimumSizeHint().height()) + room;
    }
    case GalleryResultRow::Kind::country: {
        // One line of name and one of count beside the flag: a long name is elided, not wrapped.
        const int words = QFontMetrics(lineFont(theme, GalleryResultRow::Line::title)).height()
            + QFontMetrics(theme.text.bodySmall.font(theme.fontFamilies)).height();
        // With short words the minimum of 48 wins over the flag's 27 + 12 = 39, and the row is 17
        // + 48 + 4 = 69 tall. paintCountry takes the same 17 and 4 off again to find its line.
        return kHeaderTop + kHeaderDivider + kHeaderSpacing
            + std::max({ kHeaderMinimum, words + 2 * kHeaderPaddingV, kFlag.height() + 2 * kHeaderPaddingV })
            + kHeaderBottom;
    }
    case GalleryResultRow::Kind::region:
        return 2 * kHeadingPaddingV
            + wrappedHeight(
                lineFont(theme, GalleryResultRow::Line::title), row.title, width - 2 * kHeadingPaddingH);
    case GalleryResultRow::Kind::unlocated:
        return 2 * kHeadingPaddingV
            + wrappedHeight(theme.baseFont(), row.title, width - 2 * kHeadingPaddingH);
    case GalleryResultRow::Kind::candidate:
        break;
    }
    return candidateGeometry(row, QRect(0, 0, width, 1), theme, style).height;
}

QSize GalleryResultDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const GalleryResultRow* row = rowOf(index);
    // Taken from the viewport and not from the option, whose rectangle is not used for measuring.
    // This is why resizeEvent asks for a new layout when the width changes.
    const int width = m_view->viewport()->width();
    if (!row)
        return { width, 0 };
    const int inner = std::max(1, width - m_insets.left() - m_insets.right());
    return { width, rowHeight(*row, inner, Theme::of(option.widget ? option.widget : m_view)) };
}

void GalleryResultDelegate::updateEditorGeometry(
    QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    editor->setGeometry(content(option.rect, index));
}

// Painting from a widget is costly, so each code is rendered once and its pixmap reused.
QPixmap GalleryResultDelegate::flag(const QString& code) const
{
    const auto found = m_flags.constFind(code);
    if (found != m_flags.constEnd())
        return *found;
    const qreal dpr = m_view->devicePixelRatioF();
    QPixmap picture(kFlag * dpr);
    picture.setDevicePixelRatio(dpr);
    picture.fill(Qt::transparent);
    CountryFlag widget(code);
    widget.resize(kFlag);
    // DrawChildren without DrawWindowBackground leaves the widget's background out, so the
    // transparent fill stays wherever the flag itself does not paint.
    widget.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    m_flags.insert(code, picture);
    return picture;
}

void GalleryResultDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const GalleryResultRow* row = rowOf(index);
    if (!row)
        return;
    const ThemeData& theme = Theme::of(option.widget);
    // Pen, brush, font and direction are changed freely below, also by the helpers; the restore at
    // the end hands the painter on unchanged. Do not return between the two.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setLayoutDirection(option.direction);
    const QRect frame = content(option.rect, index);
    switch (row->kind) {
    case GalleryResultRow::Kind::head:
    // Nothing to paint: placeBlocks keeps the real widget over this row.
    case GalleryResultRow::Kind::foot:
        break;
    case GalleryResultRow::Kind::country:
        paintCountry(painter, option, *row);
        break;
    case GalleryResultRow::Kind::region:
    case GalleryResultRow::Kind::unlocated: {
        // The same choice of font as in rowHeight, which measured the title with it.
        const QFont font = row->kind == GalleryResultRow::Kind::region
            ? lineFont(theme, GalleryResultRow::Line::title)
            : theme.baseFont();
        drawText(painter,
            frame.adjusted(kHeadingPaddingH, kHeadingPaddingV, -kHeadingPaddingH, -kHeadingPaddingV), frame,
            option.direction, font, theme.colors.onSurface, row->title);
        drawFocus(painter, option, frame, theme);
        break;
    }
    case GalleryResultRow::Kind::candidate:
        paintCandidate(painter, option, index, *row);
        break;
    }
    painter->restore();
}

void GalleryResultDelegate::paintCountry(
    QPainter* painter, const QStyleOptionViewItem& option, const GalleryResultRow& row) const
{
    const ThemeData& theme = Theme::of(option.widget);
    // An invalid index makes content() apply the side insets alone, which is all a country row
    // has.
    const QRect frame = content(option.rect, QModelIndex());
    const Qt::LayoutDirection direction = option.direction;
    const int dividerY = frame.top() + kHeaderTop + kHeaderDivider / 2;
    painter->setPen(QPen(theme.colors.outlineVariant, 1));
    // The half pixel puts the 1-pixel pen on a pixel row instead of across two, which antialiasing
    // would blur. The line spans the whole frame, so it needs no mirroring.
    painter->drawLine(QPointF(frame.left(), dividerY + 0.5), QPointF(frame.right() + 1, dividerY + 0.5));
    const QRect line(frame.left(), frame.top() + kHeaderTop + kHeaderDivider + kHeaderSpacing, frame.width(),
        frame.height() - kHeaderTop - kHeaderDivider - kHeaderSpacing - kHeaderBottom);
    int left = line.left();
    if (row.trailing == GalleryResultRow::Trailing::box) {
        const int side = indicatorSize(option.widget->style());
        const QRect box(left, line.center().y() - side / 2, side, side);
        drawBox(painter, QStyle::visualRect(direction, frame, box), row.checked, row.enabled, option);
        left = box.right() + 1 + kHeaderSpacing;
    }
    // The part right of the box, or the whole line without one. Everything below is placed within
    // it, and the focus ring goes round it and leaves the box out.
    const QRect toggle(left, line.top(), line.right() - left + 1, line.height());
    // center() rounds down for even heights, which the + 1 makes up for: in a line of 48 the flag
    // starts 23 - 13 + 1 = 11 below the top and leaves 10 beneath.
    const QRect flagRect(toggle.left() + kHeaderPaddingH, toggle.center().y() - kFlag.height() / 2 + 1,
        kFlag.width(), kFlag.height());
    painter->drawPixmap(QStyle::visualRect(direction, frame, flagRect), flag(row.code));
    const QFont nameFont = lineFont(theme, GalleryResultRow::Line::title);
    const QFont countFont = theme.text.bodySmall.font(theme.fontFamilies);
    const int nameHeight = QFontMetrics(nameFont).height();
    const int wordsHeight = nameHeight + QFontMetrics(countFont).height();
    const int textLeft = flagRect.right() + 1 + kFlagToName;
    const QRect words(textLeft, toggle.center().y() - wordsHeight / 2 + 1,
        toggle.right() - kHeaderPaddingH - textLeft, wordsHeight);
    // Cut to the room before drawing, because drawText wraps and the row has height for just one
    // line of name.
    const QString name = QFontMetrics(nameFont).elidedText(row.title, Qt::ElideRight, words.width());
    drawText(painter, QRect(words.left(), words.top(), words.width(), nameHeight), frame, direction, nameFont,
        theme.colors.onSurface, name);
    drawText(painter, QRect(words.left(), words.top() + nameHeight, words.width(), wordsHeight - nameHeight),
        frame, direction, countFont, theme.colors.onSurface, row.subtitle);
    drawFocus(painter, option, QStyle::visualRect(direction, frame, toggle), theme);
}

void GalleryResultDelegate::paintCandidate(QPainter* painter, const QStyleOptionViewItem& option,
    const QModelIndex& index, const GalleryResultRow& row) const
{
    const ThemeData& theme = Theme::of(option.widget);
    const QStyle* style = option.widget->style();
    const QRect frame = content(option.rect, index);
    const Qt::LayoutDirection direction = option.direction;
    // Must get the same width, theme and style as in rowHeight, or the card would not fit the
    // height the view gave the row.
    const CandidateGeometry g = candidateGeometry(row, frame, theme, style);
    const auto mirrored = [&](const QRect& rect) { return QStyle::visualRect(direction, frame, rect); };

    painter->setBrush(cardSurfaceOf(option.widget));
    painter->setPen(QPen(theme.colors.outline, 1));
    painter->drawRoundedRect(QRectF(g.card).adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);

    if (!g.thumbnail.isEmpty()) {
        const QRect at = mirrored(g.thumbnail);
        const auto* model = qobject_cast<const GalleryResultsModel*>(index.model());
        const QImage cover = model ? model->thumbnail(index.row()) : QImage();
        if (!cover.isNull()) {
            const qreal dpr = painter->device()->devicePixelRatioF();
            // Scaled in device pixels to stay sharp. At a ratio of 2 the 52 by 60 place is 104 by
            // 120; a cover of 400 by 300 becomes 160 by 120, and 28 pixels are cut from each side
            // to keep the middle.
            const QSize device = at.size() * dpr;
            const QImage scaled
                = cover.scaled(device, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            painter->drawImage(at,
                scaled.copy((scaled.width() - device.width()) / 2, (scaled.height() - device.height()) / 2,
                    device.width(), device.height()));
        } else {
            painter->fillRect(at, theme.colors.primaryContainer);
            const QPixmap icon = materialIconPixmap(MaterialIcons::photoLibrary,
                theme.colors.onPrimaryContainer, 24, painter->device()->devicePixelRatioF());
            // Centres the 24-pixel icon in the 52 by 60 place: (52 - 24) / 2 = 14 and (60 - 24) /
            // 2 = 18.
            painter->drawPixmap(at.left() + 14, at.top() + 18, icon);
        }
    }
    drawText(painter, g.title, frame, direction, lineFont(theme, GalleryResultRow::Line::title),
        theme.colors.onSurface, row.title);
    for (int i = 0; i < row.lines.size() && i < g.lines.size(); ++i)
        drawText(painter, g.lines[i], frame, direction, lineFont(theme, row.lines[i].line),
            lineColour(theme, row.lines[i].line), row.lines[i].text);
    if (row.trailing == GalleryResultRow::Trailing::check)
        painter->drawPixmap(mirrored(g.trailing),
            materialIconPixmap(MaterialIcons::checkCircle, theme.colors.primary, kTrailingIcon,
                painter->device()->devicePixelRatioF()));
    else if (row.trailing == GalleryResultRow::Trailing::box)
        drawBox(painter, mirrored(g.trailing), row.checked, row.enabled, option);
    if (!g.below.isEmpty())
        drawText(painter, g.below, frame, direction, lineFont(theme, GalleryResultRow::Line::muted),
            theme.colors.onSurfaceVariant, row.below);
    if (!g.action.isEmpty()) {
        QStyleOptionButton button = actionButton(row, theme, style);
        // Replaces the rectangle at the origin with the laid-out one, already mirrored;
        // `direction` then lets the style order icon and label inside it.
        button.rect = mirrored(g.action);
        button.direction = direction;
        button.palette = option.palette;
        button.state = QStyle::State_Raised | (row.enabled ? QStyle::State_Enabled : QStyle::State_None);
        painter->setFont(theme.text.labelLarge.font(theme.fontFamilies));
        style->drawControl(QStyle::CE_PushButton, &button, painter, nullptr);
    }
    // The card is as wide as the frame, so it is the same rectangle in both directions.
    drawFocus(painter, option, g.card, theme);
}

// ---------------------------------------------------------------------------------------------

GalleryResultsView::GalleryResultsView(GalleryResultsModel* model, Actions actions, QWidget* parent)
    : LiveRowListView(LiveRow {
                          [this](QWidget* holder, const QModelIndex& index) { bindRow(holder, index); },
                          nullptr,
                          [this](const QModelIndex& index) {
                              // Says which rows may get a live widget; with no `liveRow` callback
                              // there are none. These callbacks read members that are set only
                              // after the base class is built, so the base constructor must not
                              // call them.
                              const int kind = index.data(GalleryResultsModel::KindRole).toInt();
                              return bool(m_actions.liveRow)
                                  && (kind == int(GalleryResultRow::Kind::country)
                                      || kind == int(GalleryResultRow::Kind::candidate));
                          },
                      },
        parent)
    , m_model(model)
    , m_delegate(new GalleryResultDelegate(this))
    , m_actions(std::move(actions))
{
    setItemDelegate(m_delegate);
    setModel(model);
    // The current row is marked by the delegate; a focused list shows where the keys are.
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &LiveRowListView::rowActivated, this, [this](const QModelIndex& index) {
        if (index.isValid() && m_actions.activate)
            m_actions.activate(m_model->rowAt(index.row()));
    });
    // The keyboard going through the head's or foot's controls brings each into view, as a scroll
    // area does for its children.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // `now` is null when focus leaves the application. isAncestorOf is false for the widget
        // itself, so a block that takes the focus as a whole does not scroll the list.
        if (now && ((m_head && m_head->isAncestorOf(now)) || (m_foot && m_foot->isAncestorOf(now))))
            bringIntoView(now);
    });
}

// `child` must be a descendant of the viewport for mapTo, and the scroll bar must count in pixels,
// since pixel distances are added to its value.
void GalleryResultsView::bringIntoView(QWidget* child)
{
    const QRect at(child->mapTo(viewport(), QPoint(0, 0)), child->size());
    QScrollBar* bar = verticalScrollBar();
    // Below the edge, the smaller of two distances is used. In a viewport of 600, a child at 580
    // to 629 scrolls by 30 to show its end; one at 100 to 999 scrolls by 100, not 400, so that its
    // top stays in view.
    if (at.top() < 0)
        bar->setValue(bar->value() + at.top());
    else if (at.bottom() >= viewport()->height())
        bar->setValue(bar->value() + std::min(at.top(), at.bottom() - viewport()->height() + 1));
}

void GalleryResultsView::setInsets(const QMargins& insets)
{
    // Insets change both the wrapping width and the height of the end rows, so the rows are
    // measured again.
    m_delegate->setInsets(insets);
    scheduleDelayedItemsLayout();
}

void GalleryResultsView::setBlocks(QWidget* head, QWidget* foot)
{
    // Either argument may be null, and a block passed again is kept, even in the other place. The
    // view disposes of the ones replaced, so callers must not delete or use them afterwards.
    for (QWidget* old : { m_head.data(), m_foot.data() })
        if (old && old != head && old != foot) {
            // Hidden right away because deleteLater waits for the event loop, and the old block
            // would lie over the new one until then.
            old->hide();
            old->deleteLater();
        }
    m_head = head;
    m_foot = foot;
    for (QWidget* block : { head, foot })
        if (block) {
            putOverRows(block, this);
            // Lets eventFilter see the block's layout requests. Installing the same filter again
            // on a kept block does not double it.
            block->installEventFilter(this);
            block->show();
        }
    scheduleDelayedItemsLayout();
}

bool GalleryResultsView::eventFilter(QObject* watched, QEvent* event)
{
    // A block that grows or shrinks moves the rows below it.
    if (event->type() == QEvent::LayoutRequest && (watched == m_head || watched == m_foot))
        scheduleDelayedItemsLayout();
    // The event is only observed; the block still gets it to do its own layout.
    return LiveRowListView::eventFilter(watched, event);
}

// Empties the holder, then fills it for `index`; an invalid index just empties it. The holder must
// already have a layout.
void GalleryResultsView::bindRow(QWidget* holder, const QModelIndex& index)
{
    QLayout* layout = holder->layout();
    const QMargins insets = m_delegate->insets();
    // The same side insets as content() gives a painted country or candidate, with nothing above
    // or below.
    layout->setContentsMargins(insets.left(), 0, insets.right(), 0);
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            // Deleting a layout item does not delete its widget, so the widget goes separately,
            // and later, since it may still be handling the event that led here.
            widget->deleteLater();
        }
        delete item;
    }
    if (!index.isValid() || !m_actions.liveRow)
        return;
    if (QWidget* widget = m_actions.liveRow(m_model->rowAt(index.row())))
        layout->addWidget(widget);
}

void GalleryResultsView::placeBlocks()
{
    const int count = m_model->rowCount();
    const auto put = [this](QWidget* block, int row, GalleryResultRow::Kind kind) {
        if (!block || row < 0 || m_model->rowAt(row).kind != kind)
            return;
        const QModelIndex index = m_model->index(row);
        // visualRect follows the scroll position, so a block moves with its row and leaves the
        // view with it.
        block->setGeometry(m_delegate->content(visualRect(index), index));
    };
    put(m_head, 0, GalleryResultRow::Kind::head);
    put(m_foot, count - 1, GalleryResultRow::Kind::foot);
}

void GalleryResultsView::updateGeometries()
{
    // The base class goes first, here and in scrollContentsBy: placeBlocks reads row rectangles
    // that are settled by then.
    LiveRowListView::updateGeometries();
    placeBlocks();
}

void GalleryResultsView::scrollContentsBy(int dx, int dy)
{
    LiveRowListView::scrollContentsBy(dx, dy);
    placeBlocks();
}

void GalleryResultsView::resizeEvent(QResizeEvent* event)
{
    // Read before the base class handles the event, to tell a change of width from one of height,
    // which leaves the row heights as they are.
    const int before = viewport()->width();
    LiveRowListView::resizeEvent(event);
    // Rows wrap their texts: another width, other heights.
    if (viewport()->width() != before)
        scheduleDelayedItemsLayout();
}

void GalleryResultsView::keyPressEvent(QKeyEvent* event)
{
    // Sends the same signal as an activated row, so both end in `m_actions.activate`. Returning
    // here keeps the base class from also using Space for selection; without a current row the key
    // goes on to it.
    if (event->key() == Qt::Key_Space && currentIndex().isValid()) {
        emit rowActivated(currentIndex());
        event->accept();
        return;
    }
    LiveRowListView::keyPressEvent(event);
}

} // namespace orvanta
