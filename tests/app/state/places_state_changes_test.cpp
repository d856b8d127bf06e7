// What the cache tells lists of places about each change, row by row: a list that replays the steps
// on its own copy must end with the cache's places, without starting over for one place.
#include "core/clock.h"
#include "models/folded_name.h"
#include "services/places_store_fake.h"
#include "state/places_state.h"
#include "support/store_support.h"

#include <QCoreApplication>
#include <QSet>
#include <QThreadPool>
#include <memory>

using namespace orvanta;
using namespace orvanta::test;
using supabase::test::await;

namespace {

SavedPlace stored(const QString& id, const QString& name, QStringList collections = {})
{
    SavedPlace place;
    place.id = id;
    place.name = name;
    place.point = { 45.0, 9.0 };
    place.collectionIds = std::move(collections);
    return place;
}

const char* kindName(PlacesChange::Kind kind)
{
    switch (kind) {
    case PlacesChange::Kind::everything:
        return "everything";
    case PlacesChange::Kind::inserted:
        return "inserted";
    case PlacesChange::Kind::changed:
        return "changed";
    case PlacesChange::Kind::removed:
        return "removed";
    }
    return "?";
}

// "removed 0,2 c,a"; generated ids (a place saved from the map) read "*".
QString describe(const PlacesChange& change)
{
    if (change.kind == PlacesChange::Kind::everything)
        return QStringLiteral("everything");
    QStringList rows, ids;
    for (const int row : change.rows)
        rows.append(QString::number(row));
    for (const QString& id : change.ids())
        ids.append(id.size() > 8 ? QStringLiteral("*") : id);
    return QStringLiteral("%1 %2 %3").arg(kindName(change.kind), rows.join(','), ids.join(','));
}

// What a list does with the steps: its own copy, changed row by row.
QList<SavedPlace> replay(
    QList<SavedPlace> list, const QList<PlacesChange>& steps, const QList<SavedPlace>& now)
{
    for (const PlacesChange& step : steps) {
        switch (step.kind) {
        case PlacesChange::Kind::everything:
            list = now;
            break;
        case PlacesChange::Kind::removed:
            for (qsizetype i = step.rows.size() - 1; i >= 0; --i) {
                EXPECT_EQ(list.at(step.rows[i]).id, step.places[i].id) << "a removed row holds its place";
                list.removeAt(step.rows[i]);
            }
            break;
        case PlacesChange::Kind::inserted:
            for (qsizetype i = 0; i < step.rows.size(); ++i)
                list.insert(step.rows[i], step.places[i]);
            break;
        case PlacesChange::Kind::changed:
            for (qsizetype i = 0; i < step.rows.size(); ++i) {
                EXPECT_EQ(list.at(step.rows[i]).id, step.places[i].id) << "a changed row keeps its place";
                list[step.rows[i]] = step.places[i];
            }
            break;
        }
    }
    return list;
}

struct PlacesStateChanges : ::testing::Test {
    FakeClock clock;
    InMemoryPlacesStore store;
    std::unique_ptr<PlacesState> cache;
    StoreSubscription subscription;
    QList<PlacesChange> heard;
    int notified = 0;

