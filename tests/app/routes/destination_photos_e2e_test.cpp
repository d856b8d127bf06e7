// Destination photos from the stand-in backend's development photo services over HTTPS: a tour to one
// of its cities gets a credited cover, and the refusals among its files never come back.
#include "localization_scope.h"
#include "platform/preferences.h"
#include "routes/destination_photos.h"
#include "routes/ui/compact_tour_destination_cover.h"
#include "services/image_credits.h"
#include "shared_backend.h"
#include "support/spin_until.h"
#include "support/stand_in_account.h"
#include "ui/shared/image_loader.h"

using namespace orvanta;
using namespace orvanta::test;
using supabase::test::await;

namespace {

// Runs the photo finder and the cover card against a local backend that plays all the photo
// services. A signed-in account supplies the one transport that both the finder and the image
// loader use. The finder is first asked directly until its rotation for Kyoto is filled and each
// picture has turned up; then a card is given the same finder and must show and credit one of
// them. Answers arrive through the event loop, so the waits spin it instead of sleeping.
PhotoServiceEndpoints standInEndpoints()
{
    const QString base
        = orvanta::testing::sharedBackend()->baseUrl().toString() + QStringLiteral("/photo-services");
    PhotoServiceEndpoints endpoints;
    endpoints.encyclopedia = base + QStringLiteral("/encyclopedia/{language}/w/api.php");
    endpoints.knowledgeBase = QUrl(base + QStringLiteral("/knowledge/w/api.php"));
    endpoints.mediaRepository = QUrl(base + QStringLiteral("/media/w/api.php"));
    endpoints.uploadHost = endpoints.thumbnailHost = endpoints.mediaHost = QStringLiteral("127.0.0.1");
    endpoints.userAgent = QStringLiteral("Orvanta/2.0");
    return endpoints;
}

} // namespace

TEST(DestinationPhotosE2E, ATourToAFixtureCityShowsACreditedCover)
{
    StandInAccount ada = signedInAccount("covers");
    TourDestinationPhotos photos(ada.client->transport(), standInEndpoints(), Clock::system(), 3);

    // Rotation: the city's three pictures; the flag, non-commercial, narrow, square and http files
    // offered first by the media geosearch are all refused.
    ASSERT_TRUE(await(photos.forRotatingDestination(QStringLiteral("Kyoto"), QStringLiteral("it"))));
    // Built from the same language, text and missing point as the question above; any difference
    // would name another rotation list, which would stay empty.
    const QString key = destination_photo_checks::destinationKey(
        QStringLiteral("it"), QStringLiteral("Kyoto"), std::nullopt);
    // The first answer can come before the list is full, so the draws wait until all three
    // pictures are in it.
    ASSERT_TRUE(spinUntil([&] { return photos.rotationList(key).size() == 3; }, 20000)); // the nearby covers
    QSet<QString> seen;
    // Six draws for three pictures leave room for each to appear; the set below ignores their
    // order and repeats.
    for (int i = 0; i < 6; ++i) {
        const DestinationPhotoAnswer photo
            = await(photos.forRotatingDestination(QStringLiteral("Kyoto"), QStringLiteral("it")));
        ASSERT_TRUE(photo);
        EXPECT_EQ(photo->license, QStringLiteral("CC0"));
        EXPECT_EQ(photo->artist, QStringLiteral("Orvanta stand-in images"));
        seen.insert(photo->descriptionUri.fileName());
    }
    EXPECT_EQ(seen,
        (QSet<QString> {
            "File:Kyoto_stand-in_1.jpg", "File:Kyoto_stand-in_2.jpg", "File:Kyoto_stand-in_3.jpg" }));
    EXPECT_FALSE(await(photos.forDestination(QStringLiteral("Springfield"), QStringLiteral("en"))));

    QWidget host;
    installLocalizations(&host);
    NetworkImageLoader loader(ada.client->transport());
    MemoryPreferences preferences;
    // The first host is the media host from standInEndpoints(), where the photos' description
    // pages live.
    ImageCredits credits(&preferences,
        ImageCreditHosts { QStringLiteral("127.0.0.1"), QStringLiteral("creativecommons.org"),
            QUrl(QStringLiteral("https://orvanta.app/privacy.html")) });
    // The destination differs from the title, so the card looks up "Kyoto" and not "Autumn
    // leaves".
    TourDestinationCoverArgs args;
    args.title = QStringLiteral("Autumn leaves");
    args.destination = QStringLiteral("Kyoto");
    auto* cover = new CompactTourDestinationCover(args, &host);
    cover->setImageLoader(&loader);
    cover->setCredits(&credits);
    CompactTourDestinationCover::Finder finder;
    // Captures `photos` by reference, which holds because it is declared before `host` and so
    // outlives the card. The place route stays unset, since these arguments describe a tour.
    finder.forRotatingDestination = [&photos](QString subject, QString language) {
        return photos.forRotatingDestination(std::move(subject), std::move(language));
    };
    cover->setFinder(std::move(finder));
    cover->setGeometry(0, 0, 480, 180);
    host.show();
    ASSERT_TRUE(spinUntil([&] { return cover->showsPhoto(); }, 20000));

    // The direct draws above left no credit: the card records one when it shows a photo, the
    // finder does not.
    const QList<ImageCredit> recorded = await(credits.all());
    ASSERT_EQ(recorded.size(), 1);
    // The rotation may hand the card any of the three pictures, so only the shared start of their
    // names is checked.
    EXPECT_TRUE(recorded.front().source.fileName().startsWith(QStringLiteral("File:Kyoto_stand-in_")));
    EXPECT_EQ(recorded.front().license, QStringLiteral("CC0"));
}
