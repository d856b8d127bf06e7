// The invitation page: its title, the user search and its ordering, and the request ids of
// repeated invitations, against a data layer whose answers can be held back.
#include "core/clock.h"
#include "core/errors.h"
#include "journeys/ui/journey_group_result.h"
#include "journeys/ui/journey_invite_page.h"
#include "localization_scope.h"
#include "services/places_store_fake.h"
#include "support/page_dump.h"
#include "support/spin_until.h"
#include "support/task_capture.h"
#include "support/task_wait.h"
#include "toolkit/app_bar.h"
#include "toolkit/navigator.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::waitForTask;

namespace {

// Drives the real invitation page inside a navigator, with an in-memory store answering its calls.
// Host opens the page over a base route, and tests then set a query, search and invite through the
// page's own methods. Calls leave two traces: the store's travels list, which finds() filters for
// user searches, and sentActions for group actions. To keep an answer back, a test places an
// unfinished completion in the store's holds before starting the call, and sets its value to let
// the call go on.
Json J(const char* text)
{
    return Json::parse(text);
}

// The tour is optional because the page's title depends on whether the group has one. The revision
// 4 comes back as "expected" in the invitation that is sent.
Json groupJson(bool withTour = false)
{
    Json group = J(
        R"({"id":"g1","name":"Alps","currency":"EUR","role":"owner","my_id":"m1","closed":false,"revision":4,
        "members":[{"id":"m1","name":"Ada","role":"owner","status":"accepted"}],"body":{"entries":[]}})");
    if (withTour)
        group["body"]["tour"] = J(R"({"name":"Alps tour","tour_stops":[]})");
    return group;
}

// Holds back the answers of one kind of operation until released.
struct HoldingStore : InMemoryPlacesStore {
    // One completion for each kind of operation. While it is unfinished, every call of that kind
    // waits on it, and a single setValue releases them all.
    std::map<TravelOperation, Completion<void>> holds;

    // The wait comes before the base call, so a held operation is answered, and added to
    // sentActions, only after its release.
    QCoro::Task<Json> travel(
        TravelOperation operation, Json arguments = Json::object(), TravelCallbacks callbacks = {}) override
    {
        // A missing or finished entry lets the call straight through, so a released hold may stay
        // in the map. The wait is on a copy, which setValue on the map's entry still ends.
        if (auto hold = holds.find(operation); hold != holds.end() && !hold->second.isDone())
            co_await Completion<void>(hold->second);
        co_return co_await InMemoryPlacesStore::travel(operation, std::move(arguments), std::move(callbacks));
    }
};

struct Host {
    QWidget root;
    Navigator* navigator;
    HoldingStore store;
    FakeClock clock;
    std::vector<Json> sentActions;
    // Answers the group actions other than "get". When unset, the plain group is returned; it may
    // throw to play a failing backend.
    std::function<Json(const Json&)> onAction;

    Host()
    {
        installLocalizations(&root);
        auto* layout = new QVBoxLayout(&root);
        navigator = new Navigator(&root);
        layout->addWidget(navigator);
        // A base route for the invitation page to lie on, so that popping the page leaves the
        // navigator with something to show.
        navigator->pushRoute(new Route(new QWidget, Route::Kind::page, QStringLiteral("group")));
        // A fixed size keeps the layout the same from run to run, which the page dump in the last
        // test relies on.
        root.resize(480, 800);
        root.show();
        store.onTravel = [this](TravelOperation operation, const Json& arguments) -> std::optional<Json> {
            if (operation == TravelOperation::findUsers) {
                const QString query = toQString(arguments["query"]);
                // The first id contains the query, so a result list shows which search it belongs
                // to. The second row has user_id in place of id, and the third has neither, so the
                // page must skip it.
                return Json::array({ Json { { "id", ("u-" + query).toStdString() },
                                         { "display_name", query.toStdString() }, { "username", "x" } },
                    J(R"({"user_id":"u9","username":"nine"})"), J(R"({"display_name":"No id"})") });
            }
            if (operation == TravelOperation::journey) {
                // Recorded before answering, so an action whose answer throws is still counted.
                sentActions.push_back(arguments);
                // Always succeeds, whatever onAction does, so that a failing invitation does not
                // also break loading the group.
                if (arguments["action"] == "get")
                    return groupJson();
                return onAction ? onAction(arguments) : groupJson();
            }
            return std::nullopt;
        };
    }

    struct Opened {
        JourneyInvitePage* page;
        // Receives the value the page closes with; its done flag stays false while the page is
        // open.
        std::shared_ptr<Captured<QVariant>> result;
    };

