// The tour expenses page and the editor of an own tour's expense against a scripted data layer:
// the summary against a budget, rights, loading states, the value dialogs and the editor's checks.
#include "app_localizations.h"
#include "core/errors.h"
#include "journeys/ui/journey_entry_editor.h"
#include "journeys/ui/personal_tour_expense_editor.h"
#include "journeys/ui/tour_costs_page.h"
#include "links/journeys.h"
#include "localization_scope.h"
#include "services/places_store_fake.h"
#include "support/page_dump.h"
#include "support/spin_until.h"
#include "support/task_capture.h"
#include "toolkit/dialogs.h"
#include "toolkit/list_row.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"
#include "toolkit/text_field.h"
#include "toolkit/theme.h"
#include "ui/theme/orvanta_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::spinUntil;

namespace {

// Shorthand for fixtures: each literal is parsed as it stands, and calls can sit inside an
// initializer or a comparison.
Json J(const char* text)
{
    return Json::parse(text);
}

// Shared by the tour record and the request that
// AGroupTourShowsTheGroupsExpensesInItsCurrencyAndItsRights compares as a whole, so both sides
// change together.
const char* kTourId = "6f0c3b8e-2a51-4c8e-9d7e-2f1b4a6c8d90";

// The dates in the expectations come from here. With first_stop_on at 2025-06-10, day 1 reads
// 6/10/2025 and day 2 reads 6/11/2025. The stop key "a" is what turns an expense's stop into
// "Ribeira" in its subtitle.
Json tour()
{
    Json record = J(R"({"name":"Porto weekend","duration_days":3,"first_stop_on":"2025-06-10",
        "tour_stops":[{"id":"a","stop_key":"a","name":"Ribeira","latitude":41.14,"longitude":-8.61,"day":1}]})");
    record["id"] = kTourId;
    return record;
}

// Builds one answer of the tourCosts operation. Budget and entry amounts are in minor units, so
// 5000 is €50.00 for a personal tour, and a null budget means none is set. The revision matters to
// writes: the page sends back the one it loaded as "expected", which is how the tests tell which
// sheet a write was based on.
Json sheet(qint64 revision, Json budget, Json entries, bool editable = true, Json categories = Json::object())
{
    Json answer = Json::object();
    answer["editable"] = editable;
    answer["revision"] = revision;
    answer["categories"] = std::move(categories);
    answer["budget"] = std::move(budget);
    answer["entries"] = std::move(entries);
    return answer;
}

// The sum, 2000 + 3000 = 5000, is the €50.00 the budget tests calculate with. The two expenses lie
// on different days and in different categories, so either grouping gives two sections, and e1
// alone names a stop.
Json twoExpenses()
{
    return J(
        R"([{"id":"e1","title":"Tram","amount":2000,"tour_cost":{"day":1,"category":"transport","stop_key":"a"}},
                 {"id":"e2","title":"Dinner","amount":3000,"tour_cost":{"day":2,"category":"food"}}])");
}

// A group record whose two expenses add up to 1500 + 900 = 2400, next to a contribution of 5000
// that must not enter the total. Temple was recorded by m1 and Noodles by m2, so role and my_id
// together decide which of them may be opened. Group, group tour and personal tour have different
// names, which lets a test see whose title is shown.
Json group(const char* role, const char* myId, const char* currency = "JPY")
{
    Json value = J(R"({"id":"g1","name":"Kyoto","closed":false,"revision":3,
        "members":[{"id":"m1","name":"Ada","role":"owner","status":"accepted"},
                   {"id":"m2","name":"Ben","role":"editor","status":"accepted"}],
        "body":{"tour":{"name":"Kyoto in spring","duration_days":2,"tour_stops":[]},"entries":[
            {"id":"x1","kind":"expense","title":"Temple","amount":1500,"currency":"JPY","original_amount":1500,"rate":"1",
             "date":"2025-04-01","status":"confirmed","actor_id":"m1","payers":[{"member":"m1","amount":1500}],
             "shares":{"m1":750,"m2":750},"tour_cost":{"day":1,"category":"activity"}},
            {"id":"x2","kind":"expense","title":"Noodles","amount":900,"currency":"JPY","original_amount":900,"rate":"1",
             "date":"2025-04-02","status":"confirmed","actor_id":"m2","payers":[{"member":"m2","amount":900}],
             "shares":{"m1":450,"m2":450},"tour_cost":{"day":2,"category":"food"}},
            {"id":"x3","kind":"contribution","title":"Fund","amount":5000,"currency":"JPY","original_amount":5000,"rate":"1",
             "date":"2025-04-01","status":"confirmed","actor_id":"m1","from":"m1"}]}})");
    value["role"] = role;
    value["my_id"] = myId;
    value["currency"] = currency;
    return value;
}

// A small window with a navigator and a scripted store. Script the answers before calling open(),
// because loading the page already takes the first one. The navigator and messenger are children
// of root, which deletes them; the pointers here do not own anything.
struct Host {
    QWidget root;
    Navigator* navigator;
    SnackbarMessenger* messenger;
    InMemoryPlacesStore store;
    FakeClock clock;
    // The sheet's answers in order; an empty answer throws (a refused or failed call).
    std::vector<std::optional<Json>> answers;
    // Left unset, the journey call throws, which is how a test makes a group record unreadable.
    std::optional<Json> groupAnswer;
    // Arguments of the tourCosts calls in order of arrival, refused ones included. Index 0 is the
    // first "get" of the page, so the first write is found at index 1.
    std::vector<Json> sent;
    // Result of the pushed page route, kept for as long as the host lives.
    std::shared_ptr<Captured<QVariant>> closed;

