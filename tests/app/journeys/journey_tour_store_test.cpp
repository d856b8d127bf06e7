// The store of a group's tour against the scripted transport: what a save sends, how its request
// id and photo names survive a failed attempt, and what it hands to the application's store.
#include "journeys/journey_tour_store.h"
#include "services/places_store_fake.h"
#include "support/travel_support.h"

#include <QCoreApplication>

using namespace orvanta;
using namespace orvanta::test;
using supabase::requestJson;

namespace {

// Method and path together form the key under which a reply is scripted.
const QString kApi = QStringLiteral("POST /rest/v1/rpc/journey_groups_api");

// The revision is a parameter so that a test can tell the group the store started with (4) from
// the one the backend answers with (5).
Json groupJson(qint64 revision)
{
    Json group = J(R"({"id":"g1","name":"Alps","currency":"EUR","role":"editor","my_id":"m1",
        "members":[{"id":"m1","name":"Ada","role":"editor","status":"accepted"}],"body":{"entries":[]}})");
    group["revision"] = revision;
    return group;
}

PhotoDraft draft(const QByteArray& bytes)
{
    PhotoDraft photo;
    photo.bytes = bytes;
    photo.extension = QStringLiteral("jpg");
    photo.mimeType = QStringLiteral("image/jpeg");
    return photo;
}

// Adds a tour store on top of the travel fixture. The helpers below read the list of sent
// requests, which keeps sending order, so index 0 is the first save or upload of the test.
struct JourneyTourStoreTest : TravelFixture {
    std::unique_ptr<JourneyTourStore> tours;

    void SetUp() override
    {
        // The base has to be set up first, because its store is handed to the tour store by plain
        // pointer in the next statement.
        TravelFixture::SetUp();
        tours = std::make_unique<JourneyTourStore>(
            store.get(), JourneyGroups(store.get()), JourneyGroup(groupJson(4)));
    }

    // Everything but the stops and the planning is fixed, so two calls with the same stop are the
    // same save, which the retry test relies on. The sixth argument is a marker text that must not
    // turn up in the request; the comparison of the whole body in the first test would show it.
    QCoro::Task<void> save(QList<Json> stops, Json planning = Json::object())
    {
        return tours->saveTour(QStringLiteral("Alps"), 2, QStringLiteral("walking"), QStringLiteral("🏔"),
            std::move(stops), QStringLiteral("ignored"), std::move(planning));
    }

    std::vector<Json> apiBodies() const
    {
        std::vector<Json> bodies;
        for (const HttpRequest& request : sent)
            if (request.url.path().endsWith(QLatin1String("/rpc/journey_groups_api")))
                bodies.push_back(requestJson(request));
        return bodies;
    }
    // Gives up quietly after 200 rounds of the event loop and returns nothing, so the caller must
    // assert the condition again afterwards.
    template <typename Condition> void spinUntil(Condition condition)
    {
        for (int i = 0; i < 200 && !condition(); ++i)
            QCoreApplication::processEvents();
    }
    // Returns paths relative to the bucket, in the form the group's photo entries use, so the two
    // can be compared directly. Only POST requests count, which keeps removals out.
    QStringList uploads() const
    {
        QStringList paths;
        for (const HttpRequest& request : sent)
            if (request.method == "POST"
                && request.url.path().startsWith(QLatin1String("/storage/v1/object/group-media/")))
                paths << request.url.path().mid(QStringLiteral("/storage/v1/object/group-media/").size());
        return paths;
    }
};

} // namespace

