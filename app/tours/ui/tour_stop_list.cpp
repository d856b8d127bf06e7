/*
 * Shows a tour's stops, notes and transfers in a tree that paints its rows and lays a real widget
 * over a row only where one is needed. The delegate works out a stop's parts from the model's
 * roles, and measuring and painting share that arrangement. Changed data, a new width, a new theme
 * and new widgets lead to scheduleFit(), which queues one fitRows() to add up the row heights and
 * fix the list's height, because the scroll area around the list does the scrolling. A fit then
 * builds the transfer widgets near the visible part, which may change heights and lead to another
 * fit.
 */
#include "tours/ui/tour_stop_list.h"

#include "app_localizations.h"
#include "toolkit/buttons.h"
#include "toolkit/color_scheme.h"
#include "toolkit/icons.h"
#include "toolkit/text_scale.h"
#include "toolkit/theme.h"
#include "tours/ui/tour_stop_tile.h"
#include "ui/shared/live_row_list_view.h"
#include "ui/shared/texts_of.h"
#include "ui/theme/card_surface.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <utility>

namespace orvanta {

namespace {

constexpr char32_t kRowDetailsIcon = 0xe88f; // the stop entry's own symbols
constexpr char32_t kRowNotesIcon = 0xe26c;
constexpr char32_t kRowAddLocationIcon = 0xe567;
// The card's 1-pixel border comes on top of these, so a stop's content starts 13 pixels in and a
// note's 17.
constexpr int kListStopPadding = 12;
constexpr int kListNotePadding = 16;
constexpr int kListActionIconSize = 21;
// The heading label's margins (left, top, right, bottom).
constexpr int kListHeadingSide = 4, kListHeadingTop = 12, kListHeadingBottom = 6;

using Kind = TourStopEntry::Kind;

// Stays an int because a heading row answers with kHeadingKind, which is compared beside the Kind
// values.
int kindOf(const QModelIndex& index)
{
    return index.data(TourStopListModel::KindRole).toInt();
}

// The height `text` takes when wrapped at `width`, cut to `maxLines` lines if given. An empty text
// takes none, so callers that need room for a line combine this with the font's height.
int wrapped(const QFont& font, const QString& text, int width, std::optional<int> maxLines = std::nullopt)
{
    if (text.isEmpty())
        return 0;
    const QFontMetrics metrics(font);
    // The box is made far taller than a text needs, so only the width limits the wrapping; a width
    // of zero or less is measured as 1.
    const int height
        = metrics.boundingRect(QRect(0, 0, std::max(1, width), 1 << 20), Qt::TextWordWrap, text).height();
    return maxLines ? std::min(height, *maxLines * metrics.lineSpacing()) : height;
}

// Measuring and painting both take their fonts from here: a size changed for only one of them
// would make texts overflow or leave gaps in their boxes.
struct StopFonts {
    QFont name, city, dayLabel, dayNumber, date, note, heading, button;
};

// Only the day label and the day number are multiplied by the text scale here: at 1.5 they become
// 18 and 36 pixels. Both are kept at 1 or more, since a pixel size of zero is not valid.
StopFonts fontsOf(const QWidget* view, bool dense)
{
    const ThemeData& theme = Theme::of(view);
    const double scale = TextScaler::of(view).factor;
    StopFonts fonts;
    fonts.name = theme.text.titleMedium.font(theme.fontFamilies);
    fonts.name.setPixelSize(dense ? 14 : 16);
    fonts.name.setWeight(QFont::DemiBold);
    fonts.city = theme.text.bodyMedium.font(theme.fontFamilies);
    fonts.city.setPixelSize(13);
    fonts.dayLabel = theme.text.labelMedium.font(theme.fontFamilies);
    fonts.dayLabel.setPixelSize(std::max(1, int(std::round(12 * scale))));
    fonts.dayLabel.setWeight(QFont::DemiBold);
    fonts.dayNumber = theme.text.headlineSmall.font(theme.fontFamilies);
    fonts.dayNumber.setPixelSize(std::max(1, int(std::round(24 * scale))));
    fonts.dayNumber.setWeight(QFont::Bold);
    fonts.date = view->font();
    fonts.note = theme.text.bodyMedium.font(theme.fontFamilies);
    fonts.heading = theme.text.titleSmall.font(theme.fontFamilies);
    fonts.button = theme.text.labelLarge.font(theme.fontFamilies);
    return fonts;
}

// The rows of icons a box of `width` holds, `gap` apart.
int actionRows(int count, int width, int gap)
{
    // The last icon of a row needs no gap after it, hence the gap added to the width. Were an icon
    // 40 wide, a box of 84 with a gap of 4 would hold 88 / 44 = 2, and 3 icons would take (3 + 2 -
    // 1) / 2 = 2 rows.
    const int perRow = std::max(1, (width + gap) / (TourStopDelegate::kActionSize + gap));
    return (count + perRow - 1) / perRow;
}

// Only the box's top, right edge and width are read; its height may be 0. The boxes come in the
// order of the actions, and paintStopActions() pairs them with its icons by position.
QList<QRect> actionBoxes(int count, const QRect& box, int gap)
{
    // Wrapped from the end of the box, as the entry's wrapping row aligns them.
    QList<QRect> boxes;
    // Has to be the same sum as in actionRows(), which reserves the height for these rows.
    const int perRow = std::max(1, (box.width() + gap) / (TourStopDelegate::kActionSize + gap));
    for (int i = 0; i < count; ++i) {
        const int row = i / perRow;
        // The last row may hold fewer icons and is lined up by its own width: with two to a row, a
        // third icon sits under the second, not under the first.
        const int inRow = std::min(perRow, count - row * perRow);
        const int rowWidth = inRow * TourStopDelegate::kActionSize + (inRow - 1) * gap;
        const int column = i % perRow;
        // QRect::right() is the last pixel inside the box, so the edge itself is one further.
        boxes.append(QRect(box.right() + 1 - rowWidth + column * (TourStopDelegate::kActionSize + gap),
            box.top() + row * (TourStopDelegate::kActionSize + gap), TourStopDelegate::kActionSize,
            TourStopDelegate::kActionSize));
    }
    return boxes;
}

int textFlags(const QString& text)
{
    // A wrapping label lines its text up by the text's own direction.
    return int((text.isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignTop
        | Qt::TextWordWrap);
}

// The layout is worked out left to right throughout; this flips a finished rectangle inside
// `within` for right-to-left pages and returns it unchanged otherwise.
QRect mirrored(const QRect& rect, const QRect& within, Qt::LayoutDirection direction)
{
    return QStyle::visualRect(direction, within, rect);
}

// A note's or a stop's bordered card, with the focus's veil over it when the list has the focus
// on its row.
void paintCard(
    QPainter* painter, const QTreeView* view, const QStyleOptionViewItem& option, const QRect& card)
{
    const ThemeData& theme = Theme::of(view);
    painter->setBrush(cardSurfaceOf(view));
    painter->setPen(QPen(theme.colors.outline, 1));
    // Moved in by half a pixel so that the 1-pixel outline covers whole pixels and stays inside
    // the card.
    painter->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    // The state flag marks the current row, which drawRow() sets even while the focus is
    // elsewhere, so the view's own focus is asked as well.
    if ((option.state & QStyle::State_HasFocus) && view->hasFocus()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(withOpacity(theme.colors.onSurface, 0.12));
        painter->drawRoundedRect(QRectF(card).adjusted(1, 1, -1, -1), 13, 13);
    }
}

} // namespace

// --- The delegate ---

TourStopDelegate::TourStopDelegate(QTreeView* view)
    : QStyledItemDelegate(view)
    , m_view(view)
{ }

// Heights measured for the other arrangement no longer hold. The list's own height is not touched
// here: TourStopList::setCompact() schedules that.
void TourStopDelegate::setCompact(bool compact)
{
    m_compact = compact;
    forgetAll();
}

namespace {

// The kind is part of the key so that entries of different kinds with the same id keep separate
// heights.
QString heightKey(const QModelIndex& index)
{
    return index.data(TourStopListModel::KindRole).toString() + QLatin1Char(':')
        + index.data(TourStopListModel::IdRole).toString();
}

} // namespace

// Has to be called when a row's data changes, since the key holds only kind and id and would still
// find the height of the old text.
void TourStopDelegate::forget(const QModelIndex& index)
{
    m_heights.remove(heightKey(index));
}

void TourStopDelegate::forgetAll()
{
    m_heights.clear();
}

namespace {

// What a stop's arrangement depends on.
struct StopLayoutInputs {
    bool dense = false;
    StopFonts fonts;
    double scale = 1.0;
    bool onMap = false;
    QString onMapNote; // the note's text, as tall as its script's lines
    QString name;
    QString cityLine;
    QString date;
    int count = 1; // icon actions
    int buttonHeight = 40;
    QRect inner; // the entry's content box (its height unused)
};

// The note that the place is the user's, beside its 18-pixel mark: measured as laid out, since an
// Arabic or Devanagari line is taller than the font's own and a box of the font's height cut off
// the marks below the letters.
int onMapNoteHeight(const StopLayoutInputs& in, int width)
{
    // The 24 pixels are the 18-pixel mark and a gap of 6, the same offset at which
    // paintStopBelow() starts the text.
    return std::max(
        { 18, QFontMetrics(in.fonts.note).height(), wrapped(in.fonts.note, in.onMapNote, width - 24) });
}

int stopBadge(const StopLayoutInputs& in)
{
    return in.dense ? 22 : 26;
}

int stopBadgeGap(const StopLayoutInputs& in)
{
    return in.dense ? 6 : 10;
}

// Places the number, the name and the location line at `top` in a column `width` wide; the height
// they take.
int placeIdentity(TourStopRowParts& parts, const StopLayoutInputs& in, int top, int width)
{
    // In the compact arrangement a width of 300 gives a badge of 22 and a gap of 6, so the texts
    // start 28 pixels in and are 272 wide.
    const int badge = stopBadge(in);
    const int textLeft = in.inner.left() + badge + stopBadgeGap(in);
    // The texts keep at least 40 pixels, even if that reaches past a very narrow column.
    const int textWidth = std::max(40, width - badge - stopBadgeGap(in));
    // Only the compact arrangement limits the name and the location line to two lines each;
    // drawClamped() then shortens what does not fit.
    const std::optional<int> lines = in.dense ? std::optional<int>(2) : std::nullopt;
    const int nameHeight
        = std::max(QFontMetrics(in.fonts.name).height(), wrapped(in.fonts.name, in.name, textWidth, lines));
    parts.badge = QRect(in.inner.left(), top, badge, badge);
    parts.name = QRect(textLeft, top, textWidth, nameHeight);
    int height = nameHeight;
    if (!in.cityLine.isEmpty()) {
        parts.cityLine = QRect(
            textLeft, top + nameHeight + 2, textWidth, wrapped(in.fonts.city, in.cityLine, textWidth, lines));
        height += 2 + parts.cityLine.height();
    }
    // A single short line of text may be lower than the badge, which must still fit.
    return std::max(badge, height);
}

// The compact viewer: identity and actions side by side while the width allows, else the actions
// below at the end; the on-map note under them. The height down to the entry's last part.
int placeCompactStop(TourStopRowParts& parts, const StopLayoutInputs& in)
{
    const QRect& inner = in.inner;
    const int actions = in.count * TourStopDelegate::kActionSize;
    int y = inner.top();
    // The same question decides both the name's width and the place of the icons, so the two
    // cannot overlap.
    if (tourStopActionsBeside(inner.width(), in.count, in.scale)) {
        const int identity = placeIdentity(parts, in, y, inner.width() - 4 - actions);
        // The box is exactly as wide as all the icons without gaps, so they stay in one row.
        parts.actions = actionBoxes(in.count, QRect(inner.right() + 1 - actions, y, actions, 0), 0);
        y += std::max(identity, int(TourStopDelegate::kActionSize));
    } else {
        // The 4 pixels separate the name from the icons below it.
        y += placeIdentity(parts, in, y, inner.width()) + 4;
        parts.actions = actionBoxes(in.count, QRect(inner.left(), y, inner.width(), 0), 0);
        y += actionRows(in.count, inner.width(), 0) * TourStopDelegate::kActionSize;
    }
    // In this arrangement a place that is not on the map yet has its add action among the icons,
    // so `below` stays empty and paintStopBelow() draws nothing.
    if (in.onMap) {
        const int text = onMapNoteHeight(in, inner.width());
        parts.below = QRect(inner.left(), y + 8, inner.width(), text);
        y += 8 + text;
    }
    return y;
}

// The regular arrangement: identity beside the day and the actions from 600 wide, above them
// otherwise; the date under them at the end, then the add button or the on-map note.
int placeRegularStop(TourStopRowParts& parts, const StopLayoutInputs& in)
{
    const QRect& inner = in.inner;
    const bool beside = tourStopRegularInOneRow(inner.width());
    // The width of the icon box depends on whether it stands beside the name, so `beside` has to
    // be known first.
    const int box = tourStopActionsBoxWidth(in.count, beside);
    const int rows = actionRows(in.count, box, 4);
    const int boxHeight = rows * TourStopDelegate::kActionSize + (rows - 1) * 4;
    // The day box grows with the text scale: at 1.0 the sum is 48 + 16 = 64 and the minimum of 70
    // holds, at 1.5 it is 72 + 16 = 88.
    const int dayHeight = std::max(70, int(std::ceil(48 * in.scale)) + 16);
    const int controlsHeight = std::max(dayHeight, boxHeight);
    int y = inner.top();
    int controlsTop = y;
    if (beside) {
        // What is left for the name after a gap of 12, the day box of 80, another 12 and the
        // icons: with an inner width of 700 and an icon box of 92 that is 504.
        const int identity = placeIdentity(parts, in, y, inner.width() - 12 - (80 + 12 + box));
        y += std::max(identity, controlsHeight);
    } else {
        y += placeIdentity(parts, in, y, inner.width()) + 8;
        // With the name above, the day and the icons start only below it; beside it they share its
        // top.
        controlsTop = y;
        y += controlsHeight;
    }
    // The edge just past the last pixel, so subtracting a width gives the left side directly.
    const int right = inner.left() + inner.width();
    parts.actions = actionBoxes(in.count, QRect(right - box, controlsTop, box, boxHeight), 4);
    parts.day = QRect(right - box - 12 - 80, controlsTop, 80, dayHeight);
    if (!in.date.isEmpty()) {
        // Measured as laid out, so that a script drawn from a taller fallback font counts.
        const QFontMetrics metrics(in.fonts.date);
        // The few extra pixels keep the date from wrapping when it is measured at nearly its own
        // width.
        const int dateWidth = metrics.horizontalAdvance(in.date) + 2;
        const int dateHeight = std::max(metrics.height(), wrapped(in.fonts.date, in.date, dateWidth + 4));
        parts.date = QRect(right - dateWidth, y + 10, dateWidth, dateHeight);
        y += 10 + dateHeight;
    }
    // The add button keeps its place even while adding is disabled; only a place already on the
    // map has the note there instead.
    const int below = in.onMap ? onMapNoteHeight(in, inner.width()) : in.buttonHeight;
    parts.below = QRect(inner.left(), y + 16, inner.width(), below);
    return y + 16 + below;
}

} // namespace

// The single source of a stop's geometry: measuredHeight() takes its height and paintStop() its
// rectangles. They start at (0, 0), left to right, and StopPainter::place() moves and mirrors
// them.
TourStopRowParts TourStopDelegate::stopParts(const QModelIndex& index, int width) const
{
    const QString addLabel = textsOf(m_view).addToMyMap();
    if (m_buttonLabel != addLabel) {
        // One button measured per language: its height follows the button style and the script.
        AppButton probe(ButtonVariant::outlined, kRowAddLocationIcon, addLabel, m_view);
        m_buttonHeight = probe.sizeHint().height();
        m_buttonLabel = addLabel;
    }
    StopLayoutInputs in;
    in.dense = m_compact;
    in.fonts = fontsOf(m_view, m_compact);
    in.scale = TextScaler::of(m_view).factor;
    in.onMap = index.data(TourStopListModel::OnMapRole).toBool();
    in.onMapNote = textsOf(m_view).alreadyOnMap();
    in.name = index.data(TourStopListModel::NameRole).toString();
    in.cityLine = index.data(TourStopListModel::CityLineRole).toString();
    in.date = index.data(TourStopListModel::DateRole).toString();
    // Details are always there, notes only if the stop has that part, and adding only in the
    // compact arrangement for a place not on the map. paintStopActions() builds its icons by the
    // same conditions; a change to one needs the other.
    in.count = 1 + int(index.data(TourStopListModel::NotesPartRole).toBool()) + int(m_compact && !in.onMap);
    in.buttonHeight = m_buttonHeight;
    // Border and padding take 13 pixels on each side: a row 400 wide leaves 374. A narrower row
    // than that gives 0, not a negative width.
    in.inner
        = QRect(1 + kListStopPadding, 1 + kListStopPadding, std::max(0, width - 2 - 2 * kListStopPadding), 0);
    TourStopRowParts parts;
    const int bottom = m_compact ? placeCompactStop(parts, in) : placeRegularStop(parts, in);
    parts.card = QRect(0, 0, width, bottom + kListStopPadding + 1);
    // The gap to the next row belongs to the row's height but not to its card, so it stays
    // unpainted.
    parts.height = parts.card.height() + kStopGap;
    return parts;
}

// The cached height of a row without a widget. The cache serves one width at a time, because texts
// wrap differently at another.
int TourStopDelegate::paintedHeight(const QModelIndex& index, int width) const
{
    if (width != m_heightsWidth) {
        m_heights.clear();
        m_heightsWidth = width;
    }
    // Not cached, since the shared estimate changes whenever rowHeight() has measured a real
    // transfer widget.
    if (kindOf(index) == int(Kind::transfer))
        return m_transferHeight;
    const QString key = heightKey(index);
    if (const auto kept = m_heights.constFind(key); kept != m_heights.constEnd())
        return *kept;
    const int height = measuredHeight(index, width);
    m_heights.insert(key, height);
    return height;
}

// Has to use the fonts, margins and gaps that paint() uses, or texts are cut off or rows drift
// apart.
int TourStopDelegate::measuredHeight(const QModelIndex& index, int width) const
{
    const int kind = kindOf(index);
    if (kind == TourStopListModel::kHeadingKind) {
        const QString heading = index.data(Qt::DisplayRole).toString();
        if (heading.isEmpty())
            return 0;
        // The margins add 12 + 6 = 18, so a heading whose text is 20 high takes 38. One without
        // text takes no height at all.
        return kListHeadingTop + kListHeadingBottom
            + wrapped(fontsOf(m_view, m_compact).heading, heading, width - 2 * kListHeadingSide);
    }
    if (kind == int(Kind::note)) {
        // Measured in bodyLarge, as paintNote() draws it, and never lower than one line of the
        // note font, so an empty note still has a card.
        const int text = std::max(QFontMetrics(fontsOf(m_view, m_compact).note).height(),
            wrapped(Theme::of(m_view).text.bodyLarge.font(Theme::of(m_view).fontFamilies),
                index.data(TourStopListModel::NameRole).toString(), width - 2 - 2 * kListNotePadding));
        // The 2 is the border above and below; with the padding that makes 34 pixels around the
        // text, and then the gap to the next row.
        return text + 2 + 2 * kListNotePadding + kNoteGap;
    }
    if (kind == int(Kind::transfer))
        return m_transferHeight;
    return stopParts(index, width).height;
}

// A row's widget decides its height while there is one; otherwise the painted height counts.
// fitRows() and sizeHint() both ask here, which keeps the list's height equal to the sum of its
// rows.
int TourStopDelegate::rowHeight(const QModelIndex& index, int width) const
{
    if (QWidget* widget = m_view->indexWidget(index)) {
        const int height
            = widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
        // Transfers whose widget is not built yet are given the height of the one measured last,
        // so the list changes little when theirs appear.
        if (kindOf(index) == int(Kind::transfer) && height > 0)
            m_transferHeight = height;
        return std::max(0, height);
    }
    return paintedHeight(index, width);
}

QSize TourStopDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The viewport's width is the one fitRows() measures with. Before it has a width, the option's
    // rectangle stands in.
    const int width = m_view->viewport()->width() > 0 ? m_view->viewport()->width() : option.rect.width();
    return QSize(width, rowHeight(index, width));
}

void TourStopDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // A row with its widget over it is drawn by that widget.
    if (m_view->indexWidget(index))
        return;
    // A transfer matches none of the branches below: until fillTransfers() gives it a widget its
    // row stays blank.
    const int kind = kindOf(index);
    if (kind == TourStopListModel::kHeadingKind) {
        const QString heading = index.data(Qt::DisplayRole).toString();
        if (heading.isEmpty())
            return;
        painter->save();
        painter->setFont(fontsOf(m_view, m_compact).heading);
        painter->setPen(Theme::of(m_view).colors.onSurface);
        painter->setLayoutDirection(option.direction);
        painter->drawText(
            option.rect.adjusted(kListHeadingSide, kListHeadingTop, -kListHeadingSide, -kListHeadingBottom),
            int(Qt::AlignLeading | Qt::AlignVCenter | Qt::TextWordWrap), heading);
        painter->restore();
    } else if (kind == int(Kind::note)) {
        paintNote(painter, option, index);
    } else if (kind == int(Kind::stop)) {
        paintStop(painter, option, index);
    }
}

