// Two users against the stand-in, through the screens: the owner creates a group tour with one
// invitee from the tour editor (found through the user search), and the invitee finds the
// invitation; then the owner turns a personal tour into a group tour from its page, copies it under
// a new name, and a copy name that another of her groups uses is refused.
#include "journeys/journey_groups.h"
#include "journeys/ui/journey_group_page.h"
#include "links/neighbour_links.h"
#include "links/tours.h"
#include "localization_scope.h"
#include "models/tour.h"
#include "root/fill_neighbour_links.h"
#include "shared_backend.h"
#include "support/spin_until.h"
#include "support/stand_in_account.h"
#include "support/store_support.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"
#include "tours/ui/tour_detail.h"
#include "tours/ui/tour_editor.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::test;
using supabase::test::await;

namespace {

// A window with a navigator, a blank home page as its first route and a snackbar messenger, joined
// to the neighbour links so that the tour editor and the tour page open as routes over the home.
// The home alone is depth 1, and a page opened from it makes depth 2; the tests use these depths
// to tell which pages have closed.
struct Desk {
    QWidget root;
    Navigator* navigator = nullptr;
    QWidget* home = nullptr;
    SnackbarMessenger* messenger = nullptr;
    NeighbourLinks links;

    // The address of links is handed to install(), so the links must stay where they are. They do:
    // a QWidget can't be copied or moved, and so neither can a Desk.
    Desk()
    {
        installLocalizations(&root);
        fillNeighbourLinks(links);
        NeighbourLinks::install(&root, &links);
        auto* layout = new QVBoxLayout(&root);
        navigator = new Navigator(&root);
        layout->addWidget(navigator);
        home = new QWidget;
        new QVBoxLayout(home);
        navigator->pushRoute(new Route(home, Route::Kind::page, QStringLiteral("home")));
        messenger = new SnackbarMessenger(&root);
        root.resize(520, 960);
        root.show();
    }

    // Gives null both when there is no route and when the top page is of another type, so waiting
    // for a non-null result means waiting for that page to arrive.
    template <typename T> T* top() const
    {
        Route* route = navigator->currentRoute();
        return route ? qobject_cast<T*>(route->content()) : nullptr;
    }

    template <typename T = QAbstractButton> T* find(const QString& name) const
    {
        // A widget dropped with deleteLater() stays a child of root until its deferred delete
        // event is handled. Flushing those events first keeps a closed dialog or a replaced button
        // from being found by its name.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return root.findChild<T*>(name);
    }

    template <typename T = QAbstractButton> T* waitFor(const QString& name) const
    {
        // Waits for the widget to be enabled as well as present, because click() on a disabled
        // button does nothing. After a timeout it returns what is there: null, or a widget that is
        // still disabled.
        spinUntil([&] { return find<T>(name) != nullptr && find<T>(name)->isEnabled(); });
        return find<T>(name);
    }

    void backTo(int depth)
    {
        while (navigator->depth() > depth)
            navigator->pop();
        spinUntil([&] { return navigator->depth() == depth; });
    }
};

// Writes the profile straight into the table, so no profile screen has to be driven first. A
// failed ASSERT in here leaves this helper, not the calling test.
void addSharingProfile(const StandInAccount& account, const QString& first, const QString& username)
{
    QString error;
    ASSERT_TRUE(orvanta::testing::sharedBackend()->runSql(
        QStringLiteral(
            "INSERT INTO public.sharing_profiles (user_id, first_name, last_name, username, discoverable)"
            " VALUES ('%1', '%2', 'Tester', '%3', false);")
            .arg(account.id, first, username),
        &error))
        << error.toStdString();
}

// A row that is not an object, or one without the key, gives an empty string instead of an
// exception from value().
QString text(const Json& row, const char* key)
{
    return QString::fromStdString(row.is_object() ? row.value(key, std::string()) : std::string());
}

} // namespace

