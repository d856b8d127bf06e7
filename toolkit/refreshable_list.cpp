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
    setFocusPolicy(Qt::StrongFocus);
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
    const auto takes = [this](QWidget* widget) {
        return m_content->isAncestorOf(widget) && widget->isVisible() && widget->isEnabled()
            && (widget->focusPolicy() & Qt::TabFocus);
    };
    QWidget* next = focus == this ? m_content : focus;
    do {
        next = down ? next->nextInFocusChain() : next->previousInFocusChain();
    } while (next && next != focus && next != this && !takes(next));
    if (!next || !takes(next))
        return false;
    // Moved by a key, so the focus ring shows as it does after Tab.
    window()->setAttribute(Qt::WA_KeyboardFocusChange);
    next->setFocus(down ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    ensureWidgetVisible(next);
    return true;
}

void RefreshableList::keyPressEvent(QKeyEvent* event)
{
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
