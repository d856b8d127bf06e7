// A tour of 300 stops opened at an archive of 100,000 saved places (budget: 500 ms to the page
// laid out and painted). "Before" is the check every stop row used to make, each stop against every
// saved place; "after" opens the page, whose look-ups go through the places cache's index.
#include "../widget_main.h"
#include "localization_scope.h"
#include "models/saved_place_index.h"
#include "services/places_store_fake.h"
#include "toolkit/navigator.h"
#include "tours/ui/tour_detail.h"
#include "tours/ui/tour_editor.h"

#include <QCoreApplication>
#include <QVBoxLayout>
#include <algorithm>

using namespace orvanta;

namespace {

constexpr int kPlaces = 100000;
constexpr int kStops = 300;

SavedPlace placeAt(int i)
{
    SavedPlace place;
    place.id = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
    place.name = QStringLiteral("Place %1").arg(i);
    place.point = { 40.0 + (i % 1000) * 0.01, 5.0 + (i / 1000) * 0.01 };
    return place;
}

const QList<SavedPlace>& archive()
{
    static const QList<SavedPlace> places = [] {
        QList<SavedPlace> list;
        list.reserve(kPlaces);
        for (int i = 0; i < kPlaces; ++i)
            list << placeAt(i);
        return list;
    }();
    return places;
}

QList<TourStop> stops()
{
    QList<TourStop> list;
    for (int i = 0; i < kStops; ++i) {
        // Every third stop is one of the saved places; the rest are new to the archive.
        SavedPlace place = i % 3 == 0 ? placeAt(i * 300) : placeAt(kPlaces + i);
        if (i % 3 != 0)
            place.id.reset();
        list << TourStop(place, QStringLiteral("s%1").arg(i), std::nullopt, 1 + i / 30);
    }
    return list;
}

Json tourOf(const QList<TourStop>& list)
{
    Json rows = Json::array();
    for (int i = 0; i < list.size(); ++i)
        rows.push_back(list[i].toJson(i));
    return Json { { "id", "7f2f3c1e-5a6b-4c7d-8e9f-0a1b2c3d4e5f" }, { "name", "Long road" },
        { "duration_days", 10 }, { "mode", "driving" }, { "tour_stops", rows } };
}

void BM_Before_EveryStopAgainstEveryPlace(benchmark::State& state)
{
    const QList<TourStop> list = stops();
    const QList<SavedPlace>& saved = archive();
    for (auto _ : state) {
        int onMap = 0;
        for (const TourStop& stop : list)
            onMap += std::any_of(saved.begin(), saved.end(),
                [&stop](const SavedPlace& place) { return tourStopAlreadySaved(place, stop); });
        benchmark::DoNotOptimize(onMap);
    }
}
BENCHMARK(BM_Before_EveryStopAgainstEveryPlace)->Unit(benchmark::kMillisecond)->Iterations(2);

// The part of opening that indexes the saved places (once per page).
void BM_IndexTheSavedPlaces(benchmark::State& state)
{
    for (auto _ : state) {
        const SavedPlaceIndex index;
        benchmark::DoNotOptimize(index.indexOfId(archive(), QStringLiteral("none")));
    }
}
BENCHMARK(BM_IndexTheSavedPlaces)->Unit(benchmark::kMillisecond)->Iterations(3);

// The page opened from the Tours tab, which hands it the places cache's index (built once per
// change of the archive, not per page): the index is built before the timing starts.
void BM_OpenTourDetail(benchmark::State& state)
{
    const Json tour = tourOf(stops());
    InMemoryPlacesStore store;
    const SavedPlaceIndex cacheIndex;
    benchmark::DoNotOptimize(cacheIndex.indexOfId(archive(), QStringLiteral("none")));
    for (auto _ : state) {
        state.PauseTiming();
        QWidget window;
        installLocalizations(&window);
        window.resize(700, 900);
        auto* navigator = new Navigator(&window);
        navigator->resize(window.size());
        navigator->pushRoute(new Route(new QWidget, Route::Kind::page, QStringLiteral("first")));
        window.show();
        QCoreApplication::processEvents();
        TourDetailArgs args;
        args.store = &store;
        args.tour = tour;
        args.readOnly = true;
        args.savedPlaces = archive();
        args.placeIndex = &cacheIndex;
        state.ResumeTiming();
        auto* page = new TourDetail(std::move(args), navigator);
        navigator->pushRoute(new Route(page, Route::Kind::page, QStringLiteral("tour-detail")));
        QCoreApplication::processEvents();
        window.repaint();
        state.PauseTiming();
        delete navigator;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenTourDetail)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The editor of the same tour at the same archive (budget: 500 ms to laid out and painted, and
// nothing left busy after).
void BM_OpenTourEditor(benchmark::State& state)
{
    const Json tour = tourOf(stops());
    InMemoryPlacesStore store;
    for (auto _ : state) {
        state.PauseTiming();
        QWidget window;
        installLocalizations(&window);
        window.resize(700, 900);
        auto* navigator = new Navigator(&window);
        navigator->resize(window.size());
        navigator->pushRoute(new Route(new QWidget, Route::Kind::page, QStringLiteral("first")));
        window.show();
        QCoreApplication::processEvents();
        TourEditorArgs args;
        args.store = &store;
        args.tour = tour;
        args.savedPlaces = archive();
        state.ResumeTiming();
        auto* editor = new TourEditor(args, tourEditorContent(args), navigator);
        navigator->pushRoute(new Route(editor, Route::Kind::page, QStringLiteral("tour-editor")));
        QCoreApplication::processEvents();
        window.repaint();
        // Whatever the editor left to do on later turns of the event loop counts as well.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        state.PauseTiming();
        delete navigator;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenTourEditor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(argc, argv);
}
