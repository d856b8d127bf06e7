#pragma once

#include "models/name_order.h"
#include "models/place.h"
#include "services/places_store.h"

#include <QAbstractListModel>
#include <QAbstractProxyModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace orvanta {

class PlacesState;
struct PlacesChange;

// The cached places as rows, in the cache's order (newest first). It follows the cache's changes row
// by row: an edit is one row's dataChanged, a new place one inserted row, a deletion one removed row;
// the rows start over only for a new session, a full reload or a change it cannot follow. Views sort
// and filter it through PlacesFilterModel.
class PlacesListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        // The name as searches and name orders compare it (foldedName).
        FoldedNameRole,
        // The row in the cache's order: the "original" order's sort key.
        CacheRowRole,
        VisitStatusRole, // "wish", "visited" or empty
        VisitedOnRole, // QDate, invalid when none
        RatingRole, // int, 0 when none
        CityRole,
        CountryRole,
        IconRole,
        // QStringList: every text the row paints, the name first (for what reads rows as a reader).
        PaintedTextsRole,
    };
    Q_ENUM(Role)

    // Without a cache the list is empty.
    explicit PlacesListModel(PlacesState* cache, QObject* parent = nullptr);
    ~PlacesListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The place of a row, for delegates: no copy through a QVariant.
    const SavedPlace& placeAt(int row) const { return m_places.at(row); }
    const QString& foldedNameAt(int row) const { return m_folded.at(row); }
    const QList<QString>& foldedNames() const { return m_folded; }
    // The row of the place with this id, or -1.
    int rowOfId(const QString& id) const;
    // The texts a row paints below its name, as the view showing the rows words them (its
    // location lines in the reader's language); none: the name alone.
    void setPaintedLines(std::function<QStringList(const SavedPlace&)> lines)
    {
        m_paintedLines = std::move(lines);
    }

private:
    void follow(const PlacesChange& change);
    void reload();

    PlacesState* m_cache;
    StoreSubscription m_subscription;
    QList<SavedPlace> m_places;
    QList<QString> m_folded; // index for index
    std::function<QStringList(const SavedPlace&)> m_paintedLines;
};

// The places a list shows: those whose folded name holds every word of the search and that the
// filter lets through, in a name order. The order of all rows is made once (again only when the
// order or the source's rows start over); a long list shows its first rows in order at once and
// takes the whole order from a worker, moving its rows when it arrives. A keystroke only walks the
// order, keeping what passes: a query that narrows one seen before walks only that query's rows, and
// going back to a query seen on the way (deleting what was typed) takes its rows back without a
// search; bringing back every row costs no sort. A new search or filter starts the shown rows over;
// a new order moves them (a layout change); a change of the source's rows (a place added, changed,
// renamed or gone) reaches the views as rows inserted, changed or removed.
class PlacesFilterModel : public QAbstractProxyModel {
    Q_OBJECT
public:
    explicit PlacesFilterModel(QObject* parent = nullptr);

    // `source` must be a PlacesListModel.
    void setSourceModel(QAbstractItemModel* source) override;

    // Folded and split at blanks before it is compared; blank shows every place.
    void setSearch(const QString& text);
    const QStringList& searchWords() const { return m_words; }
    // None lets every place through.
    void setPlaceFilter(std::function<bool(const SavedPlace&)> filter);
    void setOrder(NameOrder order);
    NameOrder order() const { return m_order; }
    // Whether the whole order is still being made on a worker (the first rows already stand in it).
    bool ordering() const { return m_ordering; }
    // Lists of at least this many rows are put in order on a worker.
    static void setOrderInWorkerFrom(int rows);

    // The place of a row of this model.
    const SavedPlace& placeAt(int row) const;
    // The row that shows the place with this id, or -1.
    int rowOfId(const QString& id) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    QModelIndex sibling(int row, int column, const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;

signals:
    // The whole order arrived from the worker and the rows stand in it.
    void ordered();

private:
    // A search's words and the source rows they showed, kept for the next keystrokes.
    struct Kept {
        QStringList words;
        std::vector<int> shown;
    };

    // Whether the row's folded name holds every word of the search.
    bool matches(int sourceRow) const;
    bool accepts(int sourceRow) const;
    // Source row a sorts before b: by folded name in the order, equal names by the cache's order.
    bool before(int a, int b) const;
    void sortAll();
    void takeOrder(std::vector<int> sorted);
    // Runs `reorder` (which puts m_sorted in a new order) as a layout change that keeps the views'
    // current row and selection on their places.
    void reorderRows(const std::function<void()>& reorder);
    void rank();
    // The shown rows from the order, then each source row's shown row. Forgets the kept searches.
    void collect();
    // The shown rows of the current words, from a kept search where one serves.
    void search();
    void keepShown();
    void indexShown();
    void startOver();
    // Where a source row that passes stands among the shown rows.
    int shownPosition(int sourceRow) const;
    void showRow(int sourceRow);
    void hideRow(int sourceRow);

    void sourceRowsInserted(int first, int last);
    void sourceRowsAboutToBeRemoved(int first, int last);
    void sourceRowsRemoved(int first, int last);
    void sourceDataChanged(
        const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles);

    PlacesListModel* m_places = nullptr;
    QList<QMetaObject::Connection> m_connections;
    QStringList m_words; // folded
    std::function<bool(const SavedPlace&)> m_filter;
    NameOrder m_order = NameOrder::original;
    std::vector<int> m_sorted; // every source row, in the order
    std::vector<int> m_rank; // source row -> its place in m_sorted
    std::vector<int> m_shown; // shown row -> source row; ascending in rank
    std::vector<int> m_shownOf; // source row -> shown row, or -1
    std::vector<Kept> m_kept; // oldest first; valid while the rows, filter and order stay
    bool m_ordering = false;
    quint64 m_orderRound = 0; // which worker's order is still wanted
};

} // namespace orvanta
