// The sections of a group's page: who sees which action (one table over role, closed and busy),
// the figures and lines each section draws, and what an entry editor's result does to the page.
#include "core/clock.h"
#include "journeys/ui/journey_group_page.h"
#include "journeys/ui/journey_group_result.h"
#include "localization_scope.h"
#include "services/places_store_fake.h"
#include "spin_until.h"
#include "state/appearance_state.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"
#include "ui/shared/texts_of.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// Ada (m1) owns the group; Bea (m2) edits it for its expenses only, Cy (m3) was invited to view and
// has not answered yet but paid a deposit, Dan (m4) declined. Bea owes Ada a reimbursement that waits
// for Ada's confirmation.
Json sectionsGroup(const char* role, const char* me, bool closed)
{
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
    group["role"] = role;
    group["my_id"] = me;
    group["closed"] = closed;
    return group;
}

void settle()
{
    for (int i = 0; i < 8; ++i)
        QCoreApplication::processEvents();
}

struct SectionStore : InMemoryPlacesStore {
    Json group;
    std::optional<Completion<void>> hold;
    std::vector<Json> sent;

    QCoro::Task<Json> travel(TravelOperation operation, Json arguments = Json::object(), TravelCallbacks = {}) override
    {
        if (operation != TravelOperation::journey)
            co_return Json(nullptr);
        sent.push_back(arguments);
        if (hold && !hold->isDone())
            co_await Completion<void>(*hold);
        co_return Json(group);
    }

    int loads() const
    {
        return int(std::count_if(sent.begin(), sent.end(), [](const Json& e) { return e["action"] == "get"; }));
    }
};

struct Sections {
    QWidget root;
    Navigator* navigator = nullptr;
    SnackbarMessenger* messenger = nullptr;
    SectionStore store;
    FakeClock clock;
    AppLifecycle lifecycle;
    QPointer<JourneyGroupPage> page;

    explicit Sections(Json group)
    {
        store.group = std::move(group);
        installLocalizations(&root);
        auto* layout = new QVBoxLayout(&root);
        navigator = new Navigator(&root);
        layout->addWidget(navigator);
        messenger = new SnackbarMessenger(&root);
        navigator->pushRoute(new Route(new QWidget, Route::Kind::page, QStringLiteral("home")));
        lifecycle.report(LifecycleState::resumed);
        JourneyGroupPageArgs args;
        args.groupId = QStringLiteral("g1");
        args.store = &store;
        page = new JourneyGroupPage(args, navigator, &clock, &lifecycle);
        navigator->pushRoute(new Route(page, Route::Kind::page, QStringLiteral("journey-group")));
        root.resize(480, 900);
        root.show();
        settle();
    }

    void show(int section)
    {
        page->showSection(section);
        settle();
    }

    // Whether a widget of that name stands in the section shown, and whether it is enabled.
    std::optional<bool> control(const QString& name) const
    {
        for (QWidget* widget : page->findChildren<QWidget*>(name))
            if (widget->isVisibleTo(page))
                return widget->isEnabled();
        return std::nullopt;
    }

