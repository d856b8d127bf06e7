/*
 * Checks that saved places and their smaller companion records survive the trip from JSON rows to
 * objects and back, and that one stored yes-or-no preference keeps its rules. The place tests
 * parse a literal row, pass it to fromJson, or a whole answer to listFromAnswer, and compare
 * fields or the exact text that toJson writes. Row-by-row reading is the reference that
 * whole-answer reading must equal, in results as well as failures. The preference tests run
 * coroutines to their end on an in-memory store. Tests share no objects; one changes the
 * process-wide time zone and puts it back.
 */
#include "core/errors.h"
#include "models/place.h"
#include "models/place_photo_preference.h"
#include "platform/preferences.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cmath>
#include <ctime>
#include <gtest/gtest.h>
#include <limits>

using namespace orvanta;

namespace {

// Calls the JSON library directly, so a mistyped literal throws in the test itself before the code
// under test is reached.
Json row(const char* text)
{
    return Json::parse(text);
}

// Gives compact text with the keys in stored order, so comparing it checks key order and number
// type along with the values: a latitude held as a double prints as 41.0, not 41.
std::string dumped(const Json& value)
{
    return value.dump();
}

// Runs an event loop until the task is finished, then hands back its result. Tasks can be moved
// but not copied, so a task held in a variable must be passed with std::move.
template <typename T> T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

} // namespace

// The values are chosen so that each normalisation shows in the output: texts lose their outer
// blanks, " it " becomes "IT" and the whole number 41 becomes 41.0. The id and owner_id of the row
// do not appear in the written object.
TEST(SavedPlaceJson, FullRowWritesTheTwentyTwoKeysInOrderWithTrimsAndCase)
{
    const SavedPlace place = SavedPlace::fromJson(row(R"({
        "id": "p1", "owner_id": "u1", "name": "  Trevi  ", "latitude": 41, "longitude": 12.4833,
        "address": " Piazza di Trevi ", "description": " Fountain\n", "notes": "\tbring coins ",
        "collection_id": "c0", "provider": "apple", "provider_id": "I12",
        "photos": [{"path": "u1/a.jpg", "list_icon": true}], "category": "sight", "icon": "⛲",
        "visit_status": "visited", "visited_on": "0999-03-04", "rating": 4.7, "city": " Roma ",
        "city_unavailable": true, "country": " it ", "web_info": {"phone": "06"},
        "import_metadata": {"photo_links": []},
        "place_collection_memberships": [{"collection_id": "c1"}, {"collection_id": "c2"}],
        "tag_ids": ["t1"], "collection_ids": ["ignored"]})"));

    EXPECT_EQ(place.id, QStringLiteral("p1"));
    EXPECT_EQ(place.point, (PlacePoint { 41.0, 12.4833 }));
    // The fraction is cut off and not rounded: 4.7 gives 4.
    EXPECT_EQ(place.rating, 4);
    // A year below 1000 is taken as it stands, and goes out again with its leading zero as 0999.
    EXPECT_EQ(place.visitedOn, QDate(999, 3, 4));
    // On reading, the list comes from the embedded membership rows, and the row's own
    // collection_ids key is ignored. On writing, collection_ids is the key that carries the list.
    EXPECT_EQ(place.collectionIds, (QStringList { "c1", "c2" }));
    // The flag is read as true although the row names a city. It is toJson that turns it off,
    // which is why the expected text below has false.
    EXPECT_TRUE(place.cityUnavailable);

    EXPECT_EQ(dumped(place.toJson()),
        R"({"name":"Trevi","latitude":41.0,"longitude":12.4833,"address":"Piazza di Trevi",)"
        R"("description":"Fountain","notes":"bring coins","collection_id":"c0","provider":"apple",)"
        R"("provider_id":"I12","photos":[{"path":"u1/a.jpg","list_icon":true}],"category":"sight",)"
        R"("icon":"⛲","visit_status":"visited","visited_on":"0999-03-04","rating":4,"city":"Roma",)"
        R"("city_unavailable":false,"country":"IT","web_info":{"phone":"06"},)"
        R"("import_metadata":{"photo_links":[]},"collection_ids":["c1","c2"],"tag_ids":["t1"]})");
}

