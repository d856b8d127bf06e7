// The shipped map page in the real browser engine, under a virtual display: its boot, one request of
// each kind through the bridge, the drawing side through the test hooks, and the whole road against
// the stand-in backend.
#include "core/errors.h"
#include "home/ui/home_shell.h"
#include "localization_scope.h"
#include "map/desktop_maps.h"
#include "map/places_map.h"
#include "map/windows_home_photo.h"
#include "map/windows_places_map.h"
#include "platform/geolocation.h"
#include "platform/preferences.h"
#include "platform/web_view.h"
#include "services/desktop_location.h"
#include "services/map_page_protocol.h"
#include "services/place_geography_service.h"
#include "services/place_search_service.h"
#include "services/places_store.h"
#include "shared_backend.h"
#include "state/places_state.h"
#include "support/page_dump.h"
#include "support/settle_events.h"
#include "support/stand_in_account.h"
#include "support/supabase.h"
#include "support/task_wait.h"
#include "support/widget_fixtures.h"
#include "toolkit/navigator.h"
#include "toolkit/theme.h"
#include "ui/theme/orvanta_theme.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// Runs during static initialisation, before any test body, because Qt WebEngine has to be prepared
// before the application object exists and reads its Chromium flags from the environment when it
// starts. The tests assert the value, so a missing preparation shows up at once.
const bool prepared = [] {
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    prepareWebEngine();
    return true;
}();

// Runs the event loop until the task is done, for at most 60000 ms, which leaves room for a
// browser process to start. An exception from the task comes out of this call, and the
// EXPECT_THROW checks below depend on that.
template <typename T> T wait(QCoro::Task<T>&& task)
{
    return test::waitForTask(std::move(task), 60000);
}

// Answers once the page has drawn two more frames (or a second passed, a cap for a page that is not
// shown). The page's messages come in order, so what it sent before this answer has reached the
// program: a report or a draw that has not come by then was not made.
void waitForFrames(WebController& page)
{
    // The script is run as the body of an async function, so it may await and its return value
    // becomes the result.
    const ScriptResult drawn
        = wait(page.callAsync(QStringLiteral("await new Promise((done) => { requestAnimationFrame(() => "
                                             "requestAnimationFrame(done)); setTimeout(done, 1000); });"
                                             "return true;")));
    EXPECT_EQ(drawn.value, Json(true)) << drawn.error.value_or(QString()).toStdString();
    test::settleEvents();
}

// While set, the map page itself fails to load, as when its files cannot be read.
bool failingMapPage = false;

// The shipped page files, with the test hooks after the page's own script.
ResourceProvider withTestHooks()
{
    // The hooks are read once, when the provider is made. If the file cannot be opened the script
    // stays empty and the page loads without window.orvantaTest, so check ORVANTA_SOURCE_DIR first
    // when every hook call fails.
    QFile hooks(
        qEnvironmentVariable("ORVANTA_SOURCE_DIR") + QStringLiteral("/tests/app/map/map_page_test_hooks.js"));
    const QByteArray script = hooks.open(QIODevice::ReadOnly) ? hooks.readAll() : QByteArray();
    // The script is captured by value because the provider goes on serving requests long after
    // this function has returned.
    return [script](const QUrl& url) {
        // The settings are looked up on each request and not when the provider is made: the
        // provider is part of the options, which are built before DesktopMaps::initialize.
        const MapSettings& settings = DesktopMaps::instance().mapSettings();
        if (url.host() == settings.photoPageHost)
            return WindowsHomePhoto::pageResource(url, settings);
        // Only the page itself is refused; its scripts and data are still served, so clearing the
        // flag is enough for the next load to work.
        if (failingMapPage && url.path() == DesktopMaps::mapUri().path())
            return std::optional<WebResponse>(WebResponse { 503 });
        std::optional<WebResponse> response = DesktopMaps::resource(url);
        // The hooks are appended to the page's own script, so the HTML and its policy stay exactly
        // as shipped and no extra script tag is needed.
        if (response && response->status == 200 && url.path() == QLatin1String("/map.js"))
            response->body += "\n" + script;
        return response;
    };
}

// The bridge as the program sets it up for the stand-in backend, with the test hooks in the page.
DesktopMapsOptions standInMapOptions(const QTemporaryDir& data)
{
    DesktopMapsOptions options;
    options.webView = std::make_shared<EngineWebViewService>();
    options.settings = MapSettings::compiledIn();
    // The browser profile lies inside the caller's temporary folder, so that folder has to live
    // until the maps are released.
    options.userDataFolder = data.filePath(QStringLiteral("MapBrowser"));
    options.resources = withTestHooks();
    return options;
}

// Great-circle distance in metres from the mean Earth radius, computed here so that the page's own
// route length is checked against an independent result. London (51.5074, -0.1278) to Paris
// (48.8566, 2.3522) gives roughly 344 km.
double haversine(PlacePoint a, PlacePoint b)
{
    const auto rad = [](double d) { return d * M_PI / 180; };
    const double h = std::pow(std::sin(rad(b.latitude - a.latitude) / 2), 2)
        + std::cos(rad(a.latitude)) * std::cos(rad(b.latitude))
            * std::pow(std::sin(rad(b.longitude - a.longitude) / 2), 2);
    return 2 * 6371008.8 * std::asin(std::sqrt(h));
}

// The page takes this shape directly for geography and nearby requests, and nested under "from"
// and "to" for a route.
Json point(double latitude, double longitude)
{
    return Json { { "latitude", latitude }, { "longitude", longitude } };
}

// The network, counting the map authorisations asked for.
class CountingTransport : public supabase::HttpTransport {
public:
    explicit CountingTransport(std::shared_ptr<supabase::HttpTransport> inner)
        : m_inner(std::move(inner))
    { }
    int tokenRequests = 0;
    QCoro::Task<supabase::HttpResponse> send(
        supabase::HttpRequest request, std::shared_ptr<supabase::AbortSignal> abort) override
    {
        // Counted before the request is sent on, so an attempt that fails counts as well.
        if (request.url.path().endsWith(QLatin1String("/functions/v1/desktop-maps")))
            ++tokenRequests;
        supabase::HttpResponse response = co_await m_inner->send(std::move(request), std::move(abort));
        co_return response;
    }

private:
    std::shared_ptr<supabase::HttpTransport> m_inner;
};

// A signed-in client on a fake network together with the real browser engine. Each test gets its
// own profile folder and its own DesktopMaps, set up after the sign-in and released before the
// client goes.
struct BrowserFixture : supabase::test::ClientFixture {
    QTemporaryDir data;

