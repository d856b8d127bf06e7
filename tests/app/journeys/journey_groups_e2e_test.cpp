// The groups service and the group tour store against the stand-in, with two users.
#include "journeys/journey_groups.h"
#include "journeys/journey_tour_store.h"
#include "links/neighbour_links.h"
#include "root/fill_neighbour_links.h"
#include "support/stand_in_account.h"

#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::test;
using supabase::test::await;
using supabase::test::J;

namespace {

// Plays one long story with two accounts, each step building on what the earlier ones stored:
// invitation, conflicting entries, a tour with a photo, the groups list and the conversion of a
// saved tour. JourneyGroups carries the reads and writes, and a change is made against the group
// as its caller last saw it, so group and seenByBen are read again between steps. JourneyTourStore
// saves a tour into such a group.
PhotoDraft jpeg(const QByteArray& tag)
{
    PhotoDraft photo;
    // The tag follows the four leading bytes, so the test can recognise this very photo when it
    // comes back.
    photo.bytes = QByteArray("\xff\xd8\xff\xe0", 4) + tag;
    photo.extension = QStringLiteral("jpg");
    photo.mimeType = QStringLiteral("image/jpeg");
    return photo;
}

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

TEST(JourneyGroupsEndToEnd, TwoMembersShareAGroupItsTourAndItsPhotos)
{
    StandInAccount ada = signedInAccount("ada");
    StandInAccount ben = signedInAccount("ben");
    const JourneyGroups adaGroups(ada.store.get());
    const JourneyGroups benGroups(ben.store.get());

    JourneyGroup group = await(adaGroups.create(QStringLiteral("Lisbon"), QStringLiteral("EUR"), newId()));
    Json invite = Json::object();
    invite["recipient"] = toJson(ben.id);
    invite["role"] = "editor";
    invite["expenses_only"] = false;
    group = await(adaGroups.change(group, QStringLiteral("invite"), invite, newId()));
    const QList<Json> invitations = await(benGroups.list(QStringLiteral("invitations")));
    ASSERT_EQ(invitations.size(), 1);
    await(benGroups.call(QStringLiteral("accept"), Json::object(), std::nullopt, group.id()));
    // This snapshot is kept on purpose: it is older than Ada's deposit below and so makes Ben's
    // write stale.
    JourneyGroup seenByBen = await(benGroups.get(group.id()));
    EXPECT_EQ(seenByBen.role(), QStringLiteral("editor"));
    // Ada's copy dates from before Ben accepted, so she reads the group again before her next
    // change.
    group = await(adaGroups.get(group.id()));

    // Ada writes first; Ben's write against the revision he saw is a conflict.
    Json deposit = Json::object();
    deposit["kind"] = "contribution";
    deposit["amount"] = 2000;
    deposit["currency"] = "EUR";
    deposit["from"] = toJson(ada.id);
    group = await(
        adaGroups.change(group, QStringLiteral("save_entry"), Json { { "entry", deposit } }, newId()));
    deposit["from"] = toJson(ben.id);
    bool conflict = false;
    // Just the conflict type is caught; another error leaves the test as a failure instead of
    // counting as the expected answer.
    try {
        await(benGroups.change(
            seenByBen, QStringLiteral("save_entry"), Json { { "entry", deposit } }, newId()));
    } catch (const JourneyConflict&) {
        conflict = true;
    }
    EXPECT_TRUE(conflict);

    // Ben edits the group tour through its store: the pending photo goes to his group folder, and
    // Ada reads it back as a data URL.
    seenByBen = await(benGroups.get(group.id()));
    // Starts from the group read after the conflict, so this save is not made against the stale
    // revision.
    JourneyTourStore tourStore(ben.store.get(), benGroups, seenByBen);
    Json stop = J(R"({"name":"Belém","latitude":38.69,"longitude":-9.21,"notes":"private"})");
    stop["pending_photo"] = jpeg("tower").toPendingValue();
    await(tourStore.saveTour(QStringLiteral("Lisbon walk"), 1, QStringLiteral("walking"), QString(), { stop },
        std::nullopt, Json::object()));
    // The store's own group already holds the saved tour, with no further read by the test.
    const std::optional<Json> tour = tourStore.group().tour();
    ASSERT_TRUE(tour);
    const Json photos = (*tour)["tour_stops"][0]["photos"];
    ASSERT_EQ(photos.size(), 1u);
    // The path begins with the group's id and then the uploader's, as in "group/ben/...".
    EXPECT_TRUE(
        toQString(photos[0]["path"]).startsWith(group.id() + QLatin1Char('/') + ben.id + QLatin1Char('/')));
    // Ada fetches a photo Ben uploaded, and the bytes must equal those jpeg("tower") builds again.
    const QStringList urls = await(adaGroups.photoUrls({ photos[0] }));
    EXPECT_EQ(urls,
        QStringList({ QStringLiteral("data:image/jpeg;base64,")
            + QString::fromLatin1(jpeg("tower").bytes.toBase64()) }));

    // The Tours tab's lists come through the root's groups entry and carry the group tour.
    NeighbourLinks links;
    fillNeighbourLinks(links);
    JourneyGroupsArgs listArgs;
    listArgs.store = ada.store.get();
    const JourneyGroupList listed = await(links.journeyGroups(listArgs));
    ASSERT_EQ(listed.rows.size(), 1);
    EXPECT_EQ(listed.rows[0]["tour"]["name"], "Lisbon walk");

    // A copy of a converted tour needs a name no other group of the user has.
    await(ada.store->saveTour(QStringLiteral("Porto"), 1, QStringLiteral("walking"), QString(),
        { J(R"({"name":"Ribeira","latitude":41.14,"longitude":-8.61})") }, std::nullopt, Json::object()));
    const QString tourId = toQString(await(ada.store->loadTours())[0]["id"]);
    // Empty before the conversion and filled after it, so the link found below comes from the
    // conversion.
    EXPECT_EQ(await(adaGroups.linkedTourGroup(tourId)), std::nullopt);
    const JourneyGroup converted
        = await(adaGroups.convertSavedTour(tourId, std::nullopt, std::nullopt, newId()));
    const std::optional<Json> row = await(adaGroups.linkedTourGroup(tourId));
    ASSERT_TRUE(row);
    EXPECT_EQ(toQString((*row)["id"]), converted.id());
    bool taken = false;
    try {
        // " LISBON " differs from the existing "Lisbon" in case and outer spaces, yet counts as
        // the same name. The row passed along is the group the tour is already linked to.
        await(adaGroups.convertSavedTour(tourId, QStringLiteral(" LISBON "), row, newId()));
    } catch (const JourneyConversionNameTaken&) {
        taken = true;
    }
    EXPECT_TRUE(taken);
}
