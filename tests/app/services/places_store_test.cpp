// The data layer against the scripted transport: what it sends, in which order, and what it does
// when a step fails.
#include "core/ids.h"
#include "support/store_support.h"
#include "support/task_capture.h"

#include <QRegularExpression>
#include <QTest>

using namespace orvanta;
using namespace orvanta::test;
using supabase::FakeHttpTransport;
using supabase::HttpRequest;
using supabase::requestJson;
using supabase::requestPath;
using supabase::requestQuery;
using supabase::test::await;
using supabase::test::J;
using Reply = FakeHttpTransport::Reply;

namespace {

// Drives SupabasePlacesStore through a fake HTTP transport and checks the requests it sends, their
// order and the errors it raises. In most tests signInAndRoute signs a user in and installs a
// handler that records requests in seen and answers them from routes; the test then awaits a store
// call and compares the record with what it expects. Tests about sessions or timing leave the
// handler out or replace it, so that they can queue replies or hold one back. Shared reply helpers
// echo what was sent, which lets a test follow an uploaded path into the saved row.
const QString kUpload = QStringLiteral("POST /storage/v1/object/place-photos/");
const QString kRemove = QStringLiteral("DELETE /storage/v1/object/place-photos");

// Leaves out the query string, so routes match on method and path alone. Filters and column lists
// are checked separately through requestQuery.
QString describe(const HttpRequest& request)
{
    return QString::fromLatin1(request.method) + QLatin1Char(' ') + requestPath(request);
}

// The handler reads routes and seen at the time of each request, so a test may add, clear or
// reorder routes after signing in. The first matching prefix wins: a narrow prefix has to stand
// before a broader one that also covers it.
struct StoreFixture : supabase::test::ClientFixture {
    std::unique_ptr<SupabasePlacesStore> store;
    // Answers by "METHOD /path" prefix; unknown requests fail loudly instead of waiting.
    std::vector<std::pair<QString, std::function<Reply(const HttpRequest&)>>> routes;
    // Requests in the order they reached the handler, without token requests. Tests clear it
    // between phases, so an index such as seen[1] counts from the last clear.
    std::vector<HttpRequest> seen;

    void SetUp() override
    {
        // The base set-up has to run first, because the store is built on the client pointer that
        // the base fixture holds.
        ClientFixture::SetUp();
        store = std::make_unique<SupabasePlacesStore>(
            client.get(), QUrl(QStringLiteral("https://abcdefgh.example.co")));
    }

    void signInAndRoute(const QString& user = QStringLiteral("user-1"))
    {
        // Signing in before the handler is installed keeps the sign-in traffic out of seen. The
        // default user matches the "user-1/" folder that the expected photo paths begin with.
        signIn(user);
        http->setHandler([this](const HttpRequest& request) -> std::optional<Reply> {
            const QString key = describe(request);
            // An empty optional means the handler gives no answer itself; a token request is
            // passed over before it can be recorded.
            if (key.startsWith(QLatin1String("POST /auth/v1/token")))
                return std::nullopt;
            // Recorded before the lookup, so a request without a route still shows up in seen as
            // well as getting the 500.
            seen.push_back(request);
            for (const auto& [prefix, answer] : routes)
                if (key.startsWith(prefix))
                    return answer(request);
            return FakeHttpTransport::json(500, J(R"({"message":"no route"})"));
        });
    }

    void route(const QString& prefix, std::function<Reply(const HttpRequest&)> answer)
    {
        // Appending means a second route with the same prefix would be shadowed by the first. A
        // test that wants to override an answer inserts at the front or clears routes.
        routes.emplace_back(prefix, std::move(answer));
    }
    void route(const QString& prefix, Reply reply)
    {
        // The lambda holds its own copy of the reply, so the same answer serves repeated requests
        // and does not depend on the caller's argument staying alive.
        routes.emplace_back(prefix, [reply](const HttpRequest&) { return reply; });
    }

