// A tab switch once the archive is older than 30 seconds, with 100,000 places of which nothing
// changed on the server: the main thread's time from the click until the window has settled, and
// how many full loads of the places it started. `fullReload` is a data layer that cannot tell what
// changed, so every such switch reads the whole archive and rebuilds what shows it (as every
// switch did before the cache could catch up); `catchUp` asks what changed and applies only that.
// Budget: at most 20 ms and no full load. The data layer answers at once here: the transfer and
// decoding of a real full load (seconds at this size) come on top of `fullReload`.
#include "../widget_main.h"
#include "home_bench_world.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>

using namespace orvanta;

namespace {

constexpr int kPlaces = 100000;

QList<SavedPlace> archive()
{
    QList<SavedPlace> cached;
    cached.reserve(kPlaces);
    for (int i = 0; i < kPlaces; ++i) {
        SavedPlace place;
        place.id = QStringLiteral("p%1").arg(i);
        place.name = QStringLiteral("Place %1").arg(i);
        place.point = { -60 + (i % 1200) * 0.1, -170 + (i / 1200) * 4.0 };
        place.visitStatus = i % 2 ? QStringLiteral("visited") : QStringLiteral("wish");
        place.city = QStringLiteral("Roma");
        place.country = QStringLiteral("IT");
        cached.append(place);
    }
    return cached;
}

void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

void staleTabSwitch(benchmark::State& state, bool offersChanges)
{
    HomeBenchWorld world(archive());
    world.store.offersChanges = offersChanges;
    // The first load again, now that the store says whether it can tell what changed.
    runDetached(world.places->refresh(), QStringLiteral("bench refresh"));
    settle();
    QWidget root;
    world.showHome(&root);
    root.resize(1280, 800);
    root.show();
    settle();
    const QStringList tabs { QStringLiteral("locations"), QStringLiteral("collections"),
        QStringLiteral("map") };
    // Each tab built once before timing: the first visit builds its page whatever the data.
    for (const QString& tab : tabs) {
        auto* button = root.findChild<QAbstractButton*>(QStringLiteral("home-tab-button-") + tab);
        if (!button) {
            state.SkipWithError("a tab button is missing");
            return;
        }
        button->click();
        settle();
    }
    const qsizetype loadsBefore = world.store.calls.count(QStringLiteral("loadPlaces"));
    int next = 0;
    double longestMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        world.clock.advance(PlacesState::kStaleAfterMs + 1);
        auto* button = root.findChild<QAbstractButton*>(QStringLiteral("home-tab-button-") + tabs[next]);
        next = (next + 1) % tabs.size();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        button->click();
        settle();
        root.repaint();
        longestMs = std::max(longestMs, timer.nsecsElapsed() / 1e6);
    }
    state.counters["full_loads"]
        = double(world.store.calls.count(QStringLiteral("loadPlaces")) - loadsBefore);
    state.counters["longest_ms"] = longestMs;
}

void fullReload(benchmark::State& state)
{
    staleTabSwitch(state, false);
}

void catchUp(benchmark::State& state)
{
    staleTabSwitch(state, true);
}

} // namespace

BENCHMARK(fullReload)->Unit(benchmark::kMillisecond)->Iterations(12);
BENCHMARK(catchUp)->Unit(benchmark::kMillisecond)->Iterations(12);

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(argc, argv);
}
