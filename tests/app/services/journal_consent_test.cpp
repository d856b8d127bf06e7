// The activity journal functions and the AI-data consent.
#include "platform/preferences.h"
#include "services/activity_journal.h"
#include "services/ai_data_consent.h"
#include "support/travel_support.h"

using namespace orvanta;
using namespace orvanta::test;

namespace {

// --- recordActivity ---

TEST_F(TravelFixture, JournalEntriesGoOutOnlyWithAValidDetailAndKeepOnlyUuidShapedSubjects)
{
    // A detail may be empty or have up to 40 characters. The refused ones hold an upper-case
    // letter, a digit, a hyphen or an accented letter, or are one character too long; the call
    // still ends normally for them.
    const struct {
        QString detail;
        bool sent;
    } details[] = {
        { "", true },
        { "visit_status", true },
        { QString(40, 'a'), true },
        { QString(41, 'a'), false },
        { "Settings", false },
        { "photo2", false },
        { "tour-print", false },
        { "caf\u00e9", false },
    };
    for (const auto& c : details) {
        journal.clear();
        await(recordActivity(store.get(), "place", "changed", c.detail, std::nullopt, true, clock));
        EXPECT_EQ(journal.size(), c.sent ? 1u : 0u) << c.detail.toStdString();
    }

    journal.clear();
    const QString placeId = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000abcd");
    await(recordActivity(store.get(), "place", "opened", "", placeId, true, clock));
    await(recordActivity(store.get(), "place", "opened", "", QStringLiteral("local-7"), false, clock));
    ASSERT_EQ(journal.size(), 2u);
    // Compares the whole object, so a missing or additional parameter fails the test. The subject
    // goes out with its mixed letter case unchanged.
    EXPECT_EQ(journal[0],
        (Json { { "p_kind", "place" }, { "p_verb", "opened" }, { "p_detail", "" },
            { "p_subject", toJson(placeId) }, { "p_succeeded", true } }));
    // A subject that is no UUID is sent as null; the entry itself is not dropped.
    EXPECT_EQ(journal[1]["p_subject"], Json(nullptr));
    EXPECT_EQ(journal[1]["p_succeeded"], false);
}

TEST_F(TravelFixture, TheJournalNeverFailsAndGivesUpAfterSixSeconds)
{
    await(recordActivity(nullptr, "app", "opened"));
    signOut();
    await(recordActivity(store.get(), "app", "opened"));
    EXPECT_TRUE(journal.empty()) << "nothing is recorded without a signed-in user";

    signInAs(kUser);
    // Only the journal call is answered with an error; for other paths the handler offers no
    // reply. The await below must still end normally.
    http->setHandler([](const HttpRequest& request) -> std::optional<FakeHttpTransport::Reply> {
        if (request.url.path().endsWith(QLatin1String("record_app_activity")))
            return FakeHttpTransport::json(500, J(R"({"message":"down"})"));
        return std::nullopt;
    });
    await(recordActivity(store.get(), "app", "opened", "", std::nullopt, true, clock));

    // With no handler the request stays unanswered, which the pending count confirms.
    http->setHandler({});
    QCoro::Task<void> slow = recordActivity(store.get(), "app", "opened", "", std::nullopt, true, clock);
    EXPECT_EQ(http->pending(), 1);
    // Moving the clock by the full limit is what ends the call, since no reply will come.
    clock.advance(kActivityRecordTimeoutMs);
    await(std::move(slow));
}

// --- trackedActivity ---

TEST_F(TravelFixture, TrackedActionsAreBracketedByStartedAndTheirOutcome)
{
    // The result decides the closing entry. A JSON false and an empty optional count as cancelled,
    // a plain value such as 7 as completed, and an exception as failed.
    std::function<QCoro::Task<Json>()> cancelled = []() -> QCoro::Task<Json> { co_return Json(false); };
    EXPECT_EQ(await(trackedActivity<Json>(store.get(), "export", "archive", cancelled, clock)), Json(false));
    std::function<QCoro::Task<std::optional<int>>()> none
        = []() -> QCoro::Task<std::optional<int>> { co_return std::nullopt; };
    EXPECT_EQ(await(trackedActivity<std::optional<int>>(store.get(), "export", "archive", none, clock)),
        std::nullopt);
    std::function<QCoro::Task<int>()> done = []() -> QCoro::Task<int> { co_return 7; };
    EXPECT_EQ(await(trackedActivity<int>(store.get(), "export", "archive", done, clock)), 7);
    std::function<QCoro::Task<void>()> throwing = []() -> QCoro::Task<void> {
        throw StateError(QStringLiteral("Disk full"));
        // Never reached, but it makes the lambda a coroutine. Without it the exception would leave
        // the call itself instead of travelling through the returned task.
        co_return;
    };
    // The action's own exception still reaches the caller after the failure has been recorded.
    EXPECT_EQ(failureOf<StateError>(trackedActivity<void>(store.get(), "export", "archive", throwing, clock)),
        "Disk full");
    // The trailing mark appears on the failed outcome only; a cancelled action does not carry it.
    EXPECT_EQ(entries(),
        (QStringList { "export/started/archive", "export/cancelled/archive", "export/started/archive",
            "export/cancelled/archive", "export/started/archive", "export/completed/archive",
            "export/started/archive", "export/failed/archive!" }));
}

TEST_F(TravelFixture, ATrackedActionThatOutlivesItsUserOnlyLeavesItsStart)
{
    Completion<Json> finish;
    std::function<QCoro::Task<Json>()> action = [finish]() -> QCoro::Task<Json> {
        // The capture lives in the lambda object, which the coroutine does not keep alive. The
        // local copy stays in the coroutine's frame during the wait and shares its state with the
        // outer completion.
        Completion<Json> waiting = finish;
        co_return co_await waiting;
    };
    QCoro::Task<Json> running
        = trackedActivity<Json>(store.get(), "import", "gallery_analysis", action, clock);
    // The account changes while the action is still waiting. Its result is passed on as usual, but
    // no closing entry is written, as it would land in the other user's journal.
    signInAs(kOtherUser);
    finish.setValue(Json(true));
    EXPECT_EQ(await(std::move(running)), Json(true));

    Completion<Json> fail;
    std::function<QCoro::Task<Json>()> failing = [fail]() -> QCoro::Task<Json> {
        Completion<Json> waiting = fail;
        co_return co_await waiting;
    };
    QCoro::Task<Json> failingRun
        = trackedActivity<Json>(store.get(), "import", "gallery_analysis", failing, clock);
    // This action began under the other user, so going back to the first one is again a change,
    // this time with a failing action.
    signInAs(kUser);
    fail.setError(std::make_exception_ptr(TimeoutError()));
    EXPECT_EQ(failureOf<TimeoutError>(std::move(failingRun)), "Timed out");
    EXPECT_EQ(
        entries(), (QStringList { "import/started/gallery_analysis", "import/started/gallery_analysis" }));
}

// --- AiDataConsent ---

struct ConsentFixture : ::testing::Test {
    MemoryPreferences preferences;
    // No value stands for being signed out.
    std::optional<QString> user = QStringLiteral("u1");
    int asked = 0;
    // Belongs to the latest question and is empty until one was asked, so a test may answer only
    // after a require() that really asks.
    std::optional<Completion<bool>> answer;
    std::unique_ptr<AiDataConsent> consent;

