// The sections of a group's page: who sees which action (one table over role, closed and busy),
// the figures and lines each section draws, and what an entry editor's result does to the page.
#include "app_localizations.h"
#include "core/clock.h"
#include "journeys/journey_tour_store.h"
#include "journeys/ui/journey_entry_list.h"
#include "journeys/ui/journey_group_page.h"
#include "journeys/ui/journey_group_result.h"
#include "journeys/ui/journey_tour_detail.h"
#include "links/neighbour_links.h"
#include "links/tours.h"
#include "localization_scope.h"
#include "services/places_store_fake.h"
#include "state/appearance_state.h"
#include "support/spin_until.h"
#include "support/task_capture.h"
#include "support/text_runs.h"
#include "toolkit/dialogs.h"
#include "toolkit/list_row.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"
#include "ui/shared/texts_of.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// Ada (m1) owns the group; Bea (m2) edits it for its expenses only, Cy (m3) was invited to view and
// has not answered yet but paid a deposit, Dan (m4) declined. Bea owes Ada a reimbursement that waits
// for Ada's confirmation.
Json sectionsGroup(const char* role, const char* me, bool closed)
{
    // Entry order matters as much as content: tests reach entries by position, so index 0 is the
    // deposit c1, 1 the dinner, 2 the taxi and 3 the pending reimbursement s1. Amounts are in
    // cents. Ada paid 3000 and took 1500 + 300, so 1200 is due to her; Bea took 1800 and paid 300,
    // so she owes 1500; the fund got 1000 from Cy and spent 300, so it still holds 700. A new
    // entry goes at the end, or those indexes shift.
    Json group = Json::parse(R"({"id":"g1","name":"Alps","currency":"EUR","revision":5,
        "members":[{"id":"m1","name":"Ada","role":"owner","status":"accepted"},
                   {"id":"m2","name":"Bea","role":"editor","status":"accepted","tour_access":false},
                   {"id":"m3","name":"Cy","role":"viewer","status":"pending"},
                   {"id":"m4","name":"Dan","role":"editor","status":"declined","tour_access":true}],
        "body":{"entries":[
          {"id":"c1","kind":"contribution","title":"Kitty","date":"2026-05-01","amount":1000,"from":"m3","actor_id":"m1","status":"confirmed"},
          {"id":"e1","kind":"expense","title":"Dinner","date":"2026-05-02","amount":3000,"actor_id":"m1","status":"confirmed",
           "payers":[{"member":"m1","amount":3000}],"shares":{"m1":1500,"m2":1500}},
          {"id":"e2","kind":"expense","title":"Taxi","date":"2026-05-03","amount":600,"actor_id":"m2","status":"confirmed",
           "payers":[{"member":"m2","amount":300},{"member":"cash","amount":300}],"shares":{"m1":300,"m2":300}},
          {"id":"s1","kind":"settlement","title":"Back","date":"2026-05-04","amount":500,"from":"m2","to":"m1","actor_id":"m2","status":"pending"}
        ]}})");
    // The role and own id are set on the group itself and the member list stays as it is. A case
    // may therefore combine them freely, such as "viewer" with m1: the page then acts for Ada with
    // a viewer's rights although her member entry still says owner.
    group["role"] = role;
    group["my_id"] = me;
    group["closed"] = closed;
    return group;
}

// Lets detached tasks and queued events run to rest without a real event loop. One round is not
// enough when a finished step posts the next one, hence several. It has no condition to wait for,
// so anything that may take longer is awaited with spinUntil first.
void settle()
{
    for (int i = 0; i < 8; ++i)
        QCoreApplication::processEvents();
    // processEvents() leaves deleteLater() objects alone when no event loop is running, so their
    // deletion is forced here. Otherwise widgets the page has already replaced could still be
    // found by name and be taken for the current ones.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A store that answers every journey request with the same settable group and keeps what was
// asked. It applies no change itself: a test that wants a request to have an effect puts the
// resulting group into the store before the answer is made.
struct SectionStore : InMemoryPlacesStore {
    Json group;
    // Unset, requests are answered at once. Set to an unfinished Completion, journey requests wait
    // for it, which keeps the page busy for as long as a test needs; the test has to call
    // setValue() before it ends, or the waiting request never finishes.
    std::optional<Completion<void>> hold;
    std::vector<Json> sent;

    QCoro::Task<Json> travel(
        TravelOperation operation, Json arguments = Json::object(), TravelCallbacks = {}) override
    {
        // Other operations answer null and are not recorded, so sent holds journey requests alone
        // and sent.back() is the latest of them.
        if (operation != TravelOperation::journey)
            co_return Json(nullptr);
        // Recorded before the wait below, so a request that is still held back already counts as
        // sent.
        sent.push_back(arguments);
        if (hold && !hold->isDone())
            co_await Completion<void>(*hold);
        // The group is read after the wait, so the answer is what the store holds when the request
        // is released, not when it was made.
        co_return Json(group);
    }

    // Counts the loads among the recorded requests, telling them from changes by the action "get".
    // The lookup is on a const object and so needs the key to be there: a request recorded without
    // an action may not reach this count.
    int loads() const
    {
        return int(
            std::count_if(sent.begin(), sent.end(), [](const Json& e) { return e["action"] == "get"; }));
    }
};

// A whole page in a small window, with a fake store, clock and lifecycle. The constructor returns
// with the first load settled, so a test can switch the section with show() and then ask control()
// or texts() what is there.
struct Sections {
    // Before the window: the window's children read it until they go.
    NeighbourLinks links;
    QWidget root;
    Navigator* navigator = nullptr;
    SnackbarMessenger* messenger = nullptr;
    // Members go in reverse order, so the store, the clock and the lifecycle end before root and
    // the page inside it. A test must therefore let running requests finish before its Sections
    // goes out of scope.
    SectionStore store;
    FakeClock clock;
    AppLifecycle lifecycle;
    // Becomes null by itself if the page is destroyed, for instance when its route is popped.
    QPointer<JourneyGroupPage> page;

    explicit Sections(Json group, const char* language = "en")
    {
        // The answer to the first load has to be in place before the page exists. The same goes
        // for the texts and links installed on root and for the resumed state below.
        store.group = std::move(group);
        installLocalizations(&root, LocaleTag { QString::fromLatin1(language) });
        NeighbourLinks::install(&root, &links);
        auto* layout = new QVBoxLayout(&root);
        navigator = new Navigator(&root);
        layout->addWidget(navigator);
        messenger = new SnackbarMessenger(&root);
        // A route below the group's page, which makes a depth of 2 the resting state: 3 means that
        // one editor, detail or dialog route stands above the page, and tests wait for exactly
        // these numbers.
        navigator->pushRoute(new Route(new QWidget, Route::Kind::page, QStringLiteral("home")));
        lifecycle.report(LifecycleState::resumed);
        JourneyGroupPageArgs args;
        args.groupId = QStringLiteral("g1");
        // The page gets plain pointers to members of this object, so a Sections has to stay where
        // it was built. A helper that hands one out does so through a unique_ptr.
        args.store = &store;
        page = new JourneyGroupPage(args, navigator, &clock, &lifecycle);
        navigator->pushRoute(new Route(page, Route::Kind::page, QStringLiteral("journey-group")));
        root.resize(480, 900);
        root.show();
        settle();
    }

    // Closes what the page opened and lets the page's follow-up load end while the store is there.
    void closeAbove()
    {
        // Stops at 2, the home route and the group's page, so the page itself stays open.
        while (navigator->depth() > 2)
            navigator->pop();
        // Popping an editor or a detail makes the page load again. Without this wait that load
        // could still be under way when the store is destroyed.
        orvanta::test::spinUntil([&] { return !page->refreshing(); });
        settle();
    }

    // The tables pass plain numbers here: 0 is the expenses, 1 the cash fund, 2 the balances and 3
    // the participants. It settles after the switch, so the section can be examined right away.
    void show(int section)
    {
        page->showSection(section);
        settle();
    }

    // Whether a widget of that name stands in the section shown, and whether it is enabled. An entry
    // list paints its rows' delete buttons: those count as shown while the list offers them.
    std::optional<bool> control(const QString& name) const
    {
        // Visibility is asked relative to the page, so a widget in a section that is not shown
        // does not count, while the state of the window above the page plays no part. The first
        // visible match decides; nothing found ends as nullopt, which the tables write as "".
        for (QWidget* widget : page->findChildren<QWidget*>(name))
            if (widget->isVisibleTo(page))
                return widget->isEnabled();
        // What follows the prefix is the entry's id: "journey-delete-entry-e2" asks for e2. Such a
        // button is either offered or absent, so this branch yields true or falls through to
        // nullopt and has no disabled state.
        const QString painted = QStringLiteral("journey-delete-entry-");
        if (name.startsWith(painted))
            for (auto* list : page->findChildren<JourneyEntryList*>())
                if (list->isVisibleTo(page) && list->actionsEnabled()) {
                    JourneyEntryModel* model = list->entries();
                    const int row = model->rowOf(name.mid(painted.size()));
                    // An id that is not in the list gives a negative row and is skipped, so an
                    // entry listed elsewhere or nowhere counts as having no button.
                    if (row >= 0 && model->index(row).data(JourneyEntryModel::DeletableRole).toBool())
                        return true;
                }
        return std::nullopt;
    }

    // The texts shown within a widget: its labels, then the rows of its entry lists.
    QStringList texts(const QString& within) const
    {
        // Stays empty when no widget has that name. A check that some text is absent would then
        // pass for the wrong reason, so tests pair it with one that expects a text from the same
        // widget.
        QStringList found;
        if (auto* box = page->findChild<QWidget*>(within)) {
            for (QLabel* label : box->findChildren<QLabel*>())
                if (label->isVisibleTo(page))
                    found << label->text();
            // The entry rows as the census reads them: what each row paints, by the role's name.
            for (auto* list : box->findChildren<JourneyEntryList*>()) {
                const JourneyEntryModel* model = list->entries();
                // Looked up by the role's name and not through the enum, so the name itself is
                // part of what these tests rely on.
                const int painted = model->roleNames().key(QByteArrayLiteral("paintedTexts"), -1);
                // Rows are added in model order, which lets a test compare two indexOf() results
                // to see which entry stands higher. The header and footer rows add nothing here,
                // since their texts come from labels.
                for (int row = 0; row < model->rowCount(); ++row)
                    found << model->index(row).data(painted).toStringList();
            }
        }
        return found;
    }
};

} // namespace

