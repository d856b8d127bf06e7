// The entry editor and the invitation page against the stand-in, with two users: an invitation
// found by exact username, an expense typed in another currency, and a concurrent edit.
#include "journeys/journey_groups.h"
#include "journeys/ui/journey_entry_editor.h"
#include "journeys/ui/journey_group_result.h"
#include "journeys/ui/journey_invite_page.h"
#include "localization_scope.h"
#include "shared_backend.h"
#include "support/settle_events.h"
#include "support/spin_until.h"
#include "support/stand_in_account.h"
#include "support/task_capture.h"
#include "toolkit/navigator.h"

#include <QAbstractButton>
#include <QUuid>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::test;
using supabase::test::await;

namespace {

// Hosts one page at a time in a real, shown window. The "group" route pushed first stays at the
// bottom, so a page that closes has something to return to. `navigator` is a child of `root` and
// lives as long as it does.
struct Screen {
    QWidget root;
    Navigator* navigator;

    Screen()
    {
        installLocalizations(&root);
        auto* layout = new QVBoxLayout(&root);
        navigator = new Navigator(&root);
        layout->addWidget(navigator);
        navigator->pushRoute(new Route(new QWidget, Route::Kind::page, QStringLiteral("group")));
        root.resize(480, 900);
        root.show();
    }

    // Pushes `page` and answers the group it closed with.
    template <typename Act> std::optional<JourneyGroup> run(QWidget* page, Act act)
    {
        // The result is captured before `act` runs, because `act` may be what closes the page.
        auto result = capture(navigator->push(new Route(page, Route::Kind::page, QStringLiteral("page"))));
        act();
        EXPECT_TRUE(spinUntil([&] { return result->done; }));
        // A page that closes with nothing, or with another type, gives `nullopt`, so callers can
        // assert on the return value alone.
        if (!result->value || result->value->metaType() != QMetaType::fromType<JourneyGroupResult>())
            return std::nullopt;
        return JourneyGroup(result->value->value<JourneyGroupResult>().group);
    }
};

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Returns a copy of the first entry with exactly this title, so the result outlives `group`. An
// entry without a title compares as an empty string.
std::optional<Json> entryTitled(const JourneyGroup& group, const char* title)
{
    for (const Json& entry : group.entries())
        if (entry.value("title", std::string()) == title)
            return entry;
    return std::nullopt;
}

} // namespace