    void SetUp() override
    {
        ASSERT_TRUE(prepared);
        ClientFixture::SetUp();
        signIn();
        // Every map authorisation the pages ask for.
        http->setHandler(
            [this](const supabase::HttpRequest&) -> std::optional<supabase::FakeHttpTransport::Reply> {
                // Every request gets this same reply, whatever its path. The token is good for an
                // hour from the fixture's clock, and its origin is the one the settings below give
                // the pages.
                return supabase::FakeHttpTransport::json(200,
                    Json { { "token", "tk" }, { "expires_at", now() + 3600 },
                        { "origin", "orvanta-app://maps.orvanta.invalid" } });
            });
        DesktopMapsOptions options;
        options.webView = std::make_shared<EngineWebViewService>();
        // Names under .invalid are reserved and never resolve, so the pages can only come from the
        // resource provider and not from the network.
        options.settings.webAppOrigin = QStringLiteral("orvanta-app://maps.orvanta.invalid");
        options.settings.photoPageHost = QStringLiteral("photo.orvanta.invalid");
        options.userDataFolder = data.filePath(QStringLiteral("MapBrowser"));
        options.resources = withTestHooks();
        DesktopMaps::initialize(*client, options);
    }
    void TearDown() override
    {
        DesktopMaps::release(*client);
        // The maps' pages and profile go with the deferred deletions, before the next test's.
        test::settleEvents();
    }
};

} // namespace

TEST_F(BrowserFixture, TheHiddenPageAnswersEveryKindOfRequestOffline)
{
    // Nothing has been opened at this point: the first request is what brings up the hidden page.
    // The query has an umlaut and the expected name has none, so the search must match across
    // accents.
    const Json found = *wait(DesktopMaps::request(QStringLiteral("search"),
        Json { { "query", "Zürich" }, { "language", "en" }, { "pointsOfInterestOnly", false } }));
    const QList<SavedPlace> places = placesFromMapAnswer(found);
    ASSERT_FALSE(places.isEmpty()) << found.dump();
    EXPECT_EQ(places[0].name, QStringLiteral("Zurich"));
    EXPECT_EQ(places[0].country, QStringLiteral("CH"));
    ASSERT_TRUE(places[0].providerId);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^I[0-9A-F]{1,16}$")).match(*places[0].providerId).hasMatch());

    const Json resolved = *wait(DesktopMaps::request(
        QStringLiteral("resolve"), Json { { "identifier", places[0].providerId->toStdString() } }));
    EXPECT_EQ(placeFromMapAnswer(resolved)->name, QStringLiteral("Zurich"));
    // No resolution is running, so there is nothing to cancel. An absent answer and a null one are
    // both accepted; only an object would be wrong.
    EXPECT_FALSE(wait(DesktopMaps::request(QStringLiteral("cancelResolve"), Json::object()))
                     .value_or(Json())
                     .is_object());

    const Json paris = *wait(DesktopMaps::request(QStringLiteral("geography"), point(48.8566, 2.3522)));
    EXPECT_EQ(
        geographyFromMapAnswer(paris), (PlaceGeography { QStringLiteral("Paris"), QStringLiteral("FR") }));
    const Json atlantic = *wait(DesktopMaps::request(QStringLiteral("geography"), point(30, -40)));
    // A point in the open sea is a valid question with an empty answer, an object without fields,
    // not an error.
    EXPECT_EQ(atlantic, Json::object());

    const Json nearby = *wait(DesktopMaps::request(QStringLiteral("nearby"), point(48.86, 2.35)));
    ASSERT_FALSE(placesFromMapAnswer(nearby).isEmpty());
    // The point lies slightly off the centre of Paris, and the city still has to come first in the
    // list.
    EXPECT_EQ(placesFromMapAnswer(nearby)[0].name, QStringLiteral("Paris"));

    const PlacePoint london { 51.5074, -0.1278 };
    const PlacePoint parisPoint { 48.8566, 2.3522 };
    const Json leg = *wait(DesktopMaps::request(QStringLiteral("route"),
        Json { { "from", point(london.latitude, london.longitude) },
            { "to", point(parisPoint.latitude, parisPoint.longitude) }, { "mode", "walking" } }));
    const MapRoute route = routeFromMapAnswer(leg, QStringLiteral("walking"));
    // The offline route follows the great circle, so its length may differ by at most one percent,
    // about 3.4 km here.
    EXPECT_NEAR(route.meters, haversine(london, parisPoint), haversine(london, parisPoint) * 0.01);
    // Walking time is the length at 1.4 metres per second: about 344 km gives some 245,000
    // seconds.
    EXPECT_NEAR(*route.seconds, route.meters / 1.4, 1);
    // The path must bend with the great circle instead of joining two ends by a straight line:
    // over 300 points on this stretch means one for a little more than each kilometre.
    EXPECT_GT(route.path.size(), 300);

    // The offline page has no transit routes. Its refusal has to reach the caller as an exception,
    // not as an empty route.
    EXPECT_THROW(wait(DesktopMaps::request(QStringLiteral("route"),
                     Json { { "from", point(1, 1) }, { "to", point(2, 2) }, { "mode", "transit" } })),
        StateError);
}

using MapPlaceSearchE2E = BrowserFixture;

// The place services over the real hidden page: a city of the gazetteer is found by name, resolved
// by its identifier, and its point is placed in its country.
TEST_F(MapPlaceSearchE2E, AGazetteerCityIsFoundResolvedAndPlaced)
{
    const PlaceSearchService search;
    // The blanks around the name and the lower case are deliberate: the search must cope with
    // both.
    const QList<SavedPlace> found = wait(search.search(QStringLiteral("  lyon "), QStringLiteral("fr")));
    ASSERT_FALSE(found.isEmpty());
    const SavedPlace& lyon = found[0];
    EXPECT_EQ(lyon.name, QStringLiteral("Lyon"));
    // The provider label is the same for a gazetteer hit as for any other result of the map page.
    EXPECT_EQ(lyon.provider, QStringLiteral("apple"));
    // A place gets an id when it is stored; a search result has only its provider's identifier.
    EXPECT_FALSE(lyon.id);
    // The last argument asks for points of interest only. Lyon is a city, so the same word now
    // finds nothing.
    EXPECT_TRUE(wait(search.search(QStringLiteral("lyon"), QStringLiteral("fr"), true)).isEmpty());

    ASSERT_TRUE(lyon.providerId);
    const std::optional<SavedPlace> resolved = wait(search.resolveApplePlace(*lyon.providerId));
    ASSERT_TRUE(resolved);
    // Resolving has to give the very same point, or a place would shift between the result list
    // and the map.
    EXPECT_EQ(resolved->point, lyon.point);
    wait(search.cancelAppleResolution());

    const PlaceGeography geography = wait(PlaceGeographyService().resolve(lyon.point));
    EXPECT_EQ(geography.country, QStringLiteral("FR"));
    EXPECT_EQ(geography.city, QStringLiteral("Lyon"));
    const QList<SavedPlace> around = wait(search.nearby(lyon.point));
    ASSERT_FALSE(around.isEmpty());
    EXPECT_EQ(around[0].name, QStringLiteral("Lyon"));
}

