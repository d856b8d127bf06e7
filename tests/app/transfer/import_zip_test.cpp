/*
 * Builds ZIP files in memory with QuaZip and passes them to PlacesImport::decode, checking how
 * members are chosen, ordered and merged, and which message each limit or kind of damage gives.
 * Damaged files start as valid ones from zipOf; patched then overwrites a single field in a
 * central directory header, so the rest of the file still agrees with itself. The last test covers
 * the program's own archive, which is read from its JSON document and may exceed limits that bind
 * other ZIP files, and then fetches a photo from it with archiveMember.
 */
#include "core/errors.h"
#include "transfer/places_import.h"
#include "transfer_test_support.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>
#include <zlib.h>

namespace orvanta {
namespace {

struct Member {
    QString name;
    QByteArray bytes;
    // The ZIP compression method: deflated by default, 0 for an entry stored as it is.
    int method = Z_DEFLATED;
};

// Writes the members in list order, which lets a test put them in a different order from the one
// in which they should be read.
QByteArray zipOf(const QList<Member>& members)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QuaZip zip(&buffer);
    EXPECT_TRUE(zip.open(QuaZip::mdCreate));
    for (const Member& member : members) {
        QuaZipFile file(&zip);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly, QuaZipNewInfo(member.name), nullptr, 0, member.method,
            member.method ? Z_DEFAULT_COMPRESSION : 0));
        file.write(member.bytes);
        // Has to happen before the next pass: a QuaZip archive has one current entry open for
        // writing at a time.
        file.close();
    }
    // Closing writes the central directory, so the buffer is a complete ZIP file only after this
    // line.
    zip.close();
    return buffer.data();
}

// The offset of the central directory header of entry `index`.
qsizetype centralHeader(const QByteArray& zip, int index)
{
    // Starting at -1 makes the first search begin at offset 0; each later one begins a byte past
    // the last match. The signature is searched for in the whole file, so entry data must not
    // contain the same four bytes.
    qsizetype at = -1;
    for (int i = 0; i <= index; ++i)
        at = zip.indexOf(QByteArray("PK\x01\x02", 4), at + 1);
    EXPECT_GE(at, 0);
    return at;
}

// Central directory fields: the flags at 8, CRC-32 at 16, sizes at 20 (packed) and 24 (unpacked).
QByteArray patched(QByteArray zip, int index, int offset, quint32 value, int width = 4)
{
    const qsizetype at = centralHeader(zip, index) + offset;
    // ZIP fields are little-endian whatever the host. The flags field is two bytes wide; writing
    // four there would also overwrite the compression method that follows it.
    if (width == 4)
        qToLittleEndian<quint32>(value, zip.data() + at);
    else
        qToLittleEndian<quint16>(quint16(value), zip.data() + at);
    // The array was taken by value, so the caller's ZIP is unchanged and can be patched again for
    // another case.
    return zip;
}

// Reads four bytes. At offset 8 the flags are the low half and the compression method the high
// half, so a mask for a flag bit still works.
quint32 centralField(const QByteArray& zip, int index, int offset)
{
    return qFromLittleEndian<quint32>(zip.constData() + centralHeader(zip, index) + offset);
}

QString failureOf(const QByteArray& bytes)
{
    try {
        PlacesImport::decode(bytes, u"import.zip"_qs);
    } catch (const Error& error) {
        return error.message();
    }
    return QStringLiteral("no failure");
}

// One place in 20 bytes; the size cases below declare 21 and 19.
const QByteArray kCsv = "name,lat,lon\nA,45,9\n";

// Version 1 is recognised as the program's own archive, version 2 is not; the place inside is the
// same.
QByteArray archiveDocument(int version)
{
    return "{\"format\": \"Orvanta\", \"version\": " + QByteArray::number(version)
        + ", \"places\": [{\"name\": \"Archived\", \"latitude\": 1, \"longitude\": 2}]}";
}

