// Renders the collections tab (list and empty), the Locations tab (regular, compact and dark) and the
// visited-countries sheet to PNG files in the build folder for a person to look at; the checks only
// catch a picture that draws nothing.
#include "home/ui/collections_tab.h"
#include "home/ui/travel_journal_page.h"
#include "home/ui/travel_stats_summary.h"
#include "localization_scope.h"
#include "platform/preferences.h"
#include "services/places_store_fake.h"
#include "state/appearance_state.h"
#include "state/places_state.h"
#include "support/page_dump.h"
#include "support/spin_until.h"
#include "support/task_capture.h"
#include "support/task_wait.h"
#include "toolkit/navigator.h"
#include "toolkit/theme.h"
#include "ui/theme/orvanta_theme.h"

#include <QApplication>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::spinUntil;
using orvanta::test::waitForTask;

namespace {

// Builds a place whose id and position follow from i: 3 gives "p3" at 45.3, 9.3, so no two places
// of a test coincide. A null status leaves the status unset, while an empty city or country is
// stored as an empty string. The address simply repeats the city.
SavedPlace place(int i, const char* name, const char* status, const char* city, const char* country)
{
    SavedPlace p;
    p.id = QStringLiteral("p%1").arg(i);
    p.name = QString::fromUtf8(name);
    p.visitStatus = status ? std::optional<QString>(QString::fromUtf8(status)) : std::nullopt;
    p.city = QString::fromUtf8(city);
    p.country = QString::fromUtf8(country);
    p.address = QString::fromUtf8(city);
    p.point = PlacePoint { 45 + i * 0.1, 9 + i * 0.1 };
    return p;
}

// Shared setting for the pictures. A test calls start() first, because page and cache are null
// until then, and adds its widget to page before rendering the host. The order of the members
// matters: appearance keeps the address of preferences and reads user through its callback, so
// both stand above it, and cache stands below the store it points to and is destroyed before it.
struct HomeTabRenders : ::testing::Test {
    MemoryPreferences preferences;
    std::optional<QString> user = QStringLiteral("A");
    AppearanceState appearance { nullptr, [this] { return user; }, &preferences };
    QWidget host;
    Navigator* navigator = nullptr;
    QWidget* page = nullptr;
    InMemoryPlacesStore store { QStringLiteral("A") };
    std::unique_ptr<PlacesState> cache;

    void start(AppLayout layout, bool compact, QSize size)
    {
        // The choice is stored under "A", the id that user holds, and before appearance.start(),
        // so it is already in place when the appearance starts.
        if (compact)
            capture(preferences.setBool(AppearanceState::compactKey("A"), true));
        AppearanceScope::install(&host, &appearance);
        appearance.start();
        Theme::installStyle();
        installLocalizations(&host);
        // The theme gets the compact flag directly as well, so the look and the stored preference
        // agree.
        Theme::apply(&host, orvantaTheme({ layout, AppTypeface::system }, compact));
        host.setAutoFillBackground(true);
        host.resize(size);
        auto* layoutBox = new QVBoxLayout(&host);
        layoutBox->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator(&host);
        layoutBox->addWidget(navigator);
        page = new QWidget;
        new QVBoxLayout(page);
        page->layout()->setContentsMargins(0, 0, 0, 0);
        navigator->pushRoute(new Route(page, Route::Kind::page, QStringLiteral("home")));
        // Four places are visited and one is a wish. The last has neither city nor country, which
        // puts a place without a known location into the pictures too.
        store.places = { place(1, "Basilica di San Marco", "visited", "Venezia", "IT"),
            place(2, "Café Central", "visited", "Wien", "AT"), place(3, "Louvre", "wish", "Paris", "FR"),
            place(4, "Tower of London", "visited", "London", "UK"),
            place(5, "Unnamed beach", "visited", "", "") };
        // The first place belongs to collection c1 and the second carries tag t1. No place refers
        // to c2, so the list also shows a collection without places.
        store.places[0].collectionIds = { QStringLiteral("c1") };
        store.places[1].tagIds = { QStringLiteral("t1") };
        store.collections = { PlaceCollection { QStringLiteral("c1"), QStringLiteral("Venice weekend"), {},
                                  QStringLiteral("🚤") },
            PlaceCollection {
                QStringLiteral("c2"), QStringLiteral("Coffee houses"), {}, kDefaultPlaceIcon, 0xFF16825D } };
        store.tags
            = { PlaceTag { QStringLiteral("t1"), QStringLiteral("Museums"), QStringLiteral("🏛️") } };
        cache = std::make_unique<PlacesState>(&store);
        // The cache is filled before the host is shown and before a test builds its tab, so the
        // widgets find the places there from the start.
        waitForTask(cache->refresh());
        host.show();
    }
    void TearDown() override
    {
        // The page goes first because the journal on it holds the addresses of the cache and the
        // store. Without this, host would delete it only in its own destructor, which runs after
        // those of cache and store. In a test that never called start(), page is null and the
        // delete does nothing.
        delete page;
        if (cache)
            cache->dispose();
        appearance.dispose();
    }
    // Needs start() to have run, since it uses both cache and page. The journal is a child of
    // page, so the returned pointer must not be deleted and is good until TearDown().
    TravelJournalPage* locations()
    {
        TravelJournalPage::Options options;
        options.store = &store;
        options.places = cache.get();
        options.preferences = &preferences;
        options.owner = [this] { return user; };
        auto* journal = new TravelJournalPage(std::move(options), page);
        page->layout()->addWidget(journal);
        return journal;
    }
    ::testing::AssertionResult render(const QString& name)
    {
        return orvanta::test::matchesPageDump(host, name);
    }
};

} // namespace