    Host()
    {
        installLocalizations(&root);
        auto* layout = new QVBoxLayout(&root);
        navigator = new Navigator(&root);
        layout->addWidget(navigator);
        messenger = new SnackbarMessenger(&root);
        // A bottom route for the costs page to be pushed onto, so that it is not the navigator's
        // first.
        navigator->pushRoute(new Route(new QWidget, Route::Kind::page, QStringLiteral("tour")));
        root.resize(480, 900);
        root.show();
        // Stands in for the data layer. The group record and the costs sheet are scripted apart
        // from each other, and another travel operation gets an empty optional. The lambda
        // captures this, so the host must stay where it was built.
        store.onTravel = [this](TravelOperation operation, const Json& arguments) -> std::optional<Json> {
            if (operation == TravelOperation::journey) {
                if (!groupAnswer)
                    throw StateError(QStringLiteral("No group"));
                return groupAnswer;
            }
            if (operation != TravelOperation::tourCosts)
                return std::nullopt;
            // Recorded before an answer is chosen, so a call that then throws still counts in
            // sent.size().
            sent.push_back(arguments);
            if (answers.empty())
                throw StateError(QStringLiteral("No answer scripted"));
            const std::optional<Json> answer = answers.front();
            // The last answer stays and is given again. One scripted sheet therefore serves a
            // write and the reload after it, while two sheets let the reload return something
            // other than the write did.
            if (answers.size() > 1)
                answers.erase(answers.begin());
            // An empty optional in the script becomes a 409 revision conflict, the error a write
            // based on an outdated revision would get.
            if (!answer)
                throw BackendError(409, QStringLiteral("PT409"), QStringLiteral("revision_conflict"));
            return answer;
        };
    }

    // Pushes the page and returns once its first load has ended, well or badly; callers check
    // loaded() or failed() themselves. Without a groupId the page shows the personal tour from
    // tour().
    TourCostsPage* open(std::optional<QString> groupId = std::nullopt)
    {
        TourCostsArgs args;
        args.store = &store;
        args.tour = tour();
        args.groupId = groupId;
        args.clock = &clock;
        auto* page = new TourCostsPage(args, navigator);
        closed = capture(navigator->push(new Route(page, Route::Kind::page, QStringLiteral("tour-costs"))));
        // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and does not
        // compile in a function that returns a pointer.
        EXPECT_TRUE(spinUntil([page] { return !page->loading(); }));
        settle();
        return page;
    }

    // Runs the event loop several times, since handling one event may post the next, as with
    // layouts and resumed coroutines. It waits for no condition, so it suits checks that something
    // did not happen; for a result that must arrive, use spinUntil.
    static void settle()
    {
        for (int i = 0; i < 6; ++i)
            QCoreApplication::processEvents();
    }
};

// Searches the whole subtree and gives null when no object has both the name and the type T. The
// tests use that null to show that a control was not built at all, as opposed to being hidden.
template <typename T = QWidget> T* child(const QWidget* parent, const QString& name)
{
    return parent->findChild<T*>(name);
}

QString labelText(const QWidget* parent, const QString& name)
{
    const QLabel* label = child<QLabel>(parent, name);
    return label ? label->text() : QStringLiteral("<none>");
}

// The expense list's rows, read from its model as the delegate paints them.
QModelIndex costRow(const TourCostsPage* page, const QString& name)
{
    return page->list()->costs()->indexOfName(name);
}

// The key is the section's: a day number when grouped by day, with "0" for expenses without a day,
// or a category id when grouped by category.
QString heading(const TourCostsPage* page, const QString& key)
{
    const QModelIndex index = costRow(page, QStringLiteral("tour-costs-header-") + key);
    return index.isValid() ? index.data().toString() : QStringLiteral("<none>");
}

QString rowText(const TourCostsPage* page, const QString& id, int role)
{
    const QModelIndex index = costRow(page, QStringLiteral("tour-cost-row-") + id);
    return index.isValid() ? index.data(role).toString() : QStringLiteral("<none>");
}

// Taps an expense as a user does: the row under the pointer turns live, and its list row takes the click.
void tapRow(TourCostsPage* page, const QString& id)
{
    const QString name = QStringLiteral("tour-cost-row-") + id;
    const QModelIndex index = costRow(page, name);
    ASSERT_TRUE(index.isValid()) << id.toStdString();
    // Must come before the lookup below: the ListRow is found inside the live row, which openRow
    // puts over this index.
    page->list()->openRow(index);
    auto* row = page->list()->liveRow() ? page->list()->liveRow()->findChild<ListRow*>(name) : nullptr;
    // A failed ASSERT leaves this helper and not the calling test, which goes on to its next line.
    ASSERT_TRUE(row) << id.toStdString();
    QTest::mouseClick(row, Qt::LeftButton);
}

// Waits for the dialog to be built and visible, searching again on each pass. The result of the
// wait is not reported, so callers assert the pointer before using it.
TourCostValueDialog* valueDialog(Host& host)
{
    TourCostValueDialog* dialog = nullptr;
    spinUntil([&] {
        dialog = host.root.findChild<TourCostValueDialog*>(QStringLiteral("tour-cost-value"));
        return dialog != nullptr && dialog->isVisible();
    });
    return dialog;
}

} // namespace

