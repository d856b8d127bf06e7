/*
 * Checks the tab of tags and collections at three levels: the function that turns places, tags and
 * collections into counted entries, the tab inside a running home shell, and the tab alone in a
 * bare window whose pixels are compared. The shell tests share one rhythm: fill world.store,
 * refresh world.places so that the cache takes the new contents, call settle(), and only then look
 * at entries or widgets. Dialogs and pickers are reached through world.links, where a test puts
 * its own coroutines when it wants to decide the answer. A row has to be made live through the
 * list before its widget, buttons or actions can be looked up.
 */
#include "home/ui/collections_list_model.h"
#include "home_shell_world.h"
#include "links/neighbour_links.h"
#include "places/ui/collection_contents_page.h"
#include "places/ui/collection_dialogs.h"
#include "root/fill_neighbour_links.h"
#include "support/picture_difference.h"
#include "ui/place_pieces/place_list_view.h"
#include "ui/shared/archive_swipe_row.h"
#include "ui/shared/live_row_list_view.h"
#include "ui/theme/card_surface.h"
#include "ui/theme/orvanta_theme.h"

#include <QScopeGuard>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::home_test;
using orvanta::test::differingPixels;

namespace {

// The id doubles as the name. `legacy` fills the single older link collectionId, which exists
// beside the list collectionIds, so one place can name a collection in either way or in both at
// once.
SavedPlace place(const char* id, QStringList tags, QStringList collections = {},
    std::optional<QString> legacy = std::nullopt)
{
    SavedPlace p;
    p.id = QString::fromUtf8(id);
    p.name = QString::fromUtf8(id);
    p.tagIds = std::move(tags);
    p.collectionIds = std::move(collections);
    p.collectionId = std::move(legacy);
    return p;
}

// Leaves the third field empty and takes the default icon, so that collections made here differ
// only in id and name.
PlaceCollection collection(const char* id, const char* name)
{
    return PlaceCollection { QString::fromUtf8(id), QString::fromUtf8(name), {}, kDefaultPlaceIcon };
}

// Flattens the entries to "name=count" in the order given, so that one comparison covers order,
// names and counts together; an entry Berlin counted twice becomes "Berlin=2".
QStringList shown(const QList<CollectionsTabEntry>& entries)
{
    QStringList names;
    for (const CollectionsTabEntry& entry : entries)
        names << QStringLiteral("%1=%2").arg(entry.name).arg(entry.count);
    return names;
}

// The swipe row of the entry `key`, made the live row as the pointer over it would; null when no
// row has that key.
ArchiveSwipeRow* liveRow(CollectionsTab* tab, const QString& key)
{
    // The search starts at row 0 and stops at the first exact hit. The same key serves twice: as
    // the row's value in the model here, and as the object name of its swipe row below.
    const QModelIndexList found = tab->model()->match(
        tab->model()->index(0, 0), CollectionsListModel::RowNameRole, key, 1, Qt::MatchExactly);
    if (found.isEmpty())
        return nullptr;
    // The row has to be opened before its widget can be asked for. rowWidget() gives the one live
    // row of the list, so take a fresh pointer after each call instead of keeping one from a row
    // opened earlier.
    tab->list()->openRow(found.first());
    return tab->list()->rowWidget() ? tab->list()->rowWidget()->findChild<ArchiveSwipeRow*>(key) : nullptr;
}

} // namespace

