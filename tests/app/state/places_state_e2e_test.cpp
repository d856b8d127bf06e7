// The places cache over the real data layer and the local stand-in backend: what a signed-in user's
// screens see after loading, saving map places, targeted updates, collection and tag changes and
// signing out.
#include "core/errors.h"
#include "http_client.h"
#include "services/travel_operation.h"
#include "shared_backend.h"
#include "state/places_state.h"
#include "support/spin_until.h"
#include "support/stand_in_account.h"
#include "support/supabase.h"

#include <QCoreApplication>

using namespace orvanta;
using orvanta::test::signedUpClient;
using orvanta::test::spinUntil;
using orvanta::testing::HttpClient;
using orvanta::testing::TestBackend;
using supabase::test::await;

namespace {

// Bound as a reference to the shared pointer itself, so a backend assigned after static
// initialisation is still seen here; a plain copy would keep whatever the pointer held at that
// moment.
TestBackend*& server = orvanta::testing::sharedBackend();

// Leaves the id unset, so saving the result creates a place; the tests take the id from the place
// that the save returns.
SavedPlace mapPlace(const QString& name, double latitude, double longitude)
{
    SavedPlace place;
    place.name = name;
    place.point = { latitude, longitude };
    return place;
}

// Returns a copy, so a result taken before a change keeps the old values and each check has to
// look the place up again. A place whose id is unset matches nothing.
std::optional<SavedPlace> cached(const PlacesState& state, const QString& id)
{
    for (const SavedPlace& place : state.places()) {
        if (place.id == id)
            return place;
    }
    return std::nullopt;
}

// Moves places' last writes an hour back, as if written long before what follows: the database
// stamps every write itself, so only its owner can date one.
void writtenAnHourAgo(const QStringList& ids)
{
    // Builds the SQL list: ids a and b become 'a','b'. The list must not be empty, since
    // PostgreSQL rejects IN ().
    QStringList quoted;
    for (const QString& id : ids)
        quoted.append(QLatin1Char('\'') + id + QLatin1Char('\''));
    QString error;
    // With the trigger on, the UPDATE would be stamped with the current time again. The
    // transaction keeps the trigger from staying disabled if the UPDATE fails, because PostgreSQL
    // rolls back the ALTER TABLE too.
    const bool done
        = server->runSql(QStringLiteral("BEGIN;"
                                        "ALTER TABLE public.places DISABLE TRIGGER places_touched;"
                                        "UPDATE public.places SET updated_at = updated_at - interval '1 hour'"
                                        " WHERE id IN (%1);"
                                        "ALTER TABLE public.places ENABLE TRIGGER places_touched;"
                                        "COMMIT;")
                             .arg(quoted.join(QLatin1Char(','))),
            &error);
    // A fatal assertion returns from this helper only; the calling test is marked failed but runs
    // on.
    ASSERT_TRUE(done) << error.toStdString();
}

} // namespace

