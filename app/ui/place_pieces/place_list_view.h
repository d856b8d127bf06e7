#pragma once

#include "ui/place_pieces/place_list_tile.h"

#include <QListView>
#include <QPersistentModelIndex>
#include <QPointer>
#include <functional>

namespace orvanta {

class PlaceRowDelegate;

// A list of places of any length, over a PlacesListModel or a PlacesFilterModel: PlaceRowDelegate
// paints every row, and only the row the user is working with (under the pointer, or holding the
// keyboard's menu key) gets a live PlaceListTile over it, with its swipe actions and row menu. That row
// widget is named after the row (rowNamePrefix + the place's id), so what finds a widget row by name finds
// this one once it is pointed at. Return or a click on a painted row runs the row's tap.
class PlaceListView : public QListView {
    Q_OBJECT
public:
    // What the row of `place` shows and does; `place` is the model's.
    using TileOptions = std::function<PlaceListTileOptions(const SavedPlace& place)>;

    explicit PlaceListView(TileOptions tile, QWidget* parent = nullptr);

    // The place rows setting, 1 to 3 lines.
    void setLines(int lines);
    // Room below the last row, so that a button floating over the list never covers it.
    void setBottomRoom(int room);
    // The row widget's name is this followed by the place's id.
    void setRowNamePrefix(const QString& prefix);
    QString rowNamePrefix() const { return m_rowNamePrefix; }

    PlaceRowDelegate* rowDelegate() const { return m_delegate; }
    // The live row, or null when no row is being worked with.
    PlaceListTile* rowWidget() const { return m_tile; }
    // Puts the live row over `index` (a row of this view's model); an invalid index takes it away.
    Q_INVOKABLE void openRow(const QModelIndex& index);

protected:
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
        const QList<int>& roles = QList<int>()) override;
    void reset() override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    // Return runs the current row's tap, Delete its removing entry.
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    PlaceListTileOptions tileOptions(const QModelIndex& index) const;
    // Whether the live row is in the middle of something (a swipe, an open panel, an action).
    bool rowBusy() const;
    void runTap(const QModelIndex& index) const;
    void rebindRow();

    TileOptions m_tileOptions;
    PlaceRowDelegate* m_delegate;
    QString m_rowNamePrefix;
    int m_bottomRoom = 0;
    QPointer<PlaceListTile> m_tile;
    QPersistentModelIndex m_tileIndex;
};

} // namespace orvanta
