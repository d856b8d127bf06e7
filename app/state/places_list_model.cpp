#include "state/places_list_model.h"

#include "core/async.h"
#include "core/worker.h"
#include "models/folded_name.h"
#include "state/places_state.h"

#include <QPointer>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <memory>
#include <numeric>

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

// Whether `word` occurs in `name`, both folded: the search's test, run on every row a keystroke looks
// at, where a general string search costs more in setting up than these short names cost to walk.
bool holds(QStringView name, QStringView word)
{
    const qsizetype last = name.size() - word.size();
    if (word.isEmpty())
        return true;
    const QChar first = word.front();
    for (qsizetype at = 0; at <= last; ++at)
        if (name[at] == first && name.sliced(at + 1, word.size() - 1) == word.sliced(1))
            return true;
    return false;
}

// Whether every name holding all the words of `to` also holds all the words of `from`: each word of
// `from` is inside some word of `to`.
bool narrows(const QStringList& from, const QStringList& to)
{
    return std::all_of(from.cbegin(), from.cend(), [&](const QString& word) {
        return std::any_of(
            to.cbegin(), to.cend(), [&](const QString& longer) { return longer.contains(word); });
    });
}

// Row a sorts before row b: by folded name in the order, equal names by the cache's order.
bool nameBefore(const QList<QString>& names, NameOrder order, int a, int b)
{
    if (order != NameOrder::original) {
        // As foldedNameBefore compares, in one pass.
        const int compared = QStringView(names.at(a)).compare(QStringView(names.at(b)));
        if (compared != 0)
            return order == NameOrder::descending ? compared > 0 : compared < 0;
    }
    return a < b;
}

// Every row, in the order. Pure: runs on a worker for long lists.
std::vector<int> rowsInOrder(const QList<QString>& names, NameOrder order)
{
    const int count = int(names.size());
    std::vector<int> sorted(static_cast<size_t>(count));
    std::iota(sorted.begin(), sorted.end(), 0);
    if (order == NameOrder::original)
        return sorted;
    // The first sixteen code units of each name as four numbers that compare as the names do: most
    // comparisons end there (names often share a first word of eight letters), and the names are
    // read only where those are equal. (A name shorter than sixteen ends in zeros, which sort first,
    // as a shorter name does.)
    constexpr int kWords = 4, kUnits = 4 * kWords;
    struct Key {
        std::array<quint64, kWords> words {};
        int row = 0;
    };
    std::vector<Key> keys(static_cast<size_t>(count));
    for (int row = 0; row < count; ++row) {
        const QString& name = names.at(row);
        Key& key = keys[size_t(row)];
        key.row = row;
        const int units = std::min<int>(kUnits, int(name.size()));
        for (int at = 0; at < units; ++at)
            key.words[size_t(at / 4)] |= quint64(name.at(at).unicode()) << (16 * (3 - at % 4));
    }
    const bool descending = order == NameOrder::descending;
    std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        if (a.words != b.words)
            return (a.words < b.words) != descending;
        return nameBefore(names, order, a.row, b.row);
    });
    for (int at = 0; at < count; ++at)
        sorted[size_t(at)] = keys[size_t(at)].row;
    return sorted;
}

// The first `count` rows in the order, then every other row in the cache's order: what a long list
// shows before its whole order is made, found in one pass over the names.
std::vector<int> firstRowsInOrder(const QList<QString>& names, NameOrder order, int count)
{
    const int total = int(names.size());
    const auto before = [&](int a, int b) { return nameBefore(names, order, a, b); };
    std::vector<int> first; // a heap whose top is the last of the first rows found so far
    first.reserve(size_t(count) + 1);
    for (int row = 0; row < total; ++row) {
        if (int(first.size()) < count) {
            first.push_back(row);
            std::push_heap(first.begin(), first.end(), before);
        } else if (before(row, first.front())) {
            std::pop_heap(first.begin(), first.end(), before);
            first.back() = row;
            std::push_heap(first.begin(), first.end(), before);
        }
    }
    std::sort_heap(first.begin(), first.end(), before);
    std::vector<bool> taken(size_t(total), false);
    for (const int row : first)
        taken[size_t(row)] = true;
    std::vector<int> rows = std::move(first);
    rows.reserve(size_t(total));
    for (int row = 0; row < total; ++row)
        if (!taken[size_t(row)])
            rows.push_back(row);
    return rows;
}

