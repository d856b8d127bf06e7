/*
 * Shows the entries below a place search's field as one list of mixed rows and lets the pointer or
 * the keyboard choose a place from them. The model holds the entries and answers each role by the
 * entry's kind. The delegate reads that kind back, measures and paints texts and dividers itself,
 * and hands place rows to one of two place delegates. The view ties both together, fills a live
 * tile for the row it is asked to bind and moves the current row from place to place. A tap and an
 * activated row both end in the callback given to the view.
 */
#include "places/ui/place_search_list.h"

#include "toolkit/theme.h"
#include "ui/place_pieces/country_labels.h"
#include "ui/place_pieces/place_list_tile.h"
#include "ui/place_pieces/place_location_text.h"
#include "ui/shared/texts_of.h"

#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <algorithm>

namespace orvanta {

namespace {

using Kind = PlaceSearchItem::Kind;

// The text rows' room around their text, and the divider's above and below its line.
constexpr int kTextSide = 4, kTextTop = 12, kTextBottom = 8;
constexpr int kDividerGap = 8;

// An index without data reads as 0, which is Kind::failed, so it is measured and painted like a
// message rather than as a place.
Kind kindOf(const QModelIndex& index)
{
    return Kind(index.data(PlaceSearchListModel::KindRole).toInt());
}

// Both textSize and paint take their font from here, so the height reserved for a row fits the
// text drawn in it.
QFont textFont(Kind kind, const QWidget* view)
{
    const ThemeData& theme = Theme::of(view);
    return (kind == Kind::heading ? theme.text.titleMedium : theme.text.bodyMedium).font(theme.fontFamilies);
}

// The width a row may fill. A size is asked for before the row has its rectangle, so the
// viewport's width is used where the option names an item view; the option's rectangle serves
// otherwise.
int viewWidth(const QStyleOptionViewItem& option)
{
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
        return view->viewport()->width();
    return option.rect.width();
}

} // namespace

// ---------------------------------------------------------------------------------------------

PlaceSearchListModel::PlaceSearchListModel(QObject* parent)
    : QAbstractListModel(parent)
{ }

// A valid parent has no rows, as Qt expects of a flat list.
int PlaceSearchListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

// A saved place with the id "a7" is named "tour-saved-place-a7". A saved place without an id gets
// the same name as a map result, so that name can occur on several rows.
QString PlaceSearchListModel::rowNameOf(const PlaceSearchItem& item)
{
    if (item.kind == Kind::savedPlace && item.place.id)
        return QStringLiteral("tour-saved-place-") + *item.place.id;
    return item.isPlace() ? QStringLiteral("place-search-result") : QString();
}

QVariant PlaceSearchListModel::data(const QModelIndex& index, int role) const
{
    // An index from another model, out of range or with a parent gets an empty value here, which
    // makes the unguarded access to m_items below valid.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const PlaceSearchItem& item = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return item.isPlace() ? item.place.name : item.text;
    case KindRole:
        return int(item.kind);
    case IdRole:
        // A map place answers with an empty string even if its place carries an id.
        return item.kind == Kind::savedPlace ? item.place.id.value_or(QString()) : QString();
    case RowNameRole:
        return rowNameOf(item);
    case PaintedTextsRole:
        if (item.isPlace())
            return paintedTextsOf(item.place);
        return item.kind == Kind::divider || item.text.isEmpty() ? QStringList() : QStringList { item.text };
    default:
        return {};
    }
}

QHash<int, QByteArray> PlaceSearchListModel::roleNames() const
{
    // The default role names are kept, so the display role stays reachable by name beside the four
    // added here.
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(KindRole, "kind");
    names.insert(IdRole, "id");
    names.insert(RowNameRole, "rowName");
    names.insert(PaintedTextsRole, "paintedTexts");
    return names;
}

