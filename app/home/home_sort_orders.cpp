/*
 * Keeps two name orders in memory and mirrors each choice to the preferences. The constructor
 * reads both, and choose() tells the listeners first and then starts a detached write, so the
 * screens never wait for the store.
 */
#include "home/home_sort_orders.h"

#include "core/async.h"
#include "platform/preferences.h"

namespace orvanta {

namespace {

// Key and value are taken by value because choose() may have returned while this is still
// suspended; the store must outlive the write.
QCoro::Task<void> writeOrder(PreferencesStore* preferences, QString key, QString value)
{
    // Failing writes are not reported: the next choice writes again.
    try {
        co_await preferences->setValue(key, value);
    } catch (...) { }
}

} // namespace

NameOrder storedNameOrder(const PreferencesStore* preferences, const QString& key)
{
    // No store reads like nothing stored.
    const std::optional<QVariant> stored = preferences ? preferences->value(key) : std::nullopt;
    if (stored && stored->typeId() == QMetaType::QString)
        return nameOrderFromName(stored->toString());
    return NameOrder::original;
}

HomeSortOrders::HomeSortOrders(PreferencesStore* preferences)
    : m_preferences(preferences)
    , m_places(storedNameOrder(preferences, kPlaceSortKey))
    , m_collections(storedNameOrder(preferences, kCollectionSortKey))
{ }

HomeSortOrders::~HomeSortOrders() = default;

void HomeSortOrders::choose(List list, NameOrder order)
{
    notifier(list).setValue(order);
    if (m_preferences)
        runDetached(writeOrder(m_preferences, list == List::places ? kPlaceSortKey : kCollectionSortKey,
                        nameOrderName(order)),
            list == List::places ? QStringLiteral("sort write") : QStringLiteral("collection sort write"));
}

void HomeSortOrders::dispose()
{
    m_places.dispose();
    m_collections.dispose();
}

} // namespace orvanta
