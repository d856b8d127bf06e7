#pragma once

#include "tours/tour_stop_list_model.h"

#include <QHash>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <functional>

class QScrollArea;

namespace orvanta {

// Where the parts of a painted stop lie in its row, left to right; a right-to-left list mirrors
// them. Worked out from the row's width and the stop's values alone, as the stop's entry arranges
// itself at that width.
struct TourStopRowParts {
    QRect card; // the bordered entry, without the gap below it
    QRect badge;
    QRect name;
    QRect cityLine;
    QRect day; // the day's box (regular layout only)
    QList<QRect> actions; // the icon actions in their order: details, notes, add to map
    QRect date;
    QRect below; // the add button or the on-map note under the entry's head
    int height = 0; // the whole row, gap included
};

// Paints each row as its widget looks: a day's heading, a free note on its card, and a stop in the
// compact viewer's or the regular arrangement of the stop's entry (number, name, location, day,
// date, icon actions with the notes mark, and the add button or the on-map note). Transfers are
// widgets of their own; the delegate only keeps their room. Mirrored right to left.
class TourStopDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kStopGap = 10;
    static constexpr int kNoteGap = 16;
    static constexpr int kActionSize = 44;

    explicit TourStopDelegate(QTreeView* view);

    void setCompact(bool compact);
    bool compact() const { return m_compact; }
    // Painted heights are kept per row and width; a row's change, a theme or a language forgets.
    void forget(const QModelIndex& index);
    void forgetAll();

    void paint(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The row's height at `width`: the widget's over it where there is one, else the painted one.
    int rowHeight(const QModelIndex& index, int width) const;
    TourStopRowParts stopParts(const QModelIndex& index, int width) const;

private:
    int paintedHeight(const QModelIndex& index, int width) const;
    int measuredHeight(const QModelIndex& index, int width) const;
    void paintStop(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintNote(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

    QTreeView* m_view;
    bool m_compact = false;
    mutable QHash<QString, int> m_heights;
    mutable int m_heightsWidth = -1;
    mutable int m_buttonHeight = 0;
    mutable QString m_buttonLabel;
    // The height last measured of a transfer's widget: rows not made yet are guessed alike.
    mutable int m_transferHeight = 64;
};

// The stops of a tour's page, grouped by day: as tall as its rows (the page scrolls as a whole),
// every day open, the headings out of the keyboard's way. Rows are painted; the row under the
// pointer (or the one the keyboard or the automation opens) carries the live widget the page
// makes for it, so that buttons, menus and the notes work as on a widget. A live widget that
// `keep` holds on to (a stop whose notes are open) stays when the pointer moves on. Each transfer
// between stops is the routes feature's own widget, made when its row comes within a screen of the
// page's view and kept. Return on a row asks the page to open it.
class TourStopList : public QTreeView {
    Q_OBJECT
public:
    struct Rows {
        // The live widget of a stop, a note or a heading; null: the row stays painted.
        std::function<QWidget*(const QModelIndex& index)> make;
        // Shows the row's new values in its widget; false: the widget is made again.
        std::function<bool(QWidget* widget, const QModelIndex& index)> update;
        // Whether a live widget stays over its row when another row becomes the live one.
        std::function<bool(QWidget* widget)> keep;
        // The widget of a transfer row; null: none.
        std::function<QWidget*(const QModelIndex& index)> makeTransfer;
    };

    explicit TourStopList(Rows rows, QWidget* parent = nullptr);

    TourStopListModel* stops() const { return m_model; }
    TourStopDelegate* rowDelegate() const { return m_delegate; }
    void setCompact(bool compact);
    void apply(QList<TourStopGroup> groups);
    // The live row's widget, or null.
    QWidget* liveRow() const;
    // Every widget standing over a row now (the live one, kept ones, transfers).
    QList<QWidget*> rowWidgets() const;
    // Makes `index` the live row (an invalid index: none); a row that makes no widget stays painted.
    Q_INVOKABLE void openRow(const QModelIndex& index);
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

signals:
    void rowActivated(const QModelIndex& index);

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
        const QList<int>& roles = QList<int>()) override;
    void drawRow(
        QPainter* painter, const QStyleOptionViewItem& options, const QModelIndex& index) const override;

private:
    bool isTransfer(const QModelIndex& index) const;
    void bindWidget(const QModelIndex& index, QWidget* widget);
    void dropWidget(const QModelIndex& index);
    void refreshWidget(const QModelIndex& index);
    void refreshPending();
    QScrollArea* pageArea();
    void fitRows();
    void scheduleFit();
    // Makes the transfer widgets of the rows within a screen of the page's view.
    void fillTransfers();

    Rows m_rows;
    TourStopListModel* m_model;
    TourStopDelegate* m_delegate;
    QPersistentModelIndex m_live;
    // Rows whose widgets show old values: refreshed on the next turn of the event loop, since the
    // change may come from inside one of those widgets' own handlers.
    QList<QPersistentModelIndex> m_pending;
    QPointer<QScrollArea> m_area;
    bool m_binding = false;
    bool m_fitQueued = false;
    bool m_fitting = false;
    bool m_forwarding = false;
};

} // namespace orvanta
