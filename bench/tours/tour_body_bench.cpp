// The tour editor's body while the window is resized: every width change measures the bar's row
// height (six labels laid out) and lays the body out again. Budget: a resize of a body with 200
// timeline entries stays inside one frame (16 ms); the row height alone is a small part of it.
// Run with QT_QPA_PLATFORM=offscreen.
#include "localization_scope.h"
#include "tours/ui/tour_actions_viewport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <benchmark/benchmark.h>

using namespace orvanta;

namespace {

void BM_RowHeightOfTheBar(benchmark::State& state)
{
    QWidget host;
    installLocalizations(&host);
    int width = 400;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TourQuickActions::preferredHeight(&host, width));
        width = width == 900 ? 400 : width + 1;
    }
}
BENCHMARK(BM_RowHeightOfTheBar)->Unit(benchmark::kMicrosecond);

void BM_ResizeBodyWithEntries(benchmark::State& state)
{
    QWidget host;
    installLocalizations(&host);
    QList<QWidget*> entries;
    for (int i = 0; i < state.range(0); ++i) {
        auto* entry = new QLabel(QStringLiteral("Stop %1 · Museu Nacional do Azulejo").arg(i + 1));
        entry->setMinimumHeight(72);
        entries << entry;
    }
    auto* body = new TourActionsViewport(
        { { new QLabel(QStringLiteral("Tour fields")) }, entries, {}, [] {}, [] {}, [] {} }, &host);
    host.resize(720, 900);
    body->resize(720, 900);
    host.show();
    QCoreApplication::processEvents();
    body->scrollArea()->verticalScrollBar()->setValue(2000);
    int width = 600;
    for (auto _ : state) {
        body->resize(width, 900);
        QCoreApplication::processEvents();
        width = width == 900 ? 600 : width + 7;
    }
}
BENCHMARK(BM_ResizeBodyWithEntries)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
