// The photo strip against the local stand-in backend: signed addresses, downloads over the
// development authority, and removal through the operation catalogue.
#include "localization_scope.h"
#include "shared_backend.h"
#include "support/photo_fixtures.h"
#include "support/spin_until.h"
#include "support/stand_in_account.h"
#include "support/store_support.h"
#include "ui/place_pieces/place_photos.h"

#include <QVBoxLayout>

using namespace orvanta;
using namespace orvanta::test;
using supabase::test::await;
using supabase::test::J;

namespace {

// Makes a real encoded picture of one colour, because these tests download and decode it again.
// The extension and the MIME type have to agree with the encoding.
PhotoDraft jpeg(QColor colour)
{
    PhotoDraft draft;
    draft.bytes = encoded(filled(320, 240, colour), "JPEG");
    draft.extension = QStringLiteral("jpg");
    draft.mimeType = QStringLiteral("image/jpeg");
    return draft;
}

// Leaves the id unset. The tests go on with the copy that save() returns, which has one.
SavedPlace duomo()
{
    SavedPlace place;
    place.name = QStringLiteral("Duomo");
    place.point = PlacePoint { 45.4642, 9.19 };
    return place;
}

// Puts one account's strip on screen with a loader that uses that account's transport. Each
// finished load appends the number of shown photos to counts, and show() waits for that entry, so
// a test can read the strip right after construction or after another show().
struct Shown {
    QWidget host;
    NetworkImageLoader loader;
    PlacePhotos* strip;
    QList<int> counts;

    Shown(StandInAccount& account, const SavedPlace& place)
        : loader(account.client->transport())
    {
        installLocalizations(&host);
        // Installed on the host before the strip is made, so that the strip finds this loader
        // among its ancestors.
        ImageLoader::install(&host, &loader);
        auto* column = new QVBoxLayout(&host);
        strip = new PlacePhotos(account.store.get(), &host);
        strip->setOnLoaded([this](int count) { counts.append(count); });
        column->addWidget(strip);
        host.resize(700, 300);
        host.show();
        show(place);
    }
    void show(const SavedPlace& place)
    {
        // An entry left from an earlier load would end the wait below at once, before the new
        // photos had arrived.
        counts.clear();
        strip->setPhotos(place.photos);
        strip->setLinks(importedPhotoLinks(place));
        EXPECT_TRUE(spinUntil([&] { return !counts.isEmpty(); }, 30000));
    }
};

TEST(PlacePhotoStripE2E, ShowsUploadedPhotosAndLinksAndRemovesAStoredPhoto)
{
    StandInAccount ada = signedInAccount("strip");
    SavedPlace place = await(ada.store->save(duomo().withPendingPhoto(jpeg(Qt::red)), QStringLiteral("en")));
    place = await(ada.store->save(place.withPendingPhoto(jpeg(Qt::blue)), QStringLiteral("en")));
    ASSERT_EQ(place.photos.size(), 2);
    // A link the stand-in can answer: a signed address of the first photo, as an import might keep.
    const QList<QUrl> signedUrls = await(ada.store->photoUrls({ place.photos[0] }));
    place.importMetadata
        = Json { { "photo_links", Json::array({ signedUrls[0].toString().toStdString() }) } };
    place = await(ada.store->save(place, QStringLiteral("en")));

    Shown shown(ada, place);
    // Positions 0 and 1 are the two stored photos and 2 is the link, which leads to the first
    // photo a second time.
    EXPECT_EQ(shown.strip->shownIndexes(), (QList<int> { 0, 1, 2 }));

    const QString removedPath = toQString(place.photos[1]["path"]);
    const Json after = await(ada.travel(TravelOperation::removePhoto,
        Json { { "id", toJson(*place.id) }, { "path", removedPath.toStdString() } }));
    EXPECT_EQ(after["photos"].size(), 1u);
    // Removal must take away the stored object as well as its record, otherwise the file would
    // remain reachable by its path.
    EXPECT_FALSE(ada.canDownload(QStringLiteral("place-photos"), removedPath));
    // A signed address of the removed object answers 404: the loader fails it.
    place = await(ada.store->loadPlaces())[0];
    shown.show(place);
    // The remaining stored photo is 0, and the link moves from 2 to 1. It still loads because it
    // points to the first photo, while the second was removed.
    EXPECT_EQ(shown.strip->shownIndexes(), (QList<int> { 0, 1 }));
}

TEST(PlacePhotoStripE2E, ARecordNamingAnotherUsersPathShowsNoStoredPhoto)
{
    StandInAccount ada = signedInAccount("strip-owner");
    StandInAccount bea = signedInAccount("strip-other");
    SavedPlace foreign
        = await(bea.store->save(duomo().withPendingPhoto(jpeg(Qt::green)), QStringLiteral("en")));
    SavedPlace place = await(ada.store->save(duomo().withPendingPhoto(jpeg(Qt::red)), QStringLiteral("en")));
    // The backend refuses such a record on save; it can still come from elsewhere.
    QString error;
    // Written directly to the table: || appends one element to the JSON array, so the list becomes
    // the account's own photo followed by the other user's path.
    ASSERT_TRUE(orvanta::testing::sharedBackend()->runSql(
        QStringLiteral(
            "UPDATE public.places SET photos = photos || jsonb_build_array(jsonb_build_object('path', '%1')) "
            "WHERE id = '%2'")
            .arg(toQString(foreign.photos[0]["path"]), *place.id),
        &error))
        << error.toStdString();
    place = await(ada.store->loadPlaces()).at(0);
    ASSERT_EQ(place.photos.size(), 2);

    Shown shown(ada, place);
    // The account's own photo is left out too. The stored photos are signed in one request, so a
    // path that may not be signed costs the whole group.
    EXPECT_TRUE(shown.strip->shownIndexes().isEmpty());
    // A load that ends with nothing still reports once, with 0; without that report show() would
    // wait until its time ran out.
    EXPECT_EQ(shown.counts, QList<int> { 0 });
}

} // namespace
