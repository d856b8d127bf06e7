// The sharing page and the sharing history over an in-memory store: what each action sends, how
// bad answers are met, paging and the ids an ending sends back.
#include "app_localizations.h"
#include "localization_lookup.h"
#include "localization_scope.h"
#include "services/places_store_fake.h"
#include "sharing/nearby_users.h"
#include "sharing/ui/sharing_history_page.h"
#include "sharing/ui/tour_sharing_info.h"
#include "sharing/ui/tour_sharing_page.h"
#include "sharing/ui/tour_sharing_summary.h"
#include "sharing/ui/tour_sharing_swipe.h"
#include "support/spin_until.h"
#include "support/task_wait.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"
#include "ui/shared/archive_swipe_row.h"
#include "ui/shared/texts_of.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::waitForTask;

namespace {

// Two search results as the backend gives them: a user with a full profile, and one without, who
// carries the product name and a null username.
const Json kBea { { "id", "u-2" }, { "name", "Bea" }, { "username", "bea" } };
const Json kNoName { { "id", "u-3" }, { "name", "Orvanta" }, { "username", nullptr } };

// A window with a navigator, a snackbar messenger and a nearby service over an in-memory store and
// a clock moved by hand. The nearby service is declared last, so it is destroyed before the store,
// clock and lifecycle it was built with.
struct Host {
    QWidget root;
    Navigator* navigator;
    InMemoryPlacesStore store;
    FakeClock clock;
    AppLifecycle lifecycle;
    std::unique_ptr<NearbyUsers> nearby;

    Host()
    {
        // Comes before any page is made, since the pages take their texts from the widgets above
        // them.
        installLocalizations(&root);
        // Owned by the root widget through Qt's parent relation, so nothing here deletes it. The
        // tests find it again with maybeOf().
        new SnackbarMessenger(&root, &clock);
        auto* layout = new QVBoxLayout(&root);
        navigator = new Navigator(&root);
        layout->addWidget(navigator);
        // The page the sharing pages open from, so that closing one leaves it.
        navigator->pushRoute(new Route(new QWidget, Route::Kind::page, QStringLiteral("first")));
        root.resize(500, 900);
        lifecycle.report(LifecycleState::resumed);
        nearby = std::make_unique<NearbyUsers>(
            &store, [this] { return store.currentUser(); }, clock, lifecycle);
        NearbyUsersScope::install(&root, nearby.get());
        root.show();
        // Only what the pages send counts: the nearby service asked for its state once.
        store.travels.clear();
    }

    // Opens a sharing page on top of the first one and returns it. The route holds the page, so
    // the pointer is good only until the navigator pops it. The null value at the end of the
    // arguments means that no recipient is chosen beforehand.
    TourSharingPage* sharing(const QString& kind, const QString& id = QStringLiteral("t-1"))
    {
        TourSharingArgs args { &store, id, kind, QStringLiteral("Lisboa"), Json(nullptr) };
        auto* page = new TourSharingPage(args, navigator, clock);
        navigator->pushRoute(new Route(page, Route::Kind::page, QStringLiteral("sharing")));
        return page;
    }

