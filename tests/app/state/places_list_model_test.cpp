// The places as rows: every change of the cache reaches the views as the smallest row signal that
// describes it, the rows always equal the cache's places, and searching, filtering and ordering happen
// in the proxy over the same rows.
#include "core/clock.h"
#include "services/places_store_fake.h"
#include "state/places_list_model.h"
#include "state/places_state.h"
#include "support/store_support.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QLoggingCategory>

using namespace orvanta;
using namespace orvanta::test;
using supabase::test::await;

namespace {

SavedPlace stored(const QString& id, const QString& name, QString status = {})
{
    SavedPlace place;
    place.id = id;
    place.name = name;
    place.point = { 45.0, 9.0 };
    if (!status.isEmpty())
        place.visitStatus = status;
    return place;
}

QStringList namesOf(const QAbstractItemModel& model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names.append(model.index(row, 0).data().toString());
    return names;
}

QStringList namesOf(const QList<SavedPlace>& places)
{
    QStringList names;
    for (const SavedPlace& place : places)
        names.append(place.name);
    return names;
}

// The model tester's complaints, which it only logs.
QStringList& testerComplaints()
{
    static QStringList complaints;
    return complaints;
}

void keepTesterComplaints(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtDebugMsg && context.category && QByteArray(context.category) == "qt.modeltest")
        testerComplaints().append(message);
}

// What the views heard, in order: "inserted 0-1", "changed 2-2", "removed 1-1", "reset".
struct RowSignals {
    QStringList heard;
    explicit RowSignals(QAbstractItemModel& model)
    {
        const auto range = [this](const char* what) {
            return [this, what](const QModelIndex&, int first, int last) {
                heard.append(QStringLiteral("%1 %2-%3").arg(QLatin1String(what)).arg(first).arg(last));
            };
        };
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model, range("inserted"));
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &model, range("removed"));
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &model,
            [this](const QModelIndex& first, const QModelIndex& last) {
                heard.append(QStringLiteral("changed %1-%2").arg(first.row()).arg(last.row()));
            });
        QObject::connect(&model, &QAbstractItemModel::modelReset, &model, [this] { heard.append("reset"); });
        QObject::connect(
            &model, &QAbstractItemModel::layoutChanged, &model, [this] { heard.append("layout"); });
    }
};

struct PlacesListModelTest : ::testing::Test {
    FakeClock clock;
    InMemoryPlacesStore store;
    std::unique_ptr<PlacesState> cache;
    QtMessageHandler previousHandler = nullptr;

    void SetUp() override
    {
        testerComplaints().clear();
        const QtMessageHandler was = qInstallMessageHandler(keepTesterComplaints);
        if (was != keepTesterComplaints)
            previousHandler = was;
        store.setUser(QStringLiteral("user-1"));
        store.offersChanges = true;
        store.places = { stored(QStringLiteral("c"), QStringLiteral("Como"), QStringLiteral("visited")),
            stored(QStringLiteral("b"), QStringLiteral("Bergamo")),
            stored(QStringLiteral("a"), QStringLiteral("Ålesund"), QStringLiteral("wish")) };
        cache = std::make_unique<PlacesState>(&store, clock);
        await(cache->refreshUnlessFresh());
    }
    void TearDown() override
    {
        if (cache)
            cache->dispose();
        cache.reset();
        qInstallMessageHandler(previousHandler);
        EXPECT_EQ(testerComplaints(), QStringList {});
    }
    void staleCheck()
    {
        clock.advance(PlacesState::kStaleAfterMs);
        await(cache->refreshIfStale());
    }
};

