/*
 * Shows places as rows with a strip of photo thumbnails under each. New lists enter through
 * setEntries, which turns them into row removals, insertions and updates where it can and
 * otherwise resets the model. The view, the delegate and the live row's backdrop share one
 * painting routine and the same strip margins, so a strip looks the same painted or live. The list
 * view puts a real tile over the row being worked with, fills it from the caller's callbacks, and
 * uses the same callbacks for clicks on painted rows. Scrolling goes to the surrounding page when
 * the caller supplies a way to reveal a rectangle.
 */
#include "places/ui/location_photos_list.h"

#include "toolkit/icons.h"
#include "toolkit/theme.h"
#include "ui/place_pieces/place_photos.h"

#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <algorithm>

namespace orvanta {

namespace {

constexpr int kThumbnailRadius = 12;
// The remove button a saved place's thumbnails carry in their top right corner.
constexpr int kRemoveButton = 40, kRemoveIcon = 24, kRemoveInset = 4;

void paintRemoveButton(QPainter* painter, const QWidget* widget, const QRect& box)
{
    // QRect::right() is left + width - 1, hence the + 1. For a box 112 wide at x = 0 the button
    // starts at 112 - 4 - 40 = 68 and ends at 108, 4 short of the edge. It stays on the right in
    // right-to-left layouts too.
    const QRectF button(box.right() + 1 - kRemoveInset - kRemoveButton, box.top() + kRemoveInset,
        kRemoveButton, kRemoveButton);
    painter->setPen(Qt::NoPen);
    // The colour a button's own palette gives it (the view's is see-through).
    painter->setBrush(Theme::of(widget).colors.surfaceContainerHigh);
    painter->drawEllipse(button);
    const QColor ink = Theme::of(widget).button(ButtonVariant::icon).foreground;
    // The pixmap is made for the pixel ratio of the device being painted on, so the icon stays
    // sharp on scaled screens.
    const QPixmap icon = materialIconPixmap(
        MaterialIcons::deleteOutline, ink, kRemoveIcon, painter->device()->devicePixelRatioF());
    painter->drawPixmap(
        QPointF(button.center().x() - kRemoveIcon / 2.0, button.center().y() - kRemoveIcon / 2.0), icon);
}

// The positions in `values` of one longest strictly increasing run (not necessarily adjacent).
QList<qsizetype> longestIncreasing(const QList<int>& values)
{
    // For values 0, 2, 1, 3 the tails grow to positions 0, 1; value 1 then replaces value 2 as the
    // smaller tail of length two, and value 3 extends that. The result is positions 0, 2, 3. Each
    // value costs one binary search, so long lists stay cheap.
    QList<qsizetype> tails; // position of the smallest tail of each run length
    QList<qsizetype> before(values.size(), -1);
    for (qsizetype i = 0; i < values.size(); ++i) {
        // The values at the tails are themselves strictly increasing, which is what allows the
        // binary search. An equal value replaces its twin instead of extending the run, keeping
        // the run strict.
        const auto at = std::lower_bound(tails.begin(), tails.end(), values[i],
            [&](qsizetype position, int value) { return values[position] < value; });
        if (at != tails.begin())
            before[i] = *(at - 1);
        if (at == tails.end())
            tails.append(i);
        else
            *at = i;
    }
    // Follows the predecessors back from the end of the longest run; -1 marks a run's first
    // element and also covers an empty input, which gives an empty run.
    QList<qsizetype> run;
    for (qsizetype i = tails.isEmpty() ? -1 : tails.last(); i >= 0; i = before[i])
        run.prepend(i);
    return run;
}

} // namespace

// ---------------------------------------------------------------------------------------------

LocationPhotosModel::LocationPhotosModel(QObject* parent)
    : QAbstractListModel(parent)
{ }

int LocationPhotosModel::rowCount(const QModelIndex& parent) const
{
    // A list has rows only under the invisible root, so a valid parent has none.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant LocationPhotosModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const LocationPhotoEntry& entry = m_entries.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return entry.place.name;
    case IdRole:
        return idOf(entry);
    case KeyRole:
        return entry.key;
    case CountRole:
        return entry.count;
    case RowNameRole:
        return QStringLiteral("photo-location-") + idOf(entry);
    case PaintedTextsRole:
        return paintedTextsOf(entry.place);
    default:
        return {};
    }
}

QHash<int, QByteArray> LocationPhotosModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "id");
    names.insert(KeyRole, "key");
    names.insert(CountRole, "count");
    names.insert(RowNameRole, "rowName");
    names.insert(PaintedTextsRole, "paintedTexts");
    return names;
}

const SavedPlace* LocationPhotosModel::placeAtRow(int row) const
{
    // The pointer leads into the model's own list and holds only until the entries next change.
    return row >= 0 && row < m_entries.size() ? &m_entries.at(row).place : nullptr;
}