TEST_F(BrowserFixture, AVisibleMapDrawsItsSceneAndReportsWhatTheUserDoes)
{
    DesktopMaps& maps = DesktopMaps::instance();
    std::shared_ptr<WebEnvironment> environment = wait(maps.environment());
    QWidget window;
    window.resize(800, 600);
    bool loaded = false;
    WebCallbacks callbacks;
    // The callback writes to a local by reference, so the view must not outlive this test body; it
    // is deleted at the end.
    callbacks.loadStopped = [&](const QUrl&) { loaded = true; };
    WebViewWidget* view
        = environment->createView(DesktopMaps::settings(), DesktopMaps::mapUri(), callbacks, &window);
    view->resize(window.size());
    window.show();
    std::vector<Json> events;
    // The page's note that the scene's places are drawn, kept apart from what the user does.
    std::vector<Json> drawnReports;
    // Bound before the load is awaited, so a message the page sends while starting already finds
    // its handler.
    maps.bind(view->controller(), [&events, &drawnReports](Json event) -> QCoro::Task<void> {
        (event["type"] == "markersDrawn" ? drawnReports : events).push_back(event);
        co_return;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 60000));

    const Json scene
        = Json::parse(R"({"dark":true,"unconfiguredMessage":"The map service is not available yet.",
        "selectable":true,"selectablePOIs":true,"expandable":false,"preferInlinePlaceSelection":false,
        "category":"all","tour":true,"showUserLocation":false,
        "camera":{"latitude":48.85,"longitude":2.35,"distance":20000,"heading":10,"pitch":20},
        "center":{"latitude":48.85,"longitude":2.35},
        "places":[{"id":"p1","name":"Louvre","icon":"🏛","visitStatus":"wish","latitude":48.861,"longitude":2.336}]})");
    // Booting hands over the language and the first scene. It may only follow the finished load,
    // since the page's script has to be there to answer.
    wait(maps.boot(view->controller(), true, QStringLiteral("fr"), scene));
    WebController& page = view->controller();
    const auto run = [&](const char* script) {
        ScriptResult result = wait(page.callAsync(QString::fromLatin1(script)));
        EXPECT_TRUE(result.ok()) << script << ": " << result.error.value_or(QString()).toStdString();
        return result.value.value_or(Json());
    };
    // The hooks keep a list of the calls into the page, and the first entry is the boot with its
    // configuration.
    EXPECT_EQ(run("return window.orvantaTest.calls()[0].config.language;"), "fr");
    EXPECT_EQ(run("return document.body.classList.contains('dark');"), true);
    // The place on its own, and the names of the cities around it, which the user can pick.
    const Json drawn = run("return window.orvantaTest.drawn();");
    // Exactly one: a place drawn twice would be as wrong as one not drawn.
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), Json { { "id", "p1" } }), 1) << drawn.dump();
    EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(), [](const Json& item) {
        return item.contains("city");
    })) << drawn.dump();
    EXPECT_EQ(run("return document.querySelector('.leaflet-control-attribution').textContent;"),
        "Natural Earth · GeoNames");
    EXPECT_EQ(run("return document.getElementById('message').hidden;"), true); // the token came
    // The page's policy is in force: no code from text.
    EXPECT_EQ(run("try { eval('1'); return 'ran'; } catch (e) { return 'blocked'; }"), "blocked");

    // Four clicks but three events: the id "nobody" belongs to no place in the scene and must be
    // ignored.
    run("window.orvantaTest.clickPlace('p1'); window.orvantaTest.clickPlace('nobody');"
        "window.orvantaTest.clickPoint(10, 20); window.orvantaTest.clickPoi(0);");
    // Waits for three or more, then checks the order. The pointSelected event standing second
    // shows that the unknown id sent nothing in between.
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() >= 3; }, 10000));
    EXPECT_EQ(events[0], Json::parse(R"({"type":"placeSelected","id":"p1"})"));
    EXPECT_EQ(events[1], Json::parse(R"({"type":"pointSelected","latitude":10,"longitude":20})"));
    EXPECT_EQ(events[2]["type"], "poiSelected");
    EXPECT_EQ(events[2]["providerId"], "I0");

    // Moves the program makes are not reported; a move by the user is, with the camera it shows.
    Json moved = scene;
    // Camera and centre are changed together so that the scene stays consistent; only the latitude
    // differs from the booted one.
    moved["camera"]["latitude"] = 40.0;
    moved["center"]["latitude"] = 40.0;
    // The second argument of update asks the page to move, and lastMove gives back what the latest
    // update asked for.
    ScriptResult updated = wait(page.callAsync(
        QStringLiteral("window.orvanta.update(scene, true); return window.orvantaTest.lastMove();"),
        Json { { "scene", moved } }));
    EXPECT_EQ(updated.value, Json(true));
    // Nothing can be awaited for an event that should not come, so two drawn frames mark the point
    // by which it would have arrived.
    waitForFrames(page);
    EXPECT_EQ(events.size(), 3u);
    run("window.orvantaTest.userPan(100, 0);");
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() >= 4; }, 10000));
    // Had the program's own move been reported after all, its report would stand beside the pan's.
    waitForFrames(page);
    EXPECT_EQ(events.size(), 4u);
    const Json& camera = events[3];
    EXPECT_EQ(camera["type"], "cameraChanged");
    // A sideways pan must leave the distance alone. One percent, 200 of 20000, is allowed for the
    // way through the page's zoom and back.
    EXPECT_NEAR(camera["distance"].get<double>(), 20000, 200);
    EXPECT_EQ(camera["heading"], 10);
    EXPECT_EQ(camera["pitch"], 20);
    // Drawn once with the scene's one place; the move and the pan do not report it again.
    ASSERT_EQ(drawnReports.size(), 1u);
    EXPECT_EQ(drawnReports[0]["places"], 1);
    EXPECT_GE(drawnReports[0]["frames"].get<double>(), 1);

    // Without an authorisation the page says why the map service is missing.
    http->setHandler([](const supabase::HttpRequest&) -> std::optional<supabase::FakeHttpTransport::Reply> {
        return supabase::FakeHttpTransport::json(500, Json { { "error", "down" } });
    });
    // The first instance already holds a token, which would hide the failing backend. Releasing it
    // and starting anew forces another request, and that one gets the 500.
    DesktopMaps::release(*client);
    DesktopMapsOptions options;
    options.webView = std::make_shared<EngineWebViewService>();
    options.settings.webAppOrigin = QStringLiteral("orvanta-app://maps.orvanta.invalid");
    DesktopMaps::initialize(*client, options);
    // The page was bound to the released instance, so it has to be bound again before it can ask
    // the new one for anything.
    DesktopMaps::instance().bind(page);
    page.load(DesktopMaps::mapUri());
    // Loading only starts the navigation and the callback comes later from the event loop, so the
    // flag can still be cleared here. Without this the wait would end at once on the first load's
    // value.
    loaded = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 60000));
    wait(DesktopMaps::instance().boot(page, true, QStringLiteral("en"), scene));
    // The text is the scene's own unconfiguredMessage: the page does not word it itself.
    EXPECT_EQ(run("return document.getElementById('message').textContent;"),
        "The map service is not available yet.");
    // The event lists were declared after the window and so are destroyed before it. The view,
    // whose handler writes to them, therefore goes first.
    delete view;
}

