// The incoming side of sharing over scripted answers: the live notice on a fake realtime socket,
// the inbox's loads and answers, and the nearby page's hints and share action.
#include "app_localizations.h"
#include "links/account.h"
#include "links/neighbour_links.h"
#include "localization_scope.h"
#include "services/desktop_location.h"
#include "services/places_store_fake.h"
#include "sharing/nearby_users.h"
#include "sharing/ui/nearby_sharing_page.h"
#include "sharing/ui/share_request_notice.h"
#include "sharing/ui/shared_archive_page.h"
#include "supabase/client.h"
#include "supabase/fake_http_transport.h"
#include "supabase/fake_web_socket.h"
#include "support/spin_until.h"
#include "support/task_capture.h"
#include "support/task_wait.h"
#include "toolkit/list_row.h"
#include "toolkit/navigator.h"
#include "toolkit/snackbar.h"
#include "ui/shared/received_content_card.h"
#include "ui/shared/texts_of.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <deque>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::waitForTask;

namespace {

// Lets pending work finish by hand: queued calls, resumed coroutines and deferred deletions, so
// that the next check sees the final state. It doesn't wait for real time to pass.
void settle()
{
    // Several rounds, because handling one event can post another: an answer resumes a coroutine,
    // which rebuilds a page, which schedules the old widgets for deletion.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        // processEvents() alone leaves deleteLater() objects in place here, so replaced widgets
        // would still be found by name.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Builds one pending request as the store returns it. The permission is "view"; a test that needs
// "copy" writes its own row.
Json request(const char* kind, const char* id, const char* createdAt, const char* sender = "Bea")
{
    Json row { { "kind", kind }, { "id", id }, { "created_at", createdAt }, { "permission", "view" } };
    // A null sender leaves the key out altogether, which is a different input from a sender_name
    // that is present but null.
    if (sender)
        row["sender_name"] = sender;
    return row;
}

// A store whose reads of the given operations wait until the test answers them, in order.
struct HeldStore : InMemoryPlacesStore {
    // Operations outside this set go straight to the in-memory store and are answered by it.
    QSet<TravelOperation> held;
    // Kept in order of arrival, and one operation may be in it several times, so a test can leave
    // two overlapping reads open and finish them one by one.
    std::deque<std::pair<TravelOperation, Completion<Json>>> waiting;

    // A held call is logged, queued and then suspended until answer() or fail() completes it.
    QCoro::Task<Json> travel(
        TravelOperation operation, Json arguments = Json::object(), TravelCallbacks callbacks = {}) override
    {
        if (!held.contains(operation))
            co_return co_await InMemoryPlacesStore::travel(operation, arguments, callbacks);
        // The held path doesn't run the base class, so the call is logged here; count() and the
        // argument checks read this log.
        travels.emplace_back(operation, arguments);
        Completion<Json> answer;
        // The queue keeps a copy while the coroutine awaits another. Both share one state, so
        // completing the queued copy resumes the caller.
        waiting.emplace_back(operation, answer);
        co_return co_await Completion<Json>(answer);
    }

    // Counts the calls made, whether or not they have been answered yet.
    int count(TravelOperation operation) const
    {
        int n = 0;
        for (const auto& [op, args] : travels)
            n += op == operation ? 1 : 0;
        return n;
    }
    // Answers the oldest waiting read of `operation`.
    void answer(TravelOperation operation, Json value)
    {
        for (auto it = waiting.begin(); it != waiting.end(); ++it)
            if (it->first == operation) {
                // Copied out and erased before it is completed: the resumed code may start a new
                // held read, and appending to the deque would invalidate the iterator.
                Completion<Json> done = it->second;
                waiting.erase(it);
                done.setValue(std::move(value));
                settle();
                return;
            }
        // Marks the test as failed but lets it run on, so a read that never started shows up here
        // and not as a hang.
        ADD_FAILURE() << "no read waiting";
    }
    // Ends the oldest waiting call of the operation with a backend error of status 500, in the
    // same order of steps as answer().
    void fail(TravelOperation operation)
    {
        for (auto it = waiting.begin(); it != waiting.end(); ++it)
            if (it->first == operation) {
                Completion<Json> done = it->second;
                waiting.erase(it);
                done.setError(std::make_exception_ptr(
                    BackendError(500, QStringLiteral("XX000"), QStringLiteral("boom"))));
                settle();
                return;
            }
        ADD_FAILURE() << "no read waiting";
    }
};

// A shown window with a navigator and the services that pages look up from their parents. The
// tests push their page on top of a first, empty route.
struct Host {
    // What the pages use comes first, so that it outlives them: they go with `root`.
    HeldStore store;
    FakeClock clock;
    AppLifecycle lifecycle;
    NeighbourLinks links;
    QWidget root;
    // Belongs to root through its parent, so it is not deleted here.
    Navigator* navigator;

    Host()
    {
        installLocalizations(&root);
        // No pointer is kept: snackbar() looks the messenger up again from the navigator.
        new SnackbarMessenger(&root, &clock);
        // The address is handed over, so a test can still replace a function in links after this,
        // as long as it does so before the page calls it.
        NeighbourLinks::install(&root, &links);
        auto* layout = new QVBoxLayout(&root);
        navigator = new Navigator(&root);
        layout->addWidget(navigator);
        // The bottom route gives a pushed page something to return to; after that page is popped
        // the depth is 1.
        navigator->pushRoute(new Route(new QWidget, Route::Kind::page, QStringLiteral("first")));
        root.resize(500, 900);
        // Reported before any page or notice is built, so these start with the app already in the
        // foreground.
        lifecycle.report(LifecycleState::resumed);
        root.show();
    }

    QString snackbar() const { return SnackbarMessenger::maybeOf(navigator)->currentText(); }
};

// A signed-in backend client whose realtime socket is fake.
struct Realtime {
    // Shared with the client through its options; this copy is kept to queue replies.
    std::shared_ptr<supabase::FakeHttpTransport> http = std::make_shared<supabase::FakeHttpTransport>();
    // Declared before the client, so the client is destroyed first and its sockets never outlive
    // the hub.
    supabase::FakeWebSocketHub sockets;
    std::unique_ptr<supabase::Client> client;

    // Leaves the client signed in as user-1, the id that later appears in the filters of the
    // realtime channel.
    explicit Realtime(FakeClock& clock)
    {
        supabase::ClientOptions options;
        options.url = QUrl(QStringLiteral("https://abcdefgh.example.co"));
        options.publishableKey = QStringLiteral("pk-test");
        options.transport = http;
        options.clock = &clock;
        options.webSocketFactory = sockets.factory();
        options.auth.sessionStorage = std::make_shared<supabase::MemorySessionStorage>();
        // Without automatic refresh no token request can turn up for which no reply has been
        // queued.
        options.auth.autoRefreshToken = false;
        client = std::make_unique<supabase::Client>(std::move(options));
        // Taken from the fake clock, which the client uses too. With real time the session could
        // count as expired from the start.
        const qint64 now = clock.now().toSecsSinceEpoch();
        const Json user { { "id", "user-1" }, { "email", "ada@example.com" } };
        // Queued before the sign-in below, which takes this reply.
        http->enqueueJson(200,
            Json { { "access_token", "access-1" }, { "token_type", "bearer" }, { "expires_in", 3600 },
                { "expires_at", now + 3600 }, { "refresh_token", "refresh-1" }, { "user", user } });
        waitForTask(
            client->auth().signInWithPassword(QStringLiteral("ada@example.com"), QStringLiteral("secret")));
    }

    // The server takes the socket and answers the last join (ok) or reports an error.
    void answerJoin(bool ok = true)
    {
        auto connection = sockets.latest();
        ASSERT_TRUE(connection);
        // The first test accepts the socket itself to look at the join, so a connection may
        // already be open here.
        if (!connection->open)
            connection->accept();
        const auto joins = connection->sentWith(QStringLiteral("phx_join"));
        ASSERT_FALSE(joins.empty());
        // The last join counts, because one socket can carry several when a channel is made again.
        const Json& join = joins.back();
        Json accepted = Json::array();
        int id = 1;
        // Each requested change is sent back with a number added, so four requests return with ids
        // 1 to 4, also when the status is an error.
        for (const Json& change : join["payload"]["config"]["postgres_changes"]) {
            Json entry = change;
            entry["id"] = id++;
            accepted.push_back(entry);
        }
        // Topic and ref are those of the join; by them the client matches the reply to its
        // request.
        connection->deliver({ { "topic", join["topic"] }, { "event", "phx_reply" },
            { "payload",
                { { "status", ok ? "ok" : "error" }, { "response", { { "postgres_changes", accepted } } } } },
            { "ref", join["ref"] } });
        settle();
    }
};

// A notice on screen with its first read still waiting. Members are built in order: the realtime
// client needs the clock of the host.
struct NoticeWorld {
    Host host;
    Realtime realtime { host.clock };
    // Logs each visibility report in order, so a test can check both the latest value and that no
    // report was made.
    QList<bool> visibility;
    int opened = 0;
    // Stands for the open inbox: the test completes it to say that the user has closed it.
    Completion<void> inboxClosed;
    ShareRequestNotice* notice = nullptr;

    NoticeWorld()
    {
        // Must come before show(), which starts the first read; otherwise the store would answer
        // that read by itself.
        host.store.held.insert(TravelOperation::sharingRequests);
        ShareRequestNoticeArgs args;
        args.store = &host.store;
        args.onVisibility = [this](bool visible) { visibility << visible; };
        // Stays suspended until inboxClosed is completed, so the notice sees an inbox that is
        // still open.
        args.onOpen = [this]() -> QCoro::Task<void> {
            ++opened;
            co_await Completion<void>(inboxClosed);
        };
        notice
            = new ShareRequestNotice(args, host.navigator, realtime.client.get(), host.lifecycle, host.clock);
        notice->show();
        settle();
    }
    // The notice goes before the backend client it holds a channel on, as in the program.
    ~NoticeWorld() { delete notice; }
    // Reads started so far, including those without an answer.
    int reads() const { return host.store.count(TravelOperation::sharingRequests); }
    QString description() const { return notice->card()->config().description; }
};

} // namespace

// The read count follows the connection: 1 on connecting, still 1 after a refused join, 2 on
// resuming and 3 once the new join succeeds.
TEST(ShareRequestNoticeTest, SubscribesFourFilteredChangesAndRefreshesOnlyWhenSubscribed)
{
    NoticeWorld world;
    EXPECT_EQ(world.reads(), 1) << "connecting reads at once";
    // Accepted by hand and not through answerJoin(), so that the join can be examined before it
    // gets a reply.
    world.realtime.sockets.latest()->accept();
    settle();
    const auto joins = world.realtime.sockets.latest()->sentWith(QStringLiteral("phx_join"));
    // One join carries all the changes: two tables with two events each on a single channel.
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_EQ(toQString(joins[0]["topic"]), QStringLiteral("realtime:") + world.notice->channelName());
    EXPECT_TRUE(world.notice->channelName().startsWith(QStringLiteral("share-inbox-")));
    QStringList subscribed;
    for (const Json& change : joins[0]["payload"]["config"]["postgres_changes"])
        subscribed << toQString(change["table"]) + ":" + toQString(change["event"]) + ":"
                + toQString(change["filter"]);
    EXPECT_EQ(subscribed,
        QStringList(
            { "content_shares:INSERT:recipient_id=eq.user-1", "content_shares:UPDATE:recipient_id=eq.user-1",
                "tour_shares:INSERT:recipient_id=eq.user-1", "tour_shares:UPDATE:recipient_id=eq.user-1" }));

    world.realtime.answerJoin(false);
    EXPECT_EQ(world.reads(), 1) << "an error status reads nothing";
    // Hidden and back: a new channel, whose join succeeds.
    world.host.lifecycle.report(LifecycleState::hidden);
    world.host.lifecycle.report(LifecycleState::resumed);
    settle();
    EXPECT_EQ(world.reads(), 2) << "resuming reads";
    world.realtime.answerJoin(true);
    EXPECT_EQ(world.reads(), 3) << "subscribed reads";

    // Two notices alive at once name their channels apart.
    ShareRequestNoticeArgs args;
    args.store = &world.host.store;
    // Never shown and given no callbacks; the channel name is there from construction. As a later
    // local it is destroyed before the client in world.
    ShareRequestNotice other(
        args, world.host.navigator, world.realtime.client.get(), world.host.lifecycle, world.host.clock);
    EXPECT_NE(other.channelName(), world.notice->channelName());
}

// A dismissal is tied to a request together with its time, so the same id sent again with a later
// time comes back.
TEST(ShareRequestNoticeTest, ShowsTheFirstUndismissedRequestAndCountsThemAll)
{
    NoticeWorld world;
    // The first row is a tag without a sender, which exercises both fallbacks of the description
    // at once.
    world.host.store.answer(TravelOperation::sharingRequests,
        Json::array({ request("tag", "c-1", "2026-01-01T10:00:00Z", nullptr),
            request("tour", "t-1", "2026-01-01T11:00:00Z"),
            request("place", "p-1", "2026-01-01T12:00:00Z") }));
    // Asks for visibility relative to the root, so the result doesn't depend on the state of the
    // window itself.
    EXPECT_TRUE(world.notice->card()->isVisibleTo(&world.host.root));
    EXPECT_EQ(world.description(), QStringLiteral("Content · Orvanta"))
        << "a tag reads as content; no sender, the product";
    EXPECT_EQ(world.notice->card()->config().count, 3);
    EXPECT_EQ(world.visibility, QList<bool>({ true }));

    // Covers all three requests and not just the one on the card; otherwise the tour t-1 would be
    // next in line.
    world.notice->dismiss();
    EXPECT_FALSE(world.notice->card()->isVisibleTo(&world.host.root));
    EXPECT_EQ(world.visibility.last(), false);

    // The same requests again stay hidden; a request sent anew (new time) shows, the count keeps all.
    runDetached(world.notice->refresh());
    // Only p-1 has a new time, 2 January 09:00 instead of 1 January 12:00. The card skips c-1 and
    // t-1 and shows p-1, while the count stays at 3.
    world.host.store.answer(TravelOperation::sharingRequests,
        Json::array({ request("tag", "c-1", "2026-01-01T10:00:00Z", nullptr),
            request("tour", "t-1", "2026-01-01T11:00:00Z"),
            request("place", "p-1", "2026-01-02T09:00:00Z", "Caio") }));
    EXPECT_EQ(world.description(), QStringLiteral("Location · Caio"));
    EXPECT_EQ(world.notice->card()->config().count, 3);
    EXPECT_EQ(world.visibility.last(), true);

    // Bad answers change nothing and report nothing.
    const int reports = int(world.visibility.size());
    // One answer that is no list, and one list whose entry is no map. Both must leave the three
    // known requests as they are.
    for (const Json& bad : { Json("text"), Json::array({ Json(1) }) }) {
        runDetached(world.notice->refresh());
        world.host.store.answer(TravelOperation::sharingRequests, bad);
    }
    EXPECT_EQ(world.visibility.size(), reports);
    EXPECT_EQ(world.notice->requests().size(), 3);

    // None pending: hidden, and told so after every read.
    runDetached(world.notice->refresh());
    // A null answer counts as an empty list, unlike the malformed answers above, and clears the
    // requests.
    world.host.store.answer(TravelOperation::sharingRequests, Json(nullptr));
    EXPECT_FALSE(world.notice->card()->isVisibleTo(&world.host.root));
    EXPECT_EQ(world.visibility.last(), false);
}

TEST(ShareRequestNoticeTest, OnlyTheNewestReadCountsAndHidingDropsReadsInFlight)
{
    NoticeWorld world;
    // Answers the read made on connecting, so that the two reads below are the only ones waiting.
    world.host.store.answer(TravelOperation::sharingRequests, Json::array());
    runDetached(world.notice->refresh()); // older
    runDetached(world.notice->refresh()); // newer
    // The store answers the oldest waiting read, so this goes to the first of the two, which the
    // second has already superseded.
    world.host.store.answer(TravelOperation::sharingRequests, Json::array({ request("tour", "old", "1") }));
    EXPECT_TRUE(world.notice->requests().isEmpty()) << "a superseded read is dropped";
    world.host.store.answer(TravelOperation::sharingRequests, Json::array({ request("tour", "new", "2") }));
    ASSERT_EQ(world.notice->requests().size(), 1);
    EXPECT_EQ(world.notice->requests()[0]["id"], "new");

    // Starts a read that is still open when the app is hidden further down.
    runDetached(world.notice->refresh());
    world.host.lifecycle.report(LifecycleState::inactive);
    EXPECT_TRUE(world.notice->hasChannel()) << "losing focus keeps the channel";
    world.host.lifecycle.report(LifecycleState::hidden);
    EXPECT_FALSE(world.notice->hasChannel());
    // An empty list, so that a wrongly accepted answer would show: the size would fall from 1 to
    // 0.
    world.host.store.answer(TravelOperation::sharingRequests, Json::array());
    EXPECT_EQ(world.notice->requests().size(), 1) << "the read that returns after hiding is dropped";

    // Remembered so that the check below measures the one read caused by resuming.
    const int reads = world.reads();
    world.host.lifecycle.report(LifecycleState::resumed);
    EXPECT_TRUE(world.notice->hasChannel());
    EXPECT_EQ(world.reads(), reads + 1);
}

// Two attempts to open, one by click and one by call, must lead to one inbox; closing it triggers
// a fresh read.
TEST(ShareRequestNoticeTest, OpensTheInboxOnceAndReadsAgainWhenItCloses)
{
    NoticeWorld world;
    world.host.store.answer(
        TravelOperation::sharingRequests, Json::array({ request("collection", "c-1", "1") }));
    QAbstractButton* open = world.notice->findChild<QAbstractButton*>(QStringLiteral("open-incoming-share"));
    ASSERT_TRUE(open);
    open->click();
    settle();
    // The first opening is still suspended in onOpen, so this call has to return without calling
    // it again.
    runDetached(world.notice->open());
    settle();
    EXPECT_EQ(world.opened, 1);
    EXPECT_TRUE(world.notice->busy());
    EXPECT_EQ(world.notice->card()->config().count, 1) << "opening dismisses nothing";

    const int reads = world.reads();
    // Ends onOpen. The notice then reads once more, since the inbox may have answered requests,
    // and the empty answer below hides the card.
    world.inboxClosed.setValue();
    settle();
    EXPECT_EQ(world.reads(), reads + 1);
    world.host.store.answer(TravelOperation::sharingRequests, Json::array());
    EXPECT_FALSE(world.notice->busy());
    EXPECT_FALSE(world.notice->card()->isVisibleTo(&world.host.root));
}

namespace {

// An inbox page on the navigator with its reads, its answers to requests and its cache refresh all
// under the control of the test.
struct InboxWorld {
    Host host;
    // Gets one entry each time the page asks for the profile, so its length is the number of asks.
    QStringList profileAsks;
    bool profileComplete = true;
    Completion<void> cacheRefreshed;
    QStringList events;
    SharedArchivePage* page = nullptr;

