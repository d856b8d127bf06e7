// The Locations list at 100,000 places, two ways in one run: the Locations tab's page as it ships
// (its head, statistics and controls above the rows, which are the places as an item model,
// PlacesListModel under PlacesFilterModel, in a QListView whose delegate paints them), and the bare
// model and view alone, as the yardstick of what the page adds.
// Through the real window (offscreen), with generated places from a fixed seed:
// - opening: the list made and shown until its first rows are painted, and until nothing is left to
//   do (the event loop idle);
// - a search keystroke: the query changed, the rows filtered and the window painted, until idle
//   (median and longest of a typed word and its deletion);
// - one place changed (its status, then its name): the cache's write until the list has taken it;
//   for the model also its own share (from the cache's announcement to the rows' signals);
// - scrolling: wheel steps and scroll-bar positions through the list, each followed by a paint;
// - the widgets under the list.
// Budgets: a keystroke 16 ms median and 50 ms longest, first rows within 100 ms, one change within
// 2 ms in the model, no scroll frame over 32 ms (60 frames a second), no widget per row.
#include "core/clock.h"
#include "home/ui/travel_journal_page.h"
#include "localization_scope.h"
#include "place_list_kit.h"
#include "platform/preferences.h"
#include "services/places_store_fake.h"
#include "state/places_list_model.h"
#include "state/places_state.h"
#include "toolkit/icons.h"
#include "toolkit/refreshable_list.h"
#include "toolkit/text_field.h"
#include "ui/place_pieces/place_list_view.h"
#include "ui/place_pieces/place_row_delegate.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

using namespace orvanta;
using namespace orvanta::bench;

namespace {

constexpr int kPlaces = 100000;
constexpr int kScrollSteps = 120;

// The user-interface thread's own processor time: on a busy machine the wall clock also counts the
// time other processes held the processor, which this does not.
double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

struct Figures {
    double firstRows = 0, opened = 0;
    double firstRowsCpu = 0;
    Series keystrokesCpu;
    double models = 0; // of the first rows: the models made and the rows put in order
    double listModel = 0; // of those, the list model
    Series keystrokes;
    double statusChange = 0, nameChange = 0, modelShare = 0, bareShare = 0;
    Series wheel, thumb;
    int widgets = 0;
};

// Until idle, the whole order taken from its worker included: a list is settled only once its
// rows stand in their order.
void settleOrdered(const PlacesFilterModel& shown)
{
    settle();
    while (shown.ordering())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    settle();
}

void scroll(QWidget& window, QAbstractScrollArea* area, Figures& figures)
{
    QScrollBar* bar = area->verticalScrollBar();
    QWidget* viewport = area->viewport();
    bar->setValue(0);
    settle();
    for (int i = 0; i < kScrollSteps; ++i) {
        QElapsedTimer frame;
        frame.start();
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &wheel);
        QCoreApplication::processEvents();
        window.repaint();
        figures.wheel.ms.append(msSince(frame));
    }
    for (int i = 1; i <= kScrollSteps; ++i) {
        QElapsedTimer frame;
        frame.start();
        bar->setSliderPosition(int(qint64(bar->maximum()) * i / kScrollSteps));
        QCoreApplication::processEvents();
        window.repaint();
        figures.thumb.ms.append(msSince(frame));
    }
}

