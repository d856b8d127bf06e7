#include "ui/shared/live_row_list_view.h"

#include "toolkit/row_menu.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

namespace orvanta {

void putOverRows(QWidget* widget, QAbstractScrollArea* view)
{
    if (widget->parentWidget() != view->viewport())
        widget->setParent(view->viewport());
    if (widget->backgroundRole() == view->viewport()->backgroundRole())
        widget->setBackgroundRole(view->backgroundRole());
}

QWidget* makeRowHolder(QAbstractScrollArea* view)
{
    auto* holder = new QWidget;
    putOverRows(holder, view);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return holder;
}

void setUpPaintedTree(QTreeView* view, std::function<void(const QModelIndex&)> hover)
{
    view->setHeaderHidden(true);
    view->setRootIsDecorated(false);
    view->setIndentation(0);
    view->setItemsExpandable(false);
    view->setExpandsOnDoubleClick(false);
    view->setUniformRowHeights(false);
    view->setFrameShape(QFrame::NoFrame);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    view->setMouseTracking(true);
    view->setAutoFillBackground(false);
    view->viewport()->setAutoFillBackground(false);
    QObject::connect(
        view, &QAbstractItemView::entered, view, [hover = std::move(hover)](const QModelIndex& index) {
            if (QApplication::mouseButtons() == Qt::NoButton)
                hover(index);
        });
}

void forwardContextMenu(QContextMenuEvent* event, QWidget* row, bool& forwarding)
{
    const QPoint inRow = event->reason() == QContextMenuEvent::Mouse ? row->mapFromGlobal(event->globalPos())
                                                                     : row->rect().center();
    QWidget* target = row->childAt(inRow);
    if (!target)
        target = row;
    const QPoint at = target->mapFrom(row, inRow);
    QContextMenuEvent forwarded(event->reason(), at, target->mapToGlobal(at), event->modifiers());
    forwarding = true;
    QApplication::sendEvent(target, &forwarded);
    forwarding = false;
    event->accept();
}

LiveRowListView::LiveRowListView(LiveRow row, QWidget* parent)
    : QListView(parent)
    , m_row(std::move(row))
{
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    // The rows lie on the page's own background, as widget rows do.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    connect(this, &QAbstractItemView::entered, this, [this](const QModelIndex& index) {
        if (!rowBusy())
            openRow(index);
    });
    // A click reaches the view only on a painted row: the live row takes its own.
    connect(this, &QAbstractItemView::clicked, this, &LiveRowListView::rowActivated);
}

void LiveRowListView::setBottomRoom(int room)
{
    m_bottomRoom = std::max(0, room);
    updateGeometries();
}

QWidget* LiveRowListView::rowWidget() const
{
    return m_holder && m_holder->isVisible() && m_index.isValid() ? m_holder.data() : nullptr;
}

bool LiveRowListView::rowBusy() const
{
    if (QApplication::mouseButtons() != Qt::NoButton)
        return true;
    return m_holder && m_holder->isVisible() && m_row.busy && m_row.busy(m_holder);
}

void LiveRowListView::openRow(const QModelIndex& index)
{
    if (!index.isValid() || index.model() != model() || (m_row.opens && !m_row.opens(index))) {
        close();
        return;
    }
    if (rowWidget() && m_index == index)
        return;
    repaintRow(liveIndex());
    m_index = index;
    if (!m_holder) {
        m_holder = makeRowHolder(this);
    }
    bind();
    place();
    m_holder->show();
    repaintRow(index);
}

void LiveRowListView::repaintRow(const QModelIndex& index)
{
    // A delegate paints a row under the live widget otherwise than one left to itself.
    if (index.isValid())
        viewport()->update(visualRect(index));
}

void LiveRowListView::rebindRow()
{
    if (rowWidget())
        bind();
}

void LiveRowListView::bind()
{
    // Bound while hidden, so that the widgets it puts in show with it at once rather than at the
    // next turn of the event loop.
    const bool shown = !m_holder->isHidden();
    m_holder->hide();
    if (m_row.bind)
        m_row.bind(m_holder, m_index);
    if (shown)
        m_holder->show();
}

void LiveRowListView::place()
{
    if (m_holder && m_index.isValid())
        m_holder->setGeometry(visualRect(m_index));
}

void LiveRowListView::close()
{
    repaintRow(liveIndex());
    if (m_holder)
        m_holder->hide();
    m_index = QPersistentModelIndex();
}

void LiveRowListView::updateGeometries()
{
    QListView::updateGeometries();
    if (m_bottomRoom > 0 && model()) {
        const int content = contentsSize().height() + m_bottomRoom;
        verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
    }
    if (m_index.isValid())
        place();
    else if (m_holder)
        m_holder->hide();
}

void LiveRowListView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    place();
}

void LiveRowListView::dataChanged(
    const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    QListView::dataChanged(topLeft, bottomRight, roles);
    // The live row shows what the row now holds, also while the list is out of sight (a page
    // above it): it is the first thing seen, and used, when the list shows again.
    if (m_holder && !m_holder->isHidden() && m_index.isValid() && m_index.row() >= topLeft.row()
        && m_index.row() <= bottomRight.row())
        bind();
}

void LiveRowListView::reset()
{
    QListView::reset();
    close();
}

void LiveRowListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    // The live row leaves with its row, not at the next layout.
    if (m_index.isValid() && !parent.isValid() && m_index.row() >= start && m_index.row() <= end)
        close();
    QListView::rowsAboutToBeRemoved(parent, start, end);
}

void LiveRowListView::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex current = currentIndex();
    if (current.isValid() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        emit rowActivated(current);
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

bool LiveRowListView::runRemovingEntry()
{
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return false;
    openRow(current);
    const RowMenu* menu = RowMenu::of(rowWidget());
    for (const RowMenuEntry& entry : menu ? menu->entries() : QList<RowMenuEntry> {})
        if (entry.removes && entry.run) {
            entry.run();
            return true;
        }
    return false;
}

void LiveRowListView::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu key (or a right click on a painted row): the live row's own menu, where it keeps it.
    // A live row that keeps no menu lets the event climb back here: it ends with it.
    if (m_forwarding)
        return event->ignore();
    const QModelIndex index
        = event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    if (!index.isValid())
        return QListView::contextMenuEvent(event);
    openRow(index);
    if (!rowWidget())
        return QListView::contextMenuEvent(event);
    forwardContextMenu(event, m_holder, m_forwarding);
}

} // namespace orvanta
