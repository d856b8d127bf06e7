#include "models/collection_presentation.h"
#include "models/folded_place_names.h"
#include "models/name_order.h"
#include "models/saved_place_index.h"

#include <QStringList>
#include <functional>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

QStringList utf8List(std::initializer_list<const char*> names)
{
    QStringList list;
    for (const char* name : names)
        list << QString::fromUtf8(name);
    return list;
}

QString self(const QString& name)
{
    return name;
}

// A saved place with an id (none for nullptr), a name and, when given, an OpenStreetMap id.
SavedPlace saved(const char* id, const char* name, const char* providerId = nullptr)
{
    SavedPlace place;
    if (id)
        place.id = QString::fromLatin1(id);
    place.name = QString::fromUtf8(name);
    if (providerId) {
        place.provider = QStringLiteral("osm");
        place.providerId = QString::fromLatin1(providerId);
    }
    return place;
}

} // namespace

TEST(NameOrder, StoredNamesReadBackAndAnythingElseIsOriginal)
{
    for (NameOrder order : { NameOrder::original, NameOrder::ascending, NameOrder::descending })
        EXPECT_EQ(nameOrderFromName(nameOrderName(order)), order);
    EXPECT_EQ(nameOrderName(NameOrder::descending), QStringLiteral("descending"));
    for (const char* stored : { "", "Ascending", "asc", " descending" })
        EXPECT_EQ(nameOrderFromName(QString::fromUtf8(stored)), NameOrder::original) << stored;
}

TEST(OrderedNames, FoldedStableInBothDirectionsAndInputUntouched)
{
    const QStringList names = utf8List({ "Zoe", "Émile", "emile", "anna" });
    const QStringList before = names;
    EXPECT_EQ(orderedNames(names, NameOrder::ascending, self), utf8List({ "anna", "Émile", "emile", "Zoe" }));
    EXPECT_EQ(
        orderedNames(names, NameOrder::descending, self), utf8List({ "Zoe", "Émile", "emile", "anna" }));
    EXPECT_EQ(orderedNames(names, NameOrder::original, self), names);
    EXPECT_EQ(names, before);

    // Letters folding leaves alone compare by code unit, after z; no locale collation.
    EXPECT_EQ(orderedNames(utf8List({ "Ørsted", "Zug", "Oslo" }), NameOrder::ascending, self),
        utf8List({ "Oslo", "Zug", "Ørsted" }));
    for (NameOrder order : { NameOrder::original, NameOrder::ascending, NameOrder::descending })
        EXPECT_TRUE(orderedNames(QStringList {}, order, self).isEmpty());
}

TEST(OrderedNames, OriginalGivesADistinctCopy)
{
    struct Item {
        QString name;
        int id;
    };
    QList<Item> items { { QStringLiteral("b"), 1 }, { QStringLiteral("a"), 2 } };
    QList<Item> copy = orderedNames(items, NameOrder::original, [](const Item& item) { return item.name; });
    copy[0].id = 99;
    std::swap(copy[0], copy[1]);
    EXPECT_EQ(items[0].id, 1);
    EXPECT_EQ(items[1].id, 2);
}

TEST(SuggestedCollectionIcon, TableOrderStemRulesAndDefault)
{
    struct Case {
        const char* name;
        const char* icon;
    };
    for (const Case& c : {
             Case { "Spiaggia di Rimini", "🏖️" },
             Case { "Bar Roma", "☕" },
             Case { "Barcelona", "🗂️" },
             Case { "Seattle", "🗂️" },
             Case { "Sea view", "🌊" },
             Case { "Île de Ré", "🏝️" },
             Case { "Musée d'Orsay", "🏛️" },
             Case { "Hotel by the beach", "🏖️" },
             Case { "Wine bar", "☕" },
             Case { "Weinberg", "🍷" },
             Case { "  CASTELLO  ", "🏰" },
             Case { "Città 2024", "🏙️" },
             Case { "road-trip/Route66", "🗺️" },
             Case { "Rout 66", "🗂️" },
             Case { "", "🗂️" },
             Case { "!!! ...", "🗂️" },
         })
        EXPECT_EQ(suggestedCollectionIcon(QString::fromUtf8(c.name)), QString::fromUtf8(c.icon)) << c.name;
}

TEST(CollectionDisplayIcon, PinOrBlankTakesTheSuggestion)
{
    struct Case {
        const char* name;
        const char* icon;
        const char* shown;
    };
    for (const Case& c : {
             Case { "Wine bar", "📍", "☕" },
             Case { "Wine bar", "   ", "☕" },
             Case { "Wine bar", "", "☕" },
             Case { "Wine bar", "⭐", "⭐" },
             Case { "Wine bar", " ⭐ ", " ⭐ " },
             Case { "Wine bar", "📍📍", "📍📍" },
         })
        EXPECT_EQ(collectionDisplayIcon(QString::fromUtf8(c.name), QString::fromUtf8(c.icon)),
            QString::fromUtf8(c.shown))
            << c.icon;
}

