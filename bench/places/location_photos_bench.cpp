// The Photos tab over 10,000 places of which 500 have photos: the pass that finds the places with
// photos plus the filter of one search keystroke (budget: 16 ms, one frame), alone and through the
// shown page, whose strips wait on a loader that never answers.
#include "core/async.h"
#include "localization_scope.h"
#include "places/ui/location_photos_page.h"
#include "services/places_store_fake.h"
#include "state/places_state.h"
#include "ui/shared/image_loader.h"
#include "widget_main.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

using namespace orvanta;

namespace {

constexpr int kPlaces = 10000;
constexpr int kWithPhotos = 500;

QList<SavedPlace> archive()
{
    const char* stems[] = { "Café", "Église", "Museo", "Straße", "Zürich", "Playa", "Hôtel", "park" };
    QList<SavedPlace> list;
    for (int i = 0; i < kPlaces; ++i) {
        SavedPlace place;
        place.id = QStringLiteral("p%1").arg(i);
        place.name = QStringLiteral("%1 %2").arg(QString::fromUtf8(stems[i % 8])).arg(i);
        place.point = { 45.0 + i * 1e-4, 9.0 };
        place.city = QStringLiteral("Milan");
        if (i % (kPlaces / kWithPhotos) == 0) {
            for (int j = 0; j < 3; ++j)
                place.photos.append(Json { { "path", QStringLiteral("u/%1-%2.jpg").arg(i).arg(j).toStdString() } });
            place.importMetadata = Json { { "photo_links", Json::array({ "https://img.example/a.jpg" }) } };
        }
        list << place;
    }
    return list;
}

const QString keystrokes[] = { QStringLiteral("c"), QStringLiteral("ca"), QStringLiteral("caf"), QStringLiteral("") };

void photoPassAndKeystroke(benchmark::State& state)
{
    const QList<SavedPlace> places = archive();
    QHash<QString, int> counts;
    QHash<QString, QString> signatures;
    LocationPhotosPage::photoPlacesOf(places, counts, signatures); // signatures as after the first build
    int round = 0;
    for (auto _ : state) {
        const auto entries = LocationPhotosPage::photoPlacesOf(places, counts, signatures);
        benchmark::DoNotOptimize(
            LocationPhotosPage::listedOf(entries, keystrokes[round++ % 4], NameOrder::ascending));
    }
}

struct SilentLoader : ImageLoader {
    QCoro::Task<QImage> load(ImageRequest) override
    {
        Completion<QImage> never;
        co_return co_await never;
    }
};

void shownPageKeystroke(benchmark::State& state)
{
    InMemoryPlacesStore store;
    store.places = archive();
    PlacesState places(&store);
    while (places.places().size() != kPlaces)
        QCoreApplication::processEvents();
    SilentLoader loader;
    QWidget host;
    installLocalizations(&host);
    ImageLoader::install(&host, &loader);
    host.resize(420, 900);
    auto* page = new LocationPhotosPage(&places, {}, {}, &host);
    page->resize(host.size());
    host.show();
    QCoreApplication::processEvents();
    int round = 0;
    for (auto _ : state) {
        page->setSearchText(keystrokes[round++ % 4]);
        QCoreApplication::processEvents();
    }
    state.counters["listed"] = double(page->listedPlaces().size());
}

BENCHMARK(photoPassAndKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(shownPageKeystroke)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(argc, argv);
}