    // Pushes a new page and lets its first steps run before returning. The page pointer is not
    // owning and should not be used once the route has been popped.
    Opened open(bool expensesOnly = true, bool withTour = false)
    {
        JourneyInviteArgs args;
        args.groups = JourneyGroups(&store, &clock);
        args.group = groupJson(withTour);
        args.expensesOnly = expensesOnly;
        args.clock = &clock;
        auto* page = new JourneyInvitePage(std::move(args), navigator);
        auto result = capture(navigator->push(new Route(page, Route::Kind::page, QStringLiteral("invite"))));
        settle();
        return { page, result };
    }

    // Turns the event loop a fixed number of times; it suits places with no condition to wait for,
    // such as checking that something did not happen.
    static void settle()
    {
        for (int i = 0; i < 6; ++i)
            QCoreApplication::processEvents();
    }

    QList<Json> finds() const
    {
        QList<Json> found;
        for (const auto& [operation, arguments] : store.travels)
            if (operation == TravelOperation::findUsers)
                found << arguments;
        return found;
    }
};

// Goes through recipientId, because a row may carry its id as user_id: the "nine" row gives "u9".
QStringList resultIds(const JourneyInvitePage* page)
{
    QStringList ids;
    for (const Json& row : page->results())
        ids << JourneyInvitePage::recipientId(row);
    return ids;
}

} // namespace

TEST(JourneyInvitePage, TitleSaysWhatTheInvitationCovers)
{
    Host host;
    // The tour title needs both a tour in the group and an invitation that is not limited to
    // expenses, so two of the three cases fall back to the group title.
    const struct {
        const char* what;
        bool expensesOnly;
        bool withTour;
        QString title;
    } cases[] = {
        { "expenses only in a group with a tour", true, true, "Group invitation" },
        { "the tour too", false, true, "Group tour invitation" },
        { "the tour too, but the group has none", false, false, "Group invitation" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Host::Opened opened = host.open(c.expensesOnly, c.withTour);
        EXPECT_EQ(opened.page->title(), c.title);
        EXPECT_EQ(opened.page->findChild<AppBar*>()->title(), c.title);
        // The label follows the argument alone: the third case has the same title as the first but
        // no label.
        EXPECT_EQ(opened.page->findChild<QLabel*>(QStringLiteral("journey-invite-expenses-only")) != nullptr,
            c.expensesOnly);
        // Returns to the base route, so that the next case does not pile its page on this one.
        host.navigator->pop();
        Host::settle();
    }
}

TEST(JourneyInvitePage, SearchesFromTwoCharactersAndTheNewestSearchWins)
{
    Host host;
    const Host::Opened opened = host.open();
    JourneyInvitePage* page = opened.page;
    // Two characters as typed, but only one after trimming, so no search may go out.
    page->setQuery(QStringLiteral("a "));
    waitForTask(page->search());
    EXPECT_TRUE(host.finds().isEmpty());

    // Has to be in place before the first search starts, so that both searches are under way at
    // once.
    host.store.holds[TravelOperation::findUsers] = Completion<void>();
    page->setQuery(QStringLiteral(" ab "));
    // Only tracked and not waited for, since it cannot end before the release.
    auto first = trackEnd(page->search());
    page->setQuery(QStringLiteral("abc"));
    auto second = trackEnd(page->search());
    Host::settle();
    EXPECT_TRUE(page->searching());
    host.store.holds[TravelOperation::findUsers].setValue();
    orvanta::test::spinUntil([&] { return *first && *second; }, 5000);
    // Both searches reach the store: the older one is not cancelled, only its answer is ignored.
    ASSERT_EQ(host.finds().size(), 2);
    // The blanks around " ab " are trimmed before sending.
    EXPECT_EQ(host.finds()[0], J(R"({"query":"ab"})"));
    EXPECT_EQ(resultIds(page), QStringList({ "u-abc", "u9" }))
        << "the older answer is dropped, a row without id is skipped";
    EXPECT_FALSE(page->searching());
    EXPECT_NE(page->findChild<QAbstractButton*>(QStringLiteral("journey-invite-u9")), nullptr);
}

TEST(JourneyInvitePage, ASearchEndingDuringAnInvitationLeavesItsButtonsDisabled)
{
    Host host;
    const Host::Opened opened = host.open(false, true);
    JourneyInvitePage* page = opened.page;
    page->setQuery(QStringLiteral("ben"));
    waitForTask(page->search());
    // Set only after the page is open and the first search is done, so that nothing but the
    // invitation gets stuck.
    host.store.holds[TravelOperation::journey] = Completion<void>();
    auto inviting = trackEnd(page->invite(page->results().first()));
    Host::settle();
    // User searches are not held, so this one finishes while the invitation still waits. The
    // button is looked up afterwards, because it must be disabled even if the new results replaced
    // the rows.
    waitForTask(page->search());
    Host::settle();
    EXPECT_TRUE(page->inviting());
    auto* button = page->findChild<QAbstractButton*>(QStringLiteral("journey-invite-u-ben"));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isEnabled());

    host.store.holds[TravelOperation::journey].setValue();
    // A successful invitation closes the page by itself, with the group from the answer as its
    // result.
    orvanta::test::spinUntil([&] { return opened.result->done; }, 5000);
    ASSERT_TRUE(opened.result->value);
    EXPECT_EQ(opened.result->value->value<JourneyGroupResult>().group["id"], "g1");
    ASSERT_EQ(host.sentActions.size(), 2u);
    // No role was chosen, so "editor" is the page's default.
    EXPECT_EQ(
        host.sentActions[1]["data"], J(R"({"recipient":"u-ben","role":"editor","expenses_only":false})"));
    EXPECT_EQ(host.sentActions[1]["expected"], 4);
}

