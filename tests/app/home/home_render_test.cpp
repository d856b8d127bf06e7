// Matches the list rows, header pieces, notice card, legal notices and settings pages with stored
// dumps of what they show, in each layout's colours.
#include "account/ui/account_info_page.h"
#include "account/ui/account_settings_page.h"
#include "core/clock.h"
#include "home/ui/activity_log_page.h"
#include "home/ui/appearance_page.h"
#include "home/ui/brand_banner.h"
#include "home/ui/compact_navigation_bar.h"
#include "home/ui/image_credits_page.h"
#include "links/home.h"
#include "links/neighbour_links.h"
#include "localization_scope.h"
#include "platform/preferences.h"
#include "platform/url_launcher.h"
#include "services/image_credits.h"
#include "services/places_store_fake.h"
#include "state/appearance_state.h"
#include "support/page_dump.h"
#include "support/task_capture.h"
#include "support/task_wait.h"
#include "support/widget_fixtures.h"
#include "toolkit/buttons.h"
#include "toolkit/motion.h"
#include "toolkit/theme.h"
#include "ui/shared/archive_swipe_row.h"
#include "ui/shared/main_add_button.h"
#include "ui/shared/received_content_card.h"
#include "ui/theme/brand_colors.h"
#include "ui/theme/orvanta_theme.h"
#include "ui/theme/typefaces.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// The header colours of the layout in force, named as the theme names them.
QList<test::DumpColour> brandColours(QWidget& root)
{
    // The colours are read from the theme attached to the widget, so this works only after a theme
    // has been applied to it. A theme without brand colours gives an empty list, and the dump then
    // gets no named colours.
    const BrandColors* brand = BrandColors::of(Theme::of(&root));
    if (!brand)
        return {};
    return { { QStringLiteral("headerStart"), brand->headerStart },
        { QStringLiteral("headerEnd"), brand->headerEnd },
        { QStringLiteral("headerForeground"), brand->headerForeground },
        { QStringLiteral("headerMuted"), brand->headerMuted } };
}

// The base class is constructed first, so `root` exists by the time the body themes it. `compact`
// goes both to the base and to the theme, which keeps the two in agreement. Tests add their
// widgets after construction, when the theme is already in place.
struct Window : test::AppearanceRoot {
    Window(AppLayout layout, bool compact, QSize size)
        : AppearanceRoot(compact, size)
    {
        Theme::installStyle();
        Theme::apply(&root, orvantaTheme({ layout, AppTypeface::system }, compact));
        root.setAutoFillBackground(true);
    }
};

// Builds the content and callbacks shared by the swipe rows. `visited` changes both the flag and
// the status label, so the two can't disagree. The builder drops the address line when the row
// asks for narrowed content, leaving only the name.
ArchiveSwipeRow::Config rowConfig(bool visited)
{
    ArchiveSwipeRow::Config c;
    c.builder = [](bool narrowed) {
        // Created without a parent, so whoever calls the builder takes ownership. The labels
        // become children of `content` through its layout.
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(16, 10, 16, 10);
        column->addWidget(new QLabel("Café Central"));
        if (!narrowed)
            column->addWidget(new QLabel("Herrengasse 14, Vienna · Austria"));
        return content;
    };
    // A coroutine that finishes as soon as it runs, so neither the actions nor the status change
    // has anything to wait for. The busy case replaces `onStatus` to get a wait.
    const auto none = []() -> QCoro::Task<void> { co_return; };
    c.actions = { { 0xe3c9, "Edit", std::nullopt, ArchiveSwipeActionStyle::standard, none },
        { 0xe80d, "Share", std::nullopt, ArchiveSwipeActionStyle::share, none },
        { 0xe872, "Delete", std::nullopt, ArchiveSwipeActionStyle::destructive, none } };
    c.onStatus = none;
    // The busy step in the swipe test finds its action by the exact text "Mark visited", so a
    // change of wording here has to be made there too.
    c.statusLabel = visited ? QString("Back to wishes") : QString("Mark visited");
    c.visited = visited;
    return c;
}

// Presses at x = 200 and drags by `dx`, negative to the left, after a 200 ms delay. The button is
// left down so that a row can be dumped in mid-drag; the caller must send the release at the
// matching point, 200 + `dx`.
void pull(ArchiveSwipeRow* row, int dx)
{
    QTest::mousePress(row, Qt::LeftButton, {}, QPoint(200, 30));
    QTest::mouseMove(row, QPoint(200 + dx, 30), 200);
}

} // namespace

