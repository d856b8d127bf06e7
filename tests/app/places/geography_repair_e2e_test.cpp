// The cloud completion of cities and countries against the local stand-in: the job fills a place at
// a gazetteer city, leaves one far out at sea for the user and a complete one alone, and the
// change of revision reaches the places cache; a cancel halfway leaves the job stopped.
#include "core/clock.h"
#include "places/cloud_geography_repair.h"
#include "state/places_state.h"
#include "support/spin_until.h"
#include "support/stand_in_account.h"
#include "support/store_support.h"

#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::test;
using supabase::test::await;

namespace {

SavedPlace placeAt(
    const char* name, double latitude, double longitude, const char* city = "", const char* country = "")
{
    SavedPlace place = manualPlace(QString::fromUtf8(name), latitude, longitude);
    place.city = QString::fromUtf8(city);
    place.country = QString::fromUtf8(country);
    return place;
}

// Waits until the request on its way has landed.
void settle(const CloudGeographyRepair& repair)
{
    ASSERT_TRUE(spinUntil([&] { return !repair.busy(); }, 20000));
}

} // namespace

TEST(GeographyRepairE2E, CompletesFromTheGazetteerAndRefreshesTheCache)
{
    StandInAccount ada = signedInAccount("geography");
    // Saved oldest first: the job works in the order of creation.
    const SavedPlace louvre
        = await(ada.store->save(placeAt("Louvre", 48.8606, 2.3376), QStringLiteral("en")));
    const SavedPlace atSea = await(ada.store->save(placeAt("Mid-Atlantic", 0, -30), QStringLiteral("en")));
    const SavedPlace complete
        = await(ada.store->save(placeAt("Colosseo", 41.8902, 12.4922, "Roma", "IT"), QStringLiteral("en")));
    StandInAccount bob = signedInAccount("geography");
    const SavedPlace bobs
        = await(bob.store->save(placeAt("Tuileries", 48.8635, 2.3275), QStringLiteral("en")));

    PlacesState cache(ada.store.get());
    await(cache.refresh());
    FakeClock clock;
    int refreshes = 0;
    CloudGeographyRepair::Options options;
    options.clock = &clock;
    options.onChanged = [&]() -> QCoro::Task<void> {
        ++refreshes;
        co_await cache.refresh();
    };
    CloudGeographyRepair repair(ada.store.get(), options);

    runDetached(repair.run());
    settle(repair);
    ASSERT_FALSE(repair.failed());
    EXPECT_TRUE(repair.running());
    EXPECT_TRUE(repair.waiting()) << "started, before its first batch";
    EXPECT_EQ(repair.total(), 2);
    EXPECT_EQ(refreshes, 0);

    clock.advance(CloudGeographyRepair::kPollIntervalMs);
    settle(repair);
    ASSERT_FALSE(repair.failed());
    EXPECT_FALSE(repair.running());
    EXPECT_TRUE(repair.finished());
    EXPECT_EQ(std::vector<int>({ repair.total(), repair.checked(), repair.updated(), repair.unresolved() }),
        std::vector<int>({ 2, 2, 1, 1 }));
    EXPECT_EQ(refreshes, 1) << "the new revision refreshes the cache";

    auto find = [&](const SavedPlace& wanted) {
        for (const SavedPlace& place : cache.places())
            if (place.id == wanted.id)
                return place;
        return SavedPlace {};
    };
    EXPECT_EQ(find(louvre).city, "Paris");
    EXPECT_EQ(find(louvre).country, "FR");
    EXPECT_EQ(find(atSea).city, "");
    EXPECT_EQ(find(atSea).country, "");
    EXPECT_EQ(find(complete).city, "Roma");

    // Another user's places are neither counted nor touched.
    const QList<SavedPlace> bobsPlaces = await(bob.store->loadPlaces());
    ASSERT_EQ(bobsPlaces.size(), 1);
    EXPECT_EQ(bobsPlaces[0].city, "");

    // Polling on: the same revision does not refresh again.
    clock.advance(CloudGeographyRepair::kPollIntervalMs);
    settle(repair);
    EXPECT_EQ(refreshes, 1);
    repair.dispose();
    cache.dispose();
}

TEST(GeographyRepairE2E, ACancelHalfwayLeavesTheJobStopped)
{
    StandInAccount ada = signedInAccount("geography");
    for (int i = 0; i < 30; ++i)
        await(ada.store->save(placeAt("Open sea", -10 - i * 0.1, -20), QStringLiteral("en")));
    FakeClock clock;
    CloudGeographyRepair::Options options;
    options.clock = &clock;
    options.stopWhenFinished = true;
    CloudGeographyRepair repair(ada.store.get(), options);

    runDetached(repair.run());
    settle(repair);
    ASSERT_EQ(repair.total(), 30);
    clock.advance(CloudGeographyRepair::kPollIntervalMs);
    settle(repair);
    EXPECT_EQ(repair.checked(), 25);
    EXPECT_TRUE(repair.running());
    EXPECT_FALSE(repair.waiting()) << "a batch was leased";
    clock.advance(CloudGeographyRepair::kPollIntervalMs);
    settle(repair);
    EXPECT_TRUE(repair.waiting()) << "between batches";

    repair.stop();
    settle(repair);
    EXPECT_FALSE(repair.running());
    EXPECT_TRUE(repair.stopped());
    EXPECT_EQ(repair.cancelled(), 1);
    EXPECT_EQ(repair.checked(), 25);
    EXPECT_FALSE(repair.finished());
    // The poll scheduled before the cancel still runs once; a stopped job then ends the page's polling.
    clock.advance(CloudGeographyRepair::kPollIntervalMs);
    settle(repair);
    EXPECT_FALSE(repair.pollScheduled());

    // Unknown actions are refused.
    EXPECT_ANY_THROW(await(ada.travel(TravelOperation::cloudGeography, Json { { "action", "drop" } })));
    repair.dispose();
}
