// Duplicate places against the local stand-in backend: which places pair up, what a merge carries
// over, stale versions, merging from a plan and its token, and that another account's places stay
// out of every step.
#include "models/folded_name.h"
#include "support/stand_in_account.h"
#include "support/store_support.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::test;
using supabase::test::await;
using supabase::test::J;

namespace {

// Metres northwards as degrees of latitude.
constexpr double kDegreesPerMetre = 1.0 / 111195.0;

// Waits for the save to finish, so the order of the calls is the order in which places are stored,
// and that order decides which of two places stays. The result is the store's answer, from which
// the merge test takes the ids.
SavedPlace saved(StandInAccount& account, SavedPlace place)
{
    return await(account.store->save(std::move(place), QStringLiteral("en")));
}

// Pairing by provider id needs both fields set: an equal id on a place left manual joins nothing,
// as the Home and Work case below shows.
SavedPlace providerPlace(const QString& name, double latitude, double longitude, const QString& id)
{
    SavedPlace place = manualPlace(name, latitude, longitude);
    place.provider = QStringLiteral("apple");
    place.providerId = id;
    return place;
}

// The pairs of a find answer as "keep name > duplicate name".
QStringList pairNames(const Json& pairs)
{
    // Keeps the order of the answer, so comparing this list checks which pairs were found, which
    // side stays and how the pairs are sorted.
    QStringList names;
    for (const Json& pair : pairs)
        names << toQString(pair["keep"]["name"]) + QStringLiteral(" > ")
                + toQString(pair["duplicate"]["name"]);
    return names;
}

// The versions come from the pair as it was read, not from the store, so a pair held across a
// later save still sends its old versions. The stale-version check depends on this.
Json mergeArguments(const Json& pair)
{
    return Json { { "keep", pair["keep"]["id"] }, { "duplicate", pair["duplicate"]["id"] },
        { "keep_version", pair["keep_version"] }, { "duplicate_version", pair["duplicate_version"] } };
}

} // namespace

TEST(PlaceDuplicatesE2E, PlacesPairByProviderIdOrByFoldedNameWithinFiftyMetres)
{
    StandInAccount ada = signedInAccount("pairs");
    // The offsets below go north only, at equal longitudes, so one factor turns metres into
    // degrees at every latitude used here: 30 * d is about 0.00027 degrees.
    const double d = kDegreesPerMetre;
    // Each case sits in a city of its own, so cases never pair with one another.
    saved(ada, manualPlace(QStringLiteral("Duomo"), 45.4642, 9.19));
    saved(ada, manualPlace(QStringLiteral("Duomo"), 45.4642 + 30 * d, 9.19));
    saved(ada, manualPlace(QStringLiteral("Arena"), 45.4385, 10.9924));
    // At 80 m the equal names are past the fifty-metre limit, so Arena must be missing from the
    // expected pairs.
    saved(ada, manualPlace(QStringLiteral("Arena"), 45.4385 + 80 * d, 10.9924));
    saved(ada, providerPlace(QStringLiteral("Louvre"), 48.8606, 2.3376, QStringLiteral("I-77")));
    // The names differ and the latitudes are almost nine degrees apart, so only the provider and
    // its id can join these two.
    saved(ada, providerPlace(QStringLiteral("Musée du Louvre"), 40.0, 2.3376, QStringLiteral("I-77")));
    saved(ada, manualPlace(QStringLiteral("Église Saint-Éloi"), 50.6292, 3.0573));
    saved(ada, manualPlace(QStringLiteral("EGLISE SAINT-ELOI"), 50.6292 + 10 * d, 3.0573));
    // A band edge between the two: a bucket of its own must not hide the pair.
    saved(ada, manualPlace(QStringLiteral("Straße"), 52.00049, 13.4));
    // Twenty metres is about 0.00018 degrees, which puts this place near 52.00067. Rounded to
    // three decimals, the two latitudes give 52.000 and 52.001.
    saved(ada, manualPlace(QStringLiteral("strasse"), 52.00049 + 20 * d, 13.4));
    // Manual places never pair by an equal provider id.
    saved(ada, [] {
        // Home and Work differ in name and lie ten degrees apart, so the shared id is all that
        // could pair them.
        SavedPlace place = manualPlace(QStringLiteral("Home"), 10.0, 10.0);
        place.providerId = QStringLiteral("same");
        return place;
    }());
    saved(ada, [] {
        SavedPlace place = manualPlace(QStringLiteral("Work"), 20.0, 10.0);
        place.providerId = QStringLiteral("same");
        return place;
    }());

    const Json pairs = await(ada.travel(TravelOperation::findDuplicates));
    // The older place stays, in the order the places were saved.
    EXPECT_EQ(pairNames(pairs),
        QStringList({ QStringLiteral("Duomo > Duomo"), QStringLiteral("Louvre > Musée du Louvre"),
            QStringLiteral("Église Saint-Éloi > EGLISE SAINT-ELOI"), QStringLiteral("Straße > strasse") }));
    for (const Json& pair : pairs) {
        EXPECT_TRUE(pair["keep_version"].is_number_integer());
        // Each side must be a whole place that the client can parse, not just the id and name the
        // other checks read.
        EXPECT_NO_THROW(SavedPlace::fromJson(pair["keep"]));
        EXPECT_NO_THROW(SavedPlace::fromJson(pair["duplicate"]));
    }
    // Compares the complete answers, versions included, so reading the list must not change what
    // it reports.
    EXPECT_EQ(await(ada.travel(TravelOperation::findDuplicates)), pairs) << "a stable order";
}