TEST_F(PlacesListModelTest, EachChangeReachesTheViewsAsRowsNeverAsAResetForOnePlace)
{
    struct Case {
        const char* name;
        std::function<void(PlacesListModelTest&)> change;
        QStringList heard;
    };
    const QList<Case> cases {
        { "an edit",
            [](PlacesListModelTest& t) {
                SavedPlace place = t.store.places[1];
                place.name = QStringLiteral("Bergamo Alta");
                t.cache->applyStoredPlace(place);
            },
            { "changed 1-1" } },
        { "the visit status toggled",
            [](PlacesListModelTest& t) { await(t.cache->toggleVisitStatus(QStringLiteral("a"))); },
            { "changed 2-2" } },
        { "a new place", [](PlacesListModelTest& t) { t.cache->applyStoredPlace(stored("d", "Dervio")); },
            { "inserted 0-0" } },
        { "a deletion", [](PlacesListModelTest& t) { t.cache->removePlace(QStringLiteral("b")); },
            { "removed 1-1" } },
        { "places added and deleted elsewhere",
            [](PlacesListModelTest& t) {
                t.store.places.removeAt(2);
                t.store.places.removeAt(0);
                t.store.places.prepend(stored("e", "Edolo"));
                t.store.places.prepend(stored("d", "Dervio"));
                t.store.touch(QStringLiteral("d"));
                t.store.touch(QStringLiteral("e"));
                t.staleCheck();
            },
            // Neighbours go and come as one run each.
            { "removed 2-2", "removed 0-0", "inserted 0-1" } },
        { "a full reload", [](PlacesListModelTest& t) { await(t.cache->refresh()); }, { "reset" } },
        { "a sign-out",
            [](PlacesListModelTest& t) {
                t.store.setUser(std::nullopt);
                QCoreApplication::processEvents();
            },
            { "reset", "reset" } },
    };
    for (const Case& c : cases) {
        SetUp();
        PlacesListModel model(cache.get());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
        ASSERT_EQ(namesOf(model), namesOf(cache->places())) << c.name;
        RowSignals spy(model);
        c.change(*this);
        EXPECT_EQ(spy.heard, c.heard) << c.name;
        EXPECT_EQ(namesOf(model), namesOf(cache->places())) << c.name;
        for (int row = 0; row < model.rowCount(); ++row)
            EXPECT_EQ(model.placeAt(row), cache->places()[row]) << c.name << " row " << row;
        TearDown();
    }
}

TEST_F(PlacesListModelTest, RolesGiveTheRawValuesAndTheFoldedName)
{
    PlacesListModel model(cache.get());
    const QModelIndex first = model.index(2, 0);
    EXPECT_EQ(first.data(PlacesListModel::IdRole).toString(), QStringLiteral("a"));
    EXPECT_EQ(first.data(PlacesListModel::FoldedNameRole).toString(), foldedName(QStringLiteral("Ålesund")));
    EXPECT_EQ(first.data(PlacesListModel::VisitStatusRole).toString(), QStringLiteral("wish"));
    EXPECT_EQ(first.data(PlacesListModel::CacheRowRole).toInt(), 2);
    EXPECT_EQ(model.rowOfId(QStringLiteral("b")), 1);
    EXPECT_EQ(model.rowOfId(QStringLiteral("x")), -1);
    EXPECT_EQ(model.index(1, 0).data(PlacesListModel::VisitStatusRole).toString(), QString());
    // A model without a cache is an empty list.
    PlacesListModel none(nullptr);
    EXPECT_EQ(none.rowCount(), 0);
}

