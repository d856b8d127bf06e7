#pragma once

#include "models/place.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace orvanta {

// One choice of the map's filter sheet: a collection, or a tag that some place uses.
struct MapCollectionFilter {
    QString id; // "collection:<id>" or "tag:<id>"
    QString name;
    QString icon;

    // Every collection (even an empty one) and every tag in use, mixed and sorted by lower-cased
    // name; a pin or blank icon gives way to the emoji suggested for the name.
    static QList<MapCollectionFilter> options(const QList<PlaceCollection>& collections,
        const QList<PlaceTag>& tags, const QList<SavedPlace>& places);

    bool matches(const SavedPlace& place) const;
    bool operator==(const MapCollectionFilter&) const = default;
};

// What the home map shows: a visit status ("all", "visited", "wish") and the chosen option ids in the
// order they were chosen. Lives only in memory.
struct MapPlaceFilters {
    QString status = QStringLiteral("all");
    QStringList selected;

    bool active() const;
    // The same status with only the selections still offered, in the options' order: a collection
    // deleted meanwhile neither filters nor marks the filter button.
    MapPlaceFilters withAvailable(const QList<MapCollectionFilter>& options) const;
    // "wish" also takes places without a status; with selections, a place in any one of them passes.
    bool matches(const SavedPlace& place, const QList<MapCollectionFilter>& options) const;

    bool operator==(const MapPlaceFilters&) const = default;
};

// MapPlaceFilters::matches prepared once for many places: the selections are resolved to their tags
// and collections up front, so that testing a place compares ids only (a map build tests every
// cached place).
class MapPlaceMatcher {
public:
    MapPlaceMatcher(const MapPlaceFilters& filters, const QList<MapCollectionFilter>& options);
    bool matches(const SavedPlace& place) const;

private:
    enum class Status { all, visited, wish };
    Status m_status = Status::all;
    bool m_anySelection = false;
    QStringList m_tags;
    QStringList m_collections;
};

} // namespace orvanta