    QStringList texts(const QString& within) const
    {
        QStringList found;
        if (auto* box = page->findChild<QWidget*>(within))
            for (QLabel* label : box->findChildren<QLabel*>())
                if (label->isVisibleTo(page))
                    found << label->text();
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
        const char* me;
        bool closed;
        bool busy;
        int section;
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
        { "editor keeps off another's entry", "editor", "m2", false, false, 0, "journey-delete-entry-e1", "" },
        { "closed: no delete", "owner", "m1", true, false, 0, "journey-delete-entry-e1", "" },
        { "busy: no delete", "owner", "m1", false, true, 0, "journey-delete-entry-e1", "" },
        { "receipt for the addressee", "owner", "m1", false, false, 2, "journey-confirm-receipt-s1", "on" },
        { "receipt also in a closed group", "owner", "m1", true, false, 2, "journey-confirm-receipt-s1", "on" },
        { "receipt disabled while busy", "owner", "m1", false, true, 2, "journey-confirm-receipt-s1", "off" },
        { "receipt for a viewer addressee", "viewer", "m1", false, false, 2, "journey-confirm-receipt-s1", "on" },
        { "no receipt for the payer", "editor", "m2", false, false, 2, "journey-confirm-receipt-s1", "" },
        { "editor adds a deposit", "editor", "m2", false, false, 1, "journey-add-deposit", "on" },
        { "viewer adds no deposit", "viewer", "m3", false, false, 1, "journey-add-deposit", "" },
        { "deposit disabled while busy", "owner", "m1", false, true, 1, "journey-add-deposit", "off" },
        { "closed: no deposit", "owner", "m1", true, false, 1, "journey-add-deposit", "" },
        { "deposit for an accepted member", "editor", "m2", false, false, 1, "journey-deposit-m1", "on" },
        { "pending member with deposits: listed", "owner", "m1", false, false, 1, "journey-fund-member-m3", "on" },
        { "pending member: no button", "owner", "m1", false, false, 1, "journey-deposit-m3", "" },
        { "declined without deposits: not listed", "owner", "m1", false, false, 1, "journey-fund-member-m4", "" },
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
        Sections host(sectionsGroup(row.role, row.me, row.closed));
        host.show(row.section);
        if (row.busy) {
            host.store.hold = Completion<void>();
            runDetached(host.page->change(QStringLiteral("mute"), Json { { "muted", true } }));
            settle();
            ASSERT_TRUE(host.page->busy()) << row.name;
        }
        const std::optional<bool> state = host.control(QString::fromLatin1(row.control));
        const std::string seen = !state ? "" : *state ? "on" : "off";
        EXPECT_EQ(seen, row.expected) << row.name;
        if (host.store.hold)
            host.store.hold->setValue();
        settle();
    }
}

TEST(JourneyGroupSections, MarkAsPaidForAnEditorOnlyOnWhatItPays)
{
    // Bea owes Ada; Cy's deposit sits in the cash fund, which pays back first.
    Sections host(sectionsGroup("editor", "m2", false));
    host.show(2);
    int mine = 0;
    int shown = 0;
    for (int i = 0; i < 6; ++i) {
        auto* card = host.page->findChild<QWidget*>(QStringLiteral("journey-transfer-") + QString::number(i));
        if (!card)
            break;
        const QString text = card->findChild<QLabel*>()->text();
        const bool paysIt = text.startsWith(QStringLiteral("Bea must pay"));
        mine += paysIt;
        shown += host.control(QStringLiteral("journey-mark-paid-") + QString::number(i)).has_value();
        EXPECT_EQ(host.control(QStringLiteral("journey-mark-paid-") + QString::number(i)).has_value(), paysIt)
            << text.toStdString();
    }
    EXPECT_EQ(shown, mine);
}

TEST(JourneyGroupSections, ExpensesFiguresAndSourceLines)
{
    Sections host(sectionsGroup("owner", "m1", false));
    const QStringList expenses = host.texts(QStringLiteral("journey-expenses"));
    EXPECT_TRUE(expenses.contains(QStringLiteral("36.00 EUR"))) << "total spent";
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
    onlyDeposits["body"]["entries"] = Json::array({ onlyDeposits["body"]["entries"][0] });
    Sections deposits(onlyDeposits);
    const QStringList shown = deposits.texts(QStringLiteral("journey-expenses"));
    EXPECT_TRUE(shown.contains(QStringLiteral("No expenses yet")));
    EXPECT_TRUE(shown.contains(QStringLiteral("0.00 EUR")));
    EXPECT_FALSE(shown.contains(QStringLiteral("10.00 EUR"))) << "the fund shows only in the compact density";
}

