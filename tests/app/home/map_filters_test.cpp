/*
 * Checks the map's place filter in two layers: the value types that decide which saved places show
 * and which collections and tags are offered, then the sheet in which such a filter is edited. The
 * first three tests call the value types directly on hand-built data. The last one clicks through
 * the sheet inside a Navigator and reads the outcome from the captured task. Selected ids carry a
 * "collection:" or "tag:" prefix, and kOptions is the offered list shared by the matching,
 * narrowing and sheet tests.
 */
#include "home/map_filters.h"
#include "home/ui/map_filters_sheet.h"
#include "localization_scope.h"
#include "models/collection_presentation.h"
#include "support/task_capture.h"
#include "toolkit/list_row.h"
#include "toolkit/navigator.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// Parameters run from the one cases set most to the older single link, so a case names only the
// leading ones it needs. The id is the same for each place because no expectation here reads it.
SavedPlace place(std::optional<QString> status, QStringList collections = {}, QStringList tags = {},
    std::optional<QString> legacy = std::nullopt)
{
    SavedPlace p;
    p.id = QStringLiteral("p");
    p.visitStatus = std::move(status);
    p.collectionIds = std::move(collections);
    p.tagIds = std::move(tags);
    p.collectionId = std::move(legacy);
    return p;
}

// The order is part of the data: withAvailable() is expected to return its selection in this
// order, so c1 comes before t1.
const QList<MapCollectionFilter> kOptions { { "collection:c1", "Cafés", "☕" }, { "tag:t1", "museum", "🏛" },
    { "collection:c2", "Empty", "📁" } };

// processEvents() does not deliver deleteLater() deletions while no event loop runs, so they are
// sent by hand. It takes several rounds because handling one event can post another.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

TEST(MapFiltersTest, StatusAndAnyOfSelectionsDecideWhatShows)
{
    struct Case {
        MapPlaceFilters filters;
        SavedPlace place;
        bool shown;
    };
    // An empty selection sets no limit, and "all" sets none on the status. When both are given,
    // both must hold: { "visited", c1 } hides a wish that is in c1, although the collection
    // matches.
    const Case cases[] = {
        { { "wish", {} }, place(std::nullopt), true }, // no status counts as a wish
        { { "wish", {} }, place("wish"), true }, { { "wish", {} }, place("visited"), false },
        { { "visited", {} }, place(std::nullopt), false }, { { "visited", {} }, place("visited"), true },
        { { "all", { "collection:c1" } }, place(std::nullopt, {}, {}, "c1"), true }, // the older single link
        { { "all", { "collection:c1", "tag:t1" } }, place(std::nullopt, {}, { "t1" }), true }, // either one
        { { "all", { "tag:t1" } }, place(std::nullopt, { "t1" }), false }, // a collection id is not a tag
        { { "all", { "collection:c2" } }, place(std::nullopt, { "c1" }),
            false }, // an empty collection hides all
        { { "visited", { "collection:c1" } }, place("wish", { "c1" }), false },
        { { "all", { "collection:gone" } }, place(std::nullopt, { "gone" }),
            false }, // not offered: matches none
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.filters.matches(c.place, kOptions), c.shown)
            << c.filters.status.toStdString() << " " << c.filters.selected.join(',').toStdString();
}

// The two sources follow different rules: c4 is offered although no place is in it, while t2 is
// dropped because no place carries it. t1 is on both places and still appears once.
TEST(MapFiltersTest, OptionsOfferEveryCollectionAndTheUsedTagsSortedByLowerCaseName)
{
    const auto collection = [](const char* id, const char* name, const char* icon) {
        PlaceCollection c;
        c.id = id;
        c.name = name;
        c.icon = QString::fromUtf8(icon);
        return c;
    };
    const QList<PlaceCollection> collections { collection("c1", "beach days", "📍"),
        collection("c2", "Zoo", "🦁"), collection("c3", "Beach Bars", "  "),
        collection("c4", "empty", "📦") };
    const QList<PlaceTag> tags { { "t1", "Art", "🎨" }, { "t2", "unused", "❓" }, { "t3", "café", "📍" } };
    const QList<SavedPlace> places { place(std::nullopt, {}, { "t1" }),
        place("visited", {}, { "t3", "t1" }) };

    // By folded name the order is art, beach bars, beach days, café, empty, zoo, with tags and
    // collections mixed. The indexes used below rely on it.
    const QList<MapCollectionFilter> options = MapCollectionFilter::options(collections, tags, places);
    QStringList ids;
    for (const MapCollectionFilter& option : options)
        ids << option.id;
    // "Beach Bars" and "beach days" sit together whatever their case; the unused tag is not offered.
    EXPECT_EQ(ids,
        QStringList(
            { "tag:t1", "collection:c3", "collection:c1", "tag:t3", "collection:c4", "collection:c2" }));
    EXPECT_EQ(options[1].icon, suggestedCollectionIcon("Beach Bars")) << "a blank icon gets the suggestion";
    EXPECT_EQ(options[2].icon, suggestedCollectionIcon("beach days")) << "so does the pin";
    // This one is the tag t3, so a tag with the pin is treated like a collection with it.
    EXPECT_EQ(options[3].icon, suggestedCollectionIcon("café"));
    EXPECT_EQ(options[5].icon, "🦁");
}