TEST(TourCostsPage, SummaryAgainstTheBudget)
{
    // Every case spends 5000 cents. A budget of 4000 is exceeded by 1000, hence €10.00, and the
    // fraction stops at 1.0 instead of reaching 1.25. A budget of 10000 leaves 5000, hence €50.00
    // and 0.5. Spending exactly the budget fills the bar but does not count as over. Without a
    // budget the label, value and fraction of the table are not compared.
    const struct {
        const char* what;
        Json budget;
        bool hasBudget;
        const char* label;
        const char* value;
        double fraction;
        bool over;
    } cases[] = {
        { "spent exactly", Json(5000), true, "Remaining", "€0.00", 1.0, false },
        { "over", Json(4000), true, "Over budget", "€10.00", 1.0, true },
        { "under", Json(10000), true, "Remaining", "€50.00", 0.5, false },
        { "a zero budget is none", Json(0), false, "", "", 0, false },
        { "no budget", Json(nullptr), false, "", "", 0, false },
    };
    for (const auto& c : cases) {
        // A new host for each case, so no page, script or recorded call carries over.
        Host host;
        host.answers = { sheet(2, c.budget, twoExpenses()) };
        TourCostsPage* page = host.open();
        ASSERT_TRUE(page->loaded()) << c.what;
        EXPECT_EQ(labelText(page, "tour-costs-total-value"), "€50.00") << c.what;
        EXPECT_EQ(labelText(page, "tour-costs-title"), "Porto weekend") << c.what;
        const QWidget* bar = child(page, "tour-costs-budget-bar");
        const auto* budgetButton = child<QAbstractButton>(page, "tour-costs-budget-button");
        ASSERT_TRUE(budgetButton) << c.what;
        // A budget of 0 behaves like null: neither bar nor remaining amount is built, and the
        // button offers to set a budget instead of editing one.
        if (!c.hasBudget) {
            EXPECT_FALSE(bar) << c.what;
            EXPECT_FALSE(child(page, "tour-costs-remaining")) << c.what;
            EXPECT_EQ(budgetButton->text(), "Set budget") << c.what;
            continue;
        }
        ASSERT_TRUE(bar) << c.what;
        EXPECT_DOUBLE_EQ(bar->property("fraction").toDouble(), c.fraction) << c.what;
        EXPECT_EQ(bar->property("over").toBool(), c.over) << c.what;
        EXPECT_EQ(labelText(page, "tour-costs-remaining-label"), c.label) << c.what;
        EXPECT_EQ(labelText(page, "tour-costs-remaining-value"), c.value) << c.what;
        // The remaining amount carries a colour of its own when the budget is exceeded; otherwise
        // its style sheet names none.
        EXPECT_EQ(child<QLabel>(page, "tour-costs-remaining-value")->styleSheet().contains("color"), c.over)
            << c.what;
        EXPECT_EQ(budgetButton->text(), "Edit budget") << c.what;
        EXPECT_TRUE(child<QWidget>(page, "tour-costs-add")->isVisible()) << c.what;
    }
}

TEST(TourCostsPage, GroupingsHeadAndDescribeTheRows)
{
    Host host;
    Json entries = twoExpenses();
    // Has a date but no day, and a category that neither the built-in ones nor the sheet know. It
    // therefore falls under "No day", is called "Other", and shows its own date in the subtitle.
    entries.push_back(J(
        R"({"id":"e3","title":"Gift","amount":700,"date":"2025-07-01","tour_cost":{"category":"souvenirs"}})"));
    // The categories object maps an id to a name. An entry for the built-in id "food" replaces its
    // displayed name and leaves the id the expenses refer to unchanged.
    host.answers = { sheet(1, Json(nullptr), entries, true, J(R"({"food":"Dining"})")) };
    TourCostsPage* page = host.open();
    ASSERT_TRUE(page->loaded());
    EXPECT_EQ(heading(page, "1"), "Day 1 · 6/10/2025");
    EXPECT_EQ(heading(page, "0"), "No day");
    // Grouped by day, the heading already gives the day, so the subtitle holds category and stop.
    // Grouped by category it is the other way round, and e2 shows its day below.
    EXPECT_EQ(rowText(page, "e1", TourCostModel::SubtitleRole), "Transport · Ribeira");
    EXPECT_EQ(rowText(page, "e3", TourCostModel::SubtitleRole), "Other · Jul 1, 2025");
    EXPECT_EQ(rowText(page, "e3", TourCostModel::AmountRole), "€7.00");
    // What the census reads is what the rows paint, in reading order.
    EXPECT_EQ(costRow(page, QStringLiteral("tour-costs-header-1")).data(TourCostModel::PaintedTextsRole),
        QStringList { QStringLiteral("Day 1 · 6/10/2025") });
    EXPECT_EQ(costRow(page, QStringLiteral("tour-cost-row-e3")).data(TourCostModel::PaintedTextsRole),
        QStringList(
            { QStringLiteral("Gift"), QStringLiteral("Other · Jul 1, 2025"), QStringLiteral("€7.00") }));
    // The button of the grouping in use is disabled, which also marks it as the current one.
    EXPECT_FALSE(child<QAbstractButton>(page, "tour-costs-by-day")->isEnabled());

    child<QAbstractButton>(page, "tour-costs-by-category")->click();
    Host::settle();
    EXPECT_EQ(page->grouping(), TourCostGrouping::byCategory);
    EXPECT_EQ(rowText(page, "e2", TourCostModel::SubtitleRole), "Day 2 · 6/11/2025");
    EXPECT_EQ(heading(page, "food"), "Dining") << "a renamed built-in shows its new name";
    // The section keeps the unknown id as its key although its heading reads "Other", so it can be
    // told from a real "other" section.
    EXPECT_EQ(heading(page, "souvenirs"), "Other");
    // The unknown category is headed first.
    QStringList headers;
    for (const TourCostSection& section : page->list()->costs()->sections())
        headers.append(section.key);
    EXPECT_EQ(headers, QStringList({ "souvenirs", "food", "transport" }));
    EXPECT_TRUE(child<QAbstractButton>(page, "tour-costs-by-day")->isEnabled());
}

