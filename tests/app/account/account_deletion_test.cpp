/*
 * Exercises account deletion against a fake transport, a scripted browser launcher and the
 * fixture's clock, so no backend takes part. signIn queues a session answer shaped by SessionFacts
 * and signs in with it; the tests then look at what the service decides, which requests it sends
 * and whether the session survives. Replies have to be queued before the call that uses them, in
 * the order the requests go out. The time window for a recent sign-in and the plan's helper
 * functions are tested directly, without a client.
 */
#include "account/account_deletion.h"
#include "auth_support.h"
#include "core/errors.h"

#include <QUrlQuery>

using namespace orvanta;
using namespace orvanta::test;
using supabase::FakeHttpTransport;

namespace {

// The user's facts as the session carries them.
struct SessionFacts {
    // The defaults describe an e-mail user who signed in a minute ago, so signIn({}) gives a
    // session that is fresh enough to delete the account.
    std::vector<std::string> providers = { "email" };
    std::optional<qint64> signedInSecondsAgo = 60; // none: no last_sign_in_at
    // When empty, the key is left out of the session answer altogether.
    QString providerRefreshToken;
};

struct Deletion : ClientFixture {
    ScriptedLauncher launcher;
    std::unique_ptr<AccountDeletion> deletion;

    void SetUp() override
    {
        // Has to come first: the service created below takes the client and the clock from the
        // base fixture.
        ClientFixture::SetUp();
        AccountDeletionOptions options;
        options.appleWebClientId = QStringLiteral("app.example.web");
        // This phrase and the client id above reappear literally in the expected request bodies,
        // so they have to change together.
        options.confirmationPhrase = QStringLiteral("PHRASE");
        options.urlLauncher = &launcher;
        options.clock = &clock;
        deletion = createAccountDeletion(*client, options);
    }

    void signIn(const SessionFacts& facts)
    {
        Json session = sessionAnswer(QStringLiteral("user-1"), now());
        // An empty provider list is sent as an empty array, not as a missing key.
        Json identities = Json::array();
        for (const std::string& provider : facts.providers)
            identities.push_back({ { "provider", provider } });
        session["user"]["identities"] = identities;
        // Counted back from the fixture's clock, the one the service is given: 660 puts the
        // sign-in eleven minutes before its present.
        if (facts.signedInSecondsAgo)
            session["user"]["last_sign_in_at"]
                = formatIso8601(clock.now().addSecs(-*facts.signedInSecondsAgo)).toStdString();
        if (!facts.providerRefreshToken.isEmpty())
            session["provider_refresh_token"] = facts.providerRefreshToken.toStdString();
        http->enqueueJson(200, session);
        auto signedIn = capture(
            client->auth().signInWithPassword(QStringLiteral("ada@example.com"), QStringLiteral("password")));
        // Checked without running the event loop, so the fake transport has to have answered by
        // now. A failed ASSERT in a helper leaves only the helper; the calling test goes on.
        ASSERT_TRUE(signedIn->done && !signedIn->error) << signedIn->message().toStdString();
    }