TEST_F(JourneyTourStoreTest, SavesTheTourWithoutPersonalFieldsOrForeignPhotos)
{
    replyJson(kApi, groupJson(5));
    // The stop mixes what a group may see with what belongs to one person. Notes, rating, visit
    // date, collections, tags, import data and place_id must go; tour_notes, day and stop_key must
    // stay. Of the photos only "g1/u2/shared.jpg" lies in the group's folder. "g10/u/other.jpg"
    // begins with "g1" too, so the comparison has to include the slash.
    const Json stop = J(R"({"name":"Rigi","latitude":47.05,"longitude":8.48,"place_id":"p1","notes":"mine",
        "rating":5,"visited_on":"2025-01-01","collection_ids":["c1"],"tag_ids":["t1"],"import_metadata":{"a":1},
        "photos":[{"path":"11111111-1111-4111-8111-111111111111/own.jpg"},{"path":"g1/u2/shared.jpg"},{"name":"x"},
        {"path":"g10/u/other.jpg"}],"tour_notes":"early train","day":1,"stop_key":"k1"})");
    await(save({ stop }, J(R"({"start":{"latitude":1},"pace":"slow"})")));
    const std::vector<Json> bodies = apiBodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0]["p_action"], "save_tour");
    EXPECT_EQ(bodies[0]["p_group"], "g1");
    // The expected revision is the one of the group from SetUp, not the 5 of the answer.
    EXPECT_EQ(bodies[0]["p_expected"], 4);
    // Comparing the dumped text is stricter than comparing the values: a leftover field fails, and
    // so does 2 turning into 2.0, which would be equal as JSON numbers. The start point is gone
    // from the planning while its pace is kept.
    EXPECT_EQ(bodies[0]["p_data"].dump(),
        J(R"({"tour":{"name":"Alps","duration_days":2,"mode":"walking","icon":"🏔","tour_stops":[
            {"name":"Rigi","latitude":47.05,"longitude":8.48,"photos":[{"path":"g1/u2/shared.jpg"}],
             "tour_notes":"early train","day":1,"stop_key":"k1"}],"planning":{"pace":"slow"}}})")
            .dump());
    EXPECT_EQ(tours->group().revision(), 5) << "the answer replaces the group";
}

TEST_F(JourneyTourStoreTest, ARetryAfterAFailureRepeatsRequestAndPhotoNames)
{
    Json stop = J(R"({"name":"Rigi","latitude":47.05,"longitude":8.48})");
    // The photo's bytes travel inside the stop until the save uploads them, so passing the same
    // stop again offers the same photo again.
    stop["pending_photo"] = draft("jpeg bytes").toPendingValue();
    const QString upload = QStringLiteral("POST /storage/v1/object/group-media/g1/") + kUser;
    // Every upload of this test is answered; the first two saves are refused, the third stored.
    http->setHandler([this](const HttpRequest& request) -> std::optional<FakeHttpTransport::Reply> {
        // Activity records are answered but left out of the sent list, so they cannot disturb the
        // counts and positions checked below.
        if (request.url.path().endsWith(QLatin1String("/rpc/record_app_activity")))
            return FakeHttpTransport::json(200, nullptr);
        if (request.url.path().startsWith(QLatin1String("/auth/v1/token")))
            return std::nullopt;
        // The request is recorded before the replies are chosen, so the count of saves further
        // down already includes the current one: the first and second see 1 and 2 and are refused,
        // the third sees 3 and is stored.
        sent.push_back(request);
        if (request.url.path().startsWith(QLatin1String("/storage/v1/object/group-media/")))
            return FakeHttpTransport::json(200, J(R"({"Key":"k"})"));
        // A removal goes to the bucket's path without a trailing slash, so the upload branch above
        // does not catch it.
        if (request.method == "DELETE")
            return FakeHttpTransport::json(200, Json::array());
        const int saves = int(apiBodies().size());
        if (saves <= 2)
            return FakeHttpTransport::json(400, J(R"({"code":"22023","message":"invalid_tour"})"));
        return FakeHttpTransport::json(200, groupJson(5));
    });
    EXPECT_FALSE(failureOf<BackendError>(save({ stop })).isEmpty());
    EXPECT_FALSE(failureOf<BackendError>(save({ stop })).isEmpty());
    await(save({ stop }));
    // The same stop is saved once more after the success, to show that the request id and photo
    // name are kept only until a save is stored.
    await(save({ stop }));

    const std::vector<Json> bodies = apiBodies();
    ASSERT_EQ(bodies.size(), 4u);
    // A repeated request id lets the backend recognise a retry as the same save. The upload paths
    // are checked in the same pattern: three equal ones, then a new one.
    EXPECT_EQ(bodies[0]["p_request"], bodies[1]["p_request"]);
    EXPECT_EQ(bodies[1]["p_request"], bodies[2]["p_request"]);
    EXPECT_NE(bodies[2]["p_request"], bodies[3]["p_request"]) << "a success starts a new request";
    const QStringList paths = uploads();
    ASSERT_EQ(paths.size(), 4);
    EXPECT_EQ(paths[0], paths[1]);
    EXPECT_EQ(paths[1], paths[2]);
    EXPECT_NE(paths[2], paths[3]);
    EXPECT_TRUE(paths[0].startsWith(QStringLiteral("g1/") + kUser + QLatin1Char('/')));
    const Json photos = bodies[0]["p_data"]["tour"]["tour_stops"][0]["photos"];
    ASSERT_EQ(photos.size(), 1u) << "a stop without photos ends with the one uploaded";
    EXPECT_EQ(toQString(photos[0]["path"]), paths[0]);
    // The draft is replaced by the path of its upload, so neither the key nor the bytes may reach
    // the saved tour.
    EXPECT_FALSE(bodies[0]["p_data"].dump().find("pending_photo") != std::string::npos);

    int removals = 0;
    for (const HttpRequest& request : sent)
        if (request.method == "DELETE" && request.url.path().endsWith(QLatin1String("/object/group-media")))
            ++removals;
    // Four saves upload four times; the two refused ones each remove their file, the two stored
    // ones remove nothing.
    EXPECT_EQ(removals, 2) << "a refused save takes back what it uploaded";
}