TEST(JourneyGroupSections, BalancesSpeakToTheUserOnItsOwnCardOnly)
{
    Sections host(sectionsGroup("owner", "m1", false));
    host.show(2);
    const QStringList shown = host.texts(QStringLiteral("journey-balances"));
    EXPECT_FALSE(shown.contains(QStringLiteral("All accounts are settled.")));
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const QString& t) { return t.startsWith("Cash fund must pay"); }))
        << shown.join('|').toStdString();
    host.page->findChild<QWidget*>(QStringLiteral("journey-participant-details"))->setFocus();
    auto* details = host.page->findChild<QWidget*>(QStringLiteral("journey-participant-balances"));
    ASSERT_NE(details, nullptr);
    EXPECT_TRUE(details->isHidden()) << "collapsed at first";
    for (const char* id : { "m1", "m2", "m3", "m4" }) {
        auto* card = host.page->findChild<QWidget*>(QStringLiteral("journey-balance-") + id);
        ASSERT_NE(card, nullptr) << id;
        const bool own = QLatin1String(id) == QLatin1String("m1");
        EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("journey-balance-label")) != nullptr, own) << id;
    }
    // Bea took 18.00 EUR of expenses and paid 3.00: she owes, shown signed.
    EXPECT_EQ(host.page->findChild<QWidget*>(QStringLiteral("journey-balance-m2"))
                  ->findChild<QLabel*>(QStringLiteral("journey-balance-amount"))
                  ->text(),
        QStringLiteral("-15.00 EUR"));

    Json settled = sectionsGroup("owner", "m1", false);
    settled["body"]["entries"] = Json::array();
    Sections even(settled);
    even.show(2);
    EXPECT_TRUE(even.texts(QStringLiteral("journey-balances")).contains(QStringLiteral("All accounts are settled.")));
    auto* own = even.page->findChild<QWidget*>(QStringLiteral("journey-balance-m1"));
    EXPECT_EQ(own->findChild<QLabel*>(QStringLiteral("journey-balance-label"))->text(), QStringLiteral("You are owed"));
    EXPECT_EQ(own->findChild<QLabel*>(QStringLiteral("journey-balance-amount"))->text(), QStringLiteral("0.00 EUR"));
}

TEST(JourneyGroupSections, ParticipantLines)
{
    QObject holder;
    installLocalizations(&holder);
    const AppLocalizations& texts = textsOf(&holder);
    const struct {
        const char* member;
        QString line;
    } cases[] = {
        { R"({"role":"editor","status":"accepted","tour_access":false})", QString::fromUtf8("Expenses only · Collaborator · Accepted") },
        { R"({"role":"editor","status":"accepted","tour_access":true})", QString::fromUtf8("Collaborator · Accepted") },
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
    for (const int revision : { 4, 5, 6 }) {
        Sections host(sectionsGroup("owner", "m1", false));
        runDetached(host.page->editEntry());
        ASSERT_TRUE(orvanta::test::spinUntil([&] { return host.navigator->depth() == 3; }));
        Json saved = sectionsGroup("owner", "m1", false);
        saved["revision"] = revision;
        saved["name"] = "Saved";
        const quint64 generation = host.page->generation();
        host.navigator->pop(QVariant::fromValue(JourneyGroupResult { saved }));
        settle();
        EXPECT_EQ(host.page->title(), revision >= 5 ? QStringLiteral("Saved") : QStringLiteral("Alps")) << revision;
        EXPECT_EQ(host.page->generation() > generation, revision >= 5) << revision;
        EXPECT_EQ(host.messenger->currentText(), QStringLiteral("Saved")) << revision;
    }

    Sections host(sectionsGroup("owner", "m1", false));
    runDetached(host.page->editEntry());
    ASSERT_TRUE(orvanta::test::spinUntil([&] { return host.navigator->depth() == 3; }));
    const int loads = host.store.loads();
    host.navigator->pop();
    settle();
    EXPECT_EQ(host.store.loads(), loads + 1) << "one silent load";
}