    QStringList sequence() const
    {
        QStringList out;
        for (const HttpRequest& r : seen)
            out << describe(r);
        return out;
    }
    std::vector<HttpRequest> matching(const QString& prefix) const
    {
        // Returns copies, so a request picked from the result stays usable after seen is cleared.
        std::vector<HttpRequest> out;
        for (const HttpRequest& r : seen)
            if (describe(r).startsWith(prefix))
                out.push_back(r);
        return out;
    }
};

Reply uploaded(const HttpRequest& request)
{
    // Cuts the endpoint prefix and keeps bucket and object:
    // "/storage/v1/object/place-photos/user-1/x.jpg" gives the key "place-photos/user-1/x.jpg".
    const QString key = requestPath(request).mid(QStringLiteral("/storage/v1/object/").size());
    return FakeHttpTransport::json(200, Json { { "Key", key.toStdString() } });
}

// save_place as the backend answers it: the object as sent, with an id.
Reply storedPlace(const HttpRequest& request)
{
    Json row = requestJson(request)["p_place"];
    // The id is fixed, even when the request carried one in p_id. Saving the existing place "p1"
    // therefore also comes back as "p-new", which shows that the result is taken from the answer.
    row["id"] = "p-new";
    row["owner_id"] = "user-1";
    return FakeHttpTransport::json(200, row);
}

// Wraps operations with different result types as tasks without a value, so one loop can run them.
// A lambda coroutine reaches its captures through the closure object, so the closures must outlive
// the running tasks; the vector keeps them until each failure has been collected.
TEST_F(StoreFixture, SignedOutEveryOperationFailsBeforeSendingAnything)
{
    const std::vector<std::pair<const char*, std::function<QCoro::Task<void>()>>> operations = {
        { "loadPlaces", [&]() -> QCoro::Task<void> { co_await store->loadPlaces(); } },
        { "loadCollections", [&]() -> QCoro::Task<void> { co_await store->loadCollections(); } },
        { "createCollection",
            [&]() -> QCoro::Task<void> { co_await store->createCollection("A", 1, "", "x"); } },
        { "loadTours", [&]() -> QCoro::Task<void> { co_await store->loadTours(); } },
        { "loadAccountStatus", [&]() -> QCoro::Task<void> { co_await store->loadAccountStatus(); } },
        { "loadAdminUsers", [&]() -> QCoro::Task<void> { co_await store->loadAdminUsers("all", 0, ""); } },
        { "photoUrls",
            [&]() -> QCoro::Task<void> {
                // One record is needed here: an empty list has nothing to sign and is answered
                // without a request even for a signed-in user.
                const PlacePhotoRecords photos { J(R"({"path":"u/a.jpg"})") };
                co_await store->photoUrls(photos);
            } },
        { "deletePlace", [&]() -> QCoro::Task<void> { co_await store->deletePlace("p1"); } },
        { "save",
            [&]() -> QCoro::Task<void> {
                co_await store->save(manualPlace().withPendingPhoto(jpegDraft()), "en");
            } },
        { "saveTour",
            [&]() -> QCoro::Task<void> {
                const QList<Json> stops;
                co_await store->saveTour("T", 1, "walking", "x", stops, std::nullopt, Json::object());
            } },
        { "deleteTour", [&]() -> QCoro::Task<void> { co_await store->deleteTour("t1"); } },
        { "toggleVisitStatus", [&]() -> QCoro::Task<void> { co_await store->toggleVisitStatus("p1"); } },
        { "addPlaceToCollection",
            [&]() -> QCoro::Task<void> { co_await store->addPlaceToCollection("p1", "c1", true); } },
    };
    EXPECT_FALSE(store->isSignedIn());
    for (const auto& [name, operation] : operations) {
        EXPECT_EQ(failureOf<AuthError>(operation()), "Sign in required") << name;
        // The transport's own list is read because no handler fills seen in this test. Checking it
        // after each operation names the first one that sent something.
        EXPECT_TRUE(http->requests().empty()) << name;
    }
}

// Listeners get a bool for each change of user, not for each change of session. The expected run
// is false for the sign-out, true for user-b, and true again for user-a.
TEST_F(StoreFixture, SessionChangesReportOnlyChangesOfTheSignedInUser)
{
    signIn(QStringLiteral("user-a"));
    std::vector<bool> heard;
    StoreSubscription subscription
        = store->sessionChanges().listen([&](bool signedIn) { heard.push_back(signedIn); });
    EXPECT_TRUE(heard.empty()) << "the replay of the current session is no change";

    // No handler is installed, so the reply must be queued before refreshSession asks for it. It
    // brings new tokens for the same user, which is why the listener stays silent.
    http->enqueueJson(200, supabase::test::sessionJson("user-a", "access-2", "refresh-2", now() + 3600));
    await(client->auth().refreshSession());
    EXPECT_TRUE(heard.empty()) << "a token refresh keeps the user";

    http->enqueue(FakeHttpTransport::empty(204));
    await(client->auth().signOut());
    signIn(QStringLiteral("user-b"));
    // A direct switch gives a second true with no false between them. A listener must therefore
    // treat a repeated true as a new user and not skip it as a value it already has.
    signIn(QStringLiteral("user-a")); // straight to another account
    EXPECT_EQ(heard, (std::vector<bool> { false, true, true }));

    // A listener that subscribes later starts from the user signed in at that moment.
    std::vector<bool> late;
    StoreSubscription second
        = store->sessionChanges().listen([&](bool signedIn) { late.push_back(signedIn); });
    subscription.cancel();
    http->enqueue(FakeHttpTransport::empty(204));
    // One sign-out tests both listeners: the cancelled one stays at three events, while the late
    // one hears a single false and nothing about the user who was already there.
    await(client->auth().signOut());
    EXPECT_EQ(heard.size(), 3u) << "a cancelled listener hears nothing more";
    EXPECT_EQ(late, (std::vector<bool> { false }));
}

// Each read is answered from a fixed route and its query is then compared in decoded form.
// loadPlaces and loadPlaceOutlines use the same path and so the same route; only the selected
// columns tell them apart.
TEST_F(StoreFixture, ReadsAskForNewestFirstAndTheirEmbeddedRows)
{
    signInAndRoute();
    route("GET /rest/v1/places",
        FakeHttpTransport::json(200, J(R"([{"id":"p1","name":"A","latitude":1,"longitude":2,
        "place_collection_memberships":[{"collection_id":"c1"}]}])")));
    route("GET /rest/v1/collections",
        FakeHttpTransport::json(200, J(R"([{"id":"c2","name":"Zoo"},{"id":"c1","name":"Art"}])")));
    route("GET /rest/v1/tours",
        FakeHttpTransport::json(200, J(R"([{"id":"t1","tour_stops":[],"tour_planning":[]}])")));
    route("POST /rest/v1/rpc/my_account_status", FakeHttpTransport::json(200, J(R"({"is_admin":true})")));

    const QList<SavedPlace> places = await(store->loadPlaces());
    ASSERT_EQ(places.size(), 1);
    EXPECT_EQ(places[0].collectionIds, QStringList { "c1" });
    const QList<PlaceCollection> collections = await(store->loadCollections());
    ASSERT_EQ(collections.size(), 2);
    // Zoo ahead of Art is the descending order the query asks for. Finding it first shows that the
    // store keeps the backend's order instead of sorting by name ascending.
    EXPECT_EQ(collections[0].name, "Zoo");
    EXPECT_EQ(await(store->loadTours()).size(), 1);
    EXPECT_TRUE(await(store->loadAccountStatus()).isAdmin);
    const QList<SavedPlace> outlines = await(store->loadPlaceOutlines());
    ASSERT_EQ(outlines.size(), 1);
    EXPECT_EQ(outlines[0].collectionIds, QStringList { "c1" });

    // Positions follow the calls above: 0 places, 1 collections, 2 tours, 3 the account status
    // call, 4 the outlines. Index 3 has no query check, so the outlines are read from 4.
    const auto queries = seen;
    EXPECT_EQ(QUrl::fromPercentEncoding(requestQuery(queries[0]).toUtf8()),
        "select=*,place_collection_memberships(collection_id)&order=created_at.desc.nullslast");
    EXPECT_EQ(
        QUrl::fromPercentEncoding(requestQuery(queries[1]).toUtf8()), "select=*&order=name.desc.nullslast");
    EXPECT_EQ(QUrl::fromPercentEncoding(requestQuery(queries[2]).toUtf8()),
        "select=*,tour_stops(*),tour_planning(options)&order=created_at.desc.nullslast");
    // Outlines ask only what a marker and the map's filters read, in the places' order.
    EXPECT_EQ(QUrl::fromPercentEncoding(requestQuery(queries[4]).toUtf8()),
        "select=id,name,latitude,longitude,icon,visit_status,category,collection_id,tag_ids,"
        "place_collection_memberships(collection_id)&order=created_at.desc.nullslast");
}

TEST_F(StoreFixture, CollectionsNeedANameAndAreStoredTrimmed)
{
    signInAndRoute();
    // Echoes the body with an id, so the returned collection shows the trimmed name as it was
    // sent, not as it was passed in.
    route("POST /rest/v1/collections", [](const HttpRequest& request) {
        Json row = requestJson(request);
        row["id"] = "c1";
        return FakeHttpTransport::json(201, row);
    });
    EXPECT_EQ(
        failureOf<ArgumentError>(store->createCollection(" \t ", 1, "", "x")), "Collection name required");
    // Blanks and a tab trim to an empty name, which is refused before a request goes out.
    EXPECT_TRUE(seen.empty());

    const PlaceCollection created
        = await(store->createCollection("  Museums ", 0xFF112233, "old art", "🏛"));
    EXPECT_EQ(created.name, "Museums");
    // The colour travels as an unsigned number: 0xFF112233 is 4279312947. Read as a signed 32-bit
    // value it would be -15654349 and the comparison would fail.
    EXPECT_EQ(requestJson(seen.back()),
        J(R"({"name":"Museums","description":"old art","icon":"🏛","color":4279312947})"));
    // This media type asks PostgREST for one object instead of an array, which is why the route
    // above answers with a bare row.
    EXPECT_EQ(seen.back().header("Accept"), "application/vnd.pgrst.object+json");
}

// Photos are signed one request each, and the links must come back in the order of the records.
// One photo that cannot be signed fails the whole call, so the caller gets no shorter list whose
// positions no longer match.
TEST_F(StoreFixture, PhotoLinksKeepTheOrderAndFailAsAWhole)
{
    signInAndRoute();
    // Registered ahead of the general signing route, whose prefix covers this path too. In the
    // other order bad.jpg would be signed like the rest and the failure case would not arise.
    route("POST /storage/v1/object/sign/place-photos/user-1/bad.jpg",
        FakeHttpTransport::json(
            404, J(R"({"statusCode":"404","error":"not_found","message":"Object not found"})")));
    route("POST /storage/v1/object/sign/", [](const HttpRequest& request) {
        const QString path = requestPath(request).mid(QStringLiteral("/storage/v1/object/sign/").size());
        return FakeHttpTransport::json(
            200, Json { { "signedURL", ("/object/sign/" + path + "?token=t").toStdString() } });
    });

    EXPECT_TRUE(await(store->photoUrls({})).isEmpty());
    EXPECT_TRUE(seen.empty());

    // Asking for b before a makes a sorted result visible: the links must follow the records, not
    // the names.
    const QList<QUrl> links
        = await(store->photoUrls({ J(R"({"path":"user-1/b.jpg"})"), J(R"({"path":"user-1/a.jpg"})") }));
    ASSERT_EQ(links.size(), 2);
    EXPECT_TRUE(links[0].path().endsWith("user-1/b.jpg"));
    EXPECT_TRUE(links[1].path().endsWith("user-1/a.jpg"));
    EXPECT_EQ(requestJson(seen[0]), J(R"({"expiresIn":300})"));

    // A path that is a number is reported as a TypeError instead of being turned into text.
    EXPECT_FALSE(failureOf<TypeError>(store->photoUrls({ J(R"({"path":7})") })).isEmpty());
    EXPECT_FALSE(failureOf<StorageError>(
        store->photoUrls({ J(R"({"path":"user-1/a.jpg"})"), J(R"({"path":"user-1/bad.jpg"})") }))
                     .isEmpty());
}

// The upload comes first because the saved row must name the object's path. The store trims the
// name, appends the new photo after the existing ones and adds the marker for automatic
// information, all in one save request.
TEST_F(StoreFixture, SavingANewPlaceUploadsItsPhotoFirst)
{
    signInAndRoute();
    route(kUpload, uploaded);
    route("POST /rest/v1/rpc/save_place", storedPlace);

    SavedPlace place = manualPlace("  Colosseo ")
                           .withPendingPhoto(jpegDraft(QByteArrayLiteral("jpeg"), std::nullopt,
                               QStringLiteral("2024:05:01 10:20:30")));
    place.photos = { J(R"({"path":"user-1/old.jpg"})") };
    const SavedPlace saved = await(store->save(place, QStringLiteral("de_AT")));
    EXPECT_EQ(saved.id, "p-new");

    // (The automatic information queue may follow up with requests of its own.)
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(describe(seen[1]), "POST /rest/v1/rpc/save_place");
    const HttpRequest& upload = seen[0];
    // The object name is a 36-character id in the signed-in user's folder. The test reads the
    // actual path from the upload instead of predicting it, and looks for the same path in the
    // saved photos below.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^/storage/v1/object/place-photos/user-1/[0-9a-f-]{36}\\.jpg$"))
            .match(requestPath(upload))
            .hasMatch())
        << requestPath(upload).toStdString();
    EXPECT_EQ(upload.header("content-type"), "image/jpeg");
    EXPECT_EQ(upload.header("cache-control"), "max-age=3600");
    // Without upsert, storage refuses to replace an object of the same name. The repeated tour
    // request further down builds on that refusal.
    EXPECT_EQ(upload.header("x-upsert"), "false");
    EXPECT_EQ(upload.body, "jpeg");

