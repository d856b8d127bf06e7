// Saving the places chosen from a gallery analysis against the local stand-in backend: batches,
// repeated rows, photos stored once under the owner's folder, and nothing reaching another user.
#include "core/ids.h"
#include "services/gallery_importer.h"
#include "shared_backend.h"
#include "support/stand_in_account.h"

#include <gtest/gtest.h>
#include <set>

using namespace orvanta;
using namespace orvanta::test;
using supabase::test::await;

namespace {

// Puts the content between the JPEG start marker FF D8 and end marker FF D9, which gives the bytes
// a JPEG signature without making a decodable picture. Different content gives different bytes and
// so a different SHA-256, and the stored paths checked below are built from that hash.
QByteArray jpegOf(const QByteArray& content)
{
    return QByteArrayLiteral("\xff\xd8") + content + QByteArrayLiteral("\xff\xd9");
}

GalleryPhotoLoader loaderOf(QByteArray bytes)
{
    // The bytes are captured by value, but a coroutine lambda reads its captures through the
    // closure object, so the loader has to stay alive until its task has finished.
    return [bytes]() -> QCoro::Task<PhotoDraft> {
        PhotoDraft draft;
        draft.bytes = bytes;
        draft.extension = QStringLiteral("jpg");
        draft.mimeType = QStringLiteral("image/jpeg");
        co_return draft;
    };
}

// A chosen place as the analysis writes it; places lie about 1 km apart.
Json galleryRow(int index)
{
    // The index alone decides name and position, so two rows with the same index describe the same
    // place and the second counts as a repeat. Index 500 lies at latitude 45.0 + 5.0 = 50.0, well
    // away from indexes 0 to 117, which end at 46.17.
    return Json { { "id", nullptr }, { "name", "Gallery place " + std::to_string(index) },
        { "latitude", 45.0 + index * 0.01 }, { "longitude", 9.0 }, { "address", "" }, { "description", "" },
        { "notes", "" }, { "collection_id", nullptr }, { "provider", "manual" }, { "provider_id", nullptr },
        { "photos", Json::array() }, { "category", "other" }, { "visit_status", "visited" },
        { "visited_on", nullptr }, { "rating", nullptr }, { "city", "" }, { "city_unavailable", false },
        { "country", "IT" }, { "web_info", Json::object() }, { "collection_ids", Json::array() },
        { "tag_ids", Json::array() }, { "groups", Json::array() },
        { "import_metadata",
            { { "source", "orvanta-gallery" }, { "region", "" }, { "location_types", { "other" } },
                { "gallery_photo_hashes", Json::array() } } } };
}

Json importRows(
    StandInAccount& account, const GalleryImporter::Rows& rows, std::set<int>* confirmed = nullptr)
{
    // Declared with the callback type rather than `auto`: std::any remembers the exact type put
    // into it, and a bare closure could not be taken out again as a ProgressCallback. The set
    // drops repeated reports of the same count, and phases other than saving are ignored.
    GalleryImporter::ProgressCallback progress = [confirmed](const GalleryImportProgress& report) {
        if (confirmed && report.phase == GalleryImportPhase::saving)
            confirmed->insert(report.completedRows);
    };
    TravelCallbacks callbacks { { QStringLiteral("rows"), std::any(rows) },
        { QStringLiteral("onProgress"), std::any(progress) } };
    return await(account.store->travel(TravelOperation::importGallery, Json::object(), callbacks));
}

} // namespace

