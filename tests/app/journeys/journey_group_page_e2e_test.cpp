// Two users against the stand-in, through the screens the home opens: the owner creates a group on
// the groups page, the invitee's notice counts the invitation, the invitee accepts it and lands on
// the group's page, and the owner deletes the group.
#include "journeys/journey_groups.h"
#include "journeys/ui/journey_group_page.h"
#include "journeys/ui/journey_groups_page.h"
#include "journeys/ui/journey_invites_notice.h"
#include "links/neighbour_links.h"
#include "localization_scope.h"
#include "root/fill_neighbour_links.h"
#include "shared_backend.h"
#include "support/spin_until.h"
#include "support/stand_in_account.h"
#include "toolkit/list_row.h"
#include "toolkit/navigator.h"
#include "toolkit/text_field.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::test;
using supabase::test::await;

namespace {

// One user's window: a navigator over a home page, with the links the root fills.
struct Desk {
    QWidget root;
    Navigator* navigator = nullptr;
    QWidget* home = nullptr;
    NeighbourLinks links;

    Desk()
    {
        installLocalizations(&root);
        // The links are filled before they are installed on the root, and both come before the
        // navigator and home exist, so screens built later find the finished set.
        fillNeighbourLinks(links);
        NeighbourLinks::install(&root, &links);
        auto* layout = new QVBoxLayout(&root);
        navigator = new Navigator(&root);
        layout->addWidget(navigator);
        home = new QWidget;
        // Home gets an empty layout so that the test can later put the invitation notice into it.
        new QVBoxLayout(home);
        navigator->pushRoute(new Route(home, Route::Kind::page, QStringLiteral("home")));
        root.resize(480, 900);
        root.show();
    }

    // Gives null when no route is current or its content is of another type, so the waits below
    // can poll it while screens are still changing.
    template <typename T> T* top() const
    {
        Route* route = navigator->currentRoute();
        return route ? qobject_cast<T*>(route->content()) : nullptr;
    }

    template <typename T = QAbstractButton> T* find(const QString& name) const
    {
        return root.findChild<T*>(name);
    }

    // Opens the groups page as the home's add menu does.
    void openGroups(PlacesStore* store)
    {
        JourneyGroupsArgs args;
        args.store = store;
        args.title = QStringLiteral("Travel groups");
        // Detached, so the call returns while the page's task is still running; callers wait on
        // the navigator for the result.
        runDetached(links.journeyGroupsPage(home, args));
    }
};

// Returns void because ASSERT_TRUE needs that; a failed insert leaves this helper, not the calling
// test.
void addSharingProfile(const StandInAccount& account, const char* first)
{
    QString error;
    // The username joins the lower-case first name and the id's first eight characters, so "Ada"
    // gives "ada_" plus those eight. The three values are filled in by one arg call, so a percent
    // sign inside a value is not expanded again.
    ASSERT_TRUE(orvanta::testing::sharedBackend()->runSql(
        QStringLiteral(
            "INSERT INTO public.sharing_profiles (user_id, first_name, last_name, username, discoverable)"
            " VALUES ('%1', '%2', 'Tester', '%3', false);")
            .arg(account.id, QLatin1String(first),
                QString::fromLatin1(first).toLower() + QLatin1Char('_') + account.id.left(8)),
        &error))
        << error.toStdString();
}

} // namespace

