/*
 * Tests the home map from its plain rules up to the running shell. The rule tests call functions
 * on hand-made places: which ones are visible, in what order, and whether a followed change ends
 * where a fresh derivation does. The shell tests fill a test store, put stubs in place of linked
 * pages, start the home and act on it through a probe. An action's task can stay open until its
 * sheet or panel closes, so tests close it by hand, let pending work settle and then read the
 * state.
 */
#include "home/ui/home_map_tab.h"
#include "home/ui/map_filters_sheet.h"
#include "home_shell_world.h"
#include "links/gallery.h"
#include "links/tours.h"
#include "models/folded_place_names.h"
#include "shell/frame_callbacks.h"
#include "state/places_state.h"
#include "support/recording_map.h"
#include "toolkit/text_field.h"
#include "ui/place_pieces/place_list_tile.h"
#include "ui/place_pieces/place_list_view.h"
#include "ui/shared/main_add_button.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::home_test;

namespace {

// An empty id becomes no id at all, which is how these tests write a place that is not saved, such
// as a point of interest. The default point serves tests in which the position does not matter.
SavedPlace place(const QString& id, const QString& name, PlacePoint point = { 48.2, 16.4 })
{
    SavedPlace p;
    p.id = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    p.name = name;
    p.point = point;
    return p;
}

QStringList names(const QList<SavedPlace>& places)
{
    QStringList out;
    for (const SavedPlace& p : places)
        out << p.name;
    return out;
}

// A control without a hint gives an empty string, so a comparison with the expected text fails in
// the normal way instead of reading through a null pointer.
QString help(QWidget* control)
{
    HelpHint* hint = HelpHint::of(control);
    return hint ? hint->text() : QString();
}

// A world whose shell draws its map with the recording map and whose cache holds `places`.
struct MapWorld : World {
    // The maps the shell asked for, in the order they were built. The count tells whether a map
    // was rebuilt or merely handed a new scene. The pointers are borrowed: this struct does not
    // delete them.
    QList<test::RecordingMap*> maps;

    HomeShell* startWith(QList<SavedPlace> places)
    {
        store.places = std::move(places);
        // The parameter hides the member of the same name, so this-> is needed to reach the cache.
        // It is refreshed and settled before the shell starts, so the first scene can already hold
        // the places.
        captureDone(this->places.refresh());
        settle();
        HomeShellArgs a = args();
        // The builder keeps a pointer to this world and may be called after startWith has
        // returned, so the world has to stay where it is for as long as the shell can build maps.
        a.mapBuilder = [this](const MapScene& scene) -> MapSceneWidget* {
            auto* map = new test::RecordingMap(scene);
            maps.append(map);
            return map;
        };
        return start(a);
    }
    // The map built last, or null while none has been built; tests that expect one check the
    // pointer before they read its scene.
    test::RecordingMap* map() const { return maps.isEmpty() ? nullptr : maps.back(); }
};

} // namespace

TEST(HomeMapRulesTest, VisiblePlacesFollowTheShownFiltersAndTheOrder)
{
    PlaceCollection trip;
    trip.id = QStringLiteral("c1");
    trip.name = QStringLiteral("Trip");
    // The one place that is both in the collection and visited, so either filter must leave it
    // alone in the list.
    SavedPlace zurich = place("1", "Zürich");
    zurich.collectionIds = { QStringLiteral("c1") };
    zurich.visitStatus = QStringLiteral("visited");
    const SavedPlace aarau = place("2", "aarau");
    const SavedPlace bern = place("3", "Bern");
    const QList<SavedPlace> cached { zurich, aarau, bern };

    struct Case {
        const char* what;
        MapPlaceFilters filters;
        NameOrder order;
        QStringList visible;
        bool active;
    };
    // The spelling aarau is lower case on purpose. Compared by raw character codes it would come
    // after both Bern and Zürich, since a small a has a higher code than a capital Z; compared by
    // folded names it comes first.
    const Case cases[] = {
        { "everything, cache order", {}, NameOrder::original, { "Zürich", "aarau", "Bern" }, false },
        { "folded names ascending", {}, NameOrder::ascending, { "aarau", "Bern", "Zürich" }, false },
        { "descending", {}, NameOrder::descending, { "Zürich", "Bern", "aarau" }, false },
        { "a collection", { "all", { "collection:c1" } }, NameOrder::original, { "Zürich" }, true },
        { "visited only", { "visited", {} }, NameOrder::original, { "Zürich" }, true },
        // A deleted collection's selection neither filters nor marks the button.
        { "a deleted collection", { "all", { "collection:gone" } }, NameOrder::original,
            { "Zürich", "aarau", "Bern" }, false },
    };
    for (const Case& c : cases) {
        // Trip is the one collection passed in, so a selection of collection:gone refers to
        // nothing that exists. The result then has to be the full list, with active() false.
        const HomeMapPlaces shown = homeMapPlaces(cached, { trip }, {}, c.filters, c.order);
        EXPECT_EQ(names(shown.visiblePlaces()), c.visible) << c.what;
        EXPECT_EQ(shown.shown.active(), c.active) << c.what;
    }
}

// The splices of a map edit applied to the list they start from.
QList<SavedPlace> spliced(QList<SavedPlace> places, const QList<MapPlacesEdit::Splice>& splices)
{
    // The splices are applied in turn, so each position counts in the list as the earlier ones
    // left it. A splice removes first and then inserts at the same place: { 0, 1, { bern } } swaps
    // the first entry for bern and keeps the length.
    for (const MapPlacesEdit::Splice& splice : splices) {
        places.remove(splice.at, splice.remove);
        for (qsizetype i = 0; i < splice.insert.size(); ++i)
            places.insert(splice.at + i, splice.insert[i]);
    }
    return places;
}

