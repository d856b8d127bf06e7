/*
 * Shows costs as headed sections of bordered rows, painted by a delegate in a tree view that is
 * made as tall as its contents. TourCostModel keeps the sections in two levels, TourCostDelegate
 * measures and paints from the model's roles, and TourCostList lays a real widget over one chosen
 * row, the live row. New data enters through apply(), where the model either resets or reports
 * single changes, after which the view expands and measures again. Painted row and live widget
 * have to agree in texts, fonts and margins, since one covers the other. Taps on either leave
 * through expenseTapped().
 */
#include "journeys/ui/tour_cost_list.h"

#include "journeys/ui/money_row_texts.h"
#include "toolkit/list_row.h"
#include "toolkit/theme.h"
#include "ui/shared/bordered_list_entry.h"
#include "ui/shared/live_row_list_view.h"
#include "ui/theme/card_surface.h"

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <algorithm>

namespace orvanta {

namespace {

// The list row's own spacing (toolkit ListRow, not dense), inside the entry's 1-pixel border.
constexpr int kRowStart = 16, kRowEnd = 24, kRowVertical = 8, kRowSpacing = 16;
// Least heights without the border and the gap below, which rowHeight() adds on top.
constexpr int kRowLeast = 56, kRowLeastWithSubtitle = 72;
// A top-level row's internal id; a child's is its section's row + 1.
constexpr quintptr kHeadingId = 0;

// The box is 1 << 20 pixels high, so the width alone decides where the text wraps and the result
// is its full height. A width of zero or less counts as 1.
int wrappedHeight(const QFont& font, const QString& text, int width)
{
    // An absent subtitle must add nothing to the height of its row.
    if (text.isEmpty())
        return 0;
    return QFontMetrics(font)
        .boundingRect(QRect(0, 0, std::max(1, width), 1 << 20), Qt::TextWordWrap, text)
        .height();
}

// The fonts for measuring and for painting come from this one place, so a row's height fits the
// text drawn in it. The amount has the view's own font, as the live row's amount label is given
// none of its own.
struct RowLook {
    QFont title, subtitle, amount, heading;
};

RowLook lookOf(const QWidget* view)
{
    const ThemeData& theme = Theme::of(view);
    return { theme.text.bodyLarge.font(theme.fontFamilies), theme.text.bodyMedium.font(theme.fontFamilies),
        view->font(), theme.text.titleSmall.font(theme.fontFamilies) };
}

// The card is the bordered surface without the gap below it. The texts and the amount lie side by
// side within it and share its inner height.
struct RowBoxes {
    QRect card;
    QRect texts;
    QRect amount;
};

// The parts of an expense row drawn in `rect`. The row's margins stay where they are right to left
// (the row widget's layout keeps them so); only the amount and the texts change sides.
RowBoxes rowBoxes(
    const QRect& rect, const RowLook& look, const QString& amount, Qt::LayoutDirection direction)
{
    RowBoxes boxes;
    boxes.card = QRect(
        rect.left(), rect.top(), rect.width(), std::max(0, rect.height() - TourCostDelegate::kRowGap));
    // In a row 300 wide starting at 0, the inner box starts at 17 and is 300 - 17 - 25 = 258 wide.
    // An amount of 60 leaves 258 - 60 - 16 = 182 for the texts and, left to right, starts at 215.
    const QRect inner = boxes.card.adjusted(1 + kRowStart, 1 + kRowVertical, -1 - kRowEnd, -1 - kRowVertical);
    const int amountWidth = QFontMetrics(look.amount).horizontalAdvance(amount);
    // Without an amount its spacing goes as well, and the texts get the whole inner width. An
    // amount too wide for the row leaves them 0, not a negative width.
    const int textsWidth = std::max(0, inner.width() - (amountWidth > 0 ? amountWidth + kRowSpacing : 0));
    if (direction == Qt::RightToLeft) {
        boxes.amount = QRect(inner.left(), inner.top(), amountWidth, inner.height());
        // QRect::right() is left + width - 1, so the + 1 is needed to line a box up with the edge.
        boxes.texts = QRect(inner.right() + 1 - textsWidth, inner.top(), textsWidth, inner.height());
    } else {
        boxes.amount = QRect(inner.right() + 1 - amountWidth, inner.top(), amountWidth, inner.height());
        boxes.texts = QRect(inner.left(), inner.top(), textsWidth, inner.height());
    }
    return boxes;
}

} // namespace

// --- The model ---

TourCostModel::TourCostModel(QObject* parent)
    : QAbstractItemModel(parent)
{ }

QModelIndex TourCostModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row < m_sections.size() ? createIndex(row, 0, kHeadingId) : QModelIndex();
    // Headings alone have children, so an expense as the parent gives an invalid index, as does a
    // row past the end of its section.
    if (parent.internalId() != kHeadingId || parent.row() >= m_sections.size()
        || row >= m_sections[parent.row()].rows.size())
        return {};
    // An expense under the heading in row 2 gets the id 3, from which parent() finds row 2 again.
    // The + 1 keeps the children of row 0 apart from headings, whose id is 0.
    return createIndex(row, 0, quintptr(parent.row()) + 1);
}

