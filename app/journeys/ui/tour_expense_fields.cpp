/*
 * Fills three selectors for an expense's category, stop and day, and makes the category list and
 * day labels they show. A choice runs from a selector's activated signal through one of the static
 * with... functions, which returns new details without touching the widget, and then to report,
 * which stores them and hands them to the owner's callback. The selectors are filled only in the
 * constructor, so a new day that follows from a chosen stop shows once the owner builds the widget
 * again. The plan is held by reference and must outlive the widget.
 */
#include "journeys/ui/tour_expense_fields.h"

#include "app_localizations.h"
#include "core/date_format.h"
#include "toolkit/menus.h"
#include "ui/shared/labeled_input.h"
#include "ui/shared/texts_of.h"

#include <QVBoxLayout>

namespace orvanta {

namespace {

// A long place name must not widen the form beyond the window.
constexpr int kStopLabelChars = 48;

// Counts UTF-16 units: a text of 48 is returned whole, while one of 49 becomes its first 47 plus
// the ellipsis, so the result never exceeds 48.
QString elided(const QString& text)
{
    if (text.size() <= kStopLabelChars)
        return text;
    return text.left(kStopLabelChars - 1) + QChar(0x2026);
}

} // namespace

TourExpenseCategories tourExpenseCategories(const AppLocalizations& texts, const Json& categoryNames)
{
    TourExpenseCategories categories {
        { QStringLiteral("food"), texts.tourCostFood() },
        { QStringLiteral("transport"), texts.tourCostTransport() },
        { QStringLiteral("lodging"), texts.tourCostLodging() },
        { QStringLiteral("activity"), texts.tourCostActivity() },
        { QStringLiteral("other"), texts.tourCostOther() },
    };
    // Null or any other non-object leaves just the five built-in categories.
    if (!categoryNames.is_object())
        return categories;
    for (const auto& [key, value] : categoryNames.items()) {
        if (!value.is_string())
            continue;
        const QString id = QString::fromStdString(key);
        const QString name = toQString(value);
        // The search also covers entries appended by earlier rounds, so an id appears once in the
        // list. With food → "Snacks" and c1 → "Gifts", "Snacks" stays in first place and "Gifts"
        // becomes the sixth entry.
        auto same = std::find_if(
            categories.begin(), categories.end(), [&id](const auto& entry) { return entry.first == id; });
        if (same != categories.end())
            same->second = name;
        else
            categories.append({ id, name });
    }
    return categories;
}

QString tourExpenseDay(const QObject* context, const TourExpensePlan& plan, int day)
{
    const AppLocalizations& texts = textsOf(context);
    const QString label = texts.tourDay(day);
    const std::optional<QDate> date = plan.date(day);
    // A plan without a date for this day, or with an invalid one, gives the bare day label.
    if (!date || !date->isValid())
        return label;
    return label + QStringLiteral(" · ") + formatDateSkeleton(*date, u"yMd", displayLocale(texts));
}

TourExpenseFields::TourExpenseFields(const TourExpensePlan& plan, TourExpenseDetails details,
    std::function<void(const TourExpenseDetails&)> onChange, bool enabled, QWidget* parent)
    : QWidget(parent)
    , m_plan(plan)
    , m_details(std::move(details))
    , m_onChange(std::move(onChange))
{
    setObjectName(QStringLiteral("tour-expense-fields"));
    const AppLocalizations& texts = textsOf(parent ? static_cast<QObject*>(parent) : this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QMargins around(0, 8, 0, 8);

    m_category = new DropDown(this);
    m_category->setObjectName(QStringLiteral("tour-expense-category"));
    for (const auto& [id, name] : plan.categories())
        m_category->addEntry(name, id);
    // A category the tour no longer offers (a deleted custom one) stays visible under its id, so the
    // expense keeps it unless the user picks another.
    if (!m_category->setCurrentValue(m_details.category)) {
        m_category->addEntry(m_details.category, m_details.category);
        m_category->setCurrentValue(m_details.category);
    }
    // QComboBox emits activated only when the user picks an entry, so the setCurrentValue calls in
    // this constructor report nothing.
    connect(m_category, &QComboBox::activated, this,
        [this](int) { report(withCategory(m_details, m_category->currentValue().toString())); });
    column->addWidget(new LabeledInput(texts.category(), m_category, around, nullptr, false, this));

    m_stop = new DropDown(this);
    m_stop->setObjectName(QStringLiteral("tour-expense-stop"));
    // The empty value stands for "no stop"; withStop turns it back into an absent key.
    m_stop->addEntry(texts.tourCostNoStop(), QString());
    for (const TourStop& stop : plan.stops())
        m_stop->addEntry(
            elided(stop.place.name + QStringLiteral(" · ") + tourExpenseDay(this, plan, stop.day)), stop.key);
    m_stop->setCurrentValue(m_details.stopKey.value_or(QString()));
    connect(m_stop, &QComboBox::activated, this,
        [this](int) { report(withStop(m_details, m_plan, m_stop->currentValue().toString())); });
    column->addWidget(new LabeledInput(texts.tourCostStop(), m_stop, around, nullptr, false, this));

    m_day = new DropDown(this);
    m_day->setObjectName(QStringLiteral("tour-expense-day"));
    const int last = plan.lastDay();
    for (int day = 1; day <= last; ++day)
        m_day->addEntry(tourExpenseDay(this, plan, day), day);
    // A stored day outside the plan gets its own entry at the end, so it stays visible: with five
    // days and an expense on day 7 the list reads 1 to 5, then 7.
    if (m_details.day < 1 || m_details.day > last)
        m_day->addEntry(tourExpenseDay(this, plan, m_details.day), m_details.day);
    m_day->setCurrentValue(m_details.day);
    connect(m_day, &QComboBox::activated, this,
        [this](int) { report(withDay(m_details, m_day->currentValue().toInt())); });
    column->addWidget(new LabeledInput(texts.tourDayLabel(), m_day, around, nullptr, false, this));

    m_category->setEnabled(enabled);
    m_stop->setEnabled(enabled);
    // With a stop chosen the day is the stop's day.
    m_day->setEnabled(enabled && !m_details.stopKey);
}

TourExpenseDetails TourExpenseFields::withCategory(const TourExpenseDetails& details, const QString& category)
{
    return { details.day, category, details.stopKey };
}

TourExpenseDetails TourExpenseFields::withStop(
    const TourExpenseDetails& details, const TourExpensePlan& plan, const QString& key)
{
    // Removing the stop keeps the day it had set, so an expense at a stop on day 3 stays on day 3.
    if (key.isEmpty())
        return { details.day, details.category, std::nullopt };
    const std::optional<TourStop> stop = plan.stop(key);
    // For a key the plan does not know, the details come back unchanged, and report then drops
    // them as no change.
    if (!stop)
        return details;
    return { stop->day, details.category, stop->key };
}

// Clears the stop, because a stop brings its own day and the two could otherwise disagree.
TourExpenseDetails TourExpenseFields::withDay(const TourExpenseDetails& details, int day)
{
    return { day, details.category, std::nullopt };
}

void TourExpenseFields::report(const TourExpenseDetails& details)
{
    if (!isEnabled() || details == m_details)
        return;
    // Stored before the callback runs, so a second choice made before the owner rebuilds the
    // widget starts from the first one and does not undo it.
    m_details = details;
    if (m_onChange)
        m_onChange(details);
}

} // namespace orvanta
