// Place and collection rows: what a row shows in each mode, which swipe actions it offers and how
// the deletion behaves, and the rows menu.
#include "localization_scope.h"
#include "services/places_store_fake.h"
#include "state/places_state.h"
#include "support/settle_events.h"
#include "support/spin_until.h"
#include "support/task_wait.h"
#include "toolkit/clamped_text.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"
#include "ui/place_pieces/collection_list_tile.h"
#include "ui/place_pieces/place_info_rows_menu.h"
#include "ui/place_pieces/place_list_tile.h"
#include "ui/place_pieces/place_location_text.h"
#include "ui/place_pieces/place_swipe_actions.h"
#include "ui/shared/collection_icon.h"
#include "ui/shared/texts_of.h"
#include "ui/theme/typefaces.h"

#include <QAbstractButton>
#include <QAction>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTextLayout>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::settleEvents;
using orvanta::test::spinUntil;
using orvanta::test::waitForTask;

namespace {

// Gives each place the same point, city and address, so places differ only by id, name and status
// unless a test changes them.
SavedPlace stored(const QString& id, const QString& name, std::optional<QString> status = std::nullopt)
{
    SavedPlace place;
    place.id = id;
    place.name = name;
    place.point = PlacePoint { 45.46, 9.19 };
    place.city = QStringLiteral("Milan");
    place.country = QStringLiteral("IT");
    place.address = QStringLiteral("Piazza del Duomo");
    place.visitStatus = std::move(status);
    return place;
}

struct Rows : ::testing::Test {
    // Declared first and so destroyed last: the navigator and the messenger are created with it as
    // parent and need no deletion of their own.
    QWidget host;
    Navigator* navigator = nullptr;
    SnackbarMessenger* messenger = nullptr;
    QWidget* page = nullptr;
    InMemoryPlacesStore store;
    std::unique_ptr<PlacesState> cache;

    void SetUp() override
    {
        // The tests count on this order: index 0 is p1 and visited, index 1 is p2 and has no
        // status.
        store.places = { stored(QStringLiteral("p1"), QStringLiteral("Duomo"), QStringLiteral("visited")),
            stored(QStringLiteral("p2"), QStringLiteral("Brera")) };
        cache = std::make_unique<PlacesState>(&store);
        // The cache has to be filled before a test starts, because swipe actions are offered only
        // for places found in it.
        waitForTask(cache->refresh());
        installLocalizations(&host);
        host.resize(480, 640);
        navigator = new Navigator(&host);
        navigator->resize(host.size());
        // The page gets a layout straight away, since the tests add their rows through
        // page->layout().
        page = new QWidget;
        new QVBoxLayout(page);
        navigator->pushRoute(new Route(page, Route::Kind::page, QStringLiteral("first")));
        messenger = new SnackbarMessenger(&host);
        host.show();
    }
    // The cache is disposed of while the store it points to is still alive.
    void TearDown() override { cache->dispose(); }

    // Searches the whole host and not just the page, so it also finds the buttons of a dialog that
    // opens above the page.
    template <typename T = QWidget> T* find(const QString& name) const { return host.findChild<T*>(name); }
};

} // namespace

TEST_F(Rows, SwipeActionsOnlyForCachedPlacesOfTheSignedInUser)
{
    SavedPlace unsaved = stored(QStringLiteral("x"), QStringLiteral("Search result"));
    unsaved.id.reset();
    struct Case {
        const char* name;
        SavedPlace place;
        bool signedIn;
        bool offered;
    };
    // "signed out" has to stay last: the user is removed from the shared store and not put back,
    // so a case after it would run signed out as well.
    const Case cases[] = {
        { "cached", store.places[1], true, true },
        { "no id", unsaved, true, false },
        { "not in the cache", stored(QStringLiteral("other"), QStringLiteral("Elsewhere")), true, false },
        { "signed out", store.places[1], false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.signedIn)
            store.setUser(std::nullopt);
        const auto actions = locationSwipeActions(page, cache.get(), c.place, [](const SavedPlace&) {});
        // The status toggle follows the same condition as the actions: where nothing may be
        // edited, the returned function is empty.
        EXPECT_EQ(bool(locationSwipeToggle(cache.get(), c.place)), c.offered);
        ASSERT_EQ(actions.size(), c.offered ? 2u : 0u);
        if (c.offered) {
            EXPECT_EQ(actions[0].label, QStringLiteral("Edit"));
            EXPECT_EQ(actions[0].style, ArchiveSwipeActionStyle::standard);
            EXPECT_EQ(actions[1].label, QStringLiteral("Delete place"));
            EXPECT_EQ(actions[1].style, ArchiveSwipeActionStyle::destructive);
        }
    }
}