// The backend's folding must agree with the client's, or a name the search calls equal would never
// pair (or the other way round): each pair is saved 10 m apart and pairs exactly when foldedName
// says the names are equal.
TEST(PlaceDuplicatesE2E, TheBackendFoldsNamesAsTheClientDoes)
{
    StandInAccount ada = signedInAccount("folding");
    // The list need not hold equal names only: a pair that foldedName keeps apart is a valid case
    // too, and the backend must then keep it apart as well.
    const std::pair<const char*, const char*> names[] = {
        { "ÆGIR", "aegir" },
        { "Œuvre", "oeuvre" },
        { "GROẞE STRAẞE", "grosse strasse" },
        { "Çà Ñandú", "ca nandu" },
        { "Øresund", "oresund" },
        { "Łódź", "lodz" },
        { "İstanbul", "i̇stanbul" },
        { "Cafe\u0301", "cafe" },
        { "ΟΔΟΣ", "οδος" },
        { "Ÿpres", "ypres" },
    };
    QStringList expected;
    // Each pair gets a latitude of its own, a whole degree (about 111 km) from the next, so a name
    // can only meet its partner.
    for (int i = 0; i < int(std::size(names)); ++i) {
        const QString first = QString::fromUtf8(names[i].first);
        const QString second = QString::fromUtf8(names[i].second);
        saved(ada, manualPlace(first, 30.0 + i, 30.0));
        saved(ada, manualPlace(second, 30.0 + i + 10 * kDegreesPerMetre, 30.0));
        // The expectation comes from the client's folding at run time, so a change to foldedName
        // on one side alone makes this test fail.
        if (foldedName(first) == foldedName(second))
            expected << first + QStringLiteral(" > ") + second;
    }
    // Guards against an empty success: if foldedName found hardly any names equal, a backend that
    // pairs nothing would still agree with it.
    EXPECT_GE(expected.size(), 6);
    EXPECT_EQ(pairNames(await(ada.travel(TravelOperation::findDuplicates))), expected);
}

