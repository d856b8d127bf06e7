// The strip of place actions: which arrangement it takes, what it enables, and what it records.
#include "localization_scope.h"
#include "platform/url_launcher.h"
#include "services/places_store_fake.h"
#include "shell/app_activity_scope.h"
#include "toolkit/progress.h"
#include "toolkit/snackbar.h"
#include "toolkit/text_scale.h"
#include "ui/place_pieces/place_quick_actions.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvanta;
using ui::QuickActionsLayout;

namespace {

// One fixed id for the test place, so that journal() can check that each recorded entry names the
// place the strip was built for.
const QString kPlaceId = QStringLiteral("33333333-3333-4333-8333-333333333333");

// The default latitude is an ordinary one; passing 95 gives a point that cannot exist, since
// latitude ends at 90. The phone keeps its spaces here, while the link test expects the dialled
// number without them.
SavedPlace venue(double latitude = 45.4642)
{
    SavedPlace place;
    place.id = kPlaceId;
    place.name = QStringLiteral("Duomo");
    place.point = PlacePoint { latitude, 9.1916 };
    place.webInfo = Json::parse(R"({"phone":"+39 02 7202 2656","phone_source":"https://duomomilano.it/c",
                                   "sources":["https://duomomilano.it/c"]})");
    return place;
}

// Tests start from options(), adjust the result, hand it to make(), then read the outcome through
// button(), the fake launcher and journal(). `strip` stays null until the first make(). `store`
// receives what the strip records, through the activity scope installed on `host`.
struct Strip : ::testing::Test {
    QWidget host;
    SnackbarMessenger* messenger = nullptr;
    InMemoryPlacesStore store;
    FakeUrlLauncher launcher;
    ui::PlaceQuickActions* strip = nullptr;

    void SetUp() override
    {
        installLocalizations(&host);
        AppActivityScope::install(&host, &store);
        host.resize(700, 400);
        messenger = new SnackbarMessenger(&host);
    }

    // With just the place and the launcher set, the strip takes the plain detail group; tests add
    // callbacks, a trailing widget or flags to reach the other layouts. The launcher stays owned
    // by the fixture.
    ui::PlaceQuickActionsOptions options(SavedPlace place = venue())
    {
        ui::PlaceQuickActionsOptions o;
        o.place = std::move(place);
        o.launcher = &launcher;
        return o;
    }

    void make(ui::PlaceQuickActionsOptions o, int width = 600)
    {
        // A test may call make() several times, so the earlier strip goes first. Pointers obtained
        // from button() die with it and must be fetched again. On the first call the pointer is
        // null, which delete accepts.
        delete strip;
        strip = new ui::PlaceQuickActions(std::move(o), &host);
        strip->resize(width, 160);
        strip->show();
        host.show();
        QApplication::processEvents();
    }

    // Searches by object name at any depth and returns null when nothing matches, which is why
    // some tests assert the pointer before using it.
    QAbstractButton* button(const char* key) const
    {
        return strip->findChild<QAbstractButton*>(QLatin1String(key));
    }

    // The journal entries sent: "verb/detail" with "!" when not succeeded.
    QStringList journal() const
    {
        QStringList entries;
        for (const auto& [operation, arguments] : store.travels) {
            if (operation != TravelOperation::recordActivity)
                continue;
            // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
            // so compile only in void functions.
            EXPECT_EQ(arguments["kind"], "place");
            EXPECT_EQ(arguments["subject"], kPlaceId.toStdString());
            entries << QString::fromStdString(arguments["verb"].get<std::string>() + "/"
                + arguments["detail"].get<std::string>() + (arguments["succeeded"].get<bool>() ? "" : "!"));
        }
        return entries;
    }
};

TEST(PlaceQuickActionsLayout, TheArrangementFollowsTheActionsAndTheRoom)
{
    // A dock needs a trailing button to leave the column: without one even 900 wide stays a
    // column, and so does iconOnly. With one, the limit for a row is 235 times the text scale:
    // 352.5 / 1.5 = 235 gives the row, 351 / 1.5 = 234 the column.
    const struct {
        const char* name;
        bool share, dock, iconOnly, trailing;
        double width, scale;
        QuickActionsLayout layout;
    } cases[] = {
        { "detail page", false, false, false, false, 600, 1, QuickActionsLayout::detailGroup },
        { "detail page with share", true, false, false, false, 600, 1, QuickActionsLayout::detailTiles },
        { "narrow dock", false, true, true, true, 120, 1, QuickActionsLayout::dockIcons },
        { "icons without a trailing button", false, true, true, false, 400, 1,
            QuickActionsLayout::dockColumn },
        { "dock at 235", false, true, false, true, 235, 1, QuickActionsLayout::dockRow },
        { "dock at 234", false, true, false, true, 234, 1, QuickActionsLayout::dockColumn },
        { "large text at 235 × 1.5", false, true, false, true, 352.5, 1.5, QuickActionsLayout::dockRow },
        { "large text at 234 × 1.5", false, true, false, true, 351, 1.5, QuickActionsLayout::dockColumn },
        { "dock without trailing", false, true, false, false, 900, 1, QuickActionsLayout::dockColumn },
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            ui::chooseQuickActionsLayout(c.share, c.dock, c.iconOnly, c.trailing, c.width, c.scale), c.layout)
            << c.name;
}