// A change of a few places, followed where it happens, leaves the map's places as deriving them from
// the whole archive again would, and the edit handed to the map turns its places into the new ones.
TEST(HomeMapRulesTest, FollowedChangesMatchAFreshDerivation)
{
    PlaceTag hike;
    hike.id = QStringLiteral("t1");
    // Hike is the one tag the derivation is told about. The id t2, given to a place further down,
    // has no PlaceTag of its own.
    hike.name = QStringLiteral("Hike");
    QList<SavedPlace> archive;
    const char* const spelled[] = { "Zürich", "aarau", "Bern", "Basel", "Chur", "Genf", "Thun", "Biel",
        "Bern", "Olten", "Zug", "Sion" }; // one name twice: equal names keep the cache's order
    // The remainders mix the two properties. Positions 0, 3, 6 and 9 are visited and the rest
    // wish; positions 1, 5 and 9 carry the tag. Wish together with the tag therefore shows aarau
    // (1) and Genf (5), while Olten (9) has the tag but is visited.
    for (int i = 0; i < 12; ++i) {
        SavedPlace p = place(QString::number(i), QString::fromUtf8(spelled[i]));
        p.visitStatus = i % 3 ? QStringLiteral("wish") : QStringLiteral("visited");
        if (i % 4 == 1)
            p.tagIds = { QStringLiteral("t1") };
        archive.append(p);
    }
    archive[5].tagIds = { QStringLiteral("t1"), QStringLiteral("t2") };

    const auto withStatus = [](SavedPlace p, const char* status) {
        p.visitStatus = QString::fromLatin1(status);
        return p;
    };
    const auto renamed = [](SavedPlace p, const char* name) {
        p.name = QString::fromUtf8(name);
        return p;
    };
    const auto untagged = [](SavedPlace p) {
        p.tagIds.clear();
        return p;
    };
    // One edit of the archive. followed tells whether the memo is expected to take the edit step
    // by step, or to refuse and be derived again.
    struct Case {
        const char* what;
        std::function<QList<SavedPlace>(QList<SavedPlace>)> change;
        bool followed = true;
    };
    const QList<Case> cases {
        { "a status toggled",
            [&](QList<SavedPlace> l) {
                // Chur (4) starts as wish, so it joins the list under the visited filter, stays in
                // place when everything is shown, and is hidden before and after under wish with
                // the tag, which it lacks.
                l[4] = withStatus(l[4], "visited");
                return l;
            } },
        { "a name that sorts elsewhere",
            [&](QList<SavedPlace> l) {
                // Bern (2) becomes Yverdon, so in a sorted order its row must leave one position
                // and enter another, while in the cache's order it stays where it was.
                l[2] = renamed(l[2], "Yverdon");
                return l;
            } },
        { "a name equal to another's",
            [&](QList<SavedPlace> l) {
                // Zug (10) becomes equal to the two places called Bern once the names are folded.
                // Among equals the cache's order decides, so in ascending order it has to come
                // after positions 2 and 8.
                l[10] = renamed(l[10], "BERN");
                return l;
            } },
        { "notes alone",
            [&](QList<SavedPlace> l) {
                // Neither the name nor a filter depends on the notes, so the visible positions
                // stay the same. The place itself still differs, and the map must be given its new
                // form.
                l[6].notes = QStringLiteral("quiet");
                return l;
            } },
        { "removed",
            [&](QList<SavedPlace> l) {
                // Each place behind position 7 moves up by one, so visible positions above 7 have
                // to be lowered even though those places did not change.
                l.removeAt(7);
                return l;
            } },
        { "two removed",
            [&](QList<SavedPlace> l) {
                // The higher position goes first. Removing 3 before 9 would shift the list, and
                // the second call would then take Sion's neighbour instead of Olten.
                l.removeAt(9);
                l.removeAt(3);
                return l;
            } },
        { "added first",
            [&](QList<SavedPlace> l) {
                // A place put in front moves each existing position up by one, so the whole list
                // of visible positions changes although a single place is new.
                l.prepend(place("n", "Aarburg"));
                return l;
            } },
        { "added tagged",
            [&](QList<SavedPlace> l) {
                // Visited and tagged, so the new place must appear under the visited filter but
                // stay hidden under wish with the tag.
                SavedPlace p = withStatus(place("n", "Wil"), "visited");
                p.tagIds = { QStringLiteral("t1") };
                l.prepend(p);
                return l;
            } },
        // A tag no place uses any longer is no longer offered: the filters change, so it is derived.
        { "the last use of a tag gone",
            [&](QList<SavedPlace> l) {
                for (SavedPlace& p : l)
                    p = untagged(p);
                return l;
            },
            false },
        { "a new order of the places",
            [&](QList<SavedPlace> l) {
                // The places are the same and none was edited, yet the first and the last have
                // changed positions, which the memo is expected not to follow.
                l.swapItemsAt(0, 11);
                return l;
            },
            false },
    };
    struct Filter {
        const char* what;
        MapPlaceFilters filters;
    };
    // Three ways an edit can meet a filter: nothing is hidden, the status alone decides, or status
    // and tag both have to match.
    const Filter filters[] = {
        { "everything", {} },
        { "visited", { "visited", {} } },
        { "wish and the tag", { "wish", { "tag:t1" } } },
    };
    // The cache hands the same lists over again until they change.
    const QList<PlaceCollection> collections;
    const QList<PlaceTag> tags { hike };
    for (const Case& c : cases) {
        for (const Filter& f : filters) {
            // The sort order decides where a changed place lands, so each edit and filter is run
            // in the cache's order and in both name orders.
            for (const NameOrder order :
                { NameOrder::original, NameOrder::ascending, NameOrder::descending }) {
                const std::string label
                    = std::string(c.what) + ", " + f.what + ", order " + nameOrderName(order).toStdString();
                // A new memo for each combination, so no revision or derived list is carried over
                // from the previous one.
                HomeMapPlacesMemo memo;
                const QList<SavedPlace> before = archive;
                // The first derivation is the state that follow starts from. It has to come before
                // visiblePlaces and handOver, which read what the memo holds at that moment.
                memo.of(before, FoldedPlaceNames().of(before), collections, tags, f.filters, order);
                const QList<SavedPlace> shownBefore = memo.visiblePlaces();
                // Stands for the map taking its first places. The revision handed out here is the
                // one the next edit must name as its starting point.
                const HomeMapPlacesMemo::SceneEdit first = memo.handOver();

                const QList<SavedPlace> after = c.change(before);
                bool followed = true;
                // The call to follow stands on the left of the && so that it runs for each step,
                // even after an earlier one was refused; the other way round, the first refusal
                // would skip the rest. Each step is followed against the final list, not against
                // one in between.
                for (const PlacesChange& step : placesChanges(before, after))
                    followed = memo.follow(step, after) && followed;
                EXPECT_EQ(followed, c.followed) << label;
                // Asked again with the new list, the memo has to give the same answer whether it
                // followed the change or has to derive anew.
                const HomeMapPlaces& shown
                    = memo.of(after, FoldedPlaceNames().of(after), collections, tags, f.filters, order);
                const HomeMapPlaces fresh = homeMapPlaces(after, collections, tags, f.filters, order);
                EXPECT_EQ(shown.visible, fresh.visible) << label;
                EXPECT_EQ(shown.shown, fresh.shown) << label;
                // The names are compared first because a mismatch prints as readable lists. The
                // comparison of whole places after it also catches a stale note or status, which
                // the names would not show.
                EXPECT_EQ(names(memo.visiblePlaces()), names(fresh.visiblePlaces())) << label;
                EXPECT_TRUE(memo.visiblePlaces() == fresh.visiblePlaces()) << label;

                const HomeMapPlacesMemo::SceneEdit next = memo.handOver();
                // After a refused change there is no edit to give, so a null edit is the sign that
                // the map has to take the places as a whole.
                if (!c.followed) {
                    EXPECT_EQ(next.edit, nullptr) << label;
                    continue;
                }
                ASSERT_NE(next.edit, nullptr) << label;
                // An edit is valid for one starting revision. A map that holds the places of
                // another revision would put the splices at wrong positions.
                EXPECT_EQ(next.edit->from, first.revision) << label;
                EXPECT_TRUE(spliced(shownBefore, next.edit->splices) == memo.visiblePlaces()) << label;
                // The revision moves exactly when there is something to splice. A change to a
                // place hidden both before and after, such as Chur under wish with the tag, shows
                // the same places on both sides and gives the map no reason to move on.
                EXPECT_EQ(next.revision == first.revision, next.edit->splices.isEmpty()) << label;
                // Handed out again with nothing changed: the same revision, nothing to splice.
                const HomeMapPlacesMemo::SceneEdit again = memo.handOver();
                EXPECT_EQ(again.revision, next.revision) << label;
                // Nothing to do is an edit with no splices, not a null one: null would tell the
                // map to take all the places again.
                ASSERT_NE(again.edit, nullptr) << label;
                EXPECT_TRUE(again.edit->splices.isEmpty()) << label;
            }
        }
    }
}