TEST(JourneyGroupSections, RightsFollowRoleClosedAndBusy)
{
    // shown and enabled: "" hidden, "on" shown and enabled, "off" shown but disabled
    const struct {
        const char* name;
        const char* role;
        // Has to be the id of a member in sectionsGroup(). It decides what counts as one's own: e2
        // was entered by m2 and s1 is addressed to m1.
        const char* me;
        bool closed;
        bool busy;
        int section;
        // The object name asked of control(). Its ending is an entry id, a member id or, for
        // "journey-mark-paid-", the position of the transfer in the balances, counted from 0.
        const char* control;
        const char* expected;
    } cases[] = {
        { "owner adds an expense", "owner", "m1", false, false, 0, "journey-add-expense", "on" },
        { "editor adds an expense", "editor", "m2", false, false, 0, "journey-add-expense", "on" },
        { "viewer adds no expense", "viewer", "m3", false, false, 0, "journey-add-expense", "" },
        { "closed: no add button", "owner", "m1", true, false, 0, "journey-add-expense", "" },
        { "busy: no add button", "owner", "m1", false, true, 0, "journey-add-expense", "" },
        { "owner deletes another's entry", "owner", "m1", false, false, 0, "journey-delete-entry-e2", "on" },
        { "editor deletes its own entry", "editor", "m2", false, false, 0, "journey-delete-entry-e2", "on" },
        { "editor keeps off another's entry", "editor", "m2", false, false, 0, "journey-delete-entry-e1",
            "" },
        { "closed: no delete", "owner", "m1", true, false, 0, "journey-delete-entry-e1", "" },
        { "busy: no delete", "owner", "m1", false, true, 0, "journey-delete-entry-e1", "" },
        { "receipt for the addressee", "owner", "m1", false, false, 2, "journey-confirm-receipt-s1", "on" },
        { "receipt also in a closed group", "owner", "m1", true, false, 2, "journey-confirm-receipt-s1",
            "on" },
        { "receipt disabled while busy", "owner", "m1", false, true, 2, "journey-confirm-receipt-s1", "off" },
        { "receipt for a viewer addressee", "viewer", "m1", false, false, 2, "journey-confirm-receipt-s1",
            "on" },
        { "no receipt for the payer", "editor", "m2", false, false, 2, "journey-confirm-receipt-s1", "" },
        { "editor adds a deposit", "editor", "m2", false, false, 1, "journey-add-deposit", "on" },
        { "viewer adds no deposit", "viewer", "m3", false, false, 1, "journey-add-deposit", "" },
        { "deposit disabled while busy", "owner", "m1", false, true, 1, "journey-add-deposit", "off" },
        { "closed: no deposit", "owner", "m1", true, false, 1, "journey-add-deposit", "" },
        { "deposit for an accepted member", "editor", "m2", false, false, 1, "journey-deposit-m1", "on" },
        { "pending member with deposits: listed", "owner", "m1", false, false, 1, "journey-fund-member-m3",
            "on" },
        { "pending member: no button", "owner", "m1", false, false, 1, "journey-deposit-m3", "" },
        { "declined without deposits: not listed", "owner", "m1", false, false, 1, "journey-fund-member-m4",
            "" },
        { "owner marks any transfer", "owner", "m1", false, false, 2, "journey-mark-paid-0", "on" },
        { "viewer marks nothing", "viewer", "m3", false, false, 2, "journey-mark-paid-0", "" },
        { "closed: nobody marks", "owner", "m1", true, false, 2, "journey-mark-paid-0", "" },
        { "owner's menu for others", "owner", "m1", false, false, 3, "journey-participant-menu-m3", "on" },
        { "no menu on the own card", "owner", "m1", false, false, 3, "journey-participant-menu-m1", "" },
        { "editor has no menus", "editor", "m2", false, false, 3, "journey-participant-menu-m3", "" },
        { "closed: no menus", "owner", "m1", true, false, 3, "journey-participant-menu-m3", "" },
        { "busy: no menus", "owner", "m1", false, true, 3, "journey-participant-menu-m3", "" },
        { "owner invites", "owner", "m1", false, false, 3, "journey-add-participant", "on" },
        { "editor does not invite", "editor", "m2", false, false, 3, "journey-add-participant", "" },
    };
    for (const auto& row : cases) {
        // Each case gets its own page, so neither a held request nor a chosen section carries over
        // to the next one.
        Sections host(sectionsGroup(row.role, row.me, row.closed));
        host.show(row.section);
        if (row.busy) {
            // Set only now, after the first load has been answered. Earlier it would hold that
            // load back and there would be no group to show.
            host.store.hold = Completion<void>();
            // Muting merely stands for some change in progress. The task is detached because it
            // cannot end before the hold is released; waiting for it here would block the test.
            runDetached(host.page->change(QStringLiteral("mute"), Json { { "muted", true } }));
            settle();
            ASSERT_TRUE(host.page->busy()) << row.name;
        }
        // The optional bool becomes the table's word: nullopt is "", true is "on", false is "off".
        const std::optional<bool> state = host.control(QString::fromLatin1(row.control));
        const std::string seen = !state ? "" : *state ? "on" : "off";
        EXPECT_EQ(seen, row.expected) << row.name;
        // Releases the held change and lets it finish while the page and the store still exist.
        if (host.store.hold)
            host.store.hold->setValue();
        settle();
    }
}