TEST(TourCostsPage, AReloadChangesOnlyTheRowsThatDiffer)
{
    Host host;
    host.answers = { sheet(1, Json(nullptr), twoExpenses()) };
    TourCostsPage* page = host.open();
    ASSERT_TRUE(page->loaded());
    TourCostModel* model = page->list()->costs();
    // Both spies are attached after the first load, so they count what the reload does and not the
    // initial fill.
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(model, &QAbstractItemModel::dataChanged);

    // Dinner costs more: its row alone changes, and the live row over it shows the new amount.
    Json entries = twoExpenses();
    // Same ids, order and sections, with one amount changed. This lets the model update in place,
    // which is what the missing reset below proves.
    entries[1]["amount"] = 3500;
    host.answers = { sheet(2, Json(nullptr), entries) };
    // The live row is placed before the reload, so the test also covers a widget that already
    // exists and must follow the changed data.
    page->list()->openRow(costRow(page, "tour-cost-row-e2"));
    page->reload();
    ASSERT_TRUE(spinUntil([page] { return !page->loading(); }));
    EXPECT_EQ(resets.size(), 0);
    ASSERT_EQ(changes.size(), 1);
    // The first argument of dataChanged is the top left index, here the row of e2.
    EXPECT_EQ(changes[0][0].value<QModelIndex>(), costRow(page, "tour-cost-row-e2"));
    ASSERT_TRUE(page->list()->liveRow());
    EXPECT_EQ(labelText(page->list()->liveRow(), "tour-cost-amount-e2"), "€35.00");

    // Another grouping is another tree.
    child<QAbstractButton>(page, "tour-costs-by-category")->click();
    Host::settle();
    // The count goes from 0 to 1: regrouping replaces sections and rows as a whole, where a reload
    // of the same structure did not.
    EXPECT_EQ(resets.size(), 1);
    // Adds the heights of all headings and of the rows below them as the view lays them out, and
    // compares the sum with the list's own height.
    EXPECT_EQ(page->list()->height(), [&] {
        int rows = 0;
        for (int s = 0; s < model->rowCount(); ++s) {
            rows += page->list()->visualRect(model->index(s, 0)).height();
            for (int r = 0; r < model->rowCount(model->index(s, 0)); ++r)
                rows += page->list()->visualRect(model->index(r, 0, model->index(s, 0))).height();
        }
        return rows;
    }()) << "the list is as tall as its rows: the page scrolls, not the list";
}

TEST(TourCostsPage, TheKeyboardStepsThroughTheExpensesAndOpensOne)
{
    Host host;
    host.answers = { sheet(1, Json(nullptr), twoExpenses()) };
    TourCostsPage* page = host.open();
    ASSERT_TRUE(page->loaded());
    TourCostList* list = page->list();
    list->setFocus();
    // Grouped by day, the heading of day 2 lies between e1 and e2, so a single Down has to step
    // over a row that cannot be opened.
    list->setCurrentIndex(costRow(page, "tour-cost-row-e1"));
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentIndex(), costRow(page, "tour-cost-row-e2")) << "the day heading between is passed";
    QTest::keyClick(list, Qt::Key_Return);
    PersonalTourExpenseEditor* editor = nullptr;
    // The pointer is assigned inside the condition, so once the wait succeeds it refers to the
    // visible editor.
    ASSERT_TRUE(spinUntil(
        [&] { return (editor = host.root.findChild<PersonalTourExpenseEditor*>()) && editor->isVisible(); }));
    EXPECT_EQ(editor->nameText(), "Dinner");
}

TEST(TourCostsPage, AReadOnlySheetOffersNothingToChange)
{
    Host host;
    // The false is the sheet's "editable". The budget is set all the same, which shows that the
    // missing button is due to the rights and not to a missing budget.
    host.answers = { sheet(1, Json(5000), twoExpenses(), false) };
    TourCostsPage* page = host.open();
    ASSERT_TRUE(page->loaded());
    EXPECT_FALSE(child(page, "tour-costs-budget-button"));
    EXPECT_FALSE(child(page, "tour-costs-categories"));
    EXPECT_FALSE(child<QWidget>(page, "tour-costs-add")->isVisible());
    // The row can still be clicked in a sheet that is not editable, so the test must show that the
    // click leads nowhere.
    tapRow(page, "e1");
    Host::settle();
    EXPECT_FALSE(host.root.findChild<PersonalTourExpenseEditor*>());
}

