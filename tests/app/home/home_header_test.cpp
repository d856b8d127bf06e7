/*
 * Drives two widgets with real clicks, resizes and theme changes, outside the page that normally
 * holds them. The tab bar reports the index of a clicked cell through a callback and leaves its
 * own selection as it was, so the caller has to act on the report. The banner gets one callback
 * for each of its two buttons and switches between a full and a compact form, by the appearance
 * setting or by the size of the window. Both take their colours from the theme that holds for the
 * widget they are asked about.
 */
#include "home/ui/brand_banner.h"
#include "home/ui/compact_navigation_bar.h"
#include "object_without_type_info.h"
#include "platform/preferences.h"
#include "state/appearance_state.h"
#include "support/task_capture.h"
#include "support/widget_fixtures.h"
#include "toolkit/buttons.h"
#include "toolkit/theme.h"
#include "ui/theme/brand_colors.h"
#include "ui/theme/orvanta_theme.h"

#include <QAccessible>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// The tests address these tabs by position, so the order matters: 2 is Tours, 3 is Locations. The
// label passed in replaces the one at index 2, which lets a test lengthen a single cell and watch
// what the others do.
QList<CompactNavigationBar::Tab> tabs(const QString& longLabel = "Tours")
{
    return { { 0xe55b, "Map" }, { 0xe2c7, "Collections" }, { 0xe52e, longLabel }, { 0xe0c8, "Locations" },
        { 0xe413, "Photos" } };
}

// At the default 420×800 the banner takes its full form. A smaller height, such as 600, brings the
// compact one, so a test that cares about the form has to choose the size deliberately.
struct Page : test::AppearanceRoot {
    explicit Page(QSize size = QSize(420, 800))
        : AppearanceRoot(false, size)
    {
        root.show();
    }
};

} // namespace

TEST(CompactNavigationBarTest, CellsCallTheirIndexAndReportThemselvesToAccessibility)
{
    QWidget root;
    std::vector<int> taps;
    // The bar starts with index 3 selected, so the first click below lands on the selected cell
    // and the second on another one. The root owns the bar through the parent pointer.
    auto* bar = new CompactNavigationBar(
        tabs(), 3, [&](int i) { taps.push_back(i); }, &root);
    // No layout manages the root, so the bar gets its size by hand, with the height it asks for at
    // that width.
    bar->resize(400, bar->heightForWidth(400));
    root.show();
    QTest::mouseClick(bar->cell(3), Qt::LeftButton);
    QTest::mouseClick(bar->cell(0), Qt::LeftButton);
    EXPECT_EQ(taps, std::vector<int>({ 3, 0 })) << "the selected cell calls again";
    EXPECT_EQ(bar->selected(), 3) << "the owner decides the selection";

    // The number in the object name counts from zero, so this is the third cell, the one at index
    // 2.
    auto* third = root.findChild<QWidget*>("compact-tab-2");
    ASSERT_EQ(third, bar->cell(2));
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(third);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->role(), QAccessible::Button);
    EXPECT_EQ(node->text(QAccessible::Name), "Tours");
    EXPECT_EQ(node->childCount(), 0) << "the label is read once";
    EXPECT_FALSE(node->state().selected);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(bar->cell(3))->state().selected);
    // A press from assistive technology has to end in the same callback as a mouse click, so index
    // 2 joins the list after 3 and 0.
    node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(taps.back(), 2);
}

// The web engine's view asks for the accessibility of its own objects when it takes the focus;
// the bar's factory is asked about them too and must leave them alone.
TEST(CompactNavigationBarTest, AccessibilityOfObjectsWithoutTypeInformationIsLeftToQt)
{
    CompactNavigationBar bar(tabs(), 0, {});
    QObject owner;
    QObject* foreign = test::newObjectWithoutTypeInfo(&owner);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(foreign), nullptr);
    // Without this check the test would also pass if the bar answered for no object at all.
    EXPECT_NE(QAccessible::queryAccessibleInterface(bar.cell(1)), nullptr) << "a cell is still known";
}