// Null and absent keys lead to the same defaults: provider and icon are null in this row, category
// is absent, and all three are filled in.
TEST(SavedPlaceJson, MinimalRowTakesDefaultsAndWritesEveryKey)
{
    const SavedPlace place
        = SavedPlace::fromJson(row(R"({"id": "p", "name": "x", "latitude": 1, "longitude": -2,
        "photos": null, "web_info": null, "tag_ids": null, "provider": null, "icon": null})"));
    EXPECT_EQ(place.provider, "manual");
    EXPECT_EQ(place.category, "other");
    EXPECT_EQ(place.icon, QString::fromUtf8("📍"));
    EXPECT_FALSE(place.pendingPhoto);
    // Nothing is left out for being unset. Unset texts are written as "", lists as [] and objects
    // as {}, while collection_id, provider_id, visit_status, visited_on and rating are written as
    // null.
    EXPECT_EQ(dumped(place.toJson()),
        R"({"name":"x","latitude":1.0,"longitude":-2.0,"address":"","description":"","notes":"",)"
        R"("collection_id":null,"provider":"manual","provider_id":null,"photos":[],"category":"other",)"
        R"("icon":"📍","visit_status":null,"visited_on":null,"rating":null,"city":"",)"
        R"("city_unavailable":false,"country":"","web_info":{},"import_metadata":{},)"
        R"("collection_ids":[],"tag_ids":[]})");
}

// An archive repeats its countries, cities and statuses across thousands of places: the places of
// one answer hold each such text once, and a long text stays each place's own.
TEST(SavedPlaceJson, PlacesOfOneAnswerShareTheirRepeatedTexts)
{
    // Sixty characters are enough to count as a long text, while "Porto" and "museum" are short.
    // The exact limit between them is not fixed by this test.
    const QString longCity(60, QLatin1Char('L'));
    const QByteArray body = QStringLiteral(
        R"([{"id": "a", "name": "A", "latitude": 1, "longitude": 2, "city": "Porto", "country": "PT",)"
        R"( "visit_status": "visited", "category": "museum"},)"
        R"( {"id": "b", "name": "B", "latitude": 3, "longitude": 4, "city": "Porto", "country": "PT",)"
        R"( "visit_status": "visited", "category": "museum"},)"
        R"( {"id": "c", "name": "C", "latitude": 5, "longitude": 6, "city": "%1", "country": "PT"},)"
        R"( {"id": "d", "name": "D", "latitude": 7, "longitude": 8, "city": "%1", "country": "PT"}])")
                                .arg(longCity)
                                .toUtf8();
    const QList<SavedPlace> places = SavedPlace::listFromAnswer(body);
    // Has to stop the test on a wrong count, because the indexing below would run past the end of
    // a shorter list.
    ASSERT_EQ(places.size(), 4);
    // Compares the addresses of the character data. Comparing the strings themselves would also
    // pass for two separate copies and prove nothing about sharing.
    EXPECT_EQ(places[0].city.constData(), places[1].city.constData());
    EXPECT_EQ(places[0].country.constData(), places[3].country.constData());
    EXPECT_EQ(places[0].visitStatus->constData(), places[1].visitStatus->constData());
    EXPECT_EQ(places[0].category.constData(), places[1].category.constData());
    EXPECT_EQ(places[2].city, longCity);
    EXPECT_EQ(places[3].city, longCity);
    EXPECT_NE(places[2].city.constData(), places[3].city.constData());
}

