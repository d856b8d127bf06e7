/*
 * Checks how the bytes of an import file become places, and what a place accepts and sends to the
 * backend. Whole files go through PlacesImport::decode, where the name's extension picks the
 * format, and a refusal is compared by the message of the Error it throws. The readers for single
 * cells are reached through a struct that forwards to the decoder's private functions, with rows
 * built from column names and cells. The tests are independent of each other, apart from the time
 * zone variable that the date test sets for the whole process.
 */
#include "core/errors.h"
#include "transfer/places_import.h"
#include "transfer_test_support.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace orvanta {

// The row readers are private to the decoder; the tests reach them here.
struct PlacesImportInternals {
    static QString string(const ImportValue& value) { return PlacesImport::string(value); }
    static std::optional<double> number(const ImportValue& value) { return PlacesImport::number(value); }
    static std::optional<QString> dateTime(const QString& text) { return PlacesImport::dateTimeText(text); }
    static QList<ImportGroup> groups(const ImportValue& value) { return PlacesImport::groups(value, {}); }
    static QStringList photos(const ImportValue& value) { return PlacesImport::photos(value, {}); }
    // Names and cells belong together by position, so both lists need the same order and length.
    // Each cell is stored as text, as in a CSV file; the tests for JSON values pass pointers to
    // Json objects instead.
    static ImportRow row(const QStringList& names, const QStringList& cells)
    {
        ImportRow row { PlacesImport::shapeOf(names), {} };
        for (const QString& cell : cells)
            row.values.emplace_back(cell);
        return row;
    }
    static ImportedPlace place(const ImportRow& row) { return PlacesImport::row(row, {}); }
    static std::optional<ImportValue> value(const ImportRow& row, const QStringList& aliases)
    {
        return PlacesImport::value(row, aliases);
    }
};