TEST(HomeMapRulesTest, PreviewScenePlacesTitleAndButtonPositions)
{
    const SavedPlace saved = place("1", "Saved");
    // The same id with another name, so the checks can tell the cached form of the place from the
    // older one passed in as the preview.
    SavedPlace edited = saved;
    edited.name = QStringLiteral("Saved, renamed");
    const SavedPlace poi = place("", "Café");
    const QList<SavedPlace> cached { edited };

    // Only the compact map previews; a saved place in its latest cached form, gone once deleted.
    EXPECT_FALSE(homeMapPreview(false, false, saved, cached));
    EXPECT_FALSE(homeMapPreview(true, true, saved, cached));
    EXPECT_EQ(homeMapPreview(true, false, saved, cached)->name, "Saved, renamed");
    // A place with an id is looked up in the cache, and 9 is not there, so the preview ends. A
    // place without an id cannot be looked up and comes back as it was given.
    EXPECT_FALSE(homeMapPreview(true, false, place("9", "Deleted"), cached));
    EXPECT_EQ(homeMapPreview(true, false, poi, cached), poi);

    // A saved preview stays on the map while the filters hide it; a point of interest never joins.
    EXPECT_EQ(names(homeMapScenePlaces({}, edited)), QStringList { "Saved, renamed" });
    // The preview is already among the visible places, so it must not be added a second time.
    EXPECT_EQ(homeMapScenePlaces({ edited }, edited).size(), 1);
    EXPECT_TRUE(homeMapScenePlaces({}, poi).isEmpty());

    struct Title {
        bool empty;
        int height;
        bool shown;
    };
    // 600 is the lowest height that shows the title: 599 is one short of it. With the archive not
    // empty, even a height of 900 does not bring it up.
    for (const Title t :
        { Title { true, 599, false }, Title { true, 600, true }, Title { false, 900, false } })
        EXPECT_EQ(homeMapEmptyTitleShown(t.empty, t.height), t.shown) << t.height;

    EXPECT_TRUE(homeMyLocationAtTop(true, false));
    EXPECT_FALSE(homeMyLocationAtTop(true, true)) << "a compact preview moves it to the bottom";
    EXPECT_FALSE(homeMyLocationAtTop(false, false));

    // The starting point for a place chosen at a bare spot on the map: no id, so it counts as
    // unsaved, no name, and fixed values for icon, provider and category.
    const SavedPlace blank = blankMapPlace({ 1, 2 });
    EXPECT_FALSE(blank.id);
    EXPECT_TRUE(blank.name.isEmpty());
    EXPECT_EQ(blank.icon, QStringLiteral("\U0001F4CD"));
    EXPECT_EQ(blank.provider, "manual");
    EXPECT_EQ(blank.category, "other");
    EXPECT_EQ(blank.point, (PlacePoint { 1, 2 }));
}

TEST(HomeMapRulesTest, SearchPanelStartsBelowTheToolbarWithinTheWindow)
{
    struct Case {
        int toolbarBottom;
        int height;
        QMargins safe;
        int keyboard;
        int top;
    };
    // Each expected top follows from three bounds: 8 below the toolbar less the top inset, at most
    // the free height less 220, and at least 8. A height of 300 allows 80 although the toolbar
    // asks for 128; a height of 200 would give -20 and so ends at 8; a keyboard of 550 in 800
    // leaves 800 - 550 - 220 = 30.
    const Case cases[] = {
        { 120, 800, {}, 0, 128 }, // 8 below the toolbar
        { 120, 800, { 0, 30, 0, 0 }, 0, 98 }, // the top inset is taken off
        { 120, 300, {}, 0, 80 }, // at most H − 220
        { 120, 200, {}, 0, 8 }, // too low a window: 8 from the top
        { 120, 800, {}, 550, 30 }, // the keyboard counts against the room
        { 0, 800, {}, 0, 8 }, // no toolbar laid out
    };
    for (const Case& c : cases)
        EXPECT_EQ(homeSearchPanelTop(c.toolbarBottom, c.height, c.safe, c.keyboard), c.top)
            << c.toolbarBottom << " in " << c.height;
}

TEST(HomeMapTabTest, ToolbarAndContentFollowTheMode)
{
    MapWorld world;
    world.startWith({ place("1", "Bern"), place("2", "Aarau") });
    HomeShellProbe probe = world.probe();
    HomeMapTab* tab = probe.mapTab();
    ASSERT_TRUE(tab);
    // The controls are found by object name, so these names are relied on outside the tab and a
    // renamed one fails the assertion below.
    auto* toggle = tab->findChild<QWidget*>("home-map-view-toggle");
    auto* sort = tab->findChild<QWidget*>("positions-sort");
    auto* filters = tab->findChild<QWidget*>("map-filters");
    auto* searchButton = tab->findChild<QWidget*>("home-search-button");
    ASSERT_TRUE(toggle && sort && filters && searchButton);

    // Map mode: the map with both places, "List" on the toggle, no sort.
    EXPECT_EQ(help(toggle), textsOf(tab).listView());
    EXPECT_EQ(help(filters), textsOf(tab).mapFilters());
    // The help names the Find key beside the control's own text.
    EXPECT_TRUE(help(searchButton).startsWith(textsOf(tab).searchPlace()))
        << help(searchButton).toStdString();
    // isVisibleTo asks whether the widget would show if the tab were shown, so the answer does not
    // depend on the test window being on screen.
    EXPECT_FALSE(sort->isVisibleTo(tab));
    ASSERT_TRUE(world.map());
    EXPECT_TRUE(world.map()->isVisibleTo(tab));
    EXPECT_EQ(world.map()->scene().places.size(), 2);
    EXPECT_TRUE(tab->findChild<QWidget*>("my-location")->isVisibleTo(tab));
    EXPECT_TRUE(tab->findChild<MainAddButton*>("central-add-place")->isVisibleTo(tab));
    EXPECT_FALSE(tab->findChild<QWidget*>("compact-map-close-place")->isVisibleTo(tab));

    // List mode: rows, "Map" on the toggle, the sort menu; the map stays built but hidden.
    qobject_cast<QAbstractButton*>(toggle)->click();
    settle();
    EXPECT_TRUE(probe.listMode());
    EXPECT_EQ(help(toggle), textsOf(tab).map());
    EXPECT_TRUE(sort->isVisibleTo(tab));
    EXPECT_FALSE(world.map()->isVisibleTo(tab));
    EXPECT_EQ(tab->list()->model()->rowCount(), 2);
    EXPECT_EQ(world.maps.size(), 1) << "the map is built once and handed new scenes";

    // Filters that match nothing: the list gives way to the no-results text.
    probe.setFilters({ QStringLiteral("visited"), {} });
    probe.setListMode(true);
    EXPECT_FALSE(tab->list()->isVisibleTo(tab));
    auto* noResults = tab->findChild<QLabel*>("home-map-no-results");
    EXPECT_TRUE(noResults->isVisibleTo(tab));
    EXPECT_EQ(noResults->text(), textsOf(tab).noResults());
    EXPECT_TRUE(filters->property("filtersActive").toBool());
    // In map mode the map is simply empty.
    probe.setListMode(false);
    EXPECT_TRUE(world.map()->scene().places.isEmpty());
    EXPECT_FALSE(noResults->isVisibleTo(tab));
}