// Two conditions at two moments: reading takes the flag only from the JSON boolean true, and
// writing keeps it only while the city is blank. The two results differ in the Rome case, which is
// read as true and written as false.
TEST(SavedPlaceJson, CityUnavailableNeedsExactTrueAndABlankCity)
{
    struct Case {
        const char* flag;
        const char* city;
        bool read;
        bool written;
    };
    for (const Case& c : { Case { "true", "", true, true }, Case { "true", " \u3000", true, true },
             Case { "true", "Rome", true, false }, Case { "\"true\"", "", false, false },
             Case { "1", "", false, false }, Case { "null", "", false, false } }) {
        // The flag goes in without quotes so that each case sets its own JSON type; the case for
        // the text "true" brings its quotes along.
        const std::string text = std::string(R"({"id":"p","name":"n","latitude":0,"longitude":0,"city":")")
            + c.city + R"(","city_unavailable":)" + c.flag + "}";
        const SavedPlace place = SavedPlace::fromJson(Json::parse(text));
        EXPECT_EQ(place.cityUnavailable, c.read) << text;
        EXPECT_EQ(place.toJson()["city_unavailable"].get<bool>(), c.written) << text;
    }
}

// Each case spoils a single key of a row that can otherwise be read, so the TypeError can be
// traced to that key.
TEST(SavedPlaceJson, RowsOfTheWrongShapeFailTheRead)
{
    const char* base = R"({"id":"p","name":"n","latitude":0,"longitude":0)";
    for (const char* extra : { R"(,"id":5)", R"(,"name":null)", R"(,"latitude":"1")", R"(,"longitude":null)",
             R"(,"photos":{})", R"(,"photos":["u/a.jpg"])", R"(,"address":3)", R"(,"web_info":[])",
             R"(,"import_metadata":"x")", R"(,"rating":"4")", R"(,"visited_on":20240501)",
             R"(,"tag_ids":[1])", R"(,"tag_ids":"t")", R"(,"place_collection_memberships":["c1"])",
             R"(,"place_collection_memberships":[{"collection_id":7}])",
             R"(,"place_collection_memberships":[{}])" }) {
        Json value = Json::parse(std::string(base) + "}");
        // Adding 1 skips the leading comma, which turns ,"id":5 into the object {"id":5}.
        const Json patch = Json::parse(std::string("{") + (extra + 1) + "}");
        // Replacing the value in the parsed row avoids a text with the same key twice, so the
        // outcome does not depend on how the parser treats repeated keys.
        for (auto it = patch.begin(); it != patch.end(); ++it)
            value[it.key()] = it.value();
        EXPECT_THROW(SavedPlace::fromJson(value), TypeError) << extra;
    }
    // A missing id, name or latitude fails just like one of the wrong type. The loop above cannot
    // show this, as a patch can add or replace keys but not remove them.
    EXPECT_THROW(SavedPlace::fromJson(row(R"({"name":"n","latitude":0,"longitude":0})")), TypeError);
    EXPECT_THROW(SavedPlace::fromJson(row(R"({"id":"p","latitude":0,"longitude":0})")), TypeError);
    EXPECT_THROW(SavedPlace::fromJson(row(R"({"id":"p","name":"n","longitude":0})")), TypeError);
}

