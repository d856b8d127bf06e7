#pragma once

#include "models/name_order.h"
#include "models/place.h"
#include "services/places_store.h"

#include <QAbstractListModel>
#include <QList>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>
#include <functional>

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
    // The row of the place with this id, or -1.
    int rowOfId(const QString& id) const;

private:
    void follow(const PlacesChange& change);
    void reload();

    PlacesState* m_cache;
    StoreSubscription m_subscription;
    QList<SavedPlace> m_places;
    QList<QString> m_folded; // index for index
};

// The places a list shows: those whose folded name holds every word of the search and that the
// filter lets through, in a name order. A keystroke filters the rows already there; nothing is
// built again.
class PlacesFilterModel : public QSortFilterProxyModel {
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

    // The place of a row of this model.
    const SavedPlace& placeAt(int row) const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    PlacesListModel* m_places = nullptr;
    QStringList m_words; // folded
    std::function<bool(const SavedPlace&)> m_filter;
    NameOrder m_order = NameOrder::original;
};

} // namespace orvanta
