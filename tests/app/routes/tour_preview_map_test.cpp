// The tour preview on a scripted route cache and a recording map: which legs are drawn, which count
// as unavailable, what the indicator and the details card say, Retry, the trace toggle and a page
// closed while a leg is still being routed.
#include "core/async.h"
#include "core/errors.h"
#include "localization_scope.h"
#include "route_fakes.h"
#include "routes/tour_route_cache.h"
#include "routes/ui/tour_preview_map.h"
#include "routes_test_support.h"
#include "support/page_dump.h"
#include "support/recording_map.h"
#include "toolkit/navigator.h"
#include "toolkit/progress.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::RecordingMap;

namespace {

using routes_test::settle;

// One recorded request. `answer` is a handle to the same completion that the waiting coroutine
// holds, so setting a value or an error here resumes that leg.
struct Ask {
    PlacePoint from;
    PlacePoint to;
    QString mode;
    Completion<TravelRoute> answer;
};

// A route cache whose legs the test answers: at once through `answer`, or later through `asks`
// while `hold` is set.
class ScriptedPreviewCache : public TourRouteCache {
public:
    explicit ScriptedPreviewCache(TravelServices services)
        : TourRouteCache(std::move(services))
    { }
    // With the default `false` a request ends within the call; with `true` it stays pending until
    // the test completes its entry in `asks`.
    bool hold = false;
    // Receives just the mode, since the tests choose a route by that alone. Left empty, it makes
    // an unheld request fail with "Route unavailable".
    std::function<TravelRoute(const QString& mode)> answer;
    // Kept in the order of the calls, so the index tells which request came first. Entries are not
    // removed, and a retry therefore appends behind the earlier ones.
    std::vector<Ask> asks;

    QCoro::Task<TravelRoute> detailedRoute(PlacePoint from, PlacePoint to, QString mode) override
    {
        Completion<TravelRoute> pending;
        // Recorded before the outcome is decided, so a request that goes on to throw still counts:
        // the "a failing request" case expects `asked` to hold "walking".
        asks.push_back({ from, to, mode, pending });
        if (!hold) {
            // Thrown inside a coroutine, the error is kept in the task and reaches the page where
            // it awaits the route, as a failure of the real cache would.
            if (!answer)
                throw UnsupportedError(QStringLiteral("Route unavailable"));
            pending.setValue(answer(mode));
        }
        // Continues straight away with a value set above; under `hold` it suspends here until the
        // test answers through `asks`.
        co_return co_await pending;
    }
};

// Points run north along one meridian in steps of 0.00001 degrees. Even 20,001 of them span just
// 0.2 degrees, from 45.0 to 45.2, so the coordinates stay valid and a long path can be refused for
// its length alone.
QList<PlacePoint> straight(int points)
{
    QList<PlacePoint> path;
    for (int i = 0; i < points; ++i)
        path.append({ 45.0 + i * 1e-5, 9.0 });
    return path;
}

// An empty `provider` becomes no provider at all rather than an empty name. The default path has
// two points, the shortest that the page draws.
TravelRoute routeOf(const QString& mode, QList<PlacePoint> path = straight(2), QString provider = QString(),
    QStringList warnings = {})
{
    return TravelRoute(1000, mode, 600.0, std::move(path),
        provider.isEmpty() ? std::nullopt : std::optional<QString>(provider), std::move(warnings));
}

// The name is built from the key in capitals, so "k2" gives "Place K2". With the default
// longitude, stops differ in latitude alone, which keeps midpoints easy to work out.
TourStop stop(const QString& key, double latitude, double longitude = 9.0)
{
    SavedPlace place;
    place.name = QStringLiteral("Place ") + key.toUpper();
    place.point = { latitude, longitude };
    return TourStop(place, key);
}

// A shown window with a navigator, and the fakes that a preview page is opened on. The order of
// the members matters: `cache` is built from `routing`, and on destruction the window with its
// pages goes first, while both are still there.
struct PreviewHost {
    test::ScriptedRouting routing;
    std::shared_ptr<ScriptedPreviewCache> cache = std::make_shared<ScriptedPreviewCache>(routing.services());
    QWidget window;
    Navigator* navigator = nullptr;
    // Filled in by the map builder that open() passes on, so it is null until a page has built its
    // map. The widget tree owns the map; this is a plain pointer to the latest one.
    RecordingMap* map = nullptr;

