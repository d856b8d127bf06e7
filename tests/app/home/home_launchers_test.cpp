// The home's launchers without the home: which entries the sheets offer, which account settings
// are left out, and what the pages opened with the places cache are handed.
#include "core/clock.h"
#include "home/home_launchers.h"
#include "home/home_tabs.h"
#include "links/map.h"
#include "links/neighbour_links.h"
#include "platform/preferences.h"
#include "services/places_store_fake.h"
#include "state/places_state.h"
#include "support/task_capture.h"

#include <gtest/gtest.h>

using namespace orvanta;

namespace {

using Settings = HomeSettingsEntry;
using Account = HomeAccountEntry;

// Makes a link that is set but whose page ends at once. These tests only look at whether a link is
// present, and co_return turns the lambda into the coroutine that the link type asks for.
template <typename Args> PageLink<Args> page()
{
    return [](QWidget*, const Args&) -> QCoro::Task<void> { co_return; };
}

// Each row gives the facts and links and the exact list expected, order included: the route import
// stands between configuration and legal, not at the end.
TEST(HomeLaunchersTest, TheSettingsSheetOffersWhatTheTabAndTheAccountAllow)
{
    NeighbourLinks withRoutes;
    withRoutes.appleMapsRouteImportPage = page<AppleMapsRouteImportArgs>();
    const NeighbourLinks none;
    struct Case {
        // The facts are filled by position: the tab, then three flags. Comparing rows shows what
        // each flag does. The first adds activity (rows 0 and 1), the second is needed for the
        // route import (rows 2 and 3), and the third brings administration (the last row).
        HomeSheetFacts facts;
        // A pointer, so that rows can share one set of links. Both sets are declared before the
        // table and outlive it.
        const NeighbourLinks* links;
        QList<Settings> entries;
    };
    const Case cases[] = {
        { { homeMapTab, false, true, false }, &withRoutes, { Settings::configuration, Settings::legal } },
        { { homeMapTab, true, true, false }, &withRoutes,
            { Settings::configuration, Settings::legal, Settings::activity } },
        // The route import belongs to the Tours tab, needs a store and its page in this build.
        { { homeToursTab, true, true, false }, &withRoutes,
            { Settings::configuration, Settings::appleRoute, Settings::legal, Settings::activity } },
        { { homeToursTab, true, false, false }, &withRoutes,
            { Settings::configuration, Settings::legal, Settings::activity } },
        { { homeToursTab, true, true, false }, &none,
            { Settings::configuration, Settings::legal, Settings::activity } },
        { { homeMapTab, true, true, true }, &none,
            { Settings::configuration, Settings::legal, Settings::activity, Settings::administration } },
    };
    int index = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(homeSettingsEntries(c.facts, *c.links), c.entries) << "case " << index;
        ++index;
    }
}

