#pragma once

#include "core/json.h"
#include "journeys/tour_expense_plan.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <optional>

namespace orvanta {

// One answer of a tour's expense sheet. The getters read leniently: a field of the wrong kind reads
// as missing, so a malformed sheet shows as an empty one rather than failing the page.
class TourCosts {
public:
    TourCosts() = default;
    // Anything but a JSON object is refused with a FormatError.
    static TourCosts fromAnswer(const Json& answer);

    const Json& json() const { return m_json; }
    // Only the boolean true grants editing.
    bool editable() const;
    qint64 revision() const;
    // Category id → own name; names that are not text are left out.
    Json categoryNames() const;
    // Minor units of the page currency. A budget of 0 or below cannot be measured against, so it
    // reads as no budget.
    std::optional<qint64> budget() const;
    // The elements that are objects, in order.
    QList<Json> entries() const;

private:
    Json m_json = Json::object();
};

enum class TourCostGrouping { byDay, byCategory };

// One heading of the list and its entries, in list order.
struct TourCostGroup {
    // By day: the day, 0 for entries without one. By category: the category id.
    int day = 0;
    QString category;
    QList<Json> entries;
};

// An entry's `amount` truncated to whole minor units; 0 when it is no number.
qint64 tourCostAmount(const Json& entry);
// The sum of the amounts, held within the range of the money type.
qint64 tourCostTotal(const QList<Json>& entries);
// The entry's category id, "other" when it names none.
QString tourCostCategory(const Json& entry);
// The display name of a category id; none when the id is not among the categories.
std::optional<QString> tourCostCategoryName(const TourExpenseCategories& categories, const QString& id);
// The entries grouped and ordered for the list: by day ascending with the entries without a day
// last; by category by lower-cased name, an unknown id as the empty name (so first), equal names in
// the order first met.
QList<TourCostGroup> tourCostGroups(
    const QList<Json>& entries, TourCostGrouping grouping, const TourExpensePlan& plan);

// How the total stands against a budget.
struct TourBudgetState {
    double fraction = 0; // total ÷ budget within 0..1
    bool over = false; // the total exceeds the budget
    qint64 difference = 0; // |budget − total|
};
TourBudgetState tourBudgetState(qint64 total, qint64 budget);

// A typed budget: the empty text removes it (none); anything else must parse in `currency` to more
// than zero. `valid` is false for everything else.
struct TourBudgetInput {
    bool valid = false;
    std::optional<qint64> budget;
};
TourBudgetInput tourBudgetInput(const QString& text, const QString& currency);

// Whether `name` may be given to the category `editedId`: not empty, and not equal, ignoring case,
// to the shown name of any other category (the built-in ones in the current language among them).
bool tourCategoryNameFree(
    const TourExpenseCategories& categories, const QString& editedId, const QString& name);

// Whether a row of the sheet may be opened: the sheet must be editable, and in a group's sheet the
// member must own the group or have recorded the entry.
bool tourCostEntryOpens(
    bool editable, bool group, const QString& role, const QString& myId, const Json& entry);

// The amount in `currency` with the locale's currency format and the currency's own number of
// fraction digits, formatted from the exact decimal text (never through a double).
QString tourCostMoney(qint64 amount, const QString& currency, const QLocale& locale);

} // namespace orvanta