TEST(TourCostsPage, AGroupTourShowsTheGroupsExpensesInItsCurrencyAndItsRights)
{
    // An editor may open the entry they recorded themselves, the owner may open both, and a viewer
    // none, even with the id of the member who recorded Noodles.
    const struct {
        const char* role;
        const char* myId;
        bool opensTemple, opensNoodles;
    } cases[] = {
        { "editor", "m2", false, true },
        { "owner", "m1", true, true },
        { "viewer", "m2", false, false },
    };
    for (const auto& c : cases) {
        Host host;
        host.groupAnswer = group(c.role, c.myId);
        // The sheet brings revision, budget and rights but no entries, because a group's expenses
        // come from its own record. The budget of 2000 against 2400 spent gives "Over budget".
        host.answers = { sheet(7, Json(2000), Json::array(), std::string(c.role) != "viewer") };
        TourCostsPage* page = host.open(QStringLiteral("g1"));
        ASSERT_TRUE(page->loaded()) << c.role;
        EXPECT_EQ(host.sent[0]["id"], "g1");
        EXPECT_EQ(host.sent[0]["group"], true);
        EXPECT_EQ(page->currency(), "JPY");
        EXPECT_EQ(labelText(page, "tour-costs-title"), "Kyoto in spring") << "the group's tour wins";
        EXPECT_EQ(labelText(page, "tour-costs-total-value"), "¥2,400") << "deposits are no expenses";
        EXPECT_EQ(labelText(page, "tour-costs-remaining-label"), "Over budget");
        // The yen has no minor digits, so 1500 is shown as ¥1,500, where the same number in euros
        // would be €15.00.
        EXPECT_EQ(rowText(page, "x1", TourCostModel::AmountRole), "¥1,500");
        EXPECT_FALSE(costRow(page, "tour-cost-row-x3").isValid());
        // Deposits are filtered out here too, which leaves x1 at index 0 and x2 at index 1 for the
        // rights checks.
        const QList<Json> shown = page->entries();
        ASSERT_EQ(shown.size(), 2);
        EXPECT_EQ(page->entryOpens(shown[0]), c.opensTemple) << c.role;
        EXPECT_EQ(page->entryOpens(shown[1]), c.opensNoodles) << c.role;
        if (c.opensNoodles) {
            tapRow(page, "x2");
            // A group expense opens the journey's entry editor, not the personal expense editor.
            EXPECT_TRUE(spinUntil([&] { return host.root.findChild<JourneyEntryEditor*>() != nullptr; }))
                << c.role;
            EXPECT_EQ(host.root.findChild<JourneyEntryEditor*>()->form().title, "Noodles");
        }
    }

    // A personal tour is always in euros with two digits.
    Host host;
    host.answers = { sheet(1, Json(nullptr), twoExpenses()) };
    TourCostsPage* page = host.open();
    EXPECT_EQ(page->currency(), "EUR");
    // Compared as a whole object, so a further key in the load request, such as "expected", would
    // fail the test.
    EXPECT_EQ(host.sent[0],
        J((std::string(R"({"id":")") + kTourId + R"(","group":false,"action":"get"})").c_str()));
    EXPECT_EQ(rowText(page, "e1", TourCostModel::AmountRole), "€20.00");
}

TEST(TourCostsPage, AFailedLoadOffersRetryAndALaterLoadKeepsTheContent)
{
    Host host;
    // The call itself succeeds but returns an array where an object is expected, so this covers
    // the check of the answer and not a thrown error.
    host.answers = { Json::array() };
    TourCostsPage* page = host.open();
    EXPECT_TRUE(page->failed());
    auto* retry = child<QAbstractButton>(page, "tour-costs-retry");
    ASSERT_TRUE(retry) << "an answer that is no object fails the load";
    EXPECT_FALSE(child<QWidget>(page, "tour-costs-add")->isVisible());

    // Replaced before the click, because the retry takes its answer from the script as soon as it
    // calls the store.
    host.answers = { sheet(1, Json(nullptr), twoExpenses()) };
    retry->click();
    ASSERT_TRUE(spinUntil([page] { return page->loaded() && !page->loading(); }));
    Host::settle();
    EXPECT_FALSE(child(page, "tour-costs-retry"));
    EXPECT_TRUE(costRow(page, "tour-cost-row-e2").isValid());

    // A group whose record cannot be read fails the whole load.
    Host groupHost;
    // The costs sheet is valid and groupAnswer stays unset, so the failure can come from the
    // journey call alone.
    groupHost.answers = { sheet(1, Json(nullptr), Json::array()) };
    TourCostsPage* groupPage = groupHost.open(QStringLiteral("g1"));
    EXPECT_TRUE(groupPage->failed());
}

TEST(TourCostsPage, TheBudgetDialogChecksSavesAndKeepsItsTextOnAFailure)
{
    Host host;
    host.answers = { sheet(4, Json(nullptr), twoExpenses()) };
    TourCostsPage* page = host.open();
    child<QAbstractButton>(page, "tour-costs-budget-button")->click();
    TourCostValueDialog* dialog = valueDialog(host);
    ASSERT_TRUE(dialog);
    // The page stays busy for as long as the dialog is open, and the tests later wait for this
    // flag to drop before they go on.
    EXPECT_TRUE(page->busy());

    // Zero is refused in either spelling, since a budget is removed with an empty text and not
    // with 0. "0.001" has more decimals than the euro, and "abc" is no number.
    for (const char* refused : { "0", "0,00", "0.001", "abc" }) {
        dialog->setText(QString::fromLatin1(refused));
        runDetached(dialog->save());
        Host::settle();
        EXPECT_EQ(dialog->errorText(), "Enter a valid amount.") << refused;
    }
    EXPECT_EQ(host.sent.size(), 1u) << "nothing is sent for a refused budget";

    // A refused write keeps the dialog and its text and says so.
    host.answers = { std::nullopt };
    dialog->setText(QStringLiteral("12,5"));
    runDetached(dialog->save());
    // Two calls by now, the first load and the refused write. Waiting for saving() to end matters
    // because the same dialog is saved again below.
    ASSERT_TRUE(spinUntil([&] { return host.sent.size() == 2 && !dialog->saving(); }));
    EXPECT_EQ(host.sent[1]["action"], "set_budget");
    // The comma is accepted as decimal separator and a missing digit is filled up: "12,5" becomes
    // 1250 cents.
    EXPECT_EQ(host.sent[1]["data"], J(R"({"budget":1250})"));
    // The revision of the loaded sheet, which lets the backend refuse a write based on older data.
    EXPECT_EQ(host.sent[1]["expected"], 4);
    EXPECT_EQ(dialog->text(), "12,5");
    EXPECT_TRUE(spinUntil([&] { return host.messenger->currentText() == "Operation failed. Try again."; }));

    // Stored: the dialog closes and the page loads again.
    host.answers = { sheet(5, Json(nullptr), twoExpenses()), sheet(5, Json(1250), twoExpenses()) };
    // Four calls in total: load, refused write, stored write, reload. The write's own answer still
    // has no budget and only the sheet after it has 1250, so the "Over budget" label below shows
    // that the page took its state from the reload.
    runDetached(dialog->save());
    ASSERT_TRUE(spinUntil([&] { return !page->busy() && host.sent.size() == 4 && !page->loading(); }));
    Host::settle();
    EXPECT_EQ(host.sent[3]["action"], "get");
    EXPECT_EQ(labelText(page, "tour-costs-remaining-label"), "Over budget");
    EXPECT_TRUE(spinUntil([&] { return !host.root.findChild<TourCostValueDialog*>(); }));

    // The empty text removes the budget.
    child<QAbstractButton>(page, "tour-costs-budget-button")->click();
    dialog = valueDialog(host);
    ASSERT_TRUE(dialog);
    // The stored 1250 returns as a decimal with a point and both digits, not in the form the user
    // typed.
    EXPECT_EQ(dialog->text(), "12.50");
    dialog->setText(QString());
    runDetached(dialog->save());
    // At least 5 and not exactly 5, because the reload after the write may already have been
    // recorded.
    ASSERT_TRUE(spinUntil([&] { return host.sent.size() >= 5; }));
    // Removal is sent as an explicit null.
    EXPECT_EQ(host.sent[4]["data"], J(R"({"budget":null})"));
}

TEST(TourCostsPage, CategoriesAreRenamedAndAddedUnderNamesNotYetTaken)
{
    Host host;
    host.answers = { sheet(2, Json(nullptr), twoExpenses()) };
    TourCostsPage* page = host.open();
    child<QAbstractButton>(page, "tour-costs-categories")->click();
    ListRow* food = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        return (food = host.root.findChild<ListRow*>("tour-cost-category-food")) && food->isVisible();
    }));
    QTest::mouseClick(food, Qt::LeftButton);
    TourCostValueDialog* dialog = valueDialog(host);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->text(), "Meals");
    // Names are compared without regard to case, so "transport" and "OTHER" collide with the
    // built-in categories. A text of spaces counts as empty.
    for (const char* refused : { "transport", "OTHER", " " }) {
        dialog->setText(QString::fromLatin1(refused));
        runDetached(dialog->save());
        Host::settle();
        EXPECT_EQ(dialog->errorText(), "Choose a new category name.") << refused;
    }
    // The first answer goes to the write and the second to the reload, which alone carries the new
    // name.
    host.answers = { sheet(3, Json(nullptr), twoExpenses()),
        sheet(3, Json(nullptr), twoExpenses(), true, J(R"({"food":"Dining"})")) };
    // The spaces around the name must be gone from the request below.
    dialog->setText(QStringLiteral("  Dining "));
    runDetached(dialog->save());
    ASSERT_TRUE(spinUntil([&] { return host.sent.size() == 3 && !page->loading() && !page->busy(); }));
    EXPECT_EQ(host.sent[1]["data"], J(R"({"id":"food","name":"Dining"})"));
    EXPECT_EQ(host.sent[1]["expected"], 2);
    // Wait until the dialog is really gone, or the next valueDialog call could find this one
    // again.
    ASSERT_TRUE(spinUntil([&] { return !host.root.findChild<TourCostValueDialog*>(); }));

    // A new category gets a fresh id.
    child<QAbstractButton>(page, "tour-costs-categories")->click();
    ListRow* add = nullptr;
    ASSERT_TRUE(spinUntil(
        [&] { return (add = host.root.findChild<ListRow*>("tour-cost-add-category")) && add->isVisible(); }));
    QTest::mouseClick(add, Qt::LeftButton);
    dialog = valueDialog(host);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->text(), "");
    // "dining" now collides with the name food was given above, and "ACCOMMODATION" with a
    // built-in one that is still in use.
    for (const char* taken : { "dining", "ACCOMMODATION" }) {
        dialog->setText(QString::fromLatin1(taken));
        runDetached(dialog->save());
        Host::settle();
        EXPECT_EQ(dialog->errorText(), "Choose a new category name.") << taken;
    }
    EXPECT_FALSE(
        page->categoryNameError(page->plan()->categories(), QStringLiteral("new"), QStringLiteral("Meals")))
        << "the built-in's old name is free once it is renamed";
    host.answers = { sheet(4, Json(nullptr), twoExpenses()) };
    dialog->setText(QStringLiteral("Museums"));
    runDetached(dialog->save());
    // The write is the fourth call, after load, rename and reload, and therefore at index 3. A
    // further reload may follow it.
    ASSERT_TRUE(spinUntil([&] { return host.sent.size() >= 4; }));
    EXPECT_EQ(host.sent[3]["action"], "save_category");
    EXPECT_EQ(host.sent[3]["data"]["name"], "Museums");
    // The id is a random, version 4 UUID, so it is not derived from the name or from a count.
    EXPECT_EQ(QUuid::fromString(toQString(host.sent[3]["data"]["id"])).version(), QUuid::Random);
}

