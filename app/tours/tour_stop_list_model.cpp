/*
 * Serves a timeline of day groups as a two-level Qt item tree and turns each fresh list into row
 * signals, so that views can keep their state while the days stay the same. An index carries
 * numbers, not pointers: index(), parent() and entryAt() all rely on the internal id telling a
 * heading from an entry and naming the entry's group. apply() resets the model when the day keys
 * differ; otherwise it updates the headings and hands each group to applyGroup(), which edits the
 * rows in place. data() reads straight from m_groups, so each edit there sits between its begin
 * and end calls or is followed by dataChanged.
 */
#include "tours/tour_stop_list_model.h"

#include <algorithm>

namespace orvanta {

namespace {

// A top-level row's internal id; an entry's is its group's row + 1.
constexpr quintptr kGroupId = 0;

// Identity is kind plus id and leaves out the content, so a renamed stop still counts as the same
// row, and a stop and a note that share an id stay two different lines.
bool sameLine(const TourStopEntry& a, const TourStopEntry& b)
{
    return a.kind == b.kind && a.id == b.id;
}

int findLine(const QList<TourStopEntry>& entries, const TourStopEntry& wanted, int from)
{
    for (int i = from; i < entries.size(); ++i)
        if (sameLine(entries[i], wanted))
            return i;
    return -1;
}

} // namespace

TourStopListModel::TourStopListModel(QObject* parent)
    : QAbstractItemModel(parent)
{ }

// The prefix keeps lines of different kinds apart when their ids match: id 7 gives "tour-stop-7"
// for a stop and "inline-note-7" for a note.
QString TourStopListModel::rowNameOf(const TourStopEntry& entry)
{
    switch (entry.kind) {
    case TourStopEntry::Kind::stop:
        return QStringLiteral("tour-stop-") + entry.id;
    case TourStopEntry::Kind::note:
        return QStringLiteral("inline-note-") + entry.id;
    case TourStopEntry::Kind::transfer:
        return QStringLiteral("detail-connection-") + entry.id;
    }
    return {};
}

QModelIndex TourStopListModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row < m_groups.size() ? createIndex(row, 0, kGroupId) : QModelIndex();
    // Only a heading can be a parent, so an entry's index gets no children here; a row past the
    // end gives an invalid index.
    if (parent.internalId() != kGroupId || parent.row() >= m_groups.size()
        || row >= m_groups[parent.row()].entries.size())
        return {};
    // The third line of the second day gets row 2 and internal id 2 (group row 1, plus 1), so
    // parent() finds row 1 again and no entry's id collides with kGroupId.
    return createIndex(row, 0, quintptr(parent.row()) + 1);
}

QModelIndex TourStopListModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == kGroupId)
        return {};
    return createIndex(int(child.internalId() - 1), 0, kGroupId);
}

int TourStopListModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(m_groups.size());
    if (parent.column() != 0 || parent.internalId() != kGroupId || parent.row() >= m_groups.size())
        return 0;
    return int(m_groups[parent.row()].entries.size());
}

int TourStopListModel::columnCount(const QModelIndex&) const
{
    return 1;
}

const TourStopEntry* TourStopListModel::entryAt(const QModelIndex& index) const
{
    // An index from another model, a proxy for instance, can carry an internal id with another
    // meaning, so it is refused before the id is read.
    if (!index.isValid() || index.model() != this || index.internalId() == kGroupId)
        return nullptr;
    const int group = int(index.internalId() - 1);
    if (group >= m_groups.size() || index.row() >= m_groups[group].entries.size())
        return nullptr;
    // The pointer goes into m_groups itself, so do not keep it past the next apply().
    return &m_groups[group].entries[index.row()];
}

Qt::ItemFlags TourStopListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Headings take no focus: the arrows step from line to line across the days.
    return entryAt(index) ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren
                          : Qt::NoItemFlags;
}

