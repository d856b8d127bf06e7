/*
 * Runs the saved-places journal page against an in-memory store, in-memory preferences and a clock
 * that moves only when told to. The Journal fixture loads the places before a page exists, and the
 * page learns its user through a callback, so changing user takes two steps: the owner field, then
 * the store. The tests drive the page by setters, search field, view signals and keys. They
 * compare the shown places with the view's rows, the count labels, and what reached the store or
 * the preferences.
 */
#include "app_localizations.h"
#include "core/clock.h"
#include "home/ui/travel_journal_page.h"
#include "home/ui/travel_stats_summary.h"
#include "localization_scope.h"
#include "platform/preferences.h"
#include "services/places_store_fake.h"
#include "services/travel_operation.h"
#include "state/appearance_state.h"
#include "state/places_list_model.h"
#include "state/places_state.h"
#include "support/spin_until.h"
#include "support/task_capture.h"
#include "support/task_wait.h"
#include "toolkit/row_menu.h"
#include "toolkit/text_field.h"
#include "toolkit/theme.h"
#include "ui/place_pieces/place_info_rows_preference.h"
#include "ui/place_pieces/place_list_tile.h"
#include "ui/place_pieces/place_list_view.h"
#include "ui/place_pieces/place_row_delegate.h"
#include "ui/shared/archive_count_text.h"
#include "ui/shared/texts_of.h"

#include <QCoreApplication>
#include <QLabel>
#include <QListView>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// Leaving the status out means no status, which the page treats as a wish. Text goes through
// fromUtf8() so that accented literals such as "café" arrive intact.
SavedPlace place(const char* id, const char* name, std::optional<QString> status = std::nullopt,
    const char* city = "", const char* country = "")
{
    SavedPlace p;
    p.id = QString::fromUtf8(id);
    p.name = QString::fromUtf8(name);
    p.visitStatus = std::move(status);
    p.city = QString::fromUtf8(city);
    p.country = QString::fromUtf8(country);
    return p;
}

// Widgets released with deleteLater() would still be found by findChildren() and spoil the counts
// of rows, so each round also sends the pending deletions.
void settle()
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Other operations and other details also land in store.travels, so both are checked. A record
// without "detail" reads as an empty string and is not counted.
int searchRecords(const InMemoryPlacesStore& store)
{
    int count = 0;
    for (const auto& [operation, arguments] : store.travels)
        if (operation == TravelOperation::recordActivity
            && arguments.value("detail", std::string()) == "locations")
            ++count;
    return count;
}

// Keeps the order of the places, so comparing the result checks the sorting as well as the choice.
QStringList names(const QList<SavedPlace>& places)
{
    QStringList list;
    for (const SavedPlace& p : places)
        list << p.name;
    return list;
}

// One page over a fake data layer, preferences and clock, under a chosen density.
struct Journal {
    // The declaration order matters: places holds on to store and clock, appearance to preferences
    // and owner. Those four must be built before their users and destroyed after them.
    FakeClock clock;
    MemoryPreferences preferences;
    InMemoryPlacesStore store { QStringLiteral("A") };
    // The callbacks read this field on each call, so a new value counts from the next call on. It
    // does not change the store's user, which a test sets separately.
    std::optional<QString> owner = QStringLiteral("A");
    PlacesState places { &store, clock };
    AppearanceState appearance { nullptr, [this] { return owner; }, &preferences };
    QWidget host;
    TravelJournalPage* page = nullptr;

    explicit Journal(QList<SavedPlace> stored = {})
    {
        store.places = std::move(stored);
        // The refresh is a task. Waiting for it here means that a page opened later finds the
        // places already loaded.
        test::waitForTask(places.refresh());
        installLocalizations(&host);
        // Localizations and appearance are installed on the host before any page is created
        // beneath it.
        AppearanceScope::install(&host, &appearance);
        appearance.start();
        host.resize(500, 900);
        new QVBoxLayout(&host);
    }
    // The page goes first, while the state and the store it points to still exist. Deleting it
    // also takes it out of host, so host does not delete it again. If no page was opened, the
    // pointer is null and the delete does nothing.
    ~Journal()
    {
        delete page;
        appearance.dispose();
    }
    // Sets no onOpen callback. A test that needs one builds the page itself and stores it in the
    // page field, so that the destructor still cleans up.
    TravelJournalPage* open()
    {
        TravelJournalPage::Options options;
        options.store = &store;
        options.places = &places;
        options.preferences = &preferences;
        options.clock = &clock;
        options.owner = [this] { return owner; };
        page = new TravelJournalPage(std::move(options), &host);
        host.layout()->addWidget(page);
        host.show();
        settle();
        return page;
    }
};

} // namespace