    int functionCalls() const
    {
        int count = 0;
        // Counts over the whole test, and only by path, because signing in leaves requests of its
        // own in the list.
        for (const auto& request : http->requests())
            count += request.url.path().startsWith(QLatin1String("/functions/v1/")) ? 1 : 0;
        return count;
    }
};

TEST(RecentSignIn, TenMinutesBackAndTwoAheadOfThisClock)
{
    const QDateTime now(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    // The limit in the past is inclusive: 600 seconds still count, 601 do not. In the future, 119
    // seconds pass and 121 do not; exactly 120 is not pinned down. The value with an offset is
    // 11:55 UTC, five minutes before noon, so ignoring the offset would put it almost two hours
    // ahead and fail the case.
    const struct {
        const char* name;
        QString last;
        bool recent;
    } cases[] = {
        { "600 s ago", formatIso8601(now.addSecs(-600)), true },
        { "601 s ago", formatIso8601(now.addSecs(-601)), false },
        { "119 s ahead", formatIso8601(now.addSecs(119)), true },
        { "121 s ahead", formatIso8601(now.addSecs(121)), false },
        { "with an offset", QStringLiteral("2026-01-01T13:55:00+02:00"), true },
        { "missing", QString(), false },
        { "unreadable", QStringLiteral("yesterday"), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(recentSignIn(c.last, now), c.recent) << c.name;
}

TEST_F(Deletion, AppleRulesDecideBetweenTheEmailPageAndTheBrowser)
{
    // An "apple" identity among others is enough for the Apple rules: such a user is sent to the
    // browser when the token is missing or the sign-in is too old, and not to the e-mail page. The
    // comparison is case-sensitive, so "Apple" falls under the e-mail rules. A missing sign-in
    // time counts as too old.
    const struct {
        const char* name;
        SessionFacts facts;
        bool reauthenticate;
        bool browser;
    } cases[] = {
        { "e-mail user, 9 minutes", { { "email" }, 9 * 60, {} }, false, false },
        { "e-mail user, 11 minutes", { { "email" }, 11 * 60, {} }, true, false },
        { "e-mail user, no sign-in time", { { "email" }, std::nullopt, {} }, true, false },
        { "no identity at all", { {}, 60, {} }, false, false },
        { "Apple, token, 5 minutes", { { "email", "apple" }, 5 * 60, QStringLiteral("apple-rt") }, false,
            false },
        { "Apple, empty token", { { "apple" }, 60, {} }, false, true },
        { "Apple, token, 11 minutes", { { "apple" }, 11 * 60, QStringLiteral("apple-rt") }, false, true },
        { "provider named Apple", { { "Apple" }, 11 * 60, QStringLiteral("apple-rt") }, true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Signing in again replaces the session of the previous case, so the cases do not
        // influence one another.
        signIn(c.facts);
        EXPECT_EQ(deletion->requiresReauthentication(), c.reauthenticate);
        EXPECT_EQ(deletion->needsBrowserAppleAuthorization(), c.browser);
    }
}

TEST_F(Deletion, RequestBodiesKeepTheirKeyOrderAndNameAppleOnlyForAppleUsers)
{
    const Json transfers = Json::parse(R"({"g1":{"owner":"m2","revision":7}})");
    // Bodies are compared as text, not as parsed JSON, so that a change in key order fails too.
    const struct {
        const char* name;
        SessionFacts facts;
        Json transfers;
        const char* body;
    } cases[] = {
        { "e-mail user, no transfers", {}, Json::object(), R"({"confirm":"PHRASE","transfers":{}})" },
        { "e-mail user, a transfer", {}, transfers,
            R"({"confirm":"PHRASE","transfers":{"g1":{"owner":"m2","revision":7}}})" },
        { "Apple user", { { "apple" }, 5 * 60, QStringLiteral("apple-rt") }, Json::object(),
            R"({"confirm":"PHRASE","transfers":{},"apple_refresh_token":"apple-rt","apple_client_id":"app.example.web"})" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        signIn(c.facts);
        // The order matters: this reply answers the deletion call, and the next one the sign-out
        // that follows it.
        http->enqueueJson(202, Json { { "accepted", true } });
        http->enqueue(FakeHttpTransport::empty(204)); // the sign-out
        auto done = capture(deletion->request(c.transfers));
        ASSERT_TRUE(spinUntil([done] { return done->done; }));
        ASSERT_FALSE(done->error) << done->message().toStdString();
        const auto& requests = http->requests();
        // Searched from the end because requests of earlier cases are still in the list, and the
        // last request is the sign-out, not the deletion.
        const auto call = std::find_if(requests.rbegin(), requests.rend(),
            [](const auto& r) { return r.url.path() == QLatin1String("/functions/v1/delete-account"); });
        ASSERT_NE(call, requests.rend());
        EXPECT_EQ(call->method, QByteArray("POST"));
        EXPECT_EQ(call->body, QByteArray(c.body));
        EXPECT_TRUE(client->auth().currentUserId().isEmpty()); // signed out
    }
}

TEST_F(Deletion, OnlyAcceptedTwoHundredTwoSucceedsAndTheSessionStaysOtherwise)
{
    // Success needs both the status 202 and a boolean true under "accepted": a 200 with true
    // fails, and so does a 202 with the text "true". For "any", only the fact of a failure is
    // checked, not its wording.
    const struct {
        const char* name;
        FakeHttpTransport::Reply reply;
        QString failure; // "" for success
    } cases[] = {
        { "202 accepted", FakeHttpTransport::json(202, Json { { "accepted", true } }), {} },
        { "202 refused", FakeHttpTransport::json(202, Json { { "accepted", false } }),
            QStringLiteral("Deletion unavailable") },
        { "202 without accepted", FakeHttpTransport::json(202, Json::object()),
            QStringLiteral("Deletion unavailable") },
        { "202 accepted as text", FakeHttpTransport::json(202, Json { { "accepted", "true" } }),
            QStringLiteral("Deletion unavailable") },
        { "200 accepted", FakeHttpTransport::json(200, Json { { "accepted", true } }),
            QStringLiteral("Deletion unavailable") },
        { "202 not a map", FakeHttpTransport::json(202, Json::array({ true })),
            QStringLiteral("Deletion unavailable") },
        { "403", FakeHttpTransport::json(403, Json { { "error", "stale" } }), QStringLiteral("any") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Signed in anew for each case, because a successful one ends the session.
        signIn({});
        http->enqueue(c.reply);
        // A sign-out the service refuses still ends the session here.
        if (c.failure.isEmpty())
            http->enqueue(FakeHttpTransport::json(500, Json { { "msg", "down" } }));
        auto done = capture(deletion->request(Json::object()));
        ASSERT_TRUE(spinUntil([done] { return done->done; }));
        if (c.failure.isEmpty()) {
            EXPECT_FALSE(done->error) << done->message().toStdString();
            EXPECT_TRUE(client->auth().currentUserId().isEmpty());
        } else {
            ASSERT_TRUE(done->error);
            if (c.failure != QLatin1String("any"))
                EXPECT_EQ(done->message(), c.failure);
            // A refused deletion must not sign the user out, since the account still exists.
            EXPECT_EQ(client->auth().currentUserId(), QStringLiteral("user-1"));
        }
        // On success this shows that the sign-out was really sent and used up its reply, although
        // that reply was a 500.
        EXPECT_EQ(http->queued(), 0);
    }
}

TEST_F(Deletion, NothingIsSentWithoutASessionOrAFreshAppleGrant)
{
    auto signedOut = capture(deletion->request(Json::object()));
    // Done without running the event loop: the refusal comes before anything is sent.
    ASSERT_TRUE(signedOut->done);
    EXPECT_EQ(signedOut->message(), QStringLiteral("Sign in required"));

    // The token is present but the sign-in is eleven minutes old, so the age alone makes the grant
    // unusable.
    signIn({ { "apple" }, 11 * 60, QStringLiteral("apple-rt") });
    auto stale = capture(deletion->request(Json::object()));
    ASSERT_TRUE(stale->done);
    EXPECT_EQ(stale->message(), QStringLiteral("Apple authorization required"));
    // Only function calls are counted, since the sign-in above did send a request.
    EXPECT_EQ(functionCalls(), 0);
}

TEST_F(Deletion, PlansReadGroupsAndRefuseOtherShapes)
{
    // One sign-in serves the whole table, because reading a plan leaves the session alone.
    signIn({});
    // Absent or null groups mean an empty plan, while groups of another type are an error. A
    // revision may be a number or a text, as the two groups show.
    const struct {
        const char* name;
        const char* answer;
        int groups; // -1: a TypeError
    } cases[] = {
        { "no groups key", R"({})", 0 },
        { "null groups", R"({"groups":null})", 0 },
        { "two groups",
            R"({"groups":[{"id":"g1","name":"Alps","revision":3,"members":[{"id":"m1","name":"Bo"}]},
                                      {"id":"g2","name":"Sea","revision":"r","members":[]}]})",
            2 },
        { "a list", R"([])", -1 },
        { "groups as a map", R"({"groups":{}})", -1 },
        { "a member without a name", R"({"groups":[{"id":"g1","name":"Alps","members":[{"id":"m1"}]}]})",
            -1 },
        { "members missing", R"({"groups":[{"id":"g1","name":"Alps"}]})", -1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        http->enqueueJson(200, Json::parse(c.answer));
        auto plan = capture(deletion->preflight());
        ASSERT_TRUE(spinUntil([plan] { return plan->done; }));
        EXPECT_EQ(http->last().url.path(), QStringLiteral("/rest/v1/rpc/account_deletion_preflight"));
        if (c.groups < 0) {
            // A wrong shape must surface as a TypeError; reading it as an empty plan would hide
            // groups that still need a new owner.
            EXPECT_TRUE(plan->failedWith<TypeError>()) << plan->message().toStdString();
        } else {
            ASSERT_FALSE(plan->error) << plan->message().toStdString();
            EXPECT_EQ(plan->value->groups.size(), c.groups);
        }
    }
}

TEST(AccountDeletionPlan, TransfersAndTheCompleteChoiceFollowTheCurrentMembers)
{
    // The three revisions include an object, to show that the value is handed back unchanged. g3
    // has no other members, so no successor can be chosen for it.
    const AccountDeletionPlan plan = AccountDeletionPlan::fromJson(Json::parse(
        R"({"groups":[{"id":"g1","name":"Alps","revision":{"v":3},"members":[{"id":"m1","name":"Bo"},{"id":"m2","name":"Cy"}]},
                      {"id":"g2","name":"Sea","revision":9,"members":[{"id":"m3","name":"Di"}]},
                      {"id":"g3","name":"Solo","revision":1,"members":[]}]})"));
    // g2 has a member but no choice yet, so the choices are incomplete.
    EXPECT_FALSE(successorsComplete(plan, { { "g1", "m2" } }));
    EXPECT_FALSE(successorsComplete(plan, { { "g1", "m2" }, { "g2", "m1" } })); // not a member of g2
    // Complete without g3, because a group with no members asks for no choice.
    EXPECT_TRUE(successorsComplete(plan, { { "g1", "m2" }, { "g2", "m3" } }));
    EXPECT_TRUE(successorsComplete(AccountDeletionPlan {}, {}));
    // The choice for "gone" is dropped because the plan has no such group, and g1 comes first
    // although g2 was given first. Each entry pairs the chosen owner with the revision read from
    // the plan.
    EXPECT_EQ(dumpJson(accountDeletionTransfers(plan, { { "g2", "m3" }, { "g1", "m2" }, { "gone", "m9" } })),
        R"({"g1":{"owner":"m2","revision":{"v":3}},"g2":{"owner":"m3","revision":9}})");
    EXPECT_EQ(dumpJson(accountDeletionTransfers(plan, {})), "{}");
}

TEST_F(Deletion, AppleAuthorisationOpensTheProvidersAddressWithoutScopesAndDoesNotWait)
{
    // A recent sign-in but no provider token: the state in which the browser is needed.
    signIn({ { "apple" }, 60, {} });
    auto started = capture(deletion->authorizeAppleInBrowser());
    // Finishes without any callback having arrived; waiting for one here would hang the test.
    ASSERT_TRUE(spinUntil([started] { return started->done; }));
    ASSERT_FALSE(started->error) << started->message().toStdString();
    ASSERT_EQ(launcher.opened.size(), 1);
    const QUrlQuery query(launcher.opened.front());
    EXPECT_EQ(launcher.opened.front().path(), QStringLiteral("/auth/v1/authorize"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("provider")), QStringLiteral("apple"));
    EXPECT_FALSE(query.hasQueryItem(QStringLiteral("scopes")));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("flow_type")), QStringLiteral("pkce"));
    // The flow stays open for the callback until it is abandoned, which the next two lines check.
    EXPECT_TRUE(client->auth().codeFlowPending());
    deletion->abandonAppleAuthorization();
    EXPECT_FALSE(client->auth().codeFlowPending());

    // From here on the launcher reports that the address could not be opened. The call then has to
    // fail and leave no flow pending, since no callback can follow.
    launcher.answerNow = false;
    auto refused = capture(deletion->authorizeAppleInBrowser());
    ASSERT_TRUE(spinUntil([refused] { return refused->done; }));
    EXPECT_EQ(refused->message(), QStringLiteral("Apple authorization required"));
    EXPECT_FALSE(client->auth().codeFlowPending());
}

} // namespace
