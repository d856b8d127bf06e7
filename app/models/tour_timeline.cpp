/*
 * Turns a stored tour into ordered stops, weaves the notes between them and works out the day of
 * each entry. tourStops() makes the stop list; tourTimeline() builds entries that point into that
 * list and the note list, and the other two functions work through those entries. After adding or
 * removing a stop or note, the timeline has to be built again.
 */
#include "models/tour_timeline.h"

#include "core/errors.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace orvanta {

QList<TourStop> tourStops(const TourRecord& tour)
{
    const auto rowsAt = tour.find("tour_stops");
    if (rowsAt == tour.end() || rowsAt->is_null())
        return {};
    if (!rowsAt->is_array())
        throw TypeError(QStringLiteral("Invalid tour stops"));

    struct Row {
        qint64 position;
        Json row;
    };
    std::vector<Row> rows;
    rows.reserve(rowsAt->size());
    for (const Json& element : *rowsAt) {
        if (!element.is_object())
            throw TypeError(QStringLiteral("Invalid tour stop"));
        const auto position = element.find("position");
        if (position == element.end() || !position->is_number_integer())
            throw TypeError(QStringLiteral("Invalid stop position"));
        // Unsigned values beyond qint64 do not occur in stored rows; they sort as the largest.
        const qint64 value = position->is_number_unsigned() && position->get<quint64>() > quint64(INT64_MAX)
            ? INT64_MAX
            : position->get<qint64>();
        rows.push_back({ value, element });
    }
    std::stable_sort(
        rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.position < b.position; });

    QList<TourStop> stops;
    stops.reserve(qsizetype(rows.size()));
    // A TourStop has no position field, so from here on the order of the list alone carries it.
    for (const Row& row : rows)
        stops.append(TourStop::fromJson(row.row));
    return stops;
}

TourTimeline tourTimeline(QList<TourStop>& stops, QList<TourInlineNote>& notes)
{
    TourTimeline timeline;
    timeline.reserve(stops.size() + notes.size());
    // Looping over the non-const list detaches it from any shared copy first, so the pointers
    // refer to the caller's own elements.
    for (TourStop& stop : stops)
        timeline.append({ &stop, nullptr });

    std::vector<TourInlineNote*> sorted;
    sorted.reserve(std::size_t(notes.size()));
    for (TourInlineNote& note : notes)
        sorted.push_back(&note);
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const TourInlineNote* a, const TourInlineNote* b) { return a->position < b->position; });

    qsizetype lowerBound = 0;
    for (TourInlineNote* note : sorted) {
        // The lower bound keeps a note behind the one inserted before it. With stops A, B and
        // notes at 1, 1 and 9, the indexes become 1, 2 and 4: A, n1, n2, B, n3.
        const qsizetype index = std::clamp<qsizetype>(note->position, lowerBound, timeline.size());
        timeline.insert(index, { nullptr, note });
        lowerBound = index + 1;
    }
    return timeline;
}

void indexTourNotes(const TourTimeline& timeline)
{
    for (qsizetype i = 0; i < timeline.size(); ++i) {
        if (timeline[i].note)
            timeline[i].note->position = int(i);
    }
}

QList<TourTimelineDay> tourTimelineDays(const TourTimeline& timeline)
{
    const auto firstStop = std::find_if(
        timeline.begin(), timeline.end(), [](const TourTimelineEntry& entry) { return entry.isStop(); });
    QList<TourTimelineDay> marks;
    marks.reserve(timeline.size());
    if (firstStop == timeline.end()) {
        marks.resize(timeline.size());
        return marks;
    }

    int dayInForce = firstStop->stop->day;
    for (qsizetype i = 0; i < timeline.size(); ++i) {
        const TourTimelineEntry& entry = timeline[i];
        bool starts = i == 0;
        // The comparison is with the day in force, not the highest so far: stops on days 1, 2, 1
        // begin three days. Notes ahead of the first stop already carry its day, so that stop
        // begins no second one.
        if (entry.stop && entry.stop->day != dayInForce) {
            dayInForce = entry.stop->day;
            starts = true;
        }
        marks.append({ dayInForce, starts });
    }
    return marks;
}

} // namespace orvanta
