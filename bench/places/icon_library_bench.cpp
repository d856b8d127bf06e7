// One search keystroke in the emoji library over the whole shipped catalogue, against the floor: a
// plain substring scan over the same prepared texts. The budget is twice the floor.
#include "ui/place_pieces/icon_catalog.h"
#include "ui/place_pieces/icon_library_page.h"

#include <QFile>
#include <benchmark/benchmark.h>
#include <map>

using namespace orvanta;

namespace {

const IconLibraryIndex& shippedIndex(const char* language)
{
    static std::map<std::string, IconLibraryIndex> indexes;
    auto found = indexes.find(language);
    if (found == indexes.end()) {
        QFile file(QStringLiteral(":/assets/icons/emoji_library.json"));
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("the emoji catalogue is not in the resources");
        found = indexes
                    .emplace(language,
                        IconLibraryIndex(*parseIconCatalog(file.readAll()), QString::fromLatin1(language)))
                    .first;
    }
    return found->second;
}

void plainScan(benchmark::State& state, const char* language, const char* typed)
{
    const IconLibraryIndex& index = shippedIndex(language);
    const QString needle = QString::fromUtf8(typed);
    for (auto _ : state) {
        QList<int> rows;
        for (int row = 0; row < int(index.entries().size()); ++row)
            if (index.entries()[std::size_t(row)].haystack.contains(needle))
                rows.append(row);
        benchmark::DoNotOptimize(rows);
    }
}

void keystroke(benchmark::State& state, const char* language, const char* typed)
{
    const IconLibraryIndex& index = shippedIndex(language);
    const QString text = QString::fromUtf8(typed);
    for (auto _ : state)
        benchmark::DoNotOptimize(index.matches(text, QString()));
}

// The same keystroke with the grid's model taking the new rows.
void keystrokeIntoModel(benchmark::State& state, const char* language, const char* typed)
{
    const IconLibraryIndex& index = shippedIndex(language);
    IconLibraryModel model;
    model.setIndex(&index);
    const QString text = QString::fromUtf8(typed);
    bool flip = false;
    for (auto _ : state) {
        // Alternating with the full list, so that every round changes what the model holds.
        model.setRows(flip ? index.matches(QString(), QString()) : index.matches(text, QString()));
        flip = !flip;
    }
}

BENCHMARK_CAPTURE(plainScan, en_cat, "en", "cat");
BENCHMARK_CAPTURE(keystroke, en_cat, "en", "cat");
BENCHMARK_CAPTURE(keystrokeIntoModel, en_cat, "en", "cat");
BENCHMARK_CAPTURE(plainScan, ja_cat, "ja", "猫");
BENCHMARK_CAPTURE(keystroke, ja_cat, "ja", "猫");
BENCHMARK_CAPTURE(plainScan, de_single_letter, "de", "e");
BENCHMARK_CAPTURE(keystroke, de_single_letter, "de", "E ");

} // namespace