    InboxWorld()
    {
        // The three reads that make up a load, and the two operations that change a share.
        for (TravelOperation operation : { TravelOperation::receivedContent, TravelOperation::sharingRequests,
                 TravelOperation::receivedTours, TravelOperation::respondShareRequest,
                 TravelOperation::cancelShare })
            host.store.held.insert(operation);
        // Reads profileComplete at the moment of the call, so a test can change the outcome
        // between two replies.
        host.links.ensureSharingProfile = [this](const SharingProfileCheckArgs&) -> QCoro::Task<bool> {
            profileAsks << "asked";
            co_return profileComplete;
        };
        SharedArchiveArgs args;
        args.store = &host.store;
        // Logs before and after its wait, which lets a test see that the page is held between the
        // two.
        args.onChanged = [this]() -> QCoro::Task<void> {
            events << "cache refresh";
            co_await Completion<void>(cacheRefreshed);
            events << "cache refreshed";
        };
        page = new SharedArchivePage(args, host.navigator, host.lifecycle, host.clock);
        // From here the first load is under way with its three reads unanswered, so each test
        // starts with a loading page.
        host.navigator->pushRoute(new Route(page, Route::Kind::page, QStringLiteral("inbox")));
        settle();
    }

    // Finishes one whole load. When two loads are waiting it completes the older one, as each
    // answer goes to the oldest read of its operation.
    void answerLoad(Json content, Json requests, Json tours)
    {
        host.store.answer(TravelOperation::receivedContent, std::move(content));
        host.store.answer(TravelOperation::sharingRequests, std::move(requests));
        host.store.answer(TravelOperation::receivedTours, std::move(tours));
    }