QHash<int, QByteArray> TourStopListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractItemModel::roleNames();
    names.insert(IdRole, "id");
    names.insert(RowNameRole, "rowName");
    names.insert(KindRole, "kind");
    names.insert(DayRole, "day");
    names.insert(NameRole, "name");
    names.insert(PositionRole, "position");
    names.insert(CityLineRole, "cityLine");
    names.insert(DayTextRole, "dayText");
    names.insert(DateRole, "date");
    names.insert(NotesRole, "notes");
    names.insert(HasNotesRole, "hasNotes");
    names.insert(NotesPartRole, "notesPart");
    names.insert(OnMapRole, "onMap");
    names.insert(AddEnabledRole, "addEnabled");
    names.insert(RedRole, "red");
    names.insert(ToNameRole, "toName");
    names.insert(HeadingRole, "heading");
    names.insert(PaintedTextsRole, "paintedTexts");
    return names;
}

QVariant TourStopListModel::headingData(const TourStopGroup& group, int role)
{
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return group.heading;
    case IdRole:
        return group.key;
    case RowNameRole:
        return QStringLiteral("tour-day-heading-") + QString::number(group.day);
    case KindRole:
        return kHeadingKind;
    case DayRole:
        return group.day;
    case HeadingRole:
        return true;
    case PaintedTextsRole:
        return group.heading.isEmpty() ? QStringList() : QStringList { group.heading };
    default:
        return {};
    }
}

QVariant TourStopListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (index.internalId() == kGroupId)
        return index.row() < m_groups.size() ? headingData(m_groups[index.row()], role) : QVariant();
    const TourStopEntry* entry = entryAt(index);
    if (!entry)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return entry->kind == TourStopEntry::Kind::transfer
            ? entry->name + QStringLiteral(" → ") + entry->toName
            : entry->name;
    case Qt::AccessibleTextRole:
        // A screen reader hears what the row shows, in its order; a transfer's own row speaks
        // for its leg, the list names its two ends.
        if (entry->painted.isEmpty())
            return data(index, Qt::DisplayRole);
        return entry->painted.join(QLatin1Char('\n'));
    case IdRole:
        return entry->id;
    case RowNameRole:
        return rowNameOf(*entry);
    case KindRole:
        // The kinds count up from 0, so none of them meets kHeadingKind's -1.
        return int(entry->kind);
    case DayRole:
        return entry->day;
    case NameRole:
        return entry->name;
    case PositionRole:
        return entry->position;
    case CityLineRole:
        return entry->cityLine;
    case DayTextRole:
        return entry->dayText;
    case DateRole:
        return entry->date;
    case NotesRole:
        return entry->notes;
    case HasNotesRole:
        return entry->hasNotes;
    case NotesPartRole:
        return entry->notesPart;
    case OnMapRole:
        return entry->onMap;
    case AddEnabledRole:
        return entry->addEnabled;
    case RedRole:
        return entry->red;
    case ToNameRole:
        return entry->toName;
    case HeadingRole:
        return false;
    case PaintedTextsRole:
        return entry->painted;
    default:
        return {};
    }
}

QModelIndex TourStopListModel::indexOfName(const QString& name) const
{
    for (int g = 0; g < m_groups.size(); ++g) {
        const QModelIndex heading = index(g, 0);
        // A heading is tested before its lines and the first match wins: when a day comes back in
        // a later run, both headings have the same row name and the earlier one is returned.
        if (heading.data(RowNameRole).toString() == name)
            return heading;
        const QList<TourStopEntry>& entries = m_groups[g].entries;
        for (int r = 0; r < entries.size(); ++r)
            if (rowNameOf(entries[r]) == name)
                return index(r, 0, heading);
    }
    return {};
}

QModelIndex TourStopListModel::indexOf(TourStopEntry::Kind kind, const QString& id) const
{
    for (int g = 0; g < m_groups.size(); ++g) {
        const QList<TourStopEntry>& entries = m_groups[g].entries;
        for (int r = 0; r < entries.size(); ++r)
            if (entries[r].kind == kind && entries[r].id == id)
                return index(r, 0, index(g, 0));
    }
    return {};
}

