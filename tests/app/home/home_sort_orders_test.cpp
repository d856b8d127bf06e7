// The home's sort orders without the home: read once, shown at once on a choice, written per list.
#include "home/home_sort_orders.h"
#include "platform/preferences.h"
#include "support/task_capture.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

void settle()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

TEST(HomeSortOrdersTest, EachListReadsAndWritesItsOwnKey)
{
    using List = HomeSortOrders::List;
    MemoryPreferences preferences;
    capture(preferences.setValue(kPlaceSortKey, QStringLiteral("ascending")));
    capture(preferences.setValue(kCollectionSortKey, QStringLiteral("sideways")));
    HomeSortOrders orders(&preferences);
    EXPECT_EQ(orders.order(List::places), NameOrder::ascending);
    EXPECT_EQ(orders.order(List::collections), NameOrder::original)
        << "an unknown word is the list's own order";

    int heard = 0;
    orders.notifier(List::collections).addListener([&heard] { ++heard; });
    orders.choose(List::collections, NameOrder::descending);
    settle();
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(preferences.value(kCollectionSortKey), QVariant("descending"));
    EXPECT_EQ(preferences.value(kPlaceSortKey), QVariant("ascending")) << "the other list keeps its key";

    // A failed write keeps the choice for this run; the next choice writes again.
    preferences.setFailWrites(true);
    orders.choose(List::places, NameOrder::descending);
    settle();
    EXPECT_EQ(orders.order(List::places), NameOrder::descending);
    EXPECT_EQ(preferences.value(kPlaceSortKey), QVariant("ascending"));
    preferences.setFailWrites(false);
    orders.choose(List::places, NameOrder::original);
    settle();
    EXPECT_EQ(preferences.value(kPlaceSortKey), QVariant("original"));

    // Without preferences the orders still follow the choices.
    HomeSortOrders memoryOnly(nullptr);
    EXPECT_EQ(memoryOnly.order(List::places), NameOrder::original);
    memoryOnly.choose(List::places, NameOrder::ascending);
    EXPECT_EQ(memoryOnly.order(List::places), NameOrder::ascending);

    orders.dispose();
    orders.choose(List::collections, NameOrder::ascending);
    EXPECT_EQ(heard, 1) << "a disposed order tells nobody";
}

} // namespace
