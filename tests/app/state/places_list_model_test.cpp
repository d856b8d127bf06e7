// The places as rows: every change of the cache reaches the views as the smallest row signal that
// describes it, the rows always equal the cache's places, and searching, filtering and ordering happen
// in the proxy over the same rows.
#include "core/clock.h"
#include "models/folded_name.h"
#include "services/places_store_fake.h"
#include "state/places_list_model.h"
#include "state/places_state.h"
#include "support/spin_until.h"
#include "support/store_support.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QThreadPool>
#include <algorithm>
#include <optional>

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

bool visitedOnly(const SavedPlace& place)
{
    return place.visitStatus == QLatin1String("visited");
}

// A proxy over a list model of the cache, watched by the model tester once it has its rows.
struct ShownPlaces {
    PlacesListModel model;
    PlacesFilterModel shown;
    std::optional<QAbstractItemModelTester> tester;

    explicit ShownPlaces(PlacesState* cache, NameOrder order = NameOrder::original)
        : model(cache)
    {
        shown.setOrder(order);
        shown.setSourceModel(&model);
        tester.emplace(&shown, QAbstractItemModelTester::FailureReportingMode::Warning);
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
    // The fixture's places and a visited "aosta", which each name order and the visit filter place
    // apart from the others.
    void addAosta()
    {
        store.places.append(stored(QStringLiteral("e"), QStringLiteral("aosta"), QStringLiteral("visited")));
        await(cache->refresh());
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
    addAosta();
    ShownPlaces places(cache.get());
    PlacesFilterModel& shown = places.shown;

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
        shown.setPlaceFilter(c.onlyVisited ? std::function<bool(const SavedPlace&)>(visitedOnly) : nullptr);
        shown.setOrder(c.order);
        EXPECT_EQ(namesOf(shown), c.names) << c.name;
    }
}

TEST_F(PlacesListModelTest, OnePlaceChangedReachesTheProxyAsItsOwnRow)
{
    addAosta();
    ShownPlaces places(cache.get());
    PlacesFilterModel& shown = places.shown;

    // A keystroke and a change of one place keep the source's rows; a renamed place moves in order.
    shown.setOrder(NameOrder::ascending);
    RowSignals source(places.model);
    shown.setSearch(QStringLiteral("b"));
    shown.setSearch({});
    SavedPlace renamed = store.places[1];
    renamed.name = QStringLiteral("Zogno");
    cache->applyStoredPlace(renamed);
    EXPECT_EQ(source.heard, QStringList { "changed 1-1" });
    EXPECT_EQ(namesOf(shown), (QStringList { "Ålesund", "aosta", "Como", "Zogno" }));
    EXPECT_EQ(shown.placeAt(3).id, QStringLiteral("b"));
    // A new place joins where its name sorts; a filter that hides it keeps it out.
    shown.setPlaceFilter(visitedOnly);
    cache->applyStoredPlace(stored(QStringLiteral("d"), QStringLiteral("Brescia")));
    EXPECT_EQ(namesOf(shown), (QStringList { "aosta", "Como" }));
    shown.setPlaceFilter(nullptr);
    EXPECT_EQ(namesOf(shown), (QStringList { "Ålesund", "aosta", "Brescia", "Como", "Zogno" }));
    // A change that keeps the name keeps the order, and is filtered again all the same.
    shown.setPlaceFilter(visitedOnly);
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

namespace {

// What the list must show, worked out afresh from the cache: every word of the query inside the folded
// name, through the filter, by folded name with equal names in the cache's order.
QStringList expectedNames(const QList<SavedPlace>& places, const QString& query, bool onlyVisited,
    NameOrder order = NameOrder::ascending)
{
    const QStringList words = foldedName(query).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QList<int> rows;
    for (int row = 0; row < places.size(); ++row) {
        const QString name = foldedName(places[row].name);
        const bool found = std::all_of(
            words.cbegin(), words.cend(), [&](const QString& word) { return name.contains(word); });
        if (found && (!onlyVisited || places[row].visitStatus == QLatin1String("visited")))
            rows.append(row);
    }
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
        const int compared = foldedName(places[a].name).compare(foldedName(places[b].name));
        return order == NameOrder::descending ? compared > 0 : compared < 0;
    });
    QStringList names;
    for (const int row : rows)
        names.append(places[row].name);
    return names;
}

} // namespace

