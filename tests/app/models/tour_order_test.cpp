/*
 * Checks the geometry and the comparisons behind a tour: sorting stops into a clockwise or
 * counterclockwise round, deciding whether two places are the same, measuring the distance between
 * points and folding names. The ordering tests build stops from coordinates, run orderTourStops
 * and compare just the keys. The same-place tests start from one pair of equal places and change
 * copies of it. Their offsets in metres rest on the sphere that the separation test pins down, so
 * a different radius would shift the 50 m cases too.
 */
#include "core/errors.h"
#include "models/folded_name.h"
#include "models/tour.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>

using namespace orvanta;

namespace {

// The other fields keep their defaults, and the same-place cases rely on this: those described as
// manual never set a provider.
SavedPlace place(const QString& name, double latitude, double longitude)
{
    SavedPlace result;
    result.name = name;
    result.point = { latitude, longitude };
    return result;
}

TourStop stop(const QString& key, double latitude, double longitude)
{
    return TourStop(place(key, latitude, longitude), key);
}

QStringList keys(const QList<TourStop>& stops)
{
    QStringList result;
    for (const TourStop& s : stops)
        result.append(s.key);
    return result;
}

// Stops on a circle of 1° around a centre, at the given compass bearings.
QList<TourStop> circle(double centreLongitude, std::initializer_list<int> bearings)
{
    QList<TourStop> stops;
    for (int bearing : bearings) {
        const double radians = bearing * std::numbers::pi / 180;
        // A bearing counts from north towards east, so the sine goes into the longitude and the
        // cosine into the latitude. Bearing 100 around longitude 0 lies at latitude -0.17,
        // longitude 0.98.
        double longitude = centreLongitude + std::sin(radians);
        // Brings the longitude back into range: around 180, bearing 100 gives 180.98, which
        // becomes -179.02.
        if (longitude >= 180)
            longitude -= 360;
        // The bearing is the key as well, so the expected orders below can be read as angles.
        stops.append(stop(QString::number(bearing), std::cos(radians), longitude));
    }
    return stops;
}

} // namespace

TEST(TourOrder, ShortListsAndTheOriginalOrderComeBackUnchanged)
{
    // With two stops there is nothing to sort, so they come back as given even when a sense is
    // asked for.
    const QList<TourStop> two { stop("a", 0, 0), stop("b", 1, 1) };
    EXPECT_EQ(keys(orderTourStops(two, TourOrder::clockwise)), (QStringList { "a", "b" }));

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QList<TourStop> invalid { stop("a", 0, 0), stop("b", nan, 1), stop("c", 2, 2) };
    // Keeping the original order does not require valid points, so the NaN passes. The same list
    // must fail below, once a sweep is asked for.
    EXPECT_EQ(keys(orderTourStops(invalid, TourOrder::original)), (QStringList { "a", "b", "c" }));
    // Written as a try block because the message is checked too, which EXPECT_THROW does not do.
    // FAIL catches the case where nothing is thrown.
    try {
        orderTourStops(invalid, TourOrder::counterclockwise);
        FAIL() << "an invalid point must fail the ordering";
    } catch (const FormatError& error) {
        EXPECT_EQ(error.message(), "Invalid stop");
    }
}

TEST(TourOrder, SweepsAroundTheStopsInTheChosenSense)
{
    const QList<TourStop> stops = circle(0, { 0, 100, 200, 300 });
    // The first stop stays first in either sense, and the others follow by rising or falling
    // bearing.
    EXPECT_EQ(keys(orderTourStops(stops, TourOrder::clockwise)), (QStringList { "0", "100", "200", "300" }));
    EXPECT_EQ(
        keys(orderTourStops(stops, TourOrder::counterclockwise)), (QStringList { "0", "300", "200", "100" }));

    // The same four stops in mixed order: the first one fixes where the round starts, and the
    // positions decide what follows.
    const QList<TourStop> shuffled = circle(0, { 0, 200, 300, 100 });
    EXPECT_EQ(
        keys(orderTourStops(shuffled, TourOrder::clockwise)), (QStringList { "0", "100", "200", "300" }));
}