TEST(TravelJournalPageTest, FilterSearchAndOrderPickTheShownRows)
{
    Journal journal({ place("1", "Paris Café Central", "visited"), place("2", "Louvre"),
        place("3", "café de Flore", "wish"), place("4", "Paris Plage", "visited") });
    TravelJournalPage* page = journal.open();
    struct Case {
        const char* query;
        QString filter;
        NameOrder order;
        QStringList expected;
    };
    // A place must contain every word of the query, in any order, whatever the case and accents. "
    // PARIS   cafe " becomes two words: "Paris Plage" has only the first, so it is out. "caf"
    // shows that part of a word is enough.
    const Case cases[] = {
        { "café paris", kVisitFilterAll, NameOrder::original, { "Paris Café Central" } },
        { "  PARIS   cafe ", kVisitFilterAll, NameOrder::original, { "Paris Café Central" } },
        { "   ", kVisitFilterAll, NameOrder::original,
            { "Paris Café Central", "Louvre", "café de Flore", "Paris Plage" } },
        { "", kVisitFilterWish, NameOrder::original, { "Louvre", "café de Flore" } }, // no status is a wish
        { "", kVisitFilterVisited, NameOrder::descending, { "Paris Plage", "Paris Café Central" } },
        { "caf", kVisitFilterAll, NameOrder::ascending, { "café de Flore", "Paris Café Central" } },
        { "rome", kVisitFilterAll, NameOrder::ascending, {} },
    };
    // One page serves all the cases, so query, filter and order are each set every time; otherwise
    // a case would inherit them from the one before.
    for (const Case& c : cases) {
        page->setQuery(QString::fromUtf8(c.query));
        page->setFilter(c.filter);
        page->setOrder(c.order);
        EXPECT_EQ(names(page->shownPlaces()), c.expected) << c.query << " / " << c.filter.toStdString();
        // The view shows the same rows, in the same order, as their names.
        QStringList rows;
        for (int row = 0; row < page->view()->model()->rowCount(); ++row)
            rows << page->view()->model()->index(row, 0).data().toString();
        EXPECT_EQ(rows, c.expected) << c.query;
    }
    // The statistics cover every place, whatever is shown.
    EXPECT_EQ(journal.host.findChild<ArchiveCountText*>("travel-visited-count")->text(), "2");
}

// The rows are painted, not built: the view holds no widget per place, is as tall as its rows, and
// only the row under the pointer gets a place row laid over it, which swipes and opens as the
// widget rows did.
TEST(TravelJournalPageTest, RowsArePaintedAndOnlyTheHoveredRowIsAWidget)
{
    // Odd numbers are visited and even ones have no status, so both kinds of row occur.
    QList<SavedPlace> stored;
    for (int i = 0; i < 200; ++i)
        stored << place(QByteArray::number(i).constData(),
            QByteArray("Place ").append(QByteArray::number(i)).constData(),
            i % 2 ? std::optional<QString>(QStringLiteral("visited")) : std::nullopt);
    Journal journal(stored);
    QList<QString> opened;
    TravelJournalPage* page = journal.open();
    PlaceListView* view = page->view();
    ASSERT_EQ(view->model()->rowCount(), 200);
    EXPECT_EQ(view->objectName(), "locations-list");
    EXPECT_EQ(view->height(), 200 * page->rowDelegate()->rowHeight(Theme::of(view)));
    // The limit leaves room for the view's own child widgets, such as its viewport, and is far
    // below 200.
    EXPECT_LT(view->findChildren<QWidget*>().size(), 10) << "no widget per row";
    EXPECT_FALSE(page->view()->rowWidget());

    const QModelIndex third = view->model()->index(2, 0);
    // The signal is emitted by hand in place of a real pointer move, so the test does not depend
    // on the cursor.
    emit view->entered(third);
    ASSERT_TRUE(page->view()->rowWidget());
    EXPECT_TRUE(page->view()->rowWidget()->isVisible());
    EXPECT_EQ(page->view()->rowWidget()->objectName(),
        QStringLiteral("location-") + page->shownPlaces()[2].id.value());
    const PlaceListTile* live = page->view()->rowWidget();
    // visualRect() is in viewport coordinates, so the row widget's corner is mapped to the
    // viewport before the two are compared. The widget may be smaller than the painted row but
    // must not stick out of it.
    EXPECT_TRUE(
        view->visualRect(third).contains(QRect(live->mapTo(view->viewport(), QPoint()), live->size())));
    EXPECT_TRUE(page->view()->rowWidget()->swipeRow()) << "the hovered row swipes";
    // Another row under the pointer takes the one row over.
    emit view->entered(view->model()->index(5, 0));
    EXPECT_EQ(page->view()->rowWidget()->objectName(),
        QStringLiteral("location-") + page->shownPlaces()[5].id.value());
    // Counts the tiles below the view, so a tile left behind for row 2 would show up even if
    // rowWidget() already gives the new one.
    EXPECT_EQ(view->findChildren<PlaceListTile*>().size(), 1);
    // A search that hides the hovered place takes the row away.
    page->setQuery(QStringLiteral("Place 19"));
    settle();
    // Either outcome is accepted: the row widget may be deleted or just hidden.
    EXPECT_TRUE(!page->view()->rowWidget() || !page->view()->rowWidget()->isVisible());
    // "Place 119" does not contain "Place 19" as one piece; it is found because the words "place"
    // and "19" are matched separately. That gives 2 + 10 = 12 rows.
    EXPECT_EQ(view->height(), 12 * page->rowDelegate()->rowHeight(Theme::of(view))) << "19, 119, 190..199";
}

