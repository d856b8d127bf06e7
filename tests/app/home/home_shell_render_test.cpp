// Matches the home shell, its sheets, the sign-in gate and the map filters with stored dumps of what
// they show, in the light, dark and compact forms.
#include "core/clock.h"
#include "home/ui/brand_banner.h"
#include "home/ui/home_shell.h"
#include "home/ui/map_filters_sheet.h"
#include "home_shell_world.h"
#include "localization_scope.h"
#include "platform/geolocation.h"
#include "platform/preferences.h"
#include "services/desktop_location.h"
#include "services/places_store_fake.h"
#include "state/appearance_state.h"
#include "state/places_state.h"
#include "support/page_dump.h"
#include "support/recording_map.h"
#include "support/task_capture.h"
#include "support/widget_fixtures.h"
#include "toolkit/buttons.h"
#include "toolkit/motion.h"
#include "toolkit/navigator.h"
#include "toolkit/theme.h"
#include "ui/theme/brand_colors.h"
#include "ui/theme/orvanta_theme.h"

#include <QCoreApplication>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// Lets posted work settle before a picture or a check. Handling events can schedule deletions and
// deletions can post further events, so one round may leave work behind; the fixed four rounds
// also end when a widget keeps posting. Deferred deletes are sent explicitly because
// processEvents() called outside a running event loop does not carry them out.
void flush()
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Matches the window with the stored dump `name`, the header's colours named too.
::testing::AssertionResult shows(QWidget& root, const QString& name)
{
    flush();
    const BrandColors* brand = BrandColors::of(Theme::of(&root));
    QList<test::DumpColour> extra;
    // A theme without brand colours gives null; the dump is then matched with no extra colour
    // names.
    if (brand)
        extra = { { QStringLiteral("headerStart"), brand->headerStart },
            { QStringLiteral("headerEnd"), brand->headerEnd },
            { QStringLiteral("headerForeground"), brand->headerForeground },
            { QStringLiteral("headerMuted"), brand->headerMuted } };
    return test::matchesPageDump(root, name, extra);
}

// A shell of a signed-in user with three places, in a window with the theme of `layout`.
struct ShellWindow : test::AppearanceRoot {
    ReducedMotionOverride still; // sheets stand at their place at once
    FakeClock clock;
    InMemoryPlacesStore store { QStringLiteral("A") };
    // Built from `store` and `clock`, so both must be declared above it: members are constructed
    // in order of declaration and destroyed in reverse.
    PlacesState places { &store, clock };
    AppLifecycle lifecycle;
    Navigator* navigator;
    HomeShell* shell;

    ShellWindow(AppLayout layout, bool compact, std::optional<QString> user = QStringLiteral("A"))
        : AppearanceRoot(compact, QSize(820, 760))
    {
        // The user is set before the refresh below; passing std::nullopt gives a signed-out
        // window.
        store.setUser(user);
        const auto place
            = [](const char* id, const char* name, const char* city, PlacePoint point, const char* status) {
                  SavedPlace p;
                  p.id = QString::fromLatin1(id);
                  p.name = QString::fromUtf8(name);
                  p.city = QString::fromUtf8(city);
                  p.country = QStringLiteral("AT");
                  p.point = point;
                  p.visitStatus = QString::fromLatin1(status);
                  return p;
              };
        store.places = { place("p1", "Café Central", "Wien", { 48.2104, 16.3657 }, "visited"),
            place("p2", "Albertina", "Wien", { 48.2047, 16.3681 }, "wish"),
            place("p3", "Festung Hohensalzburg", "Salzburg", { 47.795, 13.0477 }, "wish") };
        // The places are loaded before the shell is created, so the first picture already has them
        // and tests may take the front of the list.
        captureDone(places.refresh());
        // The lookup after the first frame waits for ever: no position, no snackbar in the pictures.
        auto geolocation = std::make_shared<FakeGeolocation>();
        geolocation->setHold(true);
        DesktopLocation::resetForTests();
        DesktopLocation::setGeolocation(geolocation);
        Theme::installStyle();
        // The theme goes onto the root before the shell is built beneath it, so the shell never
        // appears in another look.
        Theme::apply(&root, orvantaTheme({ layout, AppTypeface::system }, compact));
        root.setAutoFillBackground(true);
        installLocalizations(&root);
        auto* column = new QVBoxLayout(&root);
        // Without margins the navigator fills the whole window, so the dumped positions are those
        // of the page itself.
        column->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator(&root);
        column->addWidget(navigator);
        HomeShellArgs args;
        args.places = &places;
        args.preferences = &preferences;
        args.clock = &clock;
        // The account actions do nothing and finish at once: the pictures need the entries to be
        // there, not their effects.
        args.signOut = [](QWidget*) {};
        args.appleSignIn = [](QWidget*) -> QCoro::Task<void> { co_return; };
        args.emailSignIn = [](QWidget*) -> QCoro::Task<void> { co_return; };
        // A recording widget takes the place of a real map, which keeps map tiles and their
        // loading out of the dumps.
        args.mapBuilder
            = [](const MapScene& scene) -> MapSceneWidget* { return new test::RecordingMap(scene); };
        HomeShell::Environment environment;
        environment.clock = &clock;
        environment.lifecycle = &lifecycle;
        shell = new HomeShell(args, environment);
        navigator->pushRoute(new Route(shell, Route::Kind::page, QStringLiteral("home")));
        root.show();
        flush();
    }
    // The shell was given the addresses of `places`, `clock` and `lifecycle`. This body runs
    // before the members are destroyed, so deleting the shell here ends it while they still exist;
    // the root belongs to the base and goes only after them.
    ~ShellWindow()
    {
        delete shell;
        DesktopLocation::resetForTests();
    }
};

} // namespace

