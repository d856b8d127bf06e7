/*
 * Feeds fixture files and texts built in memory to PlacesImport::decode and checks the places that
 * come back, or the message of the Error it throws. Successful results are flattened to plain
 * strings so that one list comparison covers count, order, names and points; refusals pass through
 * failureOf, which turns the exception into text. Each input travels with a file name, because
 * decode takes both. Further tests build large or deeply nested inputs to check the place limit,
 * the bound on copied text and how promptly a cancel is obeyed.
 */
#include "core/errors.h"
#include "transfer/places_import.h"
#include "transfer_test_support.h"

#include <QFile>
#include <functional>
#include <gtest/gtest.h>

namespace orvanta {
namespace {

// The directory macro must expand to a string literal, since it is joined to "/" at compile time.
// A failed open is recorded without stopping the test, and the caller then gets empty bytes.
QByteArray fixture(const QString& name)
{
    QFile file(QStringLiteral(ORVANTA_IMPORT_FIXTURES "/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

// Returns the message of the Error that decode throws. A decode that succeeds gives "no failure",
// which no expected message equals, so a missing refusal shows up as an ordinary mismatch.
// Exceptions of other types pass through to the test framework.
QString failureOf(const QByteArray& bytes, const QString& name)
{
    try {
        PlacesImport::decode(bytes, name);
    } catch (const Error& error) {
        return error.message();
    }
    return QStringLiteral("no failure");
}

// Writes latitude first, or "-" when there is no point. arg() prints a double with up to six
// significant digits, so 45.4642 stays whole and 45.0 becomes "45"; differences beyond the sixth
// digit do not show.
QString pointText(const ImportedPlace& place)
{
    return place.point ? QStringLiteral("%1,%2").arg(place.point->latitude).arg(place.point->longitude)
                       : u"-"_qs;
}

// Keeps the groups in their order, so a comparison also checks the order, but drops the colours.
QStringList groupNames(const ImportedPlace& place)
{
    QStringList names;
    for (const ImportGroup& group : place.groups)
        names.append(group.name);
    return names;
}

// Each fixture's places as "name @ point" lines, its ignored count, and further checks.
struct ReaderCase {
    // Serves both as the fixture to load and as the name given to decode.
    const char* file;
    QStringList places;
    int ignored;
    // May be empty. It runs only when the number of places matches, so it can index into them
    // freely.
    std::function<void(const ImportDocument&)> check;
};

TEST(ImportReaders, FixtureTable)
{
    const ReaderCase cases[] = {
        { "aliases.csv", { u"Caffè, \"Roma\" @ 45.4642,9.19"_qs, u"Colosseo @ 41.89,12.49"_qs }, 0,
            [](const ImportDocument& d) {
                const ImportedPlace& caffe = d.places[0];
                EXPECT_EQ(caffe.links, QStringList { u"https://e.example/a.jpg"_qs });
                EXPECT_EQ(caffe.rating, 4.5);
                EXPECT_EQ(caffe.category, u"museum"_qs);
                EXPECT_EQ(caffe.country, u"IT"_qs);
                EXPECT_EQ(caffe.visitStatus, u"visited"_qs);
                EXPECT_EQ(caffe.visitDay, u"2023-05-01"_qs);
                EXPECT_EQ(caffe.createdAt, u"2023-05-01T10:00:00.000Z"_qs);
                EXPECT_EQ(groupNames(caffe), (QStringList { u"Bars"_qs, u"Cafés"_qs }));
                const ImportedPlace& colosseo = d.places[1];
                // Tests that the optional is absent; a rating of 0 would count as present and fail
                // here.
                EXPECT_FALSE(colosseo.rating);
                EXPECT_EQ(colosseo.category, u"other"_qs);
                EXPECT_EQ(colosseo.country, u""_qs);
                EXPECT_EQ(colosseo.visitStatus, u"wish"_qs);
                EXPECT_FALSE(colosseo.visitDay);
                EXPECT_FALSE(colosseo.createdAt);
            } },
        { "tabs_cr.csv", { u"Second name @ 45,9"_qs, u" @ -"_qs }, 0,
            [](const ImportDocument& d) { EXPECT_EQ(d.places[0].notes, u"Line\r\nbreak \"hi\""_qs); } },
        { "tie.csv", { u"A @ -"_qs }, 0, {} },
        { "mixed.geojson",
            { u"Duomo @ 45.46,9.19"_qs, u"Fallback @ 45,9"_qs, u" @ 45,9.5"_qs, u"Plain row @ 45.1,9.1"_qs },
            2, [](const ImportDocument& d) { EXPECT_EQ(d.places[0].rating, 5.0); } },
        { "feature.geojson", { u"Colosseo @ 41.89,12.49"_qs }, 0,
            [](const ImportDocument& d) {
                // Compares whole groups, colour included: the first carries its own colour, the
                // second falls back to the default.
                EXPECT_EQ(d.places[0].groups,
                    (QList<ImportGroup> {
                        { u"Rome"_qs, 0xFFAA0000 }, { u"Sights"_qs, ImportGroup::kDefaultColor } }));
                EXPECT_EQ(d.places[0].links, QStringList { u"https://e.example/c.jpg"_qs });
            } },
        // A feature without properties (null, as GeoJSON allows) is a place without a name.
        { "null_properties.geojson", { u" @ 43.4674,11.8851"_qs, u"Firenze @ 43.77,11.25"_qs }, 0, {} },
        { "list.json", { u"Last wins @ 45,9"_qs, u" @ -"_qs, u"Lower @ 44,8"_qs }, 0,
            [](const ImportDocument& d) {
                EXPECT_EQ(d.places[0].country, u"IT"_qs);
                EXPECT_EQ(d.places[0].iconText, u"☕"_qs);
                EXPECT_EQ(d.places[0].city, u"Milano"_qs);
                EXPECT_EQ(d.places[0].createdAt, u"2023-05-01T08:00:00.000Z"_qs);
                // An entry with neither name nor point stays in the list, shown as " @ -", and
                // valid() is what tells it apart. Dropping it would shift the index used in the
                // next check.
                EXPECT_FALSE(d.places[1].valid());
                EXPECT_EQ(d.places[2].visitDay, u"2023-06-01"_qs);
            } },
        { "archive.json", { u"Colosseo @ 41.89,12.49"_qs, u"Clash @ 45,9"_qs }, 0,
            [](const ImportDocument& d) {
                // Each id once, in collection_id, collection_ids, tag_ids order; unknown ids left out; a
                // category replaces a collection of the same id; every colour the default.
                EXPECT_EQ(groupNames(d.places[0]),
                    (QStringList { u"Rome"_qs, u"Tag named like c2"_qs, u"Sights"_qs }));
                EXPECT_EQ(groupNames(d.places[1]), QStringList { u"Tag named like c2"_qs });
                for (const ImportGroup& group : d.places[0].groups)
                    EXPECT_EQ(group.color, ImportGroup::kDefaultColor);
                EXPECT_TRUE(d.places[0].links.isEmpty());
                EXPECT_EQ(d.places[0].rating, 5.0);
                // A loose archive document has no photo members to restore.
                EXPECT_TRUE(d.places[0].photoMembers.isEmpty());
            } },
        { "waypoints.gpx",
            { u"Duomo di Milano @ 45.46,9.19"_qs, u"Too far north @ -"_qs, u"Colosseo @ 41.89,12.49"_qs }, 1,
            [](const ImportDocument& d) {
                // The two texts must land in separate fields, neither replacing the other.
                EXPECT_EQ(d.places[0].description, u"Cathedral"_qs);
                EXPECT_EQ(d.places[0].notes, u"Go early"_qs);
            } },
        { "prefixed.gpx", { u"Prefixed @ 1.5,2"_qs }, 0, {} },
        { "places.kml", { u"Duomo @ 45.46,9.19"_qs, u"No coordinates @ -"_qs, u"Prefixed @ 41.89,12.49"_qs },
            1, [](const ImportDocument& d) { EXPECT_EQ(d.places[0].description, u"Cathedral"_qs); } },
    };
    for (const ReaderCase& c : cases) {
        // Adds the fixture's name to each failure message raised in this pass of the loop.
        SCOPED_TRACE(c.file);
        const ImportDocument document
            = PlacesImport::decode(fixture(QString::fromUtf8(c.file)), QString::fromUtf8(c.file));
        QStringList places;
        for (const ImportedPlace& place : document.places)
            places.append(place.name + u" @ "_qs + pointText(place));
        EXPECT_EQ(places, c.places);
        EXPECT_EQ(document.ignored, c.ignored);
        // EXPECT_EQ does not end the test, so without the size comparison a reader that returned
        // too few places would make the check index past the end of the list.
        if (c.check && document.places.size() == c.places.size())
            c.check(document);
    }
}

TEST(ImportReaders, RefusedTexts)
{
    const struct {
        QByteArray bytes;
        const char* name;
        // The exact message expected, or nullptr where only the "Invalid XML" prefix is fixed and
        // the rest of the message is left open.
        const char* failure;
    } cases[] = {
        { fixture(u"doctype.gpx"_qs), "doctype.gpx", "IMPORT_XML" },
        { "<kml><!ENTITY x 'y'></kml>", "a.kml", "IMPORT_XML" },
        { "<gpx><wpt></gpx>", "broken.gpx", nullptr },
        { "{\"type\": \"Feature\", \"geometry\": {\"type\": \"Point\", \"coordinates\": [9, 45]}, "
          "\"properties\": 7}",
            "a.geojson", "\"properties\" must be an object" },
        { "{\"format\": \"Orvanta\", \"version\": 1, \"places\": {}}", "archive.json", "IMPORT_FORMAT" },
        { "{\"format\": \"Orvanta\", \"version\": 2, \"places\": []}", "archive.json", "IMPORT_FORMAT" },
        { "{\"format\": \"Orvanta\", \"version\": 1, \"places\": [], \"collections\": {}}", "archive.json",
            "\"collections\" must be a list" },
        { "{\"format\": \"Orvanta\", \"version\": 1, \"places\": [{\"tag_ids\": \"t1\"}]}", "archive.json",
            "\"tag_ids\" must be a list" },
    };
    for (const auto& c : cases) {
        const QString failure = failureOf(c.bytes, QString::fromUtf8(c.name));
        if (c.failure)
            EXPECT_EQ(failure, QString::fromUtf8(c.failure)) << c.bytes.toStdString();
        else
            EXPECT_TRUE(failure.startsWith(u"Invalid XML"_qs)) << failure.toStdString();
    }
}

// A reader that called itself once per element could exhaust the stack here, which would end the
// whole test program and not just fail this test.
TEST(ImportReaders, DeepXmlIsReadWithoutRecursion)
{
    const int depth = 100000;
    QByteArray gpx = "<gpx><wpt lat=\"1\" lon=\"2\"><name>";
    for (int i = 0; i < depth; ++i)
        gpx += "<b>";
    // The only text sits in the innermost element, so the name can come out as "Deep" only if text
    // is gathered through all the levels.
    gpx += "Deep";
    for (int i = 0; i < depth; ++i)
        gpx += "</b>";
    gpx += "</name></wpt></gpx>";
    // The reader's own nesting limit may refuse it; what matters is a clean answer.
    try {
        const ImportDocument document = PlacesImport::decode(gpx, u"deep.gpx"_qs);
        // Must be an ASSERT: the next line reads the first place.
        ASSERT_EQ(document.places.size(), 1);
        EXPECT_EQ(document.places[0].name, u"Deep"_qs);
    } catch (const FormatError& error) {
        // Only a FormatError is accepted as a refusal; any other exception fails the test.
        EXPECT_TRUE(error.message().startsWith(u"Invalid XML"_qs));
    }
}

TEST(ImportReaders, RowsNestedInTextsDoNotCopyTheFileOncePerLevel)
{
    // Each waypoint's name holds the next waypoint: every level's text would hold the whole rest.
    QByteArray gpx = "<gpx>";
    for (int i = 0; i < 1500; ++i)
        gpx += "<wpt lat=\"1\" lon=\"2\"><name>";
    // One MiB at the innermost of 1,500 levels: if each enclosing name kept its own copy, that
    // would come to about 1.5 GiB from a file of little more than 1 MiB.
    gpx += QByteArray(1024 * 1024, 'x');
    for (int i = 0; i < 1500; ++i)
        gpx += "</name></wpt>";
    gpx += "</gpx>";
    // The refusal has its own message, so neither the place limit nor a complaint about malformed
    // XML can stand in for it.
    EXPECT_EQ(failureOf(gpx, u"nested.gpx"_qs), u"XML element texts exceed the file"_qs);
}

TEST(ImportReaders, XmlPlaceLimitCountsPlacesNotElements)
{
    // Builds waypoints that have a position but no name; they still count as places.
    const auto gpx = [](int waypoints) {
        QByteArray text = "<gpx>";
        for (int i = 0; i < waypoints; ++i)
            text += "<wpt lat=\"1\" lon=\"2\"/>";
        return text + "</gpx>";
    };
    // The limit is inclusive: 2,000 places are read, and one more refuses the whole file instead
    // of cutting the list short.
    EXPECT_EQ(PlacesImport::decode(gpx(2000), u"a.gpx"_qs).places.size(), 2000);
    EXPECT_EQ(failureOf(gpx(2001), u"a.gpx"_qs), u"IMPORT_ROWS"_qs);

    // A placemark without a point is no place: 2,001 placemarks, one of them a polygon, are read.
    QByteArray kml = "<kml><Placemark><Polygon/></Placemark>";
    for (int i = 0; i < 2000; ++i)
        kml += "<Placemark><Point><coordinates>2,1</coordinates></Point></Placemark>";
    kml += "</kml>";
    const ImportDocument document = PlacesImport::decode(kml, u"a.kml"_qs);
    EXPECT_EQ(document.places.size(), 2000);
    EXPECT_EQ(document.ignored, 1);
}

// A cancel stops every reader at its next question, not at the end of the file: asked to stop on the
// 50th question, each reader asks exactly 50 times. A one-line header of 100,000 cells is stopped
// inside the line.
TEST(ImportReaders, ACancelStopsTheReaderPartWay)
{
    // The documents are left open here and get their closing brackets or tags in the case table
    // below.
    QByteArray csv = "name,lat,lon\n";
    QByteArray geojson = "{\"type\":\"FeatureCollection\",\"features\":[";
    QByteArray gpx = "<gpx>";
    QByteArray kml = "<kml>";
    QByteArray archive = "{\"format\":\"Orvanta\",\"version\":1,\"places\":[";
    for (int i = 0; i < 2000; ++i) {
        const QByteArray n = QByteArray::number(i);
        csv += "P" + n + ",45,9\n";
        // The comma goes before each element except the first, so the list has no trailing comma,
        // which JSON forbids.
        geojson += QByteArray(i ? "," : "")
            + "{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":[9,45]},"
              "\"properties\":{\"name\":\"P"
            + n + "\"}}";
        gpx += "<wpt lat=\"45\" lon=\"9\"><name>P" + n + "</name></wpt>";
        kml += "<Placemark><name>P" + n + "</name><Point><coordinates>9,45</coordinates></Point></Placemark>";
        archive += QByteArray(i ? "," : "") + "{\"name\":\"P" + n + "\",\"latitude\":45,\"longitude\":9}";
    }
    QByteArray wide = "name,lat,lon";
    // Counting starts at 3 because name, lat and lon are already there, which makes exactly
    // 100,000 cells.
    for (int i = 3; i < 100'000; ++i)
        wide += ",c" + QByteArray::number(i);
    // The data row fills just three of the columns; the uncancelled run below shows that such a
    // short row still gives a place.
    wide += "\nWide,45,9\n";
    const struct {
        QByteArray bytes;
        const char* name;
        // Which question is answered with a stop. 50 lies far below the 2,000 places of each
        // document, so a reader that asks once per place is stopped long before the end.
        int stopAt;
    } cases[] = {
        { csv, "a.csv", 50 },
        { geojson + "]}", "a.geojson", 50 },
        { gpx + "</gpx>", "a.gpx", 50 },
        { kml + "</kml>", "a.kml", 50 },
        { archive + "]}", "archive.json", 50 },
        { wide, "wide.csv", 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Read whole when nobody cancels.
        ASSERT_GE(PlacesImport::decode(c.bytes, QString::fromUtf8(c.name)).places.size(), 1);
        int asked = 0;
        ImportLimits limits;
        // Stays true from question stopAt onwards. A reader that ignored the first answer and
        // asked again would push the count above stopAt, which the last check below catches.
        limits.cancelled = [&asked, &c] { return ++asked >= c.stopAt; };
        QString failure;
        try {
            // The limits are passed only in this run; the one above uses the defaults and proves
            // that the input is valid, so a failure here comes from the cancel.
            PlacesImport::decode(c.bytes, QString::fromUtf8(c.name), limits);
        } catch (const Error& error) {
            failure = error.message();
        }
        EXPECT_EQ(failure, u"IMPORT_CANCELLED"_qs);
        // Equality works both ways: a higher count means the reader went on, a lower one that it
        // ended before the stop was given.
        EXPECT_EQ(asked, c.stopAt) << "the reader went on after it was told to stop";
    }
}

TEST(ImportReaders, CsvDelimiterAndLineRules)
{
    // Beyond the delimiter, the table covers blank lines between rows, a byte order mark that
    // appears twice, and a line break inside quotes that belongs to the cell. A row of empty
    // cells, the lone ",", gives no place, and a header without rows gives an empty list, not a
    // failure.
    const struct {
        QByteArray text;
        QStringList names;
    } cases[] = {
        // "sep=" names the delimiter even where commas are more frequent.
        { "sep=;\nname;lat;lon\nA, b, c;45;9\n", { u"A, b, c"_qs } },
        { "name|lat|lon\r\nA|45|9\r\n\r\nB|46|9", { u"A"_qs, u"B"_qs } },
        { "\xEF\xBB\xBF\xEF\xBB\xBFname\nA\n", { u"A"_qs } },
        { "name\n\"multi\nline\"\n,\n", { u"multi\nline"_qs } },
        { "name\n", {} },
    };
    for (const auto& c : cases) {
        QStringList names;
        for (const ImportedPlace& place : PlacesImport::decode(c.text, u"a.csv"_qs).places)
            names.append(place.name);
        EXPECT_EQ(names, c.names) << c.text.toStdString();
    }
}

} // namespace
} // namespace orvanta