TEST(JourneyGroupSections, MarkAsPaidForAnEditorOnlyOnWhatItPays)
{
    // Bea owes Ada; Cy's deposit sits in the cash fund, which pays back first. Bea's payment is
    // confirmed here: a payment still waiting holds its transfer back (the test after this one).
    Json group = sectionsGroup("editor", "m2", false);
    // Index 3 is s1. Confirmed, its 500 come off Bea's 1500, so she still owes 1000 and has
    // something left to pay.
    group["body"]["entries"][3]["status"] = "confirmed";
    Sections host(group);
    host.show(2);
    int mine = 0;
    int shown = 0;
    // Transfer cards are numbered from 0 without gaps, so the first missing number ends the
    // search. Six is just an upper bound for a group with four members and a fund.
    for (int i = 0; i < 6; ++i) {
        auto* card = host.page->findChild<QWidget*>(QStringLiteral("journey-transfer-") + QString::number(i));
        if (!card)
            break;
        // The card's first label holds the sentence that says who pays whom. It is the only place
        // where the payer can be read, hence the comparison with its beginning.
        const QString text = card->findChild<QLabel*>()->text();
        const bool paysIt = text.startsWith(QStringLiteral("Bea must pay"));
        mine += paysIt;
        shown += host.control(QStringLiteral("journey-mark-paid-") + QString::number(i)).has_value();
        // Checked in both directions: a card where Bea pays must have the button, and a card where
        // someone else or the fund pays must not.
        EXPECT_EQ(host.control(QStringLiteral("journey-mark-paid-") + QString::number(i)).has_value(), paysIt)
            << text.toStdString();
    }
    EXPECT_EQ(shown, mine);
}

TEST(JourneyGroupSections, ExpensesFiguresAndSourceLines)
{
    Sections host(sectionsGroup("owner", "m1", false));
    const QStringList expenses = host.texts(QStringLiteral("journey-expenses"));
    // 3000 for the dinner and 600 for the taxi make 3600 cents. The deposit of 1000 and the
    // reimbursement of 500 move money between members and do not count as spent.
    EXPECT_TRUE(expenses.contains(QStringLiteral("36.00 EUR"))) << "total spent";
    // The taxi was paid half by m2 and half by "cash". The source line names both in the stored
    // order and writes the fund's own label for "cash".
    EXPECT_TRUE(expenses.contains(QString::fromUtf8("New expense · 2026-05-03\nPaid by: Bea · Cash fund")));
    EXPECT_TRUE(expenses.contains(QString::fromUtf8("New expense · 2026-05-02\nPaid by: Ada")));
    EXPECT_FALSE(expenses.contains(QStringLiteral("Kitty"))) << "deposits are not expenses";
    const int taxi = int(expenses.indexOf(QStringLiteral("Taxi")));
    const int dinner = int(expenses.indexOf(QStringLiteral("Dinner")));
    EXPECT_LT(taxi, dinner) << "the last stored first";

    host.show(1);
    const QStringList fund = host.texts(QStringLiteral("journey-fund"));
    EXPECT_TRUE(fund.contains(QString::fromUtf8("Deposit · 2026-05-01\nDeposited by: Cy")));

    Json onlyDeposits = sectionsGroup("owner", "m1", false);
    // Index 0 is the deposit, so the group has an entry but no expense. The list must call itself
    // empty and the total must stay at zero instead of taking in the deposit's 1000 cents.
    onlyDeposits["body"]["entries"] = Json::array({ onlyDeposits["body"]["entries"][0] });
    Sections deposits(onlyDeposits);
    const QStringList shown = deposits.texts(QStringLiteral("journey-expenses"));
    EXPECT_TRUE(shown.contains(QStringLiteral("No expenses yet")));
    EXPECT_TRUE(shown.contains(QStringLiteral("0.00 EUR")));
    EXPECT_FALSE(shown.contains(QStringLiteral("10.00 EUR"))) << "the fund shows only in the compact density";
}

// A member's name written against the language's direction is isolated: inside a row's source line,
// or it carries the colon and the next payer's name along in its own direction, and alone on a
// fund or balance card, or a trailing full stop or bracket goes to the other end. So is an amount
// after its label ("Cash fund: 54.00 EUR", not "EUR 54.00" in Arabic).
TEST(JourneyGroupSections, NamesAndAmountsWrittenAgainstTheLanguageAreIsolated)
{
    const QString hebrew = QString::fromUtf8("דנה");
    Json json = sectionsGroup("owner", "m1", false);
    json["members"][1]["name"] = hebrew.toStdString();
    // Built from the group with the Hebrew name, while Ada still has her own. The first table
    // needs exactly that state.
    const JourneyGroup group(json);
    const Json taxi = json["body"]["entries"][2]; // paid by m2 and the cash fund
    const Json dinner = json["body"]["entries"][1]; // paid by Ada (m1)
    // U+2068 opens an isolate whose direction follows its first strong character and U+2069 closes
    // it. They are invisible, so a failing comparison can print two strings that look the same.
    const auto isolated = [](const QString& name) { return QChar(0x2068) + name + QChar(0x2069); };
    // The expected payers after the "Paid by" label. The rule is symmetrical: a Hebrew name is
    // isolated in English and a Latin one in Arabic, while Hebrew within Arabic stays bare because
    // both run from right to left. A %1 stands for the fund.
    const struct {
        const char* language;
        const Json& entry;
        QString payers;
    } cases[] = {
        { "en", dinner, QStringLiteral("Ada") },
        { "en", taxi, isolated(hebrew) + QStringLiteral(" · %1") },
        { "ar", dinner, isolated(QStringLiteral("Ada")) },
        { "ar", taxi, hebrew + QStringLiteral(" · %1") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        const auto texts = lookupAppLocalizations(LocaleTag { QString::fromLatin1(c.language) });
        // The fund's label depends on the language, so it is filled in here. Rows without %1 skip
        // arg(), which would warn about a missing placeholder.
        const QString payers
            = c.payers.contains(QStringLiteral("%1")) ? c.payers.arg(texts->journeyFund()) : c.payers;
        EXPECT_EQ(JourneyGroupPage::entrySource(*texts, group, c.entry),
            texts->journeyPaidBy() + QStringLiteral(": ") + payers);
    }

    // Ends in a full stop, a character without a direction of its own, which is what would jump to
    // the other end. The name is changed only after the first table has run, because its rows
    // expect "Ada".
    const QString initials = QStringLiteral("A. D.");
    json["members"][0]["name"] = initials.toStdString();
    const struct {
        const char* language;
        const char* member;
        QString shown;
    } cards[] = {
        { "en", "m1", initials },
        { "en", "m2", isolated(hebrew) },
        { "ar", "m1", isolated(initials) },
        { "ar", "m2", hebrew },
    };
    for (const auto& c : cards) {
        SCOPED_TRACE(std::string(c.language) + " " + c.member);
        Sections host(json, c.language);
        host.show(JourneyGroupPage::balances);
        auto* balance = host.page->findChild<QWidget*>(QStringLiteral("journey-balance-") + c.member);
        ASSERT_NE(balance, nullptr);
        auto* name = balance->findChild<QLabel*>(QStringLiteral("journey-balance-name"));
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text(), c.shown);
        auto* fundLine = host.page->findChild<QLabel*>(QStringLiteral("journey-balances-fund"));
        ASSERT_NE(fundLine, nullptr);
        // Everything after the first ": ", so "Cash fund: 54.00 EUR" leaves "54.00 EUR", together
        // with the isolating marks if there are any.
        const QString money = fundLine->text().section(QStringLiteral(": "), 1);
        // Compares two truth values: both marks must be there in Arabic, and in English the amount
        // may not be wrapped in them.
        EXPECT_EQ(money.startsWith(QChar(0x2068)) && money.endsWith(QChar(0x2069)),
            QLatin1String(c.language) == QLatin1String("ar"))
            << fundLine->text().toStdString();
        host.show(JourneyGroupPage::fund);
        auto* fund = host.page->findChild<QWidget*>(QStringLiteral("journey-fund-member-") + c.member);
        ASSERT_NE(fund, nullptr);
        // The card's first label is the member's name, so this rests on the order in which the
        // card creates its labels.
        EXPECT_EQ(fund->findChildren<QLabel*>().value(0)->text(), c.shown);
    }
}

