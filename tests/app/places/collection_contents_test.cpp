// A collection's or tag's places: membership (with the legacy single link), the order that moves the
// tag map's centre, the list following the cache row by row, the live row, the add button, the count
// line of the compact density, and the saved-place picker.
#include "localization_scope.h"
#include "places/ui/collection_contents_page.h"
#include "platform/preferences.h"
#include "services/places_store_fake.h"
#include "state/appearance_state.h"
#include "state/places_state.h"
#include "support/recording_map.h"
#include "support/spin_until.h"
#include "support/task_capture.h"
#include "support/task_wait.h"
#include "toolkit/navigator.h"
#include "toolkit/text_field.h"
#include "ui/place_pieces/place_list_view.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::RecordingMap;
using orvanta::test::spinUntil;
using orvanta::test::waitForTask;

namespace {

// The longitude is the same for every place, so the map checks can tell places apart by latitude
// alone.
SavedPlace place(std::optional<QString> id, const QString& name, double latitude)
{
    SavedPlace p;
    p.id = std::move(id);
    p.name = name;
    p.point = PlacePoint { latitude, 9.0 };
    return p;
}

// The tests change order, the store or the cache after a page is open and then look at what the
// page shows. Changes made directly in store reach the page only through cache->refresh().
struct CollectionContents : ::testing::Test {
    QWidget host;
    Navigator* navigator = nullptr;
    InMemoryPlacesStore store;
    std::unique_ptr<PlacesState> cache;
    ValueNotifier<NameOrder> order { NameOrder::ascending };
    ValueNotifier<int> rows { 2 };
    QStringList opened;

    void SetUp() override
    {
        // Collection c1 holds Brera, through the old single link only, and Arena, through the
        // list. Tag t1 holds Arena and Zattere. Arena is in both, so its two memberships can be
        // told apart from one another.
        SavedPlace legacy = place(QStringLiteral("p1"), QStringLiteral("Brera"), 1);
        legacy.collectionId = QStringLiteral("c1");
        SavedPlace listed = place(QStringLiteral("p2"), QStringLiteral("Arena"), 2);
        listed.collectionIds = { QStringLiteral("c1") };
        listed.tagIds = { QStringLiteral("t1") };
        SavedPlace tagged = place(QStringLiteral("p3"), QStringLiteral("Zattere"), 3);
        tagged.tagIds = { QStringLiteral("t1") };
        // The last place has no id but a name that equals "Sàn Marco" once accents are folded, so
        // a search for it shows whether the missing id keeps it out of the picker. Latitudes run
        // from 1 to 6 in the order of the list.
        store.places = { legacy, listed, tagged, place(QStringLiteral("p4"), QStringLiteral("Sàn Marco"), 4),
            place(QStringLiteral("p5"), QStringLiteral("Marco Polo Sanità"), 5),
            place(std::nullopt, QStringLiteral("San Marco"), 6) };
        store.collections = { PlaceCollection {
            QStringLiteral("c1"), QStringLiteral("Milan"), {}, QStringLiteral("🏙️") } };
        store.tags = { PlaceTag { QStringLiteral("t1"), QStringLiteral("Sights"), QStringLiteral("📍") } };
        cache = std::make_unique<PlacesState>(&store);
        // The cache is filled before any page opens, so a page has its rows from the start.
        waitForTask(cache->refresh());
        installLocalizations(&host);
        host.resize(500, 900);
        navigator = new Navigator(&host);
        navigator->resize(host.size());
        // A child widget reports isVisible() only when its ancestors are shown, and several tests
        // check that.
        host.show();
    }
    void TearDown() override { cache->dispose(); }