TEST(HomeMapTabTest, MapIsMadeOnlyOnceAStartsFirstPageIsOnScreen)
{
    MapWorld world;
    QObject startingView;
    // The hold is set before the shell starts. Set later, it could come after the map had already
    // been built.
    holdUntilFirstPage(&startingView);
    world.startWith({ place("1", "Bern") });
    settle();
    EXPECT_TRUE(world.maps.isEmpty()) << "the browser would hold back the first page";
    // Ends the hold, and the map may now be made. The map that comes late must still receive the
    // place that was loaded in the meantime.
    firstPageDrawn();
    settle();
    ASSERT_EQ(world.maps.size(), 1);
    EXPECT_EQ(world.map()->scene().places.size(), 1);
}

TEST(HomeMapTabTest, EmptyTitleNeedsAnEmptyArchiveAndRoom)
{
    MapWorld world;
    // One pixel below the height at which the title appears. The size is set before the start so
    // that the first layout already has it.
    world.root.resize(900, 599);
    world.startWith({});
    HomeMapTab* tab = world.probe().mapTab();
    auto* title = tab->findChild<QLabel*>("home-empty-map-title");
    EXPECT_FALSE(title->isVisibleTo(tab));
    world.root.resize(900, 600);
    settle();
    EXPECT_TRUE(title->isVisibleTo(tab));
    EXPECT_EQ(title->text(), textsOf(tab).emptyMapTitle());
}

TEST(HomeMapTabTest, EmptyTitleWaitsForTheArchivesFirstAnswer)
{
    // After a start the cache is empty until the archive answers: the welcome must not flash over
    // places about to appear.
    MapWorld world;
    // The store is given a copy of this completion, and the test answers through its own one
    // further down, so both copies have to stand for the same pending answer.
    Completion<void> archive;
    world.store.holdLoads = archive;
    // The refresh begins here but stays open on the held load, so the shell starts while the
    // archive has not answered yet.
    captureDone(world.places.refresh());
    HomeShellArgs a = world.args();
    a.mapBuilder = [](const MapScene& scene) -> MapSceneWidget* { return new test::RecordingMap(scene); };
    world.start(a);
    settle();
    HomeMapTab* tab = world.probe().mapTab();
    ASSERT_TRUE(tab);
    auto* title = tab->findChild<QLabel*>("home-empty-map-title");
    ASSERT_TRUE(title);
    EXPECT_FALSE(title->isVisibleTo(tab)) << "nothing is known of the archive yet";
    // Lets the held load finish. The cache is as empty as before; what changes is that its
    // emptiness is now an answer, and the title may show.
    archive.setValue();
    settle();
    EXPECT_TRUE(title->isVisibleTo(tab)) << "the archive answered: it is empty";
}

TEST(HomeMapTabTest, CompactPreviewMovesMyLocationAndHidesTheAddButton)
{
    MapWorld world;
    AppearanceState appearance(
        nullptr, [] { return std::optional<QString>("A"); }, &world.preferences);
    // The layout is chosen before the shell is started, so the home is compact from its first
    // build and needs no switch during the test.
    AppearanceScope::install(&world.root, &appearance);
    appearance.start();
    capture(appearance.selectCompact(true));
    const SavedPlace saved = place("1", "Bern");
    world.startWith({ saved });
    HomeShellProbe probe = world.probe();
    HomeMapTab* tab = probe.mapTab();
    QWidget* myLocation = tab->findChild<QWidget*>("my-location");
    // Measured in the coordinates of the tab's content and asked anew at each check, because the
    // button moves while the test runs.
    const auto top = [&] { return myLocation->mapTo(tab->content(), QPoint(0, 0)).y(); };
    // At the top right it stands clear below the map's zoom buttons in that corner.
    const int atTop = kMapZoomControlBottom + 12;
    EXPECT_EQ(top(), atTop);

    // A saved place previewed while the filters hide it stays on the map.
    probe.setFilters({ QStringLiteral("visited"), {} });
    probe.setPreview(saved);
    EXPECT_EQ(names(world.map()->scene().places), QStringList { "Bern" });
    EXPECT_GT(top(), atTop) << "bottom right while a preview shows";
    EXPECT_FALSE(tab->findChild<MainAddButton*>("central-add-place")->isVisibleTo(tab));
    auto* close = tab->findChild<QAbstractButton*>("compact-map-close-place");
    ASSERT_TRUE(close && close->isVisibleTo(tab));

    // An unsaved point of interest is previewed but never drawn among the places.
    probe.setPreview(place("", "Café"));
    // The new preview takes Bern's place, so Bern no longer stays on the map in spite of the
    // filter. The café has no id and is not added, which leaves no places at all.
    EXPECT_TRUE(world.map()->scene().places.isEmpty());
    close->click();
    settle();
    EXPECT_FALSE(probe.mapPreview());
    EXPECT_EQ(top(), atTop);
}

TEST(HomeMapTabTest, FiltersSheetResultAppliesOnlyForTheSameUser)
{
    MapWorld world;
    world.startWith({ place("1", "Bern") });
    HomeShellProbe probe = world.probe();
    // A focused place is set first so that the later check can see that applying new filters
    // clears it.
    probe.setFocused(place("1", "Bern"));
    // The task stays open together with the sheet. Closing the route below with a value plays the
    // part of the user confirming those filters.
    auto first = probe.filtersSheet();
    settle();
    closeRoute(
        world.root.findChild<MapFiltersSheet*>(), QVariant::fromValue(MapPlaceFilters { "visited", {} }));
    settle();
    ASSERT_TRUE(first->done);
    EXPECT_EQ(probe.filters().status, "visited");
    EXPECT_TRUE(probe.focusCleared());

    // The user changes while the sheet is open: its answer is dropped.
    auto second = probe.filtersSheet();
    settle();
    world.store.setUser(QStringLiteral("B"));
    settle();
    closeRoute(world.root.findChild<MapFiltersSheet*>(), QVariant::fromValue(MapPlaceFilters { "wish", {} }));
    settle();
    ASSERT_TRUE(second->done);
    // Neither the visited filter of the first user nor the wish of the late answer remains: the
    // change of user puts the filters back to their defaults, and the sheet must not write over
    // them.
    EXPECT_EQ(probe.filters(), MapPlaceFilters {});
}

namespace {

// The search and the editor stand in: the panel hands back what the test chooses, the page answers
// at once, the editor closes with the place it was given, stored.
struct SearchWorld : MapWorld {
    // The arguments of the last panel and the last page opened, empty until then, so a test can
    // tell which of the two was used and can call the callbacks it was given.
    std::optional<PlaceSearchArgs> panelArgs, pageArgs;
    int panelsBuilt = 0;
    // What the stub page answers when it closes. Left empty, it closes without a choice.
    std::optional<SavedPlace> pageAnswer;
    // One entry for each time the editor opened, holding the place as it was passed in, before the
    // stub gives it an id.
    QList<std::optional<SavedPlace>> edited;

