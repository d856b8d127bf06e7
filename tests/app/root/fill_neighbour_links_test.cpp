#include "links/home.h"
#include "links/neighbour_links.h"
#include "platform/printing.h"
#include "root/fill_neighbour_links.h"

#include <QList>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace orvanta;

namespace {

// Entries of each feature's registration, among them those another feature's entry reads while it
// registers (the journeys' groups, the map's expanded map).
struct FeatureEntries {
    // Named in the failure message, so a missing entry points to its feature.
    const char* feature;
    // True only when all the entries it names are filled; it does not call them.
    std::function<bool(const NeighbourLinks& links)> set;
};

} // namespace

TEST(FillNeighbourLinksTest, EveryFeatureFillsItsEntriesAndAStandInStays)
{
    const QList<FeatureEntries> features {
        { "home",
            [](const NeighbourLinks& l) { return l.homeShell && l.appearancePage && l.imageCreditsPage; } },
        { "account",
            [](const NeighbourLinks& l) {
                return l.accountInfoPage && l.accountSettingsPage && l.deleteAccountPage
                    && l.ensureSharingProfile;
            } },
        { "map", [](const NeighbourLinks& l) { return l.fullMap && l.placePhotoCard && l.expandedMap; } },
        { "places", [](const NeighbourLinks& l) { return l.placeDetail && l.placeDuplicatesPage; } },
        { "journeys", [](const NeighbourLinks& l) { return l.journeyGroups && l.journeyInvitesNotice; } },
        { "tours", [](const NeighbourLinks& l) { return l.toursPage && l.tourEditor; } },
        { "routes", [](const NeighbourLinks& l) { return l.tourPreviewMap && l.tourRouteCache; } },
        { "sharing", [](const NeighbourLinks& l) { return l.tourSharingPage && l.sharingHistoryPage; } },
        { "gallery", [](const NeighbourLinks& l) { return bool(l.galleryImportPage); } },
        { "transfer", [](const NeighbourLinks& l) { return l.placesImportPage && l.archiveExportPage; } },
    };
    NeighbourLinks links;
    int standInCalls = 0;
    // Set before the fill, so the home check in the table would pass on this entry alone. Only the
    // call counted below shows that the fill did not replace it.
    links.homeShell = [&standInCalls](const HomeShellArgs&) -> QWidget* {
        ++standInCalls;
        return nullptr;
    };
    fillNeighbourLinks(links);
    for (const FeatureEntries& entries : features)
        EXPECT_TRUE(entries.set(links)) << entries.feature;
    links.homeShell(HomeShellArgs {});
    EXPECT_EQ(standInCalls, 1) << "an entry set before the fill keeps its stand-in";

    // The entries that print exist only with the program's printing.
    EXPECT_FALSE(links.tourPrint);
    EXPECT_FALSE(links.journeyExportPage);
    NeighbourLinks printing;
    // A fresh set, so the two entries can only come from this fill.
    fillNeighbourLinks(printing, std::make_shared<FakePrinting>());
    EXPECT_TRUE(printing.tourPrint && printing.journeyExportPage);
}