// A reimbursement or cash fund return waits in the Balances section until its receiver confirms it;
// confirmed, it joins the expenses, where it can still be opened and, by who may, removed.
TEST(JourneyGroupSections, ConfirmedPaymentsStayInTheExpensesList)
{
    // A return of 200 from the fund to Cy, added to the usual group by the cases below. It starts
    // as pending and each user of it sets the status needed.
    const Json refund
        = Json::parse(R"({"id":"r1","kind":"refund","title":"Change","date":"2026-05-05","amount":200,
        "from":"cash","to":"m3","actor_id":"m1","status":"pending"})");
    const struct {
        const char* name;
        const char* settlement;
        const char* refund;
        bool settlementListed;
        bool refundListed;
    } cases[] = {
        { "both waiting", "pending", "pending", false, false },
        { "the reimbursement confirmed", "confirmed", "pending", true, false },
        { "both confirmed", "confirmed", "confirmed", true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json group = sectionsGroup("owner", "m1", false);
        group["body"]["entries"][3]["status"] = c.settlement;
        // Appended first and changed afterwards: the refund gets index 4 only through this push,
        // behind the four entries of sectionsGroup().
        group["body"]["entries"].push_back(refund);
        group["body"]["entries"][4]["status"] = c.refund;
        Sections host(group);
        const QStringList expenses = host.texts(QStringLiteral("journey-expenses"));
        EXPECT_EQ(expenses.contains(QString::fromUtf8("Reimbursement · 2026-05-04\nPaid by: Bea")),
            c.settlementListed)
            << expenses.join('|').toStdString();
        EXPECT_EQ(expenses.contains(QString::fromUtf8("Cash fund return · 2026-05-05\nPaid by: Cash fund")),
            c.refundListed)
            << expenses.join('|').toStdString();
        // The delete button comes and goes with the row. Ada may remove s1 although Bea entered
        // it, because she owns the group.
        EXPECT_EQ(host.control(QStringLiteral("journey-delete-entry-s1")).has_value(), c.settlementListed);
        EXPECT_FALSE(expenses.contains(QStringLiteral("Kitty"))) << "deposits stay in the cash fund section";
        EXPECT_FALSE(expenses.contains(QStringLiteral("No expenses yet")));
        // Only meaningful when the row is listed, since indexOf() gives -1 for a missing text and
        // that would pass as being first. s1 is stored after the taxi, so "Back" must stand above
        // "Taxi".
        if (c.settlementListed) {
            const int back = int(expenses.indexOf(QStringLiteral("Back")));
            EXPECT_LT(back, int(expenses.indexOf(QStringLiteral("Taxi"))))
                << "in stored order, the last first";
        }
        host.show(2);
        const QStringList balances = host.texts(QStringLiteral("journey-balances"));
        // The counterpart of the check on the expenses: the reimbursement stands in exactly one of
        // the two sections, whichever its status calls for.
        EXPECT_EQ(balances.contains(QStringLiteral("Back")), !c.settlementListed)
            << "waiting ones in the balances";
    }

    // Only confirmed returns of a group without expenses: the list is not empty, so nothing says so.
    Json onlyReturns = sectionsGroup("owner", "m1", false);
    // Keeps the deposit and adds the refund, so the refund has index 1 in this shorter array and
    // is confirmed there.
    onlyReturns["body"]["entries"] = Json::array({ onlyReturns["body"]["entries"][0], refund });
    onlyReturns["body"]["entries"][1]["status"] = "confirmed";
    Sections returns(onlyReturns);
    const QStringList shown = returns.texts(QStringLiteral("journey-expenses"));
    EXPECT_TRUE(shown.contains(QStringLiteral("Change"))) << shown.join('|').toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("No expenses yet")));
}

// Follows the balances from the transfer sentences down to the single cards, first with open debts
// and then with a group where nothing was entered.
TEST(JourneyGroupSections, BalanceCardsSayWhoOwesWithoutASign)
{
    Sections host(sectionsGroup("owner", "m1", false));
    host.show(2);
    const QStringList shown = host.texts(QStringLiteral("journey-balances"));
    EXPECT_FALSE(shown.contains(QStringLiteral("All accounts are settled.")));
    // The fund took in 1000 and paid 300 of the taxi, so 700 have to go back and one transfer
    // starts with the fund as payer.
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const QString& t) {
        return t.startsWith("Cash fund must pay");
    })) << shown.join('|').toStdString();
    // The row gets the focus before the check, so the box has to stay closed when its toggle is
    // merely focused and not pressed.
    host.page->findChild<QWidget*>(QStringLiteral("journey-participant-details"))->setFocus();
    auto* details = host.page->findChild<QWidget*>(QStringLiteral("journey-participant-balances"));
    ASSERT_NE(details, nullptr);
    EXPECT_TRUE(details->isHidden()) << "collapsed at first";
    // The cards can be found although the box is collapsed, since findChild() ignores visibility.
    // Dan declined and still has one.
    for (const char* id : { "m1", "m2", "m3", "m4" }) {
        auto* card = host.page->findChild<QWidget*>(QStringLiteral("journey-balance-") + id);
        ASSERT_NE(card, nullptr) << id;
        EXPECT_NE(card->findChild<QLabel*>(QStringLiteral("journey-balance-label")), nullptr) << id;
        EXPECT_FALSE(
            card->findChild<QLabel*>(QStringLiteral("journey-balance-amount"))->text().startsWith('-'))
            << id;
    }
    // Bea took 18.00 EUR of expenses and paid 3.00: she owes 15.00.
    auto* bea = host.page->findChild<QWidget*>(QStringLiteral("journey-balance-m2"));
    // The label carries the direction of the debt, so the amount needs no minus. The pending
    // reimbursement of 5.00 is not taken off yet; if it were, the card would say 10.00. The
    // wording is "You owe" on Bea's card even though Ada is looking at it.
    EXPECT_EQ(
        bea->findChild<QLabel*>(QStringLiteral("journey-balance-label"))->text(), QStringLiteral("You owe"));
    EXPECT_EQ(bea->findChild<QLabel*>(QStringLiteral("journey-balance-amount"))->text(),
        QStringLiteral("15.00 EUR"));

    Json settled = sectionsGroup("owner", "m1", false);
    settled["body"]["entries"] = Json::array();
    Sections even(settled);
    even.show(2);
    EXPECT_TRUE(
        even.texts(QStringLiteral("journey-balances")).contains(QStringLiteral("All accounts are settled.")));
    // A balance of exactly zero falls on the side of being owed, so the label must not be chosen
    // by a strict comparison with zero.
    auto* own = even.page->findChild<QWidget*>(QStringLiteral("journey-balance-m1"));
    EXPECT_EQ(own->findChild<QLabel*>(QStringLiteral("journey-balance-label"))->text(),
        QStringLiteral("You are owed"));
    EXPECT_EQ(own->findChild<QLabel*>(QStringLiteral("journey-balance-amount"))->text(),
        QStringLiteral("0.00 EUR"));
}

// Bea's 5.00 EUR to Ada waits for Ada's confirmation: Bea's transfer offers no second payment
// until Ada confirms; once confirmed, what is left is offered again.
TEST(JourneyGroupSections, APaymentWaitingForConfirmationIsNotOfferedAgain)
{
    // Three answers: nullopt when no transfer from Bea to Ada is listed, otherwise whether its
    // card has the button. Keeping them apart matters, because a missing transfer would otherwise
    // look like a payment that is rightly not offered.
    const auto beaPays = [](Sections& host) -> std::optional<bool> {
        for (QWidget* card : host.page->findChildren<QWidget*>()) {
            if (!card->objectName().startsWith(QStringLiteral("journey-transfer-")))
                continue;
            const QList<QLabel*> labels = card->findChildren<QLabel*>();
            if (labels.isEmpty() || !labels.first()->text().startsWith(QStringLiteral("Bea must pay Ada")))
                continue;
            // The third part of the name counted from 0 in dashes: "journey-transfer-1" gives "1",
            // which also ends the name of the button on that card.
            const QString index = card->objectName().section(u'-', 2);
            return card->findChild<QWidget*>(QStringLiteral("journey-mark-paid-") + index) != nullptr;
        }
        return std::nullopt;
    };
    for (const bool confirmed : { false, true }) {
        SCOPED_TRACE(confirmed);
        Json group = sectionsGroup("editor", "m2", false);
        if (confirmed)
            group["body"]["entries"][3]["status"] = "confirmed";
        Sections host(group);
        host.show(2);
        const std::optional<bool> offered = beaPays(host);
        // Ada is due 1200 while the payment waits and 700 once its 500 are confirmed, so in both
        // runs there is something left for her to receive.
        ASSERT_TRUE(offered.has_value()) << "Bea still owes Ada either way";
        EXPECT_EQ(*offered, confirmed);
    }
}

