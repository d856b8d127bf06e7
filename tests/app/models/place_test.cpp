#include "core/errors.h"
#include "models/place.h"
#include "models/place_photo_preference.h"
#include "platform/preferences.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace orvanta;

namespace {

Json row(const char* text)
{
    return Json::parse(text);
}

std::string dumped(const Json& value)
{
    return value.dump();
}

template <typename T>
T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

} // namespace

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
    EXPECT_EQ(place.point, (PlacePoint{41.0, 12.4833}));
    EXPECT_EQ(place.rating, 4);
    EXPECT_EQ(place.visitedOn, QDate(999, 3, 4));
    EXPECT_EQ(place.collectionIds, (QStringList{"c1", "c2"}));
    EXPECT_TRUE(place.cityUnavailable);

    EXPECT_EQ(dumped(place.toJson()),
              R"({"name":"Trevi","latitude":41.0,"longitude":12.4833,"address":"Piazza di Trevi",)"
              R"("description":"Fountain","notes":"bring coins","collection_id":"c0","provider":"apple",)"
              R"("provider_id":"I12","photos":[{"path":"u1/a.jpg","list_icon":true}],"category":"sight",)"
              R"("icon":"⛲","visit_status":"visited","visited_on":"0999-03-04","rating":4,"city":"Roma",)"
              R"("city_unavailable":false,"country":"IT","web_info":{"phone":"06"},)"
              R"("import_metadata":{"photo_links":[]},"collection_ids":["c1","c2"],"tag_ids":["t1"]})");
}

TEST(SavedPlaceJson, MinimalRowTakesDefaultsAndWritesEveryKey)
{
    const SavedPlace place = SavedPlace::fromJson(row(R"({"id": "p", "name": "x", "latitude": 1, "longitude": -2,
        "photos": null, "web_info": null, "tag_ids": null, "provider": null, "icon": null})"));
    EXPECT_EQ(place.provider, "manual");
    EXPECT_EQ(place.category, "other");
    EXPECT_EQ(place.icon, QString::fromUtf8("📍"));
    EXPECT_FALSE(place.pendingPhoto);
    EXPECT_EQ(dumped(place.toJson()),
              R"({"name":"x","latitude":1.0,"longitude":-2.0,"address":"","description":"","notes":"",)"
              R"("collection_id":null,"provider":"manual","provider_id":null,"photos":[],"category":"other",)"
              R"("icon":"📍","visit_status":null,"visited_on":null,"rating":null,"city":"",)"
              R"("city_unavailable":false,"country":"","web_info":{},"import_metadata":{},)"
              R"("collection_ids":[],"tag_ids":[]})");
}

TEST(SavedPlaceJson, CityUnavailableNeedsExactTrueAndABlankCity)
{
    struct Case {
        const char* flag;
        const char* city;
        bool read;
        bool written;
    };
    for (const Case& c : {Case{"true", "", true, true}, Case{"true", " \u3000", true, true},
                          Case{"true", "Rome", true, false}, Case{"\"true\"", "", false, false},
                          Case{"1", "", false, false}, Case{"null", "", false, false}}) {
        const std::string text = std::string(R"({"id":"p","name":"n","latitude":0,"longitude":0,"city":")") + c.city
            + R"(","city_unavailable":)" + c.flag + "}";
        const SavedPlace place = SavedPlace::fromJson(Json::parse(text));
        EXPECT_EQ(place.cityUnavailable, c.read) << text;
        EXPECT_EQ(place.toJson()["city_unavailable"].get<bool>(), c.written) << text;
    }
}

TEST(SavedPlaceJson, RowsOfTheWrongShapeFailTheRead)
{
    const char* base = R"({"id":"p","name":"n","latitude":0,"longitude":0)";
    for (const char* extra : {R"(,"id":5)", R"(,"name":null)", R"(,"latitude":"1")", R"(,"longitude":null)",
                              R"(,"photos":{})", R"(,"photos":["u/a.jpg"])", R"(,"address":3)",
                              R"(,"web_info":[])", R"(,"import_metadata":"x")", R"(,"rating":"4")",
                              R"(,"visited_on":20240501)", R"(,"tag_ids":[1])", R"(,"tag_ids":"t")",
                              R"(,"place_collection_memberships":["c1"])",
                              R"(,"place_collection_memberships":[{"collection_id":7}])",
                              R"(,"place_collection_memberships":[{}])"}) {
        Json value = Json::parse(std::string(base) + "}");
        const Json patch = Json::parse(std::string("{") + (extra + 1) + "}");
        for (auto it = patch.begin(); it != patch.end(); ++it)
            value[it.key()] = it.value();
        EXPECT_THROW(SavedPlace::fromJson(value), TypeError) << extra;
    }
    EXPECT_THROW(SavedPlace::fromJson(row(R"({"name":"n","latitude":0,"longitude":0})")), TypeError);
    EXPECT_THROW(SavedPlace::fromJson(row(R"({"id":"p","latitude":0,"longitude":0})")), TypeError);
    EXPECT_THROW(SavedPlace::fromJson(row(R"({"id":"p","name":"n","longitude":0})")), TypeError);
}

