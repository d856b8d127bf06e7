#include "toolkit/refreshable_list.h"

#include "core/async.h"
#include "toolkit/progress.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QVBoxLayout>

namespace orvanta {

RefreshableList::RefreshableList(QWidget* parent)
    : QScrollArea(parent)
{
    setObjectName(QStringLiteral("refreshable-list"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // Tab goes straight to the rows, which show that they hold the keyboard (the list itself has no
    // current row to mark); a click on the space between rows still gives F5 a place to land.
    setFocusPolicy(Qt::ClickFocus);
    m_content = new QWidget;
    m_layout = new QVBoxLayout(m_content);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addStretch(1);
    setWidget(m_content);
    viewport()->setAutoFillBackground(false);
    m_content->setAutoFillBackground(false);
    m_progress = new LinearProgress(this);
    m_progress->hide();
    m_refreshAction = new QAction(QStringLiteral("Refresh"), this);
    m_refreshAction->setShortcut(QKeySequence::Refresh);
    m_refreshAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(m_refreshAction);
    connect(m_refreshAction, &QAction::triggered, this, [this] { refresh(); });
}

void RefreshableList::addRow(QWidget* row)
{
    m_layout->insertWidget(m_layout->count() - 1, row);
    chainRowFocus();
}

QList<QWidget*> RefreshableList::shownRows() const
{
    QList<QWidget*> rows;
    for (int i = 0; i < m_layout->count(); ++i)
        if (QWidget* widget = m_layout->itemAt(i)->widget())
            rows.append(widget);
    return rows;
}

namespace {

// The controls inside `widget`, each before what it holds, in the order they were made. A part
// that hands the keyboard to its control (a spin box's field) goes with it.
void collectControls(QWidget* widget, QList<QWidget*>& controls)
{
    for (QObject* child : widget->children()) {
        if (!child->isWidgetType() || static_cast<QWidget*>(child)->isWindow())
            continue;
        auto* control = static_cast<QWidget*>(child);
        if (control->focusPolicy() != Qt::NoFocus && !control->focusProxy())
            controls.append(control);
        collectControls(control, controls);
    }
}

bool takesTab(const QWidget* widget)
{
    return widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus);
}

} // namespace

QList<QWidget*> RefreshableList::controlsInOrder() const
{
    QList<QWidget*> controls;
    for (QWidget* row : shownRows()) {
        if (row->focusPolicy() != Qt::NoFocus && !row->focusProxy())
            controls.append(row);
        collectControls(row, controls);
    }
    return controls;
}

void RefreshableList::chainRowFocus()
{
    if (m_chainPending)
        return;
    m_chainPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_chainPending = false;
            orderRowFocus();
        },
        Qt::QueuedConnection);
}

void RefreshableList::orderRowFocus()
{
    // Rows are usually made after everything around the list (they arrive with the data), which
    // would put them at the end of the window's chain, after the navigation beneath the list.
    QWidget* previous = this;
    for (QWidget* control : controlsInOrder()) {
        QWidget::setTabOrder(previous, control);
        previous = control;
    }
}

bool RefreshableList::focusNextPrevChild(bool next)
{
    // A row that makes its controls anew puts them at the window's end of the chain until the list
    // next orders it: inside the list the keyboard goes by the rows themselves.
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !m_content->isAncestorOf(focus))
        return QScrollArea::focusNextPrevChild(next);
    const QList<QWidget*> controls = controlsInOrder();
    const qsizetype at = controls.indexOf(focus);
    if (at < 0)
        return QScrollArea::focusNextPrevChild(next);
    const Qt::FocusReason reason = next ? Qt::TabFocusReason : Qt::BacktabFocusReason;
    for (qsizetype i = at + (next ? 1 : -1); i >= 0 && i < controls.size(); i += next ? 1 : -1) {
        if (takesTab(controls[i])) {
            controls[i]->setFocus(reason);
            ensureWidgetVisible(controls[i]);
            return true;
        }
    }
    // Out of the list: to what comes after (or before) the list itself, passing over its rows.
    QWidget* outside = this;
    do
        outside = next ? outside->nextInFocusChain() : outside->previousInFocusChain();
    while (outside != this && (isAncestorOf(outside) || !takesTab(outside)));
    if (outside == this)
        return QScrollArea::focusNextPrevChild(next);
    outside->setFocus(reason);
    return true;
}