Figures pageRows(PlacesState& cache, InMemoryPlacesStore& store)
{
    Figures figures;
    MemoryPreferences preferences;
    FakeClock clock;
    QWidget window;
    installLocalizations(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    window.resize(1280, 800);
    window.show();
    settle();

    QElapsedTimer open;
    open.start();
    const double openCpu = threadCpuMs();
    TravelJournalPage::Options options;
    options.store = &store;
    options.places = &cache;
    options.preferences = &preferences;
    options.clock = &clock;
    options.owner = [] { return std::optional<QString>(QStringLiteral("A")); };
    auto* page = new TravelJournalPage(options);
    layout->addWidget(page);
    page->show();
    window.repaint();
    figures.firstRows = msSince(open);
    figures.firstRowsCpu = threadCpuMs() - openCpu;
    settleOrdered(*page->shownModel());
    window.repaint();
    figures.opened = msSince(open);

    for (const QString& query : keystrokeQueries()) {
        QElapsedTimer key;
        key.start();
        const double keyCpu = threadCpuMs();
        page->setQuery(query);
        window.repaint();
        settle();
        figures.keystrokes.ms.append(msSince(key));
        figures.keystrokesCpu.ms.append(threadCpuMs() - keyCpu);
    }

    const auto timeChange = [&](const SavedPlace& place) {
        // As a user's change comes: after what the page counted on workers (its statistics, which
        // hold the places while they count) is done.
        QThreadPool::globalInstance()->waitForDone();
        settle();
        QElapsedTimer change;
        change.start();
        cache.applyStoredPlace(place);
        window.repaint();
        settle();
        return msSince(change);
    };
    const SavedPlace& shown = cache.places().at(kPlaces / 2);
    figures.statusChange = timeChange(changedStatus(shown));
    SavedPlace renamed = cache.places().at(kPlaces / 2);
    renamed.name += QStringLiteral(" (renamed)");
    figures.nameChange = timeChange(renamed);

    scroll(window, page->list(), figures);
    figures.widgets = int(page->view()->findChildren<QWidget*>().size());
    return figures;
}

// The rows alone: a plain list view with the delegate over the shown places.
QListView* bareView(PlacesFilterModel* shown)
{
    auto* view = new QListView;
    view->setObjectName(QStringLiteral("locations-list"));
    view->setUniformItemSizes(true);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setFrameShape(QFrame::NoFrame);
    auto* delegate = new PlaceRowDelegate(view);
    delegate->setSideMargin(20);
    view->setItemDelegate(delegate);
    view->setModel(shown);
    return view;
}

Figures modelRows(PlacesState& cache)
{
    Figures figures;
    QWidget window;
    installLocalizations(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    window.resize(1280, 800);
    window.show();
    settle();

    // The model's share of a change: from the cache's announcement to the rows' signals, heard by
    // listeners subscribed before and after the model's own.
    QElapsedTimer share;
    StoreSubscription before = cache.listenPlaceChanges([&](const PlacesChange&) { share.start(); });

    QElapsedTimer open;
    open.start();
    const double openCpu = threadCpuMs();
    auto* places = new PlacesListModel(&cache, &window);
    figures.listModel = msSince(open);
    auto* shown = new PlacesFilterModel(&window);
    shown->setOrder(NameOrder::ascending);
    shown->setSourceModel(places);
    figures.models = msSince(open);
    QListView* view = bareView(shown);
    layout->addWidget(view);
    view->show();
    window.repaint();
    figures.firstRows = msSince(open);
    figures.firstRowsCpu = threadCpuMs() - openCpu;
    settleOrdered(*shown);
    window.repaint();
    figures.opened = msSince(open);

    double modelShare = 0, bareShare = 0;
    StoreSubscription after = cache.listenPlaceChanges([&](const PlacesChange&) {
        modelShare = msSince(share);
        share.start();
    });
    // The model alone, with no proxy or view over it: what following a change costs the model itself.
    PlacesListModel bare(&cache);
    StoreSubscription afterBare = cache.listenPlaceChanges(
        [&](const PlacesChange&) { bareShare = std::max(bareShare, msSince(share)); });

    for (const QString& query : keystrokeQueries()) {
        QElapsedTimer key;
        key.start();
        const double keyCpu = threadCpuMs();
        shown->setSearch(query);
        window.repaint();
        settle();
        figures.keystrokes.ms.append(msSince(key));
        figures.keystrokesCpu.ms.append(threadCpuMs() - keyCpu);
    }

    const auto timeChange = [&](const SavedPlace& place) {
        // As a user's change comes: after what the page counted on workers (its statistics, which
        // hold the places while they count) is done.
        QThreadPool::globalInstance()->waitForDone();
        settle();
        QElapsedTimer change;
        change.start();
        cache.applyStoredPlace(place);
        window.repaint();
        settle();
        return msSince(change);
    };
    figures.statusChange = timeChange(changedStatus(cache.places().at(kPlaces / 2)));
    const double statusShare = modelShare;
    SavedPlace renamed = cache.places().at(kPlaces / 2);
    renamed.name += QStringLiteral(" (renamed)");
    figures.nameChange = timeChange(renamed);
    figures.modelShare = std::max(statusShare, modelShare);
    figures.bareShare = bareShare;

    scroll(window, view, figures);
    figures.widgets = int(view->findChildren<QWidget*>().size());
    return figures;
}

void print(const char* what, const Figures& f)
{
    std::printf("%-13s first rows %8.1f ms | opened, settled %8.1f ms | keystroke median %7.1f ms, longest "
                "%7.1f ms\n",
        what, f.firstRows, f.opened, f.keystrokes.median(), f.keystrokes.longest());
    std::printf(
        "%-13s its own processor time: first rows %.1f ms | keystroke median %.1f ms, longest %.1f ms\n", "",
        f.firstRowsCpu, f.keystrokesCpu.median(), f.keystrokesCpu.longest());
    if (f.models > 0)
        std::printf("%-13s of the first rows, the models and their order %6.1f ms (the list model %.1f ms)\n",
            "", f.models, f.listModel);
    std::printf(
        "%-13s status change %6.1f ms | name change %6.1f ms | model, proxy and view %6.2f ms | model "
        "alone %5.2f ms\n",
        "", f.statusChange, f.nameChange, f.modelShare, f.bareShare);
    std::printf("%-13s wheel median %6.1f ms, longest %6.1f ms | thumb median %6.1f ms, longest %6.1f ms | "
                "widgets %d\n",
        "", f.wheel.median(), f.wheel.longest(), f.thumb.median(), f.thumb.longest(), f.widgets);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    FakeClock clock;
    InMemoryPlacesStore store { QStringLiteral("A") };
    store.places = generatedPlaces(kPlaces);
    PlacesState cache(&store, clock);
    settle();
    if (cache.places().size() != kPlaces) {
        std::fprintf(stderr, "the cache never held the places\n");
        return 1;
    }
    // The fake store answered with its own list; a backend's decoded answer is the cache's alone.
    store.places.detach();
    std::printf("Locations list, %d places, 1280 x 800, offscreen\n", kPlaces);
    // The cache folds the names once per change of the places, for every list and the map alike (the
    // home's map asks for them as soon as the places arrive); opening the list finds them folded.
    QElapsedTimer folding;
    folding.start();
    (void)cache.foldedNames();
    std::printf("the cache's folded names, made once per change of the places: %.1f ms\n", msSince(folding));
    // The home has drawn its icons (navigation bar, map toolbar) before the tab can open: the icon
    // font is loaded once per process, and timed here apart.
    QElapsedTimer icons;
    icons.start();
    (void)materialIconPixmap(MaterialIcons::search, Qt::black, 24);
    std::printf(
        "the process's icon font, loaded as the home draws its first icon: %.1f ms\n", msSince(icons));
    // ORVANTA_BENCH_PART=model or =page runs one side alone (for a profiler).
    const QString part = qEnvironmentVariable("ORVANTA_BENCH_PART");
    if (part != QLatin1String("model"))
        print("page", pageRows(cache, store));
    if (part != QLatin1String("page"))
        print("bare view", modelRows(cache));
    std::printf(
        "budgets: keystroke 16 ms median / 50 ms longest, first rows 100 ms, model's share of a change "
        "2 ms, scroll frames 32 ms longest, no widget per row\n");
    cache.dispose();
    return 0;
}
