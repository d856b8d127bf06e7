// A place added to 100,000 cached places (first, where the cache puts new ones) and another removed
// from their middle, each change followed by the look-ups the screens make next (a place by id, the
// same place as a given one, the folded names): the index and the folded names following the one
// place, against indexing and folding the new list anew (the yardstick: what every addition and
// removal cost before). The new lists themselves (a copy of the archive's records each, which the
// cache makes either way) are made outside the timing. Budget: each change with its look-ups within
// a 16 ms frame, so the pair within 32 ms.
// Also web information filled for 20 places in one turn while a screen's list shares the cache's:
// the list copied once per place, as the fills were taken before, against once for all of them;
// budget 1.2× one copy of the list (copyOnce, the yardstick).
// And one place's visit status toggled through the cache at 100,000 places until the map's scene
// holds it, with the home's holders of the list in place (the Locations model and the map's memo
// following each change, the scene the map was handed) and with the cache alone; budget 50 ms for
// the whole change until drawn, of which this is the program's share before the page.
//     build/bench/records/place_lookups_bench
#include "home/ui/home_map_tab.h"
#include "map/map_scene.h"
#include "models/folded_place_names.h"
#include "models/saved_place_index.h"
#include "services/places_store_fake.h"
#include "state/places_list_model.h"
#include "state/places_state.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRandomGenerator>
#include <array>
#include <benchmark/benchmark.h>
#include <memory>
#include <utility>

using namespace orvanta;