TEST(SavedPlaceJson, VisitDateIsReadLenientlyAndWrittenPadded)
{
    struct Case {
        const char* text;
        std::optional<QDate> date;
    };
    for (const Case& c : {Case{"2024-05-01", QDate(2024, 5, 1)}, Case{"2024-05-01T23:30:00Z", QDate(2024, 5, 1)},
                          Case{"2024-05-01T00:30:00+02:00", QDate(2024, 5, 1)},
                          Case{"2024-05-01 10:00:00", QDate(2024, 5, 1)}, Case{"not a date", std::nullopt},
                          Case{"", std::nullopt}, Case{"2023-02-29", std::nullopt}, Case{"05/01/2024", std::nullopt}}) {
        Json value = row(R"({"id":"p","name":"n","latitude":0,"longitude":0})");
        value["visited_on"] = c.text;
        EXPECT_EQ(SavedPlace::fromJson(value).visitedOn, c.date) << c.text;
    }
    SavedPlace place;
    place.visitedOn = QDate(7, 1, 9);
    EXPECT_EQ(place.toJson()["visited_on"], "0007-01-09");
}

TEST(PlacePoint, ValidityIncludesTheBoundsAndRejectsNonFiniteValues)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_TRUE((PlacePoint{90, 180}).isValid());
    EXPECT_TRUE((PlacePoint{-90, -180}).isValid());
    for (const PlacePoint& p : {PlacePoint{90.0001, 0}, PlacePoint{0, -180.5}, PlacePoint{nan, 0}, PlacePoint{0, nan},
                                PlacePoint{inf, 0}, PlacePoint{0, -inf}})
        EXPECT_FALSE(p.isValid()) << p.latitude << "," << p.longitude;
}

TEST(SmallRecords, CollectionsTagsAndAccountStatus)
{
    const auto collection = PlaceCollection::fromJson(row(R"({"id":"c","name":"Food"})"));
    EXPECT_EQ(collection.color, 0xFF2463EB);
    EXPECT_EQ(collection.icon, QString::fromUtf8("📍"));
    EXPECT_EQ(collection.description, "");
    EXPECT_EQ(PlaceCollection::fromJson(row(R"({"id":"c","name":"n","color":4280574955.9})")).color, 4280574955);
    EXPECT_EQ(PlaceCollection::fromJson(row(R"({"id":"c","name":"n","color":-16777216})")).color, -16777216);
    EXPECT_THROW(PlaceCollection::fromJson(row(R"({"id":"c"})")), TypeError);
    EXPECT_THROW(PlaceCollection::fromJson(row(R"({"id":"c","name":"n","color":"blue"})")), TypeError);

    EXPECT_EQ(PlaceTag::fromJson(row(R"({"id":"t","name":"Bars","icon":"🍸"})")),
              (PlaceTag{"t", "Bars", QString::fromUtf8("🍸")}));
    EXPECT_THROW(PlaceTag::fromJson(row(R"({"id":"t","name":"Bars"})")), TypeError);

    EXPECT_TRUE(AccountStatus::fromJson(row(R"({"is_admin":true,"other":1})")).isAdmin);
    for (const char* text : {R"({"is_admin":"true"})", R"({"is_admin":1})", R"({})", R"([true])", "null"})
        EXPECT_FALSE(AccountStatus::fromJson(row(text)).isAdmin) << text;
}

TEST(PlacePhotoPreference, LoadReadsOnlyAnExactTrueUntilTheFirstSave)
{
    MemoryPreferences preferences;
    PlacePhotoPreference preference(&preferences, QStringLiteral("orvanta_location_photo_icons_u1"));
    EXPECT_FALSE(await(preference.load()));
    await(preferences.setString(preference.key(), QStringLiteral("true")));
    EXPECT_FALSE(await(preference.load()));
    await(preferences.setBool(preference.key(), true));
    EXPECT_TRUE(await(preference.load()));
}

TEST(PlacePhotoPreference, AnOvertakenSaveDoesNotWriteAndMemoryWinsAfterwards)
{
    MemoryPreferences preferences;
    PlacePhotoPreference preference(&preferences, QStringLiteral("key"));
    auto first = preference.save(true);
    auto second = preference.save(false);
    await(std::move(first));
    await(std::move(second));
    EXPECT_EQ(preferences.writeCount(), 1);
    EXPECT_EQ(preferences.getBool("key"), false);
    EXPECT_EQ(preference.generation(), 2);

    // The store changing behind the screen's back no longer matters.
    await(preferences.setBool("key", true));
    EXPECT_FALSE(await(preference.load()));
}

TEST(PlacePhotoPreference, StoreFailuresAreIgnored)
{
    MemoryPreferences preferences;
    preferences.setFailWrites(true);
    PlacePhotoPreference preference(&preferences, QStringLiteral("key"));
    await(preference.save(true));
    EXPECT_TRUE(preference.value());
    EXPECT_TRUE(await(preference.load()));
}
