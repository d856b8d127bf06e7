/*
 * Checks how a country code leads to a map camera. The code is normalised, its box is taken from a
 * JSON index or else computed from the user's places, and the box is turned into a centre and a
 * distance. The index text comes from a reader function that the tests replace, which lets them
 * count reads, hold one open or make it fail. One CountryReference reads its index once and keeps
 * the outcome, good or bad, for later calls.
 */
#include "core/errors.h"
#include "services/country_reference.h"
#include "support/task_capture.h"
#include "support/task_wait.h"

#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace orvanta;
using orvanta::test::waitForTask;

namespace {

SavedPlace placeAt(const QString& country, double latitude, double longitude)
{
    SavedPlace place;
    place.name = QStringLiteral("p");
    place.country = country;
    // Points take latitude first, while boxes run west, south, east, north and so start with a
    // longitude.
    place.point = PlacePoint { latitude, longitude };
    return place;
}

// A reference over a fixed index text whose reads are counted.
struct CountedIndex {
    int reads = 0;
    CountryReference reference;
    // The reader captures this to count, so the object has to stay where it was built; a copy's
    // reader would still count in the original.
    explicit CountedIndex(QByteArray text)
        : reference([this, text]() -> QCoro::Task<QByteArray> {
            ++reads;
            co_return text;
        })
    { }
};

std::optional<MapCameraSnapshot> cameraOf(
    CountryReference& reference, const QString& country, const QList<SavedPlace>& places = {})
{
    return waitForTask(reference.cameraFor(country, places));
}

} // namespace

TEST(CountryCodeTest, NormalisesCase_SpaceAndTheTwoEuCodes)
{
    // Codes are trimmed and upper-cased, then "UK" becomes "GB" and "EL" becomes "GR". The length
    // is not checked: "gbr" comes back as "GBR".
    const std::pair<const char*, const char*> cases[] = {
        { " uk ", "GB" },
        { "el", "GR" },
        { "gb", "GB" },
        { "", "" },
        { " fr\t", "FR" },
        { "gbr", "GBR" },
    };
    for (const auto& [given, expected] : cases)
        EXPECT_EQ(countryCode(given), expected) << given;
}

TEST(CountryCameraTest, FramesABox)
{
    struct Case {
        const char* name;
        std::array<double, 4> bounds;
        double latitude, longitude, distance;
    };
    // The larger side of the box counts, in metres: 2.0 degrees of height are 222,640, and 4.6
    // degrees of width, shortened by the cosine of the middle latitude, are about 350,500. Times
    // 1.8 that gives about 631,000.
    const double swiss = 1.8 * std::max(2.0 * 111320, 4.6 * 111320 * std::cos(46.8 * M_PI / 180));
    // With west greater than east the box crosses the 180th meridian: 172 to -178 spans 10
    // degrees, centred on 177. From 10 round to 9 spans 359 degrees, centred on 189.5, which is
    // -170.5; its 1.8-fold width of about 71.9 million is cut to 40,075,016.
    const Case cases[] = {
        { "Switzerland", { 5.9, 45.8, 10.5, 47.8 }, 46.8, 8.2, swiss },
        { "across the 180th meridian", { 172.0, -52.0, -178.0, -34.0 }, -43, 177, 1.8 * 18 * 111320 },
        { "a single point stays 5 km away", { 170, 10, 170, 10 }, 10, 170, 5000 },
        { "nearly the whole circle is capped", { 10, 0, 9, 0 }, 0, -170.5, 40075016 },
    };
    for (const Case& c : cases) {
        const auto [west, south, east, north] = c.bounds;
        const MapCameraSnapshot camera = cameraForCountryBounds(west, south, east, north);
        EXPECT_NEAR(camera.center.latitude, c.latitude, 1e-9) << c.name;
        EXPECT_NEAR(camera.center.longitude, c.longitude, 1e-9) << c.name;
        EXPECT_NEAR(camera.distance, c.distance, 1e-6) << c.name;
        EXPECT_EQ(camera.heading, 0) << c.name;
        EXPECT_EQ(camera.pitch, 0) << c.name;
    }
    // Compares the formula above with a plain number, so that a mistake in the expected value
    // itself would show.
    EXPECT_NEAR(swiss, 631000, 1000);
}