    void SetUp() override
    {
        heard.clear();
        notified = 0;
        store.setUser(QStringLiteral("user-1"));
        store.offersChanges = true;
        store.places = { stored(QStringLiteral("c"), QStringLiteral("Como"), { QStringLiteral("k1") }),
            stored(QStringLiteral("b"), QStringLiteral("Bergamo")),
            stored(QStringLiteral("a"), QStringLiteral("Aosta"), { QStringLiteral("k1") }) };
        store.collections = { PlaceCollection { QStringLiteral("k1"), QStringLiteral("Lakes") } };
        store.onTravel = [](TravelOperation operation, const Json& arguments) -> std::optional<Json> {
            if (operation == TravelOperation::deleteCollectionFilter)
                return arguments["id"];
            return std::nullopt;
        };
        cache = std::make_unique<PlacesState>(&store, clock);
        await(cache->refreshUnlessFresh());
        subscription
            = cache->listenPlaceChanges([this](const PlacesChange& change) { heard.append(change); });
        cache->addListener([this] { ++notified; });
    }
    void TearDown() override
    {
        subscription.cancel();
        if (cache)
            cache->dispose();
        cache.reset();
    }
    void staleCheck()
    {
        clock.advance(PlacesState::kStaleAfterMs);
        await(cache->refreshIfStale());
    }
};

TEST_F(PlacesStateChanges, EachChangeIsToldByRowAndReplaysToTheCachedPlaces)
{
    struct Case {
        const char* name;
        std::function<void(PlacesStateChanges&)> change;
        QStringList steps;
    };
    const auto renamed = [](const SavedPlace& place) {
        SavedPlace copy = place;
        copy.name += QStringLiteral(" Alta");
        return copy;
    };
    const QList<Case> cases {
        { "an edit stored here",
            [&](PlacesStateChanges& t) { t.cache->applyStoredPlace(renamed(t.store.places[1])); },
            { "changed 1 b" } },
        { "a new place stored here",
            [](PlacesStateChanges& t) {
                t.cache->applyStoredPlace(stored(QStringLiteral("d"), QStringLiteral("Dervio")));
            },
            { "inserted 0 d" } },
        { "a deletion here", [](PlacesStateChanges& t) { t.cache->removePlace(QStringLiteral("b")); },
            { "removed 1 b" } },
        { "a deletion of a place not cached",
            [](PlacesStateChanges& t) { t.cache->removePlace(QStringLiteral("x")); }, {} },
        { "the visit status toggled",
            [](PlacesStateChanges& t) { await(t.cache->toggleVisitStatus(QStringLiteral("a"))); },
            { "changed 2 a" } },
        { "photos changed",
            [](PlacesStateChanges& t) {
                SavedPlace place = t.store.places[0];
                place.photos = { Json { { "path", "user-1/p.jpg" } } };
                t.cache->applyPhotoArchive(place);
            },
            { "changed 0 c" } },
        { "a map place saved",
            [](PlacesStateChanges& t) {
                SavedPlace point;
                point.name = QStringLiteral("Lecco");
                point.point = { 45.85, 9.39 };
                await(t.cache->saveMapPlace(point, QStringLiteral("en")));
            },
            { "inserted 0 *" } },
        { "a collection deleted: only its places change",
            [](PlacesStateChanges& t) {
                await(t.cache->deleteCollectionFilter(QStringLiteral("k1"), false));
            },
            { "changed 0,2 c,a" } },
        { "an edit elsewhere",
            [&](PlacesStateChanges& t) {
                t.store.places[1] = renamed(t.store.places[1]);
                t.store.touch(QStringLiteral("b"));
                t.staleCheck();
            },
            { "changed 1 b" } },
        { "places added, deleted and edited elsewhere",
            [&](PlacesStateChanges& t) {
                t.store.places.removeAt(2);
                t.store.places.removeAt(0);
                t.store.places[0] = renamed(t.store.places[0]);
                t.store.touch(QStringLiteral("b"));
                t.store.places.prepend(stored(QStringLiteral("e"), QStringLiteral("Edolo")));
                t.store.places.prepend(stored(QStringLiteral("d"), QStringLiteral("Dervio")));
                t.store.touch(QStringLiteral("e"));
                t.store.touch(QStringLiteral("d"));
                t.staleCheck();
            },
            { "removed 0,2 c,a", "inserted 0,1 d,e", "changed 2 b" } },
        { "nothing changed elsewhere", [](PlacesStateChanges& t) { t.staleCheck(); }, {} },
        { "a full reload", [](PlacesStateChanges& t) { await(t.cache->refresh()); }, { "everything" } },
        { "a sign-out: emptied at once, then reloaded",
            [](PlacesStateChanges& t) {
                t.store.setUser(std::nullopt);
                QCoreApplication::processEvents();
            },
            { "everything", "everything" } },
    };
    for (const Case& c : cases) {
        SetUp();
        const QList<SavedPlace> before = cache->places();
        c.change(*this);
        QStringList steps;
        for (const PlacesChange& change : std::as_const(heard))
            steps.append(describe(change));
        EXPECT_EQ(steps, c.steps) << c.name;
        // A list may take the cache's places as its rows once a change's last step is told.
        for (qsizetype i = 0; i < heard.size(); ++i)
            if (heard[i].kind != PlacesChange::Kind::everything)
                EXPECT_EQ(heard[i].last, i + 1 == heard.size()) << c.name << " step " << i;
        EXPECT_EQ(replay(before, heard, cache->places()), cache->places()) << c.name;
        // Readers of the whole cache are still told, and only of a change.
        EXPECT_EQ(notified > 0, !c.steps.isEmpty()) << c.name;
        TearDown();
    }
}

TEST_F(PlacesStateChanges, AnEndedSubscriptionOrADisposedCacheTellsNothing)
{
    subscription.cancel();
    cache->removePlace(QStringLiteral("b"));
    EXPECT_TRUE(heard.isEmpty());

    subscription = cache->listenPlaceChanges([this](const PlacesChange& change) { heard.append(change); });
    cache->dispose();
    cache->applyStoredPlace(stored(QStringLiteral("d"), QStringLiteral("Dervio")));
    EXPECT_TRUE(heard.isEmpty());
    // The cache may go before the list that listens to it.
    cache.reset();
    subscription.cancel();
}

// A one-place write in a large archive: with the cache alone the row is written in place; when a
// screen shares the list, the screen keeps what it had and the cache's new list shares every other
// record with it (their texts and JSON maps are the same stored values). Either way the lists hear
// one change of that row, and the index and the folded names answer for the written place at once.
TEST(PlacesStateOnePlaceWrites, ShareTheOtherRecordsAndTellOneRow)
{
    constexpr int kPlaces = 2000; // above the size at which the cache frees lists on a worker
    constexpr int kRow = 1234;
    const QString id = QStringLiteral("p%1").arg(kRow);
    struct Case {
        const char* name;
        std::function<void(PlacesState&, InMemoryPlacesStore&, FakeClock&, const SavedPlace&)> write;
        QString name_after;
    };
    const QList<Case> cases {
        { "an edit stored here",
            [](PlacesState& cache, InMemoryPlacesStore&, FakeClock&, const SavedPlace& place) {
                SavedPlace renamed = place;
                renamed.name = QStringLiteral("Ölberg");
                cache.applyStoredPlace(renamed);
            },
            QStringLiteral("Ölberg") },
        { "the visit status toggled",
            [](PlacesState& cache, InMemoryPlacesStore&, FakeClock&, const SavedPlace& place) {
                await(cache.toggleVisitStatus(*place.id));
            },
            {} },
        { "an edit elsewhere, caught up",
            [](PlacesState& cache, InMemoryPlacesStore& store, FakeClock& clock, const SavedPlace& place) {
                store.places[kRow].name = QStringLiteral("Ölberg");
                store.touch(*place.id);
                clock.advance(PlacesState::kStaleAfterMs);
                await(cache.refreshIfStale());
            },
            QStringLiteral("Ölberg") },
        { "photos changed",
            [](PlacesState& cache, InMemoryPlacesStore&, FakeClock&, const SavedPlace& place) {
                cache.applyPhotoArchive(place.withPhotos({ Json { { "path", "user-1/p.jpg" } } }));
            },
            {} },
    };
    for (const bool screenHolds : { true, false })
        for (const Case& c : cases) {
            SCOPED_TRACE(screenHolds ? "a screen holds the list" : "the cache alone");
            FakeClock clock;
            InMemoryPlacesStore store;
            store.setUser(QStringLiteral("user-1"));
            store.offersChanges = true;
            for (int i = 0; i < kPlaces; ++i) {
                SavedPlace place = stored(QStringLiteral("p%1").arg(i), QStringLiteral("Place %1").arg(i));
                place.provider = QStringLiteral("osm");
                place.providerId = QStringLiteral("n%1").arg(i);
                place.webInfo = Json { { "opening_hours", "Daily 9-19" } };
                store.places.append(place);
            }
            PlacesState cache(&store, clock);
            await(cache.refreshUnlessFresh());
            ASSERT_EQ(cache.places().size(), kPlaces) << c.name;
            // Lists and indexes built before the write, as the screens hold them.
            (void)cache.foldedNames();
            (void)cache.findSavedPlace(cache.places().at(0));
            QList<PlacesChange> heard;
            StoreSubscription subscription
                = cache.listenPlaceChanges([&](const PlacesChange& change) { heard.append(change); });
            // The fake store answered with its own list, which a backend's decoded answer never is.
            store.places.detach();
            // A screen's copy keeps the list as it stood; without one, the row is written in place.
            std::optional<QList<SavedPlace>> screen;
            if (screenHolds)
                screen = cache.places();
            const SavedPlace* buffer = cache.places().constData();
            const SavedPlace was = cache.places().at(kRow);

            c.write(cache, store, clock, was);

            const QList<SavedPlace>& after = cache.places();
            ASSERT_EQ(after.size(), kPlaces) << c.name;
            // Before any look-up, which would index a list the write left behind anew.
            EXPECT_TRUE(cache.placeIndex().holds(after)) << c.name << ": indexed again";
            if (screen) {
                const QList<SavedPlace>& before = *screen;
                EXPECT_EQ(before.at(kRow), was) << c.name << ": the screen's copy changed under it";
                qsizetype unshared = 0;
                for (qsizetype i = 0; i < kPlaces; ++i) {
                    const bool shared = after[i].name.constData() == before[i].name.constData()
                        && after[i].id->constData() == before[i].id->constData()
                        && after[i].webInfo.sharesWith(before[i].webInfo);
                    unshared += i != kRow && !shared;
                }
                EXPECT_EQ(unshared, 0) << c.name << ": records copied beside the written one";
            } else {
                EXPECT_EQ(after.constData(), buffer) << c.name << ": the list was copied for one row";
            }
            EXPECT_FALSE(after[kRow] == was) << c.name;
            ASSERT_EQ(heard.size(), 1) << c.name;
            EXPECT_EQ(heard[0].kind, PlacesChange::Kind::changed) << c.name;
            EXPECT_EQ(heard[0].rows, QList<int> { kRow }) << c.name;
            EXPECT_EQ(heard[0].places, QList<SavedPlace> { after[kRow] }) << c.name;

            const QString name = c.name_after.isEmpty() ? was.name : c.name_after;
            ASSERT_NE(cache.placeById(id), nullptr) << c.name;
            EXPECT_EQ(*cache.placeById(id), after[kRow]) << c.name;
            EXPECT_EQ(cache.foldedNames().at(kRow), foldedName(name)) << c.name;
            EXPECT_EQ(cache.placeIndex().indexesOfName(after, name), QList<int> { kRow }) << c.name;
            EXPECT_EQ(cache.findSavedPlace(after[kRow]), after[kRow]) << c.name;
            if (!c.name_after.isEmpty()) {
                EXPECT_TRUE(cache.placeIndex().indexesOfName(after, was.name).isEmpty()) << c.name;
                SavedPlace elsewhere = was;
                elsewhere.id.reset();
                elsewhere.providerId.reset();
                EXPECT_EQ(cache.findSavedPlace(elsewhere), std::nullopt)
                    << c.name << ": found by its old name";
            }
            subscription.cancel();
            cache.dispose();
        }
}

// A signed-in cache loaded with `count` places "Place 0", "Place 1", … whose list is its own, as
// a backend's decoded answer is (the fake store answers with its own list).
struct LoadedArchive {
    FakeClock clock;
    InMemoryPlacesStore store;
    std::unique_ptr<PlacesState> cache;

