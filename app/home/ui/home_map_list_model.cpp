/*
 * Presents the filtered saved places to a Qt view, each row reaching its place through an index
 * into a shared list. setRows() replaces both lists together and tells the view as little as the
 * change allows: nothing, dataChanged for the altered rows, or a reset. data() and placeAtRow()
 * check the row first, since placeAt() takes its row as given.
 */
#include "home/ui/home_map_list_model.h"

namespace orvanta {

HomeMapListModel::HomeMapListModel(QObject* parent)
    : QAbstractListModel(parent)
{ }

int HomeMapListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_visible.size());
}

QVariant HomeMapListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const SavedPlace& place = placeAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return place.name;
    case IdRole:
        return place.id.value_or(QString());
    case RowNameRole:
        return QStringLiteral("place-list-tile");
    case PaintedTextsRole:
        return paintedTextsOf(place);
    default:
        return {};
    }
}

QHash<int, QByteArray> HomeMapListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "id");
    names.insert(RowNameRole, "rowName");
    names.insert(PaintedTextsRole, "paintedTexts");
    return names;
}

const SavedPlace* HomeMapListModel::placeAtRow(int row) const
{
    return row >= 0 && row < m_visible.size() ? &placeAt(row) : nullptr;
}

// Compares ids and their order only, whatever else differs in the places; equality here is what
// lets setRows() leave the rows standing.
bool HomeMapListModel::sameRows(const QList<SavedPlace>& cached, const QList<qsizetype>& visible) const
{
    if (visible.size() != m_visible.size())
        return false;
    for (qsizetype row = 0; row < visible.size(); ++row)
        if (cached.at(visible[row]).id != placeAt(int(row)).id)
            return false;
    return true;
}

void HomeMapListModel::setRows(const QList<SavedPlace>& cached, const QList<qsizetype>& visible)
{
    // A rebuild that changed nothing (a focus change, the header's progress) hands over the very
    // same lists.
    if (cached.constData() == m_cached.constData() && visible.constData() == m_visible.constData()
        && cached.size() == m_cached.size() && visible.size() == m_visible.size())
        return;
    if (!sameRows(cached, visible)) {
        beginResetModel();
        m_cached = cached;
        m_visible = visible;
        endResetModel();
        return;
    }
    // Collected before the members are replaced, because placeAt() must still read the old lists
    // here.
    QList<int> changed;
    for (qsizetype row = 0; row < visible.size(); ++row)
        if (!(cached.at(visible[row]) == placeAt(int(row))))
            changed.append(int(row));
    m_cached = cached;
    m_visible = visible;
    // Joins neighbouring rows into one signal: changed rows 2, 3, 4 and 7 give dataChanged for 2
    // to 4 and then for 7 alone.
    for (qsizetype i = 0; i < changed.size();) {
        qsizetype j = i;
        while (j + 1 < changed.size() && changed[j + 1] == changed[j] + 1)
            ++j;
        emit dataChanged(index(changed[i]), index(changed[j]));
        i = j + 1;
    }
}

} // namespace orvanta