Qt::ItemFlags PlaceSearchListModel::flags(const QModelIndex& index) const
{
    // Only a place can be chosen: the keyboard and the pointer pass over the other rows.
    if (!index.isValid() || !m_items.at(index.row()).isPlace())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// Takes any number, including the -1 that nextPlaceRow returns, and gives null for rows that are
// not places. The pointer leads into the model's own list: copy the place if it must outlive the
// next setItems.
const SavedPlace* PlaceSearchListModel::placeAtRow(int row) const
{
    if (row < 0 || row >= m_items.size() || !m_items.at(row).isPlace())
        return nullptr;
    return &m_items.at(row).place;
}

// The reset makes the view drop its current row and selection, so after each call no row is
// current until one is set again.
void PlaceSearchListModel::setItems(const QList<PlaceSearchItem>& items)
{
    beginResetModel();
    m_items = items;
    endResetModel();
}

// ---------------------------------------------------------------------------------------------

PlaceSearchRowDelegate::PlaceSearchRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
    , m_twoLines(new PlaceRowDelegate(this))
    , m_threeLines(new PlaceRowDelegate(this))
{
    // The search's place rows choose, they do not swipe.
    for (PlaceRowDelegate* rows : { m_twoLines, m_threeLines })
        rows->setSwipeRows(false);
    // Each delegate keeps one fixed line count. The const methods can then pick between them per
    // row instead of changing a setting while painting.
    m_twoLines->setLines(2);
    m_threeLines->setLines(3);
}

int PlaceSearchRowDelegate::linesOf(const SavedPlace& place, const QWidget* view)
{
    // As a place row without a lines setting shows it: the address only where it says more.
    const PlaceLocationLines lines = placeLocationLines(
        place, std::nullopt, countryLabels().loaded(), interfaceLanguageCode(view), textsOf(view));
    return lines.addressLine ? 3 : 2;
}

// Measuring, painting and paintedLines all pick their delegate here, so a row's height, its
// drawing and its reported texts agree on the number of lines.
const PlaceRowDelegate& PlaceSearchRowDelegate::placeRows(const SavedPlace& place, const QWidget* view) const
{
    return linesOf(place, view) == 3 ? *m_threeLines : *m_twoLines;
}

QStringList PlaceSearchRowDelegate::paintedLines(const SavedPlace& place, const QWidget* view) const
{
    return placeRows(place, view).paintedLines(place, view);
}

// Wraps the text in the width left between the sides and adds the room above and below. In a
// viewport 300 wide the text gets 292, and a text 20 high makes a row of 12 + 20 + 8 = 40. The
// width is kept at 1 or more for a view that has no size yet, and the very tall rectangle lets the
// text alone decide the height.
QSize PlaceSearchRowDelegate::textSize(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int width = viewWidth(option);
    const QFontMetrics metrics(textFont(kindOf(index), option.widget));
    const QRect text = metrics.boundingRect(
        QRect(0, 0, std::max(1, width - 2 * kTextSide), 1 << 20), Qt::TextWordWrap, index.data().toString());
    return { width, text.height() + kTextTop + kTextBottom };
}

QSize PlaceSearchRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    switch (kindOf(index)) {
    case Kind::savedPlace:
    case Kind::mapPlace:
        if (const SavedPlace* place = PlaceRowDelegate::placeOf(index))
            return placeRows(*place, option.widget).sizeHint(option, index);
        return {};
    case Kind::divider:
        // The line itself is 1 high, so a divider row takes 8 + 1 + 8 = 17.
        return { viewWidth(option), 2 * kDividerGap + 1 };
    default:
        return textSize(option, index);
    }
}

void PlaceSearchRowDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Kind kind = kindOf(index);
    if (kind == Kind::savedPlace || kind == Kind::mapPlace) {
        if (const SavedPlace* place = PlaceRowDelegate::placeOf(index))
            placeRows(*place, option.widget).paint(painter, option, index);
        // Place rows end here, before the painter's state is saved, as their own delegate does all
        // the drawing.
        return;
    }
    // Headings and messages cannot be chosen, yet read as the page's text, not as disabled rows.
    const QColor ink = option.palette.color(QPalette::Normal, QPalette::WindowText);
    painter->save();
    if (kind == Kind::divider) {
        painter->fillRect(
            QRect(option.rect.left(), option.rect.top() + kDividerGap, option.rect.width(), 1), ink);
    } else {
        painter->setFont(textFont(kind, option.widget));
        painter->setPen(ink);
        // These insets are the ones textSize adds; change both together or texts are cut off or
        // float in their row.
        const QRect text = option.rect.adjusted(kTextSide, kTextTop, -kTextSide, -kTextBottom);
        // The visual alignment turns the leading edge to the right in a right-to-left layout.
        painter->drawText(text,
            int(QStyle::visualAlignment(option.direction, Qt::AlignLeading | Qt::AlignTop))
                | Qt::TextWordWrap,
            index.data().toString());
    }
    painter->restore();
}

// ---------------------------------------------------------------------------------------------

PlaceSearchListView::PlaceSearchListView(Choose choose, QWidget* parent)
    : LiveRowListView(
        LiveRow { [this](QWidget* holder, const QModelIndex& index) { bindTile(holder, index); },
            [](const QWidget*) { return false; } },
        parent)
    , m_choose(std::move(choose))
    , m_model(new PlaceSearchListModel(this))
{
    auto* rows = new PlaceSearchRowDelegate(this);
    setItemDelegate(rows);
    // The model has no widget to take language and theme from, so the view lends it the delegate's
    // answer. It is set before the model is attached, so the first query for painted texts already
    // finds it.
    m_model->setPaintedLines(
        [this, rows](const SavedPlace& place) { return rows->paintedLines(place, this); });
    // Rows differ in height by kind and by their place's lines; a long list is laid out a batch at
    // a time, so that the first rows show before the last are measured.
    setLayoutMode(QListView::Batched);
    setBatchSize(200);
    // Wrapped texts change height with the width, so the rows must be laid out again when the view
    // is resized.
    setResizeMode(QListView::Adjust);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setModel(m_model);
    // The row is looked up anew on activation: a heading gives null and is passed over, and an
    // empty callback is allowed.
    connect(this, &LiveRowListView::rowActivated, this, [this](const QModelIndex& index) {
        if (const SavedPlace* place = m_model->placeAtRow(index.row()); place && m_choose)
            m_choose(*place);
    });
}

