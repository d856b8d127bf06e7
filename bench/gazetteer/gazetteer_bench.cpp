// The stand-in answers "which city is this photo or place in" from the gazetteer; these measure one
// nearest-city question within 20 km (the job's radius) and 25 km (the photo action's) through the
// grid, against a scan of all 24,000 cities, and building the grid.
#include "backend/gateway/gazetteer.h"

#include <benchmark/benchmark.h>
#include <random>
#include <vector>

using namespace orvanta::backend;

namespace {

// Points near cities (the common case) and anywhere on the globe (mostly sea: the empty answer).
std::vector<std::pair<double, double>> points(bool nearCities)
{
    const auto& cities = Gazetteer::geonames().cities();
    std::mt19937 random(7);
    std::uniform_real_distribution<double> offset(-0.1, 0.1), latitude(-80, 80), longitude(-180, 180);
    std::uniform_int_distribution<std::size_t> pick(0, cities.size() - 1);
    std::vector<std::pair<double, double>> out;
    for (int i = 0; i < 1024; ++i) {
        if (nearCities) {
            const GazetteerCity& city = cities[pick(random)];
            out.emplace_back(city.latitude + offset(random), city.longitude + offset(random));
        } else {
            out.emplace_back(latitude(random), longitude(random));
        }
    }
    return out;
}

void nearestOnTheGrid(benchmark::State& state)
{
    const Gazetteer& gazetteer = Gazetteer::geonames();
    const auto queries = points(state.range(0) != 0);
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& [latitude, longitude] = queries[i++ % queries.size()];
        benchmark::DoNotOptimize(gazetteer.nearestIndex(latitude, longitude, 20000));
    }
}
BENCHMARK(nearestOnTheGrid)->Arg(1)->Arg(0);

void nearestByScan(benchmark::State& state)
{
    const auto& cities = Gazetteer::geonames().cities();
    const auto queries = points(true);
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& [latitude, longitude] = queries[i++ % queries.size()];
        double best = 25000;
        int found = -1;
        for (std::size_t c = 0; c < cities.size(); ++c) {
            const double d
                = Gazetteer::distanceMetres(latitude, longitude, cities[c].latitude, cities[c].longitude);
            if (d < best) {
                best = d;
                found = int(c);
            }
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(nearestByScan);

void buildTheGrid(benchmark::State& state)
{
    const auto& cities = Gazetteer::geonames().cities();
    for (auto _ : state) {
        Gazetteer copy(cities);
        benchmark::DoNotOptimize(copy.cities().data());
    }
}
BENCHMARK(buildTheGrid)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
