#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QScrollArea>
#include <functional>

class QAction;
class QVBoxLayout;

namespace orvanta {

class LinearProgress;

// A scrolling list with a refresh action standing in for pull-to-refresh: F5, or the "refresh" entry of
// its context menu (rows with a menu of their own show theirs), runs the refresh while a thin bar shows
// at the top. One refresh at a time. The arrow keys move the keyboard from row to row.
class RefreshableList : public QScrollArea {
    Q_OBJECT
public:
    explicit RefreshableList(QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }
    QVBoxLayout* contentLayout() const { return m_layout; }
    void addRow(QWidget* row);
    void clearRows();

    void setOnRefresh(std::function<QCoro::Task<void>()> onRefresh);
    void setRefreshLabel(const QString& label);
    bool isRefreshing() const { return m_refreshing; }
    // Runs the refresh (as F5 would); false when one already runs or none is set.
    bool refresh();
    void scrollToTop();

signals:
    void refreshFinished();

protected:
    // The list's rows top to bottom, as far as they are made.
    virtual QList<QWidget*> shownRows() const;
    // Puts the controls of the rows next in the focus chain after the list itself, so that the
    // keyboard comes in from above the list at its first row however late the rows were made. Done
    // once the event loop turns, however many rows were added or laid out meanwhile.
    void chainRowFocus();
    // Tab and Backtab inside the list go by the rows' order on screen, whatever the chain says.
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool moveFocus(bool down);
    // Scrolls to the first or last row and moves the focus there (Home, End, with or without Ctrl).
    void moveToEdge(bool end);
    void orderRowFocus();
    // The controls of the rows in the order the keyboard visits them.
    QList<QWidget*> controlsInOrder() const;

    QWidget* m_content;
    QVBoxLayout* m_layout;
    LinearProgress* m_progress;
    QAction* m_refreshAction;
    std::function<QCoro::Task<void>()> m_onRefresh;
    bool m_refreshing = false;
    bool m_chainPending = false;
};

} // namespace orvanta
