// The tours of a tab's list as rows: each load reaches the views as the smallest row signals that
// tell what differs from the last one, and the rows always equal the load's tours.
#include "tours/tours_list_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// "a" is the tour of id "a" named "a"; "a'" the same tour renamed; "-" a tour without id.
QList<TourRecord> toursOf(const QStringList& keys)
{
    QList<TourRecord> tours;
    for (const QString& key : keys) {
        TourRecord tour = Json::object();
        // The first character alone makes the id while the whole key is the name, so "a" and "a'"
        // are one tour under two names.
        const QString id = key.left(1);
        if (id != QLatin1String("-"))
            tour["id"] = id.toStdString();
        tour["name"] = key.toStdString();
        // The same for each tour, so that two records of one id differ in nothing but the name.
        tour["duration_days"] = 2;
        tours.append(tour);
    }
    return tours;
}

QStringList namesOf(const QAbstractItemModel& model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names.append(model.index(row, 0).data().toString());
    return names;
}

// What the views heard, in order: "+first-last", "-first-last", "~first-last", "reset".
struct Heard : QObject {
    // The trailing underscore keeps clear of the signals macro that Qt defines.
    QStringList signals_;
    explicit Heard(QAbstractItemModel& model)
    {
        const auto range = [](const char* sign, int first, int last) {
            return QString::fromLatin1(sign) + QString::number(first) + u'-' + QString::number(last);
        };
        // range is a local of this constructor and has to be captured by value, as the lambdas run
        // after it has returned.
        connect(&model, &QAbstractItemModel::rowsInserted, this,
            [=, this](const QModelIndex&, int first, int last) { signals_ << range("+", first, last); });
        connect(&model, &QAbstractItemModel::rowsRemoved, this,
            [=, this](const QModelIndex&, int first, int last) { signals_ << range("-", first, last); });
        connect(&model, &QAbstractItemModel::dataChanged, this,
            [=, this](const QModelIndex& from, const QModelIndex& to) {
                signals_ << range("~", from.row(), to.row());
            });
        connect(
            &model, &QAbstractItemModel::modelReset, this, [this] { signals_ << QStringLiteral("reset"); });
    }
};