// An unused tag is left out while an empty collection stays with the count 0: no place carries t2,
// so "Unused" is missing from the results, but "Zoo=0" is there.
TEST(CollectionsTabRulesTest, UsedTagsThenCollectionsInTheChosenOrderWithTheirCounts)
{
    const QList<PlaceTag> tags { { "t1", "Museum", "🏛" }, { "t2", "Unused", "🏷" },
        { "t3", "avocado", "🥑" } };
    // The names differ in case, accent and outer blanks to exercise the folding. "Ávila" sorts
    // before "avocado" because "avi" comes before "avo", and " berlin " compares equal to
    // "Berlin".
    const QList<PlaceCollection> collections { collection("c1", "Berlin"), collection("c2", "Ávila"),
        collection("c3", " berlin "), collection("c4", "Zoo") };
    // c1 once through the list and the same older link, c2 only through the older link.
    const QList<SavedPlace> places { place("p1", { "t1" }), place("p2", { "t3" }, { "c1" }),
        place("p3", {}, {}, "c2"), place("p4", {}, { "c1" }, "c1") };
    struct Case {
        NameOrder order;
        QStringList expected;
    };
    // The original order keeps tags ahead of collections, each in the order passed in; the sorted
    // orders mix the two kinds. Berlin counts 2, from p2 and p4: p4 names c1 both in its list and
    // in the older link but is counted once.
    const Case cases[] = {
        { NameOrder::original, { "Museum=1", "avocado=1", "Berlin=2", "Ávila=1", " berlin =0", "Zoo=0" } },
        // Folded names; equal ones ("Berlin", " berlin ") keep their order in both directions.
        { NameOrder::ascending, { "Ávila=1", "avocado=1", "Berlin=2", " berlin =0", "Museum=1", "Zoo=0" } },
        { NameOrder::descending, { "Zoo=0", "Museum=1", "Berlin=2", " berlin =0", "avocado=1", "Ávila=1" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(shown(collectionsTabEntries(places, tags, collections, c.order)), c.expected)
            << nameOrderName(c.order).toStdString();

    // Once a place carries the unused tag, it is listed.
    QList<SavedPlace> tagged = places;
    // p1 now carries t1 and t2, so it counts for both tags. "Unused" appears between the other
    // two, at its place in `tags`, not at the end.
    tagged[0].tagIds << "t2";
    EXPECT_EQ(shown(collectionsTabEntries(tagged, tags, {}, NameOrder::original)),
        (QStringList { "Museum=1", "Unused=1", "avocado=1" }));
}

// Walks one running tab through three states of the store: collections only, nothing to list, then
// a used tag with two collections. After that it changes the order and checks both the stored
// preference and the entries.
TEST(CollectionsTabTest, ListOrEmptyStateFollowTheCacheAndTheOrderIsStored)
{
    World world;
    // Set before the shell starts, with a dialog that ends at once; this test expects the
    // "new-collection" control but does not open the dialog.
    world.links.collectionNameDialog
        = [](QWidget*, const CollectionNameDialogArgs&) -> QCoro::Task<void> { co_return; };
    world.store.tags = { { "t1", "Museum", "🏛" } };
    world.store.collections = { collection("c2", "Berlin"), collection("c1", "Ávila") };
    captureDone(world.places.refresh());
    world.start();
    HomeShellProbe probe = world.probe();
    probe.select(homeCollectionsTab);
    settle();
    CollectionsTab* tab = probe.collectionsTab();
    ASSERT_TRUE(tab);
    EXPECT_TRUE(world.find("new-collection"));

    // The tag t1 stays in the store. With no place carrying it and no collection left there is
    // nothing to list, so the empty state has to replace the list.
    world.store.collections.clear();
    captureDone(world.places.refresh());
    settle();
    EXPECT_TRUE(tab->emptyState()->isVisible()) << "an unused tag alone leaves the tab empty";
    EXPECT_FALSE(tab->list()->isVisible());

    // c2 comes before c1, which is neither the order of the ids nor of the names, so the expected
    // "Berlin" before "Ávila" can only come from the order in the store.
    world.store.collections = { collection("c2", "Berlin"), collection("c1", "Ávila") };
    world.store.places = { place("p1", { "t1" }, { "c2" }) };
    captureDone(world.places.refresh());
    settle();
    ASSERT_TRUE(tab->list()->isVisible());
    EXPECT_EQ(shown(tab->entries()), (QStringList { "Museum=1", "Berlin=1", "Ávila=0" }));
    // The key of a row tells the kind as well as the id: "tag-" for a tag, "group-" for a
    // collection. The row of c2 is opened last, so it is the live one when "owned-collection-c2"
    // is looked up.
    EXPECT_TRUE(liveRow(tab, "collection-swipe-tag-t1"));
    ASSERT_TRUE(liveRow(tab, "collection-swipe-group-c2"));
    EXPECT_TRUE(world.find("owned-collection-c2"));

    // Descending gives the same sequence here as the original order, so the entries alone would
    // not prove the change; the stored preference does. Ascending then turns the sequence round.
    probe.setCollectionOrder(NameOrder::descending);
    settle();
    EXPECT_EQ(world.preferences.value(kCollectionSortKey), QVariant("descending"));
    EXPECT_EQ(shown(tab->entries()), (QStringList { "Museum=1", "Berlin=1", "Ávila=0" }));
    probe.setCollectionOrder(NameOrder::ascending);
    settle();
    EXPECT_EQ(shown(tab->entries()), (QStringList { "Ávila=0", "Berlin=1", "Museum=1" }));
}

TEST(CollectionsTabTest, RenameHandsTheLimitOfTheKindAndConfirmsOnlyASavedName)
{
    World world;
    std::vector<int> limits;
    bool saved = false;
    world.links.renameCollectionDialog
        = [&](QWidget*, const RenameCollectionDialogArgs& args) -> QCoro::Task<void> {
        limits.push_back(args.maxLength);
        args.onClosed(saved);
        co_return;
    };
    world.store.tags = { { "t1", "Museum", "🏛" } };
    world.store.collections = { collection("c1", "Berlin") };
    // Without a place that carries t1 the tag would have no row to rename.
    world.store.places = { place("p1", { "t1" }) };
    captureDone(world.places.refresh());
    world.start();
    world.probe().select(homeCollectionsTab);
    settle();
    // The accessible actions are named by their localized text, so the name is read from the
    // shell's own texts and then used both to compare and to run the action.
    const QString rename = textsOf(world.shell).renameCollection();
    CollectionsTab* tab = world.probe().collectionsTab();
    auto* tagRow = liveRow(tab, "collection-swipe-tag-t1");
    ASSERT_TRUE(tagRow);
    // This build's table has no delete screen: that action is left out.
    EXPECT_EQ(tagRow->accessibleActionNames(), QStringList { rename });

    tagRow->runAccessibleAction(rename);
    settle();
    EXPECT_FALSE(world.messenger->isShowing()) << "a dialog closed without saving confirms nothing";
    saved = true;
    auto* collectionRow = liveRow(tab, "collection-swipe-group-c1");
    ASSERT_TRUE(collectionRow);
    EXPECT_EQ(collectionRow->accessibleActionNames(), QStringList { rename });
    collectionRow->runAccessibleAction(rename);
    settle();
    // The limits are in the order of the calls: 80 for the tag, then 120 for the collection.
    EXPECT_EQ(limits, (std::vector<int> { 80, 120 }));
    EXPECT_EQ(world.messenger->currentText(), "Name updated");
}

// Adding to a collection spans the time the picker is open, so two things can happen meanwhile: a
// second request, and a change of user. The first must be ignored; the second must keep the chosen
// place from being written.
TEST(CollectionsTabTest, OneAdditionAtATimeAndNoneAcrossAChangeOfUser)
{
    World world;
    // Holds the picker open until the test gives it a value. It is shared because the test later
    // replaces `picked` with a fresh completion, while the suspended picker still needs the one it
    // waits on.
    auto picked = std::make_shared<Completion<std::optional<SavedPlace>>>();
    int pickers = 0;
    world.links.collectionSavedPlacePicker
        = [&](QWidget*, const CollectionSavedPlacePickerArgs& args) -> QCoro::Task<void> {
        ++pickers;
        // Both copies are taken before the wait: `args` is a reference that need not outlive the
        // suspension, and `picked` may point to another completion by the time the picker resumes.
        const auto onClosed = args.onClosed;
        const auto waiting = picked;
        std::optional<SavedPlace> chosen = co_await *waiting;
        onClosed(std::move(chosen));
    };
    world.store.collections = { collection("c1", "Berlin") };
    world.store.places = { place("p1", {}) };
    world.start();
    captureDone(world.places.refresh());
    settle();
    HomeShellProbe probe = world.probe();

    // The first request stays suspended in the picker when the second arrives. The second finishes
    // at once without opening a picker, so the count stays at 1.
    auto first = probe.addToCollection(world.shell, "c1", false);
    auto second = probe.addToCollection(world.shell, "c1", false);
    settle();
    EXPECT_TRUE(second->done) << "a second addition while the picker is open does nothing";
    EXPECT_EQ(pickers, 1);
    // The user changes while the picker is open: the chosen place is dropped.
    world.owner = QStringLiteral("B");
    // Only now does the first picker return, with the owner already "B". The request still has to
    // finish and filling() has to become false, or later additions would stay blocked.
    picked->setValue(std::optional<SavedPlace>(world.store.places.first()));
    settle();
    EXPECT_TRUE(first->done);
    EXPECT_FALSE(world.store.calls.contains("addPlaceToCollection"));
    EXPECT_FALSE(probe.filling());

    // The same steps without a change of user during the wait do reach the store, which shows that
    // the dropped addition left nothing behind. The picker count is 2, for the first and the third
    // request.
    world.owner = QStringLiteral("A");
    picked = std::make_shared<Completion<std::optional<SavedPlace>>>();
    auto third = probe.addToCollection(world.shell, "c1", false);
    settle();
    picked->setValue(std::optional<SavedPlace>(world.store.places.first()));
    settle();
    EXPECT_TRUE(third->done);
    EXPECT_TRUE(world.store.calls.contains("addPlaceToCollection"));
    EXPECT_EQ(pickers, 2);
}

TEST(CollectionsTabTest, APlaceClickedInThePickerJoinsTheCollection)
{
    World world;
    fillNeighbourLinks(world.links);
    world.store.collections = { collection("c1", "Berlin") };
    world.store.places = { place("p1", {}), place("p2", {}, { "c1" }) };
    world.start();
    captureDone(world.places.refresh());
    settle();
    HomeShellProbe probe = world.probe();
    auto contents = probe.openContents("c1", false);
    settle();
    auto* add = world.find("collection-add-location");
    ASSERT_TRUE(add);
    QTest::mouseClick(add, Qt::LeftButton);
    settle();
    auto* list = qobject_cast<PlaceListView*>(world.find("collection-saved-places"));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->model()->rowCount(), 1) << "p2 is already a member; p1 is offered";
    // The row under the pointer is a live row named after its place; a click lands on its name.
    list->openRow(list->model()->index(0, 0));
    auto* row = world.find("collection-add-saved-p1");
    ASSERT_TRUE(row);
    QTest::mouseClick(row->findChild<QWidget*>(QStringLiteral("place-row-name")), Qt::LeftButton);
    settle();
    EXPECT_FALSE(world.find("collection-saved-place-picker"));
    EXPECT_EQ(world.store.calls.count("addPlaceToCollection"), 1);
    // Read from the cache, not from the store: the test makes no refresh after the click, so the
    // addition itself must have brought the new membership of p1 into the cache.
    const auto cached = world.places.places();
    ASSERT_EQ(cached.size(), 2);
    EXPECT_TRUE(cached.front().isInCollection(QStringLiteral("c1")));
    EXPECT_FALSE(probe.filling());
    EXPECT_FALSE(world.messenger->isShowing()) << "no failure to report";
}

TEST(CollectionsTabTest, TheLiveRowLooksExactlyAsItsPaintedRow)
{
    // Behind a background photo the row's surface is translucent: whatever the list painted under
    // the live row would show through it (words drawn twice, a darker tint). The row must look the
    // same whether the pointer made it live or not, whichever way the text runs, in either theme.
    for (const Qt::LayoutDirection direction : { Qt::LeftToRight, Qt::RightToLeft })
        for (const AppLayout layout : { AppLayout::classic, AppLayout::dark }) {
            SCOPED_TRACE(QStringLiteral("%1, %2")
                             .arg(direction == Qt::RightToLeft ? "right to left" : "left to right",
                                 layout == AppLayout::dark ? "dark" : "light")
                             .toStdString());
            QGuiApplication::setLayoutDirection(direction);
            // The direction belongs to the whole application. The guard puts it back even when an
            // ASSERT leaves the test early; otherwise later tests would run right to left.
            const auto restore = qScopeGuard([] { QGuiApplication::setLayoutDirection(Qt::LeftToRight); });
            QWidget window;
            installLocalizations(&window);
            Theme::installStyle();
            Theme::apply(&window, orvantaTheme({ layout, AppTypeface::system }, false));
            WallpaperVisibility::install(&window, true);
            window.resize(420, 600);
            auto* column = new QVBoxLayout(&window);
            column->setContentsMargins(0, 0, 0, 0);
            CollectionsTabActions actions;
            actions.swipeEnabled = [](const CollectionsTabEntry&) { return true; };
            actions.open = [](const CollectionsTabEntry&) {};
            auto* tab = new CollectionsTab(std::move(actions));
            column->addWidget(tab);
            // One entry has an emoji and an empty last optional, the other has no emoji but a
            // value there, so both forms of a row are compared.
            CollectionsTabEntry museum { true, QStringLiteral("t1"), QStringLiteral("Museum"),
                QStringLiteral("🏛"), std::nullopt, 3 };
            CollectionsTabEntry berlin { false, QStringLiteral("c1"), QStringLiteral("Berlin in winter"),
                QString(), qint64(0xFF237F66), 12 };
            tab->setEntries({ museum, berlin }, NameOrder::original, {});
            window.show();
            settle();

            LiveRowListView* list = tab->list();
            for (int at = 0; at < 2; ++at) {
                const QModelIndex index = list->model()->index(at, 0);
                const QRect row = list->visualRect(index);
                // Must be grabbed before openRow(), while the list itself still paints the row.
                // visualRect() is in viewport coordinates, so the picture is taken from the
                // viewport, which also includes the live row's widget in the later grabs.
                const QImage painted = list->viewport()->grab(row).toImage();
                list->openRow(index);
                settle();
                ASSERT_NE(list->rowWidget(), nullptr);
                EXPECT_EQ(differingPixels(painted, list->viewport()->grab(row).toImage()), 0) << "row " << at;
                // An invalid index closes the live row. The painted row has to come back
                // unchanged, and the next round starts with no row live.
                list->openRow(QModelIndex());
                settle();
                EXPECT_EQ(differingPixels(painted, list->viewport()->grab(row).toImage()), 0) << "row " << at;
            }
        }
}