// A holder that stands over a heading still owns its hidden tile, so a hidden tile counts as none.
PlaceListTile* PlaceSearchListView::rowWidget() const
{
    QWidget* holder = LiveRowListView::rowWidget();
    auto* tile = holder ? holder->findChild<PlaceListTile*>() : nullptr;
    return tile && !tile->isHidden() ? tile : nullptr;
}

// Fills the holder for one row. The tile is created on the first call for a holder and reused for
// later rows, so everything that depends on the row must be set again on each call.
void PlaceSearchListView::bindTile(QWidget* holder, const QModelIndex& index) const
{
    auto* tile = holder->findChild<PlaceListTile*>();
    if (!tile) {
        tile = new PlaceListTile({}, holder);
        holder->layout()->addWidget(tile);
    }
    const SavedPlace* place = m_model->placeAtRow(index.row());
    // Over a heading or a message the holder stays empty: the painted text shows through.
    tile->setVisible(place != nullptr);
    if (!place) {
        // Without this the hidden tile would keep the name of the place it showed before and still
        // be found by it.
        tile->setObjectName(QString());
        return;
    }
    PlaceListTileOptions options;
    options.place = *place;
    // The tap can come after the model has received a new list, when the pointer no longer holds,
    // so the handler keeps its own copy.
    const SavedPlace chosen = *place;
    options.onTap = [choose = m_choose, chosen] {
        if (choose)
            choose(chosen);
    };
    tile->setOptions(std::move(options));
    tile->setObjectName(index.data(PlaceSearchListModel::RowNameRole).toString());
}

// The start may lie just outside the list: -1 with step 1 finds the first place, the row count
// with step -1 the last. For the rows heading, place, divider, heading, place, a start at 1 with
// step 1 gives 4, and with step -1 gives -1. The step must not be 0.
int PlaceSearchListView::nextPlaceRow(int from, int step) const
{
    const QList<PlaceSearchItem>& items = m_model->items();
    for (int row = from + step; row >= 0 && row < items.size(); row += step)
        if (items[row].isPlace())
            return row;
    return -1;
}

bool PlaceSearchListView::focusRow(int row)
{
    if (!m_model->placeAtRow(row))
        return false;
    const QModelIndex index = m_model->index(row);
    // Gaining the focus can itself make a row current when none is, so the wanted row is set
    // afterwards.
    setFocus(Qt::TabFocusReason);
    setCurrentIndex(index);
    scrollTo(index);
    return true;
}

// Adds up row heights and stops measuring once the limit is reached, which bounds the work for a
// long list. With a limit of 100, two rows of 60 add up to 120 and the answer is 100.
int PlaceSearchListView::contentHeight(int limit) const
{
    int height = 0;
    for (int row = 0; row < m_model->rowCount() && height < limit; ++row)
        height += sizeHintForRow(row);
    return std::min(height, limit);
}

// Turns a cursor action into the next place row, skipping headings, messages and dividers. An
// invalid index means there is no such row.
QModelIndex PlaceSearchListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    const int rows = m_model->rowCount();
    const int current = currentIndex().isValid() ? currentIndex().row() : -1;
    int row = -1;
    switch (action) {
    case MoveUp:
    case MovePrevious:
        row = nextPlaceRow(current, -1);
        break;
    case MoveDown:
    case MoveNext:
        row = nextPlaceRow(current, 1);
        // Past the last row the current one stays.
        if (row < 0)
            return currentIndex();
        break;
    case MoveHome:
        row = nextPlaceRow(-1, 1);
        break;
    case MoveEnd:
        row = nextPlaceRow(rows, -1);
        break;
    default: {
        // A page up or down lands where the view puts it, then on the nearest place row.
        const QModelIndex moved = LiveRowListView::moveCursor(action, modifiers);
        const int from = moved.isValid() ? moved.row() : current;
        // The search first goes on in the direction of travel, then turns back. If a page up lands
        // on the heading in row 0, nothing lies above it, so the second search goes down and finds
        // the first place below.
        row = m_model->placeAtRow(from) ? from : nextPlaceRow(from, action == MovePageUp ? -1 : 1);
        if (row < 0)
            row = nextPlaceRow(from, action == MovePageUp ? 1 : -1);
        break;
    }
    }
    return row < 0 ? QModelIndex() : m_model->index(row);
}

// With no current row the search starts at -1 and finds nothing above, so Up leaves the list then
// as well. Up with a modifier goes to the base class.
void PlaceSearchListView::keyPressEvent(QKeyEvent* event)
{
    // Up from the first place row leaves the list for what stands above it.
    if (event->key() == Qt::Key_Up && event->modifiers() == Qt::NoModifier
        && nextPlaceRow(currentIndex().isValid() ? currentIndex().row() : -1, -1) < 0) {
        emit leftAtTop();
        event->accept();
        return;
    }
    LiveRowListView::keyPressEvent(event);
}

} // namespace orvanta
