// Ordering 10,000 place names against a stable sort of their folded keys computed beforehand (budget:
// 2 times). The painted lists of places have benches of their own (bench/home, location_photos_bench).
#include "models/folded_name.h"
#include "models/name_order.h"
#include "widget_main.h"

#include <QRandomGenerator>
#include <algorithm>
#include <benchmark/benchmark.h>

using namespace orvanta;

namespace {

constexpr int kPlaces = 10000;

// Built on the first call and kept, so both benchmarks order the same list; the fixed seed repeats
// it from run to run.
const QStringList& names()
{
    static const QStringList list = [] {
        const char* stems[]
            = { "Café", "Église", "Museo", "Straße", "Zürich", "Ærø", "Łódź", "Playa", "Hôtel", "park" };
        QRandomGenerator random(7);
        QStringList out;
        // Indexes 0, 3, 6 and so on end in "   Süd ", with three spaces before the word and one
        // after; the others end in " Nord".
        for (int i = 0; i < kPlaces; ++i)
            out << QStringLiteral("%1 %2 %3")
                       .arg(QString::fromUtf8(stems[random.bounded(10)]))
                       .arg(random.bounded(100000))
                       .arg(i % 3 ? QStringLiteral("Nord") : QStringLiteral("  Süd "));
        return out;
    }();
    return list;
}

void orderedNamesAscending(benchmark::State& state)
{
    const QStringList& list = names();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            orderedNames(list, NameOrder::ascending, [](const QString& name) { return name; }));
}

// Folding happens before the timed loop, so a round costs one copy of the pairs and one sort.
void stableSortOfFoldedKeys(benchmark::State& state)
{
    std::vector<std::pair<QString, int>> keys;
    for (int i = 0; i < kPlaces; ++i)
        keys.emplace_back(foldedName(names()[i]), i);
    for (auto _ : state) {
        // Sorting `keys` itself would hand every round after the first an already sorted input.
        auto copy = keys;
        // Only the folded keys are compared; names with equal keys stay in index order because the
        // sort is stable.
        std::stable_sort(
            copy.begin(), copy.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        benchmark::DoNotOptimize(copy);
    }
}

BENCHMARK(orderedNamesAscending)->Unit(benchmark::kMillisecond);
BENCHMARK(stableSortOfFoldedKeys)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(argc, argv);
}