void TourStopDelegate::paintNote(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const ThemeData& theme = Theme::of(m_view);
    // measuredHeight() counted the gap into the row, so it comes off again before the card is
    // drawn.
    const QRect card = option.rect.adjusted(0, 0, 0, -kNoteGap);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    paintCard(painter, m_view, option, card);
    const QString text = index.data(TourStopListModel::NameRole).toString();
    painter->setFont(theme.text.bodyLarge.font(theme.fontFamilies));
    painter->setPen(
        index.data(TourStopListModel::RedRole).toBool() ? theme.colors.error : theme.colors.onSurface);
    painter->drawText(card.adjusted(1 + kListNotePadding, 1 + kListNotePadding, -1 - kListNotePadding,
                          -1 - kListNotePadding),
        textFlags(text), text);
    painter->restore();
}

namespace {

// What the parts of one painted stop share.
struct StopPainter {
    // Theme and texts are held as references, so this lives only for one paintStop() call.
    QPainter* painter;
    const ThemeData& theme;
    const AppLocalizations& texts;
    StopFonts fonts;
    QRect row;
    Qt::LayoutDirection direction;
    // Icons are rendered for the screen's pixel ratio, so that they stay sharp on dense displays.
    qreal dpr;

    // A part worked out from the row's top left, put in place and mirrored.
    QRect place(const QRect& part) const { return mirrored(part.translated(row.topLeft()), row, direction); }
};

// Texts clamped to their box end in an ellipsis, as the entry's do; lined up at the row's leading
// edge, as the entry's clamped texts are whatever the direction of their words (a Latin name on an
// Arabic page starts on the right).
void drawClamped(QPainter* painter, const QRect& box, const QString& text, Qt::LayoutDirection direction)
{
    const int flags = int((direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute
        | Qt::AlignTop | Qt::TextWordWrap);
    // One pixel of tolerance, so that a rounding difference does not shorten a text that was given
    // its full height.
    if (wrapped(painter->font(), text, box.width()) <= box.height() + 1) {
        painter->drawText(box, flags, text);
        return;
    }
    // Only whole lines count: a box 45 high with lines of 20 has room for 40.
    const int room = std::max(1, box.height() / QFontMetrics(painter->font()).lineSpacing())
        * QFontMetrics(painter->font()).lineSpacing();
    QString shown = text;
    // Long texts lose a sixteenth at a time, which saves measurements: 160 characters drop 10 at
    // first, and below 32 it goes one by one. At least one character stays, so the loop ends even
    // in a box too small for it.
    while (shown.size() > 1 && wrapped(painter->font(), shown + QStringLiteral("…"), box.width()) > room)
        shown.chop(std::max<qsizetype>(1, shown.size() / 16));
    painter->drawText(box, flags, shown + QStringLiteral("…"));
}

void paintStopIdentity(const StopPainter& p, const TourStopRowParts& parts, const QModelIndex& index)
{
    // Each part is placed before it is used: the rectangles in `parts` know neither the row's
    // position nor the page's direction.
    const QRect badge = p.place(parts.badge);
    p.painter->setBrush(Qt::NoBrush);
    p.painter->setPen(QPen(p.theme.colors.outline, 1));
    p.painter->drawEllipse(QRectF(badge).adjusted(0.5, 0.5, -0.5, -0.5));
    QFont number = p.theme.text.labelMedium.font(p.theme.fontFamilies);
    number.setPixelSize(12);
    p.painter->setFont(number);
    p.painter->setPen(p.theme.colors.primary);
    p.painter->drawText(badge, Qt::AlignCenter, index.data(TourStopListModel::PositionRole).toString());
    p.painter->setFont(p.fonts.name);
    p.painter->setPen(p.theme.colors.onSurface);
    drawClamped(
        p.painter, p.place(parts.name), index.data(TourStopListModel::NameRole).toString(), p.direction);
    if (!parts.cityLine.isEmpty()) {
        p.painter->setFont(p.fonts.city);
        p.painter->setPen(p.theme.colors.onSurfaceVariant);
        drawClamped(p.painter, p.place(parts.cityLine),
            index.data(TourStopListModel::CityLineRole).toString(), p.direction);
    }
}

// The icon actions in their order: details, notes (with its mark), add to my map.
void paintStopActions(
    const StopPainter& p, const TourStopRowParts& parts, const QModelIndex& index, bool compact)
{
    // The order must be that of the boxes from stopParts(), since icon and box are matched by
    // index alone.
    QList<char32_t> icons { kRowDetailsIcon };
    if (index.data(TourStopListModel::NotesPartRole).toBool())
        icons.append(kRowNotesIcon);
    if (compact && !index.data(TourStopListModel::OnMapRole).toBool())
        icons.append(kRowAddLocationIcon);
    for (int i = 0; i < icons.size() && i < parts.actions.size(); ++i) {
        const QRect box = p.place(parts.actions[i]);
        // Only the add action can be disabled; details and notes are drawn as available in every
        // case.
        const bool enabled
            = icons[i] != kRowAddLocationIcon || index.data(TourStopListModel::AddEnabledRole).toBool();
        const QColor color
            = enabled ? p.theme.colors.onSurfaceVariant : withOpacity(p.theme.colors.onSurface, 0.38);
        const QPoint at(
            box.center().x() - kListActionIconSize / 2 + 1, box.center().y() - kListActionIconSize / 2 + 1);
        p.painter->drawPixmap(at, materialIconPixmap(icons[i], color, kListActionIconSize, p.dpr));
        // The mark is a dot 7 pixels across at the icon's upper right corner, on that side in
        // right-to-left pages too.
        if (icons[i] == kRowNotesIcon && index.data(TourStopListModel::HasNotesRole).toBool()) {
            p.painter->setPen(Qt::NoPen);
            p.painter->setBrush(p.theme.colors.primary);
            p.painter->drawEllipse(QPointF(box.center().x() + kListActionIconSize / 2.0 - 0.5,
                                       box.center().y() - kListActionIconSize / 2.0 + 1.5),
                3.5, 3.5);
        }
    }
}

// The day as the entry's plain day box shows it (the label over the number), and the date.
void paintStopDay(const StopPainter& p, const TourStopRowParts& parts, const QModelIndex& index)
{
    // The compact arrangement leaves the day and the date unset, and their empty rectangles skip
    // both parts.
    if (!parts.day.isEmpty()) {
        const QRect day = p.place(parts.day);
        p.painter->setBrush(Qt::NoBrush);
        p.painter->setPen(QPen(p.theme.colors.outline, 1));
        p.painter->drawRoundedRect(QRectF(day).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        const QRect inner = day.adjusted(8, 4, -8, -4);
        const int labelHeight = QFontMetrics(p.fonts.dayLabel).height();
        const int numberHeight = QFontMetrics(p.fonts.dayNumber).height();
        // Label and number are centred in the box as one block, so that they stay together when a
        // larger text scale makes the box grow.
        const int top = inner.center().y() - (labelHeight + numberHeight) / 2;
        p.painter->setPen(p.theme.colors.primary);
        p.painter->setFont(p.fonts.dayLabel);
        p.painter->drawText(
            QRect(inner.left(), top, inner.width(), labelHeight), Qt::AlignCenter, p.texts.tourDayLabel());
        p.painter->setFont(p.fonts.dayNumber);
        p.painter->drawText(QRect(inner.left(), top + labelHeight, inner.width(), numberHeight),
            Qt::AlignCenter, QString::number(index.data(TourStopListModel::DayRole).toInt()));
    }
    if (!parts.date.isEmpty()) {
        p.painter->setFont(p.fonts.date);
        p.painter->setPen(p.theme.colors.primary);
        p.painter->drawText(p.place(parts.date), int(Qt::AlignTrailing | Qt::AlignVCenter),
            index.data(TourStopListModel::DateRole).toString());
    }
}

// Under the entry's head: the note that the place is the user's, or the outlined add button.
void paintStopBelow(const StopPainter& p, const TourStopRowParts& parts, const QModelIndex& index)
{
    if (parts.below.isEmpty())
        return;
    const QRect below = p.place(parts.below);
    const bool rtl = p.direction == Qt::RightToLeft;
    // The edge where reading starts. From right to left that is the last pixel inside the box,
    // which is why widths are subtracted with a correction of 1 below: an 18-pixel mark starts at
    // `lead` - 17.
    const int lead = rtl ? below.right() : below.left();
    if (index.data(TourStopListModel::OnMapRole).toBool()) {
        p.painter->drawPixmap(QPoint(rtl ? lead - 17 : lead, below.top()),
            materialIconPixmap(MaterialIcons::checkCircle, p.theme.colors.primary, 18, p.dpr));
        p.painter->setFont(p.fonts.note);
        p.painter->setPen(p.theme.colors.onSurface);
        // The text starts 24 pixels in, past the mark and a gap of 6, and wraps in the rest, as
        // onMapNoteHeight() measured it.
        p.painter->drawText(rtl ? below.adjusted(0, 0, -24, 0) : below.adjusted(24, 0, 0, 0),
            int(Qt::AlignLeading | Qt::AlignTop | Qt::TextWordWrap), p.texts.alreadyOnMap());
        return;
    }
    const bool enabled = index.data(TourStopListModel::AddEnabledRole).toBool();
    const QString label = p.texts.addToMyMap();
    // Label, an 18-pixel icon, 8 between them and 16 at each end: a label of 100 makes a button of
    // 158.
    const int width = QFontMetrics(p.fonts.button).horizontalAdvance(label) + 18 + 8 + 2 * 16;
    const QRect button(rtl ? lead - width + 1 : lead, below.top(), width, below.height());
    const QColor ink = enabled ? p.theme.colors.primary : withOpacity(p.theme.colors.onSurface, 0.38);
    p.painter->setBrush(Qt::NoBrush);
    p.painter->setPen(
        QPen(enabled ? p.theme.colors.outline : withOpacity(p.theme.colors.onSurface, 0.12), 1));
    p.painter->drawRoundedRect(
        QRectF(button).adjusted(0.5, 0.5, -0.5, -0.5), button.height() / 2.0, button.height() / 2.0);
    const QRect inner = button.adjusted(16, 0, -16, 0);
    p.painter->drawPixmap(QPoint(rtl ? inner.right() - 17 : inner.left(), inner.center().y() - 9),
        materialIconPixmap(kRowAddLocationIcon, ink, 18, p.dpr));
    p.painter->setFont(p.fonts.button);
    p.painter->setPen(ink);
    // The label starts after the icon and its gap, 18 + 8 = 26; the leading alignment follows the
    // direction set on the painter in paintStop().
    p.painter->drawText(rtl ? inner.adjusted(0, 0, -26, 0) : inner.adjusted(26, 0, 0, 0),
        int(Qt::AlignLeading | Qt::AlignVCenter), label);
}

} // namespace

void TourStopDelegate::paintStop(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const StopPainter p { painter, Theme::of(m_view), textsOf(m_view), fontsOf(m_view, m_compact),
        option.rect, option.direction, m_view->devicePixelRatioF() };
    // Worked out at the width of the row being painted, which has to be the width it was measured
    // at for the card to fill the row.
    const TourStopRowParts parts = stopParts(index, option.rect.width());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The leading and trailing alignments used by the parts depend on this; the rectangles
    // themselves are mirrored separately by place().
    painter->setLayoutDirection(option.direction);
    const QRect card = p.place(parts.card);
    paintCard(painter, m_view, option, card);
    paintStopIdentity(p, parts, index);
    paintStopActions(p, parts, index, m_compact);
    paintStopDay(p, parts, index);
    paintStopBelow(p, parts, index);
    painter->restore();
}

// --- The view ---

TourStopList::TourStopList(Rows rows, QWidget* parent)
    : QTreeView(parent)
    , m_rows(std::move(rows))
    , m_model(new TourStopListModel(this))
    , m_delegate(new TourStopDelegate(this))
{
    setObjectName(QStringLiteral("tour-stop-list"));
    setModel(m_model);
    setItemDelegate(m_delegate);
    // Opening a row by way of the shared tree setup ends in openRow(), just as a click does.
    setUpPaintedTree(this, [this](const QModelIndex& index) { openRow(index); });
    // The rows' widgets take their colours as on the page, not as text in an item view's base.
    setBackgroundRole(QPalette::Window);
    viewport()->setBackgroundRole(QPalette::Window);
    // A click reaches the view only on a painted row: the live row takes its own.
    connect(this, &QAbstractItemView::clicked, this, &TourStopList::openRow);
    // Rows a move or an insertion brings in (or takes out) change the list's height.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &TourStopList::scheduleFit);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &TourStopList::scheduleFit);
    connect(m_model, &QAbstractItemModel::rowsMoved, this, &TourStopList::scheduleFit);
    connect(m_model, &QAbstractItemModel::modelReset, this, &TourStopList::scheduleFit);
}

// Asking for the arrangement already in use does nothing, so the measured heights survive repeated
// calls.
void TourStopList::setCompact(bool compact)
{
    if (m_delegate->compact() == compact)
        return;
    m_delegate->setCompact(compact);
    scheduleFit();
}

// The groups are expanded again after each update, because fitRows() counts every entry and a
// collapsed group would leave empty space.
void TourStopList::apply(QList<TourStopGroup> groups)
{
    m_model->apply(std::move(groups));
    expandAll();
    fitRows();
}

bool TourStopList::isTransfer(const QModelIndex& index) const
{
    return kindOf(index) == int(Kind::transfer);
}

// The opened row's widget, or null if no row is open, its row is gone or it has no widget, as with
// a transfer not built yet. The persistent index follows the row when others are moved or
// inserted.
QWidget* TourStopList::liveRow() const
{
    return m_live.isValid() ? indexWidget(m_live) : nullptr;
}

QList<QWidget*> TourStopList::rowWidgets() const
{
    QList<QWidget*> widgets;
    for (const QModelIndex& index : m_model->entryIndexes())
        if (QWidget* widget = indexWidget(index))
            widgets.append(widget);
    return widgets;
}

// Puts `widget` over the row in place of the one there. Null changes nothing, so a maker that
// returns none leaves the old widget standing.
void TourStopList::bindWidget(const QModelIndex& index, QWidget* widget)
{
    if (!widget)
        return;
    // While this is set, dataChanged() stops after the base class's part, so that placing a widget
    // does not queue the same row for a refresh.
    m_binding = true;
    // The old widget is taken off first, so that it goes by way of dropWidget() and its delayed
    // deletion.
    dropWidget(index);
    setIndexWidget(index, widget);
    // Lets eventFilter() hear when the widget wants another size.
    widget->installEventFilter(this);
    m_binding = false;
    scheduleFit();
}

void TourStopList::dropWidget(const QModelIndex& index)
{
    QWidget* old = indexWidget(index);
    if (!old)
        return;
    // The earlier value is put back rather than false, since bindWidget() calls this with the flag
    // already set and still needs it afterwards.
    const bool binding = m_binding;
    m_binding = true;
    setIndexWidget(index, nullptr);
    m_binding = binding;
    // The widget going may be the one whose click led here: it goes once that click has returned.
    old->hide();
    old->deleteLater();
}

// Makes `index` the live row: a painted row gets its widget, and the row that was live goes back
// to being painted unless m_rows.keep wants its widget kept. An invalid index, or one of another
// model, only closes the live row.
void TourStopList::openRow(const QModelIndex& index)
{
    const QModelIndex old = m_live;
    if (!index.isValid() || index.model() != m_model) {
        m_live = QPersistentModelIndex();
    } else {
        // Opening the open row again keeps its widget and whatever state it holds.
        if (old == index && indexWidget(index))
            return;
        m_live = index;
        // A transfer may become live but gets no widget here; fillTransfers() builds those by
        // their position on the page.
        if (!indexWidget(index) && !isTransfer(index) && m_rows.make)
            bindWidget(index, m_rows.make(index));
    }
    // The old row is closed after the new one has been opened. Transfers are left out, as their
    // widgets do not depend on being live.
    if (old.isValid() && old != m_live && !isTransfer(old)) {
        QWidget* widget = indexWidget(old);
        if (widget && !(m_rows.keep && m_rows.keep(widget))) {
            dropWidget(old);
            scheduleFit();
        }
    }
}

// Brings an existing widget up to date with its row. A stop's or note's widget is first offered
// the change through m_rows.update and is replaced only if that declines; a transfer's is always
// built anew.
void TourStopList::refreshWidget(const QModelIndex& index)
{
    QWidget* widget = indexWidget(index);
    if (!widget)
        return;
    if (isTransfer(index)) {
        if (m_rows.makeTransfer)
            bindWidget(index, m_rows.makeTransfer(index));
        return;
    }
    if (m_rows.update && m_rows.update(widget, index))
        return;
    if (m_rows.make)
        bindWidget(index, m_rows.make(index));
}

void TourStopList::dataChanged(
    const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    QTreeView::dataChanged(topLeft, bottomRight, roles);
    // Changes reported while a widget is being placed end here, before anything is forgotten or
    // queued.
    if (m_binding || !topLeft.isValid())
        return;
    // Done at once, not in the queued part, so that a measurement in between does not find the old
    // height.
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
        m_delegate->forget(m_model->index(row, 0, topLeft.parent()));
    // A row's widget shows what the row now holds.
    const bool queued = !m_pending.isEmpty();
    // A row is listed once however often it changes before the refresh: three changes in a row
    // rebuild or update its widget one time.
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        const QModelIndex index = m_model->index(row, 0, topLeft.parent());
        if (indexWidget(index) && !m_pending.contains(index))
            m_pending.append(index);
    }
    // Only the first entry starts the timer; later ones join the list that is already waiting.
    // `queued` must therefore be read before the loop adds to it.
    if (!queued && !m_pending.isEmpty())
        QTimer::singleShot(0, this, &TourStopList::refreshPending);
    scheduleFit();
}

// The list is emptied before the work begins, so changes raised by a refresh start a new round
// instead of altering the list being walked. Rows removed in the meantime have become invalid and
// are skipped.
void TourStopList::refreshPending()
{
    const QList<QPersistentModelIndex> pending = std::exchange(m_pending, {});
    for (const QPersistentModelIndex& index : pending)
        if (index.isValid())
            refreshWidget(index);
}

// The nearest scroll area around the list, or null. It is looked up when first needed, as the list
// may not be inside one when it is constructed; until one is found each call searches again.
QScrollArea* TourStopList::pageArea()
{
    if (!m_area) {
        for (QWidget* up = parentWidget(); up; up = up->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(up)) {
                m_area = area;
                // Scrolling brings other transfers near the view. Connected only where the area is
                // found, so calls that find it remembered add no second connection.
                connect(
                    area->verticalScrollBar(), &QScrollBar::valueChanged, this, &TourStopList::fillTransfers);
                break;
            }
    }
    return m_area;
}

// Gathers all requests made before control returns to the event loop into one fit, which also
// keeps the measuring out of the events that ask for it.
void TourStopList::scheduleFit()
{
    if (m_fitQueued)
        return;
    m_fitQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the fit, so that a request made during it is queued for afterwards and
        // not lost.
        m_fitQueued = false;
        fitRows();
    });
}

