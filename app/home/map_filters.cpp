#include "home/map_filters.h"

namespace orvanta {

namespace {

const QString kCollectionPrefix = QStringLiteral("collection:");
const QString kTagPrefix = QStringLiteral("tag:");

} // namespace

bool MapCollectionFilter::matches(const SavedPlace& place) const
{
    if (id.startsWith(kTagPrefix))
        return place.tagIds.contains(id.mid(kTagPrefix.size()));
    return place.isInCollection(id.mid(kCollectionPrefix.size()));
}

bool MapPlaceFilters::active() const
{
    return status != QLatin1String("all") || !selected.isEmpty();
}

MapPlaceFilters MapPlaceFilters::withAvailable(const QList<MapCollectionFilter>& options) const
{
    MapPlaceFilters narrowed;
    narrowed.status = status;
    for (const MapCollectionFilter& option : options)
        if (selected.contains(option.id) && !narrowed.selected.contains(option.id))
            narrowed.selected.append(option.id);
    return narrowed;
}

bool MapPlaceFilters::matches(const SavedPlace& place, const QList<MapCollectionFilter>& options) const
{
    const bool visited = place.visitStatus == QStringLiteral("visited");
    if (status == QLatin1String("visited") && !visited)
        return false;
    if (status == QLatin1String("wish") && visited)
        return false;
    if (selected.isEmpty())
        return true;
    for (const MapCollectionFilter& option : options)
        if (selected.contains(option.id) && option.matches(place))
            return true;
    return false;
}

} // namespace orvanta