    // Searches below the page only, so widgets elsewhere in the window are not found.
    template <typename T = QWidget> T* find(const QString& name) const { return page->findChild<T*>(name); }
};

} // namespace

TEST(SharedArchivePageTest, AnyFailedReadFailsTheLoadAndTheNewestLoadIsShown)
{
    InboxWorld world;
    EXPECT_EQ(world.page->shown(), SharedArchivePage::Shown::loading);
    world.host.store.answer(TravelOperation::receivedContent, Json::array());
    world.host.store.fail(TravelOperation::sharingRequests);
    // The tours read is waiting although the requests read has failed: one failure doesn't keep
    // the others from being made, and two good answers don't save the load.
    world.host.store.answer(TravelOperation::receivedTours, Json::array());
    EXPECT_EQ(world.page->shown(), SharedArchivePage::Shown::failed);
    EXPECT_TRUE(world.find(QStringLiteral("shared-archive-failed")));

    // A reload after a failure still shows the failure until it ends; an older load is dropped.
    runDetached(world.page->load());
    runDetached(world.page->load());
    EXPECT_EQ(world.page->shown(), SharedArchivePage::Shown::failed);
    // Goes to the older load. It holds a place, so the page would show a list if this load
    // counted.
    world.answerLoad(Json::array({ Json { { "id", "old" }, { "kind", "place" }, { "name", "Old" } } }),
        Json(nullptr), Json(nullptr));
    // The newer load mixes null and an empty list; both mean nothing received, so the page is
    // empty and not failed.
    world.answerLoad(Json(nullptr), Json(nullptr), Json::array());
    EXPECT_EQ(world.page->shown(), SharedArchivePage::Shown::empty);
    EXPECT_TRUE(world.find(QStringLiteral("shared-archive-empty")));
    EXPECT_TRUE(world.find(QStringLiteral("shared-archive-refresh"))->isEnabled());

    // A list of something else than maps fails as a whole.
    runDetached(world.page->load());
    // One text among the requests is enough, although the other two reads return valid lists.
    world.answerLoad(Json::array(), Json::array({ Json("x") }), Json::array());
    EXPECT_EQ(world.page->shown(), SharedArchivePage::Shown::failed);
}

// The order under test when accepting: profile check, answer to the server, cache refresh, reload.
// Each step is held in turn to show that the next one waits for it.
TEST(SharedArchivePageTest, AcceptingAsksForTheProfileAndWaitsForTheCacheBeforeReloading)
{
    InboxWorld world;
    // Asks for permission "copy" and has a username, whereas the tour beside it has "view" and
    // none, so the two cards differ in button text, hint and username.
    const Json copy { { "kind", "collection" }, { "id", "c-1" }, { "created_at", "1" },
        { "sender_name", "Bea" }, { "sender_username", "bea" }, { "permission", "copy" } };
    world.answerLoad(Json::array(), Json::array({ copy, request("tour", "t-1", "2") }), Json::array());
    ASSERT_EQ(world.page->shown(), SharedArchivePage::Shown::list);
    const AppLocalizations& texts = textsOf(world.page);
    auto* card = world.find(QStringLiteral("share-request-collection-c-1"));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->findChild<QAbstractButton*>(QStringLiteral("share-request-accept"))->text(),
        texts.acceptPersonalCopy());
    EXPECT_EQ(
        card->findChild<QLabel*>(QStringLiteral("share-request-hint"))->text(), texts.personalCopyHint());
    EXPECT_EQ(
        card->findChild<QLabel*>(QStringLiteral("share-request-username"))->text(), QStringLiteral("@bea"));
    auto* view = world.find(QStringLiteral("share-request-tour-t-1"));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->findChild<QAbstractButton*>(QStringLiteral("share-request-accept"))->text(),
        texts.acceptShare());
    // Without a username the label is absent, not just empty.
    EXPECT_FALSE(view->findChild<QLabel*>(QStringLiteral("share-request-username")));

    // An incomplete profile: nothing is sent.
    world.profileComplete = false;
    // The reply waits for the profile check first, and ends there when that returns false.
    runDetached(world.page->reply(copy, true));
    settle();
    EXPECT_EQ(world.profileAsks.size(), 1);
    EXPECT_EQ(world.host.store.count(TravelOperation::respondShareRequest), 0);

    world.profileComplete = true;
    runDetached(world.page->reply(copy, true));
    settle();
    EXPECT_TRUE(world.page->busy());
    // Dropped, because the answer to the collection is still on its way.
    runDetached(world.page->reply(request("tour", "t-1", "2"), false));
    settle();
    EXPECT_EQ(world.host.store.count(TravelOperation::respondShareRequest), 1) << "one answer at a time";
    EXPECT_FALSE(world.find<QAbstractButton>(QStringLiteral("share-request-decline"))->isEnabled());
    // The starting point for the checks below: the load made by hand brings loads + 1, the reload
    // after the cache loads + 2.
    const int loads = world.host.store.count(TravelOperation::receivedContent);
    runDetached(world.page->load());
    settle();
    EXPECT_EQ(world.host.store.count(TravelOperation::receivedContent), loads + 1)
        << "loads are never blocked";
    // Finishes the load made by hand. Left open, it would take the answers meant for the later
    // reload.
    world.answerLoad(Json::array(), Json::array({ copy }), Json::array());

    Json sent;
    // Goes through the whole log and keeps the last match; the check above has shown that there is
    // just one.
    for (const auto& [operation, arguments] : world.host.store.travels)
        if (operation == TravelOperation::respondShareRequest)
            sent = arguments;
    EXPECT_EQ(sent, (Json { { "kind", "collection" }, { "id", "c-1" }, { "accept", true } }));
    // Resumes the reply, which calls onChanged and stops there until cacheRefreshed is completed.
    world.host.store.answer(TravelOperation::respondShareRequest, Json { { "status", "copied" } });
    EXPECT_EQ(world.events, QStringList({ "cache refresh" }));
    EXPECT_EQ(world.host.store.count(TravelOperation::receivedContent), loads + 1)
        << "no reload before the cache";
    world.cacheRefreshed.setValue();
    settle();
    EXPECT_EQ(world.host.store.count(TravelOperation::receivedContent), loads + 2);
    EXPECT_EQ(world.host.snackbar(), texts.shareAccepted());
    // The reload has started but has no answer yet, so the reply ends without waiting for its
    // result.
    EXPECT_FALSE(world.page->busy());

    // Declining asks nothing; a refused answer says so.
    world.answerLoad(Json::array(), Json::array({ copy }), Json::array());
    // Removes the message about the accepted share, so the text read below comes from the decline.
    SnackbarMessenger::maybeOf(world.host.navigator)->clear();
    runDetached(world.page->reply(copy, false));
    settle();
    // Still two: one ask for the incomplete profile and one for the complete one, none for
    // declining.
    EXPECT_EQ(world.profileAsks.size(), 2);
    world.host.store.fail(TravelOperation::respondShareRequest);
    EXPECT_EQ(world.host.snackbar(), texts.operationFailed());
    EXPECT_FALSE(world.page->busy());
}

