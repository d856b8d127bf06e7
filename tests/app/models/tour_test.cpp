/*
 * Checks the stored form of a tour: its stops, the connections between them, the planning options
 * with their inline notes, and the date that belongs to a day. The tests mark where reading is
 * strict and where it gives way: a wrongly typed text or day throws TypeError, while an unusable
 * connection, date, pace or note is dropped or replaced by a default. Written objects are compared
 * as exact text or as a list of keys, because key order and omitted keys matter here. Several
 * tests read back what was written to show that the two directions agree.
 */
#include "core/errors.h"
#include "models/tour.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

Json parsed(const char* text)
{
    return Json::parse(text);
}

SavedPlace place(const QString& name, double latitude, double longitude)
{
    SavedPlace result;
    result.name = name;
    result.point = { latitude, longitude };
    return result;
}

// Demands lower case, no braces, the version digit 4 and a variant digit of 8, 9, a or b.
bool isUuidV4(const QString& text)
{
    // Static, so that the pattern is built once and reused by later calls.
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    return pattern.match(text).hasMatch();
}

} // namespace

TEST(TourStopJson, RowIsThePlaceWithoutCollectionThenTheStopKeys)
{
    SavedPlace stopPlace = place(QStringLiteral(" Dock "), 1.5, 2);
    // Set on purpose: the stop row must leave collection_id out even when its place has one.
    stopPlace.collectionId = QStringLiteral("c1");
    TourConnection connection { QStringLiteral("walking"), { 3, 4 }, std::nullopt, std::nullopt, std::nullopt,
        std::nullopt };
    TourStop stop(
        stopPlace, QStringLiteral("k1"), QStringLiteral("p9"), 2, connection, QStringLiteral("lunch"));

    // The position is given by the caller and is not kept in the stop, whose constructor receives
    // no such value.
    const Json row = stop.toJson(5);
    std::vector<std::string> keys;
    for (auto it = row.begin(); it != row.end(); ++it)
        keys.push_back(it.key());
    // The first 21 keys are those a saved place writes, in the same order but without
    // collection_id. The last six belong to the stop.
    EXPECT_EQ(keys,
        (std::vector<std::string> { "name", "latitude", "longitude", "address", "description", "notes",
            "provider", "provider_id", "photos", "category", "icon", "visit_status", "visited_on", "rating",
            "city", "city_unavailable", "country", "web_info", "import_metadata", "collection_ids", "tag_ids",
            "place_id", "day", "position", "connection", "tour_notes", "stop_key" }));
    EXPECT_EQ(row["name"], "Dock");
    EXPECT_EQ(row["position"], 5);
    // Ports, speed and departure date are unset, and their keys are left out instead of being
    // written as null.
    EXPECT_EQ(row["connection"].dump(), R"({"mode":"walking","target_latitude":3.0,"target_longitude":4.0})");

    // The length is given because the bytes contain a zero, at which a plain C string would end.
    const PhotoDraft draft { QByteArray("\x89PNG\0\1", 6), "png", "image/png", PlacePoint { 1, 2 },
        "2024:05:01 10:00:00" };
    // withPendingPhoto hands back a place, which must be assigned for the stop to carry the photo.
    stop.place = stop.place.withPendingPhoto(draft);
    const Json withPhoto = stop.toJson(0);
    // The key comes last and appears only with a photo waiting; the list of keys above does not
    // have it.
    EXPECT_EQ(std::prev(withPhoto.end()).key(), "pending_photo");
    EXPECT_EQ(PhotoDraft::fromPendingValue(withPhoto["pending_photo"]), draft);
    EXPECT_FALSE(withPhoto.contains("collection_id"));
}