    const Json body = requestJson(seen[1]);
    // Shows that the body keeps the order in which it was built: sorted by name, p_id would come
    // before p_place.
    EXPECT_EQ(body.begin().key(), "p_place");
    EXPECT_TRUE(body["p_id"].is_null());
    const QString path = requestPath(upload).mid(QStringLiteral("/storage/v1/object/place-photos/").size());
    // The draft has a capture time but no location, so the new record carries captured_at and no
    // coordinates. The old photo keeps its place at the front.
    EXPECT_EQ(body["p_place"]["photos"],
        (Json::array({ J(R"({"path":"user-1/old.jpg"})"),
            Json { { "path", path.toStdString() }, { "captured_at", "2024:05:01 10:20:30" } } })));
    EXPECT_EQ(body["p_place"]["name"], "Colosseo");
    // "de_AT" is reduced to the plain language "de" before it goes into the marker.
    EXPECT_EQ(body["p_place"]["web_info"],
        J(R"({"_automatic_information":{"version":1,"status":"pending","language":"de"}})"));
}

// The marker goes to a place that has no id, was entered by hand, has no import metadata or web
// information, and has a name of at least two characters after trimming. In the other cases
// web_info is sent as it was, empty or not.
TEST_F(StoreFixture, OnlyNewHandMadePlacesStartWithThePendingInformationMarker)
{
    signInAndRoute();
    // Needed for the case with an id: saving an existing place first reads its stored photos. The
    // empty list leaves nothing to clean up afterwards.
    route("GET /rest/v1/places", FakeHttpTransport::json(200, J(R"({"photos":[]})")));
    route("POST /rest/v1/rpc/save_place", storedPlace);

    SavedPlace stored = manualPlace();
    stored.id = QStringLiteral("p1");
    SavedPlace imported = manualPlace();
    imported.provider = QStringLiteral("import_csv");
    SavedPlace withMetadata = manualPlace();
    withMetadata.importMetadata = J(R"({"photo_links":[]})");
    SavedPlace withInformation = manualPlace();
    withInformation.webInfo = J(R"({"phone":"+39"})");
    const auto marker = [](const char* language) {
        return Json { { "_automatic_information",
            { { "version", 1 }, { "status", "pending" }, { "language", language } } } };
    };
    // " Ab " trims to two characters and gets the marker, while " A " trims to one and does not.
    // Language codes are mapped to a supported set: zh-CN becomes zh-Hans, the old code iw becomes
    // he, and both zh_TW and sw fall back to en.
    const struct {
        SavedPlace place;
        QString language;
        Json webInfo;
    } cases[] = {
        { manualPlace(), "it", marker("it") },
        { manualPlace(" Ab "), "zh-CN", marker("zh-Hans") },
        { manualPlace(), "zh_TW", marker("en") },
        { manualPlace(), "iw-IL", marker("he") },
        { manualPlace(), "sw", marker("en") },
        { manualPlace(" A "), "it", Json::object() },
        { stored, "it", Json::object() },
        { imported, "it", Json::object() },
        { withMetadata, "it", Json::object() },
        { withInformation, "it", J(R"({"phone":"+39"})") },
    };
    for (const auto& c : cases) {
        // Clearing for each case makes the last save_place request belong to the case being
        // checked.
        seen.clear();
        await(store->save(c.place, c.language));
        EXPECT_EQ(
            requestJson(matching("POST /rest/v1/rpc/save_place").back())["p_place"]["web_info"], c.webInfo)
            << c.place.name.toStdString() << " " << c.language.toStdString();
    }
}

