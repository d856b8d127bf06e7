// The tour expense sheet read from the backend, its grouping and ordering, the budget figures and
// the checks of typed budgets and category names.
#include "core/errors.h"
#include "journeys/tour_costs.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// Json::parse throws on malformed text, so a mistyped sheet or row ends its test with a parse
// error and never passes on as an empty value.
Json J(const char* text)
{
    return Json::parse(text);
}

// A tour from 10 June 2025 whose first stop is on day 1; ten years long.
Json longTour()
{
    return J(R"({"name":"Long","duration_days":3650,"first_stop_on":"2025-06-10",
        "tour_stops":[{"id":"a","stop_key":"a","name":"Start","latitude":38.7,"longitude":-9.1,"day":1}]})");
}

TourExpenseCategories categories()
{
    return { { "food", "Food" }, { "transport", "Transport" }, { "lodging", "Lodging" },
        { "activity", "Activities" }, { "other", "Other" }, { "c1", "bikes" } };
}

Json entry(const char* id, const char* cost)
{
    // The row is parsed from the cost text and given its id afterwards, so an id inside that text
    // would be replaced by the argument.
    Json row = J(cost);
    row["id"] = id;
    return row;
}

QStringList idsOf(const QList<TourCostGroup>& groups)
{
    // A group becomes one string of its ids joined by commas, such as "third,dated,again".
    // Comparing the lists therefore checks the order of the groups, their members and the order
    // inside each group at once.
    QStringList ids;
    for (const TourCostGroup& group : groups) {
        QStringList members;
        for (const Json& row : group.entries)
            members.append(QString::fromStdString(row["id"].get<std::string>()));
        ids.append(members.join(QLatin1Char(',')));
    }
    return ids;
}

} // namespace

TEST(TourCosts, AnswersReadLenientlyAndOnlyObjectsAreSheets)
{
    // All four texts are valid JSON, so the FormatError comes from the sheet not being an object
    // and not from the parser.
    for (const char* refused : { "[]", "null", "\"sheet\"", "12" })
        EXPECT_THROW(TourCosts::fromAnswer(J(refused)), FormatError) << refused;

    // Wrongly typed fields fall back one by one instead of refusing the sheet: "true" as text
    // leaves it read-only, "7" gives revision 0 and "500" gives no budget.
    const TourCosts odd = TourCosts::fromAnswer(J(R"({"editable":"true","revision":"7","budget":"500",
        "categories":{"food":"Meals","bad":12,"c1":"Bikes"},"entries":[1,"x",{"id":"e1","amount":"12"},null,{"id":"e2","amount":12.9}]})"));
    EXPECT_FALSE(odd.editable());
    EXPECT_EQ(odd.revision(), 0);
    EXPECT_FALSE(odd.budget());
    // The name 12 is dropped because it is not text, while its neighbours stay.
    EXPECT_EQ(odd.categoryNames(), J(R"({"food":"Meals","c1":"Bikes"})"));
    // Of the five items in the list only e1 and e2 are objects; the number, the text and the null
    // are skipped.
    ASSERT_EQ(odd.entries().size(), 2);
    EXPECT_EQ(tourCostAmount(odd.entries()[0]), 0) << "an amount as text counts nothing";
    EXPECT_EQ(tourCostAmount(odd.entries()[1]), 12) << "a fractional amount is truncated";
    // The total adds the amounts as tourCostAmount reads them: 0 for the text "12" and 12 for
    // 12.9.
    EXPECT_EQ(tourCostTotal(odd.entries()), 12);

    // Real numbers are truncated, not rounded, so revision 4.8 reads as 4. This sheet has no
    // entries key at all, which gives an empty list and no error.
    const TourCosts plain = TourCosts::fromAnswer(J(R"({"editable":true,"revision":4.8,"budget":2500})"));
    EXPECT_TRUE(plain.editable());
    EXPECT_EQ(plain.revision(), 4);
    EXPECT_EQ(plain.budget(), 2500);
    EXPECT_TRUE(plain.entries().isEmpty());

    // A budget that cannot be measured against is no budget.
    for (const char* budget : { "0", "-5", "0.4", "null" })
        EXPECT_FALSE(TourCosts::fromAnswer(J((std::string(R"({"budget":)") + budget + "}").c_str())).budget())
            << budget;
}