    PreviewHost()
    {
        installLocalizations(&window, LocaleTag { QStringLiteral("en") });
        window.resize(800, 600);
        navigator = new Navigator(&window);
        navigator->resize(window.size());
        // A page underneath the preview, so that closing the preview leaves the navigator
        // something to show.
        navigator->pushRoute(new Route(new QWidget, Route::Kind::page, QStringLiteral("first")));
        // QWidget::isVisible() is true only when the ancestors are shown too, so without this the
        // visibility checks on parts of the page could not succeed.
        window.show();
    }

    // Opens the preview through the same entry function as the program and lets the event loop
    // settle. The result is null if the current route shows some other widget.
    TourPreviewMap* open(QList<TourStop> stops, const QString& mode = QStringLiteral("walking"))
    {
        TourPreviewMapArgs args;
        args.stops = std::move(stops);
        args.mode = mode;
        args.routes = cache;
        // The assignment is also the returned value: the page gets its map, and the test keeps a
        // pointer to read the scenes from.
        args.mapBuilder = [this](const MapScene& scene) { return map = new RecordingMap(scene); };
        runDetached(openTourPreviewMap(navigator, args), QStringLiteral("preview"));
        settle();
        return qobject_cast<TourPreviewMap*>(navigator->currentRoute()->content());
    }
};

// Searches all descendants by object name and type, and gives null if none matches, so a renamed
// part shows up in the tests that use it.
template <typename T> T* part(QWidget* page, const char* name)
{
    return page->findChild<T*>(QString::fromLatin1(name));
}

// QMap keeps its keys sorted, so the leg numbers come out ascending and can be compared with a
// plain list.
QList<int> keysOf(const QMap<int, QList<PlacePoint>>& paths)
{
    return paths.keys();
}

} // namespace