TEST(HomeLaunchersTest, TheAccountSheetAndItsWordsAndTheSettingsLeftOut)
{
    NeighbourLinks links;
    EXPECT_TRUE(homeAccountEntries(false, links).isEmpty()) << "signed out: the notice and Apple instead";
    EXPECT_EQ(homeAccountEntries(true, links), (QList<Account> { Account::info, Account::profile }));
    // Setting this one link is enough to add the shared archive after the two entries that are
    // there without it.
    links.sharedArchivePage = page<SharedArchiveArgs>();
    EXPECT_EQ(homeAccountEntries(true, links),
        (QList<Account> { Account::info, Account::profile, Account::sharedArchive }));

    // Every entry closes its sheet with a word that names it again, and only it.
    for (const Settings entry : { Settings::configuration, Settings::appleRoute, Settings::legal,
             Settings::activity, Settings::administration })
        EXPECT_EQ(homeSettingsEntryOf(homeSheetWord(entry)), entry) << homeSheetWord(entry).toStdString();
    for (const Account entry : { Account::info, Account::profile, Account::sharedArchive })
        EXPECT_EQ(homeAccountEntryOf(homeSheetWord(entry)), entry) << homeSheetWord(entry).toStdString();
    // Words that belong to no entry must give no result in either lookup, rather than fall back to
    // a first entry. The capitalised one shows that a near match is not enough.
    for (const char* word : { "", "sign-out", "apple", "Configuration" }) {
        EXPECT_FALSE(homeSettingsEntryOf(QString::fromLatin1(word))) << word;
        EXPECT_FALSE(homeAccountEntryOf(QString::fromLatin1(word))) << word;
    }

    // The list of absent settings is the reverse of the links: a setting is named when its page is
    // missing. Six can be absent, two are linked here, so four remain.
    NeighbourLinks partial;
    partial.placesImportPage = page<PlacesImportArgs>();
    partial.archiveExportPage = page<ArchiveExportArgs>();
    EXPECT_EQ(homeAbsentAccountSettings(partial),
        (QStringList { "settings-nearby-users", "settings-share-archive", "settings-complete-geography",
            "settings-check-duplicates" }));
    EXPECT_EQ(homeAbsentAccountSettings(NeighbourLinks {}).size(), 6);
}

// The launchers build the arguments for each page from one places cache. The checks compare
// pointers where a page must share an object and compare sizes where it gets a list of places.
TEST(HomeLaunchersTest, PagesGetTheCacheAndTellItWhatTheyChanged)
{
    FakeClock clock;
    InMemoryPlacesStore store { QStringLiteral("A") };
    SavedPlace place;
    place.id = QStringLiteral("p1");
    place.name = QStringLiteral("Prater");
    store.places = { place };
    PlacesState places(&store, clock);
    // The refresh is not awaited, so it has to be finished when the next line reads the list. The
    // checks on the sizes further down depend on that one place, hence the ASSERT.
    trackEnd(places.refresh());
    ASSERT_EQ(places.places().size(), 1);
    MemoryPreferences preferences;
    int maps = 0;
    // The builder only counts its calls and returns no widget, which will do because the test
    // ignores the result. It holds the counter by reference, so the counter has to outlive the
    // launchers.
    HomeLaunchers launchers(&places, &preferences, [&maps](const MapScene&) -> MapSceneWidget* {
        ++maps;
        return nullptr;
    });

    const JourneyGroupsArgs groups = launchers.journeyGroups(QStringLiteral("Groups"));
    EXPECT_EQ(groups.store, &store);
    EXPECT_EQ(groups.places.size(), 1);
    EXPECT_EQ(groups.title, "Groups");
    groups.mapBuilder(MapScene {});
    EXPECT_EQ(maps, 1) << "the home's map builder is handed on";
    const JourneyGroupPageArgs group = launchers.journeyGroup(QStringLiteral("g1"));
    EXPECT_EQ(group.groupId, "g1");
    EXPECT_EQ(group.places.size(), 1);
    const ToursPageArgs tours = launchers.toursPage();
    // Comparing addresses proves that the index is shared. An equal copy would fail here.
    EXPECT_EQ(tours.placeIndex, &places.placeIndex()) << "the cache's index, not a new one per page";
    EXPECT_EQ(launchers.galleryImport().preferences, &preferences);
    EXPECT_EQ(launchers.appleRouteImport().places.size(), 1);
    EXPECT_EQ(launchers.placesImport().store, &store);

    // A shared archive's answer awaits the cache's catch-up, which asks the store what changed.
    const qsizetype callsBefore = store.calls.size();
    // The flag tells whether the task has ended. It is read without running the event loop, so the
    // catch-up has to finish during the call. The number of store calls, taken just before, must
    // have grown, or the cache ended without asking.
    const auto caughtUp = trackEnd(launchers.sharedArchive().onChanged());
    EXPECT_TRUE(*caughtUp);
    EXPECT_GT(store.calls.size(), callsBefore);
}

} // namespace
