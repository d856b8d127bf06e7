// The tour expenses page against the stand-in: an own tour's sheet written through the page and
// closed to everyone else, and a group's tour whose expenses are the group's entries.
#include "core/errors.h"
#include "journeys/journey_groups.h"
#include "journeys/ui/journey_entry_editor.h"
#include "journeys/ui/personal_tour_expense_editor.h"
#include "journeys/ui/tour_costs_page.h"
#include "links/journeys.h"
#include "localization_scope.h"
#include "shared_backend.h"
#include "support/settle_events.h"
#include "support/spin_until.h"
#include "support/stand_in_account.h"
#include "support/task_capture.h"
#include "toolkit/list_row.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QUuid>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::test;
using supabase::test::await;
using supabase::test::J;

namespace {

// A window with a navigator and a snackbar host, in which a test opens the costs page. The widgets
// made here hang on root and go with it, so pointers taken from a Screen must not outlive it.
struct Screen {
    QWidget root;
    Navigator* navigator;

    Screen()
    {
        installLocalizations(&root);
        auto* layout = new QVBoxLayout(&root);
        navigator = new Navigator(&root);
        layout->addWidget(navigator);
        new SnackbarMessenger(&root);
        // A plain route lies at the bottom, so the costs page is pushed on top of another page, as
        // it would be when opened from a tour.
        navigator->pushRoute(new Route(new QWidget, Route::Kind::page, QStringLiteral("tour")));
        root.resize(480, 900);
        root.show();
    }

    // Without a group id the page shows the user's own sheet for the tour; with one it shows the
    // group's expenses. Returns once loading has ended, which includes a failed load, so callers
    // still check loaded().
    TourCostsPage* open(PlacesStore* store, Json tour, std::optional<QString> groupId = std::nullopt)
    {
        TourCostsArgs args;
        args.store = store;
        args.tour = std::move(tour);
        args.groupId = std::move(groupId);
        auto* page = new TourCostsPage(args, navigator);
        capture(navigator->push(new Route(page, Route::Kind::page, QStringLiteral("tour-costs"))));
        // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
        EXPECT_TRUE(spinUntil([page] { return !page->loading(); }));
        return page;
    }
};

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString labelText(const QWidget* parent, const QString& name)
{
    const QLabel* label = parent->findChild<QLabel*>(name);
    // The marker keeps a missing label apart from one whose text is empty.
    return label ? label->text() : QStringLiteral("<none>");
}

// The heading of the expense list that the key names.
QString heading(const TourCostsPage* page, const QString& key)
{
    const QModelIndex index = page->list()->costs()->indexOfName(QStringLiteral("tour-costs-header-") + key);
    return index.isValid() ? index.data().toString() : QStringLiteral("<none>");
}

// Adds an expense through the page's add button and the editor, and waits for the page to show it.
void addExpense(Screen& screen, TourCostsPage* page, const QString& name, const QString& amount, int day,
    const QString& category)
{
    // Counted before the click so that the final wait can demand exactly one more entry.
    const qsizetype before = page->entries().size();
    page->findChild<QAbstractButton*>(QStringLiteral("tour-costs-add"))->click();
    PersonalTourExpenseEditor* editor = nullptr;
    ASSERT_TRUE(
        spinUntil([&] { return (editor = screen.root.findChild<PersonalTourExpenseEditor*>()) != nullptr; }));
    editor->setNameText(name);
    editor->setAmountText(amount);
    // Read back after the name and amount are set, so that handing the details over again changes
    // only the day and the category.
    TourExpenseDetails details = editor->details();
    details.day = day;
    details.category = category;
    editor->updateDetails(details);
    // Runs without being awaited; the wait below turns the event loop until the editor is gone,
    // the page is idle and the new entry is listed. Leaving out one of these conditions could let
    // the next step start on a page that is still reloading.
    runDetached(editor->submit());
    ASSERT_TRUE(spinUntil([&] {
        return !screen.root.findChild<PersonalTourExpenseEditor*>() && !page->busy() && !page->loading()
            && page->entries().size() == before + 1;
    }));
}

} // namespace

