/*
 * Measures where the home's pages and menus land in windows of real sizes. The shell tests resize
 * the world's root, call settle() so that the layout catches up, and map widget positions into
 * root coordinates, since the pages are nested at different depths. Lists must stay in a centred
 * column of at most kReadableColumnWidth, while the map and the banner take the full width. The
 * last test checks the margin calculation by itself, without a window.
 */
#include "home_shell_world.h"
#include "toolkit/readable_column.h"
#include "toolkit/refreshable_list.h"
#include "ui/place_pieces/place_info_rows_menu.h"
#include "ui/shared/name_order_menu.h"

#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::home_test;

// Wide windows keep the lists in the centred readable column; a short window collapses the banner so
// that the Locations list starts on screen.
TEST(HomeColumnTest, LocationsKeepToTheCentredColumnAtEveryWindowSize)
{
    World world;
    world.start();
    HomeShellProbe probe = world.probe();
    probe.select(homeLocationsTab);
    settle();
    // The sizes run in sequence on one window, so each case also tests the change from the one
    // before. The banner is compact at a height of 600 and in full form from 720 on.
    const struct {
        QSize window;
        bool compactBanner;
    } cases[] = {
        { QSize(800, 600), true },
        { QSize(1280, 720), false },
        { QSize(1920, 1080), false },
        // Back down: the column's wide margins never hold the page at a width it had.
        { QSize(800, 600), true },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.window.width());
        world.root.resize(row.window);
        settle();
        TravelJournalPage* page = probe.locationsPage();
        ASSERT_TRUE(page);
        // QRect::right() is the last pixel inside, left + width - 1. The room on the right is
        // therefore the window width - right - 1: a page filling 800 pixels ends at 799 and leaves
        // 0.
        const QRect onWindow(page->mapTo(&world.root, QPoint(0, 0)), page->size());
        EXPECT_LE(onWindow.width(), kReadableColumnWidth);
        // Centred: as much room on either side, a pixel of rounding allowed.
        EXPECT_NEAR(onWindow.left(), row.window.width() - onWindow.right() - 1, 1);
        // In a window narrower than the column only the upper bound above applies; from the
        // column's width on, the page must use all of it.
        if (row.window.width() >= kReadableColumnWidth)
            EXPECT_EQ(onWindow.width(), kReadableColumnWidth);

        auto* banner = world.root.findChild<BrandBanner*>();
        ASSERT_TRUE(banner);
        EXPECT_EQ(banner->isCompactForm(), row.compactBanner);
        EXPECT_EQ(banner->width(), row.window.width()) << "the header band stays as wide as the window";
        RefreshableList* list = page->list();
        ASSERT_TRUE(list);
        // At least 48 pixels of the list have to be in view: in a window 600 high it must start
        // above 552.
        EXPECT_LT(list->mapTo(&world.root, QPoint(0, 0)).y() + 48, row.window.height())
            << "the list starts above the fold";
    }
}

TEST(HomeColumnTest, TheMapTabFillsTheWindow)
{
    World world;
    world.start();
    world.root.resize(1920, 1080);
    settle();
    QWidget* map = world.find(QStringLiteral("home-tab-map"));
    ASSERT_TRUE(map);
    EXPECT_EQ(map->width(), 1920);
}

// The lists of places and of photos stand their sort and row-count menus in one order, sort first,
// in both reading directions.
TEST(HomeColumnTest, SortAndRowCountStandInOneOrderOnEveryList)
{
    for (const Qt::LayoutDirection direction : { Qt::LeftToRight, Qt::RightToLeft }) {
        SCOPED_TRACE(direction == Qt::RightToLeft ? "rtl" : "ltr");
        World world;
        world.root.setLayoutDirection(direction);
        NeighbourLinks filled;
        fillNeighbourLinks(filled);
        // Only the photos page is taken from the filled table; the world's other links stay as
        // they are.
        world.links.locationPhotosPage = filled.locationPhotosPage;
        world.start();
        world.root.resize(1280, 720);
        HomeShellProbe probe = world.probe();
        for (const HomeTab tab : { homeLocationsTab, homePhotosTab }) {
            SCOPED_TRACE(int(tab));
            probe.select(tab);
            settle();
            QWidget* page = world.find(QStringLiteral("home-tab-") + homeTabActivityName(tab));
            ASSERT_TRUE(page);
            auto* sort = page->findChild<NameOrderMenu*>();
            auto* rows = page->findChild<PlaceInfoRowsMenu*>();
            ASSERT_TRUE(sort && rows);
            // Left edges in root coordinates. Being first in reading order means the smaller x
            // from left to right but the larger x from right to left, hence the two comparisons
            // below.
            const int sortAt = sort->mapTo(&world.root, QPoint(0, 0)).x();
            const int rowsAt = rows->mapTo(&world.root, QPoint(0, 0)).x();
            if (direction == Qt::LeftToRight)
                EXPECT_LT(sortAt, rowsAt);
            else
                EXPECT_GT(sortAt, rowsAt);
        }
    }
}

TEST(ReadableColumnTest, MarginsGrowOnlyPastTheColumn)
{
    // Half of the width beyond the column goes to each side, but not less than the minimum: 100
    // pixels extra give 50, while at 700 the minimum of 20 holds.
    const struct {
        int width, minimum, margin;
    } cases[] = {
        { 400, 16, 16 },
        { kReadableColumnWidth, 0, 0 },
        { kReadableColumnWidth + 100, 0, 50 },
        { 1920, 20, (1920 - kReadableColumnWidth) / 2 },
        { 700, 20, 20 },
    };
    for (const auto& row : cases)
        EXPECT_EQ(readableColumnMargin(row.width, row.minimum), row.margin)
            << row.width << " " << row.minimum;
}
