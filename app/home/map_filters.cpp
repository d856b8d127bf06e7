/*
 * Builds the choices of the map's filter and tests places against the chosen ones. Collections and
 * tags share one list, told apart by the prefix of their ids, which options() adds and the
 * matching code cuts off again. MapPlaceFilters holds the user's choice and passes its test on to
 * a MapPlaceMatcher.
 */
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
        // A tag that no place carries would only empty the map, so it is not offered.
        const bool used = std::any_of(places.begin(), places.end(),
            [&](const SavedPlace& place) { return place.tagIds.contains(tag.id); });
        if (used)
            options.append({ kTagPrefix + tag.id, tag.name, collectionDisplayIcon(tag.name, tag.icon) });
    }
    // Plain code-unit order of the lower-cased names; collections and tags mix.
    std::stable_sort(
        options.begin(), options.end(), [](const MapCollectionFilter& a, const MapCollectionFilter& b) {
            // The sort is stable, so a collection and a tag with equal lower-cased names keep the
            // order they were added in: the collection first.
            return a.name.toLower() < b.name.toLower();
        });
    return options;
}

bool MapCollectionFilter::matches(const SavedPlace& place) const
{
    // "tag:7" is tested as tag "7"; an id without the tag prefix is taken for a collection's.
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
    // Walking the options gives their order: "b", "x", "a" selected with "a", "b" offered becomes
    // "a", "b".
    for (const MapCollectionFilter& option : options)
        if (selected.contains(option.id) && !narrowed.selected.contains(option.id))
            narrowed.selected.append(option.id);
    return narrowed;
}

bool MapPlaceFilters::matches(const SavedPlace& place, const QList<MapCollectionFilter>& options) const
{
    return MapPlaceMatcher(*this, options).matches(place);
}

MapPlaceMatcher::MapPlaceMatcher(const MapPlaceFilters& filters, const QList<MapCollectionFilter>& options)
{
    if (filters.status == QLatin1String("visited"))
        m_status = Status::visited;
    else if (filters.status == QLatin1String("wish"))
        m_status = Status::wish;
    // Taken from the raw selection, not from the resolved lists. Otherwise a selection whose
    // options are all gone would count as no selection and let every place through.
    m_anySelection = !filters.selected.isEmpty();
    // Only offered choices filter; a selection no longer offered lets nothing through by itself.
    for (const MapCollectionFilter& option : options) {
        if (!filters.selected.contains(option.id))
            continue;
        if (option.id.startsWith(kTagPrefix))
            m_tags.append(option.id.mid(kTagPrefix.size()));
        else
            m_collections.append(option.id.mid(kCollectionPrefix.size()));
    }
}

bool MapPlaceMatcher::matches(const SavedPlace& place) const
{
    static const QString visitedStatus = QStringLiteral("visited");
    const bool visited = place.visitStatus == visitedStatus;
    // The status is a condition of its own: a place must pass it before one matching tag or
    // collection is enough.
    if ((m_status == Status::visited && !visited) || (m_status == Status::wish && visited))
        return false;
    if (!m_anySelection)
        return true;
    for (const QString& tag : m_tags)
        if (place.tagIds.contains(tag))
            return true;
    for (const QString& collection : m_collections)
        if (place.isInCollection(collection))
            return true;
    return false;
}

} // namespace orvanta