namespace {

// Pictures of the maps, for a person to look at (ORVANTA_SAVE_PICTURES=1): the web view's drawing
// is not the widget tree's, so no dump stands for it.
void savePicture(QWidget* widget, const QString& name)
{
    test::savePicture(widget->grab().toImage(), name);
}

} // namespace

TEST_F(BrowserFixture, TheMapComponentBootsMovesAndReportsTaps)
{
    std::vector<SavedPlace> taps;
    SavedPlace louvre;
    louvre.id = QStringLiteral("p1");
    louvre.name = QStringLiteral("Louvre");
    louvre.point = { 48.861, 2.336 };
    louvre.icon = QStringLiteral("🏛");
    MapScene scene;
    scene.center = PlacePoint { 48.85, 2.35 };
    scene.places = { louvre };
    scene.onPlaceSelected = [&taps](SavedPlace place) { taps.push_back(place); };

    QWidget window;
    window.resize(800, 600);
    auto* map = new PlacesMap(scene, false, &window);
    map->resize(window.size());
    window.show();
    WindowsPlacesMap* view = map->view();
    // Waits for either outcome, so a page that fails is reported by the next check right away and
    // not after a full minute.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->loading() || view->failed(); }, 60000));
    ASSERT_FALSE(view->failed());
    WebController& page = view->browserView()->controller();
    const auto run = [&](const char* script) {
        return wait(page.callAsync(QString::fromLatin1(script))).value.value_or(Json());
    };
    EXPECT_EQ(run("return window.orvantaTest.markerCount();"), 1);
    EXPECT_EQ(run("return document.body.classList.contains('dark');"), false);
    // The marker's symbol is drawn as a colour emoji, not as a box or a monochrome outline: the
    // middle of its picture, inside the status ring, must hold plenty of pixels that are not grey.
    // The building has a text form too, which a symbol font would draw in black.
    const Json coloured = run(R"(
        const picture = window.orvantaTest.markerPicture('\u{1F3DB}', 'wish');
        const g = picture.getContext('2d');
        const c = picture.width / 2, r = picture.width / 4;
        const d = g.getImageData(c - r, c - r, 2 * r, 2 * r).data;
        let count = 0;
        for (let i = 0; i < d.length; i += 4)
            if (d[i + 3] > 128 && Math.max(d[i], d[i + 1], d[i + 2]) - Math.min(d[i], d[i + 1], d[i + 2]) > 10)
                ++count;
        return count;)");
    // A script that failed gives no number and counts as -1, so it fails this check instead of
    // passing for an empty picture. The count covers the middle half of the picture in each
    // direction.
    EXPECT_GT(coloured.is_number() ? coloured.get<int>() : -1, 50) << coloured.dump();
    waitForFrames(page);
    savePicture(&window, QStringLiteral("map_light"));

    // The screen's theme turning dark turns the open map dark, where it is.
    Theme::apply(&window, orvantaTheme({ AppLayout::dark, AppTypeface::system }));
    // The page learns of the theme asynchronously, so the class is polled. The check after it
    // shows that the update carried no request to move.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return run("return document.body.classList.contains('dark');") == Json(true); }, 10000));
    EXPECT_EQ(run("return window.orvantaTest.lastMove();"), Json(false));
    waitForFrames(page);
    savePicture(&window, QStringLiteral("map_dark"));

    MapScene moved = scene;
    // Only the revision differs from the scene shown, and that alone must make the map move.
    moved.revision = 1;
    map->setScene(moved);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return run("return window.orvantaTest.lastMove();") == Json(true); }, 10000));
    // The same scene again is not sent; a changed one goes without moving.
    map->setScene(moved);
    moved.places[0].name = QStringLiteral("renamed");
    // The latest move request was true, so seeing it turn false proves that the renamed scene
    // arrived and that it came without a move.
    map->setScene(moved);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return run("return window.orvantaTest.lastMove();") == Json(false); }, 10000));

    run("window.orvantaTest.clickPlace('p1'); return true;");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !taps.empty(); }, 10000));
    EXPECT_EQ(taps[0].id, QStringLiteral("p1"));

    // The page failing to load shows the panel; its Retry makes a new browser that boots once the
    // page can be read again.
    failingMapPage = true;
    // The page is loaded again while its provider refuses it, which brings about a failure after a
    // successful boot.
    page.load(DesktopMaps::mapUri());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->failed(); }, 60000));
    auto* panel = view->findChild<QWidget*>(QStringLiteral("map-failure-panel"));
    ASSERT_TRUE(panel && panel->isVisible());
    savePicture(&window, QStringLiteral("map_failure"));
    failingMapPage = false;
    auto* retry = view->findChild<QPushButton*>(QStringLiteral("map-retry"));
    ASSERT_TRUE(retry && retry->isVisible());
    QTest::mouseClick(retry, Qt::LeftButton);
    // Retry must clear the failure at once, before the new page has loaded; otherwise the wait
    // below would end immediately on the old state.
    EXPECT_FALSE(view->failed());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->loading() || view->failed(); }, 60000));
    ASSERT_FALSE(view->failed());
    EXPECT_FALSE(panel->isVisible());
    // Retry made a new browser, so the controller held in "page" belongs to the old one and must
    // not be used from here on.
    WebController& fresh = view->browserView()->controller();
    EXPECT_EQ(
        wait(fresh.callAsync(QStringLiteral("return window.orvantaTest.markerCount();"))).value, Json(1));
}

