// An archive cover against the local stand-in backend: a stored photo signed by the store, fetched
// over https from the stand-in and decoded at the cover's width.
#include "localization_scope.h"
#include "shared_backend.h"
#include "support/photo_fixtures.h"
#include "support/spin_until.h"
#include "support/stand_in_account.h"
#include "support/store_support.h"
#include "ui/shared/archive_cover.h"
#include "ui/shared/image_loader.h"

#include <QLabel>

using namespace orvanta;
using namespace orvanta::test;
using supabase::test::await;

TEST(ArchiveCoverE2E, LoadsAStoredPhotoThroughItsSignedLink)
{
    StandInAccount ada = signedInAccount("cover");
    PhotoDraft photo;
    photo.bytes = encoded(filled(320, 240, Qt::red), "JPEG");
    photo.extension = QStringLiteral("jpg");
    photo.mimeType = QStringLiteral("image/jpeg");
    SavedPlace place;
    place.name = QStringLiteral("Duomo");
    place.point = PlacePoint { 45.4642, 9.19 };
    place = await(ada.store->save(place.withPendingPhoto(photo), QStringLiteral("en")));
    ASSERT_EQ(place.photos.size(), 1);

    QWidget host;
    NetworkImageLoader loader(ada.client->transport());
    installLocalizations(&host);
    ImageLoader::install(&host, &loader);
    host.resize(300, 200);
    ArchiveCoverConfig config;
    config.store = ada.store.get();
    // Another user's path cannot be signed for this one: the cover moves on to the real photo.
    config.photos = { Json { { "path", "someone-else/missing.jpg" } }, place.photos[0] };
    config.width = 160;
    config.fallback = [] { return new QLabel(QStringLiteral("fallback")); };
    auto* cover = new ArchiveCover(config, &host);
    host.show();
    ASSERT_TRUE(spinUntil([&] { return cover->display() != ArchiveCover::Display::loading; }));
    ASSERT_EQ(cover->display(), ArchiveCover::Display::photo);
    EXPECT_EQ(cover->image().width(), 160) << "decoded at the cover's width";
    const QColor middle = cover->image().pixelColor(80, 60);
    EXPECT_GT(middle.red(), 200);
    EXPECT_LT(middle.green(), 60);
}
