#include "ui/place_pieces/place_list_view.h"

#include "toolkit/row_menu.h"
#include "ui/place_pieces/place_row_delegate.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <algorithm>

namespace orvanta {

PlaceListView::PlaceListView(TileOptions tile, QWidget* parent)
    : QListView(parent)
    , m_tileOptions(std::move(tile))
    , m_delegate(new PlaceRowDelegate(this))
{
    setItemDelegate(m_delegate);
    // Every row of one lines setting is as tall as the next: the view lays out none of them.
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    // The rows lie on the page's own background, as the widget rows did.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    connect(this, &QAbstractItemView::entered, this, [this](const QModelIndex& index) {
        if (!rowBusy())
            openRow(index);
    });
    // A click reaches the view only on a painted row: the live row takes its own.
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) { runTap(index); });
}

void PlaceListView::setLines(int lines)
{
    if (lines == m_delegate->lines())
        return;
    m_delegate->setLines(lines);
    // The rows' height follows the setting; the live row shows the new lines too.
    scheduleDelayedItemsLayout();
    rebindRow();
}

void PlaceListView::setBottomRoom(int room)
{
    m_bottomRoom = std::max(0, room);
    updateGeometries();
}

void PlaceListView::setRowNamePrefix(const QString& prefix)
{
    m_rowNamePrefix = prefix;
    // Read by the automation hook, which knows views only as item views.
    setProperty("rowNamePrefix", prefix);
}

PlaceListTileOptions PlaceListView::tileOptions(const QModelIndex& index) const
{
    const SavedPlace* place = PlaceRowDelegate::placeOf(index);
    if (!place || !m_tileOptions)
        return {};
    PlaceListTileOptions options = m_tileOptions(*place);
    options.rows = m_delegate->lines();
    return options;
}

bool PlaceListView::rowBusy() const
{
    if (QApplication::mouseButtons() != Qt::NoButton)
        return true;
    const ArchiveSwipeRow* swipe = m_tile ? m_tile->swipeRow() : nullptr;
    return swipe && (swipe->isOpen() || swipe->isBusy() || swipe->isDragging());
}

void PlaceListView::openRow(const QModelIndex& index)
{
    if (!index.isValid() || index.model() != model()) {
        if (m_tile)
            m_tile->hide();
        m_tileIndex = QPersistentModelIndex();
        return;
    }
    if (m_tile && m_tile->isVisible() && m_tileIndex == index)
        return;
    m_tileIndex = index;
    if (!m_tile) {
        m_tile = new PlaceListTile({}, viewport());
        m_tile->setMouseTracking(true);
    }
    rebindRow();
    m_tile->show();
}

void PlaceListView::rebindRow()
{
    if (!m_tile)
        return;
    if (!m_tileIndex.isValid()) {
        // Its place left the list (deleted, filtered out): the row it stood over is gone.
        m_tile->hide();
        return;
    }
    PlaceListTileOptions options = tileOptions(m_tileIndex);
    const QString id = options.place.id.value_or(QString());
    m_tile->setOptions(std::move(options));
    m_tile->setObjectName(
        m_rowNamePrefix.isEmpty() ? QStringLiteral("place-list-tile") : m_rowNamePrefix + id);
    m_tile->setGeometry(visualRect(m_tileIndex));
}

void PlaceListView::runTap(const QModelIndex& index) const
{
    const PlaceListTileOptions options = tileOptions(index);
    if (options.onTap)
        options.onTap();
}

void PlaceListView::updateGeometries()
{
    QListView::updateGeometries();
    if (m_bottomRoom > 0 && model()) {
        const int content = contentsSize().height() + m_bottomRoom;
        verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
    }
    if (m_tile && m_tile->isVisible()) {
        if (m_tileIndex.isValid())
            m_tile->setGeometry(visualRect(m_tileIndex));
        else
            m_tile->hide();
    }
}

void PlaceListView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    if (m_tile && m_tileIndex.isValid())
        m_tile->setGeometry(visualRect(m_tileIndex));
}

void PlaceListView::dataChanged(
    const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    QListView::dataChanged(topLeft, bottomRight, roles);
    if (m_tile && m_tile->isVisible() && m_tileIndex.isValid() && m_tileIndex.row() >= topLeft.row()
        && m_tileIndex.row() <= bottomRight.row())
        rebindRow();
}

void PlaceListView::reset()
{
    QListView::reset();
    // Every row starts over (a new session, a full reload): no row is being worked with.
    if (m_tile)
        m_tile->hide();
    m_tileIndex = QPersistentModelIndex();
}

void PlaceListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    // The live row leaves with its row, not at the next layout.
    if (m_tile && m_tileIndex.isValid() && !parent.isValid() && m_tileIndex.row() >= start
        && m_tileIndex.row() <= end) {
        m_tile->hide();
        m_tileIndex = QPersistentModelIndex();
    }
    QListView::rowsAboutToBeRemoved(parent, start, end);
}

void PlaceListView::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex current = currentIndex();
    if (current.isValid() && state() != EditingState) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            runTap(current);
            event->accept();
            return;
        case Qt::Key_Delete: {
            // The row's own removing entry, which asks its confirmation.
            openRow(current);
            for (const RowMenuEntry& entry :
                RowMenu::of(m_tile) ? RowMenu::of(m_tile)->entries() : QList<RowMenuEntry> {})
                if (entry.removes && entry.run) {
                    entry.run();
                    break;
                }
            event->accept();
            return;
        }
        default:
            break;
        }
    }
    QListView::keyPressEvent(event);
}

void PlaceListView::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu key (or a right click on a painted row): the menu of the current row.
    QModelIndex index = event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    if (!index.isValid())
        return QListView::contextMenuEvent(event);
    openRow(index);
    if (RowMenu* menu = RowMenu::of(m_tile)) {
        const QPoint at = event->reason() == QContextMenuEvent::Mouse
            ? event->globalPos()
            : viewport()->mapToGlobal(visualRect(index).center());
        menu->popup(at);
    }
    event->accept();
}

} // namespace orvanta