TEST(ToursListModel, ALoadIsFollowedRowByRow)
{
    // Removals come first, from the last row up so that the row numbers still to be used stay
    // right, then insertions, then changes. From a, b, c, d to a', d, e: rows 1-2 go and leave a,
    // d; e enters at row 2; row 0 is renamed. Removed rows that are not neighbours take one signal
    // each, here 4, 2, 0.
    const struct {
        const char* what;
        QStringList before, after, heard;
    } cases[] = {
        { "the first load", {}, { "a", "b" }, { "+0-1" } },
        { "nothing changed", { "a", "b" }, { "a", "b" }, {} },
        { "a new tour first", { "a", "b" }, { "n", "a", "b" }, { "+0-0" } },
        { "a tour deleted", { "a", "b", "c" }, { "a", "c" }, { "-1-1" } },
        { "a tour renamed", { "a", "b", "c" }, { "a", "b'", "c" }, { "~1-1" } },
        { "neighbours gone, one new at the end, one renamed", { "a", "b", "c", "d" }, { "a'", "d", "e" },
            { "-1-2", "+2-2", "~0-0" } },
        { "gone apart, back together", { "a", "b", "c", "d", "e" }, { "b", "d" },
            { "-4-4", "-2-2", "-0-0" } },
        { "everything gone", { "a", "b" }, {}, { "-0-1" } },
        // What cannot be followed by id starts over.
        { "tours that stay change places", { "a", "b", "c" }, { "c", "a", "b" }, { "reset" } },
        { "a tour without id", { "a" }, { "a", "-" }, { "reset" } },
        { "two tours of one id", { "a" }, { "a", "a'" }, { "reset" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ToursListModel model;
        // Checks the model's consistency as its signals arrive; in Fatal mode a signal that does
        // not fit the rows aborts the run.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setTours(toursOf(c.before));
        // Attached after the first load so that only the second one is heard. Built after the
        // model, it is also destroyed before it.
        Heard heard(model);
        model.setTours(toursOf(c.after));
        EXPECT_EQ(heard.signals_, c.heard);
        EXPECT_EQ(namesOf(model), c.after);
        // Compares the whole records, which the names alone would not cover.
        EXPECT_EQ(model.tours(), toursOf(c.after));
    }
}

TEST(ToursListModel, RolesGiveTheRawValuesAndTheDestinationFollowsItsWording)
{
    ToursListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QList<TourRecord> tours = toursOf({ "a", "b" });
    // Folding drops case and accent: this name is expected as "ca va" in FoldedNameRole.
    tours[0]["name"] = "Ça va";
    tours[0]["duration_days"] = 2.5;
    tours[0]["icon"] = "tour:pin";
    tours[0]["tour_stops"] = Json::array({ Json::object(), Json::object() });
    // IdRole and rowOfId deal in text, so the number 7 has to be found as "7".
    tours[1]["id"] = 7; // a number, as an older row may carry
    tours[1]["duration_days"] = "three";
    model.setTours(tours);
    // Plain indexes hold only until rows are added, removed or reset, so they are taken after
    // setTours.
    const QModelIndex first = model.index(0, 0);
    EXPECT_EQ(first.data(ToursListModel::IdRole).toString(), QStringLiteral("a"));
    EXPECT_EQ(first.data(ToursListModel::FoldedNameRole).toString(), QStringLiteral("ca va"));
    EXPECT_EQ(first.data(ToursListModel::DurationDaysRole).toDouble(), 2.5);
    EXPECT_EQ(first.data(ToursListModel::StopCountRole).toInt(), 2);
    EXPECT_EQ(first.data(ToursListModel::IconRole).toString(), QStringLiteral("tour:pin"));
    const QModelIndex second = model.index(1, 0);
    EXPECT_EQ(second.data(ToursListModel::IdRole).toString(), QStringLiteral("7"));
    EXPECT_EQ(model.rowOfId(QStringLiteral("7")), 1);
    EXPECT_EQ(second.data(ToursListModel::DurationDaysRole).toDouble(), 0.0) << "text sorts as none";
    EXPECT_EQ(second.data(ToursListModel::StopCountRole).toInt(), 0);
    EXPECT_EQ(model.roleNames().value(ToursListModel::IdRole), QByteArray("id")) << "rows are found by id";

    // Country names arrive late: only the rows whose words differ change, and only those roles; a
    // screen reader hears the name with the row's words.
    QString country = QStringLiteral("IT");
    // country is captured by reference, so the later assignment reaches the model at the next
    // refreshWords. readOnly is filled in for each tour but is spoken only once setReadOnly(true)
    // has been called.
    model.setWording([&](const TourRecord& tour) {
        ToursListModel::Words words;
        words.days = QStringLiteral("2 Days");
        words.readOnly = QStringLiteral("read only");
        if (tour["id"] == "a")
            words.destination = country;
        return words;
    });
    EXPECT_EQ(first.data(ToursListModel::DestinationRole).toString(), QStringLiteral("IT"));
    EXPECT_EQ(second.data(ToursListModel::DestinationRole).toString(), QString());
    // The parts are joined with commas and an empty one is left out: the second tour has no
    // destination and reads "b, 2 Days".
    EXPECT_EQ(first.data(Qt::AccessibleTextRole).toString(), QStringLiteral("Ça va, IT, 2 Days"));
    EXPECT_EQ(second.data(Qt::AccessibleTextRole).toString(), QStringLiteral("b, 2 Days"));
    // Created after setWording, so whatever that call emits is not counted.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    country = QStringLiteral("Italy");
    model.refreshWords();
    // changed[0] is read next, so the test has to stop here if no signal came.
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 0);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 0);
    // The destination is no part of the folded name, so listing that role would announce a change
    // that did not happen.
    EXPECT_FALSE(changed[0][2].value<QList<int>>().contains(ToursListModel::FoldedNameRole));
    EXPECT_EQ(first.data(ToursListModel::DestinationRole).toString(), QStringLiteral("Italy"));
    model.refreshWords();
    EXPECT_EQ(changed.size(), 1) << "the same words again change nothing";

    // Tours shared with the user say so.
    model.setReadOnly(true);
    // The wording is the same as before; the flag alone adds the text that it had supplied all
    // along.
    EXPECT_EQ(second.data(Qt::AccessibleTextRole).toString(), QStringLiteral("b, 2 Days, read only"));
    EXPECT_TRUE(second.data(ToursListModel::ReadOnlyRole).toBool());
}

} // namespace