TEST(JourneyGroupSections, OpenedParticipantBalancesStayOpenAcrossLoads)
{
    Sections host(sectionsGroup("owner", "m1", false));
    host.show(2);
    // Finds the box anew on each call and clears deferred deletions first. A load may build the
    // section again, so a pointer kept from before could be stale, and a replaced box still
    // waiting for deletion could be found in place of the new one.
    const auto details = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return host.page->findChild<QWidget*>(QStringLiteral("journey-participant-balances"));
    };
    const auto tapToggle = [&] {
        // Also looked up for each press, for the same reason. The ASSERT leaves only this lambda,
        // not the test.
        auto* toggle = host.page->findChild<ListRow*>(QStringLiteral("journey-participant-details"));
        ASSERT_NE(toggle, nullptr);
        QTest::keyClick(toggle, Qt::Key_Space);
        settle();
    };
    tapToggle();
    ASSERT_FALSE(details()->isHidden());
    // Two loads, because the second has to carry over what the first one restored and not just
    // what the press had set.
    for (int load = 0; load < 2; ++load) {
        runDetached(host.page->refresh(true), QStringLiteral("load"));
        orvanta::test::spinUntil([&] { return !host.page->refreshing(); });
        settle();
        EXPECT_FALSE(details()->isHidden()) << "load " << load;
    }
    // The other direction: a page that remembered only the opening would show the box again after
    // this load.
    tapToggle();
    runDetached(host.page->refresh(true), QStringLiteral("load"));
    orvanta::test::spinUntil([&] { return !host.page->refreshing(); });
    settle();
    EXPECT_TRUE(details()->isHidden()) << "closed stays closed";
}

TEST(JourneyGroupSections, ParticipantLines)
{
    // Carries the texts without a window or page, which is enough because memberLine() needs only
    // the texts and the member.
    QObject holder;
    installLocalizations(&holder);
    const AppLocalizations& texts = textsOf(&holder);
    // The cases include what the page must bear from the store: a missing tour_access counts as
    // access, so "Expenses only" needs an explicit false; an unknown role such as "boss" reads as
    // the lowest one, view only; and an unknown status such as "left" is shown as it came.
    const struct {
        const char* member;
        QString line;
    } cases[] = {
        { R"({"role":"editor","status":"accepted","tour_access":false})",
            QString::fromUtf8("Expenses only · Collaborator · Accepted") },
        { R"({"role":"editor","status":"accepted","tour_access":true})",
            QString::fromUtf8("Collaborator · Accepted") },
        { R"({"role":"editor","status":"accepted"})", QString::fromUtf8("Collaborator · Accepted") },
        { R"({"role":"owner","status":"pending"})", QString::fromUtf8("Organizer · Awaiting confirmation") },
        { R"({"role":"boss","status":"declined"})", QString::fromUtf8("View only · Declined") },
        { R"({"role":"viewer","status":"left"})", QString::fromUtf8("View only · left") },
    };
    for (const auto& row : cases)
        EXPECT_EQ(JourneyGroupPage::memberLine(texts, Json::parse(row.member)), row.line) << row.member;
}

TEST(JourneyGroupSections, AnEditorResultAppliesOnlyWhenNotOlderAndLeavingReloads)
{
    // The page holds revision 5, so the three runs are an older, an equal and a newer result.
    // Equal is accepted too, so the comparison must not become a strict one.
    for (const int revision : { 4, 5, 6 }) {
        Sections host(sectionsGroup("owner", "m1", false));
        runDetached(host.page->editEntry());
        ASSERT_TRUE(orvanta::test::spinUntil([&] { return host.navigator->depth() == 3; }));
        // The store keeps answering with the name "Alps", so a title of "Saved" can come only from
        // the result handed over when the editor closes.
        Json saved = sectionsGroup("owner", "m1", false);
        saved["revision"] = revision;
        saved["name"] = "Saved";
        const quint64 generation = host.page->generation();
        host.navigator->pop(QVariant::fromValue(JourneyGroupResult { saved }));
        settle();
        EXPECT_EQ(host.page->title(), revision >= 5 ? QStringLiteral("Saved") : QStringLiteral("Alps"))
            << revision;
        // The generation was read just before the pop. It must grow when the result is taken over
        // and stay put when the result is dropped as too old.
        EXPECT_EQ(host.page->generation() > generation, revision >= 5) << revision;
        // The message appears in all three runs: the entry was saved even when the page already
        // knows a newer group than the one the editor returned.
        EXPECT_EQ(host.messenger->currentText(), QStringLiteral("Saved")) << revision;
    }

    Sections host(sectionsGroup("owner", "m1", false));
    runDetached(host.page->editEntry());
    ASSERT_TRUE(orvanta::test::spinUntil([&] { return host.navigator->depth() == 3; }));
    // Closing without a result tells the page nothing about what happened, so it has to ask the
    // store. The count is taken while the editor is open, so that exactly one more load is
    // expected.
    const int loads = host.store.loads();
    host.navigator->pop();
    settle();
    EXPECT_EQ(host.store.loads(), loads + 1) << "one silent load";
}

namespace {

// The group of the sections with a shared tour ("Lakes", copied from Ada's own tour t9).
Json tourGroup(const char* role, const char* me, bool closed, int revision = 5, const char* name = "Lakes")
{
    Json group = sectionsGroup(role, me, closed);
    group["revision"] = revision;
    group["source_tour_id"] = "t9";
    // The tour has the id t9 in the group's data and source_tour_id names the same one. The tour
    // screens must get the group's id g1 instead, so a t9 turning up there shows that the
    // replacement was left out.
    group["body"]["tour"] = Json { { "id", "t9" }, { "name", name }, { "tour_stops", Json::array() } };
    return group;
}

// Stand-ins for the tour screens: each pushes a page and remembers what it was handed.
struct TourScreens {
    std::vector<TourDetailArgs> details;
    std::vector<TourEditorArgs> editors;
    // What the stand-in editor does before it closes (a save through its store, say).
    std::function<QCoro::Task<void>(const TourEditorArgs&)> inEditor;

    void install(Sections& host)
    {
        // The links keep a pointer to this object, so it has to stay in place for as long as the
        // page may open a tour screen. The detail's task lasts until its page is popped, which is
        // when the group's page learns that it was closed.
        host.links.tourDetail = [this](QWidget* context, const TourDetailArgs& args) -> QCoro::Task<void> {
            details.push_back(args);
            co_await Navigator::of(context)->pushPage(new QWidget, QStringLiteral("tour-detail"));
        };
        host.links.tourEditor = [this](QWidget*, const TourEditorArgs& args) -> QCoro::Task<void> {
            // Unlike the detail, the editor pushes no page. Its task ends at once or with
            // inEditor, which to the caller looks like an editor that has been closed, so the
            // navigator's depth does not change for it.
            editors.push_back(args);
            if (inEditor)
                co_await inEditor(args);
        };
    }
};

// A tour without an id gives an empty text instead of throwing, so the comparison fails with a
// readable message.
QString tourId(const TourDetailArgs& args)
{
    return QString::fromStdString(args.tour.value("id", std::string()));
}

} // namespace