int LocationPhotosModel::rowOf(const QString& key) const
{
    for (qsizetype row = 0; row < m_entries.size(); ++row)
        if (m_entries.at(row).key == key)
            return int(row);
    return -1;
}

void LocationPhotosModel::setEntries(const QList<LocationPhotoEntry>& entries)
{
    // When follow() refuses, it has changed nothing and emitted nothing, so the reset starts from
    // a consistent model.
    if (follow(entries))
        return;
    beginResetModel();
    m_entries = entries;
    endResetModel();
}

bool LocationPhotosModel::follow(const QList<LocationPhotoEntry>& next)
{
    // Duplicate keys in the new list collapse into one hash entry, so a smaller hash than list
    // reveals them.
    QHash<QString, int> nextRow;
    nextRow.reserve(next.size());
    for (qsizetype i = 0; i < next.size(); ++i)
        nextRow.insert(next[i].key, int(i));
    // Two places under one key (no id, same name and point) cannot be told apart: start over.
    if (nextRow.size() != next.size())
        return false;
    QList<int> staying; // old rows that stay, in their order
    QList<int> targets; // and where each goes
    QSet<QString> oldKeys;
    for (qsizetype row = 0; row < m_entries.size(); ++row) {
        const QString& key = m_entries[row].key;
        // The current rows can hold duplicates as well, since a reset accepts any list.
        if (oldKeys.contains(key))
            return false;
        oldKeys.insert(key);
        if (const auto found = nextRow.constFind(key); found != nextRow.cend()) {
            staying.append(int(row));
            targets.append(*found);
        }
    }
    // Only rows whose targets already increase can stay put. Going from A B C D to A C B D gives
    // targets 0, 2, 1, 3: A, C and D stay, while B is removed and inserted again, which counts as
    // two changes.
    const QList<qsizetype> kept = longestIncreasing(targets);
    const qsizetype changes = (m_entries.size() - kept.size()) + (next.size() - kept.size());
    // Up to 64 changes are always followed; beyond that the limit is a quarter of both lengths
    // together, so 500 for two lists of 1000. A first fill of more than 64 entries therefore
    // resets.
    if (changes > std::max<qsizetype>(64, (m_entries.size() + next.size()) / 4))
        return false;

    QList<bool> keep(m_entries.size(), false);
    QSet<QString> keptKeys;
    for (const qsizetype position : kept) {
        keep[staying[position]] = true;
        keptKeys.insert(m_entries[staying[position]].key);
    }
    // Rows that go (or move), from the bottom, a run at a time.
    for (qsizetype row = m_entries.size() - 1; row >= 0;) {
        if (keep[row]) {
            --row;
            continue;
        }
        const qsizetype last = row;
        while (row >= 0 && !keep[row])
            --row;
        // Working upward leaves the rows above the removed run at their old numbers, so `keep`,
        // which is indexed by old row, stays valid throughout.
        beginRemoveRows({}, int(row + 1), int(last));
        m_entries.remove(row + 1, last - row);
        endRemoveRows();
    }
    // The rows left read in the new order: each new entry is either the row at its place or comes
    // in there.
    for (qsizetype i = 0; i < next.size();) {
        if (keptKeys.contains(next[i].key)) {
            // Rows before i already equal the new list, and the row at i has the key of next[i].
            // Only its contents can differ, so an unchanged row emits nothing and is not
            // repainted.
            if (!(m_entries[i] == next[i])) {
                m_entries[i] = next[i];
                emit dataChanged(index(int(i)), index(int(i)));
            }
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < next.size() && !keptKeys.contains(next[end].key))
            ++end;
        beginInsertRows({}, int(i), int(end - 1));
        // The gap is opened once with empty entries and then filled, so a run of new rows moves
        // the later ones a single time. Both steps belong between the begin and end calls, before
        // views read the rows.
        m_entries.insert(i, end - i, LocationPhotoEntry());
        std::copy(next.begin() + i, next.begin() + end, m_entries.begin() + i);
        endInsertRows();
        i = end;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

LocationPhotosDelegate::LocationPhotosDelegate(PlaceRowDelegate* rows, StripOf strips, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_rows(rows)
    , m_strips(std::move(strips))
{ }

QSize LocationPhotosDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Nothing is added for the strip: the view's constructor has already told the row delegate to
    // reserve its room in the card.
    return m_rows->sizeHint(option, index);
}

QList<QRect> LocationPhotosDelegate::thumbnailBoxes(
    const QRect& area, Qt::LayoutDirection direction, int count)
{
    QList<QRect> boxes;
    // The last box needs no gap after it, so one gap is added to the width before dividing. A
    // width of 360 gives 368 / 120 = 3 boxes, which take 352. A narrower area than one box still
    // gets one, which paintStrip clips.
    const int fit = std::max(1, (area.width() + kStripGap) / (kThumbnail.width() + kStripGap));
    for (int i = 0; i < std::min(count, fit); ++i) {
        const int offset = i * (kThumbnail.width() + kStripGap);
        const int left = direction == Qt::RightToLeft ? area.right() + 1 - offset - kThumbnail.width()
                                                      : area.left() + offset;
        boxes.append(QRect(QPoint(left, area.top()), kThumbnail));
    }
    return boxes;
}

void LocationPhotosDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    m_rows->paint(painter, option, index);
    // With another model, such as a proxy, there is no entry to read and the row is left without a
    // strip.
    const auto* model = qobject_cast<const LocationPhotosModel*>(index.model());
    if (!model || index.row() >= model->rowCount())
        return;
    const LocationPhotoEntry& entry = model->entryAt(index.row());
    const QRect area = m_rows->geometry(option, 1).below.marginsRemoved(kStripMargins);
    paintStrip(painter, option.widget, area, option.direction, m_strips ? m_strips(entry) : std::nullopt,
        entry.count, entry.place.id.has_value());
}

void LocationPhotosDelegate::paintStrip(QPainter* painter, const QWidget* widget, const QRect& area,
    Qt::LayoutDirection direction, const std::optional<PlacePhotoStrip>& strip, int count, bool removable)
{
    if (area.isEmpty())
        return;
    // Once the strip is there, its own number of images decides, not the entry's count, so the
    // index into the images below stays in range.
    const QList<QRect> boxes = thumbnailBoxes(area, direction, strip ? int(strip->images.size()) : count);
    const ThemeData& theme = Theme::of(widget);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipRect(area);
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        const QRectF box(boxes[i]);
        QPainterPath rounded;
        rounded.addRoundedRect(box, kThumbnailRadius, kThumbnailRadius);
        if (!strip) {
            // Loading: the strip's room holds grey boxes rather than jumping when the photos come.
            painter->fillPath(rounded, theme.colors.surfaceContainerHighest);
            continue;
        }
        const QImage& image = strip->images.at(i);
        // The rounded clip must end with its picture. Left in place, it would cut the remove
        // button and, as clips intersect, hide the thumbnails that follow.
        painter->save();
        painter->setClipPath(rounded, Qt::IntersectClip);
        // The picture is scaled to cover the box and centred, with the excess clipped away. A
        // square image in a 112 by 84 box becomes 112 by 112 and loses 14 at the top and at the
        // bottom.
        const QSizeF scaled = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        painter->drawImage(QRectF(box.center().x() - scaled.width() / 2,
                               box.center().y() - scaled.height() / 2, scaled.width(), scaled.height()),
            image);
        painter->restore();
        // A saved place's photos can be removed from its strip: the live row's buttons stand here.
        if (removable)
            paintRemoveButton(painter, widget, boxes[i]);
    }
    painter->restore();
}