void RefreshableList::clearRows()
{
    while (m_layout->count() > 1) {
        QLayoutItem* item = m_layout->takeAt(0);
        delete item->widget();
        delete item;
    }
}

void RefreshableList::setOnRefresh(std::function<QCoro::Task<void>()> onRefresh)
{
    m_onRefresh = std::move(onRefresh);
    m_refreshAction->setEnabled(bool(m_onRefresh));
}

void RefreshableList::setRefreshLabel(const QString& label)
{
    m_refreshAction->setText(label);
}

bool RefreshableList::refresh()
{
    if (m_refreshing || !m_onRefresh)
        return false;
    m_refreshing = true;
    m_refreshAction->setEnabled(false);
    m_progress->setGeometry(0, 0, width(), 4);
    m_progress->show();
    m_progress->raise();
    QPointer<RefreshableList> self(this);
    runDetached(
        [](QPointer<RefreshableList> list, std::function<QCoro::Task<void>()> work) -> QCoro::Task<void> {
            std::exception_ptr failure;
            try {
                co_await work();
            } catch (...) {
                failure = std::current_exception();
            }
            if (list) {
                list->m_refreshing = false;
                list->m_refreshAction->setEnabled(true);
                list->m_progress->hide();
                emit list->refreshFinished();
            }
            if (failure)
                std::rethrow_exception(failure);
        }(self, m_onRefresh),
        QStringLiteral("list refresh"));
    return true;
}

void RefreshableList::scrollToTop()
{
    verticalScrollBar()->setValue(0);
}

bool RefreshableList::moveFocus(bool down)
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus || (focus != this && !m_content->isAncestorOf(focus)))
        return false;
    const QList<QWidget*> controls = controlsInOrder();
    // From the list itself (clicked between rows), Down takes the first row and Up the last.
    qsizetype at = focus == this ? (down ? -1 : controls.size()) : controls.indexOf(focus);
    if (focus != this && at < 0)
        return false;
    QWidget* next = nullptr;
    for (qsizetype i = at + (down ? 1 : -1); !next && i >= 0 && i < controls.size(); i += down ? 1 : -1)
        if (takesTab(controls[i]))
            next = controls[i];
    if (!next)
        return false;
    // Moved by a key, so the focus ring shows as it does after Tab.
    window()->setAttribute(Qt::WA_KeyboardFocusChange);
    next->setFocus(down ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    ensureWidgetVisible(next);
    return true;
}

void RefreshableList::moveToEdge(bool end)
{
    QScrollBar* bar = verticalScrollBar();
    // Rows measured on the way in may move the end; a few rounds settle it.
    for (int round = 0; round < 8; ++round) {
        bar->setValue(end ? bar->maximum() : bar->minimum());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (bar->value() == (end ? bar->maximum() : bar->minimum()))
            break;
    }
    const QList<QWidget*> controls = controlsInOrder();
    QWidget* edge = nullptr;
    for (qsizetype i = 0; i < controls.size(); ++i) {
        QWidget* control = controls[end ? controls.size() - 1 - i : i];
        if (takesTab(control) && control->isVisibleTo(this)) {
            edge = control;
            break;
        }
    }
    if (!edge)
        return;
    window()->setAttribute(Qt::WA_KeyboardFocusChange);
    edge->setFocus(end ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    ensureWidgetVisible(edge);
}

void RefreshableList::keyPressEvent(QKeyEvent* event)
{
    // A long list's ends are one key away; Ctrl as well, the way documents move.
    if ((event->key() == Qt::Key_Home || event->key() == Qt::Key_End)
        && (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::ControlModifier)) {
        moveToEdge(event->key() == Qt::Key_End);
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Refresh)) {
        refresh();
        event->accept();
        return;
    }
    // Arrows walk the rows (and the controls inside them) as Tab does, keeping the current one in view.
    if ((event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) && event->modifiers() == Qt::NoModifier
        && moveFocus(event->key() == Qt::Key_Down)) {
        event->accept();
        return;
    }
    QScrollArea::keyPressEvent(event);
}

void RefreshableList::contextMenuEvent(QContextMenuEvent* event)
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(m_refreshAction);
    menu->popup(event->globalPos());
}

void RefreshableList::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    m_progress->setGeometry(0, 0, width(), 4);
}

} // namespace orvanta