TEST(PlaceDuplicatesE2E, AMergeCarriesEverythingOverAndRefusesStaleVersions)
{
    StandInAccount ada = signedInAccount("merge");
    // Photo paths in these tests start with the id of the account that owns them.
    const QString folder = ada.id + QLatin1Char('/');
    const Json museums
        = await(ada.travel(TravelOperation::saveTag, J(R"({"name":"Museums","icon":"🏛️"})")));
    const Json food = await(ada.travel(TravelOperation::saveTag, J(R"({"name":"Food","icon":"🍝"})")));
    const PlaceCollection trip = await(ada.store->createCollection(
        QStringLiteral("Trip"), PlaceCollection::kDefaultColor, QString(), QStringLiteral("🧳")));

    // Saved before its twin, so this is the side that stays. The fields of both places are chosen
    // so that each merge rule gives a result that simply keeping one side would not.
    SavedPlace first = manualPlace(QStringLiteral("Brera"), 45.4719, 9.1879);
    first.notes = QStringLiteral("Ask for the cloister");
    first.photos = { Json { { "path", (folder + QStringLiteral("a.jpg")).toStdString() } } };
    first.tagIds = { toQString(museums["id"]) };
    first.visitStatus = QStringLiteral("visited");
    first.visitedOn = QDate(2025, 6, 1);
    const SavedPlace keep = saved(ada, first);

    SavedPlace second = manualPlace(QStringLiteral("Brera"), 45.4719 + 20 * kDegreesPerMetre, 9.1879);
    second.notes = QStringLiteral("Closed on Mondays");
    // Repeats a.jpg on purpose: the merged place must list it once and gain only b.jpg.
    second.photos = { Json { { "path", (folder + QStringLiteral("a.jpg")).toStdString() } },
        Json { { "path", (folder + QStringLiteral("b.jpg")).toStdString() } } };
    // The shared tag comes last here, yet the merged order is Museums, Food: the kept place's tags
    // first, then the new ones.
    second.tagIds = { toQString(food["id"]), toQString(museums["id"]) };
    second.collectionIds = { trip.id };
    second.description = QStringLiteral("Art gallery");
    second.city = QStringLiteral("Milano");
    second.country = QStringLiteral("IT");
    second.visitStatus = QStringLiteral("visited");
    // The earlier date sits on the place that goes away, so keeping the first place's own date
    // would fail the check below.
    second.visitedOn = QDate(2024, 3, 9);
    const SavedPlace duplicate = saved(ada, second);

    Json stop = duplicate.toJson();
    stop.erase("collection_id");
    // The stop refers to the place that is about to disappear; the merge has to point it at the
    // kept one.
    stop["place_id"] = toJson(*duplicate.id);
    stop["day"] = 1;
    stop["position"] = 0;
    stop["stop_key"] = "k1";
    await(ada.store->saveTour(QStringLiteral("Milan"), 1, QStringLiteral("walking"), QStringLiteral("🚶"),
        { stop }, std::nullopt, J(R"({"destination":"Milan"})")));

    const Json found = await(ada.travel(TravelOperation::findDuplicates));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]["keep"]["id"], toJson(*keep.id));

    // A change after the list was read makes its versions stale.
    saved(ada, [&] {
        // The copy still carries the id, so this save updates the stored duplicate instead of
        // adding a third place.
        SavedPlace changed = duplicate;
        changed.rating = 4;
        return changed;
    }());
    EXPECT_EQ(failureOf<BackendError>(ada.travel(TravelOperation::mergeDuplicates, mergeArguments(found[0]))),
        "Duplicate changed");
    // The refused merge must leave both places stored.
    EXPECT_EQ(await(ada.store->loadPlaces()).size(), 2);

    // Reading again is what makes the merge possible: this answer has the versions after the
    // rating change.
    const Json fresh = await(ada.travel(TravelOperation::findDuplicates));
    ASSERT_EQ(fresh.size(), 1u);
    await(ada.travel(TravelOperation::mergeDuplicates, mergeArguments(fresh[0])));

    const QList<SavedPlace> places = await(ada.store->loadPlaces());
    ASSERT_EQ(places.size(), 1);
    const SavedPlace& merged = places[0];
    EXPECT_EQ(merged.id, keep.id);
    QStringList paths;
    for (const Json& photo : merged.photos)
        paths << toQString(photo["path"]);
    EXPECT_EQ(paths, QStringList({ folder + QStringLiteral("a.jpg"), folder + QStringLiteral("b.jpg") }));
    // The kept place's notes come first, with a blank line before the duplicate's.
    EXPECT_EQ(merged.notes, QStringLiteral("Ask for the cloister\n\nClosed on Mondays"));
    EXPECT_EQ(merged.description, QStringLiteral("Art gallery"));
    EXPECT_EQ(merged.tagIds, QStringList({ toQString(museums["id"]), toQString(food["id"]) }));
    EXPECT_TRUE(merged.isInCollection(trip.id));
    EXPECT_EQ(merged.visitedOn, QDate(2024, 3, 9)) << "the earlier visit";
    // The rating was set only by the late change, so the merge must use the stored duplicate as it
    // is now.
    EXPECT_EQ(merged.rating, 4);
    EXPECT_EQ(merged.city, QStringLiteral("Milano"));
    const QList<Json> tours = await(ada.store->loadTours());
    ASSERT_EQ(tours.size(), 1);
    EXPECT_EQ(tours[0]["tour_stops"][0]["place_id"], toJson(*keep.id));
    EXPECT_TRUE(await(ada.travel(TravelOperation::findDuplicates)).empty());
}

TEST(PlaceDuplicatesE2E, TooManyPhotosLeaveBothPlaces)
{
    StandInAccount ada = signedInAccount("crowded");
    // The prefix keeps the paths of the two places distinct. Equal paths would be merged into one,
    // and the total would fall.
    const auto withPhotos = [&](const QString& prefix, int count) {
        SavedPlace place = manualPlace(QStringLiteral("Gallery"), 41.9, 12.5);
        for (int i = 0; i < count; ++i)
            place.photos.append(Json { { "path",
                (ada.id + QLatin1Char('/') + prefix + QString::number(i) + QStringLiteral(".jpg"))
                    .toStdString() } });
        return place;
    };
    // Six and five photos make eleven distinct paths, more than one merged place may hold. The
    // refusal must come before anything is removed.
    saved(ada, withPhotos(QStringLiteral("a"), 6));
    saved(ada, withPhotos(QStringLiteral("b"), 5));
    const Json found = await(ada.travel(TravelOperation::findDuplicates));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(failureOf<BackendError>(ada.travel(TravelOperation::mergeDuplicates, mergeArguments(found[0]))),
        "Too many photos");
    EXPECT_EQ(await(ada.store->loadPlaces()).size(), 2);
}

