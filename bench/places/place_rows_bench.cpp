// Ordering 10,000 place names against a stable sort of their folded keys computed beforehand (budget:
// 2 times), and rebuilding the rows in view of a 10,000-place lazy list after a filter change
// (budget: 16 ms, one frame).
#include "localization_scope.h"
#include "models/folded_name.h"
#include "models/name_order.h"
#include "toolkit/lazy_row_list.h"
#include "toolkit/theme.h"
#include "ui/place_pieces/place_list_tile.h"
#include "widget_main.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <algorithm>
#include <benchmark/benchmark.h>

using namespace orvanta;

namespace {

constexpr int kPlaces = 10000;

const QStringList& names()
{
    static const QStringList list = [] {
        const char* stems[]
            = { "Café", "Église", "Museo", "Straße", "Zürich", "Ærø", "Łódź", "Playa", "Hôtel", "park" };
        QRandomGenerator random(7);
        QStringList out;
        for (int i = 0; i < kPlaces; ++i)
            out << QStringLiteral("%1 %2 %3")
                       .arg(QString::fromUtf8(stems[random.bounded(10)]))
                       .arg(random.bounded(100000))
                       .arg(i % 3 ? QStringLiteral("Nord") : QStringLiteral("  Süd "));
        return out;
    }();
    return list;
}

void orderedNamesAscending(benchmark::State& state)
{
    const QStringList& list = names();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            orderedNames(list, NameOrder::ascending, [](const QString& name) { return name; }));
}

void stableSortOfFoldedKeys(benchmark::State& state)
{
    std::vector<std::pair<QString, int>> keys;
    for (int i = 0; i < kPlaces; ++i)
        keys.emplace_back(foldedName(names()[i]), i);
    for (auto _ : state) {
        auto copy = keys;
        std::stable_sort(
            copy.begin(), copy.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        benchmark::DoNotOptimize(copy);
    }
}

QList<SavedPlace> places()
{
    QList<SavedPlace> list;
    for (int i = 0; i < kPlaces; ++i) {
        SavedPlace place;
        place.id = QStringLiteral("p%1").arg(i);
        place.name = names()[i];
        place.city = QStringLiteral("Milan");
        place.country = QStringLiteral("IT");
        place.address = QStringLiteral("Via Dante %1").arg(i);
        place.visitStatus = i % 2 ? QStringLiteral("visited") : QStringLiteral("wish");
        list << place;
    }
    return list;
}

// A visible list page; each iteration filters to the other half of the places, which binds every
// row in view to another place, and lets the page lay out and paint.
void lazyListFilterChange(benchmark::State& state)
{
    const QList<SavedPlace> all = places();
    // The two filter results, made once: the loop measures the list, not the filtering.
    QList<int> halves[2];
    for (int i = 0; i < kPlaces; ++i)
        halves[i % 2] << i;
    const QList<int>* shown = &halves[0];
    QWidget page;
    installLocalizations(&page);
    page.resize(420, 900);
    LazyRowList::Delegate delegate;
    delegate.create = [] { return new PlaceListTile; };
    delegate.bind = [&](QWidget* row, int index) {
        PlaceListTileOptions options;
        options.place = all[(*shown)[index]];
        options.rows = 3;
        options.onTap = [] {};
        static_cast<PlaceListTile*>(row)->setOptions(std::move(options));
    };
    delegate.identity = [&](int index) { return *all[(*shown)[index]].id; };
    auto* list = new LazyRowList(delegate, &page);
    list->resize(page.size());
    list->setEstimatedRowHeight(90);
    list->reset(int(shown->size()));
    page.show();
    QCoreApplication::processEvents();
    int round = 0;
    for (auto _ : state) {
        shown = &halves[++round % 2];
        list->reset(int(shown->size()));
        QCoreApplication::processEvents();
    }
    state.counters["rows_built"] = list->builtRowCount();
}

BENCHMARK(orderedNamesAscending)->Unit(benchmark::kMillisecond);
BENCHMARK(stableSortOfFoldedKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(lazyListFilterChange)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(argc, argv);
}