TEST(JourneyEntryEndToEnd, InviteByUsernameRecordAnExpenseAndOverwriteAConcurrentEdit)
{
    StandInAccount ada = signedInAccount("ada");
    StandInAccount ben = signedInAccount("ben");
    // Part of the account's id goes into the username, which ties the name to this account on the
    // shared backend.
    const QString username = QStringLiteral("ben_") + ben.id.left(8);
    QString error;
    ASSERT_TRUE(orvanta::testing::sharedBackend()->runSql(
        QStringLiteral(
            "INSERT INTO public.sharing_profiles (user_id, first_name, last_name, username, discoverable)"
            " VALUES ('%1', 'Ben', 'Brook', '%2', false);")
            .arg(ben.id, username),
        &error))
        << error.toStdString();
    const JourneyGroups adaGroups(ada.store.get());
    const JourneyGroups benGroups(ben.store.get());
    JourneyGroup group = await(adaGroups.create(QStringLiteral("Lisbon"), QStringLiteral("EUR"), newId()));

    Screen screen;
    JourneyInviteArgs inviteArgs;
    inviteArgs.groups = adaGroups;
    inviteArgs.group = group.json();
    auto* invitePage = new JourneyInvitePage(inviteArgs, screen.navigator);
    const std::optional<JourneyGroup> invited = screen.run(invitePage, [&] {
        // The leading space and the upper case differ from the stored username, so the search
        // finds Ben only if both are ignored.
        invitePage->setQuery(QStringLiteral(" ") + username.toUpper());
        invitePage->findChild<QAbstractButton*>(QStringLiteral("journey-invite-search"))->click();
        // The answer arrives through the event loop. An ASSERT inside a lambda leaves only the
        // lambda, so the check on `invited` after `run` is what stops the test.
        ASSERT_TRUE(spinUntil([&] {
            return invitePage->findChild<QAbstractButton*>(QStringLiteral("journey-invite-") + ben.id)
                != nullptr;
        })) << "the search never found the username";
        invitePage->findChild<QAbstractButton*>(QStringLiteral("journey-invite-") + ben.id)->click();
    });
    ASSERT_TRUE(invited);
    ASSERT_EQ(await(benGroups.list(QStringLiteral("invitations"))).size(), 1);
    await(benGroups.call(QStringLiteral("accept"), Json::object(), std::nullopt, group.id()));
    // Ada's copy predates Ben's acceptance. The editor splits between the members of the group it
    // is given, so it needs the one in which he has joined.
    group = await(adaGroups.get(group.id()));

    // 12,5 USD at 0,9 in a EUR group, paid by Ada, split equally.
    JourneyEntryEditorArgs expenseArgs;
    expenseArgs.groups = adaGroups;
    expenseArgs.group = group.json();
    auto* editor = new JourneyEntryEditor(expenseArgs, screen.navigator);
    const std::optional<JourneyGroup> saved = screen.run(editor, [&] {
        editor->setTitle(QStringLiteral("Tram"));
        editor->setAmountText(QStringLiteral("12,5"));
        editor->chooseCurrency(QStringLiteral("USD"));
        editor->setRateText(QStringLiteral("0,9"));
        editor->choosePayer(group.myId());
        // The choices rebuild the form on the next turn of the event loop.
        settleEvents();
        // `save` is started without waiting for it; `run` then spins until the page closes.
        runDetached(editor->save());
    });
    ASSERT_TRUE(saved);
    const std::optional<Json> tram = entryTitled(*saved, "Tram");
    ASSERT_TRUE(tram);
    // Amounts are whole minor units: 12,5 USD is 1250, and 1250 × 0.9 = 1125 euro cents. `amount`
    // is in the group currency, `original_amount` in the typed one, and the rate is stored with a
    // point.
    EXPECT_EQ((*tram)["amount"], 1125);
    EXPECT_EQ((*tram)["original_amount"], 1250);
    EXPECT_EQ((*tram)["rate"], "0.9");
    const JourneyLedger ledger = saved->ledger();
    qint64 owed = 0;
    for (const auto& balance : ledger.balances())
        owed += std::max<qint64>(balance.second, 0);
    // Half of 1125 is 562.5, so one share is 562 and the other 563. Who carries the odd cent is
    // left open here, so both results pass.
    EXPECT_TRUE(owed == 562 || owed == 563) << "Ada is owed Ben's half: " << owed;

    // Ben records an expense; Ada, the owner, opens it while Ben changes it again.
    JourneyGroup seenByBen = await(benGroups.get(group.id()));
    Json boat = Json::object();
    boat["id"] = toJson(newId());
    boat["kind"] = "expense";
    boat["title"] = "Boat";
    boat["notes"] = "";
    boat["amount"] = 2000;
    boat["currency"] = "EUR";
    boat["original_amount"] = 2000;
    boat["rate"] = "1";
    boat["date"] = "2025-06-12";
    boat["photos"] = Json::array();
    boat["payers"]
        = Json::array({ Json { { "member", seenByBen.myId().toStdString() }, { "amount", 2000 } } });
    boat["shares"] = Json { { seenByBen.myId().toStdString(), 2000 } };
    // Ben's copy is replaced by the answer, so his next change starts from the current revision.
    seenByBen = await(
        benGroups.change(seenByBen, QStringLiteral("save_entry"), Json { { "entry", boat } }, newId()));
    group = await(adaGroups.get(group.id()));
    const std::optional<Json> opened = entryTitled(group, "Boat");
    ASSERT_TRUE(opened);
    // The entry keeps its id, so this changes the same record. Ada's `group` and `opened` are not
    // read again and are now out of date, which is what makes her save conflict.
    boat["title"] = "Boat and ferry";
    await(benGroups.change(seenByBen, QStringLiteral("save_entry"), Json { { "entry", boat } }, newId()));

    JourneyEntryEditorArgs editArgs;
    editArgs.groups = adaGroups;
    editArgs.group = group.json();
    editArgs.entry = opened;
    auto* edit = new JourneyEntryEditor(editArgs, screen.navigator);
    const std::optional<JourneyGroup> overwritten = screen.run(edit, [&] {
        edit->setNotes(QStringLiteral("Checked the receipt"));
        runDetached(edit->save());
        ASSERT_TRUE(spinUntil([&] {
            // The dialog is looked up from the window's root, not inside the editor.
            return screen.root.findChild<QAbstractButton*>(QStringLiteral("journey-conflict-confirm"))
                != nullptr;
        })) << "no conflict dialog";
        screen.root.findChild<QAbstractButton*>(QStringLiteral("journey-conflict-confirm"))->click();
    });
    ASSERT_TRUE(overwritten);
    const std::optional<Json> final = entryTitled(*overwritten, "Boat");
    ASSERT_TRUE(final) << "Ada's version replaced Ben's";
    EXPECT_EQ((*final)["notes"], "Checked the receipt");
    // The confirmed save replaces the whole entry instead of merging fields: Ada changed only the
    // notes, yet Ben's new title is gone too.
    EXPECT_FALSE(entryTitled(*overwritten, "Boat and ferry"));
}