    SearchWorld()
    {
        // The stub panel does not close by itself. A test ends the search by calling onClosed from
        // panelArgs, which allows it to look at the open panel first.
        links.placeSearchPanel = [this](const PlaceSearchArgs& args) -> QWidget* {
            panelArgs = args;
            ++panelsBuilt;
            auto* panel = new QWidget;
            panel->setObjectName(QStringLiteral("stub-search"));
            return panel;
        };
        // The stub page closes within the call that opens it, so pageAnswer has to be set before
        // the search is started.
        links.placeSearch = [this](QWidget*, const PlaceSearchArgs& args) -> QCoro::Task<void> {
            pageArgs = args;
            if (args.onClosed)
                args.onClosed(pageAnswer);
            co_return;
        };
        links.placeEditor = [this](QWidget*, const PlaceEditorArgs& args) -> QCoro::Task<void> {
            edited.append(args.place);
            SavedPlace stored = args.place.value_or(SavedPlace {});
            // A place that already has an id keeps it and an unsaved one gets new, so a test can
            // recognise a result that has passed through the editor.
            stored.id = stored.id.value_or(QStringLiteral("new"));
            if (args.onClosed)
                args.onClosed(stored);
            co_return;
        };
    }
};

} // namespace

TEST(HomeSearchTest, ChosenPlaceGoesWhereTheLayoutAndTheSurfaceSay)
{
    struct Case {
        const char* what;
        bool compact;
        bool overlay;
        bool saved;
        bool editor; // the editor opened with the place
        bool previewed; // previewed on the compact map at 1400 m
    };
    // The page leads to the editor in both layouts. In the panel the layout decides first: compact
    // previews either kind of place, while standard opens the editor for a found place and the
    // detail for a saved one, which is why the first row expects neither editor nor preview.
    const Case cases[] = {
        { "panel, standard, saved: its detail", false, true, true, false, false },
        { "panel, standard, found: the editor", false, true, false, true, false },
        { "panel, compact, saved: previewed", true, true, true, false, true },
        { "panel, compact, found: previewed", true, true, false, false, true },
        { "page, standard, saved: the editor", false, false, true, true, false },
        { "page, compact, found: the editor", true, false, false, true, false },
    };
    for (const Case& c : cases) {
        SearchWorld world;
        AppearanceState appearance(
            nullptr, [] { return std::optional<QString>("A"); }, &world.preferences);
        AppearanceScope::install(&world.root, &appearance);
        appearance.start();
        capture(appearance.selectCompact(c.compact));
        world.startWith({ place("1", "Bern", { 46.95, 7.44 }) });
        HomeShellProbe probe = world.probe();
        // List mode and a far camera are set on purpose, so that the switch to the map and the
        // distance of 1400 show up as changes made by the search.
        probe.setListMode(true);
        probe.remember({ { 1, 1 }, 90000, 0, 0 });
        const SavedPlace chosen
            = c.saved ? place("1", "Bern", { 46.95, 7.44 }) : place("", "Bärengraben", { 46.948, 7.46 });
        // Set in the panel cases too, where it has no effect because the page is not opened.
        world.pageAnswer = chosen;

        auto done = probe.search(c.overlay);
        settle();
        if (c.overlay) {
            ASSERT_TRUE(world.panelArgs) << c.what;
            EXPECT_TRUE(world.panelArgs->embedded && world.panelArgs->homeMode) << c.what;
            EXPECT_TRUE(world.find("home-search-panel") && world.find("home-search-surface")) << c.what;
            // Closes the panel with the chosen place, as the real search would. The callback has
            // to remove the panel and also let the task of the search finish.
            world.panelArgs->onClosed(chosen);
            settle();
            EXPECT_FALSE(world.find("home-search-panel")) << c.what;
        } else {
            ASSERT_TRUE(world.pageArgs) << c.what;
            EXPECT_FALSE(world.pageArgs->embedded || world.pageArgs->homeMode) << c.what;
        }
        // From here on the panel and the page are checked alike: either gets the one saved place
        // and starts without a search, a limit to points of interest or a first point.
        const PlaceSearchArgs& given = c.overlay ? *world.panelArgs : *world.pageArgs;
        EXPECT_EQ(given.savedPlaces.size(), 1) << c.what;
        EXPECT_FALSE(given.searchOnOpen || given.pointsOfInterestOnly || given.initialPoint) << c.what;
        ASSERT_TRUE(done->done) << c.what;
        EXPECT_FALSE(probe.searching()) << c.what;

        EXPECT_EQ(world.edited.size(), c.editor ? 1 : 0) << c.what;
        if (c.editor)
            EXPECT_EQ(world.edited.front(), chosen) << c.what;
        EXPECT_EQ(probe.mapPreview().has_value(), c.previewed) << c.what;
        if (c.previewed) {
            EXPECT_FALSE(probe.listMode()) << c.what;
            // The remembered camera stood at 90000, so 1400 can only come from the preview that
            // the search set.
            EXPECT_EQ(probe.camera()->distance, 1400) << c.what;
            EXPECT_EQ(probe.center(), chosen.point) << c.what;
        }
    }
}

TEST(HomeSearchTest, PanelOpensBelowTheToolbarOnceAndAnEmptyCloseDoesNothing)
{
    SearchWorld world;
    world.startWith({});
    HomeShellProbe probe = world.probe();
    auto first = probe.search(true);
    // Called with no settling in between, so the first call must already have set its guard before
    // it waits for anything.
    auto second = probe.search(true);
    settle();
    EXPECT_EQ(world.panelsBuilt, 1) << "a second press while the panel is open does nothing";
    EXPECT_TRUE(second->done);

    QWidget* toolbar = probe.mapTab()->toolbar();
    // The toolbar's lower edge is converted to the navigator's coordinates, in which the panel's
    // position is then compared. The 8 is the same gap as in the rule for the panel's top.
    const int toolbarBottom = toolbar->mapTo(world.navigator, QPoint(0, toolbar->height())).y();
    QWidget* panel = world.find("home-search-panel");
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->geometry().top(), toolbarBottom + 8);
    EXPECT_LE(panel->width(), 680);
    EXPECT_LE(panel->height(), 420);

    // Closing without a place ends the search: nothing goes to the editor, and the guard is
    // released so that a later press works again.
    world.panelArgs->onClosed(std::nullopt);
    settle();
    ASSERT_TRUE(first->done);
    EXPECT_TRUE(world.edited.isEmpty());
    EXPECT_FALSE(probe.searching());
    probe.search(true);
    settle();
    EXPECT_EQ(world.panelsBuilt, 2) << "the guard is cleared at the end";
}

namespace {

// The real panel over a map page that answers every search with Coimbra at once.
struct PanelWorld : SearchWorld {
    // Runs after the SearchWorld constructor and replaces the panel stub alone; the stubs of the
    // page and the editor stay in use.
    PanelWorld()
    {
        links.placeSearchPanel = [this](const PlaceSearchArgs& given) -> QWidget* {
            PlaceSearchArgs args = given;
            // The page runs on the world's clock, so the test can pass the typing pause by
            // advancing it and need not wait in real time.
            args.clock = &clock;
            // The service is given a function that ignores the request and returns one fixed
            // result. That result has no id, so it counts as a found place and not as a saved one.
            args.service
                = std::make_shared<PlaceSearchService>([](QString, Json) -> QCoro::Task<std::optional<Json>> {
                      co_return parseJson(QByteArray(
                          R"([{"name":"Coimbra","latitude":40.2033,"longitude":-8.4103,"country":"PT"}])"));
                  });
            return new PlaceSearchPage(args);
        };
    }
};

} // namespace