TEST(FoldedPlaceNames, FoldsAgainOnlyForAnotherOrChangedList)
{
    SavedPlace avila;
    avila.name = QString::fromUtf8("Ávila");
    SavedPlace berlin;
    berlin.name = QStringLiteral("Berlin");
    QList<SavedPlace> places { avila, berlin };
    const FoldedPlaceNames cache;
    const QList<QString>& first = cache.of(places);
    EXPECT_EQ(first, (QList<QString> { "avila", "berlin" }));
    // The same list answers the very same names: nothing was folded again.
    EXPECT_EQ(cache.of(places).constData(), first.constData());

    // A change in place, a copy with other content and an emptied list are each seen.
    places[0].name = QStringLiteral("Zürich");
    EXPECT_EQ(cache.of(places), (QList<QString> { "zurich", "berlin" }));
    const QList<SavedPlace> reordered { berlin, avila };
    EXPECT_EQ(cache.of(reordered), (QList<QString> { "berlin", "avila" }));
    EXPECT_TRUE(cache.of({}).isEmpty());
}

TEST(SavedPlaceIndex, FindsByIdAndNameAndFollowsTheList)
{
    QList<SavedPlace> places { saved("a", "Lisbon"), saved("b", "LISBON"), saved(nullptr, "Porto"),
        saved("a", "Évora") };
    const SavedPlaceIndex index;
    EXPECT_EQ(index.indexOfId(places, QStringLiteral("a")), 0) << "the first of a repeated id";
    EXPECT_EQ(index.indexOfId(places, QStringLiteral("b")), 1);
    EXPECT_EQ(index.indexOfId(places, QStringLiteral("z")), -1);
    EXPECT_EQ(index.indexesOfName(places, QStringLiteral("lisbon")), (QList<int> { 0, 1 }));
    EXPECT_EQ(index.indexesOfName(places, QString::fromUtf8("éVORA")), (QList<int> { 3 }));
    EXPECT_TRUE(index.indexesOfName(places, QStringLiteral("Evora")).isEmpty()) << "case, not accents";

    // A change in place and another list are each seen.
    places[1].id = QStringLiteral("c");
    EXPECT_EQ(index.indexOfId(places, QStringLiteral("b")), -1);
    EXPECT_EQ(index.indexOfId(places, QStringLiteral("c")), 1);
    EXPECT_EQ(index.indexOfId({ saved("b", "Faro") }, QStringLiteral("b")), 0);
}

// A list whose owner counts its changes is indexed and folded without a copy, so a row written in
// place stays in place; a copy that shares the list is known as that list; a written, added or
// removed row the owner tells of is followed; a change it did not tell of, or told of after another,
// is indexed and folded anew.
TEST(SavedPlaceIndex, AnOwnersListIsKnownByItsCountOfChanges)
{
    QList<SavedPlace> places { saved("a", "Lisbon"), saved("b", "Porto"), saved("c", "Faro") };
    quint64 revision = 0;
    SavedPlaceIndex index;
    index.setOwner(&places, &revision);
    FoldedPlaceNames folded;
    folded.setOwner(&places, &revision);
    EXPECT_EQ(index.indexOfId(places, QStringLiteral("b")), 1);
    EXPECT_EQ(folded.of(places).at(1), QStringLiteral("porto"));
    {
        const QList<SavedPlace> shared = places;
        EXPECT_TRUE(index.holds(shared));
        EXPECT_TRUE(folded.holds(shared));
    }

    const SavedPlace* buffer = places.constData();
    const SavedPlace porto = places.at(1);
    places[1].name = QStringLiteral("Braga");
    ++revision;
    EXPECT_EQ(places.constData(), buffer) << "a copy held made the write copy the list";
    index.follow(places, { { 1, porto } });
    folded.follow(places, { 1 });
    EXPECT_TRUE(index.holds(places));
    EXPECT_TRUE(folded.holds(places));
    EXPECT_EQ(index.indexesOfName(places, QStringLiteral("braga")), QList<int> { 1 });
    EXPECT_EQ(folded.of(places).at(1), QStringLiteral("braga"));

    places[2].id = QStringLiteral("d");
    places[2].name = QStringLiteral("Tavira");
    ++revision;
    EXPECT_FALSE(index.holds(places)) << "a change it was not told of";
    EXPECT_EQ(index.indexOfId(places, QStringLiteral("d")), 2);
    EXPECT_EQ(folded.of(places).at(2), QStringLiteral("tavira"));

    // Two changes, the second told: the first is not lost.
    places[2].name = QStringLiteral("Lagos");
    ++revision;
    const SavedPlace lisbon = places.at(0);
    places[0].name = QStringLiteral("Sintra");
    ++revision;
    index.follow(places, { { 0, lisbon } });
    folded.follow(places, { 0 });
    EXPECT_EQ(index.indexesOfName(places, QStringLiteral("lagos")), QList<int> { 2 });
    EXPECT_EQ(index.indexesOfName(places, QStringLiteral("sintra")), QList<int> { 0 });
    EXPECT_EQ(folded.of(places), (QList<QString> { "sintra", "braga", "lagos" }));

    // A place put first and one taken out are followed, not folded or indexed again.
    places.prepend(saved("e", "Évora"));
    ++revision;
    index.followInserted(places, 0);
    folded.followInserted(places, 0);
    EXPECT_TRUE(index.holds(places));
    EXPECT_TRUE(folded.holds(places));
    const SavedPlace braga = places.takeAt(2);
    ++revision;
    index.followRemoved(places, 2, braga);
    folded.followRemoved(places, 2);
    EXPECT_TRUE(index.holds(places));
    EXPECT_TRUE(folded.holds(places));
    EXPECT_EQ(folded.of(places), (QList<QString> { "evora", "sintra", "lagos" }));
    EXPECT_EQ(index.indexOfId(places, QStringLiteral("d")), 2);
    EXPECT_EQ(index.indexOfId(places, QStringLiteral("b")), -1);
}