// Each place carries a pending photo, so a check made after the upload would leave a request in
// seen. Limits are inclusive: 90 and 180 pass, 90.0001 and -180.5 do not. NaN needs care, since a
// test for "below -90 or above 90" is false for it and would let it through.
TEST_F(StoreFixture, InvalidPlacesAreRefusedBeforeAnyRequest)
{
    signInAndRoute();
    const SavedPlace cases[] = {
        manualPlace("  "),
        manualPlace("A", 90.0001, 0),
        manualPlace("A", 0, -180.5),
        manualPlace("A", std::nan(""), 0),
        manualPlace("A", 0, std::numeric_limits<double>::infinity()),
    };
    for (const SavedPlace& place : cases)
        EXPECT_EQ(failureOf<ArgumentError>(store->save(place.withPendingPhoto(jpegDraft()), "it")),
            "A name and a valid location are required");
    EXPECT_TRUE(seen.empty());
    route("POST /rest/v1/rpc/save_place", storedPlace);
    EXPECT_EQ(await(store->save(manualPlace("A", 90, 180), "it")).id, "p-new") << "the bounds are valid";
}

// The stored row lists a, b and c, and the new version keeps a. That leaves b and c as candidates;
// the backend reports c as used, so b alone is removed.
TEST_F(StoreFixture, PhotosThatASavedPlaceNoLongerListsAreRemovedUnlessUsedElsewhere)
{
    signInAndRoute();
    route("GET /rest/v1/places",
        FakeHttpTransport::json(200,
            J(R"({"photos":[{"path":"user-1/a.jpg"},{"path":"user-1/b.jpg"},{"path":"user-1/c.jpg"}]})")));
    route("POST /rest/v1/rpc/save_place", storedPlace);
    route("POST /rest/v1/rpc/photo_paths_in_use", FakeHttpTransport::json(200, J(R"(["user-1/c.jpg"])")));
    route(kRemove, FakeHttpTransport::json(200, J("[]")));

    SavedPlace place = manualPlace();
    place.id = QStringLiteral("p1");
    place.photos = { J(R"({"path":"user-1/a.jpg"})") };
    await(store->save(place, "it"));

    // The order matters: the old list must be read before the save replaces it, and objects may go
    // only after the save has succeeded. Otherwise a refused save would leave a row that names
    // missing photos.
    EXPECT_EQ(sequence(),
        (QStringList { "GET /rest/v1/places", "POST /rest/v1/rpc/save_place",
            "POST /rest/v1/rpc/photo_paths_in_use", kRemove }));
    EXPECT_EQ(QUrl::fromPercentEncoding(requestQuery(seen[0]).toUtf8()), "select=photos&id=eq.p1");
    EXPECT_EQ(requestJson(seen[1])["p_id"], "p1");
    EXPECT_EQ(requestJson(seen[2]), J(R"({"p_paths":["user-1/b.jpg","user-1/c.jpg"]})"));
    EXPECT_EQ(requestJson(seen[3]), J(R"({"prefixes":["user-1/b.jpg"]})"))
        << "c.jpg is still used by a tour stop";

    // A failing clean-up never fails the save.
    routes.insert(routes.begin(), { "POST /rest/v1/rpc/photo_paths_in_use", [](const HttpRequest&) {
                                       return FakeHttpTransport::failure();
                                   } });
    seen.clear();
    EXPECT_EQ(await(store->save(place, "it")).id, "p-new");
    // Without an answer to the usage question nobody knows whether b.jpg is still needed, so the
    // store leaves the object where it is and the save still succeeds.
    EXPECT_TRUE(matching(kRemove).empty());
}

