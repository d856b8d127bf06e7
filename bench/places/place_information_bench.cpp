// What reading and checking a place's web information costs: the venue rules every action strip and
// information section runs on each build, and the size check every automatic fill runs before it
// writes, on a typical document and on one at the 16 KiB cap.
#include "services/automatic_place_information.h"
#include "ui/place_pieces/place_information.h"
#include "ui/place_pieces/venue_contact.h"

#include <benchmark/benchmark.h>

using namespace orvanta;

namespace {

Json typicalDocument()
{
    return Json::parse(R"({"opening_hours":"Mon–Sat 8:00–19:00, Sun 9:00–13:00","phone":"+39 02 7202 2656",
        "phone_source":"https://www.duomomilano.it/en/contacts/","website":"https://www.duomomilano.it/",
        "description":"Gothic cathedral, the largest church in Italy.",
        "checked_at":"2026-03-01T10:00:00Z",
        "sources":["https://www.duomomilano.it/en/contacts/","https://www.duomomilano.it/","https://en.wikipedia.org/wiki/Milan_Cathedral"],
        "_automatic_information":{"version":1,"status":"complete","language":"it"}})");
}

Json documentAtCap()
{
    Json document = typicalDocument();
    const std::size_t room = kMaxPlaceInformationBytes - dumpJson(document).toUtf8().size() - 20;
    document["notes"] = std::string(room, 'x');
    return document;
}

void venueRules(benchmark::State& state, const Json& document)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(venueCallUri(document));
        benchmark::DoNotOptimize(venueWebsiteUri(document));
        benchmark::DoNotOptimize(venueDirectionsUri(PlacePoint { 45.4642, 9.1916 }));
    }
}

void sectionView(benchmark::State& state, const Json& document)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(describePlaceInformation(document, false, true));
}

void sizeCheck(benchmark::State& state, const Json& document)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(placeInformationFits(document));
}

BENCHMARK_CAPTURE(venueRules, typical, typicalDocument());
BENCHMARK_CAPTURE(sectionView, typical, typicalDocument());
BENCHMARK_CAPTURE(sizeCheck, typical, typicalDocument());
BENCHMARK_CAPTURE(sizeCheck, at_cap, documentAtCap());

} // namespace

BENCHMARK_MAIN();
