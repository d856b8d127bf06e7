// The cache brought up to date from what changed instead of reloading the archive: after 30 seconds
// a staleness check asks the data layer for the places written since its mark and applies only
// those; a place stored here replaces its cached one without any read.
#include "core/clock.h"
#include "services/places_store_fake.h"
#include "state/places_state.h"
#include "support/store_support.h"

#include <QCoreApplication>

using namespace orvanta;
using namespace orvanta::test;
using supabase::test::await;

namespace {

SavedPlace stored(const QString& id, const QString& name)
{
    SavedPlace place;
    place.id = id;
    place.name = name;
    place.point = { 45.0, 9.0 };
    return place;
}

QStringList namesOf(const QList<SavedPlace>& places)
{
    QStringList names;
    for (const SavedPlace& place : places)
        names.append(place.name);
    return names;
}

struct CatchUp : ::testing::Test {
    FakeClock clock;
    InMemoryPlacesStore store;
    std::unique_ptr<PlacesState> cache;
    int notified = 0;

    void SetUp() override
    {
        notified = 0;
        store.offersChanges = true;
        store.places = { stored(QStringLiteral("c"), QStringLiteral("Como")),
            stored(QStringLiteral("b"), QStringLiteral("Bergamo")),
            stored(QStringLiteral("a"), QStringLiteral("Aosta")) };
        store.collections = { PlaceCollection { QStringLiteral("k1"), QStringLiteral("Lakes") } };
        cache = std::make_unique<PlacesState>(&store, clock);
        await(cache->refreshUnlessFresh());
        cache->addListener([this] { ++notified; });
        store.calls.clear();
    }
    void TearDown() override { cache->dispose(); }

    // A tab switch once the data is 30 seconds old.
    void staleCheck()
    {
        clock.advance(PlacesState::kStaleAfterMs);
        await(cache->refreshIfStale());
    }
};

TEST_F(CatchUp, AStaleCheckAppliesOnlyWhatChangedElsewhere)
{
    struct Case {
        const char* name;
        std::function<void(InMemoryPlacesStore&)> elsewhere;
        QStringList names; // the cache afterwards
        bool heard;
        bool idsAsked;
    };
    const QList<Case> cases {
        { "nothing changed", [](InMemoryPlacesStore&) {}, { "Como", "Bergamo", "Aosta" }, false, false },
        { "a place edited",
            [](InMemoryPlacesStore& s) {
                s.places[1].name = QStringLiteral("Bergamo Alta");
                s.touch(QStringLiteral("b"));
            },
            { "Como", "Bergamo Alta", "Aosta" }, true, false },
        { "a place added",
            [](InMemoryPlacesStore& s) {
                s.places.prepend(stored(QStringLiteral("d"), QStringLiteral("Domodossola")));
                s.touch(QStringLiteral("d"));
            },
            { "Domodossola", "Como", "Bergamo", "Aosta" }, true, false },
        { "a place deleted", [](InMemoryPlacesStore& s) { s.places.removeAt(0); }, { "Bergamo", "Aosta" },
            true, true },
        { "a place written again as it was", [](InMemoryPlacesStore& s) { s.touch(QStringLiteral("a")); },
            { "Como", "Bergamo", "Aosta" }, false, false },
        { "a collection renamed",
            [](InMemoryPlacesStore& s) { s.collections[0].name = QStringLiteral("Alpine lakes"); },
            { "Como", "Bergamo", "Aosta" }, true, false },
    };
    for (const Case& c : cases) {
        SetUp();
        c.elsewhere(store);
        staleCheck();
        EXPECT_EQ(namesOf(cache->places()), c.names) << c.name;
        EXPECT_EQ(notified > 0, c.heard) << c.name;
        EXPECT_EQ(store.calls.count(QStringLiteral("loadPlaces")), 0) << c.name << ": no full load";
        EXPECT_EQ(store.calls.count(QStringLiteral("loadPlaceChanges")), 1) << c.name;
        EXPECT_EQ(store.calls.contains(QStringLiteral("loadPlaceIds")), c.idsAsked) << c.name;
        EXPECT_EQ(cache->collections(), store.collections) << c.name;
        EXPECT_FALSE(cache->loadFailed()) << c.name;
        // Brought up to date: fresh for another 30 seconds.
        store.calls.clear();
        await(cache->refreshIfStale());
        EXPECT_TRUE(store.calls.isEmpty()) << c.name;
        TearDown();
    }
}

TEST_F(CatchUp, FailuresAndStoresThatCannotTellFallBackToAFullLoad)
{
    // A failed question keeps the lists and says so; the next check reloads everything.
    store.failNext(QStringLiteral("loadPlaceChanges"), BackendError(503, {}, QStringLiteral("busy")));
    staleCheck();
    EXPECT_TRUE(cache->loadFailed());
    EXPECT_EQ(cache->places().size(), 3);
    await(cache->refreshIfStale());
    EXPECT_EQ(store.calls.count(QStringLiteral("loadPlaces")), 1);
    EXPECT_FALSE(cache->loadFailed());

    // A store that gives no mark is read whole.
    store.offersChanges = false;
    await(cache->refresh());
    store.calls.clear();
    staleCheck();
    EXPECT_EQ(store.calls.count(QStringLiteral("loadPlaces")), 1);
    EXPECT_FALSE(store.calls.contains(QStringLiteral("loadPlaceChanges")));
}

TEST_F(CatchUp, AStoredPlaceReplacesItsOwnOrComesFirstWithoutARead)
{
    SavedPlace renamed = store.places[2];
    renamed.name = QStringLiteral("Aosta centro");
    cache->applyStoredPlace(renamed);
    cache->applyStoredPlace(stored(QStringLiteral("e"), QStringLiteral("Edolo")));
    EXPECT_EQ(namesOf(cache->places()), (QStringList { "Edolo", "Como", "Bergamo", "Aosta centro" }));
    cache->removePlace(QStringLiteral("b"));
    cache->removePlace(QStringLiteral("unknown"));
    EXPECT_EQ(namesOf(cache->places()), (QStringList { "Edolo", "Como", "Aosta centro" }));
    EXPECT_EQ(notified, 3);
    EXPECT_TRUE(store.calls.isEmpty());
    // Local writes leave the cache stale: the next check asks at once, and only what changed.
    await(cache->refreshIfStale());
    EXPECT_EQ(store.calls.count(QStringLiteral("loadPlaceChanges")), 1);
    EXPECT_EQ(store.calls.count(QStringLiteral("loadPlaces")), 0);

    // A place stored by a cache of another account is not taken.
    store.setUser(std::nullopt);
    cache->applyStoredPlace(stored(QStringLiteral("f"), QStringLiteral("Feltre")));
    EXPECT_TRUE(cache->places().isEmpty());
}

} // namespace