TEST(PlaceDuplicatesE2E, APlanMergesItsGroupsOnceAndStaysWithItsOwner)
{
    StandInAccount ada = signedInAccount("plan");
    StandInAccount bob = signedInAccount("other");
    const double d = kDegreesPerMetre;
    // Three groups: a chain of three (each 40 m from the next), a pair, a pair by provider id.
    saved(ada, manualPlace(QStringLiteral("Pier"), 44.0, 8.0));
    saved(ada, manualPlace(QStringLiteral("Pier"), 44.0 + 40 * d, 8.0));
    // The ends of the chain are 80 m apart and do not pair directly; they share a group only
    // through the middle place.
    saved(ada, manualPlace(QStringLiteral("Pier"), 44.0 + 80 * d, 8.0));
    saved(ada, manualPlace(QStringLiteral("Tower"), 43.7230, 10.3966));
    saved(ada, manualPlace(QStringLiteral("tower"), 43.7230, 10.3966));
    saved(ada, providerPlace(QStringLiteral("Cafe"), 1.0, 1.0, QStringLiteral("C-1")));
    saved(ada, providerPlace(QStringLiteral("Café"), 2.0, 2.0, QStringLiteral("C-1")));
    // Bob saved the same places; none of his is ever paired with Ada's.
    saved(bob, manualPlace(QStringLiteral("Tower"), 43.7230, 10.3966));
    saved(bob, providerPlace(QStringLiteral("Cafe"), 1.0, 1.0, QStringLiteral("C-1")));
    EXPECT_TRUE(await(bob.travel(TravelOperation::findDuplicates)).empty());

    const Json adaPairs = await(ada.travel(TravelOperation::findDuplicates));
    ASSERT_FALSE(adaPairs.empty());
    // Ids and current versions are not enough from another account: the answer is the same as for
    // a stale version.
    EXPECT_EQ(
        failureOf<BackendError>(bob.travel(TravelOperation::mergeDuplicates, mergeArguments(adaPairs[0]))),
        "Duplicate changed");

    const Json plan = await(ada.travel(TravelOperation::duplicateMergePlan));
    EXPECT_EQ(plan["groups"], 3);
    // Seven places in three groups leave three, so 7 - 3 = 4 go away.
    EXPECT_EQ(plan["duplicates"], 4);
    const Json token = Json { { "token", plan["token"] } };
    // Bob's failed try must not use the token up either, since Ada's merge with it succeeds next.
    EXPECT_FALSE(failureOf<BackendError>(bob.travel(TravelOperation::mergeAllDuplicates, token)).isEmpty());

    EXPECT_EQ(await(ada.travel(TravelOperation::mergeAllDuplicates, token)), J(R"({"duplicates":4})"));
    EXPECT_FALSE(failureOf<BackendError>(ada.travel(TravelOperation::mergeAllDuplicates, token)).isEmpty())
        << "a token works once";
    QStringList left;
    for (const SavedPlace& place : await(ada.store->loadPlaces()))
        left << place.name;
    left.sort();
    // The oldest of each group gives its name: Cafe, not Café, and Tower, not tower. The sort
    // removes any dependence on load order.
    EXPECT_EQ(left, QStringList({ QStringLiteral("Cafe"), QStringLiteral("Pier"), QStringLiteral("Tower") }));
    EXPECT_EQ(await(bob.store->loadPlaces()).size(), 2);
    EXPECT_EQ(await(ada.travel(TravelOperation::duplicateMergePlan))["duplicates"], 0);

    struct Case {
        const char* name;
        Json token;
    };
    // A well-formed but unknown token, one of the wrong type and a missing one must each end in a
    // backend error; the wording is left open.
    const Case refused[] = {
        { "unknown", J(R"({"token":"00000000-0000-4000-8000-000000000000"})") },
        { "not text", J(R"({"token":{"id":1}})") },
        { "no token", Json::object() },
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(
            failureOf<BackendError>(ada.travel(TravelOperation::mergeAllDuplicates, c.token)).isEmpty());
    }
}