TEST(PersonalTourExpenseEditor, ChecksTheFormAndKeepsItsIdAcrossRetries)
{
    // "other" is the single category of this plan, which is why a new expense below ends up in it
    // without a choice being made.
    const auto plan
        = std::make_shared<const TourExpensePlan>(tour(), TourExpenseCategories { { "other", "Other" } });
    // An empty error text means the field is accepted. parse() looks at the amount alone, so a
    // blank name still gives 1200. The largest accepted amount here is 9999999999,99, or
    // 999999999999 cents; 10000000000 with one more digit before the separator is refused.
    const struct {
        const char* name;
        const char* amount;
        const char* nameError;
        const char* amountError;
        std::optional<qint64> minor;
    } cases[] = {
        { "Tram", "0", "", "Enter a valid amount.", std::nullopt },
        { "Tram", "0,00", "", "Enter a valid amount.", std::nullopt },
        { "Tram", "12.345", "", "Enter a valid amount.", std::nullopt },
        { "Tram", "", "", "Enter a valid amount.", std::nullopt },
        { "   ", "12", "Enter a description.", "", 1200 },
        { "Tram", "12,5", "", "", 1250 },
        { "Tram", "9999999999,99", "", "", 999999999999 },
        { "Tram", "10000000000", "", "Enter a valid amount.", std::nullopt },
    };
    for (const auto& c : cases) {
        std::vector<Json> saved;
        PersonalTourExpenseEditorArgs args;
        args.plan = plan;
        // Returning false reports a failed save. The callback writes into saved by reference, so
        // saved must outlive the editor, which its earlier declaration ensures.
        args.onSave = [&saved](Json expense) -> QCoro::Task<bool> {
            saved.push_back(expense);
            co_return false;
        };
        PersonalTourExpenseEditor editor(args);
        editor.setNameText(QString::fromLatin1(c.name));
        editor.setAmountText(QString::fromLatin1(c.amount));
        EXPECT_EQ(editor.parse(), c.minor) << c.amount;
        runDetached(editor.submit());
        QCoreApplication::processEvents();
        EXPECT_EQ(editor.nameError(), QString::fromUtf8(c.nameError)) << c.name << " " << c.amount;
        EXPECT_EQ(editor.amountError(), QString::fromUtf8(c.amountError)) << c.name << " " << c.amount;
        // One faulty field is enough to keep the callback from being called; without an error it
        // is called once.
        EXPECT_EQ(saved.size(), c.nameError[0] || c.amountError[0] ? 0u : 1u) << c.amount;
    }

    // Two failed tries send the same new id; the record keeps its keys in order.
    std::vector<Json> saved;
    PersonalTourExpenseEditorArgs args;
    args.plan = plan;
    args.onSave = [&saved](Json expense) -> QCoro::Task<bool> {
        saved.push_back(expense);
        co_return false;
    };
    PersonalTourExpenseEditor editor(args);
    editor.setNameText(QStringLiteral(" Ferry "));
    editor.setAmountText(QStringLiteral("12,5"));
    runDetached(editor.submit());
    // The first save must have ended before the second submit, so that this is a retry and not two
    // saves at once.
    ASSERT_TRUE(spinUntil([&] { return saved.size() == 1 && !editor.saving(); }));
    runDetached(editor.submit());
    ASSERT_TRUE(spinUntil([&] { return saved.size() == 2 && !editor.saving(); }));
    EXPECT_EQ(saved[0]["id"], saved[1]["id"]);
    // The id belongs to the editor and not to a single try. A retry after a save that was stored
    // but reported as failed therefore names the same expense instead of creating a second one.
    EXPECT_EQ(QUuid::fromString(toQString(saved[0]["id"])).version(), QUuid::Random);
    EXPECT_EQ(saved[0]["title"], "Ferry");
    EXPECT_EQ(saved[0]["amount"], 1250);
    const std::vector<std::string> keys = { "id", "title", "amount", "tour_cost" };
    std::vector<std::string> order;
    // Iterates in the order in which the object keeps its keys, since the order is itself part of
    // the expectation.
    for (auto it = saved[0].begin(); it != saved[0].end(); ++it)
        order.push_back(it.key());
    EXPECT_EQ(order, keys);
    // Neither day nor category was touched in the form, so these are the defaults of a new
    // expense.
    EXPECT_EQ(saved[0]["tour_cost"]["day"], 1);
    EXPECT_EQ(saved[0]["tour_cost"]["category"], "other");

    // An existing expense keeps its own id and opens with its amount as a plain decimal.
    PersonalTourExpenseEditorArgs existing;
    existing.plan = plan;
    existing.entry
        = J(R"({"id":"e7","title":"Museum","amount":1250,"tour_cost":{"day":2,"category":"other"}})");
    // Set as for the others, but no save is started on this editor. The delete callback is left
    // unset on purpose for the last check.
    existing.onSave = args.onSave;
    PersonalTourExpenseEditor changing(existing);
    EXPECT_EQ(changing.amountText(), "12.50");
    EXPECT_EQ(changing.nameText(), "Museum");
    EXPECT_EQ(changing.id(), "e7");
    EXPECT_EQ(changing.details().day, 2);
    EXPECT_FALSE(changing.findChild<QWidget*>("personal-expense-delete"))
        << "no delete callback, no delete button";
}

