// A tour's own page against the local stand-in backend: transfers and stop notes stored with their
// old values, a stop added to the user's places once, a share revoked and the tour deleted with its
// stop photos.
#include "localization_scope.h"
#include "models/tour_timeline.h"
#include "support/spin_until.h"
#include "support/stand_in_account.h"
#include "support/store_support.h"
#include "tour_page_host.h"
#include "tours/ui/tour_detail.h"

#include <QAbstractButton>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// The key serves twice, as the stop's key and inside the place's name: "A" gives a place called
// "Stop A", the name looked for later among the user's saved places.
TourStop stopAt(const QString& key, double latitude, double longitude, int day)
{
    return TourStop(manualPlace(QStringLiteral("Stop ") + key, latitude, longitude), key, std::nullopt, day);
}

// Reads the tour back through the store, so that the checks below compare with what the backend
// holds and not with what the page remembers. With no tour stored it returns a null Json;
// otherwise it takes the first, which is enough for a test that saves a single tour.
Json storedTour(StandInAccount& account)
{
    const QList<Json> tours = supabase::test::await(account.store->loadTours());
    return tours.isEmpty() ? Json() : tours[0];
}

// Returns a reference into the list it was given. The callers pass a temporary list and read the
// member within the same expression; keeping the reference beyond that statement would leave it
// dangling. An unknown key throws and so fails the test.
const TourStop& stopOf(const QList<TourStop>& stops, const QString& key)
{
    for (const TourStop& stop : stops)
        if (stop.key == key)
            return stop;
    throw std::runtime_error("no such stop");
}

TourDetail* openDetail(tour_test::PageHost& host, StandInAccount& account, const Json& tour)
{
    TourDetailArgs args;
    args.store = account.store.get();
    args.tour = tour;
    auto* page = new TourDetail(args, host.navigator);
    host.navigator->pushRoute(new Route(page, Route::Kind::page, QStringLiteral("tour-detail")));
    return page;
}

// A failed ASSERT leaves this helper but not the calling test, which then runs on into its own
// waits and checks.
void confirmDialog(Navigator* navigator)
{
    const QString key = QStringLiteral("tour-confirm-yes");
    ASSERT_TRUE(spinUntil([&] { return navigator->findChild<QAbstractButton*>(key) != nullptr; }, 5000));
    navigator->findChild<QAbstractButton*>(key)->click();
}

} // namespace