TEST(TourStopJson, ReadingTakesKeyAndPlaceIdFromTheRow)
{
    // The nulls for day and tour_notes are deliberate, as they must read like absent keys and give
    // 1 and "".
    const Json base = parsed(R"({"name":"n","latitude":1,"longitude":2,"day":null,"tour_notes":null})");

    Json keyed = base;
    keyed["id"] = "row-1";
    keyed["stop_key"] = "stop-1";
    keyed["place_id"] = "p1";
    keyed["day"] = 3;
    const TourStop both = TourStop::fromJson(keyed);
    // With both keys present, stop_key names the stop and id goes to the place.
    EXPECT_EQ(both.key, "stop-1");
    EXPECT_EQ(both.place.id, "row-1");
    EXPECT_EQ(both.placeId, "p1");
    EXPECT_EQ(both.day, 3);

    Json legacy = base;
    legacy["id"] = "row-2";
    const TourStop old = TourStop::fromJson(legacy);
    // A row without stop_key uses its id twice, as the stop's key and as the place's id.
    EXPECT_EQ(old.key, "row-2");
    EXPECT_EQ(old.place.id, "row-2");
    EXPECT_EQ(old.day, 1);
    EXPECT_EQ(old.tourNotes, "");
    EXPECT_FALSE(old.placeId);

    const TourStop fresh = TourStop::fromJson(base);
    // Must hold before the optional id is dereferenced below.
    ASSERT_TRUE(fresh.place.id);
    EXPECT_TRUE(isUuidV4(fresh.key));
    EXPECT_TRUE(isUuidV4(*fresh.place.id));
    // With neither key in the row, two separate identifiers are made, not one used twice.
    EXPECT_NE(fresh.key, *fresh.place.id);

    // An unknown mode costs the stop its connection, but the stop itself is still read.
    Json badConnection = base;
    badConnection["connection"] = parsed(R"({"mode":"rocket","target_latitude":1,"target_longitude":2})");
    EXPECT_FALSE(TourStop::fromJson(badConnection).connection);

    // Even 2.0 is refused as a day: the number must be stored as an integer, not merely have a
    // whole value.
    for (const char* patch : { R"({"day":"2"})", R"({"day":2.0})", R"({"stop_key":5})", R"({"id":5})",
             R"({"place_id":true})", R"({"tour_notes":[]})", R"({"latitude":"1"})" }) {
        Json row = base;
        // Overwrites keys that are already there, so each patch spoils one field of a readable
        // row.
        row.update(parsed(patch));
        EXPECT_THROW(TourStop::fromJson(row), TypeError) << patch;
    }
}

TEST(TourConnectionJson, ValidationRules)
{
    struct Case {
        const char* json;
        bool accepted;
    };
    // Ports belong to boats, come in pairs, must differ and hold five characters: ITGOA and FR1R2
    // pass, FRMRs with its small letter does not. A speed needs both ports and lies between 1 and
    // 60, bounds included; null counts as no speed. Modes are case-sensitive. The departure date
    // must be a real day written exactly as yyyy-MM-dd, stricter than a place's visit date, which
    // may carry a time or outer blanks.
    const Case cases[] = {
        { R"({"mode":"driving","target_latitude":1,"target_longitude":2})", true },
        { R"({"mode":"flight","target_latitude":90,"target_longitude":-180})", true },
        { R"({"mode":"boat","target_latitude":1,"target_longitude":2})", true },
        { R"({"mode":"boat","target_latitude":1,"target_longitude":2,"from_port":"ITGOA","to_port":"FRMRS"})",
            true },
        { R"({"mode":"boat","target_latitude":1,"target_longitude":2,"from_port":"ITGOA","to_port":"FR1R2","speed_knots":1})",
            true },
        { R"({"mode":"boat","target_latitude":1,"target_longitude":2,"from_port":"ITGOA","to_port":"FRMRS","speed_knots":60})",
            true },
        { R"({"mode":"boat","target_latitude":1,"target_longitude":2,"from_port":"ITGOA","to_port":"FRMRS","speed_knots":null})",
            true },
        { R"({"mode":"boat","target_latitude":1,"target_longitude":2,"from_port":"ITGOA","to_port":"FRMRS","speed_knots":0.5})",
            false },
        { R"({"mode":"boat","target_latitude":1,"target_longitude":2,"from_port":"ITGOA","to_port":"FRMRS","speed_knots":61})",
            false },
        { R"({"mode":"boat","target_latitude":1,"target_longitude":2,"from_port":"ITGOA","to_port":"FRMRs"})",
            false },
        { R"({"mode":"boat","target_latitude":1,"target_longitude":2,"from_port":"ITGOA","to_port":"ITGOA"})",
            false },
        { R"({"mode":"boat","target_latitude":1,"target_longitude":2,"from_port":"ITGOA"})", false },
        { R"({"mode":"boat","target_latitude":1,"target_longitude":2,"speed_knots":10})", false },
        { R"({"mode":"driving","target_latitude":1,"target_longitude":2,"from_port":"ITGOA","to_port":"FRMRS"})",
            false },
        { R"({"mode":"Driving","target_latitude":1,"target_longitude":2})", false },
        { R"({"mode":"driving","target_latitude":91,"target_longitude":2})", false },
        { R"({"mode":"driving","target_latitude":"1","target_longitude":2})", false },
        { R"({"mode":"driving","target_longitude":2})", false },
        { R"({"mode":"driving","target_latitude":1,"target_longitude":2,"departure_date":"2024-02-29"})",
            true },
        { R"({"mode":"driving","target_latitude":1,"target_longitude":2,"departure_date":null})", true },
        { R"({"mode":"driving","target_latitude":1,"target_longitude":2,"departure_date":"2023-02-29"})",
            false },
        { R"({"mode":"driving","target_latitude":1,"target_longitude":2,"departure_date":"2024-2-09"})",
            false },
        { R"({"mode":"driving","target_latitude":1,"target_longitude":2,"departure_date":"2024-02-09T00:00:00"})",
            false },
        { R"({"mode":"driving","target_latitude":1,"target_longitude":2,"departure_date":" 2024-02-09"})",
            false },
        { R"("driving")", false },
        { R"(null)", false },
    };
    // A refusal is an empty optional and not an exception, even when the value is a text or null
    // instead of an object.
    for (const Case& c : cases)
        EXPECT_EQ(TourConnection::fromJson(parsed(c.json)).has_value(), c.accepted) << c.json;
}