TEST(HomeRenderTest, SwipeRowsAtRestOpenPulledAndBusy)
{
    ReducedMotionOverride reduced;
    FakeClock clock;
    // The time source is static and points at a local clock, so it has to be reset before this
    // function returns. The checks below are all EXPECT ones, which don't leave the function
    // early, so the reset at the end is reached.
    ArchiveSwipeRow::setTimeSource(&clock);
    for (AppLayout layout : { AppLayout::classic, AppLayout::dark })
        for (bool compact : { false, true }) {
            Window window(layout, compact, QSize(420, 420));
            auto* column = new QVBoxLayout(&window.root);
            column->setSpacing(8);
            std::vector<ArchiveSwipeRow*> rows;
            for (int i = 0; i < 4; ++i) {
                // Only the third row is built as visited, so the pulled state is dumped with "Back
                // to wishes" while the other rows carry "Mark visited".
                rows.push_back(new ArchiveSwipeRow(rowConfig(i == 2), {}, &window.root));
                column->addWidget(rows.back());
            }
            column->addStretch();
            window.root.show();
            // Lets pending show and layout events run, so the rows have their geometry before
            // mouse events are sent to fixed positions in them.
            QCoreApplication::processEvents();
            // One row of the program is open at a time: each state is dumped as it happens.
            QString dump = QStringLiteral("at rest:\n") + test::pageDump(*rows[0]);
            // The drag ends at 200 - 120 = 80, which is where the release below is sent.
            pull(rows[1], -120);
            QTest::mouseRelease(rows[1], Qt::LeftButton, {}, QPoint(80, 30));
            EXPECT_TRUE(rows[1]->isOpen());
            dump += QStringLiteral("open:\n") + test::pageDump(*rows[1]);
            // The dump comes between the drag and the release because the pulled state lasts only
            // while the button is held. The release point is 200 + 150 = 350.
            pull(rows[2], 150);
            dump += QStringLiteral("pulled:\n") + test::pageDump(*rows[2]);
            QTest::mouseRelease(rows[2], Qt::LeftButton, {}, QPoint(350, 30));
            Completion<void> never;
            ArchiveSwipeRow::Config busy = rowConfig(false);
            // The captured copy is const inside the lambda, so the await works on a fresh one.
            // That temporary lives in the coroutine's frame for the whole wait, whereas captures
            // live in the lambda object.
            busy.onStatus = [never]() -> QCoro::Task<void> { co_await Completion<void>(never); };
            rows[3]->setConfig(busy);
            // Starts the replaced `onStatus`, which stays suspended on `never`, so the row is
            // still busy when it is checked and dumped.
            rows[3]->runAccessibleAction("Mark visited");
            EXPECT_TRUE(rows[3]->isBusy());
            dump += QStringLiteral("busy:\n") + test::pageDump(*rows[3]);
            // Classic is written as "light" here, so the first pass compares with
            // "swipe-rows-light-regular".
            const QString name
                = QString("swipe-rows-%1-%2")
                      .arg(layout == AppLayout::dark ? "dark" : "light", compact ? "compact" : "regular");
            EXPECT_TRUE(test::matchesDump(dump, name));
            // Ends the wait while the window still exists; the window and its rows are destroyed
            // at the end of this pass.
            never.setValue();
        }
    // `clock` is about to go out of scope, and later users of the rows must not be left with a
    // pointer to it.
    ArchiveSwipeRow::setTimeSource(nullptr);
}

TEST(HomeRenderTest, HeaderBandCompactBarAndNoticeCard)
{
    for (AppLayout layout : { AppLayout::classic, AppLayout::blue, AppLayout::sage, AppLayout::dark })
        for (bool compact : { false, true }) {
            Window window(layout, compact, QSize(420, 360));
            auto* column = new QVBoxLayout(&window.root);
            column->setContentsMargins(0, 0, 0, 0);
            column->addWidget(new BrandBanner([] {}, [] {}));
            auto* card = new ReceivedContentCard({ "Photo received: IMG_2041.jpg, taken in Vienna", 2, false,
                [] {}, [] {}, "open-incoming-content", "dismiss-incoming-content" });
            column->addWidget(card);
            column->addStretch();
            column->addWidget(
                new CompactNavigationBar({ { 0xe55b, "Map" }, { 0xe2c7, "Collections" }, { 0xe52e, "Tours" },
                                             { 0xe0c8, "Locations" }, { 0xe413, "Photos" } },
                    2, {}));
            window.root.show();
            EXPECT_TRUE(card->openButton()->isEnabled());
            // `isEnabled` above covers the whole chain of parents, while this one looks only at
            // the button and the widgets between it and the root.
            EXPECT_TRUE(card->openButton()->isEnabledTo(&window.root));
            mainAddButtonOverlay(
                &window.root, "central-add-place", [] {}, "Add a place");
            // Indexed by the integer value of the layout, so the order must follow the declaration
            // of `AppLayout`, not the loop above. A new layout needs an entry here before it is
            // added to the loop.
            static const char* names[] = { "classic", "blue", "sage", "dark" };
            EXPECT_TRUE(test::matchesPageDump(window.root,
                QString("home-header-%1-%2").arg(names[int(layout)], compact ? "compact" : "regular"),
                brandColours(window.root)));
        }
}

