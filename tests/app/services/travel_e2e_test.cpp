// The operation catalogue and the AI requests against the local stand-in backend over HTTPS, on a
// temporary PostgreSQL cluster.
#include "http_client.h"
#include "platform/preferences.h"
#include "services/ai_data_consent.h"
#include "services/automatic_place_information.h"
#include "shared_backend.h"
#include "support/stand_in_account.h"
#include "support/travel_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QUuid>
#include <algorithm>

using namespace orvanta;
using namespace orvanta::test;
using orvanta::testing::HttpClient;
using orvanta::testing::TestBackend;

namespace {

using Account = StandInAccount;

// Passing no transport makes signedInAccount use the real network one, so these tests go through
// HTTPS. Each call registers a fresh account whose address ends in twelve random hex digits, so
// two tests may both ask for "ada" without meeting each other's rows.
Account signedIn(const char* who)
{
    return signedInAccount(who);
}

// For results that come with no task to await, such as the background update of a saved place. The
// event loop has to run between checks, because replies and timers are delivered through it. The
// condition is tested before the timer, so one that already holds gives true even with no time
// left.
bool waitUntil(const std::function<bool()>& done, int ms = 20000)
{
    QDeadlineTimer timer(ms);
    while (!done()) {
        if (timer.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// The defaults matter to other tests: the address becomes part of the description expected in the
// background information test ("Duomo di Milano, Piazza del Duomo"), and the point is the starting
// position whose change the journal test looks for.
SavedPlace place(const QString& name, double latitude = 45.4642, double longitude = 9.19)
{
    SavedPlace place;
    place.name = name;
    place.point = PlacePoint { latitude, longitude };
    place.address = QStringLiteral("Piazza del Duomo");
    return place;
}

TEST(TravelEndToEnd, TheJournalPagesThroughTheUsersOwnEntriesNewestFirst)
{
    Account ada = signedIn("ada");
    Account bea = signedIn("bea");
    const SavedPlace duomo = await(ada.store->save(place(QStringLiteral("Duomo")), QStringLiteral("it")));
    // With the entry the backend wrote for the saved place this makes 53 in all. Read newest
    // first, page one holds i = 51 down to 2, and page two holds i = 1, i = 0 and the place's own
    // entry, which is what the index checks below rely on.
    for (int i = 0; i < 52; ++i)
        await(ada.travel(TravelOperation::recordActivity,
            Json { { "kind", "place" }, { "verb", "opened" }, { "detail", i == 51 ? "" : "filters" },
                { "subject", i == 51 ? toJson(*duomo.id) : Json(nullptr) }, { "succeeded", i != 0 } }));
    const Json first = await(ada.travel(TravelOperation::activityHistory));
    ASSERT_EQ(first.size(), 50u);
    // The newest entry, i = 51, is the one sent with a subject. The request carried just the
    // place's id, so the name in the answer was looked up by the backend.
    EXPECT_EQ(first[0]["subject_name"], "Duomo");
    EXPECT_EQ(first[0]["detail"], "");
    const Json last = first[49];
    // The cursor is the time and the id of the last row already shown, both taken from that same
    // row.
    const Json second = await(ada.travel(TravelOperation::activityHistory,
        Json { { "before_at", last["occurred_at"] }, { "before_id", last["id"] } }));
    ASSERT_EQ(second.size(), 3u) << "the page after the cursor holds only older entries";
    // second[1] is i = 0, the one entry recorded with succeeded false, so the flag is shown to
    // survive the round trip.
    EXPECT_EQ(second[1]["succeeded"], false);
    EXPECT_EQ(second[2]["verb"], "created") << "the backend journals the saved place itself";
    EXPECT_TRUE(await(bea.travel(TravelOperation::activityHistory)).empty())
        << "nobody reads another's journal";

    // A refused entry is the backend's error, recorded nowhere.
    EXPECT_FALSE(failureOf<BackendError>(
        ada.travel(TravelOperation::recordActivity, J(R"({"kind":"Place","verb":"opened"})")))
                     .isEmpty());
}

// What the user made, changed and removed is journaled by the backend, whichever request did it:
// one entry per thing and save, the changed fields named, a change of many rows as one entry,
// and nothing for a write that no signed-in user made.
TEST(TravelEndToEnd, TheBackendJournalsWhatTheUserMakesChangesAndRemoves)
{
    Account ada = signedIn("ada");
    SavedPlace duomo = await(ada.store->save(place(QStringLiteral("Duomo")), QStringLiteral("it")));
    const PlaceCollection trip = await(ada.store->createCollection(
        QStringLiteral("Italy"), PlaceCollection::kDefaultColor, QString(), QStringLiteral("🧳")));
    // Name, position and collections change in one save, so one "updated" entry must cover all
    // three. Both coordinates move (9.19 to 9.1919 for the longitude), and the entry expected
    // below stands for the move with the single field "latitude".
    duomo.name = QStringLiteral("Duomo di Milano");
    duomo.point = PlacePoint { 45.4641, 9.1919 };
    duomo.collectionIds = { trip.id };
    duomo = await(ada.store->save(duomo, QStringLiteral("it")));
    await(ada.travel(TravelOperation::saveTag, J(R"({"name":"Food","icon":"🍝"})")));
    await(ada.store->saveTour(QStringLiteral("Two days"), 2, QStringLiteral("walking"),
        QStringLiteral("🏛️"), {}, std::nullopt, Json::object()));
    QString error;
    // The row is written straight into the database but belongs to ada, so journaling by owner
    // alone would put it in her history. The count of eight further down would then be nine.
    ASSERT_TRUE(orvanta::testing::sharedBackend()->runSql(
        QStringLiteral(
            "INSERT INTO public.places (owner_id, name, latitude, longitude) VALUES ('%1', 'Unseen', 1, 1)")
            .arg(ada.id),
        &error))
        << error.toStdString();
    Json rows = Json::array();
    for (int i = 0; i < 12; ++i)
        rows.push_back(Json {
            { "name", "Imported " + std::to_string(i) }, { "latitude", 41.9 }, { "longitude", 12.5 } });
    // Twelve new rows give one "place created" entry. It stands for many places, so it has no
    // subject name and is written as "-" in the list below.
    await(ada.travel(TravelOperation::importPlaces, Json { { "rows", rows } }));
    await(ada.store->deletePlace(*duomo.id));

    const Json history = await(ada.travel(TravelOperation::activityHistory));
    QStringList seen;
    // The history arrives newest first; walking it backwards gives the order in which things were
    // done. Each entry is flattened to "kind verb name [fields]" so that one list comparison shows
    // every difference at once.
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
        QStringList fields;
        for (const Json& field : (*it)["fields"])
            fields.append(toQString(field));
        seen.append(QStringLiteral("%1 %2 %3 [%4]")
                        .arg(toQString((*it)["kind"]), toQString((*it)["verb"]),
                            (*it)["subject_name"].is_string() ? toQString((*it)["subject_name"])
                                                              : QStringLiteral("-"),
                            fields.join(QLatin1Char(','))));
    }
    // The import's own entry is written by the program beside the backend's rows, so its place
    // next to the delete that follows it is not fixed.
    ASSERT_EQ(seen.size(), 8);
    // Only the last two entries, the import's own and the delete, may come in either order.
    // Sorting them puts "import completed" before "place deleted"; the first six are compared as
    // they came.
    std::sort(seen.begin() + 6, seen.end());
    EXPECT_EQ(seen,
        (QStringList { QStringLiteral("place created Duomo []"),
            QStringLiteral("collection created Italy []"),
            QStringLiteral("place updated Duomo di Milano [name,latitude,collections]"),
            QStringLiteral("tag created Food []"), QStringLiteral("tour created Two days []"),
            QStringLiteral("place created - []"), QStringLiteral("import completed - []"),
            QStringLiteral("place deleted Duomo di Milano []") }));
}

TEST(TravelEndToEnd, TagsAndCollectionsAreRenamedAndDeletedOnlyByTheirOwner)
{
    Account ada = signedIn("ada");
    Account bea = signedIn("bea");
    // The spaces around the name are sent on purpose: the stored name is the trimmed one.
    const Json food = await(ada.travel(TravelOperation::saveTag, J(R"({"name":"  Food ","icon":"🍝"})")));
    EXPECT_EQ(food["name"], "Food");
    await(ada.travel(TravelOperation::saveTag, J(R"({"name":"Art","icon":"🎨"})")));
    const Json tags = await(ada.travel(TravelOperation::loadTags));
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0]["name"], "Food") << "names descend";

    // The tag is put on a place so that its later deletion can be seen to take the tag off the
    // place while leaving the place itself.
    SavedPlace tagged = place(QStringLiteral("Trattoria"));
    tagged.tagIds = { toQString(food["id"]) };
    const SavedPlace stored = await(ada.store->save(tagged, QStringLiteral("it")));
    EXPECT_EQ(stored.tagIds, tagged.tagIds);

    // category true makes the id mean a tag; without it, as in the last check of this test, it
    // means a collection. No icon is given, so the renamed tag must keep the one it had.
    const Json renameArgs { { "id", food["id"] }, { "name", "Cibo" }, { "category", true } };
    EXPECT_FALSE(failureOf<BackendError>(bea.travel(TravelOperation::renameCollection, renameArgs)).isEmpty())
        << "another user's tag is not found";
    const Json renamed = await(ada.travel(TravelOperation::renameCollection, renameArgs));
    EXPECT_EQ(renamed, (Json { { "id", food["id"] }, { "name", "Cibo" }, { "icon", "🍝" } }));

    const Json deleteArgs { { "id", food["id"] }, { "category", true } };
    // bea tries while the tag still exists, so her null comes from ownership and not from a
    // missing row. Unlike a refused rename, this operation reports nothing deleted as null instead
    // of an error; the owner gets back the id.
    EXPECT_EQ(await(bea.travel(TravelOperation::deleteCollectionFilter, deleteArgs)), Json(nullptr));
    EXPECT_EQ(await(ada.travel(TravelOperation::deleteCollectionFilter, deleteArgs)), food["id"]);
    const QList<SavedPlace> places = await(ada.store->loadPlaces());
    ASSERT_EQ(places.size(), 1);
    EXPECT_TRUE(places[0].tagIds.isEmpty()) << "a deleted tag leaves every place";
    // The tag is already gone, and deleteTag treats a delete that removed no row as a failure,
    // where deleteCollectionFilter answers null.
    EXPECT_EQ(failureOf<StateError>(ada.travel(TravelOperation::deleteTag, Json { { "id", food["id"] } })),
        "Deletion not confirmed");

    const PlaceCollection trips = await(ada.store->createCollection(
        QStringLiteral("Trips"), PlaceCollection::kDefaultColor, QString(), QStringLiteral("🧳")));
    EXPECT_EQ(await(ada.travel(TravelOperation::renameCollection,
                  Json { { "id", toJson(trips.id) }, { "name", "Viaggi" } }))["name"],
        "Viaggi");
}

TEST(TravelEndToEnd, GeographyFillsBlanksOnlyWhileTheRowIsWhereItWas)
{
    Account ada = signedIn("ada");
    // The latitude has thirteen decimals because the fill compares positions. A digit lost between
    // the program, the request and the database would make the row look moved, and the first fill
    // below would answer null.
    SavedPlace blank = place(QStringLiteral("Somewhere"), 45.1234567890123, 9.5);
    const SavedPlace stored = await(ada.store->save(blank, QStringLiteral("en")));
    Json arguments { { "id", toJson(*stored.id) }, { "latitude", 45.1234567890123 }, { "longitude", 9.5 },
        { "city", "Milano" }, { "country", "it" } };
    // The country was sent as "it" and is stored in upper case.
    EXPECT_EQ(await(ada.travel(TravelOperation::fillGeography, arguments)),
        (Json { { "id", toJson(*stored.id) }, { "city", "Milano" }, { "country", "IT" } }));
    arguments["city"] = "Roma";
    const Json unchanged = await(ada.travel(TravelOperation::fillGeography, arguments));
    EXPECT_EQ(unchanged["city"], "Milano") << "nothing the row already has is overwritten";

    // Both fields are blank again in this copy, so the new latitude, 44.0 instead of 45.123..., is
    // the one thing that can stop the fill. The arguments still carry the old position.
    SavedPlace moved = stored;
    moved.point = PlacePoint { 44.0, 9.5 };
    moved.city.clear();
    moved.country.clear();
    await(ada.store->save(moved, QStringLiteral("en")));
    EXPECT_EQ(await(ada.travel(TravelOperation::fillGeography, arguments)), Json(nullptr))
        << "a moved row gives none";
    EXPECT_EQ(await(ada.store->loadPlaces())[0].city, "");

    Account bea = signedIn("bea");
    // The arguments now match the row's position and its blank city, which leaves ownership as the
    // reason for bea's null.
    arguments["latitude"] = 44.0;
    EXPECT_EQ(await(bea.travel(TravelOperation::fillGeography, arguments)), Json(nullptr));
}

TEST(TravelEndToEnd, SharingProfileAndTravelSettingsAreTheSignedInUsersOwn)
{
    Account ada = signedIn("ada");
    Account bea = signedIn("bea");
    // An account that has saved no profile gets null, not an empty object.
    EXPECT_EQ(await(ada.travel(TravelOperation::profile)), Json(nullptr));
    await(ada.travel(
        TravelOperation::saveProfile, J(R"({"first_name":"Ada","last_name":"L","username":null})")));
    // Both profiles exist before either is read, so a read that forgot its owner filter could
    // return the wrong name.
    await(bea.travel(TravelOperation::saveProfile, J(R"({"first_name":"Bea","discoverable":true})")));
    EXPECT_EQ(await(ada.travel(TravelOperation::profile))["first_name"], "Ada");
    EXPECT_EQ(await(bea.travel(TravelOperation::profile))["first_name"], "Bea");

    await(ada.travel(TravelOperation::saveTravelSettings, J(R"({"home_city":"Milano"})")));
    await(bea.travel(TravelOperation::saveTravelSettings, J(R"({"home_city":"Roma"})")));
    // The second save replaces ada's row and does not add another. bea's save in between must not
    // be the one that is read back.
    await(ada.travel(TravelOperation::saveTravelSettings, J(R"({"home_city":"Torino"})")));
    const Json journal = await(ada.travel(TravelOperation::journal));
    EXPECT_EQ(journal["home"]["home_city"], "Torino");
    EXPECT_EQ(journal["visits"], Json::array());

    await(ada.travel(TravelOperation::addVisit,
        J(R"({"name":"Duomo","latitude":45.46,"longitude":9.19,"visited_on":"2025-05-01"})")));
    // The visits are added oldest first, so finding Navigli at index 0 shows the order comes from
    // visited_on and not from insertion.
    await(ada.travel(TravelOperation::addVisit,
        J(R"({"name":"Navigli","latitude":45.45,"longitude":9.17,"visited_on":"2025-06-01"})")));
    const Json visits = await(ada.travel(TravelOperation::journal))["visits"];
    ASSERT_EQ(visits.size(), 2u);
    EXPECT_EQ(visits[0]["name"], "Navigli");
    EXPECT_TRUE(await(bea.travel(TravelOperation::journal))["visits"].empty());
    // The visit still exists when bea tries, so the refusal comes from whose it is. ada's delete
    // of the same id right after succeeds.
    EXPECT_EQ(
        failureOf<StateError>(bea.travel(TravelOperation::deleteVisit, Json { { "id", visits[0]["id"] } })),
        "Deletion not confirmed");
    EXPECT_EQ(
        await(ada.travel(TravelOperation::deleteVisit, Json { { "id", visits[0]["id"] } })), Json(nullptr));
}

TEST(TravelEndToEnd, TourStopConnectionsAndNotesChangeOnlyFromWhatTheWriterSaw)
{
    Account ada = signedIn("ada");
    // A tour stop starts as a place's JSON and takes the stop's own fields on top. The stop_key
    // "k1" is what the later calls pass as stop_id, and the null connection and empty notes are
    // the values those calls must first name as expected.
    Json first = place(QStringLiteral("Start")).toJson();
    first.erase("collection_id");
    first["place_id"] = nullptr;
    first["day"] = 1;
    first["position"] = 0;
    first["connection"] = nullptr;
    first["tour_notes"] = "";
    first["stop_key"] = "k1";
    await(ada.store->saveTour(QStringLiteral("Day out"), 1, QStringLiteral("walking"), QStringLiteral("🚶"),
        { first }, std::nullopt, Json::object()));
    const QList<Json> tours = await(ada.store->loadTours());
    ASSERT_EQ(tours.size(), 1);
    const Json tourId = tours[0]["id"];

    // Connections as the program writes them: the stand-in keeps only valid ones.
    const Json connection = J(R"({"mode":"driving","target_latitude":45.5,"target_longitude":9.25})");
    // Writes to a stop carry the value the writer last saw in "expected". Null matches the new
    // stop, so this first save goes through.
    Json arguments { { "tour_id", tourId }, { "stop_id", "k1" }, { "connection", connection },
        { "expected", nullptr } };
    EXPECT_EQ(await(ada.travel(TravelOperation::saveTourConnection, arguments))["connection"], connection);
    try {
        // The same arguments again: "expected" is still null, but the driving connection is stored
        // by now, so the backend answers with a conflict.
        await(ada.travel(TravelOperation::saveTourConnection, arguments));
        ADD_FAILURE() << "a connection saved from an old view must be refused";
    } catch (const BackendError& error) {
        EXPECT_EQ(error.status(), 409);
    }
    // Naming the stored connection as the expected one makes the next change acceptable.
    arguments["expected"] = connection;
    arguments["connection"] = J(R"({"mode":"boat","target_latitude":45.5,"target_longitude":9.25})");
    EXPECT_EQ(
        await(ada.travel(TravelOperation::saveTourConnection, arguments))["connection"]["mode"], "boat");

    const Json notes { { "tour_id", tourId }, { "stop_id", "k1" }, { "notes", "Lunch" }, { "expected", "" } };
    EXPECT_EQ(await(ada.travel(TravelOperation::saveTourStopNotes, notes))["tour_notes"], "Lunch");
    // The second call still expects empty notes although "Lunch" has been saved, so it is refused
    // like the stale connection.
    EXPECT_FALSE(failureOf<BackendError>(ada.travel(TravelOperation::saveTourStopNotes, notes)).isEmpty());
}

TEST(TravelEndToEnd, GalleryCheckpointsBelongToTheirDeviceAndOnlyArchivedOnesGo)
{
    auto preferences = std::make_shared<MemoryPreferences>();
    // Checkpoint operations take the device's id from these preferences, so they must be set
    // before the first one. The setting is shared by the whole process, which is why the test
    // clears it at the end.
    setTravelPreferences(preferences);
    Account ada = signedIn("ada");
    // Without a checkpoint_id the payload goes to the row of this device, and the load that
    // follows reads that same row.
    await(ada.travel(
        TravelOperation::galleryCheckpoint, J(R"({"action":"save","payload":{"kind":"live","header":{}}})")));
    EXPECT_EQ(await(ada.travel(TravelOperation::galleryCheckpoint, J(R"({"action":"load"})"))),
        J(R"({"kind":"live","header":{}})"));
    // This id goes to the older of the two dated analyses, so it can be recognised at index 1 of
    // the list and deleted by name later.
    const QString archived = QUuid::createUuid().toString(QUuid::WithoutBraces);
    for (const char* started : { "2025-01-01", "2025-03-01" }) {
        const QString id = started == std::string("2025-01-01")
            ? archived
            : QUuid::createUuid().toString(QUuid::WithoutBraces);
        await(ada.travel(TravelOperation::galleryCheckpoint,
            Json { { "action", "save" }, { "checkpoint_id", toJson(id) },
                { "payload", { { "kind", "history" }, { "header", { { "started_at", started } } } } } }));
    }
    // An archived analysis without a start date is listed after every dated one.
    const QString undated = QUuid::createUuid().toString(QUuid::WithoutBraces);
    await(ada.travel(TravelOperation::galleryCheckpoint,
        Json { { "action", "save" }, { "checkpoint_id", toJson(undated) },
            { "payload", { { "kind", "history" }, { "header", Json::object() } } } }));
    const Json history = await(ada.travel(TravelOperation::galleryCheckpoint, J(R"({"action":"list"})")));
    ASSERT_EQ(history.size(), 3u) << "the live checkpoint is no history";
    EXPECT_EQ(history[0]["header"]["started_at"], "2025-03-01");
    EXPECT_EQ(history[1]["device_id"], toJson(archived));
    EXPECT_EQ(history[2]["device_id"], toJson(undated));

    // A big analysis: its whole payload comes back.
    const Json big { { "kind", "live" }, { "header", Json::object() },
        { "analysis", { { "seen", std::string(5'000'000, 'a') } } } };
    // This save replaces the small live payload stored earlier for the same device, so the load
    // must return the five million characters and not the first version.
    await(ada.travel(TravelOperation::galleryCheckpoint, Json { { "action", "save" }, { "payload", big } }));
    EXPECT_EQ(await(ada.travel(TravelOperation::galleryCheckpoint, J(R"({"action":"load"})"))), big);

    // The same delete is sent twice: the first removes the archived row, the second finds none and
    // fails instead of passing silently.
    const Json remove { { "action", "delete" }, { "checkpoint_id", toJson(archived) } };
    EXPECT_EQ(await(ada.travel(TravelOperation::galleryCheckpoint, remove)), Json(nullptr));
    EXPECT_EQ(failureOf<StateError>(ada.travel(TravelOperation::galleryCheckpoint, remove)),
        "Deletion not confirmed");
    setTravelPreferences(nullptr);
}

// Builds just the start of a PNG: sixteen fixed bytes, then the side twice as a big-endian 32-bit
// number (64 becomes 00 00 00 40), then 200 bytes of filler, 224 in all. The width and height are
// real, the picture is not.
QByteArray png(quint32 side)
{
    QByteArray bytes = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
    for (quint32 value : { side, side })
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.append(char((value >> shift) & 0xff));
    bytes.append(QByteArray(200, 'x'));
    return bytes;
}

TEST(TravelEndToEnd, AProfilePhotoIsSeenByOthersOnlyWhileShown)
{
    Account ada = signedIn("ada");
    Account bea = signedIn("bea");
    const QByteArray photo = png(64);
    Json save { { "user_id", toJson(ada.id) } };
    save["bytes"] = Json::binary(std::vector<std::uint8_t>(photo.begin(), photo.end()));
    await(ada.travel(TravelOperation::saveProfilePhoto, save));
    const Json own = await(ada.travel(TravelOperation::profilePhoto));
    EXPECT_EQ(own["owner_id"], toJson(ada.id));
    ASSERT_TRUE(own["bytes"].is_binary());
    EXPECT_EQ(own["bytes"].get_binary().size(), std::size_t(photo.size()));
    // ada has a photo by now but has not shown it, so bea gets the same null as for a user without
    // one.
    EXPECT_EQ(await(bea.travel(TravelOperation::profilePhoto, Json { { "user_id", toJson(ada.id) } })),
        Json(nullptr));

    await(ada.travel(TravelOperation::profilePhotoVisibility,
        Json { { "visible", true }, { "user_id", toJson(ada.id) } }));
    const Json seen
        = await(bea.travel(TravelOperation::profilePhoto, Json { { "user_id", toJson(ada.id) } }));
    ASSERT_TRUE(seen.is_object());
    EXPECT_TRUE(seen["bytes"].is_binary());

    // The photo is still marked visible when it is deleted, so bea's null afterwards comes from
    // the deletion. ada's own answer remains an object whose path is null.
    await(ada.travel(TravelOperation::deleteProfilePhoto, Json { { "user_id", toJson(ada.id) } }));
    EXPECT_EQ(await(bea.travel(TravelOperation::profilePhoto, Json { { "user_id", toJson(ada.id) } })),
        Json(nullptr));
    EXPECT_EQ(await(ada.travel(TravelOperation::profilePhoto))["path"], Json(nullptr));
}

TEST(TravelEndToEnd, PhotoRemovalsConfirmTheirPlace)
{
    Account ada = signedIn("ada");
    // a.jpg is both a linked photo and the list icon; removing it has to clear both places and
    // leave b.jpg alone. The path in photos names no uploaded object, since the checks here
    // concern the row.
    SavedPlace imported = place(QStringLiteral("Imported"));
    imported.importMetadata = J(
        R"({"photo_links":["https://example.org/a.jpg","https://example.org/b.jpg"],"list_icon_photo_link":"https://example.org/a.jpg"})");
    const QString photo = ada.id + QStringLiteral("/x.jpg");
    imported.photos = { Json { { "path", toJson(photo) } } };
    const SavedPlace stored = await(ada.store->save(imported, QStringLiteral("en")));
    EXPECT_EQ(await(ada.travel(TravelOperation::removeImportedPhoto,
                  Json { { "id", toJson(*stored.id) }, { "url", "https://example.org/a.jpg" } })),
        toJson(*stored.id));
    const SavedPlace after = await(ada.store->loadPlaces())[0];
    EXPECT_EQ(after.importMetadata["photo_links"], J(R"(["https://example.org/b.jpg"])"));
    EXPECT_FALSE(after.importMetadata.contains("list_icon_photo_link"));

    const Json removed = await(ada.travel(
        TravelOperation::removePhoto, Json { { "id", toJson(*stored.id) }, { "path", toJson(photo) } }));
    EXPECT_EQ(removed["photos"], Json::array());

    Account bea = signedIn("bea");
    // b.jpg is still linked on the row, so the missing confirmation is due to the caller and not
    // to an unknown link.
    EXPECT_EQ(failureOf<StateError>(bea.travel(TravelOperation::removeImportedPhoto,
                  Json { { "id", toJson(*stored.id) }, { "url", "https://example.org/b.jpg" } })),
        "Photo removal not confirmed");
}

TEST(TravelEndToEnd, ANewPlaceGetsItsInformationInTheBackgroundOnceTheUserAllowedAi)
{
    Account ada = signedIn("ada");
    MemoryPreferences preferences;
    // The stored answer is yes while the question callback below would say no, so the information
    // can arrive only if the stored consent is used.
    await(preferences.setBool(AiDataConsent::key(ada.id), true));
    auto consent = std::make_shared<AiDataConsent>(
        &preferences, []() -> QCoro::Task<bool> { co_return false; },
        [&ada]() { return ada.store->currentUserId(); });
    ada.store->setAiConsent(consent);
    std::vector<SavedPlace> updates;
    // Listening starts before the save, so the update cannot come and go unseen. The subscription
    // stays in a local variable until the test ends.
    StoreSubscription listening
        = ada.store->automaticInformation().listenUpdates([&](const SavedPlace& p) { updates.push_back(p); });

    const SavedPlace saved
        = await(ada.store->save(place(QStringLiteral("Duomo di Milano")), QStringLiteral("it")));
    // The save returns without waiting for the information: the place is marked pending here, and
    // the finished version reaches the listener while waitUntil runs the event loop.
    EXPECT_EQ(automaticInformationStatus(saved.webInfo), "pending");
    ASSERT_TRUE(waitUntil([&] { return !updates.empty(); }));
    EXPECT_EQ(automaticInformationStatus(updates[0].webInfo), "complete");
    EXPECT_EQ(updates[0].description, "Duomo di Milano, Piazza del Duomo");
    // Loading again shows that the information was written to the backend and not just handed to
    // the listener. Its language is the one given to the save.
    const SavedPlace reloaded = await(ada.store->loadPlaces())[0];
    EXPECT_EQ(reloaded.description, "Duomo di Milano, Piazza del Duomo");
    EXPECT_EQ(reloaded.webInfo["_automatic_information"]["language"], "it");

    // The function answers other actions with a clear refusal.
    try {
        await(ada.store->aiRequest(J(R"({"action":"weather_forecast"})")));
        ADD_FAILURE() << "an action without an offline answer must be refused";
    } catch (const FunctionError& error) {
        EXPECT_EQ(error.status(), 400);
        EXPECT_EQ(error.message(), "The action weather_forecast is not available");
        EXPECT_EQ(error.details()["code"], "unsupported_action");
    }
}

TEST(TravelEndToEnd, OperationsOfFeaturesStillToComeAnswerClearly)
{
    Account ada = signedIn("ada");
    // A cost sheet is reached only by a tour the caller owns.
    try {
        // The id is well formed but names no tour of this new account, so the answer is 404 rather
        // than an empty sheet.
        await(ada.travel(TravelOperation::tourCosts,
            J(R"({"id":"6f0c3b8e-2a51-4c8e-9d7e-2f1b4a6c8d90","group":false,"action":"get"})")));
        ADD_FAILURE() << "a tour that is not the caller's has no cost sheet";
    } catch (const BackendError& error) {
        EXPECT_EQ(error.status(), 404);
    }
    // A new account has no groups and has received nothing, so these answer with empty lists, not
    // with null or an error.
    EXPECT_EQ(await(ada.travel(TravelOperation::journey, J(R"({"action":"list"})"))), Json::array());
    EXPECT_EQ(await(ada.travel(TravelOperation::receivedContent)), Json::array());
    EXPECT_EQ(await(ada.travel(TravelOperation::cloudGeography))["running"], false);
}

} // namespace
