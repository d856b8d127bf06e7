/*
 * Keeps the tab's entries as a flat list and turns each new list into row changes that views can
 * follow. setEntries matches old and new entries by the key from collectionSwipeKey, then removes,
 * reorders, inserts and finally updates in place. The order matters: each pass relies on the one
 * before, and after the insertions row i holds the entry with the key of entries[i]. For old rows
 * A, B, C and new entries C, D, A, B goes first, A and C swap, and D is inserted at row 1.
 */
#include "home/ui/collections_list_model.h"

#include "models/collection_presentation.h"

#include <QHash>
#include <QSet>

namespace orvanta {

namespace {

QString keyOf(const CollectionsTabEntry& entry)
{
    return collectionSwipeKey(entry);
}

} // namespace

CollectionsListModel::CollectionsListModel(QObject* parent)
    : QAbstractListModel(parent)
{ }

int CollectionsListModel::rowCount(const QModelIndex& parent) const
{
    // A row has no children, so a valid parent yields 0.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant CollectionsListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const CollectionsTabEntry& entry = m_entries.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return entry.name;
    case IdRole:
        return entry.id;
    case RowNameRole:
        return keyOf(entry);
    case CategoryRole:
        return entry.category;
    case IconRole:
        return collectionDisplayIcon(entry.name, entry.icon);
    case ColorRole:
        // An invalid QVariant stands for no colour, since 0 would itself be a readable ARGB value.
        return entry.color ? QVariant(*entry.color) : QVariant();
    case CountRole:
        return entry.count;
    case PaintedTextsRole:
        // As CollectionRowDelegate words them.
        return QStringList { entry.name, QString::number(entry.count) };
    default:
        return {};
    }
}

QHash<int, QByteArray> CollectionsListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "id");
    names.insert(RowNameRole, "rowName");
    names.insert(CategoryRole, "category");
    names.insert(IconRole, "icon");
    names.insert(ColorRole, "color");
    names.insert(CountRole, "count");
    names.insert(PaintedTextsRole, "paintedTexts");
    return names;
}

void CollectionsListModel::setEntries(const QList<CollectionsTabEntry>& entries)
{
    QHash<QString, int> next; // key -> row in `entries`
    for (qsizetype i = 0; i < entries.size(); ++i)
        next.insert(keyOf(entries[i]), int(i));
    // A repeated key overwrites its earlier row in `next`, so three entries with two alike give a
    // size of 2 against 3.
    if (next.size() != entries.size()) {
        // Two entries of one key cannot be told apart row by row.
        beginResetModel();
        m_entries = entries;
        endResetModel();
        return;
    }

    // Entries that left, last first so the rows before stay where they are.
    for (int row = int(m_entries.size()) - 1; row >= 0; --row) {
        if (next.contains(keyOf(m_entries[row])))
            continue;
        beginRemoveRows({}, row, row);
        m_entries.removeAt(row);
        endRemoveRows();
    }

    // Those that stay, in their new order: a layout change that carries the views' indexes along.
    QList<CollectionsTabEntry> staying = m_entries;
    // The removals above leave only keys that `next` holds, so value() does not fall back to its
    // default row 0.
    std::stable_sort(staying.begin(), staying.end(),
        [&](const auto& a, const auto& b) { return next.value(keyOf(a)) < next.value(keyOf(b)); });
    bool moved = false;
    for (qsizetype i = 0; i < staying.size() && !moved; ++i)
        moved = keyOf(staying[i]) != keyOf(m_entries[i]);
    if (moved) {
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        QHash<QString, int> newRow;
        for (qsizetype i = 0; i < staying.size(); ++i)
            newRow.insert(keyOf(staying[i]), int(i));
        // Read after layoutAboutToBeChanged, when views have had the chance to save their indexes.
        // m_entries must keep the old order until `after` is built, because index.row() still
        // refers to it.
        const QModelIndexList before = persistentIndexList();
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex& index : before)
            after.append(index.isValid() ? createIndex(newRow.value(keyOf(m_entries[index.row()])), 0)
                                         : QModelIndex());
        m_entries = std::move(staying);
        changePersistentIndexList(before, after);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

    // New entries at their places, first to last: each lands where it stands in `entries`.
    QSet<QString> present;
    for (const CollectionsTabEntry& entry : std::as_const(m_entries))
        present.insert(keyOf(entry));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (present.contains(keyOf(entries[i])))
            continue;
        // Places before i are already filled in their final order, so i is at most the current row
        // count.
        beginInsertRows({}, int(i), int(i));
        m_entries.insert(i, entries[i]);
        endInsertRows();
    }

    // What the rows show.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // The keys agree row by row here, so a difference lies in the name, icon, colour or count.
        if (m_entries[i] == entries[i])
            continue;
        m_entries[i] = entries[i];
        emit dataChanged(index(int(i)), index(int(i)));
    }
}

} // namespace orvanta