TEST(SharedArchivePageTest, ReceivedRowsNameTheirSenderAndContentOpensItsOwnPage)
{
    InboxWorld world;
    const Json place { { "id", "p-1" }, { "name", "Ribeira" }, { "latitude", 41.14 },
        { "longitude", -8.61 } };
    // Has no name, a null sender, and one entry in each list that is no map, to reach the
    // fallbacks and the filtering checked below.
    const Json archive { { "id", "s-1" }, { "kind", "archive" }, { "icon", "🗺️" },
        { "sender_name", nullptr }, { "places", Json::array({ place, Json("not a place") }) },
        { "tours", Json::array({ Json { { "id", "t-9" }, { "name", "Douro" } }, Json(3) }) } };
    const Json empty { { "id", "s-2" }, { "kind", "tag" }, { "name", "Azulejos" },
        { "places", Json::array() } };
    world.answerLoad(Json::array({ archive, empty }), Json::array(),
        Json::array({ Json { { "id", "t-1" }, { "name", "Lisboa" }, { "duration_days", 2 } } }));
    const AppLocalizations& texts = textsOf(world.page);
    EXPECT_TRUE(world.find(QStringLiteral("received-archive-tour-swipe-t-1")));
    EXPECT_EQ(receivedContentTitle(archive, texts), texts.shareWholeArchive());
    EXPECT_EQ(receivedSenderName(archive), QStringLiteral("Orvanta"));
    // Of the two entries only the map is counted; the text is skipped without failing the rest.
    EXPECT_EQ(receivedContentPlaces(archive).size(), 1);
    EXPECT_EQ(receivedContentTours(archive).size(), 1);
    // A null kind becomes "place", and recipient_id is sent as an explicit null.
    EXPECT_EQ(receivedShareCancelArguments(Json(nullptr), Json("s-3")),
        (Json { { "kind", "place" }, { "id", "s-3" }, { "recipient_id", nullptr } }));

    int built = 0;
    SharedArchiveArgs args;
    args.store = &world.host.store;
    // Counts its calls and returns no widget, so the page has to manage without a map as well.
    args.mapBuilder = [&built](const MapScene&) -> MapSceneWidget* {
        ++built;
        return nullptr;
    };
    SharedContentPage withPlaces(archive, args);
    // Checked right after construction: the map is asked for in the constructor, before the page
    // is shown.
    EXPECT_EQ(built, 1);
    SharedContentPage withoutPlaces(empty, args);
    EXPECT_EQ(built, 1) << "no places, no map";
}

