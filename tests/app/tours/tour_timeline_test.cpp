/*
 * Checks how a tour's stops and inline notes become one timeline, and how the stops are read from
 * a tour's JSON. tourTimeline builds entries that point into the caller's two lists, so what is
 * written through an entry, by indexTourNotes or by a test, lands in those lists, and they must
 * stay in place while the timeline is used. tourTimelineDays then gives one day and one flag per
 * entry.
 */
#include "core/errors.h"
#include "models/tour_timeline.h"

#include <gtest/gtest.h>

using namespace orvanta;

namespace {

TourStop stop(const QString& name, int day = 1)
{
    SavedPlace place;
    place.name = name;
    place.point = { 1, 2 };
    return TourStop(place, name, std::nullopt, day);
}

TourInlineNote note(const QString& text, int position)
{
    return TourInlineNote(position, std::nullopt, text);
}

// "S0 A B" style names of the timeline entries.
QStringList names(const TourTimeline& timeline)
{
    QStringList result;
    // An entry is a stop or a note: when stop is null, note has to be set, as it is dereferenced
    // unchecked.
    for (const TourTimelineEntry& entry : timeline)
        result << (entry.stop ? entry.stop->place.name : entry.note->text);
    return result;
}

} // namespace

TEST(TourTimeline, MergesNotesAtClampedPositions)
{
    struct Case {
        const char* name;
        QStringList stops;
        QList<std::pair<QString, int>> notes;
        QStringList timeline;
        QList<int> indexed; // note positions after re-indexing, in note list order
    };
    // A note's position is an index into the merged list, not among the stops. With A at 0 and B
    // at 2 the merge runs A, S0, B, S1, S2; C at 10 is past the end and lands last, at 5. Notes of
    // equal position follow one another, so N1 and N2, both at 1, end up at 1 and 2.
    const QList<Case> cases {
        { "spread and past the end", { "S0", "S1", "S2" }, { { "A", 0 }, { "B", 2 }, { "C", 10 } },
            { "A", "S0", "B", "S1", "S2", "C" }, { 0, 2, 5 } },
        { "notes given out of order", { "S0", "S1", "S2" }, { { "C", 10 }, { "A", 0 }, { "B", 2 } },
            { "A", "S0", "B", "S1", "S2", "C" }, { 5, 0, 2 } },
        { "equal positions keep their order", { "S0", "S1", "S2" }, { { "N1", 1 }, { "N2", 1 } },
            { "S0", "N1", "N2", "S1", "S2" }, { 1, 2 } },
        { "no stops", {}, { { "B", 4 }, { "A", 0 } }, { "A", "B" }, { 1, 0 } },
        { "no notes", { "S0", "S1" }, {}, { "S0", "S1" }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<TourStop> stops;
        for (const QString& name : c.stops)
            stops << stop(name);
        QList<TourInlineNote> notes;
        for (const auto& [text, position] : c.notes)
            notes << note(text, position);
        const QList<TourInlineNote> notesBefore = notes;

        const TourTimeline timeline = tourTimeline(stops, notes);
        EXPECT_EQ(names(timeline), c.timeline);
        EXPECT_EQ(notes, notesBefore) << "merging leaves the notes alone";

        // Writes each note's real place back through the entries; the list itself is not sorted,
        // so C, A, B read 5, 0, 2 in the second case.
        indexTourNotes(timeline);
        QList<int> positions;
        for (const TourInlineNote& n : notes)
            positions << n.position;
        EXPECT_EQ(positions, c.indexed);
    }
}

TEST(TourTimeline, EntriesAreTheCallersOwnObjects)
{
    QList<TourStop> stops { stop(QStringLiteral("S0")) };
    QList<TourInlineNote> notes { note(QStringLiteral("A"), 1) };
    const TourTimeline timeline = tourTimeline(stops, notes);

    timeline[0].stop->day = 3;
    timeline[1].note->text = QStringLiteral("changed");
    timeline[1].note->red = true;
    EXPECT_EQ(stops[0].day, 3);
    EXPECT_EQ(notes[0].text, QStringLiteral("changed"));
    EXPECT_TRUE(notes[0].red);
}

TEST(TourStops, ReadsRowsInPositionOrder)
{
    // The two rows at position 1 pin the rule for ties: they keep the order of the JSON, r1a
    // before r1b.
    const Json tour = Json::parse(R"({"name": "T", "tour_stops": [
        {"id": "r2", "name": "Two", "latitude": 1, "longitude": 1, "position": 2, "day": 2},
        {"id": "r0", "name": "Zero", "latitude": 1, "longitude": 1, "position": 0},
        {"id": "r1a", "name": "One a", "latitude": 1, "longitude": 1, "position": 1},
        {"id": "r1b", "name": "One b", "latitude": 1, "longitude": 1, "position": 1}]})");
    const QList<TourStop> stops = tourStops(tour);
    QStringList keys;
    for (const TourStop& s : stops)
        keys << s.key;
    EXPECT_EQ(keys, (QStringList { "r0", "r1a", "r1b", "r2" }));
    EXPECT_EQ(stops.last().day, 2);

    // A missing list and a null list both mean a tour without stops, not an error.
    EXPECT_TRUE(tourStops(Json::parse(R"({"name": "T"})")).isEmpty());
    EXPECT_TRUE(tourStops(Json::parse(R"({"tour_stops": null})")).isEmpty());
}

