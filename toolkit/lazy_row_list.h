#pragma once

#include "toolkit/refreshable_list.h"

#include <QHash>
#include <QList>
#include <functional>
#include <vector>

namespace orvanta {

// A list of any length whose row widgets exist only for the rows in view and one screen around them.
// A row that scrolls out is handed back and bound to the next row that scrolls in, so long lists cost
// what a screenful costs. Rows may differ in height: each row's height is measured when it is built
// (height for the list's width, once the row's own layouts have caught up with what was bound) and
// again whenever a built row's content asks for another size (text arriving later, say); an
// estimate stands in for rows not built yet. F5 refreshes, as in
// RefreshableList. Widgets placed in contentLayout() above the rows scroll with them.
class LazyRowList : public RefreshableList {
    Q_OBJECT
public:
    struct Delegate {
        // A new, unbound row.
        std::function<QWidget*()> create;
        // Shows row `index` in `row` (a new row or one that showed another index before).
        std::function<void(QWidget* row, int index)> bind;
        // Optional: what row `index` shows, as a key (equal keys: the row would look the same, so
        // include whatever of the item the row draws). After a reset, an item whose key a row
        // showed gets that row back without binding, wherever the item now stands; none: every
        // row is bound again.
        std::function<QString(int index)> identity;
    };

    // A delegate for rows unlike each other: each row is an empty holder, and binding puts in it
    // what `build` makes for the index (nothing for null). The widget it held before goes later,
    // not at once, since its own action may still be running when its row is bound again.
    static Delegate holding(std::function<QWidget*(int index)> build);

    explicit LazyRowList(Delegate delegate, QWidget* parent = nullptr);
    ~LazyRowList() override;

    // Height assumed for rows not built yet (default 72).
    void setEstimatedRowHeight(int height);
    int count() const { return m_count; }
    // A new number of rows (after a filter or a new list): rows in view are bound again.
    void reset(int count);
    // Binds the rows of these indexes again, where they are built (one item changed).
    void rebind(const QList<int>& indexes);

    // The row widget showing `index`, or null when it is not built.
    QWidget* rowWidget(int index) const;
    // The indexes that have a row now, in order.
    QList<int> builtIndexes() const;
    int builtRowCount() const { return int(m_built.size()); }
    // Scrolls so that row `index` is in view.
    void ensureIndexVisible(int index);
    // Where row `index` starts, in the rows' own coordinates.
    int rowTop(int index) const;

protected:
    QList<QWidget*> shownRows() const override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutRows();
    void recomputeTops();
    int indexAt(int y) const;
    int measure(QWidget* row, int width) const;
    // A built row asked for a new layout: measure it again and move what follows.
    void remeasure(QWidget* row);
    // A spare row for `index`: one that showed the same key (`bound` set), else any spare, else a
    // new one.
    QWidget* rowFor(int index, bool& bound);
    void release(QWidget* row, const QString& key);

    Delegate m_delegate;
    QWidget* m_canvas;
    int m_count = 0;
    int m_estimate = 72;
    std::vector<int> m_heights; // measured height or -1
    std::vector<int> m_tops; // m_count + 1 entries
    bool m_topsDirty = true;
    QHash<int, QWidget*> m_built; // index -> row
    QHash<int, QString> m_identities; // index -> identity bound, when the delegate gives them
    QList<QWidget*> m_spare;
    QHash<QWidget*, QString> m_spareKeys;
    QHash<QString, QWidget*> m_spareByKey;
    int m_width = -1;
    bool m_laying = false;
};

} // namespace orvanta