TEST_F(Rows, StatusSwipeNamesAndSetsTheOtherStatus)
{
    // The label names the status that the swipe will set, not the one the place has. A visited
    // place offers "Not visited"; no status and "wish" both offer "Visited".
    EXPECT_EQ(locationSwipeStatusLabel(page, store.places[0]), QStringLiteral("Not visited"));
    EXPECT_EQ(locationSwipeStatusLabel(page, store.places[1]), QStringLiteral("Visited"));
    SavedPlace wish = store.places[1];
    wish.visitStatus = QStringLiteral("wish");
    EXPECT_EQ(locationSwipeStatusLabel(page, wish), QStringLiteral("Visited"));

    for (int i : { 0, 1 }) {
        PlaceListTileOptions options;
        options.place = store.places[i];
        options.onToggleStatus = locationSwipeToggle(cache.get(), options.place);
        options.statusLabel = locationSwipeStatusLabel(page, options.place);
        PlaceListTile tile(options);
        // The toggle alone is enough to give the tile a swipe row, although these options have no
        // further actions.
        ASSERT_TRUE(tile.swipeRow());
        EXPECT_EQ(tile.swipeRow()->objectName(), QStringLiteral("archive-place-p%1").arg(i + 1));
        EXPECT_EQ(tile.swipeRow()->config().visited, i == 0);
        EXPECT_EQ(tile.swipeRow()->config().statusIcon, i == 0 ? char32_t(0xe836) : char32_t(0xe92d));
    }
    // Copied before the swipe, so the check at the end shows that the toggle changed the stored
    // place in position and did not replace it with another.
    const QString id = *store.places[1].id;
    // The first pair of parentheses gets the function, the second starts it. The function lives
    // until the end of the whole statement, so it is still there while the task is waited for.
    waitForTask(locationSwipeToggle(cache.get(), store.places[1])());
    EXPECT_EQ(store.places[1].visitStatus, QStringLiteral("visited"));
    EXPECT_EQ(store.places[1].id, id);
}