TEST_F(StoreFixture, AFailedSaveTakesItsNewPhotoBackOnlyWhenNothingCanReferToIt)
{
    // Refused by the backend: nothing was stored, the object goes at once. No answer at all: the
    // place may have been stored, so the object goes only when nothing names it.
    const struct {
        // Each case fixes the reply to the save, whether the store must ask about usage first, and
        // whether the upload ends up removed.
        const char* name;
        Reply saveReply;
        bool asksFirst;
        // Used as a flag. The object's name is made during the save and cannot be written here, so
        // a non-empty value makes the route echo the requested paths as used; "x" itself is not
        // sent.
        Json inUse;
        bool removed;
    } cases[] = {
        { "refused", FakeHttpTransport::json(400, J(R"({"code":"PT400","message":"A name is required"})")),
            false, {}, true },
        { "unanswered, unused", FakeHttpTransport::failure(), true, J("[]"), true },
        { "unanswered, stored", FakeHttpTransport::failure(), true, J(R"(["x"])"), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        routes.clear();
        seen.clear();
        // The handler is installed in the first round only. Later rounds stay signed in and just
        // swap the routes, which the handler looks up anew for each request.
        if (!store->isSignedIn())
            signInAndRoute();
        route(kUpload, uploaded);
        route("POST /rest/v1/rpc/save_place", c.saveReply);
        const Json inUse = c.inUse;
        route("POST /rest/v1/rpc/photo_paths_in_use", [inUse](const HttpRequest& request) {
            // Answers the uploaded path as used when the case says the place was stored.
            return FakeHttpTransport::json(
                200, inUse.empty() ? Json::array() : requestJson(request)["p_paths"]);
        });
        route(kRemove, FakeHttpTransport::json(200, J("[]")));

        EXPECT_NE(
            failureOf<orvanta::Error>(store->save(manualPlace().withPendingPhoto(jpegDraft()), "it")), "");
        const QString path
            = requestPath(seen[0]).mid(QStringLiteral("/storage/v1/object/place-photos/").size());
        EXPECT_EQ(!matching("POST /rest/v1/rpc/photo_paths_in_use").empty(), c.asksFirst);
        const auto removals = matching(kRemove);
        // "refused" removes the object without asking, "unanswered, unused" asks and then removes
        // it, and "unanswered, stored" asks and keeps it.
        ASSERT_EQ(removals.size(), c.removed ? 1u : 0u);
        if (c.removed) {
            EXPECT_EQ(
                requestJson(removals[0]), (Json { { "prefixes", Json::array({ path.toStdString() }) } }));
        }
    }
}

// The user changes while the upload is still waiting for its answer. The store must notice this
// before the save, give up with an error, and remove the object with the rights of the user who
// uploaded it.
TEST_F(StoreFixture, APlaceStartedUnderOneAccountIsNotFinishedUnderAnother)
{
    // Signs in without the routing handler, so the upload stays pending until the test answers it.
    signIn(QStringLiteral("user-1"));
    bool done = false;
    QString failure;
    auto saving = [&]() -> QCoro::Task<void> {
        try {
            co_await store->save(manualPlace().withPendingPhoto(jpegDraft()), "it");
        } catch (const StateError& error) {
            failure = error.message();
        }
        done = true;
    };
    // A QCoro task starts running when it is called, so the upload is already pending on the next
    // line. The lambda is a named variable because the coroutine reaches its captures through it
    // until the task ends.
    QCoro::Task<void> task = saving();
    ASSERT_EQ(http->pending(), 1) << "the upload waits";
    const QString uploadPath = requestPath(http->last());

    signIn(QStringLiteral("user-2"), QStringLiteral("access-2"), QStringLiteral("refresh-2"));
    // Queued before the upload is answered: once the store runs on, it sends the removal and needs
    // a reply for await to finish.
    http->enqueueJson(200, J("[]")); // the removal of the upload
    http->respond(FakeHttpTransport::json(200, J(R"({"Key":"k"})")));
    await(std::move(task));
    EXPECT_TRUE(done);
    EXPECT_EQ(failure, "Account changed");
    QStringList sent;
    for (const HttpRequest& r : http->requests())
        sent << describe(r);
    EXPECT_FALSE(sent.contains("POST /rest/v1/rpc/save_place"));
    EXPECT_EQ(describe(http->last()), kRemove);
    // The object sits in the first user's folder: only that user's token can remove it.
    EXPECT_EQ(http->last().header("Authorization"), "Bearer access-1");
    // The removed path is the one the upload was sent to, although the upload's answer gave the
    // key "k".
    EXPECT_EQ(requestJson(http->last()),
        (Json { { "prefixes",
            Json::array({ uploadPath.mid(QStringLiteral("/storage/v1/object/place-photos/").size())
                              .toStdString() }) } }));
}

// Runs writeTourStops with a replaceable send step. First the request succeeds, then the same id
// is repeated and refused, then it runs without an id, and last a new id gets no answer.
TEST_F(StoreFixture, StopPhotosOfARepeatedRequestKeepTheirNamesAndExistingOnesCountAsStored)
{
    signInAndRoute();
    int uploads = 0;
    // Storage reports the duplicate with HTTP status 400 and puts the 409 in the body, so the
    // store has to recognise it from the body.
    route(kUpload, [&](const HttpRequest& request) {
        // The second attempt finds the object of the first.
        return ++uploads == 1 ? uploaded(request)
                              : FakeHttpTransport::json(
                                  400, J(R"({"statusCode":"409","error":"Duplicate","message":"exists"})"));
    });
    route(kRemove, FakeHttpTransport::json(200, J("[]")));
    route("POST /rest/v1/rpc/photo_paths_in_use", FakeHttpTransport::json(200, J("[]")));

    const QByteArray bytes = QByteArrayLiteral("stop photo");
    Json first = manualPlace("Forum").toJson();
    first["pending_photo"] = jpegDraft(bytes, PlacePoint { 41.5, 12.25 }).toPendingValue();
    first["photos"] = J(R"([{"path":"user-1/kept.jpg"}])");
    Json second = manualPlace("Pantheon").toJson();
    // A null pending photo means there is nothing to upload, but the key must still be dropped
    // from the stop that is sent.
    second["pending_photo"] = nullptr;
    const QList<Json> stops { first, second };

    std::vector<Json> sent;
    std::exception_ptr sendFailure;
    // Records the stops before it throws, so the size of sent counts attempts, including the
    // failed ones. An empty sendFailure lets the send succeed.
    SupabasePlacesStore::StopSender send = [&](Json written) -> QCoro::Task<Json> {
        sent.push_back(written);
        if (sendFailure)
            std::rethrow_exception(sendFailure);
        co_return Json("ok");
    };

    EXPECT_EQ(
        await(PlacesStoreTestAccess::writeTourStops(*store, stops, send, QStringLiteral("req-1"))), "ok");
    // The name is a version 5 UUID over request id, stop index and content hash. The same input
    // gives the same name, so a repeat meets its own earlier upload; another id, position or image
    // gives another name.
    const QString expected = "user-1/" + uuidV5("req-1/0/" + sha256Hex(bytes)) + ".jpg";
    ASSERT_EQ(sent.size(), 1u);
    const Json written = sent[0];
    EXPECT_FALSE(written[0].contains("pending_photo"));
    EXPECT_FALSE(written[1].contains("pending_photo"));
    EXPECT_EQ(written[0]["photos"],
        (Json::array({ J(R"({"path":"user-1/kept.jpg"})"),
            Json { { "path", expected.toStdString() }, { "latitude", 41.5 }, { "longitude", 12.25 } } })));
    // The stop without a new photo keeps the list it came with.
    EXPECT_EQ(written[1]["photos"], second["photos"]);

    // The same request again: the upload answers 409, the write goes on, and a refused send does not
    // remove the object that the first attempt stored.
    sendFailure = std::make_exception_ptr(BackendError(409, "PT409", "Group changed"));
    seen.clear();
    EXPECT_EQ(failureOf<BackendError>(
                  PlacesStoreTestAccess::writeTourStops(*store, stops, send, QStringLiteral("req-1"))),
        "Group changed");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1][0]["photos"], written[0]["photos"]);
    // The upload attempt is the whole traffic. This object was there before the attempt, so a
    // refused send gives the store no right to remove it.
    EXPECT_EQ(sequence(), QStringList { kUpload + expected });

    // Without a request id an existing object is a failure.
    seen.clear();
    // With no id there is no earlier attempt that could explain the object. The 409 ends the call
    // before the send, so sent stays at two.
    EXPECT_FALSE(
        failureOf<StorageError>(PlacesStoreTestAccess::writeTourStops(*store, stops, send, std::nullopt))
            .isEmpty());
    EXPECT_EQ(sent.size(), 2u);

    // A new request whose send got no answer may have been stored: its fresh photos stay for the
    // repeat, which will find them.
    uploads = 0;
    // Resetting the counter makes the upload for req-2 a fresh one. A lost connection leaves open
    // whether the tour was stored, so neither a usage question nor a removal follows.
    sendFailure = std::make_exception_ptr(supabase::NetworkError(QStringLiteral("Connection reset")));
    seen.clear();
    EXPECT_EQ(failureOf<supabase::NetworkError>(
                  PlacesStoreTestAccess::writeTourStops(*store, stops, send, QStringLiteral("req-2"))),
        "Connection reset");
    EXPECT_EQ(sequence().size(), 1) << sequence().join(", ").toStdString();
}

