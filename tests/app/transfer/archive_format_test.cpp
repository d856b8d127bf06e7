#include "core/errors.h"
#include "transfer/archive_format.h"
#include "transfer/places_import.h"
#include "transfer_test_support.h"

#include <QBuffer>
#include <QFile>
#include <gtest/gtest.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

namespace orvanta {
namespace {

// Set ORVANTA_UPDATE_GOLDEN=1 to write the golden files anew (then read the difference).
void expectGolden(const QString& name, const QByteArray& bytes)
{
    const QString path = QStringLiteral(ORVANTA_ARCHIVE_GOLDEN "/") + name;
    QFile file(path);
    if (qEnvironmentVariableIsSet("ORVANTA_UPDATE_GOLDEN")) {
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return;
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    EXPECT_EQ(file.readAll().toStdString(), bytes.toStdString()) << name.toStdString();
}

// A place in its saved form, keys in the order the place record writes them.
Json savedPlace(const char* name, double latitude, double longitude, Json collectionId, Json collectionIds,
    Json tagIds, Json extra = Json::object())
{
    Json place = Json::parse(R"({"name": "", "latitude": 0, "longitude": 0, "address": "", "description": "",
        "notes": "", "collection_id": null, "provider": "manual", "provider_id": null,
        "photos": [{"path": "u1/a.jpg"}], "category": "other", "icon": "📍", "visit_status": null,
        "visited_on": null, "rating": null, "city": "", "city_unavailable": false, "country": "",
        "web_info": {}, "import_metadata": {}, "collection_ids": [], "tag_ids": []})");
    place["name"] = name;
    place["latitude"] = latitude;
    place["longitude"] = longitude;
    place["collection_id"] = std::move(collectionId);
    place["collection_ids"] = std::move(collectionIds);
    place["tag_ids"] = std::move(tagIds);
    for (auto it = extra.begin(); it != extra.end(); ++it)
        place[it.key()] = it.value();
    return place;
}

ArchiveContents sampleContents()
{
    ArchiveContents contents;
    contents.places = {
        { savedPlace("Colosseo", 41.8902, 12.4922, "c1", Json::array({ "c1", "c2" }),
              Json::array({ "t1", "t9" }),
              Json::parse(R"({"address": "Piazza del Colosseo, 1", "notes": "Say \"hi\", then\nleave",
                        "category": "museum", "icon": "🏛", "visit_status": "visited", "visited_on": "2023-05-01",
                        "rating": 5, "city": "Roma", "country": "IT", "web_info": {"summary": "Amphitheatre"},
                        "import_metadata": {"source_rating": 4.5, "source_created_at": null,
                                            "photo_links": ["https://e.example/a.jpg"]}})")),
            u"p1"_qs, { archivePhotoMemberName(1, 1, u"jpg"_qs), archivePhotoMemberName(1, 3, u"webp"_qs) } },
        { savedPlace("Bar Basso", 45.4781, 9.0, nullptr, Json::array({ "c2" }), Json::array(),
              Json::parse(
                  R"({"category": "bar", "city": " Milano", "country": "IT", "notes": " leading space"})")),
            u"p2"_qs, {} },
        { savedPlace("Ovunque", 0.0, -0.5, nullptr, Json::array(), Json::array(),
              Json::parse(R"({"visit_status": "wish"})")),
            u"p3"_qs, {} },
    };
    contents.collections = { { u"c1"_qs, u"Rome"_qs, u"Eternal"_qs, u"🏛"_qs, 0xFF2463EB },
        { u"c2"_qs, u"Milano, Bars|Night"_qs, u""_qs, u"🍸"_qs, 0xFFAA0000 } };
    contents.categories = { Json::parse(R"({"id": "t1", "name": "Sights", "icon": "👀"})") };
    contents.tours = { Json::parse(R"({"id": "r1", "owner_id": "u1", "name": "Walk",
                          "tour_stops": [{"id": "s1", "owner_id": "u1", "name": "Start"}, 3]})"),
        Json::parse(R"({"id": "r2", "owner_id": "u1", "name": "Empty"})") };
    contents.createdAt = std::chrono::system_clock::time_point(std::chrono::microseconds(1714558830123456));
    return contents;
}

TEST(ArchiveFormat, TextMembersMatchTheirGoldenFiles)
{
    const ArchiveContents contents = sampleContents();
    expectGolden(u"archive.json"_qs, archiveDocumentText(contents));
    expectGolden(u"locations.geojson"_qs, archiveLocationsGeoJson(contents));
    expectGolden(u"locations.csv"_qs, archiveLocationsCsv(contents));
    expectGolden(u"README.txt"_qs, archiveReadme());
}

// The archive goes into the ZIP in runs; an archive of many runs must read back as the whole text.
TEST(ArchiveFormat, LargeTextMembersAreStoredAsTheirWholeText)
{
    ArchiveContents contents = sampleContents();
    const QList<ArchivePlace> sample = contents.places;
    for (int copy = 0; copy < 3000; ++copy)
        for (ArchivePlace place : sample) {
            place.id += QString::number(copy);
            contents.places.append(std::move(place));
        }
    const QByteArray document = archiveDocumentText(contents);
    ASSERT_GT(document.size(), 4 << 20);

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ArchiveZipWriter writer(buffer);
    writer.addTextMembers(contents);
    writer.finish();
    buffer.close();
    buffer.open(QIODevice::ReadOnly);
    QuaZip zip(&buffer);
    ASSERT_TRUE(zip.open(QuaZip::mdUnzip));
    const std::pair<QString, QByteArray> members[] = { { u"archive.json"_qs, document },
        { u"locations.geojson"_qs, archiveLocationsGeoJson(contents) },
        { u"locations.csv"_qs, archiveLocationsCsv(contents) } };
    for (const auto& [name, whole] : members) {
        ASSERT_TRUE(zip.setCurrentFile(name)) << name.toStdString();
        QuaZipFile member(&zip);
        ASSERT_TRUE(member.open(QIODevice::ReadOnly));
        EXPECT_TRUE(member.readAll() == whole) << name.toStdString();
    }
}

TEST(ArchiveFormat, Timestamps)
{
    using namespace std::chrono;
    const auto at = [](qint64 micros) { return system_clock::time_point(microseconds(micros)); };
    EXPECT_EQ(archiveTimestamp(at(1714558830123456)), u"2024-05-01T10:20:30.123456Z"_qs);
    EXPECT_EQ(archiveTimestamp(at(1714558830123000)), u"2024-05-01T10:20:30.123Z"_qs);
    EXPECT_EQ(archiveTimestamp(at(1714558830000001)), u"2024-05-01T10:20:30.000001Z"_qs);
}

TEST(ArchiveFormat, EmptyArchiveHasHeaderOnlyAndImportsNothing)
{
    ArchiveContents contents;
    EXPECT_EQ(archiveLocationsCsv(contents),
        "name,latitude,longitude,address,description,notes,city,country,visit_status,visited_on,rating,"
        "groups");
    EXPECT_TRUE(archiveDocumentText(contents).contains("\"places\": [],"));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ArchiveZipWriter writer(buffer);
    writer.addTextMembers(contents);
    writer.finish();
    try {
        PlacesImport::decode(buffer.data(), u"Orvanta.zip"_qs);
        FAIL() << "an empty archive imported";
    } catch (const FormatError& error) {
        EXPECT_EQ(error.message(), u"IMPORT_EMPTY"_qs);
    }
}

TEST(ArchiveFormat, WrittenArchiveImportsBackItsPlaces)
{
    const ArchiveContents contents = sampleContents();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ArchiveZipWriter writer(buffer);
    for (int photo = 1; photo <= 60; ++photo)
        writer.addMember(
            archivePhotoMemberName(1 + photo % 3, photo, u"jpg"_qs), QByteArray(64, char(photo)));
    writer.addTextMembers(contents);
    writer.finish();

    const ImportDocument document = PlacesImport::decode(buffer.data(), u"Orvanta.zip"_qs);
    ASSERT_EQ(document.places.size(), 3);
    const auto groupsOf = [](const ImportedPlace& place) {
        QStringList names;
        for (const ImportGroup& group : place.groups) {
            names.append(group.name);
            EXPECT_EQ(group.color, ImportGroup::kDefaultColor);
        }
        return names;
    };
    const ImportedPlace& colosseo = document.places[0];
    EXPECT_EQ(colosseo.name, u"Colosseo"_qs);
    EXPECT_EQ(colosseo.point, (PlacePoint { 41.8902, 12.4922 }));
    EXPECT_EQ(colosseo.address, u"Piazza del Colosseo, 1"_qs);
    EXPECT_EQ(colosseo.notes, u"Say \"hi\", then\nleave"_qs);
    EXPECT_EQ(colosseo.category, u"museum"_qs);
    EXPECT_EQ(colosseo.visitStatus, u"visited"_qs);
    EXPECT_EQ(colosseo.visitDay, u"2023-05-01"_qs);
    EXPECT_EQ(colosseo.rating, 5.0);
    EXPECT_EQ(colosseo.city, u"Roma"_qs);
    EXPECT_EQ(colosseo.country, u"IT"_qs);
    EXPECT_EQ(colosseo.iconText, u"🏛"_qs);
    EXPECT_EQ(groupsOf(colosseo), (QStringList { u"Rome"_qs, u"Milano, Bars|Night"_qs, u"Sights"_qs }));
    EXPECT_TRUE(colosseo.links.isEmpty());
    EXPECT_FALSE(colosseo.createdAt);

    EXPECT_EQ(document.places[1].point, (PlacePoint { 45.4781, 9.0 }));
    EXPECT_EQ(groupsOf(document.places[1]), QStringList { u"Milano, Bars|Night"_qs });
    EXPECT_EQ(document.places[2].visitStatus, u"wish"_qs);
    EXPECT_TRUE(document.places[2].groups.isEmpty());
    for (const ImportedPlace& place : document.places)
        EXPECT_TRUE(place.valid()) << place.name.toStdString();

    // Read alone, the CSV splits a collection name at its separators.
    const ImportDocument csv = PlacesImport::decode(archiveLocationsCsv(contents), u"locations.csv"_qs);
    ASSERT_EQ(csv.places.size(), 3);
    EXPECT_EQ(groupsOf(csv.places[1]), (QStringList { u"Milano"_qs, u"Bars"_qs, u"Night"_qs }));
    EXPECT_EQ(csv.places[1].notes, u"leading space"_qs);
    // Read alone, the GeoJSON gives the same places without groups.
    const ImportDocument geojson
        = PlacesImport::decode(archiveLocationsGeoJson(contents), u"locations.geojson"_qs);
    ASSERT_EQ(geojson.places.size(), 3);
    EXPECT_EQ(geojson.places[0].point, colosseo.point);
    EXPECT_TRUE(geojson.places[0].groups.isEmpty());
}

} // namespace
} // namespace orvanta