TEST_F(Strip, AnInvalidPointDisablesDirectionsInEveryLayout)
{
    TextScaler::install(&host, 1.5);
    // Each call creates its own trailing widget, so no two strips are handed the same one.
    const auto dock = [this](bool iconOnly) {
        ui::PlaceQuickActionsOptions o = options(venue(95));
        o.onDetails = [] {};
        o.trailing = new QWidget;
        o.iconOnly = iconOnly;
        return o;
    };
    ui::PlaceQuickActionsOptions shared = options(venue(95));
    shared.onShare = [] {};
    const struct {
        const char* name;
        ui::PlaceQuickActionsOptions options;
        // Widget widths are whole pixels, so the limit 235 × 1.5 = 352.5 is rounded up to 353 for
        // the row; 351 lies just below it.
        int width;
        QuickActionsLayout layout;
    } cases[] = {
        { "group", options(venue(95)), 600, QuickActionsLayout::detailGroup },
        { "tiles", shared, 600, QuickActionsLayout::detailTiles },
        { "icons", dock(true), 200, QuickActionsLayout::dockIcons },
        { "row at 235 × 1.5", dock(false), 353, QuickActionsLayout::dockRow },
        { "column at 234 × 1.5", dock(false), 351, QuickActionsLayout::dockColumn },
    };
    for (const auto& c : cases) {
        make(c.options, c.width);
        EXPECT_EQ(strip->currentLayout(), c.layout) << c.name;
        ASSERT_TRUE(button("directions-venue")) << c.name;
        EXPECT_FALSE(button("directions-venue")->isEnabled()) << c.name;
    }
    // 400 / 1.5 is about 267, wide enough for a row; 300 / 1.5 = 200 is not. No events are
    // processed between the resize and the check, so the strip has to rearrange during the resize
    // itself.
    make(dock(false), 400);
    strip->resize(300, 160);
    EXPECT_EQ(strip->currentLayout(), QuickActionsLayout::dockColumn) << "narrowed below 235 × 1.5";
}

TEST_F(Strip, TheDetailGroupIgnoresBusyWhileTilesAndDockFollowIt)
{
    ui::PlaceQuickActionsOptions group = options();
    group.enabled = false;
    make(group);
    EXPECT_TRUE(button("call-venue")->isEnabled());
    EXPECT_TRUE(button("directions-venue")->isEnabled());

    ui::PlaceQuickActionsOptions tiles = options();
    tiles.enabled = false;
    // The share callback is what turns the group into tiles, and with it `enabled = false` reaches
    // the buttons.
    tiles.onShare = [] {};
    make(tiles);
    for (const char* key : { "call-venue", "directions-venue", "share-venue" })
        EXPECT_FALSE(button(key)->isEnabled()) << key;

    // Saving: the save button spins and waits, directions stay available.
    int saves = 0;
    ui::PlaceQuickActionsOptions dock = options();
    dock.onSave = [&saves] { ++saves; };
    dock.trailing = new QWidget;
    dock.iconOnly = true;
    dock.saving = true;
    make(dock, 200);
    QAbstractButton* save = button("compact-map-place-save");
    ASSERT_TRUE(save);
    EXPECT_FALSE(save->isEnabled());
    EXPECT_TRUE(save->findChild<CircularProgress*>());
    EXPECT_TRUE(button("directions-venue")->isEnabled());
    // Starting again from options() drops the saving flag, the trailing widget and iconOnly, so
    // the save callback has to be set once more.
    dock = options();
    dock.onSave = [&saves] { ++saves; };
    make(dock, 600);
    EXPECT_FALSE(button("compact-map-place-save")->findChild<CircularProgress*>());
    // click() does nothing on a disabled button, so a count of 1 also shows that saving is
    // possible again.
    button("compact-map-place-save")->click();
    EXPECT_EQ(saves, 1);
}

TEST_F(Strip, OpeningALinkIsJournaledAndARefusalReported)
{
    make(options());
    button("directions-venue")->click();
    QApplication::processEvents();
    ASSERT_EQ(launcher.opened().size(), 1);
    EXPECT_EQ(launcher.opened()[0].path(), "/directions");
    EXPECT_EQ(journal(), QStringList { "requested/directions" });
    EXPECT_FALSE(messenger->isShowing());

    // Clearing the store keeps the directions entry out of the second journal. The launcher's list
    // is not cleared, hence last() below.
    store.travels.clear();
    launcher.setResult(false);
    button("call-venue")->click();
    QApplication::processEvents();
    EXPECT_EQ(launcher.opened().last().toString(), "tel:+390272022656");
    // The request is recorded as succeeded even though the launch is refused; the refusal adds a
    // second entry, whose "!" comes from succeeded being false.
    EXPECT_EQ(journal(), (QStringList { "requested/phone", "failed/phone!" }));
    EXPECT_EQ(messenger->currentText(), "Operation failed. Try again.");
}

} // namespace
