// One composition of an AI tour proposal without screens: the request's exact text, the checks of
// the answer, the resolution of suggestions on a scripted search and a fake clock, duplicates, the
// stops saved from the proposal and the failure kinds.
#include "app_localizations.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/errors.h"
#include "routes/tour_ai_proposal.h"
#include "services/ai_data_consent.h"
#include "supabase/auth.h"
#include "supabase/http.h"
#include "support/task_wait.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// The coordinates are taken as given, so tests can also build points that are out of range or not
// a number.
SavedPlace placeAt(const char* name, double latitude, double longitude, const char* id = nullptr)
{
    SavedPlace place;
    place.name = QString::fromUtf8(name);
    place.point = { latitude, longitude };
    if (id)
        place.id = QString::fromLatin1(id);
    return place;
}

// The longitude is fixed at 9.0, so stops differ by latitude. A placeId goes both into the place's
// id and into the stop's own placeId; without one, both stay unset.
TourStop keptStop(const char* key, const char* name, double latitude, const char* placeId = nullptr)
{
    return TourStop(placeAt(name, latitude, 9.0, placeId), QString::fromLatin1(key),
        placeId ? std::optional<QString>(QString::fromLatin1(placeId)) : std::nullopt);
}

Json stopsAnswer(int days, const Json& stops)
{
    return Json { { "days", days }, { "stops", stops } };
}

// The entry carries no selected_key, which is what sets a suggestion apart from an entry for a
// current stop.
Json suggestion(int day, const char* name, const char* query)
{
    return Json { { "day", day }, { "name", name }, { "search_query", query } };
}

// Turns the refusal into its message, so a table can compare outcomes as text. Only FormatError is
// caught; another kind of exception escapes and fails the test.
QString refusal(const Json& answer, int days, const QList<TourStop>& stops, TourPlaceSource source)
{
    try {
        readTourComposition(answer, days, stops, source);
    } catch (const FormatError& error) {
        return error.message();
    }
    return QStringLiteral("accepted");
}

// A resumed coroutine may post further events, so one pass may not be enough. The fixed number of
// passes ends even if a task never does, and the tests then check their finished flag.
void settle()
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

} // namespace

// Comparing the dumped text pins the order of the keys as well as their values, which a comparison
// of Json values might not.
TEST(TourAiProposal, TheRequestTextAndItsKeyOrder)
{
    TourPlanning planning;
    planning.destination = QStringLiteral("Torino");
    planning.source = TourPlaceSource::mixed;
    planning.interests = { QStringLiteral("museums") };
    // The notes are set so that their absence can be seen: neither their key nor their text
    // appears in the expected request. The preferences come from the separate argument "less
    // walking".
    planning.notes = QStringLiteral("private notes");
    planning.startsOn = QDate(2026, 5, 4);
    planning.start = placeAt("Porta Nuova", 45.0621, 7.6784);
    const QList<TourStop> stops { keptStop("k1", "Mole", 45.069, "p1"), keptStop("k2", "Po", 45.05) };
    const Json request = tourComposeRequest(planning, QStringLiteral("Torino"), 3,
        QStringLiteral("less walking"), QStringLiteral("walking"), QStringLiteral("it"), stops);
    // Unset values are written as null, as with first_stop_on and the place_id of k2, while a
    // start without an address gets an empty string. The date is written as year, month, day.
    EXPECT_EQ(request.dump(),
        R"({"destination":"Torino","source":"mixed","pace":"normal","interests":["museums"],"preferences":"less walking",)"
        R"("first_stop_on":null,"starts_on":"2026-05-04","start":{"name":"Porta Nuova","latitude":45.0621,)"
        R"("longitude":7.6784,"address":""},"action":"tour_compose","days":3,"mode":"walking","language":"it",)"
        R"("places":[{"key":"k1","place_id":"p1","name":"Mole","latitude":45.069,"longitude":9.0},)"
        R"({"key":"k2","place_id":null,"name":"Po","latitude":45.05,"longitude":9.0}]})");
    TourPlanning plain;
    plain.source = TourPlaceSource::newPlaces;
    const Json empty = tourComposeRequest(
        plain, QStringLiteral("Roma"), 1, QString(), QStringLiteral("driving"), QStringLiteral("en"), {});
    // Without current stops the request still carries places, as an empty list rather than null or
    // a missing key.
    EXPECT_EQ(empty["places"], Json::array());
    EXPECT_FALSE(empty.contains("notes"));
    EXPECT_FALSE(empty.contains("inline_notes"));
}