// The first call stores a new tour and the second, for "t1", is refused. After the refusal the
// object uploaded for that call is removed again.
TEST_F(StoreFixture, SavingATourSendsTheWrittenStopsAndTakesUploadsBackWhenRefused)
{
    signInAndRoute();
    route(kUpload, uploaded);
    route(kRemove, FakeHttpTransport::json(200, J("[]")));
    int calls = 0;
    route("POST /rest/v1/rpc/save_tour_with_planning", [&](const HttpRequest&) {
        return ++calls == 1
            ? FakeHttpTransport::empty(204)
            : FakeHttpTransport::json(400, J(R"({"code":"PT400","message":"Stops must be a list"})"));
    });
    Json stop = manualPlace("Forum").toJson();
    stop.erase("collection_id");
    stop["day"] = 1;
    stop["position"] = 0;
    stop["pending_photo"] = jpegDraft().toPendingValue();

    await(store->saveTour(
        "Rome", 2, "walking", "🏛", { stop }, std::nullopt, J(R"({"destination":"Rome"})")));
    const Json body = requestJson(matching("POST /rest/v1/rpc/save_tour_with_planning")[0]);
    // Collects the names as they appear in the body, so the comparison below covers their order as
    // well as their presence.
    QStringList keys;
    for (auto it = body.begin(); it != body.end(); ++it)
        keys << QString::fromStdString(it.key());
    EXPECT_EQ(
        keys, (QStringList { "p_name", "p_days", "p_mode", "p_icon", "p_stops", "p_id", "p_planning" }));
    EXPECT_TRUE(body["p_id"].is_null());
    EXPECT_EQ(body["p_stops"][0]["photos"].size(), 1u);
    EXPECT_FALSE(body["p_stops"][0].contains("pending_photo"));

    seen.clear();
    EXPECT_EQ(failureOf<BackendError>(store->saveTour(
                  "Rome", 2, "walking", "🏛", { stop }, QStringLiteral("t1"), Json::object())),
        "Stops must be a list");
    ASSERT_EQ(matching(kRemove).size(), 1u);
    EXPECT_EQ(requestJson(matching(kRemove)[0])["prefixes"][0],
        requestPath(seen[0]).mid(QStringLiteral("/storage/v1/object/place-photos/").size()).toStdString());
    // A refusal proves that no stop refers to the new object, so the usage question is skipped,
    // just as for a refused place.
    EXPECT_TRUE(matching("POST /rest/v1/rpc/photo_paths_in_use").empty());
}