// Each case opens a fresh page and compares three lists: the modes requested, the legs drawn and
// the legs failed. A leg is numbered by its first stop, so the flying tour over a, b and c has
// legs 0 and 1. Two stops at one point make a leg that appears in none of the lists, yet it counts
// towards `total` and `done`.
TEST(TourPreviewMap, EachLegIsDrawnOrCountedAsUnavailable)
{
    TourStop boat = stop(QStringLiteral("a"), 44.0);
    // The connection ends exactly at stop b of its case, so it holds for that leg. A boat leg has
    // no route to ask for: it fails without a request.
    boat.connection = TourConnection { QStringLiteral("boat"), PlacePoint { 44.5, 9.0 } };
    TourStop moved = stop(QStringLiteral("a"), 44.0);
    // Aimed at where the next stop used to be: the tour's own mode routes the leg.
    moved.connection = TourConnection { QStringLiteral("driving"), PlacePoint { 10.0, 10.0 } };
    // Only the middle of the three points is moved, just past the pole at 90, so both ends stay
    // valid. One bad point is enough to lose the whole path.
    QList<PlacePoint> offGlobe = straight(3);
    offGlobe[1].latitude = 91;

    const struct {
        const char* name;
        QList<TourStop> stops;
        const char* mode;
        std::function<TravelRoute(const QString&)> answer;
        QStringList asked; // modes of the requests
        QList<int> drawn;
        // Expected in ascending order, because the page's set is sorted before the comparison.
        QList<int> failed;
    } cases[] = {
        { "one stop", { stop("a", 44.0) }, "walking", {}, {}, {}, {} },
        { "two stops at one point", { stop("a", 44.0), stop("b", 44.0) }, "walking", {}, {}, {}, {} },
        { "a path of two points", { stop("a", 44.0), stop("b", 44.5) }, "walking",
            [](const QString& mode) { return routeOf(mode, straight(2)); }, { "walking" }, { 0 }, {} },
        { "a path of 20,000 points", { stop("a", 44.0), stop("b", 44.5) }, "driving",
            [](const QString& mode) { return routeOf(mode, straight(20000)); }, { "driving" }, { 0 }, {} },
        { "a path of 20,001 points", { stop("a", 44.0), stop("b", 44.5) }, "driving",
            [](const QString& mode) { return routeOf(mode, straight(20001)); }, { "driving" }, {}, { 0 } },
        { "a path of one point", { stop("a", 44.0), stop("b", 44.5) }, "walking",
            [](const QString& mode) { return routeOf(mode, straight(1)); }, { "walking" }, {}, { 0 } },
        { "a point at latitude 91", { stop("a", 44.0), stop("b", 44.5) }, "walking",
            [offGlobe](const QString& mode) { return routeOf(mode, offGlobe); }, { "walking" }, {}, { 0 } },
        { "another mode echoed", { stop("a", 44.0), stop("b", 44.5) }, "transit",
            [](const QString&) { return routeOf(QStringLiteral("driving")); }, { "transit" }, {}, { 0 } },
        { "a failing request", { stop("a", 44.0), stop("b", 44.5) }, "walking", {}, { "walking" }, {},
            { 0 } },
        { "a boat transfer", { boat, stop("b", 44.5) }, "walking", {}, {}, {}, { 0 } },
        { "a flying tour", { stop("a", 44.0), stop("b", 44.5), stop("c", 45.0) }, "flight", {}, {}, {},
            { 0, 1 } },
        { "a connection aimed at an old point", { moved, stop("b", 44.5) }, "walking",
            [](const QString& mode) { return routeOf(mode); }, { "walking" }, { 0 }, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PreviewHost host;
        host.cache->answer = c.answer;
        TourPreviewMap* page = host.open(c.stops, QString::fromLatin1(c.mode));
        ASSERT_TRUE(page);
        QStringList asked;
        for (const Ask& ask : host.cache->asks)
            asked << ask.mode;
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(keysOf(page->paths()), c.drawn);
        QList<int> failed(page->failed().begin(), page->failed().end());
        std::sort(failed.begin(), failed.end()); // a set: no order of its own
        EXPECT_EQ(failed, c.failed);
        EXPECT_FALSE(page->loading());
        // Failed and skipped legs are done as well, otherwise the page would seem to load for
        // ever. The flying tour ends at 2 of 2, a single stop at 0 of 0.
        EXPECT_EQ(page->done(), page->total());
        EXPECT_EQ(page->total(), c.stops.size() - 1);
        // After loading, the status stays only to report failures. A tour whose legs were all
        // drawn or skipped shows none.
        EXPECT_EQ(page->traceStatusShown(), !c.failed.isEmpty());
        EXPECT_EQ(part<QWidget>(page, "tour-trace-indicator")->isVisible(), !c.failed.isEmpty());
        ASSERT_TRUE(host.map);
        EXPECT_EQ(host.map->scene().routeLines->size(), c.drawn.size());
        EXPECT_FALSE(host.cache->isClosed());
    }
}

// The centre is the middle of the box around the stops, not their average: the Athens case spans
// latitudes 36.39 to 41.90, giving 39.145, where the average would be about 38.75. Across the
// antimeridian, 178 to -172 is taken as 178 to 188; the middle, 183, is written as -177.
TEST(TourPreviewMap, TheOpeningViewFramesEveryStop)
{
    const auto at = [](double latitude, double longitude) {
        SavedPlace place;
        place.point = { latitude, longitude };
        return TourStop(place, QString::number(latitude) + QLatin1Char('/') + QString::number(longitude));
    };
    const struct {
        const char* what;
        QList<TourStop> stops;
        std::optional<PlacePoint> center;
        // Bounds rather than one exact figure: the view must be neither too close nor too far,
        // while the precise zoom is left open.
        double nearest, farthest; // the distance, metres
    } cases[] = {
        { "no stop", {}, std::nullopt, 0, 0 },
        { "one stop: close by, not the world", { at(37.97, 23.72) }, PlacePoint { 37.97, 23.72 }, 1000,
            20000 },
        { "Athens to Rome", { at(37.97, 23.72), at(36.39, 25.46), at(41.90, 12.50) },
            PlacePoint { 39.145, 18.98 }, 1.5e6, 3e6 },
        { "across the antimeridian, the short way", { at(-17.7, 178.0), at(-13.8, -172.0) },
            PlacePoint { -15.75, -177.0 }, 1e6, 3e6 },
    };
    for (const auto& c : cases) {
        const std::optional<MapCameraSnapshot> camera = tourStopsCamera(c.stops);
        // Fatal on a mismatch, because the lines below read both optionals. A tour without stops
        // has no camera, and its case ends here.
        ASSERT_EQ(camera.has_value(), c.center.has_value()) << c.what;
        if (!camera)
            continue;
        EXPECT_NEAR(camera->center.latitude, c.center->latitude, 1e-9) << c.what;
        EXPECT_NEAR(camera->center.longitude, c.center->longitude, 1e-9) << c.what;
        EXPECT_GE(camera->distance, c.nearest) << c.what;
        EXPECT_LE(camera->distance, c.farthest) << c.what;
    }
}

TEST(TourPreviewMap, TheSceneNumbersTheStopsByTheirKeys)
{
    PreviewHost host;
    host.cache->answer = [](const QString& mode) { return routeOf(mode); };
    TourPreviewMap* page = host.open({ stop("k1", 44.0), stop("k2", 44.5) });
    const MapScene& scene = host.map->scene();
    ASSERT_EQ(scene.places.size(), 2);
    EXPECT_EQ(scene.places[1].id, QStringLiteral("k2"));
    // The number is the position counted from one, so index 1 reads "2"; the id stays the stop's
    // key.
    EXPECT_EQ(scene.places[1].name, QStringLiteral("2 · Place K2"));
    EXPECT_EQ(scene.places[1].icon, QStringLiteral("2"));
    EXPECT_EQ(scene.places[1].point, (PlacePoint { 44.5, 9.0 }));
    EXPECT_TRUE(scene.tour);
    EXPECT_EQ(scene.tourPlaceIds, QStringList({ "k1", "k2" }));
    // It opens on the whole tour rather than the whole world.
    ASSERT_TRUE(scene.explicitCamera);
    EXPECT_EQ(scene.explicitCamera, tourStopsCamera({ stop("k1", 44.0), stop("k2", 44.5) }));
    EXPECT_EQ(scene.centerPoint(), (PlacePoint { 44.25, 9.0 }));
    EXPECT_FALSE(scene.showUserLocation);
    EXPECT_FALSE(scene.onPlaceSelected);

    // A moved camera is remembered without a new scene, and the next scene looks through it.
    const int updates = host.map->updates;
    const MapCameraSnapshot camera { { 44.2, 9.1 }, 3000, 0, 0 };
    // Called the way a map would report that the user has moved it.
    scene.onCameraChanged(camera);
    EXPECT_EQ(host.map->updates, updates);
    // Toggling the trace is simply a way to make the page hand the map a new scene.
    page->toggleTrace();
    EXPECT_EQ(host.map->scene().explicitCamera, camera);
    EXPECT_EQ(host.map->scene().centerPoint(), camera.center);
}

// Follows one tour of four stops through loading, failure, hiding and retry. The cache holds its
// answers, so the test decides when each of the three legs ends.
TEST(TourPreviewMap, ProgressRetryAndTheTraceToggle)
{
    PreviewHost host;
    host.cache->hold = true;
    TourPreviewMap* page = host.open(
        { stop("a", 44.0), stop("b", 44.5), stop("c", 45.0), stop("d", 45.5) }, QStringLiteral("driving"));
    // Three legs but one request: the page asks for the next leg only after the current one has
    // ended.
    ASSERT_EQ(host.cache->asks.size(), 1u);
    ASSERT_EQ(page->total(), 3);
    auto* count = part<QLabel>(page, "tour-trace-count");
    EXPECT_EQ(count->text(), QStringLiteral("0 / 3"));
    EXPECT_TRUE(part<QWidget>(page, "tour-trace-progress")->isVisible());

    host.cache->asks[0].answer.setValue(routeOf(
        QStringLiteral("driving"), straight(2), QStringLiteral("google"), { QStringLiteral("Use caution") }));
    settle();
    EXPECT_EQ(page->done(), 1);
    EXPECT_EQ(count->text(), QStringLiteral("1 / 3"));
    auto* indicator = part<QWidget>(page, "tour-trace-indicator");
    EXPECT_EQ(indicator->accessibleName(), QStringLiteral("Loading route: 1 of 3"));
    EXPECT_FALSE(part<QWidget>(page, "tour-trace-details")->isVisible());
    page->toggleDetails();
    EXPECT_TRUE(part<QWidget>(page, "tour-trace-details")->isVisible());
    EXPECT_TRUE(indicator->property("expanded").toBool());
    EXPECT_EQ(part<QLabel>(page, "tour-trace-unavailable")->text(), QStringLiteral("Loading route: 1 of 3"));
    // The fallback of -1 makes a bar without a value fail the check, since it is far from one
    // third.
    EXPECT_NEAR(
        part<ProgressIndicator>(page, "tour-trace-progress-bar")->value().value_or(-1), 1.0 / 3, 1e-9);
    EXPECT_FALSE(part<QWidget>(page, "retry-tour-trace")->isVisible());
    EXPECT_TRUE(part<QWidget>(page, "tour-trace-attribution")->isVisible());
    EXPECT_TRUE(orvanta::test::matchesPageDump(*page, QStringLiteral("tour-preview-loading")));

    // Leg 1 needs two recorded requests and leg 2 needs three, which shows that a failed leg does
    // not stop the load.
    for (size_t leg : { 1u, 2u }) {
        ASSERT_EQ(host.cache->asks.size(), leg + 1);
        host.cache->asks[leg].answer.setError(
            std::make_exception_ptr(UnsupportedError(QStringLiteral("Route unavailable"))));
        settle();
    }
    EXPECT_FALSE(page->loading());
    EXPECT_EQ(page->done(), 3);
    // Once loading ends, the label turns from progress to the number of failed legs: here legs 1
    // and 2.
    EXPECT_EQ(count->text(), QStringLiteral("2 legs"));
    EXPECT_EQ(part<QLabel>(page, "tour-trace-unavailable")->text(),
        QStringLiteral("Route unavailable for 2 legs."));
    EXPECT_EQ(indicator->accessibleName(), QStringLiteral("Route unavailable for 2 legs."));
    EXPECT_TRUE(part<QWidget>(page, "retry-tour-trace")->isVisible());
    EXPECT_TRUE(part<QWidget>(page, "tour-trace-error-icon")->isVisible());
    EXPECT_TRUE(orvanta::test::matchesPageDump(*page, QStringLiteral("tour-preview-failures")));

    // Hiding the trace draws nothing and hides the status and the attribution; nothing is asked.
    page->toggleTrace();
    ASSERT_TRUE(host.map->scene().routeLines);
    EXPECT_TRUE(host.map->scene().routeLines->isEmpty());
    EXPECT_FALSE(part<QWidget>(page, "tour-trace-status")->isVisible());
    EXPECT_FALSE(part<QWidget>(page, "tour-trace-attribution")->isVisible());
    // Hiding the trace also closed the details card opened earlier, which is why it has to be
    // toggled again before Retry.
    EXPECT_FALSE(page->detailsOpen());
    page->toggleTrace();
    // The line of leg 0 returns from the path the page kept, so the number of requests stays at
    // three.
    EXPECT_EQ(host.map->scene().routeLines->size(), 1);
    EXPECT_EQ(host.cache->asks.size(), 3u);

    // Retry asks only for the two missing legs and counts the drawn one again.
    part<QWidget>(page, "tour-trace-indicator");
    page->toggleDetails();
    part<QAbstractButton>(page, "retry-tour-trace")->click();
    settle();
    EXPECT_TRUE(page->loading());
    EXPECT_EQ(page->done(), 1);
    EXPECT_TRUE(page->failed().isEmpty());
    ASSERT_EQ(host.cache->asks.size(), 4u);
    // The fourth request starts at stop b, which is leg 1; leg 0 starts at 44.0 and is not asked
    // for again.
    EXPECT_EQ(host.cache->asks[3].from, (PlacePoint { 44.5, 9.0 }));
    host.cache->asks[3].answer.setValue(routeOf(QStringLiteral("driving")));
    settle();
    ASSERT_EQ(host.cache->asks.size(), 5u);
    EXPECT_EQ(host.cache->asks[4].from, (PlacePoint { 45.0, 9.0 }));
    // A walking route for a driving tour is refused, so leg 2 fails once more while leg 1 is
    // drawn. That leaves paths 0 and 1 and the label "1 leg".
    host.cache->asks[4].answer.setValue(routeOf(QStringLiteral("walking")));
    settle();
    EXPECT_FALSE(page->loading());
    EXPECT_EQ(page->done(), 3);
    EXPECT_EQ(keysOf(page->paths()), QList<int>({ 0, 1 }));
    EXPECT_EQ(count->text(), QStringLiteral("1 leg"));
    EXPECT_EQ(host.map->scene().routeLines->size(), 2);
}

TEST(TourPreviewMap, ClosingMidLoadDropsTheLateAnswerAndKeepsTheCache)
{
    PreviewHost host;
    host.cache->hold = true;
    // A QPointer turns null when its object is destroyed, so the test can tell that closing really
    // deleted the page.
    QPointer<TourPreviewMap> page = host.open({ stop("a", 44.0), stop("b", 44.5), stop("c", 45.0) });
    ASSERT_EQ(host.cache->asks.size(), 1u);
    part<QAbstractButton>(page, "close-full-map")->click();
    settle();
    EXPECT_FALSE(page);
    // The request outlives the page, since `asks` and the cache belong to the host. Its answer
    // must resume nothing that touches the deleted page.
    host.cache->asks[0].answer.setValue(routeOf(QStringLiteral("walking")));
    settle();
    // Leg 1 would be next if the load were still running, so the count would rise to two.
    EXPECT_EQ(host.cache->asks.size(), 1u) << "no leg is asked for after the page closed";
    EXPECT_FALSE(host.cache->isClosed());
}

// Uses the real cache on scripted routing, so `pageCalls` tells whether a request got past the
// cache.
TEST(TourPreviewMap, TheProgramsCacheClosedUnderneathOrGivenStopsOffTheGlobe)
{
    for (const bool closed : { true, false }) {
        SCOPED_TRACE(closed ? "closed cache" : "stops off the globe");
        test::ScriptedRouting routing;
        auto cache = std::make_shared<TourRouteCache>(routing.services());
        if (closed)
            cache->dispose();
        PreviewHost host;
        TourPreviewMapArgs args;
        // Stop a has latitude 95 and stop c longitude 200, with a valid stop b between them. Each
        // of the two legs thus has exactly one bad end, first its start and then its finish.
        args.stops = closed ? QList<TourStop> { stop("a", 44.0), stop("b", 44.5), stop("c", 45.0) }
                            : QList<TourStop> { stop("a", 95.0), stop("b", 44.5), stop("c", 44.5, 200.0) };
        args.routes = cache;
        args.mapBuilder = [&host](const MapScene& scene) { return host.map = new RecordingMap(scene); };
        // Built directly on the stack instead of being pushed on the navigator. It is declared
        // after the host and so is destroyed before it.
        TourPreviewMap page(args, host.navigator);
        settle();
        EXPECT_FALSE(page.loading());
        EXPECT_EQ(page.failed().size(), 2);
        EXPECT_TRUE(routing.pageCalls.empty());
        EXPECT_EQ(page.statusText(), QStringLiteral("Route unavailable for 2 legs."));
    }
}
