// How an expense finds its tour day, category and stop, and the selectors offering them.
#include "app_localizations.h"
#include "journeys/tour_expense_plan.h"
#include "journeys/ui/tour_expense_fields.h"
#include "localization_scope.h"
#include "toolkit/menus.h"
#include "ui/shared/texts_of.h"

#include <QWidget>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

Json J(const char* text)
{
    return Json::parse(text);
}

// Without a position the key is left out and not written as null, which lets a tour mix stops that
// have a place in the order with stops that have none.
Json stopRow(const char* key, int day, std::optional<int> position)
{
    Json row = Json::object();
    row["id"] = key;
    row["stop_key"] = key;
    row["name"] = std::string("Stop ") + key;
    row["latitude"] = 38.7;
    row["longitude"] = -9.1;
    row["day"] = day;
    if (position)
        row["position"] = *position;
    return row;
}

// Stops b (day 2, position 2), a (day 1, no position), c (day 3, position 1); first stop on 10 June.
Json lisbonTour(const char* duration = "5")
{
    Json tour = Json::object();
    tour["name"] = "Lisbon";
    // The duration is parsed as JSON so that a caller can choose its type: "5" gives a number,
    // while R"("9")" gives the text "9".
    tour["duration_days"] = Json::parse(duration);
    tour["first_stop_on"] = "2025-06-10";
    // The last item is plain text. The expected orders hold three stops, so it must be dropped
    // without spoiling the others.
    tour["tour_stops"] = Json::array(
        { stopRow("b", 2, 2), stopRow("a", 1, std::nullopt), stopRow("c", 3, 1), "not a stop" });
    return tour;
}

TourExpenseCategories fixed()
{
    return { { "food", "Meals" }, { "other", "Other" } };
}

} // namespace

TEST(TourExpensePlan, DaysFollowTheFirstStopAndWidenForStopsBeyondTheTour)
{
    // The last day is the later of the duration and the furthest stop day. A duration of 3.9 with
    // a stop on day 5 ends on day 5, and when the duration "9" is ignored, the stop on day 3 sets
    // the end. Without either there is still day 1.
    const struct {
        const char* what;
        Json tour;
        int first;
        int last;
        QStringList order;
    } cases[] = {
        { "no stops, no duration", J(R"({"name":"Empty"})"), 1, 1, {} },
        { "a duration of 0 still has a day", J(R"({"name":"Zero","duration_days":0})"), 1, 1, {} },
        { "duration 3 with a stop on day 5", J(R"({"name":"Short","duration_days":3.9,"tour_stops":[
            {"id":"x","stop_key":"x","name":"X","latitude":1,"longitude":1,"day":5}]})"),
            5, 5, { "x" } },
        { "positions 2, absent, 1: absent first; the first stop's day, not the smallest", lisbonTour(), 1, 5,
            { "a", "c", "b" } },
        { "a duration as text counts as none", lisbonTour(R"("9")"), 1, 3, { "a", "c", "b" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TourExpensePlan plan(c.tour, fixed());
        EXPECT_EQ(plan.firstDay(), c.first);
        EXPECT_EQ(plan.lastDay(), c.last);
        QStringList keys;
        for (const TourStop& stop : plan.stops())
            keys << stop.key;
        EXPECT_EQ(keys, c.order);
    }
}

