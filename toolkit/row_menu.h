#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class QAbstractButton;
class QMenu;
class QWidget;

namespace orvanta {

// One entry of a row's own menu.
struct RowMenuEntry {
    QString text;
    std::function<void()> run;
    // Also run by the Delete key while the row holds the focus; it asks its own confirmation.
    bool removes = false;
};

// Gives a list row the menu of its own actions: a right click or the menu key anywhere on the row
// shows the entries `entries` answers at that moment (nothing when it answers none), and the Delete
// key runs the entry that removes the row. Rows of every list share this, so each looks the same.
class RowMenu : public QObject {
    Q_OBJECT
public:
    using Entries = std::function<QList<RowMenuEntry>()>;

    // Attaches (or replaces) the menu of `row`; the menu lives as long as the row.
    static RowMenu* attach(QWidget* row, Entries entries);
    static RowMenu* of(const QWidget* row);

    QList<RowMenuEntry> entries() const;
    // Shows the menu at `globalPos` without waiting for a choice; null when there is nothing to offer.
    QMenu* popup(const QPoint& globalPos);

    // The entries of a row's visible, enabled buttons, named by their accessible name, else their
    // tooltip, else their text: rows whose actions are icon buttons offer the same in the menu.
    static QList<RowMenuEntry> entriesOfButtons(const QWidget* box);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    RowMenu(QWidget* row, Entries entries);

    QWidget* m_row;
    Entries m_entries;
};

} // namespace orvanta
