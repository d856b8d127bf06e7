#pragma once

#include "journeys/tour_expense_plan.h"

#include <QWidget>
#include <functional>

namespace orvanta {

class AppLocalizations;
class DropDown;

// The five built-in categories with their names in the current language, then the tour's own
// categories (`categoryNames`, id → name, in its order); an own name for a built-in id renames it
// in place. Names that are not text are left out.
TourExpenseCategories tourExpenseCategories(
    const AppLocalizations& texts, const Json& categoryNames = Json::object());

// "Day 3", followed by " · " and the day's short numeric date when the tour has dates.
QString tourExpenseDay(const QObject* context, const TourExpensePlan& plan, int day);

// The category, stop and day selectors of an expense tied to a tour. Keeps no choice of its own:
// every choice goes to `onChange`, and the owner rebuilds it with the new details.
class TourExpenseFields : public QWidget {
    Q_OBJECT
public:
    TourExpenseFields(const TourExpensePlan& plan, TourExpenseDetails details,
        std::function<void(const TourExpenseDetails&)> onChange, bool enabled, QWidget* parent = nullptr);

    DropDown* categorySelector() const { return m_category; }
    DropDown* stopSelector() const { return m_stop; }
    DropDown* daySelector() const { return m_day; }

    // What choosing an entry of each selector reports.
    static TourExpenseDetails withCategory(const TourExpenseDetails& details, const QString& category);
    static TourExpenseDetails withStop(
        const TourExpenseDetails& details, const TourExpensePlan& plan, const QString& key);
    static TourExpenseDetails withDay(const TourExpenseDetails& details, int day);

private:
    void report(const TourExpenseDetails& details);

    const TourExpensePlan& m_plan;
    TourExpenseDetails m_details;
    std::function<void(const TourExpenseDetails&)> m_onChange;
    DropDown* m_category;
    DropDown* m_stop;
    DropDown* m_day;
};

} // namespace orvanta