TEST(CountryCameraTest, BoxOfThePlacesLeavesOutTheLargestEmptyArc)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        QList<SavedPlace> places;
        std::optional<std::array<double, 4>> box;
    };
    // The longitudes 10, 20 and 30 leave gaps of 10, 10 and 340 degrees; the box omits the widest
    // and runs from 10 to 30, whatever the order of the places. For 179 and -179 the widest gap is
    // 358 degrees, so west is 179 and east is -179.
    const Case cases[] = {
        { "one place", { placeAt("NZ", -41, 170) }, std::array<double, 4> { 170, -41, 170, -41 } },
        { "across the 180th meridian", { placeAt("NZ", -40, 179), placeAt("nz ", -42, -179) },
            std::array<double, 4> { 179, -42, -179, -40 } },
        { "three in a row", { placeAt("NZ", 1, 20), placeAt("NZ", 2, 30), placeAt("NZ", 3, 10) },
            std::array<double, 4> { 10, 1, 30, 3 } },
        { "invalid points and other countries left out",
            { placeAt("NZ", 95, 100), placeAt("NZ", nan, 100), placeAt("NZ", 5, nan), placeAt("AU", 7, 100),
                placeAt("NZ", 6, 50) },
            std::array<double, 4> { 50, 6, 50, 6 } },
        { "no place of the country", { placeAt("AU", 7, 100), placeAt("NZ", 95, 0) }, std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(countryBoundsOfPlaces("NZ", c.places), c.box) << c.name;

    // Centred on the meridian, not around the whole world.
    const auto [west, south, east, north] = *countryBoundsOfPlaces("NZ", cases[1].places);
    const MapCameraSnapshot camera = cameraForCountryBounds(west, south, east, north);
    // Half of the 2-degree span added to 179 gives 180, which is reported as -180.
    EXPECT_DOUBLE_EQ(camera.center.longitude, -180);
    // The height of 2 degrees is the larger side: 1.8 * 222,640 is about 400,750 metres.
    EXPECT_LT(camera.distance, 1000000);
}

TEST(CountryCameraTest, IndexBoxFirst_ThenThePlaces_ElseNone)
{
    CountedIndex index(R"({
        "CH": {"name": "Switzerland", "bounds": [5.9, 45.8, 10.5, 47.8]},
        "GB": {"bounds": [-8, 50, 2, 59]},
        "FJ": {"bounds": [1, 2, 3, 4, 5]},
        "NR": {"name": "no bounds"},
        "TX": {"bounds": "5.9,45.8,10.5,47.8"},
        "NM": {"bounds": [1, 2, "3", 4]}
    })");
    // CH lies at 0, 0 here, so a latitude of 46.8 below can only come from the index box.
    const QList<SavedPlace> places { placeAt("FJ", -17, 178), placeAt("nr", -1, 167), placeAt("CH", 0, 0) };

    EXPECT_DOUBLE_EQ(cameraOf(index.reference, "ch", places)->center.latitude, 46.8);
    EXPECT_DOUBLE_EQ(cameraOf(index.reference, " uk ")->center.latitude, 54.5);
    // A list of another length, or no bounds at all, falls back to the user's places.
    EXPECT_EQ(cameraOf(index.reference, "FJ", places)->center, (PlacePoint { -17, 178 }));
    EXPECT_EQ(cameraOf(index.reference, "NR", places)->center, (PlacePoint { -1, 167 }));
    EXPECT_EQ(cameraOf(index.reference, "FJ"), std::nullopt);
    EXPECT_EQ(cameraOf(index.reference, "ZZ", places), std::nullopt);
    // A bounds value or element of the wrong type throws, whereas a list of the wrong length
    // counts as no box.
    for (const char* broken : { "TX", "NM" })
        EXPECT_THROW(cameraOf(index.reference, broken, places), TypeError) << broken;
    // The two throwing calls did not discard the index either: all eight lookups used one read.
    EXPECT_EQ(index.reads, 1);
}

TEST(CountryReferenceTest, ConcurrentCallersShareOneRead)
{
    int reads = 0;
    Completion<QByteArray> text;
    CountryReference reference([&]() -> QCoro::Task<QByteArray> {
        ++reads;
        co_return co_await text;
    });
    // Both calls start while the reader waits for text, so the second has to join the read in
    // progress.
    auto first = capture(reference.load());
    auto second = capture(reference.cameraFor("CH", {}));
    EXPECT_FALSE(first->done);
    text.setValue(QByteArray(R"({"CH": {"bounds": [5.9, 45.8, 10.5, 47.8]}})"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->done && second->done; }));
    EXPECT_TRUE(first->value->contains("CH"));
    EXPECT_NEAR((*second->value)->center.longitude, 8.2, 1e-9);
    waitForTask(reference.load());
    EXPECT_EQ(reads, 1);
}

TEST(CountryReferenceTest, AFailedReadStaysFailed)
{
    struct Case {
        const char* name;
        std::function<QByteArray()> text;
    };
    const Case cases[] = {
        { "asset missing", []() -> QByteArray { throw StateError("Country index unavailable"); } },
        { "not JSON", [] { return QByteArray("{\"CH\":"); } },
        { "not an object", [] { return QByteArray("[1, 2]"); } },
    };
    for (const Case& c : cases) {
        int reads = 0;
        CountryReference reference([&]() -> QCoro::Task<QByteArray> {
            ++reads;
            co_return c.text();
        });
        // The first case fails in the reader, the other two only once the text is parsed or its
        // shape is checked.
        EXPECT_THROW(waitForTask(reference.load()), Error) << c.name;
        // A place in CH is given, yet the call throws: places stand in for a missing box, not for
        // a failed index.
        EXPECT_THROW(cameraOf(reference, "CH", { placeAt("CH", 46, 8) }), Error) << c.name;
        EXPECT_EQ(reads, 1) << c.name;
    }
}

TEST(CountryReferenceTest, TheProgramCarriesTheIndex)
{
    // Without a reader argument the reference uses the index built into the program.
    CountryReference reference;
    const Json index = waitForTask(reference.load());
    EXPECT_GT(index.size(), 150u);
    for (const char* code : { "CH", "GB", "FJ", "NZ", "US" })
        EXPECT_EQ(index.at(code).at("bounds").size(), 4u) << code;
    // No places are passed, so this camera has to come from the index entry "GR".
    EXPECT_DOUBLE_EQ(cameraOf(reference, "el")->heading, 0);
}