TEST(JourneyInvitePage, ARetriedInvitationKeepsItsRequestIdPerRecipientAndRole)
{
    Host host;
    // Every invitation fails, which keeps the page open for the repeated attempts.
    host.onAction = [](const Json&) -> Json {
        throw BackendError(500, QStringLiteral("XX000"), QStringLiteral("down"));
    };
    const Host::Opened opened = host.open();
    JourneyInvitePage* page = opened.page;
    page->setQuery(QStringLiteral("ben"));
    waitForTask(page->search());
    // Copies of the rows, so they stay valid whatever the page does with its results. The row
    // without an id was skipped, which makes "u9" the last one.
    const Json ben = page->results().first();
    const Json nine = page->results().last();
    waitForTask(page->invite(ben));
    EXPECT_TRUE(page->failed());
    EXPECT_TRUE(page->findChild<QLabel*>(QStringLiteral("journey-invite-failed"))->isVisibleTo(page));
    waitForTask(page->invite(ben));
    page->chooseRole(QStringLiteral("viewer"));
    waitForTask(page->invite(ben));
    waitForTask(page->invite(nine));
    QStringList requests;
    // Filtered by action, as sentActions also holds the "get" calls.
    for (const Json& envelope : host.sentActions)
        if (envelope["action"] == "invite")
            requests << toQString(envelope["request"]);
    ASSERT_EQ(requests.size(), 4);
    // The four attempts are ben with the default role twice, ben as viewer, then nine as viewer.
    // Only the first two are the same invitation, so only they share a request id.
    EXPECT_EQ(requests[0], requests[1]);
    EXPECT_NE(requests[1], requests[2]) << "another role";
    // The viewer role is still chosen here, so the recipient is the only difference between these
    // two.
    EXPECT_NE(requests[2], requests[3]) << "another user";
    EXPECT_EQ(host.sentActions.back()["data"]["recipient"], "u9");
    // The page does not close on failure, so the user can try again.
    EXPECT_FALSE(opened.result->done);
}

TEST(JourneyInvitePage, AUserWithoutAProfileShowsTheAddressThatFoundThem)
{
    Host host;
    // The capture copies the old handler before the assignment replaces it, so the last line calls
    // the Host's answers and not this lambda again.
    host.store.onTravel = [previous = host.store.onTravel](
                              TravelOperation operation, const Json& arguments) -> std::optional<Json> {
        // The row does carry a "name", but the page must not show it: with display name and
        // username both null, the label falls back to the trimmed query.
        if (operation == TravelOperation::findUsers)
            return Json::array({ J(R"({"id":"u5","name":"Orvanta","display_name":null,"username":null})") });
        return previous(operation, arguments);
    };
    const Host::Opened opened = host.open(true, true);
    opened.page->setQuery(QStringLiteral(" dana@example.org "));
    waitForTask(opened.page->search());
    Host::settle();
    auto* name = opened.page->findChild<QLabel*>(QStringLiteral("journey-invite-name-u5"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("dana@example.org"));
}

TEST(JourneyInvitePage, PictureWithResults)
{
    Host host;
    const Host::Opened opened = host.open(true, true);
    opened.page->setQuery(QStringLiteral("ben"));
    waitForTask(opened.page->search());
    Host::settle();
    auto* name = opened.page->findChild<QLabel*>(QStringLiteral("journey-invite-name-u9"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("nine")) << "a row without display name shows the username";
    // Compares the whole window, base route included, with the stored dump, so a deliberate change
    // of layout needs a new dump.
    EXPECT_TRUE(orvanta::test::matchesPageDump(host.root, QStringLiteral("journey-invite-page")));
}
