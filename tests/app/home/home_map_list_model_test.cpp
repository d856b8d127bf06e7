// The map tab's list takes each new derivation of the places it shows: rows that show the same
// places in the same order change in place (so the row being worked with stays live); anything
// else starts the rows over.
#include "home/ui/home_map_list_model.h"
#include "localization_scope.h"
#include "ui/place_pieces/place_list_view.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// An empty status leaves visitStatus as a new SavedPlace has it, so a place built without one
// differs from a visited one in that single field.
SavedPlace place(const char* id, const char* name, const char* status = "")
{
    SavedPlace p;
    p.id = QString::fromUtf8(id);
    p.name = QString::fromUtf8(name);
    if (*status)
        p.visitStatus = QString::fromUtf8(status);
    return p;
}

// Writes each row as id=name, so one list comparison checks which places are shown, in what order
// and under what text.
QStringList names(const QAbstractItemModel& model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.index(row, 0).data(HomeMapListModel::IdRole).toString() + QLatin1Char('=')
                + model.index(row, 0).data().toString();
    return out;
}

} // namespace

TEST(HomeMapListModelTest, ChangesRowsInPlaceOnlyWhileTheyShowTheSamePlaces)
{
    HomeMapListModel model;
    // Checks the model's structure and signals while setRows works; in Fatal mode an inconsistency
    // aborts the run instead of passing by as a warning.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    const QList<SavedPlace> cached { place("a", "Ávila"), place("b", "Berlin"), place("c", "Como") };
    // Positions in the cached list, in the order of the rows: { 2, 0 } shows Como and then Ávila,
    // and leaves out Berlin at position 1.
    const QList<qsizetype> visible { 2, 0 };
    struct Step {
        const char* name;
        QList<SavedPlace> cached;
        QList<qsizetype> visible;
        QStringList rows;
        int changed, resets;
        std::pair<int, int> changedRows; // of the last dataChanged
    };
    QList<SavedPlace> statusSet = cached;
    statusSet[0].visitStatus = QStringLiteral("visited");
    // Built on statusSet, not on cached, so this step differs from the one before it in the hidden
    // Berlin's name alone.
    QList<SavedPlace> hiddenChanged = statusSet;
    hiddenChanged[1].name = QStringLiteral("Bern");
    const Step steps[] = {
        { "first rows, in the derived order", cached, visible, { "c=Como", "a=Ávila" }, 0, 1, {} },
        { "the very same lists: nothing", cached, visible, { "c=Como", "a=Ávila" }, 0, 0, {} },
        { "a shown place's status: its row alone", statusSet, visible, { "c=Como", "a=Ávila" }, 1, 0,
            { 1, 1 } },
        { "a hidden place changed: no row", hiddenChanged, visible, { "c=Como", "a=Ávila" }, 0, 0, {} },
        { "another order: over", cached, { 0, 2 }, { "a=Ávila", "c=Como" }, 0, 1, {} },
        { "one more shown: over", cached, { 0, 1, 2 }, { "a=Ávila", "b=Berlin", "c=Como" }, 0, 1, {} },
        { "nothing shown", {}, {}, {}, 0, 1, {} },
    };
    // The model is carried from step to step, so a step's counts are for the change from the rows
    // the previous one left.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        changed.clear();
        resets.clear();
        model.setRows(step.cached, step.visible);
        EXPECT_EQ(names(model), step.rows);
        EXPECT_EQ(changed.size(), step.changed);
        EXPECT_EQ(resets.size(), step.resets);
        // The arguments of dataChanged are its top-left and bottom-right index. Ávila is at
        // position 0 of the cache but in row 1 under { 2, 0 }, hence the expected rows { 1, 1 }.
        if (step.changed > 0) {
            EXPECT_EQ(changed.last().at(0).toModelIndex().row(), step.changedRows.first);
            EXPECT_EQ(changed.last().at(1).toModelIndex().row(), step.changedRows.second);
            EXPECT_EQ(model.placeAtRow(step.changedRows.first)->visitStatus, QStringLiteral("visited"));
        }
    }
    // The last step left the model without rows, so row 0 is out of range and gives null.
    EXPECT_EQ(model.placeAtRow(0), nullptr);
}

// The census reads what a row paints: the name, then the location lines of the view's setting.
TEST(HomeMapListModelTest, RowsTellTheTextsTheirViewPaints)
{
    HomeMapListModel model;
    SavedPlace duomo = place("a", "Duomo di Milano");
    duomo.city = QStringLiteral("Milano");
    duomo.address = QStringLiteral("Piazza del Duomo");
    const QList<SavedPlace> cached { duomo, place("b", "Brera") };
    model.setRows(cached, { 0, 1 });
    // The role is looked up by its name, with -1 standing for a name the model does not have; the
    // assertion then stops the test before any text is read.
    const int role = model.roleNames().key(QByteArrayLiteral("paintedTexts"), -1);
    ASSERT_GE(role, 0);
    const auto textsOf = [&](int row) { return model.index(row, 0).data(role).toStringList(); };
    // Before a view paints them the rows know only their names.
    EXPECT_EQ(textsOf(0), QStringList { QStringLiteral("Duomo di Milano") });
    PlaceListView list([](const SavedPlace&) { return PlaceListTileOptions {}; });
    installLocalizations(&list);
    list.setModel(&model);
    const struct {
        int lines;
        QStringList duomo;
        QStringList brera;
    } cases[] = {
        // A place without a city says so on its location line.
        { 1, { QStringLiteral("Duomo di Milano") }, { QStringLiteral("Brera") } },
        { 2, { QStringLiteral("Duomo di Milano"), QStringLiteral("Milano") },
            { QStringLiteral("Brera"), QStringLiteral("Location not specified") } },
        { 3,
            { QStringLiteral("Duomo di Milano"), QStringLiteral("Milano"),
                QStringLiteral("Piazza del Duomo") },
            { QStringLiteral("Brera"), QStringLiteral("Location not specified") } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        // The setting is changed on the view while the texts are read from the model, so the
        // answers show that the view's line count reaches the rows.
        list.setLines(c.lines);
        EXPECT_EQ(textsOf(0), c.duomo);
        EXPECT_EQ(textsOf(1), c.brera);
    }
    list.setModel(nullptr);
}
