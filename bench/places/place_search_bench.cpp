// One keystroke of the place search over 10,000 saved places: matching their folded keys against a
// query (budget: 16 ms, one frame), against folding every place afresh as a screen without a key cache
// would on each keystroke.
#include "models/folded_name.h"
#include "places/ui/place_search_page.h"

#include <QRandomGenerator>
#include <benchmark/benchmark.h>

using namespace orvanta;

namespace {

QList<SavedPlace> searchPlaces()
{
    const char* stems[]
        = { "Café", "Église", "Museo", "Straße", "Zürich", "Colosseo", "Łódź", "Playa", "Hôtel", "park" };
    const char* cities[] = { "Rome", "Paris", "Kraków", "Zürich", "Sevilla" };
    const char* countries[] = { "IT", "FR", "PL", "CH", "ES" };
    QRandomGenerator random(11);
    QList<SavedPlace> list;
    for (int i = 0; i < 10000; ++i) {
        SavedPlace place;
        place.id = QString::number(i);
        place.name = QStringLiteral("%1 %2")
                         .arg(QString::fromUtf8(stems[random.bounded(10)]))
                         .arg(random.bounded(100000));
        const int where = int(random.bounded(5));
        place.city = QString::fromUtf8(cities[where]);
        place.country = QString::fromLatin1(countries[where]);
        place.address = QStringLiteral("Via %1 %2")
                            .arg(random.bounded(500))
                            .arg(QString::fromUtf8(stems[random.bounded(10)]));
        list.append(place);
    }
    return list;
}

void matchCachedKeys(benchmark::State& state, const char* query)
{
    const SavedPlaceMatcher matcher(searchPlaces());
    const QString text = QString::fromUtf8(query);
    for (auto _ : state)
        benchmark::DoNotOptimize(matcher.matches(text));
}

void matchFoldingEveryPlace(benchmark::State& state)
{
    const QList<SavedPlace> places = searchPlaces();
    const QString text = QStringLiteral("col rom");
    for (auto _ : state) {
        // What a screen without cached keys does: fold, then match.
        const SavedPlaceMatcher matcher(places);
        benchmark::DoNotOptimize(matcher.matches(text));
    }
}

} // namespace

BENCHMARK_CAPTURE(matchCachedKeys, tokens, "col rom")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(matchCachedKeys, everyPlace, "")->Unit(benchmark::kMillisecond);
BENCHMARK(matchFoldingEveryPlace)->Unit(benchmark::kMillisecond);
