// The data layer against the local stand-in backend over HTTPS, on a temporary PostgreSQL cluster:
// places with photos, tours with stops, collections and tags, and what another account sees.
#include "http_client.h"
#include "shared_backend.h"
#include "support/stand_in_account.h"
#include "support/store_support.h"

#include <QUuid>
#include <algorithm>

using namespace orvanta;
using namespace orvanta::test;
using orvanta::testing::HttpClient;
using orvanta::testing::TestBackend;
using supabase::test::await;
using supabase::test::J;

namespace {

TestBackend*& server = orvanta::testing::sharedBackend();

constexpr std::chrono::seconds deadline { 20 };

// The real transport, except that uploads wait at a gate the test opens.
class GatedTransport : public supabase::HttpTransport {
public:
    explicit GatedTransport(std::shared_ptr<supabase::HttpTransport> inner)
        : m_inner(std::move(inner))
    { }
    bool holdUploads = false;
    int waiting = 0;
    QString uploadPath;
    Completion<void> gate;

    QCoro::Task<supabase::HttpResponse> send(
        supabase::HttpRequest request, std::shared_ptr<supabase::AbortSignal> abort) override
    {
        if (holdUploads && request.method == "POST"
            && request.url.path().startsWith(QLatin1String("/storage/v1/object/place-photos/"))) {
            ++waiting;
            uploadPath = request.url.path().mid(QStringLiteral("/storage/v1/object/place-photos/").size());
            Completion<void> open = gate;
            co_await open;
        }
        co_return co_await m_inner->send(std::move(request), std::move(abort));
    }

private:
    std::shared_ptr<supabase::HttpTransport> m_inner;
};

// One signed-in account with its own client and store, and its place photos.
struct Account : StandInAccount {
    supabase::StorageBucket photos() const
    {
        return client->storage().from(SupabasePlacesStore::kPhotoBucket);
    }
    bool photoExists(const QString& path) const
    {
        return canDownload(SupabasePlacesStore::kPhotoBucket, path);
    }
};

Account signedIn(const char* who, std::shared_ptr<supabase::HttpTransport> transport = {})
{
    return Account { signedInAccount(who, std::move(transport)) };
}

// The backend keeps JSON objects without their key order.
nlohmann::json unordered(const Json& value)
{
    return nlohmann::json::parse(value.dump());
}

QStringList pathsOf(const PlacePhotoRecords& photos)
{
    QStringList paths;
    for (const PlacePhotoRecord& photo : photos)
        paths << toQString(photo.at("path"));
    return paths;
}

TEST(PlacesStoreEndToEnd, PlacesWithPhotosCollectionsAndTagsRoundTrip)
{
    Account ada = signedIn("ada");
    SupabasePlacesStore& store = *ada.store;
    const PlaceCollection museums = await(store.createCollection(
        QStringLiteral(" Museums "), 0xFF123456, QStringLiteral("art"), QStringLiteral("🏛")));
    EXPECT_EQ(museums.name, "Museums");
    EXPECT_EQ(museums.color, 0xFF123456);
    await(store.createCollection(
        QStringLiteral("Zoo"), PlaceCollection::kDefaultColor, {}, QStringLiteral("🦁")));
    const QList<PlaceCollection> collections = await(store.loadCollections());
    ASSERT_EQ(collections.size(), 2);
    EXPECT_EQ(collections[0].name, "Zoo") << "descending by name";

    SavedPlace place = manualPlace(QStringLiteral(" Musei Capitolini "));
    place.country = QStringLiteral(" it ");
    place.visitStatus = QStringLiteral("visited");
    place.visitedOn = QDate(2024, 5, 1);
    place.rating = 4;
    place.collectionIds = { museums.id };
    place = place.withPendingPhoto(jpegDraft(QByteArrayLiteral("first photo"), PlacePoint { 41.893, 12.482 },
        QStringLiteral("2024:05:01 10:20:30")));
    const SavedPlace saved = await(store.save(place, QStringLiteral("it")));
    ASSERT_TRUE(saved.id);
    EXPECT_EQ(saved.name, "Musei Capitolini");
    EXPECT_EQ(saved.country, "IT");
    EXPECT_EQ(saved.visitedOn, QDate(2024, 5, 1));
    EXPECT_EQ(saved.collectionIds, QStringList { museums.id });
    EXPECT_EQ(unordered(saved.webInfo),
        unordered(J(R"({"_automatic_information":{"version":1,"status":"pending","language":"it"}})")));
    ASSERT_EQ(saved.photos.size(), 1);
    const QString firstPhoto = toQString(saved.photos[0]["path"]);
    EXPECT_TRUE(firstPhoto.startsWith(ada.id + QLatin1Char('/')));
    EXPECT_EQ(saved.photos[0]["latitude"], 41.893);
    EXPECT_EQ(saved.photos[0]["captured_at"], "2024:05:01 10:20:30");
    EXPECT_EQ(await(ada.photos().download(firstPhoto, deadline)), "first photo");

    const QList<QUrl> links = await(store.photoUrls(saved.photos));
    ASSERT_EQ(links.size(), 1);
    HttpClient anonymous(server->baseUrl(), server->publishableKey(), server->sslConfiguration());
    const QString link = links[0].toString(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    EXPECT_EQ(anonymous.send("GET", link, {}, {}, false).body, "first photo")
        << "the signed link works without a session";

    // A second photo, then an edit that keeps only the second one: the first object goes.
    SavedPlace edited = await(store.save(
        saved.withPendingPhoto(jpegDraft(QByteArrayLiteral("second photo"))), QStringLiteral("it")));
    ASSERT_EQ(edited.photos.size(), 2);
    const QString secondPhoto = toQString(edited.photos[1]["path"]);
    edited = await(store.save(edited.withPhotos({ edited.photos[1] }), QStringLiteral("it")));
    EXPECT_EQ(pathsOf(edited.photos), QStringList { secondPhoto });
    EXPECT_FALSE(ada.photoExists(firstPhoto));
    EXPECT_TRUE(ada.photoExists(secondPhoto));
    EXPECT_EQ(unordered(edited.webInfo), unordered(saved.webInfo)) << "a stored place keeps its information";

    // Targeted updates: the visit status flips both ways, tags append, memberships are added once.
    const PlaceCollection zoo
        = await(store.createCollection(QStringLiteral("Parks"), 1, {}, QStringLiteral("🌳")));
    EXPECT_EQ(await(store.toggleVisitStatus(*saved.id)).visitStatus, "wish");
    const SavedPlace visited = await(store.toggleVisitStatus(*saved.id));
    EXPECT_EQ(visited.visitStatus, "visited");
    EXPECT_FALSE(visited.visitedOn) << "the visit date is cleared";
    const PlaceTag tag = PlaceTag::fromJson(await(ada.client->from(QStringLiteral("user_tags"))
                                                      .insert(J(R"({"name":"Art","icon":"🎨"})"))
                                                      .select(QStringLiteral("id,name,icon"))
                                                      .single()
                                                      .execute(deadline)));
    EXPECT_EQ(await(store.addPlaceToCollection(*saved.id, tag.id, true)).tagIds, QStringList { tag.id });
    EXPECT_EQ(await(store.addPlaceToCollection(*saved.id, tag.id, true)).tagIds, QStringList { tag.id });
    const SavedPlace inParks = await(store.addPlaceToCollection(*saved.id, zoo.id, false));
    EXPECT_TRUE(inParks.isInCollection(zoo.id));
    EXPECT_TRUE(inParks.isInCollection(museums.id));
    EXPECT_EQ(failureOf<StateError>(store.addPlaceToCollection(
                  *saved.id, QUuid::createUuid().toString(QUuid::WithoutBraces), false)),
        "Personal collection is unavailable");

    const QList<SavedPlace> places = await(store.loadPlaces());
    ASSERT_EQ(places.size(), 1);
    EXPECT_EQ(places[0].tagIds, QStringList { tag.id });
    EXPECT_EQ(places[0].collectionIds.size(), 2);

    await(store.deletePlace(*saved.id));
    EXPECT_TRUE(await(store.loadPlaces()).isEmpty());
    EXPECT_FALSE(ada.photoExists(secondPhoto));
}

TEST(PlacesStoreEndToEnd, APhotoUsedByATourStopSurvivesThePlaceUntilTheTourGoes)
{
    Account ben = signedIn("ben");
    SupabasePlacesStore& store = *ben.store;
    const SavedPlace place = await(store.save(
        manualPlace(QStringLiteral("Pantheon")).withPendingPhoto(jpegDraft(QByteArrayLiteral("dome"))),
        QStringLiteral("en")));
    const QString placePhoto = toQString(place.photos[0]["path"]);

    // The tour's first stop carries the place's photo and a new one of its own; the second stop none.
    Json first = place.toJson();
    first.erase("collection_id");
    first["place_id"] = toJson(*place.id);
    first["day"] = 1;
    first["position"] = 0;
    first["stop_key"] = "k1";
    first["tour_notes"] = "";
    first["pending_photo"]
        = jpegDraft(QByteArrayLiteral("stop photo"), PlacePoint { 41.9, 12.5 }).toPendingValue();
    Json second = manualPlace(QStringLiteral("Forum")).toJson();
    second.erase("collection_id");
    second["day"] = 2;
    second["position"] = 1;
    second["stop_key"] = "k2";
    const Json planning = J(R"({"destination":"Rome","pace":"normal"})");
    await(store.saveTour(QStringLiteral("Rome"), 2, QStringLiteral("walking"), QStringLiteral("🏛"),
        { first, second }, std::nullopt, planning));

    QList<Json> tours = await(store.loadTours());
    ASSERT_EQ(tours.size(), 1);
    const Json tour = tours[0];
    const QString tourId = toQString(tour["id"]);
    EXPECT_EQ(tour["name"], "Rome");
    EXPECT_EQ(unordered(tour["tour_planning"][0]["options"]), unordered(planning));
    ASSERT_EQ(tour["tour_stops"].size(), 2u);
    Json stop = tour["tour_stops"][0]["stop_key"] == "k1" ? tour["tour_stops"][0] : tour["tour_stops"][1];
    EXPECT_EQ(stop["place_id"], toJson(*place.id));
    ASSERT_EQ(stop["photos"].size(), 2u);
    EXPECT_EQ(stop["photos"][0]["path"], toJson(placePhoto));
    const QString stopPhoto = toQString(stop["photos"][1]["path"]);
    EXPECT_EQ(await(ben.photos().download(stopPhoto, deadline)), "stop photo");

    // Replacing the tour keeps one tour.
    await(store.saveTour(QStringLiteral("Rome again"), 2, QStringLiteral("walking"), QStringLiteral("🏛"),
        { stop, second }, tourId, planning));
    tours = await(store.loadTours());
    ASSERT_EQ(tours.size(), 1);
    EXPECT_EQ(tours[0]["name"], "Rome again");

    await(store.deletePlace(*place.id));
    EXPECT_TRUE(ben.photoExists(placePhoto)) << "the tour stop still shows it";

    await(store.deleteTour(tourId));
    EXPECT_TRUE(await(store.loadTours()).isEmpty());
    EXPECT_FALSE(ben.photoExists(placePhoto));
    EXPECT_FALSE(ben.photoExists(stopPhoto));
    EXPECT_EQ(failureOf<StateError>(store.deleteTour(tourId)), "Tour was not deleted");
}

TEST(PlacesStoreEndToEnd, AnotherAccountNeitherSeesNorChangesTheArchive)
{
    Account owner = signedIn("cleo");
    Account other = signedIn("dan");
    const SavedPlace place = await(owner.store->save(
        manualPlace(QStringLiteral("Villa")).withPendingPhoto(jpegDraft()), QStringLiteral("en")));
    const QString photo = toQString(place.photos[0]["path"]);
    const PlaceCollection mine
        = await(owner.store->createCollection(QStringLiteral("Mine"), 1, {}, QStringLiteral("📍")));

    EXPECT_TRUE(await(other.store->loadPlaces()).isEmpty());
    EXPECT_TRUE(await(other.store->loadCollections()).isEmpty());
    EXPECT_FALSE(failureOf<BackendError>(other.store->deletePlace(*place.id)).isEmpty());
    EXPECT_FALSE(failureOf<BackendError>(other.store->save(place, QStringLiteral("en"))).isEmpty())
        << "saving under a foreign id finds no place";
    SavedPlace intoForeignCollection = manualPlace(QStringLiteral("Mine too"));
    intoForeignCollection.collectionIds = { mine.id };
    EXPECT_FALSE(
        failureOf<BackendError>(other.store->save(intoForeignCollection, QStringLiteral("en"))).isEmpty());
    EXPECT_EQ(
        failureOf<StateError>(other.store->toggleVisitStatus(*place.id)), "Personal location is unavailable");
    EXPECT_EQ(failureOf<StateError>(other.store->addPlaceToCollection(*place.id, mine.id, false)),
        "Personal collection is unavailable");

    // A photo record that names someone else's object is refused; one that got in another way
    // neither keeps nor removes the object.
    SavedPlace borrowed = manualPlace(QStringLiteral("Borrowed"));
    borrowed.photos = place.photos;
    EXPECT_EQ(failureOf<BackendError>(other.store->save(borrowed, QStringLiteral("en"))),
        "Photo outside your folder");
    QString error;
    ASSERT_TRUE(server->runSql(
        QStringLiteral("INSERT INTO public.places (owner_id, name, latitude, longitude, photos) "
                       "VALUES ('%1', 'Borrowed', 1, 2, jsonb_build_array(jsonb_build_object('path', '%2')))")
            .arg(other.id, photo),
        &error))
        << error.toStdString();
    const QList<SavedPlace> borrowedRows = await(other.store->loadPlaces());
    ASSERT_EQ(borrowedRows.size(), 1);
    await(other.store->deletePlace(*borrowedRows[0].id));
    EXPECT_FALSE(failureOf<StorageError>(other.store->photoUrls(place.photos)).isEmpty());

    const QList<SavedPlace> places = await(owner.store->loadPlaces());
    ASSERT_EQ(places.size(), 1);
    EXPECT_EQ(places[0].name, "Villa");
    EXPECT_TRUE(owner.photoExists(photo));

    // Signed out, the store refuses before it asks the backend.
    await(owner.client->auth().signOut(deadline));
    EXPECT_EQ(failureOf<AuthError>(owner.store->loadPlaces()), "Sign in required");
}

TEST(PlacesStoreEndToEnd, AnUploadFinishedUnderAnotherAccountIsTakenBackFromTheFormerUsersFolder)
{
    Account other = signedIn("gus");
    auto transport = std::make_shared<GatedTransport>(std::make_shared<supabase::NetworkTransport>(
        supabase::loadCaCertificates(server->authorityCertificatePath())));
    Account first = signedIn("hal", transport);
    const QString firstId = first.id;

    transport->holdUploads = true;
    QString failure;
    bool done = false;
    auto saving = [&]() -> QCoro::Task<void> {
        try {
            co_await first.store->save(manualPlace().withPendingPhoto(jpegDraft()), QStringLiteral("en"));
        } catch (const StateError& error) {
            failure = error.message();
        }
        done = true;
    };
    QCoro::Task<void> task = saving();
    ASSERT_EQ(transport->waiting, 1);

    // Another account signs in on the same client while the photo is on its way.
    await(first.client->auth().signInWithPassword(other.email, QStringLiteral("correct horse"), deadline));
    ASSERT_EQ(first.client->auth().currentUserId(), other.id);
    transport->gate.setValue();
    await(std::move(task));
    ASSERT_TRUE(done);
    EXPECT_EQ(failure, "Account changed");
    EXPECT_TRUE(await(other.store->loadPlaces()).isEmpty()) << "nothing was stored for the new account";

    // Back as the first user: no place, and nothing left in the photo folder.
    await(first.client->auth().signInWithPassword(first.email, QStringLiteral("correct horse"), deadline));
    EXPECT_TRUE(await(first.store->loadPlaces()).isEmpty());
    ASSERT_TRUE(transport->uploadPath.startsWith(firstId + QLatin1Char('/')));
    EXPECT_FALSE(first.photoExists(transport->uploadPath));
}

TEST(PlacesStoreEndToEnd, AccountStatusAndTheAdministratorsUserList)
{
    Account erin = signedIn("erin");
    Account finn = signedIn("finn");
    await(finn.store->save(manualPlace(QStringLiteral("Lake")), QStringLiteral("en")));

    EXPECT_FALSE(await(erin.store->loadAccountStatus()).isAdmin);
    const QString refusal
        = failureOf<BackendError>(erin.store->loadAdminUsers(QStringLiteral("all"), 0, QString()));
    EXPECT_EQ(refusal, "Administrator required");

    QString error;
    ASSERT_TRUE(server->runSql(
        QStringLiteral("INSERT INTO public.app_admins (user_id) VALUES ('%1')").arg(erin.id), &error))
        << error.toStdString();
    EXPECT_TRUE(await(erin.store->loadAccountStatus()).isAdmin);
    const Json page
        = await(erin.store->loadAdminUsers(QStringLiteral("all"), 0, finn.email.left(8).toUpper()));
    EXPECT_GE(page["registered"].get<int>(), 2);
    ASSERT_EQ(page["filtered"], 1);
    const Json user = page["users"][0];
    EXPECT_EQ(user["id"], toJson(finn.id));
    EXPECT_EQ(user["email"], toJson(finn.email));
    EXPECT_EQ(user["is_admin"], false);
    EXPECT_EQ(user["place_count"], 1);
    EXPECT_EQ(user["tour_count"], 0);
    // The stand-in is shared by every test of the program, so the second page holds whoever
    // registered beyond the first fifty.
    const int registered = page["registered"].get<int>();
    EXPECT_EQ(int(await(erin.store->loadAdminUsers(QStringLiteral("all"), 50, QString()))["users"].size()),
        std::clamp(registered - 50, 0, 50));
}

} // namespace