TEST_F(PlacesListModelTest, TheProxySearchesFiltersAndOrdersTheSameRows)
{
    store.places.append(stored(QStringLiteral("e"), QStringLiteral("aosta"), QStringLiteral("visited")));
    await(cache->refresh());
    PlacesListModel model(cache.get());
    PlacesFilterModel shown;
    shown.setSourceModel(&model);
    QAbstractItemModelTester tester(&shown, QAbstractItemModelTester::FailureReportingMode::Warning);
    const auto visited
        = [](const SavedPlace& place) { return place.visitStatus == QLatin1String("visited"); };

    struct Case {
        const char* name;
        QString search;
        bool onlyVisited;
        NameOrder order;
        QStringList names;
    };
    const QList<Case> cases {
        { "everything, the cache's order", {}, false, NameOrder::original,
            { "Como", "Bergamo", "Ålesund", "aosta" } },
        { "A to Z by folded name", {}, false, NameOrder::ascending,
            { "Ålesund", "aosta", "Bergamo", "Como" } },
        { "Z to A", {}, false, NameOrder::descending, { "Como", "Bergamo", "aosta", "Ålesund" } },
        { "search ignores case and accents", QStringLiteral(" ALE"), false, NameOrder::original,
            { "Ålesund" } },
        { "search inside names", QStringLiteral("o"), false, NameOrder::ascending,
            { "aosta", "Bergamo", "Como" } },
        { "every word must appear", QStringLiteral("co mo"), false, NameOrder::original, { "Como" } },
        { "search and filter", QStringLiteral("o"), true, NameOrder::descending, { "Como", "aosta" } },
        { "nothing found", QStringLiteral("zz"), false, NameOrder::original, {} },
    };
    for (const Case& c : cases) {
        shown.setSearch(c.search);
        shown.setPlaceFilter(c.onlyVisited ? std::function<bool(const SavedPlace&)>(visited) : nullptr);
        shown.setOrder(c.order);
        EXPECT_EQ(namesOf(shown), c.names) << c.name;
    }

    // A keystroke and a change of one place keep the source's rows; a renamed place moves in order.
    shown.setSearch({});
    shown.setPlaceFilter(nullptr);
    shown.setOrder(NameOrder::ascending);
    RowSignals source(model);
    shown.setSearch(QStringLiteral("b"));
    shown.setSearch({});
    SavedPlace renamed = store.places[1];
    renamed.name = QStringLiteral("Zogno");
    cache->applyStoredPlace(renamed);
    EXPECT_EQ(source.heard, QStringList { "changed 1-1" });
    EXPECT_EQ(namesOf(shown), (QStringList { "Ålesund", "aosta", "Como", "Zogno" }));
    EXPECT_EQ(shown.placeAt(3).id, QStringLiteral("b"));
    // A new place joins where its name sorts; a filter that hides it keeps it out.
    shown.setPlaceFilter(visited);
    cache->applyStoredPlace(stored(QStringLiteral("d"), QStringLiteral("Brescia")));
    EXPECT_EQ(namesOf(shown), (QStringList { "aosta", "Como" }));
    shown.setPlaceFilter(nullptr);
    EXPECT_EQ(namesOf(shown), (QStringList { "Ålesund", "aosta", "Brescia", "Como", "Zogno" }));
    // A change that keeps the name keeps the order, and is filtered again all the same.
    shown.setPlaceFilter(visited);
    await(cache->toggleVisitStatus(QStringLiteral("c")));
    EXPECT_EQ(namesOf(shown), QStringList { "aosta" });

    // What the views hear: a keystroke starts the shown rows over; one place's change is that row
    // (changed in place, or out where it stood and in where it now sorts).
    shown.setPlaceFilter(nullptr);
    RowSignals heard(shown);
    shown.setSearch(QStringLiteral("o"));
    EXPECT_EQ(heard.heard, QStringList { "reset" });
    EXPECT_EQ(namesOf(shown), (QStringList { "aosta", "Como", "Zogno" }));
    heard.heard.clear();
    await(cache->toggleVisitStatus(QStringLiteral("c")));
    EXPECT_EQ(heard.heard, QStringList { "changed 1-1" });
    heard.heard.clear();
    SavedPlace found = *cache->placeById(QStringLiteral("d"));
    found.name = QStringLiteral("Zola");
    cache->applyStoredPlace(found);
    EXPECT_EQ(heard.heard, QStringList { "inserted 3-3" }) << "renamed into the search";
    heard.heard.clear();
    SavedPlace moved = *cache->placeById(QStringLiteral("e"));
    moved.name = QStringLiteral("Zoo");
    cache->applyStoredPlace(moved);
    EXPECT_EQ(heard.heard, (QStringList { "removed 0-0", "inserted 3-3" }));
    EXPECT_EQ(namesOf(shown), (QStringList { "Como", "Zogno", "Zola", "Zoo" }));
    EXPECT_EQ(shown.rowOfId(QStringLiteral("e")), 3);
    EXPECT_EQ(shown.rowOfId(QStringLiteral("a")), -1) << "Ålesund holds no o";
}

} // namespace

TEST_F(PlacesListModelTest, LongNamesSortByEveryLetterNotOnlyTheirBeginning)
{
    // Names that part within the first letters, further in, and only past the sixteenth; a name that
    // is the beginning of another sorts first; equal names keep the cache's order.
    store.places = {
        stored(QStringLiteral("1"), QStringLiteral("Santa Maria Novella Firenze")),
        stored(QStringLiteral("2"), QStringLiteral("Museo di Roma Moderna")),
        stored(QStringLiteral("3"), QStringLiteral("Santa Maria Novella Arezzo")),
        stored(QStringLiteral("4"), QStringLiteral("Museo di Roma Antica")),
        stored(QStringLiteral("5"), QStringLiteral("Santa Maria Novella")),
        stored(QStringLiteral("6"), QStringLiteral("Museo")),
        stored(QStringLiteral("7"), QStringLiteral("MUSEO")),
    };
    await(cache->refresh());
    PlacesListModel model(cache.get());
    PlacesFilterModel shown;
    shown.setSourceModel(&model);
    shown.setOrder(NameOrder::ascending);
    const QStringList ascending { "Museo", "MUSEO", "Museo di Roma Antica", "Museo di Roma Moderna",
        "Santa Maria Novella", "Santa Maria Novella Arezzo", "Santa Maria Novella Firenze" };
    EXPECT_EQ(namesOf(shown), ascending);
    shown.setOrder(NameOrder::descending);
    QStringList descending { "Santa Maria Novella Firenze", "Santa Maria Novella Arezzo",
        "Santa Maria Novella", "Museo di Roma Moderna", "Museo di Roma Antica", "Museo", "MUSEO" };
    EXPECT_EQ(namesOf(shown), descending);
}
