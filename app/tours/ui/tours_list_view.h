#pragma once

#include "ui/shared/live_row_list_view.h"

#include <QHash>
#include <QStyledItemDelegate>
#include <functional>

namespace orvanta {

struct RowMenuEntry;
struct ThemeData;

// The heights of the lines the rows of one list have shown, by their text: names and details.
struct TourLineHeights {
    QHash<QString, int> names;
    QHash<QString, int> details;
};

// Paints the card of one tour as the Tours tab shows it: a bordered card (corners of 14, a thin
// outline, a gap below) holding the symbol or emoji on its tile, the name, the destination and days
// line, the mark of a tour shared read-only, and the chevron. Every row of one view has the same
// height, so a long list lays none of them out. Mirrored right to left. Works over a ToursListModel.
// Under the live row it paints nothing: the live card brings its own surface, and a translucent one
// laid over a painted one would double its tint.
class TourRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The gap below each card and the card's outline, as the live row's bordered entry has them.
    static constexpr int kRowGap = 10;
    static constexpr int kBorder = 1;

    explicit TourRowDelegate(QObject* parent = nullptr);

    // The height `index`'s row needs: its words' lines (a script may need taller lines than the
    // font's own), read-only rows carrying their mark on a line of its own.
    static int rowHeight(const QWidget* view, const QModelIndex& index);

    void paint(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// A list of tour cards inside a section of the Tours tab. It is as tall as its rows, since the
// tab scrolls as a whole; only the rows in sight are painted. A click, Enter or Space opens a row,
// a right click or the menu key shows its menu, Delete runs the menu's removing entry. The row
// under the pointer carries the live card widget (in the sharing feature's swipe where there is
// one), made only for that row: the shared live row of `LiveRowListView`.
class ToursListView : public LiveRowListView {
    Q_OBJECT
public:
    explicit ToursListView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;

    using RowMenuEntries = std::function<QList<RowMenuEntry>(int row)>;
    void setRowMenu(RowMenuEntries entries) { m_rowMenu = std::move(entries); }
    // Builds the live row put over the row under the pointer; none paints every row.
    using RowEditor = std::function<QWidget*(int row, QWidget* parent)>;
    void setRowEditor(RowEditor editor);
    const RowEditor& rowEditor() const { return m_rowEditor; }
    // The live row's name begins with this, followed by the tour's id; the view carries it as its
    // property "rowNamePrefix", by which the program's automation finds a painted row.
    void setRowNamePrefix(const QString& prefix) { setProperty("rowNamePrefix", prefix); }

    QList<RowMenuEntry> rowMenuEntries(int row) const;
    // The height of every row: that of the tallest.
    int rowHeight() const { return m_rowHeight; }
    // Shows the menu of `row` at `globalPos` without waiting for a choice; null when it has none.
    QMenu* popupRowMenu(int row, const QPoint& globalPos);

signals:
    void openRequested(int row);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void fitRows();
    void fitChangedRows(const QModelIndex& first, const QModelIndex& last);
    void setRowHeight(int rowHeight);
    void bindRow(QWidget* holder, const QModelIndex& index);

    RowMenuEntries m_rowMenu;
    RowEditor m_rowEditor;
    int m_rowHeight = 0;
    TourLineHeights m_lines;
};

} // namespace orvanta
