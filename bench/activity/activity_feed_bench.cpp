// The activity log with 1,000 loaded entries: taking twenty pages of answers into the feed's model
// (a), and one scroll step of the list with its repaint (b). A scroll step should stay well within a
// frame (16 ms): only the rows in view are measured and drawn.
#include "../widget_main.h"
#include "home/ui/activity_log_page.h"
#include "l10n/localization_scope.h"
#include "services/places_store_fake.h"

#include <QApplication>
#include <QListView>
#include <QScrollBar>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

using namespace orvanta;

namespace {

QList<Json> entries(int count)
{
    const char* kinds[] = { "place", "tour", "account", "export", "import" };
    QList<Json> rows;
    for (int i = 0; i < count; ++i)
        rows << Json { { "id", i }, { "kind", kinds[i % 5] }, { "verb", i % 9 ? "opened" : "failed" },
            { "detail", i % 2 ? "settings" : "" }, { "subject_name", i % 3 ? "" : "Duomo di Milano" },
            { "fields", i % 4 ? Json::array() : Json::array({ "name", "notes" }) },
            { "succeeded", i % 9 != 0 }, { "occurred_at", "2026-03-01T10:05:00Z" } };
    return rows;
}

void loadThousand(benchmark::State& state)
{
    const QList<Json> rows = entries(1000);
    const auto texts = lookupAppLocalizations(LocaleTag { QStringLiteral("en") });
    for (auto _ : state) {
        ActivityFeedModel model;
        model.setTexts(texts.get(), QLocale(QStringLiteral("en_US")));
        for (int page = 0; page < 20; ++page)
            model.append(rows.mid(page * 50, 50));
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(loadThousand)->Unit(benchmark::kMillisecond);

void scrollThousand(benchmark::State& state)
{
    InMemoryPlacesStore store(std::nullopt); // signed out: the feed loads nothing by itself
    QWidget host;
    installLocalizations(&host);
    host.resize(800, 900);
    auto* layout = new QVBoxLayout(&host);
    auto* feed = new ActivityFeed(&store, &host);
    layout->addWidget(feed);
    feed->model()->append(entries(1000));
    host.show();
    QApplication::processEvents();
    QScrollBar* bar = feed->view()->verticalScrollBar();
    int step = 0;
    for (auto _ : state) {
        bar->setValue((step += 120) % std::max(1, bar->maximum()));
        feed->view()->viewport()->repaint();
    }
    if (feed->model()->rowCount() != 1000)
        state.SkipWithError("entries missing");
}
BENCHMARK(scrollThousand)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(argc, argv);
}
