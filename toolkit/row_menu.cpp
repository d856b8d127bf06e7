/*
 * Hangs a menu of actions on a list row through an event filter, so the row's own class needs no
 * code for it. A right click, the menu key or Delete on the row reaches eventFilter, which asks
 * the stored callback for its entries afresh and either shows them through popup or queues the one
 * that removes the row. Entries are posted to the application's event loop, so they never run
 * inside the event that picked them. The object is found again by its fixed name among the row's
 * children, which lets attach keep one per row.
 */
#include "toolkit/row_menu.h"

#include "toolkit/shortcut_text.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QWidget>

namespace orvanta {

RowMenu::RowMenu(QWidget* row, Entries entries)
    : QObject(row)
    , m_row(row)
    , m_entries(std::move(entries))
{
    setObjectName(QStringLiteral("row-menu"));
    row->installEventFilter(this);
}

RowMenu* RowMenu::attach(QWidget* row, Entries entries)
{
    if (!row)
        return nullptr;
    if (RowMenu* existing = of(row)) {
        existing->m_entries = std::move(entries);
        return existing;
    }
    return new RowMenu(row, std::move(entries));
}

RowMenu* RowMenu::of(const QWidget* row)
{
    // Direct children only: a row nested inside this one may have a menu of its own, which must
    // not be taken for this row's.
    return row ? row->findChild<RowMenu*>(QStringLiteral("row-menu"), Qt::FindDirectChildrenOnly) : nullptr;
}

QList<RowMenuEntry> RowMenu::entries() const
{
    QList<RowMenuEntry> entries = m_entries ? m_entries() : QList<RowMenuEntry>();
    // Entries with no text or nothing to run are dropped here, so popup and the Delete key can
    // call run unchecked.
    entries.removeIf([](const RowMenuEntry& entry) { return entry.text.isEmpty() || !entry.run; });
    return entries;
}

QMenu* RowMenu::popup(const QPoint& globalPos)
{
    const QList<RowMenuEntry> entries = this->entries();
    if (entries.isEmpty())
        return nullptr;
    auto* menu = new QMenu(m_row);
    menu->setObjectName(QStringLiteral("row-context-menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const RowMenuEntry& entry : entries) {
        QAction* action = menu->addAction(mnemonicSafe(entry.text));
        if (entry.removes)
            action->setShortcut(QKeySequence::Delete);
        // The menu closes before the entry runs: an entry may open a dialog or remove the row.
        connect(action, &QAction::triggered, menu,
            [run = entry.run] { QMetaObject::invokeMethod(qApp, run, Qt::QueuedConnection); });
    }
    menu->popup(globalPos);
    return menu;
}

QList<RowMenuEntry> RowMenu::entriesOfButtons(const QWidget* box)
{
    QList<RowMenuEntry> entries;
    if (!box)
        return entries;
    for (QAbstractButton* button : box->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(box) || !button->isEnabled())
            continue;
        QString text = button->accessibleName();
        if (text.isEmpty())
            text = button->toolTip();
        // The label is turned back into plain text because popup escapes it again: "Save && close"
        // becomes "Save & close" here, where the raw label would end up showing two ampersands.
        if (text.isEmpty())
            text = mnemonicShown(button->text());
        if (text.isEmpty())
            continue;
        QPointer<QAbstractButton> guarded(button);
        entries.append({ text, [guarded] {
                            if (guarded)
                                guarded->click();
                        } });
    }
    return entries;
}

bool RowMenu::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_row)
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::ContextMenu) {
        auto* request = static_cast<QContextMenuEvent*>(event);
        // With nothing to offer the event goes on unhandled, so a parent such as the list can
        // still show its own menu.
        if (popup(request->globalPos()))
            return true;
    } else if (event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Delete)) {
        for (const RowMenuEntry& entry : entries())
            if (entry.removes) {
                // Queued on the application, not on the row, so the entry may delete the row and
                // this filter with it.
                QMetaObject::invokeMethod(qApp, entry.run, Qt::QueuedConnection);
                return true;
            }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace orvanta