QList<QModelIndex> TourStopListModel::entryIndexes() const
{
    QList<QModelIndex> indexes;
    for (int g = 0; g < m_groups.size(); ++g)
        for (int r = 0; r < m_groups[g].entries.size(); ++r)
            indexes.append(index(r, 0, index(g, 0)));
    return indexes;
}

void TourStopListModel::apply(QList<TourStopGroup> groups)
{
    // This form of std::equal also compares the lengths, so an added or dropped day makes it
    // false. Entry indexes hold their group's row number, so shifting groups in place would leave
    // persistent indexes pointing at the wrong day; hence the full reset below.
    const bool sameDays = std::equal(groups.begin(), groups.end(), m_groups.begin(), m_groups.end(),
        [](const TourStopGroup& a, const TourStopGroup& b) { return a.key == b.key; });
    if (!sameDays) {
        beginResetModel();
        m_groups = std::move(groups);
        endResetModel();
        return;
    }
    for (int g = 0; g < groups.size(); ++g) {
        TourStopGroup& held = m_groups[g];
        if (held.heading != groups[g].heading || held.day != groups[g].day) {
            held.heading = groups[g].heading;
            held.day = groups[g].day;
            emit dataChanged(index(g, 0), index(g, 0));
        }
        applyGroup(g, std::move(groups[g].entries));
    }
}

void TourStopListModel::applyGroup(int group, QList<TourStopEntry> entries)
{
    const QModelIndex parent = index(group, 0);
    QList<TourStopEntry>& held = m_groups[group].entries;
    // Lines gone, last first so that the rows before keep their numbers.
    for (int r = int(held.size()) - 1; r >= 0; --r) {
        if (findLine(entries, held[r], 0) >= 0)
            continue;
        beginRemoveRows(parent, r, r);
        held.removeAt(r);
        endRemoveRows();
    }
    // Then row by row: a line held further down moves up here, a new one is inserted here.
    for (int r = 0; r < entries.size(); ++r) {
        // Rows 0 to r - 1 of both lists already match at this point, which is why the searches
        // below look only after r.
        if (r < held.size() && sameLine(held[r], entries[r]))
            continue;
        const int from = findLine(held, entries[r], r + 1);
        // The line here went further down (the wanted one comes right after it): one move of it,
        // not one of every line it passed.
        const int down = from == r + 1 ? findLine(entries, held[r], r + 1) : -1;
        if (down >= 0) {
            // Lines still to be inserted can put the target past the end of the held rows, hence
            // the limit. From A, B to B, N, A: at r = 0 the place of A is 2 but the last held row
            // is 1, so A goes to 1, and N is inserted before it at r = 1.
            const int to = std::min(down, int(held.size()) - 1);
            // Qt takes the row to insert before, in the numbering before the move, so going down
            // needs to + 1, while QList::move takes the final position.
            beginMoveRows(parent, r, r, parent, to + 1);
            held.move(r, to);
            endMoveRows();
        } else if (from >= 0) {
            beginMoveRows(parent, from, from, parent, r);
            held.move(from, r);
            endMoveRows();
        } else {
            beginInsertRows(parent, r, r);
            // Copied, not moved, because the last loop still compares entries[r] with the held
            // row; being equal there, a new line gets no extra dataChanged.
            held.insert(r, entries[r]);
            endInsertRows();
        }
    }
    // Content is written last, when the row numbers of both lists agree: a line both moved and
    // renamed gets its move first and then a dataChanged at its new row.
    for (int r = 0; r < entries.size(); ++r) {
        if (held[r] == entries[r])
            continue;
        held[r] = std::move(entries[r]);
        emit dataChanged(index(r, 0, parent), index(r, 0, parent));
    }
}

} // namespace orvanta