TEST_F(HomeTabRenders, CollectionsListAndEmpty)
{
    start(AppLayout::classic, false, QSize(480, 760));
    CollectionsTabActions actions;
    actions.add = [] {};
    actions.swipeEnabled = [](const CollectionsTabEntry&) { return true; };
    auto* tab = new CollectionsTab(actions, page);
    page->layout()->addWidget(tab);
    // Two collections and one tag go in. The sort order is passed twice: once to arrange the
    // entries and once to tell the tab which order it is showing.
    tab->setEntries(
        collectionsTabEntries(cache->places(), cache->tags(), cache->collections(), NameOrder::ascending),
        NameOrder::ascending, { true, true, true });
    EXPECT_TRUE(render(QStringLiteral("collections_tab_list")));
    // The same tab is emptied instead of a new one being built, so the second picture also shows
    // that the earlier rows are gone.
    tab->setEntries({}, NameOrder::original, { true, true, true });
    EXPECT_TRUE(render(QStringLiteral("collections_tab_empty")));
}

TEST_F(HomeTabRenders, LocationsRegular)
{
    start(AppLayout::classic, false, QSize(480, 900));
    locations();
    EXPECT_TRUE(render(QStringLiteral("locations_tab")));
}

TEST_F(HomeTabRenders, LocationsCompact)
{
    start(AppLayout::sage, true, QSize(400, 820));
    // The icons are toggled before the picture is taken, so it shows the toggled state and not the
    // one the page starts with.
    locations()->togglePhotoIcons();
    EXPECT_TRUE(render(QStringLiteral("locations_tab_compact")));
}

TEST_F(HomeTabRenders, LocationsDarkWithTheCountriesSheet)
{
    start(AppLayout::dark, false, QSize(480, 900));
    TravelJournalPage* journal = locations();
    EXPECT_TRUE(render(QStringLiteral("locations_tab_dark")));
    // The task is started without waiting for it, because the picture is wanted while the sheet is
    // open.
    runDetached(journal->statistics()->showCountries(), QStringLiteral("countries"));
    // The sheet may not exist yet in the first rounds, hence the null check. Waiting for loaded()
    // as well keeps a half-filled sheet out of the picture.
    ASSERT_TRUE(spinUntil([&] {
        auto* sheet = host.findChild<VisitedCountriesSheet*>();
        return sheet && sheet->loaded();
    }));
    // One more round lets the layout and paint events posted by the loading run before the picture
    // is taken.
    QApplication::processEvents();
    EXPECT_TRUE(render(QStringLiteral("visited_countries_sheet")));
}