// Below this many rows the order is made at once. Above, the first rows a window can show are put
// in order at once and the rest on a worker.
int orderInWorkerFrom = 20000;
constexpr int kRowsBeforeTheOrder = 200;
// Searches kept for the keystrokes that follow: a word typed and deleted again.
constexpr size_t kKeptSearches = 12;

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
    case PaintedTextsRole: {
        QStringList painted { place.name };
        if (m_paintedLines)
            painted << m_paintedLines(place);
        return painted;
    }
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
    names.insert(PaintedTextsRole, "paintedTexts");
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
    if (previous.size() >= 1000 && !m_cache->keepsAsSpare(previous))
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
    if (previous.size() >= 1000 && !m_cache->keepsAsSpare(previous))
        releaseInWorker(std::move(previous));
}

PlacesFilterModel::PlacesFilterModel(QObject* parent)
    : QAbstractProxyModel(parent)
{ }

void PlacesFilterModel::setSourceModel(QAbstractItemModel* source)
{
    m_places = qobject_cast<PlacesListModel*>(source);
    Q_ASSERT(m_places || !source);
    for (const QMetaObject::Connection& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    beginResetModel();
    QAbstractProxyModel::setSourceModel(m_places);
    if (m_places) {
        using Model = QAbstractItemModel;
        const auto whole = [this] { startOver(); };
        m_connections = {
            connect(m_places, &Model::rowsInserted, this,
                [this](const QModelIndex&, int first, int last) { sourceRowsInserted(first, last); }),
            connect(m_places, &Model::rowsAboutToBeRemoved, this,
                [this](const QModelIndex&, int first, int last) { sourceRowsAboutToBeRemoved(first, last); }),
            connect(m_places, &Model::rowsRemoved, this,
                [this](const QModelIndex&, int first, int last) { sourceRowsRemoved(first, last); }),
            connect(m_places, &Model::dataChanged, this,
                [this](const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
                    sourceDataChanged(topLeft, bottomRight, roles);
                }),
            connect(m_places, &Model::modelReset, this, whole),
            connect(m_places, &Model::layoutChanged, this, whole),
            connect(m_places, &Model::rowsMoved, this, whole),
        };
    }
    sortAll();
    collect();
    endResetModel();
}

void PlacesFilterModel::setSearch(const QString& text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QStringList words = foldedName(text).split(blanks, Qt::SkipEmptyParts);
    if (words == m_words)
        return;
    beginResetModel();
    keepShown();
    m_words = std::move(words);
    search();
    indexShown();
    endResetModel();
}

void PlacesFilterModel::setPlaceFilter(std::function<bool(const SavedPlace&)> filter)
{
    m_filter = std::move(filter);
    beginResetModel();
    collect();
    endResetModel();
}

void PlacesFilterModel::setOrder(NameOrder order)
{
    if (order == m_order)
        return;
    m_order = order;
    reorderRows([this] { sortAll(); });
}

void PlacesFilterModel::setOrderInWorkerFrom(int rows)
{
    orderInWorkerFrom = rows;
}

void PlacesFilterModel::reorderRows(const std::function<void()>& reorder)
{
    // The same rows in another order: they move, as a sorting proxy's do, and the views keep their
    // current row and selection on the places they were on.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    QList<int> sources;
    sources.reserve(before.size());
    for (const QModelIndex& index : before)
        sources.append(index.isValid() ? m_shown[size_t(index.row())] : -1);
    reorder();
    collect();
    QModelIndexList after;
    after.reserve(before.size());
    for (const int source : std::as_const(sources))
        after.append(source < 0 ? QModelIndex() : index(m_shownOf[size_t(source)], 0));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

const SavedPlace& PlacesFilterModel::placeAt(int row) const
{
    return m_places->placeAt(m_shown.at(size_t(row)));
}

int PlacesFilterModel::rowOfId(const QString& id) const
{
    if (!m_places)
        return -1;
    const int sourceRow = m_places->rowOfId(id);
    return sourceRow < 0 ? -1 : m_shownOf[size_t(sourceRow)];
}

QModelIndex PlacesFilterModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || column != 0 || row < 0 || size_t(row) >= m_shown.size())
        return {};
    return createIndex(row, column);
}

QModelIndex PlacesFilterModel::parent(const QModelIndex&) const
{
    return {};
}

QModelIndex PlacesFilterModel::sibling(int row, int column, const QModelIndex&) const
{
    return index(row, column);
}

int PlacesFilterModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

int PlacesFilterModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

bool PlacesFilterModel::hasChildren(const QModelIndex& parent) const
{
    return !parent.isValid() && !m_shown.empty();
}