void TourStopList::fitRows()
{
    // Rows are measured at the width they are shown at: showing the list fits it.
    if (m_fitting || !isVisible())
        return;
    // Laying out can cause events that lead back here or to fillTransfers(); both return while
    // this is set.
    m_fitting = true;
    const int width = viewport()->width() > 0 ? viewport()->width() : this->width();
    int height = 0;
    for (int g = 0; g < m_model->rowCount(); ++g) {
        const QModelIndex day = m_model->index(g, 0);
        // Day rows count too. One without a heading text measures 0 and leaves no gap.
        height += m_delegate->rowHeight(day, width);
        for (int r = 0; r < m_model->rowCount(day); ++r)
            height += m_delegate->rowHeight(m_model->index(r, 0, day), width);
    }
    // The minimum is compared as well: a list that happens to have the right height but is not
    // fixed to it could still be resized by its layout.
    if (height != this->height() || minimumHeight() != height)
        setFixedHeight(height);
    // Rows may have changed height while their sum stayed the same, so they and the widgets over
    // them are laid out in any case.
    doItemsLayout();
    updateEditorGeometries();
    m_fitting = false;
    // Has to come after the flag is cleared, since fillTransfers() returns while a fit is running,
    // and after the layout, since it goes by the rows' positions.
    fillTransfers();
}

