/*
 * Drives PlacesState over fake stores that can hold back their answers, so each test decides when
 * loads, edits and account changes overlap. Building a state starts its first refresh; `capture`
 * then runs later calls and records their value or error, while `release` and `releaseAll` let
 * held answers through. The tests check the cached lists together with `lastRefresh`, `loading`
 * and the number of store calls, because a stale answer can go wrong in any of these. Setting
 * `store.hold` must come before the call whose answer is to wait.
 */
#include "core/clock.h"
#include "core/errors.h"
#include "state/places_state.h"
#include "support/fake_places_store.h"
#include "support/task_capture.h"

#include <gtest/gtest.h>
#include <memory>

using namespace orvanta;
using orvanta::testing::FakeOutlineStore;
using orvanta::testing::FakePlacesStore;
using orvanta::testing::FakeQuickStore;

namespace {

// Every place gets the same point, so tests tell places apart by id or name alone.
SavedPlace place(const QString& id, const QString& name = QStringLiteral("Place"))
{
    SavedPlace p;
    p.id = id;
    p.name = name;
    p.point = { 45, 9 };
    return p;
}

// The task ended without error and answered none.
bool answeredNone(const std::shared_ptr<Captured<std::optional<SavedPlace>>>& outcome)
{
    // Two optionals are nested: the outer one is filled once the task has returned, the inner one
    // is the answer itself. Testing only the inner one would confuse a task still waiting with one
    // that answered none.
    return outcome->done && !outcome->error && outcome->value && !*outcome->value;
}

QStringList ids(const QList<SavedPlace>& places)
{
    QStringList result;
    // The order is kept, since several tests check that a new place comes first. A place without
    // an id shows as "-" instead of vanishing from the comparison.
    for (const SavedPlace& p : places)
        result.append(p.id.value_or(QStringLiteral("-")));
    return result;
}

class PlacesStateTest : public ::testing::Test {
protected:
    // A cache over `store` whose first refresh has answered.
    std::unique_ptr<PlacesState> ready(FakePlacesStore& store)
    {
        // The constructor already asks for the first load, so the release below has something to
        // answer even when the store holds. Tests that use this helper therefore start with one
        // "places" call counted.
        auto state = std::make_unique<PlacesState>(&store, clock);
        store.releaseAll();
        return state;
    }

    FakeClock clock;
};

} // namespace

TEST_F(PlacesStateTest, FirstRefreshLoadsTheFourListsTogether)
{
    FakePlacesStore store;
    store.hold = true;
    store.places = { place("p2"), place("p1") };
    store.collections = { PlaceCollection { "c1", "Food" } };
    store.account.isAdmin = true;
    store.tagRows = Json::parse(R"([{"id":"t1","name":"Bars","icon":"🍸"}])");

    PlacesState state(&store, clock);
    EXPECT_TRUE(state.loading());
    // Places, collections, account and tags make the four. Loads run one after another would show
    // a single held request here.
    EXPECT_EQ(store.held(), 4); // every load started before any answered
    EXPECT_FALSE(state.lastRefresh());
    store.releaseAll();

    EXPECT_FALSE(state.loading());
    EXPECT_FALSE(state.loadFailed());
    EXPECT_EQ(ids(state.places()), (QStringList { "p2", "p1" }));
    EXPECT_EQ(state.collectionName("c1"), "Food");
    EXPECT_FALSE(state.collectionName("c2"));
    ASSERT_EQ(state.tags().size(), 1);
    EXPECT_EQ(state.tags()[0].name, "Bars");
    EXPECT_EQ(state.accountStatus(), AccountStatus { true });
    // The fake clock has not been advanced, so the recorded time can be compared for equality.
    EXPECT_EQ(state.lastRefresh(), clock.now());
}