// A whole answer read without its tree gives what parsing it and reading each row with fromJson
// gives: the same places, or the same failure.
TEST(SavedPlaceJson, AnswersReadWithoutTheTreeMatchRowByRowReading)
{
    // The reference reading: build the whole tree, insist on a list, then read row after row. A
    // blank body is treated as null, so it ends in the same "must be a list" failure as a literal
    // null.
    const auto former = [](const QByteArray& body) {
        const Json rows = body.trimmed().isEmpty() ? Json(nullptr) : parseJson(body);
        if (!rows.is_array())
            throw TypeError(QStringLiteral("Places must be a list"));
        QList<SavedPlace> places;
        for (const Json& r : rows)
            places.append(SavedPlace::fromJson(r));
        return places;
    };
    // Left without braces so that a case can append further keys and close the object itself.
    const std::string base = R"("id":"p","name":"n","latitude":41.9,"longitude":12.5)";
    const std::string full
        = R"({"id":"p1","owner_id":"u","created_at":"2025-06-01T10:20:30+00:00","name":"Enzo",
        "latitude":41.8887,"longitude":-12,"address":"Via","description":"d","notes":"","collection_id":null,
        "provider":"apple","provider_id":"I1","photos":[{"path":"u/a.jpg","latitude":41.8,"list_icon":true},
        {"path":"u/b.png"}],"category":"restaurant","icon":"🍝","visit_status":"visited",
        "visited_on":"2024-05-01T23:30:00Z","rating":4,"city":"Roma","city_unavailable":false,"country":"IT",
        "web_info":{"phone":"+39","hours":["Mo"],"_automatic_information":{"version":1,"status":"pending"}},
        "import_metadata":{"photo_links":["https://x"]},"tag_ids":["t1","t2"],
        "place_collection_memberships":[{"collection_id":"c1"},{"collection_id":"c2"}]})";
    // Balanced brackets, 1200 deep: valid JSON whose only difficulty is its depth.
    const std::string deep = std::string(1200, '[') + std::string(1200, ']');
    // No expected results are listed, because whatever the reference does with an answer is the
    // expectation. A new case therefore needs nothing but its text, whether it can be read or not.
    const std::string answers[] = {
        "[" + full + "," + full + "]",
        "[]",
        "[{" + base + R"(,"name":"twice"}])", // a repeated key: the last one counts
        "[{" + base + R"(,"name":3}])",
        "[{" + base + R"(,"rating":-5.7}])",
        "[{" + base + R"(,"rating":18446744073709551615}])",
        "[{" + base + R"(,"rating":-9223372036854775808}])",
        "[{" + base + R"(,"rating":1e300}])",
        "[{" + base + R"(,"rating":123456789012345678901234567890}])", // refused by the fast parser
        "[{" + base + R"(,"latitude":"1"}])",
        "[{" + base + R"(,"photos":["u/a.jpg"]}])",
        "[{" + base + R"(,"web_info":[]}])",
        "[{" + base + R"(,"web_info":{"deep":)" + deep + "}}]", // deeper than the fast parser goes
        "[{" + base + R"(,"tag_ids":[1]}])",
        "[{" + base + R"(,"place_collection_memberships":[{}]}])",
        "[{" + base + "}," + R"({"name":"no id","latitude":0,"longitude":0}])",
        "[{" + base + "}," + full.substr(0, 200), // cut off
        "[{" + base + ",\"name\":\"\xC3\x28\"}]", // invalid UTF-8
        "[{" + base + R"(,"rating":1e400}])",
        "{" + base + "}",
        "null",
        "",
        "[1]",
    };
    for (const std::string& answer : answers) {
        // Names the answer in a failure message, cut to 80 characters because the deeply nested
        // one is over 2400 long.
        SCOPED_TRACE(answer.substr(0, 80));
        const QByteArray body = QByteArray::fromStdString(answer);
        QString expectedFailure;
        QList<SavedPlace> expected;
        try {
            expected = former(body);
        } catch (const Error& error) {
            // Type name and message are joined so that both readers must fail with the same
            // exception type and the same wording. An empty text means nothing was thrown.
            expectedFailure = QString::fromUtf8(typeid(error).name()) + ": " + error.message();
        }
        QString failure;
        QList<SavedPlace> places;
        try {
            places = SavedPlace::listFromAnswer(body);
        } catch (const Error& error) {
            failure = QString::fromUtf8(typeid(error).name()) + ": " + error.message();
        }
        EXPECT_EQ(failure.toStdString(), expectedFailure.toStdString());
        // When both readings fail, neither list was assigned and two empty lists are compared, so
        // in that case the check above is the one that counts.
        EXPECT_TRUE(places == expected);
    }
    // Compared as dumped text, so the order of the keys inside web_info has to survive the reading
    // as well.
    EXPECT_EQ(SavedPlace::listFromAnswer(QByteArray::fromStdString("[" + full + "]"))[0].webInfo->dump(),
        row(full.c_str())["web_info"].dump());
}