// Builds transfer widgets only for rows near the visible part, so a long tour does not create all
// of them at once. Those once built are left in place.
void TourStopList::fillTransfers()
{
    QScrollArea* area = pageArea();
    if (!isVisible() || !m_rows.makeTransfer || m_fitting)
        return;
    // The part of the list in the page's view, and a screen either side of it.
    int from = 0, to = height();
    if (area) {
        const int screen = std::max(1, area->viewport()->height());
        // The top of the page's view in the list's coordinates. With a view 800 high that begins
        // at 1000, rows between 200 and 2600 get their widgets. Without a scroll area the whole
        // list counts.
        const int top = viewport()->mapFrom(area->viewport(), QPoint(0, 0)).y();
        from = top - screen;
        to = top + 2 * screen;
    }
    bool made = false;
    for (const QModelIndex& index : m_model->entryIndexes()) {
        if (!isTransfer(index) || indexWidget(index))
            continue;
        const QRect rect = visualRect(index);
        if (rect.bottom() < from || rect.top() > to)
            continue;
        if (QWidget* widget = m_rows.makeTransfer(index)) {
            bindWidget(index, widget);
            made = true;
        }
    }
    // The new widgets may be lower than estimated and let further rows into range. The next fit
    // comes back here, and this ends once a pass makes none.
    if (made)
        scheduleFit();
}