TEST_F(PlacesListModelTest, EachKeystrokeShowsWhatAFreshSearchWould)
{
    // Typing narrows the rows searched and deleting takes earlier results back; neither may show
    // anything but what a search from scratch shows, also after a place changed or the filter moved.
    store.places = { stored("1", "Café Central", "visited"), stored("2", "Caffè Nero"),
        stored("3", "Cafe 12", "visited"), stored("4", "Museo 12"), stored("5", "Paris Café Rouge"),
        stored("6", "Ålesund 21", "visited"), stored("7", "Musée d'Orsay"), stored("8", "Cafe 12") };
    await(cache->refresh());
    ShownPlaces places(cache.get(), NameOrder::ascending);
    PlacesFilterModel& shown = places.shown;
    bool onlyVisited = false;
    const auto setVisited = [&](bool only) {
        onlyVisited = only;
        shown.setPlaceFilter(only ? std::function<bool(const SavedPlace&)>(visitedOnly) : nullptr);
    };
    const auto rename = [&](const char* id, const char* name) {
        SavedPlace place = *cache->placeById(QString::fromLatin1(id));
        place.name = QString::fromUtf8(name);
        cache->applyStoredPlace(place);
    };

    struct Step {
        QString query;
        std::function<void()> before; // a change just before the keystroke
    };
    const QList<Step> steps {
        { "c" },
        { "ca" },
        { "caf" },
        { "CAFÉ" },
        { "cafe " },
        { "cafe 1" },
        { "cafe 12" },
        { "cafe 1" },
        { "cafe" },
        { "ca" },
        { "" },
        // Words that narrow in another order, a word that widens, a longer word in front.
        { "12" },
        { "12 mu" },
        { "mu 1" },
        { "2" },
        { "e 2" },
        { "ae" },
        // A place renamed into and out of kept results: they are searched again, not taken back.
        { "mu" },
        { "mus", [&] { rename("8", "Museum Cafe"); } },
        { "mu", [&] { rename("4", "Duomo"); } },
        { "mus" },
        { "" },
        // The visit filter meanwhile.
        { "caf", [&] { setVisited(true); } },
        { "cafe" },
        { "caf" },
        { "cafe", [&] { setVisited(false); } },
        { "caf" },
        { "c", [&] { await(cache->toggleVisitStatus(QStringLiteral("2"))); } },
        { "ca", [&] { cache->removePlace(QStringLiteral("1")); } },
        { "c" },
    };
    for (const Step& step : steps) {
        if (step.before)
            step.before();
        shown.setSearch(step.query);
        EXPECT_EQ(namesOf(shown), expectedNames(cache->places(), step.query, onlyVisited))
            << "\"" << step.query.toStdString() << "\"" << (onlyVisited ? " visited only" : "");
        for (int row = 0; row < shown.rowCount(); ++row)
            EXPECT_EQ(shown.rowOfId(*shown.placeAt(row).id), row) << step.query.toStdString();
    }
}

TEST_F(PlacesListModelTest, ALongListShowsItsFirstRowsInOrderAtOnceAndTheRestWhenTheWorkerIsDone)
{
    struct Threshold {
        Threshold() { PlacesFilterModel::setOrderInWorkerFrom(300); }
        ~Threshold() { PlacesFilterModel::setOrderInWorkerFrom(20000); }
    } threshold;
    // Names in no order, some equal, more of them than a window shows at once.
    QList<SavedPlace> places;
    for (int i = 0; i < 600; ++i)
        places.append(stored(QString::number(i),
            QStringLiteral("Place %1").arg((i * 7919) % 450, 3, 10, QLatin1Char('0')),
            i % 3 ? QStringLiteral("wish") : QStringLiteral("visited")));
    store.places = places;
    await(cache->refresh());
    PlacesListModel model(cache.get());

    struct Case {
        const char* name;
        NameOrder order;
        std::function<void(PlacesFilterModel&)> meanwhile; // while the worker sorts
        QString query;
    };
    const QList<Case> cases {
        { "A to Z", NameOrder::ascending, {}, {} },
        { "Z to A", NameOrder::descending, {}, {} },
        { "a keystroke meanwhile", NameOrder::ascending,
            [](PlacesFilterModel& shown) { shown.setSearch(QStringLiteral("place 1")); },
            QStringLiteral("place 1") },
        { "a place renamed meanwhile", NameOrder::ascending,
            [this](PlacesFilterModel&) {
                SavedPlace renamed = *cache->placeById(QStringLiteral("5"));
                renamed.name = QStringLiteral("Aaa first");
                cache->applyStoredPlace(renamed);
            },
            {} },
        { "a place added meanwhile", NameOrder::descending,
            [this](PlacesFilterModel&) { cache->applyStoredPlace(stored("new", "Zzz last")); }, {} },
    };
    for (const Case& c : cases) {
        PlacesFilterModel shown;
        shown.setOrder(c.order);
        shown.setSourceModel(&model);
        QAbstractItemModelTester tester(&shown, QAbstractItemModelTester::FailureReportingMode::Warning);
        ASSERT_TRUE(shown.ordering()) << c.name;
        const QStringList whole = expectedNames(cache->places(), {}, false, c.order);
        EXPECT_EQ(shown.rowCount(), whole.size()) << c.name;
        EXPECT_EQ(namesOf(shown).mid(0, 200), whole.mid(0, 200)) << c.name << ": the first rows at once";
        // The view's current row stays on its place when the rows move.
        const QPersistentModelIndex current = shown.index(450, 0);
        const QString currentId = *shown.placeAt(450).id;
        if (c.meanwhile)
            c.meanwhile(shown);
        ASSERT_TRUE(spinUntil([&] { return !shown.ordering(); }, 10000)) << c.name;
        EXPECT_EQ(namesOf(shown), expectedNames(cache->places(), c.query, false, c.order)) << c.name;
        if (!c.meanwhile)
            EXPECT_EQ(*shown.placeAt(current.row()).id, currentId) << c.name;
        // A worker's order of rows that changed since never lands over the newer one.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        EXPECT_EQ(namesOf(shown), expectedNames(cache->places(), c.query, false, c.order)) << c.name;
    }
}