TEST(JourneyGroupTour, SectionOffersWhatTheRoleAllows)
{
    // "on" shown and enabled, "off" shown but disabled, "" not shown
    const struct {
        const char* name;
        const char* role;
        const char* me;
        bool closed;
        bool busy;
        const char* tour; // "tour", "source" (a removed tour that still names its source) or "none"
        const char* details;
        const char* edit;
        const char* link;
    } cases[] = {
        { "owner", "owner", "m1", false, false, "tour", "on", "on", "" },
        { "editor", "editor", "m2", false, false, "tour", "on", "on", "" },
        { "viewer sees the details only", "viewer", "m3", false, false, "tour", "on", "", "" },
        { "closed: details only", "owner", "m1", true, false, "tour", "on", "", "" },
        { "busy: both stay usable", "editor", "m2", false, true, "tour", "on", "on", "" },
        { "owner links a tour", "owner", "m1", false, false, "none", "", "", "on" },
        { "busy: linking waits", "owner", "m1", false, true, "none", "", "", "off" },
        { "editor does not link", "editor", "m2", false, false, "none", "", "", "" },
        { "closed: no linking", "owner", "m1", true, false, "none", "", "", "" },
        { "removed tour with a source: empty", "owner", "m1", false, false, "source", "", "", "" },
    };
    for (const auto& row : cases) {
        // Starts from a group with a tour and takes parts away: "source" drops the tour and leaves
        // its source_tour_id, "none" drops both. The difference matters because linking is offered
        // only when neither is left.
        Json group = tourGroup(row.role, row.me, row.closed);
        if (std::string(row.tour) != "tour")
            group["body"].erase("tour");
        if (std::string(row.tour) == "none")
            group.erase("source_tour_id");
        Sections host(group);
        host.show(JourneyGroupPage::tour);
        // As with the expenses, the hold comes after the first load and the switch of section.
        // Details and edit stay enabled during the change, while linking is shown but disabled.
        if (row.busy) {
            host.store.hold = Completion<void>();
            runDetached(host.page->change(QStringLiteral("mute"), Json { { "muted", true } }));
            settle();
            ASSERT_TRUE(host.page->busy()) << row.name;
        }
        const auto seen = [&](const char* name) -> std::string {
            const std::optional<bool> state = host.control(QString::fromLatin1(name));
            return !state ? "" : *state ? "on" : "off";
        };
        EXPECT_EQ(seen("journey-tour-details"), row.details) << row.name;
        EXPECT_EQ(seen("journey-tour-edit"), row.edit) << row.name;
        EXPECT_EQ(seen("journey-link-tour"), row.link) << row.name;
        if (host.store.hold)
            host.store.hold->setValue();
        settle();
    }
}

TEST(JourneyGroupTour, DetailListsTheOthersWhoMaySeeTheTour)
{
    // Ada owns; Bea has no tour access; Cy has not answered; Dan declined; Eve accepted.
    const auto withEve = [](const char* role, const char* me) {
        // Eve is added because nobody else in the group is an accepted viewer with access to the
        // tour. Cy and Eve have no tour_access at all, which counts as access.
        Json group = tourGroup(role, me, false);
        group["members"].push_back(
            Json { { "id", "m5" }, { "name", "Eve" }, { "role", "viewer" }, { "status", "accepted" } });
        return JourneyGroup(group);
    };
    const auto ids = [](const QList<Json>& members) {
        QStringList found;
        for (const Json& member : members)
            found << QString::fromStdString(member["id"].get<std::string>());
        return found.join(',');
    };
    // Without herself, Ada sees Cy and Eve: Bea has no access to the tour and Dan declined. Seen
    // by Eve only Ada remains, because a pending member is shown to the owner alone. The ids are
    // joined in list order, so the order is checked as well.
    EXPECT_EQ(ids(groupTourDetailMembers(withEve("owner", "m1"))), QStringLiteral("m3,m5"))
        << "owner sees the pending";
    EXPECT_EQ(ids(groupTourDetailMembers(withEve("viewer", "m5"))), QStringLiteral("m1")) << "others do not";
    const Json tour = *groupTourForScreens(withEve("owner", "m1"));
    EXPECT_EQ(tour["id"], "g1") << "the own tour's id never reaches the tour screens";
    EXPECT_EQ(tour["name"], "Lakes");
}

TEST(JourneyGroupTour, DetailRightsDeleteAndReloadAfterClosing)
{
    for (const char* role : { "owner", "editor", "viewer" }) {
        // Bea stands in for the editor and for the viewer; what counts is the role on the group.
        Sections host(tourGroup(role, role == std::string("owner") ? "m1" : "m2", false));
        TourScreens screens;
        screens.install(host);
        host.show(JourneyGroupPage::tour);
        const int loads = host.store.loads();
        host.page->findChild<QAbstractButton*>(QStringLiteral("journey-tour-details"))->click();
        ASSERT_TRUE(orvanta::test::spinUntil([&] { return screens.details.size() == 1; })) << role;
        const TourDetailArgs& args = screens.details.back();
        // Read-only and not removable even for the owner. Editing and deleting run through the two
        // callbacks, whose presence alone tells the detail what it may offer.
        EXPECT_TRUE(args.readOnly);
        EXPECT_FALSE(args.removable);
        EXPECT_EQ(tourId(args), QStringLiteral("g1"));
        // The store handed over has to be the group's own, so that what the tour screens save goes
        // into the group and not among the user's own tours.
        EXPECT_NE(dynamic_cast<JourneyTourStore*>(args.store), nullptr);
        EXPECT_EQ(bool(args.onEdit), role != std::string("viewer")) << role;
        EXPECT_EQ(bool(args.onDelete), role == std::string("owner")) << role;
        if (args.onDelete) {
            // The task is followed to its end, because the request is looked at afterwards and no
            // new page shows that it is done.
            const auto ended = trackEnd(args.onDelete());
            ASSERT_TRUE(orvanta::test::spinUntil([&] { return *ended; }));
            // The expected revision is the one the page was showing, 5. These are const lookups,
            // so each key has to be present, "request" included: it is sent as an explicit null.
            const Json& sent = host.store.sent.back();
            EXPECT_EQ(sent["action"], "delete_tour");
            EXPECT_EQ(sent["group"], "g1");
            EXPECT_EQ(sent["expected"], 5);
            EXPECT_TRUE(sent["request"].is_null());
        }
        host.navigator->pop();
        // Holds for every role. The owner's delete is a journey request too, but not a "get", so
        // it does not count as the load after closing.
        ASSERT_TRUE(orvanta::test::spinUntil([&] { return host.store.loads() == loads + 1; }))
            << "one silent load";
    }
}

TEST(JourneyGroupTour, EditFromTheDetailFollowsTheGroup)
{
    // The editor saves: the detail comes back under the saved revision.
    {
        Sections host(tourGroup("editor", "m2", false));
        TourScreens screens;
        screens.install(host);
        screens.inEditor = [&](const TourEditorArgs& args) -> QCoro::Task<void> {
            EXPECT_EQ(QString::fromStdString(args.tour->value("id", std::string())), QStringLiteral("g1"));
            // The group with revision 6 has to be in the store before saveTour() is called: the
            // fake answers the save with whatever it holds then.
            host.store.group = tourGroup("editor", "m2", false, 6, "Lakes and hills");
            co_await args.store->saveTour(QStringLiteral("Lakes and hills"), 2, QStringLiteral("driving"),
                QStringLiteral("route"), {}, QStringLiteral("g1"), Json::object());
        };
        host.show(JourneyGroupPage::tour);
        // Detached, because the task lasts as long as the detail is open.
        runDetached(host.page->openTour());
        ASSERT_TRUE(orvanta::test::spinUntil([&] { return screens.details.size() == 1; }));
        runDetached(screens.details.back().onEdit());
        ASSERT_TRUE(orvanta::test::spinUntil([&] { return screens.details.size() == 2; }));
        EXPECT_EQ(screens.editors.size(), 1u);
        EXPECT_EQ(screens.details.back().tour["name"], "Lakes and hills");
        // Home, the group's page and one detail. A depth of 4 would mean that the old detail was
        // left underneath.
        EXPECT_EQ(host.navigator->depth(), 3) << "the new detail replaced the old one";
        host.closeAbove();
    }
    // The owner closed the group meanwhile: the detail is shown again without its edit.
    {
        Sections host(tourGroup("editor", "m2", false));
        TourScreens screens;
        screens.install(host);
        host.show(JourneyGroupPage::tour);
        runDetached(host.page->openTour());
        ASSERT_TRUE(orvanta::test::spinUntil([&] { return screens.details.size() == 1; }));
        // Changed behind the page's back, which still believes the group is open. No editor may
        // appear, so onEdit has to learn the current state before it opens one.
        host.store.group = tourGroup("editor", "m2", true, 6);
        runDetached(screens.details.back().onEdit());
        ASSERT_TRUE(orvanta::test::spinUntil([&] { return screens.details.size() == 2; }));
        EXPECT_TRUE(screens.editors.empty());
        EXPECT_FALSE(screens.details.back().onEdit);
        EXPECT_EQ(host.navigator->depth(), 3);
        host.closeAbove();
    }
    // The editor closes without a save and nobody changed the group: the detail stays as it is.
    {
        Sections host(tourGroup("editor", "m2", false));
        TourScreens screens;
        screens.install(host);
        host.show(JourneyGroupPage::tour);
        runDetached(host.page->openTour());
        ASSERT_TRUE(orvanta::test::spinUntil([&] { return screens.details.size() == 1; }));
        // Nothing visible changes in this case, so the end of the task is the only thing to wait
        // for. Only then do the unchanged counts below mean something.
        const auto ended = trackEnd(screens.details.back().onEdit());
        ASSERT_TRUE(orvanta::test::spinUntil([&] { return *ended; }));
        settle();
        EXPECT_EQ(screens.editors.size(), 1u);
        EXPECT_EQ(screens.details.size(), 1u);
        EXPECT_EQ(host.navigator->depth(), 3);
        host.closeAbove();
    }
    // The tour went away: the detail closes.
    {
        Sections host(tourGroup("editor", "m2", false));
        TourScreens screens;
        screens.install(host);
        host.show(JourneyGroupPage::tour);
        runDetached(host.page->openTour());
        ASSERT_TRUE(orvanta::test::spinUntil([&] { return screens.details.size() == 1; }));
        // A newer revision without the tour. There is nothing left to show, so instead of a second
        // detail the depth goes back to 2, and closeAbove() is not needed.
        Json gone = tourGroup("editor", "m2", false, 6);
        gone["body"].erase("tour");
        host.store.group = gone;
        runDetached(screens.details.back().onEdit());
        ASSERT_TRUE(orvanta::test::spinUntil([&] { return host.navigator->depth() == 2; }));
        settle();
        EXPECT_EQ(screens.details.size(), 1u);
        EXPECT_TRUE(screens.editors.empty());
    }
}

