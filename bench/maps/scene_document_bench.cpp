// The scene document a map page gets for 10,000 places (built and written as text) against writing
// the same places' rows as ordered_json, in the same run. Budget: at most twice as long.
#include "../figure_main.h"
#include "map/map_scene.h"

#include <cstdio>

using namespace orvanta;

namespace {

constexpr int kPlaces = 10000;

// Latitude repeats after 1,200 places and longitude after 3,400, so a pair of them would first
// recur at place 20,400 and all 10,000 points differ. Place 1250, for instance, lies at latitude
// -55 and longitude -45.
MapScene sceneOfPlaces()
{
    MapScene scene;
    scene.places.reserve(kPlaces);
    for (int i = 0; i < kPlaces; ++i) {
        SavedPlace place;
        place.id = QStringLiteral("5f0c6d4e-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
        place.name = QStringLiteral("Place number %1").arg(i);
        place.point = { -60 + (i % 1200) * 0.1, -170 + (i % 3400) * 0.1 };
        // Places 0, 3, 6 and so on carry no status, so the scene mixes places with and without
        // this optional value.
        place.visitStatus = i % 3 ? std::optional<QString>(QStringLiteral("visited")) : std::nullopt;
        place.city = QStringLiteral("City");
        place.country = QStringLiteral("CH");
        scene.places.push_back(place);
    }
    scene.onPlaceSelected = [](SavedPlace) {};
    return scene;
}

const MapScene& scene()
{
    // Built on the first call and kept, so both benchmarks write the very same places.
    static const MapScene instance = sceneOfPlaces();
    return instance;
}

void SceneDocument(benchmark::State& state)
{
    const MapDocumentContext context { false, false,
        QStringLiteral("The map service is not available yet.") };
    for (auto _ : state) {
        const std::string text = mapSceneDocument(scene(), context).dump();
        benchmark::DoNotOptimize(text.data());
    }
}

void RowsSerialisation(benchmark::State& state)
{
    Json rows = Json::array();
    // The rows are built ahead of the timed loop, so only writing them as text is measured here,
    // while the other benchmark also times building its document.
    for (const SavedPlace& place : scene().places) {
        Json row = place.toJson();
        row["id"] = toJson(*place.id);
        rows.push_back(std::move(row));
    }
    for (auto _ : state) {
        const std::string text = rows.dump();
        benchmark::DoNotOptimize(text.data());
    }
}

class FigureReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    void printFigures() const
    {
        // The keys are the registered function names: at() throws if one is renamed or a filter
        // leaves it out. The units cancel only while both registrations use the same one.
        const double document = m_times.at("SceneDocument");
        const double rows = m_times.at("RowsSerialisation");
        std::printf("scene document / rows serialisation: %.2f (budget 2.00)\n", document / rows);
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace

BENCHMARK(SceneDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(RowsSerialisation)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return runBenchmarksWithFigures<FigureReporter>(argc, argv);
}
