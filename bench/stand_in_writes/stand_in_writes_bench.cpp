// Writes at archive size through the stand-in, as the program sends them: saving a tour of 300
// stops that name saved places, and importing a file of 2,000 rows, into an account that holds
// 100,000 places. Each figure is the median of several calls, timed from request to answer.
//
// With ORVANTA_BENCH_BASELINE naming another build of orvanta-backend, that build is measured too,
// on the same generated data, and its figures printed beside (before and after in one run).
#include "http_client.h"
#include "test_backend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// The page of saved places in measure starts at offset 50000 and takes kStops rows, so kPlaces
// must be at least 50,300 for the stops to be found.
constexpr int kPlaces = 100000;
constexpr int kStops = 300;
constexpr int kImportRows = 2000;
// An odd count gives the median a true middle call. With five rounds, two failed calls still leave
// a finite figure and three make it infinite.
constexpr int kRounds = 5;
constexpr double kTourBudgetSeconds = 0.5;

// Medians in seconds, or infinity where too many calls failed. measure fills all four before it
// returns them.
struct Figures {
    double newTour = 0;
    double replacedTour = 0;
    double importNew = 0;
    double importKnown = 0;
};

// The median of the calls; a call that failed (a time-out among them) counts as infinitely slow.
double median(std::vector<double> values)
{
    // Infinity sorts last, so failures push the middle towards the slow end. The list must not be
    // empty, since the index below would then read past its end. An even count gives the upper of
    // the two middle values.
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The body is built by the caller before the timer starts, so generating rows is not counted.
double timed(HttpClient& http, const QString& path, const Json& body, int expected)
{
    QElapsedTimer timer;
    timer.start();
    const HttpReply reply = http.postJson(path, body);
    // Read before the status is looked at, so the failure message can tell a slow time-out from a
    // quick refusal.
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (reply.status != expected) {
        std::fprintf(stderr, "  %s answered %d after %.1f s: %s\n", qPrintable(path), reply.status, seconds,
            reply.body.left(200).constData());
        return std::numeric_limits<double>::infinity();
    }
    return seconds;
}

// Runs the whole sequence against one build. The server belongs to this call and is gone when it
// returns, so two builds are never up together. Nothing is returned when the server or the archive
// could not be prepared; failed timed calls come back as infinity instead.
std::optional<Figures> measure(const QString& program)
{
    QString error;
    TestBackend::Options options;
    options.program = program;
    std::unique_ptr<TestBackend> server = TestBackend::start(options, &error);
    if (!server) {
        std::fprintf(stderr, "the stand-in did not start: %s\n", qPrintable(error));
        return std::nullopt;
    }
    HttpClient http(server->baseUrl(), server->publishableKey(), server->sslConfiguration());
    // A fresh address for each run, so the sign-up cannot meet an existing account.
    const QString email
        = QStringLiteral("bench-%1@example.org").arg(QUuid::createUuid().toString(QUuid::Id128));
    http.postJson(QStringLiteral("/auth/v1/signup"),
        Json { { "email", email.toStdString() }, { "password", "correct horse" } });
    const Json session = http.postJson(QStringLiteral("/auth/v1/verify"),
                                 Json { { "type", "signup" }, { "email", email.toStdString() },
                                     { "token", server->mailedCode(email).toStdString() } })
                             .json();
    const QString user = toQString(session.at("user").at("id"));
    // From here the requests act as the new user, the same one whose id owns the rows inserted
    // below.
    http.accessToken = toQString(session.at("access_token"));

    // The archive, made straight in the database: generating 100,000 places through requests
    // would measure the generator, not the save.
    if (!server->runSql(
            QStringLiteral("INSERT INTO public.places (owner_id, name, latitude, longitude, city, country) "
                           "SELECT '%1', 'Place ' || g, -80 + (g % 160) + (g % 997) / 1000.0, "
                           "-170 + (g % 340) + (g % 991) / 1000.0, 'City ' || (g % 500), 'IT' "
                           "FROM generate_series(1, %2) AS g; ANALYZE public.places;")
                .arg(user)
                .arg(kPlaces),
            &error)) {
        std::fprintf(stderr, "the archive was not made: %s\n", qPrintable(error));
        return std::nullopt;
    }
    // Ordering by id after created_at keeps the page definite when rows share a creation time, as
    // rows of one bulk insert may.
    const Json saved
        = http.get(QStringLiteral("/rest/v1/places?select=id,name,latitude,longitude&order=created_at,id"
                                  "&offset=50000&limit=%1")
                       .arg(kStops))
              .json();
    // The loop below indexes exactly kStops entries, and the report prints kStops as the size of
    // the known import.
    if (!saved.is_array() || saved.size() != static_cast<size_t>(kStops)) {
        std::fprintf(stderr, "the saved places were not read\n");
        return std::nullopt;
    }

    // Built once and sent with every save, so all rounds carry the same stops and the same stop
    // keys. Thirty stops fall on each day: i = 29 gives day 1, i = 30 day 2 and i = 299 day 10,
    // which matches p_days. The position runs on across days.
    Json stops = Json::array();
    for (int i = 0; i < kStops; ++i) {
        const Json& place = saved[static_cast<size_t>(i)];
        stops.push_back(Json { { "name", place.at("name") }, { "latitude", place.at("latitude") },
            { "longitude", place.at("longitude") }, { "address", "Via Roma 1" }, { "city", "Roma" },
            { "country", "IT" }, { "photos", Json::array() }, { "place_id", place.at("id") },
            { "day", 1 + i / 30 }, { "position", i }, { "tour_notes", "" },
            { "stop_key", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() } });
    }
    const Json planning { { "destination", "Roma" }, { "pace", "balanced" } };
    // Only p_id differs between the two tour figures: null for a new tour, an existing id to save
    // over one.
    auto tourBody = [&](const Json& id) {
        return Json { { "p_name", "Long tour" }, { "p_days", 10 }, { "p_mode", "walking" },
            { "p_icon", "🗺" }, { "p_stops", stops }, { "p_id", id }, { "p_planning", planning } };
    };
    const QString saveTour = QStringLiteral("/rest/v1/rpc/save_tour_with_planning");

    Figures out;
    std::vector<double> newTours;
    for (int round = 0; round < kRounds; ++round)
        newTours.push_back(timed(http, saveTour, tourBody(nullptr), 204));
    out.newTour = median(newTours);
    // Any tour will do, as the rounds above all sent the same content.
    const Json tours = http.get(QStringLiteral("/rest/v1/tours?select=id&limit=1")).json();
    std::vector<double> replaced;
    for (int round = 0; round < kRounds && tours.is_array() && !tours.empty(); ++round)
        replaced.push_back(timed(http, saveTour, tourBody(tours.at(0).at("id")), 204));
    // With no tour to replace, the loop above makes no call, and median cannot take an empty list.
    out.replacedTour = replaced.empty() ? std::numeric_limits<double>::infinity() : median(replaced);

    // Files of new rows, then one of rows the archive already holds (all skipped).
    const QString importPlaces = QStringLiteral("/rest/v1/rpc/import_places");
    std::vector<double> imports;
    // The round is part of both the name and the longitude, so no row repeats an earlier one:
    // round 4 sends "Imported 4-0" to "Imported 4-1999" at longitude 10.04, with latitudes from
    // 40.0 to 40.1999. Each later round meets an archive grown by the earlier ones.
    for (int round = 0; round < kRounds; ++round) {
        Json rows = Json::array();
        for (int i = 0; i < kImportRows; ++i)
            rows.push_back(Json { { "name", "Imported " + std::to_string(round) + "-" + std::to_string(i) },
                { "latitude", 40.0 + i / 10000.0 }, { "longitude", 10.0 + round / 100.0 }, { "address", "" },
                { "visit_status", "wish" } });
        imports.push_back(timed(http, importPlaces, Json { { "p_rows", rows } }, 200));
    }
    out.importNew = median(imports);
    // Name and coordinates go back just as they were read. The same list serves every round, since
    // skipped rows leave the archive as it was.
    Json known = Json::array();
    for (const Json& place : saved)
        known.push_back(Json { { "name", place.at("name") }, { "latitude", place.at("latitude") },
            { "longitude", place.at("longitude") } });
    std::vector<double> knownImports;
    for (int round = 0; round < kRounds; ++round)
        knownImports.push_back(timed(http, importPlaces, Json { { "p_rows", known } }, 200));
    out.importKnown = median(knownImports);
    return out;
}

// "inf" marks a figure whose calls failed, the statement time-out among the causes.
void print(const char* label, const Figures& f)
{
    std::printf("%s\n", label);
    // An infinite figure compares as above the budget, so failed calls print as MISSED.
    std::printf("  new tour of %d stops at %d places      %7.3f s  (budget <= %.1f s: %s)\n", kStops, kPlaces,
        f.newTour, kTourBudgetSeconds, f.newTour <= kTourBudgetSeconds ? "met" : "MISSED");
    std::printf("  the same tour saved again                 %7.3f s  (budget <= %.1f s: %s)\n",
        f.replacedTour, kTourBudgetSeconds, f.replacedTour <= kTourBudgetSeconds ? "met" : "MISSED");
    std::printf("  import of %d new rows                   %7.3f s\n", kImportRows, f.importNew);
    // The known rows are the page of saved places, hence kStops and not kImportRows.
    std::printf("  import of %d rows already saved          %7.3f s\n", kStops, f.importKnown);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString baseline = qEnvironmentVariable("ORVANTA_BENCH_BASELINE");
    std::optional<Figures> before;
    if (!baseline.isEmpty()) {
        // The baseline runs to its end first. If it cannot be measured, the program stops before
        // spending time on this build.
        before = measure(baseline);
        if (!before)
            return 1;
    }
    // An empty program path stands for this build.
    const std::optional<Figures> after = measure(QString());
    if (!after)
        return 1;
    if (before)
        print("baseline build", *before);
    print("this build", *after);
    std::fflush(stdout);
    // A missed budget shows only in the printed text; the exit status is 1 just when a build could
    // not be measured.
    return 0;
}