TEST(JourneyGroupTour, LinkingOffersTheOwnToursAndSendsTheChoice)
{
    // Builds the page with a tour, then takes the tour and its source out of the store's group,
    // sets the user's own tours and loads again, so that the section offers linking. The result is
    // a unique_ptr because a Sections cannot be moved.
    const auto linkHost = [](QList<Json> tours) {
        auto host = std::make_unique<Sections>(tourGroup("owner", "m1", false));
        host->store.group["body"].erase("tour");
        host->store.group.erase("source_tour_id");
        host->store.tours = std::move(tours);
        runDetached(host->page->refresh());
        settle();
        host->show(JourneyGroupPage::tour);
        return host;
    };
    // Null while no such dialog is open, so the same lookup serves to wait for it and to check
    // that it did not appear.
    const auto dialog = [](Sections& host) {
        return host.navigator->findChild<AppDialog*>(QStringLiteral("journey-link-tour-dialog"));
    };
    {
        auto host = linkHost({});
        // Counted after the set-up loads. Opening the dialog and leaving it again must not send
        // anything for the group, not even a load.
        const std::size_t sent = host->store.sent.size();
        host->page->findChild<QAbstractButton*>(QStringLiteral("journey-link-tour"))->click();
        ASSERT_TRUE(orvanta::test::spinUntil([&] { return dialog(*host) != nullptr; }));
        EXPECT_EQ(dialog(*host)->titleLabel()->text(), QStringLiteral("Link a tour"));
        EXPECT_TRUE(dialog(*host)->findChildren<QAbstractButton*>().isEmpty()) << "the title only";
        host->navigator->pop();
        settle();
        EXPECT_EQ(host->store.sent.size(), sent);
    }
    {
        // The tour in the middle has a name but no id. It could not be named in the request, so
        // two buttons are expected for three tours.
        auto host = linkHost({ Json { { "id", "t1" }, { "name", "Coast" } }, Json { { "name", "No id" } },
            Json { { "id", "t2" }, { "name", "Hills" } } });
        host->page->findChild<QAbstractButton*>(QStringLiteral("journey-link-tour"))->click();
        ASSERT_TRUE(orvanta::test::spinUntil([&] { return dialog(*host) != nullptr; }));
        EXPECT_EQ(dialog(*host)->findChildren<QAbstractButton*>().size(), 2)
            << "a tour without id is no choice";
        dialog(*host)->findChild<QAbstractButton*>(QStringLiteral("journey-link-tour-t2"))->click();
        ASSERT_TRUE(
            orvanta::test::spinUntil([&] { return host->store.sent.back()["action"] == "link_tour"; }));
        // The whole object is compared, so an additional key would fail too. Notes are left out
        // unless asked for, hence the explicit false.
        EXPECT_EQ(
            host->store.sent.back()["data"], (Json { { "tour_id", "t2" }, { "include_notes", false } }));
    }
    {
        auto host = linkHost({ Json { { "id", "t1" }, { "name", "Coast" } } });
        // Makes the next loadTours fail. The page must show its general message and not the
        // error's own "offline", open no dialog and send no request.
        host->store.failNext(QStringLiteral("loadTours"), StateError(QStringLiteral("offline")));
        const std::size_t sent = host->store.sent.size();
        const auto ended = trackEnd(host->page->linkTour());
        ASSERT_TRUE(orvanta::test::spinUntil([&] { return *ended; }));
        EXPECT_EQ(host->page->errorText(), QStringLiteral("Operation failed. Try again."));
        EXPECT_EQ(dialog(*host), nullptr);
        EXPECT_EQ(host->store.sent.size(), sent);
    }
}

namespace {

// The key is updated last, once the fields are filled in. A test that changes a field afterwards
// calls updateKey() again before it applies the row.
JourneyEntryRow entryRow(const char* id, const char* title)
{
    JourneyEntryRow row;
    row.id = QString::fromLatin1(id);
    row.title = QString::fromLatin1(title);
    row.entry = Json { { "id", id }, { "title", title } };
    row.updateKey();
    return row;
}

// Goes through the entries alone; the header and footer rows are not part of rows().
QStringList idsOf(const JourneyEntryModel& model)
{
    QStringList ids;
    for (const JourneyEntryRow& row : model.rows())
        ids << row.id;
    return ids;
}

} // namespace

TEST(JourneyEntryList, AppliesNewRowsByIdWithOneSignalPerRun)
{
    const struct {
        const char* name;
        std::vector<std::pair<const char*, const char*>> rows;
        // These count signals, not rows: neighbouring rows are reported together, so removing all
        // three gives one removal. A row is recognised by its id, so a new title is a change,
        // while another id in the same place is one removal and one insertion.
        int changed, inserted, removed;
    } cases[] = {
        { "the same rows", { { "a", "A" }, { "b", "B" }, { "c", "C" } }, 0, 0, 0 },
        { "one retitled", { { "a", "A" }, { "b", "Bus" }, { "c", "C" } }, 1, 0, 0 },
        { "one added on top", { { "n", "N" }, { "a", "A" }, { "b", "B" }, { "c", "C" } }, 0, 1, 0 },
        { "one removed in the middle", { { "a", "A" }, { "c", "C" } }, 0, 0, 1 },
        { "one replaced", { { "a", "A" }, { "x", "X" }, { "c", "C" } }, 0, 1, 1 },
        { "all gone", {}, 0, 0, 1 },
    };
    for (const auto& row : cases) {
        JourneyEntryModel model;
        // Watches the model through all signals and aborts the run as soon as they do not fit its
        // contents, such as an insertion announced for the wrong rows.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        // Applied before the spies are set up, so that they count the second apply() alone.
        model.apply({ entryRow("a", "A"), entryRow("b", "B"), entryRow("c", "C") });
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QList<JourneyEntryRow> rows;
        QStringList ids;
        for (const auto& [id, title] : row.rows) {
            rows << entryRow(id, title);
            ids << QString::fromLatin1(id);
        }
        const bool any = model.apply(rows);
        // The return value has to agree with the signals: false means that nothing at all was
        // reported.
        EXPECT_EQ(any, row.changed + row.inserted + row.removed > 0) << row.name;
        EXPECT_EQ(changed.count(), row.changed) << row.name;
        EXPECT_EQ(inserted.count(), row.inserted) << row.name;
        EXPECT_EQ(removed.count(), row.removed) << row.name;
        // A reset would give the right rows as well, but a view then loses its current item and
        // selection, so it is ruled out separately.
        EXPECT_EQ(reset.count(), 0) << row.name;
        EXPECT_EQ(idsOf(model), ids) << row.name;
        // The two extra rows stay even when the list is empty. They also shift the entries: the
        // first one has index 1 in the model.
        EXPECT_EQ(model.rowCount(), ids.size() + 2) << row.name << ": header and footer rows stay";
        for (const int extra : { model.headerRow(), model.footerRow() })
            EXPECT_EQ(
                model.index(extra).data(JourneyEntryModel::PaintedTextsRole).toStringList(), QStringList())
                << row.name << ": the header's and footer's widgets show their own texts";
    }
}

