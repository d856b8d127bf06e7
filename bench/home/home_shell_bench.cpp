// The home shell's share of a start with a restored session: building the shell of a signed-in user
// with 1,000 cached places, placing it under the root's navigator and drawing its first frame,
// against a bare main window drawn the same way in the same run (budget: at most twice the bare
// window). Libraries are loaded once for both, so this is the in-process part of the start only.

#include "../widget_main.h"
#include "home_bench_world.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMainWindow>
#include <QVBoxLayout>

using namespace orvanta;

namespace {

void drawFirstFrame(QWidget* window)
{
    window->resize(1100, 800);
    window->show();
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(window->grab());
}

void bareWindow(benchmark::State& state)
{
    for (auto _ : state) {
        QMainWindow window;
        window.setCentralWidget(new QLabel(QStringLiteral("Orvanta")));
        drawFirstFrame(&window);
    }
}

void homeShell(benchmark::State& state)
{
    QList<SavedPlace> cached;
    for (int i = 0; i < 1000; ++i) {
        SavedPlace place;
        place.id = QStringLiteral("p%1").arg(i);
        place.name = QStringLiteral("Place %1").arg(i);
        place.point = { 40 + i * 0.001, 10 + i * 0.001 };
        cached.append(place);
    }
    HomeBenchWorld world(std::move(cached));
    for (auto _ : state) {
        QWidget root;
        world.showHome(&root);
        drawFirstFrame(&root);
    }
}

} // namespace

BENCHMARK(bareWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(homeShell)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(argc, argv);
}
