// Renders the home shell, its sheets, the sign-in gate and the map filters to PNG files in the build
// folder for a person to look at; the checks only make sure something was drawn.
#include "core/clock.h"
#include "home/ui/brand_banner.h"
#include "home/ui/home_shell.h"
#include "home/ui/map_filters_sheet.h"
#include "localization_scope.h"
#include "map/desktop_location.h"
#include "platform/geolocation.h"
#include "platform/preferences.h"
#include "services/places_store_fake.h"
#include "state/appearance_state.h"
#include "state/places_state.h"
#include "task_capture.h"
#include "toolkit/buttons.h"
#include "toolkit/motion.h"
#include "toolkit/navigator.h"
#include "toolkit/theme.h"
#include "ui/theme/orvanta_theme.h"
#include "widget_fixtures.h"

#include <QCoreApplication>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace orvanta {

struct HomeShellProbe {
    HomeShell* shell;
    std::shared_ptr<Captured<bool>> gate() { return capture(shell->ensureSignIn()); }
};

} // namespace orvanta

using namespace orvanta;

namespace {

void flush()
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void save(QWidget* widget, const QString& name)
{
    flush();
    const QImage image = widget->grab().toImage();
    ASSERT_FALSE(image.isNull()) << name.toStdString();
    ASSERT_TRUE(image.save(test::renderOutputFolder() + "/" + name + ".png")) << name.toStdString();
}

// A shell of a signed-in user with three places, in a window with the theme of `layout`.
struct ShellWindow : test::AppearanceRoot {
    ReducedMotionOverride still; // sheets stand at their place at once
    FakeClock clock;
    InMemoryPlacesStore store { QStringLiteral("A") };
    PlacesState places { &store, clock };
    AppLifecycle lifecycle;
    Navigator* navigator;
    HomeShell* shell;

    ShellWindow(AppLayout layout, bool compact, std::optional<QString> user = QStringLiteral("A"))
        : AppearanceRoot(compact, QSize(820, 760))
    {
        store.setUser(user);
        // The lookup after the first frame waits for ever: no position, no snackbar in the pictures.
        auto geolocation = std::make_shared<FakeGeolocation>();
        geolocation->setHold(true);
        DesktopLocation::resetForTests();
        DesktopLocation::setGeolocation(geolocation);
        Theme::installStyle();
        Theme::apply(&root, orvantaTheme({ layout, AppTypeface::system }, compact));
        root.setAutoFillBackground(true);
        installLocalizations(&root);
        auto* column = new QVBoxLayout(&root);
        column->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator(&root);
        column->addWidget(navigator);
        HomeShellArgs args;
        args.places = &places;
        args.preferences = &preferences;
        args.clock = &clock;
        args.signOut = [](QWidget*) {};
        args.appleSignIn = [](QWidget*) -> QCoro::Task<void> { co_return; };
        args.emailSignIn = [](QWidget*) -> QCoro::Task<void> { co_return; };
        HomeShell::Environment environment;
        environment.clock = &clock;
        environment.lifecycle = &lifecycle;
        shell = new HomeShell(args, environment);
        navigator->pushRoute(new Route(shell, Route::Kind::page, QStringLiteral("home")));
        root.show();
        flush();
    }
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
    for (const Case& c : cases) {
        ShellWindow window(c.layout, c.compact);
        save(&window.root, c.name);
    }

    ShellWindow window(AppLayout::classic, false);
    window.shell->findChild<BrandBanner*>()->settingsButton()->click();
    save(&window.root, "home-settings-sheet");
    window.navigator->maybePop();
    window.shell->findChild<BrandBanner*>()->accountButton()->click();
    save(&window.root, "home-account-sheet");
}

TEST(HomeShellRenderTest, SignInGateAndFiltersSheet)
{
    ShellWindow window(AppLayout::classic, false, std::nullopt);
    auto gate = HomeShellProbe { window.shell }.gate();
    save(&window.root, "home-sign-in-gate");
    window.navigator->maybePop();
    flush();
    EXPECT_TRUE(gate->done);

    const QList<MapCollectionFilter> options { { "collection:c1", "Cafés", "☕" }, { "tag:t1", "Museums", "🏛" },
        { "collection:c2", "Weekend trips", "🧳" } };
    auto sheet = capture(MapFiltersSheet::show(window.shell, { "wish", { "tag:t1" } }, options));
    save(&window.root, "home-map-filters-sheet");
    EXPECT_FALSE(sheet->done);
}