TEST(HomeSearchTest, AWorldwideResultOpensByItsRowItsChevronOrTheKeyboard)
{
    enum class Way { row, chevron, keys };
    for (const Way way : { Way::row, Way::chevron, Way::keys }) {
        PanelWorld world;
        world.startWith({ place("1", "Bern", { 46.95, 7.44 }) });
        HomeShellProbe probe = world.probe();
        auto done = probe.search(true);
        settle();
        auto* page = world.root.findChild<PlaceSearchPage*>();
        ASSERT_TRUE(page);
        page->field()->setText(QStringLiteral("Coimbra"));
        settle();
        // The search starts after a pause in typing. The text is settled first so that the pause
        // is running when the clock moves, and settling again afterwards brings the answer into
        // the list.
        world.clock.advance(kHomeSearchPauseMs);
        settle();
        // The painted row, made live as the pointer over it makes it.
        PlaceSearchListView* list = page->list();
        // Looks for the row by its name role from the top and stops at the first match, so the
        // test does not depend on what other rows the list holds or where they are.
        const QModelIndexList found = list->model()->match(list->model()->index(0, 0),
            PlaceSearchListModel::RowNameRole, QStringLiteral("place-search-result"), 1, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << int(way);
        // The tile exists as a widget for the opened row, so this has to come before rowWidget is
        // asked for it and before its parts can be clicked.
        list->openRow(found.first());
        PlaceListTile* tile = list->rowWidget();
        ASSERT_TRUE(tile) << int(way);
        EXPECT_EQ(tile->objectName(), "place-search-result");
        switch (way) {
        case Way::row:
            QTest::mouseClick(tile->findChild<QWidget*>(QStringLiteral("place-row-name")), Qt::LeftButton);
            break;
        case Way::chevron:
            QTest::mouseClick(tile->findChild<QWidget*>(QStringLiteral("place-row-chevron")), Qt::LeftButton);
            break;
        case Way::keys:
            // The key goes to the text field, which has to pass the focus on to the list and make
            // the result current. Return is then sent to whichever widget has the focus, as a real
            // key press would be.
            QTest::keyClick(page->field(), Qt::Key_Down);
            ASSERT_EQ(page->window()->focusWidget(), list);
            EXPECT_EQ(list->currentIndex(), found.first()) << "Down from the field lands on the result";
            QTest::keyClick(page->window()->focusWidget(), Qt::Key_Return);
            break;
        }
        settle();
        EXPECT_FALSE(world.find("home-search-panel")) << int(way);
        // An unsaved place found in the panel of the standard layout opens the editor with it.
        ASSERT_EQ(world.edited.size(), 1) << int(way);
        EXPECT_EQ(world.edited.front()->name, "Coimbra") << int(way);
        EXPECT_FALSE(world.edited.front()->id) << int(way);
        EXPECT_TRUE(done->done) << int(way);
    }
}

TEST(HomeAddMenuTest, ArrowKeysMoveBetweenEntriesAndEnterOpensOne)
{
    SearchWorld world;
    world.start();
    HomeShellProbe probe = world.probe();
    auto menu = probe.add();
    settle();
    QWidget* sheet = world.find("add-menu");
    ASSERT_TRUE(sheet);
    // Asks the window each time, since the focus moves with each key and a stored pointer would
    // keep naming the old entry.
    const auto focused = [&] { return sheet->window()->focusWidget(); };
    ASSERT_TRUE(focused());
    QTest::keyClick(focused(), Qt::Key_Down);
    // The focus starts inside the sheet but not yet on an entry, so the first Down goes to the
    // first entry and does not skip it.
    EXPECT_EQ(focused()->objectName(), "add-menu-search") << "the first Down reaches the first entry";
    QTest::keyClick(focused(), Qt::Key_Down);
    EXPECT_EQ(focused()->objectName(), "add-menu-link");
    QTest::keyClick(focused(), Qt::Key_Down);
    // There is no wrapping round: at the last entry Down is without effect, and the Up below goes
    // from there back to the search entry.
    EXPECT_EQ(focused()->objectName(), "add-menu-link") << "the last entry keeps the focus";
    QTest::keyClick(focused(), Qt::Key_Up);
    EXPECT_EQ(focused()->objectName(), "add-menu-search");
    QTest::keyClick(focused(), Qt::Key_Return);
    settle();
    EXPECT_FALSE(world.find("add-menu"));
    ASSERT_TRUE(world.pageArgs) << "Enter opened the search";
    EXPECT_TRUE(menu->done);
}

TEST(HomeAddMenuTest, EntriesAndWhatTheyOpen)
{
    SearchWorld world;
    std::optional<MapSelection> picked;
    // Answers at once with the selection the test prepared. With picked still empty it closes
    // without a choice.
    world.links.pointPicker = [&](QWidget*, const PointPickerArgs& args) -> QCoro::Task<void> {
        if (picked && args.onSelected)
            args.onSelected(*picked);
        co_return;
    };
    world.start();
    HomeShellProbe probe = world.probe();
    const auto menu = [&] { return world.root.findChild<QWidget*>("add-menu"); };

    // Closing the menu without a choice does nothing, and the guard lets it open again.
    auto closed = probe.add();
    settle();
    ASSERT_TRUE(menu());
    EXPECT_TRUE(probe.adding());
    // Pressed again while the menu is open, the second call ends at once and adds no second sheet,
    // which the count below confirms.
    auto again = probe.add();
    settle();
    EXPECT_TRUE(again->done);
    EXPECT_EQ(world.root.findChildren<QWidget*>("add-menu").size(), 1);
    EXPECT_TRUE(world.find("add-menu-search") && world.find("add-menu-map"));
    EXPECT_FALSE(world.find("add-menu-expenses")) << "left out without the journeys page";
    // Closed without a value, which is how the sheet reports that nothing was chosen. The entries
    // close it with a word such as map or photo.
    closeRoute(menu());
    settle();
    ASSERT_TRUE(closed->done);
    EXPECT_FALSE(probe.adding());
    EXPECT_TRUE(world.edited.isEmpty());

    // "Choose on the map": a point of interest opens the editor with its place, a bare point with
    // the blank place; a stored result shows the Map tab.
    struct Case {
        std::optional<SavedPlace> poi;
        PlacePoint point;
    };
    const Case cases[] = {
        { place("", "Café Landtmann", { 48.21, 16.36 }), { 48.21, 16.36 } },
        { std::nullopt, { 10, 20 } },
    };
    for (const Case& c : cases) {
        world.edited.clear();
        picked = MapSelection { c.point, c.poi };
        // Starts on another tab, so that finding the Map tab selected at the end shows that the
        // stored result switched to it.
        probe.select(homeToursTab);
        auto chosen = probe.add();
        settle();
        closeRoute(menu(), QStringLiteral("map"));
        settle();
        ASSERT_TRUE(chosen->done);
        ASSERT_EQ(world.edited.size(), 1);
        // The editor must receive the point of interest itself when there is one, and otherwise a
        // blank place at the picked point, here { 10, 20 }.
        EXPECT_EQ(*world.edited.front(), c.poi.value_or(blankMapPlace(c.point)));
        EXPECT_EQ(world.shell->selectedTab(), homeMapTab);
    }
}

TEST(HomeAddMenuTest, GalleryRowOpensTheImportAndItsLocationsAction)
{
    {
        SearchWorld bare;
        bare.start();
        HomeShellProbe probe = bare.probe();
        auto shown = probe.add();
        settle();
        EXPECT_FALSE(bare.find("add-menu-photo")) << "left out without the gallery page";
        closeRoute(bare.root.findChild<QWidget*>("add-menu"));
        settle();
    }

    SearchWorld world;
    std::optional<GalleryImportArgs> opened;
    // Keeps the arguments and returns without calling onFinished, as when the import is closed
    // with nothing saved. The callbacks in the copy can then be run one by one.
    world.links.galleryImportPage = [&](QWidget*, const GalleryImportArgs& args) -> QCoro::Task<void> {
        opened = args;
        co_return;
    };
    world.start();
    HomeShellProbe probe = world.probe();
    probe.select(homeToursTab);
    auto chosen = probe.add();
    settle();
    ASSERT_TRUE(world.find("add-menu-photo"));
    closeRoute(world.root.findChild<QWidget*>("add-menu"), QStringLiteral("photo"));
    settle();
    ASSERT_TRUE(chosen->done);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->store && opened->preferences && opened->onOpenLocations && opened->onFinished);
    EXPECT_EQ(world.shell->selectedTab(), homeToursTab) << "closing without a save changes nothing";

    // The way from the import to the locations is run after the page has returned, so the callback
    // must still work at that time.
    auto leaving = captureDone(opened->onOpenLocations());
    settle();
    ASSERT_TRUE(leaving->done);
    EXPECT_EQ(world.shell->selectedTab(), homeLocationsTab);
}