TEST(SavedPlaceJson, VisitDateIsReadLenientlyAndWrittenPadded)
{
    struct Case {
        const char* text;
        std::optional<QDate> date;
    };
    // The date is taken as written, with no conversion between zones: 2024-05-01T00:30:00+02:00 is
    // still 30 April in UTC, yet gives 1 May. Outer blanks and signed years are accepted. A
    // one-digit month, full-width digits or a day that does not exist, such as 29 February 2023,
    // give no date, and the row itself is still read.
    for (const Case& c :
        { Case { "2024-05-01", QDate(2024, 5, 1) }, Case { "2024-05-01T23:30:00Z", QDate(2024, 5, 1) },
            Case { "2024-05-01T00:30:00+02:00", QDate(2024, 5, 1) },
            Case { "2024-05-01 10:00:00", QDate(2024, 5, 1) }, Case { "not a date", std::nullopt },
            Case { "", std::nullopt }, Case { "2023-02-29", std::nullopt },
            Case { "05/01/2024", std::nullopt }, Case { " 2024-05-01 ", QDate(2024, 5, 1) },
            Case { "+12024-05-01", QDate(12024, 5, 1) }, Case { "-0001-05-01", QDate(-1, 5, 1) },
            Case { "2024-5-01", std::nullopt }, Case { "2024-05-0x", std::nullopt },
            Case { "２０２４-05-01", std::nullopt } }) {
        Json value = row(R"({"id":"p","name":"n","latitude":0,"longitude":0})");
        value["visited_on"] = c.text;
        EXPECT_EQ(SavedPlace::fromJson(value).visitedOn, c.date) << c.text;
    }
    SavedPlace place;
    // Year 7 must be padded to four digits, giving 0007.
    place.visitedOn = QDate(7, 1, 9);
    EXPECT_EQ(place.toJson()["visited_on"], "0007-01-09");
}

// Where clocks jump at midnight, the first day of summer time has no midnight: the visit date of
// that day must still be read.
TEST(SavedPlaceJson, VisitDateSurvivesAMidnightClockChange)
{
    // The time zone belongs to the whole process, so the old value is kept here and put back
    // before the test ends; otherwise later tests would run in the wrong zone.
    const QByteArray former = qgetenv("TZ");
    qputenv("TZ", "America/Santiago");
    // Makes the C library take up the changed variable; it is needed again after the old value is
    // restored.
    tzset();
    Json value = row(R"({"id":"p","name":"n","latitude":0,"longitude":0,"visited_on":"2024-09-08"})");
    // The reading must happen while the changed zone is in force; the check can wait until the old
    // one is back.
    const auto visitedOn = SavedPlace::fromJson(value).visitedOn;
    // A null value stands for a variable that was not set. It has to be removed again, as setting
    // it to an empty text would be a different state.
    if (former.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", former);
    tzset();
    EXPECT_EQ(visitedOn, QDate(2024, 9, 8));
}

TEST(PlacePoint, ValidityIncludesTheBoundsAndRejectsNonFiniteValues)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_TRUE((PlacePoint { 90, 180 }).isValid());
    EXPECT_TRUE((PlacePoint { -90, -180 }).isValid());
    // Each point spoils one coordinate and leaves the other valid, so both are tested on their
    // own. NaN needs its own cases because it is neither below a minimum nor above a maximum, so a
    // check for values outside the range would let it pass.
    for (const PlacePoint& p : { PlacePoint { 90.0001, 0 }, PlacePoint { 0, -180.5 }, PlacePoint { nan, 0 },
             PlacePoint { 0, nan }, PlacePoint { inf, 0 }, PlacePoint { 0, -inf } })
        EXPECT_FALSE(p.isValid()) << p.latitude << "," << p.longitude;
}

