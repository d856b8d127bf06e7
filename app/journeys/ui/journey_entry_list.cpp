/*
 * Lays out, draws and handles input for a scrolling list of entry cards that sits between a header
 * row and a footer row. New rows enter through the model's apply, which compares them with the
 * held ones by id and signals only the differences; the delegate then measures each card and
 * caches its height under the row's key. Measuring, painting and hit testing all start from the
 * same box geometry, so a change there must suit all three. The view turns mouse and key events
 * into tapped and deleteRequested signals that carry the entry id. Cached heights hold for one
 * viewport width and one theme, so they are dropped when either changes.
 */
#include "journeys/ui/journey_entry_list.h"

#include "journeys/ui/money_row_texts.h"
#include "toolkit/icons.h"
#include "toolkit/theme.h"
#include "ui/shared/live_row_list_view.h"
#include "ui/theme/card_surface.h"

#include <QEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <algorithm>

namespace orvanta {

namespace {

// A code point of the icon font, drawn through materialIconPixmap like the row's own icon.
constexpr char32_t kRowDustbinIcon = 0xe92e; // delete_outline
// The amount column's part of the width inside the card's padding, not of the whole row.
constexpr double kRowAmountShare = 0.32;
constexpr int kRowPadding = 16;
constexpr int kRowIcon = 24;
constexpr int kRowSpacing = 12;
constexpr int kRowTextGap = 6;
constexpr int kRowAmountGap = 8;
constexpr int kRowDeleteIcon = 20;

// The boxes of one row, left to right; the painter mirrors them for a right-to-left layout.
struct RowBoxes {
    // The row without the gap below it; the other boxes lie inside its border and padding.
    QRect card;
    QRect icon;
    QRect texts;
    QRect amount;
};

// Splits a row into its boxes in left-to-right coordinates. At a width of 400, the border and
// padding take 17 on each side and leave 366; the amount gets int(366 * 0.32) = 117, the icon 24,
// and the texts the 201 between them after two spacings of 12. The max calls keep very narrow rows
// from producing negative sizes.
RowBoxes rowBoxesOf(const QRect& rect)
{
    RowBoxes boxes;
    boxes.card = QRect(
        rect.left(), rect.top(), rect.width(), std::max(0, rect.height() - JourneyEntryDelegate::kGap));
    const QRect tile
        = boxes.card.adjusted(1 + kRowPadding, 1 + kRowPadding, -1 - kRowPadding, -1 - kRowPadding);
    const int amountWidth = int(std::max(0, tile.width()) * kRowAmountShare);
    boxes.icon = QRect(tile.left(), tile.top(), kRowIcon, kRowIcon);
    // QRect::right() is left + width - 1, so the + 1 here and below turns it into the true edge.
    boxes.amount = QRect(tile.right() + 1 - amountWidth, tile.top(), amountWidth, tile.height());
    const int textLeft = boxes.icon.right() + 1 + kRowSpacing;
    boxes.texts = QRect(
        textLeft, tile.top(), std::max(0, boxes.amount.left() - kRowSpacing - textLeft), tile.height());
    return boxes;
}

// The height of `text` broken into lines of `width`; a line that fits is not laid out.
int rowTextHeight(const QFontMetrics& metrics, const QString& text, int width)
{
    // Measuring each line's advance is enough as long as none is too wide; the first one that is
    // ends the loop, and the whole text goes through word wrapping instead.
    bool fits = true;
    int lines = 0;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        ++lines;
        if (metrics.horizontalAdvance(line.toString()) > width) {
            fits = false;
            break;
        }
    }
    // Leading stands between lines only, so a single line adds none. An empty text still counts as
    // one line.
    if (fits)
        return lines * metrics.height() + (lines - 1) * metrics.leading();
    // The height of 1 << 20 is just room enough for any wrapped text; the width is kept at 1 or
    // more so that wrapping has a valid box.
    return metrics.boundingRect(QRect(0, 0, std::max(1, width), 1 << 20), Qt::TextWordWrap, text).height();
}

// The icon plus the theme's padding, but never smaller than the style's minimum size. The row
// height and the button's place both depend on it.
QSize rowDeleteButtonSize(const ThemeData& theme)
{
    const ButtonStyle& style = theme.button(ButtonVariant::icon);
    return QSize(kRowDeleteIcon + style.padding.left() + style.padding.right(),
        kRowDeleteIcon + style.padding.top() + style.padding.bottom())
        .expandedTo(style.minimumSize);
}

} // namespace