TEST(NearbySharingPageTest, HintsFollowFailureThenEmptyListThenStart)
{
    // Rows with several flags settle which one wins: locating and noPosition go before failed, and
    // failed goes before a list of users.
    const struct {
        bool visible, failed, users, switchingOn, noPosition;
        NearbyHint hint;
    } cases[] = {
        { false, false, false, false, false, NearbyHint::start },
        { true, false, false, false, false, NearbyHint::noUsers },
        { true, false, true, false, false, NearbyHint::none },
        { false, true, false, false, false, NearbyHint::failed },
        { true, true, true, false, false, NearbyHint::failed },
        { false, false, false, true, false, NearbyHint::locating },
        { false, true, false, true, false, NearbyHint::locating },
        { false, true, false, false, true, NearbyHint::noPosition },
    };
    // The five flags are printed on failure, since the rows have no names.
    for (const auto& c : cases)
        EXPECT_EQ(nearbyHint(c.visible, c.failed, c.users, c.switchingOn, c.noPosition), c.hint)
            << c.visible << c.failed << c.users << c.switchingOn << c.noPosition;
}

TEST(NearbySharingPageTest, SwitchingOnSaysItLooksForThePositionThenThatThereIsNone)
{
    Host host;
    // Left open, so that switching on stays in its locating state. Declared before the service,
    // whose position function refers to it.
    Completion<PlacePoint> position;
    NearbyUsers nearby(
        &host.store, [&host] { return host.store.currentUser(); }, host.clock, host.lifecycle,
        [&position]() -> QCoro::Task<PlacePoint> { co_return co_await position; });
    // Must be installed before the page is built, or the page would make a service of its own.
    NearbyUsersScope::install(&host.root, &nearby);
    auto* page = new NearbySharingPage(NearbySharingArgs { &host.store }, host.navigator);
    host.navigator->pushRoute(new Route(page, Route::Kind::page, QStringLiteral("nearby")));
    settle();
    // Looks the label up anew each time, because the page rebuilds itself. Deferred deletions run
    // first, so that a replaced label isn't found.
    const auto hint = [page] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto* label = page->findChild<QLabel*>(QStringLiteral("nearby-hint"));
        return label ? label->text() : QString();
    };
    // Not awaited, as it can't end before the position does; the returned flag turns true when it
    // has ended.
    auto started = trackEnd(nearby.start());
    settle();
    EXPECT_EQ(hint(), QStringLiteral("Finding your position…"));
    // The switch is on while the position is still being looked for, before anything has
    // succeeded.
    EXPECT_TRUE(page->findChild<QAbstractButton*>(QStringLiteral("nearby-visibility"))->isChecked());
    // The failure is handled inside the service: start() ends, the switch goes back and the hint
    // gives the reason.
    position.setError(std::make_exception_ptr(DeviceLocationError(kLocationUnavailable)));
    settle();
    EXPECT_TRUE(*started);
    EXPECT_TRUE(std::none_of(host.store.travels.begin(), host.store.travels.end(), [](const auto& sent) {
        return sent.first == TravelOperation::nearbyCloudVisibility;
    })) << "no visibility is sent without a position";
    EXPECT_EQ(hint(), textsOf(page).nearbyNoPosition());
    EXPECT_FALSE(page->findChild<QAbstractButton*>(QStringLiteral("nearby-visibility"))->isChecked());
    // The service is destroyed before the host, whose window would otherwise still hold the page.
    delete page;
}

