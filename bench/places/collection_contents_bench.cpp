// A collection of 10,000 places and the sheet that adds places to another one, through the real
// window (offscreen), with generated places from a fixed seed:
// - opening the collection: the page made and shown until its first rows are painted, and until
//   nothing is left to do (the event loop idle);
// - one member changed (its status, then its name): the cache's write until the page has taken it;
// - a keystroke in the sheet's search over 10,000 places it may add: the text changed, the rows
//   filtered and the window painted, until idle (median and longest of a typed word and its
//   deletion);
// - the widgets under each list.
// Budgets as for the Locations list: a keystroke 16 ms median and 50 ms longest, first rows within
// 100 ms, no widget per row.
#include "core/clock.h"
#include "localization_scope.h"
#include "place_list_kit.h"
#include "places/ui/collection_contents_page.h"
#include "services/places_store_fake.h"
#include "state/places_state.h"
#include "toolkit/navigator.h"
#include "toolkit/text_field.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

using namespace orvanta;
using namespace orvanta::bench;

namespace {

constexpr int kPlaces = 10000;
const QString kCollection = QStringLiteral("c1");

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    FakeClock clock;
    InMemoryPlacesStore store { QStringLiteral("A") };
    store.places = generatedPlaces(kPlaces, { kCollection });
    store.collections = { PlaceCollection { kCollection, QStringLiteral("Everything"), {}, {} } };
    PlacesState cache(&store, clock);
    settle();
    if (cache.places().size() != kPlaces) {
        std::fprintf(stderr, "the cache never held the places\n");
        return 1;
    }
    std::printf("Collection contents and the add sheet, %d places, 1280 x 800, offscreen\n", kPlaces);

    QWidget window;
    installLocalizations(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* navigator = new Navigator(&window);
    layout->addWidget(navigator);
    window.resize(1280, 800);
    window.show();
    settle();

    // Opening the collection.
    ValueNotifier<NameOrder> order { NameOrder::ascending };
    ValueNotifier<int> rows { 3 };
    QElapsedTimer open;
    open.start();
    CollectionContentsPage::Options options;
    options.placesState = &cache;
    options.id = kCollection;
    options.order = &order;
    options.rows = &rows;
    options.canAdd = [] { return true; };
    auto* page = new CollectionContentsPage(options);
    navigator->pushRoute(new Route(page, Route::Kind::page));
    window.repaint();
    const double firstRows = msSince(open);
    settle();
    window.repaint();
    const double opened = msSince(open);

    const auto timeChange = [&](const SavedPlace& place) {
        QElapsedTimer change;
        change.start();
        cache.applyStoredPlace(place);
        window.repaint();
        settle();
        return msSince(change);
    };
    const double statusChange = timeChange(changedStatus(cache.places().at(kPlaces / 2)));
    SavedPlace renamed = cache.places().at(kPlaces / 2);
    renamed.name += QStringLiteral(" (renamed)");
    const double nameChange = timeChange(renamed);
    // Found by name: the same bench runs against the list of widget rows it replaced.
    const int pageWidgets = int(
        page->findChild<QWidget*>(QStringLiteral("collection-places"))->findChildren<QWidget*>().size());
    std::printf("collection    first rows %8.1f ms | opened, settled %8.1f ms | status change %6.1f ms | "
                "name change %6.1f ms | widgets under the list %d\n",
        firstRows, opened, statusChange, nameChange, pageWidgets);

    // The sheet that adds places to another collection: every place may be added.
    auto* picker = new CollectionSavedPlacePicker(&cache, QStringLiteral("c2"), false, 3);
    navigator->pushRoute(new Route(picker, Route::Kind::page));
    window.repaint();
    settle();
    Series keystrokes;
    for (const QString& query : keystrokeQueries()) {
        QElapsedTimer key;
        key.start();
        picker->searchField()->setText(query);
        window.repaint();
        settle();
        keystrokes.ms.append(msSince(key));
    }
    int pickerWidgets = 0;
    for (QWidget* child : picker->findChildren<QWidget*>())
        pickerWidgets += child->objectName().startsWith(QLatin1String("collection-add-saved-")) ? 1 : 0;
    std::printf("add sheet     keystroke median %7.1f ms, longest %7.1f ms | place rows as widgets %d\n",
        keystrokes.median(), keystrokes.longest(), pickerWidgets);
    std::printf("budgets: keystroke 16 ms median / 50 ms longest, first rows 100 ms, no widget per row\n");
    navigator->pop();
    navigator->pop();
    settle();
    cache.dispose();
    return 0;
}