// Must run after any of the hashed fields is set, because apply and the height cache compare keys
// and not texts. The id and the entry are left out, so two entries that look the same share one
// cached height.
void JourneyEntryRow::updateKey()
{
    const size_t hash = qHashMulti(0, title, subtitle, amount, uint(icon), deletable);
    key = quint64(hash);
}

// ---------------------------------------------------------------------------------------------

JourneyEntryModel::JourneyEntryModel(QObject* parent)
    : QAbstractListModel(parent)
{ }

// The two extra rows are the header and the footer, which exist even with no entries. A valid
// parent has no children, as the list is flat.
int JourneyEntryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size()) + 2;
}

// Model row 1 is m_rows[0]. Row -1, which an invalid index reports, also gives null, and the mouse
// and key handlers rely on that. The pointer holds only until the next apply.
const JourneyEntryRow* JourneyEntryModel::entryAt(int row) const
{
    return row >= 1 && row <= m_rows.size() ? &m_rows[row - 1] : nullptr;
}

// Answers a model row, already shifted past the header, or -1 for an unknown id. It searches from
// the start, so the cost grows with the list.
int JourneyEntryModel::rowOf(const QString& id) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].id == id)
            return i + 1;
    return -1;
}

// The header and footer rows are neither enabled nor selectable; their widgets take input
// themselves.
Qt::ItemFlags JourneyEntryModel::flags(const QModelIndex& index) const
{
    if (!entryAt(index.row()))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QHash<int, QByteArray> JourneyEntryModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(PaintedTextsRole, "paintedTexts");
    return names;
}

QVariant JourneyEntryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    // Answered before the entry lookup, since the header and the footer have no entry and would
    // otherwise leave here without a part.
    if (role == PartRole)
        return index.row() == headerRow() ? 1 : index.row() == footerRow() ? 2 : 0;
    const JourneyEntryRow* row = entryAt(index.row());
    if (!row)
        return role == PaintedTextsRole ? QVariant(QStringList()) : QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return row->title;
    case Qt::AccessibleTextRole:
        return row->title + QLatin1Char('\n') + row->subtitle + QLatin1Char('\n') + row->amount;
    case IdRole:
        return row->id;
    case SubtitleRole:
        return row->subtitle;
    case AmountRole:
        return row->amount;
    case IconRole:
        return uint(row->icon);
    case DeletableRole:
        return row->deletable;
    case KeyRole:
        return row->key;
    case PaintedTextsRole:
        return moneyRowTexts(row->title, row->subtitle, row->amount);
    default:
        return {};
    }
}