TEST(JourneyGroupPageEndToEnd, CreateInviteAcceptOpenAndDelete)
{
    StandInAccount ada = signedInAccount("ada");
    StandInAccount ben = signedInAccount("ben");
    addSharingProfile(ada, "Ada");
    addSharingProfile(ben, "Ben");

    // Ada creates the group on the groups page; its page opens at once.
    Desk adaDesk;
    adaDesk.openGroups(ada.store.get());
    ASSERT_TRUE(spinUntil([&] {
        auto* page = adaDesk.top<JourneyGroupsPage>();
        return page && page->loaded();
    }));
    adaDesk.find(QStringLiteral("new-journey-group"))->click();
    ASSERT_TRUE(
        spinUntil([&] { return adaDesk.find<TextField>(QStringLiteral("journey-group-name")) != nullptr; }));
    adaDesk.find<TextField>(QStringLiteral("journey-group-name"))->setText(QStringLiteral("Lisbon"));
    adaDesk.find(QStringLiteral("journey-create-group"))->click();
    ASSERT_TRUE(spinUntil([&] {
        auto* page = adaDesk.top<JourneyGroupPage>();
        return page && page->group();
    })) << "the new group's page did not open";
    // A copy, because the page it comes from is popped further down while the id is still needed.
    JourneyGroup group = *adaDesk.top<JourneyGroupPage>()->group();
    EXPECT_EQ(group.name(), QStringLiteral("Lisbon"));
    EXPECT_EQ(adaDesk.top<JourneyGroupPage>()->title(), QStringLiteral("Lisbon"));

    // The invitation goes straight through Ada's store, without a screen, since the test is about
    // the receiving side.
    const JourneyGroups adaGroups(ada.store.get());
    Json invite = Json::object();
    invite["recipient"] = toJson(ben.id);
    invite["role"] = "editor";
    invite["expenses_only"] = false;
    // The answer replaces the copy, so group holds what the invite returned; the change gets its
    // own new request id.
    group = await(adaGroups.change(
        group, QStringLiteral("invite"), invite, QUuid::createUuid().toString(QUuid::WithoutBraces)));

    // Ben's notice counts the invitation and leads to the groups page, where he accepts it.
    Desk benDesk;
    // The callback starts the groups page detached and finishes without suspending. It refers to
    // benDesk and ben, which both live to the end of the test.
    auto* notice = benDesk.links.journeyInvitesNotice(
        JourneyInvitesNoticeArgs { ben.store.get(), [&benDesk, &ben]() -> QCoro::Task<void> {
                                      benDesk.openGroups(ben.store.get());
                                      co_return;
                                  } });
    ASSERT_NE(notice, nullptr);
    // The layout makes the notice a child of home, which puts it inside the root that isVisibleTo
    // is asked about below.
    benDesk.home->layout()->addWidget(notice);
    auto* shown = static_cast<JourneyInvitesNotice*>(notice);
    ASSERT_TRUE(spinUntil([&] { return shown->count() == 1 && shown->isVisibleTo(&benDesk.root); }));
    // The notice's row is opened with the Return key instead of a click; sendEvent delivers it
    // directly, so no keyboard focus is needed, and the event may live on the stack.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(shown->row(), &enter);
    // Accept buttons carry the group's id in their name, so this finds the one for Ada's group.
    const QString acceptName = QStringLiteral("journey-accept-") + group.id();
    ASSERT_TRUE(spinUntil([&] { return benDesk.find(acceptName) != nullptr; }));
    benDesk.find(acceptName)->click();
    ASSERT_TRUE(spinUntil([&] {
        auto* page = benDesk.top<JourneyGroupPage>();
        return page && page->group();
    })) << "accepting did not open the group";
    // The role Ben sees is the one Ada's invite named.
    EXPECT_EQ(benDesk.top<JourneyGroupPage>()->group()->role(), QStringLiteral("editor"));
    EXPECT_EQ(benDesk.top<JourneyGroupPage>()->title(), QStringLiteral("Lisbon"));

    // Ada goes back to the list and deletes the group; neither list holds it afterwards.
    adaDesk.navigator->pop();
    // Popping uncovers the list page again; the deletion waits until that page is idle and knows
    // the new group.
    ASSERT_TRUE(spinUntil([&] {
        auto* page = adaDesk.top<JourneyGroupsPage>();
        return page && !page->busy() && !page->refreshing() && page->entry(group.id());
    }));
    auto* groupsPage = adaDesk.top<JourneyGroupsPage>();
    const QList<Json> rows = groupsPage->groups();
    ASSERT_EQ(rows.size(), 1);
    // Detached because the deletion waits for its confirmation dialog; awaiting it here would keep
    // the test from ever clicking the button.
    runDetached(groupsPage->deleteGroup(rows[0]));
    ASSERT_TRUE(spinUntil([&] { return adaDesk.find(QStringLiteral("journey-confirm-delete")) != nullptr; }));
    adaDesk.find(QStringLiteral("journey-confirm-delete"))->click();
    ASSERT_TRUE(spinUntil([&] { return !groupsPage->deleting() && groupsPage->groups().isEmpty(); }));
    // Both users' lists are asked for afresh through their stores, so the check does not rest on
    // what a page still shows.
    EXPECT_TRUE(await(adaGroups.list()).isEmpty());
    EXPECT_TRUE(await(JourneyGroups(ben.store.get()).list()).isEmpty());
}
