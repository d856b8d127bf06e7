// The Photos tab over 10,000 places of which 500 have photos, and over 100,000 of which 3,000 have:
// the pass that finds the places with photos plus the filter of one search keystroke (what every
// keystroke once cost), and one keystroke through the shown page, whose strips wait on a loader
// that never answers (budget: 16 ms, one frame); and opening the tab over 10,000 places that all have
// photos (first rows; the widgets under the page counted); and one repaint of the rows in view once
// their strips are in memory (what scrolling and hovering cost per frame).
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

QList<SavedPlace> archive(int count, int withPhotos, int links = 1)
{
    Json photoLinks = Json::array();
    for (int i = 0; i < links; ++i)
        photoLinks.push_back(QStringLiteral("https://img.example/%1.jpg").arg(i).toStdString());
    const char* stems[] = { "Café", "Église", "Museo", "Straße", "Zürich", "Playa", "Hôtel", "park" };
    QList<SavedPlace> list;
    for (int i = 0; i < count; ++i) {
        SavedPlace place;
        place.id = QStringLiteral("p%1").arg(i);
        place.name = QStringLiteral("%1 %2").arg(QString::fromUtf8(stems[i % 8])).arg(i);
        place.point = { 45.0 + i * 1e-4, 9.0 };
        place.city = QStringLiteral("Milan");
        if (i % (count / withPhotos) == 0) {
            for (int j = 0; j < 3; ++j)
                place.photos.append(
                    Json { { "path", QStringLiteral("u/%1-%2.jpg").arg(i).arg(j).toStdString() } });
            place.importMetadata = Json { { "photo_links", photoLinks } };
        }
        list << place;
    }
    return list;
}

const QString keystrokes[]
    = { QStringLiteral("c"), QStringLiteral("ca"), QStringLiteral("caf"), QStringLiteral("") };

void photoPassAndKeystroke(benchmark::State& state)
{
    const QList<SavedPlace> places = archive(int(state.range(0)), int(state.range(1)));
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

InMemoryPlacesStore* stocked(InMemoryPlacesStore& store, int count, int withPhotos, int links)
{
    store.places = archive(count, withPhotos, links);
    return &store;
}

// The places loaded and a window of a phone's width for the page, its strips waiting on a loader
// that never answers.
struct PhotosHost {
    PhotosHost(int count, int withPhotos, int links = 1)
        : places(stocked(store, count, withPhotos, links))
    {
        while (places.places().size() != count)
            QCoreApplication::processEvents();
        installLocalizations(&host);
        ImageLoader::install(&host, &loader);
        host.resize(420, 900);
    }

    InMemoryPlacesStore store;
    PlacesState places;
    SilentLoader loader;
    QWidget host;
};

void shownPageKeystroke(benchmark::State& state)
{
    PhotosHost tab(int(state.range(0)), int(state.range(1)));
    auto* page = new LocationPhotosPage(&tab.places, {}, {}, &tab.host);
    page->resize(tab.host.size());
    tab.host.show();
    QCoreApplication::processEvents();
    int round = 0;
    for (auto _ : state) {
        page->setSearchText(keystrokes[round++ % 4]);
        QCoreApplication::processEvents();
    }
    state.counters["listed"] = double(page->listedPlaces().size());
}

// Opening the tab over an archive in which every place has photos: the page built, shown and drawn
// once (its first rows, strips still loading), and the widgets under the page afterwards.
void openWithPhotosEverywhere(benchmark::State& state)
{
    PhotosHost tab(int(state.range(0)), int(state.range(0)));
    tab.host.show();
    QCoreApplication::processEvents();
    qsizetype widgets = 0;
    for (auto _ : state) {
        auto* page = new LocationPhotosPage(&tab.places, {}, {}, &tab.host);
        page->resize(tab.host.size());
        page->show();
        QCoreApplication::processEvents();
        state.PauseTiming();
        widgets = page->findChildren<QWidget*>().size();
        delete page;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["widgets"] = double(widgets);
}

struct InstantLoader : ImageLoader {
    QImage picture = [] {
        QImage image(400, 300, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        return image;
    }();
    QCoro::Task<QImage> load(ImageRequest) override { co_return QImage(picture); }
};

// The rows in view painted again with their strips in memory: each place has three stored photos
// and `range(1)` imported links.
void repaintShownRows(benchmark::State& state)
{
    InstantLoader loader; // outlives the page
    PhotosHost tab(int(state.range(0)), int(state.range(0)), int(state.range(1)));
    auto* page = new LocationPhotosPage(&tab.places, {}, {}, &tab.host);
    page->setStripLoader(&loader);
    page->resize(tab.host.size());
    tab.host.show();
    QWidget* viewport = page->view()->viewport();
    // Until the strips of the rows in view have stopped arriving.
    for (int settled = 0, last = -1; settled < 50;) {
        viewport->repaint();
        QCoreApplication::processEvents();
        const int cached = page->strips()->cachedCount();
        settled = cached == last && cached > 0 ? settled + 1 : 0;
        last = cached;
    }
    for (auto _ : state)
        viewport->repaint();
    state.counters["strips"] = double(page->strips()->cachedCount());
}

BENCHMARK(photoPassAndKeystroke)->Unit(benchmark::kMillisecond)->Args({ 10000, 500 })->Args({ 100000, 3000 });
BENCHMARK(shownPageKeystroke)->Unit(benchmark::kMillisecond)->Args({ 10000, 500 })->Args({ 100000, 3000 });
BENCHMARK(openWithPhotosEverywhere)->Unit(benchmark::kMillisecond)->Arg(10000)->Iterations(11);
BENCHMARK(repaintShownRows)->Unit(benchmark::kMicrosecond)->Args({ 10000, 1 })->Args({ 10000, 12 });

} // namespace

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(argc, argv);
}
