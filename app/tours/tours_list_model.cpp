/*
 * Holds tour records as the rows of a Qt list model and turns a newly loaded list into row-level
 * signals for the views. Two lists run index for index, the records and a derived row for each
 * with its id, folded name and worded texts, so a step that changes one changes the other before
 * its signal goes out. A new list is compared with the held one by id: removals come first, then
 * insertions, then edited records, with a full reset when the ids or the order do not allow this.
 * The words beside the name come from a callback, which can be run again over the rows already
 * held.
 */
#include "tours/tours_list_model.h"

#include "models/folded_name.h"

#include <QHash>
#include <QSet>
#include <algorithm>

namespace orvanta {

namespace {

// A missing key and a value that is not a string both give an empty string, so callers need no
// check of their own.
QString textAt(const TourRecord& tour, const char* key)
{
    const auto value = tour.find(key);
    return value != tour.end() && value->is_string() ? toQString(*value) : QString();
}

// Consecutive rows as (first, last) pairs, so that neighbours come and go as one step.
QList<std::pair<int, int>> runsOf(const QList<int>& rows)
{
    // Needs rows in ascending order without duplicates: 1, 2, 3, 7 become (1, 3) and (7, 7). An
    // empty list gives no runs.
    QList<std::pair<int, int>> runs;
    for (qsizetype i = 0; i < rows.size();) {
        qsizetype j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        runs.append({ rows[i], rows[j] });
        i = j + 1;
    }
    return runs;
}

// The ids of `tours`, or none when one lacks an id or shares it: such a list cannot be followed
// by id.
std::optional<QList<QString>> uniqueIds(const QList<TourRecord>& tours)
{
    QList<QString> ids;
    QSet<QString> seen;
    ids.reserve(tours.size());
    for (const TourRecord& tour : tours) {
        QString id = tourRowId(tour);
        if (id.isEmpty() || seen.contains(id))
            return std::nullopt;
        seen.insert(id);
        ids.append(std::move(id));
    }
    return ids;
}

} // namespace

QString tourRowId(const TourRecord& tour)
{
    const auto id = tour.find("id");
    // A JSON null counts as no id, which later makes setTours fall back to a reset.
    if (id == tour.end() || id->is_null())
        return {};
    // The number 12 and the string "12" both become "12", so two tours with these ids count as
    // sharing one.
    return id->is_string() ? toQString(*id) : QString::fromStdString(id->dump());
}

ToursListModel::ToursListModel(QObject* parent)
    : QAbstractListModel(parent)
{ }

ToursListModel::~ToursListModel() = default;

int ToursListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a row has no children, so a valid parent has zero rows.
    return parent.isValid() ? 0 : int(m_tours.size());
}

QVariant ToursListModel::data(const QModelIndex& index, int role) const
{
    // After this check the row lies within m_tours, and so within m_rows, which is why the at()
    // calls below need no range test.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TourRecord& tour = m_tours.at(index.row());
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return textAt(tour, "name");
    case Qt::AccessibleTextRole: {
        QStringList said { textAt(tour, "name") };
        for (const QString& words : { row.words.destination, row.words.days })
            if (!words.isEmpty())
                said.append(words);
        // The read-only words belong to each row, but the flag that lets them be said holds for
        // the whole list.
        if (m_readOnly && !row.words.readOnly.isEmpty())
            said.append(row.words.readOnly);
        return said.join(QStringLiteral(", "));
    }
    case PaintedTextsRole: {
        QStringList painted { textAt(tour, "name") };
        for (const QString& words : { row.words.destination, row.words.days })
            if (!words.isEmpty())
                painted.append(words);
        return painted;
    }
    case IdRole:
        return row.id;
    case FoldedNameRole:
        return row.folded;
    case DurationDaysRole: {
        const auto days = tour.find("duration_days");
        if (days != tour.end() && days->is_number())
            return days->get<double>();
        return 0.0;
    }
    case StopCountRole: {
        const auto stops = tour.find("tour_stops");
        return stops != tour.end() && stops->is_array() ? int(stops->size()) : 0;
    }
    case IconRole:
        return textAt(tour, "icon");
    case DestinationRole:
        return row.words.destination;
    case DaysTextRole:
        return row.words.days;
    case ReadOnlyRole:
        return m_readOnly;
    default:
        return {};
    }
}

QHash<int, QByteArray> ToursListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "id");
    names.insert(FoldedNameRole, "foldedName");
    names.insert(DurationDaysRole, "durationDays");
    names.insert(StopCountRole, "stopCount");
    names.insert(IconRole, "icon");
    names.insert(DestinationRole, "destination");
    names.insert(DaysTextRole, "daysText");
    names.insert(ReadOnlyRole, "readOnly");
    names.insert(PaintedTextsRole, "paintedTexts");
    return names;
}

ToursListModel::Row ToursListModel::rowOf(const TourRecord& tour) const
{
    Row row;
    row.id = tourRowId(tour);
    row.folded = foldedName(textAt(tour, "name"));
    // Without a callback the words stay empty; setWording fills them in later for rows that
    // already exist.
    if (m_wording)
        row.words = m_wording(tour);
    return row;
}