// ---------------------------------------------------------------------------------------------

LocationPhotoStripBackdrop::LocationPhotoStripBackdrop(
    std::function<std::optional<PlacePhotoStrip>()> strip, int count, bool removable, QWidget* parent)
    : QWidget(parent)
    , m_strip(std::move(strip))
    , m_count(count)
    , m_removable(removable)
{
    // The room is 84 + 12 = 96 high; paintEvent takes off the bottom margin of 12 and leaves
    // exactly a thumbnail's height.
    setFixedHeight(LocationPhotosDelegate::kStripRoom);
}

void LocationPhotoStripBackdrop::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = rect().marginsRemoved(LocationPhotosDelegate::kStripMargins);
    // The strip is asked for at each paint, so a repaint after loading shows pictures in place of
    // the grey boxes.
    LocationPhotosDelegate::paintStrip(
        &painter, this, area, layoutDirection(), m_strip ? m_strip() : std::nullopt, m_count, m_removable);
}

// ---------------------------------------------------------------------------------------------

LocationPhotosListView::LocationPhotosListView(
    LocationPhotosModel* model, LocationPhotosDelegate::StripOf strips, Actions actions, QWidget* parent)
    : LiveRowListView(
        LiveRow { [this](QWidget* holder, const QModelIndex& index) { bindTile(holder, index); },
            [](const QWidget* holder) {
                const auto* tile = holder->findChild<PlaceListTile*>();
                const ArchiveSwipeRow* swipe = tile ? tile->swipeRow() : nullptr;
                if (swipe && (swipe->isOpen() || swipe->isBusy() || swipe->isDragging()))
                    return true;
                // A photo being removed keeps its strip until the removal has ended.
                const auto* strip = holder->findChild<PlacePhotos*>();
                return strip && strip->isBusy();
            } },
        parent)
    , m_model(model)
    , m_rows(new PlaceRowDelegate(this))
    , m_actions(std::move(actions))
{
    // This room enters the height of every row, so it is set before the view gets its delegate and
    // model.
    m_rows->setCardBelow(LocationPhotosDelegate::kStripRoom);
    // The view does not take ownership of an item delegate; having the view as parent is what
    // frees it.
    setItemDelegate(new LocationPhotosDelegate(m_rows, std::move(strips), this));
    // Every row of one lines setting is as tall as the next: the view lays out none of them.
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setModel(model);
    model->setPaintedLines([this](const SavedPlace& place) { return m_rows->paintedLines(place, this); });
    connect(this, &LiveRowListView::rowActivated, this, [this](const QModelIndex& index) { runTap(index); });
}

