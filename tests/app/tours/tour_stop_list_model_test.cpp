// A tour's stops as a tree of days: what each row shows and says, and that a new list reaches the
// view as the row signals that tell what differs, by id.
#include "app_localizations.h"
#include "tours/tour_stop_list_model.h"
#include "tours/ui/tour_detail.h"

#include <QAbstractItemModelTester>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// "1:a b c|2:d": day 1 holds the stops a, b and c, day 2 the stop d; "a'" is a renamed.
QList<TourStopGroup> groupsOf(const QString& text)
{
    QList<TourStopGroup> groups;
    // Splitting an empty text would still give one empty part, and with it a day without a key.
    if (text.isEmpty())
        return groups;
    for (const QString& day : text.split(u'|')) {
        TourStopGroup group;
        group.key = day.section(u':', 0, 0);
        group.day = group.key.toInt();
        group.heading = QStringLiteral("Day ") + group.key;
        for (const QString& stop : day.section(u':', 1).split(u' ', Qt::SkipEmptyParts)) {
            TourStopEntry entry;
            // The first character alone is the id and the whole word is the name, so "a" and "a'"
            // are the same stop under two names. Ids in the tables therefore have to be single
            // characters.
            entry.id = stop.left(1);
            entry.day = group.day;
            entry.name = stop;
            entry.painted = { entry.name };
            group.entries.append(entry);
        }
        groups.append(group);
    }
    return groups;
}

// Reads the rows back through the model's own interface in the notation of groupsOf, so the
// outcome can be compared with the text it was built from.
QString textOf(const QAbstractItemModel& model)
{
    QStringList days;
    for (int g = 0; g < model.rowCount(); ++g) {
        const QModelIndex day = model.index(g, 0);
        QStringList names;
        for (int r = 0; r < model.rowCount(day); ++r)
            names.append(model.index(r, 0, day).data().toString());
        days.append(day.data(TourStopListModel::IdRole).toString() + u':' + names.join(u' '));
    }
    return days.join(u'|');
}

// What the view heard, in order: "+row", "-row", ">from:to", "~row", "reset" (rows below a day).
struct Heard : QObject {
    // Each entry keeps the first row of its signal but neither its length nor its day; the tables
    // work with changes of one row at a time.
    QStringList signals_;
    explicit Heard(QAbstractItemModel& model)
    {
        connect(&model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first) { signals_ << u'+' + QString::number(first); });
        connect(&model, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex&, int first) { signals_ << u'-' + QString::number(first); });
        // Qt gives the target of a move as the row it is placed before, counted before the move.
        // Taking the first of four stops to the end is therefore ">0:4", not ">0:3".
        connect(&model, &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex&, int start, int, const QModelIndex&, int row) {
                signals_ << QStringLiteral(">%1:%2").arg(start).arg(row);
            });
        connect(&model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from) { signals_ << u'~' + QString::number(from.row()); });
        connect(
            &model, &QAbstractItemModel::modelReset, this, [this] { signals_ << QStringLiteral("reset"); });
    }
};

