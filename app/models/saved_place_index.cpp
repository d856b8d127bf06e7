#include "models/saved_place_index.h"

#include "models/tour.h"

#include <QSet>
#include <algorithm>

namespace orvanta {

namespace {

QString providerKey(const SavedPlace& place)
{
    return place.provider + QLatin1Char('\n') + place.providerId.value_or(QString());
}

bool byProvider(const SavedPlace& place)
{
    return place.provider != QLatin1String("manual") && place.providerId && !place.providerId->isEmpty();
}

// The hashes count a place from the end of the list: the cache puts new places first, which then
// moves no entry of the places after them. Counting is its own inverse: a row gives the entry, an
// entry the row.
int fromEnd(qsizetype size, int at)
{
    return at < 0 ? -1 : int(size) - 1 - at;
}

// Every entry from `from` on (counted from the end: the places before a row) moves by `by`.
template <typename Hash> void shiftEntries(Hash& hash, int from, int by)
{
    for (auto it = hash.begin(); it != hash.end(); ++it)
        if (it.value() >= from)
            it.value() += by;
}

} // namespace

bool SavedPlaceIndex::holds(const QList<SavedPlace>& places) const
{
    return m_list.knows(places);
}

bool SavedPlaceIndex::adopt(SavedPlaceIndex built, const QList<SavedPlace>& places)
{
    // The copy `built` holds shares the list's buffer only while neither was changed: a write
    // would have copied one of them.
    if (!built.holds(places))
        return false;
    m_ids = std::move(built.m_ids);
    m_names = std::move(built.m_names);
    m_providers = std::move(built.m_providers);
    m_nameKeys = std::move(built.m_nameKeys);
    m_identitiesFilled = built.m_identitiesFilled;
    m_list.take(places);
    return true;
}

void SavedPlaceIndex::update(const QList<SavedPlace>& places) const
{
    if (holds(places))
        return;
    const qsizetype size = places.size();
    QHash<QString, int> ids;
    QMultiHash<QString, int> names;
    ids.reserve(size);
    names.reserve(size);
    // Backwards, so that the first of two places with one id is the one kept.
    for (int i = int(size) - 1; i >= 0; --i) {
        const SavedPlace& place = places[i];
        if (place.id)
            ids.insert(*place.id, fromEnd(size, i));
        names.insert(place.name.toCaseFolded(), fromEnd(size, i));
    }
    m_ids = std::move(ids);
    m_names = std::move(names);
    m_list.take(places);
    m_providers.clear();
    m_nameKeys.clear();
    m_identitiesFilled = false;
}

void SavedPlaceIndex::indexIdentities(const QList<SavedPlace>& places) const
{
    if (m_identitiesFilled)
        return;
    const qsizetype size = places.size();
    QMultiHash<QString, int> providers;
    QMultiHash<QString, int> keys;
    keys.reserve(size);
    for (int i = int(size) - 1; i >= 0; --i) {
        const SavedPlace& place = places[i];
        if (byProvider(place))
            providers.insert(providerKey(place), fromEnd(size, i));
        const QString key = tourPlaceNameKey(place.name);
        if (!key.isEmpty())
            keys.insert(key, fromEnd(size, i));
    }
    m_providers = std::move(providers);
    m_nameKeys = std::move(keys);
    m_identitiesFilled = true;
}

int SavedPlaceIndex::indexOfSamePlace(const QList<SavedPlace>& places, const SavedPlace& place) const
{
    update(places);
    indexIdentities(places);
    const qsizetype size = places.size();
    int best = -1;
    const auto consider = [&](int entry) {
        const int at = fromEnd(size, entry);
        if (entry >= 0 && (best < 0 || at < best) && sameTourPlace(places[at], place))
            best = at;
    };
    // Every place the test can accept shares the id, the provider id or the name key.
    if (place.id && !place.id->isEmpty())
        consider(m_ids.value(*place.id, -1));
    if (byProvider(place))
        for (const int entry : m_providers.values(providerKey(place)))
            consider(entry);
    const QString key = tourPlaceNameKey(place.name);
    if (!key.isEmpty())
        for (const int entry : m_nameKeys.values(key))
            consider(entry);
    return best;
}

void SavedPlaceIndex::follow(
    const QList<SavedPlace>& places, const QList<std::pair<int, SavedPlace>>& written) const
{
    const auto unfollowable = [&places](const std::pair<int, SavedPlace>& entry) {
        return entry.first < 0 || entry.first >= places.size()
            || places.at(entry.first).id != entry.second.id;
    };
    if (!m_list.knewBefore(places) || places.size() != m_list.size()
        || std::any_of(written.cbegin(), written.cend(), unfollowable)) {
        m_list.forget();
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
        const int at = fromEnd(places.size(), row);
        const SavedPlace& before = entry.second;
        const SavedPlace& now = places.at(row);
        if (now.name != before.name) {
            m_names.remove(before.name.toCaseFolded(), at);
            m_names.insert(now.name.toCaseFolded(), at);
        }
        if (!m_identitiesFilled)
            continue;
        if (byProvider(before))
            m_providers.remove(providerKey(before), at);
        if (byProvider(now))
            m_providers.insert(providerKey(now), at);
        if (now.name != before.name) {
            if (const QString key = tourPlaceNameKey(before.name); !key.isEmpty())
                m_nameKeys.remove(key, at);
            if (const QString key = tourPlaceNameKey(now.name); !key.isEmpty())
                m_nameKeys.insert(key, at);
        }
    }
    m_list.take(places);
}

void SavedPlaceIndex::followInserted(const QList<SavedPlace>& places, int row) const
{
    const qsizetype size = places.size();
    if (!m_list.knewBefore(places) || size != m_list.size() + 1 || row < 0 || row >= size) {
        m_list.forget();
        m_identitiesFilled = false;
        return;
    }
    // The places before the new one are one further from the end; none when it comes first.
    const int before = fromEnd(size, row);
    if (row > 0) {
        shiftEntries(m_ids, before, 1);
        shiftEntries(m_names, before, 1);
        if (m_identitiesFilled) {
            shiftEntries(m_providers, before, 1);
            shiftEntries(m_nameKeys, before, 1);
        }
    }
    const SavedPlace& place = places.at(row);
    // Of two places with one id the first is the one found.
    if (place.id) {
        const auto found = m_ids.constFind(*place.id);
        if (found == m_ids.cend() || fromEnd(size, found.value()) > row)
            m_ids.insert(*place.id, before);
    }
    m_names.insert(place.name.toCaseFolded(), before);
    if (m_identitiesFilled) {
        if (byProvider(place))
            m_providers.insert(providerKey(place), before);
        if (const QString key = tourPlaceNameKey(place.name); !key.isEmpty())
            m_nameKeys.insert(key, before);
    }
    m_list.take(places);
}

void SavedPlaceIndex::followRemoved(const QList<SavedPlace>& places, int row, const SavedPlace& removed) const
{
    const qsizetype was = m_list.size();
    // A held list says what stood at the row; the owner's list has changed already and is trusted.
    const QList<SavedPlace>* before = m_list.held();
    if (!m_list.knewBefore(places) || places.size() + 1 != was || row < 0 || row >= was
        || (before && before->at(row).id != removed.id)) {
        m_list.forget();
        m_identitiesFilled = false;
        return;
    }
    const int at = fromEnd(was, row);
    m_names.remove(removed.name.toCaseFolded(), at);
    bool idFreed = false;
    if (removed.id && m_ids.value(*removed.id, -1) == at) {
        m_ids.remove(*removed.id);
        idFreed = true;
    }
    if (m_identitiesFilled) {
        if (byProvider(removed))
            m_providers.remove(providerKey(removed), at);
        if (const QString key = tourPlaceNameKey(removed.name); !key.isEmpty())
            m_nameKeys.remove(key, at);
    }
    // The places before it are one nearer the end; none when it was first.
    if (row > 0) {
        shiftEntries(m_ids, at + 1, -1);
        shiftEntries(m_names, at + 1, -1);
        if (m_identitiesFilled) {
            shiftEntries(m_providers, at + 1, -1);
            shiftEntries(m_nameKeys, at + 1, -1);
        }
    }
    // Another place with the same id, if the list holds one, is now the first.
    if (idFreed) {
        for (int i = row; i < places.size(); ++i) {
            if (places.at(i).id == removed.id) {
                m_ids.insert(*removed.id, fromEnd(places.size(), i));
                break;
            }
        }
    }
    m_list.take(places);
}

int SavedPlaceIndex::indexOfId(const QList<SavedPlace>& places, const QString& id) const
{
    update(places);
    return fromEnd(places.size(), m_ids.value(id, -1));
}

QList<int> SavedPlaceIndex::indexesOfName(const QList<SavedPlace>& places, const QString& name) const
{
    update(places);
    QList<int> found = m_names.values(name.toCaseFolded());
    for (int& entry : found)
        entry = fromEnd(places.size(), entry);
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace orvanta