TEST(PlacesStateEndToEnd, TheCacheFollowsTheArchiveOfTheSignedInUser)
{
    auto client = signedUpClient("cache").client;
    // The client, the store and the state are declared in this order because each is handed a
    // pointer to the one before; destruction runs in reverse.
    SupabasePlacesStore store(client.get(), server->baseUrl());
    const PlaceCollection museums = await(store.createCollection(QStringLiteral("Museums"),
        PlaceCollection::kDefaultColor, QStringLiteral("art"), QStringLiteral("🏛")));
    Json tagArguments = Json::object();
    tagArguments["name"] = "Rainy day";
    tagArguments["icon"] = "☔";
    const QString tagId = toQString(await(store.travel(TravelOperation::saveTag, tagArguments)).at("id"));
    // Replaced by the stored version below, which carries the id that the later steps dereference.
    SavedPlace first = mapPlace(QStringLiteral("Musei Capitolini"), 41.8933, 12.4829);
    first.collectionIds = { museums.id };
    first = await(store.save(first, QStringLiteral("en")));

    PlacesState state(&store);
    // Creating the state starts the first load, with no call from the test. Waiting for
    // lastRefresh as well keeps a state that is merely idle from ending the wait.
    ASSERT_TRUE(spinUntil([&] { return !state.loading() && state.lastRefresh(); }));
    EXPECT_FALSE(state.loadFailed());
    ASSERT_EQ(state.places().size(), 1);
    EXPECT_EQ(state.places()[0].collectionIds, QStringList { museums.id });
    EXPECT_EQ(state.collectionName(museums.id), "Museums");
    ASSERT_EQ(state.tags().size(), 1);
    EXPECT_EQ(state.tags()[0].name, "Rainy day");
    EXPECT_EQ(state.accountStatus(), AccountStatus { false });

    // A map place is stored once: the same place picked again is found in the cache.
    const auto saved = await(state.saveMapPlace(
        mapPlace(QStringLiteral("Bocca della Verità"), 41.8881, 12.4814), QStringLiteral("en")));
    ASSERT_TRUE(saved && saved->id);
    EXPECT_EQ(state.places()[0].id, saved->id);
    // Differs in case, in the missing accent and by 0.00001 degrees of latitude, about one metre,
    // yet must give the id already cached. The count stays at 2: this place and the museum.
    const auto again = await(state.saveMapPlace(
        mapPlace(QStringLiteral("bocca della verita"), 41.88811, 12.4814), QStringLiteral("en")));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, saved->id);
    EXPECT_EQ(state.places().size(), 2);

    const SavedPlace visited = await(state.toggleVisitStatus(*first.id));
    EXPECT_EQ(visited.visitStatus, "visited");
    EXPECT_EQ(cached(state, *first.id)->visitStatus, "visited");
    // The flag says that the id is a tag's, so it lands in tagIds and leaves collectionIds alone.
    await(state.addPlaceToCollection(*first.id, tagId, true));
    EXPECT_EQ(cached(state, *first.id)->tagIds, QStringList { tagId });

    // The name is stored without its outer spaces, and passing no icon keeps the existing one.
    await(state.renameCollection(museums.id, QStringLiteral(" Galleries "), false, std::nullopt));
    EXPECT_EQ(state.collectionName(museums.id), "Galleries");
    EXPECT_EQ(state.collections()[0].icon, QStringLiteral("🏛"));
    // Deleting the tag must also take its id out of the cached places that carried it.
    await(state.deleteCollectionFilter(tagId, true));
    EXPECT_TRUE(state.tags().isEmpty());
    EXPECT_TRUE(cached(state, *first.id)->tagIds.isEmpty());

    // The backend agrees with what the cache shows.
    await(state.refresh());
    // Checked first, because values left over from before a failed refresh could satisfy the
    // expectations below.
    EXPECT_FALSE(state.loadFailed());
    EXPECT_EQ(state.places().size(), 2);
    EXPECT_EQ(cached(state, *first.id)->visitStatus, "visited");
    EXPECT_TRUE(cached(state, *first.id)->tagIds.isEmpty());
    EXPECT_EQ(state.collectionName(museums.id), "Galleries");
    EXPECT_TRUE(state.tags().isEmpty());

    // Counts only notifications that arrive with the places already gone, so the wait below proves
    // that listeners are told after the clearing, not just before it.
    int emptyNotifications = 0;
    state.addListener([&] { emptyNotifications += state.places().isEmpty() ? 1 : 0; });
    await(client->auth().signOut());
    ASSERT_TRUE(spinUntil([&] { return !state.signedIn() && !state.loading() && emptyNotifications > 0; }));
    EXPECT_TRUE(state.places().isEmpty());
    EXPECT_TRUE(state.collections().isEmpty());
    EXPECT_FALSE(state.accountStatus());
    // The sign-in came before the state existed, so the sign-out is the only session change it has
    // counted.
    EXPECT_EQ(state.sessionGeneration(), 1u);
    state.dispose();
}