// Follows one sheet through its revisions: two expenses, a budget and a renamed category, then a
// write on an old revision and attempts by a second user.
TEST(TourCostsEndToEnd, AnOwnTourKeepsItsSheetClosedToOthers)
{
    StandInAccount ada = signedInAccount("ada");
    StandInAccount ben = signedInAccount("ben");
    await(ada.store->saveTour(QStringLiteral("Porto"), 3, QStringLiteral("walking"), QString(),
        { J(R"({"name":"Ribeira","latitude":41.14,"longitude":-8.61,"day":1})") }, std::nullopt,
        Json::object()));
    // The saved tour is read back from the store because the page and the later direct calls need
    // the id it was given.
    const Json tour = await(ada.store->loadTours())[0];
    const QString tourId = toQString(tour["id"]);

    Screen screen;
    TourCostsPage* page = screen.open(ada.store.get(), tour);
    ASSERT_TRUE(page->loaded());
    ASSERT_TRUE(page->current()->costs.editable());
    EXPECT_TRUE(page->findChild<QLabel*>(QStringLiteral("tour-costs-empty")));

    addExpense(screen, page, QStringLiteral("Tram"), QStringLiteral("12,5"), 1, QStringLiteral("transport"));
    addExpense(screen, page, QStringLiteral("Dinner"), QStringLiteral("30"), 2, QStringLiteral("food"));
    // A copy rather than a reference: it keeps revision 3 while the page moves on, and serves
    // further down as the stale sheet.
    const TourCosts afterExpenses = page->current()->costs;
    // Two stored expenses bring the revision to 3, and each later write adds one: 4 after the
    // budget, 5 after the category.
    EXPECT_EQ(afterExpenses.revision(), 3);

    bool stored = false;
    stored = await(page->update(afterExpenses, QStringLiteral("set_budget"), J(R"({"budget":4000})")));
    EXPECT_TRUE(stored);
    // The next update takes its revision from the page's current sheet, so the page must have
    // reloaded first; otherwise it would send revision 3 and be refused.
    ASSERT_TRUE(spinUntil([&] { return !page->loading() && page->current()->costs.revision() == 4; }));
    stored = await(page->update(
        page->current()->costs, QStringLiteral("save_category"), J(R"({"id":"food","name":"Dining"})")));
    EXPECT_TRUE(stored);
    ASSERT_TRUE(spinUntil([&] { return !page->loading() && page->current()->costs.revision() == 5; }));

    // 12.50 and 30.00 make 42.50. Against the budget of 4000 cents that is 250 too much, shown as
    // a positive €2.50 because the label already says it is over.
    EXPECT_EQ(labelText(page, "tour-costs-total-value"), "€42.50");
    EXPECT_EQ(labelText(page, "tour-costs-remaining-label"), "Over budget");
    EXPECT_EQ(labelText(page, "tour-costs-remaining-value"), "€2.50");
    EXPECT_NE(heading(page, "1"), "<none>");
    EXPECT_NE(heading(page, "2"), "<none>");
    // Only the grouping changes. The food heading takes the new name from the sheet, while
    // transport, which was not renamed, keeps its standard one.
    page->setGrouping(TourCostGrouping::byCategory);
    EXPECT_EQ(heading(page, "food"), "Dining");
    EXPECT_EQ(heading(page, "transport"), "Transport");

    // A write on a stale revision is refused and changes nothing.
    EXPECT_FALSE(await(page->update(afterExpenses, QStringLiteral("set_budget"), J(R"({"budget":null})"))));
    // Asks the backend directly, so the check does not rest on what the page has cached. The
    // revision is still 5, hence the refused write did not count as a change.
    const Json sheet = await(ada.travel(TravelOperation::tourCosts,
        Json { { "id", tourId.toStdString() }, { "group", false }, { "action", "get" } }));
    EXPECT_EQ(sheet["budget"], 4000);
    EXPECT_EQ(sheet["revision"], 5);
    EXPECT_EQ(sheet["categories"], J(R"({"food":"Dining"})"));
    ASSERT_EQ(sheet["entries"].size(), 2u);
    // The "12,5" typed for the tram arrives as 1250 cents, which shows that the decimal comma
    // survived the whole way from the editor to storage.
    EXPECT_EQ(sheet["entries"][0]["amount"], 1250);

    // Another user neither reads nor writes the sheet.
    for (const char* action : { "get", "set_budget" }) {
        try {
            // The expected revision is the current one, so the refusal comes from who is asking
            // and not from a stale write. Both actions carry the same data.
            const Json stolen = await(ben.travel(TravelOperation::tourCosts,
                Json { { "id", tourId.toStdString() }, { "group", false }, { "action", action },
                    { "data", J(R"({"budget":100})") }, { "expected", 5 } }));
            ADD_FAILURE() << action << " answered " << stolen.dump();
        } catch (const BackendError& error) {
            // The answer is the one for a sheet that does not exist, so it does not tell Ben that
            // the tour is there.
            EXPECT_EQ(error.status(), 404) << action;
        }
    }
    // Read again as Ada to prove that Ben's budget of 100 was not stored before the error was
    // returned.
    EXPECT_EQ(
        await(ada.travel(TravelOperation::tourCosts,
            Json { { "id", tourId.toStdString() }, { "group", false }, { "action", "get" } }))["budget"],
        4000);
}

