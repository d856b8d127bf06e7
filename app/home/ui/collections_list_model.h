#pragma once

#include "home/ui/collections_tab.h"

#include <QAbstractListModel>
#include <QList>

namespace orvanta {

// The collections tab's entries as rows. A new list of entries is followed row by row: entries that
// left are removed, those that stay move to their new places (a layout change), new ones are
// inserted and those whose name, icon, colour or count changed are one row's dataChanged; a row is
// one entry by its kind and id.
class CollectionsListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        // The name the row's live widget carries (its swipe row's key).
        RowNameRole,
        CategoryRole, // bool: a tag shown as a category
        IconRole, // as shown (collectionDisplayIcon)
        ColorRole, // qint64 ARGB, null for none
        CountRole, // int, for sorting
        PaintedTextsRole, // QStringList: every text the row paints (name, count)
    };
    Q_ENUM(Role)

    explicit CollectionsListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setEntries(const QList<CollectionsTabEntry>& entries);
    const QList<CollectionsTabEntry>& entries() const { return m_entries; }
    const CollectionsTabEntry& entryAt(int row) const { return m_entries.at(row); }

private:
    QList<CollectionsTabEntry> m_entries;
};

} // namespace orvanta