TEST(NearbySharingPageTest, EscapeLeavesThePageAfterItRebuiltUnderTheKeyboard)
{
    Host host;
    // Keyboard focus is given to widgets of the active window, so the test can't go on without it.
    QApplication::setActiveWindow(&host.root);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host.root));
    Completion<PlacePoint> position;
    NearbyUsers nearby(
        &host.store, [&host] { return host.store.currentUser(); }, host.clock, host.lifecycle,
        [&position]() -> QCoro::Task<PlacePoint> { co_return co_await position; });
    NearbyUsersScope::install(&host.root, &nearby);
    // Turns null when the page is deleted, which is how the test sees that Escape closed it.
    QPointer<NearbySharingPage> page
        = new NearbySharingPage(NearbySharingArgs { &host.store }, host.navigator);
    host.navigator->pushRoute(new Route(page, Route::Kind::page, QStringLiteral("nearby")));
    settle();
    page->findChild<QAbstractButton*>(QStringLiteral("nearby-visibility"))->setFocus(Qt::TabFocusReason);
    // Switching on rebuilds the page: the switch that held the keyboard is replaced.
    auto started = trackEnd(nearby.start());
    settle();
    // Whatever holds the focus after the rebuild gets the key, as with a real keyboard. With no
    // focused widget, Escape would have nowhere to go.
    QWidget* focused = QApplication::focusWidget();
    ASSERT_TRUE(focused) << "something on the page holds the keyboard";
    QTest::keyClick(focused, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(page);
    // Just the first route is left.
    EXPECT_EQ(host.navigator->depth(), 1);
    // Switching on is still waiting although the page is gone; ending the wait lets its coroutine
    // finish before the locals it refers to are destroyed.
    position.setError(std::make_exception_ptr(DeviceLocationError(kLocationCancelled)));
    settle();
}