void TourStopList::drawRow(
    QPainter* painter, const QStyleOptionViewItem& options, const QModelIndex& index) const
{
    // The tree's own branches and selection are not drawn: the delegate paints the whole row.
    QStyleOptionViewItem option = options;
    // The full rectangle and the list's own direction are what the delegate's parts are placed and
    // mirrored by.
    option.rect = visualRect(index);
    option.direction = layoutDirection();
    if (currentIndex() == index)
        option.state |= QStyle::State_HasFocus;
    m_delegate->paint(painter, option, index);
}

bool TourStopList::eventFilter(QObject* watched, QEvent* event)
{
    // A row's widget that wants another size (notes opened, a leg loaded) moves the rows below.
    if (event->type() == QEvent::LayoutRequest && qobject_cast<QWidget*>(watched)
        && qobject_cast<QWidget*>(watched)->parentWidget() == viewport())
        scheduleFit();
    return QTreeView::eventFilter(watched, event);
}

bool TourStopList::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest)
        scheduleFit();
    return QTreeView::viewportEvent(event);
}

// The base class can only scroll within the list, which has nothing to scroll once it is as tall
// as its rows, so the surrounding area is moved as well.
void TourStopList::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    QTreeView::scrollTo(index, hint);
    // The list is as tall as its rows: the page around it is what scrolls.
    QScrollArea* area = pageArea();
    if (!area || !area->widget() || !index.isValid())
        return;
    const QRect rect = visualRect(index);
    const QPoint centre = viewport()->mapTo(area->widget(), rect.center());
    // The margin is counted from the row's centre: a row 100 high asks for 50 + 8 = 58 above and
    // below, which shows all of it with 8 pixels to spare.
    area->ensureVisible(centre.x(), centre.y(), 0, rect.height() / 2 + 8);
}

