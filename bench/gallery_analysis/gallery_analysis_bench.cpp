// The results of a gallery analysis against their budgets (same run):
//  - `GalleryAnalysis::receive` of 10,000 result rows (a quarter naming 500 shared places, the rest
//    capture positions and empty results) ≤ 3× the core JSON parse of the same rows;
//  - the views and the country counts over 2,000 candidates rebuilt in ≤ 16 ms (one frame).
#include "../figure_main.h"
#include "core/json.h"
#include "gallery/gallery_analysis.h"
#include "gallery/gallery_countries.h"

#include <QRandomGenerator>
#include <cstdio>
#include <map>
#include <string>

using namespace orvanta;

namespace {

constexpr int kRows = 10'000;
constexpr quint32 kSeed = 20261216;

// A photo with a distinct path but empty readers, so that no file is needed and the timings hold
// no disk access.
GalleryPhotoRef photoAt(int index)
{
    return std::make_shared<GalleryPhoto>(QStringLiteral("/bench/photos/%1.jpg").arg(index),
        GalleryPhoto::Reader(), GalleryPhoto::Reader(), std::nullopt, true, GalleryPhoto::MetadataReader());
}

// The provider id is derived from the name, so two rows that name the same place also carry the
// same id, as results for one shared place would.
Json placeOf(const std::string& name, double latitude, double longitude, const char* country)
{
    return Json { { "name", name }, { "latitude", latitude }, { "longitude", longitude },
        { "provider", "apple" },
        { "provider_id", "I" + std::to_string(std::hash<std::string> {}(name) % 100000) },
        { "country", country }, { "city", "Roma" }, { "address", "Via " + name } };
}

// Builds the result rows once, from a fixed seed, and keeps them as text. All three benchmarks
// start from this text, which is what makes their times comparable.
const QByteArray& rowText()
{
    static const QByteArray text = [] {
        QRandomGenerator random(kSeed);
        // Mixed on purpose of form: upper case, lower case and an empty code, so that the country
        // counts do not see only one kind.
        const char* countries[] = { "IT", "FR", "uk", "EL", "" };
        Json rows = Json::array();
        for (int i = 0; i < kRows; ++i) {
            Json locations = Json::array();
            // Of 10,000 rows, 2,500 name a shared sight (0), 5,000 have a capture position (1 and
            // 2) and 2,500 have no location (3).
            const int kind = i % 4;
            if (kind == 0) {
                // Everything about a sight follows from this number, so repeated draws give
                // identical places: 17 is "Sight 17" at latitude 41.817 with country code "uk" (17
                // % 5 = 2).
                const int place = int(random.bounded(500));
                locations.push_back(Json { { "name", "Sight " + std::to_string(place) },
                    { "search_query", "Sight " + std::to_string(place) + " Roma" }, { "region", "Lazio" },
                    { "types", { "monument" } }, { "confirmed", true },
                    { "place",
                        placeOf("Sight " + std::to_string(place), 41.8 + place * 0.001, 12.4,
                            countries[place % 5]) } });
            } else if (kind == 1 || kind == 2) {
                // Between 41 and 42 degrees, and the name contains the row number, so these places
                // are not shared between rows.
                const double latitude = 41.0 + random.generateDouble();
                locations.push_back(Json { { "name", "Street " + std::to_string(i) }, { "search_query", "" },
                    { "capture_position", true },
                    { "place", placeOf("Street " + std::to_string(i), latitude, 12.0, countries[i % 5]) } });
            }
            rows.push_back(Json {
                { "digest", "digest-" + std::to_string(i) }, { "result", { { "locations", locations } } } });
        }
        return QByteArray::fromStdString(rows.dump());
    }();
    return text;
}

// The yardstick for receive: turns the text into JSON and frees the result again in each
// iteration.
void parse(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(parseJson(rowText()));
}
BENCHMARK(parse)->Unit(benchmark::kMillisecond);

// Parsing and making the photos happen before the loop. Each iteration fills a new analysis, so
// results do not pile up from one to the next; creating and destroying it is part of the time.
void receive(benchmark::State& state)
{
    const Json rows = parseJson(rowText());
    QList<GalleryPhotoRef> photos;
    for (int i = 0; i < kRows; ++i)
        photos << photoAt(i);
    for (auto _ : state) {
        GalleryAnalysis analysis;
        analysis.archiveCheckDeferred = true;
        int at = 0;
        // `at` keeps row and photo in step: there is one photo for each of the kRows rows.
        for (const Json& row : rows) {
            analysis.receive(row["result"], photos[at], toQString(row["digest"]));
            ++at;
        }
        benchmark::DoNotOptimize(analysis.candidates.size());
    }
}
BENCHMARK(receive)->Unit(benchmark::kMillisecond);

// Fills one analysis before the loop, then times only the reading of its views.
void views(benchmark::State& state)
{
    GalleryAnalysis analysis;
    analysis.archiveCheckDeferred = true;
    const Json rows = parseJson(rowText());
    int at = 0;
    for (const Json& row : rows) {
        // Checked before each row, so filling stops as soon as 2,000 candidates are reached.
        if (analysis.candidates.size() >= 2000)
            break;
        analysis.receive(row["result"], photoAt(at), toQString(row["digest"]));
        ++at;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(analysis.locatedPhotos());
        benchmark::DoNotOptimize(analysis.unlocatedPhotos());
        benchmark::DoNotOptimize(analysis.pointsOfInterest());
        benchmark::DoNotOptimize(analysis.locationResults());
        // Asked for again as an argument of the country counts, so its cost is in the measured
        // time twice.
        benchmark::DoNotOptimize(analysis.unidentifiedPhotos());
        benchmark::DoNotOptimize(
            galleryCountryPhotoCounts(analysis.candidates, analysis.unidentifiedPhotos()));
    }
    // The number really reached, to be compared with the 2,000 that the printed figure names.
    state.counters["candidates"] = double(analysis.candidates.size());
}
BENCHMARK(views)->Unit(benchmark::kMillisecond);

// Keeps one time per benchmark name. Times are stored in the unit of the run, so the benchmarks
// must stay registered in milliseconds for the budgets to hold.
class Figures : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            m_ms[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    void printFigures() const
    {
        // The keys are bare function names. Adding an argument or UseRealTime() to a registration
        // changes its name, "views" to "views/real_time" for instance, and the lookup here has to
        // follow.
        const double parseMs = m_ms.count("parse") ? m_ms.at("parse") : 0;
        const double receiveMs = m_ms.count("receive") ? m_ms.at("receive") : 0;
        const double viewsMs = m_ms.count("views") ? m_ms.at("views") : 0;
        // The guard avoids a division by zero when the parse was not run.
        const double ratio = parseMs > 0 ? receiveMs / parseMs : 0;
        std::printf("receive of %d rows: %.1f ms = %.2f x the parse (%.1f ms); budget 3 x: %s\n", kRows,
            receiveMs, ratio, parseMs, ratio <= 3 ? "met" : "MISSED");
        std::printf("views and country counts over 2,000 candidates: %.2f ms; budget 16 ms: %s\n", viewsMs,
            viewsMs <= 16 ? "met" : "MISSED");
    }

private:
    std::map<std::string, double> m_ms;
};

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarksWithFigures<Figures>(argc, argv);
}
