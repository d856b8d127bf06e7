// Reading the backend's answer for a large archive: 10,000 place rows (about 12 MB) as `loadPlaces`
// receives them. Prints three figures after the runs:
//  (a) parse and decode into records against the former path (Json tree, then fromJson per row),
//      both measured in this run over the same bytes; budget: at most one third;
//  (b) the longest stall of the caller's thread while PlacesState refreshes 10,000 places over the
//      scripted transport, seen by an event-loop probe timer; budget: at most 16 ms;
//  (c) the parse alone against a RapidJSON DOM parse of the same bytes, as a ratio.
#include "../figure_main.h"
#include "core/json_document.h"
#include "models/place.h"
#include "services/places_store.h"
#include "services/travel_operation.h"
#include "state/places_state.h"
#include "supabase/client.h"
#include "supabase/fake_http_transport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QList>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <map>
#include <rapidjson/document.h>
#include <string>

using namespace orvanta;

namespace {

constexpr int kPlaces = 10000;

// Rows as the stand-in answers `select=*,place_collection_memberships(collection_id)`: the table's
// columns in their order, then the embedded memberships.
QByteArray placeRows(int count)
{
    Json rows = Json::array();
    for (int i = 0; i < count; ++i) {
        Json row = Json::object();
        row["id"] = "6f1c2a3e-0000-4000-8000-" + std::to_string(100000000000LL + i);
        row["owner_id"] = "0b8f7d6c-1111-4222-8333-444455556666";
        row["created_at"] = "2025-06-01T10:20:30.123456+00:00";
        row["name"] = "Trattoria da Enzo al 29 number " + std::to_string(i);
        row["latitude"] = 41.8887 + i * 1e-5;
        row["longitude"] = 12.4769 - i * 1e-5;
        row["address"] = "Via dei Vascellari, 29, 00153 Roma RM, Italia";
        row["description"] = "Family trattoria in Trastevere with Roman classics.";
        row["notes"] = i % 3 == 0 ? "Book ahead on weekends" : "";
        row["collection_id"] = nullptr;
        row["provider"] = "apple";
        row["provider_id"] = "I" + std::to_string(0xA1B2C3D4 + i);
        row["photos"] = Json::array(
            { Json { { "path", "0b8f7d6c-1111-4222-8333-444455556666/photo-a.jpg" }, { "latitude", 41.8887 },
                  { "longitude", 12.4769 }, { "captured_at", "2024:05:01 10:20:30" }, { "list_icon", true } },
                Json { { "path", "0b8f7d6c-1111-4222-8333-444455556666/photo-b.png" } } });
        row["category"] = "restaurant";
        row["icon"] = "🍝";
        row["visit_status"] = i % 2 ? "visited" : "wish";
        row["visited_on"] = i % 2 ? Json("2024-05-01") : Json(nullptr);
        row["rating"] = i % 2 ? Json(4) : Json(nullptr);
        row["city"] = "Roma";
        row["city_unavailable"] = false;
        row["country"] = "IT";
        row["web_info"] = Json { { "phone", "+39 06 581 2260" }, { "website", "https://example.org/enzo" },
            { "opening_hours", { "Mo-Sa 12:30-15:00", "Mo-Sa 19:30-23:00" } },
            { "_automatic_information",
                { { "version", 1 }, { "status", "complete" }, { "language", "it" } } } };
        row["import_metadata"] = Json::object();
        row["tag_ids"] = Json::array({ "2a000000-0000-4000-8000-000000000001" });
        row["place_collection_memberships"]
            = Json::array({ Json { { "collection_id", "c0000000-0000-4000-8000-000000000001" } } });
        rows.push_back(std::move(row));
    }
    return QByteArray::fromStdString(rows.dump());
}

const QByteArray& rows()
{
    static const QByteArray bytes = placeRows(kPlaces);
    return bytes;
}

// The former path: the whole answer as a Json tree, then each row read from it.
void FormerParseAndDecode(benchmark::State& state)
{
    const QByteArray& bytes = rows();
    for (auto _ : state) {
        const Json parsed = Json::parse(bytes.begin(), bytes.end());
        QList<SavedPlace> places;
        places.reserve(qsizetype(parsed.size()));
        for (const Json& row : parsed)
            places.append(SavedPlace::fromJson(row));
        benchmark::DoNotOptimize(places);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

void ParseAndDecode(benchmark::State& state)
{
    const QByteArray& bytes = rows();
    for (auto _ : state) {
        QList<SavedPlace> places = SavedPlace::listFromAnswer(bytes);
        benchmark::DoNotOptimize(places);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

void RawParse(benchmark::State& state)
{
    const QByteArray& bytes = rows();
    for (auto _ : state) {
        Json parsed = Json::parse(bytes.begin(), bytes.end());
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

// The parse that ParseAndDecode starts with.
void Parse(benchmark::State& state)
{
    const QByteArray& bytes = rows();
    for (auto _ : state) {
        JsonDocument document;
        const bool parsed = document.parse(bytes);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

// The same bytes as a Json tree, as every other answer is read.
void ParseIntoTree(benchmark::State& state)
{
    const QByteArray& bytes = rows();
    for (auto _ : state) {
        Json parsed = parseJson(bytes);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

void RapidJsonParse(benchmark::State& state)
{
    const QByteArray& bytes = rows();
    for (auto _ : state) {
        rapidjson::Document document;
        document.Parse(bytes.constData(), size_t(bytes.size()));
        benchmark::DoNotOptimize(document.HasParseError());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

qint64 threadCpuNs()
{
    timespec time {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

template <typename T> QCoro::Task<void> finish(QCoro::Task<T> task, bool& done, QEventLoop& loop)
{
    try {
        co_await std::move(task);
    } catch (...) { }
    done = true;
    loop.quit();
}

// Runs the event loop until the task ends.
template <typename T> void settle(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    finish(std::move(task), done, loop);
    if (!done)
        loop.exec();
}

// Full refreshes of the cache over the data layer and a scripted transport answering the 10,000
// rows; a 1 ms probe timer measures the longest time the event loop did not run.
void RefreshStall(benchmark::State& state)
{
    auto http = std::make_shared<supabase::FakeHttpTransport>();
    const supabase::FakeHttpTransport::Reply placesReply = supabase::FakeHttpTransport::text(200, rows());
    http->setHandler([placesReply](const supabase::HttpRequest& request)
                         -> std::optional<supabase::FakeHttpTransport::Reply> {
        const QString path = request.url.path();
        if (path.startsWith(QLatin1String("/auth/v1/token"))) {
            Json user = { { "id", "0b8f7d6c-1111-4222-8333-444455556666" }, { "email", "ada@example.com" } };
            return supabase::FakeHttpTransport::json(200,
                Json { { "access_token", "access" }, { "token_type", "bearer" }, { "expires_in", 3600 },
                    { "expires_at", 4102444800 }, { "refresh_token", "refresh" }, { "user", user } });
        }
        if (path.endsWith(QLatin1String("/places")))
            return placesReply;
        if (path.endsWith(QLatin1String("/my_account_status")))
            return supabase::FakeHttpTransport::json(200, Json { { "is_admin", false } });
        return supabase::FakeHttpTransport::text(200, "[]");
    });
    supabase::ClientOptions options;
    options.url = QUrl(QStringLiteral("https://abcdefgh.example.co"));
    options.publishableKey = QStringLiteral("pk-bench");
    options.transport = http;
    options.auth.sessionStorage = std::make_shared<supabase::MemorySessionStorage>();
    options.auth.autoRefreshToken = false;
    supabase::Client client(std::move(options));
    SupabasePlacesStore store(&client, QUrl(QStringLiteral("https://abcdefgh.example.co")));

    settle(client.auth().signInWithPassword(QStringLiteral("ada@example.com"), QStringLiteral("password")));
    PlacesState places(&store);
    settle(places.refresh());
    if (places.places().size() != kPlaces) {
        state.SkipWithError("the refresh did not load the places");
        return;
    }

    // The longest gap between probe ticks, and the longest time the thread itself worked within
    // one gap: on a machine shared with other work the first also counts waiting for a core.
    qint64 longest = 0;
    qint64 longestBusy = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        qint64 last = 0;
        qint64 lastBusy = threadCpuNs();
        const auto tick = [&] {
            const qint64 now = clock.nsecsElapsed();
            const qint64 busy = threadCpuNs();
            longest = std::max(longest, now - last);
            longestBusy = std::max(longestBusy, busy - lastBusy);
            last = now;
            lastBusy = busy;
        };
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout, tick);
        probe.start();
        clock.start();
        settle(places.refresh());
        tick();
        probe.stop();
    }
    state.counters["longest_stall_ms"] = double(longest) / 1e6;
    state.counters["longest_busy_ms"] = double(longestBusy) / 1e6;
}

// Prints the runs as usual and keeps their times for the figures.
class FigureReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            const std::string name = run.benchmark_name();
            m_ms[name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
            const auto stall = run.counters.find("longest_stall_ms");
            if (stall != run.counters.end())
                m_stallMs = stall->second.value;
            const auto busy = run.counters.find("longest_busy_ms");
            if (busy != run.counters.end())
                m_busyMs = busy->second.value;
        }
    }

    void printFigures() const
    {
        const auto ms = [this](const char* name) {
            const auto it = m_ms.find(name);
            return it == m_ms.end() ? 0.0 : it->second;
        };
        std::printf("\n");
        if (ms("FormerParseAndDecode") > 0 && ms("ParseAndDecode") > 0)
            std::printf(
                "(a) parse + decode of %d places: %.1f ms, former path %.1f ms: %.2f of it (budget 0.33)\n",
                kPlaces, ms("ParseAndDecode"), ms("FormerParseAndDecode"),
                ms("ParseAndDecode") / ms("FormerParseAndDecode"));
        if (m_stallMs >= 0)
            std::printf(
                "(b) longest stall of the event loop during a %d-place refresh: %.1f ms (budget 16 ms); "
                "the thread's own work within one stall at most %.1f ms\n",
                kPlaces, m_stallMs, m_busyMs);
        if (ms("Parse") > 0 && ms("RapidJsonParse") > 0)
            std::printf("(c) parse alone: %.1f ms, RapidJSON DOM parse %.1f ms: %.2f of its time\n",
                ms("Parse"), ms("RapidJsonParse"), ms("Parse") / ms("RapidJsonParse"));
    }

private:
    std::map<std::string, double> m_ms;
    double m_stallMs = -1;
    double m_busyMs = -1;
};

} // namespace

BENCHMARK(FormerParseAndDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseAndDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(RawParse)->Unit(benchmark::kMillisecond);
BENCHMARK(Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseIntoTree)->Unit(benchmark::kMillisecond);
BENCHMARK(RapidJsonParse)->Unit(benchmark::kMillisecond);
BENCHMARK(RefreshStall)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    return runBenchmarksWithFigures<FigureReporter>(argc, argv);
}
