// Collections and tags against the local stand-in backend: a collection's life through the cache
// (create, add a saved place offered by the picker, rename, delete with the places kept), the tag
// name rules, and another user's collection.
#include "places/ui/collection_contents_page.h"
#include "state/places_state.h"
#include "support/stand_in_account.h"
#include "support/store_support.h"

#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::test;
using supabase::test::await;

namespace {

Json tag(const QString& name, const QString& icon)
{
    return Json { { "name", name.toStdString() }, { "icon", icon.toStdString() } };
}

} // namespace

TEST(CollectionsE2E, ACollectionLivesThroughTheCacheAndItsPlacesOutliveIt)
{
    StandInAccount ada = signedInAccount("collections");
    const PlaceCollection created = await(ada.store->createCollection(
        QStringLiteral("Trip"), PlaceCollection::kDefaultColor, QString(), QStringLiteral("📍")));
    const SavedPlace saved
        = await(ada.store->save(manualPlace(QStringLiteral("Sàn Marco")), QStringLiteral("it")));
    PlacesState cache(ada.store.get());
    await(cache.refresh());

    // The query differs from "Sàn Marco" in case, accent and spacing, and must still find it. The
    // false flag marks the id as a collection, not a tag.
    const QList<SavedPlace> offered
        = savedPlaceCandidates(cache, created.id, false, QStringLiteral(" san  marco"));
    ASSERT_EQ(offered.size(), 1);
    await(cache.addPlaceToCollection(*offered[0].id, created.id, false));
    // Membership shows in the cache without a refresh, and the place is no longer offered, even
    // with no search text.
    EXPECT_EQ(collectionMembers(cache, created.id, false, NameOrder::ascending).size(), 1);
    EXPECT_TRUE(savedPlaceCandidates(cache, created.id, false, {}).isEmpty());

    await(cache.renameCollection(created.id, QStringLiteral("Beach days"), false, QStringLiteral("🏖️")));
    // Reloads from the backend, so that the heading check covers what was stored and not just the
    // cache's own change.
    await(cache.refresh());
    EXPECT_EQ(collectionHeading(cache, created.id, false, {}, {}),
        std::make_pair(QStringLiteral("Beach days"), QStringLiteral("🏖️")));

    await(cache.deleteCollectionFilter(created.id, false));
    await(cache.refresh());
    EXPECT_TRUE(cache.collections().isEmpty());
    // Deleting the collection takes away the membership only: the same place is still there under
    // its id.
    ASSERT_EQ(cache.places().size(), 1);
    EXPECT_EQ(cache.places()[0].id, saved.id);
    EXPECT_FALSE(cache.places()[0].isInCollection(created.id));
    cache.dispose();
}

TEST(CollectionsE2E, TagNamesAreUniquePerUserAndBounded)
{
    StandInAccount ada = signedInAccount("tags");
    // Both sign-ins pass the same label, yet they count as two users: Bob may use a tag name that
    // Ada already has.
    StandInAccount bob = signedInAccount("tags");
    await(ada.travel(TravelOperation::saveTag, tag(QStringLiteral("Museums"), QStringLiteral("🏛️"))));
    struct Case {
        const char* name;
        StandInAccount* who;
        QString tagName;
        bool accepted;
    };
    // The cases run in order against the "Museums" tag saved above. The emoji row is 160 UTF-16
    // units but 80 code points and fits, while 81 plain letters do not.
    const Case cases[] = {
        { "same name, other case and spaces", &ada, QStringLiteral(" museums "), false },
        { "same name, another user", &bob, QStringLiteral("Museums"), true },
        { "80 emoji", &ada, QStringLiteral("🏔").repeated(80), true },
        { "81 code points", &ada, QStringLiteral("a").repeated(81), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool accepted = true;
        // The backend's refusal arrives as an exception out of await, so no exception means the
        // name was accepted.
        try {
            await(c.who->travel(TravelOperation::saveTag, tag(c.tagName, QStringLiteral("🎨"))));
        } catch (const std::exception&) {
            accepted = false;
        }
        EXPECT_EQ(accepted, c.accepted);
    }
    const Json listed = await(ada.travel(TravelOperation::loadTags));
    // Ada has "Museums" and the 80 emoji. The refused names left nothing behind, and Bob's tag is
    // not in her list.
    EXPECT_EQ(listed.size(), 2);
}

TEST(CollectionsE2E, AnotherUsersCollectionCannotBeFilled)
{
    StandInAccount ada = signedInAccount("owner");
    StandInAccount bob = signedInAccount("intruder");
    const PlaceCollection adas = await(ada.store->createCollection(
        QStringLiteral("Private"), PlaceCollection::kDefaultColor, QString(), QStringLiteral("🔒")));
    const SavedPlace bobs
        = await(bob.store->save(manualPlace(QStringLiteral("Bob's café")), QStringLiteral("en")));
    // Bob uses the real id of Ada's collection, so the refusal is about ownership and not about an
    // unknown id.
    EXPECT_ANY_THROW(await(bob.store->addPlaceToCollection(*bobs.id, adas.id, false)));
    // Loaded afresh, to show that the failed call left no membership on Bob's place.
    const QList<SavedPlace> reloaded = await(bob.store->loadPlaces());
    ASSERT_EQ(reloaded.size(), 1);
    EXPECT_FALSE(reloaded[0].isInCollection(adas.id));
}