// Ten thousand places: the one the user points at shows its name and, clicked, reaches the program
// by its id; a group of places opens by zooming in, reporting no place.
TEST_F(BrowserFixture, AClickOnOneOfTenThousandMarkersReachesTheProgramWithItsId)
{
    std::vector<QString> taps;
    MapScene scene;
    for (int i = 0; i < 10000; ++i) {
        SavedPlace place;
        place.id = QStringLiteral("p%1").arg(i);
        place.name = QStringLiteral("Place %1").arg(i);
        // A grid of 100 by 100 with steps of a tenth of a degree. The integer division picks the
        // column: place 5023 lies at 44 + 2.3 and 2 + 5.0, thus 46.3 north and 7.0 east.
        place.point = { 44 + (i % 100) * 0.1, 2 + (i / 100) * 0.1 };
        place.icon = QStringLiteral("🍽");
        place.visitStatus = i % 2 ? QStringLiteral("visited") : QStringLiteral("wish");
        scene.places.push_back(place);
    }
    SavedPlace lone;
    lone.id = QStringLiteral("lone");
    lone.name = QStringLiteral("Lighthouse of the bay");
    // South-west of the grid, 0.8 degrees from its lowest row and 1.5 from its first column, so it
    // is not drawn as part of a group.
    lone.point = { 43.2, 0.5 };
    lone.icon = QStringLiteral("🗼");
    // Placed in the middle of the list so that neither its first nor its last entry is the one
    // looked up. The edits below use index 5000 and depend on this position.
    scene.places.insert(scene.places.begin() + 5000, lone);
    scene.onPlaceSelected = [&taps](SavedPlace place) { taps.push_back(place.id.value_or(QString())); };
    // The camera sits near the corner of the grid, so the lone place and some of the groups are in
    // view together.
    scene = scene.withCamera(MapCameraSnapshot { { 44.5, 1.5 }, 600000, 0, 0 });

    QWidget window;
    window.resize(900, 650);
    auto* map = new PlacesMap(scene, false, &window);
    map->resize(window.size());
    window.show();
    WindowsPlacesMap* view = map->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->loading() || view->failed(); }, 60000));
    ASSERT_FALSE(view->failed());
    WebController& page = view->browserView()->controller();
    const auto run
        = [&](const QString& script) { return wait(page.callAsync(script)).value.value_or(Json()); };
    // A large scene is taken in over several frames, each one drawn: wait for the last.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return run(QStringLiteral("return window.orvantaTest.markerCount();")) == Json(10001); },
        60000));
    // All places being taken in does not mean they are painted. Marker positions are only read
    // after the drawing is done.
    run(QStringLiteral("await window.orvanta.page.whenDrawn(); return true;"));

    const Json at = run(QStringLiteral("return window.orvantaTest.markerPosition('lone');"));
    ASSERT_TRUE(at.is_object()) << at.dump();
    const QPoint point(qRound(at["x"].get<double>()), qRound(at["y"].get<double>()));
    // The engine's view takes the pointer through its own surface, the end of its focus proxies.
    QWidget* surface = view->browserView();
    while (surface->focusProxy())
        surface = surface->focusProxy();
    // Two moves, the first three pixels aside, so that the second is a real movement which the
    // page sees as pointing at the marker.
    QTest::mouseMove(surface, point + QPoint(3, 0));
    QTest::mouseMove(surface, point);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return run(QStringLiteral("return window.orvantaTest.tooltip();"))
                == Json("Lighthouse of the bay");
        },
        10000))
        << run(QStringLiteral("return window.orvantaTest.tooltip();")).dump();
    savePicture(&window, QStringLiteral("map_ten_thousand"));
    QTest::mouseClick(surface, Qt::LeftButton, {}, point);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !taps.empty(); }, 10000));
    // Comparing the whole list shows that the click was reported once and for no neighbouring
    // place.
    EXPECT_EQ(taps, std::vector<QString> { QStringLiteral("lone") });

    // The same 10,001 places handed over again redraw nothing; one renamed place redraws once.
    const auto draws
        = [&] { return run(QStringLiteral("return window.orvanta.page.stats().draws;")).get<int>(); };
    const int drawsBefore = draws();
    // The widget would not send an unchanged scene, so its arguments are passed to the page
    // directly. This tests the page's own comparison.
    wait(page.callAsync(QStringLiteral("return window.orvanta.update(scene,false);"),
        Json { { "scene", view->arguments() } }));
    waitForFrames(page);
    EXPECT_EQ(draws(), drawsBefore);
    scene.places[5000].name = QStringLiteral("Lighthouse, renamed");
    map->setScene(scene);
    // Exactly one more draw than before: the rename must neither be missed nor cause the scene to
    // be drawn in steps again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return draws() == drawsBefore + 1; }, 10000)) << draws();
    EXPECT_EQ(run(QStringLiteral("return window.orvanta.page.drawnItems()"
                                 ".find((item) => item.entry && item.entry.id === 'lone').entry.name;")),
        Json("Lighthouse, renamed"));
    // The page now holds the program's list: a change goes as the one changed place, drawn in place,
    // and the marker still answers a click.
    scene.places[5000].name = QStringLiteral("Lighthouse, renamed again");
    // The point shifts as well, from 43.2 to 43.25 north, so the marker's position has to be read
    // again before the next click.
    scene.places[5000].point.latitude += 0.05;
    map->setScene(scene);
    ASSERT_TRUE(QTest::qWaitFor([&] { return draws() == drawsBefore + 2; }, 10000)) << draws();
    // Each change is written as start index, number removed and places put in. [5000, 1, one
    // place] means entry 5000 was replaced and the other 10,000 places were not sent again.
    EXPECT_EQ(
        run(QStringLiteral("const updates = window.orvantaTest.calls().filter((c) => c.fn === 'update');"
                           "const held = updates[updates.length - 1].held;"
                           "return held.changes.map((c) => [c.at, c.remove, c.insert.map((p) => p.name)]);")),
        Json::array({ Json::array({ 5000, 1, Json::array({ "Lighthouse, renamed again" }) }) }));
    const Json again = run(QStringLiteral("return window.orvantaTest.markerPosition('lone');"));
    ASSERT_TRUE(again.is_object()) << again.dump();
    QTest::mouseClick(surface, Qt::LeftButton, {},
        QPoint(qRound(again["x"].get<double>()), qRound(again["y"].get<double>())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return taps.size() == 2; }, 10000));
    EXPECT_EQ(taps.back(), QStringLiteral("lone"));

    // The grid of places is drawn in groups; the largest one opens by zooming in.
    const Json drawn = run(QStringLiteral("return window.orvantaTest.drawn();"));
    const auto groups
        = std::count_if(drawn.begin(), drawn.end(), [](const Json& item) { return item.contains("count"); });
    EXPECT_GT(groups, 0) << drawn.dump();
    // Far fewer items than the 10,001 places: the grouping keeps the number drawn small at this
    // zoom.
    EXPECT_LT(drawn.size(), 1000u);
    // The groups are sorted by size, largest first, and the first one's position is asked for by
    // the item itself, since a group has no place id.
    const Json group
        = run(QStringLiteral("const items = window.orvanta.page.drawnItems().filter((item) => item.count);"
                             "items.sort((a, b) => b.count - a.count);"
                             "return window.orvanta.page.markerPosition(null, items[0]);"));
    ASSERT_TRUE(group.is_object()) << group.dump();
    const double zoom = run(QStringLiteral("return window.orvantaTest.zoom();")).get<double>();
    QTest::mouseClick(surface, Qt::LeftButton, {},
        QPoint(qRound(group["x"].get<double>()), qRound(group["y"].get<double>())));
    // Half a zoom level is the least that counts, so a slight change does not pass for an opened
    // group.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return run(QStringLiteral("return window.orvantaTest.zoom();")).get<double>() > zoom + 0.5; },
        10000));
    waitForFrames(page);
    // Still the two clicks on the lone place: opening a group must not select any place inside it.
    EXPECT_EQ(taps.size(), 2u);
}

