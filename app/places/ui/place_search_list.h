#pragma once

#include "models/place.h"
#include "ui/place_pieces/place_row_delegate.h"
#include "ui/shared/live_row_list_view.h"

#include <QAbstractListModel>
#include <QList>
#include <QStyledItemDelegate>
#include <functional>

namespace orvanta {

class PlaceListTile;

// One entry of the list below the place search's field.
struct PlaceSearchItem {
    enum class Kind { failed, heading, message, savedPlace, mapPlace, divider };
    Kind kind;
    QString text; // heading and message
    SavedPlace place;

    bool isPlace() const { return kind == Kind::savedPlace || kind == Kind::mapPlace; }
};

// The search's entries as rows. The page hands over each new list whole (a keystroke changes which
// saved places match and in which order, so the rows start over); the list is shared, not copied.
class PlaceSearchListModel : public QAbstractListModel, public PlaceRowSource {
    Q_OBJECT
public:
    enum Role {
        KindRole = Qt::UserRole + 1, // int: PlaceSearchItem::Kind
        IdRole, // a saved place's id, else empty
        // The name of a place row's live widget: "tour-saved-place-" and the id for a saved place,
        // "place-search-result" for the map's; empty for the other rows, which have none.
        RowNameRole,
        // QStringList: a heading's or a message's text; a place's name and location lines (handed
        // over by the view); nothing for a divider.
        PaintedTextsRole,
    };
    Q_ENUM(Role)

    explicit PlaceSearchListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const SavedPlace* placeAtRow(int row) const override;
    const QList<PlaceSearchItem>& items() const { return m_items; }
    void setItems(const QList<PlaceSearchItem>& items);

    static QString rowNameOf(const PlaceSearchItem& item);

private:
    QList<PlaceSearchItem> m_items;
};

// Paints each kind of row as the search shows it: a heading, a message, a divider, or a place row
// as the place rows paint it (two lines, or three for a place with an address line of its own).
class PlaceSearchRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit PlaceSearchRowDelegate(QObject* parent = nullptr);

    void paint(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The lines a place row takes, 2 or 3.
    static int linesOf(const SavedPlace& place, const QWidget* view);
    // The location lines the row of `place` paints under its name in `view`.
    QStringList paintedLines(const SavedPlace& place, const QWidget* view) const;

private:
    const PlaceRowDelegate& placeRows(const SavedPlace& place, const QWidget* view) const;
    QSize textSize(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    PlaceRowDelegate* m_twoLines;
    PlaceRowDelegate* m_threeLines;
};

// The search's list: every row painted, a live place row (with its own tap target and menu) only
// under the pointer. The keyboard moves between place rows only: Up from the first one, or Down
// into an empty list, hands the focus back (leftAtTop); Return chooses the current one.
class PlaceSearchListView : public LiveRowListView {
    Q_OBJECT
public:
    // What choosing `place` does.
    using Choose = std::function<void(const SavedPlace& place)>;

    explicit PlaceSearchListView(Choose choose, QWidget* parent = nullptr);

    PlaceSearchListModel* listModel() const { return m_model; }
    // The live place row, or null.
    PlaceListTile* rowWidget() const;
    // The next place row from `from` (exclusive) in `step`'s direction, or -1.
    int nextPlaceRow(int from, int step) const;
    // Makes `row` current and gives the list the focus; false for no such place row.
    bool focusRow(int row);
    // The height all rows take, up to `limit`.
    int contentHeight(int limit) const;

signals:
    void leftAtTop();

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void bindTile(QWidget* holder, const QModelIndex& index) const;

    Choose m_choose;
    PlaceSearchListModel* m_model;
};

} // namespace orvanta