TEST(HomeShellRenderTest, ShellInEachFormAndItsSheets)
{
    struct Case {
        AppLayout layout;
        bool compact;
        const char* name;
    };
    const Case cases[] = { { AppLayout::classic, false, "home-shell-standard" },
        { AppLayout::classic, true, "home-shell-compact" }, { AppLayout::dark, false, "home-shell-dark" } };
    // Each form gets a window of its own, destroyed at the end of the round, so no theme or static
    // location state carries over to the next.
    for (const Case& c : cases) {
        ShellWindow window(c.layout, c.compact);
        EXPECT_TRUE(shows(window.root, c.name));
    }

    ShellWindow window(AppLayout::classic, false);
    window.shell->findChild<BrandBanner*>()->settingsButton()->click();
    EXPECT_TRUE(shows(window.root, "home-settings-sheet"));
    // The settings sheet is closed first, so that the account sheet is pictured over the home
    // alone.
    window.navigator->maybePop();
    window.shell->findChild<BrandBanner*>()->accountButton()->click();
    EXPECT_TRUE(shows(window.root, "home-account-sheet"));
}

TEST(HomeShellRenderTest, SignInGateAndFiltersSheet)
{
    ShellWindow window(AppLayout::classic, false, std::nullopt);
    // The task behind the gate stays pending while the dialog is up. Dismissing the dialog must
    // complete it, or a caller awaiting the gate would hang.
    auto gate = HomeShellProbe { window.shell }.gate();
    EXPECT_TRUE(shows(window.root, "home-sign-in-gate"));
    window.navigator->maybePop();
    flush();
    EXPECT_TRUE(gate->done);

    const QList<MapCollectionFilter> options { { "collection:c1", "Cafés", "☕" },
        { "tag:t1", "Museums", "🏛" }, { "collection:c2", "Weekend trips", "🧳" } };
    // The current filters name the status "wish" and the tag "tag:t1", so of the three options
    // only "Museums" is already chosen in the picture.
    auto sheet = capture(MapFiltersSheet::show(window.shell, { "wish", { "tag:t1" } }, options));
    EXPECT_TRUE(shows(window.root, "home-map-filters-sheet"));
    EXPECT_FALSE(sheet->done);
}

TEST(HomeShellRenderTest, MapTabListPreviewAddMenuAndSearchPanel)
{
    {
        ShellWindow window(AppLayout::classic, false);
        HomeShellProbe probe { window.shell };
        EXPECT_TRUE(shows(window.root, "home-map-tab-map"));
        // List mode is switched on for one picture and off again, so that the add menu is pictured
        // over the map.
        probe.setListMode(true);
        EXPECT_TRUE(shows(window.root, "home-map-tab-list"));
        probe.setListMode(false);
        auto menu = probe.add();
        EXPECT_TRUE(shows(window.root, "home-add-menu"));
        window.navigator->maybePop();
        flush();
        EXPECT_TRUE(menu->done);
    }
    {
        ShellWindow window(AppLayout::classic, true);
        HomeShellProbe probe { window.shell };
        // front() needs a non-empty list; the refresh in the window's constructor has filled it by
        // now.
        probe.setPreview(window.places.places().front());
        EXPECT_TRUE(shows(window.root, "home-map-tab-compact-preview"));
    }
    {
        // Declared before the window so that it outlives it: the root below receives a pointer to
        // these links.
        NeighbourLinks links;
        fillNeighbourLinks(links);
        ShellWindow window(AppLayout::classic, false);
        NeighbourLinks::install(&window.root, &links);
        auto panel = HomeShellProbe { window.shell }.search(true);
        EXPECT_TRUE(shows(window.root, "home-search-panel"));
        EXPECT_FALSE(panel->done);
        // Closing the panel and flushing lets its task end while the links and the window still
        // exist.
        window.navigator->maybePop();
        flush();
    }
}
