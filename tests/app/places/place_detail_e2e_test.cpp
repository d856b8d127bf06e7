// The place detail page against the local stand-in backend, opened through its entry with the
// arguments the home gives it: photos added and removed, the marker icon, and the deletion.
#include "links/neighbour_links.h"
#include "localization_scope.h"
#include "places/ui/place_detail.h"
#include "platform/file_selector.h"
#include "root/fill_neighbour_links.h"
#include "shared_backend.h"
#include "state/places_state.h"
#include "support/photo_fixtures.h"
#include "support/recording_map.h"
#include "support/spin_until.h"
#include "support/stand_in_account.h"
#include "support/store_support.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"
#include "ui/shared/image_loader.h"

#include <QAbstractButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

using namespace orvanta;
using namespace orvanta::test;
using supabase::test::await;

namespace {

// Takes one stored place through an add, a removal, an icon change and the deletion, checking
// after each action the page's own copy, the stored row and, for photos, the object in the bucket.
// The steps build on each other: the first photo is removed by hand, the second is left in place
// so that the deletion has an object to clear. The page's callbacks write into the same
// PlacesState that is read at the end, so the cache is tested along with the page.
TEST(PlaceDetailE2E, AddsAndRemovesAPhotoChangesTheIconAndDeletesThePlace)
{
    StandInAccount ada = signedInAccount("detail");
    SavedPlace duomo;
    duomo.name = QStringLiteral("Duomo");
    duomo.point = PlacePoint { 45.4642, 9.1916 };
    // The returned row is what the page gets, because `duomo` was built without an id and the page
    // offers no changes for a place that has none.
    const SavedPlace stored = await(ada.store->save(duomo, QStringLiteral("en")));
    PlacesState places(ada.store.get());
    // PlacesState loads by itself after construction. Waiting for the one row here also matters
    // for the collections and tags copied into the arguments below.
    ASSERT_TRUE(spinUntil([&] { return places.places().size() == 1; }));

    QWidget host;
    installLocalizations(&host);
    NeighbourLinks links;
    fillNeighbourLinks(links);
    NeighbourLinks::install(&host, &links);
    NetworkImageLoader loader(ada.client->transport());
    ImageLoader::install(&host, &loader);
    host.resize(700, 900);
    auto* navigator = new Navigator(&host);
    // No layout manages the navigator, so it takes the window's size by hand, after the resize
    // above.
    navigator->resize(host.size());
    auto* messenger = new SnackbarMessenger(&host);
    auto* home = new QWidget;
    new QVBoxLayout(home);
    navigator->pushRoute(new Route(home, Route::Kind::page, QStringLiteral("home")));
    host.show();

    QTemporaryDir files;
    const QString photoFile = files.filePath(QStringLiteral("duomo.png"));
    ASSERT_TRUE(filled(64, 48, Qt::darkRed).save(photoFile));
    auto picker = std::make_shared<FakeImagePicker>();

    // As the home's opening of a place fills them.
    PlaceDetailArgs args;
    args.place = stored;
    args.collections = places.collections();
    args.tags = places.tags();
    args.mapBuilder = [](const MapScene& scene) { return new RecordingMap(scene); };
    args.store = ada.store.get();
    args.onEdit = [](SavedPlace) -> QCoro::Task<std::optional<SavedPlace>> { co_return std::nullopt; };
    // Captures of a coroutine lambda live in the lambda object and not in the coroutine's frame,
    // so the arguments that hold this one must outlive the refresh that follows the first
    // co_await.
    args.onDelete = [&places, store = ada.store.get()](QString id) -> QCoro::Task<void> {
        co_await store->deletePlace(id);
        co_await places.refresh();
    };
    args.collectionName = [&places](const QString& id) { return places.collectionName(id); };
    args.onPhotosChanged = [&places](const SavedPlace& place) { places.applyPhotoArchive(place); };
    args.chooseIcon = [](QWidget*) -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("🏰"); };
    args.imagePicker = picker;
    bool closed = false;
    // Everything is passed as a parameter because parameters are copied into the coroutine's
    // frame, while captures would die with this temporary lambda at the end of the statement.
    // `closed` turns true only when the entry's task has ended.
    runDetached([](PageLink<PlaceDetailArgs> open, QWidget* context, PlaceDetailArgs a,
                    bool* done) -> QCoro::Task<void> {
        co_await open(context, a);
        *done = true;
    }(links.placeDetail, home, args, &closed));
    settleEvents();
    auto* detail = navigator->findChild<PlaceDetail*>(QStringLiteral("place-detail"));
    ASSERT_TRUE(detail);
    const auto press
        = [&](const char* key) { detail->findChild<QAbstractButton*>(QLatin1String(key))->click(); };