TEST(TourOrder, StopsAcrossTheAntimeridianStayNeighbours)
{
    // Here bearing 100 lies at longitude -179.02 and bearing 200 at 179.66. They are 1.33 degrees
    // apart, but plain subtraction would make it almost 359, so longitudes must be unwrapped
    // before angles are taken.
    const QList<TourStop> stops = circle(180, { 0, 200, 100, 300 });
    EXPECT_EQ(keys(orderTourStops(stops, TourOrder::clockwise)), (QStringList { "0", "100", "200", "300" }));
    EXPECT_EQ(
        keys(orderTourStops(stops, TourOrder::counterclockwise)), (QStringList { "0", "300", "200", "100" }));
}

TEST(TourOrder, EqualCandidatesInOneSectorKeepTheirInputOrder)
{
    // The twins share one point, so their position cannot decide between them.
    const QList<TourStop> stops { stop("first", 1, 0), stop("twin-a", -1, 0.5), stop("twin-b", -1, 0.5),
        stop("west", 0, -1) };
    EXPECT_EQ(keys(orderTourStops(stops, TourOrder::clockwise)),
        (QStringList { "first", "twin-a", "twin-b", "west" }));
    QList<TourStop> swapped = stops;
    // Swapping the twins in the input must swap them in the result, which shows that the tie is
    // settled by input order and not by key or name.
    swapped.swapItemsAt(1, 2);
    EXPECT_EQ(keys(orderTourStops(swapped, TourOrder::clockwise)),
        (QStringList { "first", "twin-b", "twin-a", "west" }));
}

TEST(SameTourPlace, DecidesByIdThenProviderIdThenNameAndDistance)
{
    const double metre = 1.0 / 111194.93; // degrees of latitude per metre on the 6,371 km sphere
    // The pair every case starts from: same name, same point, no id set. Left unchanged, it
    // matches by name and distance.
    SavedPlace a = place(QStringLiteral("Café de Flore"), 48.854, 2.3325);
    SavedPlace b = a;

    struct Case {
        const char* what;
        std::function<void(SavedPlace&, SavedPlace&)> change;
        bool same;
    };
    // The cases follow the order of the decision. Equal, non-empty ids settle it; then, within one
    // provider other than manual, the provider ids settle it either way; what is left needs a
    // matching name and at most 50 m. The case called exactly 50 m uses 49.9999 so that
    // floating-point rounding cannot carry it over the limit.
    const Case cases[] = {
        { "equal ids far apart",
            [](SavedPlace& x, SavedPlace& y) {
                x.id = y.id = "p1";
                y.point = { 0, 0 };
            },
            true },
        { "empty ids decide nothing",
            [&](SavedPlace& x, SavedPlace& y) {
                x.id = y.id = "";
                y.point.latitude += 100 * metre;
            },
            false },
        { "same provider, other provider ids",
            [](SavedPlace& x, SavedPlace& y) {
                // Name and point are still equal, so only the unlike provider ids can turn the
                // answer to no.
                x.provider = y.provider = "apple";
                x.providerId = "I1";
                y.providerId = "I2";
            },
            false },
        { "same provider id far apart",
            [](SavedPlace& x, SavedPlace& y) {
                // The reverse: name and point both disagree, and the shared provider id outweighs
                // them.
                x.provider = y.provider = "apple";
                x.providerId = y.providerId = "I1";
                y.point = { 0, 0 };
                y.name = "other";
            },
            true },
        { "manual provider ids are not compared",
            [](SavedPlace& x, SavedPlace& y) {
                x.providerId = "I1";
                y.providerId = "I2";
            },
            true },
        { "manual and provider place 10 m apart",
            [&](SavedPlace&, SavedPlace& y) {
                // The providers differ, so their ids say nothing about each other, and the equal
                // name at 10 m decides.
                y.provider = "apple";
                y.providerId = "I9";
                y.point.latitude += 10 * metre;
            },
            true },
        { "case, accents and punctuation at 30 m",
            [&](SavedPlace&, SavedPlace& y) {
                // Equal to the other name once case, accents, punctuation and extra blanks no
                // longer count.
                y.name = "  CAFÉ  DE-FLORE!";
                y.point.latitude += 30 * metre;
            },
            true },
        { "exactly 50 m", [&](SavedPlace&, SavedPlace& y) { y.point.latitude += 49.9999 * metre; }, true },
        { "51 m", [&](SavedPlace&, SavedPlace& y) { y.point.latitude += 51 * metre; }, false },
        { "other name", [](SavedPlace&, SavedPlace& y) { y.name = "Café de Flores"; }, false },
        { "punctuation-only names", [](SavedPlace& x, SavedPlace& y) { x.name = y.name = "—!?"; }, false },
        { "invalid point", [](SavedPlace& x, SavedPlace&) { x.point.latitude = 91; }, false },
    };
    for (const Case& c : cases) {
        // Fresh copies for each case, so that no change leaks into the next one.
        SavedPlace x = a;
        SavedPlace y = b;
        c.change(x, y);
        EXPECT_EQ(sameTourPlace(x, y), c.same) << c.what;
    }
}