TEST(TourStops, RefusesRowsItCannotOrder)
{
    // One bad row refuses the whole tour, as the stray 3 after a good row shows. The position must
    // be a JSON integer: missing, 1.0, "1" and null are refused alike.
    const char* bad[] = {
        R"({"tour_stops": {"position": 0}})",
        R"({"tour_stops": [{"name": "A", "latitude": 1, "longitude": 1, "position": 0}, 3]})",
        R"({"tour_stops": [{"name": "A", "latitude": 1, "longitude": 1}]})",
        R"({"tour_stops": [{"name": "A", "latitude": 1, "longitude": 1, "position": 1.0}]})",
        R"({"tour_stops": [{"name": "A", "latitude": 1, "longitude": 1, "position": "1"}]})",
        R"({"tour_stops": [{"name": "A", "latitude": 1, "longitude": 1, "position": null}]})",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_THROW(tourStops(Json::parse(text)), TypeError);
    }
}

TEST(TourTimelineDays, NotesTakeTheDayOfTheStopBeforeThem)
{
    QList<TourStop> stops { stop(QStringLiteral("S0"), 2), stop(QStringLiteral("S1"), 2),
        stop(QStringLiteral("S2"), 3), stop(QStringLiteral("S3"), 2) };
    // Before every stop; between the last stop of day 2 and the first of day 3; at the end.
    QList<TourInlineNote> notes { note(QStringLiteral("A"), 0), note(QStringLiteral("B"), 3),
        note(QStringLiteral("C"), 9) };
    const TourTimeline timeline = tourTimeline(stops, notes);
    ASSERT_EQ(names(timeline), (QStringList { "A", "S0", "S1", "B", "S2", "S3", "C" }));

    // The flag marks an entry that opens a run of one day. A has no stop before it and takes day 2
    // from S0, so A carries the flag and S0 does not; B stays with S1 on day 2. Day 2 comes back
    // at S3 after day 3 and opens again.
    const QList<TourTimelineDay> expected { { 2, true }, { 2, false }, { 2, false }, { 2, false },
        { 3, true }, { 2, true }, { 2, false } };
    EXPECT_EQ(tourTimelineDays(timeline), expected);

    QList<TourStop> none;
    const TourTimeline notesOnly = tourTimeline(none, notes);
    // Without a stop there is no day to take, so each of the three notes gets a
    // default-constructed value.
    EXPECT_EQ(tourTimelineDays(notesOnly), QList<TourTimelineDay>(3));
}