    explicit LoadedArchive(int count)
    {
        store.setUser(QStringLiteral("user-1"));
        for (int i = 0; i < count; ++i)
            store.places.append(stored(QStringLiteral("p%1").arg(i), QStringLiteral("Place %1").arg(i)));
        cache = std::make_unique<PlacesState>(&store, clock);
        await(cache->refreshUnlessFresh());
        store.places.detach();
    }
    ~LoadedArchive() { cache->dispose(); }
};

// Changes one after another while a screen holds the list: the first copies it, the later ones (a
// row written, a place added or removed) go into the list the screen let go of, brought up to date
// with the changes since. After each the cache holds every row as it should (a row written two
// changes ago must not come back as it was), and the list the screen holds is as it stood.
TEST(PlacesStateOnePlaceWrites, ChangesUnderAScreenReuseTheListItLetGo)
{
    constexpr int kPlaces = 2000;
    enum class Step { write, screenMovesOn, add, remove };
    struct Case {
        const char* name;
        QList<std::pair<Step, int>> steps; // a step and its row
        int listsMade; // buffers of the cache's list beside the first
    };
    const QList<Case> cases {
        { "the screen follows every write",
            { { Step::write, 10 }, { Step::screenMovesOn, 0 }, { Step::write, 20 },
                { Step::screenMovesOn, 0 }, { Step::write, 10 }, { Step::screenMovesOn, 0 },
                { Step::write, 30 } },
            1 },
        { "the screen keeps the list from before the first write",
            { { Step::write, 10 }, { Step::write, 20 }, { Step::write, 10 } }, 1 },
        { "the screen moves on only after two writes",
            { { Step::write, 10 }, { Step::write, 20 }, { Step::screenMovesOn, 0 }, { Step::write, 30 },
                { Step::screenMovesOn, 0 }, { Step::write, 10 } },
            1 },
        { "a place added and one removed between writes",
            { { Step::write, 10 }, { Step::screenMovesOn, 0 }, { Step::add, 0 }, { Step::screenMovesOn, 0 },
                { Step::write, 20 }, { Step::screenMovesOn, 0 }, { Step::remove, 5 },
                { Step::screenMovesOn, 0 }, { Step::write, 10 }, { Step::screenMovesOn, 0 },
                { Step::write, 40 } },
            -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedArchive archive(kPlaces);
        PlacesState& cache = *archive.cache;
        ASSERT_EQ(cache.places().size(), kPlaces);
        QList<SavedPlace> screen = cache.places();
        QList<SavedPlace> screenSaw = QList<SavedPlace>(screen.cbegin(), screen.cend()); // by value
        QSet<const SavedPlace*> buffers { cache.places().constData() };
        int written = 0;
        for (const auto& [step, row] : c.steps) {
            QList<SavedPlace> expected(cache.places().cbegin(), cache.places().cend());
            switch (step) {
            case Step::screenMovesOn:
                EXPECT_EQ(screen, screenSaw) << "the screen's list changed under it";
                screen = cache.places();
                screenSaw = QList<SavedPlace>(screen.cbegin(), screen.cend());
                continue;
            case Step::write: {
                SavedPlace place = expected.at(row);
                place.name = QStringLiteral("Written %1").arg(++written);
                cache.applyStoredPlace(place);
                expected[row] = place;
                break;
            }
            case Step::add: {
                const SavedPlace place = stored(QStringLiteral("new"), QStringLiteral("Added"));
                cache.applyStoredPlace(place);
                expected.prepend(place);
                break;
            }
            case Step::remove:
                cache.removePlace(*expected.at(row).id);
                expected.removeAt(row);
                break;
            }
            buffers.insert(cache.places().constData());
            ASSERT_EQ(cache.places(), expected) << "after a step on row " << row;
            EXPECT_EQ(screen, screenSaw) << "the screen's list changed under it";
        }
        // (A place added may grow the list into a new buffer: not counted.)
        if (c.listsMade >= 0)
            EXPECT_EQ(buffers.size(), 1 + c.listsMade) << "lists made for the writes";
    }
}

// A large archive is indexed and given a spare list on a worker once loaded: the first look-up finds
// the index made, and the first write under a screen leaves the screen's list as it was and the
// cache's rows as they should be.
TEST(PlacesStateOnePlaceWrites, ALargeArchiveIsPreparedOnAWorker)
{
    constexpr int kPlaces = 20000;
    LoadedArchive archive(kPlaces);
    PlacesState& cache = *archive.cache;
    ASSERT_EQ(cache.places().size(), kPlaces);
    for (int turn = 0; turn < 500 && !cache.placeIndex().holds(cache.places()); ++turn) {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(cache.placeIndex().holds(cache.places())) << "not indexed ahead of the first look-up";

    const QList<SavedPlace> screen = cache.places();
    const QList<SavedPlace> screenSaw(screen.cbegin(), screen.cend());
    QList<SavedPlace> expected = screenSaw;
    SavedPlace written = expected.at(kPlaces / 2);
    written.visitStatus = QStringLiteral("visited");
    expected[kPlaces / 2] = written;
    cache.applyStoredPlace(written);
    EXPECT_NE(cache.places().constData(), screen.constData());
    EXPECT_EQ(cache.places(), expected);
    EXPECT_EQ(screen, screenSaw);
    EXPECT_EQ(cache.placeById(*written.id), &cache.places().at(kPlaces / 2));
}

// A place added or removed in a large archive: the index and the folded names follow that one row,
// so the next look-up indexes nothing again, and they answer as an index and a folding of the new
// list made from scratch do.
TEST(PlacesStateOnePlaceWrites, AnAddedOrRemovedPlaceIsFollowedByTheLookUps)
{
    constexpr int kPlaces = 2000;
    struct Case {
        const char* name;
        std::function<void(PlacesState&)> change;
        int size;
    };
    const QList<Case> cases {
        { "a new place stored here",
            [](PlacesState& cache) {
                cache.applyStoredPlace(stored(QStringLiteral("new"), QStringLiteral("Place 7")));
            },
            kPlaces + 1 },
        { "a deletion here", [](PlacesState& cache) { cache.removePlace(QStringLiteral("p1234")); },
            kPlaces - 1 },
        { "a map place saved",
            [](PlacesState& cache) {
                SavedPlace point;
                point.name = QStringLiteral("Ölberg");
                point.point = { 45.85, 9.39 };
                await(cache.saveMapPlace(point, QStringLiteral("en")));
            },
            kPlaces + 1 },
    };
    for (const Case& c : cases) {
        FakeClock clock;
        InMemoryPlacesStore store;
        store.setUser(QStringLiteral("user-1"));
        for (int i = 0; i < kPlaces; ++i) {
            SavedPlace place = stored(QStringLiteral("p%1").arg(i), QStringLiteral("Place %1").arg(i % 500));
            place.provider = QStringLiteral("osm");
            place.providerId = QStringLiteral("n%1").arg(i);
            store.places.append(place);
        }
        PlacesState cache(&store, clock);
        await(cache.refreshUnlessFresh());
        (void)cache.foldedNames();
        (void)cache.findSavedPlace(cache.places().at(0));

        c.change(cache);

        const QList<SavedPlace>& after = cache.places();
        ASSERT_EQ(after.size(), c.size) << c.name;
        EXPECT_TRUE(cache.placeIndex().holds(after)) << c.name << ": indexed again";
        const SavedPlaceIndex fresh;
        for (int i = 0; i < after.size(); i += 97) {
            const SavedPlace& place = after.at(i);
            EXPECT_EQ(cache.placeById(*place.id), &after.at(fresh.indexOfId(after, *place.id))) << c.name;
            EXPECT_EQ(
                cache.placeIndex().indexesOfName(after, place.name), fresh.indexesOfName(after, place.name))
                << c.name << ": " << place.name.toStdString();
            EXPECT_EQ(cache.placeIndex().indexOfSamePlace(after, place), fresh.indexOfSamePlace(after, place))
                << c.name << ": " << place.name.toStdString();
        }
        EXPECT_EQ(cache.placeById(QStringLiteral("p1234")) != nullptr,
            fresh.indexOfId(after, QStringLiteral("p1234")) >= 0)
            << c.name;
        EXPECT_EQ(cache.foldedNames(), FoldedPlaceNames().of(after)) << c.name;
        cache.dispose();
    }
}

TEST(PlacesChangesTest, StepsBetweenTwoLists)
{
    const SavedPlace a = stored(QStringLiteral("a"), QStringLiteral("Aosta"));
    const SavedPlace b = stored(QStringLiteral("b"), QStringLiteral("Bergamo"));
    const SavedPlace c = stored(QStringLiteral("c"), QStringLiteral("Como"));
    SavedPlace b2 = b;
    b2.name = QStringLiteral("Bergamo Alta");
    SavedPlace noId = c;
    noId.id.reset();
    struct Case {
        const char* name;
        QList<SavedPlace> before, after;
        QStringList steps;
    };
    const QList<Case> cases {
        { "the same places", { a, b, c }, { a, b, c }, {} },
        { "one changed in place", { a, b, c }, { a, b2, c }, { "changed 1 b" } },
        { "from nothing", {}, { a, b }, { "inserted 0,1 a,b" } },
        { "to nothing", { a, b }, {}, { "removed 0,1 a,b" } },
        { "one in, one out, one changed", { a, b }, { c, b2 },
            { "removed 0 a", "inserted 0 c", "changed 1 b" } },
        { "a move cannot be followed row by row", { a, b, c }, { c, a, b }, { "everything" } },
        { "a place without id", { a, b }, { a, noId }, { "everything" } },
        { "an id twice", { a }, { a, a }, { "everything" } },
    };
    for (const Case& c : cases) {
        const QList<PlacesChange> steps = placesChanges(c.before, c.after);
        QStringList described;
        for (const PlacesChange& step : steps)
            described.append(describe(step));
        EXPECT_EQ(described, c.steps) << c.name;
        EXPECT_EQ(replay(c.before, steps, c.after), c.after) << c.name;
    }
}

} // namespace