// Two members look at the same group through separate windows and stores, so whatever Ada sees of
// Ben's entry must have passed through the backend.
TEST(TourCostsEndToEnd, AGroupsTourShowsTheGroupsExpensesToEachByRight)
{
    StandInAccount ada = signedInAccount("ada");
    StandInAccount ben = signedInAccount("ben");
    const JourneyGroups adaGroups(ada.store.get());
    const JourneyGroups benGroups(ben.store.get());
    JourneyGroup group = await(adaGroups.create(QStringLiteral("Kyoto"), QStringLiteral("JPY"), newId()));
    Json invite = Json::object();
    invite["recipient"] = toJson(ben.id);
    invite["role"] = "editor";
    invite["expenses_only"] = false;
    // The returned group replaces the old one, so the code below works with the state after the
    // invitation.
    group = await(adaGroups.change(group, QStringLiteral("invite"), invite, newId()));
    // An invitation alone is not membership: Ben has to accept under his own account before he
    // opens the group's page.
    await(benGroups.call(QStringLiteral("accept"), Json::object(), std::nullopt, group.id()));
    // Never saved through a store. The page takes the tour as given, and the expenses are found by
    // the group id.
    const Json tour = J(R"({"id":"kyoto-tour","name":"Kyoto in spring","duration_days":2,"tour_stops":[]})");

    // Ben, an editor, records an expense from the page through the group's entry editor.
    Screen benScreen;
    TourCostsPage* benPage = benScreen.open(ben.store.get(), tour, group.id());
    ASSERT_TRUE(benPage->loaded());
    EXPECT_TRUE(benPage->current()->costs.editable());
    EXPECT_EQ(benPage->currency(), "JPY");
    benPage->findChild<QAbstractButton*>(QStringLiteral("tour-costs-add"))->click();
    // With a group id the add button opens the group's entry editor rather than the personal one,
    // which is why addExpense cannot be used here.
    JourneyEntryEditor* editor = nullptr;
    ASSERT_TRUE(
        spinUntil([&] { return (editor = benScreen.root.findChild<JourneyEntryEditor*>()) != nullptr; }));
    editor->setTitle(QStringLiteral("Noodles"));
    editor->setAmountText(QStringLiteral("1500"));
    editor->choosePayer(ben.id);
    // The choices rebuild the form on the next turn of the event loop.
    settleEvents();
    runDetached(editor->save());
    ASSERT_TRUE(spinUntil([&] {
        return !benScreen.root.findChild<JourneyEntryEditor*>() && !benPage->loading() && !benPage->busy()
            && benPage->entries().size() == 1;
    }));
    // A copy kept for later: its id names the row to open on Ada's page.
    const Json noodles = benPage->entries()[0];
    EXPECT_EQ(noodles["actor_id"], ben.id.toStdString());
    EXPECT_TRUE(benPage->entryOpens(noodles));
    // JPY has no decimals, so the typed 1500 is 1500 units and not 150000.
    EXPECT_EQ(labelText(benPage, "tour-costs-total-value"), "¥1,500");

    // Ada, the owner, sees it and may open it; the group's sheet carries no entries of its own.
    Screen adaScreen;
    TourCostsPage* adaPage = adaScreen.open(ada.store.get(), tour, group.id());
    ASSERT_TRUE(adaPage->loaded());
    ASSERT_EQ(adaPage->entries().size(), 1);
    EXPECT_TRUE(adaPage->entryOpens(adaPage->entries()[0]));
    // The page lists one entry while its sheet has none: the expense lives in the group's ledger
    // and is not stored a second time in the sheet.
    EXPECT_TRUE(adaPage->current()->costs.entries().isEmpty());
    // The row opens from the keyboard as from a click.
    TourCostList* list = adaPage->list();
    list->setCurrentIndex(
        list->costs()->indexOfName(QStringLiteral("tour-cost-row-") + toQString(noodles["id"])));
    // The event lives on the stack, which sendEvent allows because it delivers at once and does
    // not take ownership, unlike postEvent. The row has to be current before the key arrives.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(list, &enter);
    ASSERT_TRUE(spinUntil([&] { return adaScreen.root.findChild<JourneyEntryEditor*>() != nullptr; }));
    // The form already holds Ben's title, so the key opened that entry and not a blank editor.
    EXPECT_EQ(adaScreen.root.findChild<JourneyEntryEditor*>()->form().title, "Noodles");

    // Group sheets take no expenses of their own; the budget is the group's.
    EXPECT_FALSE(await(benPage->update(benPage->current()->costs, QStringLiteral("save_expense"),
        J(R"({"expense":{"id":"x","title":"Tea","amount":300,"tour_cost":{"day":1,"category":"food"}}})"))));
    // Ben may set the budget although he is an editor and not the owner. The sheet is the same one
    // as in the refused call above, so the action makes the difference.
    EXPECT_TRUE(await(
        benPage->update(benPage->current()->costs, QStringLiteral("set_budget"), J(R"({"budget":1000})"))));
    ASSERT_TRUE(spinUntil([&] { return !benPage->loading() && benPage->current()->costs.budget() == 1000; }));
    // The 1500 come from the group's entry and the budget of 1000 from the sheet; being over
    // budget proves that the page combines the two.
    EXPECT_EQ(labelText(benPage, "tour-costs-remaining-label"), "Over budget");

    // Someone outside the group reads nothing.
    StandInAccount cy = signedInAccount("cy");
    try {
        // Cy has a valid account but was never invited, and asks with the correct group id, so
        // membership is the only thing lacking. The status is 404, as for Ben and the own tour.
        await(cy.travel(TravelOperation::tourCosts,
            Json { { "id", group.id().toStdString() }, { "group", true }, { "action", "get" } }));
        ADD_FAILURE() << "a stranger read the group's sheet";
    } catch (const BackendError& error) {
        EXPECT_EQ(error.status(), 404);
    }
}