TEST(ImportZip, GeoJsonFirstThenCsvCompletesTheSamePlace)
{
    // GeoJSON puts longitude first, so [7.68, 45.07] is expected below as latitude 45.07,
    // longitude 7.68.
    const QByteArray geojson = R"({"type": "FeatureCollection", "features": [{"type": "Feature",
        "geometry": {"type": "Point", "coordinates": [7.68, 45.07]},
        "properties": {"name": "Caffè Roma", "address": "Via Po 1"}}]})";
    // The first row matches the GeoJSON place by name and address despite the case and the spaces
    // around the address. It supplies the missing rating and photo link, while its notes and its
    // point 1,1 are not taken.
    const QByteArray csv = "name,address,rating,photos,notes,lat,lon\n"
                           "caffè roma, via po 1 ,4,https://e.example/a.jpg,dropped,1,1\n"
                           "Other,,5,,,2,2\n";
    // The CSV comes first in the file, yet the GeoJSON place has to exist before the row can
    // complete it. The __MACOSX member is not valid JSON and would make decode fail if it were
    // read.
    const QByteArray zip = zipOf({ { u"notes.csv"_qs, csv }, { u"places.geojson"_qs, geojson },
        { u"photo.jpg"_qs, QByteArray(100, 'x') }, { u"__MACOSX/places.geojson"_qs, "not json" } });
    // Bit 3 of the flags. The size cases in LimitsAndDamage depend on it, because there only the
    // central header is changed.
    EXPECT_TRUE(centralField(zip, 0, 8) & 0x8) << "entries carry data descriptors";
    const ImportDocument document = PlacesImport::decode(zip, u"import.zip"_qs);
    ASSERT_EQ(document.places.size(), 2);
    const ImportedPlace& caffe = document.places[0];
    EXPECT_EQ(caffe.name, u"Caffè Roma"_qs);
    EXPECT_EQ(caffe.rating, 4.0);
    EXPECT_EQ(caffe.links, QStringList { u"https://e.example/a.jpg"_qs });
    EXPECT_EQ(caffe.notes, u""_qs);
    EXPECT_EQ(caffe.point, (PlacePoint { 45.07, 7.68 }));
    EXPECT_EQ(document.places[1].name, u"Other"_qs);
}

TEST(ImportZip, EqualCsvRowsWithoutEarlierPlaceBecomeOne)
{
    // The first row leaves its rating empty, which is the gap the second row fills with 3.
    const QByteArray zip = zipOf({ { u"a.csv"_qs, "name,lat,lon,rating\nA,45,9,\nA,45,9,3\nA,45,9,4\n" } });
    const ImportDocument document = PlacesImport::decode(zip, u"import.zip"_qs);
    ASSERT_EQ(document.places.size(), 2);
    // The second row completes the first; the third finds no second place and becomes one.
    EXPECT_EQ(document.places[0].rating, 3.0);
    EXPECT_EQ(document.places[1].rating, 4.0);
}