TEST(GalleryImportE2E, RowsAreSavedInBatchesWithTheirOwnPhotosOnly)
{
    StandInAccount bob = signedInAccount("gallery-bob");
    // Bob's own photo, which Ada's row then names.
    const QByteArray bobsBytes = jpegOf("bob's photo");
    const Json bobs = importRows(bob, { { galleryRow(500), { loaderOf(bobsBytes) } } });
    ASSERT_EQ(bobs["added"], 1);
    // Owner id, then the hash of the bytes: equal photos of one owner share a path, while equal
    // photos of two owners do not.
    const QString bobsPath = bob.id + QLatin1Char('/') + sha256Hex(bobsBytes) + QStringLiteral(".jpg");
    ASSERT_TRUE(bob.canDownload(QStringLiteral("place-photos"), bobsPath));

    StandInAccount ada = signedInAccount("gallery-ada");
    // Every row has its own photo and one photo all rows share; the last two rows repeat the first two.
    const QByteArray shared = jpegOf("shared photo");
    GalleryImporter::Rows rows;
    for (int i = 0; i < 120; ++i) {
        // Rows 118 and 119 become places 0 and 1 again, with the same photos, which leaves 118
        // distinct places in 120 rows.
        const int place = i >= 118 ? i - 118 : i;
        Json row = galleryRow(place);
        // Row 5 claims a photo under Bob's folder. The loop over the loaded places shows that the
        // claim is dropped: each place has exactly two photos, both under Ada's id.
        if (i == 5)
            row["photos"] = Json::array(
                { Json { { "path", toJson(bobsPath) }, { "sha256", toJson(sha256Hex(bobsBytes)) } } });
        rows.append(GalleryPlaceRow {
            row, { loaderOf(jpegOf("own " + QByteArray::number(place))), loaderOf(shared) } });
    }
    std::set<int> confirmed;
    const Json first = importRows(ada, rows, &confirmed);
    EXPECT_EQ(first["added"], 118);
    EXPECT_EQ(first["skipped"], 2);
    EXPECT_EQ(first["ids"].size(), 118u);
    EXPECT_EQ(first["photosSkipped"], 0);
    // 0 is reported before anything is saved, then 1, 1 + 50 = 51, 51 + 50 = 101 and the last 19
    // rows make 120. Skipped rows count as completed, so the end is 120 and not 118.
    EXPECT_EQ(confirmed, (std::set<int> { 0, 1, 51, 101, 120 })) << "the first row alone, then 50 at a time";

    const QList<SavedPlace> places = await(ada.store->loadPlaces());
    ASSERT_EQ(places.size(), 118);
    const QString sharedPath = ada.id + QLatin1Char('/') + sha256Hex(shared) + QStringLiteral(".jpg");
    for (const SavedPlace& place : places) {
        // Has to stop the test on a mismatch, because photos[1] is read further down. Index 1 is
        // the shared photo since loaders keep their order.
        ASSERT_EQ(place.photos.size(), 2) << place.name.toStdString();
        EXPECT_EQ(place.visitStatus, QStringLiteral("visited"));
        for (const Json& photo : place.photos)
            EXPECT_TRUE(toQString(photo["path"]).startsWith(ada.id + QLatin1Char('/')));
        EXPECT_EQ(toQString(place.photos[1]["path"]), sharedPath);
    }
    EXPECT_TRUE(ada.canDownload(QStringLiteral("place-photos"), sharedPath));
    // 118 own photos and the shared one, each stored once.
    QString error;
    // A DO block returns no rows, so a wrong count is raised as an exception, which makes runSql
    // fail and fills `error`. QString::arg replaces only %1; the other percent signs reach
    // PostgreSQL unchanged.
    EXPECT_TRUE(orvanta::testing::sharedBackend()->runSql(
        QStringLiteral("DO $$ DECLARE stored bigint := (SELECT count(*) FROM storage.objects "
                       "WHERE bucket_id = 'place-photos' AND name LIKE '%1/%'); "
                       "BEGIN IF stored <> 119 THEN RAISE EXCEPTION 'stored %', stored; END IF; END $$")
            .arg(ada.id),
        &error))
        << error.toStdString();

    // The same rows again are all skipped.
    const Json again = importRows(ada, rows);
    EXPECT_EQ(again["added"], 0);
    EXPECT_EQ(again["skipped"], 120);
    EXPECT_EQ(await(ada.store->loadPlaces()).size(), 118);

    // Bob sees only his own place.
    const QList<SavedPlace> bobsPlaces = await(bob.store->loadPlaces());
    ASSERT_EQ(bobsPlaces.size(), 1);
    EXPECT_EQ(bobsPlaces[0].name, QStringLiteral("Gallery place 500"));
}

TEST(GalleryImportE2E, AMalformedRowWritesNothing)
{
    StandInAccount ada = signedInAccount("gallery-malformed");
    Json bad = galleryRow(2);
    bad["visited_on"] = "not a date";
    // Row 0 goes alone, then row 1 shares a batch with the bad row. Row 1 is valid, so its absence
    // at the end shows that a batch is saved whole or not at all.
    GalleryImporter::Rows rows { { galleryRow(0), {} }, { galleryRow(1), {} }, { bad, {} } };
    try {
        importRows(ada, rows);
        ADD_FAILURE() << "the import succeeded";
    } catch (const GalleryImportFailure& failure) {
        EXPECT_EQ(failure.completedRows(), 1);
        EXPECT_EQ(failure.kind(), GalleryImportFailureKind::rpc);
        try {
            // The cause is an exception_ptr, so rethrowing it is the way to reach its message; a
            // cause of another type escapes and fails the test.
            std::rethrow_exception(failure.cause());
        } catch (const Error& error) {
            EXPECT_TRUE(error.message().contains(QStringLiteral("Invalid gallery row 2")))
                << error.message().toStdString();
        }
    }
    // The first row went alone and stays; the failed batch left nothing behind.
    EXPECT_EQ(await(ada.store->loadPlaces()).size(), 1);
}