// No NearbyUsersScope is installed here, so the page finds no service among its parents.
TEST(NearbySharingPageTest, WithoutTheAppWideServiceItMakesAndEndsItsOwn)
{
    Host host;
    QStringList asked;
    host.links.ensureSharingProfile = [&asked](const SharingProfileCheckArgs&) -> QCoro::Task<bool> {
        asked << "profile";
        co_return false;
    };
    QPointer<NearbySharingPage> page
        = new NearbySharingPage(NearbySharingArgs { &host.store }, host.navigator);
    host.navigator->pushRoute(new Route(page, Route::Kind::page, QStringLiteral("nearby")));
    settle();
    EXPECT_TRUE(page->ownsNearby());
    EXPECT_EQ(
        page->findChild<QLabel*>(QStringLiteral("nearby-hint"))->text(), textsOf(page).nearbyStartHint());

    // The profile gate refused: nothing is sent and the switch is off again.
    host.store.travels.clear();
    // Can be awaited directly, because the profile check answers at once and ends the action.
    waitForTask(page->setVisibility(true));
    settle();
    EXPECT_EQ(asked, QStringList({ "profile" }));
    EXPECT_TRUE(host.store.travels.empty());
    EXPECT_FALSE(page->findChild<QAbstractButton*>(QStringLiteral("nearby-visibility"))->isChecked());
    delete page;
}