TEST(GroupTourCreationEndToEnd, EditorCreatesWithAnInviteeAndATourIsConvertedThenCopied)
{
    // The accounts are declared before the desk, so they are destroyed after it: the pages are
    // given raw pointers to these stores.
    StandInAccount ada = signedInAccount("tour-group-ada");
    StandInAccount ben = signedInAccount("tour-group-ben");
    // The backend is shared, so a part of the account id goes into the username. The search below
    // types this full name.
    const QString benName = QStringLiteral("ben_") + ben.id.left(8);
    addSharingProfile(ada, QStringLiteral("Ada"), QStringLiteral("ada_") + ada.id.left(8));
    addSharingProfile(ben, QStringLiteral("Ben"), benName);
    Desk desk;

    // A new group tour with Ben as its one invitee, from the tour editor.
    TourEditorArgs editorArgs;
    editorArgs.store = ada.store.get();
    editorArgs.initialName = QStringLiteral("Douro");
    editorArgs.initialStops
        = { TourStop(manualPlace(QStringLiteral("Porto"), 41.1579, -8.6291), std::nullopt, std::nullopt, 1) };
    // Started without awaiting it, since the test has to go on and work the editor while it is
    // open.
    runDetached(desk.links.tourEditor(desk.home, editorArgs));
    ASSERT_TRUE(spinUntil([&] { return desk.top<TourEditor>() != nullptr; }));
    TourEditor* editor = desk.top<TourEditor>();
    ASSERT_NE(desk.waitFor(QStringLiteral("group-tour-switch")), nullptr);
    desk.find(QStringLiteral("group-tour-switch"))->click();
    ASSERT_TRUE(spinUntil([&] { return editor->groupTour(); }));
    auto* search = desk.waitFor<QLineEdit>(QStringLiteral("group-invite-search"));
    ASSERT_NE(search, nullptr);
    search->setText(benName);
    // The button's name holds Ben's id, so its appearance proves that the search found this
    // account and not a similar name.
    const QString add = QStringLiteral("add-group-invite-") + ben.id;
    ASSERT_NE(desk.waitFor(add), nullptr) << "Ben was not found by his username";
    desk.find(add)->click();
    ASSERT_TRUE(spinUntil([&] { return editor->recipients().size() == 1; }));
    EXPECT_NE(desk.find<QWidget>(QStringLiteral("group-invite-") + ben.id), nullptr);
    desk.find(QStringLiteral("save-tour"))->click();
    // The test pops nothing itself here, so depth 1 means that the editor closed on its own after
    // saving.
    ASSERT_TRUE(spinUntil([&] { return desk.navigator->depth() == 1; }, 20000)) << "the editor did not close";

    const QList<Json> invitations = await(JourneyGroups(ben.store.get()).list(QStringLiteral("invitations")));
    ASSERT_EQ(invitations.size(), 1);
    const QList<Json> adaGroups = await(JourneyGroups(ada.store.get()).list());
    ASSERT_EQ(adaGroups.size(), 1);
    EXPECT_EQ(text(adaGroups[0], "name"), QStringLiteral("Douro"));
    // The list is const, and operator[] on a const Json needs the key to exist, so contains() has
    // to be asked first.
    EXPECT_TRUE(adaGroups[0].contains("tour") && adaGroups[0]["tour"].is_object());
    // This also prepares the size check after Lisbon is saved: a single personal tour can then
    // only be Lisbon.
    EXPECT_TRUE(await(ada.store->loadTours()).isEmpty()) << "a group tour, not a personal one";

    // A personal tour becomes a group tour from its page.
    QList<Json> rows
        = { TourStop(manualPlace(QStringLiteral("Belém"), 38.6916, -9.2160), std::nullopt, std::nullopt, 1)
                  .toJson(0) };
    await(ada.store->saveTour(QStringLiteral("Lisbon"), 1, QStringLiteral("walking"), QStringLiteral("🚋"),
        rows, std::nullopt, Json::object()));
    const QList<Json> tours = await(ada.store->loadTours());
    ASSERT_EQ(tours.size(), 1);
    TourDetailArgs detailArgs;
    detailArgs.store = ada.store.get();
    detailArgs.tour = tours[0];
    runDetached(desk.links.tourDetail(desk.home, detailArgs));
    ASSERT_TRUE(spinUntil([&] { return desk.top<TourDetail>() != nullptr; }));

    // Works the conversion dialog from the tour page, which must be on top. Without a name the
    // dialog's first choice stands and the tour itself is converted; with a name the copy choice
    // is taken and the name typed.
    const auto convert = [&](const std::optional<QString>& copyName) {
        ASSERT_NE(desk.waitFor(QStringLiteral("tour-detail-group")), nullptr);
        // Removes an older message, so that the refusal awaited after a copy is sure to come from
        // that copy.
        desk.messenger->clear();
        desk.find(QStringLiteral("tour-detail-group"))->click();
        ASSERT_NE(desk.waitFor(QStringLiteral("confirm-tour-conversion")), nullptr);
        if (copyName) {
            desk.find(QStringLiteral("tour-conversion-copy"))->click();
            desk.find<QLineEdit>(QStringLiteral("tour-conversion-copy-name"))->setText(*copyName);
        }
        desk.find(QStringLiteral("confirm-tour-conversion"))->click();
    };

    convert(std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return desk.top<JourneyGroupPage>() != nullptr; }, 20000));
    EXPECT_EQ(desk.top<JourneyGroupPage>()->title(), QStringLiteral("Lisbon"));
    // Leaves the home and the tour page, where the next conversion starts.
    desk.backTo(2);

    // The spaces around the name are there on purpose: the group must be titled without them.
    convert(QStringLiteral(" Lisbon by tram "));
    ASSERT_TRUE(spinUntil([&] { return desk.top<JourneyGroupPage>() != nullptr; }, 20000));
    EXPECT_EQ(desk.top<JourneyGroupPage>()->title(), QStringLiteral("Lisbon by tram"));
    desk.backTo(2);

    // Douro is another of Ada's groups: the dialog lets the name through, the backend refuses it.
    convert(QStringLiteral("douro"));
    // The name typed was "douro" and the existing group is "Douro", so names that differ only in
    // case count as the same.
    ASSERT_TRUE(spinUntil(
        [&] { return desk.messenger->currentText() == QStringLiteral("Choose a different name."); }, 20000));
    EXPECT_NE(desk.top<TourDetail>(), nullptr);

    QStringList names;
    for (const Json& row : await(JourneyGroups(ada.store.get()).list()))
        names << text(row, "name");
    // Sorted so that the order of the backend's rows doesn't matter. Three names also show that
    // the refused copy left no group behind.
    names.sort();
    EXPECT_EQ(names, (QStringList { "Douro", "Lisbon", "Lisbon by tram" }));
    desk.backTo(1);
}
