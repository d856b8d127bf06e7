#include "models/saved_place_index.h"

#include <algorithm>

namespace orvanta {

void SavedPlaceIndex::update(const QList<SavedPlace>& places) const
{
    if (m_filled && places.constData() == m_places.constData() && places.size() == m_places.size())
        return;
    QHash<QString, int> ids;
    QMultiHash<QString, int> names;
    ids.reserve(places.size());
    names.reserve(places.size());
    // Backwards, so that the first of two places with one id is the one kept.
    for (int i = int(places.size()) - 1; i >= 0; --i) {
        const SavedPlace& place = places[i];
        if (place.id)
            ids.insert(*place.id, i);
        names.insert(place.name.toCaseFolded(), i);
    }
    m_ids = std::move(ids);
    m_names = std::move(names);
    m_places = places;
    m_filled = true;
}

int SavedPlaceIndex::indexOfId(const QList<SavedPlace>& places, const QString& id) const
{
    update(places);
    return m_ids.value(id, -1);
}

QList<int> SavedPlaceIndex::indexesOfName(const QList<SavedPlace>& places, const QString& name) const
{
    update(places);
    QList<int> found = m_names.values(name.toCaseFolded());
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace orvanta
