#include "models/saved_place_index.h"

#include "models/tour.h"

#include <QSet>
#include <algorithm>

namespace orvanta {

bool SavedPlaceIndex::holds(const QList<SavedPlace>& places) const
{
    return m_filled && places.constData() == m_places.constData() && places.size() == m_places.size();
}

void SavedPlaceIndex::update(const QList<SavedPlace>& places) const
{
    if (holds(places))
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

bool byProvider(const SavedPlace& place)
{
    return place.provider != QLatin1String("manual") && place.providerId && !place.providerId->isEmpty();
}

// Every entry at `from` or after it moves by `by` rows.
template <typename Hash> void shiftRows(Hash& hash, int from, int by)
{
    for (auto it = hash.begin(); it != hash.end(); ++it)
        if (it.value() >= from)
            it.value() += by;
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
        if (byProvider(place))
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
    if (byProvider(place))
        for (const int at : m_providers.values(providerKey(place)))
            consider(at);
    const QString key = tourPlaceNameKey(place.name);
    if (!key.isEmpty())
        for (const int at : m_nameKeys.values(key))
            consider(at);
    return best;
}

void SavedPlaceIndex::follow(
    const QList<SavedPlace>& places, const QList<std::pair<int, SavedPlace>>& written) const
{
    const auto unfollowable = [&places](const std::pair<int, SavedPlace>& entry) {
        return entry.first < 0 || entry.first >= places.size()
            || places.at(entry.first).id != entry.second.id;
    };
    if (!m_filled || places.size() != m_places.size()
        || std::any_of(written.cbegin(), written.cend(), unfollowable)) {
        m_filled = false;
        m_identitiesFilled = false;
        return;
    }
    // A row written twice moves its entries once, from what the index last saw there.
    QSet<int> moved;
    for (const auto& entry : written) {
        const int row = entry.first;
        if (moved.contains(row))
            continue;
        moved.insert(row);
        const SavedPlace& before = entry.second;
        const SavedPlace& now = places.at(row);
        if (now.name != before.name) {
            m_names.remove(before.name.toCaseFolded(), row);
            m_names.insert(now.name.toCaseFolded(), row);
        }
        if (!m_identitiesFilled)
            continue;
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

void SavedPlaceIndex::followInserted(const QList<SavedPlace>& places, int row) const
{
    if (!m_filled || places.size() != m_places.size() + 1 || row < 0 || row >= places.size()) {
        m_filled = false;
        m_identitiesFilled = false;
        return;
    }
    shiftRows(m_ids, row, 1);
    shiftRows(m_names, row, 1);
    const SavedPlace& place = places.at(row);
    // Of two places with one id the first is the one found.
    if (place.id) {
        const auto found = m_ids.constFind(*place.id);
        if (found == m_ids.cend() || found.value() > row)
            m_ids.insert(*place.id, row);
    }
    m_names.insert(place.name.toCaseFolded(), row);
    if (m_identitiesFilled) {
        shiftRows(m_providers, row, 1);
        shiftRows(m_nameKeys, row, 1);
        if (byProvider(place))
            m_providers.insert(providerKey(place), row);
        if (const QString key = tourPlaceNameKey(place.name); !key.isEmpty())
            m_nameKeys.insert(key, row);
    }
    m_places = places;
}

void SavedPlaceIndex::followRemoved(const QList<SavedPlace>& places, int row, const SavedPlace& removed) const
{
    if (!m_filled || places.size() + 1 != m_places.size() || row < 0 || row >= m_places.size()
        || m_places.at(row).id != removed.id) {
        m_filled = false;
        m_identitiesFilled = false;
        return;
    }
    m_names.remove(removed.name.toCaseFolded(), row);
    bool idFreed = false;
    if (removed.id && m_ids.value(*removed.id, -1) == row) {
        m_ids.remove(*removed.id);
        idFreed = true;
    }
    shiftRows(m_ids, row + 1, -1);
    shiftRows(m_names, row + 1, -1);
    // Another place with the same id, if the list holds one, is now the first.
    if (idFreed) {
        for (int i = row; i < places.size(); ++i) {
            if (places.at(i).id == removed.id) {
                m_ids.insert(*removed.id, i);
                break;
            }
        }
    }
    if (m_identitiesFilled) {
        if (byProvider(removed))
            m_providers.remove(providerKey(removed), row);
        if (const QString key = tourPlaceNameKey(removed.name); !key.isEmpty())
            m_nameKeys.remove(key, row);
        shiftRows(m_providers, row + 1, -1);
        shiftRows(m_nameKeys, row + 1, -1);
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
