// Two users against the stand-in: the owner creates a group tour with one invitee, who finds the
// invitation in the Tours tab, accepts it and opens the group's tour from its row.
#include "journeys/journey_groups.h"
#include "links/neighbour_links.h"
#include "links/tours.h"
#include "localization_scope.h"
#include "models/tour.h"
#include "root/fill_neighbour_links.h"
#include "shared_backend.h"
#include "support/spin_until.h"
#include "support/stand_in_account.h"
#include "support/store_support.h"
#include "toolkit/app_bar.h"
#include "toolkit/navigator.h"
#include "tours/ui/tour_detail.h"
#include "tours/ui/tours_page.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QUuid>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::test;
using supabase::test::await;

namespace {

// The username is the first name in lower case, an underscore and the first eight characters of
// the account id, which keeps runs on the shared backend apart.
void addSharingProfile(const StandInAccount& account, const char* first)
{
    QString error;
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

TEST(GroupToursSectionEndToEnd, TheInviteeAcceptsInTheToursTabAndOpensTheTour)
{
    StandInAccount ada = signedInAccount("group-tours-ada");
    StandInAccount ben = signedInAccount("group-tours-ben");
    addSharingProfile(ada, "Ada");
    // Accepting an invitation asks for a sharing profile first, so Ben needs his before he presses
    // accept.
    addSharingProfile(ben, "Ben");

    Json tour = Json::object();
    tour["name"] = "Douro";
    tour["duration_days"] = 2;
    tour["mode"] = "driving";
    tour["icon"] = "tour:default";
    tour["tour_stops"] = Json::array(
        { TourStop(manualPlace(QStringLiteral("Porto"), 41.1579, -8.6291), std::nullopt, std::nullopt, 1)
                .toJson(0) });
    // Created through the service and not the editor, since this test is about the invitee's side.
    // Ben is the one invitee, and the role "editor" given here is what his row later shows as
    // "Collaborator".
    const JourneyGroup group
        = await(JourneyGroups(ada.store.get())
                    .createTour(tour, { ben.id }, QStringLiteral("en"), QStringLiteral("editor"),
                        QUuid::createUuid().toString(QUuid::WithoutBraces), std::nullopt));

    // Ben's Tours tab, as the home builds it.
    QWidget root;
    installLocalizations(&root);
    NeighbourLinks links;
    fillNeighbourLinks(links);
    NeighbourLinks::install(&root, &links);
    auto* layout = new QVBoxLayout(&root);
    auto* navigator = new Navigator(&root);
    layout->addWidget(navigator);
    auto* home = new QWidget;
    new QVBoxLayout(home);
    navigator->pushRoute(new Route(home, Route::Kind::page, QStringLiteral("home")));
    root.resize(480, 900);
    root.show();
    ToursPageArgs args;
    args.store = ben.store.get();
    auto* page = qobject_cast<ToursPage*>(links.toursPage(args));
    ASSERT_NE(page, nullptr);
    // The page goes into the home's own layout and not on a route, so the depth stays 1 until
    // something opens over it.
    home->layout()->addWidget(page);

    const QString accept = QStringLiteral("accept-group-tour-") + group.id();
    const QString row = QStringLiteral("group-tour-") + group.id();
    // Finds by name only and returns a plain QWidget. The static casts below are valid because
    // those names belong to buttons.
    auto find = [&root](const QString& name) { return root.findChild<QWidget*>(name); };
    ASSERT_TRUE(spinUntil([&] { return find(accept) != nullptr; }, 15000)) << "the invitation is listed";
    EXPECT_EQ(find(row), nullptr) << "no group row before the answer";

    static_cast<QAbstractButton*>(find(accept))->click();
    ASSERT_TRUE(spinUntil([&] { return find(row) != nullptr; }, 15000)) << "accepting lists the group tour";
    EXPECT_EQ(find(accept), nullptr);
    // Runs at once and gives the first label in the row that has this text, or null. The row is
    // known to exist from the wait above.
    auto* roleLabel = [&]() -> QLabel* {
        for (QLabel* label : find(row)->findChildren<QLabel*>())
            if (label->text() == QStringLiteral("Collaborator"))
                return label;
        return nullptr;
    }();
    EXPECT_NE(roleLabel, nullptr) << "Ben joined as the role Ada chose";

    // The row's sheet leads to the tour, read afresh from the backend.
    QWidget* card = find(row);
    // Opens the row by keyboard. The key event is sent to the card itself, so it arrives even when
    // the window system has not made the window active.
    card->setFocus();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(card, &enter);
    ASSERT_TRUE(spinUntil([&] { return find(QStringLiteral("group-open-tour")) != nullptr; }, 5000));
    // Ben may edit because his role is editor and the group is not closed.
    EXPECT_EQ(static_cast<QAbstractButton*>(find(QStringLiteral("group-open-tour")))->text(),
        QStringLiteral("View and edit tour"));
    static_cast<QAbstractButton*>(find(QStringLiteral("group-open-tour")))->click();
    // Set anew at each poll, so when the wait succeeds it holds the page that is on top at that
    // moment.
    TourDetail* detail = nullptr;
    ASSERT_TRUE(spinUntil(
        [&] {
            Route* top = navigator->currentRoute();
            detail = top ? qobject_cast<TourDetail*>(top->content()) : nullptr;
            return detail != nullptr;
        },
        15000));
    EXPECT_EQ(detail->findChild<AppBar*>()->title(), QStringLiteral("Douro"));
    // The tour sent above has no id of its own; the tour page gets it under the id of its group.
    EXPECT_EQ(QString::fromStdString(detail->args().tour.value("id", std::string())), group.id());

    // One pop reaches the home, which shows that the row's sheet did not stay in the stack below
    // the tour page.
    navigator->pop();
    ASSERT_TRUE(spinUntil([&] { return navigator->depth() == 1; }));
}
