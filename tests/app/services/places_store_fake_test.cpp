// The in-memory data layer that screen tests use keeps the rules those screens rely on, and the
// app-wide cache works over it.
#include "services/places_store_fake.h"
#include "state/places_state.h"
#include "support/store_support.h"

using namespace orvanta;
using namespace orvanta::test;
using supabase::test::await;

// Walks one place through the fake store and a PlacesState built over it: a signed-out failure, a
// save, a refresh, a status toggle through the cache, deletion and sign-out. The cache takes a
// pointer to the store, so the store is declared first and outlives it. Its place list is filled
// by refresh and emptied by the store's sign-out without another refresh.
TEST(InMemoryPlacesStore, KeepsTheDataLayerRulesAndDrivesTheCache)
{
    InMemoryPlacesStore store(std::nullopt);
    EXPECT_EQ(failureOf<AuthError>(store.loadPlaces()), "Sign in required");

    PlacesState cache(&store);
    store.setUser(QStringLiteral("user-1"));
    const SavedPlace saved
        = await(store.save(manualPlace().withPendingPhoto(jpegDraft()), QStringLiteral("en")));
    ASSERT_TRUE(saved.id);
    EXPECT_TRUE(toQString(saved.photos.at(0)["path"]).startsWith(QLatin1String("user-1/")));
    EXPECT_FALSE(saved.pendingPhoto);
    EXPECT_EQ(failureOf<ArgumentError>(store.save(manualPlace(QStringLiteral(" ")), QStringLiteral("en"))),
        "A name and a valid location are required");

    await(cache.refresh());
    ASSERT_EQ(cache.places().size(), 1);
    EXPECT_EQ(await(cache.toggleVisitStatus(*saved.id)).visitStatus, "visited");

    // The armed failure serves one call: the first deletion throws it, the second goes through,
    // and the third fails because the row is gone.
    store.failNext(
        QStringLiteral("deletePlace"), BackendError(500, QStringLiteral("XX000"), QStringLiteral("down")));
    EXPECT_EQ(failureOf<BackendError>(store.deletePlace(*saved.id)), "down");
    await(store.deletePlace(*saved.id));
    EXPECT_EQ(failureOf<StateError>(store.deletePlace(*saved.id)), "Deletion not confirmed");

    store.setUser(std::nullopt);
    EXPECT_TRUE(cache.places().isEmpty()) << "a sign-out empties the cache";
    cache.dispose();
}