TEST(TourConnectionJson, WritesPortsOnlyForBoatsAndRoundTrips)
{
    // The departure date comes before the ports in the initialiser, but is written after the
    // speed.
    TourConnection boat { QStringLiteral("boat"), { 43.5, 7.25 }, QDate(2025, 1, 2), QStringLiteral("ITGOA"),
        QStringLiteral("FRMRS"), 12.5 };
    EXPECT_EQ(boat.toJson().dump(),
        R"({"mode":"boat","target_latitude":43.5,"target_longitude":7.25,)"
        R"("from_port":"ITGOA","to_port":"FRMRS","speed_knots":12.5,)"
        R"("departure_date":"2025-01-02"})");
    EXPECT_EQ(TourConnection::fromJson(boat.toJson()), boat);

    // The copy still holds both ports and the speed; toJson leaves them out because of the mode.
    // It has to, since reading refuses a driving connection that names ports.
    TourConnection car = boat;
    car.mode = QStringLiteral("driving");
    EXPECT_EQ(car.toJson().dump(),
        R"({"mode":"driving","target_latitude":43.5,"target_longitude":7.25,"departure_date":"2025-01-02"})");
}

TEST(TourConnectionJson, ConnectionAppliesOnlyWhileTheNextStopLiesExactlyAtItsTarget)
{
    TourStop first(place("a", 0, 0), std::nullopt, std::nullopt, 1,
        TourConnection { QStringLiteral("driving"), { 45.123456, 9.654321 } });
    TourStop next(place("b", 45.123456, 9.654321));
    EXPECT_TRUE(first.connectionTo(next));
    // A millionth of a degree, about 8 cm here, is enough to lose the connection. The coordinates
    // are compared exactly, so a target must be copied from the stop and never rounded.
    next.place.point.longitude = 9.654322;
    EXPECT_FALSE(first.connectionTo(next));
}

TEST(TourPlanningJson, ReadingFallsBackQuietlyWhereTheRulesAllow)
{
    const TourPlanning planning = TourPlanning::fromJson(
        parsed(R"({"pace":"fast","source":"NEW","interests":["food","x",3,"food",null],
                   "starts_on":"2024-02-30","first_stop_on":"2024-03-01T00:00:00",
                   "start":{"name":"Home","latitude":1,"longitude":200}})"),
        QStringLiteral("Lisbon"));
    // The row has no destination, so the name passed as second argument is used.
    EXPECT_EQ(planning.destination, "Lisbon");
    EXPECT_EQ(planning.pace, "normal");
    // Source names are case-sensitive: "NEW" is unknown and falls back to saved.
    EXPECT_EQ(planning.source, TourPlaceSource::saved);
    // The unknown "x", the number and the null are dropped, but the repeated "food" stays, as
    // duplicates are not removed.
    EXPECT_EQ(planning.interests, (QStringList { "food", "food" }));
    // 30 February does not exist, the other date carries a time, and longitude 200 is out of
    // range. Each of these is dropped without failing the planning.
    EXPECT_FALSE(planning.startsOn);
    EXPECT_FALSE(planning.firstStopOn);
    EXPECT_FALSE(planning.start);

    const TourPlanning stored = TourPlanning::fromJson(
        parsed(R"({"destination":"","source":"new","pace":"active","starts_on":"2024-02-29",
                   "start":{"name":"Home","latitude":1,"longitude":2,"address":null}})"),
        QStringLiteral("Lisbon"));
    EXPECT_EQ(stored.destination, ""); // an empty stored text stays empty
    EXPECT_EQ(stored.source, TourPlaceSource::newPlaces);
    EXPECT_EQ(stored.pace, "active");
    EXPECT_EQ(stored.startsOn, QDate(2024, 2, 29));
    ASSERT_TRUE(stored.start);
    EXPECT_EQ(stored.start->name, "Home");
    EXPECT_EQ(stored.start->provider, "manual");
    // The starting point is read without an id, so code that uses it cannot count on one.
    EXPECT_FALSE(stored.start->id);

    // A value that is not an object reads like an empty one.
    EXPECT_EQ(TourPlanning::fromJson(parsed("[1]"), QStringLiteral("T")).destination, "T");
    // The fallbacks end at wrong types: a number, list or boolean where a text belongs throws, as
    // does a text in place of the interests list. This reaches into start, whose address must be a
    // text or null.
    for (const char* bad : { R"({"destination":5})", R"({"notes":[]})", R"({"preferences":false})",
             R"({"interests":"food"})", R"({"start":{"name":"H","latitude":1,"longitude":2,"address":7}})" })
        EXPECT_THROW(TourPlanning::fromJson(parsed(bad), QStringLiteral("T")), TypeError) << bad;
}

