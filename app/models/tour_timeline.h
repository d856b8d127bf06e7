#pragma once

#include "models/tour.h"

#include <QList>
#include <optional>

namespace orvanta {

// One entry of a tour's timeline: a stop or a free note, referring to the caller's own object, so
// that an editor changing a stop's day, notes or connection or a note's text and colour through the
// timeline changes its own lists. Entries stay valid while those lists are left unchanged.
struct TourTimelineEntry {
    TourStop* stop = nullptr;
    TourInlineNote* note = nullptr;

    bool isStop() const { return stop != nullptr; }
    bool isNote() const { return note != nullptr; }
    bool operator==(const TourTimelineEntry&) const = default;
};

using TourTimeline = QList<TourTimelineEntry>;

// The stops of a tour record in their stored order: the rows of `tour_stops` sorted by their integer
// `position` (rows with equal positions keep their order) and read as stops. TypeError when
// `tour_stops` is neither absent, null nor a list, when a row is not a map, or when a row's position
// is absent or not an integer; the row readers' own TypeErrors pass through.
QList<TourStop> tourStops(const TourRecord& tour);

// The stops in their order with every note inserted at its position, clamped so that notes keep
// their order among themselves (equal positions keep the list order) and a position past the end
// lands at the end. Neither list is changed; the entries refer to their elements.
TourTimeline tourTimeline(QList<TourStop>& stops, QList<TourInlineNote>& notes);

// Sets every note's `position` to its index in the timeline, as they are stored.
void indexTourNotes(const TourTimeline& timeline);

// The day an entry of the timeline belongs to, and whether a day begins with it.
struct TourTimelineDay {
    // The running day: a stop's own day; for a note, the day of the last stop before it, or the
    // first stop's day before every stop. None when the timeline holds no stop.
    std::optional<int> day;
    // A day heading comes before this entry: the first entry of a timeline with stops, and every stop
    // whose day differs from the day in force.
    bool startsDay = false;

    bool operator==(const TourTimelineDay&) const = default;
};

// The day walk every tour screen and the printed tour share, one mark per timeline entry. The date of
// a day is `TourPlanning::dateForDay(day, firstDay)` with `firstDay` the first mark's day.
QList<TourTimelineDay> tourTimelineDays(const TourTimeline& timeline);

} // namespace orvanta