TEST(SmallRecords, CollectionsTagsAndAccountStatus)
{
    const auto collection = PlaceCollection::fromJson(row(R"({"id":"c","name":"Food"})"));
    // Equal to 4280574955 in decimal, which is beyond a signed 32-bit integer.
    EXPECT_EQ(collection.color, 0xFF2463EB);
    EXPECT_EQ(collection.icon, QString::fromUtf8("📍"));
    EXPECT_EQ(collection.description, "");
    EXPECT_EQ(
        PlaceCollection::fromJson(row(R"({"id":"c","name":"n","color":4280574955.9})")).color, 4280574955);
    // Negative colours stay negative and are not turned into their unsigned 32-bit form,
    // 4278190080. With the value above, the field needs a signed type wider than 32 bits.
    EXPECT_EQ(PlaceCollection::fromJson(row(R"({"id":"c","name":"n","color":-16777216})")).color, -16777216);
    EXPECT_THROW(PlaceCollection::fromJson(row(R"({"id":"c"})")), TypeError);
    EXPECT_THROW(PlaceCollection::fromJson(row(R"({"id":"c","name":"n","color":"blue"})")), TypeError);

    EXPECT_EQ(PlaceTag::fromJson(row(R"({"id":"t","name":"Bars","icon":"🍸"})")),
        (PlaceTag { "t", "Bars", QString::fromUtf8("🍸") }));
    // A tag must bring its icon, whereas a collection without one gets the default pin.
    EXPECT_THROW(PlaceTag::fromJson(row(R"({"id":"t","name":"Bars"})")), TypeError);

    EXPECT_TRUE(AccountStatus::fromJson(row(R"({"is_admin":true,"other":1})")).isAdmin);
    // Nothing but the boolean true makes an admin. Other shapes, even a list or null in place of
    // the object, give false without throwing, unlike the records above.
    for (const char* text : { R"({"is_admin":"true"})", R"({"is_admin":1})", R"({})", R"([true])", "null" })
        EXPECT_FALSE(AccountStatus::fromJson(row(text)).isAdmin) << text;
}

TEST(PlacePhotoPreference, LoadReadsOnlyAnExactTrueUntilTheFirstSave)
{
    MemoryPreferences preferences;
    PlacePhotoPreference preference(&preferences, QStringLiteral("orvanta_location_photo_icons_u1"));
    EXPECT_FALSE(await(preference.load()));
    // Writes to the store past the preference object. The text "true" is not a boolean, so the
    // following load still gives false.
    await(preferences.setString(preference.key(), QStringLiteral("true")));
    EXPECT_FALSE(await(preference.load()));
    // As nothing has been saved through the preference yet, the next load looks at the store again
    // and sees this change.
    await(preferences.setBool(preference.key(), true));
    EXPECT_TRUE(await(preference.load()));
}

TEST(PlacePhotoPreference, AnOvertakenSaveDoesNotWriteAndMemoryWinsAfterwards)
{
    MemoryPreferences preferences;
    PlacePhotoPreference preference(&preferences, QStringLiteral("key"));
    // Both saves are started before either is waited for, so the second overtakes the first. A
    // single write reaches the store, and it carries the later value, false.
    auto first = preference.save(true);
    auto second = preference.save(false);
    await(std::move(first));
    await(std::move(second));
    EXPECT_EQ(preferences.writeCount(), 1);
    EXPECT_EQ(preferences.getBool("key"), false);
    // Both calls of save are counted, including the one that wrote nothing.
    EXPECT_EQ(preference.generation(), 2);

    // The store changing behind the screen's back no longer matters.
    await(preferences.setBool("key", true));
    // Gives the false that was saved last and not the true just put into the store.
    EXPECT_FALSE(await(preference.load()));
}

TEST(PlacePhotoPreference, StoreFailuresAreIgnored)
{
    MemoryPreferences preferences;
    preferences.setFailWrites(true);
    PlacePhotoPreference preference(&preferences, QStringLiteral("key"));
    // Waiting for a task rethrows what it threw, so getting past this line shows that save kept
    // the failed write to itself. The new value still holds in memory, and load returns it.
    await(preference.save(true));
    EXPECT_TRUE(preference.value());
    EXPECT_TRUE(await(preference.load()));
}