TEST_F(BrowserFixture, TheFullScreenMapHandsBackTheCameraTheUserMovedTo)
{
    MapScene scene;
    scene.center = PlacePoint { 48.85, 2.35 };
    Navigator navigator;
    navigator.resize(800, 600);
    auto* screen = new QWidget;
    auto* map = new PlacesMap(scene, false, screen);
    map->resize(800, 600);
    navigator.pushRoute(new Route(screen));
    navigator.show();
    // Accepts null, because the full-screen map does not exist until the expansion has run. The
    // browser view is checked last, as the code below uses it directly.
    const auto booted = [](PlacesMap* shown) {
        return shown && !shown->view()->loading() && !shown->view()->failed() && shown->view()->browserView();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return booted(map) || map->view()->failed(); }, 60000));
    ASSERT_TRUE(booted(map));

    map->expand();
    PlacesMap* full = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The navigator now holds two maps, the one on the screen and the full-screen one;
            // only the latter is expanded.
            for (PlacesMap* shown : navigator.findChildren<PlacesMap*>())
                if (shown->expanded())
                    full = shown;
            return booted(full);
        },
        60000));
    waitForFrames(full->view()->browserView()->controller());
    savePicture(&navigator, QStringLiteral("full_map_browser"));
    WebController& fullPage = full->view()->browserView()->controller();
    // The close button lies over the page's top-left corner; the page's own controls keep clear of it.
    auto* close = navigator.findChild<QAbstractButton*>(QStringLiteral("close-full-map"));
    ASSERT_NE(close, nullptr);
    const Json zoom
        = *wait(fullPage.callAsync(QStringLiteral(
                    "const r = document.querySelector('.leaflet-control-zoom').getBoundingClientRect();"
                    "return [r.left, r.top, r.width, r.height];")))
               .value;
    // The page measures from its own top-left corner and the button from its own widget, so both
    // rectangles are brought to global coordinates before they are compared.
    const QPoint pageOrigin = full->view()->browserView()->mapToGlobal(QPoint(0, 0));
    const QRect zoomArea(pageOrigin + QPoint(zoom[0].get<int>(), zoom[1].get<int>()),
        QSize(zoom[2].get<int>(), zoom[3].get<int>()));
    const QRect closeArea(close->mapToGlobal(QPoint(0, 0)), close->size());
    // An empty rectangle intersects nothing, so without this check a control that was never laid
    // out would pass the next line.
    ASSERT_FALSE(zoomArea.isEmpty());
    EXPECT_FALSE(zoomArea.intersects(closeArea));
    ASSERT_TRUE(
        wait(fullPage.callAsync(QStringLiteral("window.orvantaTest.userPan(150, 80); return true;"))).ok());
    ASSERT_TRUE(QTest::qWaitFor([&] { return full->lastCamera().has_value(); }, 10000));
    const MapCameraSnapshot moved = *full->lastCamera();
    // The pan must really have changed the view; otherwise handing back the camera would prove
    // nothing.
    EXPECT_GT(std::abs(moved.center.longitude - 2.35), 0.01);

    QTest::mouseClick(close, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return map->lastCamera().has_value(); }, 10000));
    // Compared exactly: the camera is passed on inside the program and must not be recomputed on
    // the way.
    EXPECT_EQ(*map->lastCamera(), moved);
    // The map the screen kept now looks where the user left the full-screen one.
    WebController& page = map->view()->browserView()->controller();
    // The kept map is updated asynchronously. Its page must be asked to move, not just be given a
    // scene with another camera.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return wait(page.callAsync(QStringLiteral("return window.orvantaTest.lastMove();"))).value
                == Json(true);
        },
        10000));
    const Json shown
        = *wait(page.callAsync(QStringLiteral("return window.orvantaTest.lastScene().camera;"))).value;
    EXPECT_NEAR(shown["longitude"].get<double>(), moved.center.longitude, 1e-6);
    EXPECT_NEAR(shown["latitude"].get<double>(), moved.center.latitude, 1e-6);
}

TEST_F(BrowserFixture, ThePhotoCardDrawsItsLocator)
{
    SavedPlace opera;
    opera.name = QStringLiteral("Opera");
    opera.point = { 59.9, 10.75 };
    QWidget window;
    window.resize(600, 200);
    auto* card = new WindowsHomePhoto(opera, QStringLiteral("Oslo"), new QWidget, nullptr, &window);
    card->setGeometry(20, 20, 352, 130);
    window.show();
    // The label appears when the card has drawn; a failure ends the wait as well and is then told
    // apart below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return card->label() || card->failed(); }, 60000));
    EXPECT_FALSE(card->failed());
    EXPECT_EQ(card->label(), QStringLiteral("Opera"));
    waitForFrames(card->view()->controller());
    savePicture(&window, QStringLiteral("photo_card"));
}