// One long label must not make its own cell wider or taller than its neighbours: the whole row
// grows with it. Cell 0 has a short label and serves as the measure for the rest.
TEST(CompactNavigationBarTest, CellsShareTheWidthAndTheTallestHeight)
{
    QWidget root;
    auto* bar = new CompactNavigationBar(tabs("Rundreisen und Wochenendausflüge"), 0, {}, &root);
    bar->resize(400, bar->heightForWidth(400));
    root.show();
    const int width = bar->cell(0)->width();
    const int height = bar->cell(0)->height();
    EXPECT_GE(height, 48);
    for (int i = 0; i < bar->count(); ++i) {
        EXPECT_EQ(bar->cell(i)->width(), width) << i;
        EXPECT_EQ(bar->cell(i)->height(), height) << i;
    }
    // This bar is never shown. The height for a width has to be right before that, since callers
    // use it to size the bar.
    CompactNavigationBar shortBar(tabs(), 0, {});
    EXPECT_GT(bar->heightForWidth(400), shortBar.heightForWidth(400))
        << "a long label makes every cell taller";
}

// The tabs run in the reading direction, and follow it when a language change turns it.
TEST(CompactNavigationBarTest, TabsRunInTheReadingDirection)
{
    QWidget root;
    auto* bar = new CompactNavigationBar(tabs(), 0, {}, &root);
    bar->resize(400, bar->heightForWidth(400));
    root.show();
    for (const Qt::LayoutDirection direction : { Qt::RightToLeft, Qt::LeftToRight }) {
        // The root passes its direction down to the bar. The positions are read on the next line
        // without a turn of the event loop, so the cells have to be in their new places by then.
        root.setLayoutDirection(direction);
        const bool firstOnTheLeft = bar->cell(0)->x() < bar->cell(bar->count() - 1)->x();
        EXPECT_EQ(firstOnTheLeft, direction == Qt::LeftToRight) << int(direction);
    }
}

TEST(CompactNavigationBarTest, ColoursFallBackWithoutContainerRoles)
{
    QWidget root;
    ThemeData theme = orvantaTheme({ AppLayout::classic, AppTypeface::system });
    Theme::apply(&root, theme);
    // The theme is set on the root and the colours are asked of the bar, so the lookup has to
    // climb to the parent.
    auto* bar = new CompactNavigationBar(tabs(), 1, {}, &root);
    EXPECT_EQ(CompactNavigationBar::cellBackground(bar, true), theme.colors.primaryContainer);
    EXPECT_EQ(CompactNavigationBar::contentColor(bar, true), theme.colors.onPrimaryContainer);
    EXPECT_EQ(CompactNavigationBar::contentColor(bar, false), theme.colors.onSurfaceVariant);
    // A cell that is not selected has a fully transparent background, so whatever lies behind the
    // bar shows through.
    EXPECT_EQ(CompactNavigationBar::cellBackground(bar, false).alpha(), 0);

    // A default QColor is invalid, which stands for a role the theme does not define. The colours
    // then come from primary, onPrimary and onSurface. The theme is a local value, so it has to be
    // applied again before the change counts.
    theme.colors.primaryContainer = QColor();
    theme.colors.onPrimaryContainer = QColor();
    theme.colors.onSurfaceVariant = QColor();
    Theme::apply(&root, theme);
    EXPECT_EQ(CompactNavigationBar::cellBackground(bar, true), theme.colors.primary);
    EXPECT_EQ(CompactNavigationBar::contentColor(bar, true), theme.colors.onPrimary);
    EXPECT_EQ(CompactNavigationBar::contentColor(bar, false), theme.colors.onSurface);
}

