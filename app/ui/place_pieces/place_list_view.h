#pragma once

#include "ui/place_pieces/place_list_tile.h"
#include "ui/shared/live_row_list_view.h"

#include <functional>

namespace orvanta {

class PlaceRowDelegate;

// A list of places of any length, over a PlacesListModel or a PlacesFilterModel: PlaceRowDelegate
// paints every row, and only the row the user is working with (under the pointer, or the current
// one for the menu key) gets a live PlaceListTile over it, with its swipe actions and row menu. That
// row widget is named after the row (rowNamePrefix + the place's id), so what finds a widget row by
// name finds this one once it is pointed at. Return or a click on a painted row runs the row's tap,
// Delete the row's removing entry.
class PlaceListView : public LiveRowListView {
    Q_OBJECT
public:
    // What the row of `place` shows and does; `place` is the model's.
    using TileOptions = std::function<PlaceListTileOptions(const SavedPlace& place)>;

    explicit PlaceListView(TileOptions tile, QWidget* parent = nullptr);

    // The place rows setting, 1 to 3 lines.
    void setLines(int lines);
    // The row widget's name is this followed by the place's id.
    void setRowNamePrefix(const QString& prefix);
    QString rowNamePrefix() const { return m_rowNamePrefix; }

    PlaceRowDelegate* rowDelegate() const { return m_delegate; }
    // Also tells the places model (under a PlacesFilterModel or not) what its rows paint.
    void setModel(QAbstractItemModel* model) override;
    // The live row, or null when no row is being worked with.
    PlaceListTile* rowWidget() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    PlaceListTileOptions tileOptions(const QModelIndex& index) const;
    void bindTile(QWidget* holder, const QModelIndex& index) const;
    void runTap(const QModelIndex& index) const;

    TileOptions m_tileOptions;
    PlaceRowDelegate* m_delegate;
    QString m_rowNamePrefix;
};

} // namespace orvanta