TEST(TourPlanningJson, WritesOptionalKeysOnlyWhenSet)
{
    TourPlanning planning;
    planning.destination = QStringLiteral("Rome");
    // first_stop_on is written as null when unset, whereas notes, starts_on and start are left out
    // altogether.
    EXPECT_EQ(planning.toJson().dump(),
        R"({"destination":"Rome","source":"saved","pace":"normal","interests":[],)"
        R"("preferences":"","inline_notes":[],"first_stop_on":null})");

    planning.source = TourPlaceSource::mixed;
    planning.interests = { "parks" };
    planning.notes = QStringLiteral("n");
    planning.firstStopOn = QDate(2025, 5, 2);
    planning.startsOn = QDate(2025, 5, 1);
    // Of the starting place, just name, coordinates and address are written, so anything else set
    // on it would be lost.
    planning.start = place(QStringLiteral("Home"), 41.9, 12.5);
    planning.start->address = QStringLiteral("Via 1");
    planning.inlineNotes = { TourInlineNote(
        2, QStringLiteral("00000000-0000-0000-0000-000000000000"), QStringLiteral("tip"), true) };
    const Json written = planning.toJson();
    EXPECT_EQ(written.dump(),
        R"({"destination":"Rome","source":"mixed","pace":"normal","interests":["parks"],"preferences":"",)"
        R"("notes":"n","inline_notes":[{"id":"00000000-0000-0000-0000-000000000000","text":"tip","red":true,)"
        R"("position":2}],"first_stop_on":"2025-05-02","starts_on":"2025-05-01",)"
        R"("start":{"name":"Home","latitude":41.9,"longitude":12.5,"address":"Via 1"}})");
    const TourPlanning back = TourPlanning::fromJson(written, QString());
    EXPECT_EQ(back.toJson(), written);
}

TEST(TourPlanningJson, PlanningOfATourRecord)
{
    // Both sources are present, and the record's own planning object wins over the embedded row.
    const TourRecord direct = parsed(R"({"name":"T","planning":{"pace":"relaxed"},
        "tour_planning":[{"options":{"pace":"active"}}]})");
    EXPECT_EQ(TourPlanning::fromTour(direct).pace, "relaxed");

    // A null planning counts as missing, so the options of the embedded tour_planning row are
    // used.
    const TourRecord embedded = parsed(R"({"name":"T","planning":null,
        "tour_planning":[{"options":{"pace":"active"}}]})");
    EXPECT_EQ(TourPlanning::fromTour(embedded).pace, "active");
    // The options hold no destination, so the tour's name steps in.
    EXPECT_EQ(TourPlanning::fromTour(embedded).destination, "T");

    // With no planning object and an empty embedded list, the planning keys are read from the top
    // level of the record.
    const TourPlanning topLevel = TourPlanning::fromTour(
        parsed(R"({"name":"Alps","tour_planning":[],"first_stop_on":"2024-07-01"})"));
    EXPECT_EQ(topLevel.firstStopOn, QDate(2024, 7, 1));
    EXPECT_EQ(topLevel.destination, "Alps");

    EXPECT_EQ(TourPlanning::fromTour(parsed("{}")).destination, "");
}

