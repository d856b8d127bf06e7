#include "models/saved_place_index.h"

#include "models/tour.h"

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
    m_providers.clear();
    m_nameKeys.clear();
    m_identitiesFilled = false;
}

namespace {

QString providerKey(const SavedPlace& place)
{
    return place.provider + QLatin1Char('\n') + place.providerId.value_or(QString());
}

} // namespace

void SavedPlaceIndex::indexIdentities(const QList<SavedPlace>& places) const
{
    if (m_identitiesFilled)
        return;
    QMultiHash<QString, int> providers;
    QMultiHash<QString, int> keys;
    keys.reserve(places.size());
    for (int i = int(places.size()) - 1; i >= 0; --i) {
        const SavedPlace& place = places[i];
        if (place.provider != QLatin1String("manual") && place.providerId && !place.providerId->isEmpty())
            providers.insert(providerKey(place), i);
        const QString key = tourPlaceNameKey(place.name);
        if (!key.isEmpty())
            keys.insert(key, i);
    }
    m_providers = std::move(providers);
    m_nameKeys = std::move(keys);
    m_identitiesFilled = true;
}

int SavedPlaceIndex::indexOfSamePlace(const QList<SavedPlace>& places, const SavedPlace& place) const
{
    update(places);
    indexIdentities(places);
    int best = -1;
    const auto consider = [&](int at) {
        if (at >= 0 && (best < 0 || at < best) && sameTourPlace(places[at], place))
            best = at;
    };
    // Every place the test can accept shares the id, the provider id or the name key.
    if (place.id && !place.id->isEmpty())
        consider(m_ids.value(*place.id, -1));
    if (place.provider != QLatin1String("manual") && place.providerId && !place.providerId->isEmpty())
        for (const int at : m_providers.values(providerKey(place)))
            consider(at);
    const QString key = tourPlaceNameKey(place.name);
    if (!key.isEmpty())
        for (const int at : m_nameKeys.values(key))
            consider(at);
    return best;
}

void SavedPlaceIndex::follow(const QList<SavedPlace>& places, int row, const SavedPlace& before) const
{
    if (!m_filled || places.size() != m_places.size() || row < 0 || row >= places.size()
        || places.at(row).id != before.id) {
        m_filled = false;
        m_identitiesFilled = false;
        return;
    }
    const SavedPlace& now = places.at(row);
    if (now.name != before.name) {
        m_names.remove(before.name.toCaseFolded(), row);
        m_names.insert(now.name.toCaseFolded(), row);
    }
    if (m_identitiesFilled) {
        const auto byProvider = [](const SavedPlace& place) {
            return place.provider != QLatin1String("manual") && place.providerId
                && !place.providerId->isEmpty();
        };
        if (byProvider(before))
            m_providers.remove(providerKey(before), row);
        if (byProvider(now))
            m_providers.insert(providerKey(now), row);
        if (now.name != before.name) {
            if (const QString key = tourPlaceNameKey(before.name); !key.isEmpty())
                m_nameKeys.remove(key, row);
            if (const QString key = tourPlaceNameKey(now.name); !key.isEmpty())
                m_nameKeys.insert(key, row);
        }
    }
    m_places = places;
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