TEST(TourCosts, GroupsFollowDaysWithNoDayLastAndCategoriesByName)
{
    const TourExpensePlan plan(longTour(), categories());
    // The entries are deliberately out of order, and days 999 and 1001 stand on either side of the
    // place given to entries without a day. A group sorted wrongly by one step would change the
    // expected list.
    const QList<Json> entries = {
        entry("far", R"({"tour_cost":{"day":3650,"category":"food"}})"),
        entry("loose", R"({"title":"no tie"})"),
        entry("third", R"({"tour_cost":{"day":3,"category":"unknown-b"}})"),
        entry("first", R"({"tour_cost":{"day":1,"category":"lodging"}})"),
        entry("dated", R"({"date":"2025-06-12"})"),
        entry("again", R"({"tour_cost":{"day":3,"category":"unknown-a"}})"),
        entry("mid", R"({"tour_cost":{"day":999,"category":"c1"}})"),
        entry("late", R"({"tour_cost":{"day":1001,"category":"transport"}})"),
        entry("textday", R"({"tour_cost":{"day":"2","category":"food"}})"),
    };
    // In the category order the names compared are two empty ones, then bikes, food, lodging,
    // other and transport. Activities has no entry and so makes no group.
    const struct {
        const char* what;
        TourCostGrouping grouping;
        QStringList order;
    } cases[] = {
        // Day 3 holds the dated entry (12 June is day 3); entries without a day stand as day 1000.
        { "by day", TourCostGrouping::byDay,
            { "first", "third,dated,again", "mid", "loose,textday", "late", "far" } },
        // Unknown ids sort as the empty name, first, in the order first met; then by lower-cased name.
        { "by category", TourCostGrouping::byCategory,
            { "third", "again", "mid", "far,textday", "first", "loose,dated", "late" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(idsOf(tourCostGroups(entries, c.grouping, plan)), c.order) << c.what;

    const QList<TourCostGroup> byDay = tourCostGroups(entries, TourCostGrouping::byDay, plan);
    // Group 3 is "loose,textday". Its day reads 0 although it was sorted between 999 and 1001, so
    // the 1000 serves the ordering alone and must not show up as a day.
    EXPECT_EQ(byDay[3].day, 0);
    const QList<TourCostGroup> byCategory = tourCostGroups(entries, TourCostGrouping::byCategory, plan);
    // An unknown category keeps its stored id in the group. Only the name lookup comes back empty,
    // which leaves the caller to choose what to show.
    EXPECT_EQ(byCategory[0].category, "unknown-b");
    EXPECT_FALSE(tourCostCategoryName(plan.categories(), byCategory[0].category));
    // Group 5 is "loose,dated": neither entry has a tour_cost, so both fall under other, even
    // though the date of the second one ties it to a day.
    EXPECT_EQ(byCategory[5].category, "other") << "an entry without a tie counts as other";
}

TEST(TourCosts, BudgetFiguresAndTypedBudgets)
{
    // The fraction is held between 0 and 1: 7500 of 5000 would be 1.5 and reads 1.0, and -100
    // reads 0.0. The difference carries no sign, so over tells whether 2500 is an excess or what
    // is left. Spending exactly the budget is not over, and a budget of 0 gives zero figures.
    const struct {
        qint64 total;
        qint64 budget;
        double fraction;
        bool over;
        qint64 difference;
    } states[] = {
        { 5000, 5000, 1.0, false, 0 },
        { 7500, 5000, 1.0, true, 2500 },
        { 1250, 5000, 0.25, false, 3750 },
        { -100, 5000, 0.0, false, 5100 },
        { 100, 0, 0.0, false, 0 },
    };
    for (const auto& s : states) {
        const TourBudgetState state = tourBudgetState(s.total, s.budget);
        EXPECT_DOUBLE_EQ(state.fraction, s.fraction) << s.total << " of " << s.budget;
        EXPECT_EQ(state.over, s.over) << s.total << " of " << s.budget;
        EXPECT_EQ(state.difference, s.difference) << s.total << " of " << s.budget;
    }

    // Two outcomes have no budget and differ only in valid: blank text is a correct way to set
    // none, while "0" or "-5" is refused. Accepted amounts are in the currency's smallest unit, so
    // "12,5" in EUR is 1250 but "1500" in JPY stays 1500, and a fraction of a yen is refused. The
    // twenty-digit number is larger than a qint64 can hold.
    const struct {
        const char* text;
        const char* currency;
        bool valid;
        std::optional<qint64> budget;
    } inputs[] = {
        { "", "EUR", true, std::nullopt },
        { "   ", "EUR", true, std::nullopt },
        { "0", "EUR", false, std::nullopt },
        { "0,00", "EUR", false, std::nullopt },
        { "0.00", "EUR", false, std::nullopt },
        { "0.001", "EUR", false, std::nullopt },
        { "-5", "EUR", false, std::nullopt },
        { "1e3", "EUR", false, std::nullopt },
        { "12345678901234567890", "EUR", false, std::nullopt },
        { "12,5", "EUR", true, 1250 },
        { " 300 ", "EUR", true, 30000 },
        { "1500", "JPY", true, 1500 },
        { "1500.5", "JPY", false, std::nullopt },
    };
    for (const auto& i : inputs) {
        const TourBudgetInput input
            = tourBudgetInput(QString::fromUtf8(i.text), QString::fromLatin1(i.currency));
        EXPECT_EQ(input.valid, i.valid) << i.text;
        EXPECT_EQ(input.budget, i.budget) << i.text;
    }
}

TEST(TourCosts, CategoryNamesMustDifferFromEveryOtherNameIgnoringCase)
{
    // The id names the category being edited and is left out of the comparison. That is why c1 may
    // keep bikes in either letter case, while a new category may not take BIKES. Blank names are
    // never free.
    const struct {
        const char* id;
        const char* name;
        bool free;
    } cases[] = {
        { "new", "food", false }, // a built-in name in another letter case
        { "new", "BIKES", false },
        { "new", "  ", false },
        { "new", "", false },
        { "new", "Museums", true },
        { "c1", "bikes", true }, // its own name
        { "c1", "Bikes", true },
        { "food", "Food", true },
        { "food", "Transport", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            tourCategoryNameFree(categories(), QString::fromUtf8(c.id), QString::fromUtf8(c.name)), c.free)
            << c.id << " → " << c.name;
}

TEST(TourCosts, RowsOpenOnlyForThoseWhoMayEditThem)
{
    const Json mine = J(R"({"id":"e1","actor_id":"m2"})");
    const Json theirs = J(R"({"id":"e2","actor_id":"m3"})");
    const Json nobody = J(R"({"id":"e3"})");
    // A sheet that is not editable opens nothing, even for a group's owner. In a group the owner
    // opens every row and an editor only rows whose actor_id is their own id. An editor with an
    // empty id must not match the row without an actor_id, which the fifth case guards.
    const struct {
        const char* what;
        bool editable;
        bool group;
        const char* role;
        const char* myId;
        bool mine, theirs, nobody;
    } cases[] = {
        { "own tour", true, false, "", "", true, true, true },
        { "read-only sheet", false, false, "", "", false, false, false },
        { "group owner", true, true, "owner", "m1", true, true, true },
        { "group editor", true, true, "editor", "m2", true, false, false },
        { "editor without an id", true, true, "editor", "", false, false, false },
        { "closed group", false, true, "owner", "m1", false, false, false },
    };
    for (const auto& c : cases) {
        const QString role = QString::fromLatin1(c.role), me = QString::fromLatin1(c.myId);
        EXPECT_EQ(tourCostEntryOpens(c.editable, c.group, role, me, mine), c.mine) << c.what;
        EXPECT_EQ(tourCostEntryOpens(c.editable, c.group, role, me, theirs), c.theirs) << c.what;
        EXPECT_EQ(tourCostEntryOpens(c.editable, c.group, role, me, nobody), c.nobody) << c.what;
    }
}

TEST(TourCosts, MoneyHasTheCurrencysDigitsInTheLocalesFormat)
{
    const struct {
        qint64 amount;
        const char* currency;
        const char* locale;
        const char* text;
    } cases[] = {
        { 1250, "EUR", "en", "€12.50" },
        { 100000000, "EUR", "en", "€1,000,000.00" },
        { 0, "EUR", "en", "€0.00" },
        { 1500, "JPY", "en", "¥1,500" },
        { 1234, "KWD", "en", "KWD\u00a01.234" },
        { 1250, "EUR", "de", "12,50\u00a0€" },
        { 999999999999, "EUR", "en", "€9,999,999,999.99" },
        { -250, "EUR", "en", "-€2.50" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            tourCostMoney(c.amount, QString::fromLatin1(c.currency), QLocale(QString::fromLatin1(c.locale))),
            QString::fromUtf8(c.text))
            << c.amount << " " << c.currency << " " << c.locale;
}
