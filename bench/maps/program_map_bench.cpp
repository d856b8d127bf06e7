// The program's path to the map page with many places, beside the page alone, in one run:
//   - start: the program's map (scene to document, browser, boot) until every place is drawn, against
//     a bare browser of the same kind booted with the same scene document built beforehand;
//   - one place's status changed in the program until the page has drawn it (budget 50 ms), with the
//     main thread's share of it: through the map tab's places following the change, and derived
//     again from the whole archive as the tab did before;
//   - a refocus (the window loses the focus to another and gets it back), the rebuild a screen makes
//     with the same scene, then a drag of 30 steps: what the page was sent, and the drag's time.
// Also the main thread's cost of handing over an unchanged scene as the map did before it compared
// places (the whole list written as a document and compared), measured beside today's comparison.
// Run under a display, on a quiet machine if there is one:
//     xvfb-run -a -s "-screen 0 1280x800x24" build/bench/maps/program_map_bench [places]
#include "home/ui/home_map_tab.h"
#include "map/desktop_maps.h"
#include "map/map_scene.h"
#include "map/places_map.h"
#include "map/windows_places_map.h"
#include "models/folded_place_names.h"
#include "services/map_page_protocol.h"
#include "state/places_state.h"
#include "supabase/client.h"
#include "supabase/fake_http_transport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

using namespace orvanta;

