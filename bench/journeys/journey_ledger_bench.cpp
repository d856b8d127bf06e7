// The ledger against the least any replay must do. Figures (budgets in brackets):
//  (a) replay + settle-up of 10,000 expenses (20 members, 1-3 payers and 2-20 shares each, with 500
//      deposits and 200 confirmed settlements) against one pass adding every payer and share amount
//      of the same entries into a std::map without any check (≤ 3×);
//  (b) the same through the group record's `ledger` (≤ 5×);
//  (c) a group of 20 members with 1,000 entries, settle-up from the record (< 5 ms).
#include "../figure_main.h"
#include "journeys/logic/journey_group.h"

#include <cstdio>
#include <map>
#include <random>

using namespace orvanta;

namespace {

// Times replaying a generated expense ledger and working out who pays whom, and sets that beside a
// bare summing pass over the same entries. `makeCorpus` produces the entries in two forms, a plain
// list and a full group record, so that the ledger can be timed directly and through the record.
// The large corpus is built once and shared by three benchmarks, while the small one belongs to
// its own. FigureReporter stores the wall time of each run under the benchmark's name, and
// printFigures divides by the baseline.
constexpr int kMembers = 20;

struct Corpus {
    QStringList members;
    QList<Json> entries;
    Json group;
};

QString randomId(std::mt19937& random)
{
    // Gives the 8-4-4-4-12 layout of a UUID: 32 random hex digits and four dashes, 36 characters
    // in all.
    static const char hex[] = "0123456789abcdef";
    QString id;
    for (int i = 0; i < 36; ++i)
        id.append(
            i == 8 || i == 13 || i == 18 || i == 23 ? QChar(u'-') : QChar(QLatin1Char(hex[random() % 16])));
    return id;
}

// Generated from a fixed seed: deposits, expenses and settlements mixed, the cash fund paying only
// what it holds, every split made by `allocate` so that the replay succeeds.
Corpus makeCorpus(int expenses, int deposits, int settlements)
{
    // Everything is drawn from this one generator, so adding, removing or moving a single draw
    // changes all that follows and makes figures incomparable with earlier ones.
    std::mt19937 random(85);
    const auto pick
        = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    Corpus corpus;
    for (int i = 0; i < kMembers; ++i)
        corpus.members.append(randomId(random));
    const auto member = [&] { return corpus.members.at(pick(0, kMembers - 1)); };

    std::vector<char> kinds(size_t(expenses), 'e');
    kinds.insert(kinds.end(), size_t(deposits), 'd');
    kinds.insert(kinds.end(), size_t(settlements), 's');
    // Shuffling the kinds, rather than drawing each at random, mixes them while keeping the exact
    // counts asked for.
    std::shuffle(kinds.begin(), kinds.end(), random);

    // The running balance of the cash fund in the order of the entries. That order must be kept: a
    // cash payment relies on the deposits before it.
    qint64 fund = 0;
    int day = 0;
    for (const char kind : kinds) {
        const qint64 amount = pick(100, 100'000);
        Json entry { { "id", randomId(random).toStdString() }, { "kind", "" },
            { "title", "Dinner at the harbour" }, { "date", "2024-05-" + std::to_string(1 + day++ % 28) },
            { "amount", amount }, { "currency", "EUR" }, { "original_amount", amount }, { "rate", "1" },
            { "status", "confirmed" }, { "actor_id", member().toStdString() }, { "notes", nullptr } };
        if (kind == 'd') {
            entry["kind"] = "contribution";
            entry["from"] = member().toStdString();
            fund += amount;
        } else if (kind == 's') {
            entry["kind"] = "settlement";
            entry["from"] = member().toStdString();
            entry["to"] = member().toStdString();
        } else {
            entry["kind"] = "expense";
            JourneyAmounts payerWeights;
            const int payerCount = pick(1, 3);
            QStringList chosen = corpus.members;
            std::shuffle(chosen.begin(), chosen.end(), random);
            // Cash can only be the second payer, and only if the fund covers the whole amount, so
            // its part cannot overdraw it. With 5,000 in the fund, an expense of 4,000 may draw on
            // cash and one of 6,000 may not. The other payers come from the front of a shuffled
            // list, so none appears twice.
            for (int i = 0; i < payerCount; ++i)
                payerWeights.emplace_back(
                    i == 1 && fund >= amount ? QStringLiteral("cash") : chosen.at(i), pick(1, 3));
            entry["payers"] = Json::array();
            for (const auto& [payer, value] : JourneyMoney::allocate(amount, payerWeights)) {
                entry["payers"].push_back(Json { { "member", payer.toStdString() }, { "amount", value } });
                if (payer == u"cash")
                    fund -= value;
            }
            // Shuffled again so that who shares an expense does not depend on who paid it. Equal
            // weights ask for an even split among 2 to 20 members.
            std::shuffle(chosen.begin(), chosen.end(), random);
            JourneyAmounts shareWeights;
            const int shareCount = pick(2, kMembers);
            for (int i = 0; i < shareCount; ++i)
                shareWeights.emplace_back(chosen.at(i), 1);
            entry["shares"] = Json::object();
            for (const auto& [sharer, value] : JourneyMoney::allocate(amount, shareWeights))
                entry["shares"][sharer.toStdString()] = value;
        }
        corpus.entries.append(entry);
    }

    corpus.group = Json { { "id", randomId(random).toStdString() }, { "name", "Harbour towns" },
        { "currency", "EUR" }, { "role", "owner" }, { "my_id", corpus.members.first().toStdString() },
        { "closed", false }, { "revision", 1 }, { "source_tour_id", nullptr }, { "members", Json::array() },
        { "body", Json::object() } };
    for (const QString& id : corpus.members)
        corpus.group["members"].push_back(Json { { "id", id.toStdString() }, { "name", "Traveller" },
            { "role", "editor" }, { "status", "accepted" }, { "tour_access", true } });
    // The record gets the same entries in the same order as the list, so both ledger benchmarks
    // replay equal data.
    corpus.group["body"]["entries"] = Json::array();
    for (const Json& entry : corpus.entries)
        corpus.group["body"]["entries"].push_back(entry);
    return corpus;
}

const Corpus& large()
{
    static const Corpus corpus = makeCorpus(10'000, 500, 200);
    return corpus;
}

void NaiveBaseline(benchmark::State& state)
{
    const Corpus& corpus = large();
    for (auto _ : state) {
        std::map<std::string, std::int64_t> sums;
        for (const Json& entry : corpus.entries) {
            const auto payers = entry.find("payers");
            // Deposits and settlements have neither payers nor shares and are passed over, so the
            // baseline sums the 10,000 expenses only. What is paid counts up and what is owed
            // counts down.
            if (payers != entry.end())
                for (const Json& payer : *payers)
                    sums[payer["member"].get_ref<const std::string&>()]
                        += payer["amount"].get<std::int64_t>();
            const auto shares = entry.find("shares");
            if (shares != entry.end())
                for (const auto& [member, value] : shares->items())
                    sums[member] -= value.get<std::int64_t>();
        }
        benchmark::DoNotOptimize(sums);
    }
}

void LedgerAndTransfers(benchmark::State& state)
{
    const Corpus& corpus = large();
    for (auto _ : state) {
        // Built inside the loop, so the replay is timed together with the transfers.
        const JourneyLedger ledger(corpus.members, corpus.entries);
        benchmark::DoNotOptimize(ledger.transfers());
    }
}

void GroupLedgerAndTransfers(benchmark::State& state)
{
    // The record is built once before the loop; only the `ledger` call and the transfers are
    // timed.
    const JourneyGroup group(large().group);
    for (auto _ : state)
        benchmark::DoNotOptimize(group.ledger().transfers());
}

void SettleUpThousandEntries(benchmark::State& state)
{
    // 940 expenses, 40 deposits and 20 settlements make the 1,000 entries named in the figure.
    const Corpus corpus = makeCorpus(940, 40, 20);
    const JourneyGroup group(corpus.group);
    for (auto _ : state)
        benchmark::DoNotOptimize(group.ledger().transfers());
}

BENCHMARK(NaiveBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(LedgerAndTransfers)->Unit(benchmark::kMillisecond);
BENCHMARK(GroupLedgerAndTransfers)->Unit(benchmark::kMillisecond);
BENCHMARK(SettleUpThousandEntries)->Unit(benchmark::kMillisecond);

class FigureReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_ms[run.benchmark_name()]
                    = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
    }

    void printFigures() const
    {
        const auto ms = [this](const char* name) {
            const auto it = m_ms.find(name);
            return it == m_ms.end() ? 0.0 : it->second;
        };
        const double baseline = ms("NaiveBaseline");
        std::printf("\n");
        // A line is printed only when its times exist, which also prevents division by zero. At 30
        // ms against 12 ms it shows 2.50×. The 10,700 in the text is fixed and must follow the
        // counts passed in `large`.
        if (baseline > 0 && ms("LedgerAndTransfers") > 0)
            std::printf(
                "(a) replay + settle-up of 10,700 entries: %.2f ms, plain pass %.2f ms: %.2f× (budget 3×)\n",
                ms("LedgerAndTransfers"), baseline, ms("LedgerAndTransfers") / baseline);
        if (baseline > 0 && ms("GroupLedgerAndTransfers") > 0)
            std::printf("(b) the same through the group record: %.2f ms: %.2f× (budget 5×)\n",
                ms("GroupLedgerAndTransfers"), ms("GroupLedgerAndTransfers") / baseline);
        if (ms("SettleUpThousandEntries") > 0)
            std::printf("(c) settle-up for %d members / 1,000 entries: %.3f ms (budget < 5 ms)\n", kMembers,
                ms("SettleUpThousandEntries"));
    }

private:
    std::map<std::string, double> m_ms;
};

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarksWithFigures<FigureReporter>(argc, argv);
}