void LocationPhotosListView::setLines(int lines)
{
    if (lines == m_rows->lines())
        return;
    m_rows->setLines(lines);
    // The row height depends on the number of lines, so the layout is redone first. The live row
    // is bound again afterwards because bindTile copies the number into the tile's options.
    doItemsLayout();
    rebindRow();
}

int LocationPhotosListView::contentHeight() const
{
    // The product is taken in 64 bits, as many tall rows could overflow an int, and is capped at
    // the greatest height a widget can have. With rows of 100, a list of 200,000 would be capped.
    return int(
        std::min<qint64>(qint64(m_model->rowCount()) * m_rows->rowHeight(Theme::of(this)), QWIDGETSIZE_MAX));
}

PlaceListTile* LocationPhotosListView::rowWidget() const
{
    QWidget* holder = LiveRowListView::rowWidget();
    return holder ? holder->findChild<PlaceListTile*>() : nullptr;
}

bool LocationPhotosListView::openKey(const QString& key)
{
    const int row = m_model->rowOf(key);
    if (row < 0)
        return false;
    openRow(m_model->index(row));
    // Finding the row is not enough: success also requires that a live tile exists after opening
    // it.
    return rowWidget() != nullptr;
}

void LocationPhotosListView::bindTile(QWidget* holder, const QModelIndex& index) const
{
    auto* tile = holder->findChild<PlaceListTile*>();
    // One tile is created per holder and reused for later rows. It is created before the checks
    // below, so a holder has its tile even when there is nothing to fill it with.
    if (!tile) {
        tile = new PlaceListTile({}, holder);
        holder->layout()->addWidget(tile);
    }
    if (!index.isValid() || index.row() >= m_model->rowCount() || !m_actions.tile)
        return;
    const LocationPhotoEntry& entry = m_model->entryAt(index.row());
    PlaceListTileOptions options = m_actions.tile(entry);
    // The view's own setting overrides whatever the callback chose, so the live tile has as many
    // lines as the painted row beneath it.
    options.rows = m_rows->lines();
    tile->setOptions(std::move(options));
    tile->setObjectName(index.data(LocationPhotosModel::RowNameRole).toString());
}

void LocationPhotosListView::runTap(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= m_model->rowCount() || !m_actions.tile)
        return;
    // The options are built afresh from the entry, so a click on a painted row runs the same
    // handler its live tile would have.
    const PlaceListTileOptions options = m_actions.tile(m_model->entryAt(index.row()));
    if (options.onTap)
        options.onTap();
}

void LocationPhotosListView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    // The page scrolls, not the view: it is as tall as its rows.
    if (index.isValid() && m_actions.reveal)
        m_actions.reveal(visualRect(index));
    else
        LiveRowListView::scrollTo(index, hint);
}

QModelIndex LocationPhotosListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    // A page of the page's own view, not of the view (which shows every row at once).
    if ((action == MovePageUp || action == MovePageDown) && m_actions.pageHeight) {
        const int rows = m_model->rowCount();
        if (rows == 0)
            return {};
        // Both lower bounds of 1 matter: one prevents a division by zero, the other lets the key
        // move even when a row is taller than the page. With a page of 600 and rows of 190 the
        // step is 3, so Page Down from row 4 goes to row 7, or to the last row if that comes
        // first.
        const int rowHeight = std::max(1, m_rows->rowHeight(Theme::of(this)));
        const int step = std::max(1, m_actions.pageHeight() / rowHeight);
        const int from = currentIndex().isValid() ? currentIndex().row() : 0;
        return m_model->index(std::clamp(from + (action == MovePageDown ? step : -step), 0, rows - 1));
    }
    return LiveRowListView::moveCursor(action, modifiers);
}

void LocationPhotosListView::keyPressEvent(QKeyEvent* event)
{
    // Without a current row, Delete takes the base class's usual path.
    if (event->key() == Qt::Key_Delete && currentIndex().isValid()) {
        runRemovingEntry();
        event->accept();
        return;
    }
    LiveRowListView::keyPressEvent(event);
}

} // namespace orvanta
