#include "core/errors.h"
#include "transfer/archive_format.h"
#include "transfer/places_import.h"
#include "transfer_test_support.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryFile>
#include <gtest/gtest.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/unzip.h>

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

SavedPlace samplePlace(const char* id, const char* name, PlacePoint point)
{
    SavedPlace place;
    place.id = QString::fromUtf8(id);
    place.name = QString::fromUtf8(name);
    place.point = point;
    place.photos = { Json { { "path", "u1/a.jpg" } } };
    return place;
}

ArchiveContents sampleContents()
{
    ArchiveContents contents;
    SavedPlace colosseo = samplePlace("p1", "Colosseo", { 41.8902, 12.4922 });
    colosseo.address = u"Piazza del Colosseo, 1"_qs;
    colosseo.notes = u"Say \"hi\", then\nleave"_qs;
    colosseo.collectionId = u"c1"_qs;
    colosseo.collectionIds = { u"c1"_qs, u"c2"_qs };
    colosseo.tagIds = { u"t1"_qs, u"t9"_qs };
    colosseo.category = u"museum"_qs;
    colosseo.icon = u"🏛"_qs;
    colosseo.visitStatus = u"visited"_qs;
    colosseo.visitedOn = QDate(2023, 5, 1);
    colosseo.rating = 5;
    colosseo.city = u"Roma"_qs;
    colosseo.country = u"IT"_qs;
    colosseo.webInfo = Json { { "summary", "Amphitheatre" } };
    colosseo.importMetadata = Json::parse(
        R"({"source_rating": 4.5, "source_created_at": null, "photo_links": ["https://e.example/a.jpg"]})");
    SavedPlace bar = samplePlace("p2", "Bar Basso", { 45.4781, 9.0 });
    bar.collectionIds = { u"c2"_qs };
    bar.category = u"bar"_qs;
    // Written as the place's JSON form has them: trimmed.
    bar.city = u" Milano"_qs;
    bar.country = u"it"_qs;
    bar.notes = u" leading space"_qs;
    SavedPlace anywhere = samplePlace("p3", "Ovunque", { 0.0, -0.5 });
    anywhere.visitStatus = u"wish"_qs;
    anywhere.notes = u"tab\tbell\x07"_qs;
    contents.places = {
        { colosseo, { archivePhotoMemberName(1, 1, u"jpg"_qs), archivePhotoMemberName(1, 3, u"webp"_qs) } },
        { bar, {} },
        { anywhere, {} },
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
    // Written value by value, the text members read back as the library writes the same values.
    const QByteArray document = archiveDocumentText(contents);
    EXPECT_EQ(Json::parse(document.toStdString()).dump(2), document.toStdString());
    const QByteArray geojson = archiveLocationsGeoJson(contents);
    EXPECT_EQ(Json::parse(geojson.toStdString()).dump(), geojson.toStdString());
}

// The archive goes into the ZIP in runs; an archive of many runs must read back as the whole text.
TEST(ArchiveFormat, LargeTextMembersAreStoredAsTheirWholeText)
{
    ArchiveContents contents = sampleContents();
    const QList<ArchivePlace> sample = contents.places;
    for (int copy = 0; copy < 3000; ++copy)
        for (ArchivePlace place : sample) {
            place.place.id = *place.place.id + QString::number(copy);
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
    const std::pair<QString, QByteArray> members[]
        = { { u"archive.json"_qs, document }, { u"locations.geojson"_qs, archiveLocationsGeoJson(contents) },
              { u"locations.csv"_qs, archiveLocationsCsv(contents) } };
    for (const auto& [name, whole] : members) {
        ASSERT_TRUE(zip.setCurrentFile(name)) << name.toStdString();
        QuaZipFile member(&zip);
        ASSERT_TRUE(member.open(QIODevice::ReadOnly));
        EXPECT_TRUE(member.readAll() == whole) << name.toStdString();
    }
}

QByteArray photoBytes(int seed, qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + seed * 17) >> 3);
    return bytes;
}

// The members of a written archive, read back with their bytes (the reader checks each checksum).
QList<std::pair<QString, QByteArray>> readMembers(QIODevice& device)
{
    QList<std::pair<QString, QByteArray>> members;
    QuaZip zip(&device);
    if (!zip.open(QuaZip::mdUnzip))
        return { { u"unreadable"_qs, {} } };
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFile member(&zip);
        if (!member.open(QIODevice::ReadOnly))
            return { { u"unreadable member"_qs, zip.getCurrentFileName().toUtf8() } };
        const QByteArray bytes = member.readAll();
        member.close();
        members.append({ zip.getCurrentFileName(), member.getZipError() == UNZ_OK ? bytes : "bad checksum" });
    }
    return members;
}