TEST_F(Rows, DeletionAsksAndIsDroppedWhenTheAccountChangedMeanwhile)
{
    // `sent` tells whether the deletion reaches the backend function, `fails` whether that
    // function throws. A failed deletion has therefore been sent too.
    struct Case {
        const char* name;
        bool confirm;
        bool switchUser;
        bool fails;
        bool sent;
    };
    const Case cases[] = {
        { "confirmed", true, false, false, true },
        { "cancelled", false, false, false, false },
        { "user changed while asking", true, true, false, false },
        { "not confirmed by the backend", true, false, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts afresh with user, place and cache, because the one before may have
        // deleted the place or switched the account.
        store.setUser(QStringLiteral("user-1"));
        store.places = { stored(QStringLiteral("p1"), QStringLiteral("Duomo")) };
        waitForTask(cache->refresh());
        ASSERT_EQ(cache->places().size(), 1);
        QStringList deleted;
        // Taken after the cache is set up, so a later difference comes from the deletion alone.
        int listenersBefore = store.listenerCount();
        const auto actions = locationSwipeActions(
            page, cache.get(), cache->places()[0], [](const SavedPlace&) {},
            [&](QString id) -> QCoro::Task<void> {
                // Noted before the possible failure, so the list counts attempts and not
                // successes.
                deleted << id;
                if (c.fails)
                    throw StateError(QStringLiteral("Deletion not confirmed"));
                co_await store.deletePlace(id);
            });
        ASSERT_EQ(actions.size(), 2u);
        bool done = false;
        std::exception_ptr failure;
        // Runs the action beside the test, which goes on to answer the dialog. The function is
        // passed by value so that it lives as long as the coroutine; the two references point to
        // locals that outlast the wait for `done`.
        [](std::function<QCoro::Task<void>()> run, bool& done,
            std::exception_ptr& failure) -> QCoro::Task<void> {
            try {
                co_await run();
            } catch (...) {
                failure = std::current_exception();
            }
            // Set after success and failure alike. Without that, a throwing deletion would leave
            // the test waiting until its time is up.
            done = true;
        }(actions[1].onPressed, done, failure);
        ASSERT_TRUE(spinUntil([&] { return find(QStringLiteral("confirm-delete-place")); }, 5000));
        // While the question is open the action listens to the store. That is how it learns of an
        // account change before the answer is given.
        EXPECT_EQ(store.listenerCount(), listenersBefore + 1);
        if (c.switchUser) {
            // The account goes to user-2 and back, so the user at confirmation is the same as at
            // the start. Comparing the two ids would miss the change; only listening in between
            // catches it.
            store.setUser(QStringLiteral("user-2"));
            store.setUser(QStringLiteral("user-1"));
            // The place is in the cache again when the answer comes, so a missing place cannot be
            // the reason why the deletion is dropped.
            waitForTask(cache->refresh());
        }
        if (c.confirm)
            find<QAbstractButton>(QStringLiteral("confirm-delete-place"))->click();
        else
            find<QAbstractButton>(QStringLiteral("cancel-delete-place"))->click();
        ASSERT_TRUE(spinUntil([&] { return done; }, 5000));
        // Cancelling and an account change both end without a call and without an error: the list
        // stays empty and `failure` stays null.
        EXPECT_EQ(deleted.size(), c.sent ? 1 : 0);
        EXPECT_EQ(bool(failure), c.fails);
        EXPECT_EQ(store.listenerCount(), listenersBefore) << "stops listening in every outcome";
        if (c.sent && !c.fails)
            EXPECT_TRUE(spinUntil([&] { return cache->places().isEmpty(); }, 5000))
                << "the cache is refreshed";
        // The dialog has to be gone before the next round, or find() would return the old button
        // there.
        ASSERT_TRUE(spinUntil([&] { return !find(QStringLiteral("confirm-delete-place")); }, 5000));
    }
}

TEST_F(Rows, TheRowShowsHeaderOnlyWithoutSwipeAndCompactWhileThePanelIsOpen)
{
    // With neither a toggle nor actions there is nothing to swipe, so the tile holds the bare
    // header.
    PlaceListTileOptions plain;
    plain.place = store.places[0];
    PlaceListTile tile(plain);
    EXPECT_FALSE(tile.swipeRow());
    ASSERT_TRUE(tile.header());
    EXPECT_TRUE(tile.header()->leading() && tile.header()->trailing());

    struct Case {
        const char* name;
        std::optional<int> rows;
        bool compact;
        bool location;
        std::optional<int> addressLimit;
        bool address;
    };
    // Unset rows behave like three and keep the address, two rows drop it, and one row has no
    // location text at all, compact or not.
    const Case cases[] = {
        { "rows none", std::nullopt, false, true, std::nullopt, true },
        { "rows 2", 2, false, true, std::nullopt, false },
        { "rows 1", 1, false, false, std::nullopt, false },
        { "rows 1 compact", 1, true, false, std::nullopt, false },
        { "rows 3 compact", 3, true, true, 2, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaceListTileOptions options;
        options.place = store.places[0];
        options.rows = c.rows;
        PlaceRowHeader header(options, c.compact);
        EXPECT_EQ(bool(header.location()), c.location);
        // Compact is decided apart from the rows: it takes away the symbol and the chevron and
        // limits the name to two lines, which otherwise has no limit.
        EXPECT_EQ(header.leading() == nullptr, c.compact);
        EXPECT_EQ(header.trailing() == nullptr, c.compact);
        EXPECT_EQ(header.title()->maxLines(), c.compact ? std::optional<int>(2) : std::nullopt);
        if (header.location())
            EXPECT_EQ(header.location()->lines().addressLine.has_value(), c.address);
    }

    // A place without id is keyed by its name; `below` sits in the same card.
    PlaceListTileOptions unsaved;
    unsaved.place = store.places[1];
    unsaved.place.id.reset();
    unsaved.onToggleStatus = []() -> QCoro::Task<void> { co_return; };
    // `below` is a function that makes the widget, so the tile gets a new one of its own when it
    // builds the card.
    unsaved.below = [] { return new QLabel(QStringLiteral("strip")); };
    PlaceListTile keyed(unsaved);
    ASSERT_TRUE(keyed.swipeRow() && keyed.belowWidget());
    // The id is missing, so the name completes the key: "archive-place-" and "Brera". Two unsaved
    // places with the same name would share it.
    EXPECT_EQ(keyed.swipeRow()->identity(), QStringLiteral("archive-place-Brera"));
    // Having the same parent is what places the strip in the card next to the swipe row and not
    // inside the part that slides.
    EXPECT_EQ(keyed.belowWidget()->parentWidget(), keyed.swipeRow()->parentWidget());
}

TEST_F(Rows, ARowBoundToAnotherPlaceShowsItAndTapsIt)
{
    QStringList tapped;
    const auto optionsFor = [&](const SavedPlace& place, std::optional<int> rows) {
        PlaceListTileOptions options;
        options.place = place;
        options.rows = rows;
        // The name is copied into the closure, because the tile keeps the handler longer than the
        // `place` reference is valid.
        options.onTap = [&tapped, name = place.name] { tapped << name; };
        return options;
    };
    SavedPlace other = stored(QStringLiteral("p3"), QStringLiteral("Navigli"));
    other.city = QStringLiteral("Milano");
    // Without an address this place has no second line, so the address of the row's former place
    // must disappear.
    other.address = QString();
    struct Step {
        const char* name;
        SavedPlace place;
        std::optional<int> rows;
        bool sameHeader;
    };
    // The header is kept as long as the old and the new rows both have a location text. Starting
    // from 3, the steps to 3 and 2 reuse it; going to 1 removes that text and going back to unset
    // brings it in again, so both build a new header.
    const Step steps[] = {
        { "another place", other, 3, true },
        { "two rows", store.places[0], 2, true },
        { "one row needs another layout", store.places[1], 1, false },
        { "back to three", store.places[0], std::nullopt, false },
    };
    auto* tile = new PlaceListTile(optionsFor(store.places[1], 3), page);
    page->layout()->addWidget(tile);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Kept only to compare addresses. It must not be followed after setOptions, which may have
        // replaced the header.
        PlaceRowHeader* before = tile->header();
        tile->setOptions(optionsFor(step.place, step.rows));
        settleEvents();
        EXPECT_EQ(tile->header() == before, step.sameHeader);
        EXPECT_EQ(tile->header()->title()->text(), step.place.name);
        // The expected lines are worked out with whatever country table is loaded at this moment,
        // possibly none, so the result does not depend on whether another test loaded it. One row
        // has no location text to ask.
        if (step.rows != 1)
            EXPECT_EQ(tile->header()->location()->lines(),
                placeLocationLines(
                    step.place, step.rows, countryLabels().loaded(), QStringLiteral("en"), textsOf(page)));
        // Cleared in each step, so a handler left over from the former place would show as a wrong
        // or an extra name.
        tapped.clear();
        QTest::mouseClick(tile->header(), Qt::LeftButton);
        EXPECT_EQ(tapped, QStringList { step.place.name });
    }
}

TEST_F(Rows, ASwipeRowBoundToAnotherPlaceKeepsItsWidgetsAndActsOnTheNewPlace)
{
    QStringList acted;
    // Each handler writes its kind and the name it was made for, so `acted` tells whether the row
    // runs the handlers of the new place or still those of the old one.
    const auto optionsFor = [&](const SavedPlace& place) {
        PlaceListTileOptions options;
        options.place = place;
        options.onTap = [&acted, name = place.name] { acted << QStringLiteral("tap ") + name; };
        options.onToggleStatus = [&acted, name = place.name]() -> QCoro::Task<void> {
            acted << QStringLiteral("status ") + name;
            co_return;
        };
        ArchiveSwipeAction edit;
        edit.label = QStringLiteral("Edit");
        edit.onPressed = [&acted, name = place.name]() -> QCoro::Task<void> {
            acted << QStringLiteral("edit ") + name;
            co_return;
        };
        options.actions = { edit };
        return options;
    };
    auto* tile = new PlaceListTile(optionsFor(store.places[0]), page);
    page->layout()->addWidget(tile);
    settleEvents();
    // A QPointer turns null when its widget is deleted, which lets the end of this test see that
    // the row is gone without touching it.
    QPointer<ArchiveSwipeRow> swipe = tile->swipeRow();
    PlaceRowHeader* header = tile->header();
    ASSERT_TRUE(swipe && header);

    SavedPlace other = stored(QStringLiteral("p3"), QStringLiteral("Navigli"));
    other.visitStatus = QStringLiteral("visited");
    tile->setOptions(optionsFor(other));
    settleEvents();
    // The same widgets as before now show the new place. Names, keys and handlers all have to be
    // replaced with it, or the row would act on the place it showed earlier.
    EXPECT_EQ(tile->swipeRow(), swipe);
    EXPECT_EQ(tile->header(), header);
    EXPECT_EQ(header->title()->text(), QStringLiteral("Navigli"));
    EXPECT_EQ(swipe->identity(), QStringLiteral("archive-place-p3"));
    EXPECT_EQ(swipe->objectName(), QStringLiteral("archive-place-p3"));
    EXPECT_TRUE(swipe->config().visited);
    // The handler never waits for anything, so its entry is in the list as soon as the call
    // returns. The same holds for the edit action below.
    swipe->config().onStatus();
    swipe->config().actions.at(0).onPressed();
    QTest::mouseClick(header, Qt::LeftButton);
    EXPECT_EQ(acted,
        (QStringList { QStringLiteral("status Navigli"), QStringLiteral("edit Navigli"),
            QStringLiteral("tap Navigli") }));

    // A row whose actions change kind is built anew.
    PlaceListTileOptions fewer = optionsFor(store.places[1]);
    // The toggle stays and only the edit action goes, so the row can still be swiped but needs a
    // different set of buttons.
    fewer.actions.clear();
    tile->setOptions(fewer);
    settleEvents();
    // The old row is really deleted once events have settled, so no pointer to it may be kept
    // across such a change.
    EXPECT_TRUE(swipe.isNull());
    EXPECT_EQ(tile->header()->title()->text(), store.places[1].name);
}

TEST_F(Rows, TappingTheHeaderByMouseOrKeyboardOpens)
{
    int taps = 0;
    PlaceListTileOptions options;
    options.place = store.places[0];
    options.onTap = [&] { ++taps; };
    auto* tile = new PlaceListTile(options, page);
    page->layout()->addWidget(tile);
    settleEvents();
    QTest::mouseClick(tile->header(), Qt::LeftButton);
    // The key reaches the header only if it has the focus. Together with the click before, Return
    // brings the count to 2.
    tile->header()->setFocus();
    QTest::keyClick(tile->header(), Qt::Key_Return);
    EXPECT_EQ(taps, 2);
}

TEST_F(Rows, RowsMenuOffersThreeChoicesAndStoresNothing)
{
    QList<int> chosen;
    // The first argument is the present choice, which is why the entry at index 1, "2 lines", is
    // the checked one.
    PlaceInfoRowsMenu menu(
        2, [&](int rows) { chosen << rows; }, page);
    EXPECT_EQ(menu.objectName(), QStringLiteral("place-info-rows-menu"));
    EXPECT_EQ(menu.toolTip(), QStringLiteral("Information"));
    const QList<QAction*> actions = menu.rowsMenu()->actions();
    // An ASSERT, because the entries are used by index below.
    ASSERT_EQ(actions.size(), 3);
    QStringList keys, texts;
    for (QAction* action : actions) {
        keys << action->objectName();
        texts << action->text();
    }
    // The extra parentheses keep the commas inside the braces from being taken as separate macro
    // arguments.
    EXPECT_EQ(keys, (QStringList { "place-info-rows-1", "place-info-rows-2", "place-info-rows-3" }));
    EXPECT_EQ(texts, (QStringList { "1 line", "2 lines", "3 lines" }));
    EXPECT_TRUE(actions[1]->isChecked());
    EXPECT_FALSE(actions[0]->isChecked() || actions[2]->isChecked());
    // The menu only reports the number through the callback. Saving the choice is left to its
    // owner.
    actions[2]->trigger();
    EXPECT_EQ(chosen, (QList<int> { 3 }));
}

TEST_F(Rows, CollectionRowCompactKeepsOnlyTheName)
{
    // Counted over both rounds, one click each, so the 2 at the end shows that the compact row can
    // be tapped as well.
    int taps = 0;
    for (const bool compact : { false, true }) {
        SCOPED_TRACE(compact ? "compact" : "regular");
        CollectionListTile::Options options;
        options.name = QStringLiteral("Wine bars of Milan");
        options.icon = QStringLiteral("☕");
        options.count = 12;
        options.color = 0xFF2463EB;
        options.compact = compact;
        options.onTap = [&] { ++taps; };
        auto* row = new CollectionListTile(options, page);
        EXPECT_EQ(bool(row->iconWidget()), !compact);
        EXPECT_EQ(bool(row->countLabel()), !compact);
        // Compact allows the name four lines, twice as many as a compact place row.
        EXPECT_EQ(row->nameWidget()->maxLines(), compact ? std::optional<int>(4) : std::nullopt);
        if (!compact) {
            EXPECT_EQ(row->countLabel()->text(), QStringLiteral("12"));
            // The colour option 0xFF2463EB without its alpha byte gives the red, green and blue
            // expected here.
            EXPECT_EQ(row->iconWidget()->color(), QColor(0x24, 0x63, 0xEB));
        }
        // Names of differing length may make the row taller, but it never gets lower than 76
        // pixels, compact or not.
        EXPECT_GE(row->heightForWidth(400), 76);
        QTest::mouseClick(row, Qt::LeftButton);
        // Removes the row from the page at once, so the next round does not have both.
        delete row;
    }
    EXPECT_EQ(taps, 2);
}

TEST_F(Rows, PlaceAndCollectionRowsPadTheirStartAndEndEitherWay)
{
    // The symbol stands 16 pixels in from the row's start and the chevron 8 (a place) or 4 (a
    // collection) from its end, as the painted rows under them have it: right to left too, and
    // when the page turns after the rows were made. A row left padded as left to right stood
    // beside its painted row, a few pixels off.
    for (const bool turned : { false, true }) {
        for (const Qt::LayoutDirection direction : { Qt::LeftToRight, Qt::RightToLeft }) {
            SCOPED_TRACE(std::string(direction == Qt::RightToLeft ? "right to left" : "left to right")
                + (turned ? ", turned after" : ""));
            QWidget frame;
            installLocalizations(&frame);
            // In the turned rounds the rows are made and shown in the default direction and the
            // page is switched afterwards, so they have to pad themselves anew on the change.
            if (!turned)
                frame.setLayoutDirection(direction);
            auto* layout = new QVBoxLayout(&frame);
            PlaceListTileOptions place;
            place.place = store.places[0];
            auto* placeRow = new PlaceRowHeader(place, false);
            CollectionListTile::Options collection;
            collection.name = QStringLiteral("Museums");
            collection.icon = QStringLiteral("🏛");
            auto* collectionRow = new CollectionListTile(collection);
            // The layout hands both rows to the frame, which deletes them at the end of each
            // round.
            layout->addWidget(placeRow);
            layout->addWidget(collectionRow);
            frame.resize(400, 300);
            frame.show();
            if (turned)
                frame.setLayoutDirection(direction);
            settleEvents();

            // `end` is the distance of the chevron from the row's end, which differs between the
            // two kinds; the 16 at the start is the same for both.
            const struct {
                QWidget* row;
                QWidget* leading;
                QWidget* chevron;
                int end;
            } rows[] = {
                { placeRow, placeRow->findChild<QWidget*>(QStringLiteral("place-row-leading")),
                    placeRow->findChild<QWidget*>(QStringLiteral("place-row-chevron")), 8 },
                { collectionRow, collectionRow->iconWidget(),
                    collectionRow->findChild<QWidget*>(QStringLiteral("collection-row-chevron")), 4 },
            };
            for (const auto& row : rows) {
                SCOPED_TRACE(row.row->objectName().toStdString());
                ASSERT_NE(row.leading, nullptr);
                ASSERT_NE(row.chevron, nullptr);
                // Both parts may sit inside nested widgets, so their corners are mapped to the row
                // before distances are measured.
                const QRect leading(row.leading->mapTo(row.row, QPoint(0, 0)), row.leading->size());
                const QRect chevron(row.chevron->mapTo(row.row, QPoint(0, 0)), row.chevron->size());
                const int width = row.row->width();
                if (direction == Qt::LeftToRight) {
                    EXPECT_EQ(leading.left(), 16);
                    // QRect::right() is the last pixel inside the rectangle, hence the extra 1: in
                    // a row 300 wide, a chevron whose last pixel is 291 leaves 300 - 1 - 291 = 8.
                    EXPECT_EQ(width - 1 - chevron.right(), row.end);
                } else {
                    // Right to left the sides change places: the symbol is measured from the right
                    // edge, and the chevron's distance from the end is simply its left().
                    EXPECT_EQ(width - 1 - leading.right(), 16);
                    EXPECT_EQ(chevron.left(), row.end);
                }
            }
        }
    }
}

TEST_F(Rows, NamesLineUpWhateverTheSymbol)
{
    // The yellow pin of a place to visit, a visited default, and two emoji of their own widths.
    const struct {
        const char* name;
        QString icon;
        std::optional<QString> status;
    } kinds[] = {
        { "pin", kDefaultPlaceIcon, std::nullopt },
        { "visited default", kDefaultPlaceIcon, QStringLiteral("visited") },
        { "museum", QStringLiteral("🏛"), std::nullopt },
        { "flag", QStringLiteral("🇮🇹"), QStringLiteral("visited") },
    };
    QList<PlaceListTile*> tiles;
    for (const auto& kind : kinds) {
        // The kind's name serves as both id and place name, so the text printed on a failure says
        // which symbol pushed the name aside.
        SavedPlace place
            = stored(QString::fromLatin1(kind.name), QString::fromLatin1(kind.name), kind.status);
        place.icon = kind.icon;
        PlaceListTileOptions options;
        options.place = place;
        auto* tile = new PlaceListTile(options, page);
        page->layout()->addWidget(tile);
        tiles.append(tile);
    }
    settleEvents();
    // Measured in the page and not in the tile, so that rows are compared by where the eye sees
    // the names begin.
    const auto nameX = [this](PlaceListTile* tile) {
        return tile->findChild<QWidget*>(QStringLiteral("place-row-name"))->mapTo(page, QPoint(0, 0)).x();
    };
    // The names have to start at the same x as in the first row. A symbol column that followed the
    // width of its emoji would shift them.
    for (PlaceListTile* tile : tiles)
        EXPECT_EQ(nameX(tile), nameX(tiles.first()))
            << tile->findChild<QWidget*>("place-row-name")->accessibleName().toStdString();
}

namespace {

// How many pixels differ from the background in `image`.
int inkOf(const QImage& image)
{
    // The corner pixel counts as background, so no letter may touch it. Here the text stands at
    // the right with 20 spare pixels, which keeps the left edge empty.
    const QRgb background = image.pixel(0, 0);
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ink += image.pixel(x, y) != background;
    return ink;
}

} // namespace

// A Latin typeface leaves Arabic letters to a fallback face that stands taller: the location line
// is as tall as its tallest letters, so that none is cut off, in the platform's face and in a face
// the program carries.
TEST(PlaceLocationLine, ArabicBesideLatinIsNotCutOff)
{
    // The face has to be loaded before resolvedFontFamily is asked for it in the loop below.
    ASSERT_TRUE(loadTypeface(AppTypeface::montserrat));
    // An empty family stands for the platform's default font.
    for (const QString& family : { QString(), resolvedFontFamily(AppTypeface::montserrat) }) {
        SCOPED_TRACE(family.toStdString());
        // Both orders are tried, so the taller Arabic letters come once after and once before the
        // Latin word.
        for (const QString& text :
            { QStringLiteral("Coimbra \u00B7 البرتغال"), QStringLiteral("البرتغال \u00B7 Coimbra") }) {
            QFont font = family.isEmpty() ? QFont() : QFont(family);
            font.setPixelSize(13);
            ClampedText line(text);
            line.setFont(font);
            line.setLayoutDirection(Qt::RightToLeft);
            line.setColor(Qt::black);
            line.setAttribute(Qt::WA_DontShowOnScreen);
            // The 20 pixels beyond the hint make sure that the text is neither wrapped nor
            // shortened, so height alone can cut it.
            const int width = line.sizeHint().width() + 20;
            // This is the height under test: what the line itself asks for at the given width.
            const int height = line.heightForWidth(width);
            QImage own(width, height, QImage::Format_RGB32);
            own.fill(Qt::white);
            line.resize(width, height);
            line.render(&own, QPoint(), QRegion(), QWidget::DrawChildren); // on the white, as the reference
            // The same line laid out alike and drawn where nothing clips it, on a whole pixel as
            // the line draws it: a cut letter leaves less ink in the line.
            QImage whole(width, height * 3, QImage::Format_RGB32);
            whole.fill(Qt::white);
            {
                // AlignAbsolute keeps right as right. Without it Qt mirrors the alignment in
                // right-to-left text, and the reference would be drawn at the other side.
                QTextOption option(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignTop);
                option.setTextDirection(Qt::RightToLeft);
                option.setWrapMode(QTextOption::NoWrap);
                QTextLayout layout(text, line.font()); // as the widget resolves it
                layout.setTextOption(option);
                layout.beginLayout();
                QTextLine laid = layout.createLine();
                laid.setLineWidth(width);
                layout.endLayout();
                QPainter painter(&whole);
                painter.setPen(Qt::black);
                // Starts one line height down, which leaves free space above and below. The
                // baseline lands on a whole pixel: with a height of 20 and an ascent of 12.4 the
                // text starts at 20.6, and 20.6 + 12.4 = 33.
                layout.draw(&painter, QPointF(0, height + std::ceil(laid.ascent()) - laid.ascent()));
            }
            // Two blank pictures would have equal ink, so the line must have drawn something for
            // the next check to mean anything.
            EXPECT_GT(inkOf(own), 0);
            // The amounts are compared and not the pictures, because the reference is drawn lower
            // down in a taller image.
            EXPECT_EQ(inkOf(own), inkOf(whole)) << "height " << height;
        }
    }
}
