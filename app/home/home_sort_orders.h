#pragma once

#include "core/change_notifier.h"
#include "models/name_order.h"

#include <QString>

namespace orvanta {

class PreferencesStore;

inline const QString kPlaceSortKey = QStringLiteral("orvanta.sort.places");
inline const QString kCollectionSortKey = QStringLiteral("orvanta.sort.collections");

// The order stored under `key`; the list's own order for a missing or unknown word.
NameOrder storedNameOrder(const PreferencesStore* preferences, const QString& key);

// The name orders of the home's lists, without a widget: the places (map list, Locations, a
// collection's contents) and the collections. Each is read from the device's preferences once and
// written on every choice; a failed write keeps the choice for this run, the next choice writes again.
// The screens listen to the notifiers.
class HomeSortOrders {
public:
    enum class List { places, collections };

    explicit HomeSortOrders(PreferencesStore* preferences);
    ~HomeSortOrders();

    ValueNotifier<NameOrder>& notifier(List list) { return list == List::places ? m_places : m_collections; }
    NameOrder order(List list) const
    {
        return list == List::places ? m_places.value() : m_collections.value();
    }
    void choose(List list, NameOrder order);
    // The home ends: listeners are told nothing more.
    void dispose();

private:
    PreferencesStore* m_preferences;
    ValueNotifier<NameOrder> m_places;
    ValueNotifier<NameOrder> m_collections;
};

} // namespace orvanta
