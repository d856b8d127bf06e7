// What the map tab derives from the cache on every build for 10,000 places: the filter options, the
// shown filters, the matching places and their name order (budget: 3× folding the 10,000 names once,
// in the same run, and within one 16 ms frame). A build takes the names the cache folded once per
// change (`FoldedPlaceNames`); `afterCacheChange` is the first build after a change, which folds.
#include "home/ui/home_map_tab.h"
#include "models/folded_name.h"
#include "models/folded_place_names.h"

#include <QRandomGenerator>
#include <benchmark/benchmark.h>

using namespace orvanta;

namespace {

// These lists only hold together as a set, because places refer to collections and tags by id.
struct Archive {
    QList<SavedPlace> places;
    QList<PlaceCollection> collections;
    QList<PlaceTag> tags;
};

const Archive& archive()
{
    // Built on the first call and shared after that. Each benchmark calls this before its timed
    // loop, so generating the places is not measured.
    static const Archive made = [] {
        const char* stems[]
            = { "Café", "Église", "Museo", "Straße", "Zürich", "Colosseo", "Łódź", "Playa", "Hôtel", "park" };
        // The fixed seed gives the same archive on every run, which keeps the timings comparable.
        QRandomGenerator random(7);
        Archive a;
        for (int c = 0; c < 40; ++c) {
            PlaceCollection collection;
            collection.id = QStringLiteral("c%1").arg(c);
            collection.name = QStringLiteral("Trip %1").arg(c);
            a.collections.append(collection);
        }
        for (int t = 0; t < 20; ++t) {
            PlaceTag tag;
            tag.id = QStringLiteral("t%1").arg(t);
            tag.name = QStringLiteral("Tag %1").arg(t);
            a.tags.append(tag);
        }
        for (int i = 0; i < 10000; ++i) {
            SavedPlace place;
            place.id = QString::number(i);
            // The bound must match the number of stems, since a larger one would read past the
            // array.
            place.name = QStringLiteral("%1 %2")
                             .arg(QString::fromUtf8(stems[random.bounded(10)]))
                             .arg(random.bounded(100000));
            // Latitude falls in [-85, 85) and longitude in [-175, 175); a draw of 100.0 for the
            // first gives latitude 15.
            place.point = { random.bounded(170.0) - 85, random.bounded(350.0) - 175 };
            place.visitStatus = random.bounded(2) ? QStringLiteral("visited") : QStringLiteral("wish");
            // The bounds here and for tags match the loops above, so every id refers to an entry
            // that exists: c0 to c39 and t0 to t19.
            place.collectionIds = { QStringLiteral("c%1").arg(random.bounded(40)) };
            place.tagIds = { QStringLiteral("t%1").arg(random.bounded(20)) };
            a.places.append(place);
        }
        return a;
    }();
    return made;
}

void visiblePlaces(benchmark::State& state, MapPlaceFilters filters, NameOrder order)
{
    const Archive& a = archive();
    // Kept outside the loop so that iterations share one set of folded names, as builds do between
    // changes.
    const FoldedPlaceNames folded;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            homeMapPlaces(a.places, folded.of(a.places), a.collections, a.tags, filters, order));
}

void afterCacheChange(benchmark::State& state)
{
    const Archive& a = archive();
    for (auto _ : state) {
        // Made anew in each iteration, so no folded names carry over and every build pays for
        // folding.
        const FoldedPlaceNames folded;
        benchmark::DoNotOptimize(homeMapPlaces(
            a.places, folded.of(a.places), a.collections, a.tags, MapPlaceFilters {}, NameOrder::ascending));
    }
}

// The yardstick for the budget: one iteration folds all 10,000 names, so its time compares
// directly with one build above.
void foldNamesOnce(benchmark::State& state)
{
    const Archive& a = archive();
    for (auto _ : state)
        for (const SavedPlace& place : a.places)
            benchmark::DoNotOptimize(foldedName(place.name));
}

} // namespace

BENCHMARK_CAPTURE(visiblePlaces, allInCacheOrder, MapPlaceFilters {}, NameOrder::original)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(visiblePlaces, allAscending, MapPlaceFilters {}, NameOrder::ascending)
    ->Unit(benchmark::kMillisecond);
// The keys carry a kind before the id, here one collection and one tag. About half the places are
// visited, one in 40 is in c1 and one in 20 has t2.
BENCHMARK_CAPTURE(visiblePlaces, visitedInTwoCollectionsDescending,
    (MapPlaceFilters {
        QStringLiteral("visited"), { QStringLiteral("collection:c1"), QStringLiteral("tag:t2") } }),
    NameOrder::descending)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(afterCacheChange)->Unit(benchmark::kMillisecond);
BENCHMARK(foldNamesOnce)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
