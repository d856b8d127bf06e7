// A scrolling list of 1,000 swipe rows against the same list of plain list rows: building, laying
// out and painting every row. The swipe rows' budget is 1.5 times the plain rows' time.
#include "toolkit/list_row.h"
#include "toolkit/theme.h"
#include "ui/shared/archive_swipe_row.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

using namespace orvanta;

namespace {

// Both benchmarks hand a row factory to one shared template, which builds a fresh scroll area in
// each iteration, so their times differ by what the factories' rows cost. The swipe factory builds
// its content with the plain factory, which makes the gap the price of the swipe layer. The
// application must exist before the runs start, since they create widgets.
constexpr int kRows = 1000;

ListRow* plainRow(int i)
{
    auto* row = new ListRow;
    row->setTitle(QStringLiteral("Place %1").arg(i));
    row->setSubtitle(QStringLiteral("Street %1, City").arg(i));
    row->setLeadingIcon(0xe55f);
    row->setOnTap([] {});
    return row;
}

ArchiveSwipeRow* swipeRow(int i)
{
    ArchiveSwipeRow::Config config;
    // The config moves into the row, so the builder carries its own copy of `i`: a reference would
    // dangle once this function returns.
    config.builder = [i](bool) { return plainRow(i); };
    const auto none = []() -> QCoro::Task<void> { co_return; };
    config.actions = { { 0xe3c9, QStringLiteral("Edit"), std::nullopt, ArchiveSwipeActionStyle::standard,
                           none },
        { 0xe80d, QStringLiteral("Share"), std::nullopt, ArchiveSwipeActionStyle::share, none },
        { 0xe872, QStringLiteral("Delete"), std::nullopt, ArchiveSwipeActionStyle::destructive, none } };
    config.onStatus = none;
    config.statusLabel = QStringLiteral("Mark visited");
    return new ArchiveSwipeRow(std::move(config), QString::number(i));
}

// Builds the list, lays it out in a 420 x 800 window and paints it page by page while scrolling to
// the end.
template <typename Make> void scrollList(benchmark::State& state, Make make)
{
    QImage frame(420, 800, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Declared inside the loop, so destroying the area, with the column and rows it owns,
        // counts in the time too.
        QScrollArea area;
        area.resize(420, 800);
        area.setWidgetResizable(true);
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        layout->setSpacing(4);
        for (int i = 0; i < kRows; ++i)
            layout->addWidget(make(i));
        area.setWidget(column);
        area.show();
        // The bar's range follows from the laid-out column. Read before the pending events ran,
        // `maximum()` could still be 0 and the loop below would paint a single page.
        QCoreApplication::processEvents();
        QScrollBar* bar = area.verticalScrollBar();
        for (int y = 0; y <= bar->maximum(); y += 800) {
            bar->setValue(y);
            QPainter painter(&frame);
            area.viewport()->render(&painter);
        }
        benchmark::DoNotOptimize(frame.bits());
    }
    state.counters["rows"] = kRows;
}

void PlainListRows(benchmark::State& state)
{
    scrollList(state, plainRow);
}

void SwipeRows(benchmark::State& state)
{
    scrollList(state, swipeRow);
    state.counters["palette_generations"] = ArchiveSwipeRow::statusPaletteGenerations();
}

} // namespace

BENCHMARK(PlainListRows)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(SwipeRows)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this has to come first;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    Theme::installStyle();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