TEST_F(PlacesStateTest, RefreshesAskedWhileOneRunsShareItsLoads)
{
    FakePlacesStore store;
    store.hold = true;
    PlacesState state(&store, clock);
    store.releaseAll();

    // A sign-in: the session change asks, and so does the sign-in that caused it.
    store.places = { place("p1") };
    auto first = capture(state.refresh());
    auto second = capture(state.refresh());
    EXPECT_EQ(store.held(), 4);
    // One call from the constructor and one shared by both refreshes. Without sharing, the count
    // would be 3 and eight requests would be held.
    EXPECT_EQ(store.calls.count("places"), 2);
    store.releaseAll();
    EXPECT_TRUE(first->done);
    EXPECT_TRUE(second->done);
    EXPECT_EQ(ids(state.places()), (QStringList { "p1" }));

    // A sign-in whose session change has loaded already: nothing more within 30 seconds.
    auto fresh = capture(state.refreshUnlessFresh());
    EXPECT_TRUE(fresh->done);
    EXPECT_EQ(store.held(), 0);
    // Exactly 30,000 ms after the last refresh counts as no longer fresh, so this call loads again
    // and brings the "places" count to 3.
    clock.advance(30'000);
    capture(state.refreshUnlessFresh());
    EXPECT_EQ(store.held(), 4);
    store.releaseAll();

    // Once it answered, the next refresh loads again.
    capture(state.refresh());
    EXPECT_EQ(store.held(), 4);
    store.releaseAll();
    EXPECT_EQ(store.calls.count("places"), 4);
}

TEST_F(PlacesStateTest, AFailedRefreshKeepsTheListsAndReportsNothingToTheCaller)
{
    FakePlacesStore store;
    store.places = { place("p1") };
    auto state = ready(store);
    const auto refreshedAt = state->lastRefresh();

    clock.advance(1000);
    store.places = { place("p2") };
    // Only the tags fail, yet the new place `p2` must not appear: a refresh takes all its lists or
    // none. The failure shows in `loadFailed`, not as an error of the task.
    store.failing = { "tags" };
    auto outcome = capture(state->refresh());
    EXPECT_TRUE(outcome->done);
    EXPECT_FALSE(outcome->error);
    EXPECT_TRUE(state->loadFailed());
    EXPECT_FALSE(state->loading());
    EXPECT_EQ(ids(state->places()), (QStringList { "p1" }));
    // The clock moved by a second, so an unchanged time shows that a failed refresh does not count
    // as one.
    EXPECT_EQ(state->lastRefresh(), refreshedAt);

    store.failing = {};
    capture(state->refresh());
    EXPECT_FALSE(state->loadFailed());
    EXPECT_EQ(ids(state->places()), (QStringList { "p2" }));
}

TEST_F(PlacesStateTest, StalenessAfterThirtySecondsOrAFailure)
{
    FakePlacesStore store;
    auto state = ready(store);
    const auto loads = [&] { return store.calls.count("places"); };
    ASSERT_EQ(loads(), 1);

    // The limit is tested from both sides: at 29,999 ms nothing loads, and one millisecond more
    // makes the lists stale.
    clock.advance(29999);
    capture(state->refreshIfStale());
    EXPECT_EQ(loads(), 1);
    clock.advance(1);
    capture(state->refreshIfStale());
    EXPECT_EQ(loads(), 2);

    store.failing = { "account" };
    capture(state->refresh());
    ASSERT_TRUE(state->loadFailed());
    capture(state->refreshIfStale()); // at once after a failure
    // The failed refresh was load 3 and this retry is load 4, with no time passed on the clock in
    // between.
    EXPECT_EQ(loads(), 4);

    store.failing = {};
    store.hold = true;
    capture(state->refresh());
    capture(state->refreshIfStale()); // nothing while one is running
    // The forced refresh is load 5. The stale check adds none, although the previous load failed
    // and would otherwise justify a retry.
    EXPECT_EQ(loads(), 5);
    store.releaseAll();
}

TEST_F(PlacesStateTest, InvalidateMarksStaleAndSupersedesARunningRefresh)
{
    FakePlacesStore store;
    auto state = ready(store);
    state->invalidate();
    EXPECT_FALSE(state->lastRefresh());
    EXPECT_EQ(store.calls.count("places"), 1); // nothing running: no new load

    store.hold = true;
    store.places = { place("stale") };
    capture(state->refresh());
    store.places = { place("fresh") };
    state->invalidate();
    // The first load, the refresh and the restart caused by invalidating make 3. Invalidating an
    // idle cache, as above, only clears the time.
    EXPECT_EQ(store.calls.count("places"), 3);
    // The superseded refresh holds positions 0 to 3 and its replacement 4 to 7. Each release
    // closes the gap, so position 4 four times answers the newer load first, and the old answers
    // arrive last, when they could do the most harm.
    for (int i = 0; i < 4; ++i)
        store.release(4);
    store.releaseAll();
    EXPECT_EQ(ids(state->places()), (QStringList { "fresh" }));

    state->dispose();
    state->invalidate();
    // After disposal, invalidating starts no load, so the count stays at 3.
    EXPECT_EQ(store.calls.count("places"), 3);
}

TEST_F(PlacesStateTest, SignOutEmptiesTheCacheBeforeListenersHearOfIt)
{
    FakePlacesStore store;
    store.places = { place("p1") };
    store.collections = { PlaceCollection { "c1", "Food" } };
    store.tagRows = Json::parse(R"([{"id":"t1","name":"Bars","icon":"🍸"}])");
    auto state = ready(store);
    const quint64 session = state->sessionGeneration();

    QList<qsizetype> seen;
    // Adds up three lists that hold one entry each, so a listener called too early would record up
    // to 3 instead of 0.
    state->addListener(
        [&] { seen.append(state->places().size() + state->tags().size() + state->collections().size()); });
    store.switchUser(false);
    // The default of -1 makes the check fail if no listener was called, which a default of 0 would
    // hide.
    EXPECT_EQ(seen.value(0, -1), 0);
    EXPECT_EQ(state->sessionGeneration(), session + 1);
    EXPECT_FALSE(state->accountStatus());
    EXPECT_FALSE(state->loading());
    EXPECT_FALSE(state->signedIn());
    EXPECT_EQ(store.calls.count("places"), 1); // signed out: nothing loaded
}

TEST_F(PlacesStateTest, AnAnswerForThePreviousAccountIsDropped)
{
    FakePlacesStore store;
    store.hold = true;
    store.places = { place("alice") };
    PlacesState state(&store, clock);
    store.places = { place("bob") };
    store.switchUser(true); // another account: empties and reloads
    // Four requests of the first account are still waiting beside four of the second; switching
    // accounts does not take the old ones back.
    ASSERT_EQ(store.held(), 8);
    store.releaseAll(); // alice's answer first, then bob's
    EXPECT_EQ(ids(state.places()), (QStringList { "bob" }));
}

TEST_F(PlacesStateTest, OutlinesDrawTheMapUntilThePlacesArrive)
{
    FakeOutlineStore store;
    store.hold = true;
    store.outlines = { place("p2", "outline"), place("p1", "outline") };
    store.places = { place("p2"), place("p1") };
    PlacesState state(&store, clock);
    EXPECT_EQ(store.calls.value(0), "outlines"); // asked before the places
    // The usual four loads plus the outlines.
    EXPECT_EQ(store.held(), 5);

    QList<QStringList> heard; // what the map would draw at each notification
    state.addListener([&] { heard.append(ids(state.mapPlaces())); });
    // Answers the outlines alone, leaving the four loads waiting, so the state between the two can
    // be examined.
    store.release(QStringLiteral("outlines"));
    EXPECT_EQ(heard, (QList<QStringList> { { "p2", "p1" } }));
    EXPECT_TRUE(state.showsOutlines());
    EXPECT_EQ(state.mapPlaces()[0].name, "outline");
    EXPECT_EQ(state.mapFoldedNames().size(), 2);
    EXPECT_TRUE(state.places().isEmpty()) << "lists never see an outline";
    EXPECT_FALSE(state.placeById("p1"));
    EXPECT_TRUE(state.loading());

    store.releaseAll();
    EXPECT_FALSE(state.showsOutlines());
    EXPECT_EQ(state.mapPlaces()[0].name, "Place");
    // Equal addresses show that the map list and the place list share one buffer, which comparing
    // the elements would not. The same holds for the folded names below.
    EXPECT_EQ(state.mapPlaces().constData(), state.places().constData());
    EXPECT_EQ(state.mapFoldedNames().constData(), state.foldedNames().constData());

    // A later refresh has places to show meanwhile: no outlines.
    capture(state.refresh());
    EXPECT_EQ(store.calls.count("outlines"), 1);
    store.releaseAll();
}

// Outlines stand in only for the records of their own load, of their own account, before those arrive.
TEST_F(PlacesStateTest, OutlinesStandInOnlyForTheirOwnLoad)
{
    // Each row runs against a fresh store and state. `drawn` and `cached` are kept apart because
    // outlines may appear on the map but must not enter `places()`.
    struct Case {
        const char* name;
        QStringList failing; // call kinds that fail
        bool outlinesFirst; // the outlines are answered before `step` runs
        std::function<void(FakeOutlineStore&, PlacesState&)> step;
        QStringList drawn; // mapPlaces() at the end
        QStringList cached; // places() at the end
        bool failed = false;
    };
    const auto releaseAll = [](FakeOutlineStore& store, PlacesState&) { store.releaseAll(); };
    const QList<Case> cases {
        { "the places arrive before the outlines", {}, false,
            [](FakeOutlineStore& store, PlacesState&) {
                // Answers the four loads by kind and leaves the outlines for last. Coming after
                // the real places, they must not replace `a1` with `o1`.
                for (const char* kind : { "places", "collections", "account", "tags" })
                    store.release(QString::fromLatin1(kind));
                store.releaseAll();
            },
            { "a1" }, { "a1" } },
        { "the places fail after the outlines: the outlines stay", { "places" }, true, releaseAll, { "o1" },
            {}, true },
        { "the outlines fail: the places come as before", { "outlines" }, false, releaseAll, { "a1" },
            { "a1" } },
        { "a sign-out before the outlines answer", {}, false,
            [](FakeOutlineStore& store, PlacesState&) {
                store.switchUser(false);
                store.releaseAll();
            },
            {}, {} },
        { "a sign-out while the outlines are drawn", {}, true,
            [](FakeOutlineStore& store, PlacesState& state) {
                store.switchUser(false);
                EXPECT_TRUE(state.mapPlaces().isEmpty()) << "emptied before anyone hears of it";
                store.releaseAll();
            },
            {}, {} },
        { "another account signs in while the outlines are drawn", {}, true,
            [](FakeOutlineStore& store, PlacesState& state) {
                // The new account's records are set before the switch, because the switch itself
                // starts the loads that ask for them.
                store.outlines = { place("o2") };
                store.places = { place("b1") };
                store.switchUser(true);
                EXPECT_TRUE(state.mapPlaces().isEmpty());
                QStringList heard;
                // Added after the switch, so it hears only what the released answers cause. Those
                // include the first account's held places, whose `a1` must not show even briefly.
                // It is removed before `heard`, which it captures by reference, goes out of scope.
                const auto listener = state.addListener([&] { heard += ids(state.mapPlaces()); });
                store.releaseAll();
                state.removeListener(listener);
                EXPECT_FALSE(heard.contains("o1") || heard.contains("a1")) << heard.join(',').toStdString();
            },
            { "b1" }, { "b1" } },
        { "a place stored while the outlines are drawn", {}, true,
            [](FakeOutlineStore& store, PlacesState& state) {
                // The stored place ends the outlines and outranks the load already under way: the
                // map and the list both finish with `new` alone, neither `o1` nor `a1`.
                state.applyStoredPlace(place("new"));
                store.releaseAll();
            },
            { "new" }, { "new" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeOutlineStore store;
        store.hold = true;
        store.failing = c.failing;
        store.outlines = { place("o1") };
        store.places = { place("a1") };
        PlacesState state(&store, clock);
        if (c.outlinesFirst) {
            // Brings the case to the point where the map shows the outlines before its step runs;
            // the assertion stops a case that did not get there.
            store.release(QStringLiteral("outlines"));
            ASSERT_EQ(ids(state.mapPlaces()), QStringList { "o1" });
        }
        c.step(store, state);
        EXPECT_EQ(ids(state.mapPlaces()), c.drawn);
        EXPECT_EQ(ids(state.places()), c.cached);
        EXPECT_EQ(state.loadFailed(), c.failed);
        // With no request left waiting, the values checked above are the final ones.
        EXPECT_EQ(store.held(), 0);
    }
}

TEST_F(PlacesStateTest, SavingAMapPlaceFindsTheSavedOneOrPutsTheNewOneFirst)
{
    FakePlacesStore store;
    SavedPlace known = place("p1", "Café");
    known.provider = QStringLiteral("apple");
    known.providerId = QStringLiteral("I7");
    store.places = { known, place("p2") };
    auto state = ready(store);

    // Name and point differ from `p1`, and there is no id, so only the provider pair can match the
    // two.
    SavedPlace picked;
    picked.name = QStringLiteral("Cafe (from the map)");
    picked.point = { 1, 1 };
    picked.provider = QStringLiteral("apple");
    picked.providerId = QStringLiteral("I7");
    auto found = capture(state->saveMapPlace(picked, "it"));
    ASSERT_TRUE(found->value && *found->value);
    EXPECT_EQ((*found->value)->id, "p1");
    // The match is found in the cache, so the store is not asked to save.
    EXPECT_EQ(store.calls.count("save"), 0);

    SavedPlace fresh = place("p2", "Renamed"); // the backend answers an existing id: replaced, put first
    store.saveAnswer = fresh;
    // An unknown provider id makes the cache miss, so this save does reach the store.
    picked.providerId = QStringLiteral("I8");
    const quint64 generation = state->refreshGeneration();
    auto saved = capture(state->saveMapPlace(picked, "it"));
    ASSERT_TRUE(saved->value && *saved->value);
    EXPECT_EQ(ids(state->places()), (QStringList { "p2", "p1" }));
    EXPECT_EQ(state->places()[0].name, "Renamed");
    // A save raises the generation and clears the refresh time: the list is changed at once but
    // also counts as stale.
    EXPECT_GT(state->refreshGeneration(), generation);
    EXPECT_FALSE(state->lastRefresh());

    SavedPlace unconfirmed = fresh;
    // The id is present but has no text, which differs from no id at all. It still does not
    // confirm a save, so the task fails.
    unconfirmed.id = QString();
    store.saveAnswer = unconfirmed;
    picked.providerId = QStringLiteral("I9");
    EXPECT_EQ(capture(state->saveMapPlace(picked, "it"))->message(), "Location save not confirmed");
}

TEST_F(PlacesStateTest, AMapPlaceSavedAcrossAnAccountChangeIsNotCached)
{
    FakePlacesStore store;
    auto state = ready(store);
    store.hold = true;
    SavedPlace picked = place("", "Pier");
    // `place` sets an id, so it is taken away again to make this a place not yet saved.
    picked.id.reset();
    auto saved = capture(state->saveMapPlace(picked, "en"));
    // The save is still held when the account changes, so its answer belongs to the earlier
    // session. The caller gets none without an error, and the cache stays empty.
    store.switchUser(true);
    store.releaseAll();
    EXPECT_TRUE(answeredNone(saved));
    EXPECT_TRUE(state->places().isEmpty());

    // The flag is changed without a session event, so the save itself has to notice. It finishes
    // although the store still holds answers, so it waits for none.
    store.signedIn = false;
    EXPECT_TRUE(answeredNone(capture(state->saveMapPlace(picked, "en"))));
}

TEST_F(PlacesStateTest, TargetedUpdatesReplaceTheCachedPlaceWhileTheSessionHolds)
{
    // Journal subjects must look like UUIDs.
    const QString p1 = QStringLiteral("00000000-0000-4000-8000-000000000001");
    const QString p2 = QStringLiteral("00000000-0000-4000-8000-000000000002");
    FakeQuickStore store;
    store.places = { place(p1), place(p2) };
    auto state = ready(store);

    SavedPlace visited = place(p1);
    visited.visitStatus = QStringLiteral("visited");
    store.quickAnswer = visited;
    auto toggled = capture(state->toggleVisitStatus(p1));
    ASSERT_TRUE(toggled->value) << toggled->message().toStdString();
    EXPECT_EQ(state->places()[0].visitStatus, "visited");
    EXPECT_FALSE(state->lastRefresh());
    ASSERT_FALSE(store.travels.isEmpty());
    // A confirmed update is also written to the travel journal, with the place as its subject; the
    // detail tells a visit change from a collection change.
    EXPECT_EQ(store.travels.last().first, TravelOperation::recordActivity);
    EXPECT_EQ(store.travels.last().second["detail"], "visit_status");
    EXPECT_EQ(store.travels.last().second["subject"], p1.toStdString());

    store.quickAnswer.reset();
    auto collected = capture(state->addPlaceToCollection(p2, "c9", false));
    ASSERT_TRUE(collected->value);
    EXPECT_EQ(state->places()[1].collectionIds, (QStringList { "c9" }));
    EXPECT_EQ(store.travels.last().second["detail"], "filters");

    // An answer that arrives after the user signed out and in again goes to the caller only.
    store.hold = true;
    store.quickAnswer = place(p1, "Late");
    auto late = capture(state->toggleVisitStatus(p1));
    store.switchUser(true); // the cache empties and reloads the places of the new session
    // The toggle was asked first and sits at position 0. Releasing position 1 until one request is
    // left finishes the new session's reload while the toggle still waits.
    while (store.held() > 1)
        store.release(1);
    // Both places must be back before the late answer arrives; an empty list would lack "Late" for
    // the wrong reason.
    ASSERT_EQ(state->places().size(), 2);
    store.release(0);
    ASSERT_TRUE(late->value);
    EXPECT_EQ(late->value->name, "Late");
    EXPECT_FALSE(std::any_of(state->places().begin(), state->places().end(),
        [](const SavedPlace& p) { return p.name == "Late"; }));
}

TEST_F(PlacesStateTest, TargetedUpdateFailures)
{
    FakeQuickStore store;
    store.places = { place("p1") };
    auto state = ready(store);

    const auto error = [&](QCoro::Task<SavedPlace> task) { return capture(std::move(task))->message(); };
    EXPECT_EQ(error(state->toggleVisitStatus("nope")), "Personal location is unavailable");
    // The answer names another place than the one toggled. It is refused, and `p1` keeps its spot
    // in the cache.
    store.quickAnswer = place("p2");
    EXPECT_EQ(error(state->toggleVisitStatus("p1")), "Update not confirmed");
    EXPECT_EQ(state->places()[0].id, "p1");

    // This store offers no targeted updates, so the call fails even for a place that is cached.
    FakePlacesStore plain;
    plain.places = { place("p1") };
    auto plainState = ready(plain);
    EXPECT_EQ(error(plainState->addPlaceToCollection("p1", "c1", false)),
        "Targeted location updates are unavailable");

    // `p1` is still cached, yet a signed-out user gets the same message as for an unknown place.
    store.signedIn = false;
    EXPECT_EQ(error(state->toggleVisitStatus("p1")), "Personal location is unavailable");
}

TEST_F(PlacesStateTest, DeletingACollectionOrTagUpdatesListsAndPlaces)
{
    FakePlacesStore store;
    SavedPlace single = place("p1");
    // One place refers to the collection through the single field and the other through the list;
    // a deletion has to clear both.
    single.collectionId = QStringLiteral("c1");
    SavedPlace member = place("p2");
    member.collectionIds = { "c1", "c2" };
    member.tagIds = { "t1" };
    store.places = { single, member };
    store.collections = { PlaceCollection { "c1", "Food" }, PlaceCollection { "c2", "Art" } };
    // The second tag has the same id as the collection `c1`. Deleting that collection must leave
    // both tags, which shows that the flag, not the id alone, picks the list.
    store.tagRows
        = Json::parse(R"([{"id":"t1","name":"Bars","icon":"🍸"},{"id":"c1","name":"Same id","icon":"x"}])");
    auto state = ready(store);

    capture(state->deleteCollectionFilter("c1", false));
    EXPECT_EQ(store.travels.last().second, (Json { { "id", "c1" }, { "category", false } }));
    ASSERT_EQ(state->collections().size(), 1);
    EXPECT_EQ(state->collections()[0].id, "c2");
    EXPECT_EQ(state->tags().size(), 2);
    EXPECT_FALSE(state->places()[0].collectionId);
    EXPECT_EQ(state->places()[1].collectionIds, (QStringList { "c2" }));

    capture(state->deleteCollectionFilter("t1", true));
    EXPECT_EQ(state->tags().size(), 1);
    EXPECT_TRUE(state->places()[1].tagIds.isEmpty());

    // An answer that is not the deleted id confirms nothing, so `c2` stays in the list.
    store.deleteAnswer = Json("other");
    EXPECT_EQ(capture(state->deleteCollectionFilter("c2", false))->message(), "Deletion not confirmed");
    EXPECT_EQ(state->collections().size(), 1);

    // A refresh that began while the deletion was on its way read the lists before it: the
    // confirmed deletion stands, and that refresh's answer is dropped.
    store.deleteAnswer.reset();
    store.hold = true;
    auto deletion = capture(state->deleteCollectionFilter("c2", false));
    capture(state->refresh());
    // The deletion was asked before the refresh, so it is at position 0 and the four loads remain
    // held behind it.
    store.release(0);
    EXPECT_TRUE(deletion->done);
    EXPECT_TRUE(state->collections().isEmpty());
    store.releaseAll();
    EXPECT_TRUE(state->collections().isEmpty());
    // Dropping the refresh's answer must still end its loading state, or the cache would seem busy
    // for good.
    EXPECT_FALSE(state->loading());

    store.signedIn = false;
    EXPECT_EQ(capture(state->deleteCollectionFilter("c2", false))->message(), "Sign in required");
}

TEST_F(PlacesStateTest, RenamingKeepsTheOldIconWhenTheAnswerHasNone)
{
    FakePlacesStore store;
    store.collections = { PlaceCollection { "c1", "Food", "Good food", QStringLiteral("🍝"), 0xFF112233 } };
    store.tagRows = Json::parse(R"([{"id":"t1","name":"Bars","icon":"🍸"}])");
    auto state = ready(store);

    capture(state->renameCollection("c1", "Meals", false, std::nullopt));
    // With no icon given, the request leaves the field out instead of sending an empty one, and
    // the cached icon survives. The comparison below covers the other fields too, so only the name
    // may change.
    EXPECT_FALSE(store.travels.last().second.contains("icon"));
    EXPECT_EQ(state->collections()[0],
        (PlaceCollection { "c1", "Meals", "Good food", QStringLiteral("🍝"), 0xFF112233 }));

    capture(state->renameCollection("t1", "Pubs", true, QStringLiteral("🍺")));
    EXPECT_EQ(state->tags()[0], (PlaceTag { "t1", "Pubs", QStringLiteral("🍺") }));

    // Three answers that confirm nothing: another id, a name that is not text, and null. Each must
    // fail the task and leave "Meals" in place.
    for (const Json& answer :
        { Json { { "id", "c2" }, { "name", "x" } }, Json { { "id", "c1" }, { "name", 5 } }, Json(nullptr) }) {
        store.renameAnswer = answer;
        EXPECT_EQ(capture(state->renameCollection("c1", "x", false, std::nullopt))->message(),
            "Rename was not confirmed")
            << answer.dump();
    }
    EXPECT_EQ(state->collections()[0].name, "Meals");
}

TEST_F(PlacesStateTest, PhotoArchiveReplacesOnlyTheCachedPlacesPhotos)
{
    FakePlacesStore store;
    store.places = { place("p1", "Kept name") };
    auto state = ready(store);

    // The name differs on purpose: if the whole place were replaced instead of its photos, "Other
    // name" would show up in the cache.
    SavedPlace edited = place("p1", "Other name");
    edited.photos = { Json { { "path", "u/a.jpg" } } };
    state->applyPhotoArchive(edited);
    EXPECT_EQ(state->places()[0].name, "Kept name");
    EXPECT_EQ(state->places()[0].photos, edited.photos);
    EXPECT_FALSE(state->lastRefresh());

    int notifications = 0;
    state->addListener([&] { ++notifications; });
    state->applyPhotoArchive(place("unknown"));
    // A place that is not cached changes nothing, so listeners are not called for it.
    EXPECT_EQ(notifications, 0);
}

TEST_F(PlacesStateTest, AfterDisposalLateAnswersChangeNothing)
{
    FakePlacesStore store;
    store.hold = true;
    store.places = { place("p1") };
    auto state = std::make_unique<PlacesState>(&store, clock);
    state->dispose();
    // Disposal also detaches the cache from the store, so the account switch below cannot start a
    // load. The single "places" call is the one from the constructor.
    EXPECT_EQ(store.listenerCount(), 0);
    store.releaseAll();
    EXPECT_TRUE(state->places().isEmpty());
    store.switchUser(true);
    EXPECT_EQ(store.calls.count("places"), 1);

    // Destroyed while a refresh waits: the answer finds nothing to touch.
    auto other = std::make_unique<PlacesState>(&store, clock);
    // Destroyed without a `dispose()` call from the test, while its loads are still held.
    other.reset();
    store.releaseAll();
}

TEST_F(PlacesStateTest, WithoutAStoreTheCacheIsSignedOut)
{
    PlacesState state(nullptr, clock);
    EXPECT_FALSE(state.signedIn());
    EXPECT_FALSE(state.loading());
    // Without a store, saving answers none, while renaming fails with an error; callers have to
    // handle both forms of being signed out.
    EXPECT_TRUE(answeredNone(capture(state.saveMapPlace(place("p"), "en"))));
    EXPECT_EQ(capture(state.renameCollection("c", "n", false, std::nullopt))->message(), "Sign in required");
}