QModelIndex TourCostModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == kHeadingId)
        return {};
    return createIndex(int(child.internalId() - 1), 0, kHeadingId);
}

int TourCostModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(m_sections.size());
    // The view asks this of expenses too; they are leaves and report 0.
    if (parent.internalId() != kHeadingId || parent.row() >= m_sections.size())
        return 0;
    return int(m_sections[parent.row()].rows.size());
}

int TourCostModel::columnCount(const QModelIndex&) const
{
    return 1;
}

// Null for a heading, for an index of another model and for a row past the end; flags(), tap() and
// liveWidget() rely on that. The pointer leads into m_sections, so it must not be kept across an
// apply().
const TourCostRow* TourCostModel::rowAt(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this || index.internalId() == kHeadingId)
        return nullptr;
    const int section = int(index.internalId() - 1);
    if (section >= m_sections.size() || index.row() >= m_sections[section].rows.size())
        return nullptr;
    return &m_sections[section].rows[index.row()];
}

Qt::ItemFlags TourCostModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Headings take no focus: the arrows step from expense to expense.
    return rowAt(index) ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

QHash<int, QByteArray> TourCostModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractItemModel::roleNames();
    names.insert(IdRole, "id");
    names.insert(RowNameRole, "rowName");
    names.insert(SubtitleRole, "subtitle");
    names.insert(AmountRole, "amount");
    names.insert(OpensRole, "opens");
    names.insert(HeadingRole, "heading");
    names.insert(PaintedTextsRole, "paintedTexts");
    return names;
}

QVariant TourCostModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    // Headings and expenses answer the same roles from different fields. A heading gives no value
    // for the subtitle, amount and opens roles, which read as empty or false.
    if (index.internalId() == kHeadingId) {
        if (index.row() >= m_sections.size())
            return {};
        const TourCostSection& section = m_sections[index.row()];
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return section.heading;
        case IdRole:
            return section.key;
        case RowNameRole:
            return QStringLiteral("tour-costs-header-") + section.key;
        case HeadingRole:
            return true;
        case PaintedTextsRole:
            return section.heading.isEmpty() ? QStringList() : QStringList { section.heading };
        default:
            return {};
        }
    }
    const TourCostRow* row = rowAt(index);
    if (!row)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return row->title;
    case Qt::AccessibleTextRole:
        // One line for each text shown: a row without a subtitle reads as title and amount, with
        // no blank line between them.
        return moneyRowTexts(row->title, row->subtitle, row->amount).join(QLatin1Char('\n'));
    case IdRole:
        return row->id;
    case RowNameRole:
        // indexOfName() and liveWidget() put the same name together themselves, so a new prefix
        // has to be changed in all three.
        return QStringLiteral("tour-cost-row-") + row->id;
    case SubtitleRole:
        return row->subtitle;
    case AmountRole:
        return row->amount;
    case OpensRole:
        return row->opens;
    case HeadingRole:
        return false;
    case PaintedTextsRole:
        return moneyRowTexts(row->title, row->subtitle, row->amount);
    default:
        return {};
    }
}