    void SetUp() override
    {
        consent = std::make_unique<AiDataConsent>(
            &preferences,
            [this]() -> QCoro::Task<bool> {
                ++asked;
                answer.emplace();
                // A copy, so that a later question can replace the member while this one is still
                // waiting.
                Completion<bool> waiting = *answer;
                co_return co_await waiting;
            },
            [this] { return user; });
    }
};

TEST_F(ConsentFixture, ConcurrentRequestsShareOneQuestionAndTheAllowanceIsRememberedPerUser)
{
    int notified = 0;
    consent->addListener([&] { ++notified; });
    QCoro::Task<void> first = consent->require();
    // Joins the question already open. The single answer below settles both requests and notifies
    // the listeners once.
    QCoro::Task<void> second = consent->require();
    EXPECT_EQ(asked, 1);
    answer->setValue(true);
    await(std::move(first));
    await(std::move(second));
    EXPECT_TRUE(consent->granted());
    EXPECT_EQ(preferences.getBool(QStringLiteral("orvanta.ai_data_consent.v1.u1")), true);
    EXPECT_EQ(notified, 1);
    await(consent->require());
    EXPECT_EQ(asked, 1) << "an allowed user is not asked again";

    user = QStringLiteral("u2");
    // The consent looks up the current user on each call, so changing the variable is enough to
    // switch accounts.
    EXPECT_FALSE(consent->granted()) << "one user's consent is not another's";
    QCoro::Task<void> other = consent->require();
    EXPECT_EQ(asked, 2);
    answer->setValue(false);
    EXPECT_FALSE(failureOf<AiConsentDeclined>(std::move(other)).isEmpty());
    EXPECT_FALSE(preferences.containsKey(QStringLiteral("orvanta.ai_data_consent.v1.u2")))
        << "a refusal is not stored";
    QCoro::Task<void> again = consent->require();
    EXPECT_EQ(asked, 3) << "a refusal asks again next time";
    answer->setValue(true);
    await(std::move(again));

    // Withdrawing makes the next request ask again. The count of four comes from one question for
    // u1 and three for u2: refused, allowed, and asked anew after the withdrawal.
    await(consent->setAllowed(false));
    EXPECT_FALSE(consent->granted());
    QCoro::Task<void> afterWithdrawal = consent->require();
    EXPECT_EQ(asked, 4);
    answer->setValue(true);
    await(std::move(afterWithdrawal));
}

TEST_F(ConsentFixture, AnAllowanceGivenWhileTheAccountChangedCountsForNobody)
{
    QCoro::Task<void> pending = consent->require();
    // The question was put to u1 but the answer arrives under u2. The request fails as declined,
    // and the allowance is stored for neither of them.
    user = QStringLiteral("u2");
    answer->setValue(true);
    EXPECT_FALSE(failureOf<AiConsentDeclined>(std::move(pending)).isEmpty());
    EXPECT_TRUE(preferences.keys().isEmpty());

    user.reset();
    EXPECT_FALSE(failureOf<AiConsentDeclined>(consent->require()).isEmpty());
    // Allowing directly needs a signed-in user as well, since the stored key is made from the
    // user's id.
    EXPECT_FALSE(failureOf<AiConsentDeclined>(consent->setAllowed(true)).isEmpty());
    EXPECT_EQ(asked, 1) << "nobody is asked while signed out";
}

TEST_F(ConsentFixture, DisposalEndsEveryRequest)
{
    // Stored without going through the consent object, which shows that granted() reads the
    // preferences and needs no question first.
    await(preferences.setBool(AiDataConsent::key(QStringLiteral("u1")), true));
    EXPECT_TRUE(consent->granted());
    user = QStringLiteral("u2");
    QCoro::Task<void> pending = consent->require();
    consent->dispose();
    // An allowance that arrives after disposal no longer counts, so the open request ends as
    // declined.
    answer->setValue(true);
    EXPECT_FALSE(failureOf<AiConsentDeclined>(std::move(pending)).isEmpty());
    user = QStringLiteral("u1");
    // Even the allowance stored for u1 is ignored once the object is disposed, and require() fails
    // without asking; the one question counted is the earlier one for u2.
    EXPECT_FALSE(consent->granted());
    EXPECT_FALSE(failureOf<AiConsentDeclined>(consent->require()).isEmpty());
    EXPECT_EQ(asked, 1);
}

TEST_F(ConsentFixture, AnUnsavedAllowanceIsAFailure)
{
    preferences.setFailWrites(true);
    QCoro::Task<void> pending = consent->require();
    answer->setValue(true);
    // The user did agree, so the error is a StateError about saving and not a refusal. The
    // allowance must not count in memory either, or it would hold only until the next start.
    EXPECT_FALSE(failureOf<StateError>(std::move(pending)).isEmpty());
    EXPECT_FALSE(consent->granted());
}

} // namespace
