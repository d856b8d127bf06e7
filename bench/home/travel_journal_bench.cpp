// The Locations list over 10,000 places. A keystroke (filter, search and order) against a plain
// substring scan of the 10,000 folded names, same run (budget 2×, and one 16 ms frame); the travel
// statistics of the 10,000 places against serialising their rows (budget 3×). Both the statistics
// and the name orders are made once per change of the cache, not per keystroke: `cacheChange` is
// that once-per-change work.
#include "home/travel_summary.h"
#include "home/ui/travel_journal_page.h"
#include "models/folded_place_names.h"

#include <QRandomGenerator>
#include <benchmark/benchmark.h>

using namespace orvanta;

namespace {

const QList<SavedPlace>& archive()
{
    static const QList<SavedPlace> made = [] {
        const char* stems[]
            = { "Café", "Église", "Museo", "Straße", "Zürich", "Colosseo", "Łódź", "Playa", "Hôtel", "park" };
        const char* cities[] = { "Paris", "Roma", "Wien", "Zürich", "", "Lisboa" };
        const char* countries[] = { "FR", "IT", "AT", "CH", "", "PT", "UK" };
        QRandomGenerator random(11);
        QList<SavedPlace> places;
        for (int i = 0; i < 10000; ++i) {
            SavedPlace place;
            place.id = QString::number(i);
            place.name = QStringLiteral("%1 %2")
                             .arg(QString::fromUtf8(stems[random.bounded(10)]))
                             .arg(random.bounded(100000));
            place.point = { random.bounded(170.0) - 85, random.bounded(350.0) - 175 };
            place.visitStatus = random.bounded(2) ? QStringLiteral("visited") : QStringLiteral("wish");
            place.city = QString::fromUtf8(cities[random.bounded(6)]);
            place.country = QString::fromUtf8(countries[random.bounded(7)]);
            places.append(place);
        }
        return places;
    }();
    return made;
}

const QList<QString>& foldedNames()
{
    static const FoldedPlaceNames cache;
    return cache.of(archive());
}

void keystroke(benchmark::State& state, const char* query, QString filter, NameOrder order)
{
    TravelJournalPlaces derived;
    derived.setPlaces(archive(), foldedNames());
    derived.shown({}, kVisitFilterAll, order); // the order is made once per cache change
    const QString text = QString::fromUtf8(query);
    for (auto _ : state)
        benchmark::DoNotOptimize(derived.shown(travelSearchTokens(text), filter, order));
}

void substringScan(benchmark::State& state)
{
    const QList<QString>& names = foldedNames();
    const QString token = QStringLiteral("cafe 1");
    for (auto _ : state) {
        qsizetype hits = 0;
        for (const QString& name : names)
            hits += name.contains(token) ? 1 : 0;
        benchmark::DoNotOptimize(hits);
    }
}

void cacheChange(benchmark::State& state)
{
    for (auto _ : state) {
        TravelJournalPlaces derived;
        derived.setPlaces(archive(), foldedNames());
        benchmark::DoNotOptimize(derived.shown({}, kVisitFilterAll, NameOrder::ascending));
    }
}

void summaryFromPlaces(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(TravelSummary::fromPlaces(archive()));
}

void serialiseRows(benchmark::State& state)
{
    for (auto _ : state)
        for (const SavedPlace& place : archive())
            benchmark::DoNotOptimize(place.toJson());
}

} // namespace

BENCHMARK_CAPTURE(keystroke, searchAllAscending, "cafe 1", kVisitFilterAll, NameOrder::ascending)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(keystroke, searchVisitedDescending, "cafe 1", kVisitFilterVisited, NameOrder::descending)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(keystroke, blankAllAscending, " ", kVisitFilterAll, NameOrder::ascending)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(substringScan)->Unit(benchmark::kMillisecond);
BENCHMARK(cacheChange)->Unit(benchmark::kMillisecond);
BENCHMARK(summaryFromPlaces)->Unit(benchmark::kMillisecond);
BENCHMARK(serialiseRows)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