TEST(TravelJournalPageTest, KeyboardAndRowMenuReachEveryPlace)
{
    Journal journal({ place("1", "Bergamo", "visited"), place("2", "Aosta"), place("3", "Como") });
    QStringList opened;
    TravelJournalPage::Options options;
    options.store = &journal.store;
    options.places = &journal.places;
    options.preferences = &journal.preferences;
    options.clock = &journal.clock;
    options.owner = [&journal] { return journal.owner; };
    options.onOpen = [&opened](const SavedPlace& chosen) { opened << chosen.name; };
    // The page is built here and not by open() because it needs onOpen. Storing it in the fixture
    // hands its deletion to the destructor.
    journal.page = new TravelJournalPage(std::move(options), &journal.host);
    journal.host.layout()->addWidget(journal.page);
    journal.host.show();
    settle();
    TravelJournalPage* page = journal.page;
    PlaceListView* view = page->view();
    view->setFocus();
    // Without a chosen order the rows are sorted by name, so row 0 is Aosta although Bergamo was
    // stored first.
    view->setCurrentIndex(view->model()->index(0, 0));
    struct Step {
        Qt::Key key;
        const char* current;
    };
    // Each step starts where the one before ended, so the order of the steps counts. With three
    // rows, a page down reaches the last one.
    const Step steps[] = {
        { Qt::Key_Down, "Bergamo" }, { Qt::Key_End, "Como" }, { Qt::Key_Home, "Aosta" },
        { Qt::Key_PageDown, "Como" }, { Qt::Key_PageUp, "Aosta" }, { Qt::Key_C, "Como" }, // type-ahead
    };
    for (const Step& step : steps) {
        QTest::keyClick(view, step.key);
        EXPECT_EQ(view->currentIndex().data().toString(), step.current) << step.current;
    }
    // The type-ahead step left Como current, so that is the place Return opens.
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(opened, QStringList { "Como" });

    // The row menu: open, then the swipe actions (edit, delete), then the status flip.
    view->openRow(view->model()->index(1, 0));
    // openRow() puts the row widget over row 1 without any pointer. The menu is taken from that
    // widget, so the test stops here if there is none.
    ASSERT_TRUE(view->rowWidget());
    RowMenu* menu = RowMenu::of(view->rowWidget());
    ASSERT_TRUE(menu);
    QStringList texts;
    for (const RowMenuEntry& entry : menu->entries())
        texts << entry.text;
    ASSERT_EQ(texts.size(), 4);
    EXPECT_EQ(texts.first(), textsOf(page).openReceivedContent());
    EXPECT_EQ(texts.last(), "Not visited") << "Bergamo is visited";
    EXPECT_TRUE(menu->entries()[2].removes);
    menu->entries().first().run();
    EXPECT_EQ(opened, (QStringList { "Como", "Bergamo" }));
    // The status change runs as a task, so its result is awaited and not read at once. Place 1 was
    // visited, so the flip makes it a wish.
    menu->entries().last().run();
    ASSERT_TRUE(
        test::spinUntil([&] { return journal.places.placeById("1")->visitStatus == QLatin1String("wish"); }));
    EXPECT_EQ(view->model()->index(1, 0).data(PlacesListModel::VisitStatusRole).toString(), "wish");
}