QModelIndex PlacesFilterModel::mapToSource(const QModelIndex& proxyIndex) const
{
    if (!m_places || !proxyIndex.isValid() || proxyIndex.model() != this
        || size_t(proxyIndex.row()) >= m_shown.size())
        return {};
    return m_places->index(m_shown[size_t(proxyIndex.row())], 0);
}

QModelIndex PlacesFilterModel::mapFromSource(const QModelIndex& sourceIndex) const
{
    if (!sourceIndex.isValid() || sourceIndex.model() != m_places
        || size_t(sourceIndex.row()) >= m_shownOf.size())
        return {};
    const int row = m_shownOf[size_t(sourceIndex.row())];
    return row < 0 ? QModelIndex() : createIndex(row, 0);
}

bool PlacesFilterModel::matches(int sourceRow) const
{
    const QString& name = m_places->foldedNameAt(sourceRow);
    return std::all_of(
        m_words.cbegin(), m_words.cend(), [&](const QString& word) { return holds(name, word); });
}

bool PlacesFilterModel::accepts(int sourceRow) const
{
    return matches(sourceRow) && (!m_filter || m_filter(m_places->placeAt(sourceRow)));
}

bool PlacesFilterModel::before(int a, int b) const
{
    return nameBefore(m_places->foldedNames(), m_order, a, b);
}

void PlacesFilterModel::sortAll()
{
    ++m_orderRound;
    m_ordering = false;
    const QList<QString> names = m_places ? m_places->foldedNames() : QList<QString>();
    if (m_order == NameOrder::original || names.size() < orderInWorkerFrom) {
        m_sorted = rowsInOrder(names, m_order);
        rank();
        return;
    }
    m_sorted = firstRowsInOrder(names, m_order, kRowsBeforeTheOrder);
    rank();
    m_ordering = true;
    runDetached(
        [](QPointer<PlacesFilterModel> self, QList<QString> names, NameOrder order,
            quint64 round) -> QCoro::Task<void> {
            auto sorted = std::make_shared<std::vector<int>>(
                co_await runInWorker([names, order] { return rowsInOrder(names, order); }));
            // A worker quick enough resumes this at once, inside the reset that asked for the order:
            // the rows move on the next turn of the loop, never within another change. An order of
            // rows that changed meanwhile, or of another order, is of no use.
            if (self)
                QMetaObject::invokeMethod(
                    self,
                    [self, round, sorted] {
                        if (self && self->m_orderRound == round)
                            self->takeOrder(std::move(*sorted));
                    },
                    Qt::QueuedConnection);
        }(QPointer<PlacesFilterModel>(this), names, m_order, m_orderRound),
        QStringLiteral("place order"));
}

void PlacesFilterModel::takeOrder(std::vector<int> sorted)
{
    m_ordering = false;
    reorderRows([&] {
        m_sorted = std::move(sorted);
        rank();
    });
    emit ordered();
}

void PlacesFilterModel::rank()
{
    m_rank.resize(m_sorted.size());
    for (size_t at = 0; at < m_sorted.size(); ++at)
        m_rank[size_t(m_sorted[at])] = int(at);
}

void PlacesFilterModel::collect()
{
    m_kept.clear();
    m_shown.clear();
    if (m_words.isEmpty() && !m_filter) {
        m_shown = m_sorted;
    } else {
        m_shown.reserve(m_sorted.size());
        for (const int row : m_sorted)
            if (accepts(row))
                m_shown.push_back(row);
    }
    indexShown();
}

void PlacesFilterModel::search()
{
    const Kept* narrowest = nullptr;
    for (const Kept& kept : m_kept) {
        if (kept.words == m_words) {
            m_shown = kept.shown;
            return;
        }
        if (narrows(kept.words, m_words) && (!narrowest || kept.shown.size() < narrowest->shown.size()))
            narrowest = &kept;
    }
    // The filter and the order are those of the kept rows: only the words are tried again.
    std::vector<int> shown;
    shown.reserve(narrowest ? narrowest->shown.size() : m_sorted.size());
    for (const int row : narrowest ? narrowest->shown : m_sorted)
        if (narrowest ? matches(row) : accepts(row))
            shown.push_back(row);
    m_shown = std::move(shown);
}

void PlacesFilterModel::keepShown()
{
    const auto same = std::find_if(
        m_kept.begin(), m_kept.end(), [this](const Kept& kept) { return kept.words == m_words; });
    if (same != m_kept.end())
        return;
    if (m_kept.size() == kKeptSearches)
        m_kept.erase(m_kept.begin());
    m_kept.push_back({ m_words, m_shown });
}