TEST(PersonalTourExpenseEditor, DeletingAsksFirstAndSavingClosesThroughThePage)
{
    Host host;
    host.answers = { sheet(6, Json(nullptr), twoExpenses()) };
    TourCostsPage* page = host.open();
    tapRow(page, "e1");
    PersonalTourExpenseEditor* editor = nullptr;
    ASSERT_TRUE(spinUntil(
        [&] { return (editor = host.root.findChild<PersonalTourExpenseEditor*>()) && editor->isVisible(); }));
    // The tapped row's data reached the editor: 2000 cents as "20.00", and the stop by its key and
    // not its name.
    EXPECT_EQ(editor->amountText(), "20.00");
    EXPECT_EQ(editor->details().stopKey, "a");

    // Cancelling the question sends nothing.
    child<QAbstractButton>(editor, "personal-expense-delete")->click();
    QAbstractButton* cancel = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        return (cancel = host.root.findChild<QAbstractButton*>("personal-expense-delete-cancel"))
            && cancel->isVisible();
    }));
    cancel->click();
    Host::settle();
    // Still the load alone, so neither the question nor its cancelling reached the store.
    EXPECT_EQ(host.sent.size(), 1u);

    // Confirmed, a refused delete keeps the editor; a stored one closes it and the page reloads.
    host.answers = { std::nullopt };
    child<QAbstractButton>(editor, "personal-expense-delete")->click();
    QAbstractButton* confirm = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        return (confirm = host.root.findChild<QAbstractButton*>("personal-expense-delete-confirm"))
            && confirm->isVisible();
    }));
    confirm->click();
    // The editor pointer is used again after this, which is valid because a refused delete leaves
    // the editor open.
    ASSERT_TRUE(spinUntil([&] { return host.sent.size() == 2 && !editor->saving(); }));
    EXPECT_EQ(host.sent[1]["action"], "delete_expense");
    EXPECT_EQ(host.sent[1]["data"], J(R"({"id":"e1"})"));
    // The deletion too is bound to the revision of the loaded sheet.
    EXPECT_EQ(host.sent[1]["expected"], 6);

    // A single answer serves both the save and the reload that follows. It has no entries, so the
    // page ends up in its empty state.
    host.answers = { sheet(7, Json(nullptr), J(R"([])")) };
    editor->setNameText(QStringLiteral("Tram pass"));
    runDetached(editor->submit());
    ASSERT_TRUE(spinUntil([&] { return !host.root.findChild<PersonalTourExpenseEditor*>(); }));
    EXPECT_EQ(host.sent[2]["action"], "save_expense");
    // A changed expense keeps its id, and the record is nested under "expense" within the data.
    EXPECT_EQ(host.sent[2]["data"]["expense"]["id"], "e1");
    EXPECT_EQ(host.sent[2]["data"]["expense"]["title"], "Tram pass");
    // The editor disappears before the reload has to be finished, so the page is waited for
    // separately.
    ASSERT_TRUE(spinUntil([&] { return !page->busy() && !page->loading() && page->entries().isEmpty(); }));
    Host::settle();
    EXPECT_TRUE(child(page, "tour-costs-empty"));
}

