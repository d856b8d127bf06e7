// Two users against the stand-in: the owner links one of her own tours to the group from the group
// page, and an editor edits the group's tour from its detail, which then shows the saved tour.
#include "journeys/journey_groups.h"
#include "journeys/ui/journey_group_page.h"
#include "links/journeys.h"
#include "links/neighbour_links.h"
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
#include "tours/ui/tour_editor.h"

#include <QAbstractButton>
#include <QUuid>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::test;
using supabase::test::await;

namespace {

// Takes a group's tour through its life with two signed-in accounts over one backend. The test
// first prepares the data through the services: a group, an accepted editor and one saved tour.
// GroupDesk then builds a window per user and opens the group page in it. Pages load on the event
// loop, so each step waits with spinUntil for a widget or a route before touching it, and each
// step needs the state the one before it left.
QString freshId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// One user's window on the group's page, with the links the root fills.
struct GroupDesk {
    // Declared before root, so it is destroyed after it: root and its pages keep the address of
    // these links while they live.
    NeighbourLinks links;
    QWidget root;
    Navigator* navigator = nullptr;

    GroupDesk(PlacesStore* store, const QString& groupId)
    {
        installLocalizations(&root);
        fillNeighbourLinks(links);
        NeighbourLinks::install(&root, &links);
        auto* layout = new QVBoxLayout(&root);
        navigator = new Navigator(&root);
        layout->addWidget(navigator);
        // An empty bottom route. The group page is opened from its content, and leave() stops when
        // it is the one left.
        navigator->pushRoute(new Route(new QWidget, Route::Kind::page, QStringLiteral("home")));
        root.resize(480, 900);
        root.show();
        JourneyGroupPageArgs args;
        args.groupId = groupId;
        args.store = store;
        args.initialTab = JourneyGroupPage::tour;
        // Starts the coroutine without waiting for it, so page() may still be null when the
        // constructor returns and callers have to spin.
        runDetached(links.journeyGroupPage(navigator->currentRoute()->content(), args));
    }

    JourneyGroupPage* page() const { return root.findChild<JourneyGroupPage*>(); }

    // Null when another kind of page is on top, which lets a wait on it tell that the expected
    // route has arrived.
    template <typename T> T* top() const
    {
        Route* route = navigator->currentRoute();
        return route ? qobject_cast<T*>(route->content()) : nullptr;
    }

    QAbstractButton* button(const QString& name) const { return root.findChild<QAbstractButton*>(name); }

    // Pops down to the home route, then waits until the group page is really gone, since a popped
    // page may be deleted later than the pop.
    void leave()
    {
        while (navigator->depth() > 1)
            navigator->pop();
        spinUntil([&] { return !page(); });
    }
};

} // namespace

TEST(JourneyGroupTourEndToEnd, LinkedOwnTourIsEditedByAnEditorThroughTheDetail)
{
    StandInAccount ada = signedInAccount("group-tour-ada");
    StandInAccount ben = signedInAccount("group-tour-ben");
    const JourneyGroups adaGroups(ada.store.get());
    JourneyGroup group = await(adaGroups.create(QStringLiteral("Porto"), QStringLiteral("EUR"), freshId()));
    Json invite = Json::object();
    invite["recipient"] = toJson(ben.id);
    invite["role"] = "editor";
    invite["expenses_only"] = false;
    // Keeps the returned group, because a change is made against the revision of the group passed
    // in.
    group = await(adaGroups.change(group, QStringLiteral("invite"), invite, freshId()));
    // The call goes through Ben's own store, so the acceptance comes from the invited account.
    await(JourneyGroups(ben.store.get())
              .call(QStringLiteral("accept"), Json::object(), std::nullopt, group.id()));

    const QList<TourStop> stops = { TourStop(manualPlace(QStringLiteral("Porto"), 41.1579, -8.6291),
                                        std::nullopt, std::nullopt, 1),
        TourStop(manualPlace(QStringLiteral("Pinhão"), 41.1906, -7.5464), std::nullopt, std::nullopt, 2) };
    QList<Json> rows;
    for (int i = 0; i < stops.size(); ++i)
        rows.append(stops[i].toJson(i));
    await(ada.store->saveTour(QStringLiteral("Douro"), 2, QStringLiteral("driving"), QStringLiteral("🍇"),
        rows, std::nullopt, Json::object()));
    // The id is read back from the list, which relies on this being Ada's one saved tour.
    const QString ownTour
        = QString::fromStdString(await(ada.store->loadTours()).value(0).value("id", std::string()));
    ASSERT_FALSE(ownTour.isEmpty());

    // Ada links her tour from the group page's tour section.
    {
        GroupDesk desk(ada.store.get(), group.id());
        ASSERT_TRUE(spinUntil([&] { return desk.button(QStringLiteral("journey-link-tour")) != nullptr; }));
        desk.button(QStringLiteral("journey-link-tour"))->click();
        // Each offered tour has a button named after its id, so the click picks exactly the tour
        // saved above.
        const QString option = QStringLiteral("journey-link-tour-") + ownTour;
        ASSERT_TRUE(spinUntil([&] { return desk.button(option) != nullptr; }));
        desk.button(option)->click();
        ASSERT_TRUE(spinUntil([&] { return desk.page()->group() && desk.page()->group()->tour(); }));
        EXPECT_EQ(desk.page()->group()->tour()->value("name", std::string()), "Douro");
        EXPECT_NE(desk.button(QStringLiteral("journey-tour-details")), nullptr);
        desk.leave();
    }

    // Ben opens the detail, edits the name and comes back to a detail of the saved tour.
    GroupDesk desk(ben.store.get(), group.id());
    ASSERT_TRUE(spinUntil([&] { return desk.button(QStringLiteral("journey-tour-details")) != nullptr; }));
    desk.button(QStringLiteral("journey-tour-details"))->click();
    ASSERT_TRUE(spinUntil([&] { return desk.top<TourDetail>() != nullptr; }));
    TourDetail* first = desk.top<TourDetail>();
    // The detail's tour carries the group's id, not ownTour: Ben works on the group's tour and not
    // on Ada's saved row.
    EXPECT_EQ(QString::fromStdString(first->args().tour.value("id", std::string())), group.id());
    ASSERT_TRUE(spinUntil(
        [&] { return first->findChild<QAbstractButton*>(QStringLiteral("tour-edit")) != nullptr; }));
    first->findChild<QAbstractButton*>(QStringLiteral("tour-edit"))->click();
    ASSERT_TRUE(spinUntil([&] { return desk.top<TourEditor>() != nullptr; }, 10000));
    TourEditor* editor = desk.top<TourEditor>();
    editor->nameText()->setValue(QStringLiteral("Douro by train"));
    runDetached(editor->save());
    // The top route passes from the editor to a detail, so both the type and the new title are
    // checked; the old title "Douro" does not end the wait.
    ASSERT_TRUE(spinUntil(
        [&] {
            auto* detail = desk.top<TourDetail>();
            return detail && detail->findChild<AppBar*>()->title() == QStringLiteral("Douro by train");
        },
        15000));
    // Home, group page and detail make 3; a detail left under the new one would make 4.
    EXPECT_EQ(desk.navigator->depth(), 3) << "the new detail took the old one's place";
    // Read through Ada's service, so the new name must have reached the backend and not just Ben's
    // window.
    const JourneyGroup saved = await(adaGroups.get(group.id()));
    EXPECT_EQ(saved.tour()->value("name", std::string()), "Douro by train");
    desk.leave();
}