TEST(MapFiltersTest, SelectionsNoLongerOfferedDropOut)
{
    const MapPlaceFilters filters { "all", { "tag:t1", "collection:gone", "collection:c1" } };
    // Narrowing returns a new filter and leaves the given one as it was: { t1, gone, c1 } becomes
    // { c1, t1 }.
    const MapPlaceFilters narrowed = filters.withAvailable(kOptions);
    EXPECT_EQ(narrowed.selected, QStringList({ "collection:c1", "tag:t1" })) << "in the options' order";
    EXPECT_TRUE(narrowed.active());
    // The deleted collection was the only choice: the filter shows everything and is not active.
    const MapPlaceFilters onlyGone { "all", { "collection:gone" } };
    EXPECT_FALSE(onlyGone.withAvailable(kOptions).active());
    // The selection ends up empty here too, but the status "wish" still limits the places, which
    // keeps the filter active.
    EXPECT_TRUE((MapPlaceFilters { "wish", { "collection:gone" } }).withAvailable(kOptions).active());
}

TEST(MapFiltersSheetTest, WorksOnCopiesUntilApply)
{
    QWidget root;
    installLocalizations(&root);
    auto* layout = new QVBoxLayout(&root);
    auto* navigator = new Navigator(&root);
    layout->addWidget(navigator);
    // The sheet is opened from a widget inside the navigator, so a page must be on it before
    // show() is called.
    navigator->pushRoute(new Route(new QWidget, Route::Kind::page));
    root.resize(600, 800);
    root.show();
    const MapPlaceFilters given { "visited", { "tag:t1" } };
    const auto find = [&](const char* name) { return root.findChild<ListRow*>(QString::fromLatin1(name)); };
    const auto click = [&](QWidget* widget) {
        QTest::mouseClick(widget, Qt::LeftButton);
        settle();
    };
    // The row is used without a null check, so the sheet has to be on screen, after settle(),
    // before this is called.
    const auto checked = [&](const char* name) { return find(name)->findChild<QCheckBox*>()->isChecked(); };

    // Reset, then the × button: the previous filter stays.
    auto closed = capture(MapFiltersSheet::show(navigator->currentRoute()->content(), given, kOptions));
    settle();
    EXPECT_FALSE(checked("map-all-collections"));
    EXPECT_TRUE(checked("map-collection-tag:t1"));
    click(root.findChild<QPushButton*>("reset-map-filters"));
    EXPECT_TRUE(checked("map-all-collections"));
    click(root.findChild<QToolButton*>("close-map-filters"));
    ASSERT_TRUE(closed->done);
    // The task's value is itself an optional: finished but empty means the sheet was closed
    // without applying.
    EXPECT_FALSE(*closed->value);

    // Edits applied: status, two collections, and "All collections" emptying them again.
    auto applied = capture(MapFiltersSheet::show(navigator->currentRoute()->content(), given, kOptions));
    settle();
    click(find("map-status-wish"));
    // This drops the tag t1 that came with the given filter, so the clicks below start from an
    // empty selection.
    click(find("map-all-collections"));
    EXPECT_TRUE(checked("map-all-collections"));
    click(find("map-all-collections"));
    EXPECT_TRUE(checked("map-all-collections")) << "it cannot be unchecked by itself";
    // Each click toggles: c2 on, c1 on, c2 off, t1 on. What remains is c1 and t1.
    click(find("map-collection-collection:c2"));
    click(find("map-collection-collection:c1"));
    click(find("map-collection-collection:c2"));
    click(find("map-collection-tag:t1"));
    EXPECT_FALSE(checked("map-all-collections"));
    click(root.findChild<QPushButton*>("apply-map-filters"));
    ASSERT_TRUE(applied->done && *applied->value);
    EXPECT_EQ(**applied->value, (MapPlaceFilters { "wish", { "collection:c1", "tag:t1" } }));
}