// Keeps the longest run of equal ids at the start and at the end, and replaces whatever lies
// between. From a, b, c, d to a, x, d, both runs are 1 long: model rows 2 to 3 are removed, then x
// is inserted as row 2. An entry that moved within the middle is therefore removed and inserted
// again.
bool JourneyEntryModel::apply(QList<JourneyEntryRow> rows)
{
    const int before = int(m_rows.size());
    const int after = int(rows.size());
    int prefix = 0;
    while (prefix < before && prefix < after && m_rows[prefix].id == rows[prefix].id)
        ++prefix;
    int suffix = 0;
    // The bounds leave out what the prefix already took, so no row is counted in both runs when
    // one list is a shortened form of the other.
    while (suffix < before - prefix && suffix < after - prefix
        && m_rows[before - 1 - suffix].id == rows[after - 1 - suffix].id)
        ++suffix;

    bool changed = false;
    const auto replace = [&](int at, JourneyEntryRow& row) {
        JourneyEntryRow& held = m_rows[at];
        // The entry is compared too: data that changes nothing drawn must still replace the held
        // row, because the entry is what gets handed to whoever opens it.
        if (held.key == row.key && held.entry == row.entry)
            return;
        held = std::move(row);
        changed = true;
        // The model row is one above the list position because of the header.
        const QModelIndex shown = index(at + 1);
        emit dataChanged(shown, shown);
    };
    for (int i = 0; i < prefix; ++i)
        replace(i, rows[i]);
    // What lies between the kept ends went away or came in as one run each.
    if (before - suffix > prefix) {
        // Both bounds are inclusive model rows. The begin and end calls let the view move its
        // persistent indexes, including the one under which it holds the footer's widget.
        beginRemoveRows({}, prefix + 1, before - suffix);
        m_rows.erase(m_rows.begin() + prefix, m_rows.begin() + (before - suffix));
        endRemoveRows();
        changed = true;
    }
    if (after - suffix > prefix) {
        beginInsertRows({}, prefix + 1, after - suffix);
        // Makes room with blank rows first and then moves the new ones in, all before
        // endInsertRows lets the view read them.
        m_rows.insert(prefix, after - suffix - prefix, JourneyEntryRow());
        for (int i = prefix; i < after - suffix; ++i)
            m_rows[i] = std::move(rows[i]);
        endInsertRows();
        changed = true;
    }
    // Runs last, because only now does m_rows have its new length, so that i means the same row in
    // both lists.
    for (int i = after - suffix; i < after; ++i)
        replace(i, rows[i]);
    return changed;
}

// ---------------------------------------------------------------------------------------------

JourneyEntryDelegate::JourneyEntryDelegate(QListView* view)
    : QStyledItemDelegate(view)
    , m_view(view)
{ }

// Built from the current theme on each call; only the heights that result from these fonts are
// cached.
JourneyEntryDelegate::Fonts JourneyEntryDelegate::fonts() const
{
    const ThemeData& theme = Theme::of(m_view);
    Fonts fonts;
    fonts.title = theme.text.titleMedium.font(theme.fontFamilies);
    fonts.title.setWeight(QFont::DemiBold);
    fonts.subtitle = theme.text.bodySmall.font(theme.fontFamilies);
    fonts.amount = theme.text.bodyLarge.font(theme.fontFamilies);
    fonts.amount.setWeight(QFont::Medium);
    return fonts;
}

// Only the box widths matter here, so the rect's height of 1000 has no effect on the result. The
// index must come straight from a JourneyEntryModel, without a proxy, for the cast to hold.
int JourneyEntryDelegate::measure(const QModelIndex& index, int width) const
{
    const auto* model = static_cast<const JourneyEntryModel*>(index.model());
    const JourneyEntryRow* row = model->entryAt(index.row());
    if (!row)
        return 0;
    const Fonts look = fonts();
    const RowBoxes boxes = rowBoxesOf(QRect(0, 0, width, 1000));
    const int texts = rowTextHeight(QFontMetrics(look.title), row->title, boxes.texts.width()) + kRowTextGap
        + rowTextHeight(QFontMetrics(look.subtitle), row->subtitle, boxes.texts.width());
    int amount = rowTextHeight(QFontMetrics(look.amount), row->amount, boxes.amount.width());
    // The button's room is counted even while actions are disabled, so switching them on or off
    // never changes a row's height.
    if (row->deletable)
        amount += kRowAmountGap + rowDeleteButtonSize(Theme::of(m_view)).height();
    // Adds back what rowBoxesOf takes off: two border pixels, the padding above and below, and the
    // gap. With texts 60 high as the tallest part, the row is 2 + 32 + 60 + 14 = 108.
    return 2 + 2 * kRowPadding + std::max({ kRowIcon, texts, amount }) + kGap;
}

