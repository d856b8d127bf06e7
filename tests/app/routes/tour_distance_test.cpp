#include "core/errors.h"
#include "route_fakes.h"
#include "routes/tour_distance.h"
#include "routes/tour_route_cache.h"
#include "support/task_capture.h"

#include <QHash>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// A route cache answering from a table of modes, recording what it was asked.
class TableCache : public TourRouteCache {
public:
    TableCache()
        : TourRouteCache(TravelServices {})
    { }
    QHash<QString, TravelRoute> answers; // by the mode asked; absent: the router fails
    QStringList asked;

    QCoro::Task<TravelRoute> detailedRoute(PlacePoint, PlacePoint, QString mode) override
    {
        asked.append(mode);
        const auto answer = answers.constFind(mode);
        if (answer == answers.constEnd())
            throw FormatError(QStringLiteral("Route unavailable"));
        co_return *answer;
    }
};

TourStop stopAt(double latitude, double longitude, std::optional<QString> connectionMode = std::nullopt,
    std::optional<PlacePoint> target = std::nullopt)
{
    SavedPlace place;
    place.name = QStringLiteral("Stop");
    place.point = { latitude, longitude };
    TourStop stop(place);
    if (connectionMode) {
        TourConnection connection;
        connection.mode = *connectionMode;
        connection.target = target.value_or(PlacePoint {});
        stop.connection = connection;
    }
    return stop;
}

struct DetailsCase {
    const char* name;
    QList<TourStop> stops;
    QString mode;
    QHash<QString, TravelRoute> answers;
    QStringList expectedAsked;
    // Per leg: the mode of the leg found, or "" for none.
    QStringList expectedLegs;
};

} // namespace

TEST(TourDistance, LegsPerPair)
{
    const PlacePoint b { 46.0, 10.0 };
    const TravelRoute walk(900, QStringLiteral("walking"), 600.0);
    const TravelRoute drive(4200, QStringLiteral("driving"), 300.0);
    const TravelRoute transit(3000, QStringLiteral("transit"), 900.0);
    const TravelRoute negative(-1, QStringLiteral("driving"));
    const TravelRoute wrongMode(10, QStringLiteral("boat"));
    const QList<DetailsCase> cases {
        { "one stop", { stopAt(45, 9) }, "driving", {}, {}, {} },
        { "equal points in driving", { stopAt(45, 9), stopAt(45, 9) }, "driving", {}, {}, { "driving" } },
        { "stored boat connection", { stopAt(45, 9, "boat", b), stopAt(46, 10) }, "driving",
            { { "driving", drive } }, {}, { "" } },
        { "stored flight connection", { stopAt(45, 9, "flight", b), stopAt(46, 10) }, "walking",
            { { "walking", walk } }, {}, { "" } },
        { "stored walking connection tries nothing else", { stopAt(45, 9, "walking", b), stopAt(46, 10) },
            "driving", { { "driving", drive } }, { "walking" }, { "" } },
        { "stale connection falls back to the tour",
            { stopAt(45, 9, "boat", PlacePoint { 1, 1 }), stopAt(46, 10) }, "walking",
            { { "walking", walk } }, { "walking" }, { "walking" } },
        { "transit, then driving", { stopAt(45, 9), stopAt(46, 10) }, "transit", { { "driving", drive } },
            { "transit", "driving" }, { "driving" } },
        { "walking, then transit, driving", { stopAt(45, 9), stopAt(46, 10) }, "walking", {},
            { "walking", "transit", "driving" }, { "" } },
        { "unusable answers try the next mode", { stopAt(45, 9), stopAt(46, 10) }, "driving",
            { { "driving", negative }, { "transit", wrongMode }, { "walking", walk } },
            { "driving", "transit", "walking" }, { "walking" } },
        { "boat tour: no road to fall back on", { stopAt(45, 9), stopAt(46, 10), stopAt(47, 11) }, "boat",
            { { "transit", transit } }, {}, { "", "" } },
        { "boat tour with a stored driving leg", { stopAt(45, 9, "driving", b), stopAt(46, 10) }, "boat",
            { { "driving", drive } }, { "driving" }, { "driving" } },
    };
    for (const DetailsCase& c : cases) {
        SCOPED_TRACE(c.name);
        TableCache cache;
        cache.answers = c.answers;
        const auto result = capture(TourDistance::details(c.stops, c.mode, cache));
        ASSERT_TRUE(result->done);
        ASSERT_TRUE(result->value);
        EXPECT_EQ(cache.asked, c.expectedAsked);
        QStringList legs;
        for (const auto& leg : result->value->legs)
            legs.append(leg ? leg->mode() : QString());
        EXPECT_EQ(legs, c.expectedLegs);
    }
}

TEST(TourDistance, InvalidStopFailsTheWhole)
{
    TableCache cache;
    cache.answers.insert(QStringLiteral("driving"), TravelRoute(10, QStringLiteral("driving")));
    const auto result = capture(TourDistance::details(
        { stopAt(45, 9), stopAt(46, 10), stopAt(95, 0) }, QStringLiteral("driving"), cache));
    ASSERT_TRUE(result->done);
    EXPECT_EQ(failureText<ArgumentError>(result->error), QStringLiteral("Invalid stop"));
}
