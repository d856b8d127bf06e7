// What a screen pays per text: a plain text, a template with arguments, a plural and a select
// message, every message of every catalogue once, and making a catalogue for a locale.
#include "app_localizations.h"
#include "message_index.h"

#include <QStringList>
#include <QVariantList>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

using namespace orvanta;

namespace {

// Four of the five benchmarks build their catalogue and arguments before the timed loop, so their
// figures hold message formatting alone. makeCatalogue is the exception: it puts the lookup itself
// inside the loop. Results go through DoNotOptimize, which keeps the compiler from dropping calls
// whose text nobody reads.
std::unique_ptr<AppLocalizations> catalogue(const char* tag)
{
    return lookupAppLocalizations(LocaleTag::parse(QString::fromLatin1(tag)));
}

void plainText(benchmark::State& state)
{
    const auto l = catalogue("de");
    for (auto _ : state)
        benchmark::DoNotOptimize(l->aiPrivacyBody());
}
BENCHMARK(plainText);

void templateWithArguments(benchmark::State& state)
{
    const auto l = catalogue("de");
    int done = 0;
    // The first argument runs 1 to 49, then 0, and repeats, so it never reaches the total of 50.
    for (auto _ : state)
        benchmark::DoNotOptimize(l->tourTraceProgress(++done % 50, 50));
}
BENCHMARK(templateWithArguments);

void pluralMessage(benchmark::State& state)
{
    const auto l = catalogue("ru");
    int count = 0;
    // Counts cycle through 0 to 29, which takes in the Russian plural forms: 1 and 21, 2 to 4, and
    // 5 to 20.
    for (auto _ : state)
        benchmark::DoNotOptimize(l->tourTraceLegCount(++count % 30));
}
BENCHMARK(pluralMessage);

void selectMessage(benchmark::State& state)
{
    const auto l = catalogue("fr");
    const QString codes[]
        = { QStringLiteral("place"), QStringLiteral("x.tour_stop"), QStringLiteral("unheard_of") };
    const QString sender = QStringLiteral("Ana");
    int i = 0;
    for (auto _ : state) {
        // The index moves on here and is reused below, so both messages get the same code in one
        // pass; the first pass uses codes[1].
        benchmark::DoNotOptimize(l->activityKind(codes[++i % 3]));
        benchmark::DoNotOptimize(l->receivedShareSummary(codes[i % 3], sender));
    }
}
BENCHMARK(selectMessage);

// Every message of the 31 catalogues once, through the key index (as the catalogue tests read them).
void everyMessageOfEveryCatalogue(benchmark::State& state)
{
    std::vector<std::unique_ptr<AppLocalizations>> catalogues;
    for (const QString& code : supportedLanguageCodes())
        catalogues.push_back(lookupAppLocalizations(LocaleTag { code }));
    catalogues.push_back(catalogue("zh_Hans"));
    std::vector<std::pair<QString, QVariantList>> calls;
    for (const l10n::MessageInfo& m : l10n::messageIndex()) {
        QVariantList arguments;
        // Arguments keep their declared order: a declaration ending in ":int" gets the number 7,
        // any other the text "x.place".
        for (const QString& declared : m.arguments)
            arguments << (declared.endsWith(u":int") ? QVariant(7) : QVariant(QStringLiteral("x.place")));
        calls.emplace_back(m.key, arguments);
    }
    for (auto _ : state)
        for (const auto& l : catalogues)
            for (const auto& [key, arguments] : calls)
                benchmark::DoNotOptimize(l10n::callMessage(*l, key, arguments));
    // One iteration counts catalogues times messages, so 31 catalogues of 100 messages would be
    // 3,100 items and the reported rate is per message.
    state.SetItemsProcessed(state.iterations() * qint64(catalogues.size() * calls.size()));
}
BENCHMARK(everyMessageOfEveryCatalogue)->Unit(benchmark::kMillisecond);

void makeCatalogue(benchmark::State& state)
{
    // The returned pointer is a temporary, so each pass also pays for destroying the catalogue.
    for (auto _ : state)
        benchmark::DoNotOptimize(catalogue("pt_BR"));
}
BENCHMARK(makeCatalogue);

} // namespace

BENCHMARK_MAIN();
