#include "state/places_list_model.h"

#include "core/worker.h"
#include "models/folded_name.h"
#include "state/places_state.h"

#include <QRegularExpression>
#include <algorithm>

namespace orvanta {

namespace {

// The rows of a step as runs of consecutive rows, so that a step touching many neighbours is one
// insertion or removal for the views rather than one per row.
template <typename Run> void forEachRun(const QList<int>& rows, bool backwards, Run&& run)
{
    QList<std::pair<int, int>> runs; // first, last; indexes into `rows` follow from the count
    for (qsizetype i = 0; i < rows.size();) {
        qsizetype j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        runs.append({ int(i), int(j) });
        i = j + 1;
    }
    if (backwards)
        std::reverse(runs.begin(), runs.end());
    for (const auto& [from, to] : runs)
        run(from, to);
}

} // namespace

PlacesListModel::PlacesListModel(PlacesState* cache, QObject* parent)
    : QAbstractListModel(parent)
    , m_cache(cache)
{
    if (!m_cache)
        return;
    m_places = m_cache->places();
    m_folded = m_cache->foldedNames();
    m_subscription = m_cache->listenPlaceChanges([this](const PlacesChange& change) { follow(change); });
}

PlacesListModel::~PlacesListModel() = default;

int PlacesListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_places.size());
}

QVariant PlacesListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const SavedPlace& place = m_places.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return place.name;
    case IdRole:
        return place.id.value_or(QString());
    case FoldedNameRole:
        return m_folded.at(index.row());
    case CacheRowRole:
        return index.row();
    case VisitStatusRole:
        return place.visitStatus.value_or(QString());
    case VisitedOnRole:
        return place.visitedOn.value_or(QDate());
    case RatingRole:
        return place.rating.value_or(0);
    case CityRole:
        return place.city;
    case CountryRole:
        return place.country;
    case IconRole:
        return place.icon;
    default:
        return {};
    }
}

QHash<int, QByteArray> PlacesListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "id");
    names.insert(FoldedNameRole, "foldedName");
    names.insert(CacheRowRole, "cacheRow");
    names.insert(VisitStatusRole, "visitStatus");
    names.insert(VisitedOnRole, "visitedOn");
    names.insert(RatingRole, "rating");
    names.insert(CityRole, "city");
    names.insert(CountryRole, "country");
    names.insert(IconRole, "icon");
    return names;
}

int PlacesListModel::rowOfId(const QString& id) const
{
    if (m_cache && m_cache->places().size() == m_places.size()) {
        // Between changes the rows are the cache's, whose index answers without a scan.
        const int at = m_cache->placeIndex().indexOfId(m_cache->places(), id);
        if (at >= 0 && m_places.at(at).id == id)
            return at;
    }
    for (qsizetype i = 0; i < m_places.size(); ++i)
        if (m_places.at(i).id == id)
            return int(i);
    return -1;
}

void PlacesListModel::reload()
{
    beginResetModel();
    QList<SavedPlace> previous = std::exchange(m_places, m_cache->places());
    m_folded = m_cache->foldedNames();
    endResetModel();
    if (previous.size() >= 1000)
        releaseInWorker(std::move(previous));
}