TEST(HomeAddMenuTest, GalleryRowPassesTheSignInGateAndRefreshesAfterASave)
{
    SearchWorld world;
    int opens = 0;
    // The stub reads this by reference when it opens, so the loop further down can choose before
    // each opening whether the import reports a save.
    bool saves = false;
    world.links.galleryImportPage = [&](QWidget*, const GalleryImportArgs& args) -> QCoro::Task<void> {
        ++opens;
        args.onFinished(saves);
        co_return;
    };
    world.start();
    HomeShellProbe probe = world.probe();
    // Counts the loads of places recorded by the store. Loads also happen at the start and when
    // the user changes, so the test compares with the count taken just before the action.
    const auto loads = [&] { return int(world.store.calls.count(QStringLiteral("loadPlaces"))); };

    // Signed out, the gate comes first; cancelled, nothing opens.
    world.store.setUser(std::nullopt);
    settle();
    auto chosen = probe.add();
    settle();
    closeRoute(world.root.findChild<QWidget*>("add-menu"), QStringLiteral("photo"));
    settle();
    ASSERT_TRUE(world.find("sign-in-gate"));
    // Turning down the sign-in must end the whole action; the counter below shows that the import
    // was not opened behind the gate.
    world.find<QPushButton>("sign-in-gate-cancel")->click();
    settle();
    EXPECT_EQ(opens, 0);

    world.store.setUser(QStringLiteral("A"));
    settle();
    for (const bool saved : { false, true }) {
        saves = saved;
        const int before = loads();
        chosen = probe.add();
        settle();
        closeRoute(world.root.findChild<QWidget*>("add-menu"), QStringLiteral("photo"));
        settle();
        EXPECT_EQ(loads() > before, saved) << "places refresh only after a save";
    }
    // The two signed-in rounds. The cancelled one did not count, and the sign-in later did not
    // bring it back.
    EXPECT_EQ(opens, 2);
}

TEST(HomeAddMenuTest, PointOfInterestEditorReplacesTheSamePreview)
{
    SearchWorld world;
    world.start();
    HomeShellProbe probe = world.probe();
    const SavedPlace poi = place("", "Café Sperl", { 48.2, 16.36 });
    probe.setPreview(poi);
    probe.select(homeToursTab);
    // The stub editor stores the place under the id new. The preview showed the same point of
    // interest, so it has to change to the stored place and not keep the one without an id.
    auto done = probe.addPOI(poi);
    settle();
    ASSERT_TRUE(done->done);
    EXPECT_EQ(world.edited.size(), 1);
    EXPECT_EQ(world.shell->selectedTab(), homeMapTab);
    ASSERT_TRUE(probe.mapPreview());
    EXPECT_EQ(probe.mapPreview()->id, QStringLiteral("new")) << "the stored place takes the preview's place";
}

TEST(HomeAddMenuTest, NewTourRebuildsToursWithoutSwitchingOrTheGate)
{
    SearchWorld world;
    int editors = 0, toursBuilt = 0;
    world.links.tourEditor = [&](QWidget*, const TourEditorArgs& args) -> QCoro::Task<void> {
        ++editors;
        EXPECT_TRUE(args.initialStops.isEmpty() && args.initialName.isEmpty() && !args.tour);
        co_return;
    };
    // Counts how often the page of tours is built, so a rebuild can be seen apart from the
    // generation number that the probe reports.
    world.links.toursPage = [&](const ToursPageArgs&) -> QWidget* {
        ++toursBuilt;
        return new QWidget;
    };
    world.store.setUser(std::nullopt); // "New tour" asks for no account
    world.start();
    HomeShellProbe probe = world.probe();
    probe.select(homeCollectionsTab);
    // Read after the tab was selected, so that a page built by the start or by the switch is not
    // counted as the work of the menu.
    const int built = toursBuilt, generation = probe.toursGeneration();
    auto done = probe.add();
    settle();
    EXPECT_TRUE(world.find("add-menu-tour"));
    closeRoute(world.root.findChild<QWidget*>("add-menu"), QStringLiteral("tour"));
    settle();
    ASSERT_TRUE(done->done);
    EXPECT_EQ(editors, 1);
    EXPECT_FALSE(world.find("sign-in-gate"));
    EXPECT_EQ(probe.toursGeneration(), generation + 1);
    EXPECT_EQ(toursBuilt, built + 1);
    // The tours are rebuilt in the background: the user stays on the tab from which the menu was
    // opened.
    EXPECT_EQ(world.shell->selectedTab(), homeCollectionsTab);
}

