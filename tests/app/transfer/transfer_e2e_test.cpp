// The file import and the archive export against the stand-in backend: a GeoJSON with groups
// becomes places and collections, the same file again is skipped whole, another user's photo
// entries are dropped, and the exported archive reads back as the same places; a stored photo
// travels into the archive byte for byte; an archive larger than any other import file restores
// its places with their photos and symbols.
#include "services/travel_operation.h"
#include "support/stand_in_account.h"
#include "transfer/archive_export_native.h"
#include "transfer/parse_import.h"
#include "transfer/places_import.h"
#include "transfer/ui/places_import_page.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

using namespace orvanta;
using namespace orvanta::test;
using supabase::test::await;

namespace {

// Each point lies 0.001 degrees east of the last at latitude 45, so no two features share a name
// or a position. Even numbers go to the group Art and odd ones to Food: a count of 120 gives
// longitudes 9.000 to 9.119 and 60 places in each group.
QByteArray geoJson(int count)
{
    Json features = Json::array();
    for (int i = 0; i < count; ++i)
        features.push_back(Json { { "type", "Feature" },
            { "geometry",
                { { "type", "Point" }, { "coordinates", Json::array({ 9.0 + i * 0.001, 45.0 }) } } },
            { "properties",
                { { "name", "Place " + std::to_string(i) },
                    { "groups", Json::array({ i % 2 ? "Food" : "Art" }) } } } });
    return QByteArray::fromStdString(
        Json { { "type", "FeatureCollection" }, { "features", features } }.dump());
}

// Keeps the document's order, so index 0 of the result is the first decoded place; the tests rely
// on that when they copy one row and change it.
Json rowsOf(const ImportDocument& document)
{
    Json rows = Json::array();
    for (const ImportedPlace& place : document.places)
        rows.push_back(place.toJson());
    return rows;
}

TEST(TransferEndToEnd, AFileImportsOnceAndItsArchiveReadsBackAsTheSamePlaces)
{
    StandInAccount ada = signedInAccount("ada");
    const ImportDocument document = PlacesImport::decode(geoJson(120), QStringLiteral("places.geojson"));
    ASSERT_EQ(document.places.size(), 120);
    // Every row is new to this account, so the answer must count all 120 as added; the identical
    // call after it must count the same 120 as skipped.
    const Json first
        = await(ada.travel(TravelOperation::importPlaces, Json { { "rows", rowsOf(document) } }));
    EXPECT_EQ(first, (Json { { "added", 120 }, { "skipped", 0 } }));
    const Json again
        = await(ada.travel(TravelOperation::importPlaces, Json { { "rows", rowsOf(document) } }));
    EXPECT_EQ(again, (Json { { "added", 0 }, { "skipped", 120 } }));
    const QList<PlaceCollection> collections = await(ada.store->loadCollections());
    QStringList names;
    for (const PlaceCollection& collection : collections)
        names << collection.name;
    // Sorted because the order in which collections are loaded is not part of the check. Comparing
    // whole lists also shows that 60 rows naming the same group made one collection, not 60.
    names.sort();
    EXPECT_EQ(names, (QStringList { QStringLiteral("Art"), QStringLiteral("Food") }));

    // An archive row naming another user's photo keeps the place, not the photo.
    Json foreign = rowsOf(document)[0];
    // The coordinates are still those of the stored Place 0, so the new name is what keeps this
    // row from being skipped as a repeat.
    foreign["name"] = "Foreign photo";
    foreign["photos"] = Json::array({ Json { { "path", "00000000-0000-0000-0000-000000000000/x.jpg" } } });
    foreign["id"] = nullptr;
    foreign["groups"] = Json::array();
    EXPECT_EQ(await(ada.travel(
                  TravelOperation::importPlaces, Json { { "rows", Json::array({ foreign }) } }))["added"],
        1);
    // The count of 1 added above already shows that the place was stored, so the loop only has to
    // look at its photos.
    for (const SavedPlace& place : await(ada.store->loadPlaces()))
        if (place.name == QLatin1String("Foreign photo"))
            EXPECT_TRUE(place.photos.isEmpty());

    // More than 2,000 rows are refused whole.
    Json many = Json::array();
    // 2,001 is one row over the limit. The rows are all copies of a stored place, so the error
    // comes from their number and not from their content; the total of 121 further down shows that
    // none of them was kept.
    for (int i = 0; i < 2001; ++i)
        many.push_back(rowsOf(document)[0]);
    EXPECT_THROW(await(ada.travel(TravelOperation::importPlaces, Json { { "rows", many } })), BackendError);

    // The export of this archive, read by the import, gives the same places.
    QTemporaryDir temp;
    const std::unique_ptr<ArchiveExportSource> source = storeExportSource(ada.store.get());
    int last = 0;
    // The callback keeps the latest progress value, which must end on the number of places: 120
    // from the file and the one with the foreign photo.
    const ArchiveExportResult result = await(exportArchive(
        *source, [&last](int done, int) { last = done; }, temp.path()));
    EXPECT_EQ(last, 121);
    QFile zip(result.file);
    ASSERT_TRUE(zip.open(QIODevice::ReadOnly));
    const ImportDocument back = PlacesImport::decode(zip, QStringLiteral("Orvanta.zip"));
    zip.close();
    EXPECT_EQ(back.places.size(), 121);
    QByteArray archive;
    {
        QFile file(result.file);
        file.open(QIODevice::ReadOnly);
        archive = file.readAll();
    }
    EXPECT_FALSE(archive.contains(ada.id.toUtf8())) << "no user id in the archive";
    EXPECT_FALSE(archive.contains(ada.email.toUtf8())) << "no e-mail in the archive";
    // The rows read back from the archive must still be recognised as the stored places. A name or
    // position changed on the way out or in would turn up here as an added place.
    const Json reimported
        = await(ada.travel(TravelOperation::importPlaces, Json { { "rows", rowsOf(back) } }));
    EXPECT_EQ(reimported["skipped"], 121);
    result.dispose();
}

TEST(TransferEndToEnd, AStoredPhotoIsFetchedThroughItsSignedLinkIntoTheArchive)
{
    StandInAccount cyd = signedInAccount("cyd");
    // A real PNG is encoded in memory, because its bytes are compared later with the archive's
    // member. The buffer writes into the array it points to, so it has to be open before the image
    // is saved.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "PNG"));

    SavedPlace place;
    place.name = QStringLiteral("Photographed");
    place.point = PlacePoint { 45.5, 9.25 };
    place.pendingPhoto
        = PhotoDraft { png, QStringLiteral("png"), QStringLiteral("image/png"), std::nullopt, std::nullopt };
    // The place returned by the save, not the one passed in, carries the record of the uploaded
    // photo. Without exactly one record the member looked up below could not exist, hence the
    // assertion that stops the test.
    const SavedPlace stored = await(cyd.store->save(place, QStringLiteral("en")));
    ASSERT_EQ(stored.photos.size(), 1);

    QTemporaryDir temp;
    const std::unique_ptr<ArchiveExportSource> source = storeExportSource(cyd.store.get());
    const ArchiveExportResult result = await(exportArchive(
        *source, [](int, int) {}, temp.path()));
    {
        QuaZip archive(result.file);
        ASSERT_TRUE(archive.open(QuaZip::mdUnzip));
        // With a single place holding a single photo, both numbers in the member's name are 1, and
        // the extension is the draft's. On failure the message lists the names that the archive
        // does hold.
        ASSERT_TRUE(archive.setCurrentFile(QStringLiteral("photos/location-1-1.png")))
            << archive.getFileNameList().join(u' ').toStdString();
        QuaZipFile member(&archive);
        ASSERT_TRUE(member.open(QIODevice::ReadOnly));
        // Equality with the original bytes rules out any re-encoding during upload, download or
        // packing.
        EXPECT_EQ(member.readAll(), png) << "the stored bytes, as they are";
    }
    QFile zip(result.file);
    ASSERT_TRUE(zip.open(QIODevice::ReadOnly));
    const ImportDocument back = PlacesImport::decode(zip, QStringLiteral("Orvanta.zip"));
    ASSERT_EQ(back.places.size(), 1);
    EXPECT_EQ(back.places[0].toJson().value("name", ""), "Photographed");
    result.dispose();
}

TEST(TransferEndToEnd, AnArchiveLargerThanAnyImportFileRestoresPlacesWithTheirPhotosAndSymbols)
{
    StandInAccount eva = signedInAccount("eva");
    // Photos that do not compress, so that the archive outgrows the import's file limit.
    const auto photoBytes = [](int seed) {
        // 7.5 MiB is 7,864,320 bytes, a multiple of four, so the 1,966,080 random words below
        // overwrite the whole uninitialised array.
        QByteArray bytes(7 * 1024 * 1024 + 512 * 1024, Qt::Uninitialized);
        // The seed differs for each photo but is fixed between runs, so a photo restored to the
        // wrong place is noticed and a failure can be repeated.
        QRandomGenerator random(quint32(seed + 1));
        random.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        // FF D8 is how a JPEG starts. What follows stays noise, so the photo passes for a JPEG by
        // its first bytes alone.
        bytes[0] = char(0xFF);
        bytes[1] = char(0xD8);
        return bytes;
    };
    // What a place is saved with and later compared with. The restored place is looked up by name,
    // so the names must differ.
    struct Original {
        QString name;
        QString icon;
        QList<QByteArray> photos;
    };
    // Two photos, one photo and none: three times 7.5 MiB makes 22.5 MiB, enough to pass the 20
    // MiB checked below.
    const QList<Original> originals = {
        { QStringLiteral("Castello"), QStringLiteral("\U0001F3F0"), { photoBytes(1), photoBytes(2) } },
        { QStringLiteral("Museo"), QStringLiteral("\U0001F3DB"), { photoBytes(3) } },
        { QStringLiteral("Without photo"), QStringLiteral("\U0001F4CD"), {} },
    };
    for (qsizetype i = 0; i < originals.size(); ++i) {
        SavedPlace place;
        place.name = originals[i].name;
        place.icon = originals[i].icon;
        place.point = PlacePoint { 43.4 + double(i) * 0.01, 11.8 };
        // A place carries one pending photo at a time, so Castello is saved twice. The result goes
        // back into the variable so that the second save extends the stored place instead of
        // creating another.
        for (const QByteArray& bytes : originals[i].photos) {
            place.pendingPhoto = PhotoDraft { bytes, QStringLiteral("jpg"), QStringLiteral("image/jpeg"),
                std::nullopt, std::nullopt };
            place = await(eva.store->save(place, QStringLiteral("en")));
        }
        // The loop above never runs for a place without photos, so it needs a save of its own.
        if (originals[i].photos.isEmpty())
            await(eva.store->save(place, QStringLiteral("en")));
    }

    QTemporaryDir temp;
    const std::unique_ptr<ArchiveExportSource> source = storeExportSource(eva.store.get());
    const ArchiveExportResult result = await(exportArchive(
        *source, [](int, int) {}, temp.path()));
    // If the archive were smaller, the rest would pass without showing anything about large
    // archives, so the test stops here.
    ASSERT_GT(QFileInfo(result.file).size(), 20 * 1024 * 1024);

    // With the originals still stored, the import would skip the rows as repeats. Once they are
    // gone, whatever is found later must come from the archive.
    for (const SavedPlace& place : await(eva.store->loadPlaces()))
        await(eva.store->deletePlace(*place.id));
    ASSERT_TRUE(await(eva.store->loadPlaces()).isEmpty());

    QFile zip(result.file);
    ASSERT_TRUE(zip.open(QIODevice::ReadOnly));
    const ImportDocument back = PlacesImport::decode(zip, QStringLiteral("Orvanta.zip"));
    zip.close();
    ASSERT_EQ(back.places.size(), 3);
    const QString archive = result.file;
    TravelCallbacks callbacks;
    // Photos are read from the archive one member at a time when the import asks for them, each
    // within the page's size limit. The path is captured by value, so the reader does not depend
    // on the result object.
    callbacks.insert(QStringLiteral("readPhoto"), ImportPhotoReader([archive](QString member) {
        return readArchiveMember(archive, member, PlacesImportPage::kMaxPhotoBytes);
    }));
    const Json answer = await(eva.store->travel(TravelOperation::importPlaces,
        Json { { "rows", placesImportRows(back.places, std::nullopt, true) } }, callbacks));
    EXPECT_EQ(answer, (Json { { "added", 3 }, { "skipped", 0 } }));

    const QList<SavedPlace> restored = await(eva.store->loadPlaces());
    ASSERT_EQ(restored.size(), 3);
    for (const Original& original : originals) {
        // The search goes by name because the order of the restored places is not assumed. The
        // assertions after it stop the test before a missing place or photo could be dereferenced.
        const auto found = std::find_if(restored.begin(), restored.end(),
            [&original](const SavedPlace& place) { return place.name == original.name; });
        ASSERT_NE(found, restored.end()) << original.name.toStdString();
        EXPECT_EQ(found->icon, original.icon) << original.name.toStdString();
        ASSERT_EQ(found->photos.size(), original.photos.size()) << original.name.toStdString();
        for (qsizetype i = 0; i < original.photos.size(); ++i) {
            const QString path = QString::fromStdString(found->photos[i].value("path", std::string()));
            // The bytes are downloaded straight from the bucket under the restored record's path,
            // so the comparison covers what was uploaded and not merely that a record exists.
            const QByteArray stored = await(eva.client->storage()
                                                .from(SupabasePlacesStore::kPhotoBucket)
                                                .download(path, kStandInDeadline));
            EXPECT_EQ(stored, original.photos[i]) << original.name.toStdString() << " photo " << i;
        }
    }
    result.dispose();
}

} // namespace