// What changed elsewhere reaches the cache as a change, never as a reload: edits, new places,
// collection memberships (a change of the place) and deletions, the last learnt from the count.
TEST(PlacesStateEndToEnd, ACatchUpBringsWhatChangedAndOnlyThat)
{
    auto client = signedUpClient("changes").client;
    SupabasePlacesStore store(client.get(), server->baseUrl());
    // With no overlap, a question reaches back no further than its mark, which keeps older places
    // out of the quiet answer below.
    store.setChangeOverlapMs(0);
    const PlaceCollection lakes = await(store.createCollection(
        QStringLiteral("Lakes"), PlaceCollection::kDefaultColor, QString(), QStringLiteral("🏞")));
    const SavedPlace como
        = await(store.save(mapPlace(QStringLiteral("Como"), 45.81, 9.08), QStringLiteral("en")));
    const SavedPlace lecco
        = await(store.save(mapPlace(QStringLiteral("Lecco"), 45.85, 9.39), QStringLiteral("en")));
    // Leaves Varenna as clearly the newest write, so the mark read later stands at Varenna and an
    // unchanged Como or Lecco lies well before it.
    writtenAnHourAgo({ *como.id, *lecco.id });
    const SavedPlace varenna
        = await(store.save(mapPlace(QStringLiteral("Varenna"), 46.01, 9.28), QStringLiteral("en")));

    PlacesState state(&store);
    ASSERT_TRUE(spinUntil([&] { return !state.loading() && state.lastRefresh(); }));
    ASSERT_TRUE(state.canCatchUp());
    ASSERT_EQ(state.places().size(), 3);

    // Nothing written: the question brings at most the newest write back, and nothing changes.
    const std::optional<QString> mark = await(store.placeChangeMark());
    ASSERT_TRUE(mark);
    const PlaceChanges quiet = await(store.loadPlaceChanges(*mark));
    EXPECT_EQ(quiet.total, 3);
    for (const SavedPlace& place : quiet.written)
        EXPECT_EQ(place.id, varenna.id) << place.name.toStdString();
    // Registered after the first load, so it counts only what the catch-ups announce.
    int heard = 0;
    state.addListener([&] { ++heard; });
    await(state.catchUp());
    EXPECT_EQ(heard, 0);

    // Elsewhere: Como joins a collection (a membership row alone), Lecco is renamed, Varenna is
    // deleted and Bellagio is added.
    Json membership = Json::object();
    membership["place_id"] = toJson(*como.id);
    membership["collection_id"] = toJson(lakes.id);
    await(client->from(QStringLiteral("place_collection_memberships")).insert(membership).execute());
    // The copy keeps Lecco's id, so this save updates the place instead of adding one.
    SavedPlace renamed = lecco;
    renamed.name = QStringLiteral("Lecco centro");
    await(store.save(renamed, QStringLiteral("en")));
    await(store.deletePlace(*varenna.id));
    const SavedPlace bellagio
        = await(store.save(mapPlace(QStringLiteral("Bellagio"), 45.98, 9.26), QStringLiteral("en")));

    const PlaceChanges changes = await(store.loadPlaceChanges(*mark));
    // The total is 3 again, as one place went and one came. The deletion still shows: the cache's
    // 3 places plus Bellagio make 4, one more than the total.
    EXPECT_EQ(changes.total, 3);
    QStringList written;
    for (const SavedPlace& place : changes.written)
        written.append(place.name);
    written.sort();
    EXPECT_EQ(written, (QStringList { "Bellagio", "Como", "Lecco centro" }));

    await(state.catchUp());
    EXPECT_GT(heard, 0);
    EXPECT_FALSE(state.loadFailed());
    // Compares whole places in order, so a catch-up that left a stale field or put a place in the
    // wrong position fails here.
    EXPECT_EQ(state.places(), await(store.loadPlaces())) << "the same as a full load";
    ASSERT_EQ(state.places().size(), 3);
    EXPECT_EQ(state.places()[0].id, bellagio.id);
    EXPECT_EQ(cached(state, *como.id)->collectionIds, QStringList { lakes.id });
    state.dispose();
}
