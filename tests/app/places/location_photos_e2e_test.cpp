// The Photos tab against the local stand-in backend: counts over real strips, and removal of a
// stored photo from the tab down to its object.
#include "localization_scope.h"
#include "places/ui/location_photos_page.h"
#include "shared_backend.h"
#include "state/places_state.h"
#include "support/photo_fixtures.h"
#include "support/spin_until.h"
#include "support/stand_in_account.h"
#include "support/store_support.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"
#include "ui/place_pieces/place_photos.h"

#include <QAbstractButton>

using namespace orvanta;
using namespace orvanta::test;
using supabase::test::await;

namespace {

// Builds an unsaved place with one plain-coloured JPEG as a pending photo; the bytes reach the
// backend only with save(). The longitude is fixed, so the places differ by name, latitude and
// colour.
SavedPlace placeNamed(const QString& name, double latitude, QColor colour)
{
    SavedPlace place;
    place.name = name;
    place.point = PlacePoint { latitude, 9.19 };
    PhotoDraft draft;
    draft.bytes = encoded(filled(320, 240, colour), "JPEG");
    draft.extension = QStringLiteral("jpg");
    draft.mimeType = QStringLiteral("image/jpeg");
    return place.withPendingPhoto(draft);
}

TEST(PhotosTabE2E, CountsTwoPlacesAndRemovesAStoredPhotoDownToItsObject)
{
    StandInAccount ada = signedInAccount("photos-tab");
    // The saved copy is kept because the id and the photo's path used further down come from it.
    SavedPlace duomo
        = await(ada.store->save(placeNamed(QStringLiteral("Duomo"), 45.46, Qt::red), QStringLiteral("en")));
    SavedPlace brera
        = await(ada.store->save(placeNamed(QStringLiteral("Brera"), 45.47, Qt::blue), QStringLiteral("en")));
    // A link the stand-in can answer: a signed address of Brera's photo, as an import might keep.
    const QList<QUrl> signedUrls = await(ada.store->photoUrls({ brera.photos[0] }));
    // Adds a linked photo beside Brera's stored one, which is why this place counts two.
    brera.importMetadata
        = Json { { "photo_links", Json::array({ signedUrls[0].toString().toStdString() }) } };
    brera = await(ada.store->save(brera, QStringLiteral("en")));

    // Created after the saves, so its load can find both places; the wait covers that load.
    PlacesState places(ada.store.get());
    ASSERT_TRUE(spinUntil([&] { return !places.loading() && places.places().size() == 2; }, 30000));

    QWidget host;
    installLocalizations(&host);
    NetworkImageLoader loader(ada.client->transport());
    ImageLoader::install(&host, &loader);
    host.resize(700, 1600);
    auto* navigator = new Navigator(&host);
    navigator->resize(host.size());
    new SnackbarMessenger(&host);
    auto* page = new LocationPhotosPage(&places, {}, {});
    navigator->pushRoute(new Route(page, Route::Kind::page, QStringLiteral("photos")));
    host.show();

    // The strip of the live row the list puts over Duomo's, as pointing at it would.
    ASSERT_TRUE(page->view()->openKey(*duomo.id));
    auto* strip = page->view()->rowWidget()->belowWidget()->findChild<PlacePhotos*>(
        QStringLiteral("photo-group-") + *duomo.id);
    ASSERT_NE(strip, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !strip->isLoading() && strip->shownIndexes().size() == 1; }, 30000));
    // One stored photo for each of the two places plus Brera's link makes 3.
    EXPECT_EQ(page->totalPhotos(), 3);
    EXPECT_EQ(page->photoPlaces().size(), 2);

    // Noted before the removal, to ask the storage for this very object afterwards.
    const QString path = toQString(duomo.photos[0]["path"]);
    // Held and not awaited: the removal pauses for the confirmation, and the test itself has to
    // click that button while the event loop runs.
    QCoro::Task<void> removal = strip->removePhoto(0);
    ASSERT_TRUE(spinUntil(
        [&] { return host.findChild<QAbstractButton*>(QStringLiteral("confirm-photo-removal")); }, 5000));
    host.findChild<QAbstractButton*>(QStringLiteral("confirm-photo-removal"))->click();
    // Duomo has no photo left and drops out of the list, while Brera keeps its two.
    ASSERT_TRUE(spinUntil([&] { return page->photoPlaces().size() == 1; }, 30000));
    EXPECT_EQ(page->totalPhotos(), 2);
    // Checks the stored object itself, since the counts alone would also fall if only the place's
    // entry were removed.
    EXPECT_FALSE(ada.canDownload(QStringLiteral("place-photos"), path));
    // The loader is declared after the host and so is destroyed before it. Deleting the navigator
    // here takes the page and its strips down while the loader still exists.
    delete navigator;
}

} // namespace