TEST(TourStopListModel, ANewListIsFollowedByIdWithinItsDays)
{
    // In the row with several changes, "a b c d" loses d at 3 and then b at 1, from the back so
    // that the remaining row numbers stay valid. Then e enters at 2 and the renamed a at 0 is
    // reported. Stops are matched within their day only, so one that changes days is a removal and
    // an insertion.
    const struct {
        const char* what;
        QString before, after;
        QStringList heard;
    } cases[] = {
        { "nothing changed", "1:a b c|2:d", "1:a b c|2:d", {} },
        { "a stop renamed", "1:a b c|2:d", "1:a b' c|2:d", { "~1" } },
        { "a stop moved down", "1:a b c d", "1:b c d a", { ">0:4" } },
        { "a stop moved up", "1:a b c d", "1:d a b c", { ">3:0" } },
        { "two stops swapped", "1:a b c", "1:a c b", { ">1:3" } },
        { "a stop gone", "1:a b c|2:d", "1:a c|2:d", { "-1" } },
        { "a stop added", "1:a c|2:d", "1:a b c|2:d", { "+1" } },
        { "a stop moved to another day", "1:a b|2:c", "1:a|2:b c", { "-1", "+0" } },
        { "gone, added and renamed at once", "1:a b c d", "1:a' c e", { "-3", "-1", "+2", "~0" } },
        // The days themselves changed: another day selected, a day that appears or goes.
        { "a day selected", "1:a b|2:c", "2:c", { "reset" } },
        { "a new day", "1:a b", "1:a|2:b", { "reset" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TourStopListModel model;
        // Watches the model through both calls of apply and ends the run if a signal or an index
        // breaks the rules of Qt's item models.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.apply(groupsOf(c.before));
        // Connected after the first list is in, so that only the signals of the second one are
        // recorded.
        Heard heard(model);
        model.apply(groupsOf(c.after));
        EXPECT_EQ(heard.signals_, c.heard);
        EXPECT_EQ(textOf(model), c.after);
        // Compares the stored groups as well, which covers values that the text read from the rows
        // does not show.
        EXPECT_EQ(model.groups(), groupsOf(c.after));
    }
}

TEST(TourStopListModel, RowsAreNamedAsTheirWidgetsAndHeadingsTakeNoFocus)
{
    TourStopListModel model;
    // Day 3 stands in row 0, so a name built from the row number instead of the day's key would be
    // noticed.
    QList<TourStopGroup> groups = groupsOf(QStringLiteral("3:a"));
    TourStopEntry note;
    note.kind = TourStopEntry::Kind::note;
    note.id = QStringLiteral("n1");
    note.name = QStringLiteral("Bring water");
    note.painted = { note.name };
    TourStopEntry transfer;
    transfer.kind = TourStopEntry::Kind::transfer;
    transfer.id = QStringLiteral("a-b");
    transfer.name = QStringLiteral("Duomo");
    transfer.toName = QStringLiteral("Louvre");
    // Gives rows 0, 1 and 2 as stop, note and transfer, the order of the names expected below.
    groups[0].entries << note << transfer;
    model.apply(groups);
    const QModelIndex day = model.index(0, 0);
    // Without any flag a heading can be neither selected nor enabled, so moving through the list
    // passes over it.
    EXPECT_EQ(model.flags(day), Qt::NoItemFlags);
    EXPECT_TRUE(model.flags(model.index(0, 0, day)).testFlag(Qt::ItemIsSelectable));
    EXPECT_EQ(day.data(TourStopListModel::RowNameRole).toString(), QStringLiteral("tour-day-heading-3"));
    EXPECT_EQ(day.data(TourStopListModel::KindRole).toInt(), TourStopListModel::kHeadingKind);
    const QStringList names { QStringLiteral("tour-stop-a"), QStringLiteral("inline-note-n1"),
        QStringLiteral("detail-connection-a-b") };
    for (int r = 0; r < names.size(); ++r) {
        EXPECT_EQ(model.index(r, 0, day).data(TourStopListModel::RowNameRole).toString(), names[r]);
        // The lookup is the way back from a row's name to its index, so both must build the name
        // alike for each kind.
        EXPECT_EQ(model.indexOfName(names[r]), model.index(r, 0, day));
    }
    EXPECT_EQ(model.indexOf(TourStopEntry::Kind::note, QStringLiteral("n1")), model.index(1, 0, day));
    EXPECT_FALSE(model.indexOf(TourStopEntry::Kind::stop, QStringLiteral("n1")).isValid())
        << "a note and a stop of one id are two lines";
    // A transfer's own row words its leg; the list says which two stops it joins.
    EXPECT_EQ(
        model.index(2, 0, day).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Duomo → Louvre"));
    EXPECT_EQ(model.roleNames().value(TourStopListModel::PaintedTextsRole), QByteArray("paintedTexts"));
}

// --- How the tour's page words its rows ---

struct Words {
    // Headings are kept one per day, but the painted texts run on in one list across the days, so
    // an index there counts entries of the whole tour.
    QStringList headings;
    QList<QStringList> painted;
};

Words wordsOf(const QList<TourStopGroup>& groups)
{
    Words words;
    for (const TourStopGroup& group : groups) {
        words.headings.append(group.heading);
        for (const TourStopEntry& entry : group.entries)
            words.painted.append(entry.painted);
    }
    return words;
}

TEST(TourStopGroups, EachLayoutWordsWhatItsEntryShows)
{
    const std::unique_ptr<AppLocalizations> english
        = lookupAppLocalizations(LocaleTag { QStringLiteral("en") });
    SavedPlace duomo;
    duomo.name = QStringLiteral("Duomo");
    duomo.city = QStringLiteral("Milan");
    SavedPlace louvre;
    louvre.name = QStringLiteral("Louvre");
    // The stops lie on days 1 and 3 with none on day 2. With the start on May 4, day 3 falls on
    // May 6: the start plus the day less one.
    QList<TourStop> stops { TourStop(duomo, QStringLiteral("a"), std::nullopt, 1),
        TourStop(louvre, QStringLiteral("b"), std::nullopt, 3) };
    stops[1].tourNotes = QStringLiteral("  ");
    // Position 1 puts the note between the two stops.
    QList<TourInlineNote> notes { TourInlineNote(1, QStringLiteral("n"), QStringLiteral("Lunch")) };
    TourPlanning planning;
    planning.startsOn = QDate(2026, 5, 4);

    // The painted texts are listed for the first stop, the note and the second stop. The stop
    // numbers run on across the days, so Louvre is 2 although it stands on day 3. An empty heading
    // means that the stops carry day and date themselves.
    const struct {
        const char* what;
        bool compact, own, busy;
        QStringList headings;
        QList<QStringList> painted;
        bool addEnabled, notesPart;
    } cases[] = {
        { "regular: day, date and the add button beside each stop, no headings", false, true, false,
            { "", "" },
            { { "1", "Duomo", "Milan", "Day", "1", "Mon, May 4, 2026", "Add to my map" }, { "Lunch" },
                { "2", "Louvre", "Day", "3", "Wed, May 6, 2026", "Already on your map" } },
            true, true },
        { "compact: the heading carries day and date, the entry neither", true, false, true,
            { "Day 1 · May 4", "Day 3 · May 6" },
            { { "1", "Duomo", "Milan" }, { "Lunch" }, { "2", "Louvre", "Already on your map" } }, false,
            false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TourStopListInputs inputs;
        inputs.compact = c.compact;
        inputs.own = c.own;
        inputs.busy = c.busy;
        // Only the second stop counts as being on the map, which gives each layout one stop of
        // either sort. In the compact layout the first stop then has no text for adding at all.
        inputs.onMap = [](const TourStop& stop) { return stop.key == QLatin1String("b"); };
        QList<TourStop> held = stops;
        // The layout is passed here and again in the inputs, and both have to agree for rows and
        // wording to match.
        const QList<TourDetailRow> rows
            = tourDetailRows(tourTimeline(held, notes), held, std::nullopt, c.compact, true);
        const QList<TourStopGroup> groups = tourStopGroups(rows, held, planning, inputs, *english);
        const Words words = wordsOf(groups);
        EXPECT_EQ(words.headings, c.headings);
        // The transfer between the stops stands after the first stop, with nothing painted of its own.
        ASSERT_EQ(words.painted.size(), 4);
        // The table leaves out the transfer at index 1, so from there on the result runs one
        // ahead: entry 2 is the note, which the table has at 1.
        EXPECT_EQ(words.painted[0], c.painted[0]);
        EXPECT_EQ(words.painted[1], QStringList());
        EXPECT_EQ(words.painted[2], c.painted[1]);
        EXPECT_EQ(words.painted[3], c.painted[2]);
        const TourStopEntry& first = groups[0].entries[0];
        EXPECT_EQ(first.addEnabled, c.addEnabled);
        EXPECT_EQ(first.notesPart, c.notesPart);
        // The transfer's id joins the keys of the stops before and after it.
        EXPECT_EQ(groups[0].entries[1].id, QStringLiteral("a-b"));
        const TourStopEntry& last = groups.last().entries.last();
        EXPECT_FALSE(last.addEnabled) << "a place on the map is not added twice";
        EXPECT_FALSE(last.hasNotes) << "blank notes leave the mark off";
    }
}

} // namespace