TEST(TravelJournalPageTest, SearchFilterCountAndTheDelayedSearchRecord)
{
    Journal journal({ place("1", "Paris Café Central", "visited", "Paris", "FR"),
        place("2", "Louvre", std::nullopt, "Paris", "FR") });
    TravelJournalPage* page = journal.open();
    auto* count = journal.host.findChild<QLabel*>("locations-count");
    ASSERT_TRUE(count);
    EXPECT_EQ(count->text(), "2");
    EXPECT_EQ(journal.host.findChild<ArchiveCountText*>("travel-visited-count")->text(), "1");

    page->searchField()->setText(QStringLiteral("café"));
    // The second text arrives 300 after the first and starts the wait of 600 again. At 300 + 599 =
    // 899 after the first text nothing is recorded yet; one step later there is a single record
    // for both edits.
    journal.clock.advance(300);
    page->searchField()->setText(QStringLiteral("café paris"));
    journal.clock.advance(599);
    EXPECT_EQ(searchRecords(journal.store), 0) << "typing goes on";
    journal.clock.advance(1);
    EXPECT_EQ(searchRecords(journal.store), 1);
    EXPECT_EQ(names(page->shownPlaces()), QStringList { "Paris Café Central" });
    EXPECT_EQ(count->text(), "1");

    page->setQuery(QStringLiteral("   "));
    // 1000 is well past the wait of 600, so a record for the blank query would have been made by
    // now. The 1 is the earlier search.
    journal.clock.advance(1000);
    EXPECT_EQ(searchRecords(journal.store), 1) << "blanks are never recorded";
    EXPECT_EQ(page->shownPlaces().size(), 2);

    // The two limits leave nothing between them: the only wish is Louvre, and the only match for
    // "café" is visited.
    page->setFilter(kVisitFilterWish);
    page->setQuery(QStringLiteral("café"));
    settle();
    EXPECT_TRUE(page->shownPlaces().isEmpty());
    EXPECT_TRUE(journal.host.findChild<QLabel*>("locations-empty")->isVisible());
    EXPECT_EQ(journal.host.findChild<ArchiveCountText*>("travel-visited-count")->text(), "1")
        << "the statistics do not follow the filter";
}

TEST(TravelJournalPageTest, PhotoIconsAndRowsBelongToEachDensityAndUser)
{
    Journal journal({ place("1", "Louvre") });
    // B's choice is stored before the page opens under A, so it must stay unseen until B becomes
    // the user.
    capture(journal.preferences.setValue(
        PlaceInfoRowsPreference::keyFor(QStringLiteral("B"), PlaceInfoRowsPreference::kLocations), 1));
    // The first argument of the key picks the layout, with true for the compact one, which the
    // test turns on further down.
    capture(journal.preferences.setValue(
        locationPhotoIconsKey(true, QStringLiteral("A")), QStringLiteral("yes")));
    TravelJournalPage* page = journal.open();
    EXPECT_FALSE(page->photoIcons()) << "a value of the wrong type reads as off";

    page->togglePhotoIcons();
    settle();
    EXPECT_TRUE(page->photoIcons());
    // The key has false for the layout: the switch was turned on in the normal layout, and the
    // value is stored as a real bool.
    EXPECT_EQ(journal.preferences.value(locationPhotoIconsKey(false, QStringLiteral("A"))), QVariant(true));
    capture(journal.appearance.selectCompact(true));
    settle();
    // The compact key holds the text "yes" from above, so this also shows a value of the wrong
    // type being read as off.
    EXPECT_FALSE(page->photoIcons()) << "the compact layout keeps its own switch";

    page->setRows(2);
    settle();
    // The key for the rows names the user but no layout, unlike the key for the photo icons.
    EXPECT_EQ(journal.preferences.value(
                  PlaceInfoRowsPreference::keyFor(QStringLiteral("A"), PlaceInfoRowsPreference::kLocations)),
        QVariant(2));
    // Another user starts from the defaults (not A's choices) and then gets their own stored rows.
    journal.owner = QStringLiteral("C");
    // The owner field is changed before the store's user, so whatever reloads on the store's
    // change already reads the new user's keys.
    journal.store.setUser(QStringLiteral("C"));
    settle();
    // Nothing is stored for C, so this is the default of 3 and not the 2 that A chose.
    EXPECT_EQ(page->rows(), 3);
    journal.owner = QStringLiteral("B");
    journal.store.setUser(QStringLiteral("B"));
    settle();
    EXPECT_EQ(page->rows(), 1);
    capture(journal.appearance.selectCompact(false));
    settle();
    // A turned the icons on in this same layout. B has no value for it, so the switch is off.
    EXPECT_FALSE(page->photoIcons());
}
