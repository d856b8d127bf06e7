#include "home/map_filters.h"

#include "models/collection_presentation.h"

#include <algorithm>

namespace orvanta {

namespace {

const QString kCollectionPrefix = QStringLiteral("collection:");
const QString kTagPrefix = QStringLiteral("tag:");

} // namespace

QList<MapCollectionFilter> MapCollectionFilter::options(
    const QList<PlaceCollection>& collections, const QList<PlaceTag>& tags, const QList<SavedPlace>& places)
{
    QList<MapCollectionFilter> options;
    for (const PlaceCollection& collection : collections)
        options.append({ kCollectionPrefix + collection.id, collection.name,
            collectionDisplayIcon(collection.name, collection.icon) });
    for (const PlaceTag& tag : tags) {
        const bool used = std::any_of(
            places.begin(), places.end(), [&](const SavedPlace& place) { return place.tagIds.contains(tag.id); });
        if (used)
            options.append({ kTagPrefix + tag.id, tag.name, collectionDisplayIcon(tag.name, tag.icon) });
    }
    // Plain code-unit order of the lower-cased names; collections and tags mix.
    std::stable_sort(options.begin(), options.end(), [](const MapCollectionFilter& a, const MapCollectionFilter& b) {
        return a.name.toLower() < b.name.toLower();
    });
    return options;
}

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