// An amount reads as it is written on a right-to-left page too: "12.00 EUR", as the page's labels
// show it, not "EUR 12.00".
TEST(JourneyEntryList, AnAmountKeepsItsOwnOrderRightToLeft)
{
    JourneyEntryList list;
    // Direction is set on the list and again on the option below, because paint() is called
    // directly here and no view fills in the option.
    list.setLayoutDirection(Qt::RightToLeft);
    JourneyEntryRow row = entryRow("a", "Tram");
    row.subtitle = QString::fromUtf8("نفقة جديدة");
    row.amount = QStringLiteral("12.00 EUR");
    row.updateKey();
    list.entries()->apply({ row });
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 400, 120);
    option.direction = Qt::RightToLeft;
    // Records the pieces of text that are drawn and where, so the test can look at the order on
    // screen rather than at the string.
    orvanta::test::TextRunDevice device;
    {
        // The inner block ends the painter, so that everything has been drawn before the recorded
        // runs are read.
        QPainter painter(&device);
        list.delegate()->paint(&painter, option, list.entries()->index(1));
    }
    std::optional<qreal> number, currency;
    for (const auto& [text, x] : device.engine.runs) {
        // The amount may arrive in one piece, in its proper order, and then there are no two
        // positions to compare.
        if (text.contains(QStringLiteral("12.00 EUR")))
            return;
        if (text.contains(QStringLiteral("12.00")))
            number = x;
        else if (text.contains(QStringLiteral("EUR")))
            currency = x;
    }
    ASSERT_TRUE(number && currency) << "the amount is drawn";
    // Drawn in two pieces, the number has to stand to the left of the currency, that is at the
    // smaller x.
    EXPECT_LT(*number, *currency);
}

TEST(JourneyEntryList, AnUnchangedLoadTouchesNothingAndANewExpenseIsOneRow)
{
    Json group = sectionsGroup("owner", "m1", false);
    Json& entries = group["body"]["entries"];
    // Enough rows to make it plain that a load must not rebuild the list. With the dinner and the
    // taxi they make 602; the deposit and the pending reimbursement are not listed here.
    for (int i = 0; i < 600; ++i)
        entries.push_back(
            Json { { "id", "x" + std::to_string(i) }, { "kind", "expense" }, { "title", "Coffee" },
                { "date", "2026-05-05" }, { "amount", 250 }, { "actor_id", "m1" }, { "status", "confirmed" },
                { "payers", Json::array({ Json { { "member", "m1" }, { "amount", 250 } } }) },
                { "shares", Json { { "m1", 125 }, { "m2", 125 } } } });
    Sections host(group);
    ASSERT_TRUE(orvanta::test::spinUntil([&] { return host.page->group().has_value(); }));
    settle();
    // Guarded pointers for the list and the header: they turn null when the widget is destroyed,
    // which shows a rebuilt section even if the new one looks the same.
    QPointer<JourneyEntryList> list
        = host.page->findChild<JourneyEntryList*>(QStringLiteral("journey-expense-list"));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->entries()->rows().size(), 602);
    EXPECT_EQ(list->entries()->rows().front().id, QStringLiteral("x599")) << "the last stored first";
    QPointer<QWidget> header = host.page->findChild<QWidget*>(QStringLiteral("journey-expenses-header"));
    QSignalSpy changed(list->entries(), &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(list->entries(), &QAbstractItemModel::rowsInserted);
    QSignalSpy redrawn(host.page.data(), &JourneyGroupPage::redrawn);
    const QString spentBefore = host.page->findChild<QLabel*>(QStringLiteral("journey-total-spent"))->text();

    const int loads = host.store.loads();
    // Moves the fake clock by one interval, so the page's own timed load runs without real
    // waiting.
    host.clock.advance(JourneyGroupPage::kRefreshMs);
    ASSERT_TRUE(orvanta::test::spinUntil(
        [&] { return host.store.loads() == loads + 1 && !host.page->refreshing(); }));
    settle();
    // The same group came back, so neither the rows nor the page may be redrawn. One sum is
    // enough, since none of the counts can be negative.
    EXPECT_EQ(changed.count() + inserted.count() + redrawn.count(), 0);
    EXPECT_TRUE(header) << "the header stays";

    // The revision goes up along with the new entry; the wait below uses it to see that the page
    // has taken the group over.
    host.store.group["revision"] = 6;
    host.store.group["body"]["entries"].push_back(
        Json { { "id", "new" }, { "kind", "expense" }, { "title", "Ferry" }, { "date", "2026-05-06" },
            { "amount", 900 }, { "actor_id", "m1" }, { "status", "confirmed" },
            { "payers", Json::array({ Json { { "member", "m2" }, { "amount", 900 } } }) },
            { "shares", Json { { "m1", 450 }, { "m2", 450 } } } });
    host.clock.advance(JourneyGroupPage::kRefreshMs);
    ASSERT_TRUE(orvanta::test::spinUntil([&] { return host.page->group()->revision() == 6; }));
    settle();
    ASSERT_TRUE(list) << "the list stays";
    // One insertion for 603 rows and no changed ones, counted since before the first load. The new
    // entry was stored last and so goes on top.
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(list->entries()->rows().front().title, QStringLiteral("Ferry"));
    // Looked up again, since here only the list has to be the same widget. The total rises by 900
    // cents, from 153600 to 154500.
    auto* total = host.page->findChild<QLabel*>(QStringLiteral("journey-total-spent"));
    ASSERT_NE(total, nullptr);
    EXPECT_NE(total->text(), spentBefore) << "the figures follow";
}

TEST(JourneyEntryList, ATapOpensTheEntryAndTheBinAsksFirst)
{
    for (const bool rtl : { false, true }) {
        Sections host(sectionsGroup("owner", "m1", false));
        if (rtl)
            host.root.setLayoutDirection(Qt::RightToLeft);
        settle();
        auto* list = host.page->findChild<JourneyEntryList*>(QStringLiteral("journey-expense-list"));
        ASSERT_NE(list, nullptr);
        // Asked by id, because the header row and the order of the list decide where the taxi
        // stands.
        const QModelIndex taxi = list->entries()->index(list->entries()->rowOf(QStringLiteral("e2")));
        const QRect row = list->visualRect(taxi);
        // The bin is painted and not a widget, so its place comes from the delegate that also
        // draws it. The rectangle is in the viewport's coordinates, as is the row's, and the
        // clicks below go to the viewport for that reason.
        const QRect bin = list->delegate()->deleteRect(row, taxi, list->layoutDirection());
        ASSERT_TRUE(row.contains(bin)) << rtl;
        EXPECT_EQ(bin.center().x() < row.center().x(), rtl) << "the bin stands on the end side";

        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, bin.center());
        // The dialog shows that a tap on the bin asks before anything is removed. It is cancelled
        // so that the entry is still there for the next tap.
        ASSERT_TRUE(orvanta::test::spinUntil(
            [&] { return host.root.findChild<QWidget*>(QStringLiteral("journey-change-dialog")); }));
        QTest::mouseClick(
            host.root.findChild<QAbstractButton*>(QStringLiteral("journey-change-cancel")), Qt::LeftButton);
        settle();

        // The middle of the row, away from the bin at its end in either direction, so the same
        // point works for both runs.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(row.center().x(), row.top() + 20));
        EXPECT_TRUE(orvanta::test::spinUntil([&] { return host.navigator->depth() == 3; }))
            << "the owner's editor opens";
        // The opened editor has to be closed and the load that follows awaited before the page and
        // its store go.
        host.closeAbove();
    }
}