// Goes through the sections in order, each heading before its rows, and returns the first match.
// An unknown name gives an invalid index.
QModelIndex TourCostModel::indexOfName(const QString& name) const
{
    for (int s = 0; s < m_sections.size(); ++s) {
        const QModelIndex heading = index(s, 0);
        if (heading.data(RowNameRole).toString() == name)
            return heading;
        for (int r = 0; r < m_sections[s].rows.size(); ++r)
            if (QStringLiteral("tour-cost-row-") + m_sections[s].rows[r].id == name)
                return index(r, 0, heading);
    }
    return {};
}

// If keys and ids are the same in the same order, the held items stay and changes are reported one
// by one. That spares the view a reset, which would drop the live row and the current index. An
// item added, removed or moved takes the reset path.
void TourCostModel::apply(QList<TourCostSection> sections)
{
    const auto sameShape = [&] {
        // The sizes are compared before the contents, so that the loops can use the same s and r
        // in both lists.
        if (sections.size() != m_sections.size())
            return false;
        for (int s = 0; s < sections.size(); ++s) {
            if (sections[s].key != m_sections[s].key || sections[s].rows.size() != m_sections[s].rows.size())
                return false;
            for (int r = 0; r < sections[s].rows.size(); ++r)
                if (sections[s].rows[r].id != m_sections[s].rows[r].id)
                    return false;
        }
        return true;
    };
    if (!sameShape()) {
        beginResetModel();
        m_sections = std::move(sections);
        endResetModel();
        return;
    }
    for (int s = 0; s < sections.size(); ++s) {
        TourCostSection& held = m_sections[s];
        if (held.heading != sections[s].heading) {
            held.heading = sections[s].heading;
            emit dataChanged(index(s, 0), index(s, 0));
        }
        const QModelIndex parent = index(s, 0);
        for (int r = 0; r < held.rows.size(); ++r) {
            // An unchanged row reports nothing, so a live widget above it is not built anew.
            if (held.rows[r] == sections[s].rows[r])
                continue;
            // Stored before the signal goes out, because the view's dataChanged() reads the model
            // while handling it.
            held.rows[r] = std::move(sections[s].rows[r]);
            emit dataChanged(index(r, 0, parent), index(r, 0, parent));
        }
    }
}

// --- The delegate ---

TourCostDelegate::TourCostDelegate(QWidget* view)
    : QStyledItemDelegate(view)
    , m_view(view)
{ }

int TourCostDelegate::rowHeight(const QModelIndex& index, int width) const
{
    const RowLook look = lookOf(m_view);
    if (index.data(TourCostModel::HeadingRole).toBool())
        return 2 * kHeadingGap + wrappedHeight(look.heading, index.data(Qt::DisplayRole).toString(), width);
    const QString subtitle = index.data(TourCostModel::SubtitleRole).toString();
    // Only the width of the text box is read from the result, so the height of 1000 has no effect.
    const RowBoxes boxes = rowBoxes(QRect(0, 0, width, 1000), look,
        index.data(TourCostModel::AmountRole).toString(), m_view->layoutDirection());
    const int texts = wrappedHeight(look.title, index.data(Qt::DisplayRole).toString(), boxes.texts.width())
        + wrappedHeight(look.subtitle, subtitle, boxes.texts.width());
    const int least = subtitle.isEmpty() ? kRowLeast : kRowLeastWithSubtitle;
    const int amount = QFontMetrics(look.amount).height();
    // The amount counts as one line, the texts as wrapped. Texts 20 high give 20 + 16 = 36, so the
    // least height of 56 applies; a title of 48 over a subtitle of 20 gives 68 + 16 = 84, more
    // than 72. The 2 is the border above and below.
    return std::max(least, std::max(texts, amount) + 2 * kRowVertical) + 2 + kRowGap;
}