    // Add a photo: its record and its object are stored, and the cache takes the photos.
    picker->answer(photoFile);
    press("detail-add-photo");
    // The message is awaited as well as the end of the work, since its text is read next.
    ASSERT_TRUE(spinUntil([&] { return !detail->busy() && messenger->isShowing(); }));
    EXPECT_EQ(messenger->currentText(), QStringLiteral("Photo added."));
    ASSERT_EQ(detail->place().photos.size(), 1);
    const QString firstPath = toQString(detail->place().photos[0]["path"]);
    EXPECT_TRUE(firstPath.startsWith(ada.id + QLatin1Char('/')));
    EXPECT_TRUE(ada.canDownload(QStringLiteral("place-photos"), firstPath));
    // loadPlaces asks the backend again, while the next line reads the cache, which got the photo
    // through onPhotosChanged and without a refresh.
    EXPECT_EQ(await(ada.store->loadPlaces())[0].photos.size(), 1);
    EXPECT_EQ(places.places()[0].photos.size(), 1);

    // Remove it: record and object are gone.
    bool removed = false;
    runDetached([](PlaceDetail* page, bool* done) -> QCoro::Task<void> {
        co_await page->removePhoto(0);
        *done = true;
    }(detail, &removed));
    // The flag is set after the co_await, so a removal that throws leaves it false and fails here.
    ASSERT_TRUE(spinUntil([&] { return removed; }));
    EXPECT_TRUE(detail->place().photos.isEmpty());
    EXPECT_TRUE(await(ada.store->loadPlaces())[0].photos.isEmpty());
    EXPECT_FALSE(ada.canDownload(QStringLiteral("place-photos"), firstPath));

    // A second photo stays for the deletion to clear; then the marker icon changes.
    messenger->clear();
    picker->answer(photoFile);
    press("detail-add-photo");
    ASSERT_TRUE(spinUntil([&] { return !detail->busy() && detail->place().photos.size() == 1; }));
    // Kept now, because after the deletion neither the page nor the row can tell the path.
    const QString secondPath = toQString(detail->place().photos[0]["path"]);
    press("detail-marker-icon");
    ASSERT_TRUE(spinUntil([&] { return !detail->busy() && detail->place().icon == QStringLiteral("🏰"); }));
    EXPECT_EQ(await(ada.store->loadPlaces())[0].icon, QStringLiteral("🏰"));

    // Delete: the row is confirmed, the photo object removed, the page closed, the cache refreshed.
    press("detail-delete");
    settleEvents();
    // The question is looked up from the window and not from the page, where `press` searches.
    host.findChild<QAbstractButton*>(QStringLiteral("delete-place-confirm"))->click();
    ASSERT_TRUE(spinUntil([&] { return closed; }));
    EXPECT_TRUE(await(ada.store->loadPlaces()).isEmpty());
    // onDelete passes on only the place's id, so the photo's object has to go as part of
    // deletePlace.
    EXPECT_FALSE(ada.canDownload(QStringLiteral("place-photos"), secondPath));
    EXPECT_TRUE(places.places().isEmpty());
    EXPECT_EQ(navigator->depth(), 1);
}

} // namespace
