/*
 * Reads the answer for a tour's expense sheet and derives what a page needs from it: grouped
 * entries, totals, the standing against a budget, checks of typed input and formatted money.
 * TourCosts keeps the JSON as received, and its getters read it afresh on each call. The free
 * functions hold no sheet state and work on the entries and values passed in. Amounts stay integer
 * minor units throughout, with JourneyMoney translating from and to text.
 */
#include "journeys/tour_costs.h"

#include "core/errors.h"
#include "core/text.h"
#include "journeys/logic/journey_json.h"
#include "journeys/logic/journey_money.h"

#include <QHash>
#include <algorithm>
#include <limits>
#include <memory>
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

namespace orvanta {

namespace {

// The lenient reading of a number: a wrong type or an unusable value gives nothing instead of
// throwing, and the caller picks the fallback.
std::optional<qint64> integerOf(const Json* value)
{
    if (!value || !value->is_number())
        return std::nullopt;
    return journey_json::truncatedInteger(*value);
}

const Json& tourCostOf(const Json& entry)
{
    // Static because the function returns a reference, which must outlive the call.
    static const Json none;
    const Json* cost = journey_json::field(entry, "tour_cost");
    return cost && cost->is_object() ? *cost : none;
}

} // namespace

TourCosts TourCosts::fromAnswer(const Json& answer)
{
    if (!answer.is_object())
        throw FormatError(QStringLiteral("Invalid tour costs"));
    TourCosts costs;
    costs.m_json = answer;
    return costs;
}

bool TourCosts::editable() const
{
    const Json* value = journey_json::field(m_json, "editable");
    return value && value->is_boolean() && value->get<bool>();
}

qint64 TourCosts::revision() const
{
    return integerOf(journey_json::field(m_json, "revision")).value_or(0);
}

Json TourCosts::categoryNames() const
{
    Json names = Json::object();
    const Json* value = journey_json::field(m_json, "categories");
    if (!value || !value->is_object())
        return names;
    for (auto it = value->begin(); it != value->end(); ++it)
        if (it.value().is_string())
            names[it.key()] = it.value();
    return names;
}

std::optional<qint64> TourCosts::budget() const
{
    const std::optional<qint64> budget = integerOf(journey_json::field(m_json, "budget"));
    // Tested after truncation, so a budget of 0.9 also reads as none.
    if (!budget || *budget <= 0)
        return std::nullopt;
    return budget;
}

QList<Json> TourCosts::entries() const
{
    QList<Json> entries;
    const Json* value = journey_json::field(m_json, "entries");
    if (!value || !value->is_array())
        return entries;
    for (const Json& entry : *value)
        if (entry.is_object())
            entries.append(entry);
    return entries;
}

qint64 tourCostAmount(const Json& entry)
{
    return integerOf(journey_json::field(entry, "amount")).value_or(0);
}

qint64 tourCostTotal(const QList<Json>& entries)
{
    // The wide sum is limited only at the end, so large amounts of opposite sign cancel out
    // correctly. Limiting at each step would make the result depend on the order.
    __int128 sum = 0;
    for (const Json& entry : entries)
        sum += tourCostAmount(entry);
    constexpr qint64 top = std::numeric_limits<qint64>::max();
    // The most negative value is left out: a budget difference negates the total.
    return qint64(std::clamp<__int128>(sum, -top, top));
}

QString tourCostCategory(const Json& entry)
{
    const Json* category = journey_json::field(tourCostOf(entry), "category");
    if (category && category->is_string())
        return toQString(*category);
    return QStringLiteral("other");
}

std::optional<QString> tourCostCategoryName(const TourExpenseCategories& categories, const QString& id)
{
    for (const auto& category : categories)
        if (category.first == id)
            return category.second;
    return std::nullopt;
}

QList<TourCostGroup> tourCostGroups(
    const QList<Json>& entries, TourCostGrouping grouping, const TourExpensePlan& plan)
{
    QList<TourCostGroup> groups;
    // Maps a group's key to its position in the list. A position stays valid when appending moves
    // the groups in memory, where a pointer would not.
    QHash<QString, qsizetype> index;
    for (const Json& entry : entries) {
        TourCostGroup key;
        // A missing day and a negative one both become 0, so they share the group without a day.
        if (grouping == TourCostGrouping::byDay)
            key.day = std::max(0, plan.dayForEntry(entry).value_or(0));
        else
            key.category = tourCostCategory(entry);
        // Days are keyed by their text so that one hash serves both groupings.
        const QString name = grouping == TourCostGrouping::byDay ? QString::number(key.day) : key.category;
        auto found = index.constFind(name);
        if (found == index.constEnd()) {
            // The size before the append is the position the new group is about to take.
            found = index.insert(name, groups.size());
            groups.append(key);
        }
        groups[*found].entries.append(entry);
    }
    if (grouping == TourCostGrouping::byDay) {
        // Entries without a day stand as day 1000: after the days of any ordinary tour, and in the
        // same place on every device whatever day numbers a long tour carries.
        std::stable_sort(groups.begin(), groups.end(), [](const TourCostGroup& a, const TourCostGroup& b) {
            // Groups with days 0, 2 and 1 come out as 1, 2, 0.
            const int left = a.day == 0 ? 1000 : a.day;
            const int right = b.day == 0 ? 1000 : b.day;
            return left < right;
        });
    } else {
        const auto sortName = [&plan](const TourCostGroup& group) {
            return lowerCase(tourCostCategoryName(plan.categories(), group.category).value_or(QString()));
        };
        std::stable_sort(
            groups.begin(), groups.end(), [&sortName](const TourCostGroup& a, const TourCostGroup& b) {
                return sortName(a) < sortName(b);
            });
    }
    return groups;
}

TourBudgetState tourBudgetState(qint64 total, qint64 budget)
{
    TourBudgetState state;
    // Without a budget the defaults stand: nothing used, not over, no difference. This also keeps
    // zero out of the division below.
    if (budget <= 0)
        return state;
    state.over = budget < total;
    // The double serves the fraction alone, while the other two fields are exact. A total of 150
    // against 100 gives fraction 1, over, and a difference of 50. A negative total gives fraction
    // 0.
    state.fraction = std::clamp(double(total) / double(budget), 0.0, 1.0);
    // Widened because subtracting a large negative total could pass the 64-bit range. The result
    // is capped on the way back.
    const __int128 difference = __int128(budget) - __int128(total);
    const __int128 magnitude = difference < 0 ? -difference : difference;
    state.difference = qint64(std::min<__int128>(magnitude, std::numeric_limits<qint64>::max()));
    return state;
}

TourBudgetInput tourBudgetInput(const QString& text, const QString& currency)
{
    // Starts as not valid, and only the accepted cases change that. A typed "0" parses but stays
    // not valid, as does text that makes the parser throw.
    TourBudgetInput input;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        input.valid = true;
        return input;
    }
    try {
        const qint64 budget = JourneyMoney::parse(trimmed, currency);
        if (budget > 0) {
            input.valid = true;
            input.budget = budget;
        }
    } catch (const JourneyMoneyError&) { }
    return input;
}