TEST(BrandBannerTest, FullAndCompactFormsWithTheirKeys)
{
    Page page;
    int accounts = 0, menus = 0;
    auto* banner = new BrandBanner([&] { ++accounts; }, [&] { ++menus; }, &page.root);
    banner->resize(420, banner->sizeHint().height());
    banner->show();
    EXPECT_EQ(banner->objectName(), "brand-header-preview");
    for (const char* key : { "brand-banner-surface", "brand-header", "brand-header-logo", "account-button",
             "configuration-menu-button" })
        EXPECT_NE(banner->findChild<QWidget*>(key), nullptr) << key;
    EXPECT_FALSE(banner->isCompactForm());
    EXPECT_NE(banner->findChild<QLabel*>("brand-header-tagline"), nullptr);
    EXPECT_GE(banner->surface()->height(), 104);
    auto* account = banner->findChild<QAbstractButton*>("account-button");
    EXPECT_EQ(account->accessibleName(), "Account");
    EXPECT_GE(account->width(), 44);
    QTest::mouseClick(account, Qt::LeftButton);
    QTest::mouseClick(banner->findChild<QAbstractButton*>("configuration-menu-button"), Qt::LeftButton);
    EXPECT_EQ(accounts, 1);
    EXPECT_EQ(menus, 1);

    // The banner switches form while it stands on screen, with nobody building a new one. The
    // tagline has to be gone, not just hidden, because findChild finds hidden children too.
    capture(page.appearance.selectCompact(true));
    EXPECT_TRUE(banner->isCompactForm());
    EXPECT_EQ(banner->findChild<QLabel*>("brand-header-tagline"), nullptr)
        << "no tagline in the compact form";
    EXPECT_LT(banner->sizeHint().height(), 104);
    // The button is looked up afresh, since the pointer from the full form need not outlive the
    // switch. The new one must still call the same callback, which takes the count from 1 to 2.
    QTest::mouseClick(banner->findChild<QAbstractButton*>("account-button"), Qt::LeftButton);
    EXPECT_EQ(accounts, 2);
}

TEST(BrandBannerTest, AShortWindowGetsTheOneRowForm)
{
    // 800×600: the full band would push the Locations list below the fold.
    Page page(QSize(800, 600));
    auto* banner = new BrandBanner({}, {}, &page.root);
    banner->show();
    // The form is read after the event loop has run, so that work posted by showing or resizing
    // the window is done.
    QCoreApplication::processEvents();
    EXPECT_TRUE(banner->isCompactForm());
    EXPECT_EQ(banner->findChild<QLabel*>("brand-header-tagline"), nullptr);

    page.root.resize(1280, 720);
    QCoreApplication::processEvents();
    EXPECT_FALSE(banner->isCompactForm()) << "a tall enough window gets the full band back";
    EXPECT_NE(banner->findChild<QLabel*>("brand-header-tagline"), nullptr);
    // Both buttons stand inside the band again, at its corners.
    for (const char* key : { "account-button", "configuration-menu-button" }) {
        auto* button = banner->findChild<QWidget*>(key);
        ASSERT_TRUE(button) << key;
        EXPECT_TRUE(button->isVisible()) << key;
        // The button may sit deeper than a direct child, so its corner is mapped into the banner's
        // coordinates before the two rectangles are compared.
        const QRect onBanner(button->mapTo(banner, QPoint(0, 0)), button->size());
        EXPECT_TRUE(banner->rect().contains(onBanner)) << key;
    }
}

TEST(BrandBannerTest, ColoursComeFromTheThemeOrTheClassicHeader)
{
    // No theme is applied to this widget, so the colours must come from the banner's own fallback.
    QWidget plain;
    const BrandColors fallback = BrandBanner::colorsOf(&plain);
    EXPECT_EQ(fallback.headerStart, QColor("#F1F7FE"));
    EXPECT_EQ(fallback.headerEnd, QColor("#E4EFFF"));
    EXPECT_EQ(fallback.headerForeground, QColor("#173F6C"));

    QWidget dark;
    Theme::apply(&dark, orvantaTheme({ AppLayout::dark, AppTypeface::system }));
    const BrandColors colors = BrandBanner::colorsOf(&dark);
    EXPECT_EQ(colors.headerStart, colors.headerEnd) << "one flat header colour";
    EXPECT_EQ(colors.headerForeground, QColor(Qt::white));
}
