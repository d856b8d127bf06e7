// The Locations list over 10,000 places: the travel statistics of the 10,000 places against
// serialising their rows (budget 3×). The statistics are made once per change of the places, not
// per keystroke (a keystroke is measured through the page in locations_model_bench).
#include "home/travel_summary.h"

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

BENCHMARK(summaryFromPlaces)->Unit(benchmark::kMillisecond);
BENCHMARK(serialiseRows)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