TEST(HomeCountryTest, ACountryMovesTheMapOnlyForTheSameUser)
{
    MapWorld world;
    // The pending answer to the camera lookup. Putting a new completion into it between the cases
    // gives the next lookup an answer of its own, since a completed one would reply at once.
    auto answer = std::make_shared<Completion<std::optional<MapCameraSnapshot>>>();
    world.countryCamera
        = [answer](QString code, QList<SavedPlace>) -> QCoro::Task<std::optional<MapCameraSnapshot>> {
        EXPECT_EQ(code, "CH");
        // Copied into the coroutine before it waits, so a lookup under way keeps its own
        // completion even when the test puts a new one into the shared pointer.
        Completion<std::optional<MapCameraSnapshot>> pending = *answer;
        co_return co_await pending;
    };
    world.startWith({ place("1", "Bern") });
    HomeShellProbe probe = world.probe();
    // Counts the recorded activities whose kind is map and passes over other operations and kinds.
    // An entry without a kind falls back to an empty string and is not counted.
    const auto mapEntries = [&] {
        int count = 0;
        for (const auto& [operation, arguments] : world.store.travels)
            if (operation == TravelOperation::recordActivity
                && arguments.value("kind", std::string()) == "map")
                ++count;
        return count;
    };
    const MapCameraSnapshot swiss { { 46.8, 8.2 }, 631000, 0, 0 };

    // The user changes while the index loads: nothing moves, nothing is recorded.
    auto late = probe.openCountry(QStringLiteral("CH"));
    // The order matters: the lookup started for user A, the user changes while it waits, and only
    // then does the answer arrive, so the shell has to compare users after the wait.
    world.store.setUser(QStringLiteral("B"));
    settle();
    answer->setValue(swiss);
    settle();
    ASSERT_TRUE(late->done);
    EXPECT_FALSE(probe.camera());
    EXPECT_EQ(mapEntries(), 0);

    *answer = {};
    // Another tab and list mode are set first, so that the switch to the Map tab and to the map
    // itself can be seen.
    probe.select(homeLocationsTab);
    probe.setListMode(true);
    const int revision = probe.cameraRevision();
    auto shown = probe.openCountry(QStringLiteral("CH"));
    answer->setValue(swiss);
    settle();
    ASSERT_TRUE(shown->done);
    EXPECT_EQ(world.shell->selectedTab(), homeMapTab);
    EXPECT_FALSE(probe.listMode());
    EXPECT_EQ(probe.camera(), swiss);
    EXPECT_EQ(probe.center(), swiss.center);
    // The revision rises by one for one move. The cases below compare with the same number to show
    // that no further move took place.
    EXPECT_EQ(probe.cameraRevision(), revision + 1);
    EXPECT_EQ(mapEntries(), 1);

    // Nothing known of the country: nothing moves.
    *answer = {};
    auto unknown = probe.openCountry(QStringLiteral("CH"));
    answer->setValue(std::nullopt);
    settle();
    ASSERT_TRUE(unknown->done);
    EXPECT_EQ(probe.cameraRevision(), revision + 1);
    EXPECT_EQ(mapEntries(), 1);

    // Another tab pressed while the index loads: the user's choice stands and the map stays put.
    *answer = {};
    probe.select(homeLocationsTab);
    auto overtaken = probe.openCountry(QStringLiteral("CH"));
    // Chosen after the lookup began and before its answer, so the tab selected at the start no
    // longer matches when the camera arrives.
    probe.select(homeToursTab);
    // A camera different from the Swiss one, so that applying it by mistake would show up in the
    // comparison below.
    answer->setValue(MapCameraSnapshot { { 47.4, 8.5 }, 120000, 0, 0 });
    settle();
    ASSERT_TRUE(overtaken->done);
    EXPECT_EQ(world.shell->selectedTab(), homeToursTab);
    EXPECT_EQ(probe.camera(), swiss);
    EXPECT_EQ(probe.cameraRevision(), revision + 1);
    EXPECT_EQ(mapEntries(), 1);
}

// A place written in the cache reaches the home's map as that one place: the scene says how its
// places came from the ones the map holds, and they are the cache's.
TEST(HomeMapTabTest, AWrittenPlaceReachesTheMapAsItsEdit)
{
    MapWorld world;
    SavedPlace bern = place("1", "Bern");
    bern.visitStatus = QStringLiteral("wish");
    world.startWith({ bern, place("2", "Thun"), place("3", "Aarau") });
    ASSERT_NE(world.map(), nullptr);
    // A copy, because the shell hands the map a new scene after the write and this one is still
    // needed for its revision.
    const MapScene shown = world.map()->scene();
    ASSERT_NE(shown.placesRevision, 0u);

    bern.visitStatus = QStringLiteral("visited");
    world.places.applyStoredPlace(bern);
    settle();
    const MapScene now = world.map()->scene();
    ASSERT_NE(now.placesEdit, nullptr);
    EXPECT_EQ(now.placesEdit->from, shown.placesRevision);
    // Bern is the first place, so the edit is a single splice: at 0 remove one and insert the new
    // form. The other two places are not mentioned.
    EXPECT_EQ(now.placesEdit->splices, (QList<MapPlacesEdit::Splice> { { 0, 1, { bern } } }));
    EXPECT_TRUE(now.places == world.places.places());

    world.places.removePlace(QStringLiteral("3"));
    settle();
    const MapScene& after = world.map()->scene();
    ASSERT_NE(after.placesEdit, nullptr);
    // The edits form a chain: this one starts from the revision that the edit before it led to,
    // not from the first scene.
    EXPECT_EQ(after.placesEdit->from, now.placesRevision);
    // Aarau is third in the cache's order, so its removal is a splice at position 2 that takes one
    // place away and inserts none.
    EXPECT_EQ(after.placesEdit->splices, (QList<MapPlacesEdit::Splice> { { 2, 1, {} } }));
    EXPECT_EQ(names(after.places), (QStringList { "Bern", "Thun" }));
}

TEST(HomeMapTabTest, CompactTapsPreviewAndStandardTapsOpen)
{
    for (const bool compact : { false, true }) {
        SearchWorld world;
        AppearanceState appearance(
            nullptr, [] { return std::optional<QString>("A"); }, &world.preferences);
        AppearanceScope::install(&world.root, &appearance);
        appearance.start();
        capture(appearance.selectCompact(compact));
        world.startWith({ place("1", "Bern") });
        HomeShellProbe probe = world.probe();
        // The scene is copied because a tap can rebuild it, and the callback must not be destroyed
        // while it is running.
        const MapScene scene = world.map()->scene();
        EXPECT_EQ(scene.preferInlinePlaceSelection, compact);
        EXPECT_FALSE(scene.onPointSelected) << "empty points of the home map cannot be picked";
        scene.onPoiSelected(place("", "Zytglogge", { 46.948, 7.448 }));
        settle();
        EXPECT_EQ(probe.mapPreview().has_value(), compact) << compact;
        EXPECT_EQ(world.edited.size(), compact ? 0 : 1) << "the standard layout opens the editor";
    }
}

TEST(HomeMapTabTest, TheCompactMapPreviewsWhatIsTappedWhereTheStandardOneOpensIt)
{
    for (const bool compact : { true, false }) {
        MapWorld world;
        AppearanceState appearance(
            nullptr, [] { return std::optional<QString>("A"); }, &world.preferences);
        AppearanceScope::install(&world.root, &appearance);
        appearance.start();
        capture(appearance.selectCompact(compact));
        int editorOpens = 0;
        world.links.placeEditor = [&editorOpens](QWidget*, const PlaceEditorArgs&) -> QCoro::Task<void> {
            ++editorOpens;
            co_return;
        };
        // Answers each lookup at once with an empty geography, so opening the tapped place does
        // not depend on a real lookup.
        world.resolveGeography
            = [](PlacePoint) -> QCoro::Task<PlaceGeography> { co_return PlaceGeography {}; };
        SavedPlace saved = place("1", "Bern");
        saved.city = QStringLiteral("Bern");
        world.startWith({ saved });
        HomeShellProbe probe = world.probe();
        // Copies: a tap rebuilds the scene that holds the callbacks.
        const auto tapPlace = world.map()->scene().onPlaceSelected;
        tapPlace(saved);
        settle();
        EXPECT_EQ(probe.preview(), compact ? std::optional(saved) : std::nullopt) << compact;
        const SavedPlace cafe = place("", "Café", { 48.21, 16.37 });
        // Taken from the scene as it is after the first tap, so the second tap goes through the
        // callbacks that are current then.
        const auto tapPoi = world.map()->scene().onPoiSelected;
        tapPoi(cafe);
        settle();
        EXPECT_EQ(probe.preview(), compact ? std::optional(cafe) : std::nullopt) << compact;
        // In the standard layout the one opening belongs to the café. The tap on the saved Bern
        // sets no preview there and does not open the editor either.
        EXPECT_EQ(editorOpens, compact ? 0 : 1) << compact;
    }
}