// The DELETE asks for the id of the removed row. A null answer means that no row was deleted, so
// the store reports an error and leaves the photos alone, because the place or tour may still use
// them.
TEST_F(StoreFixture, DeletionsCountOnlyWhenTheBackendConfirmsTheRow)
{
    signInAndRoute();
    route("GET /rest/v1/places", FakeHttpTransport::json(200, J(R"({"photos":[{"path":"user-1/a.jpg"}]})")));
    route("DELETE /rest/v1/places", FakeHttpTransport::json(200, Json(nullptr)));
    route("GET /rest/v1/tour_stops",
        FakeHttpTransport::json(200, J(R"([{"photos":[{"path":"user-1/s.jpg"}]}])")));
    route("DELETE /rest/v1/tours", FakeHttpTransport::json(200, Json(nullptr)));

    EXPECT_EQ(failureOf<StateError>(store->deletePlace("p1")), "Deletion not confirmed");
    // Index 0 is the read of the photo list, which has to happen while the row still exists; the
    // DELETE follows at 1.
    EXPECT_EQ(QUrl::fromPercentEncoding(requestQuery(seen[1]).toUtf8()), "id=eq.p1&select=id");
    EXPECT_EQ(failureOf<StateError>(store->deleteTour("t1")), "Tour was not deleted");
    EXPECT_TRUE(matching("POST /storage").empty() && matching("DELETE /storage").empty()
        && matching("POST /rest/v1/rpc/photo_paths_in_use").empty());
}

