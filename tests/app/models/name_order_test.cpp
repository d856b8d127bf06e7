#include "models/collection_presentation.h"
#include "models/folded_place_names.h"
#include "models/name_order.h"
#include "models/saved_place_index.h"

#include <QStringList>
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
    const auto saved = [](const char* id, const char* name) {
        SavedPlace place;
        if (id)
            place.id = QString::fromLatin1(id);
        place.name = QString::fromUtf8(name);
        return place;
    };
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