// Handles only page up and page down, and only with a scroll area and a current row; everything
// else is left to the tree.
QModelIndex TourStopList::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    QScrollArea* area = pageArea();
    const bool page = cursorAction == MovePageUp || cursorAction == MovePageDown;
    if (!page || !area || !currentIndex().isValid())
        return QTreeView::moveCursor(cursorAction, modifiers);
    // A page is the page's view, not the list (which is as tall as all its rows).
    const bool down = cursorAction == MovePageDown;
    const int step = std::max(1, area->viewport()->height());
    // One view's height from the current row's centre, kept inside the list: from 300 with a view
    // of 800 it would be 1100, which becomes 899 in a list 900 high.
    const int y
        = std::clamp(visualRect(currentIndex()).center().y() + (down ? step : -step), 0, height() - 1);
    QModelIndex at = indexAt(QPoint(width() / 2, y));
    // Rows that are not enabled cannot become current, so the search goes on in the direction of
    // travel. If it runs off the list, the last or first row is taken.
    while (at.isValid() && !(m_model->flags(at) & Qt::ItemIsEnabled))
        at = down ? indexBelow(at) : indexAbove(at);
    if (!at.isValid())
        return QTreeView::moveCursor(down ? MoveEnd : MoveHome, modifiers);
    return at;
}

