// The archive export.
//  (a) 2,000 places, 400 of them with a photo of 1 to 4 MB served by a loopback HTTPS host on a
//      thread of its own, downloaded through the program's own photo source and stored in the ZIP:
//      stored photo bytes per second (budget at least 200 MB/s, or at least 0.8 of a plain copy of
//      the same photos through the same TLS downloads into one file, when that copy itself cannot
//      reach 200 MB/s), beside writing the same bytes from memory into one file, in the same run;
//  (b) the same export with every photo twice as large: the peak resident memory of the run must stay
//      flat (the bodies are streamed, never held whole);
//  (c) 100,000 places without photos read from a paged stub and written against one `ordered_json`
//      dump of the same rows (budget 3×).
// Run: build/bench/export/export_bench.
#include "../await_task.h"
#include "../figure_main.h"
#include "loopback_https.h"
#include "services/places_store.h"
#include "supabase/client.h"
#include "supabase/fake_http_transport.h"
#include "transfer/archive_export_native.h"

#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <map>

using namespace orvanta;

namespace {

// Keep kPlaces a multiple of kPhotoEvery. With 2,000 and 5 the linked places are 0, 5, ... 1995,
// which ask for photos 0 to 399, and photoBytes() sums exactly those 400. With 2,001 places a
// photo 400 would be downloaded but not counted.
constexpr int kPlaces = 2000;
constexpr int kPhotoEvery = 5; // 400 photos
constexpr int kRowPlaces = 100000;
// Decimal, as the MB/s figures are; the memory figures are in binary MiB instead.
constexpr qint64 kMegabyte = 1000 * 1000;
// Also the length of the noise() block, so a single write from that block must not be longer than
// this.
constexpr qint64 kChunk = 256 * 1024;

// Sizes cycle through 1, 2, 3 and 4 MB: photo 5 at scale 2 has (1 + 1) × 1 MB × 2 = 4 MB. The host
// serves by this function and photoBytes() sums it, so the reported rates divide the bytes really
// served.
qint64 photoSize(int photo, int scale)
{
    return (1 + photo % 4) * kMegabyte * scale;
}

// One pseudo-random block that all photo bodies are cut from. The seed is fixed, so each run
// serves the same bytes. The local static is initialised once even if two threads arrive together,
// which matters because the host's thread and the benchmark's thread both read it.
const QByteArray& noise()
{
    static const QByteArray bytes = [] {
        QByteArray data(kChunk, Qt::Uninitialized);
        QRandomGenerator generator(7);
        // The count is in 32-bit words: 262,144 bytes make 65,536 of them. A chunk size that is
        // not a multiple of 4 would leave its last bytes uninitialised.
        generator.fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
        return data;
    }();
    return bytes;
}

// Reads the process's peak resident size from the line "VmHWM: <n> kB": dropping the six
// characters of the label and trimming leaves "<n> kB", whose first word is the number. Answers 0
// when the file or the line is not there.
qint64 peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// The kernel's peak resident figure starts again from the present size ("5", proc(5)).
void resetPeakResident()
{
    // When the file cannot be opened nothing is reset, and the peak goes on covering the whole
    // life of the process.
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// The photo host: "/photo/<n>?scale=<s>" answers photo n's bytes as image/jpeg, streamed in chunks as
// the socket drains so that the host holds no whole body.
class PhotoHost {
public:
    // Starts the thread, then builds the server on it through m_anchor. The call blocks until the
    // lambda has run, so m_server and m_why are set before the constructor returns and the
    // accessors can read them from the caller's thread without a lock.
    PhotoHost()
    {
        m_thread.start();
        m_anchor.moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            &m_anchor,
            [this] {
                // Created inside the lambda, not in the constructor's own thread, because a Qt
                // object belongs to the thread that creates it and has its events handled there.
                m_server = new test::LoopbackHttps;
                m_why = m_server->start([](QSslSocket* socket, const QByteArray& path, const QByteArray&) {
                    const QList<QByteArray> parts = path.split('?');
                    // The fixed offsets skip "/photo/" (7 characters) and "scale=" (6):
                    // "/photo/12?scale=2" gives photo 12 at scale 2. They have to change together
                    // with the format in link().
                    const int photo = parts.value(0).mid(7).toInt();
                    const int scale = parts.value(1).mid(6).toInt();
                    serve(socket, photoSize(photo, scale));
                });
            },
            Qt::BlockingQueuedConnection);
    }
    ~PhotoHost()
    {
        // The server is deleted on its own thread, and before quit(): once the event loop has
        // ended, nothing would run the queued lambda and this blocking call would not return.
        // wait() then makes sure the thread has finished before its QThread is destroyed.
        QMetaObject::invokeMethod(
            &m_anchor, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    // Empty when the server started; the benchmarks that need the host check this first and skip
    // themselves with the text otherwise.
    QString failure() const { return m_why; }
    QSslCertificate certificate() const { return m_server->certificate(); }
    QString link(int photo, int scale) const
    {
        return m_server->link(QStringLiteral("/photo/%1?scale=%2").arg(photo).arg(scale)).toString();
    }

private:
    // Writes the header, then feeds the body from a lambda that runs once directly and again
    // whenever the socket has written encrypted bytes. The lambda outlives this function, so its
    // state is held by shared pointers.
    static void serve(QSslSocket* socket, qint64 size)
    {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: "
            + QByteArray::number(size) + "\r\n\r\n");
        // Shared because the connection keeps a copy of the lambda of its own: the direct call and
        // the signal must count down the same number.
        auto remaining = std::make_shared<qint64>(size);
        // Allocated before the connection exists so that the lambda can capture it; the handle is
        // filled in by the connect below and used to disconnect once the body is complete.
        auto connection = std::make_shared<QMetaObject::Connection>();
        const auto more = [socket, remaining, connection] {
            // Tops up only while less than 1 MiB (4 × 256 KiB) is pending, so the pending amount
            // stays below 1.25 MiB whatever the size of the body.
            while (*remaining > 0 && socket->bytesToWrite() < 4 * kChunk) {
                // The last part is shorter: a body of 1,000,000 bytes goes out as three chunks of
                // 262,144 and one of 213,568, which matches the Content-Length exactly.
                const qint64 part = std::min(*remaining, kChunk);
                socket->write(noise().constData(), part);
                *remaining -= part;
            }
            if (*remaining == 0)
                QObject::disconnect(*connection);
        };
        *connection = QObject::connect(socket, &QSslSocket::encryptedBytesWritten, socket, more);
        // Has to follow the connect: a small body may be queued completely by this first call,
        // which then disconnects at once and needs a valid handle.
        more();
    }

    QThread m_thread;
    // Lives on m_thread and serves as the target of invokeMethod, which runs the lambdas on the
    // thread of the object it is given.
    QObject m_anchor;
    // Owned; created and deleted on m_thread.
    test::LoopbackHttps* m_server = nullptr;
    QString m_why;
};

// Padded to seven digits, 42 becoming "0000042", so that ids sort as text in the order of their
// numbers and PagedStub::page() can turn an id back into an index.
QString rowId(int i)
{
    return QStringLiteral("%1").arg(i, 7, 10, QLatin1Char('0'));
}

// Builds the rows in id order. `photo` is asked once per index; a row it gives no link for gets no
// `import_metadata` key at all. The coordinates move by 0.00001 degrees a row, so even row 99,999
// stays in range, near latitude 49.85 and longitude 1.35.
QList<Json> placeRows(int count, const std::function<std::optional<QString>(int)>& photo)
{
    QList<Json> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        Json row { { "id", rowId(i).toStdString() }, { "name", "Place " + std::to_string(i) },
            { "address", std::to_string(i) + " Rue de la Paix, Paris" }, { "latitude", 48.85 + i * 1e-5 },
            { "longitude", 2.35 - i * 1e-5 }, { "category", "restaurant" },
            { "notes", "Book a table ahead." }, { "visited", i % 2 == 0 },
            { "created_at", "2026-03-01T10:00:00Z" } };
        if (const std::optional<QString> link = photo(i))
            row["import_metadata"] = Json { { "photo_links", Json::array({ link->toStdString() }) } };
        rows.append(std::move(row));
    }
    return rows;
}

// Places from memory in pages of 500; photos through the program's own downloader.
struct PagedStub : ArchiveExportSource {
    QList<Json> places;
    // Not owned. ExportRows leaves it null, which works because its rows carry no photo links;
    // rows with links need it set for as long as the export runs.
    ArchiveExportSource* downloads = nullptr;