TEST(TourCostsPage, Pictures)
{
    // The pictures are of the program's style under its light theme's application palette and font,
    // which the main window sets; they must not depend on what an earlier test left behind.
    const QPalette palette = QApplication::palette();
    const QFont font = QApplication::font();
    // Runs on every way out of the test, including the early return of a failed ASSERT, so later
    // tests get back the palette and font they had.
    const auto restore = qScopeGuard([&] {
        QApplication::setPalette(palette);
        QApplication::setFont(font);
    });
    Theme::installStyle();
    const ThemeData light = orvantaTheme(Appearance {});
    QApplication::setPalette(light.palette());
    QApplication::setFont(light.baseFont());
    // Built after palette and font are set, so its widgets start out with them.
    Host host;
    Json entries = twoExpenses();
    entries.push_back(
        J(R"({"id":"e3","title":"Port tasting","amount":4500,"tour_cost":{"day":2,"category":"activity"}})"));
    // 2000 + 3000 + 4500 = 9500 against 6000, so the first picture shows an exceeded budget. Day 2
    // holds two expenses, which gives a section with more than one row.
    host.answers = { sheet(1, Json(6000), entries) };
    TourCostsPage* page = host.open();
    EXPECT_TRUE(orvanta::test::matchesPageDump(host.root, "tour-costs-by-day-over-budget"));
    child<QAbstractButton>(page, "tour-costs-by-category")->click();
    Host::settle();
    EXPECT_TRUE(orvanta::test::matchesPageDump(host.root, "tour-costs-by-category"));

    child<QAbstractButton>(page, "tour-costs-budget-button")->click();
    ASSERT_TRUE(valueDialog(host));
    // The dialog counts as found once it is visible; the remaining events are handled first so
    // that the picture shows a finished layout.
    Host::settle();
    EXPECT_TRUE(orvanta::test::matchesPageDump(host.root, "tour-costs-value-dialog"));
    child<QAbstractButton>(host.root.findChild<TourCostValueDialog*>(), "tour-cost-value-cancel")->click();
    // The page must be free again before a row is tapped, since the dialog keeps it busy.
    ASSERT_TRUE(spinUntil([&] { return !page->busy(); }));

    tapRow(page, "e2");
    PersonalTourExpenseEditor* editor = nullptr;
    ASSERT_TRUE(spinUntil(
        [&] { return (editor = host.root.findChild<PersonalTourExpenseEditor*>()) && editor->isVisible(); }));
    Host::settle();
    EXPECT_TRUE(orvanta::test::matchesPageDump(host.root, "personal-tour-expense-editor"));
}
