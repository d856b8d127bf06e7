// The Tours tab's list of 1,000 tours, as it was (a card widget per tour, all made again on every
// load) against the list model with its painted rows: the first rows drawn, one tour changed by a
// load and drawn again, and the widgets the list holds. Budget: one frame (16 ms) for one change.
#include "toolkit/theme.h"
#include "tours/tours_list_model.h"
#include "tours/ui/tour_list.h"
#include "tours/ui/tours_list_view.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

using namespace orvanta;

namespace {

constexpr int kTours = 1000;

QList<TourRecord> tours(const QString& firstName = QStringLiteral("Tour 0"))
{
    QList<TourRecord> list;
    list.reserve(kTours);
    for (int i = 0; i < kTours; ++i) {
        TourRecord tour = Json::object();
        tour["id"]
            = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')).toStdString();
        tour["name"] = (i == 0 ? firstName : QStringLiteral("Tour %1").arg(i)).toStdString();
        tour["duration_days"] = 1 + i % 14;
        tour["icon"] = i % 3 == 0 ? "\U0001F3D4\uFE0F" : "tour:default";
        tour["planning"] = Json { { "destination", QStringLiteral("Region %1").arg(i % 40).toStdString() } };
        tour["tour_stops"] = Json::array();
        list.append(tour);
    }
    return list;
}

// The tab's scrolling column, 420 x 800, as the page has it.
struct Window {
    QScrollArea area;
    QImage frame { 420, 800, QImage::Format_ARGB32_Premultiplied };

    Window()
    {
        area.resize(420, 800);
        area.setWidgetResizable(true);
    }
    void draw()
    {
        QCoreApplication::processEvents();
        QPainter painter(&frame);
        area.viewport()->render(&painter);
        benchmark::DoNotOptimize(frame.bits());
    }
    int widgets() const { return int(area.widget()->findChildren<QWidget*>().size()); }
};

// What the tab built on every load: one card per tour inside the section.
QWidget* widgetSection(const QList<TourRecord>& list)
{
    TourListSection::Options options;
    options.title = QStringLiteral("My tours");
    for (const TourRecord& tour : list) {
        TourListEntry::Options entry;
        entry.tour = tour;
        entry.inSection = true;
        entry.onTap = [] {};
        options.children.append(new TourListEntry(std::move(entry)));
    }
    return new TourListSection(std::move(options));
}

QWidget* modelSection(ToursListModel* model)
{
    auto* view = new ToursListView;
    view->setModel(model);
    TourListSection::Options options;
    options.title = QStringLiteral("My tours");
    options.children.append(view);
    return new TourListSection(std::move(options));
}

void WidgetRowsFirstFrame(benchmark::State& state)
{
    const QList<TourRecord> list = tours();
    int widgets = 0;
    for (auto _ : state) {
        Window window;
        window.area.setWidget(widgetSection(list));
        window.area.show();
        window.draw();
        widgets = window.widgets();
    }
    state.counters["widgets"] = widgets;
}

void ModelRowsFirstFrame(benchmark::State& state)
{
    const QList<TourRecord> list = tours();
    int widgets = 0;
    for (auto _ : state) {
        Window window;
        ToursListModel model;
        model.setTours(list);
        window.area.setWidget(modelSection(&model));
        window.area.show();
        window.draw();
        widgets = window.widgets();
    }
    state.counters["widgets"] = widgets;
}

// One tour renamed: the widget list was built anew from the load; the model changes one row.
void WidgetRowsOneChange(benchmark::State& state)
{
    const QList<TourRecord> lists[] = { tours(), tours(QStringLiteral("Tour 0, renamed")) };
    Window window;
    window.area.setWidget(widgetSection(lists[0]));
    window.area.show();
    window.draw();
    int turn = 0;
    for (auto _ : state) {
        delete window.area.takeWidget();
        window.area.setWidget(widgetSection(lists[++turn % 2]));
        window.draw();
    }
}

void ModelRowsOneChange(benchmark::State& state)
{
    const QList<TourRecord> lists[] = { tours(), tours(QStringLiteral("Tour 0, renamed")) };
    Window window;
    ToursListModel model;
    model.setTours(lists[0]);
    window.area.setWidget(modelSection(&model));
    window.area.show();
    window.draw();
    int turn = 0;
    for (auto _ : state) {
        model.setTours(lists[++turn % 2]);
        window.draw();
    }
}

} // namespace

BENCHMARK(WidgetRowsFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ModelRowsFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(WidgetRowsOneChange)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ModelRowsOneChange)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    Theme::installStyle();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