// Photos are copied into the archive piece by piece as they arrive; one whose download broke off is
// taken back, between members and at the very end, on a file as on a buffer.
TEST(ArchiveFormat, StoredMembersReadBackWithoutTheOnesThatBrokeOff)
{
    const QByteArray first = photoBytes(1, 5000), second = photoBytes(2, 3000);
    for (const bool onFile : { false, true }) {
        SCOPED_TRACE(onFile ? "file" : "buffer");
        QBuffer buffer;
        QTemporaryFile file;
        QIODevice& device = onFile ? static_cast<QIODevice&>(file) : buffer;
        ASSERT_TRUE(onFile ? file.open() : buffer.open(QIODevice::ReadWrite));
        ArchiveZipWriter writer(device);
        const auto stored = [&writer](const char* name, const QByteArray& bytes, bool keep) {
            writer.beginStoredMember(QString::fromUtf8(name));
            for (qsizetype at = 0; at < bytes.size(); at += 1000)
                writer.writeStored(bytes.constData() + at, std::min<qsizetype>(1000, bytes.size() - at));
            writer.endStoredMember(keep);
        };
        stored("photos/location-1-1.jpg", first, true);
        stored("photos/location-1-2.jpg", photoBytes(3, 7000), false);
        stored("photos/location-2-1.png", second, true);
        // Longer than the directory written over it.
        stored("photos/location-3-1.jpg", photoBytes(4, 90000), false);
        writer.finish();
        ASSERT_TRUE(device.seek(0));
        const QList<std::pair<QString, QByteArray>> expected
            = { { u"photos/location-1-1.jpg"_qs, first }, { u"photos/location-2-1.png"_qs, second } };
        EXPECT_TRUE(readMembers(device) == expected);
        EXPECT_LT(device.size(), 9000);
    }
}

// Past 65,535 members the directory's end moves into its ZIP64 records.
TEST(ArchiveFormat, ArchivesOfMoreThan65535MembersListThemAll)
{
    QBuffer buffer;
    ASSERT_TRUE(buffer.open(QIODevice::ReadWrite));
    ArchiveZipWriter writer(buffer);
    constexpr int kMembers = 70000;
    for (int i = 1; i <= kMembers; ++i) {
        writer.beginStoredMember(archivePhotoMemberName(i, 1, u"jpg"_qs));
        writer.writeStored(reinterpret_cast<const char*>(&i), sizeof i);
        writer.endStoredMember(true);
    }
    writer.finish();
    ASSERT_TRUE(buffer.seek(0));
    QuaZip zip(&buffer);
    ASSERT_TRUE(zip.open(QuaZip::mdUnzip));
    EXPECT_EQ(zip.getEntriesCount(), kMembers);
    ASSERT_TRUE(zip.setCurrentFile(archivePhotoMemberName(kMembers, 1, u"jpg"_qs)));
    QuaZipFile last(&zip);
    ASSERT_TRUE(last.open(QIODevice::ReadOnly));
    EXPECT_EQ(last.readAll(), QByteArray(reinterpret_cast<const char*>(&kMembers), sizeof kMembers));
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