TEST_F(BrowserFixture, PageFailuresReachTheCallerAsTheBridgeNamesThem)
{
    // A page that does not answer boot with true never serves; a failing request is named as such.
    const Json first = *wait(DesktopMaps::request(QStringLiteral("geography"), point(48.8566, 2.3522)));
    ASSERT_TRUE(first.is_object());
    // The hidden page is internal; the hooks reach it through a second, visible page of the same kind.
    std::shared_ptr<WebEnvironment> environment = wait(DesktopMaps::instance().environment());
    bool loaded = false;
    WebCallbacks callbacks;
    callbacks.loadStopped = [&](const QUrl&) { loaded = true; };
    auto page = environment->createHeadless(DesktopMaps::settings(), DesktopMaps::mapUri(), callbacks);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 60000));
    DesktopMaps::instance().bind(*page);
    // The hook is given the text 'true' and not the boolean, and boot must not accept it.
    ScriptResult set
        = wait(page->callAsync(QStringLiteral("window.orvantaTest.bootResult('true'); return 1;")));
    ASSERT_TRUE(set.ok());
    EXPECT_THROW(wait(DesktopMaps::instance().boot(*page, false)), StateError);
    // The hook makes the next request fail inside the page. The rejected promise has to come back
    // as a result that is not ok, instead of leaving the caller waiting.
    ScriptResult failed = wait(
        page->callAsync(QStringLiteral("window.orvantaTest.failNext(); return await "
                                       "window.orvanta.request('geography', {latitude: 1, longitude: 1});")));
    EXPECT_FALSE(failed.ok());
}

TEST(MapEndToEnd, TheHiddenPageGetsItsTokenFromTheBackendAndAnswersOffline)
{
    ASSERT_TRUE(prepared);
    orvanta::testing::TestBackend* server = orvanta::testing::sharedBackend();
    ASSERT_NE(server, nullptr);

    supabase::ClientOptions clientOptions;
    clientOptions.url = server->baseUrl();
    clientOptions.publishableKey = server->publishableKey();
    // The test backend has a certificate authority of its own, which the client must be told about
    // before it can connect over TLS.
    clientOptions.extraCaCertificates = supabase::loadCaCertificates(server->authorityCertificatePath());
    // The counter wraps the real network, so requests still reach the backend while the map
    // authorisations are counted.
    auto network = std::make_shared<CountingTransport>(
        std::make_shared<supabase::NetworkTransport>(clientOptions.extraCaCertificates));
    clientOptions.transport = network;
    clientOptions.auth.sessionStorage = std::make_shared<supabase::MemorySessionStorage>();
    clientOptions.auth.redirectTo = QStringLiteral("orvanta://login-callback");
    supabase::Client client(std::move(clientOptions));
    // The backend is shared between tests, so each run signs up under a new address with twelve
    // hexadecimal digits of a fresh UUID.
    const QString email
        = QStringLiteral("maps-%1@example.org").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
    wait(client.auth().signUp(
        email, QStringLiteral("correct horse"), Json::object(), std::chrono::seconds(20)));
    // The account is signed in only after the code from the confirmation mail has been given back,
    // which the user id below confirms.
    wait(client.auth().verifyOtp(
        supabase::OtpType::signup, email, server->mailedCode(email), std::chrono::seconds(20)));
    ASSERT_FALSE(client.auth().currentUserId().isEmpty());

    QTemporaryDir data;
    const DesktopMapsOptions options = standInMapOptions(data);
    DesktopMaps::initialize(client, options);

    const Json paris = *wait(DesktopMaps::request(QStringLiteral("geography"), point(48.8566, 2.3522)));
    EXPECT_EQ(
        geographyFromMapAnswer(paris), (PlaceGeography { QStringLiteral("Paris"), QStringLiteral("FR") }));
    // The page's boot asked the backend for the authorisation, once; it is cached now, for the origin
    // the pages run under.
    EXPECT_EQ(network->tokenRequests, 1);
    // A second call for the token while the first is still valid. The unchanged count shows that
    // it came from the cache.
    const Json token = wait(DesktopMaps::instance().token());
    EXPECT_EQ(network->tokenRequests, 1);
    EXPECT_EQ(token["origin"], MapSettings::compiledIn().webAppOrigin.toStdString());
    EXPECT_FALSE(token["token"].get<std::string>().empty());

    // The stand-in knows only that one action.
    try {
        wait(client.functions().invoke(QStringLiteral("desktop-maps"), Json { { "action", "other" } }));
        // Reached only if the call did not throw, so an answered action fails the test here.
        ADD_FAILURE() << "another action was answered";
    } catch (const FunctionError& error) {
        EXPECT_EQ(error.status(), 400);
    }

    // The client is a local of this test, so the maps must let go of it first. Settling the events
    // then clears the deferred deletions while the data folder still exists.
    DesktopMaps::release(client);
    test::settleEvents();
}