void TourStopList::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex current = currentIndex();
    if (current.isValid() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // Return only reports the row; what follows is up to whoever listens. It is accepted so
        // that the key does not go on to the parent widget.
        emit rowActivated(current);
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void TourStopList::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu key (or a right click on a painted row): the live row's own menu.
    if (m_forwarding)
        return event->ignore();
    // A right click means the row under the pointer; the menu key has no useful position and means
    // the current row.
    const QModelIndex index
        = event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    if (!index.isValid())
        return QTreeView::contextMenuEvent(event);
    // A painted row has no menu of its own, so it is opened first and its new widget is given the
    // event. A transfer without a widget falls back to the tree's handling.
    openRow(index);
    QWidget* widget = indexWidget(index);
    if (!widget)
        return QTreeView::contextMenuEvent(event);
    // The flag goes along so that an event coming back up from the row's widget is recognised
    // above and ignored, which passes it to the parent instead of forwarding it again.
    forwardContextMenu(event, widget, m_forwarding);
}

void TourStopList::resizeEvent(QResizeEvent* event)
{
    // The height set by fitRows() arrives here too and queues one more fit; that one finds the
    // height unchanged and sets nothing, so it stops there.
    QTreeView::resizeEvent(event);
    // Texts wrap anew at another width.
    scheduleFit();
}

void TourStopList::showEvent(QShowEvent* event)
{
    QTreeView::showEvent(event);
    // fitRows() does nothing while the list is hidden, so whatever changed in that time is made up
    // for here.
    scheduleFit();
}

void TourStopList::changeEvent(QEvent* event)
{
    QTreeView::changeEvent(event);
    // Setting the palette raises another change event; the comparison keeps it from being set
    // again once it equals the parent's.
    if (isThemeEvent(event->type()) && parentWidget() && palette() != parentWidget()->palette()) {
        // An item view may carry a palette of its own kind; the rows' widgets should look as
        // the page's other widgets do.
        setPalette(parentWidget()->palette());
    }
    if (isThemeEvent(event->type()) || event->type() == QEvent::LayoutDirectionChange
        || event->type() == QEvent::FontChange || event->type() == QEvent::LanguageChange) {
        // Fonts, texts and script heights may all differ now, and the cache keys hold none of
        // them, so every height is measured again.
        m_delegate->forgetAll();
        scheduleFit();
    }
}

} // namespace orvanta