    QStringList sent() const
    {
        QStringList names;
        for (const auto& [operation, arguments] : store.travels)
            names << travelOperationName(operation);
        return names;
    }
};

// Handling one event may post another, for instance when a finished task makes a page rebuild, so
// several rounds are run. It drains what is waiting but does not wait for real time to pass.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

// A tour goes out through share with a tour_id. The other kinds listed go through shareContent
// with an id and a kind. Permission, recipient id and label are sent for each of them.
TEST(TourSharingRequest, ShapesByKindPermissionAndLabel)
{
    const struct {
        QString kind;
        QString id;
        QString permission;
        Json recipient;
        QString search;
        TravelOperation operation;
        Json arguments;
    } cases[] = {
        { "tour", "t-1", "copy", kBea, "bea", TravelOperation::share,
            Json { { "tour_id", "t-1" }, { "permission", "copy" }, { "recipient_id", "u-2" },
                { "recipient_label", "Bea" } } },
        { "tag", "g-1", "view", kBea, "bea", TravelOperation::shareContent,
            Json { { "id", "g-1" }, { "kind", "tag" }, { "permission", "view" }, { "recipient_id", "u-2" },
                { "recipient_label", "Bea" } } },
        { "archive", "archive", "copy", kBea, "", TravelOperation::shareContent,
            Json { { "id", "archive" }, { "kind", "archive" }, { "permission", "copy" },
                { "recipient_id", "u-2" }, { "recipient_label", "Bea" } } },
        { "place", "p-1", "copy", kNoName, "  someone@example.org ", TravelOperation::shareContent,
            Json { { "id", "p-1" }, { "kind", "place" }, { "permission", "copy" }, { "recipient_id", "u-3" },
                { "recipient_label", "someone@example.org" } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind.toStdString());
        const TourSharingRequest request
            = tourSharingRequest(c.kind, c.id, c.permission, c.recipient, c.search);
        EXPECT_EQ(request.operation, c.operation);
        EXPECT_EQ(request.arguments, c.arguments);
    }
}

// The base address ends in a slash and the result must not contain a double one. The plus sign has
// to become %2B, because a bare plus in a query is often read as a space and the token would no
// longer match. The characters - and _ need no escaping.
TEST(TourSharingRequest, TheInviteLinkCarriesOnlyTheToken)
{
    const QUrl link
        = tourInviteLink(QUrl(QStringLiteral("https://backend.example.org/")), QStringLiteral("ab-_c+d"));
    EXPECT_EQ(link.toString(QUrl::FullyEncoded),
        QStringLiteral("https://backend.example.org/functions/v1/tour-invite?token=ab-_c%2Bd"));
}

// Search is there in each case, nearby follows the flag, and link appears for tours alone. The
// lists are compared in order, so the order of the tabs is fixed here too.
TEST(TourSharingRequest, TabsByKindAndPlatform)
{
    const struct {
        const char* kind;
        bool nearby;
        QStringList tabs;
    } cases[] = {
        { "tour", true, { "search", "nearby", "link" } },
        { "tour", false, { "search", "link" } },
        { "collection", true, { "search", "nearby" } },
        { "archive", false, { "search" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(tourSharingTabs(QString::fromLatin1(c.kind), c.nearby), c.tabs) << c.kind << c.nearby;
}

// The length is judged after trimming: "  be  " has six characters but only two letters, so
// nothing is sent and the page does not count as searched. "  bea " has three and goes out as
// "bea".
TEST(TourSharingPage, SearchNeedsThreeLettersAndSendsTheTrimmedQuery)
{
    Host host;
    // The second row has a number as its id. It must be dropped without losing the good row beside
    // it.
    host.store.onTravel = [](TravelOperation operation, const Json&) -> std::optional<Json> {
        if (operation == TravelOperation::findUsers)
            return Json::array({ kBea, Json { { "id", 5 }, { "name", "bad" } } });
        return std::nullopt;
    };
    TourSharingPage* page = host.sharing(QStringLiteral("tour"));
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("sharing-no-users")), nullptr)
        << "no line before a search";
    page->setQuery(QStringLiteral("  be  "));
    waitForTask(page->search());
    EXPECT_TRUE(host.store.travels.empty());
    EXPECT_FALSE(page->searched());

    page->setQuery(QStringLiteral("  bea "));
    waitForTask(page->search());
    // Stops the test here if nothing was sent, since the next lines read the first entry.
    ASSERT_FALSE(host.store.travels.empty());
    EXPECT_EQ(host.store.travels[0].first, TravelOperation::findUsers);
    EXPECT_EQ(host.store.travels[0].second, (Json { { "query", "bea" } }));
    ASSERT_EQ(page->results().size(), 1) << "a row without a text id is left out";
    EXPECT_TRUE(page->searched());
}

// A reply counts as success only if it is an object with a text status. After any of the bad ones
// the recipient stays selected, so the user can try again without searching anew.
TEST(TourSharingPage, BadRepliesShowTheFailureLineAndKeepTheSelection)
{
    Host host;
    // In order: the right object wrapped in a list, an object without a status, a status that is
    // null, and a bare string.
    const Json replies[] = { Json::array({ Json { { "status", "pending" } } }), Json::object(),
        Json { { "status", nullptr } }, Json("pending") };
    for (const Json& reply : replies) {
        SCOPED_TRACE(reply.dump());
        host.store.onTravel = [reply](TravelOperation, const Json&) -> std::optional<Json> { return reply; };
        TourSharingPage* page = host.sharing(QStringLiteral("collection"), QStringLiteral("c-1"));
        page->select(kBea);
        waitForTask(page->send());
        EXPECT_TRUE(page->failed());
        EXPECT_EQ(page->selected(), kBea);
        EXPECT_NE(page->findChild<QLabel*>(QStringLiteral("sharing-failed")), nullptr);
        // Closes the page so that the next reply meets a fresh one, with no failure line left over
        // from this round.
        host.navigator->pop();
        settle();
    }
    host.store.onTravel = [](TravelOperation, const Json&) -> std::optional<Json> {
        return Json { { "status", "pending" } };
    };
    // The counterpart with a good reply: the selection is cleared and the snackbar confirms the
    // request.
    TourSharingPage* page = host.sharing(QStringLiteral("tour"));
    page->select(kBea);
    waitForTask(page->send());
    EXPECT_FALSE(page->failed());
    EXPECT_TRUE(page->selected().is_null());
    EXPECT_EQ(SnackbarMessenger::maybeOf(page)->currentText(), textsOf(page).shareRequestSent());
}

// The in-memory store is not the backend store, so the page has no address to build a link from.
// It must notice this before calling createInvite, which is why the list of calls stays empty
// although the page reports a failure.
TEST(TourSharingPage, AnInviteNeedsTheBackendStoreBeforeItIsMade)
{
    Host host;
    TourSharingPage* page = host.sharing(QStringLiteral("tour"));
    page->chooseTab(QStringLiteral("link"));
    waitForTask(page->link());
    EXPECT_TRUE(page->failed());
    EXPECT_TRUE(host.store.travels.empty()) << "no invite is made that could never be handed out";
    EXPECT_EQ(host.sharing(QStringLiteral("place"), QStringLiteral("p-1"))
                  ->findChild<QWidget*>(QStringLiteral("sharing-tab-link")),
        nullptr)
        << "links are for tours only";
}

// Uses the nearby service of the host, with Bea present in the first poll and gone from the later
// ones.
TEST(TourSharingPage, ANearbyUserWhoLeavesIsDeselectedAndSendingFails)
{
    Host host;
    int polls = 0;
    host.store.onTravel = [&](TravelOperation operation, const Json&) -> std::optional<Json> {
        // The expiry is counted from the fake clock, ten minutes ahead, so the restored visibility
        // counts as still running.
        if (operation == TravelOperation::nearbyCloudState)
            return Json { { "expires_at", formatIso8601(host.clock.now().addSecs(600)).toStdString() } };
        if (operation == TravelOperation::nearbyCloudUsers)
            return ++polls == 1 ? Json::array({ kBea }) : Json::array();
        return std::nullopt;
    };
    // Visibility has to be restored before the page opens; the nearby list is only of use to a
    // visible user.
    waitForTask(host.nearby->restore());
    ASSERT_TRUE(host.nearby->visible());
    TourSharingPage* page = host.sharing(QStringLiteral("tour"));
    page->chooseTab(QStringLiteral("nearby"));
    page->select(kBea);
    // Moving the clock by one poll interval sets off the next poll, which returns an empty list.
    // settle() then lets that answer reach the page.
    host.clock.advance(NearbyUsers::kPollMs);
    settle();
    EXPECT_TRUE(page->selected().is_null());

    // Choosing her again by hand does not help: send() has to fail for someone who is no longer in
    // the nearby list.
    page->select(kBea);
    waitForTask(page->send());
    EXPECT_TRUE(page->failed()) << "User no longer nearby";
}

// The answer is held back until the page has been destroyed. The order is the point of the test:
// start sending, close the page, wait until it is gone, and only then release the answer.
TEST(TourSharingPage, AClosedPageShowsNothingWhenTheAnswerComes)
{
    Host host;
    Completion<void> release;
    bool answered = false;
    struct HeldStore : InMemoryPlacesStore {
        Completion<void>* gate = nullptr;
        bool* answered = nullptr;
        QCoro::Task<Json> travel(TravelOperation, Json, TravelCallbacks) override
        {
            // The call is suspended here until the test sets the gate. The flag after it records
            // that the call really ran to its end.
            co_await *gate;
            *answered = true;
            co_return Json { { "status", "accepted" } };
        }
    } held;
    held.gate = &release;
    held.answered = &answered;
    TourSharingArgs args { &held, QStringLiteral("t-1"), QStringLiteral("tour"), std::nullopt, kBea };
    auto* page = new TourSharingPage(args, host.navigator, host.clock);
    host.navigator->pushRoute(new Route(page, Route::Kind::page, QStringLiteral("sharing")));
    EXPECT_EQ(page->selected(), kBea) << "a recipient chosen beforehand is selected";
    // Started without waiting, because the task cannot finish before the gate opens further down.
    runDetached(page->send());
    // Becomes null when the page is destroyed. From then on the raw page pointer must not be used.
    const QPointer<TourSharingPage> closing(page);
    host.navigator->pop();
    // The page is removed by a deferred deletion, which processEvents() alone may leave in the
    // queue, so those events are sent explicitly.
    ASSERT_TRUE(orvanta::test::spinUntil(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !closing;
        },
        5000));
    release.setValue();
    settle();
    // Both checks are needed: a missing snackbar means something only if the answer did arrive.
    // The messenger is looked up from the navigator, as the page no longer exists.
    EXPECT_TRUE(answered);
    EXPECT_FALSE(SnackbarMessenger::maybeOf(host.navigator)->isShowing());
}

// Ending a tour share sends the content id, here "t-1", while a tag share sends the id of its
// request, "r-2". The backend identifies the two in different ways, so mixing them up would end
// nothing.
TEST(SharingHistory, CancelArgumentsByKindAndWhatCanBeEnded)
{
    const Json tour { { "kind", "tour" }, { "content_id", "t-1" }, { "request_id", "r-1" },
        { "recipient_id", "u-2" } };
    const Json tag { { "kind", "tag" }, { "content_id", "g-1" }, { "request_id", "r-2" },
        { "recipient_id", "u-2" } };
    EXPECT_EQ(sharingHistoryCancelArguments(tour),
        (Json { { "kind", "tour" }, { "id", "t-1" }, { "recipient_id", "u-2" } }));
    EXPECT_EQ(sharingHistoryCancelArguments(tag),
        (Json { { "kind", "tag" }, { "id", "r-2" }, { "recipient_id", "u-2" } }));

    // A row can be ended only if it is current and either accepted or pending. The last three rows
    // each break one of these conditions.
    const struct {
        Json row;
        bool revocable;
    } rows[] = {
        { Json { { "current", true }, { "status", "accepted" } }, true },
        { Json { { "current", true }, { "status", "pending" } }, true },
        { Json { { "current", false }, { "status", "accepted" } }, false },
        { Json { { "current", true }, { "status", "declined" } }, false },
        { Json { { "current", true }, { "status", "cancelled" } }, false },
    };
    for (const auto& c : rows)
        EXPECT_EQ(sharingHistoryRevocable(c.row), c.revocable) << c.row.dump();
    // A claimed copy already belongs to its recipient, so there is nothing left to take back. A
    // claimed view can still be withdrawn, and so can a copy nobody has claimed yet.
    EXPECT_FALSE(sharingInviteRevocable(Json { { "claimed", true }, { "permission", "copy" } }));
    EXPECT_TRUE(sharingInviteRevocable(Json { { "claimed", true }, { "permission", "view" } }));
    EXPECT_TRUE(sharingInviteRevocable(Json { { "claimed", false }, { "permission", "copy" } }));
}

// Only the pending status depends on the current flag: once the row is no longer current, the text
// is empty. A row without the flag counts as current. Accepted and declined read the same either
// way.
TEST(SharingHistory, ASendingThatWasAnsweredNoLongerSaysItAwaitsAcceptance)
{
    const auto en = lookupAppLocalizations(LocaleTag { QStringLiteral("en") });
    const struct {
        Json row;
        const char* status;
    } rows[] = {
        { Json { { "current", true }, { "status", "pending" } }, "Awaiting acceptance" },
        { Json { { "status", "pending" } }, "Awaiting acceptance" },
        { Json { { "current", false }, { "status", "pending" } }, "" },
        { Json { { "current", false }, { "status", "accepted" } }, "Accepted" },
        { Json { { "current", false }, { "status", "declined" } }, "Declined" },
    };
    for (const auto& c : rows)
        EXPECT_EQ(sharingHistoryStatus(c.row, *en), QString::fromUtf8(c.status)) << c.row.dump();
}

// The first line is the content name, if there is one. The second joins the permission and the
// status with a dot. A part that is empty is left out together with its separator, so an answered
// request ends after the permission.
TEST(SharingHistory, DetailLinesSayWhatWasSharedHowAndWhen)
{
    const auto en = lookupAppLocalizations(LocaleTag { QStringLiteral("en") });
    const struct {
        const char* name;
        Json row;
        const char* details;
    } rows[] = {
        { "a copy, answered",
            Json { { "content_name", "Lisbon" }, { "permission", "copy" }, { "status", "accepted" } },
            "Lisbon\nSend a personal copy · Accepted" },
        { "a link without a name, still open", Json { { "permission", "view" }, { "status", "pending" } },
            "Linked read-only access · Awaiting acceptance" },
        { "an answered sending says only what was sent",
            Json { { "permission", "view" }, { "status", "pending" }, { "current", false } },
            "Linked read-only access" },
        { "a time that does not parse is left out",
            Json { { "permission", "copy" }, { "status", "declined" }, { "occurred_at", "yesterday" } },
            "Send a personal copy · Declined" },
    };
    for (const auto& c : rows) {
        SCOPED_TRACE(c.name);
        // The expected texts contain a middle dot outside ASCII, so they are read as UTF-8.
        EXPECT_EQ(sharingHistoryDetails(c.row, *en), QString::fromUtf8(c.details));
    }
}

// Whether there is more depends on how many rows a page brought, not on how many of them were new.
// Repeated rows are recognised by their id and listed once.
TEST(SharingHistory, PagesOfFiftyWithRepeatedRowsListedOnce)
{
    // Gives rows with the ids from up to from + count - 1. page(49, 10) covers 49 to 58, of which
    // 49 was already in page(0, 50), so the last case ends with 50 + 9 = 59 rows. Its second page
    // has only ten rows, so nothing more is expected.
    const auto page = [](int from, int count) {
        Json rows = Json::array();
        for (int i = from; i < from + count; ++i)
            rows.push_back(
                Json { { "id", i }, { "sent", true }, { "status", "pending" }, { "kind", "place" } });
        return rows;
    };
    const struct {
        const char* name;
        std::vector<Json> pages;
        int rows;
        bool more;
    } cases[] = {
        { "49 rows: no more", { page(0, 49) }, 49, false },
        { "50 rows: more", { page(0, 50) }, 50, true },
        { "a full page of repeats still says more", { page(0, 50), page(0, 50) }, 50, true },
        { "one repeated row across pages", { page(0, 50), page(49, 10) }, 59, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        std::vector<Json> offsets;
        std::size_t next = 0;
        // Hands out the prepared pages one per request and then empty lists, and notes the offset
        // each request asked for.
        host.store.onTravel = [&](TravelOperation operation, const Json& arguments) -> std::optional<Json> {
            if (operation != TravelOperation::sharingHistory)
                return std::nullopt;
            offsets.push_back(arguments["offset"]);
            return next < c.pages.size() ? c.pages[next++] : Json::array();
        };
        // The page starts its first load by itself, which settle() lets finish. The loop below
        // therefore begins at 1 and loads only the remaining pages.
        auto* history = new SharingHistoryPage(&host.store, std::nullopt, true, host.navigator, host.clock);
        settle();
        for (std::size_t i = 1; i < c.pages.size(); ++i)
            waitForTask(history->load());
        EXPECT_EQ(history->rows().size(), c.rows);
        EXPECT_EQ(history->hasMore(), c.more);
        // The second request must begin after the fifty rows already received.
        if (c.pages.size() > 1)
            EXPECT_EQ(offsets[1], 50);
        for (const auto& [operation, arguments] : host.store.travels)
            EXPECT_NE(operation, TravelOperation::listInvites) << "the embedded history asks for no invites";
        // The page was made without a parent, so it is deleted here while the store and the
        // navigator it uses still exist.
        delete history;
    }
}

// Looks at the page at three moments: while the first load hangs, after it succeeded, and after a
// later one failed.
TEST(SharingHistory, AFailedLoadKeepsTheRowsAndEmptyShowsOnlyAfterLoading)
{
    Host host;
    Completion<void> gate;
    bool fail = false;
    struct GatedStore : InMemoryPlacesStore {
        Completion<void>* gate = nullptr;
        bool* fail = nullptr;
        QCoro::Task<Json> travel(TravelOperation operation, Json, TravelCallbacks) override
        {
            // Each call waits here. Once the gate has been set it stays open, so the later load
            // passes straight through.
            co_await *gate;
            // Read after the gate, so the test can decide between two loads whether the next one
            // fails.
            if (*fail)
                throw BackendError(503, QString(), QStringLiteral("down"));
            if (operation == TravelOperation::listInvites)
                co_return Json::array(
                    { Json { { "id", "i-1" }, { "claimed", false }, { "permission", "copy" } } });
            co_return Json::array();
        }
    } store;
    store.gate = &gate;
    store.fail = &fail;
    // With a tour id and without embedding, the page also asks for the invites of that tour, which
    // gives it a row to keep when the next load fails.
    auto* history = new SharingHistoryPage(&store, QStringLiteral("t-1"), false, host.navigator, host.clock);
    settle();
    EXPECT_EQ(history->findChild<QLabel*>(QStringLiteral("sharing-history-empty")), nullptr)
        << "not while loading";
    gate.setValue();
    settle();
    EXPECT_EQ(history->invites().size(), 1);
    fail = true;
    // The argument asks for a load from the start. Even so, the old rows may be replaced only
    // after the new answer has arrived.
    waitForTask(history->load(true));
    EXPECT_TRUE(history->failed());
    EXPECT_EQ(history->invites().size(), 1) << "what was shown stays";
    delete history;
}

// Covers the name shown for a share, the rows that make it into the list, and an answer of the
// wrong shape.
TEST(TourSharingInfo, NamesStatesAndRowsLeftOut)
{
    Host host;
    const AppLocalizations& texts = textsOf(host.navigator);
    // A link shows its own short text even if it has a label. Otherwise the label is trimmed. A
    // label of nothing but spaces gives an empty name, while a missing one gives the product name.
    const struct {
        Json row;
        QString name;
    } names[] = {
        { Json { { "status", "link" }, { "recipient_label", "Ana" } }, texts.sharingLinkShort() },
        { Json { { "status", "accepted" }, { "recipient_label", "  Ana " } }, QStringLiteral("Ana") },
        { Json { { "status", "pending" }, { "recipient_label", "   " } }, QString() },
        { Json { { "status", "pending" } }, QStringLiteral("Orvanta") },
    };
    for (const auto& c : names)
        EXPECT_EQ(tourShareName(c.row, texts), c.name) << c.row.dump();

    host.store.onTravel = [](TravelOperation operation, const Json&) -> std::optional<Json> {
        if (operation != TravelOperation::shares)
            return std::nullopt;
        // Four entries give two lines: the declined share and the string that is no row are left
        // out. The copied share is shown as a saved copy and the link as pending, in the order
        // they came.
        return Json::array({ Json { { "id", "s-1" }, { "status", "copied" }, { "recipient_label", "Ana" } },
            Json { { "id", "s-2" }, { "status", "declined" }, { "recipient_label", "Bo" } },
            Json("not a row"), Json { { "id", "i-1" }, { "status", "link" } } });
    };
    const TourSharingInfo info
        = waitForTask(loadTourSharingInfo(&host.store, QStringLiteral("t-1"), texts, host.clock));
    const QList<std::pair<QString, QString>> expected { { QStringLiteral("Ana"), texts.personalCopySaved() },
        { texts.sharingLinkShort(), texts.sharePending() } };
    EXPECT_EQ(info.entries, expected);
    EXPECT_TRUE(info.canAdd);

    // An object in place of a list must raise an error; an empty result would claim that the tour
    // is not shared at all.
    host.store.onTravel = [](TravelOperation, const Json&) -> std::optional<Json> { return Json::object(); };
    EXPECT_THROW(
        waitForTask(loadTourSharingInfo(&host.store, QStringLiteral("t-1"), texts, host.clock)), TypeError);
}

// The load function counts its calls: the first comes from the new page and fails, the second from
// refresh(), and the third follows invite(), which makes three.
TEST(TourSharingInfo, ThePageLoadsAgainAfterSharingWasAdded)
{
    Host host;
    int loads = 0;
    bool failNext = true;
    auto load = [&]() -> QCoro::Task<TourSharingInfo> {
        ++loads;
        // exchange() returns the old value and clears the flag, so only the first call throws. The
        // lambda is a coroutine, so the error surfaces when the task is awaited and not when it is
        // called.
        if (std::exchange(failNext, false))
            throw TimeoutError(QStringLiteral("Timed out"));
        co_return TourSharingInfo { { { QStringLiteral("Ana"), QStringLiteral("Awaiting acceptance") } },
            true };
    };
    // Does nothing itself, so the third load can only come from the page.
    auto add = [](QWidget*) -> QCoro::Task<void> { co_return; };
    auto* page = new TourSharingInfoPage(
        QStringLiteral("Lisboa"), load, add, std::nullopt, std::nullopt, host.navigator);
    settle();
    EXPECT_FALSE(page->info().has_value()) << "a failed load leaves only the retry";
    EXPECT_NE(page->findChild<QWidget*>(QStringLiteral("tour-sharing-info-retry")), nullptr);
    waitForTask(page->refresh());
    ASSERT_TRUE(page->info().has_value());
    waitForTask(page->invite());
    EXPECT_EQ(loads, 3);
    delete page;

    // A tour received from someone else has neither a load nor an add function. The page then
    // shows the sender and offers no button for adding people.
    auto* received = new TourSharingInfoPage(QStringLiteral("Roma"), {}, {}, QStringLiteral("Bea"),
        QStringLiteral("Shared tour: read only"), host.navigator);
    settle();
    EXPECT_NE(received->findChild<QWidget*>(QStringLiteral("tour-sharing-info-sender")), nullptr);
    EXPECT_EQ(received->findChild<QWidget*>(QStringLiteral("tour-sharing-info-add")), nullptr);
    delete received;
}

// Three separate rules: where the revoke button goes, how members are grouped, and when the block
// is shown at all.
TEST(TourSharingSummary, RevokeBesideOrBelowAndGroupsInTheirOrder)
{
    // The button needs 198 units of width, multiplied by the text scale, and the limit itself
    // still counts: at scale 2.0 that is 396, so 395 is too narrow.
    const struct {
        double width, scale;
        bool beside;
    } widths[] = { { 198, 1.0, true }, { 197.9, 1.0, false }, { 396, 2.0, true }, { 395, 2.0, false } };
    for (const auto& c : widths)
        EXPECT_EQ(tourRevokeBeside(c.width, c.scale), c.beside) << c.width << " at " << c.scale;

    // Seven members leave four names in three groups. The blank name, the declined share and the
    // status that is a number drop out. The groups come as accepted, pending, copied, whatever the
    // input order, while names inside a group keep it: Bo before Fen.
    const QList<Json> members { Json { { "name", "Cem" }, { "status", "copied" } },
        Json { { "name", " Ana " }, { "status", "pending" } },
        Json { { "name", "Bo" }, { "status", "accepted" } },
        Json { { "name", "   " }, { "status", "accepted" } },
        Json { { "name", "Dia" }, { "status", "declined" } }, Json { { "name", "Eda" }, { "status", 3 } },
        Json { { "name", "Fen" }, { "status", "accepted" } } };
    const QList<TourSharingGroup> groups = tourSharingGroups(members, QStringLiteral("name"));
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0].status, "accepted");
    EXPECT_EQ(groups[0].names, (QStringList { "Bo", "Fen" }));
    EXPECT_EQ(groups[1].names, QStringList { "Ana" });
    EXPECT_EQ(groups[2].names, QStringList { "Cem" });

    TourSharingSummaryArgs nothing;
    EXPECT_FALSE(TourSharingSummary::showsAnything(nothing)) << "an own tour without shares shows no block";
    // A handler for revoking is no content by itself, so the block stays hidden without rows.
    nothing.onRevoke = [](const Json&) {};
    EXPECT_FALSE(TourSharingSummary::showsAnything(nothing));
}

// Of four rows two get a button: the accepted share and the link. The copy cannot be taken back,
// and the pending row has a number as its id. An expiry date that does not parse does not cost the
// link its button.
TEST(TourSharingSummary, RevokeOnlyForTextIdsOfOpenShares)
{
    Host host;
    TourSharingSummaryArgs args;
    args.rows = { Json { { "id", "s-1" }, { "status", "accepted" } },
        Json { { "id", "s-2" }, { "status", "copied" } }, Json { { "id", 7 }, { "status", "pending" } },
        Json { { "id", "i-1" }, { "status", "link" }, { "expires_at", "bad" } } };
    QList<Json> revoked;
    args.onRevoke = [&](const Json& row) { revoked.append(row); };
    auto* summary = new TourSharingSummary(args, host.navigator);
    EXPECT_NE(summary->findChild<QAbstractButton*>(QStringLiteral("tour-revoke-s-1")), nullptr);
    EXPECT_EQ(summary->findChild<QAbstractButton*>(QStringLiteral("tour-revoke-s-2")), nullptr)
        << "a copy stays";
    EXPECT_EQ(summary->findChildren<QAbstractButton*>().size(), 2) << "no button for an id that is not text";
    // Buttons are named after the row id, while the handler receives the whole row, so the caller
    // can tell a link from a share by its status.
    summary->findChild<QAbstractButton*>(QStringLiteral("tour-revoke-i-1"))->click();
    ASSERT_EQ(revoked.size(), 1);
    EXPECT_EQ(revoked[0]["status"], "link");
    delete summary;
}

// Needs no navigator or store, only a window with texts. It checks the single action of the row
// and then that the content survives being built a second time.
TEST(TourSharingSwipe, OneWideShareActionOpensTheInformationAndTheRowSurvivesANarrowing)
{
    QWidget root;
    installLocalizations(&root);
    auto* layout = new QVBoxLayout(&root);
    int opened = 0;
    // The guarded pointer turns null if the label is destroyed, which is how the end of the test
    // sees whether the row was lost.
    QPointer<QLabel> child = new QLabel(QStringLiteral("Lisboa"));
    TourSharingSwipeArgs args;
    args.child = child;
    args.onSharing = [&opened] { ++opened; };
    args.key = QStringLiteral("tour-swipe-t-1");
    auto* swipe = new TourSharingSwipe(args, &root);
    layout->addWidget(swipe);
    root.resize(400, 120);
    root.show();
    QCoreApplication::processEvents();

    EXPECT_EQ(swipe->objectName(), QStringLiteral("tour-swipe-t-1"));
    ArchiveSwipeRow* row = swipe->swipeRow();
    EXPECT_EQ(row->identity(), QStringLiteral("tour-swipe-t-1"));
    EXPECT_DOUBLE_EQ(row->actionWidth(), 112);
    // Stops the test if the action is missing, as the lines after it read the first entry.
    ASSERT_EQ(row->config().actions.size(), 1u);
    EXPECT_EQ(row->config().actions[0].style, ArchiveSwipeActionStyle::share);
    EXPECT_EQ(row->accessibleActionNames(), QStringList { textsOf(&root).tourSharingInfo() });
    EXPECT_FALSE(row->config().onStatus);
    // The action returns a task, so it is awaited before the counter is checked.
    waitForTask(row->config().actions[0].onPressed());
    EXPECT_EQ(opened, 1);

    // The content built again (as a narrowing does) still holds the same row.
    auto builder = row->config().builder;
    // Both versions exist for a moment, as when a layout is replaced. Building the second must
    // move the label out of the first; otherwise deleting the first would take the label with it,
    // since Qt deletes children with their parent.
    std::unique_ptr<QWidget> first(builder(false));
    std::unique_ptr<QWidget> second(builder(true));
    first.reset();
    ASSERT_FALSE(child.isNull());
    EXPECT_TRUE(second->isAncestorOf(child));
}