TEST(MapEndToEnd, SavedPlacesShowAsMarkersOnTheHomeMap)
{
    ASSERT_TRUE(prepared);
    orvanta::testing::TestBackend* server = orvanta::testing::sharedBackend();
    ASSERT_NE(server, nullptr);
    supabase::ClientOptions clientOptions;
    clientOptions.url = server->baseUrl();
    clientOptions.publishableKey = server->publishableKey();
    clientOptions.extraCaCertificates = supabase::loadCaCertificates(server->authorityCertificatePath());
    clientOptions.transport = std::make_shared<supabase::NetworkTransport>(clientOptions.extraCaCertificates);
    clientOptions.auth.sessionStorage = std::make_shared<supabase::MemorySessionStorage>();
    clientOptions.auth.redirectTo = QStringLiteral("orvanta://login-callback");
    supabase::Client client(std::move(clientOptions));
    const QString email
        = QStringLiteral("home-map-%1@example.org").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
    wait(client.auth().signUp(
        email, QStringLiteral("correct horse"), Json::object(), std::chrono::seconds(20)));
    wait(client.auth().verifyOtp(
        supabase::OtpType::signup, email, server->mailedCode(email), std::chrono::seconds(20)));

    SupabasePlacesStore store(&client, server->baseUrl());
    for (const auto& [name, latitude, longitude] :
        { std::tuple { "Café Central", 48.2104, 16.3657 }, std::tuple { "Albertina", 48.2047, 16.3681 } }) {
        SavedPlace place;
        place.name = QString::fromUtf8(name);
        place.point = { latitude, longitude };
        place.city = QStringLiteral("Wien");
        place.country = QStringLiteral("AT");
        // Each save is awaited before the next, and the refresh below reads the places back from
        // the backend, so the map shows what was really stored.
        wait(store.save(place, QStringLiteral("en")));
    }
    PlacesState places(&store);
    wait(places.refresh());
    ASSERT_EQ(places.places().size(), 2);

    QTemporaryDir data;
    const DesktopMapsOptions options = standInMapOptions(data);
    DesktopMaps::initialize(client, options);

    MemoryPreferences preferences;
    QWidget window;
    window.resize(900, 700);
    // Installed on the window before the shell is built under it, so the shell finds its texts.
    installLocalizations(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* navigator = new Navigator(&window);
    layout->addWidget(navigator);
    HomeShellArgs args;
    args.places = &places;
    args.preferences = &preferences;
    args.mapBuilder = PlacesMap::builder();
    auto* shell = new HomeShell(args);
    navigator->pushRoute(new Route(shell, Route::Kind::page, QStringLiteral("home")));
    window.show();

    auto* map = shell->findChild<PlacesMap*>();
    ASSERT_TRUE(map);
    // The view may not exist yet when the map does, so it is checked before its state is asked
    // for.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return map->view() && (!map->view()->loading() || map->view()->failed()); }, 60000));
    ASSERT_FALSE(map->view()->failed());
    WebController& page = map->view()->browserView()->controller();
    const auto markers = [&] {
        return wait(page.callAsync(QStringLiteral("return window.orvantaTest.markerCount();"))).value;
    };
    // A booted page need not have its markers yet, hence the wait. Two markers match the two
    // places stored above.
    ASSERT_TRUE(QTest::qWaitFor([&] { return markers() == Json(2); }, 20000))
        << markers().value_or(Json()).dump();
    savePicture(&window, QStringLiteral("home_map_markers"));

    // The shell uses the places, the preferences and the open maps, so it is deleted before the
    // maps are released and before those locals go.
    delete shell;
    DesktopMaps::release(client);
    test::settleEvents();
}

// ---------------------------------------------------------------------------------------------
// Saving a point of interest from the compact home map, on the stand-in backend

namespace orvanta {

// Lets the test start a preview, watch it and save it without going through the card's buttons. It
// does not own the shell and must not be used after the shell is deleted.
struct HomeShellProbe {
    HomeShell* shell;
    void preview(const SavedPlace& place) { shell->previewMapPlace(place); }
    std::optional<SavedPlace> previewed() const { return shell->m_previewPlace; }
    // False as long as no lookup has been started, so waiting on it does not end too early.
    bool lookupDone() const { return shell->m_previewLocality && shell->m_previewLocality->isDone(); }
    QCoro::Task<void> save() { return shell->saveMapPlace(); }
};

} // namespace orvanta

TEST(MapEndToEnd, APointOfInterestClickedOnTheCompactMapIsSavedWithItsCity)
{
    ASSERT_TRUE(prepared);
    test::StandInAccount account = test::signedInAccount("map-save");
    auto geolocation = std::make_shared<FakeGeolocation>();
    // The held answer is never released in this test, so no position arrives to move the map or
    // change the preview.
    geolocation->setHold(true);
    DesktopLocation::resetForTests();
    DesktopLocation::setGeolocation(geolocation);
    QTemporaryDir data;
    const DesktopMapsOptions options = standInMapOptions(data);
    DesktopMaps::initialize(*account.client, options);
    {
        // The inner block makes the window and the state end before the maps are released and the
        // account goes.
        PlacesState places(account.store.get());
        wait(places.refresh());
        // The narrow window gives the compact layout that this test is about.
        test::AppearanceRoot window(true, QSize(420, 760));
        installLocalizations(&window.root);
        auto* layout = new QVBoxLayout(&window.root);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* navigator = new Navigator(&window.root);
        layout->addWidget(navigator);
        HomeShellArgs args;
        args.places = &places;
        args.preferences = &window.preferences;
        args.mapBuilder = PlacesMap::builder();
        auto* shell = new HomeShell(args);
        HomeShellProbe probe { shell };
        navigator->pushRoute(new Route(shell, Route::Kind::page, QStringLiteral("home")));
        window.root.show();

        auto* map = shell->findChild<PlacesMap*>();
        ASSERT_TRUE(map);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return map->view() && (!map->view()->loading() || map->view()->failed()); }, 60000));
        ASSERT_FALSE(map->view()->failed());
        WebController& page = map->view()->browserView()->controller();
        wait(page.callAsync(QStringLiteral("window.orvantaTest.clickPoi(0); return true;")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return probe.previewed().has_value(); }, 10000));
        // Copied, because saving replaces the preview and the stored place is later compared with
        // what was clicked.
        const SavedPlace clicked = *probe.previewed();
        EXPECT_FALSE(clicked.id);
        EXPECT_FALSE(clicked.city.isEmpty());
        wait(probe.save());
        // The preview takes over the stored place: an id is what tells it apart from the one that
        // was only clicked.
        ASSERT_TRUE(probe.previewed() && probe.previewed()->id);

        // The provider's points of interest may come without a city: the page's geography fills it.
        // The hidden page boots on its first request, which may take longer than a lookup may.
        const PlaceGeography found = wait(PlaceGeographyService().resolve(PlacePoint { 45.7676, 4.8344 }));
        // The lookup also serves as a warm-up: the hidden page is running now, so the shell's own
        // lookup below does not have to wait for it to start.
        ASSERT_EQ(found, (PlaceGeography { QStringLiteral("Lyon"), QStringLiteral("FR") }));
        SavedPlace bare;
        bare.name = QStringLiteral("Bouchon des Filles");
        bare.provider = QStringLiteral("apple");
        bare.point = PlacePoint { 45.7676, 4.8344 };
        // This place has neither city nor country, so both have to come from the lookup that the
        // preview starts.
        probe.preview(bare);
        // Saving before the lookup is done could store the place without its city, so its end is
        // awaited first.
        ASSERT_TRUE(QTest::qWaitFor([&] { return probe.lookupDone(); }, 60000));
        wait(probe.save());
        ASSERT_TRUE(probe.previewed() && probe.previewed()->id);

        // Read from the backend and not from the state, so the checks cover what was really
        // written.
        const QList<SavedPlace> stored = wait(account.store->loadPlaces());
        ASSERT_EQ(stored.size(), 2);
        const auto named = [&](const QString& name) {
            const auto it = std::find_if(
                stored.begin(), stored.end(), [&](const SavedPlace& p) { return p.name == name; });
            // A missing name gives an empty place, which makes the comparisons below fail instead
            // of reading past the end of the list.
            return it == stored.end() ? SavedPlace {} : *it;
        };
        EXPECT_EQ(named(clicked.name).point, clicked.point);
        EXPECT_EQ(named(clicked.name).city, clicked.city);
        EXPECT_EQ(named(bare.name).city, QStringLiteral("Lyon"));
        EXPECT_EQ(named(bare.name).country, QStringLiteral("FR"));
        // The shell holds pointers to the state and the preferences of this block, so it is
        // deleted and its events are settled while both still exist.
        delete shell;
        test::settleEvents();
    }
    DesktopMaps::release(*account.client);
    DesktopLocation::resetForTests();
    test::settleEvents();
}