bool tourCategoryNameFree(
    const TourExpenseCategories& categories, const QString& editedId, const QString& name)
{
    const QString wanted = lowerCase(name.trimmed());
    if (wanted.isEmpty())
        return false;
    // The edited category is left out of the comparison, so it may keep its name or change only
    // the case.
    for (const auto& category : categories)
        if (category.first != editedId && lowerCase(category.second) == wanted)
            return false;
    return true;
}

bool tourCostEntryOpens(
    bool editable, bool group, const QString& role, const QString& myId, const Json& entry)
{
    if (!editable)
        return false;
    if (!group || role == QLatin1String("owner"))
        return true;
    const Json* actor = journey_json::field(entry, "actor_id");
    // An empty own id matches nothing, otherwise an entry with an empty actor would open for a
    // user whose id is not known.
    return actor && actor->is_string() && !myId.isEmpty() && toQString(*actor) == myId;
}

QString tourCostMoney(qint64 amount, const QString& currency, const QLocale& locale)
{
    const QString decimal = JourneyMoney::decimal(amount, currency);
    // Formatters are immutable and costly to build: one per thread, locale and currency.
    thread_local QHash<QString, std::shared_ptr<icu::number::LocalizedNumberFormatter>> cache;
    // Locale and currency are all that the formatter below is built from, so together they
    // identify it.
    const QString key = locale.bcp47Name() + QLatin1Char('|') + currency;
    std::shared_ptr<icu::number::LocalizedNumberFormatter> formatter = cache.value(key);
    if (!formatter) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale where = icu::Locale::forLanguageTag(locale.bcp47Name().toStdString(), status);
        if (U_FAILURE(status))
            where = icu::Locale::getEnglish();
        // ICU calls do nothing when handed a failed status, so it must be reset after the fallback
        // to English.
        status = U_ZERO_ERROR;
        const std::u16string code = currency.toStdU16String();
        const icu::CurrencyUnit unit(code.c_str(), status);
        // A code that ICU refuses gives plain text in the form "12.50 EUR". Nothing is cached
        // then, so the next call tries again.
        if (U_FAILURE(status))
            return decimal + QLatin1Char(' ') + currency;
        // The fraction length comes from currencyDigits and not from ICU's own currency data, so
        // the shown digits match the scale used for the decimal text.
        formatter = std::make_shared<icu::number::LocalizedNumberFormatter>(
            icu::number::NumberFormatter::withLocale(where).unit(unit).precision(
                icu::number::Precision::fixedFraction(currencyDigits(currency))));
        cache.insert(key, formatter);
    }
    UErrorCode status = U_ZERO_ERROR;
    // Kept in a variable because StringPiece only points at the bytes, which must last through the
    // formatting call.
    const QByteArray digits = decimal.toLatin1();
    const icu::number::FormattedNumber formatted
        = formatter->formatDecimal(icu::StringPiece(digits.constData(), int32_t(digits.size())), status);
    // The same status runs through both calls, so the one check below catches a failure in either.
    const icu::UnicodeString text = formatted.toString(status);
    if (U_FAILURE(status))
        return decimal + QLatin1Char(' ') + currency;
    // Both strings are UTF-16, so the units are copied as they are. The length is passed because
    // the buffer need not end in a null.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace orvanta