// Removal is answered with a 500 throughout, yet both deletions succeed: by then the row is gone,
// and a leftover object is no reason to report failure.
TEST_F(StoreFixture, ConfirmedDeletionsRemoveUnusedPhotosAndIgnoreRemovalFailures)
{
    signInAndRoute();
    route("GET /rest/v1/places",
        FakeHttpTransport::json(200, J(R"({"photos":[{"path":"user-1/a.jpg"},{"path":"user-1/b.jpg"}]})")));
    route("DELETE /rest/v1/places", FakeHttpTransport::json(200, J(R"({"id":"p1"})")));
    route("GET /rest/v1/tour_stops",
        FakeHttpTransport::json(200,
            J(R"([{"photos":[{"path":"user-1/s.jpg"},{"path":"user-1/a.jpg"}]},{"photos":null},{"photos":[{"path":"user-1/s.jpg"}]}])")));
    route("DELETE /rest/v1/tours", FakeHttpTransport::json(200, J(R"({"id":"t1"})")));
    route("POST /rest/v1/rpc/photo_paths_in_use", FakeHttpTransport::json(200, J(R"(["user-1/a.jpg"])")));
    route(kRemove,
        FakeHttpTransport::json(500, J(R"({"statusCode":"500","error":"internal","message":"disk"})")));

    await(store->deletePlace("p1"));
    auto removals = matching(kRemove);
    ASSERT_EQ(removals.size(), 1u);
    // The place listed a and b, and the backend reports a as used, so b is the one to remove.
    EXPECT_EQ(requestJson(removals[0]), J(R"({"prefixes":["user-1/b.jpg"]})"));

    seen.clear();
    await(store->deleteTour("t1"));
    EXPECT_EQ(sequence(),
        (QStringList { "GET /rest/v1/tour_stops", "DELETE /rest/v1/tours",
            "POST /rest/v1/rpc/photo_paths_in_use", kRemove }));
    // The stops list s and a, then null, then s again. Null counts as no photos and the repeat is
    // dropped, which leaves s and a in the order first met. With a in use, s is removed.
    EXPECT_EQ(requestJson(seen[2]), J(R"({"p_paths":["user-1/s.jpg","user-1/a.jpg"]})"));
    EXPECT_EQ(requestJson(seen[3]), J(R"({"prefixes":["user-1/s.jpg"]})"));
}

// A toggle writes only if the status is still the one it read. An empty answer to the PATCH means
// that no row matched, so someone else was faster; after three such attempts the store gives up
// with an error.
TEST_F(StoreFixture, AToggleThatLosesEveryRaceGivesUpAfterThreeAttempts)
{
    signInAndRoute();
    route("GET /rest/v1/places",
        FakeHttpTransport::json(200,
            J(R"({"id":"p1","owner_id":"user-1","name":"A","latitude":1,"longitude":2,"visit_status":null})")));
    route("PATCH /rest/v1/places", FakeHttpTransport::json(200, J("[]")));

    EXPECT_EQ(failureOf<StateError>(store->toggleVisitStatus("p1")), "Location changed; retry the action");
    EXPECT_EQ(matching("PATCH /rest/v1/places").size(), 3u);
    const HttpRequest patch = matching("PATCH /rest/v1/places")[0];
    EXPECT_EQ(requestJson(patch), J(R"({"visit_status":"visited","visited_on":null})"));
    // The old status is part of the filter, which makes the write conditional. An unset status
    // needs "is.null", because an SQL comparison with null by equality matches no row.
    EXPECT_EQ(QUrl::fromPercentEncoding(requestQuery(patch).toUtf8()),
        "id=eq.p1&owner_id=eq.user-1&visit_status=is.null&select=*,place_collection_memberships(collection_"
        "id)");

    // Ids made of blanks are refused as arguments and do not reach the backend as a filter.
    EXPECT_EQ(failureOf<ArgumentError>(store->toggleVisitStatus("  ")), "Saved location required");
    EXPECT_EQ(failureOf<ArgumentError>(store->addPlaceToCollection("p1", " ", false)),
        "Saved location and collection required");
}

// A second toggle of the same place that starts while the first is running joins it and gets the
// same result. Two separate flips would cancel each other out and leave the status where it began.
TEST_F(StoreFixture, TwoTogglesOfOnePlaceShareOneFlight)
{
    signInAndRoute();
    route("GET /rest/v1/places",
        FakeHttpTransport::json(200,
            J(R"({"id":"p1","owner_id":"user-1","name":"A","latitude":1,"longitude":2,"visit_status":"visited"})")));
    // The write waits until the test answers it, so the second toggle starts while the first runs.
    http->setHandler([this](const HttpRequest& request) -> std::optional<Reply> {
        const QString key = describe(request);
        if (key.startsWith(QLatin1String("POST /auth/v1/token")))
            return std::nullopt;
        seen.push_back(request);
        // No answer means the PATCH stays pending, which keeps the first flight open for as long
        // as the test needs it.
        if (key.startsWith(QLatin1String("PATCH")))
            return std::nullopt;
        return routes.front().second(request);
    });

    auto first = capture(store->toggleVisitStatus("p1"));
    auto second = capture(store->toggleVisitStatus("p1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return http->pending() > 0; }));
    // Both toggles have started, but one write is waiting; the count is repeated at the end in
    // case a second one was merely late.
    ASSERT_EQ(matching("PATCH /rest/v1/places").size(), 1u);
    http->respond(FakeHttpTransport::json(200,
        J(R"([{"id":"p1","owner_id":"user-1","name":"A","latitude":1,"longitude":2,"visit_status":"wish"}])")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->done && second->done; }));
    ASSERT_TRUE(first->value && second->value);
    EXPECT_EQ(first->value->visitStatus, "wish");
    EXPECT_EQ(second->value->visitStatus, "wish");
    EXPECT_EQ(matching("PATCH /rest/v1/places").size(), 1u) << "one flip for both";

    // Once ended, the next toggle is a flight of its own.
    auto third = capture(store->toggleVisitStatus("p1"));
    // Each empty answer loses one race. The second wait lets the store either send its next PATCH
    // or finish, so the next round does not answer a request that has not been sent yet.
    for (int attempt = 0; attempt < 3 && !third->done; ++attempt) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return http->pending() > 0 || third->done; }));
        http->respond(FakeHttpTransport::json(200, J("[]")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return http->pending() > 0 || third->done; }));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return third->done; }));
    // One write shared by the first two toggles plus three from the third makes four, which shows
    // that the finished flight was not reused.
    EXPECT_EQ(matching("PATCH /rest/v1/places").size(), 4u);
    EXPECT_TRUE(third->error) << "three lost races";
}

} // namespace
