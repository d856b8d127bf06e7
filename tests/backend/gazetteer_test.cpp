/*
 * Checks the nearest-city lookup on the GeoNames cities and on a handmade list. A linear scan
 * gives the reference answer: seeded random queries go through both the scan and the lookup, and
 * the two indices must match. The handmade list then covers the antimeridian, the pole, ties and
 * queries that can have no answer.
 */
#include "backend/gateway/gazetteer.h"

#include <gtest/gtest.h>
#include <limits>
#include <random>

using namespace orvanta::backend;

namespace {

GazetteerCity city(const char* name, double latitude, double longitude)
{
    return GazetteerCity { QString::fromUtf8(name), {}, QStringLiteral("XX"), {}, latitude, longitude,
        20000 };
}

// Answers the index of the nearest city, or -1. The strict comparison leaves a tie with the
// earlier index, and the second condition lets a city exactly at the radius count while none is
// found. A NaN distance compares false in both, so it is never picked.
int bruteForceNearest(const Gazetteer& gazetteer, double latitude, double longitude, double radius)
{
    int best = -1;
    double bestDistance = radius;
    const auto& cities = gazetteer.cities();
    for (std::size_t i = 0; i < cities.size(); ++i) {
        const double d
            = Gazetteer::distanceMetres(latitude, longitude, cities[i].latitude, cities[i].longitude);
        if (d < bestDistance || (d == bestDistance && best < 0)) {
            best = int(i);
            bestDistance = d;
        }
    }
    return best;
}

} // namespace

TEST(Gazetteer, ReadsTheGeonamesCitiesWithTheirCountries)
{
    const Gazetteer& gazetteer = Gazetteer::geonames();
    EXPECT_GT(gazetteer.cities().size(), 20000u);
    EXPECT_EQ(&gazetteer, &Gazetteer::geonames()) << "loaded once";

    const auto paris = gazetteer.nearest(48.8570, 2.3500, 20000);
    ASSERT_TRUE(paris);
    EXPECT_EQ(paris->name, "Paris");
    EXPECT_EQ(paris->countryCode, "FR");
    EXPECT_EQ(paris->countryName, "France");
    EXPECT_FALSE(paris->state.isEmpty());
    EXPECT_GE(paris->population, 15000u);

    EXPECT_FALSE(gazetteer.nearest(0, -30, 20000)) << "the middle of the Atlantic";
}

// The grid must answer exactly what a scan of every city answers, at every latitude, across the
// antimeridian and near the poles, for small and large radii.
TEST(Gazetteer, GridAgreesWithAScanOfEveryCity)
{
    const Gazetteer& gazetteer = Gazetteer::geonames();
    // The fixed seed makes a failing query come up again on the next run.
    std::mt19937 random(42);
    std::uniform_real_distribution<double> latitudes(-90, 90), longitudes(-180, 180);
    int found = 0;
    for (const double radius : { 20000.0, 150000.0, 2000000.0 }) {
        for (int i = 0; i < 250; ++i) {
            const double latitude = latitudes(random), longitude = longitudes(random);
            const int expected = bruteForceNearest(gazetteer, latitude, longitude, radius);
            ASSERT_EQ(gazetteer.nearestIndex(latitude, longitude, radius), expected)
                << latitude << "," << longitude << " r=" << radius;
            found += expected >= 0;
        }
    }
    // The loops make 3 × 250 = 750 queries; if nearly all answered -1, the agreement would prove
    // little.
    EXPECT_GT(found, 150) << "the sample must reach cities, not only empty sea";
}

TEST(Gazetteer, EdgesOfTheGrid)
{
    // Index order matters for the tie: both cities lie 1° of longitude from the query on the equator.
    const Gazetteer gazetteer({ city("East of the date line", 10, 179.95), city("Cell border", 45.999, 7.0),
        city("Own cell", 46.3, 7.0), city("Pole", 89.9, 100), city("Tie A", 0, 11), city("Tie B", 0, 9),
        city("Broken", std::numeric_limits<double>::quiet_NaN(), 0) });
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One degree along the equator is about 111 km, so the tie lies inside 120 km and outside 100
    // km. The pole query is on the meridian opposite to its city, 0.05° + 0.1° across the pole,
    // about 17 km. Cell border is some 170 m from its query, while Own cell is about 33 km away.
    const struct {
        const char* what;
        double latitude, longitude, radius;
        const char* expected; // nullptr: none
    } cases[] = {
        { "across the antimeridian", 10, -179.95, 20000, "East of the date line" },
        { "a neighbouring cell is nearer than the own cell", 46.0005, 7.0, 20000, "Cell border" },
        { "near the pole, far in longitude", 89.95, -80, 20000, "Pole" },
        { "equal distances go to the earlier city", 0, 10, 120000, "Tie A" },
        { "outside the radius", 0, 10, 100000, nullptr },
        { "latitude out of range", 91, 0, 20000, nullptr },
        { "not a number", nan, 7, 20000, nullptr },
        { "zero radius", 46.3, 7.0, 0, nullptr },
    };
    for (const auto& c : cases) {
        const auto answer = gazetteer.nearest(c.latitude, c.longitude, c.radius);
        if (!c.expected)
            EXPECT_FALSE(answer) << c.what;
        else
            EXPECT_EQ(answer ? answer->name : QStringLiteral("(none)"), QString::fromUtf8(c.expected))
                << c.what;
    }
}