TEST(ImportZip, LimitsAndDamage)
{
    // One CSV and 49 empty folders: folders count towards the limit of 50 entries even though
    // nothing is read from them.
    QList<Member> fifty = { { u"a.csv"_qs, kCsv } };
    for (int i = 1; i < 50; ++i)
        fifty.append({ QStringLiteral("folder%1/").arg(i), {} });
    QList<Member> fiftyOne = fifty;
    fiftyOne.append({ u"extra/"_qs, {} });

    const QByteArray plain = zipOf({ { u"a.csv"_qs, kCsv } });
    // 30 MiB stays below the 40 MiB limit, so the bomb case is refused because the data outgrows
    // its declared 1,000 bytes, not because of the limit itself.
    const QByteArray bomb = zipOf({ { u"bomb.csv"_qs, QByteArray(30 * 1024 * 1024, 'a') } });
    const QByteArray stored = zipOf({ { u"a.csv"_qs, kCsv, 0 } });

    // The flags value 0x9 combines bit 0, encrypted, with bit 3, which the entry already had, so
    // encryption is the only change in that case.
    const struct {
        const char* label;
        QByteArray zip;
        const char* failure; // nullptr: one place read
    } cases[] = {
        { "50 entries", zipOf(fifty), nullptr },
        { "stored entry", stored, nullptr },
        { "51 entries", zipOf(fiftyOne), "IMPORT_SIZE" },
        { "declared 40 MiB + 1", patched(plain, 0, 24, 40 * 1024 * 1024 + 1), "IMPORT_SIZE" },
        { "size one byte longer", patched(plain, 0, 24, quint32(kCsv.size() + 1)), "IMPORT_ARCHIVE" },
        { "size one byte shorter", patched(plain, 0, 24, quint32(kCsv.size() - 1)), "IMPORT_ARCHIVE" },
        // Without a data descriptor the local header keeps the true size, and the two headers disagree.
        { "stored size wrong", patched(stored, 0, 24, quint32(kCsv.size() + 1)), "Damaged ZIP file" },
        { "CRC mismatch", patched(plain, 0, 16, 0x12345678), "IMPORT_ARCHIVE" },
        { "bomb declaring 1,000 bytes", patched(bomb, 0, 24, 1000), "IMPORT_ARCHIVE" },
        { "encrypted", patched(plain, 0, 8, 0x9, 2), "Encrypted ZIP entries are not read" },
        { "packed size beyond the file", patched(plain, 0, 20, 0x7FFFFFFF), "Damaged ZIP file" },
        { "truncated", plain.left(plain.size() - 10), "Damaged ZIP file" },
        { "not a ZIP", "PK but not really", "Damaged ZIP file" },
        { "only __MACOSX", zipOf({ { u"__MACOSX/"_qs, {} }, { u"__MACOSX/a.csv"_qs, kCsv } }),
            "IMPORT_EMPTY" },
        { "no readable member", zipOf({ { u"photo.jpg"_qs, "x" }, { u"README.txt"_qs, "x" } }),
            "IMPORT_EMPTY" },
        { "bad UTF-8 member", zipOf({ { u"a.csv"_qs, "name\n\xff" } }), "Invalid UTF-8" },
        { "unrecognised JSON member", zipOf({ { u"a.json"_qs, "{}" } }), "IMPORT_FORMAT" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.failure) {
            EXPECT_EQ(failureOf(c.zip), QString::fromUtf8(c.failure));
        } else {
            EXPECT_EQ(PlacesImport::decode(c.zip, u"import.zip"_qs).places.size(), 1);
        }
    }
}

TEST(ImportZip, GatheredPlacesAreLimited)
{
    // Different prefixes keep the names in the two files apart; equal rows would complete each
    // other and the total would stay below 2,000.
    const auto thousand = [](const char* prefix) {
        QByteArray text = "name,lat,lon\n";
        for (int i = 0; i < 1000; ++i)
            text += prefix + QByteArray::number(i) + ",45,9\n";
        return text;
    };
    const Member a { u"a.csv"_qs, thousand("A") };
    const Member b { u"b.csv"_qs, thousand("B") };
    EXPECT_EQ(PlacesImport::decode(zipOf({ a, b }), u"i.zip"_qs).places.size(), 2000);
    // The limit applies to the sum over all members: 1,000 + 1,000 + 1 is one too many, although
    // each file alone is far below it.
    EXPECT_EQ(failureOf(zipOf(
                  { a, b, { u"c.gpx"_qs, "<gpx><wpt lat=\"1\" lon=\"1\"><name>x</name></wpt></gpx>" } })),
        u"IMPORT_ROWS"_qs);
    // A CSV row that repeats an earlier place completes it instead of counting again.
    EXPECT_EQ(PlacesImport::decode(zipOf({ a, b, { u"c.csv"_qs, "name,lat,lon\nA1,45,9\n" } }), u"i.zip"_qs)
                  .places.size(),
        2000);
}