// The peer is looked up again after the tour has been chosen, so being present when the sheet
// opened is not enough.
TEST(NearbySharingPageTest, APeerGoneWhileChoosingATourFailsTheShare)
{
    Host host;
    NearbyUsers nearby(
        &host.store, [&host] { return host.store.currentUser(); }, host.clock, host.lifecycle,
        []() -> QCoro::Task<PlacePoint> {
            co_return PlacePoint { 41.15, -8.61 };
        });
    NearbyUsersScope::install(&host.root, &nearby);
    const Json peer { { "id", "u-2" }, { "name", "Bea" }, { "username", "bea" } };
    // Read by the scripted store on each request for users, so changing it takes effect with the
    // next poll.
    bool peerVisible = true;
    host.store.onTravel = [&](TravelOperation operation, const Json&) -> std::optional<Json> {
        // Ends 600 seconds ahead on the fake clock, so the visibility can't run out just because
        // the test is slow.
        if (operation == TravelOperation::nearbyCloudVisibility)
            return Json { { "expires_at",
                host.clock.now().addSecs(600).toString(Qt::ISODateWithMs).toStdString() } };
        if (operation == TravelOperation::nearbyCloudUsers)
            return peerVisible ? Json::array({ peer }) : Json::array();
        return std::nullopt;
    };
    // Switched on before the page exists, so the page opens with the peer already listed.
    waitForTask(nearby.start());
    settle();
    ASSERT_TRUE(nearby.hasUser(QStringLiteral("u-2")));

    auto* page = new NearbySharingPage(NearbySharingArgs { &host.store }, host.navigator);
    host.navigator->pushRoute(new Route(page, Route::Kind::page, QStringLiteral("nearby")));
    settle();
    EXPECT_FALSE(page->ownsNearby());
    ASSERT_TRUE(page->findChild<QAbstractButton*>(QStringLiteral("nearby-share-u-2")));

    // No tours: the sheet says so and offers nothing to choose.
    runDetached(page->shareWith(peer));
    // The share doesn't end while its sheet is open, so it runs detached and the test looks for
    // the sheet, for at most 3000 ms.
    ASSERT_TRUE(orvanta::test::spinUntil(
        [&] { return host.root.findChild<QLabel*>(QStringLiteral("nearby-tour-sheet-empty")); }, 3000));
    EXPECT_EQ(host.root.findChild<QLabel*>(QStringLiteral("nearby-tour-sheet-empty"))->text(),
        textsOf(page).noTours());
    settle();
    // While one share is being prepared the button of the peer is off.
    EXPECT_FALSE(page->findChild<QAbstractButton*>(QStringLiteral("nearby-share-u-2"))->isEnabled());
    // Closes the sheet without a choice, which ends the share and frees the page for the next one.
    host.navigator->pop();
    ASSERT_TRUE(orvanta::test::spinUntil([&] { return !page->busy(); }, 3000));

    // The peer leaves while the sheet is open: choosing a tour fails and opens no sharing page.
    host.store.tours = { Json { { "id", "t-1" }, { "name", "Douro" } } };
    runDetached(page->shareWith(peer));
    ASSERT_TRUE(orvanta::test::spinUntil(
        [&] { return host.root.findChild<QWidget*>(QStringLiteral("nearby-tour-t-1")); }, 3000));
    peerVisible = false;
    // The change above shows only after a new read of the users; one poll interval on the fake
    // clock brings it about.
    host.clock.advance(NearbyUsers::kPollMs);
    ASSERT_TRUE(orvanta::test::spinUntil([&] { return !nearby.hasUser(QStringLiteral("u-2")); }, 3000));
    // The sheet stays open when the peer disappears, so its row can still be found and clicked.
    auto* row = qobject_cast<ListRow*>(host.root.findChild<QWidget*>(QStringLiteral("nearby-tour-t-1")));
    ASSERT_TRUE(row);
    QTest::mouseClick(row, Qt::LeftButton);
    ASSERT_TRUE(orvanta::test::spinUntil([&] { return !page->busy(); }, 3000));
    EXPECT_EQ(host.snackbar(), textsOf(page).operationFailed());
    EXPECT_FALSE(host.root.findChild<QWidget*>(QStringLiteral("tour-sharing-page")));
}
