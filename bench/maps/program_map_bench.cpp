// The program's path to the map page with many places, beside the page alone, in one run:
//   - start: the program's map (scene to document, browser, boot) until every place is drawn, against
//     a bare browser of the same kind booted with the same scene document built beforehand;
//   - one place's status changed in the program until the page has drawn it (budget 50 ms), with the
//     main thread's share of it: through the map tab's places following the change, and derived
//     again from the whole archive as the tab did before; and from the cache's write on, with the
//     Locations model, the tab's memo and the map holding the cache's list, as the program does;
//   - a drag before and after a refocus (the window loses the focus to another and gets it back, and
//     a screen rebuilds with the same scene): what the page was sent, frames per second of a drag
//     by the mouse, what the window repainted and the main thread's time meanwhile, and the page's
//     own pan step by step.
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
#include "mouse_drag.h"
#include "services/map_page_protocol.h"
#include "services/places_store_fake.h"
#include "state/places_list_model.h"
#include "state/places_state.h"
#include "supabase/client.h"
#include "supabase/fake_http_transport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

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

// Time the calling thread has run, in milliseconds: the main thread's share of a stretch of work.
double threadMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Paint events during a stretch: the page's pictures on the widget that shows them, and any other
// widget of the program repainted meanwhile.
class PaintCounter : public QObject {
public:
    PaintCounter(QWidget* page)
        : m_page(page)
    {
        qApp->installEventFilter(this);
    }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    int pagePaints = 0;
    int otherPaints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++(watched == m_page ? pagePaints : otherPaints);
        return false;
    }

private:
    QWidget* m_page;
};

constexpr int kPanSteps = 30;

struct DragFigures {
    double fps = 0;
    double longestMs = 0;
    int pagePaints = 0;
    int otherPaints = 0;
    double mouseMainMs = 0;
    double panStepMs = 0;
    double panMainMs = 0;
    // How far the mouse drag took the map's centre, as the page reported it when the drag ended.
    double movedDegrees = 0;
};