    // The opening name and icon differ from those in the store, so a test can tell which source
    // the page used. Passing order by pointer lets a test turn it while the page is open.
    CollectionContentsPage* open(
        const QString& id, bool category, std::function<bool()> canAdd = [] { return true; })
    {
        CollectionContentsPage::Options options;
        options.placesState = cache.get();
        options.id = id;
        options.name = QStringLiteral("Opening name");
        options.icon = QStringLiteral("🎒");
        options.category = category;
        // A recording map takes the place of the real one, and the tests read back the scene it
        // was given.
        options.mapBuilder = [](const MapScene& scene) { return new RecordingMap(scene); };
        options.order = &order;
        options.rows = &rows;
        options.canAdd = std::move(canAdd);
        options.onOpenPlace = [this](const SavedPlace& p) { opened << p.name; };
        auto* page = new CollectionContentsPage(options);
        navigator->pushRoute(new Route(page, Route::Kind::page));
        return page;
    }
    // Reads the rows as the view gets them, in model order. Comparing this with
    // names(page->shownPlaces()) shows whether the model and the page agree.
    static QStringList rowNames(const QAbstractItemModel& model)
    {
        QStringList out;
        for (int row = 0; row < model.rowCount(); ++row)
            out << model.index(row, 0).data().toString();
        return out;
    }
    static QStringList names(const QList<SavedPlace>& places)
    {
        QStringList out;
        for (const SavedPlace& p : places)
            out << p.name;
        return out;
    }
};

} // namespace

TEST_F(CollectionContents, MembersIncludeTheLegacyLinkAndFollowTheOrder)
{
    // Brera appears although its list of collections is empty: the old single link is enough for
    // membership.
    CollectionContentsPage* page = open(QStringLiteral("c1"), false);
    EXPECT_EQ(names(page->shownPlaces()), (QStringList { QStringLiteral("Arena"), QStringLiteral("Brera") }));
    // The name comes from the stored collection, not from the opening name in the options.
    EXPECT_EQ(page->shownName(), QStringLiteral("Milan"));
    EXPECT_FALSE(page->map());
    // Changing the notifier is enough; the page is neither reopened nor refreshed.
    order.setValue(NameOrder::descending);
    EXPECT_EQ(names(page->shownPlaces()), (QStringList { QStringLiteral("Brera"), QStringLiteral("Arena") }));
}