QSize TourCostDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // An option may come without a width, which would wrap the text at each word; the view's own
    // width then takes its place.
    const int width = option.rect.width() > 0 ? option.rect.width() : m_view->width();
    return QSize(width, rowHeight(index, width));
}

void TourCostDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const ThemeData& theme = Theme::of(m_view);
    const RowLook look = lookOf(m_view);
    const QRect& rect = option.rect;
    const Qt::LayoutDirection direction = option.direction;
    // A wrapping label lines its text up by the text's own direction, whichever way the page
    // reads: a Latin title in an Arabic page starts at the left of its box, as the row widget had it.
    const auto flags = [](const QString& text) {
        // AlignAbsolute keeps Qt from swapping left and right when the painter's direction is
        // right to left.
        return int((text.isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute
            | Qt::AlignVCenter | Qt::TextWordWrap);
    };
    painter->save();
    painter->setLayoutDirection(direction);
    if (index.data(TourCostModel::HeadingRole).toBool()) {
        painter->setFont(look.heading);
        painter->setPen(theme.colors.onSurface);
        const QString heading = index.data().toString();
        // Inset by the same gaps that rowHeight() counted, which leaves the measured text height.
        painter->drawText(rect.adjusted(0, kHeadingGap, 0, -kHeadingGap), flags(heading), heading);
        // This early way out needs its own restore() to match the save() above.
        painter->restore();
        return;
    }
    const QString title = index.data(Qt::DisplayRole).toString();
    const QString subtitle = index.data(TourCostModel::SubtitleRole).toString();
    const QString amount = index.data(TourCostModel::AmountRole).toString();
    const RowBoxes boxes = rowBoxes(rect, look, amount, direction);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(cardSurfaceOf(m_view));
    painter->setPen(QPen(theme.colors.outline, 1));
    // A pen 1 pixel wide is centred on its path, so moving the path in by half a pixel keeps the
    // whole border inside the card.
    painter->drawRoundedRect(QRectF(boxes.card).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    // The tint lies one pixel in, within the border, and its radius is one less to follow the same
    // curve. It is painted before the texts, so they stay on top of it.
    if ((option.state & QStyle::State_HasFocus) && m_view->hasFocus()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(withOpacity(theme.colors.onSurface, 0.12));
        painter->drawRoundedRect(QRectF(boxes.card).adjusted(1, 1, -1, -1), 13, 13);
    }
    // Title over subtitle; room left over is shared between the two, each centred in its share,
    // as the row's labels share its height.
    const int titleHeight = wrappedHeight(look.title, title, boxes.texts.width());
    const int subtitleHeight = wrappedHeight(look.subtitle, subtitle, boxes.texts.width());
    const int spare = std::max(0, boxes.texts.height() - titleHeight - subtitleHeight);
    // With 60 pixels for a title of 24 and a subtitle of 20, 16 are spare: the title gets 24 + 8 =
    // 32 and the subtitle the remaining 28. Without a subtitle the title is centred in the whole
    // height.
    const int titleShare = subtitle.isEmpty() ? boxes.texts.height() : titleHeight + spare / 2;
    painter->setFont(look.title);
    painter->setPen(theme.colors.onSurface);
    painter->drawText(
        QRect(boxes.texts.left(), boxes.texts.top(), boxes.texts.width(), titleShare), flags(title), title);
    if (!subtitle.isEmpty()) {
        painter->setFont(look.subtitle);
        painter->setPen(theme.colors.onSurfaceVariant);
        painter->drawText(QRect(boxes.texts.left(), boxes.texts.top() + titleShare, boxes.texts.width(),
                              boxes.texts.height() - titleShare),
            flags(subtitle), subtitle);
    }
    painter->setFont(look.amount);
    painter->setPen(m_view->palette().color(QPalette::WindowText));
    // No word wrap here, in keeping with rowHeight(), which counts a single line for the amount.
    painter->drawText(boxes.amount, moneyAmountFlags(amount, direction) | Qt::AlignVCenter, amount);
    painter->restore();
}

// --- The view ---

TourCostList::TourCostList(QWidget* parent)
    : QTreeView(parent)
    , m_model(new TourCostModel(this))
    , m_delegate(new TourCostDelegate(this))
{
    setObjectName(QStringLiteral("tour-costs-list"));
    setModel(m_model);
    setItemDelegate(m_delegate);
    setUpPaintedTree(this, [this](const QModelIndex& index) { openRow(index); });
    // A click reaches the view only on a painted row: the live row takes its own.
    connect(this, &QAbstractItemView::clicked, this, &TourCostList::tap);
}

void TourCostList::apply(QList<TourCostSection> sections)
{
    m_model->apply(std::move(sections));
    // A model reset leaves the tree collapsed, while fitRows() counts the rows of all sections, so
    // they have to be open before it measures.
    expandAll();
    fitRows();
}

void TourCostList::setActionsEnabled(bool enabled)
{
    // Nothing is rebuilt: tap() and the live row's handler look at the flag when the tap comes.
    m_enabled = enabled;
}

QWidget* TourCostList::liveRow() const
{
    // isVisible() is also false while a parent is hidden, so null does not prove that no row is
    // live; holdsLive() answers that.
    return m_holder && m_holder->isVisible() && m_live.isValid() ? m_holder.data() : nullptr;
}

bool TourCostList::holdsLive() const
{
    // Also while the list itself is hidden (the page moves it between its contents).
    return m_holder && !m_holder->isHidden() && m_live.isValid();
}

void TourCostList::tap(const QModelIndex& index)
{
    // Headings give null here, so a tap on one does nothing.
    const TourCostRow* row = m_model->rowAt(index);
    if (row && row->opens && m_enabled)
        emit expenseTapped(row->id);
}

// Builds the widget counterpart of a painted item: a label for a heading, a bordered ListRow for
// an expense. It is returned without a parent, and bindLive() puts it into the holder's layout,
// which gives it one.
QWidget* TourCostList::liveWidget(const QModelIndex& index)
{
    const ThemeData& theme = Theme::of(this);
    if (index.data(TourCostModel::HeadingRole).toBool()) {
        auto* label = new QLabel(index.data().toString());
        label->setObjectName(index.data(TourCostModel::RowNameRole).toString());
        label->setFont(theme.text.titleSmall.font(theme.fontFamilies));
        label->setWordWrap(true);
        // The same gaps as in paint(), so the heading does not shift when the label covers it.
        label->setContentsMargins(0, TourCostDelegate::kHeadingGap, 0, TourCostDelegate::kHeadingGap);
        return label;
    }
    const TourCostRow* shown = m_model->rowAt(index);
    if (!shown)
        return nullptr;
    auto* row = new ListRow;
    row->setObjectName(QStringLiteral("tour-cost-row-") + shown->id);
    row->setTitle(shown->title);
    auto* amount = new QLabel(shown->amount);
    amount->setObjectName(QStringLiteral("tour-cost-amount-") + shown->id);
    row->setTrailing(amount);
    if (!shown->subtitle.isEmpty())
        row->setSubtitle(shown->subtitle);
    if (shown->opens) {
        // The handler keeps a copy of the id, since `shown` points into the model's list and may
        // no longer be valid at the time of the tap.
        const QString id = shown->id;
        // bindLive() detaches a replaced row before deleting it later, so the row can outlast the
        // list; the guarded pointer covers that.
        const QPointer<TourCostList> self(this);
        row->setOnTap([self, id] {
            if (self && self->m_enabled)
                emit self->expenseTapped(id);
        });
    }
    return new BorderedListEntry(row, TourCostDelegate::kRowGap);
}

void TourCostList::openRow(const QModelIndex& index)
{
    if (!index.isValid() || index.model() != m_model) {
        // An invalid index, or one of another model, ends the live row. The holder is hidden but
        // kept for the next one.
        m_live = QPersistentModelIndex();
        if (m_holder)
            m_holder->hide();
        return;
    }
    // The row is live already, so its widget stays along with whatever state it has.
    if (holdsLive() && m_live == index)
        return;
    // Set first, because bindLive() and placeLive() both work from m_live. The holder is filled
    // and placed before it is shown, so it does not flash up empty or over the previous row.
    m_live = index;
    if (!m_holder) {
        m_holder = makeRowHolder(this);
    }
    bindLive();
    placeLive();
    m_holder->show();
}

void TourCostList::bindLive()
{
    // The widget going may be the one whose tap led here: it goes once that tap has returned.
    const QList<QWidget*> old = m_holder->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // Detached at once and not just queued for deletion: the layout then holds the new widget
    // alone, and the next search for children does not find the old one.
    for (QWidget* widget : old) {
        widget->hide();
        widget->setParent(nullptr);
        widget->deleteLater();
    }
    if (QWidget* widget = liveWidget(m_live))
        m_holder->layout()->addWidget(widget);
}

// A row's rectangle moves with scrolling, relayout and a new height, so scrollContentsBy(),
// updateGeometries() and fitRows() each come back here.
void TourCostList::placeLive()
{
    if (m_holder && m_live.isValid())
        m_holder->setGeometry(visualRect(m_live));
}

// Makes the list as tall as the sum of its items at the present width, using the heights the
// delegate also gives in sizeHint().
void TourCostList::fitRows()
{
    const int width = viewport()->width();
    int height = 0;
    for (int s = 0; s < m_model->rowCount(); ++s) {
        const QModelIndex heading = m_model->index(s, 0);
        height += m_delegate->rowHeight(heading, width);
        for (int r = 0; r < m_model->rowCount(heading); ++r)
            height += m_delegate->rowHeight(m_model->index(r, 0, heading), width);
    }
    // A new height leads to resizeEvent() and so back here; the comparison stops that round once
    // the height fits. The minimum is tested too, as a height that matches by chance is not yet
    // fixed.
    if (height != this->height() || minimumHeight() != height)
        setFixedHeight(height);
    // Runs even if the total is unchanged, since single rows may have grown and shrunk by the same
    // amount. The live row is placed afterwards, from the new rectangles.
    doItemsLayout();
    placeLive();
}

void TourCostList::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex current = currentIndex();
    if (current.isValid()
        && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
            || event->key() == Qt::Key_Space)) {
        // The key is accepted even when the row does not open, so it goes neither to QTreeView nor
        // on to a parent widget.
        tap(current);
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void TourCostList::scrollContentsBy(int dx, int dy)
{
    QTreeView::scrollContentsBy(dx, dy);
    placeLive();
}

void TourCostList::updateGeometries()
{
    QTreeView::updateGeometries();
    // The persistent index turns invalid when its row is gone, and the holder then has nothing
    // left to cover.
    if (m_live.isValid())
        placeLive();
    else if (m_holder)
        m_holder->hide();
}

void TourCostList::resizeEvent(QResizeEvent* event)
{
    QTreeView::resizeEvent(event);
    // Texts wrap anew at another width.
    fitRows();
}

void TourCostList::changeEvent(QEvent* event)
{
    QTreeView::changeEvent(event);
    if (isThemeEvent(event->type()) || event->type() == QEvent::LayoutDirectionChange
        || event->type() == QEvent::FontChange) {
        // These changes alter the measured heights, and the live widget got its fonts when it was
        // built, so the rows are fitted first and the widget is then made anew.
        fitRows();
        if (holdsLive())
            bindLive();
    }
}

// The range covers rows under one parent, so the live row is affected if it has that parent and
// lies between the two rows; the same row number under another heading does not count.
void TourCostList::dataChanged(
    const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    QTreeView::dataChanged(topLeft, bottomRight, roles);
    // The live row shows what the row now holds.
    if (holdsLive() && m_live.parent() == topLeft.parent() && m_live.row() >= topLeft.row()
        && m_live.row() <= bottomRight.row())
        bindLive();
}

// After a model reset the old indexes mean nothing, so the live row is forgotten and its holder
// stays hidden until openRow() gets a new index.
void TourCostList::reset()
{
    QTreeView::reset();
    m_live = QPersistentModelIndex();
    if (m_holder)
        m_holder->hide();
}

} // namespace orvanta
