#pragma once

#include "core/json.h"
#include "models/tour.h"

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace orvanta {

// Category id → display name, in the order the selectors offer them.
using TourExpenseCategories = QList<QPair<QString, QString>>;

// One tour as its expense screens see it: its days, its stops in order and the calendar date of a
// day. Built once per loaded tour; a changed tour needs a new plan.
class TourExpensePlan {
public:
    TourExpensePlan(const TourRecord& tour, TourExpenseCategories categories);

    const TourPlanning& planning() const { return m_planning; }
    const QList<TourStop>& stops() const { return m_stops; }
    int dayCount() const { return m_dayCount; }
    const TourExpenseCategories& categories() const { return m_categories; }

    // The first stop's day (not the smallest day); 1 without stops.
    int firstDay() const;
    // The tour's length, widened by any stop placed beyond it.
    int lastDay() const;
    std::optional<QDate> date(int day) const;
    // The first stop carrying `key`; none for a none key.
    std::optional<TourStop> stop(const std::optional<QString>& key) const;
    // The day an expense belongs to: a stored integer `tour_cost.day` as it is, else the entry's date
    // counted from the tour's first date, when that lies within the tour.
    std::optional<int> dayForEntry(const Json& entry) const;

private:
    static QList<TourStop> orderedStops(const TourRecord& tour);

    TourPlanning m_planning;
    QList<TourStop> m_stops;
    int m_dayCount = 1;
    TourExpenseCategories m_categories;
};

// The tie of one expense to a tour: its day, its category and optionally one stop (the `tour_cost`
// record of an entry).
struct TourExpenseDetails {
    int day = 1;
    QString category = QStringLiteral("other");
    std::optional<QString> stopKey;

    // A stop that names a stop no longer in the tour is dropped; the stop's current day wins over a
    // stored day, so moving a stop moves its expenses.
    static TourExpenseDetails fromEntry(const std::optional<Json>& entry, const TourExpensePlan& plan);
    // {"day", "category", ["stop_key"]}.
    Json toJson() const;

    bool operator==(const TourExpenseDetails&) const = default;
};

} // namespace orvanta
