// Dragging the scroll bar's thumb through the Locations list of 10,000 places, as a user does to get
// from A to Z: 120 positions from the top to the bottom, each followed by the window's paint. The
// figures are the frames per second such a drag can reach and its longest frame; the desktop's
// smooth drag is 60 frames per second with no frame over 50 ms.
#include "../widget_main.h"
#include "home_bench_world.h"
#include "toolkit/refreshable_list.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QRandomGenerator>
#include <QScrollBar>
#include <algorithm>

using namespace orvanta;

namespace {

constexpr int kPlaces = 10000;
constexpr int kPositions = 120;

void thumbDrag(benchmark::State& state)
{
    QRandomGenerator random(7);
    const char* stems[] = { "Café", "Église", "Museo", "Straße", "Zürich", "Colosseo", "Łódź", "Playa" };
    QList<SavedPlace> cached;
    for (int i = 0; i < kPlaces; ++i) {
        SavedPlace place;
        place.id = QStringLiteral("p%1").arg(i);
        place.name = QStringLiteral("%1 %2")
                         .arg(QString::fromUtf8(stems[random.bounded(8)]))
                         .arg(random.bounded(100000));
        place.point = { random.bounded(170.0) - 85, random.bounded(350.0) - 175 };
        place.visitStatus = random.bounded(2) ? QStringLiteral("visited") : QStringLiteral("wish");
        place.city = QStringLiteral("Roma");
        cached.append(place);
    }
    HomeBenchWorld world(std::move(cached));
    QWidget root;
    world.showHome(&root);
    root.resize(1280, 800);
    root.show();
    QCoreApplication::processEvents();
    auto* tab = root.findChild<QAbstractButton*>(QStringLiteral("home-tab-button-locations"));
    if (!tab) {
        state.SkipWithError("no Locations tab");
        return;
    }
    tab->click();
    QElapsedTimer settle;
    settle.start();
    QListView* rows = nullptr;
    while (settle.elapsed() < 10000 && !(rows && rows->model() && rows->model()->rowCount() == kPlaces)) {
        QCoreApplication::processEvents();
        rows = root.findChild<QListView*>(QStringLiteral("locations-list"));
    }
    auto* list = root.findChild<RefreshableList*>(QStringLiteral("locations-scroll"));
    if (!rows || !list || rows->model()->rowCount() != kPlaces) {
        state.SkipWithError("the Locations list never held every place");
        return;
    }
    // The rows scroll with the head above them, in the page's scroll area.
    QScrollBar* bar = list->verticalScrollBar();

    double frames = 0;
    double seconds = 0;
    qint64 longestNs = 0;
    for (auto _ : state) {
        bar->setValue(0);
        root.repaint();
        QCoreApplication::processEvents();
        QElapsedTimer drag;
        drag.start();
        for (int i = 1; i <= kPositions; ++i) {
            QElapsedTimer frame;
            frame.start();
            // What the thumb reports while it moves; the list follows each value (tracking is on).
            bar->setSliderPosition(int(qint64(bar->maximum()) * i / kPositions));
            QCoreApplication::processEvents();
            root.repaint();
            longestNs = std::max(longestNs, frame.nsecsElapsed());
        }
        seconds += drag.nsecsElapsed() / 1e9;
        frames += kPositions;
    }
    state.counters["frames_per_second"] = frames / seconds;
    state.counters["longest_frame_ms"] = longestNs / 1e6;
}

} // namespace

BENCHMARK(thumbDrag)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(argc, argv);
}