void PlacesListModel::follow(const PlacesChange& change)
{
    if (change.kind == PlacesChange::Kind::everything) {
        reload();
        return;
    }
    const QList<int>& rows = change.rows;
    // The rows share the cache's list. Writing into it would copy every place; a change's last step
    // takes the cache's list as it now is instead (a step before the last has no list of its own in
    // the cache, and changes a copy).
    QList<SavedPlace> previous;
    const auto applyPlaces = [&](const std::function<void(QList<SavedPlace>&)>& edit) {
        if (change.last) {
            previous = std::exchange(m_places, m_cache->places());
        } else {
            edit(m_places);
        }
    };
    switch (change.kind) {
    case PlacesChange::Kind::everything:
        break;
    case PlacesChange::Kind::removed: {
        // One run at a time: the views ask about the rows after each.
        forEachRun(rows, true, [&](int from, int to) {
            beginRemoveRows({}, rows[from], rows[to]);
            m_folded.remove(rows[from], to - from + 1);
            if (change.last && from == 0) {
                previous = std::exchange(m_places, m_cache->places());
            } else {
                m_places.remove(rows[from], to - from + 1);
            }
            endRemoveRows();
        });
        break;
    }
    case PlacesChange::Kind::inserted:
        forEachRun(rows, false, [&](int from, int to) {
            beginInsertRows({}, rows[from], rows[to]);
            for (int i = from; i <= to; ++i)
                m_folded.insert(rows[i], foldedName(change.places[i].name));
            if (change.last && to == rows.size() - 1) {
                previous = std::exchange(m_places, m_cache->places());
            } else {
                for (int i = from; i <= to; ++i)
                    m_places.insert(rows[i], change.places[i]);
            }
            endInsertRows();
        });
        break;
    case PlacesChange::Kind::changed: {
        bool renamed = false;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            QString folded = foldedName(change.places[i].name);
            renamed = renamed || m_places.at(rows[i]).name != change.places[i].name;
            if (folded != m_folded.at(rows[i]))
                m_folded[rows[i]] = std::move(folded);
        }
        applyPlaces([&](QList<SavedPlace>& places) {
            for (qsizetype i = 0; i < rows.size(); ++i)
                places[rows[i]] = change.places[i];
        });
        // Unless a name changed, the sorted views keep their order: the roles say so, and a
        // sorting proxy then only filters the row again instead of sorting it anew.
        static const QList<int> kAllButName { IdRole, CacheRowRole, VisitStatusRole, VisitedOnRole,
            RatingRole, CityRole, CountryRole, IconRole };
        const QList<int> roles = renamed ? QList<int> {} : kAllButName;
        forEachRun(rows, false,
            [&](int from, int to) { emit dataChanged(index(rows[from]), index(rows[to]), roles); });
        break;
    }
    }
    Q_ASSERT(!change.last || m_places.size() == m_folded.size());
    // The list the rows held before may be the last holder of a large archive.
    if (previous.size() >= 1000)
        releaseInWorker(std::move(previous));
}

PlacesFilterModel::PlacesFilterModel(QObject* parent)
    : QSortFilterProxyModel(parent)
{
    setDynamicSortFilter(true);
    setSortRole(PlacesListModel::FoldedNameRole);
}

void PlacesFilterModel::setSourceModel(QAbstractItemModel* source)
{
    m_places = qobject_cast<PlacesListModel*>(source);
    Q_ASSERT(m_places || !source);
    QSortFilterProxyModel::setSourceModel(source);
}

void PlacesFilterModel::setSearch(const QString& text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QStringList words = foldedName(text).split(blanks, Qt::SkipEmptyParts);
    if (words == m_words)
        return;
    m_words = std::move(words);
    invalidateRowsFilter();
}

void PlacesFilterModel::setPlaceFilter(std::function<bool(const SavedPlace&)> filter)
{
    m_filter = std::move(filter);
    invalidateRowsFilter();
}

void PlacesFilterModel::setOrder(NameOrder order)
{
    if (order == m_order)
        return;
    m_order = order;
    // Equal names keep the cache's order in both directions: the sort is stable.
    if (order == NameOrder::original)
        sort(-1);
    else
        sort(0, order == NameOrder::descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

const SavedPlace& PlacesFilterModel::placeAt(int row) const
{
    return m_places->placeAt(mapToSource(index(row, 0)).row());
}

bool PlacesFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    if (!m_places)
        return true;
    const QString& name = m_places->foldedNameAt(sourceRow);
    for (const QString& word : m_words)
        if (!name.contains(word))
            return false;
    return !m_filter || m_filter(m_places->placeAt(sourceRow));
}

bool PlacesFilterModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    if (!m_places)
        return QSortFilterProxyModel::lessThan(left, right);
    return foldedNameBefore(
        m_places->foldedNameAt(left.row()), m_places->foldedNameAt(right.row()), NameOrder::ascending);
}

} // namespace orvanta