void PlacesFilterModel::indexShown()
{
    m_shownOf.assign(m_sorted.size(), -1);
    for (size_t at = 0; at < m_shown.size(); ++at)
        m_shownOf[size_t(m_shown[at])] = int(at);
}

void PlacesFilterModel::startOver()
{
    beginResetModel();
    sortAll();
    collect();
    endResetModel();
}

int PlacesFilterModel::shownPosition(int sourceRow) const
{
    const int rank = m_rank[size_t(sourceRow)];
    return int(std::lower_bound(m_shown.begin(), m_shown.end(), rank, [this](int shownRow, int wanted) {
        return m_rank[size_t(shownRow)] < wanted;
    }) - m_shown.begin());
}

void PlacesFilterModel::showRow(int sourceRow)
{
    const int at = shownPosition(sourceRow);
    beginInsertRows({}, at, at);
    m_shown.insert(m_shown.begin() + at, sourceRow);
    indexShown();
    endInsertRows();
}

void PlacesFilterModel::hideRow(int sourceRow)
{
    const int at = m_shownOf[size_t(sourceRow)];
    if (at < 0)
        return;
    beginRemoveRows({}, at, at);
    m_shown.erase(m_shown.begin() + at);
    indexShown();
    endRemoveRows();
}

namespace {

// More rows than this in one step start the shown rows over: one reset costs the views less than
// as many single rows.
constexpr int kRowsOneByOne = 64;

} // namespace

void PlacesFilterModel::sourceRowsInserted(int first, int last)
{
    const int count = last - first + 1;
    // While the order is on its way the rows have none to join: they start over, order and all.
    if (count > kRowsOneByOne || m_ordering) {
        startOver();
        return;
    }
    // The rows after the new ones moved down; the new ones join the order where they sort.
    m_kept.clear();
    for (int& row : m_sorted)
        if (row >= first)
            row += count;
    for (int& row : m_shown)
        if (row >= first)
            row += count;
    m_rank.assign(m_sorted.size() + size_t(count), -1);
    m_shownOf.assign(m_sorted.size() + size_t(count), -1);
    for (int row = first; row <= last; ++row) {
        const auto at = std::lower_bound(
            m_sorted.begin(), m_sorted.end(), row, [this](int a, int b) { return before(a, b); });
        m_sorted.insert(at, row);
    }
    rank();
    indexShown();
    for (int row = first; row <= last; ++row)
        if (accepts(row))
            showRow(row);
}

void PlacesFilterModel::sourceRowsAboutToBeRemoved(int first, int last)
{
    if (last - first + 1 > kRowsOneByOne || m_ordering)
        return; // started over once the rows are gone
    for (int row = last; row >= first; --row)
        hideRow(row);
}

void PlacesFilterModel::sourceRowsRemoved(int first, int last)
{
    const int count = last - first + 1;
    if (count > kRowsOneByOne || m_ordering) {
        startOver();
        return;
    }
    m_kept.clear();
    const auto gone = [&](int row) { return row >= first && row <= last; };
    m_sorted.erase(std::remove_if(m_sorted.begin(), m_sorted.end(), gone), m_sorted.end());
    for (int& row : m_sorted)
        if (row > last)
            row -= count;
    for (int& row : m_shown)
        if (row > last)
            row -= count;
    rank();
    indexShown();
}

void PlacesFilterModel::sourceDataChanged(
    const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    const bool renamed = roles.isEmpty() || roles.contains(Qt::DisplayRole)
        || roles.contains(PlacesListModel::FoldedNameRole);
    if (renamed && m_ordering) {
        startOver();
        return;
    }
    m_kept.clear();
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        bool moved = false;
        if (renamed && m_order != NameOrder::original) {
            // Out of the order and in again where the new name sorts.
            const int was = m_rank[size_t(row)];
            m_sorted.erase(m_sorted.begin() + was);
            const auto at = std::lower_bound(
                m_sorted.begin(), m_sorted.end(), row, [this](int a, int b) { return before(a, b); });
            moved = at - m_sorted.begin() != was;
            m_sorted.insert(at, row);
            if (moved)
                rank();
        }
        const bool shown = m_shownOf[size_t(row)] >= 0;
        const bool passes = accepts(row);
        if (shown && passes && !moved) {
            const QModelIndex changed = index(m_shownOf[size_t(row)], 0);
            emit dataChanged(changed, changed, roles);
            continue;
        }
        if (shown)
            hideRow(row);
        if (passes)
            showRow(row);
    }
}

} // namespace orvanta
