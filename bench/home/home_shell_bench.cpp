// The home shell's share of a start with a restored session: building the shell of a signed-in user
// with 1,000 cached places, placing it under the root's navigator and drawing its first frame,
// against a bare main window drawn the same way in the same run (budget: at most twice the bare
// window). Libraries are loaded once for both, so this is the in-process part of the start only.
#include "core/clock.h"
#include "home/ui/home_shell.h"
#include "localization_scope.h"
#include "services/desktop_location.h"
#include "platform/geolocation.h"
#include "platform/preferences.h"
#include "services/places_store_fake.h"
#include "state/places_state.h"
#include "toolkit/navigator.h"

#include "../widget_main.h"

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
    auto geolocation = std::make_shared<FakeGeolocation>();
    geolocation->setHold(true);
    DesktopLocation::setGeolocation(geolocation);
    FakeClock clock;
    MemoryPreferences preferences;
    InMemoryPlacesStore store { QStringLiteral("A") };
    for (int i = 0; i < 1000; ++i) {
        SavedPlace place;
        place.id = QStringLiteral("p%1").arg(i);
        place.name = QStringLiteral("Place %1").arg(i);
        place.point = { 40 + i * 0.001, 10 + i * 0.001 };
        store.places.append(place);
    }
    PlacesState places(&store, clock);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        QWidget root;
        installLocalizations(&root);
        auto* layout = new QVBoxLayout(&root);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* navigator = new Navigator(&root);
        layout->addWidget(navigator);
        HomeShellArgs args;
        args.places = &places;
        args.preferences = &preferences;
        args.clock = &clock;
        navigator->pushRoute(new Route(new HomeShell(args), Route::Kind::page, QStringLiteral("home")));
        drawFirstFrame(&root);
    }
    DesktopLocation::resetForTests();
}

} // namespace

BENCHMARK(bareWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(homeShell)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(argc, argv);
}