// Look-ups made ahead on a copy of the owner's list are taken while that copy still is the list,
// and answer as the owner's own index would; after a write or with another list they are not taken.
TEST(SavedPlaceIndex, TakesLookUpsMadeAheadOnlyForTheListTheyWereMadeOf)
{
    struct Case {
        const char* name;
        std::function<void(QList<SavedPlace>&, quint64&)> meanwhile;
        bool taken;
    };
    const QList<Case> cases {
        { "nothing changed", [](QList<SavedPlace>&, quint64&) {}, true },
        { "a row written",
            [&](QList<SavedPlace>& places, quint64& revision) {
                places[1] = saved("b", "Braga");
                ++revision;
            },
            false },
        { "another list",
            [&](QList<SavedPlace>& places, quint64& revision) {
                places = { saved("a", "Lisbon"), saved("b", "Porto"), saved("c", "Faro") };
                ++revision;
            },
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<SavedPlace> places { saved("a", "Lisbon"), saved("b", "Porto"), saved("c", "Faro") };
        quint64 revision = 0;
        SavedPlaceIndex index;
        index.setOwner(&places, &revision);
        SavedPlaceIndex ahead;
        {
            const QList<SavedPlace> copy = places; // as a worker is handed it
            EXPECT_EQ(ahead.indexOfId(copy, QStringLiteral("c")), 2);
        }
        c.meanwhile(places, revision);
        EXPECT_EQ(index.adopt(std::move(ahead), places), c.taken);
        EXPECT_EQ(index.holds(places), c.taken);
        EXPECT_EQ(index.indexOfId(places, QStringLiteral("b")), 1);
        // Taken, it follows the owner's next write as its own would.
        const SavedPlace was = places.at(2);
        places[2].name = QStringLiteral("Tavira");
        ++revision;
        index.follow(places, { { 2, was } });
        EXPECT_TRUE(index.holds(places));
        EXPECT_EQ(index.indexesOfName(places, QStringLiteral("tavira")), QList<int> { 2 });
    }
}

// Places written, put in or taken out, followed in place by the index and the folded names, answer
// every look-up as indexing and folding the new list from scratch does; a change the index cannot
// follow (an id rewritten) leaves it to index again.
TEST(SavedPlaceIndex, FollowsWritesInsertionsAndRemovalsAsAFreshIndexAnswers)
{
    const QList<SavedPlace> start { saved("a", "Lisbon", "n1"), saved("b", "Porto"), saved("a", "Évora"),
        saved("c", "Faro", "n2"), saved(nullptr, "LISBON") };
    enum class Kind { written, inserted, removed };
    struct Case {
        const char* name;
        Kind kind;
        // Written: each row and its new place; inserted: the row and the place; removed: the row.
        QList<std::pair<int, SavedPlace>> rows;
        bool followed;
    };
    const QList<Case> cases {
        { "a place renamed", Kind::written, { { 1, saved("b", "Braga") } }, true },
        { "several written together, one of them twice", Kind::written,
            { { 3, saved("c", "Faro", "n3") }, { 0, saved("a", "Sintra", "n1") },
                { 3, saved("c", "Tavira", "n4") } },
            true },
        { "an id rewritten", Kind::written, { { 1, saved("z", "Porto") } }, false },
        { "a place put first, sharing a name and a provider id", Kind::inserted,
            { { 0, saved("d", "lisbon", "n1") } }, true },
        { "a place put in the middle with an id found further on", Kind::inserted,
            { { 1, saved("c", "Coimbra") } }, true },
        { "a place put last", Kind::inserted, { { 5, saved("e", "Évora") } }, true },
        { "the first of a repeated id taken out", Kind::removed, { { 0, {} } }, true },
        { "a place with a provider id taken out", Kind::removed, { { 3, {} } }, true },
        { "the last place taken out", Kind::removed, { { 4, {} } }, true },
    };
    for (const Case& c : cases) {
        const QList<SavedPlace> before = start;
        const SavedPlaceIndex index;
        const FoldedPlaceNames folded;
        // Filled as the cache's readers fill them: ids and names, then identities, then the names.
        (void)index.indexOfId(before, QStringLiteral("a"));
        (void)index.indexOfSamePlace(before, before.at(0));
        (void)folded.of(before);

        QList<SavedPlace> after = before;
        switch (c.kind) {
        case Kind::written: {
            QList<std::pair<int, SavedPlace>> was;
            QList<int> rows;
            for (const auto& entry : c.rows) {
                was.append({ entry.first, before.at(entry.first) });
                rows.append(entry.first);
                after[entry.first] = entry.second;
            }
            index.follow(after, was);
            folded.follow(after, rows);
            break;
        }
        case Kind::inserted:
            after.insert(c.rows[0].first, c.rows[0].second);
            index.followInserted(after, c.rows[0].first);
            folded.followInserted(after, c.rows[0].first);
            break;
        case Kind::removed: {
            const SavedPlace removed = after.takeAt(c.rows[0].first);
            index.followRemoved(after, c.rows[0].first, removed);
            folded.followRemoved(after, c.rows[0].first);
            break;
        }
        }
        EXPECT_EQ(index.holds(after), c.followed) << c.name;
        EXPECT_TRUE(folded.holds(after)) << c.name;

        const SavedPlaceIndex fresh;
        for (const char* id : { "a", "b", "c", "d", "e", "z", "missing" })
            EXPECT_EQ(index.indexOfId(after, QLatin1String(id)), fresh.indexOfId(after, QLatin1String(id)))
                << c.name << ": id " << id;
        for (const QList<SavedPlace>* list : { &before, static_cast<const QList<SavedPlace>*>(&after) }) {
            for (const SavedPlace& place : *list) {
                EXPECT_EQ(index.indexesOfName(after, place.name), fresh.indexesOfName(after, place.name))
                    << c.name << ": name " << place.name.toStdString();
                EXPECT_EQ(index.indexOfSamePlace(after, place), fresh.indexOfSamePlace(after, place))
                    << c.name << ": same place as " << place.name.toStdString();
            }
        }
        EXPECT_EQ(folded.of(after), FoldedPlaceNames().of(after)) << c.name;
    }
}

// What cannot be followed (another list, a row outside it) is folded or indexed again, never
// answered from the list before.
TEST(SavedPlaceIndex, ALengthOrRowThatDoesNotFitIsIndexedAgain)
{
    SavedPlace a;
    a.id = QStringLiteral("a");
    a.name = QStringLiteral("Aosta");
    SavedPlace b = a;
    b.id = QStringLiteral("b");
    b.name = QStringLiteral("Bergamo");
    const QList<SavedPlace> before { a, b };
    const SavedPlaceIndex index;
    const FoldedPlaceNames folded;
    (void)index.indexOfId(before, QStringLiteral("a"));
    (void)folded.of(before);

    const QList<SavedPlace> longer { b, b, a, b };
    index.followInserted(longer, 0); // two more, not one
    folded.followInserted(longer, 0);
    EXPECT_FALSE(index.holds(longer));
    EXPECT_FALSE(folded.holds(longer));
    EXPECT_EQ(index.indexOfId(longer, QStringLiteral("a")), 2);
    EXPECT_EQ(folded.of(longer), (QList<QString> { "bergamo", "bergamo", "aosta", "bergamo" }));

    (void)index.indexOfId(before, QStringLiteral("a"));
    (void)folded.of(before);
    const QList<SavedPlace> shorter { a };
    index.followRemoved(shorter, 0, b); // row 0 held a, not b
    folded.followRemoved(shorter, 5);
    EXPECT_FALSE(index.holds(shorter));
    EXPECT_FALSE(folded.holds(shorter));
    EXPECT_EQ(index.indexOfId(shorter, QStringLiteral("b")), -1);
    EXPECT_EQ(folded.of(shorter), (QList<QString> { "aosta" }));
}
