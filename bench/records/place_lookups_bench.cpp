// A place added to 100,000 cached places (first, where the cache puts new ones) and another removed
// from their middle, each change followed by the look-ups the screens make next (a place by id, the
// same place as a given one, the folded names): the index and the folded names following the one
// place, against indexing and folding the new list anew (the yardstick: what every addition and
// removal cost before). The new lists themselves (a copy of the archive's records each, which the
// cache makes either way) are made outside the timing. Budget: each change with its look-ups within
// a 16 ms frame, so the pair within 32 ms.
//     build/bench/records/place_lookups_bench
#include "models/folded_place_names.h"
#include "models/saved_place_index.h"

#include <QRandomGenerator>
#include <benchmark/benchmark.h>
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

} // namespace

BENCHMARK(followed)->Unit(benchmark::kMillisecond);
BENCHMARK(indexedAgain)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