TEST(SameTourPlace, OnlyTheFirstPlacesProviderAndNameAreTested)
{
    SavedPlace manual = place(QStringLiteral("Pier"), 10, 10);
    SavedPlace apple = manual;
    apple.provider = QStringLiteral("apple");
    apple.providerId = QStringLiteral("I1");
    SavedPlace otherApple = apple;
    otherApple.providerId = QStringLiteral("I2");
    // Both come from the same provider with different ids, so name and point are not consulted.
    EXPECT_FALSE(sameTourPlace(apple, otherApple));
    // With a manual place first, the ids are left aside and the equal name and point make a match.
    EXPECT_TRUE(sameTourPlace(manual, otherApple));

    SavedPlace named = place(QStringLiteral("X"), 0, 0);
    SavedPlace unnamed = place(QStringLiteral("..."), 0, 0);
    // A name made of punctuation leaves nothing to compare, so it matches nothing even at the same
    // point, whichever side it is on.
    EXPECT_FALSE(sameTourPlace(unnamed, named));
    EXPECT_FALSE(sameTourPlace(named, unnamed));
}

TEST(TourPlaceSeparation, HaversineOnTheMeanSphere)
{
    // One degree of a great circle on a sphere of radius 6,371,000 m: pi * 6371000 / 180 =
    // 111194.93.
    EXPECT_NEAR(tourPlaceSeparation({ 0, 0 }, { 1, 0 }), 111194.93, 0.01);
    // The points lie 0.2 degrees apart across the antimeridian, 0.2 * 111194.93 = 22238.99 m,
    // although their longitudes differ by 359.8.
    EXPECT_NEAR(tourPlaceSeparation({ 0, 179.9 }, { 0, -179.9 }), 22238.99, 0.01);
    EXPECT_DOUBLE_EQ(tourPlaceSeparation({ 12, 34 }, { 12, 34 }), 0);
    // Half the circumference, the greatest distance there is. Here the term under the haversine
    // root is about 1, and rounding above 1 would make the arcsine NaN.
    EXPECT_NEAR(tourPlaceSeparation({ 90, 0 }, { -90, 0 }), std::numbers::pi * 6371000, 1e-6);
}

TEST(FoldedName, FoldsCaseLigaturesAndTheListedAccentsOnly)
{
    struct Case {
        const char* name;
        const char* folded;
    };
    // Only certain letters lose their accent: ó becomes o, but ź, ő, č and ø keep theirs, and Ł is
    // merely lower-cased. An e followed by a combining accent is not composed first, so it differs
    // from a folded é. Outer blanks go while double inner ones stay. The result can be longer than
    // the name, as with ß to ss or İ to i plus a combining dot.
    for (const Case& c : { Case { "  Ærøskøbing ", "aerøskøbing" }, Case { "Straße", "strasse" },
             Case { "ŒUVRE", "oeuvre" }, Case { "São Paulo", "sao paulo" }, Case { "Zürich", "zurich" },
             Case { "Łódź", "łodź" }, Case { "ẞ", "ss" },
             Case { "ÀÁÂÄÃÅ ÈÉÊË ÌÍÎÏ ÒÓÔÖÕ ÙÚÛÜ ÝŸ Ç Ñ", "aaaaaa eeee iiii ooooo uuuu yy c n" },
             Case { "e\u0301", "e\u0301" }, Case { "Őrség  Čakovec", "őrseg  čakovec" },
             Case { "İzmir", "i\u0307zmir" } })
        EXPECT_EQ(foldedName(QString::fromUtf8(c.name)), QString::fromUtf8(c.folded)) << c.name;
}