TEST_F(JourneyTourStoreTest, ForwardsEverythingElseAndRefusesDeletingTours)
{
    InMemoryPlacesStore inner;
    JourneyTourStore forwarding(&inner, JourneyGroups(&inner), JourneyGroup(groupJson(1)));
    EXPECT_EQ(failureOf<StateError>(forwarding.deleteTour(QStringLiteral("t1"))),
        QStringLiteral("Group editor cannot delete personal tours"));
    await(forwarding.travel(TravelOperation::receivedTours));
    // The count of one also shows that the refused deletion above did not reach the inner store's
    // travel().
    ASSERT_EQ(inner.travels.size(), 1u);
    EXPECT_EQ(inner.travels[0].second, Json::object());
    EXPECT_TRUE(await(forwarding.photoUrls({ J(R"({"path":"g1/u/a.jpg"})") })).isEmpty())
        << "group photos come only from the backend";

    // Every field that the copy has to drop is given a value first, since a field that was empty
    // already would prove nothing.
    SavedPlace place;
    place.name = QStringLiteral("Rigi");
    place.point = PlacePoint { 47.05, 8.48 };
    place.notes = QStringLiteral("mine");
    place.rating = 5;
    place.category = QStringLiteral("museum");
    place.photos = { J(R"({"path":"g1/u/a.jpg"})") };
    place.tagIds = { QStringLiteral("t1") };
    const SavedPlace copy = ownCopyOfGroupPlace(place);
    EXPECT_EQ(copy.name, place.name);
    EXPECT_EQ(copy.point, place.point);
    EXPECT_TRUE(copy.notes.isEmpty() && copy.photos.isEmpty() && copy.tagIds.isEmpty() && !copy.rating);
    // The category is reset to "other" instead of being emptied; name and point are what the new
    // owner keeps.
    EXPECT_EQ(copy.category, QStringLiteral("other"));
}

TEST_F(JourneyTourStoreTest, AnAccountChangeDuringAnUploadTakesThePhotoBackAsItsOwner)
{
    Json stop = J(R"({"name":"Rigi","latitude":47.05,"longitude":8.48})");
    stop["pending_photo"] = draft("jpeg bytes").toPendingValue();
    // Only the removal has a scripted reply. The upload stays open until the test answers it by
    // hand, which makes room for the account change in between.
    replyJson(QStringLiteral("DELETE /storage/v1/object/group-media"), Json::array());
    auto saving = save({ stop });
    spinUntil([&] { return uploads().size() == 1; });
    ASSERT_EQ(uploads().size(), 1);
    // The order matters: the upload has been sent for the first user, the account changes, and
    // only then does the upload succeed. The save therefore resumes under another user and has to
    // notice it before it calls the group function.
    signInAs(kOtherUser);
    http->respond(FakeHttpTransport::json(200, J(R"({"Key":"k"})")));
    EXPECT_EQ(failureOf<StateError>(std::move(saving)), QStringLiteral("Account changed"));
    EXPECT_TRUE(apiBodies().empty()) << "nothing is saved for the former user";
    const HttpRequest& removal = sent.back();
    EXPECT_EQ(removal.method, "DELETE");
    // The removal carries the first user's token although the second is signed in by now, because
    // the file was uploaded under the first account.
    EXPECT_EQ(supabase::test::header(removal, "authorization"), QStringLiteral("Bearer access-1"));
    EXPECT_EQ(requestJson(removal)["prefixes"], Json::array({ uploads()[0].toStdString() }));
}