TEST_F(CollectionContents, TheListFollowsTheCacheRowByRow)
{
    CollectionContentsPage* page = open(QStringLiteral("c1"), false);
    QAbstractItemModel& shown = *page->list()->model();
    // In fatal mode an inconsistent model signal, such as a row inserted without the matching
    // begin and end, ends the test run at once.
    QAbstractItemModelTester tester(&shown, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // This spy is not cleared between the steps, so the check at the end covers them all: no step
    // may fall back on a model reset.
    QSignalSpy resets(&shown, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&shown, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&shown, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&shown, &QAbstractItemModel::dataChanged);
    // The steps build on one another: Marco Polo Sanità joins in the first and is still there when
    // the order turns in the last.
    struct Step {
        const char* name;
        std::function<void()> run;
        QStringList rows;
        // These count signals, not rows; one signal could cover several rows.
        int inserted, removed;
    };
    const Step steps[] = {
        { "a place joins: one row, in its place in the order",
            [&] {
                waitForTask(cache->addPlaceToCollection(QStringLiteral("p5"), QStringLiteral("c1"), false));
            },
            { QStringLiteral("Arena"), QStringLiteral("Brera"), QStringLiteral("Marco Polo Sanità") }, 1, 0 },
        { "a member's status changes: its row changes, none moves",
            [&] { waitForTask(cache->toggleVisitStatus(QStringLiteral("p2"))); },
            { QStringLiteral("Arena"), QStringLiteral("Brera"), QStringLiteral("Marco Polo Sanità") }, 0, 0 },
        { "a place of no collection changes: nothing shown moves",
            [&] { waitForTask(cache->toggleVisitStatus(QStringLiteral("p3"))); },
            { QStringLiteral("Arena"), QStringLiteral("Brera"), QStringLiteral("Marco Polo Sanità") }, 0, 0 },
        { "the order turns: the rows move, none is built again",
            [&] { order.setValue(NameOrder::descending); },
            { QStringLiteral("Marco Polo Sanità"), QStringLiteral("Brera"), QStringLiteral("Arena") }, 0, 0 },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Cleared before the step runs, so the counts belong to that step alone.
        inserted.clear();
        removed.clear();
        changed.clear();
        step.run();
        // The last step reverses the three rows while the insert and remove counts stay 0, so the
        // model must report it as a rearrangement and not as rows taken out and put back.
        EXPECT_EQ(rowNames(shown), step.rows);
        EXPECT_EQ(inserted.size(), step.inserted);
        EXPECT_EQ(removed.size(), step.removed);
    }
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(names(page->shownPlaces()), rowNames(shown));
}

TEST_F(CollectionContents, OnlyTheRowWorkedWithIsAWidgetAndEveryRowOpensItsPlace)
{
    CollectionContentsPage* page = open(QStringLiteral("c1"), false);
    PlaceListView* list = page->list();
    // The click below needs a list that is on screen and laid out, since its position comes from
    // the rectangle of a row.
    spinUntil([&] { return list->isVisible(); });
    // Until a row is worked with, the rows are painted and no tile widget exists, however many
    // places the collection has.
    EXPECT_FALSE(list->rowWidget());
    EXPECT_TRUE(list->findChildren<PlaceListTile*>().isEmpty());

    // A painted row opens its place on a click, the current one on Return.
    QTest::mouseClick(
        list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    // Return acts on the current row, so row 1 is made current first. The click opened Arena from
    // row 0, and Return then adds Brera.
    list->setCurrentIndex(list->model()->index(1, 0));
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(opened, (QStringList { QStringLiteral("Arena"), QStringLiteral("Brera") }));

    // The row worked with gets the live row, named after its place, with the swipe actions.
    list->openRow(list->model()->index(1, 0));
    PlaceListTile* tile = list->rowWidget();
    ASSERT_TRUE(tile);
    // Row 1 is Brera, whose id is p1. The name follows the id of the place, not the number of the
    // row.
    EXPECT_EQ(tile->objectName(), QStringLiteral("collection-place-p1"));
    EXPECT_TRUE(tile->swipeRow());
    // The widget around the tile covers exactly the painted row, so the live row appears in its
    // place without a shift.
    EXPECT_EQ(tile->parentWidget()->geometry(), list->visualRect(list->model()->index(1, 0)));
    list->openRow(list->model()->index(0, 0));
    EXPECT_EQ(list->rowWidget(), tile) << "one live row, moved";
    EXPECT_EQ(tile->objectName(), QStringLiteral("collection-place-p2"));
    EXPECT_EQ(list->findChildren<PlaceListTile*>().size(), 1);

    // Its place leaves the collection: the live row goes with its row.
    store.places[1].collectionIds.clear();
    waitForTask(cache->refresh());
    EXPECT_EQ(rowNames(*list->model()), (QStringList { QStringLiteral("Brera") }));
    // The tile is hidden but not yet destroyed, which is why the pointer can still be asked.
    EXPECT_FALSE(tile->isVisible());
}

TEST_F(CollectionContents, TagMapCentresOnTheFirstPlaceOfTheOrder)
{
    CollectionContentsPage* page = open(QStringLiteral("t1"), true);
    ASSERT_TRUE(page->map());
    // Of the tag's two places, Arena at latitude 2 comes first from A to Z.
    EXPECT_EQ(page->map()->scene().center->latitude, 2); // Arena
    EXPECT_EQ(page->map()->scene().places.size(), 2);
    EXPECT_TRUE(page->map()->scene().locateOnOpen);
    // Turning the order puts Zattere, at latitude 3, first. The scene is read again from the page,
    // so the new centre must have reached the map without reopening it.
    order.setValue(NameOrder::descending);
    EXPECT_EQ(page->map()->scene().center->latitude, 3); // Zattere
}

TEST_F(CollectionContents, ADeletedCollectionKeepsItsOpeningNameAndLosesTheAddButton)
{
    bool exists = true;
    // The lambda reads exists by reference, so the page gets the new answer whenever it asks
    // again.
    CollectionContentsPage* page = open(QStringLiteral("c1"), false, [&] { return exists; });
    EXPECT_TRUE(host.findChild<QWidget*>(QStringLiteral("collection-add-location")));
    // Changing this flag notifies nobody. It is set before the refresh so that the answer is
    // already false when the page updates.
    exists = false;
    store.collections.clear();
    // Both kinds of link are cleared; a place that kept either one would still count as a member
    // of the deleted collection.
    for (SavedPlace& p : store.places) {
        p.collectionId.reset();
        p.collectionIds.clear();
    }
    waitForTask(cache->refresh());
    // With the collection gone from the cache, the page falls back on the name and icon it was
    // opened with.
    EXPECT_EQ(page->shownName(), QStringLiteral("Opening name"));
    EXPECT_EQ(page->shownIcon(), QStringLiteral("🎒"));
    EXPECT_TRUE(page->shownPlaces().isEmpty());
    EXPECT_TRUE(host.findChild<QLabel*>(QStringLiteral("empty-collection"))->isVisible());
    // findChild also finds hidden widgets, so a null result means the button has left the widget
    // tree and is not merely invisible.
    EXPECT_FALSE(host.findChild<QWidget*>(QStringLiteral("collection-add-location")));
}

TEST_F(CollectionContents, CountLineOnlyInCompactDensity)
{
    // Preferences held in memory keep the choice of density out of other tests and off the disk.
    MemoryPreferences preferences;
    AppearanceState appearance(
        nullptr, [] { return std::optional<QString>(QStringLiteral("user-1")); }, &preferences);
    // Installed on the host before the page opens, so the page can find the appearance among its
    // ancestors.
    AppearanceScope::install(&host, &appearance);
    appearance.start();
    CollectionContentsPage* page = open(QStringLiteral("c1"), false);
    EXPECT_FALSE(page->countLine());
    // The page is already open when the density changes, so the line must appear on a live page.
    // It counts the two members of c1, Brera and Arena.
    capture(appearance.selectCompact(true));
    ASSERT_TRUE(page->countLine());
    EXPECT_EQ(page->countLine()->text(), QStringLiteral("2 Locations"));
    // The host belongs to the fixture and outlives this local object, so it is disposed before it
    // goes out of scope.
    appearance.dispose();
}

TEST_F(CollectionContents, PickerOffersOnlyNonMembersWithAnIdMatchingEveryToken)
{
    struct Case {
        const char* name;
        QString id;
        bool category;
        QString search;
        QStringList expected;
    };
    // For t1, Arena and Zattere are members and the plain "San Marco" has no id, which leaves
    // three candidates. The search splits into "san" and "marco": "Marco Polo Sanità" matches
    // because "san" may be the start of a longer word. Brera is left out of c1 by its old single
    // link.
    const Case cases[] = {
        { "no search: every non-member, A to Z", QStringLiteral("t1"), true, {},
            { QStringLiteral("Brera"), QStringLiteral("Marco Polo Sanità"), QStringLiteral("Sàn Marco") } },
        { "tokens in any order, folded", QStringLiteral("t1"), true, QStringLiteral("  san   marco "),
            { QStringLiteral("Marco Polo Sanità"), QStringLiteral("Sàn Marco") } },
        { "members are never offered", QStringLiteral("c1"), false, QStringLiteral("brera"), {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The function is checked directly first, so a failure in the sheet alone points at the
        // widget and not at the filter.
        EXPECT_EQ(names(savedPlaceCandidates(*cache, c.id, c.category, c.search)), c.expected);
        // The sheet offers the same, typed into its field.
        auto* picker = new CollectionSavedPlacePicker(cache.get(), c.id, c.category, 2);
        QAbstractItemModelTester tester(
            picker->list()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        navigator->pushRoute(new Route(picker, Route::Kind::page));
        // The text goes through the field, so the check covers the path from the input to the
        // list, including the blanks around and between the words.
        picker->searchField()->setText(c.search);
        EXPECT_EQ(names(picker->candidates()), c.expected);
        // The candidates and the rows are checked apart, since the list could lag behind the
        // result of the search.
        EXPECT_EQ(rowNames(*picker->list()->model()), c.expected);
        // The picker is closed before the next case, so that one starts from the same screen.
        navigator->pop();
    }

    // Every place with an id already a member: the picker says so.
    for (SavedPlace& p : store.places)
        p.tagIds = { QStringLiteral("t1") };
    // The tags were written straight into the store, so the cache must reload before the picker is
    // built. San Marco gets the tag too but was never a candidate.
    waitForTask(cache->refresh());
    auto* picker = new CollectionSavedPlacePicker(cache.get(), QStringLiteral("t1"), true, 1);
    navigator->pushRoute(new Route(picker, Route::Kind::page));
    EXPECT_TRUE(picker->candidates().isEmpty());
    // An empty result has to be explained on screen; an empty list alone would not satisfy the
    // checks below.
    auto* none = picker->findChild<QLabel*>(QStringLiteral("collection-no-places"));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isVisible());
    EXPECT_EQ(none->text(), QStringLiteral("No locations to add"));
}
