#pragma once

#include <QListView>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTreeView>
#include <functional>

namespace orvanta {

// Puts `widget` in `view`'s viewport, over its rows, looking as it does beside the view. A widget
// with no background role of its own takes its parent's, and an item view's viewport has the role
// of an input's base: a label in it would draw in the base's text colour, not in the colour its
// palette gives the window's text (a current step in the primary colour, a subtitle's softer ink).
void putOverRows(QWidget* widget, QAbstractScrollArea* view);
// A plain widget over `view`'s rows (as putOverRows puts it) that stacks the live row's widgets
// edge to edge: the holder a painted list moves from row to row.
QWidget* makeRowHolder(QAbstractScrollArea* view);

// Makes `view` a list of groups whose delegate paints every row: headings and their rows always
// open, no selection or editing, as tall as its rows (the page around it scrolls), lying on the
// page's background. `hover` runs for the row the pointer enters while no button is down: where the
// view puts its live widget.
void setUpPaintedTree(QTreeView* view, std::function<void(const QModelIndex&)> hover);

// Hands a context-menu event that reached a painted list on to `row`, the live widget over the
// row it is for: to the child under the pointer (the menu key: the row's middle), from which it
// climbs to whichever holds the row's menu. `forwarding` is set meanwhile, so that a row that
// keeps no menu lets the event climb back to the list, which then ends it.
void forwardContextMenu(QContextMenuEvent* event, QWidget* row, bool& forwarding);

// A list whose delegate paints every row, with a live row widget only over the row the user works
// with (under the pointer, or the current row for the menu key): swipe actions, buttons and menus
// live there, built by `bind` into one holder that moves from row to row. `busy` keeps the holder
// where it is while its row is in the middle of something (a swipe, an open panel, a running
// action). A click on a painted row and Return on the current one emit rowActivated. The model's
// "rowName" role names the row as its live widget is named, for whatever finds rows by name.
class LiveRowListView : public QListView {
    Q_OBJECT
public:
    struct LiveRow {
        // Fills the holder (a plain widget with a vertical layout) for `index`; it may hold the
        // widgets of another row, which it replaces.
        std::function<void(QWidget* holder, const QModelIndex& index)> bind;
        std::function<bool(const QWidget* holder)> busy;
        // Whether `index` gets a live widget at all; rows it refuses are only painted. None: every row.
        std::function<bool(const QModelIndex& index)> opens;
    };

    explicit LiveRowListView(LiveRow row, QWidget* parent = nullptr);

    // Room below the last row, so that a button floating over the list never covers it.
    void setBottomRoom(int room);
    // The holder over the live row, or null while no row is live.
    QWidget* rowWidget() const;
    // The row under it, or an invalid index.
    QModelIndex liveIndex() const { return rowWidget() ? QModelIndex(m_index) : QModelIndex(); }
    // Whether the live row stands over `index` now: its delegate paints nothing the live widget
    // draws itself (its words, and its card when it brings one), or both would show.
    bool coversRow(const QModelIndex& index) const { return index.isValid() && liveIndex() == index; }
    // Makes `index` the live row (an invalid index: none).
    Q_INVOKABLE void openRow(const QModelIndex& index);
    // Binds the live row again: what it offers changed, not what its row holds.
    void rebindRow();

signals:
    void rowActivated(const QModelIndex& index);

protected:
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
        const QList<int>& roles = QList<int>()) override;
    void reset() override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Delete on the current row: runs the removing entry of its live row's menu (which asks its own
    // confirmation). False when there is no current row or its menu removes nothing.
    bool runRemovingEntry();

private:
    bool rowBusy() const;
    void repaintRow(const QModelIndex& index);
    void bind();
    void place();
    void close();

    LiveRow m_row;
    int m_bottomRoom = 0;
    bool m_forwarding = false;
    QPointer<QWidget> m_holder;
    QPersistentModelIndex m_index;
};

} // namespace orvanta
