// The import decoder on generated 100,000-place files, with its limits lifted:
//  (a) decode against the bare parse of the same bytes: ordered_json for GeoJSON, a QXmlStreamReader
//      pass for GPX, a quote-aware CSV tokeniser for CSV; budgets 2×, 2×, 3×;
//  (b) decode against GPSBabel converting the same file to unicsv (whole process); budget 1.5×;
//  (c) throughput of each decode (budget at least 25 MB/s for a 20 MiB file);
//  (d) the time to refuse a 20 MiB, 100,000-row CSV with the product's limits (IMPORT_ROWS);
//  (e) a CSV whose header has 100,000 columns and one of 16 MB (1,600,000 columns), with one row:
//      the header's check must grow linearly with its columns (budget: 16× the columns in at most
//      32× the time).
#include "../figure_main.h"
#include "core/errors.h"
#include "core/json.h"
#include "transfer/places_import.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <map>

using namespace orvanta;

namespace {

// Measures how fast place files are decoded, checks each result, and turns the timings into ratios
// against set budgets. One shared corpus holds three generated files, both as bytes for the
// in-process decoders and on disk for the external converter, and is built on first use, ahead of
// the timed loops. Each benchmark reports to FigureReporter, which keeps one time in milliseconds
// per function name; printFigures then looks the times up by those same names. Renaming a
// benchmark function therefore needs the same change in printFigures, or its figure drops out.
// Changing this count also affects the padding, the lifted limits and the size checks.
constexpr int kPlaces = 100'000;

ImportLimits liftedLimits()
{
    // Only these three limits are raised; the others keep their defaults. The cast comes before
    // the shift because 1 << 32 does not fit an int; the result is 4 GiB. The place limit becomes
    // 1,000,000, ten times what the corpus holds.
    ImportLimits limits;
    limits.maxFileBytes = qint64(1) << 32;
    limits.maxZipDeclaredBytes = qint64(1) << 32;
    limits.maxPlaces = 10 * kPlaces;
    return limits;
}

double latitudeOf(int i)
{
    // The grid restarts every 12,000 places, and the tiny last term keeps the rounds apart: place
    // 0 lies at -60, place 12,000 at -59.9988. Over 100,000 places that term stays below the 0.01
    // step, so the latitude stays under 60.
    return -60 + (i % 12000) * 0.01 + i * 1e-7;
}

double longitudeOf(int i)
{
    // The same scheme with a longer cycle: place 34,000 lies at -169.9966, not back at -170, and
    // the largest value stays below 170. The two cycles differ in length, so latitude and
    // longitude do not restart together.
    return -170 + (i % 34000) * 0.01 + i * 1e-7;
}

QByteArray geoJson(const QByteArray& padding)
{
    // The notes key is written even when the padding is empty, so `sized` measures its cost in the
    // bare file and each padding byte then adds exactly one byte per place.
    const QByteArray filler = ",\"notes\":\"" + padding + "\"";
    QByteArray out = "{\"type\":\"FeatureCollection\",\"features\":[";
    for (int i = 0; i < kPlaces; ++i) {
        // The comma goes before each feature but the first, because JSON allows none after the
        // last.
        if (i)
            out += ",";
        out += "{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":["
            + QByteArray::number(longitudeOf(i), 'g', 8) + "," + QByteArray::number(latitudeOf(i), 'g', 8)
            + "]},\"properties\":{\"name\":\"Bar " + QByteArray::number(i) + "\",\"address\":\"Via "
            + QByteArray::number(i % 300) + "\",\"category\":\"bar\",\"rating\":4.5,\"tags\":\"Cene;Amici\""
            + filler + "}}";
    }
    return out + "]}";
}

QByteArray csv(const QByteArray& filler)
{
    // Italian and French column names; quoted fields with separators and doubled quotes.
    QByteArray out = "Nom,Indirizzo,Latitudine,Longitudine,Descrizione,Valutazione,Gruppo\r\n";
    for (int i = 0; i < kPlaces; ++i)
        out += "\"Caff\xC3\xA8 \"\"Roma\"\" " + QByteArray::number(i) + "\",\"Via Po "
            + QByteArray::number(i % 300) + ", Torino\"," + QByteArray::number(latitudeOf(i), 'g', 8) + ","
            + QByteArray::number(longitudeOf(i), 'g', 8) + ",\"Colazione, pranzo e cena" + filler
            + "\",4,\"Bar|Torino\"\r\n";
    // Each row ends in a line break and none stands inside a field, so RefuseCsv can count rows by
    // counting line feeds and RawCsv needs no step for an unfinished last line.
    return out;
}

QByteArray gpx(const QByteArray& filler)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<gpx version=\"1.1\" creator=\"bench\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
    // The padding goes into the description as plain letters, which need no escaping in XML, nor
    // in JSON or CSV, so one filler serves all three generators.
    for (int i = 0; i < kPlaces; ++i)
        out += "<wpt lat=\"" + QByteArray::number(latitudeOf(i), 'g', 8) + "\" lon=\""
            + QByteArray::number(longitudeOf(i), 'g', 8) + "\"><name>Rifugio " + QByteArray::number(i)
            + "</name><desc>Sentiero 12, quota 2100 m" + filler + "</desc><cmt>Aperto d'estate</cmt></wpt>\n";
    return out + "</gpx>\n";
}

// Each file close to 20 MiB (and within it): descriptions padded to the size.
QByteArray sized(QByteArray (*generate)(const QByteArray& filler))
{
    // The file is generated twice: first without filler to learn its size, then with the filler
    // that fills the gap.
    const qsizetype bare = generate({}).size();
    const qsizetype target = 20 * 1024 * 1024 - 64 * 1024;
    // The division rounds down, so the padded file never passes the target, which is itself 64 KiB
    // under 20 MiB. A bare file of 10,000,000 bytes gets (20,905,984 - 10,000,000) / 100,000 = 109
    // bytes per place. A bare file already above the target gets no filler rather than a negative
    // count.
    const qsizetype extra = std::max<qsizetype>(0, (target - bare) / kPlaces);
    return generate(QByteArray(extra, 'x'));
}

// Members are initialised in the order they are declared, so the folder and the three byte arrays
// exist before the constructor body writes them out. The `::` is needed where a member has the
// same name as its generator; without it the name would mean the member itself. QTemporaryDir
// deletes the folder when the corpus is destroyed.
struct Corpus {
    QTemporaryDir folder;
    QByteArray geojson = sized(geoJson);
    QByteArray csv = sized(::csv);
    QByteArray gpx = sized(::gpx);
    QString path(const char* name) const { return folder.filePath(QString::fromLatin1(name)); }
    Corpus()
    {
        // The list holds pointers, so the large arrays are not copied to be written.
        for (const auto& [name, bytes] :
            { std::pair { "places.geojson", &geojson }, { "places.csv", &csv }, { "places.gpx", &gpx } }) {
            QFile file(path(name));
            file.open(QIODevice::WriteOnly);
            file.write(*bytes);
        }
    }
};

const Corpus& corpus()
{
    // A function-local static: built once, by the first caller, and shared read-only by the rest.
    // Callers fetch it before their timed loop, which keeps its generation out of the figures.
    static const Corpus instance;
    return instance;
}

void decodeBench(benchmark::State& state, const QByteArray& bytes, const QString& name)
{
    const ImportLimits limits = liftedLimits();
    for (auto _ : state) {
        // The document lives inside the loop body, so releasing its places is timed along with
        // decoding them.
        const ImportDocument document = PlacesImport::decode(bytes, name, limits);
        // A decode that drops rows would look fast; the error flag makes ReportRuns leave such a
        // run out of the figures.
        if (document.places.size() != kPlaces)
            state.SkipWithError("wrong number of places");
        benchmark::DoNotOptimize(document.places.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

void DecodeGeoJson(benchmark::State& state)
{
    decodeBench(state, corpus().geojson, QStringLiteral("places.geojson"));
}

void DecodeCsv(benchmark::State& state)
{
    decodeBench(state, corpus().csv, QStringLiteral("places.csv"));
}

void DecodeGpx(benchmark::State& state)
{
    decodeBench(state, corpus().gpx, QStringLiteral("places.gpx"));
}

void RawGeoJson(benchmark::State& state)
{
    const QByteArray& bytes = corpus().geojson;
    for (auto _ : state) {
        // The tree is also destroyed in each iteration, as the decoded document is in decodeBench,
        // so both sides of the ratio pay for freeing their result.
        const Json document = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
        benchmark::DoNotOptimize(document.size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

void RawGpx(benchmark::State& state)
{
    const QByteArray& bytes = corpus().gpx;
    for (auto _ : state) {
        QXmlStreamReader reader(bytes);
        qsizetype tokens = 0;
        // `atEnd` also turns true after a parse error, so the loop ends on malformed input too.
        // Tokens are counted only to give the pass a result the compiler must keep.
        while (!reader.atEnd()) {
            reader.readNext();
            ++tokens;
        }
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

// The fields of quoted CSV, unquoted into strings line by line, and nothing more.
void RawCsv(benchmark::State& state)
{
    const QByteArray& bytes = corpus().csv;
    for (auto _ : state) {
        std::vector<std::string> line;
        std::string field;
        qsizetype lines = 0;
        const char* p = bytes.constData();
        const char* end = p + bytes.size();
        bool quoted = false;
        for (; p < end; ++p) {
            const char c = *p;
            if (quoted) {
                if (c == '"') {
                    // Within quotes, a doubled quote stands for one: the second is stored and the
                    // pointer moves past both, so `"Caffè ""Roma"" 0"` becomes `Caffè "Roma" 0`. A
                    // lone quote closes the quoted part. The bound is tested first so that a quote
                    // in the last byte reads nothing past the end.
                    if (p + 1 < end && p[1] == '"')
                        field.push_back(*++p);
                    else
                        quoted = false;
                } else {
                    field.push_back(c);
                }
            } else if (c == '"') {
                quoted = true;
            } else if (c == ',') {
                // Only a comma outside quotes gets here, so "Via Po 0, Torino" stays one field.
                // The clear is needed because a moved-from string has no guaranteed content.
                line.push_back(std::move(field));
                field.clear();
            } else if (c == '\n') {
                line.push_back(std::move(field));
                field.clear();
                benchmark::DoNotOptimize(line.data());
                line.clear();
                // Reaches 100,001 for the corpus: the header and 100,000 rows.
                ++lines;
            } else if (c != '\r') {
                field.push_back(c);
            }
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

void gpsbabelBench(benchmark::State& state, const char* format, const char* file)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("gpsbabel"));
    // Without the program the run is marked as failed, and printFigures says "not measured" for
    // the ratios that need it.
    if (program.isEmpty()) {
        state.SkipWithError("gpsbabel not found");
        return;
    }
    const QString path = corpus().path(file);
    for (auto _ : state) {
        // Starting the process and reading the file from disk are part of the time; the result
        // goes to /dev/null, so writing it to disk is not.
        QProcess process;
        process.start(program,
            { u"-i"_qs, QString::fromLatin1(format), u"-f"_qs, path, u"-o"_qs, u"unicsv"_qs, u"-F"_qs,
                u"/dev/null"_qs });
        if (!process.waitForFinished(120'000) || process.exitCode() != 0)
            state.SkipWithError("gpsbabel failed");
    }
}

void GpsbabelGeoJson(benchmark::State& state)
{
    gpsbabelBench(state, "geojson", "places.geojson");
}

void GpsbabelCsv(benchmark::State& state)
{
    gpsbabelBench(state, "unicsv", "places.csv");
}

void GpsbabelGpx(benchmark::State& state)
{
    gpsbabelBench(state, "gpx", "places.gpx");
}

// The product's limits: a 20 MiB CSV of 100,000 rows is refused with IMPORT_ROWS.
void RefuseCsv(benchmark::State& state)
{
    // A copy, since the corpus is shared and const and this one may be cut.
    QByteArray bytes = corpus().csv;
    // Applies only when the unpadded rows alone already exceed 20 MiB. The cut falls just after
    // the last line feed within the limit, so no row is left half written.
    if (bytes.size() > 20 * 1024 * 1024)
        bytes.truncate(bytes.lastIndexOf('\n', 20 * 1024 * 1024 - 1) + 1);
    for (auto _ : state) {
        try {
            // No limits are passed, so the defaults apply, unlike in decodeBench. The refusal must
            // arrive as a FormatError with the expected code; a normal return or another code
            // voids the run.
            PlacesImport::decode(bytes, QStringLiteral("places.csv"));
            state.SkipWithError("not refused");
        } catch (const FormatError& error) {
            if (error.message() != u"IMPORT_ROWS")
                state.SkipWithError("refused with another code");
        }
    }
    // One line feed belongs to the header, hence the subtraction. Both counters are worked out
    // after the loop, outside the timing.
    state.counters["rows"] = double(bytes.count('\n') - 1);
    state.counters["MiB"] = double(bytes.size()) / (1024 * 1024);
}

// One header line of `columns` distinct names (the three a place needs first) and one row.
QByteArray wideCsv(int columns)
{
    QByteArray header = "name,lat,lon";
    // Nine bytes cover the longest column name used here with its comma, `,c1599999`, so the
    // header grows without repeated reallocation.
    header.reserve(columns * 9);
    for (int i = 3; i < columns; ++i)
        header += ",c" + QByteArray::number(i);
    return header + "\nWide,45,9\n";
}

void wideHeaderBench(benchmark::State& state, int columns)
{
    const QByteArray bytes = wideCsv(columns);
    for (auto _ : state) {
        // The row fills just three of the columns and there is only one, so nearly all the time
        // goes to the header. The default limits are in force and must let it through.
        const ImportDocument document = PlacesImport::decode(bytes, QStringLiteral("wide.csv"));
        if (document.places.size() != 1)
            state.SkipWithError("not one place");
    }
    state.counters["columns"] = columns;
    state.counters["MiB"] = double(bytes.size()) / (1024 * 1024);
}

void WideHeader100k(benchmark::State& state)
{
    wideHeaderBench(state, 100'000);
}

void WideHeader16MB(benchmark::State& state)
{
    wideHeaderBench(state, 1'600'000);
}

double fastest(const std::vector<double>& times)
{
    // Needs at least one value, as the end iterator would otherwise be dereferenced; the library
    // passes one time per repetition.
    return *std::min_element(times.begin(), times.end());
}

class FigureReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // The fastest of the repetitions where there are several: on a shared machine other work only
            // ever adds time.
            const bool repeated = run.run_type == Run::RT_Aggregate;
            // Keeps one entry per benchmark: the "min" aggregate where there are repetitions, the
            // plain run where there are none. Mean, median, deviation, single repetitions and
            // failed runs are passed over.
            if (run.error_occurred || (repeated && run.aggregate_name != "min")
                || (!repeated && run.repetitions > 1))
                continue;
            // In-process work by CPU time (the machine is shared); the peer's whole process by the
            // wall clock.
            m_ms[run.run_name.function_name]
                = (run.run_name.time_type == "real_time" ? run.GetAdjustedRealTime()
                                                         : run.GetAdjustedCPUTime())
                / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
        }
    }

    void printFigures() const
    {
        const auto ms = [this](const std::string& name) {
            const auto it = m_ms.find(name);
            // Zero stands for "no time stored", which the callers test before they divide.
            return it == m_ms.end() ? 0.0 : it->second;
        };
        const auto ratio
            = [&](const char* label, const std::string& ours, const std::string& other, double budget) {
                  if (ms(ours) <= 0 || ms(other) <= 0) {
                      std::printf("%s: not measured\n", label);
                      return;
                  }
                  // For example, 600 ms against 300 ms gives 2.00×, which still meets a budget of
                  // 2.0.
                  const double r = ms(ours) / ms(other);
                  std::printf("%s: %.0f ms against %.0f ms: %.2f× (budget %.1f×) %s\n", label, ms(ours),
                      ms(other), r, budget, r <= budget ? "met" : "MISSED");
              };
        std::printf("\n");
        ratio("(a) GeoJSON decode vs ordered_json parse", "DecodeGeoJson", "RawGeoJson", 2.0);
        ratio("(a) GPX decode vs bare QXmlStreamReader pass", "DecodeGpx", "RawGpx", 2.0);
        ratio("(a) CSV decode vs bare quote-aware tokeniser", "DecodeCsv", "RawCsv", 3.0);
        ratio("(b) GeoJSON decode vs gpsbabel", "DecodeGeoJson", "GpsbabelGeoJson", 1.5);
        ratio("(b) CSV decode vs gpsbabel", "DecodeCsv", "GpsbabelCsv", 1.5);
        ratio("(b) GPX decode vs gpsbabel", "DecodeGpx", "GpsbabelGpx", 1.5);
        // Needed for the file sizes; when only the wide-header benchmarks were run, the corpus is
        // generated here.
        const Corpus& c = corpus();
        for (const auto& [label, name, bytes] : { std::tuple { "GeoJSON", "DecodeGeoJson", c.geojson.size() },
                 { "CSV", "DecodeCsv", c.csv.size() }, { "GPX", "DecodeGpx", c.gpx.size() } }) {
            if (ms(name) > 0) {
                // The rate counts in millions of bytes while the size is printed in MiB:
                // 20,900,000 bytes in 400 ms is 52 MB/s, shown beside 19.9 MiB.
                const double rate = double(bytes) / 1e6 / (ms(name) / 1e3);
                std::printf("(c) %s: %.1f MiB in %.0f ms: %.0f MB/s (budget 25 MB/s) %s\n", label,
                    double(bytes) / (1024 * 1024), ms(name), rate, rate >= 25 ? "met" : "MISSED");
            }
        }
        if (ms("RefuseCsv") > 0)
            std::printf("(d) refusing a 20 MiB, 100,000-row CSV: %.0f ms\n", ms("RefuseCsv"));
        if (ms("WideHeader100k") > 0 && ms("WideHeader16MB") > 0) {
            // A linear check gives about 16 and a quadratic one about 256, so a budget of 32 tells
            // them apart and leaves room for noise.
            const double r = ms("WideHeader16MB") / ms("WideHeader100k");
            std::printf("(e) CSV header of 100,000 columns: %.0f ms; of 1,600,000 columns (16 MB): %.0f ms: "
                        "%.1f× the time for 16× the columns (budget 32×) %s\n",
                ms("WideHeader100k"), ms("WideHeader16MB"), r, r <= 32 ? "met" : "MISSED");
        }
    }

private:
    std::map<std::string, double> m_ms;
};

} // namespace

// In-process runs: repeated, and the fastest repetition kept.
void repeated(benchmark::internal::Benchmark* bench)
{
    // Seven repetitions of two iterations each; the least of the seven averages is kept. The
    // statistic's name must stay "min", because ReportRuns selects it by that text.
    bench->Unit(benchmark::kMillisecond)
        ->Iterations(2)
        ->Repetitions(7)
        ->ComputeStatistics("min", fastest)
        ->ReportAggregatesOnly(true);
}

void peer(benchmark::internal::Benchmark* bench)
{
    // Wall-clock time is essential here: the work happens in a child process, and this thread's
    // CPU time would show little more than the waiting.
    bench->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
}

BENCHMARK(RawGeoJson)->Apply(repeated);
BENCHMARK(DecodeGeoJson)->Apply(repeated);
BENCHMARK(GpsbabelGeoJson)->Apply(peer);
BENCHMARK(RawCsv)->Apply(repeated);
BENCHMARK(DecodeCsv)->Apply(repeated);
BENCHMARK(GpsbabelCsv)->Apply(peer);
BENCHMARK(RawGpx)->Apply(repeated);
BENCHMARK(DecodeGpx)->Apply(repeated);
BENCHMARK(GpsbabelGpx)->Apply(peer);
BENCHMARK(RefuseCsv)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(WideHeader100k)->Apply(repeated);
BENCHMARK(WideHeader16MB)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ComputeStatistics("min", fastest)
    ->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    return runBenchmarksWithFigures<FigureReporter>(argc, argv);
}
