// What the tag manager, a collection's and a tag's page and the collection dialogs show, compared
// with their stored dumps.
#include "localization_scope.h"
#include "places/ui/collection_contents_page.h"
#include "places/ui/collection_dialogs.h"
#include "places/ui/tag_manager_page.h"
#include "services/places_store_fake.h"
#include "state/places_state.h"
#include "support/page_dump.h"
#include "support/recording_map.h"
#include "support/spin_until.h"
#include "support/task_wait.h"
#include "toolkit/navigator.h"
#include "toolkit/theme.h"
#include "ui/theme/orvanta_theme.h"

#include <QApplication>
#include <QDir>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::RecordingMap;
using orvanta::test::spinUntil;
using orvanta::test::waitForTask;

namespace {

// Compares pages and dialogs, drawn in a window of fixed size, with stored dumps. SetUp fills an
// in-memory store with three places that share one collection and one tag, and loads them into the
// PlacesState cache. The contents pages read that cache, while the tag manager is given the store
// itself. A test pushes a route or starts a dialog, dumps the whole host through render, and pops
// before showing the next one, so that a dump holds only the screen it names.
struct CollectionRenders : ::testing::Test {
    QWidget host;
    Navigator* navigator = nullptr;
    InMemoryPlacesStore store;
    std::unique_ptr<PlacesState> cache;
    ValueNotifier<NameOrder> order { NameOrder::ascending };
    ValueNotifier<int> rows { 2 };

    void SetUp() override
    {
        // Style, texts, theme and size are set before the first route, so that all pages are built
        // under the same conditions as their dumps.
        Theme::installStyle();
        installLocalizations(&host);
        Theme::apply(&host, orvantaTheme(Appearance {}));
        host.setAutoFillBackground(true);
        host.resize(480, 760);
        navigator = new Navigator(&host);
        navigator->resize(host.size());
        auto* first = new QWidget;
        navigator->pushRoute(new Route(first, Route::Kind::page, QStringLiteral("first")));
        // The names are out of alphabetical order on purpose: with ascending order Brera comes
        // before Duomo, so a page that skipped sorting would not match.
        const QStringList names
            = { QStringLiteral("Duomo"), QStringLiteral("Brera"), QStringLiteral("Navigli") };
        for (int i = 0; i < names.size(); ++i) {
            SavedPlace place;
            place.id = QStringLiteral("p%1").arg(i);
            place.name = names[i];
            place.city = QStringLiteral("Milan");
            place.country = QStringLiteral("IT");
            // Each place gets a point of its own, at latitudes 45.46, 45.47 and 45.48, so that
            // they do not fall on one spot on the map.
            place.point = PlacePoint { 45.46 + i * 0.01, 9.19 };
            place.collectionIds = { QStringLiteral("c1") };
            place.tagIds = { QStringLiteral("t1") };
            store.places.append(place);
        }
        store.collections = { PlaceCollection {
            QStringLiteral("c1"), QStringLiteral("Milan weekend"), {}, QStringLiteral("🏙️") } };
        // No place carries t2, so the tag manager also has a tag without places to show.
        store.tags
            = { PlaceTag { QStringLiteral("t1"), QStringLiteral("Museums"), QStringLiteral("🏛️") },
                  PlaceTag { QStringLiteral("t2"), QStringLiteral("Food"), QStringLiteral("🍽️") } };
        cache = std::make_unique<PlacesState>(&store);
        // The contents pages are dumped without any waiting, so the cache has to be filled before
        // they are built.
        waitForTask(cache->refresh());
        host.show();
    }
    void TearDown() override { cache->dispose(); }

    ::testing::AssertionResult render(const QString& name) { return test::matchesPageDump(host, name); }

    // The options point to the fixture's cache, order and rows, so a page built from them must not
    // be used after the fixture is gone. With category false the id names a collection, with true
    // a tag.
    CollectionContentsPage::Options contents(const QString& id, bool category)
    {
        CollectionContentsPage::Options options;
        options.placesState = cache.get();
        options.id = id;
        options.category = category;
        options.mapBuilder = [](const MapScene& scene) { return new RecordingMap(scene); };
        options.order = &order;
        options.rows = &rows;
        options.canAdd = [] { return true; };
        return options;
    }
};

} // namespace

TEST_F(CollectionRenders, TagManagerInBothModes)
{
    for (const bool collectionsMode : { false, true }) {
        TagManagerPage::Options options;
        options.store = &store;
        options.collectionsMode = collectionsMode;
        options.collections = store.collections;
        options.selectedTags = { QStringLiteral("t1") };
        auto* page = new TagManagerPage(options);
        navigator->pushRoute(new Route(page, Route::Kind::page));
        // The tag manager loads by itself after it is pushed. A dump taken earlier would show its
        // loading state.
        ASSERT_TRUE(spinUntil([&] { return page->phase() == TagManagerPage::Phase::loaded; }));
        EXPECT_TRUE(render(collectionsMode ? QStringLiteral("tag-manager-collections")
                                           : QStringLiteral("tag-manager-tags")));
        navigator->pop();
    }
}

TEST_F(CollectionRenders, CollectionAndTagPages)
{
    navigator->pushRoute(
        new Route(new CollectionContentsPage(contents(QStringLiteral("c1"), false)), Route::Kind::page));
    EXPECT_TRUE(render(QStringLiteral("collection-contents")));
    navigator->pop();
    // The same page class serves tags: only the id and the category flag differ from the
    // collection above.
    navigator->pushRoute(
        new Route(new CollectionContentsPage(contents(QStringLiteral("t1"), true)), Route::Kind::page));
    EXPECT_TRUE(render(QStringLiteral("collection-contents-tag-map")));
}

TEST_F(CollectionRenders, Dialogs)
{
    QWidget* page = navigator->currentRoute()->content();
    // The page goes in as a parameter and not as a capture: parameters are copied into the
    // coroutine frame, while captures would die with the temporary lambda at the end of this
    // statement, with the dialog still open.
    runDetached(
        [](QWidget* context) -> QCoro::Task<void> { co_await showCollectionNameDialog(context); }(page));
    EXPECT_TRUE(render(QStringLiteral("collection-new-dialog")));
    // Nobody waits for the dialog's result here, so popping its route is enough to clear the
    // screen.
    navigator->pop();
    runDetached([](QWidget* context) -> QCoro::Task<void> {
        // The callback only fills the parameter, as the dialog is drawn and closed without a
        // confirm.
        co_await showRenameCollectionDialog(context, QStringLiteral("Milan weekend"), QStringLiteral("📍"),
            kCollectionNameMaxLength, [](QString, QString) -> QCoro::Task<void> { co_return; });
    }(page));
    EXPECT_TRUE(render(QStringLiteral("collection-rename-dialog")));
    navigator->pop();
    runDetached([](QWidget* context) -> QCoro::Task<void> {
        co_await showDeleteCollectionDialog(
            context, QStringLiteral("Milan weekend"), []() -> QCoro::Task<void> { co_return; });
    }(page));
    EXPECT_TRUE(render(QStringLiteral("collection-delete-dialog")));
    navigator->pop();
}