// Header and footer rows take their height from the widget they hold, or 0 without one. Entry rows
// are looked up by key and measured only on a miss. The view must be a JourneyEntryList, which the
// cast assumes.
QSize JourneyEntryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Q_UNUSED(option);
    const int part = index.data(JourneyEntryModel::PartRole).toInt();
    if (part != 0) {
        auto* list = static_cast<JourneyEntryList*>(m_view);
        QWidget* widget = list->indexWidget(index);
        if (!widget)
            return QSize(1, 0);
        const int width = m_view->viewport()->width();
        return QSize(
            1, widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height());
    }
    const int width = m_view->viewport()->width();
    // Wrapping depends on the width, so heights measured at another width are useless and all go
    // at once.
    if (width != m_heightsWidth) {
        m_heights.clear();
        m_heightsWidth = width;
    }
    const quint64 key = index.data(JourneyEntryModel::KeyRole).toULongLong();
    auto found = m_heights.constFind(key);
    if (found == m_heights.constEnd())
        found = m_heights.insert(key, measure(index, width));
    return QSize(1, *found);
}

// Puts the button under the amount's text at the end side, then mirrors it within the row.
// Painting and hit testing both use this result, which keeps the clickable area on the drawn
// button. A row without a button yields an empty rect, which contains no point.
QRect JourneyEntryDelegate::deleteRect(
    const QRect& rect, const QModelIndex& index, Qt::LayoutDirection direction) const
{
    const auto* model = static_cast<const JourneyEntryModel*>(index.model());
    const JourneyEntryRow* row = model ? model->entryAt(index.row()) : nullptr;
    if (!row || !row->deletable)
        return {};
    const RowBoxes boxes = rowBoxesOf(rect);
    const int amount = rowTextHeight(QFontMetrics(fonts().amount), row->amount, boxes.amount.width());
    const QSize size = rowDeleteButtonSize(Theme::of(m_view));
    const QRect button(boxes.amount.right() + 1 - size.width(), boxes.amount.top() + amount + kRowAmountGap,
        size.width(), size.height());
    return QStyle::visualRect(direction, rect, button);
}

// Only stores the state; the caller has to repaint the viewport.
void JourneyEntryDelegate::setHovered(const QPersistentModelIndex& index, bool onDelete)
{
    m_hovered = index;
    m_hoveredDelete = onDelete;
}

void JourneyEntryDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = static_cast<const JourneyEntryModel*>(index.model());
    const JourneyEntryRow* row = model->entryAt(index.row());
    if (!row)
        return;
    const ThemeData& theme = Theme::of(m_view);
    const Fonts look = fonts();
    const QRect& rect = option.rect;
    const Qt::LayoutDirection direction = option.direction;
    const RowBoxes boxes = rowBoxesOf(rect);
    // Every box is computed left to right and passes through this before drawing.
    const auto mirrored = [&](const QRect& box) { return QStyle::visualRect(direction, rect, box); };

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setLayoutDirection(direction);
    painter->setBrush(cardSurfaceOf(m_view));
    painter->setPen(QPen(theme.colors.outline, 1));
    // A pen one pixel wide is centred on its path, so half a pixel of inset puts the outline fully
    // inside the card and keeps it sharp.
    painter->drawRoundedRect(QRectF(boxes.card).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    // The ring needs both the row to be the current one and the view itself to have the keyboard
    // focus.
    if ((option.state & QStyle::State_HasFocus) && m_view->hasFocus()) {
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(theme.colors.primary, 2));
        painter->drawRoundedRect(QRectF(boxes.card).adjusted(3, 3, -3, -3), 12, 12);
    }

    const qreal ratio = m_view->devicePixelRatioF();
    painter->drawPixmap(
        mirrored(boxes.icon).topLeft(), materialIconPixmap(row->icon, theme.colors.primary, kRowIcon, ratio));

    const int titleHeight = rowTextHeight(QFontMetrics(look.title), row->title, boxes.texts.width());
    QRect title(boxes.texts.left(), boxes.texts.top(), boxes.texts.width(), titleHeight);
    painter->setFont(look.title);
    painter->setPen(theme.colors.onSurface);
    painter->drawText(mirrored(title), int(Qt::AlignLeading | Qt::AlignTop | Qt::TextWordWrap), row->title);
    // Starts below the title as it was actually wrapped, with the same gap that measure counted,
    // and takes the rest of the text box.
    QRect subtitle(boxes.texts.left(), title.bottom() + 1 + kRowTextGap, boxes.texts.width(),
        std::max(0, boxes.texts.bottom() - title.bottom() - kRowTextGap));
    painter->setFont(look.subtitle);
    painter->setPen(theme.colors.onSurfaceVariant);
    painter->drawText(
        mirrored(subtitle), int(Qt::AlignLeading | Qt::AlignTop | Qt::TextWordWrap), row->subtitle);

    painter->setFont(look.amount);
    painter->setPen(theme.colors.onSurface);
    painter->drawText(mirrored(boxes.amount),
        moneyAmountFlags(row->amount, direction) | Qt::AlignTop | Qt::TextWordWrap, row->amount);

    const auto* list = static_cast<const JourneyEntryList*>(m_view);
    if (row->deletable && m_enabled && list->actionsEnabled()) {
        // Already mirrored by deleteRect, so it must not go through mirrored again.
        const QRect button = deleteRect(rect, index, direction);
        const ButtonStyle& style = theme.button(ButtonVariant::icon);
        if (m_hoveredDelete && m_hovered == index) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(withOpacity(
                style.overlay.isValid() ? style.overlay : style.foreground, style.hoveredOpacity));
            painter->drawEllipse(QRectF(button));
        }
        // QRect::center() rounds down for even sizes, hence the + 1. For a button 40 wide, the
        // centre is at 19, and 19 - 10 + 1 = 10 leaves 10 pixels on each side of the icon.
        const QPoint corner(
            button.center().x() - kRowDeleteIcon / 2 + 1, button.center().y() - kRowDeleteIcon / 2 + 1);
        painter->drawPixmap(
            corner, materialIconPixmap(kRowDustbinIcon, style.foreground, kRowDeleteIcon, ratio));
    }
    painter->restore();
}

// ---------------------------------------------------------------------------------------------

JourneyEntryList::JourneyEntryList(QWidget* parent)
    : QListView(parent)
    , m_model(new JourneyEntryModel(this))
    , m_delegate(new JourneyEntryDelegate(this))
{
    setModel(m_model);
    setItemDelegate(m_delegate);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(24);
    // Nothing is ever selected, but the current index still moves, and keyPressEvent works from
    // that.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows are measured as they are laid out, a batch at a time, so the first ones show at once.
    setUniformItemSizes(false);
    setLayoutMode(QListView::Batched);
    setBatchSize(60);
    // A resize triggers a new layout, in which sizeHint notices the new width and drops the old
    // heights.
    setResizeMode(QListView::Adjust);
    // Without tracking, move events arrive only while a button is held, and hovering would show
    // nothing.
    setMouseTracking(true);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
}

// The view owns a widget once it is set, and deletes it when another takes its place. Passing null
// leaves the row empty, which sizeHint gives a height of 0.
void JourneyEntryList::placeWidget(int row, QWidget* widget)
{
    // The view lets go of the widget it held there.
    setIndexWidget(m_model->index(row), widget);
    if (widget)
        putOverRows(widget, this);
    relayout();
}

void JourneyEntryList::setHeader(QWidget* widget)
{
    m_header = widget;
    placeWidget(m_model->headerRow(), widget);
}