TEST(HomeRenderTest, LegalNoticesWithCredits)
{
    MemoryPreferences preferences;
    const ImageCreditHosts hosts { "commons.wikimedia.org", "creativecommons.org",
        QUrl("https://orvanta.app/privacy.html") };
    // Holds a pointer to `preferences`, which is declared first and therefore destroyed last.
    ImageCredits credits(&preferences, hosts);
    // Each record is waited for, so both credits are stored before the page is built from them.
    test::waitForTask(credits.record({ QUrl("https://commons.wikimedia.org/wiki/File:Stephansdom.jpg"),
        "Jane Doe", "CC BY-SA 4.0", "St. Stephen's Cathedral", "Cropped by the uploader" }));
    // Leaves empty the three texts that the first credit fills, so the dump also covers a card
    // with little more than its source and licence.
    test::waitForTask(credits.record(
        { QUrl("https://commons.wikimedia.org/wiki/File:Hallstatt_lake.jpg"), "", "CC0 1.0", "", "" }));
    FakeUrlLauncher launcher;
    registerTypefaceLicenses();
    Window window(AppLayout::classic, false, QSize(480, 1100));
    auto* column = new QVBoxLayout(&window.root);
    column->setContentsMargins(0, 0, 0, 0);
    auto* page = new ImageCreditsPage(&credits, &launcher);
    column->addWidget(page);
    window.root.show();
    EXPECT_EQ(page->cardCount(), 2);
    EXPECT_TRUE(test::matchesPageDump(window.root, "legal-notices"));
}

TEST(HomeRenderTest, SettingsAccountAppearanceAndActivityPages)
{
    InMemoryPlacesStore store;
    // Stands in for the server: a profile for the account page, a history for the activity log,
    // and no answer for any other operation.
    store.onTravel = [](TravelOperation operation, const Json&) -> std::optional<Json> {
        if (operation == TravelOperation::profile)
            return Json { { "display_name", "Ana Lima" }, { "username", "ana" } };
        if (operation != TravelOperation::activityHistory)
            return std::nullopt;
        Json rows = Json::array();
        const char* kinds[] = { "place", "tour", "account", "export" };
        // Eight rows go through the four kinds twice. Row 2, an account entry, is the only
        // failure, and its verb and `succeeded` flag must change together. Odd rows have a detail,
        // and only row 0 names its subject.
        for (int i = 0; i < 8; ++i)
            rows.push_back(
                Json { { "id", i }, { "kind", kinds[i % 4] }, { "verb", i == 2 ? "failed" : "opened" },
                    { "detail", i % 2 ? "settings" : "" }, { "subject_name", i == 0 ? "Duomo" : "" },
                    { "succeeded", i != 2 }, { "occurred_at", "2026-03-01T10:05:00Z" } });
        return rows;
    };
    struct Variant {
        const char* name;
        AppLayout layout;
        bool compact;
    };
    for (const Variant& variant : { Variant { "light", AppLayout::classic, false },
             Variant { "dark", AppLayout::dark, false }, Variant { "compact", AppLayout::sage, true } }) {
        const QString suffix = QStringLiteral("-") + QString::fromLatin1(variant.name);
        // Builders are kept instead of widgets because each page needs a parent that is already
        // themed and set up, and every page gets a window of its own. Three variants of four pages
        // make twelve dumps.
        const std::vector<std::pair<QString, std::function<QWidget*(QWidget*)>>> pages {
            { "settings-hub", [](QWidget* parent) { return new AccountSettingsPage({}, parent); } },
            { "account-info",
                [&store](QWidget* parent) {
                    AccountInfoServices services;
                    services.store = &store;
                    services.email = QStringLiteral("ana@example.org");
                    return new AccountInfoPage(services, parent);
                } },
            { "appearance", [](QWidget* parent) { return new AppearancePage(nullptr, parent); } },
            { "activity-log", [&store](QWidget* parent) { return new ActivityLogPage(&store, parent); } },
        };
        // The account pages show the rows of the home's pages only when those entries are filled,
        // as the program fills them.
        NeighbourLinks links;
        links.appearancePage = [](const AppearancePageArgs&) -> QWidget* { return new QWidget; };
        links.imageCreditsPage = [](const ImageCreditsPageArgs&) -> QWidget* { return new QWidget; };
        for (const auto& [name, build] : pages) {
            Window window(variant.layout, variant.compact, QSize(480, 820));
            installLocalizations(&window.root);
            // Only the address is handed over, so `links` is declared outside this loop and
            // outlives each window. It is installed before the page is built, so that the page can
            // find the entries through its parent.
            NeighbourLinks::install(&window.root, &links);
            auto* column = new QVBoxLayout(&window.root);
            column->setContentsMargins(0, 0, 0, 0);
            QWidget* page = build(&window.root);
            column->addWidget(page);
            window.root.show();
            // The variant's suffix completes the dump's name, as in "account-info-dark".
            EXPECT_TRUE(test::matchesPageDump(window.root, name + suffix, brandColours(window.root)));
        }
    }
}
