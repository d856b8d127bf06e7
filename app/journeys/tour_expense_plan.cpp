/*
 * Turns a loosely typed tour record into the days and stops an expense can be tied to, and an
 * expense entry into such a tie. The plan reads the record once, in its constructor, and parts
 * that do not read fall back to defaults instead of failing. The details then ask the plan in a
 * fixed order: the stored stop, next the entry's own day, last the first day. Both directions
 * between day number and calendar date go through firstDay(), so the two stay in step.
 */
#include "journeys/tour_expense_plan.h"

#include "core/errors.h"

#include <algorithm>
#include <cmath>

namespace orvanta {

namespace {

// A number of any JSON kind, truncated toward zero; none for other values and for what no int holds.
std::optional<int> truncatedInt(const Json& value)
{
    if (value.is_number_integer()) {
        // Capped while still unsigned: a value above the signed 64-bit range would turn negative
        // in the cast. 3000000000 comes out as 2147483647.
        const qint64 number = value.is_number_unsigned()
            ? qint64(std::min<quint64>(value.get<quint64>(), INT_MAX))
            : value.get<qint64>();
        return int(std::clamp<qint64>(number, INT_MIN, INT_MAX));
    }
    if (value.is_number_float()) {
        const double number = std::trunc(value.get<double>());
        // NaN and the infinities have no int to go to, so they must leave before the cast. Finite
        // values are clamped after truncation: -2.7 gives -2, 1e12 gives 2147483647.
        if (!std::isfinite(number))
            return std::nullopt;
        return int(std::clamp<double>(number, INT_MIN, INT_MAX));
    }
    return std::nullopt;
}

// A tour record whose planning does not read gives the plan no dates rather than no plan.
TourPlanning planningOf(const TourRecord& tour)
{
    try {
        return TourPlanning::fromTour(tour);
    } catch (const Error&) {
        return TourPlanning();
    }
}

} // namespace

TourExpensePlan::TourExpensePlan(const TourRecord& tour, TourExpenseCategories categories)
    : m_planning(planningOf(tour))
    , m_stops(orderedStops(tour))
    , m_categories(std::move(categories))
{
    // Without the key the member's default of 1 stands, and a value that is not a number gives 1
    // as well. Zero or a negative count is stored as it is; lastDay() raises it to 1.
    if (tour.is_object() && tour.contains("duration_days"))
        m_dayCount = truncatedInt(tour["duration_days"]).value_or(1);
}

QList<TourStop> TourExpensePlan::orderedStops(const TourRecord& tour)
{
    if (!tour.is_object() || !tour.contains("tour_stops") || !tour["tour_stops"].is_array())
        return {};
    std::vector<std::pair<double, Json>> rows;
    for (const Json& row : tour["tour_stops"]) {
        if (!row.is_object())
            continue;
        // A missing or non-numeric position counts as 0, which puts the stop ahead of those with
        // positive positions.
        const Json position = row.value("position", Json());
        rows.emplace_back(position.is_number() ? position.get<double>() : 0.0, row);
    }
    // Stops sharing a position keep the order the tour lists them in.
    std::stable_sort(
        rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<TourStop> stops;
    for (const auto& row : rows) {
        // A stop row that does not read cannot be chosen; the rest of the tour still can.
        try {
            stops.append(TourStop::fromJson(Json(row.second)));
        } catch (const Error&) { }
    }
    return stops;
}

int TourExpensePlan::firstDay() const
{
    return m_stops.isEmpty() ? 1 : m_stops.first().day;
}

int TourExpensePlan::lastDay() const
{
    // A tour of 5 days with a stop on day 7 ends on day 7; a stop on day 3 leaves it at 5.
    int last = std::max(m_dayCount, 1);
    for (const TourStop& stop : m_stops)
        last = std::max(last, stop.day);
    return last;
}

std::optional<QDate> TourExpensePlan::date(int day) const
{
    return m_planning.dateForDay(day, firstDay());
}

std::optional<TourStop> TourExpensePlan::stop(const std::optional<QString>& key) const
{
    if (!key)
        return std::nullopt;
    for (const TourStop& stop : m_stops)
        if (stop.key == *key)
            return stop;
    return std::nullopt;
}

std::optional<int> TourExpensePlan::dayForEntry(const Json& entry) const
{
    if (!entry.is_object())
        return std::nullopt;
    const Json cost = entry.value("tour_cost", Json());
    // Only a JSON integer counts as a stored day: 3.0 falls through to the date. The stored day is
    // not held against lastDay(), unlike one worked out from the date.
    if (cost.is_object() && cost.contains("day") && cost["day"].is_number_integer()) {
        if (const std::optional<int> day = truncatedInt(cost["day"]))
            return day;
    }
    const QString text = optionalString(entry, "date").value_or(QString());
    const std::optional<QDate> start = date(firstDay());
    const std::optional<QDate> when = parseIsoDate(text);
    if (!start || !when || !when->isValid())
        return std::nullopt;
    // With a first day of 2 that falls on 10 May, an expense of 12 May gives 2 + 2 = day 4. One of
    // 9 May gives day 1 and still counts; 8 May gives 0 and is refused.
    const qint64 day = start->daysTo(*when) + firstDay();
    if (day < 1 || day > lastDay())
        return std::nullopt;
    return int(day);
}

TourExpenseDetails TourExpenseDetails::fromEntry(
    const std::optional<Json>& entry, const TourExpensePlan& plan)
{
    const Json source = entry && entry->is_object() ? *entry : Json::object();
    const Json cost = source.value("tour_cost", Json());
    std::optional<QString> storedKey;
    std::optional<QString> category;
    if (cost.is_object()) {
        storedKey = optionalString(cost, "stop_key");
        category = optionalString(cost, "category");
    }
    const std::optional<TourStop> stop = plan.stop(storedKey);
    TourExpenseDetails details;
    if (stop)
        details.day = stop->day;
    else
        details.day = plan.dayForEntry(source).value_or(plan.firstDay());
    details.category = category.value_or(QStringLiteral("other"));
    // The key is taken from the stop that was found, so a stored key without a match ends up as
    // none.
    if (stop)
        details.stopKey = stop->key;
    return details;
}

Json TourExpenseDetails::toJson() const
{
    Json json = Json::object();
    json["day"] = day;
    json["category"] = orvanta::toJson(category);
    if (stopKey)
        json["stop_key"] = orvanta::toJson(*stopKey);
    return json;
}

} // namespace orvanta