namespace {

using I = PlacesImportInternals;

ImportDocument decodeText(const QByteArray& text, const QString& name)
{
    return PlacesImport::decode(text, name);
}

// Returns a fixed text if nothing was thrown, so a refusal that did not happen shows up as an
// ordinary mismatch. Exceptions that are not an Error pass through and fail the test.
QString failure(const std::function<void()>& work)
{
    try {
        work();
    } catch (const Error& error) {
        return error.message();
    }
    return QStringLiteral("no failure");
}

QString decodeFailure(const QByteArray& bytes, const QString& name)
{
    return failure([&] { decodeText(bytes, name); });
}

// The longitude starts again at 0 after 179 and so stays in range for any count, while the number
// in the name keeps the rows different. The header line is not part of the count.
QByteArray csvRows(int count)
{
    QByteArray text = "name,lat,lon\n";
    for (int i = 0; i < count; ++i)
        text += "Place " + QByteArray::number(i) + ",45," + QByteArray::number(i % 180) + "\n";
    return text;
}

TEST(PlacesImportDecode, DispatchesByExtensionAndRefusesWithCodes)
{
    const QByteArray csv = "name,lat,lon\nDuomo,45.46,9.19\n";
    EXPECT_EQ(decodeText(csv, "PLACES.CSV").places.size(), 1);
    // A byte order mark in front must not become part of the first column name, or "name" would no
    // longer be found.
    EXPECT_EQ(decodeText("\xEF\xBB\xBF" + csv, "places.csv").places, decodeText(csv, "places.csv").places);
    EXPECT_EQ(decodeText("", "empty.csv").places.size(), 0);
    // 2000 rows are the most a file may have; the table below refuses 2001.
    EXPECT_EQ(decodeText(csvRows(2000), "big.csv").places.size(), 2000);

    // Size is checked before the extension: the huge .txt file is refused for its size, not its
    // format. C3 28 is a lead byte without its continuation, and ED A0 80 encodes a surrogate,
    // which UTF-8 forbids. The deep JSON closes every bracket, so it is the nesting and not the
    // syntax that gets it refused.
    const struct {
        QByteArray bytes;
        QString name;
        // Holds what message() returns, which is a code for some refusals and a plain sentence for
        // others.
        QString code;
    } refused[] = {
        { csv, "places", "IMPORT_FORMAT" },
        { csv, "trip.txt", "IMPORT_FORMAT" },
        { csv, "trip.kmz", "IMPORT_FORMAT" },
        { csvRows(2001), "big.csv", "IMPORT_ROWS" },
        { QByteArray(20 * 1024 * 1024 + 1, ' '), "huge.csv", "IMPORT_SIZE" },
        { QByteArray(20 * 1024 * 1024 + 1, ' '), "huge.txt", "IMPORT_SIZE" },
        { "name\n\xC3\x28", "bad.csv", "Invalid UTF-8" },
        { "name\n\xED\xA0\x80", "surrogate.csv", "Invalid UTF-8" },
        { "{\"type\": 1}", "odd.json", "IMPORT_FORMAT" },
        { "{\"type\": \"FeatureCollection\", \"features\": {}}", "odd.geojson",
            "\"features\" must be a list" },
        { "[{\"type\": \"Feature\", \"geometry\": {\"type\": \"Point\", \"coordinates\": [9, 45]}, "
          "\"properties\": \"x\"}]",
            "odd.geojson", "\"properties\" must be an object" },
        { "{", "broken.json", "Invalid JSON" },
        { QByteArray(100000, '[') + QByteArray(100000, ']'), "deep.json", "JSON nested too deeply" },
    };
    for (const auto& c : refused)
        EXPECT_EQ(decodeFailure(c.bytes, c.name), c.code) << c.name.toStdString();
}

// The label is judged over the whole document. One row tagged with it, whatever its case and
// spacing, becomes "wish", and every other row then counts as "visited", even one without tags. No
// visit day is made up for them.
TEST(PlacesImportDecode, ToTryLabelGivesStatusesOnlyWhereNoneWasGiven)
{
    const QByteArray labelled = "name,lat,lon,tags\nA,45,9,Per  Provare\nB,45,9,\nC,45,9,Bars\n";
    const ImportDocument withLabel = decodeText(labelled, "a.csv");
    EXPECT_EQ(withLabel.places[0].visitStatus, u"wish"_qs);
    EXPECT_EQ(withLabel.places[1].visitStatus, u"visited"_qs);
    EXPECT_EQ(withLabel.places[2].visitStatus, u"visited"_qs);
    EXPECT_FALSE(withLabel.places[1].visitDay);

    // Written as one word it is an ordinary tag, so no row gets a status.
    const ImportDocument without = decodeText("name,lat,lon,tags\nA,45,9,perprovare\nB,45,9,\n", "a.csv");
    EXPECT_FALSE(without.places[0].visitStatus);
    EXPECT_FALSE(without.places[1].visitStatus);

    // As soon as the file gives statuses itself, nothing is derived: row A has the label but stays
    // without a status. "Visited" with a capital is not a known value, so row B has none either,
    // yet visitStatusGiven remembers that something was there.
    const ImportDocument given = decodeText(
        "name,lat,lon,tags,visit_status\nA,45,9,per provare,\nB,45,9,,Visited\nC,45,9,,wish\n", "a.csv");
    EXPECT_FALSE(given.places[0].visitStatus);
    EXPECT_FALSE(given.places[1].visitStatus);
    EXPECT_TRUE(given.places[1].visitStatusGiven);
    EXPECT_EQ(given.places[2].visitStatus, u"wish"_qs);
}

// The fingerprint is the trimmed, lower-case name and both coordinates with five decimals. So
// 0.015625, which a double holds exactly, becomes 0.01563, and its negative becomes -0.01563.
// 2.0000049999 stays just under the half and gives 2.00000.
TEST(PlacesImportRecords, FingerprintRoundsToNearestFiveDecimals)
{
    const struct {
        double latitude;
        double longitude;
        const char* expected;
    } cases[] = {
        { 45.4642035, 9.189982, "duomo di milano|45.46420|9.18998" },
        // Exact binary halves break away from zero.
        { 0.015625, -0.015625, "duomo di milano|0.01563|-0.01563" },
        { 1.000005, 2.0000049999, "duomo di milano|1.00001|2.00000" },
        { -90, 180, "duomo di milano|-90.00000|180.00000" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(placeFingerprint(u" Duomo di Milano "_qs, { c.latitude, c.longitude }),
            QString::fromUtf8(c.expected));
    // Without a point there is nothing to compare, so such a place gets no fingerprint instead of
    // one that would match others.
    EXPECT_FALSE(ImportedPlace {}.fingerprint());
}

// One place is changed step by step. Each broken field is put right before the next one is tried,
// so each failure has a single cause. Limits are tested on both sides where it matters: 200 and
// 201 characters for a name, 120 and 121 for a group.
TEST(PlacesImportRecords, ValidityBounds)
{
    ImportedPlace place;
    place.name = QString(200, u'a');
    place.point = PlacePoint { 45, 9 };
    EXPECT_TRUE(place.valid());
    place.name = QString(201, u'a');
    EXPECT_FALSE(place.valid());
    place.name = u"  "_qs;
    EXPECT_FALSE(place.valid());
    place.name = u"A"_qs;
    place.notes = QString(10001, u'n');
    EXPECT_FALSE(place.valid());
    place.notes.clear();
    place.groups = { { QString(121, u'g') } };
    EXPECT_FALSE(place.valid());
    place.groups = { { QString(120, u'g') } };
    EXPECT_TRUE(place.valid());
    place.point.reset();
    EXPECT_FALSE(place.valid());
}

TEST(PlacesImportRecords, RowForTheBackend)
{
    ImportedPlace place;
    place.name = u"Caffè"_qs;
    place.point = PlacePoint { 45.5, 9.0 };
    place.rating = 4.5;
    // The colour is sent as an unsigned decimal number: 0xFFFF8800 is 4294936576.
    place.groups = { { u"Bars"_qs, 0xFFFF8800 } };
    place.links = { u"https://e.example/a.jpg"_qs };
    place.iconText = u"☕"_qs;
    const std::string expected
        = R"({"name":"Caffè","latitude":45.5,"longitude":9.0,"address":"","description":"","notes":"","category":"other",)"
          R"("city":"","country":"","visit_status":null,"visited_on":null,"icon":"📍","rating":null,"collection_id":null,)"
          R"("groups":[{"name":"Bars","color":4294936576}],"import_metadata":{"source_rating":4.5,"source_created_at":null,)"
          R"("photo_links":["https://e.example/a.jpg"],"source_icon":"☕","source_groups":[{"name":"Bars","color":4294936576}]}})";
    // The whole text is compared, so the order of the keys and the form of numbers count too, such
    // as 9.0 and not 9.
    EXPECT_EQ(place.toJson().dump(), expected);

    // The place's own rating takes whole numbers only: 4.5 was sent as null above, while 4.0
    // becomes 4. The metadata keeps the source value as a decimal in both cases.
    place.rating = 4.0;
    const Json withCollection = place.toJson(u"c1"_qs);
    EXPECT_EQ(withCollection["rating"].dump(), "4");
    EXPECT_EQ(withCollection["import_metadata"]["source_rating"].dump(), "4.0");
    EXPECT_EQ(withCollection["collection_id"], "c1");
    // With a target collection the groups are sent empty, but source_groups still records where
    // the place came from.
    EXPECT_EQ(withCollection["groups"], Json::array());
    EXPECT_EQ(withCollection["import_metadata"]["source_groups"].size(), 1u);
}

TEST(PlacesImportRows, AliasesMatchNormalisedNamesInAliasOrder)
{
    // The cells are filled with "a", "b" and so on by column, so the value found tells which
    // column was matched. With title and name as columns, "b" means that name won although it
    // comes second.
    const struct {
        QStringList names;
        QStringList aliases;
        std::optional<QString> value;
    } cases[] = {
        { { u"Photo Links"_qs }, { u"photo_links"_qs }, u"a"_qs },
        { { u"PHOTO-LINKS"_qs }, { u"photo_links"_qs }, u"a"_qs },
        { { u" photolinks "_qs }, { u"photo_links"_qs }, u"a"_qs },
        { { u"createdAt"_qs }, { u"created_at"_qs }, u"a"_qs },
        // An earlier alias wins whatever the column order; an empty match still hides later ones.
        { { u"title"_qs, u"name"_qs }, { u"name"_qs, u"title"_qs }, u"b"_qs },
        { { u"city"_qs }, { u"name"_qs }, std::nullopt },
    };
    for (const auto& c : cases) {
        QStringList cells;
        for (qsizetype i = 0; i < c.names.size(); ++i)
            cells.append(QString(QChar(char16_t(u'a' + i))));
        const std::optional<ImportValue> found = I::value(I::row(c.names, cells), c.aliases);
        EXPECT_EQ(found ? std::optional<QString>(I::string(*found)) : std::nullopt, c.value)
            << c.names.join(u',').toStdString();
    }

    // The empty Name cell is a match and hides the filled Title, so the place stays without a name
    // and is invalid.
    const ImportedPlace hidden = I::place(I::row({ u"Name"_qs, u"Title"_qs, u"Latitudine"_qs, u"Lng"_qs },
        { u""_qs, u"Colosseo"_qs, u"41.89"_qs, u"12.49"_qs }));
    EXPECT_EQ(hidden.name, u""_qs);
    EXPECT_EQ(hidden.point, (PlacePoint { 41.89, 12.49 }));
    EXPECT_FALSE(hidden.valid());
    // Exact keys are case-sensitive.
    const ImportedPlace exact
        = I::place(I::row({ u"Country"_qs, u"City"_qs, u"visit_status"_qs, u"Visited_On"_qs },
            { u"it"_qs, u"Roma"_qs, u"visited"_qs, u"2023-05-01"_qs }));
    // Country, city and the visit fields are looked up by their exact key. "Country", "City" and
    // "Visited_On" are therefore passed over, and just visit_status is read.
    EXPECT_EQ(exact.country, u""_qs);
    EXPECT_EQ(exact.city, u""_qs);
    EXPECT_EQ(exact.visitStatus, u"visited"_qs);
    EXPECT_FALSE(exact.visitDay);
    // A comma works as the decimal separator, and both ends of the range 1 to 5 are accepted.
    // Anything outside, NaN and infinity included, leaves the place without a rating.
    const struct {
        const char* rating;
        std::optional<double> expected;
    } ratings[] = { { "4,5", 4.5 }, { "1", 1.0 }, { "5", 5.0 }, { "0", {} }, { "6", {} }, { "NaN", {} },
        { "Infinity", {} } };
    for (const auto& r : ratings)
        EXPECT_EQ(I::place(I::row({ u"stars"_qs }, { QString::fromUtf8(r.rating) })).rating, r.expected)
            << r.rating;
    // One bad coordinate is enough to drop the whole point; a half-filled one never remains.
    for (const auto& [latitude, longitude] :
        { std::pair { "95", "9" }, { "45", "abc" }, { "-Infinity", "9" } })
        EXPECT_FALSE(I::place(
            I::row({ u"lat"_qs, u"lon"_qs }, { QString::fromUtf8(latitude), QString::fromUtf8(longitude) }))
                         .point);
}

TEST(PlacesImportRows, StringAndNumberForms)
{
    // The values below hold pointers to these objects, so they must live as long as the table. 4
    // and 4.0 are separate cases because the text keeps the difference.
    const Json integer = 4, real = 4.0, fraction = 4.5, list = Json::array({ 1, "a" }), null = nullptr,
               yes = true;
    const struct {
        ImportValue value;
        const char* text;
    } strings[] = {
        { std::monostate(), "" },
        { u"  x  "_qs, "x" },
        { &integer, "4" },
        { &real, "4.0" },
        { &fraction, "4.5" },
        { &list, "[1,\"a\"]" },
        { &null, "" },
        { &yes, "true" },
    };
    for (const auto& c : strings)
        EXPECT_EQ(I::string(c.value), QString::fromUtf8(c.text));

    // One comma is read as the decimal point, but two make the text invalid. Hexadecimal, an
    // exponent without digits and the full-width digit in the last case are refused as well.
    const struct {
        QString text;
        std::optional<double> number;
    } numbers[] = {
        { "45,4642", 45.4642 },
        { " 1e3 ", 1000.0 },
        { "-2.5", -2.5 },
        { ".5", 0.5 },
        { "5.", 5.0 },
        { "+7", 7.0 },
        { "abc", {} },
        { "1,2,3", {} },
        { "0x10", {} },
        { "", {} },
        { "1e", {} },
        { "１", {} },
    };
    for (const auto& c : numbers)
        EXPECT_EQ(I::number(c.text), c.number) << c.text.toStdString();
    // NaN is not equal to itself, so it cannot stand in the table above. The reader lets NaN and
    // infinity through; the range checks for ratings and coordinates are what turn them away.
    EXPECT_TRUE(std::isnan(*I::number(u"NaN"_qs)));
    EXPECT_EQ(*I::number(u"-Infinity"_qs), -INFINITY);
    EXPECT_EQ(*I::number(u"+Infinity"_qs), INFINITY);
    EXPECT_EQ(I::number(&integer), 4.0);
}

TEST(PlacesImportRows, Dates)
{
    // Uses a zone away from UTC, so a time without an offset would visibly shift if it were
    // converted. Such times keep their clock reading and get no Z; those with an offset are turned
    // into UTC. 01:00 at +02:00 becomes 23:00 on the day before, and 23:30 at -01:30 becomes 01:00
    // on the next day.
    qputenv("TZ", "Europe/Rome");
    const struct {
        const char* text;
        const char* expected; // nullptr: none
    } cases[] = {
        { "2023-05-01", "2023-05-01T00:00:00.000" },
        { "20230501", "2023-05-01T00:00:00.000" },
        { "2023-05-01T10:20:30Z", "2023-05-01T10:20:30.000Z" },
        { "2023-05-01 10:20:30.1234z", "2023-05-01T10:20:30.123Z" },
        { "2023-05-01T01:00:00+02:00", "2023-04-30T23:00:00.000Z" },
        { "2023-05-01T23:30-0130", "2023-05-02T01:00:00.000Z" },
        { "2023-05-01T10:20:30,5", "2023-05-01T10:20:30.500" },
        { "2023-05-01T10", "2023-05-01T10:00:00.000" },
        { "+012023-05-01", "+012023-05-01T00:00:00.000" },
        { "-0001-01-01", "-0001-01-01T00:00:00.000" },
        { "2024-02-29", "2024-02-29T00:00:00.000" },
        { "2023-02-29", nullptr },
        { "2023-02-30", nullptr },
        { "2023-05-01T25:00", nullptr },
        { "2023-05-01Z", nullptr },
        { "01/05/2023", nullptr },
        { "yesterday", nullptr },
    };
    for (const auto& c : cases) {
        const std::optional<QString> parsed = I::dateTime(QString::fromUtf8(c.text));
        if (c.expected)
            EXPECT_EQ(parsed, QString::fromUtf8(c.expected)) << c.text;
        else
            EXPECT_FALSE(parsed) << c.text;
    }
}

TEST(PlacesImportRows, GroupsSplitColourAndDeduplicate)
{
    // Names are split at separators, trimmed and compared without regard to case. The third one,
    // "roma", repeats the first and is dropped; the first spelling stays.
    const QList<ImportGroup> split = I::groups(u"Roma; Milano | roma"_qs);
    ASSERT_EQ(split.size(), 2);
    EXPECT_EQ(split[0], (ImportGroup { u"Roma"_qs, ImportGroup::kDefaultColor }));
    EXPECT_EQ(split[1].name, u"Milano"_qs);

    const Json objects
        = Json::parse(R"([{"name": "Bars", "color": "#ff8800"}, {"name": "Short", "color": "ff88"},
        {"name": "Int", "color": 12345678}, {"name": "Six", "color": 123456}, {"name": " "}, "Plain", {"name": "BARS"}])");
    // Seven entries give five groups: the blank name and the repeated "BARS" fall away. A colour
    // needs six digits and is made opaque, so "#ff8800" becomes 0xFFFF8800. The number 123456 is
    // read digit by digit as hexadecimal, 0xFF123456, while eight digits or "ff88" give the
    // default.
    const QList<ImportGroup> read = I::groups(&objects);
    ASSERT_EQ(read.size(), 5);
    EXPECT_EQ(read[0].color, 0xFFFF8800u);
    EXPECT_EQ(read[1].color, ImportGroup::kDefaultColor);
    EXPECT_EQ(read[2].color, ImportGroup::kDefaultColor);
    EXPECT_EQ(read[3].color, 0xFF123456u);
    EXPECT_EQ(read[4].name, u"Plain"_qs);

    QStringList fifty;
    for (int i = 0; i < 50; ++i)
        fifty.append(QStringLiteral("g%1").arg(i));
    // "G0" repeats "g0", so the count stays at 50. The limit applies after repeats are removed,
    // and one more distinct name refuses the input instead of cutting the list.
    EXPECT_EQ(I::groups(fifty.join(u',') + u",G0"_qs).size(), 50);
    EXPECT_EQ(failure([&] { I::groups(fifty.join(u',') + u",g50"_qs); }), u"IMPORT_GROUPS"_qs);
}

TEST(PlacesImportRows, PhotosKeepOnlyUsableHttpsLinks)
{
    // The prefix has 18 characters, so the link is 2001 long, one above the limit. Cut to 2000 it
    // is accepted further down.
    const QString longLink = u"https://e.example/"_qs + QString(2001 - 18, u'a');
    // Two links survive. The others fall away for plain http, a user name in the address, a
    // repeat, the length, and a missing host. The em space also separates links, like the other
    // characters used here.
    const QString text = u"http://e.example/a.jpg https://e.example/b.jpg;https://user@e.example/c.jpg|"_qs
        + u"https://e.example/b.jpg\u2003https://e.example/d.jpg "_qs + longLink + u" https:///nohost"_qs;
    EXPECT_EQ(
        I::photos(text), (QStringList { u"https://e.example/b.jpg"_qs, u"https://e.example/d.jpg"_qs }));
    EXPECT_EQ(longLink.size(), 2001);
    EXPECT_EQ(I::photos(longLink.left(2000)).size(), 1);

    // List entries are trimmed, and the scheme is accepted in any case but kept as written. The
    // number is no link and is skipped without an error.
    const Json list = Json::parse(R"([" https://e.example/x.jpg ", "HTTPS://e.example/y.jpg", 5])");
    EXPECT_EQ(
        I::photos(&list), (QStringList { u"https://e.example/x.jpg"_qs, u"HTTPS://e.example/y.jpg"_qs }));

    // Fifty different links pass, while the fifty-first refuses the input instead of being dropped
    // quietly.
    QStringList links;
    for (int i = 0; i < 51; ++i)
        links.append(QStringLiteral("https://e.example/%1.jpg").arg(i));
    EXPECT_EQ(I::photos(links.mid(0, 50).join(u' ')).size(), 50);
    EXPECT_EQ(failure([&] { I::photos(links.join(u' ')); }), u"IMPORT_PHOTOS"_qs);
}

} // namespace
} // namespace orvanta
