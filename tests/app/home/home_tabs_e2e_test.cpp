// The collections and Locations tabs on a stand-in account: both show what the backend holds, and a
// deletion confirmed from a collection's row leaves the tab and every place, while the places stay.
#include "core/app_lifecycle.h"
#include "core/clock.h"
#include "home/ui/collections_list_model.h"
#include "home/ui/collections_tab.h"
#include "localization_scope.h"
#include "places/ui/collection_dialogs.h"
#include "platform/geolocation.h"
#include "platform/preferences.h"
#include "services/desktop_location.h"
#include "state/places_state.h"
#include "support/home_shell_e2e_probe.h"
#include "support/spin_until.h"
#include "support/stand_in_account.h"
#include "support/store_support.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"
#include "ui/shared/archive_count_text.h"
#include "ui/shared/archive_swipe_row.h"
#include "ui/shared/live_row_list_view.h"
#include "ui/shared/texts_of.h"

#include <QCoreApplication>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::test;
using supabase::test::await;

namespace {

// Four rounds are made because a handler run in one round may post events that only the next one
// delivers. Deferred deletes are sent by hand, since processEvents() leaves them alone, and
// without that a widget dropped with deleteLater() would still turn up in findChild().
void settle()
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

TEST(HomeTabsE2E, BothTabsShowTheArchiveAndADeletedCollectionLeavesEveryPlace)
{
    StandInAccount ada = signedInAccount("home-tabs");
    const PlaceCollection trip = await(ada.store->createCollection(
        QStringLiteral("Trip"), PlaceCollection::kDefaultColor, QString(), QStringLiteral("📍")));
    // Saved through the general travel operation, this tag comes back as JSON, and its "id" is
    // read from there when Louvre is added to it.
    const Json museums
        = await(ada.travel(TravelOperation::saveTag, Json { { "name", "Museums" }, { "icon", "🏛️" } }));
    SavedPlace marco = manualPlace(QStringLiteral("Sàn Marco"), 45.4341, 12.3388);
    // Only this place is marked visited and given a country, which is why both statistics read 1
    // further down while the list shows two places.
    marco.visitStatus = QStringLiteral("visited");
    marco.city = QStringLiteral("Venezia");
    marco.country = QStringLiteral("IT");
    // The saved copy replaces the local one, because the id dereferenced below has to be the one
    // the store returned.
    marco = await(ada.store->save(marco, QStringLiteral("it")));
    SavedPlace louvre = manualPlace(QStringLiteral("Louvre"), 48.8606, 2.3376);
    louvre.visitStatus = QStringLiteral("wish");
    louvre = await(ada.store->save(louvre, QStringLiteral("fr")));

    auto geolocation = std::make_shared<FakeGeolocation>();
    geolocation->setHold(true);
    // The geolocation is static state shared by the whole test program, so it is cleared before
    // the fake goes in and again at the end.
    DesktopLocation::resetForTests();
    DesktopLocation::setGeolocation(geolocation);
    FakeClock clock;
    MemoryPreferences preferences;
    PlacesState cache(ada.store.get(), clock);
    await(cache.refresh());
    // The last argument tells the two kinds apart: false goes with the collection's id here, true
    // with the tag's id in the next call.
    await(cache.addPlaceToCollection(*marco.id, trip.id, false));
    await(cache.addPlaceToCollection(
        *louvre.id, QString::fromStdString(museums.value("id", std::string())), true));

    NeighbourLinks links;
    // This dialog confirms at once: it waits for the deletion, then reports true. Both callbacks
    // are copied out before the co_await, because a coroutine keeps only the reference to args,
    // and the object behind it may be gone when the body resumes.
    links.deleteCollectionDialog = [](QWidget*, const DeleteCollectionDialogArgs& args) -> QCoro::Task<void> {
        const auto onDelete = args.onDelete;
        const auto onClosed = args.onClosed;
        co_await onDelete();
        onClosed(true);
    };
    QWidget root;
    installLocalizations(&root);
    // The links are handed over by address. They are declared before root and so are destroyed
    // after it, which keeps that address valid for as long as the widgets exist.
    NeighbourLinks::install(&root, &links);
    root.resize(900, 800);
    auto* layout = new QVBoxLayout(&root);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* navigator = new Navigator(&root);
    layout->addWidget(navigator);
    new SnackbarMessenger(&root, &clock);
    AppLifecycle lifecycle;
    HomeShellArgs args;
    args.places = &cache;
    args.preferences = &preferences;
    args.clock = &clock;
    HomeShell::Environment environment;
    environment.clock = &clock;
    environment.lifecycle = &lifecycle;
    auto* shell = new HomeShell(args, environment);
    navigator->pushRoute(new Route(shell, Route::Kind::page, QStringLiteral("home")));
    root.show();
    settle();
    HomeShellProbe probe { shell };

    probe.select(homeLocationsTab);
    settle();
    TravelJournalPage* locations = probe.locationsPage();
    ASSERT_TRUE(locations);
    EXPECT_EQ(locations->shownPlaces().size(), 2);
    EXPECT_EQ(root.findChild<ArchiveCountText*>("travel-visited-count")->text(), "1");
    EXPECT_EQ(root.findChild<ArchiveCountText*>("travel-country-count")->text(), "1");
    // The filter narrows two places to one: Louvre is the only one saved with the status "wish".
    locations->setFilter(kVisitFilterWish);
    ASSERT_EQ(locations->shownPlaces().size(), 1);
    EXPECT_EQ(locations->shownPlaces()[0].id, louvre.id);

    probe.select(homeCollectionsTab);
    settle();
    CollectionsTab* tab = probe.collectionsTab();
    // A tag and a collection are listed side by side, so one of each gives two entries. Trip
    // counts 1 because only San Marco's place was added to it.
    ASSERT_EQ(tab->entries().size(), 2);
    EXPECT_EQ(tab->entries()[0].name, "Museums");
    EXPECT_EQ(tab->entries()[1].name, "Trip");
    EXPECT_EQ(tab->entries()[1].count, 1);

    // The row's swipe actions live on the row the pointer is over.
    const QString key = QStringLiteral("collection-swipe-group-") + trip.id;
    // The model is searched by row name from its first row for one exact hit, so the test does not
    // depend on where Trip is placed in the list.
    const QModelIndexList found = tab->model()->match(
        tab->model()->index(0, 0), CollectionsListModel::RowNameRole, key, 1, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    // The row has to be opened first, as the findChild() below looks for a widget that carries the
    // same key as its object name.
    tab->list()->openRow(found.first());
    auto* row = root.findChild<ArchiveSwipeRow*>(key);
    ASSERT_TRUE(row);
    row->runAccessibleAction(textsOf(shell).deleteCollection());
    // The deletion runs through coroutines and is not finished when the action returns, so the
    // event loop is spun until only the tag's entry is left.
    ASSERT_TRUE(spinUntil([&] { return tab->entries().size() == 1; }));
    EXPECT_EQ(root.findChild<SnackbarMessenger*>()->currentText(), "Collection deleted. Places were kept.");
    // This looks at the cache before any refresh: the deletion itself must have taken the id out
    // of the places already held in memory.
    for (const SavedPlace& place : cache.places())
        EXPECT_FALSE(place.isInCollection(trip.id));

    // The backend agrees: the collection is gone, both places remain.
    await(cache.refresh());
    settle();
    EXPECT_TRUE(cache.collections().isEmpty());
    EXPECT_EQ(cache.places().size(), 2);
    // The entry that stays is the Museums tag, which cache.collections() does not count.
    EXPECT_EQ(tab->entries().size(), 1);
    // The shell was given the cache's address, so it is deleted before the cache is disposed of.
    // Left to root's destructor, it would still be there when the cache is already disposed of.
    delete shell;
    cache.dispose();
    DesktopLocation::resetForTests();
}
