// Decoding the backend's answer for a large archive: 10,000 place rows as `loadPlaces` receives them,
// parsed and read into records, against the raw JSON parse of the same bytes (budget: at most 3×).
#include "models/place.h"

#include <QByteArray>
#include <QList>
#include <benchmark/benchmark.h>

using namespace orvanta;

namespace {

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
        row["photos"] = Json::array({Json{{"path", "0b8f7d6c-1111-4222-8333-444455556666/photo-a.jpg"},
                                          {"latitude", 41.8887},
                                          {"longitude", 12.4769},
                                          {"captured_at", "2024:05:01 10:20:30"},
                                          {"list_icon", true}},
                                     Json{{"path", "0b8f7d6c-1111-4222-8333-444455556666/photo-b.png"}}});
        row["category"] = "restaurant";
        row["icon"] = "🍝";
        row["visit_status"] = i % 2 ? "visited" : "wish";
        row["visited_on"] = i % 2 ? Json("2024-05-01") : Json(nullptr);
        row["rating"] = i % 2 ? Json(4) : Json(nullptr);
        row["city"] = "Roma";
        row["city_unavailable"] = false;
        row["country"] = "IT";
        row["web_info"] = Json{{"phone", "+39 06 581 2260"},
                               {"website", "https://example.org/enzo"},
                               {"opening_hours", {"Mo-Sa 12:30-15:00", "Mo-Sa 19:30-23:00"}},
                               {"_automatic_information", {{"version", 1}, {"status", "complete"}, {"language", "it"}}}};
        row["import_metadata"] = Json::object();
        row["tag_ids"] = Json::array({"2a000000-0000-4000-8000-000000000001"});
        row["place_collection_memberships"] = Json::array({Json{{"collection_id", "c0000000-0000-4000-8000-000000000001"}}});
        rows.push_back(std::move(row));
    }
    return QByteArray::fromStdString(rows.dump());
}

const QByteArray& rows()
{
    static const QByteArray bytes = placeRows(10000);
    return bytes;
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

void DecodeIntoRecords(benchmark::State& state)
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

} // namespace

BENCHMARK(RawParse)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeIntoRecords)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
