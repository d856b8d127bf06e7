#pragma once

// What the home benchmarks share: a signed-in user's cached places in a fake store, with the
// position lookup held, and the home shell of that user placed under a navigator in `root`.
#include "core/clock.h"
#include "home/ui/home_shell.h"
#include "localization_scope.h"
#include "platform/geolocation.h"
#include "platform/preferences.h"
#include "services/desktop_location.h"
#include "services/places_store_fake.h"
#include "state/places_state.h"
#include "toolkit/navigator.h"

#include <QCoreApplication>
#include <QVBoxLayout>

namespace orvanta {

struct HomeBenchWorld {
    explicit HomeBenchWorld(QList<SavedPlace> cached)
    {
        auto geolocation = std::make_shared<FakeGeolocation>();
        geolocation->setHold(true);
        DesktopLocation::setGeolocation(geolocation);
        store.places = std::move(cached);
        places = std::make_unique<PlacesState>(&store, clock);
        QCoreApplication::processEvents();
    }
    ~HomeBenchWorld() { DesktopLocation::resetForTests(); }

    void showHome(QWidget* root)
    {
        installLocalizations(root);
        auto* layout = new QVBoxLayout(root);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* navigator = new Navigator(root);
        layout->addWidget(navigator);
        HomeShellArgs args;
        args.places = places.get();
        args.preferences = &preferences;
        args.clock = &clock;
        navigator->pushRoute(new Route(new HomeShell(args), Route::Kind::page, QStringLiteral("home")));
    }

    FakeClock clock;
    MemoryPreferences preferences;
    InMemoryPlacesStore store { QStringLiteral("A") };
    std::unique_ptr<PlacesState> places;
};

} // namespace orvanta