TEST(TourInlineNotes, OnlyValidNotesAreReadAndTheFirstOfAnIdWins)
{
    // Exactly at the limit of 4000 characters; one more makes the note too long.
    const QString bigText(4000, QLatin1Char('x'));
    // Each of these emoji takes two UTF-16 units, so the text has a size() of 8000 and is still
    // taken. The limit therefore counts whole characters, not units.
    QString emoji;
    for (int i = 0; i < 4000; ++i)
        emoji += QString::fromUtf8("😀");
    Json notes = Json::array();
    // red and position are passed as Json so that a case can hand in a wrong type, such as the
    // text "true" or 1.0.
    const auto note = [](const char* id, const QString& text, Json red, Json position) {
        return Json { { "id", id }, { "text", toJson(text) }, { "red", red }, { "position", position } };
    };
    notes.push_back(note("6F9619FF-8B86-4011-B42D-00CF4FC964FF", "upper-case id", false, 0)); // taken
    notes.push_back(note("ffffffff-ffff-ffff-ffff-ffffffffffff", bigText, true, 1)); // taken
    notes.push_back(note("00000000-0000-0000-0000-000000000000", emoji, false, 2)); // taken
    notes.push_back(note("1b4e28ba-2fa1-11d2-883f-0016d3cca427", bigText + "x", false, 3)); // too long
    // Shares its id with the over-long note before it and is not taken either; neither appears in
    // the expected list.
    notes.push_back(note("1b4e28ba-2fa1-11d2-883f-0016d3cca427", "dup of a dropped one", false, 3));
    notes.push_back(note("2b4e28ba-2fa1-41d2-883f-0016d3cca427", "negative", false, -1));
    // The position must be stored as an integer, so 1.0 is refused.
    notes.push_back(note("3b4e28ba-2fa1-41d2-883f-0016d3cca427", "real", false, 1.0));
    notes.push_back(note("4b4e28ba-2fa1-41d2-883f-0016d3cca427", "red text", "true", 1));
    // The version is the first digit of the third group, and 9 is not accepted.
    notes.push_back(note("5b4e28ba-2fa1-91d2-883f-0016d3cca427", "version 9", false, 1));
    // The variant is the first digit of the fourth group, and c is not accepted.
    notes.push_back(note("6b4e28ba-2fa1-41d2-c83f-0016d3cca427", "variant c", false, 1));
    notes.push_back(note("not-a-uuid", "x", false, 1));
    notes.push_back(Json("text"));
    notes.push_back(note("7b4e28ba-2fa1-41d2-883f-0016d3cca427", "kept", false, 9)); // taken
    notes.push_back(note("7b4e28ba-2fa1-41d2-883f-0016d3cca427", "second", false, 10)); // duplicate

    const QList<TourInlineNote> read = TourInlineNote::read(notes);
    QStringList texts;
    // Shortened to keep failure messages readable. Thirteen units end in the middle of an emoji
    // pair, which does no harm because the expected text is cut the same way.
    for (const TourInlineNote& n : read)
        texts.append(n.text.left(13));
    EXPECT_EQ(texts, (QStringList { "upper-case id", bigText.left(13), emoji.left(13), "kept" }));
    // Position 9 comes from the first note with this id; the second one has 10.
    EXPECT_EQ(read.last().position, 9);
    EXPECT_TRUE(read[1].red);
    // An object in place of the list gives no notes and does not throw.
    EXPECT_TRUE(TourInlineNote::read(parsed(R"({"id":"x"})")).isEmpty());

    const TourInlineNote fresh(4);
    EXPECT_TRUE(isUuidV4(fresh.id));
    EXPECT_EQ(fresh.toJson().dump(),
        "{\"id\":\"" + fresh.id.toStdString() + R"(","text":"","red":false,"position":4})");
}

TEST(TourPlanning, DateOfADay)
{
    TourPlanning planning;
    EXPECT_FALSE(planning.dateForDay(1));
    planning.startsOn = QDate(2024, 12, 1);
    // starts_on is day 1, so day 3 falls two days later.
    EXPECT_EQ(planning.dateForDay(3), QDate(2024, 12, 3));
    planning.firstStopOn = QDate(2024, 12, 30);
    // Once set, first_stop_on takes precedence over starts_on: 30 December plus two days crosses
    // into the new year.
    EXPECT_EQ(planning.dateForDay(3), QDate(2025, 1, 1));
    // The second argument says on which day the first stop lies. If 30 December is day 2, day 1 is
    // the 29th, so the result can be earlier than first_stop_on.
    EXPECT_EQ(planning.dateForDay(1, 2), QDate(2024, 12, 29));
}