    std::optional<QString> currentUserId() const override { return QStringLiteral("user-1"); }
    // Only the places table has rows; the other tables answer an empty page. After "0000499" the
    // next page starts at index 500, and without `after` at 0. A start past the end gives an empty
    // list, since mid() clamps. This relies on row i having id i, as placeRows() builds them.
    QCoro::Task<QList<Json>> page(QString table, QString, std::optional<QString> after) override
    {
        if (table != QLatin1String("places"))
            co_return QList<Json> {};
        // Ids are zero-padded numbers: the page starts at the one after `after`.
        const qsizetype first = after ? after->toLongLong() + 1 : 0;
        co_return places.mid(first, kPageRows);
    }
    // No URLs come from photo records here: the photos of this benchmark are the links in the
    // rows' `import_metadata`.
    QCoro::Task<QList<QUrl>> photoUrls(PlacePhotoRecords) override { co_return QList<QUrl> {}; }
    QCoro::Task<std::optional<ArchivePhotoDownload>> downloadPhoto(QUrl link, ArchivePhotoSink& sink) override
    {
        co_return co_await downloads->downloadPhoto(link, sink);
    }
};

// Started by the first call and then shared, so that all benchmarks download from one server with
// one certificate.
PhotoHost& host()
{
    static PhotoHost photoHost;
    return photoHost;
}

// A signed-out store over a scripted transport: the downloader needs only its client's authorities.
struct DownloadStore {
    // The order of these members matters: they are destroyed from the last to the first, so the
    // source goes before the store it was made from, and the store before the client it was given
    // as a raw pointer.
    std::unique_ptr<supabase::Client> client;
    std::unique_ptr<SupabasePlacesStore> store;
    std::unique_ptr<ArchiveExportSource> source;
    DownloadStore()
    {
        supabase::ClientOptions options;
        options.url = QUrl(QStringLiteral("https://127.0.0.1"));
        options.publishableKey = QStringLiteral("bench");
        // Stands in for the network for the client's own requests; the photos come over real TLS
        // from the loopback host.
        options.transport = std::make_shared<supabase::FakeHttpTransport>();
        client = std::make_unique<supabase::Client>(std::move(options));
        store
            = std::make_unique<SupabasePlacesStore>(client.get(), QUrl(QStringLiteral("https://127.0.0.1")));
        // Passes the loopback host's certificate to the downloader as an authority. This call also
        // starts the host if nothing has yet.
        source = storeExportSource(store.get(), { host().certificate() });
    }
};

// Each four photos add 1 + 2 + 3 + 4 = 10 MB, so the 400 photos make 1,000 MB at scale 1 and 2,000
// MB at scale 2.
qint64 photoBytes(int scale)
{
    qint64 total = 0;
    for (int i = 0; i < kPlaces / kPhotoEvery; ++i)
        total += photoSize(i, scale);
    return total;
}

// Times whole exports at the scale given as the benchmark's argument. Store, rows and folder are
// prepared before the loop and are not timed.
void ExportPhotos(benchmark::State& state)
{
    const int scale = int(state.range(0));
    // A run marked with an error is passed over by FigureReporter, so a host that did not start
    // yields no figure instead of a wrong one.
    if (!host().failure().isEmpty()) {
        state.SkipWithError(host().failure().toUtf8().constData());
        return;
    }
    DownloadStore downloads;
    PagedStub stub;
    stub.downloads = downloads.source.get();
    // Place 10 links to photo 2, while places 11 to 14 have no photo.
    stub.places = placeRows(kPlaces, [scale](int i) -> std::optional<QString> {
        if (i % kPhotoEvery)
            return std::nullopt;
        return host().link(i / kPhotoEvery, scale);
    });
    QTemporaryDir temp;
    // Comes after the rows and the downloader are built, so that their memory is part of the
    // starting level and not of the growth. The photo host runs in this same process, so its
    // buffers do count.
    resetPeakResident();
    const qint64 before = peakResidentKiB();
    qint64 stored = 0;
    for (auto _ : state) {
        const ArchiveExportResult result = awaitTask(exportArchive(stub, {}, temp.path()));
        // Measuring and disposing of the result are kept out of the time; the size has to be read
        // before dispose().
        state.PauseTiming();
        stored = QFileInfo(result.file).size();
        result.dispose();
        state.ResumeTiming();
    }
    state.counters["photo_MB"] = double(photoBytes(scale)) / kMegabyte;
    state.counters["zip_MB"] = double(stored) / kMegabyte;
    state.counters["peak_growth_MiB"] = double(peakResidentKiB() - before) / 1024;
    // Counts the photo bytes, not the size of the ZIP, so the rate is comparable with those of
    // DownloadPhotos and CopyPhotos.
    state.SetBytesProcessed(state.iterations() * photoBytes(scale));
}

// The same photos through the same downloader, each body written as it arrives into one plain file.
struct FileSink : ArchivePhotoSink {
    // Not owned; must be set and open before the first download.
    QFile* file;
    bool begin(const QString&) override { return true; }
    // A short write, or the -1 of a failed one, differs from the piece's size and is reported to
    // the downloader as false.
    bool write(const QByteArray& piece) override { return file->write(piece) == piece.size(); }
};

// Downloads the photos one after another at scale 1. Its rate is the one that printFigures() falls
// back on when TLS itself stays below 200 MB/s.
void DownloadPhotos(benchmark::State& state)
{
    if (!host().failure().isEmpty()) {
        state.SkipWithError(host().failure().toUtf8().constData());
        return;
    }
    DownloadStore downloads;
    QTemporaryDir temp;
    for (auto _ : state) {
        QFile file(temp.filePath(QStringLiteral("downloads")));
        // WriteOnly truncates, so each repetition starts from an empty file instead of adding to
        // the last one.
        file.open(QIODevice::WriteOnly);
        FileSink sink;
        sink.file = &file;
        for (int i = 0; i < kPlaces / kPhotoEvery; ++i)
            if (!awaitTask(downloads.source->downloadPhoto(QUrl(host().link(i, 1)), sink)))
                state.SkipWithError("a download failed");
        // Closed inside the timed loop, so that flushing the file's buffer is part of the cost.
        file.close();
    }
    state.SetBytesProcessed(state.iterations() * photoBytes(1));
}

// Writes the same sizes in the same chunks with no download at all, which shows what the file
// system alone can take.
void CopyPhotos(benchmark::State& state)
{
    QTemporaryDir temp;
    for (auto _ : state) {
        QFile file(temp.filePath(QStringLiteral("copy")));
        file.open(QIODevice::WriteOnly);
        for (int i = 0; i < kPlaces / kPhotoEvery; ++i)
            for (qint64 left = photoSize(i, 1); left > 0; left -= kChunk)
                file.write(noise().constData(), std::min(left, kChunk));
        file.close();
    }
    state.SetBytesProcessed(state.iterations() * photoBytes(1));
}

// Built once and shared, so that ExportRows and DumpRows work on identical rows.
const QList<Json>& manyRows()
{
    static const QList<Json> rows = placeRows(kRowPlaces, [](int) { return std::nullopt; });
    return rows;
}

void ExportRows(benchmark::State& state)
{
    PagedStub stub;
    // QList shares its data implicitly, so this assignment copies no rows.
    stub.places = manyRows();
    QTemporaryDir temp;
    qint64 written = 0;
    for (auto _ : state) {
        const ArchiveExportResult result = awaitTask(exportArchive(stub, {}, temp.path()));
        state.PauseTiming();
        written = QFileInfo(result.file).size();
        result.dispose();
        state.ResumeTiming();
    }
    state.counters["zip_MB"] = double(written) / kMegabyte;
}

// The yardstick for ExportRows: each iteration copies the rows into one array and turns it into
// one string, both inside the timed part.
void DumpRows(benchmark::State& state)
{
    for (auto _ : state) {
        Json all = Json::array();
        for (const Json& row : manyRows())
            all.push_back(row);
        const std::string text = all.dump();
        benchmark::DoNotOptimize(text.data());
    }
}

// Given the values of all repetitions by the benchmark library. The list must not be empty, as the
// result of min_element is dereferenced.
double fastest(const std::vector<double>& times)
{
    return *std::min_element(times.begin(), times.end());
}
double largest(const std::vector<double>& values)
{
    return *std::max_element(values.begin(), values.end());
}

// Prints each report like the console reporter while keeping the few values that the budgets need;
// printFigures() is to be called after all benchmarks have run.
class FigureReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // With repetitions the library reports aggregates; only the project's own "min" and
            // "max" are used, and mean, median and the like are passed over. A single run, without
            // aggregates, is taken as it is.
            const bool repeated = run.run_type == Run::RT_Aggregate;
            if (run.error_occurred
                || (repeated && run.aggregate_name != "min" && run.aggregate_name != "max"))
                continue;
            // Built from the function and its arguments only, giving "ExportPhotos/1" or
            // "CopyPhotos". The full benchmark name would also hold the iteration and repetition
            // settings, and the lookups in printFigures() would miss.
            const std::string name
                = run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
            // The fastest repeat's time, the largest repeat's peak.
            if (!repeated || run.aggregate_name == "min")
                m_ms[name]
                    = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
            // Only ExportPhotos sets this counter, hence the check. The library applies the
            // statistics to counters as well, so the "max" aggregate holds the largest growth.
            const auto growth = run.counters.find("peak_growth_MiB");
            if (growth != run.counters.end() && (!repeated || run.aggregate_name == "max"))
                m_peak[name] = growth->second.value;
        }
    }

    void printFigures() const
    {
        // 0 stands for a benchmark that was filtered out or failed; the sections below test for it
        // before dividing.
        const auto ms = [this](const std::string& name) {
            const auto it = m_ms.find(name);
            return it == m_ms.end() ? 0.0 : it->second;
        };
        std::printf("\n");
        if (ms("ExportPhotos/1") > 0) {
            // For example, 1,000 MB in 4,000 ms is 1,000 / 4 = 250 MB/s.
            const double rate = double(photoBytes(1)) / 1e6 / (ms("ExportPhotos/1") / 1e3);
            const double copy
                = ms("CopyPhotos") > 0 ? double(photoBytes(1)) / 1e6 / (ms("CopyPhotos") / 1e3) : 0;
            const double plain
                = ms("DownloadPhotos") > 0 ? double(photoBytes(1)) / 1e6 / (ms("DownloadPhotos") / 1e3) : 0;
            // The fallback applies only when the plain download was measured and is itself below
            // 200. At 150 MB/s plain, 120 is enough; at 250 MB/s plain, a rate of 190 misses.
            const bool met = rate >= 200 || (plain > 0 && plain < 200 && rate >= 0.8 * plain);
            std::printf(
                "(a) %.0f MB of photos stored in %.0f ms: %.0f MB/s; the same photos downloaded through "
                "the same TLS into one plain file: %.0f MB/s (%.2f of it); budget 200 MB/s, or 0.8 of the "
                "plain download where that is below 200: %s; writing the same bytes from memory into one "
                "file: %.0f MB/s\n",
                double(photoBytes(1)) / 1e6, ms("ExportPhotos/1"), rate, plain,
                plain > 0 ? rate / plain : 0.0, met ? "met" : "MISSED", copy);
        }
        // Needs both scales, so a run filtered to one of them prints no verdict on memory.
        if (m_peak.count("ExportPhotos/1") && m_peak.count("ExportPhotos/2")) {
            const double one = m_peak.at("ExportPhotos/1");
            const double two = m_peak.at("ExportPhotos/2");
            // Flat: the doubled photos add less than one photo's worth (4 MB) to the peak.
            std::printf(
                "(b) peak resident growth: %.1f MiB with photos of 1-4 MB, %.1f MiB with 2-8 MB: %s\n", one,
                two, two - one < 4.0 ? "flat, met" : "grows, MISSED");
        }
        if (ms("ExportRows") > 0 && ms("DumpRows") > 0) {
            const double r = ms("ExportRows") / ms("DumpRows");
            std::printf(
                "(c) 100,000 places: %.0f ms against an ordered_json dump's %.0f ms: %.2f× (budget 3×) %s\n",
                ms("ExportRows"), ms("DumpRows"), r, r <= 3 ? "met" : "MISSED");
        }
    }

private:
    // Milliseconds for every benchmark: the library's time is divided by its unit's multiplier to
    // give seconds, then multiplied by 1,000.
    std::map<std::string, double> m_ms;
    std::map<std::string, double> m_peak;
};

} // namespace

// One export per repetition, three repetitions. Wall time is used because much of the work happens
// off the benchmark's own thread, in the host and in input and output. The names "min" and "max"
// are the ones FigureReporter looks for.
void repeated(benchmark::internal::Benchmark* bench)
{
    bench->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(3)
        ->ComputeStatistics("min", fastest)
        ->ComputeStatistics("max", largest)
        ->ReportAggregatesOnly(true);
}

// The arguments are the photo scales; printFigures() looks the results up as "ExportPhotos/1" and
// "ExportPhotos/2".
BENCHMARK(ExportPhotos)->Arg(1)->Arg(2)->Apply(repeated);
BENCHMARK(DownloadPhotos)->Apply(repeated);
BENCHMARK(CopyPhotos)->Apply(repeated);
BENCHMARK(ExportRows)->Apply(repeated);
BENCHMARK(DumpRows)->Apply(repeated);

int main(int argc, char** argv)
{
    return runBenchmarksWithFigures<FigureReporter>(argc, argv);
}