TEST(TourExpensePlan, DayForEntryCountsFromTheFirstDate)
{
    const TourExpensePlan plan(lisbonTour(), fixed());
    const TourExpensePlan undated(J(R"({"name":"Undated","duration_days":4})"), fixed());
    // The plan member is a reference, so both plans are declared before the table and have to
    // outlive it.
    const struct {
        const char* what;
        const TourExpensePlan& plan;
        Json entry;
        std::optional<int> day;
    } cases[] = {
        { "12 June is day 3", plan, J(R"({"date":"2025-06-12"})"), 3 },
        { "the first date is day 1", plan, J(R"({"date":"2025-06-10"})"), 1 },
        { "9 June lies before the tour", plan, J(R"({"date":"2025-06-09"})"), std::nullopt },
        { "15 June lies after the last day", plan, J(R"({"date":"2025-06-15"})"), std::nullopt },
        { "an integer tour day wins, unchecked", plan, J(R"({"date":"2025-06-12","tour_cost":{"day":40}})"),
            40 },
        { "a tour day as text does not", plan, J(R"({"date":"2025-06-12","tour_cost":{"day":"2"}})"), 3 },
        { "a date that is no date", plan, J(R"({"date":"2025-02-30"})"), std::nullopt },
        { "a tour without dates", undated, J(R"({"date":"2025-06-12"})"), std::nullopt },
        { "a tour without dates, a stored day", undated, J(R"({"tour_cost":{"day":2}})"), 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The day is the distance from 10 June plus one: 12 June gives 2 + 1 = 3. 15 June would be
        // day 6 of a tour that ends on day 5, so it has no day. A stored whole number skips this
        // range check, as 40 shows.
        EXPECT_EQ(c.plan.dayForEntry(c.entry), c.day);
    }
}

TEST(TourExpenseDetails, ReadsTheEntryAndWritesTheTourCostRecord)
{
    const TourExpensePlan plan(lisbonTour(), fixed());
    // The day is looked for in the stop first, then in the stored day, then in the entry's date,
    // and last in the plan's first day. Stop c thus turns a stored 1 into 3, and with the stop
    // gone and no stored day, 11 June gives day 2.
    const struct {
        const char* what;
        std::optional<Json> entry;
        TourExpenseDetails details;
        const char* json;
    } cases[] = {
        { "a new expense: the first day, other", std::nullopt, { 1, "other", std::nullopt },
            R"({"day":1,"category":"other"})" },
        { "the stop's day wins over the stored day",
            J(R"({"tour_cost":{"day":1,"category":"food","stop_key":"c"}})"),
            { 3, "food", QStringLiteral("c") }, R"({"day":3,"category":"food","stop_key":"c"})" },
        { "a removed stop is dropped; the stored day stays",
            J(R"({"date":"2025-06-11","tour_cost":{"day":4,"category":"food","stop_key":"gone"}})"),
            { 4, "food", std::nullopt }, R"({"day":4,"category":"food"})" },
        { "a removed stop without a day: the entry's date",
            J(R"({"date":"2025-06-11","tour_cost":{"stop_key":"gone"}})"), { 2, "other", std::nullopt },
            R"({"day":2,"category":"other"})" },
        { "a tour cost that is no map", J(R"({"tour_cost":[1,2]})"), { 1, "other", std::nullopt },
            R"({"day":1,"category":"other"})" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TourExpenseDetails details = TourExpenseDetails::fromEntry(c.entry, plan);
        EXPECT_EQ(details, c.details);
        // The record is compared as text, so the order of the keys counts, and an absent stop must
        // leave stop_key out and not write it as null.
        EXPECT_EQ(details.toJson().dump(), std::string(c.json));
    }
}

TEST(TourExpenseFields, OffersTheTourAndReportsEachChoice)
{
    // The host is the parent of both field widgets and deletes them when it leaves scope, so the
    // test never deletes them itself.
    QWidget host;
    installLocalizations(&host);
    // The sheet's names change the built-in list: food takes a new name in its old place, boat is
    // added after the built-in ones, and bad is ignored because its name is not text.
    const TourExpensePlan plan(lisbonTour(),
        tourExpenseCategories(textsOf(&host), J(R"({"food":"Street food","boat":"Boats","bad":3})")));
    std::vector<TourExpenseDetails> reported;
    // Day 7 and gone-category are not offered by the plan. Both are added as extra choices, so
    // opening an old expense does not silently move it to another day or category.
    auto* fields = new TourExpenseFields(
        plan, { 7, "gone-category", std::nullopt },
        [&](const TourExpenseDetails& d) { reported.push_back(d); }, true, &host);

    QStringList categories;
    for (int i = 0; i < fields->categorySelector()->count(); ++i)
        categories << fields->categorySelector()->itemText(i);
    EXPECT_EQ(categories,
        QStringList({ "Street food", "Transport", "Accommodation", "Activities", "Other", "Boats",
            "gone-category" }));
    EXPECT_EQ(fields->stopSelector()->count(), 4) << "No stop and the three stops";
    EXPECT_EQ(fields->stopSelector()->itemText(0), QStringLiteral("No stop"));
    // The stops stand in tour order a, c, b after the "No stop" item, which puts c at index 2. Its
    // date is the first date plus two days.
    EXPECT_EQ(fields->stopSelector()->itemText(2), QString::fromUtf8("Stop c · Day 3 · 6/12/2025"));
    ASSERT_EQ(fields->daySelector()->count(), 6) << "days 1 to 5 and the stored day 7";
    EXPECT_EQ(fields->daySelector()->currentData().toInt(), 7);
    EXPECT_TRUE(fields->daySelector()->isEnabled());

    fields->stopSelector()->setCurrentIndex(2);
    // A Qt combo box sends activated only when a user picks an item, so the test emits it after
    // setting the index. The single report expected below shows that the index change alone
    // reports nothing.
    emit fields->stopSelector()->activated(2);
    ASSERT_EQ(reported.size(), 1u);
    // Picking stop c moves the day from 7 to the stop's day 3 and leaves the category as it was.
    EXPECT_EQ(reported.back(), (TourExpenseDetails { 3, "gone-category", QStringLiteral("c") }));

    auto* withStop = new TourExpenseFields(plan, reported.back(), {}, true, &host);
    EXPECT_FALSE(withStop->daySelector()->isEnabled()) << "a stop fixes the day";
    // An empty key stands for "No stop": the stop is dropped, but the day taken from it stays at
    // 3.
    EXPECT_EQ(TourExpenseFields::withStop(reported.back(), plan, QString()),
        (TourExpenseDetails { 3, "gone-category", std::nullopt }));
    // Choosing a day by hand drops the stop, since stop c would otherwise set the day back to 3.
    EXPECT_EQ(TourExpenseFields::withDay(reported.back(), 2),
        (TourExpenseDetails { 2, "gone-category", std::nullopt }));
}