TEST(ImportZip, OwnArchiveIsReadFromItsDocumentAlone)
{
    // 60 photos, the document and a CSV make 62 entries, more than the 50 allowed to other ZIP
    // files.
    QList<Member> members;
    for (int i = 0; i < 60; ++i)
        members.append({ QStringLiteral("photos/location-1-%1.jpg").arg(i + 1), QByteArray(10, char(i)) });
    // The document is recognised inside a folder and in mixed case.
    members.append({ u"export/Archive.JSON"_qs, archiveDocument(1) });
    members.append({ u"locations.csv"_qs, "name,latitude,longitude\nArchived,1,2\n" });

    const ImportDocument archive = PlacesImport::decode(zipOf(members), u"Orvanta.zip"_qs);
    ASSERT_EQ(archive.places.size(), 1);
    EXPECT_EQ(archive.places[0].name, u"Archived"_qs);

    // Within the limits an unrecognised document is an ordinary JSON member.
    EXPECT_EQ(failureOf(zipOf({ { u"archive.json"_qs, archiveDocument(2) } })), u"IMPORT_FORMAT"_qs);
    // Beyond them only the program's own archive is read.
    members[60].bytes = archiveDocument(2);
    // Index 60 is the document, since the photos take 0 to 59. With version 2 the file loses its
    // exemption, and the entry limit refuses it.
    EXPECT_EQ(failureOf(zipOf(members)), u"IMPORT_SIZE"_qs);

    // A large photo makes the file pass 20 MiB; the archive still imports, from a file as well.
    QByteArray noise(21 * 1024 * 1024, Qt::Uninitialized);
    // A fixed start value gives the same bytes in each run, and the top eight bits of each step
    // become one byte of the photo.
    quint32 state = 1;
    for (char& byte : noise)
        byte = char((state = state * 1664525u + 1013904223u) >> 24);
    // Its place keeps its symbol and names the photos the file holds, by the writer's names only.
    const QByteArray document = R"({"format": "Orvanta", "version": 1, "places": [{"name": "Archived",
        "latitude": 1, "longitude": 2, "icon": "\ud83c\udff0", "photos": [{"file": "photos/location-1-1.jpg"},
        {"file": "photos/location-1-2.jpg"}, {"file": "../../photos/location-1-1.jpg"}, {"file": "archive.json"}]}]})";
    // Method 0 stores the photo unpacked, so its 21 MiB count in full towards the size of the
    // file.
    const QByteArray large
        = zipOf({ { u"photos/location-1-1.jpg"_qs, noise, 0 }, { u"archive.json"_qs, document } });
    ASSERT_GT(large.size(), 20 * 1024 * 1024);
    EXPECT_EQ(PlacesImport::decode(large, u"Orvanta.zip"_qs).places.size(), 1);
    QTemporaryDir folder;
    QFile file(folder.filePath(u"Orvanta.zip"_qs));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(large);
    // Closing flushes the written data and lets the same QFile be opened again for reading.
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const ImportDocument restored = PlacesImport::decode(file, u"Orvanta.zip"_qs);
    ASSERT_EQ(restored.places.size(), 1);
    // Of the four names only the first is kept: location-1-2.jpg is not in the ZIP, and the other
    // two do not have the form photos/location-….
    EXPECT_EQ(restored.places[0].photoMembers, QStringList { u"photos/location-1-1.jpg"_qs });
    // The JSON writes the symbol as a surrogate pair: 0x10000 + 0x3C × 0x400 + 0x3F0 = 0x1F3F0.
    EXPECT_EQ(restored.places[0].toJson()["icon"], "\U0001F3F0");
    // The cap equals the photo's exact size, so it is inclusive. The file stays open after decode
    // and is used again here.
    EXPECT_EQ(PlacesImport::archiveMember(file, u"photos/location-1-1.jpg"_qs, 21 * 1024 * 1024), noise);
    const auto memberFailure = [&file](const QString& name, qint64 cap) {
        try {
            PlacesImport::archiveMember(file, name, cap);
        } catch (const Error& error) {
            return error.message();
        }
        return QStringLiteral("no failure");
    };
    // The two failures differ: a member larger than the cap gives IMPORT_SIZE, a name the ZIP does
    // not hold gives IMPORT_ARCHIVE.
    EXPECT_EQ(memberFailure(u"photos/location-1-1.jpg"_qs, 20 * 1024 * 1024), u"IMPORT_SIZE"_qs);
    EXPECT_EQ(memberFailure(u"photos/location-1-2.jpg"_qs, 20 * 1024 * 1024), u"IMPORT_ARCHIVE"_qs);
    // Another large ZIP keeps the file limit.
    EXPECT_EQ(failureOf(zipOf({ { u"photo.jpg"_qs, noise, 0 }, { u"a.csv"_qs, kCsv } })), u"IMPORT_SIZE"_qs);
}

} // namespace
} // namespace orvanta