// A drag as a user makes it (the mouse held down and moved for one second, the page's frames
// counted), then the page's own pan step by step, each waited for until drawn: the second includes
// a whole redraw and a camera report to the program per step, which a mouse drag does only at its end.
DragFigures drag(const PlacesMap& map, WebController& page, QWidget* input, PlacePoint from)
{
    DragFigures figures;
    script(page,
        QStringLiteral("const times = []; window.benchFrames = times;"
                       "const tick = (t) => { if (window.benchFrames === times) { times.push(t);"
                       " requestAnimationFrame(tick); } }; requestAnimationFrame(tick); return true;"));
    PaintCounter paints(input);
    double mainStart = threadMs();
    dragByMouse(input);
    const Json frames = script(page,
        QStringLiteral(
            "const times = window.benchFrames || []; window.benchFrames = null; let longest = 0;"
            "for (let i = 1; i < times.length; i++) longest = Math.max(longest, times[i] - times[i - 1]);"
            "const seconds = times.length > 1 ? (times[times.length - 1] - times[0]) / 1000 : 0;"
            "return { fps: seconds > 0 ? (times.length - 1) / seconds : 0, longest };"));
    figures.mouseMainMs = threadMs() - mainStart;
    figures.pagePaints = paints.pagePaints;
    figures.otherPaints = paints.otherPaints;
    if (frames.is_object()) {
        figures.fps = frames.value("fps", 0.0);
        figures.longestMs = frames.value("longest", 0.0);
    }
    drawnUpdates(page);
    if (const std::optional<MapCameraSnapshot> to = map.lastCamera())
        figures.movedDegrees
            = std::hypot(to->center.latitude - from.latitude, to->center.longitude - from.longitude);
    mainStart = threadMs();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kPanSteps; ++i) {
        script(page, QStringLiteral("orvanta.page.pan(12, 4); return true;"));
        drawnUpdates(page);
    }
    figures.panStepMs = timer.nsecsElapsed() / 1e6 / kPanSteps;
    figures.panMainMs = threadMs() - mainStart;
    return figures;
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

    // The same change as the program makes it: the cache writes the row while the Locations model,
    // the tab's memo and the map hold its list, the memo follows the one row, and the tab hands its
    // scene over. Each round from a quiet program (the workers done), as a user's change comes.
    {
        InMemoryPlacesStore store;
        // Records of their own, as a backend's answer is decoded: the lists above hold `cached`.
        store.places = QList<SavedPlace>(cached.cbegin(), cached.cend());
        PlacesState cache(&store);
        waitUntil([&] { return cache.places().size() == count && !cache.loading(); });
        // A backend's decoded answer is the cache's alone; the fake store's is its own list too.
        store.places.detach();
        PlacesListModel locations(&cache);
        HomeMapPlacesMemo cacheMemo;
        StoreSubscription follows = cache.listenPlaceChanges(
            [&](const PlacesChange& step) { cacheMemo.follow(step, cache.places()); });
        const auto deriveFromCache = [&] {
            cacheMemo.of(
                cache.places(), [&cache]() -> const QList<QString>& { return cache.foldedNames(); }, {}, {},
                MapPlaceFilters {}, NameOrder::original);
            changed.places = cacheMemo.visiblePlaces();
            const HomeMapPlacesMemo::SceneEdit edit = cacheMemo.handOver();
            changed.placesRevision = edit.revision;
            changed.placesEdit = edit.edit;
        };
        deriveFromCache();
        map->setScene(changed);
        updates = drawnUpdates(page);
        const QString id = cache.places().at(count / 2).id.value();
        QList<double> total, main;
        for (int round = 0; round < 5; ++round) {
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
            timer.restart();
            (void)run(cache.toggleVisitStatus(id));
            deriveFromCache();
            map->setScene(changed);
            main.append(timer.nsecsElapsed() / 1e6);
            const int now = drawnUpdates(page);
            total.append(timer.nsecsElapsed() / 1e6);
            if (now != updates + 1)
                std::printf("  round %d: the page was sent %d scenes, not 1\n", round, now - updates);
            updates = now;
        }
        std::printf("  rounds:");
        for (const double ms : total)
            std::printf(" %.1f", ms);
        std::printf(" ms\n");
        std::sort(total.begin(), total.end());
        std::sort(main.begin(), main.end());
        std::printf("one place changed until drawn, through the cache as the program does: median %.1f ms, "
                    "longest %.1f ms of 5 (budget 50), of which the main thread's median %.1f ms\n",
            total[2], total[4], main[2]);
        follows.cancel();
        cache.dispose();
        cached = changed.places;
    }

    // The same drags before and after a refocus (the window loses the focus to another and gets it
    // back, and the screen hands over its unchanged scene twice, as a rebuild does), each from the
    // regional view the page's own benchmark drags at.
    {
        const MapCameraSnapshot region { PlacePoint { 48, 8 }, 3000000, 0, 0 };
        QWidget* input = map->view()->browserView();
        while (input->focusProxy())
            input = input->focusProxy();
        runVoid(map->view()->restore(region));
        drawnUpdates(page);
        const DragFigures before = drag(*map, page, input, region.center);
        runVoid(map->view()->restore(region));
        updates = drawnUpdates(page);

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
        const int sent = drawnUpdates(page) - updates;
        const DragFigures after = drag(*map, page, input, region.center);
        std::printf("refocus (%s) and the same scene handed over twice: %.1f ms on the main thread; scenes "
                    "sent to the page: %d\n",
            left && back ? "the window lost and regained the focus" : "this display activates no window",
            handMs, sent);
        for (const auto& [when, figures] :
            { std::pair { "before the refocus", before }, std::pair { "after the refocus", after } }) {
            std::printf(
                "drag %s: by the mouse for 1 s (%.1f° moved) %.1f fps (budget 50), longest frame %.0f ms, "
                "%d pictures of the page shown, %d other widgets painted, main thread busy %.0f "
                "ms; by the page's pan, %d steps each drawn: %.1f ms a step, main thread %.0f ms\n",
                when, figures.movedDegrees, figures.fps, figures.longestMs, figures.pagePaints,
                figures.otherPaints, figures.mouseMainMs, kPanSteps, figures.panStepMs, figures.panMainMs);
        }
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
