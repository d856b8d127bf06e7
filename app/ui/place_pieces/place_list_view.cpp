/*
 * Shows a list of places as rows painted by a delegate, plus a holder widget in which one real
 * tile is bound to a row. For the tile and for a tap alike, the path is the same: the index yields
 * a place, the supplied factory turns that place into tile options, and the delegate's lines
 * setting is written over them. The delegate holds that setting for painted and live rows, so both
 * have to be refreshed when it changes.
 */
#include "ui/place_pieces/place_list_view.h"

#include "state/places_list_model.h"
#include "ui/place_pieces/place_row_delegate.h"

#include <QKeyEvent>
#include <QLayout>
#include <QPointer>

namespace orvanta {

// The base is constructed before the factory and the delegate, so these callbacks may run only
// once the constructor is done with both.
PlaceListView::PlaceListView(TileOptions tile, QWidget* parent)
    : LiveRowListView(
        LiveRow { [this](QWidget* holder, const QModelIndex& index) { bindTile(holder, index); },
            [](const QWidget* holder) {
                const auto* tile = holder->findChild<PlaceListTile*>();
                const ArchiveSwipeRow* swipe = tile ? tile->swipeRow() : nullptr;
                // A tile without a swipe row never counts as engaged.
                return swipe && (swipe->isOpen() || swipe->isBusy() || swipe->isDragging());
            } },
        parent)
    , m_tileOptions(std::move(tile))
    , m_delegate(new PlaceRowDelegate(this))
{
    setItemDelegate(m_delegate);
    // Every row of one lines setting is as tall as the next: the view lays out none of them.
    setUniformItemSizes(true);
    connect(this, &LiveRowListView::rowActivated, this, [this](const QModelIndex& index) { runTap(index); });
}

void PlaceListView::setModel(QAbstractItemModel* model)
{
    LiveRowListView::setModel(model);
    // The model may outlive the view, so the callback holds a guarded pointer and answers with no
    // lines once the view is gone.
    const auto lines = [view = QPointer<PlaceListView>(this)](const SavedPlace& place) {
        return view ? view->m_delegate->paintedLines(place, view) : QStringList();
    };
    if (auto* source = dynamic_cast<PlaceRowSource*>(model)) {
        source->setPaintedLines(lines);
        return;
    }
    auto* places = qobject_cast<PlacesListModel*>(model);
    // Behind a filter, the hook belongs on the source model, which holds the places.
    if (auto* shown = qobject_cast<PlacesFilterModel*>(model))
        places = qobject_cast<PlacesListModel*>(shown->sourceModel());
    if (!places)
        return;
    places->setPaintedLines(lines);
}

void PlaceListView::setLines(int lines)
{
    if (lines == m_delegate->lines())
        return;
    m_delegate->setLines(lines);
    // The rows' height follows the setting; the live row shows the new lines too.
    doItemsLayout();
    rebindRow();
}

void PlaceListView::setRowNamePrefix(const QString& prefix)
{
    m_rowNamePrefix = prefix;
    // Read by the automation hook, which knows views only as item views.
    setProperty("rowNamePrefix", prefix);
}

PlaceListTile* PlaceListView::rowWidget() const
{
    QWidget* holder = LiveRowListView::rowWidget();
    return holder ? holder->findChild<PlaceListTile*>() : nullptr;
}

PlaceListTileOptions PlaceListView::tileOptions(const QModelIndex& index) const
{
    const SavedPlace* place = PlaceRowDelegate::placeOf(index);
    // Empty options carry no tap handler, so runTap() then does nothing.
    if (!place || !m_tileOptions)
        return {};
    PlaceListTileOptions options = m_tileOptions(*place);
    options.rows = m_delegate->lines();
    return options;
}

void PlaceListView::bindTile(QWidget* holder, const QModelIndex& index) const
{
    // One tile, bound to whichever place its row shows.
    auto* tile = holder->findChild<PlaceListTile*>();
    if (!tile) {
        tile = new PlaceListTile({}, holder);
        holder->layout()->addWidget(tile);
    }
    PlaceListTileOptions options = tileOptions(index);
    // Read before the move below empties the options. With prefix "row-" and id "7" the tile is
    // named "row-7"; a place without id gets the bare prefix.
    const QString id = options.place.id.value_or(QString());
    tile->setOptions(std::move(options));
    tile->setObjectName(m_rowNamePrefix.isEmpty() ? QStringLiteral("place-list-tile") : m_rowNamePrefix + id);
}

void PlaceListView::runTap(const QModelIndex& index) const
{
    const PlaceListTileOptions options = tileOptions(index);
    if (options.onTap)
        options.onTap();
}

void PlaceListView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete && currentIndex().isValid()) {
        runRemovingEntry();
        event->accept();
        return;
    }
    LiveRowListView::keyPressEvent(event);
}

} // namespace orvanta