TEST(TourAiProposal, AnswerChecks)
{
    // Both stops must come back in a valid answer, so the cases that aim at another check include
    // keptA and keptB, or fail before the check for omitted stops.
    const QList<TourStop> two { keptStop("a", "A", 45.0), keptStop("b", "B", 45.1) };
    const Json keptA { { "day", 1 }, { "selected_key", "a" } };
    const Json keptB { { "day", 2 }, { "selected_key", "b" } };
    // 1 + i % 3 gives days 1, 2, 3, 1 and so on, all valid for a 3-day tour, so only the number of
    // suggestions can decide the outcome.
    Json many = Json::array();
    for (int i = 0; i < 40; ++i)
        many.push_back(suggestion(1 + i % 3, "Museum", "museum torino"));
    Json tooMany = many;
    tooMany.push_back(suggestion(1, "Park", "park torino"));
    // 2 kept stops and 198 suggestions make exactly 200 entries. That passes the limit on the
    // whole list, so the refusal comes from the limit on suggestions instead.
    Json full = Json::array({ keptA, keptB });
    for (int i = 0; i < 198; ++i)
        full.push_back(suggestion(1, "X", "xyz"));
    // One entry more makes 201, and the list is refused as a whole before its suggestions are
    // counted.
    Json over = Json::array({ keptA, keptB });
    for (int i = 0; i < 199; ++i)
        over.push_back(
            Json { { "day", 1 }, { "selected_key", nullptr }, { "name", "X" }, { "search_query", "xyz" } });

    // Each outcome is the message of the check that stops the reading, so the table also pins the
    // order of the checks: an entry that is no object, for example, fails as an invalid day and
    // not as an unknown place.
    const struct {
        const char* name;
        Json answer;
        TourPlaceSource source;
        const char* outcome;
    } cases[] = {
        { "kept and suggested", stopsAnswer(3, { keptA, keptB, suggestion(3, "Egizio", "Museo Egizio") }),
            TourPlaceSource::mixed, "accepted" },
        { "days as 3.0",
            Json::parse(
                R"({"days":3.0,"stops":[{"day":1,"selected_key":"a"},{"day":1,"selected_key":"b"}]})"),
            TourPlaceSource::mixed, "accepted" },
        { "days 4 for 3", stopsAnswer(4, { keptA, keptB }), TourPlaceSource::mixed, "Invalid composition" },
        { "no stops", stopsAnswer(3, Json::array()), TourPlaceSource::mixed, "Invalid composition" },
        { "stops not a list", Json { { "days", 3 }, { "stops", Json::object() } }, TourPlaceSource::mixed,
            "Invalid composition" },
        { "a result that is no object", Json::array(), TourPlaceSource::mixed, "Invalid composition" },
        { "200 entries", stopsAnswer(3, full), TourPlaceSource::mixed, "Unexpected suggestion" },
        { "201 entries", stopsAnswer(3, over), TourPlaceSource::mixed, "Invalid composition" },
        { "day 0", stopsAnswer(3, { keptA, Json { { "day", 0 }, { "selected_key", "b" } } }),
            TourPlaceSource::mixed, "Invalid day" },
        { "day days + 1", stopsAnswer(3, { keptA, Json { { "day", 4 }, { "selected_key", "b" } } }),
            TourPlaceSource::mixed, "Invalid day" },
        { "day as text", stopsAnswer(3, { keptA, Json { { "day", "2" }, { "selected_key", "b" } } }),
            TourPlaceSource::mixed, "Invalid day" },
        { "day 2.0",
            Json::parse(
                R"({"days":3,"stops":[{"day":1,"selected_key":"a"},{"day":2.0,"selected_key":"b"}]})"),
            TourPlaceSource::mixed, "Invalid day" },
        { "an entry that is no object", stopsAnswer(3, { keptA, keptB, "x" }), TourPlaceSource::mixed,
            "Invalid day" },
        { "a repeated key", stopsAnswer(3, { keptA, keptB, keptA }), TourPlaceSource::mixed,
            "Unknown selected place" },
        { "an unknown key", stopsAnswer(3, { keptA, keptB, Json { { "day", 1 }, { "selected_key", "z" } } }),
            TourPlaceSource::mixed, "Unknown selected place" },
        { "a key that is no text",
            stopsAnswer(3, { keptA, keptB, Json { { "day", 1 }, { "selected_key", 7 } } }),
            TourPlaceSource::mixed, "Unknown selected place" },
        { "an omitted stop", stopsAnswer(3, Json::array({ keptA })), TourPlaceSource::mixed,
            "Selected place omitted" },
        { "a query of 2 characters", stopsAnswer(3, { keptA, keptB, suggestion(1, "Po", " Po ") }),
            TourPlaceSource::mixed, "Invalid suggestion" },
        { "a query of 3 characters", stopsAnswer(3, { keptA, keptB, suggestion(1, "Po", " Po! ") }),
            TourPlaceSource::mixed, "accepted" },
        { "an empty name", stopsAnswer(3, { keptA, keptB, suggestion(1, "  ", "Torino") }),
            TourPlaceSource::mixed, "Invalid suggestion" },
        { "a suggestion of a saved-only tour",
            stopsAnswer(3, { keptA, keptB, suggestion(1, "Egizio", "Museo Egizio") }), TourPlaceSource::saved,
            "Unexpected suggestion" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(c.answer, 3, two, c.source), QString::fromLatin1(c.outcome)) << c.name;

    // Without current stops: suggestions only, 40 of them, but not 41.
    EXPECT_EQ(refusal(stopsAnswer(3, many), 3, {}, TourPlaceSource::newPlaces), QStringLiteral("accepted"));
    // With 40 accepted just above, the single added suggestion is what tips the answer over.
    EXPECT_EQ(refusal(stopsAnswer(3, tooMany), 3, {}, TourPlaceSource::newPlaces),
        QStringLiteral("Unexpected suggestion"));

    // The answer lists b, a suggestion, then a. The result keeps that order and sorts neither by
    // day nor by the order of the current stops.
    const QList<Proposal> read
        = readTourComposition(stopsAnswer(3, { keptB, suggestion(3, "Egizio", "Museo Egizio"), keptA }), 3,
            two, TourPlaceSource::mixed);
    ASSERT_EQ(read.size(), 3);
    EXPECT_EQ(read[0].key, QStringLiteral("b"));
    EXPECT_EQ(read[0].day, 2);
    // The answer names a kept stop only by its key, so the place comes from the stop itself.
    EXPECT_EQ(read[0].place, two[1].place);
    EXPECT_FALSE(read[1].kept());
    // A suggestion has a name and a query but no position until the search has resolved it.
    EXPECT_FALSE(read[1].place);
    EXPECT_EQ(read[1].searchQuery, QStringLiteral("Museo Egizio"));
    // The answer gives suggestions no key, so each needs one made for it; 36 characters is the
    // length of a UUID written with hyphens and without braces.
    EXPECT_EQ(read[1].key.size(), 36);
}

// Time passes only where a scripted search advances the fake clock, so the time limit handed to
// each search can be worked out exactly.
TEST(TourAiProposal, ResolutionWithinItsBudget)
{
    FakeClock clock;
    QList<Proposal> entries;
    for (const char* query : { "one", "two", "three", "four" }) {
        Proposal entry;
        entry.name = QString::fromLatin1(query);
        entry.searchQuery = entry.name;
        entry.key = entry.name;
        entries.append(entry);
    }
    const SavedPlace saved = placeAt("Museo Egizio", 45.068, 7.684, "saved-1");
    QStringList asked;
    QList<qint64> limits;
    ProposalResolution resolution;
    resolution.clock = &clock;
    resolution.savedPlaces = { saved };
    int searched = 0;
    resolution.onSearched = [&searched] { ++searched; };
    // Each query plays one outcome: "one" finds a saved place, "two" fails, and the others succeed
    // but use up 50 s. The limits are noted on entry, before the clock moves.
    resolution.search = [&](QString query, qint64 timeoutMs) -> QCoro::Task<QList<SavedPlace>> {
        asked << query;
        limits << timeoutMs;
        // Latitude 91 lies beyond the pole and cannot be used. The second result differs from the
        // saved museum by spaces, capitals and at most 0.000002 degrees, close enough to be taken
        // as the same place.
        if (query == QLatin1String("one")) {
            // The first result has no usable point; the next one is taken, and it is a saved place.
            co_return QList<SavedPlace> { placeAt("Nowhere", 91, 0),
                placeAt(" museo egizio ", 45.068001, 7.684002) };
        }
        if (query == QLatin1String("two"))
            throw UnsupportedError(QStringLiteral("Search unavailable"));
        // The third search takes 50 s of the budget: the fourth gets the 1 s... then nothing.
        clock.advance(50000);
        co_return QList<SavedPlace> { placeAt("Three", 45.2, 7.7) };
    };
    bool finished = false;
    bool current = false;
    // The lambda takes all it needs as parameters and captures nothing. The lambda object is gone
    // after this statement, while the coroutine may still be suspended, and captures would be gone
    // with it. The list comes by reference, so the places found land in entries.
    [](QList<Proposal>& list, ProposalResolution r, bool& done, bool& result) -> QCoro::Task<void> {
        result = co_await resolveProposals(list, r);
        done = true;
    }(entries, resolution, finished, current);
    settle();
    // Stops here if the run is still waiting, since the result and the limits below would not be
    // filled in.
    ASSERT_TRUE(finished);
    EXPECT_TRUE(current);
    EXPECT_EQ(asked, QStringList({ "one", "two", "three", "four" }));
    // The whole 60 s are still left for the first search, so the cap of 15 s for a single search
    // decides.
    EXPECT_EQ(limits[0], 15000) << "each search is clamped to 15 s";
    // The third search moved the clock by 50000 ms, so 60000 - 50000 = 10000 ms remain, less than
    // the cap of 15000.
    EXPECT_EQ(limits[3], 10000) << "the rest of the 60 s budget";
    ASSERT_TRUE(entries[0].place);
    EXPECT_EQ(entries[0].place->id, QStringLiteral("saved-1")) << "the saved place is reused";
    EXPECT_FALSE(entries[1].place) << "a failing search leaves its suggestion unresolved";
    EXPECT_TRUE(entries[2].place);
    // The failed search is counted too, so progress reaches the number of entries.
    EXPECT_EQ(searched, 4);

    // A budget already spent leaves the rest unresolved, and the run still ends normally.
    QList<Proposal> late = entries;
    // The copy carries over the places found in the first run, and they are cleared so that each
    // entry needs a search again.
    for (Proposal& entry : late)
        entry.place.reset();
    asked.clear();
    // Only the search is replaced. The clock is not set back and already stands at 100000 ms after
    // the third and fourth searches, so this run works only if the budget is measured from its own
    // start.
    ProposalResolution exhausted = resolution;
    exhausted.search = [&](QString query, qint64) -> QCoro::Task<QList<SavedPlace>> {
        asked << query;
        clock.advance(60000);
        co_return QList<SavedPlace> { placeAt("Somewhere", 45.3, 7.7) };
    };
    finished = false;
    [](QList<Proposal>& list, ProposalResolution r, bool& done, bool& result) -> QCoro::Task<void> {
        result = co_await resolveProposals(list, r);
        done = true;
    }(late, exhausted, finished, current);
    settle();
    ASSERT_TRUE(finished);
    EXPECT_TRUE(current);
    // The first search uses up all 60 s, so the other three queries are not sent.
    EXPECT_EQ(asked, QStringList({ "one" }));
    // The result that arrives just as the budget runs out is still used.
    EXPECT_TRUE(late[0].place);
    EXPECT_FALSE(late[1].place);
    EXPECT_FALSE(late[3].place);
}

TEST(TourAiProposal, DuplicatesAndTheSavedStops)
{
    const TourStop kept = keptStop("k", "Mole", 45.069, "p-mole");
    Proposal keptEntry;
    // Key, stop and place together make this an entry for a current stop; the suggestions below
    // have no stop.
    keptEntry.key = kept.key;
    keptEntry.stop = kept;
    keptEntry.place = kept.place;
    keptEntry.day = 2;
    auto suggested = [](const char* key, int day, std::optional<SavedPlace> place) {
        Proposal entry;
        entry.key = QString::fromLatin1(key);
        entry.name = entry.key;
        entry.searchQuery = entry.key;
        entry.day = day;
        entry.place = std::move(place);
        return entry;
    };
    // The first of two equal places in the list survives, whatever their days: " MOLE" is dropped
    // for the kept stop although its day is earlier, and "egizio" on day 2 for "Egizio" on day 1.
    // The two open entries have no place to compare, so both stay.
    QList<Proposal> entries { keptEntry, suggested("same-as-kept", 1, placeAt(" MOLE", 45.069, 9.0)),
        suggested("first", 1, placeAt("Egizio", 45.068, 7.684)),
        suggested("again", 2, placeAt("egizio", 45.068, 7.684)), suggested("open", 2, std::nullopt),
        suggested("open-too", 2, std::nullopt) };
    removeDuplicateProposals(entries);
    QStringList keys;
    for (const Proposal& entry : entries)
        keys << entry.key;
    EXPECT_EQ(keys, QStringList({ "k", "first", "open", "open-too" }));

    // Days 2, 1, 2 in list order a, b, c are saved as b, a, c; unresolved and unticked entries stay out.
    const SavedPlace savedPark = placeAt("Valentino", 45.05, 7.68, "p-park");
    QList<Proposal> review { suggested("a", 2, placeAt("A", 45.0, 7.0)), suggested("b", 1, savedPark),
        suggested("c", 2, placeAt("C", 45.1, 7.1, "not-mine")), suggested("d", 1, std::nullopt), keptEntry };
    // Ticked but without a place: this shows that the selection alone does not bring an entry into
    // the saved stops.
    review[3].selected = true;
    review.append(suggested("e", 1, placeAt("E", 45.2, 7.2)));
    // The opposite case, a place that is known but unticked.
    review.last().selected = false;
    // The kept stop moved to another place: it loses the stop's saved place.
    review[4].place = placeAt("Elsewhere", 44.0, 7.0);
    // The saved places passed here decide which ids may be linked: p-park is among them, not-mine
    // is not.
    const QList<TourStop> stops = proposalStops(review, { savedPark });
    QStringList order;
    for (const TourStop& stop : stops)
        order << stop.key;
    // The days are 2, 1, 2 and 2 for a, b, c and k, so b moves to the front and the others keep
    // their list order within day 2.
    EXPECT_EQ(order, QStringList({ "b", "a", "c", "k" }));
    EXPECT_EQ(stops[0].placeId, QStringLiteral("p-park"));
    EXPECT_FALSE(stops[2].placeId) << "an id that is none of the user's saved places";
    EXPECT_FALSE(stops[3].placeId);
    // Back at its own place the kept stop has its link again. The id p-mole comes from the stop
    // itself, as the list of saved places holds only the park.
    review[4].place = kept.place;
    EXPECT_EQ(proposalStops(review, { savedPark }).last().placeId, QStringLiteral("p-mole"));
}

TEST(TourAiProposal, SamePlace)
{
    // The two share provider and provider id but neither name nor point, so only the provider id
    // can make them equal.
    SavedPlace google = placeAt("A", 1, 1);
    google.provider = QStringLiteral("google");
    google.providerId = QStringLiteral("g1");
    SavedPlace googleToo = placeAt("B", 5, 5);
    googleToo.provider = QStringLiteral("google");
    googleToo.providerId = QStringLiteral("g1");
    // Ids are enough on their own; otherwise both the name and the point must agree. Names are
    // compared without outer spaces and capitals. A shift of 0.000009 degrees is within 0.00001
    // and matches, 0.00002 is not. NaN equals nothing, itself included, so such points never
    // match.
    const struct {
        const char* name;
        SavedPlace a;
        SavedPlace b;
        bool same;
    } cases[] = {
        { "same id", placeAt("A", 1, 1, "x"), placeAt("B", 2, 2, "x"), true },
        { "same provider id", google, googleToo, true },
        { "names within 1e-5", placeAt(" Duomo ", 45.0, 9.0), placeAt("duomo", 45.000009, 9.000009), true },
        { "names 1e-5 apart", placeAt("Duomo", 45.0, 9.0), placeAt("Duomo", 45.00002, 9.0), false },
        { "other names", placeAt("Duomo", 45.0, 9.0), placeAt("Dome", 45.0, 9.0), false },
        { "not a number", placeAt("Duomo", std::nan(""), 9.0), placeAt("Duomo", std::nan(""), 9.0), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sameProposalPlace(c.a, c.b), c.same) << c.name;
}

TEST(TourAiProposal, FailureKinds)
{
    // The status alone does not settle a 403: with AI_DAILY_LIMIT in the body it is a quota
    // failure, with another text the service is unavailable. Sign-in errors split in a similar
    // way, a network failure counting as unavailable and a rejected token as a session failure.
    const struct {
        const char* name;
        // An exception_ptr lets one table hold errors of unrelated types and passes each on with
        // its own type.
        std::exception_ptr error;
        TourAiFailure::Kind kind;
    } cases[] = {
        { "time-out", std::make_exception_ptr(TimeoutError()), TourAiFailure::timeout },
        { "429", std::make_exception_ptr(FunctionError(429, Json { { "error", "slow down" } })),
            TourAiFailure::quota },
        { "403 daily limit",
            std::make_exception_ptr(FunctionError(403, Json { { "error", "AI_DAILY_LIMIT" } })),
            TourAiFailure::quota },
        { "403 otherwise", std::make_exception_ptr(FunctionError(403, Json { { "error", "forbidden" } })),
            TourAiFailure::unavailable },
        { "401", std::make_exception_ptr(FunctionError(401, Json())), TourAiFailure::session },
        { "auth network",
            std::make_exception_ptr(supabase::AuthRetryableFetchError(QStringLiteral("Network failure"))),
            TourAiFailure::unavailable },
        { "auth api", std::make_exception_ptr(supabase::AuthApiError(QStringLiteral("Invalid token"), 403)),
            TourAiFailure::session },
        { "sign in required", std::make_exception_ptr(AuthError(QStringLiteral("Sign in required"))),
            TourAiFailure::session },
        { "format", std::make_exception_ptr(FormatError(QStringLiteral("Invalid day"))),
            TourAiFailure::unavailable },
        { "consent declined", std::make_exception_ptr(AiConsentDeclined()), TourAiFailure::unavailable },
        { "network", std::make_exception_ptr(supabase::NetworkError(QStringLiteral("Connection refused"))),
            TourAiFailure::unavailable },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TourAiFailure::fromError(c.error), c.kind) << c.name;
    // 65000 ms are 1 minute and 5 seconds, each padded to two digits.
    EXPECT_EQ(tourAiElapsedText(65000), QStringLiteral("01:05"));
    // 3669000 ms are 61 minutes and 9 seconds. The minutes run on past 59 and do not turn into
    // hours.
    EXPECT_EQ(tourAiElapsedText(61 * 60000 + 9000), QStringLiteral("61:09"));
}