namespace {

constexpr int kPlaces = 100000;
// New places come first; a deleted one may stand anywhere.
constexpr int kRemovedRow = kPlaces / 2;

const QList<SavedPlace>& archive()
{
    static const QList<SavedPlace> made = [] {
        const char* stems[]
            = { "Café", "Église", "Museo", "Straße", "Zürich", "Colosseo", "Łódź", "Playa", "Hôtel", "park" };
        QRandomGenerator random(11);
        QList<SavedPlace> places;
        places.reserve(kPlaces);
        for (int i = 0; i < kPlaces; ++i) {
            SavedPlace place;
            place.id = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
            place.name = QStringLiteral("%1 %2")
                             .arg(QString::fromUtf8(stems[random.bounded(10)]))
                             .arg(random.bounded(100000));
            place.provider = QStringLiteral("osm");
            place.providerId = QStringLiteral("node/%1").arg(i);
            place.point = { random.bounded(170.0) - 85, random.bounded(350.0) - 175 };
            places.append(place);
        }
        return places;
    }();
    return made;
}

SavedPlace addedPlace(int serial)
{
    SavedPlace place;
    place.id = QStringLiteral("00000000-0000-4000-9000-%1").arg(serial, 12, 10, QLatin1Char('0'));
    place.name = QString::fromUtf8("Ölberg");
    place.provider = QStringLiteral("osm");
    place.providerId = QStringLiteral("node/999999");
    place.point = { 47.5, 9.7 };
    return place;
}

void lookUps(const SavedPlaceIndex& index, const FoldedPlaceNames& folded, const QList<SavedPlace>& places)
{
    benchmark::DoNotOptimize(index.indexOfId(places, places.at(kPlaces / 2).id.value()));
    benchmark::DoNotOptimize(index.indexOfSamePlace(places, places.at(kPlaces / 3)));
    benchmark::DoNotOptimize(folded.of(places).size());
}

void addAndRemove(benchmark::State& state, bool follow)
{
    QList<SavedPlace> places = archive();
    int serial = 0;
    const SavedPlaceIndex index;
    const FoldedPlaceNames folded;
    lookUps(index, folded, places);
    for (auto _ : state) {
        // The new lists are made as the cache makes them, outside the timing: both sides pay that.
        state.PauseTiming();
        QList<SavedPlace> more = places;
        more.prepend(addedPlace(++serial));
        QList<SavedPlace> fewer = more;
        const SavedPlace removed = fewer.takeAt(kRemovedRow);
        QList<SavedPlace> before = std::exchange(places, {});
        state.ResumeTiming();
        if (follow) {
            index.followInserted(more, 0);
            folded.followInserted(more, 0);
        }
        lookUps(index, folded, more);
        if (follow) {
            index.followRemoved(fewer, kRemovedRow, removed);
            folded.followRemoved(fewer, kRemovedRow);
        }
        lookUps(index, folded, fewer);
        state.PauseTiming();
        places = std::move(fewer);
        before = {};
        more = {};
        state.ResumeTiming();
    }
}

void followed(benchmark::State& state)
{
    addAndRemove(state, true);
}

void indexedAgain(benchmark::State& state)
{
    addAndRemove(state, false);
}

// Web information filled for 20 places in one turn at 100,000 places, while a list on screen shares
// the cache's: each row written into its own copy of the list, the index and the folded names
// following each (as the fills were taken before), against all rows written into one copy and
// followed together. The replaced lists are freed outside the timing (the cache hands them to a
// worker).
void fills(benchmark::State& state, bool together)
{
    constexpr int kFills = 20;
    QList<SavedPlace> places = archive();
    const SavedPlaceIndex index;
    const FoldedPlaceNames folded;
    lookUps(index, folded, places);
    const Json information { { "opening_hours", "Daily 9-19" } };
    int round = 0;
    std::vector<QList<SavedPlace>> replaced;
    for (auto _ : state) {
        replaced.push_back(places); // the list a screen holds, sharing the cache's
        QList<std::pair<int, SavedPlace>> written;
        QList<int> rows;
        for (int i = 0; i < kFills; ++i) {
            const int row = (round * 7919 + i * 4999) % kPlaces;
            if (!together) {
                replaced.push_back(places);
                const SavedPlace was = places.at(row);
                places[row] = was.withWebInformation(information);
                index.follow(places, { { row, was } });
                folded.follow(places, { row });
                continue;
            }
            written.append({ row, places.at(row) });
            rows.append(row);
            places[row] = places.at(row).withWebInformation(information);
        }
        if (together) {
            index.follow(places, written);
            folded.follow(places, rows);
        }
        lookUps(index, folded, places);
        ++round;
        state.PauseTiming();
        replaced.clear();
        state.ResumeTiming();
    }
}

// The yardstick of both: one copy of the list of 100,000 places (freed outside the timing).
void copyOnce(benchmark::State& state)
{
    const QList<SavedPlace>& places = archive();
    for (auto _ : state) {
        QList<SavedPlace> copy = places;
        copy.detach();
        state.PauseTiming();
        copy = {};
        state.ResumeTiming();
    }
}

void fillsOneByOne(benchmark::State& state)
{
    fills(state, false);
}

void fillsTogether(benchmark::State& state)
{
    fills(state, true);
}

// One place's visit status toggled through the cache (the store answers at once), until the map's
// scene holds it: the cache writes the row, the lists hear the one row, and the home rebuilds the
// map's scene from its memo as the shell does on every change. With `screens`, the Locations model
// and the map's memo and scene hold the list as on the home; without, the cache is alone.
void statusThroughCache(benchmark::State& state, bool screens)
{
    InMemoryPlacesStore store;
    store.places = archive();
    PlacesState cache(&store);
    while (cache.places().size() != kPlaces || cache.loading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);

    std::unique_ptr<PlacesListModel> model;
    HomeMapPlacesMemo memo;
    MapScene scene; // what the map was handed last
    StoreSubscription memoFollows;
    QElapsedTimer timer;
    double modelMs = 0;
    const auto buildScene = [&] {
        memo.of(
            cache.places(), [&cache]() -> const QList<QString>& { return cache.foldedNames(); },
            cache.collections(), cache.tags(), MapPlaceFilters {}, NameOrder::original);
        scene.places = homeMapScenePlaces(memo.visiblePlaces(), std::nullopt);
        const HomeMapPlacesMemo::SceneEdit edit = memo.handOver();
        scene.placesRevision = edit.revision;
        scene.placesEdit = edit.edit;
    };
    std::optional<Listenable::ListenerId> sceneListener;
    if (screens) {
        model = std::make_unique<PlacesListModel>(&cache);
        QObject::connect(
            model.get(), &QAbstractItemModel::dataChanged, [&] { modelMs = timer.nsecsElapsed() / 1e6; });
        memoFollows
            = cache.listenPlaceChanges([&](const PlacesChange& step) { memo.follow(step, cache.places()); });
        buildScene();
        sceneListener.emplace(cache.addListener(buildScene));
    }
    benchmark::DoNotOptimize(cache.foldedNames().size());

    const int row = kPlaces / 2;
    const QString id = cache.places().at(row).id.value();
    double modelTotal = 0;
    int copied = 0;
    std::array<const SavedPlace*, 2> lists { cache.places().constData(), nullptr };
    for (auto _ : state) {
        modelMs = -1;
        timer.start();
        const QString wanted = cache.places().at(row).visitStatus == QLatin1String("visited")
            ? QStringLiteral("wish")
            : QStringLiteral("visited");
        QCoro::Task<SavedPlace> toggle = cache.toggleVisitStatus(id);
        // The store answers at once, so the whole change runs within the call.
        const QList<SavedPlace>& drawn = screens ? scene.places : cache.places();
        if (drawn.at(row).visitStatus != wanted) {
            state.SkipWithError("the change did not reach the scene within the call");
            break;
        }
        if (screens && modelMs < 0) {
            state.SkipWithError("the Locations model was not told of the change");
            break;
        }
        modelTotal += modelMs;
        // Outside the timing's concern but beside it: whether the write made a new list.
        // A write may move to the list the screens let go of after the write before; only a list
        // neither of the last two writes left is a copy.
        const SavedPlace* now = cache.places().constData();
        copied += now != lists[0] && now != lists[1];
        lists = { now, lists[0] };
    }
    if (sceneListener)
        cache.removeListener(*sceneListener);
    const double iterations = std::max<benchmark::IterationCount>(1, state.iterations());
    // The share of changes that copied the cache's list (1: every one).
    state.counters["list_copied"] = copied / iterations;
    if (screens)
        state.counters["model_dataChanged_ms"] = modelTotal / iterations;
}

void statusWithScreens(benchmark::State& state)
{
    statusThroughCache(state, true);
}

void statusCacheAlone(benchmark::State& state)
{
    statusThroughCache(state, false);
}

} // namespace

BENCHMARK(copyOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(fillsOneByOne)->Unit(benchmark::kMillisecond);
BENCHMARK(fillsTogether)->Unit(benchmark::kMillisecond);
BENCHMARK(followed)->Unit(benchmark::kMillisecond);
BENCHMARK(indexedAgain)->Unit(benchmark::kMillisecond);
BENCHMARK(statusCacheAlone)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(statusWithScreens)->Unit(benchmark::kMillisecond)->MinTime(2);

int main(int argc, char** argv)
{
    // The cache loads through the event loop and frees replaced lists on a worker.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