TEST(TourDetailE2E, AnOwnTourIsChangedSharedAndDeletedFromItsPage)
{
    StandInAccount ada = signedInAccount("tour-detail");
    TourStop first = stopAt(QStringLiteral("A"), 46.0207, 7.7491, 1);
    TourStop second = stopAt(QStringLiteral("B"), 46.1084, 7.9277, 2);
    second.place.pendingPhoto = jpegDraft();
    supabase::test::await(
        ada.store->saveTour(QStringLiteral("Valais"), 2, QStringLiteral("driving"), QStringLiteral("🏔️"),
            { first.toJson(0), second.toJson(1) }, std::nullopt, TourPlanning().toJson()));
    const Json tour = storedTour(ada);
    ASSERT_TRUE(tour.is_object());
    const QString tourId = QString::fromStdString(tour["id"].get<std::string>());
    // The stop was saved with a pending photo, so its stored form has a path at index 0; at()
    // throws if there is none. The download that works here gives the refusal at the end its
    // meaning.
    const QString photo
        = QString::fromStdString(tourStops(tour)[1].place.photos.at(0)["path"].get<std::string>());
    ASSERT_TRUE(ada.canDownload(QStringLiteral("place-photos"), photo));

    tour_test::PageHost host;
    TourDetail* page = openDetail(host, ada, tour);
    ASSERT_TRUE(spinUntil([&] { return page->shareList() == TourDetail::ShareList::loaded; }, 5000));

    // A transfer stored against the old one; a page still holding that old one is refused and keeps it.
    const TourConnection train { QStringLiteral("transit"), second.place.point };
    supabase::test::await(page->changeTransfer(QStringLiteral("A"), train));
    EXPECT_EQ(stopOf(tourStops(storedTour(ada)), QStringLiteral("A")).connection, train);
    {
        // This page opens with the tour as first loaded, where A has no transfer. It therefore
        // sends null as the old value while the backend already holds the train.
        tour_test::PageHost staleHost;
        TourDetail* stale = openDetail(staleHost, ada, tour);
        const TourConnection car { QStringLiteral("driving"), second.place.point };
        EXPECT_ANY_THROW(supabase::test::await(stale->changeTransfer(QStringLiteral("A"), car)));
        EXPECT_EQ(stale->stops()[0].connection, std::nullopt);
        EXPECT_FALSE(stale->busy());
        EXPECT_EQ(stopOf(tourStops(storedTour(ada)), QStringLiteral("A")).connection, train);
    }

    supabase::test::await(page->saveStopNotes(QStringLiteral("B"), QStringLiteral("• Cable car")));
    EXPECT_EQ(
        stopOf(tourStops(storedTour(ada)), QStringLiteral("B")).tourNotes, QStringLiteral("• Cable car"));

    supabase::test::await(page->addStopToPlaces(QStringLiteral("A")));
    EXPECT_EQ(host.messenger->currentText(), QStringLiteral("Place added to your map"));
    const QList<SavedPlace> places = supabase::test::await(ada.store->loadPlaces());
    ASSERT_EQ(places.size(), 1);
    EXPECT_EQ(places[0].name, QStringLiteral("Stop A"));
    // Cleared so that the next text read can come from nothing but the second call.
    host.messenger->clear();
    supabase::test::await(page->addStopToPlaces(QStringLiteral("A")));
    EXPECT_EQ(host.messenger->currentText(), QStringLiteral("Already on your map"));
    EXPECT_EQ(supabase::test::await(ada.store->loadPlaces()).size(), 1);

    // The backend refuses a place naming another owner's photo object.
    SavedPlace foreign = manualPlace(QStringLiteral("Foreign"));
    foreign.photos = { Json { { "path", "00000000-0000-4000-8000-000000000000/x.jpg" } } };
    EXPECT_EQ(failureOf<BackendError>(ada.store->save(foreign, QStringLiteral("en"))),
        QStringLiteral("Photo outside your folder"));

    QString error;
    const QString shareId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The accepted share is written straight into the table, which spares the test a second
    // account that accepts. The page loaded its shares before this, so revoke is handed the row
    // itself.
    ASSERT_TRUE(orvanta::testing::sharedBackend()->runSql(
        QStringLiteral("INSERT INTO public.tour_shares (id, tour_id, owner_id, recipient_label, status) "
                       "VALUES ('%1', '%2', '%3', 'Bea', 'accepted')")
            .arg(shareId, tourId, ada.id),
        &error))
        << error.toStdString();
    host.messenger->clear();
    // Started without waiting: the task stays open until its question is answered, so awaiting it
    // here would block before the click below.
    runDetached(page->revoke(
        Json { { "id", shareId.toStdString() }, { "status", "accepted" }, { "recipient_label", "Bea" } }));
    confirmDialog(host.navigator);
    ASSERT_TRUE(spinUntil([&] { return !page->busy(); }, 5000));
    EXPECT_EQ(host.messenger->currentText(), QStringLiteral("Sharing ended."));
    const Json left = supabase::test::await(ada.client->from(QStringLiteral("tour_shares"))
                                                .select(QStringLiteral("id"))
                                                .eq(QStringLiteral("id"), shareId)
                                                .execute());
    EXPECT_TRUE(left.empty());

    runDetached(page->deleteOrRemove());
    confirmDialog(host.navigator);
    // Depth 1 means that the detail page has gone from the navigator. The checks on the store and
    // the photo come after it.
    ASSERT_TRUE(spinUntil([&] { return host.navigator->depth() == 1; }, 5000));
    EXPECT_TRUE(supabase::test::await(ada.store->loadTours()).isEmpty());
    EXPECT_FALSE(ada.canDownload(QStringLiteral("place-photos"), photo));
}