void JourneyEntryList::setFooter(QWidget* widget)
{
    m_footer = widget;
    placeWidget(m_model->footerRow(), widget);
}

void JourneyEntryList::relayout()
{
    // Delayed, so several calls in a row end in a single layout pass.
    scheduleDelayedItemsLayout();
}

void JourneyEntryList::setActionsEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    // A repaint is enough, since row heights do not depend on this flag.
    viewport()->update();
}

// The point and visualRect are both in viewport coordinates. Being disabled counts as not being on
// the button.
bool JourneyEntryList::onDelete(const QModelIndex& index, const QPoint& at) const
{
    if (!m_enabled || !index.isValid())
        return false;
    return m_delegate->deleteRect(visualRect(index), index, layoutDirection()).contains(at);
}

bool JourneyEntryList::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        if (onDelete(index, help->pos()) && !m_deleteTooltip.isEmpty())
            QToolTip::showText(help->globalPos(), m_deleteTooltip, viewport(), visualRect(index));
        else
            QToolTip::hideText();
        return true;
    }
    // No move event follows once the pointer is outside, so the hover state has to be cleared
    // here.
    if (event->type() == QEvent::Leave) {
        m_delegate->setHovered({}, false);
        viewport()->update();
    }
    return QListView::viewportEvent(event);
}

void JourneyEntryList::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    const bool overDelete = onDelete(index, at);
    m_delegate->setHovered(index, overDelete);
    viewport()->setCursor(m_model->entryAt(index.row()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Repaints the whole viewport, because the row the pointer left and the row it entered may
    // both look different.
    viewport()->update();
    QListView::mouseMoveEvent(event);
}

void JourneyEntryList::mousePressEvent(QMouseEvent* event)
{
    // Kept as a persistent index so that it follows its row if the model changes before the
    // release, or becomes invalid if the row is removed.
    m_pressed = event->button() == Qt::LeftButton
        ? QPersistentModelIndex(indexAt(event->position().toPoint()))
        : QPersistentModelIndex();
    QListView::mousePressEvent(event);
}

void JourneyEntryList::mouseReleaseEvent(QMouseEvent* event)
{
    QListView::mouseReleaseEvent(event);
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    // Cleared with every release, so one press can count for one click at most. A click needs the
    // press and the release on the same row.
    const QPersistentModelIndex pressed = std::exchange(m_pressed, {});
    if (event->button() != Qt::LeftButton || !index.isValid() || index != pressed)
        return;
    const JourneyEntryRow* row = m_model->entryAt(index.row());
    if (!row)
        return;
    // Copied before any signal, because a slot may apply new rows and leave the row pointer
    // dangling.
    const QString id = row->id;
    if (onDelete(index, at)) {
        if (row->deletable)
            emit deleteRequested(id);
        return;
    }
    emit tapped(id);
}

// Acts on the current row. With no current row, or on the header or footer, each key goes to the
// base class, as do keys not handled here, such as the arrows.
void JourneyEntryList::keyPressEvent(QKeyEvent* event)
{
    const JourneyEntryRow* row = m_model->entryAt(currentIndex().row());
    if (row) {
        const QString id = row->id;
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            emit tapped(id);
            return;
        case Qt::Key_Delete:
            // The key is consumed even when the row cannot be deleted.
            if (row->deletable && m_enabled)
                emit deleteRequested(id);
            return;
        default:
            break;
        }
    }
    QListView::keyPressEvent(event);
}

void JourneyEntryList::changeEvent(QEvent* event)
{
    QListView::changeEvent(event);
    if (isThemeEvent(event->type()) || event->type() == QEvent::LayoutDirectionChange) {
        // The keys cover a row's texts but not the theme's fonts and padding, so old heights would
        // still be found. They must go before the new layout asks for them.
        m_delegate->forgetSizes();
        relayout();
    }
}

} // namespace orvanta