namespace {

template <typename T> T run(QCoro::Task<T> task)
{
    std::optional<T> value;
    std::exception_ptr error;
    QEventLoop loop;
    [](QCoro::Task<T> task, std::optional<T>& value, std::exception_ptr& error,
        QEventLoop& loop) -> QCoro::Task<void> {
        try {
            value.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
    }(std::move(task), value, error, loop);
    if (!value && !error)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    return *value;
}

void runVoid(QCoro::Task<void> task)
{
    run([](QCoro::Task<void> task) -> QCoro::Task<int> {
        co_await std::move(task);
        co_return 0;
    }(std::move(task)));
}

Json script(WebController& page, const QString& body)
{
    const ScriptResult result = run(page.callAsync(body, Json::object(), 120000));
    return result.value.value_or(Json());
}

MapScene sceneOf(int count)
{
    MapScene scene;
    scene.places.reserve(count);
    for (int i = 0; i < count; ++i) {
        SavedPlace place;
        place.id = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
        place.name = QStringLiteral("Place %1").arg(i);
        place.icon = QStringLiteral("📍");
        place.visitStatus = i % 2 ? QStringLiteral("visited") : QStringLiteral("wish");
        place.point = { -50 + (i * 7919 % 8000) / 100.0, -179 + (i * 104729 % 35800) / 100.0 };
        scene.places.append(place);
    }
    scene.center = PlacePoint { 48.85, 2.35 };
    scene.onPlaceSelected = [](SavedPlace) {};
    return scene;
}

void waitUntil(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
}

// Until every place of the page's scene is drawn; the page's count of scenes it was sent.
int drawnUpdates(WebController& page)
{
    const Json updates = script(
        page, QStringLiteral("await orvanta.page.whenDrawn(); return orvanta.page.stats().updates;"));
    return updates.is_number() ? int(updates.get<double>()) : -1;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    prepareWebEngine();
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;

    auto http = std::make_shared<supabase::FakeHttpTransport>();
    supabase::ClientOptions clientOptions;
    clientOptions.url = QUrl(QStringLiteral("https://bench.example"));
    clientOptions.publishableKey = QStringLiteral("pk");
    clientOptions.transport = http;
    supabase::Client client(std::move(clientOptions));
    const qint64 later = QDateTime::currentSecsSinceEpoch() + 3600;
    http->enqueueJson(200,
        Json { { "access_token", "a" }, { "token_type", "bearer" }, { "expires_in", 3600 },
            { "expires_at", later }, { "refresh_token", "r" }, { "user", { { "id", "bench-user" } } } });
    run(client.auth().signInWithPassword(QStringLiteral("a@example.org"), QStringLiteral("password")));
    http->setHandler(
        [later](const supabase::HttpRequest&) -> std::optional<supabase::FakeHttpTransport::Reply> {
            return supabase::FakeHttpTransport::json(200,
                Json { { "token", "t" }, { "expires_at", later },
                    { "origin", MapSettings::compiledIn().webAppOrigin.toStdString() } });
        });
    QTemporaryDir data;
    DesktopMapsOptions options;
    options.webView = std::make_shared<EngineWebViewService>();
    options.userDataFolder = data.filePath(QStringLiteral("MapBrowser"));
    DesktopMaps::initialize(client, options);
    std::shared_ptr<WebEnvironment> environment = run(DesktopMaps::instance().environment());

    const MapScene scene = sceneOf(count);
    std::printf("%d places; the machine is shared and busy: figures are of this run only\n", count);

    // The page alone: a bare browser, booted with the document made beforehand.
    double bareMs = 0;
    {
        const Json document = mapSceneDocument(scene, {});
        QWidget window;
        window.resize(1000, 700);
        window.show();
        bool loaded = false;
        WebCallbacks callbacks;
        callbacks.loadStopped = [&loaded](const QUrl&) { loaded = true; };
        QElapsedTimer timer;
        timer.start();
        WebViewWidget* view
            = environment->createView(DesktopMaps::settings(), DesktopMaps::mapUri(), callbacks, &window);
        view->setGeometry(window.rect());
        DesktopMaps::instance().bind(view->controller());
        view->show();
        waitUntil([&] { return loaded; });
        runVoid(DesktopMaps::instance().boot(view->controller(), true, QStringLiteral("en"), document));
        drawnUpdates(view->controller());
        bareMs = timer.nsecsElapsed() / 1e6;
    }

    // The program's map in a window, from its scene.
    QWidget window;
    window.resize(1000, 700);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    QElapsedTimer timer;
    timer.start();
    auto* map = new PlacesMap(scene, false);
    column->addWidget(map);
    window.show();
    waitUntil([&] { return map->view() && !map->view()->loading() && map->view()->browserView(); });
    WebController& page = map->view()->browserView()->controller();
    int updates = drawnUpdates(page);
    const double programMs = timer.nsecsElapsed() / 1e6;
    std::printf(
        "start, all places drawn: program %.0f ms, bare page %.0f ms, ratio %.2f (budget 1.50 for the "
        "places in view)\n",
        programMs, bareMs, programMs / bareMs);

    // One place's status changed until drawn, on the home's path: the cache writes its row (its list
    // is shared with the lists that show it, so the write copies it), the map tab's places take the
    // change, the tab hands its scene to the map, the page draws it. Once as the tab does it now
    // (following the one place, handing the map its splices), once as it did before (the places
    // filtered and ordered from the whole archive again, the map comparing all of them).
    MapScene changed = scene;
    QList<SavedPlace> cached = scene.places;
    QList<QString> folded = FoldedPlaceNames().of(cached);
    HomeMapPlacesMemo memo;
    const auto derive = [&] {
        memo.of(cached, folded, {}, {}, MapPlaceFilters {}, NameOrder::original);
        changed.places = memo.visiblePlaces();
        const HomeMapPlacesMemo::SceneEdit edit = memo.handOver();
        changed.placesRevision = edit.revision;
        changed.placesEdit = edit.edit;
    };
    derive();
    map->setScene(changed);
    updates = drawnUpdates(page);
    for (const bool following : { false, true }) {
        double changeBest = 1e300, mainBest = 1e300;
        for (int round = 0; round < 5; ++round) {
            const int row = count / 2;
            timer.restart();
            SavedPlace place = cached.at(row);
            place.visitStatus = place.visitStatus == QStringLiteral("wish") ? QStringLiteral("visited")
                                                                            : QStringLiteral("wish");
            cached[row] = place;
            if (following) {
                memo.follow(PlacesChange { PlacesChange::Kind::changed, { row }, { place }, true }, cached);
                derive();
            } else {
                // No revision: the map compares the lists, as it did for every scene.
                changed.places
                    = homeMapPlaces(cached, folded, {}, {}, MapPlaceFilters {}, NameOrder::original)
                          .visiblePlaces();
                changed.placesRevision = 0;
                changed.placesEdit.reset();
            }
            map->setScene(changed);
            const double mainMs = timer.nsecsElapsed() / 1e6;
            const int now = drawnUpdates(page);
            const double ms = timer.nsecsElapsed() / 1e6;
            if (now != updates + 1)
                std::printf("  round %d: the page was sent %d scenes, not 1\n", round, now - updates);
            updates = now;
            changeBest = std::min(changeBest, ms);
            mainBest = std::min(mainBest, mainMs);
        }
        if (!following) {
            // The tab's places start from the list the map now holds.
            derive();
            map->setScene(changed);
            updates = drawnUpdates(page);
        }
        std::printf("one place changed until drawn, %s: %.1f ms, best of 5 (budget 50), of which the main "
                    "thread's hand-over %.1f ms\n",
            following ? "the tab following the change (now)" : "the archive derived again (before)",
            changeBest, mainBest);
    }

    // A refocus, the rebuild a screen makes with its unchanged scene, then a drag.
    {
        QWidget other;
        other.resize(200, 100);
        other.show();
        other.activateWindow();
        const bool left = QTest::qWaitForWindowActive(&other, 2000);
        other.close();
        window.activateWindow();
        const bool back = QTest::qWaitForWindowActive(&window, 2000);
        MapScene again = changed;
        again.places = QList<SavedPlace>(changed.places.begin(), changed.places.end()); // equal, not shared
        timer.restart();
        map->setScene(changed);
        map->setScene(again);
        const double handMs = timer.nsecsElapsed() / 1e6;
        timer.restart();
        for (int i = 0; i < 30; ++i) {
            script(page, QStringLiteral("orvanta.page.pan(12, 4); return true;"));
            QCoreApplication::processEvents();
        }
        const int now = drawnUpdates(page);
        const double dragMs = timer.nsecsElapsed() / 1e6;
        std::printf(
            "refocus (%s) and the same scene handed over twice: %.1f ms on the main thread; a drag of 30 "
            "steps %.0f ms (%.1f ms a step); scenes sent to the page: %d\n",
            left && back ? "the window lost and regained the focus" : "this display activates no window",
            handMs, dragMs, dragMs / 30, now - updates);
    }

    // The same hand-over as it was before the map compared places: the whole list written as a
    // document and compared with the one held.
    {
        MapScene again = changed;
        again.places = QList<SavedPlace>(changed.places.begin(), changed.places.end());
        double documentBest = 1e300, compareBest = 1e300;
        for (int round = 0; round < 3; ++round) {
            timer.restart();
            const Json held = mapSceneDocument(changed, {});
            const Json next = mapSceneDocument(again, {});
            const bool same = held == next && mapPlacesChanges(held["places"], next["places"])->empty();
            documentBest = std::min(documentBest, timer.nsecsElapsed() / 1e6 / 2);
            timer.restart();
            const bool alike = sameMapPlaces(changed.places, again.places);
            compareBest = std::min(compareBest, timer.nsecsElapsed() / 1e6);
            if (!same || !alike)
                std::printf("  the lists differ\n");
        }
        std::printf(
            "an unchanged scene handed over: as a document %.1f ms (before), places compared %.2f ms (now)\n",
            documentBest, compareBest);
    }
    delete map;
    DesktopMaps::release(client);
    return 0;
}
