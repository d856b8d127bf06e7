// The collections tab's rows follow each new list of entries row by row: removals, moves as one
// layout change that carries indexes along, insertions and changed rows, never a reset.
#include "home/ui/collections_list_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// Makes a collection unless category is set, which makes a tag. The names go through fromUtf8
// because some hold accented letters.
CollectionsTabEntry entry(const char* id, const char* name, int count = 0, bool category = false)
{
    CollectionsTabEntry e;
    e.category = category;
    e.id = QString::fromUtf8(id);
    e.name = QString::fromUtf8(name);
    e.count = count;
    return e;
}

// Gives one "key=name" text per row, read through the model's roles as a view would. The expected
// list is built in the same form from collectionSwipeKey().
QStringList rows(const QAbstractItemModel& model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.index(row, 0).data(CollectionsListModel::RowNameRole).toString() + QLatin1Char('=')
                + model.index(row, 0).data().toString();
    return out;
}

} // namespace

TEST(CollectionsListModelTest, FollowsEachNewListRowByRow)
{
    CollectionsListModel model;
    // Checks the model's signals and indexes during every change and aborts on a contradiction, so
    // it is attached before the first list.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(&model, &QAbstractItemModel::layoutChanged);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    struct Step {
        const char* name;
        QList<CollectionsTabEntry> entries;
        // Numbers of signals: one for each row inserted, removed or changed, but a single one for
        // a whole reordering.
        int inserted, removed, moved, changed;
    };
    const auto a = entry("a", "Ávila"), b = entry("b", "Berlin", 2), c = entry("c", "Como");
    const auto tag = entry("a", "Museums", 1, true); // a tag and a collection may share an id
    // Each step starts from the list the step before left. Rows are matched by key, not by name:
    // Como renamed to Aosta is one changed row, and Berlin missing from the same list is one
    // removal.
    const Step steps[] = {
        { "first list", { a, b, c }, 3, 0, 0, 0 },
        { "the same again: nothing", { a, b, c }, 0, 0, 0, 0 },
        { "a count changes", { a, entry("b", "Berlin", 3), c }, 0, 0, 0, 1 },
        { "one leaves", { entry("b", "Berlin", 3), c }, 0, 1, 0, 0 },
        { "a tag of a collection's id joins in the middle", { entry("b", "Berlin", 3), tag, c }, 1, 0, 0, 0 },
        { "the order turns", { c, tag, entry("b", "Berlin", 3) }, 0, 0, 1, 0 },
        { "a rename that moves and one that leaves at once", { entry("c", "Aosta"), tag }, 0, 1, 0, 1 },
        { "empty", {}, 0, 2, 0, 0 },
    };
    // Follows the first row and is taken anew once its entry has left: first Ávila, then Berlin,
    // which goes from row 0 to row 2 when the order turns, then Aosta.
    QPersistentModelIndex followed;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Spies add up, so these four are cleared for every step. resets is not, and so covers the
        // whole run.
        inserted.clear();
        removed.clear();
        moved.clear();
        changed.clear();
        if (!followed.isValid() && model.rowCount() > 0)
            followed = model.index(0, 0);
        // Read before the change. The key stays the same through a rename, so it still identifies
        // the entry afterwards.
        const QString followedName
            = followed.isValid() ? followed.data(CollectionsListModel::RowNameRole).toString() : QString();
        model.setEntries(step.entries);
        QStringList expected;
        for (const CollectionsTabEntry& e : step.entries)
            expected << collectionSwipeKey(e) + QLatin1Char('=') + e.name;
        EXPECT_EQ(rows(model), expected);
        EXPECT_EQ(inserted.size(), step.inserted);
        EXPECT_EQ(removed.size(), step.removed);
        EXPECT_EQ(moved.size(), step.moved);
        EXPECT_EQ(changed.size(), step.changed);
        // A view's index stays on its entry wherever the entry goes.
        if (followed.isValid())
            EXPECT_EQ(followed.data(CollectionsListModel::RowNameRole).toString(), followedName);
    }
    EXPECT_EQ(resets.size(), 0);
}
