// The notice of pending group invitations: its count, when it polls and which answers it drops.
#include "core/clock.h"
#include "journeys/ui/journey_invites_notice.h"
#include "localization_scope.h"
#include "services/places_store_fake.h"
#include "toolkit/list_row.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// Holds back the invitation lists until released, as a slow network would.
struct SlowStore : InMemoryPlacesStore {
    // Empty means that answers come at once. One completion serves all waiting polls, so setting
    // it releases them together.
    std::optional<Completion<void>> hold;
    // Number of invitations a poll reports, read when the poll starts and not when it is answered.
    int invitations = 2;

    // Answers every operation with the invitation list and does not look at which one was asked
    // for, so polls() counts all store calls.
    QCoro::Task<Json> travel(
        TravelOperation operation, Json arguments = Json::object(), TravelCallbacks callbacks = {}) override
    {
        Q_UNUSED(callbacks);
        // Recorded before the wait, so polls() counts polls that were started, answered or not.
        travels.emplace_back(operation, arguments);
        // Fixed before the wait: a poll started at 5 still answers 5 after the test has set the
        // number to 1. The session test depends on this.
        const int answered = invitations;
        if (hold && !hold->isDone())
            co_await Completion<void>(*hold);
        Json rows = Json::array();
        for (int i = 0; i < answered; ++i)
            rows.push_back(Json { { "id", "g" + std::to_string(i) } });
        co_return rows;
    }
};

struct Host {
    QWidget root;
    SlowStore store;
    FakeClock clock;
    AppLifecycle lifecycle;
    int opened = 0;
    // Each count passed to the change callback, in order.
    QList<int> changes;
    JourneyInvitesNotice* notice = nullptr;

    Host()
    {
        installLocalizations(&root);
        // Reported before the notice is created, so that it starts out on screen and polls
        // straight away.
        lifecycle.report(LifecycleState::resumed);
        notice = new JourneyInvitesNotice(JourneyInvitesNoticeArgs { &store,
                                              [this]() -> QCoro::Task<void> {
                                                  // Returns immediately, as if the user had opened the
                                                  // invitations and come right back, which makes the
                                                  // notice poll again.
                                                  ++opened;
                                                  co_return;
                                              },
                                              [this](int count) { changes << count; } },
            &root, &clock, &lifecycle);
        root.show();
        // Lets the first poll finish, so every test begins with one poll made and two invitations
        // counted.
        settle();
    }

    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    int polls() const { return int(store.travels.size()); }
};

} // namespace

TEST(JourneyInvitesNotice, CountsThePendingInvitationsAndOpensTheGroups)
{
    Host host;
    EXPECT_EQ(host.polls(), 1) << "one poll at start";
    EXPECT_EQ(host.store.travels[0].second["action"], "invitations");
    EXPECT_EQ(host.notice->count(), 2);
    EXPECT_TRUE(host.notice->isVisibleTo(&host.root));
    const QList<QLabel*> labels = host.notice->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
        [](QLabel* label) { return label->text() == QString::fromUtf8("2 · Group tours"); }));
    QTest::mouseClick(host.notice->row(), Qt::LeftButton);
    EXPECT_EQ(host.opened, 1);
    Host::settle();
    EXPECT_EQ(host.polls(), 2) << "back from the invitations, they are counted again";

    // Only a new count tells the other lists of invitations (the Tours tab) to load again.
    host.clock.advance(JourneyInvitesNotice::kPollMs);
    Host::settle();
    // Three polls have answered 2 by now, at the start, after the click and on this tick, yet the
    // callback ran only once.
    EXPECT_EQ(host.changes, QList<int>({ 2 }));
    host.store.invitations = 0;
    host.clock.advance(JourneyInvitesNotice::kPollMs);
    Host::settle();
    EXPECT_EQ(host.changes, QList<int>({ 2, 0 }));
    // The start, the click and two ticks make four.
    EXPECT_EQ(host.polls(), 4);
    EXPECT_EQ(host.notice->count(), 0);
    EXPECT_FALSE(host.notice->isVisibleTo(&host.root)) << "no invitation takes no room";
    EXPECT_EQ(host.notice->sizeHint(), QSize(0, 0));
}

TEST(JourneyInvitesNotice, PollsOnlyWhileSignedInAndOnScreen)
{
    Host host;
    // The steps share one host and build on each other, so their order matters and the poll
    // numbers are running totals.
    const struct {
        const char* what;
        std::function<void(Host&)> step;
        int polls;
        int count;
    } steps[] = {
        { "inactive still polls",
            [](Host& h) {
                // Losing focus does not stop the polling: one interval adds one poll to the one at
                // the start.
                h.lifecycle.report(LifecycleState::inactive);
                h.clock.advance(JourneyInvitesNotice::kPollMs);
            },
            2, 2 },
        { "minimised ticks send nothing",
            [](Host& h) {
                h.lifecycle.report(LifecycleState::hidden);
                // Two full intervals pass, so a timer that merely skipped one tick would be
                // noticed.
                h.clock.advance(2 * JourneyInvitesNotice::kPollMs);
            },
            2, 2 },
        { "paused ticks send nothing",
            [](Host& h) {
                h.lifecycle.report(LifecycleState::paused);
                h.clock.advance(3 * JourneyInvitesNotice::kPollMs);
            },
            2, 2 },
        { "the first resume polls at once",
            [](Host& h) {
                // Changed before resuming, so a count of 3 proves that a fresh poll was answered.
                // The clock is not moved, so no tick can have caused it.
                h.store.invitations = 3;
                h.lifecycle.report(LifecycleState::resumed);
            },
            3, 3 },
        { "signing out hides it at once", [](Host& h) { h.store.setUser(std::nullopt); }, 3, 0 },
        { "nobody signed in: ticks send nothing",
            [](Host& h) { h.clock.advance(2 * JourneyInvitesNotice::kPollMs); }, 3, 0 },
        { "signing in polls", [](Host& h) { h.store.setUser(QStringLiteral("user-2")); }, 4, 3 },
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.step(host);
        Host::settle();
        EXPECT_EQ(host.polls(), s.polls);
        EXPECT_EQ(host.notice->count(), s.count);
    }
}

TEST(JourneyInvitesNotice, AnAnswerFromBeforeASessionChangeIsDropped)
{
    Host host;
    // Placed after the first poll has been answered, so the old count of 2 is still showing when
    // the next poll gets stuck.
    host.store.hold = Completion<void>();
    host.store.invitations = 5;
    host.clock.advance(JourneyInvitesNotice::kPollMs);
    Host::settle();
    EXPECT_TRUE(host.notice->loading());
    // Set before the user changes, because the new user's poll reads the number as it starts. The
    // two waiting polls then carry 5 and 1.
    host.store.invitations = 1;
    host.store.setUser(QStringLiteral("user-2"));
    Host::settle();
    EXPECT_EQ(host.polls(), 3) << "the new user's poll starts at once";
    // The former user's 2 is cleared at once, although nothing has been answered for the new user
    // yet.
    EXPECT_EQ(host.notice->count(), 0);
    // Releases both polls together, so the 5 does arrive and has to be dropped, leaving 1.
    host.store.hold->setValue();
    Host::settle();
    EXPECT_EQ(host.notice->count(), 1) << "only the new user's answer counts";
}