void ToursListModel::reset(QList<TourRecord> tours)
{
    // Both lists are rebuilt between the begin and end calls, so no view reads them while their
    // lengths differ.
    beginResetModel();
    m_tours = std::move(tours);
    m_rows.clear();
    m_rows.reserve(m_tours.size());
    for (const TourRecord& tour : std::as_const(m_tours))
        m_rows.append(rowOf(tour));
    endResetModel();
}

void ToursListModel::clear()
{
    reset({});
}

int ToursListModel::rowOfId(const QString& id) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).id == id)
            return int(i);
    return -1;
}

void ToursListModel::setTours(QList<TourRecord> tours)
{
    const std::optional<QList<QString>> before = uniqueIds(m_tours);
    const std::optional<QList<QString>> after = uniqueIds(tours);
    if (!before || !after) {
        reset(std::move(tours));
        return;
    }
    QHash<QString, int> afterRow;
    // Maps each id to its row in the new list; this is well defined because uniqueIds has ruled
    // out duplicates.
    for (qsizetype i = 0; i < after->size(); ++i)
        afterRow.insert(after->at(i), int(i));
    QSet<QString> beforeIds(before->begin(), before->end());

    // The tours that stay must keep their order: a move is no step a list follows row by row.
    QList<int> removed;
    // Highest new row met so far among the kept tours. With A, B, C becoming C, A, tour A is at 1,
    // B is gone and C is at 0, which is below 1, so the list is reset. Nothing has been changed or
    // announced up to that point.
    int lastKept = -1;
    for (qsizetype i = 0; i < before->size(); ++i) {
        const auto at = afterRow.constFind(before->at(i));
        if (at == afterRow.cend()) {
            removed.append(int(i));
            continue;
        }
        if (*at < lastKept) {
            reset(std::move(tours));
            return;
        }
        lastKept = *at;
    }

    const QList<std::pair<int, int>> removedRuns = runsOf(removed);
    // Runs go from last to first so that the row numbers of the runs still to come stay valid:
    // with (1, 2) and (5, 5), row 5 goes before rows 1 and 2.
    for (auto run = removedRuns.crbegin(); run != removedRuns.crend(); ++run) {
        beginRemoveRows({}, run->first, run->second);
        m_tours.remove(run->first, run->second - run->first + 1);
        m_rows.remove(run->first, run->second - run->first + 1);
        endRemoveRows();
    }

    // What is left stands in the new list's order: the new tours go in where that list has them.
    QList<int> inserted;
    // These are row numbers of the new list and are inserted in ascending order, so everything
    // before a row is already in place. From A, C to A, B, C, D, B goes in at 1 and D then at 3.
    for (qsizetype i = 0; i < after->size(); ++i)
        if (!beforeIds.contains(after->at(i)))
            inserted.append(int(i));
    for (const auto& [first, last] : runsOf(inserted)) {
        beginInsertRows({}, first, last);
        for (int row = first; row <= last; ++row) {
            m_tours.insert(row, tours.at(row));
            m_rows.insert(row, rowOf(tours.at(row)));
        }
        endInsertRows();
    }

    // Both lists now have the same ids at the same rows, so comparing index by index finds the
    // edited tours. Rows just inserted are equal already and are passed over.
    QList<int> changed;
    for (qsizetype i = 0; i < tours.size(); ++i) {
        if (m_tours.at(i) == tours.at(i))
            continue;
        m_tours[i] = tours.at(i);
        m_rows[i] = rowOf(tours.at(i));
        changed.append(int(i));
    }
    for (const auto& [first, last] : runsOf(changed))
        emit dataChanged(index(first), index(last));
    Q_ASSERT(m_tours == tours);
}

void ToursListModel::setReadOnly(bool readOnly)
{
    if (readOnly == m_readOnly)
        return;
    m_readOnly = readOnly;
    // An empty list has no first or last row to name in the signal.
    if (!m_tours.isEmpty())
        emit dataChanged(index(0), index(int(m_tours.size()) - 1), { ReadOnlyRole });
}

void ToursListModel::setWording(Wording wording)
{
    m_wording = std::move(wording);
    refreshWords();
}

void ToursListModel::refreshWords()
{
    QList<int> changed;
    for (qsizetype i = 0; i < m_tours.size(); ++i) {
        // An empty callback gives empty words, so setting one clears what the rows held before.
        Words words = m_wording ? m_wording(m_tours.at(i)) : Words {};
        Words& held = m_rows[i].words;
        if (words.destination == held.destination && words.days == held.days
            && words.readOnly == held.readOnly)
            continue;
        held = std::move(words);
        changed.append(int(i));
    }
    for (const auto& [first, last] : runsOf(changed))
        emit dataChanged(
            index(first), index(last), { Qt::AccessibleTextRole, DestinationRole, DaysTextRole });
}

} // namespace orvanta
